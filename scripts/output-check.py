#!/usr/bin/python3
"""Before/after output check: runs the tool, the planted-structure benchmark,
the Python package, the batch runner and the QGIS plugin on a fixed set of
maps and writes every output into one directory, so that two builds (say,
before and after moving the sources around) can be compared file by file.

    scripts/output-check.py BUILD OUTDIR [--cases sample,dem,...] [--force]
    scripts/output-check.py --compare DIR_A DIR_B

BUILD is a build tree configured with -DVQ_BUILD_PYTHON=ON (the tool in
BUILD/apps/vqmicro, vq_quality in BUILD/bench/quality, the package in
BUILD/python). OUTDIR must not exist or be empty (--force replaces an
earlier OUTDIR of this script). Cases, each into OUTDIR/<case>/:

    sample      vqmicro sample; run with the defaults, --plain, --json, the text
                forms of the map, --z-positive up, --interval with options,
                --progress, 1 thread and every core; --help texts and two
                refusals
    sample2000  vqmicro sample --size 2000; run default, --plain, 1 thread
    planted     vq_quality --write maps (a few themes, noise levels and seeds),
                each run default and --plain; vq_quality's table for 4 seeds (its default)
    dem         matplotlib's Jacksboro fault DEM (python3-matplotlib's sample
                data), reprojected to UTM 16N with GDAL; run --interval 20
                default, --plain, 1 thread and every core
    python      the vqmicro package on the sample map: every structure, name,
                coordinate (repr-exact) and field, its files and JSON
    batch       vqmicro batch on a manifest of two maps, a rerun and --plan
    qgis        the plugin's algorithm through processing.run in a headless
                QGIS on the sample map, default and without refinements

Every run but the ones that check the thread count uses 4 threads. Each
directory that should equal another one (the same run at another thread
count, with --progress, with --json) is compared here and the verdict is
written into OUTDIR/checks.txt; the script exits 1 when a check fails or a
command fails.

What is made deterministic, and how:
  * console text (stdout and stderr of every command) is kept in
    <name>.console.txt with the timings ("(23 ms)", "318 ms in all",
    "(0.3 s)") replaced by "#" and the absolute paths of OUTDIR, BUILD, its
    source tree and this script's tree replaced by <OUT>, <BUILD>, <SRC>,
    <SCRIPT-SRC>; every command runs in OUTDIR with paths relative to it.
    The batch's job lines, printed as the jobs end, are sorted and their
    "[k/n]" replaced by "[#]".
  * batch.csv: moved out of the batch's folder (into _raw/) and kept as
    batch/<run>.batch.csv with its "seconds" column replaced by "#".
  * GeoPackages the tool and the Python package write carry a fixed date of
    their own (the tool sets GDAL's OGR_CURRENT_DATE): they are compared
    byte for byte, and no date is forced on them here. The QGIS outputs are
    written by QGIS's own OGR writer, which stamps gpkg_contents.last_change
    with the time of the run: OGR_CURRENT_DATE=2000-01-01T00:00:00Z is set
    for the QGIS process only. Every structures GeoPackage also gets an
    `ogrinfo -al` dump in OUTDIR/ogrinfo/<its path>.txt, to read a
    difference by.
  * `gdalinfo -stats` of the DEM runs with GDAL_PAM_ENABLED=NO (no .aux.xml).
  * OUTDIR/run.log (the time each command and case took) and OUTDIR/_raw/
    (the console text and batch.csv as they came, QGIS's HOME) are not
    compared.

Everything else compares byte for byte.
"""

import argparse
import filecmp
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

THREADS = 4
LISTS = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]
QGIS_OUTPUTS = ["CLOSED_POSITIVE", "CLOSED_NEGATIVE", "FAULT_POSITIVE", "FAULT_NEGATIVE", "OPEN_POSITIVE",
                "OPEN_NEGATIVE"]
CASES = ["sample", "sample2000", "planted", "dem", "python", "batch", "qgis"]
# Files and folders of OUTDIR that --compare leaves out: run-dependent by nature.
UNCOMPARED = {"run.log", "_raw"}
# The planted maps written by vq_quality --write: theme, noise, seed.
PLANTED_MAPS = [("closures", "0", "1"), ("closures", "1.5", "2"), ("faults", "0.5", "2"), ("faults", "1.5", "3"),
                ("noses", "0", "1"), ("noses", "1.5", "3")]
QUALITY_SEEDS = "4"
DEM_SOURCES = ["/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"]
FIXED_GPKG_DATE = "2000-01-01T00:00:00Z"
SOURCE = Path(__file__).resolve().parents[1]


class Checker:
    def __init__(self, build, out):
        self.build = build.resolve()
        self.out = out.resolve()
        self.tool = find_executable(self.build, "vqmicro", "apps/vqmicro/vqmicro")
        self.quality = find_executable(self.build, "vq_quality", "bench/quality/vq_quality")
        self.python = find_package(self.build)
        self.source = build_source(self.build)
        self.plugins = find_plugins(self.source)
        self.checks = []
        self.failures = []
        self.log = open(self.out / "run.log", "a")
        self.env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC", PYTHONHASHSEED="0",
                        PYTHONDONTWRITEBYTECODE="1", QT_QPA_PLATFORM="offscreen")
        # No date forced on the tool: it fixes its GeoPackages' date itself,
        # and a build that stopped doing so must show up here.
        self.env.pop("OGR_CURRENT_DATE", None)
        self.env.pop("GDAL_NUM_THREADS", None)

    # -- running and recording

    def note(self, text):
        print(text, flush=True)
        self.log.write(text + "\n")
        self.log.flush()

    def normalise(self, text):
        marks = [(self.out, "<OUT>"), (self.build, "<BUILD>"), (self.source, "<SRC>"), (SOURCE, "<SCRIPT-SRC>")]
        for path, mark in sorted(marks, key=lambda m: -len(str(m[0]))):
            text = text.replace(str(path), mark)
        text = re.sub(r"\(\d+ ms\)", "(# ms)", text)
        text = re.sub(r"\b\d+ ms in all", "# ms in all", text)
        text = re.sub(r"\(\d+(\.\d+)? s\)", "(# s)", text)
        return text

    def run(self, console, argv, env=None, stdout_file=None, sort_lines=None, expect=0):
        """Runs argv in OUTDIR; writes its console (normalised) into
        `console` (relative to OUTDIR), or its stdout untouched into
        `stdout_file` with only stderr in the console."""
        # Paths inside OUTDIR go relative to it (the commands run there).
        argv = [os.path.relpath(a, self.out) if isinstance(a, Path) and a.is_relative_to(self.out) else str(a)
                for a in argv]
        started = time.monotonic()
        result = subprocess.run(argv, cwd=self.out, env=env or self.env, capture_output=True)
        seconds = time.monotonic() - started
        shown = [self.normalise(a) for a in argv]
        shown[0] = Path(argv[0]).name
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        raw = self.out / "_raw" / console
        raw.parent.mkdir(parents=True, exist_ok=True)
        raw.write_text(f"$ {' '.join(argv)}\nexit status: {result.returncode}\n"
                       f"--- stdout\n{stdout}--- stderr\n{stderr}")
        if stdout_file is not None:
            (self.out / stdout_file).write_bytes(result.stdout)
            stdout = f"(in {stdout_file})\n"
        else:
            stdout = self.normalise(stdout)
            if sort_lines:
                stdout = sort_lines(stdout)
        text = (f"$ {' '.join(shown)}\nexit status: {result.returncode}\n"
                f"--- stdout\n{stdout}--- stderr\n{self.normalise(stderr)}")
        target = self.out / console
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
        self.log.write(f"  {seconds:7.2f} s  {' '.join(shown)}\n")
        self.log.flush()
        if result.returncode != expect:
            self.failures.append(f"{' '.join(shown)}: exit status {result.returncode} (see {console})")
            print(stderr, file=sys.stderr)
        return result

    def vqmicro_run(self, case, name, *arguments, threads=THREADS, **kw):
        """vqmicro run ... --out CASE/NAME, console in CASE/NAME.console.txt."""
        out = self.out / case / name
        args = [self.tool, "run", *arguments, "--out", out]
        if threads is not None:
            args += ["--threads", str(threads)]
        self.run(f"{case}/{name}.console.txt", args, **kw)
        if out.is_dir():
            self.dump_gpkg(out / "structures.gpkg")
        return out

    def dump_gpkg(self, gpkg):
        """ogrinfo -al of a GeoPackage, to read a difference by, into
        OUTDIR/ogrinfo/<its path>.txt."""
        if not gpkg.exists():
            return
        result = subprocess.run(["ogrinfo", "-ro", "-al", gpkg.name], cwd=gpkg.parent, env=self.env,
                                capture_output=True, text=True)
        target = self.out / "ogrinfo" / (os.path.relpath(gpkg, self.out) + ".txt")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(result.stdout + (f"--- stderr\n{result.stderr}" if result.stderr else ""))

    def same_dirs(self, what, a, b, ignore=()):
        differing = compare_trees(a, b, ignore=set(ignore))
        verdict = "same" if not differing else "DIFFERENT: " + ", ".join(differing)
        self.checks.append(f"{what}: {verdict}")
        if differing:
            self.failures.append(f"check failed: {what}: {', '.join(differing)}")

    def same_files(self, what, a, b):
        same = a.exists() and b.exists() and filecmp.cmp(a, b, shallow=False)
        self.checks.append(f"{what}: {'same' if same else 'DIFFERENT'}")
        if not same:
            self.failures.append(f"check failed: {what}")

    # -- the cases

    def case_sample(self):
        map_dir = self.out / "sample" / "map"
        self.run("sample/map.console.txt", [self.tool, "sample", "--out", map_dir])
        tif, gpkg, faults = map_dir / "surface.tif", map_dir / "contours.gpkg", map_dir / "faults.gpkg"
        default = self.vqmicro_run("sample", "run-default", "--grid", tif, "--contours", gpkg, "--faults", faults)
        self.vqmicro_run("sample", "run-plain", "--grid", tif, "--contours", gpkg, "--faults", faults, "--plain")
        json_out = self.vqmicro_run("sample", "run-json", "--grid", tif, "--contours", gpkg, "--faults", faults,
                                    "--json", stdout_file="sample/run-json.stdout.json")
        self.vqmicro_run("sample", "run-plain-json", "--grid", tif, "--contours", gpkg, "--faults", faults,
                         "--plain", "--json", stdout_file="sample/run-plain-json.stdout.json")
        # The text forms of the same map (no spatial reference in the .zgk).
        self.vqmicro_run("sample", "run-text-forms", "--grid", map_dir / "surface.zgk", "--contours",
                         map_dir / "contours.txt", "--faults", map_dir / "faults.txt")
        self.vqmicro_run("sample", "run-z-up", "--grid", tif, "--contours", gpkg, "--faults", faults,
                         "--z-positive", "up")
        self.vqmicro_run("sample", "run-interval", "--grid", tif, "--interval", "5", "--base", "2.5", "--faults",
                         faults, "--min-area", "40000", "--bend-angle", "150", "--max-area", "1000000")
        progress = self.vqmicro_run("sample", "run-progress", "--grid", tif, "--contours", gpkg, "--faults", faults,
                                    "--progress")
        one = self.vqmicro_run("sample", "run-threads-1", "--grid", tif, "--contours", gpkg, "--faults", faults,
                               threads=1)
        every = self.vqmicro_run("sample", "run-threads-max", "--grid", tif, "--contours", gpkg, "--faults", faults,
                                 threads=os.cpu_count())
        self.same_dirs("sample: default at 1 thread = at 4", default, one)
        # The command line's own texts, and two refusals (exit status 2).
        for name, args in (("version", ["--version"]), ("help", ["--help"]), ("run-help", ["run", "--help"]),
                           ("sample-help", ["sample", "--help"]), ("batch-help", ["batch", "--help"])):
            self.run(f"sample/cli/{name}.console.txt", [self.tool, *args])
        self.run("sample/cli/mistyped-option.console.txt",
                 [self.tool, "run", "--grid", tif, "--contours", gpkg, "--min-aera", "5", "--out",
                  self.out / "sample" / "cli" / "not-written"], expect=2)
        self.run("sample/cli/missing-file.console.txt",
                 [self.tool, "run", "--grid", map_dir / "no-such.tif", "--interval", "5", "--out",
                  self.out / "sample" / "cli" / "not-written"], expect=2)
        self.same_dirs("sample: default at every core = at 4", default, every)
        self.same_dirs("sample: --progress = default", default, progress)
        self.same_dirs("sample: --json files = default", default, json_out)

    def case_sample2000(self):
        map_dir = self.out / "sample2000" / "map"
        self.run("sample2000/map.console.txt", [self.tool, "sample", "--size", "2000", "--out", map_dir])
        inputs = ["--grid", map_dir / "surface.tif", "--contours", map_dir / "contours.gpkg", "--faults",
                  map_dir / "faults.gpkg"]
        default = self.vqmicro_run("sample2000", "run-default", *inputs)
        self.vqmicro_run("sample2000", "run-plain", *inputs, "--plain")
        one = self.vqmicro_run("sample2000", "run-threads-1", *inputs, threads=1)
        self.same_dirs("sample2000: default at 1 thread = at 4", default, one)

    def case_planted(self):
        for theme, noise, seed in PLANTED_MAPS:
            name = f"{theme}-{noise}-{seed}"
            map_dir = self.out / "planted" / f"map-{name}"
            self.run(f"planted/map-{name}.console.txt", [self.quality, "--write", map_dir, theme, noise, seed])
            inputs = ["--grid", map_dir / "surface.zgk", "--interval", "5"]
            # vq_quality writes an empty faults.txt for maps without faults,
            # which the tool refuses as an unknown format.
            if (map_dir / "faults.txt").exists() and (map_dir / "faults.txt").stat().st_size > 0:
                inputs += ["--faults", map_dir / "faults.txt"]
            self.vqmicro_run("planted", f"run-{name}-default", *inputs)
            self.vqmicro_run("planted", f"run-{name}-plain", *inputs, "--plain")
        # One map from its written contours rather than contoured again.
        theme, noise, seed = PLANTED_MAPS[2]
        map_dir = self.out / "planted" / f"map-{theme}-{noise}-{seed}"
        self.vqmicro_run("planted", f"run-{theme}-{noise}-{seed}-contours", "--grid", map_dir / "surface.zgk",
                         "--contours", map_dir / "contours.txt", "--faults", map_dir / "faults.txt")
        # The benchmark's own table (its thread pool is Qt's default: no option).
        self.run("planted/quality-table.console.txt", [self.quality, "--seeds", QUALITY_SEEDS, "--misses"])

    def case_dem(self):
        source = next((Path(p) for p in DEM_SOURCES if Path(p).exists()), None)
        if source is None:
            self.failures.append(f"dem: none of {DEM_SOURCES} exists (Debian's python-matplotlib-data)")
            return
        grid = self.out / "dem" / "input" / "jacksboro.tif"
        grid.parent.mkdir(parents=True, exist_ok=True)
        self.run("dem/input.console.txt", ["/usr/bin/python3", Path(__file__), "--make-dem", source, grid])
        info = subprocess.run(["gdalinfo", "-stats", "-nomd", grid.name], cwd=grid.parent,
                              env=dict(self.env, GDAL_PAM_ENABLED="NO"), capture_output=True, text=True)
        (grid.parent / "jacksboro.gdalinfo.txt").write_text(info.stdout)
        for leftover in grid.parent.glob("*.aux.xml"):
            leftover.unlink()
        default = self.vqmicro_run("dem", "run-default", "--grid", grid, "--interval", "20")
        self.vqmicro_run("dem", "run-plain", "--grid", grid, "--interval", "20", "--plain")
        one = self.vqmicro_run("dem", "run-threads-1", "--grid", grid, "--interval", "20", threads=1)
        every = self.vqmicro_run("dem", "run-threads-max", "--grid", grid, "--interval", "20",
                                 threads=os.cpu_count())
        self.same_dirs("dem: default at 1 thread = at 4", default, one)
        self.same_dirs("dem: default at every core = at 4", default, every)

    def case_python(self):
        sample = self.out / "sample" / "map"
        if not sample.is_dir():
            self.run("python/map.console.txt", [self.tool, "sample", "--out", self.out / "python" / "map"])
            sample = self.out / "python" / "map"
        env = dict(self.env, PYTHONPATH=str(self.python))
        self.run("python/dump.console.txt",
                 ["/usr/bin/python3", Path(__file__), "--python-dump", sample, self.out / "python"], env=env)
        for gpkg in sorted((self.out / "python").glob("*/structures.gpkg")):
            self.dump_gpkg(gpkg)
        base = self.out / "python"
        self.same_dirs("python: default at 1 thread = at 4", base / "default", base / "threads-1")
        self.same_dirs("python: default at every core = at 4", base / "default", base / "threads-max")
        if (self.out / "sample" / "run-default").is_dir():
            tool = self.out / "sample" / "run-default"
            self.same_files("python: structures.gpkg = the tool's", base / "default" / "structures.gpkg",
                            tool / "structures.gpkg")
            self.same_files("python: summary.csv = the tool's", base / "default" / "summary.csv",
                            tool / "summary.csv")

    def case_batch(self):
        base = self.out / "batch"
        base.mkdir(parents=True, exist_ok=True)
        sample = self.out / "sample" / "map"
        if not sample.is_dir():
            sample = base / "sample-map"
            self.run("batch/sample-map.console.txt", [self.tool, "sample", "--out", sample])
        planted = base / "planted-map"
        self.run("batch/planted-map.console.txt", [self.quality, "--write", planted, "faults", "0.5", "2"])
        rel = lambda p: os.path.relpath(p, base)  # noqa: E731
        (base / "manifest.csv").write_text(
            "name,grid,contours,interval,faults,threads,plain,min-area\n"
            f"sample,{rel(sample / 'surface.tif')},{rel(sample / 'contours.gpkg')},,{rel(sample / 'faults.gpkg')},"
            f"{THREADS},,\n"
            f"sample-zgk-plain,{rel(sample / 'surface.zgk')},{rel(sample / 'contours.txt')},,"
            f"{rel(sample / 'faults.txt')},{THREADS},true,\n"
            f"planted-faults,{rel(planted / 'surface.zgk')},,5,{rel(planted / 'faults.txt')},{THREADS},,2000\n")

        def sort_jobs(text):
            # Jobs run two at once and are printed as they end.
            lines = text.splitlines(keepends=True)
            jobs = sorted(re.sub(r"^\[\d+/\d+\] ", "[#] ", l) for l in lines if re.match(r"\[\d+/\d+\] ", l))
            return "".join(jobs + [l for l in lines if not re.match(r"\[\d+/\d+\] ", l)])

        manifest = base / "manifest.csv"
        self.run("batch/plan-before.console.txt", [self.tool, "batch", manifest, "--out", base / "out", "--plan"])
        self.run("batch/first.console.txt", [self.tool, "batch", manifest, "--out", base / "out", "--jobs", "2"],
                 sort_lines=sort_jobs)
        self.normalise_batch_csv(base / "out", base / "first.batch.csv")
        self.run("batch/rerun.console.txt", [self.tool, "batch", manifest, "--out", base / "out", "--jobs", "2"],
                 sort_lines=sort_jobs)
        self.normalise_batch_csv(base / "out", base / "rerun.batch.csv")
        self.run("batch/plan-after.console.txt", [self.tool, "batch", manifest, "--out", base / "out", "--plan"])
        self.dump_gpkg(base / "out" / "structures.gpkg")
        for job in ("sample", "sample-zgk-plain", "planted-faults"):
            self.dump_gpkg(base / "out" / job / "structures.gpkg")
        # One job at a time gives the same folders and merged results.
        self.run("batch/jobs-1.console.txt", [self.tool, "batch", manifest, "--out", base / "out-jobs-1", "--jobs",
                                              "1"])
        self.normalise_batch_csv(base / "out-jobs-1", base / "jobs-1.batch.csv")
        self.same_dirs("batch: --jobs 1 = --jobs 2", base / "out", base / "out-jobs-1")
        if (self.out / "sample" / "run-default").is_dir():
            self.same_dirs("batch: job sample = vqmicro run", self.out / "sample" / "run-default",
                           base / "out" / "sample", ignore={"job.sha256"})

    def normalise_batch_csv(self, directory, target):
        """Moves a batch's batch.csv out of its folder (into _raw/) and
        writes it into `target` with its seconds column replaced by '#'."""
        path = directory / "batch.csv"
        if not path.exists():
            self.failures.append(f"batch: no {path}")
            return
        text = path.read_text()
        raw = self.out / "_raw" / os.path.relpath(target, self.out)
        raw.parent.mkdir(parents=True, exist_ok=True)
        raw.write_text(text)
        lines = text.splitlines(keepends=True)
        header = lines[0].rstrip("\r\n").split(",")
        column = header.index("seconds") if "seconds" in header else None
        rows = []
        for line in lines:
            cells = line.rstrip("\r\n").split(",")
            if column is not None and line is not lines[0] and len(cells) > column:
                cells[column] = "#"
            rows.append(",".join(cells) + line[len(line.rstrip("\r\n")):])
        target.write_text("".join(rows))
        path.unlink()

    def case_qgis(self):
        probe = subprocess.run(["/usr/bin/python3", "-c", "import qgis.core"], env=self.env, capture_output=True)
        if probe.returncode != 0:
            self.checks.append("qgis: skipped (qgis.core does not import into /usr/bin/python3)")
            return
        sample = self.out / "sample" / "map"
        if not sample.is_dir():
            sample = self.out / "qgis" / "map"
            self.run("qgis/map.console.txt", [self.tool, "sample", "--out", sample])
        env = dict(self.env, PYTHONPATH=str(self.python), OGR_CURRENT_DATE=FIXED_GPKG_DATE,
                   HOME=str(self.out / "_raw" / "qgis-home"), OUTPUT_CHECK_PLUGINS=str(self.plugins))
        Path(env["HOME"]).mkdir(parents=True, exist_ok=True)
        self.run("qgis/dump.console.txt",
                 ["/usr/bin/python3", Path(__file__), "--qgis-dump", sample, self.out / "qgis"], env=env)
        base = self.out / "qgis"
        self.same_dirs("qgis: default at 1 thread = at 4", base / "default", base / "threads-1")


def find_executable(build, name, usual):
    """BUILD/<usual>, else the one executable of that name in BUILD (the
    layout of the build tree may move with the sources)."""
    if os.access(build / usual, os.X_OK):
        return build / usual
    found = sorted(p for p in build.rglob(name) if p.is_file() and os.access(p, os.X_OK)
                   and "/CMakeFiles/" not in p.as_posix())
    if len(found) != 1:
        raise SystemExit(f"output-check: {len(found)} executables named {name} in {build}: {found}")
    return found[0]


def find_package(build):
    """The folder that holds the built package vqmicro (vqmicro/_core*.so):
    BUILD/python, else wherever the build put it."""
    found = sorted({p.parent.parent for p in build.rglob("_core*.so") if p.parent.name == "vqmicro"})
    if build / "python" in found or not found:
        return build / "python"
    if len(found) != 1:
        raise SystemExit(f"output-check: several vqmicro packages in {build}: {found}")
    return found[0]


def find_plugins(source):
    """The folder holding the QGIS plugin micro_structures: SRC/qgis, else
    wherever the sources put it."""
    if (source / "qgis" / "micro_structures" / "__init__.py").exists():
        return source / "qgis"
    found = sorted(p.parent.parent for p in source.rglob("micro_structures/__init__.py")
                   if "build" not in p.relative_to(source).as_posix().split("/")[0])
    return found[0] if found else source / "qgis"


def build_source(build):
    """The source tree BUILD was configured from (its CMakeCache.txt)."""
    cache = build / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text(errors="replace").splitlines():
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return Path(line.split("=", 1)[1]).resolve()
    return SOURCE


# -- comparing

def compare_trees(a, b, ignore=frozenset(), top=True):
    """The relative paths that differ between two trees: files whose bytes
    differ, and files or folders on one side only."""
    differing = []

    def walk(rel):
        da, db = a / rel, b / rel
        names_a = {n for n in os.listdir(da) if not (top and rel == Path(".") and n in ignore)} if da.is_dir() else set()
        names_b = {n for n in os.listdir(db) if not (top and rel == Path(".") and n in ignore)} if db.is_dir() else set()
        for name in sorted(names_a | names_b):
            pa, pb, r = da / name, db / name, rel / name
            if name not in names_b:
                differing.append(f"{r} (only in {a})")
            elif name not in names_a:
                differing.append(f"{r} (only in {b})")
            elif pa.is_dir() and pb.is_dir():
                walk(r)
            elif pa.is_dir() != pb.is_dir():
                differing.append(f"{r} (a folder on one side only)")
            elif not filecmp.cmp(pa, pb, shallow=False):
                differing.append(str(r))

    walk(Path("."))
    return differing


def compare_main(a, b):
    for d in (a, b):
        if not d.is_dir():
            print(f"output-check: {d} is not a directory", file=sys.stderr)
            return 2
    differing = compare_trees(a, b, ignore=UNCOMPARED)
    for line in differing:
        print(line)
    if differing:
        print(f"{len(differing)} file(s) differ between {a} and {b}")
        return 1
    print(f"identical: {a} and {b} (run.log and _raw/ not compared)")
    return 0


# -- helpers run in their own process

def make_dem(source, target, metres=90.0):
    """Writes matplotlib's Jacksboro fault DEM (3 arc-second elevations,
    WGS 84) as a float GeoTIFF in UTM zone 16N at `metres` (90 m for the
    output check), bilinear, with aligned pixels: the same bytes every time
    on the same GDAL and PROJ."""
    import numpy as np
    from osgeo import gdal, osr

    gdal.UseExceptions()
    gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
    data = np.load(source)
    z = data["elevation"].astype(np.float32)
    rows, cols = z.shape
    # The file's "ymin" is the first row's edge (north), "ymax" the last's.
    north = max(float(data["ymin"]), float(data["ymax"]))
    src = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal.GDT_Float32)
    src.SetGeoTransform((float(data["xmin"]), float(data["dx"]), 0.0, north, 0.0, -float(data["dy"])))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    src.SetProjection(srs.ExportToWkt())
    src.GetRasterBand(1).WriteArray(z)
    gdal.Warp(str(target), src, format="GTiff", dstSRS="EPSG:32616", xRes=metres, yRes=metres, targetAlignedPixels=True,
              resampleAlg="bilinear", outputType=gdal.GDT_Float32, dstNodata=-9999.0, multithread=False,
              creationOptions=["COMPRESS=DEFLATE"])
    print(f"{source} ({cols} x {rows}, {float(z.min())}..{float(z.max())}) -> {Path(target).name}, EPSG:32616, {metres:g} m")
    return 0


def exact(value):
    """A JSON-able value with every float exact (repr) and NaN spelled out."""
    import numpy as np

    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)):
        return int(value)
    if isinstance(value, (float, np.floating)):
        value = float(value)
        return repr(value) if not math.isfinite(value) else value
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, np.ndarray):
        return exact(value.tolist())
    if isinstance(value, (list, tuple)):
        return [exact(v) for v in value]
    if isinstance(value, dict):
        return {str(k): exact(v) for k, v in value.items()}
    if value is None or isinstance(value, str):
        return value
    try:
        import pandas

        if value is pandas.NA:
            return None
    except ImportError:
        pass
    return repr(value)


def write_json(path, value):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    # json writes floats with repr: they read back as the same bits.
    Path(path).write_text(json.dumps(exact(value), indent=1, allow_nan=False) + "\n")


def check_package(vqmicro):
    """The package imported is the build's (PYTHONPATH), not an installed one."""
    wanted = Path(os.environ["PYTHONPATH"].split(os.pathsep)[0]).resolve()
    if not Path(vqmicro.__file__).resolve().is_relative_to(wanted):
        raise SystemExit(f"output-check: vqmicro came from {vqmicro.__file__}, not from {wanted}")


def python_dump(sample, out):
    import geopandas
    from osgeo import gdal

    import vqmicro

    check_package(vqmicro)

    gdal.UseExceptions()
    raster = gdal.Open(str(sample / "surface.tif"))
    band = raster.GetRasterBand(1)
    z = band.ReadAsArray()
    transform = raster.GetGeoTransform()
    crs = raster.GetProjection()
    nodata = band.GetNoDataValue()
    contours = geopandas.read_file(sample / "contours.gpkg")
    faults = geopandas.read_file(sample / "faults.gpkg")

    write_json(out / "package.json", {
        "DEFAULTS": dict(vqmicro.DEFAULTS),
        "PARAMETERS": [list(p) for p in (vqmicro.PARAMETERS.values() if isinstance(vqmicro.PARAMETERS, dict)
                                         else vqmicro.PARAMETERS)],
        "REFINEMENTS": dict(vqmicro.REFINEMENTS),
        "REFINEMENT_PARAMETERS": [list(p) for p in (vqmicro.REFINEMENT_PARAMETERS.values()
                                                    if isinstance(vqmicro.REFINEMENT_PARAMETERS, dict)
                                                    else vqmicro.REFINEMENT_PARAMETERS)],
        "FIELDS": [list(f) if isinstance(f, (list, tuple)) else f for f in vqmicro.FIELDS],
        "LISTS": [list(l) for l in vqmicro.LISTS],
    })
    for name in LISTS:
        (out / "styles").mkdir(parents=True, exist_ok=True)
        (out / "styles" / f"{name}.qml").write_text(vqmicro.layer_style(name))

    def dump(name, threads=THREADS, **kw):
        vqmicro.set_threads(threads)
        arguments = dict(crs=crs, faults=faults, nodata=nodata)
        if "interval" not in kw:
            arguments["contours"] = contours
        arguments.update(kw)
        res = vqmicro.find_structures(z, transform, **arguments)
        directory = out / name
        directory.mkdir(parents=True, exist_ok=True)
        lists = {}
        for list_name, structures in res.lists.items():
            entries = []
            for structure_name, polygon in zip(structures.names, structures):
                entries.append({"name": structure_name,
                                "exterior": None if polygon is None else [list(c) for c in polygon.exterior.coords],
                                "interiors": None if polygon is None else
                                [[list(c) for c in ring.coords] for ring in polygon.interiors]})
            lists[list_name] = {"name": structures.name, "structures": entries}
        frame = res.to_geodataframe()
        rows = []
        for _, row in frame.iterrows():
            rows.append({column: (row[column].wkb_hex if column == frame.geometry.name and row[column] is not None
                                  else row[column]) for column in frame.columns})
        write_json(directory / "result.json", {
            "repr": repr(res), "len": len(res), "crs": res.crs, "lists": lists,
            "frame": {"columns": list(frame.columns), "dtypes": [str(t) for t in frame.dtypes],
                      "crs": None if frame.crs is None else frame.crs.to_wkt(), "rows": rows},
        })
        (directory / "to_json.json").write_text(res.to_json())
        res.to_file(directory / "structures.gpkg")
        res.to_file(directory / "summary.csv")
        print(f"{name}: {res!r}")

    dump("default")
    dump("threads-1", threads=1)
    dump("threads-max", threads=os.cpu_count())
    dump("plain", plain=True)
    dump("z-up", z_positive="up", max_area=1000000.0)
    dump("interval", interval=5, base=2.5, min_area=40000, bend_angle=150)
    dump("refinements", join_nose_bends=False, min_closure_height=0.25, drop_closure_shoulders=False)

    # The library's own API, step by step.
    vqmicro.set_threads(THREADS)
    analyser = vqmicro.Analyser()
    analyser.set_crs(crs)
    analyser.set_grid(z, transform, nodata)
    analyser.set_contours(contours)
    analyser.set_faults(faults)
    inputs = {"contour_lines": analyser.contour_lines(), "fault_lines": analyser.fault_lines()}
    finished = analyser.run()
    directory = out / "analyser"
    directory.mkdir(parents=True, exist_ok=True)
    write_json(directory / "inputs.json", inputs)
    write_json(directory / "result.json", {
        "finished": finished, "parameters": analyser.parameters(), "crs_wkt": analyser.crs_wkt,
        "lists": {name: getattr(analyser, attribute) for name, attribute in
                  zip(LISTS, ["closed_positive", "closed_negative", "fault_positive", "fault_negative",
                              "open_positive", "open_negative"])},
        "structure_rows": analyser.structure_rows(),
    })
    (directory / "structures_json.json").write_text(analyser.structures_json())
    analyser.write_geopackage(str(directory / "structures.gpkg"))
    analyser.write_csv(str(directory / "summary.csv"))
    # Again after a parameter changed: the analyser keeps its inputs.
    analyser.min_area = 200000
    analyser.run()
    write_json(directory / "rerun-min-area.json", {"structure_rows": analyser.structure_rows()})
    return 0


def qgis_dump(sample, out, plugins):
    import tempfile

    from qgis.core import QgsApplication, QgsProcessingContext, QgsProcessingFeedback, QgsVectorLayer

    profile = tempfile.mkdtemp(prefix="output-check-qgis-")
    app = QgsApplication([], False, profile)
    app.initQgis()
    sys.path[:0] = ["/usr/share/qgis/python/plugins", str(plugins)]
    from processing.core.Processing import Processing

    Processing.initialize()
    import micro_structures

    plugin = micro_structures.classFactory(None)
    plugin.initProcessing()
    import processing

    from micro_structures.algorithm import import_vqmicro

    check_package(import_vqmicro())
    if not Path(micro_structures.__file__).resolve().is_relative_to(plugins.resolve()):
        raise SystemExit(f"output-check: the plugin came from {micro_structures.__file__}, not from {plugins}")

    def feature_value(value):
        try:
            from qgis.PyQt.QtCore import QVariant

            if isinstance(value, QVariant):
                return None if value.isNull() else value.value()
        except ImportError:
            pass
        return value

    def run(name, **extra):
        directory = out / name
        directory.mkdir(parents=True, exist_ok=True)
        parameters = {"SURFACE": str(sample / "surface.tif"), "CONTOURS": str(sample / "contours.gpkg"),
                      "FAULTS": str(sample / "faults.gpkg"), "THREADS": THREADS}
        parameters.update(extra)
        parameters = {k: v for k, v in parameters.items() if v is not None}
        for key in QGIS_OUTPUTS:
            parameters[key] = str(directory / f"{key.lower()}.gpkg")
        result = processing.run("microstructures:findmicrostructures", parameters, context=QgsProcessingContext(),
                                feedback=QgsProcessingFeedback())
        layers = {}
        for list_name, key in zip(LISTS, QGIS_OUTPUTS):
            layer = QgsVectorLayer(result[key], list_name)
            features = []
            for feature in layer.getFeatures():
                features.append({"attributes": {f.name(): feature_value(feature[f.name()]) for f in layer.fields()},
                                 "wkb": bytes(feature.geometry().asWkb()).hex()})
            layers[list_name] = {"crs": layer.crs().authid(),
                                 "fields": [[f.name(), f.typeName()] for f in layer.fields()],
                                 "features": features}
            del layer
        write_json(out / f"{name}.features.json", layers)
        print(f"{name}: " + ", ".join(f"{n} {len(l['features'])}" for n, l in layers.items()))

    run("default")
    run("threads-1", THREADS=1)
    run("plain", PLAIN=True)
    run("interval", CONTOURS=None, INTERVAL=5, BASE=2.5, Z_POSITIVE=1, MIN_AREA=40000, BEND_ANGLE=150,
        MAX_AREA=1000000)
    plugin.unload()
    app.exitQgis()
    shutil.rmtree(profile, ignore_errors=True)
    return 0


# -- main

def main(argv):
    if len(argv) >= 1 and argv[0] == "--make-dem":
        return make_dem(Path(argv[1]), Path(argv[2]), *(float(m) for m in argv[3:4]))
    if len(argv) >= 1 and argv[0] == "--python-dump":
        return python_dump(Path(argv[1]), Path(argv[2]))
    if len(argv) >= 1 and argv[0] == "--qgis-dump":
        return qgis_dump(Path(argv[1]), Path(argv[2]), Path(os.environ["OUTPUT_CHECK_PLUGINS"]))

    parser = argparse.ArgumentParser(prog="output-check", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--compare", nargs=2, metavar=("DIR_A", "DIR_B"),
                        help="compare two output directories; exit 1 when any file differs")
    parser.add_argument("--cases", default=",".join(CASES), help=f"comma-separated subset of {','.join(CASES)}")
    parser.add_argument("--force", action="store_true", help="replace an OUTDIR this script wrote before")
    parser.add_argument("build", nargs="?", type=Path)
    parser.add_argument("outdir", nargs="?", type=Path)
    args = parser.parse_args(argv)
    if args.compare:
        return compare_main(Path(args.compare[0]), Path(args.compare[1]))
    if args.build is None or args.outdir is None:
        parser.error("give BUILD and OUTDIR, or --compare DIR_A DIR_B")
    cases = [c for c in args.cases.split(",") if c]
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        parser.error(f"unknown case(s) {', '.join(unknown)}; cases: {', '.join(CASES)}")
    if not (args.build / "CMakeCache.txt").exists():
        parser.error(f"{args.build} is no CMake build tree")
    if args.outdir.exists() and any(args.outdir.iterdir()):
        if not args.force:
            parser.error(f"{args.outdir} is not empty (--force replaces an earlier output of this script)")
        if not (args.outdir / "run.log").exists():
            parser.error(f"{args.outdir} holds no run.log: not an output of this script, left alone")
        shutil.rmtree(args.outdir)
    args.outdir.mkdir(parents=True, exist_ok=True)

    checker = Checker(args.build, args.outdir)
    version = subprocess.run([str(checker.tool), "--version"], capture_output=True, text=True).stdout.strip()
    checker.note(f"output-check: {version}, build {checker.build}, into {checker.out}, {THREADS} threads "
                 f"(and 1 and {os.cpu_count()} for the thread checks)")
    checker.note(f"  tool {checker.tool}\n  vq_quality {checker.quality}\n  package {checker.python}\n"
                 f"  plugin {checker.plugins}")
    started = time.monotonic()
    for case in cases:
        t = time.monotonic()
        checker.note(f"{case} ...")
        getattr(checker, f"case_{case}")()
        checker.note(f"{case}: {time.monotonic() - t:.1f} s")
    (checker.out / "checks.txt").write_text("".join(line + "\n" for line in checker.checks))
    checker.note(f"all: {time.monotonic() - started:.1f} s")
    for line in checker.checks:
        checker.note("  " + line)
    if checker.failures:
        for line in checker.failures:
            checker.note("FAILED: " + line)
        return 1
    checker.note(f"done: {checker.out} (compare with: {Path(sys.argv[0]).name} --compare DIR_A DIR_B)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
