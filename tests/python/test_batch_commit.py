"""vqmicro.batch.commit_files, which writes a job's gathered result files
into DIR/NAME/ through the tool's staged folder: the folder appears whole in
place of the earlier one, nothing is left beside it, and a failure raises
OSError as Python's own file calls do, leaving the earlier folder."""

import errno
import os

import pytest

from vqmicro.batch import commit_files


def entries(folder):
    return sorted(os.listdir(folder))


def contents(folder):
    result = {}
    for name in entries(folder):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def test_commit_files_puts_exactly_the_files_in_place_of_the_earlier_folder(tmp_path):
    files = {"structures.gpkg": bytes(range(256)) * 4096, "summary.csv": b"list,name\n", "empty": b""}
    commit_files(str(tmp_path), "east", files)
    assert entries(tmp_path) == ["east"]
    assert contents(tmp_path / "east") == files

    # Again, over the earlier results: none of the earlier files stays.
    (tmp_path / "east" / "stale.txt").write_bytes(b"from an earlier run")
    newer = {"summary.csv": b"list,name\nclosedPositive,cp1\n", "job.sha256": b"job 0\n"}
    commit_files(tmp_path, "east", newer)  # a path object does as well as a text
    assert entries(tmp_path) == ["east"]
    assert contents(tmp_path / "east") == newer

    # A job's folder beside the others' leaves them as they are.
    commit_files(str(tmp_path), "ridge faulted", {"summary.csv": b"x\n"})
    assert entries(tmp_path) == ["east", "ridge faulted"]
    assert contents(tmp_path / "east") == newer


@pytest.mark.parametrize("where, name, files, path_tail", [
    ("missing", "east", {"summary.csv": b"x"}, None),  # no DIR: the staging cannot be made
    ("", "east", {"summary.csv": b"x", "sub/structures.gpkg": b"y"}, "/sub/structures.gpkg"),
])
def test_a_failed_commit_raises_oserror_and_keeps_the_earlier_folder(tmp_path, where, name, files, path_tail):
    earlier = {"summary.csv": b"earlier\n"}
    commit_files(str(tmp_path), name, earlier)
    out = tmp_path / where if where else tmp_path
    with pytest.raises(OSError) as raised:
        commit_files(str(out), name, files)
    error = raised.value
    assert isinstance(error, FileNotFoundError) and error.errno == errno.ENOENT
    assert error.strerror == os.strerror(errno.ENOENT)
    # The path of the call that failed, in the staging folder beside DIR/NAME.
    assert error.filename.startswith(os.path.join(str(out), f".batch-{name}-")), error.filename
    if path_tail:
        assert error.filename.endswith(path_tail)
    assert str(error) == f"[Errno {errno.ENOENT}] {os.strerror(errno.ENOENT)}: {error.filename!r}"
    assert entries(tmp_path) == [name]
    assert contents(tmp_path / name) == earlier

