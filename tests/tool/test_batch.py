"""vqmicro batch on one machine and vqmicro.batch on a Dask cluster, run on a
manifest of small generated maps (one of them a bad input): each job's folder
holds what vqmicro run writes on the same inputs, the merged GeoPackage holds
every structure once, the bad job is reported while the others succeed, a lost
worker, a crashed run or an interrupted batch loses no job, and a rerun runs
nothing.

Needs $VQMICRO_TOOL (the tool), Debian's python3-gdal and, for the cluster,
python3-distributed and the package vqmicro on PYTHONPATH.
"""

import csv
import json
import math
import os
import signal
import subprocess
import sys
import threading
import time

import psutil
import pytest

VQMICRO = os.environ.get("VQMICRO_TOOL")
pytestmark = pytest.mark.skipif(not VQMICRO, reason="VQMICRO_TOOL names no vqmicro executable")

from osgeo import gdal, ogr, osr  # noqa: E402

gdal.UseExceptions()
ogr.UseExceptions()

# Highs (+) and lows (-) on a regional dip: (x, y, amplitude, radius) in map units.
MAPS = {
    "east": [(800, 900, 25, 220), (1700, 700, -20, 200), (1300, 1400, 18, 160)],
    "west": [(600, 600, -22, 240), (1500, 1200, 28, 250)],
    "ridge": [(700, 1100, 20, 180), (1200, 1050, 16, 170), (1800, 900, -18, 210)],
}
CLOSED = {"find-open-structures": "false"}  # the nose search is the slow part of a run
JOBS = [  # name, grid, contours, interval, faults, extra columns
    ("east", "maps/east.asc", "", "5", "", {}),
    ("west", "maps/west.asc", "", "5", "", {"min-area": "5000", **CLOSED}),
    ("ridge faulted", "maps/ridge.asc", "", "5", "maps/fault.txt", {"fault-search-distance": "150", **CLOSED}),
    ("east contours", "maps/east.asc", "maps/east-contours.gpkg", "", "", CLOSED),
    ("west coarse", "maps/west.asc", "", "10", "", {"bend-angle": "120", "base": "2"}),
    ("ridge smooth", "maps/ridge.asc", "", "4", "", {"smooth-outlines": "true", **CLOSED}),
    ("broken", "maps/broken.asc", "", "5", "", {}),
]
GOOD = [j[0] for j in JOBS if j[0] != "broken"]
EXTRA = ["min-area", "fault-search-distance", "bend-angle", "base", "smooth-outlines", "find-open-structures"]


def write_grid(path, bumps, columns=96, rows=72, spacing=25.0):
    lines = [f"ncols {columns}", f"nrows {rows}", "xllcorner 500000", "yllcorner 6600000",
             f"cellsize {spacing}", "NODATA_value -9999"]
    for r in range(rows):  # the first row is the northernmost
        y = (rows - 1 - r) * spacing
        values = []
        for c in range(columns):
            x = c * spacing
            z = 1500.0 + 0.012 * y
            for bx, by, a, s in bumps:
                z -= a * math.exp(-((x - bx) ** 2 + (y - by) ** 2) / (2 * s * s))
            values.append(f"{z:.3f}")
        lines.append(" ".join(values))
    path.write_text("\n".join(lines) + "\n")


def write_manifest(path, jobs):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["name", "grid", "contours", "interval", "faults"] + EXTRA)
        for name, grid, contours, interval, faults, extra in jobs:
            w.writerow([name, grid, contours, interval, faults] + [extra.get(c, "") for c in EXTRA])


def run_tool(*arguments, check=None):
    done = subprocess.run([VQMICRO, *map(str, arguments)], capture_output=True, text=True)
    if check is not None:
        assert done.returncode == check, done.stderr
    return done


def plan(manifest, out):
    return json.loads(run_tool("batch", manifest, "--out", out, "--plan", check=0).stdout)["jobs"]


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    """The manifest, its maps, and each good job's results from vqmicro run."""
    root = tmp_path_factory.mktemp("batch")
    (root / "maps").mkdir()
    for name, bumps in MAPS.items():
        write_grid(root / "maps" / f"{name}.asc", bumps)
    (root / "maps" / "fault.txt").write_text("pline\n500900.000,6600100.000\n501300.000,6601700.000\n\n")
    (root / "maps" / "broken.asc").write_text("this is not a grid\n")
    grid = gdal.Open(str(root / "maps" / "east.asc"))
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(root / "maps" / "east-contours.gpkg"))
    layer = ds.CreateLayer("contours", geom_type=ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("value", ogr.OFTReal))
    gdal.ContourGenerate(grid.GetRasterBand(1), 5.0, 0.0, [], 0, 0, layer, 0, 1)
    ds = grid = None
    manifest = root / "manifest.csv"
    write_manifest(manifest, JOBS)

    runs = {job["name"]: subprocess.Popen([VQMICRO, "run", *job["arguments"], "--out", str(root / "ref" / job["name"])],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for job in plan(manifest, root / "plan") if job["name"] in GOOD}
    for name, run in runs.items():
        assert run.wait() == 0, (name, run.stderr.read())
    return root, manifest


def gpkg_content(path):
    """Every layer's spatial reference, fields and features (fields, WKB)."""
    ds = ogr.Open(str(path))
    content = {}
    for layer in ds:
        defn = layer.GetLayerDefn()
        fields = [(defn.GetFieldDefn(i).GetName(), defn.GetFieldDefn(i).GetType()) for i in range(defn.GetFieldCount())]
        features = [(tuple(f.GetField(i) for i in range(defn.GetFieldCount())),
                     f.GetGeometryRef().ExportToWkb() if f.GetGeometryRef() else None) for f in layer]
        srs = layer.GetSpatialRef()
        content[layer.GetName()] = (srs.ExportToWkt() if srs else None, fields, features)
    return content


def assert_same_results(folder, reference):
    """The job's folder holds what vqmicro run wrote, byte for byte, and its
    job hash."""
    names = sorted(p.name for p in folder.iterdir())
    assert names == sorted([p.name for p in reference.iterdir()] + ["job.sha256"])
    for name in names:
        if name != "job.sha256":
            assert (folder / name).read_bytes() == (reference / name).read_bytes(), (folder, name)


def assert_merged(out, jobs):
    """DIR/structures.gpkg: every structure of every job once, with its job."""
    merged = gpkg_content(out / "structures.gpkg")
    expected = {}
    for job in jobs:
        for layer, (srs, fields, features) in gpkg_content(out / job / "structures.gpkg").items():
            expected.setdefault(layer, (srs, [("job", ogr.OFTString)] + fields, []))[2].extend(
                ((job,) + values, wkb) for values, wkb in features)
    # The layers' styles are copied once, as every job has them.
    styles = gpkg_content(out / jobs[0] / "structures.gpkg")["layer_styles"]
    assert merged.pop("layer_styles") == styles and expected.pop("layer_styles")
    assert sorted(merged) == sorted(expected)
    for layer, (srs, fields, features) in merged.items():
        assert (srs, fields) == expected[layer][:2]
        assert sorted(features) == sorted(expected[layer][2]), layer
        # Each structure once per job (its list's layer, its trap, its spill path).
        name = [field for field, _ in fields].index("name")
        names = [(values[0], values[name]) for values, _ in features]
        assert len(names) == len(set(names)), layer


def batch_csv(out):
    with open(out / "batch.csv", newline="") as f:
        return {row["name"]: row for row in csv.DictReader(f)}


def assert_batch_outcome(out, root, statuses):
    rows = batch_csv(out)
    assert sorted(rows) == sorted(statuses)
    for name, row in rows.items():
        assert row["status"] in statuses[name], name
    assert "broken.asc" in rows["broken"]["error"] and rows["broken"]["exit_code"] == "2"
    for name in GOOD:
        assert_same_results(out / name, root / "ref" / name)
        summary = (out / name / "summary.csv").read_text().splitlines()[1:]
        assert int(rows[name]["structures"]) == len(summary) > 0
        assert int(rows[name]["closedPositive"]) == sum(line.startswith("closedPositive,") for line in summary)
    assert_merged(out, GOOD)
    assert not (out / "broken").exists()
    assert [p.name for p in out.iterdir() if p.name.startswith(".")] == []


def folder_stamps(out):
    return {p: (p.stat().st_ino, p.stat().st_mtime_ns) for name in GOOD for p in (out / name).iterdir()}


def statuses(*good):
    return {**{name: good for name in GOOD}, "broken": ("failed",)}


def test_local_batch_writes_what_single_runs_write_and_reruns_nothing(maps):
    root, manifest = maps
    out = root / "local"
    done = run_tool("batch", manifest, "--out", out, "--jobs", 3, check=1)
    assert "7 jobs: 6 done, 0 unchanged, 1 failed" in done.stdout
    assert_batch_outcome(out, root, statuses("done"))
    stamps = folder_stamps(out)
    merged = (out / "structures.gpkg").read_bytes()

    # A rerun touches no complete job; the bad one is tried again.
    done = run_tool("batch", manifest, "--out", out, check=1)
    assert "7 jobs: 0 done, 6 unchanged, 1 failed" in done.stdout
    assert_batch_outcome(out, root, statuses("unchanged"))
    assert folder_stamps(out) == stamps

    # A changed parameter reruns its job only; --force reruns every job.
    changed = root / "changed.csv"
    write_manifest(changed, [j if j[0] != "west" else j[:5] + ({**j[5], "min-area": "4000"},) for j in JOBS])
    done = run_tool("batch", changed, "--out", out, check=1)
    assert "7 jobs: 1 done, 5 unchanged, 1 failed" in done.stdout
    assert batch_csv(out)["west"]["status"] == "done"
    done = run_tool("batch", manifest, "--out", out, "--force", check=1)
    assert "7 jobs: 6 done, 0 unchanged, 1 failed" in done.stdout
    assert_batch_outcome(out, root, statuses("done"))
    assert (out / "structures.gpkg").read_bytes() == merged  # the same jobs merge into the same file


def test_the_same_manifest_in_json_gives_the_same_jobs(maps):
    root, manifest = maps
    # A spreadsheet's UTF-8 CSV, with a byte-order mark and CRLF, is the same manifest.
    (root / "excel.csv").write_bytes(b"\xef\xbb\xbf" + manifest.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    assert plan(root / "excel.csv", root / "plan") == plan(manifest, root / "plan")
    jobs = [dict(name=n, grid=g, contours=c, interval=i, faults=f, **e) for n, g, c, i, f, e in JOBS]
    for job in jobs:  # JSON numbers and booleans read as the CSV's texts
        if job["interval"]:
            job["interval"] = int(job["interval"])
        for flag in ("smooth-outlines", "find-open-structures"):
            if flag in job:
                job[flag] = job[flag] == "true"
    (root / "manifest.json").write_text(json.dumps({"jobs": jobs}))
    from_csv = plan(manifest, root / "plan")
    from_json = plan(root / "manifest.json", root / "plan")
    assert [(j["name"], j["hash"]) for j in from_json] == [(j["name"], j["hash"]) for j in from_csv]
    assert from_csv[0]["arguments"] == [f"--grid={root}/maps/east.asc", "--interval=5"]


def test_local_batch_reads_zipped_maps_and_reruns_the_job_whose_zip_changed(maps, tmp_path):
    import zipfile

    root, _ = maps
    archive = tmp_path / "maps.zip"

    def zip_maps(east):
        with zipfile.ZipFile(archive, "w") as z:
            z.write(root / "maps" / east, "maps/east.asc")
            z.write(root / "maps" / "west.asc", "maps/west.asc")

    zip_maps("east.asc")
    manifest = tmp_path / "zipped.csv"
    manifest.write_text("name,grid,interval,find-open-structures\n"
                        f"east,/vsizip/{archive}/maps/east.asc,5,false\n"
                        f"west,/vsizip/{archive}/maps/west.asc,5,false\n")
    assert plan(manifest, tmp_path / "plan")[0]["arguments"][0] == f"--grid=/vsizip/{archive}/maps/east.asc"
    out = tmp_path / "out"
    assert "2 jobs: 2 done, 0 unchanged, 0 failed" in run_tool("batch", manifest, "--out", out, check=0).stdout
    assert "2 jobs: 0 done, 2 unchanged, 0 failed" in run_tool("batch", manifest, "--out", out, check=0).stdout
    # The grid in the zip is read for the job's hash: another east reruns east.
    zip_maps("ridge.asc")
    assert "2 jobs: 1 done, 1 unchanged, 0 failed" in run_tool("batch", manifest, "--out", out, check=0).stdout
    assert batch_csv(out)["east"]["status"] == "done"


def test_local_merge_keeps_each_job_in_its_own_spatial_reference(maps, tmp_path):
    root, _ = maps
    grid = root / "maps" / "east.asc"
    (tmp_path / "m.csv").write_text("name,grid,interval,srs,find-open-structures\n"
                                    f"zone31,{grid},5,EPSG:32631,false\nzone32,{grid},5,EPSG:32632,false\n"
                                    f"zone31 again,{grid},5,EPSG:32631,false\n")
    done = run_tool("batch", tmp_path / "m.csv", "--out", tmp_path / "out", check=0)
    assert "the jobs are in 2 spatial references" in done.stdout
    assert "layers *_32631 (WGS 84 / UTM zone 31N): zone31, zone31 again" in done.stdout
    assert "layers *_32632 (WGS 84 / UTM zone 32N): zone32" in done.stdout
    merged = gpkg_content(tmp_path / "out" / "structures.gpkg")
    styles = merged.pop("layer_styles")[2]
    lists = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]
    # The trap layers (traps are on by default) are merged set by set too.
    assert sorted(merged) == sorted(f"{name}_{code}" for name in lists + ["traps", "spill_paths"]
                                    for code in ("32631", "32632"))
    for code, jobs in (("32631", ["zone31", "zone31 again"]), ("32632", ["zone32"])):
        for name in lists:
            srs, fields, features = merged[f"{name}_{code}"]
            reference = osr.SpatialReference(wkt=srs)
            assert reference.GetAuthorityCode(None) == code
            expected = []
            for job in jobs:
                own_srs, own_fields, own = gpkg_content(tmp_path / "out" / job / "structures.gpkg")[name]
                assert fields == [("job", ogr.OFTString)] + own_fields
                expected += [((job,) + values, wkb) for values, wkb in own]  # the job's own coordinates, unmoved
            assert sorted(features) == sorted(expected), (name, code)
        assert sum(len(merged[f"{name}_{code}"][2]) for name in lists) > 0
    # Each layer set carries its styles, so that QGIS applies them.
    merged_ds = ogr.Open(str(tmp_path / "out" / "structures.gpkg"))
    table = merged_ds.GetLayerByName("layer_styles")
    styled = sorted(f.GetField("f_table_name") for f in table)
    assert styled == sorted(merged) and len(styles) == len(styled)


@pytest.mark.parametrize("header, row, message", [
    ("name,grid,min_area", "a,g.asc,5", 'unknown column "min_area"'),
    ("name,grid,out", "a,g.asc,x", 'unknown column "out"'),
    ("name,contours", "a,c.txt", "no column grid"),
    ("name,grid", "a,g.asc\na,h.asc", 'the name "a" is given twice'),
    ("name,grid", "../up,g.asc", "is not a plain folder name"),
    ("name,grid", ".hidden,g.asc", "is not a plain folder name"),
    ("name,grid", "batch.csv,g.asc", "one of the batch's own results"),
    ("name,grid", ",g.asc", "the job has no name"),
    ("name,grid", "a,g.asc,5", "line 2 has 3 cells, the header 2"),
    ("name,grid", "", "the manifest holds no job"),
])
def test_a_bad_manifest_runs_nothing(tmp_path, header, row, message):
    (tmp_path / "m.csv").write_text(header + "\n" + row + "\n")
    done = run_tool("batch", tmp_path / "m.csv", "--out", tmp_path / "out", check=2)
    assert message in done.stderr
    assert not (tmp_path / "out").exists()


def wait_for(condition, timeout=60):
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end, "timed out"
        time.sleep(0.01)


def runs_of(process):
    """The vqmicro run processes below `process`."""
    runs = []
    for child in psutil.Process(process.pid).children(recursive=True):
        try:
            if child.cmdline()[1:2] == ["run"]:
                runs.append(child)
        except psutil.NoSuchProcess:
            pass
    return runs


def test_a_crashed_run_is_recorded_and_the_others_go_on(maps):
    root, manifest = maps
    out = root / "crash"
    process = subprocess.Popen([VQMICRO, "batch", manifest, "--out", out, "--jobs", "2"], stdout=subprocess.PIPE, text=True)
    wait_for(lambda: runs_of(process))
    victim = runs_of(process)[0]
    crashed = next(a for a in victim.cmdline() if a.startswith("--out=")).split("/.batch-")[1].rsplit("-", 1)[0]
    victim.kill()
    assert process.wait() == 1
    rows = batch_csv(out)
    assert rows[crashed]["status"] == "failed" and rows[crashed]["error"].startswith("the run crashed")
    assert all(rows[n]["status"] == "done" for n in GOOD if n != crashed)
    assert not (out / crashed).exists()


def test_an_interrupted_batch_leaves_whole_folders_and_resumes(maps):
    root, manifest = maps
    out = root / "interrupted"
    process = subprocess.Popen([VQMICRO, "batch", manifest, "--out", out, "--jobs", "1"], stdout=subprocess.PIPE, text=True)
    wait_for(lambda: (out / "east").is_dir() and runs_of(process))
    runs = runs_of(process)
    process.send_signal(signal.SIGTERM)
    process.wait()
    for run in runs:  # each run ends with the batch that started it
        run.wait(10)
    finished = [p.name for p in out.iterdir() if not p.name.startswith(".")]
    assert "east" in finished and len(finished) < len(GOOD)
    for name in finished:
        assert_same_results(out / name, root / "ref" / name)
    done = run_tool("batch", manifest, "--out", out, check=1)
    assert f"7 jobs: {6 - len(finished)} done, {len(finished)} unchanged, 1 failed" in done.stdout
    assert [p.name for p in out.iterdir() if p.name.startswith(".")] == []  # the killed job's staging is gone


@pytest.fixture(scope="module")
def batch():
    return pytest.importorskip("vqmicro.batch")


@pytest.fixture(scope="module")
def cluster():
    from dask.distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        yield cluster, client


def test_dask_batch_survives_a_lost_worker_and_reruns_nothing(maps, batch, cluster):
    root, manifest = maps
    local, client = cluster
    out = root / "dask"
    outcome = {}
    thread = threading.Thread(target=lambda: outcome.setdefault("status", batch.run_batch(
        client, str(manifest), str(out), log=lambda line: None)))
    pids = client.run(os.getpid)
    thread.start()
    # Kill a worker process while it runs a job: the job runs again elsewhere,
    # and the killed run ends with its worker.
    workers = [psutil.Process(pid) for pid in pids.values()]
    wait_for(lambda: any(runs_of(w) for w in workers))
    victim = next(w for w in workers if runs_of(w))
    killed_runs = runs_of(victim)
    victim.kill()
    for run in killed_runs:
        run.wait(10)
    thread.join(120)
    assert victim.pid not in client.run(os.getpid).values()
    assert outcome["status"] == 1
    # A job the lost worker had finished but not reported finds its folder
    # complete when it runs again.
    assert_batch_outcome(out, root, statuses("done", "unchanged"))

    stamps = folder_stamps(out)
    assert batch.run_batch(client, str(manifest), str(out), log=lambda line: None) == 1
    assert_batch_outcome(out, root, statuses("unchanged"))
    assert folder_stamps(out) == stamps


def test_dask_batch_gathers_the_results_as_bytes(maps, batch, cluster):
    root, manifest = maps
    local, client = cluster
    out = root / "gathered"
    command = [sys.executable, "-m", "vqmicro.batch", str(manifest), "--out", str(out),
               "--scheduler", local.scheduler_address, "--gather"]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    assert "7 jobs: 6 done, 0 unchanged, 1 failed" in done.stdout
    assert_batch_outcome(out, root, statuses("done"))
    stamps = folder_stamps(out)
    assert batch.run_batch(client, str(manifest), str(out), gather=True, log=lambda line: None) == 1
    assert_batch_outcome(out, root, statuses("unchanged"))
    assert folder_stamps(out) == stamps
