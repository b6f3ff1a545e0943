"""A fresh copy of the repository installs with pip, offline, into a new
virtual environment that sees the system's packages, and the installed
package finds structures without the build tree; the same install gives the
command vqmicro, which vqmicro.batch finds without being told."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("VQMICRO_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def fresh_copy(target):
    """The repository's files as a clone has them (tracked and new, not
    ignored ones), or the whole tree but its build output without git."""
    listing = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True)
    if listing.returncode != 0:
        shutil.copytree(SOURCE, target, ignore=shutil.ignore_patterns("build", "build-*", "out", ".git"))
        return
    for name in filter(None, listing.stdout.decode().split("\0")):
        source = SOURCE / name
        if source.is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)


def test_pip_installs_the_package_offline_into_a_new_environment(tmp_path):
    if not shutil.which("cmake") or not shutil.which("ninja"):
        pytest.skip("cmake and ninja are needed to build the package")
    clone = tmp_path / "clone"
    fresh_copy(clone)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD", "ASAN_OPTIONS")}
    environment.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", VQMICRO_BUILD_JOBS="4")
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable, "-m", "venv",
                    "--system-site-packages", str(venv)], check=True, env=environment)
    python = venv / "bin" / "python"
    install = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "."],
                             cwd=clone, capture_output=True, text=True, env=environment)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]

    shutil.rmtree(clone)  # the installed package needs nothing of the build
    check = textwrap.dedent("""
        import numpy as np, vqmicro
        assert vqmicro.__file__.startswith(%r), vqmicro.__file__
        x = np.arange(41) * 50.0
        xx, yy = np.meshgrid(x, x[::-1])
        z = 1000.0 - 20.0 * np.exp(-((xx - 1000) ** 2 + (yy - 1000) ** 2) / 400.0 ** 2)
        res = vqmicro.find_structures(z, (-25.0, 50.0, 0.0, 2025.0, 0.0, -50.0), interval=5.0)
        assert len(res.closed_positive) == 1, res
        print(res.to_geodataframe().iloc[0]["name"])
    """) % str(venv)
    run = subprocess.run([str(python), "-c", check], cwd=tmp_path, capture_output=True, text=True, env=environment)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("cp=0,")

    # The command, with nothing of the build tree nor any other vqmicro on PATH.
    environment = {k: v for k, v in environment.items() if k != "VQMICRO_TOOL"}
    environment["PATH"] = "/usr/bin:/bin"
    version = subprocess.run([str(venv / "bin" / "vqmicro"), "--version"], capture_output=True, text=True,
                             env=environment)
    assert version.returncode == 0 and version.stdout.startswith("vqmicro "), version.stderr
    sample = subprocess.run([str(venv / "bin" / "vqmicro"), "sample", "--out", str(tmp_path / "sample")],
                            capture_output=True, text=True, env=environment)
    assert sample.returncode == 0 and (tmp_path / "sample" / "surface.tif").is_file(), sample.stderr
    found = subprocess.run([str(python), "-c", "from vqmicro.batch import find_vqmicro; print(find_vqmicro())"],
                           cwd=tmp_path, capture_output=True, text=True, env=environment)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip().startswith(str(venv)) and found.stdout.strip().endswith("/vqmicro/bin/vqmicro")
