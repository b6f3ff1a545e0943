"""The vqmicro command through the package: the console script runs the
executable the package carries (in the build tree, a link to the built
tool), and vqmicro.batch finds that executable when it is given none."""

import os
import subprocess
import sys

import pytest

import vqmicro.tool
from vqmicro import batch


def command(*arguments, **environment):
    """The console script's entry point run as pip's script runs it."""
    script = "import sys; from vqmicro.tool import main; sys.argv[0] = 'vqmicro'; sys.exit(main())"
    return subprocess.run([sys.executable, "-c", script, *arguments], capture_output=True, text=True,
                          env=dict(os.environ, **environment))


def test_the_command_runs_the_packages_tool_with_its_arguments_and_status(tool, tmp_path):
    carried = vqmicro.tool.executable()
    assert carried is not None and os.path.samefile(carried, tool)
    for arguments in (["--version"], ["run", "--help"], ["run", "--min-aera", "5"]):
        ours = command(*arguments)
        theirs = subprocess.run([tool, *arguments], capture_output=True, text=True)
        assert (ours.returncode, ours.stdout, ours.stderr) == (theirs.returncode, theirs.stdout, theirs.stderr), \
            arguments
    assert command("run", "--min-aera", "5").returncode == 2
    # A command that writes: the same files, byte for byte.
    assert command("sample", "--out", str(tmp_path / "ours")).returncode == 0
    subprocess.run([tool, "sample", "--out", tmp_path / "theirs"], check=True, capture_output=True)
    written = sorted(p.name for p in (tmp_path / "ours").iterdir())
    assert "surface.tif" in written and written == sorted(p.name for p in (tmp_path / "theirs").iterdir())
    assert all((tmp_path / "ours" / name).read_bytes() == (tmp_path / "theirs" / name).read_bytes()
               for name in written)


def test_a_package_without_the_tool_says_so(monkeypatch, capsys):
    monkeypatch.setattr(vqmicro.tool, "executable", lambda: None)
    with pytest.raises(SystemExit, match="carries no vqmicro executable"):
        vqmicro.tool.main()


def test_batch_finds_the_tool_given_then_the_environments_then_the_packages_then_on_path(tool, tmp_path,
                                                                                         monkeypatch):
    other = tmp_path / "bin" / "vqmicro"
    other.parent.mkdir()
    other.write_text("#!/bin/sh\n")
    other.chmod(0o755)
    carried = vqmicro.tool.executable()
    cases = [
        # (given, VQMICRO_TOOL, the package carries one, PATH, found)
        (str(other), tool, True, "", str(other)),
        (None, str(other), True, "", str(other)),
        (None, None, True, str(other.parent), carried),
        (None, None, False, str(other.parent), str(other)),
        (None, None, False, "", None),
    ]
    for given, environment, carries, path, found in cases:
        monkeypatch.delenv("VQMICRO_TOOL", raising=False)
        if environment:
            monkeypatch.setenv("VQMICRO_TOOL", environment)
        monkeypatch.setenv("PATH", path)
        monkeypatch.setattr(vqmicro.tool, "executable", (lambda: carried) if carries else (lambda: None))
        if found is None:
            with pytest.raises(batch.BatchError, match="cannot find the vqmicro executable: .*install the package "
                                                       "with pip"):
                batch.find_vqmicro(given)
        else:
            assert batch.find_vqmicro(given) == found, (given, environment, carries, path)
