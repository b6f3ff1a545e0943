"""Runs the maps of a vqmicro batch manifest as tasks on a Dask cluster.

    python3 -m vqmicro.batch MANIFEST --out DIR --scheduler ADDRESS [--gather] [--force]

Each job of the manifest becomes one Dask task, which runs ``vqmicro batch
MANIFEST --out DIR --job NAME`` on a worker: the same job runner as ``vqmicro
batch`` on one machine (a ``vqmicro run`` child into a staging folder that is
renamed into ``DIR/NAME/`` when complete), so the results are those of
``vqmicro run``, byte for byte. The manifest is read by the tool only
(``vqmicro batch --plan`` gives the jobs as JSON), and the merged
``DIR/structures.gpkg`` and ``DIR/batch.csv`` are written by the tool too
(``vqmicro batch --collect``), so a batch on a cluster ends with the same files
as one on a single machine.

The manifest, the inputs and, unless ``--gather`` is given, ``DIR`` must be
reachable at the same paths on the workers (a shared file system). With
``--gather`` each worker runs its job in a scratch folder of its own and sends
the result files back as bytes; the client writes them into ``DIR/NAME/``
through a staging folder renamed in one step.

A worker lost in the middle of a job takes its run with it (the run ends with
the process that started it) and Dask runs the task again on another worker;
since a job's folder only ever appears whole, the rerun leaves no half-written
folder. The ``vqmicro`` executable is ``--vqmicro``, else ``$VQMICRO_TOOL``, else the
one the package carries (``pip install`` builds it into the package), else the
one on ``PATH``, looked up where the task runs: a worker with the package
installed by pip needs nothing else.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

from . import _core, tool


class BatchError(RuntimeError):
    """A manifest or option the tool refused, or a tool that cannot be found."""


def find_vqmicro(executable=None):
    """The vqmicro executable: the one given, else $VQMICRO_TOOL, else the
    package's own (vqmicro.tool.executable()), else the one on PATH."""
    path = executable or os.environ.get("VQMICRO_TOOL") or tool.executable() or shutil.which("vqmicro")
    if not path or not os.access(path, os.X_OK):
        raise BatchError("cannot find the vqmicro executable: give --vqmicro, set VQMICRO_TOOL, install the "
                         "package with pip (which builds it into the package) or put it on PATH")
    return path


def plan(manifest, out, executable=None):
    """The jobs of `manifest` as the tool reads them: name, run arguments,
    hash, and whether DIR/NAME already holds complete unchanged results."""
    done = subprocess.run([find_vqmicro(executable), "batch", manifest, "--out", out, "--plan"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise BatchError(done.stderr.strip() or f"vqmicro batch --plan ended with status {done.returncode}")
    return json.loads(done.stdout)


def _failed(name, error, exit_code=-1):
    return {"name": name, "status": "failed", "exit_code": exit_code, "seconds": 0.0, "error": error}


def _run_one(executable, manifest, name, out, force):
    command = [executable, "batch", manifest, "--out", out, "--job", name]
    if force:
        command.append("--force")
    done = subprocess.run(command, capture_output=True, text=True)
    lines = done.stdout.strip().splitlines()
    try:
        return json.loads(lines[-1])
    except (IndexError, ValueError):
        message = done.stderr.strip().splitlines()
        return _failed(name, message[-1] if message else f"vqmicro batch --job ended with status {done.returncode}",
                       done.returncode)


def run_job(manifest, name, out, executable=None, force=False, gather=False):
    """One job, as a Dask task: its record (name, status, exit_code, seconds,
    error), with the result files as bytes under "files" when gathering."""
    executable = find_vqmicro(executable)
    if not gather:
        return _run_one(executable, manifest, name, out, force)
    with tempfile.TemporaryDirectory(prefix="vqmicro-job-") as scratch:
        record = _run_one(executable, manifest, name, scratch, True)
        if record["status"] == "done":
            folder = os.path.join(scratch, name)
            files = {}
            for entry in sorted(os.listdir(folder)):
                with open(os.path.join(folder, entry), "rb") as f:
                    files[entry] = f.read()
            record["files"] = files
        return record


def commit_files(out, name, files):
    """Writes a job's gathered result files into DIR/NAME/ in one step: into a
    staging folder, which then takes the place of the earlier folder. The
    staging folder has the tool's lock file beside it, held while it is
    written, so that a batch removes it when the client was killed. The
    folder exchange is the tool's own (VqMapIO's staged folder); a failure
    raises OSError with the errno and path of the call that failed."""
    _core.write_staged_folder(os.fspath(out), name, dict(files))


def run_batch(client, manifest, out, executable=None, force=False, gather=False, log=print):
    """Runs every job of `manifest` not yet complete on the Dask `client`'s
    cluster, then writes DIR/structures.gpkg and DIR/batch.csv. Returns the
    exit status of vqmicro batch: 0 when every job succeeded, 1 otherwise."""
    from dask.distributed import as_completed

    manifest = os.path.abspath(manifest)
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    jobs = plan(manifest, out, executable)["jobs"]
    records = []
    futures = {}
    for job in jobs:
        if job["complete"] and not force:
            records.append({"name": job["name"], "status": "unchanged", "exit_code": -1, "seconds": 0.0, "error": ""})
            log(f"[{len(records)}/{len(jobs)}] {job['name']}: unchanged")
            continue
        # The workers find the executable themselves unless it was given.
        future = client.submit(run_job, manifest, job["name"], out, executable, force, gather,
                               key=f"vqmicro-job-{job['name']}-{uuid.uuid4().hex[:12]}")
        futures[future] = job["name"]
    for future in as_completed(futures):
        name = futures[future]
        try:
            record = future.result()
        except Exception as error:  # the task itself failed: lost too often, or no executable
            record = _failed(name, f"{type(error).__name__}: {error}")
        files = record.pop("files", None)
        if files is not None:
            try:
                commit_files(out, name, files)
            except OSError as error:
                record = _failed(name, f"cannot write the results: {error}")
        records.append(record)
        line = f"[{len(records)}/{len(jobs)}] {name}: {record['status']}"
        if record["status"] == "failed":
            line += f": {record['error']}"
        log(line + f" ({record['seconds']:.1f} s)")

    with tempfile.NamedTemporaryFile("w", suffix=".json", prefix=".batch-records-", dir=out, delete=False) as f:
        json.dump(records, f)
    try:
        done = subprocess.run([find_vqmicro(executable), "batch", manifest, "--out", out, "--collect", f.name],
                              capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    if done.stdout.strip():
        log(done.stdout.strip())
    if done.returncode not in (0, 1) or done.stderr.strip():
        raise BatchError(done.stderr.strip() or f"vqmicro batch --collect ended with status {done.returncode}")
    return done.returncode


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m vqmicro.batch",
        description="Runs every map of a vqmicro batch manifest as a task on a Dask cluster.")
    parser.add_argument("manifest", help="the manifest (CSV or JSON), as for vqmicro batch")
    parser.add_argument("--out", required=True, help="directory of the job folders and the merged results")
    parser.add_argument("--scheduler", required=True, help="address of the Dask scheduler (tcp://host:8786)")
    parser.add_argument("--gather", action="store_true",
                        help="send the results back from the workers as bytes instead of writing DIR on a shared file system")
    parser.add_argument("--force", action="store_true", help="rerun every job, complete or not")
    parser.add_argument("--vqmicro", help="the vqmicro executable (default: $VQMICRO_TOOL, else the package's own, "
                                          "else the one on PATH)")
    args = parser.parse_args(argv)

    from dask.distributed import Client

    try:
        with Client(args.scheduler) as client:
            return run_batch(client, args.manifest, args.out, args.vqmicro, args.force, args.gather)
    except BatchError as error:
        print(f"vqmicro.batch: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
