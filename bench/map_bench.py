#!/usr/bin/env python3
"""Speed of the analysis on a large generated map.

    bench/map_bench.py [--build build/release] [--size 2000] [--runs 3]
                       [--threads N ...] [--before OTHER_VQMICRO] [--no-stages]
                       [--before-stages OTHER_RUN_STAGES] [--stage-runs 3] [--plain]
                       [--tool-threads N]
                       [--tool-args='--threads 8 ...'] [--also='--traps=false']
                       [--scaling SIZE ...] [--dem jacksboro|luxembourg]

Makes (once, kept in BUILD/bench-maps/) the sample map of SIZE x SIZE nodes
with `vqmicro sample --size`, prints the time of each stage of run(), every
refinement on as the tool runs it, at 1 thread, 8 threads and every core
(bench/run_stages), then runs `vqmicro run` on the map RUNS times and prints
the best wall time, the memory once the inputs are read (when the tool starts
the analysis) and the peak memory.

With --before, another vqmicro (say one built from an earlier commit) runs on
the same map, its runs alternating with this build's, so that both see the
same machine load; the six result lists and summary.csv of both must be
byte-identical, and the ratio of the best wall times is printed. With
--before-stages, another build's run_stages (one that knows --tsv) times the
stages too, each thread count right after this build's, and the two tables
are printed side by side with their ratios, each stage's least time over
--stage-runs runs of each build; the six lists and the closures
the noses plunge from must be the same in both. --plain runs both builds
without refinements, and --tool-threads N runs both builds' vqmicro on N
threads.
With --dem, the map is a real DEM instead, contoured as `vqmicro run
--interval` contours it and kept in BUILD/bench-maps/ as the generated maps
are: jacksboro, matplotlib's Jacksboro fault DEM (python3-matplotlib-data)
in UTM 16N at 70 m, contoured every 20 m; luxembourg, R terra's elev.tif
(r-cran-terra) in UTM 32N at 100 m, contoured every 10 m. A DEM whose data
is not installed is skipped with a message.
With --also, this build runs a second way too (its tool arguments and these),
alternating with the first: the ratio of the two best wall times says what
the options cost, say what the traps cost: --also='--traps=false'.
"""

import argparse
import filecmp
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The DEMs of --dem: where the data comes from and the contour interval.
DEMS = {
    "jacksboro": ("/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz", 20, "python3-matplotlib-data"),
    "luxembourg": ("/usr/lib/R/site-library/terra/ex/elev.tif", 10, "r-cran-terra"),
}

LISTS = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def run_tool(vqmicro, map_dir, out_dir, extra=()):
    """Wall time (s), memory once the inputs are read and peak memory (MiB) of
    one `vqmicro run`. The inputs are read when the tool announces the analysis."""
    shutil.rmtree(out_dir, ignore_errors=True)
    faults = os.path.join(map_dir, "faults.txt")
    args = [vqmicro, "run", "--grid", os.path.join(map_dir, "surface.zgk"),
            "--contours", os.path.join(map_dir, "contours.txt"),
            *(["--faults", faults] if os.path.getsize(faults) > 0 else []), "--out", out_dir, *extra]
    start = time.perf_counter()
    tool = subprocess.Popen(args, stdout=subprocess.PIPE)
    seen, loaded = b"", 0.0
    while True:
        chunk = os.read(tool.stdout.fileno(), 4096)
        if not chunk:
            break
        if not loaded:
            seen += chunk
            if b"analysing" in seen:
                loaded = resident_mib(tool.pid)
    _, status, usage = os.wait4(tool.pid, 0)
    wall = time.perf_counter() - start
    tool.returncode = os.waitstatus_to_exitcode(status)
    if tool.returncode != 0:
        sys.exit(f"map_bench: {' '.join(args)} failed with status {tool.returncode}")
    return wall, loaded, usage.ru_maxrss / 1024.0


def same_lists(a, b):
    """The six lists and summary.csv of two runs, byte for byte."""
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)
               for n in [n + ".txt" for n in LISTS] + ["summary.csv"])


def stage_table(run_stages, map_dir, threads, plain):
    """Stage times of one run_stages --tsv at one thread count: the rows in
    order, their times (ms) and the checksum of the lists."""
    args = [run_stages, map_dir, "--tsv", str(threads)] + (["--plain"] if plain else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    rows, times, checksum = [], {}, None
    for line in out.splitlines():
        name, second, third = line.split("\t")
        if name == "lists":
            checksum = second
        else:
            rows.append(name)
            times[name] = float(third)
    return rows, times, checksum


def best_of(tables):
    """The rows of the first table, each row's least time over the tables, and
    the checksum when every table has the same one (else None)."""
    rows = tables[0][0]
    times = {name: min(t[1].get(name, 0.0) for t in tables) for name in rows}
    checksums = {t[2] for t in tables}
    return rows, times, checksums.pop() if len(checksums) == 1 else None


def stages_side_by_side(before, this, map_dir, counts, plain, runs):
    """Both builds' stage times, each thread count timed right after the
    other build's, RUNS times over, the least time of each row printed as
    before, after and their ratio."""
    tables = []
    for n in counts:
        pairs = [(stage_table(before, map_dir, n, plain), stage_table(this, map_dir, n, plain)) for _ in range(runs)]
        tables.append((best_of([b for b, _ in pairs]), best_of([t for _, t in pairs])))
    rows = []
    for (b, t) in tables:
        for name in t[0] + b[0]:
            if name not in rows:
                rows.append(name)
    rows = [r for r in rows if r not in ("run() in all", "plunge of")] + ["run() in all", "plunge of"]
    print(f"{'stage [ms]':<20}" + "".join(f" {'before':>9} {'after':>9} {'ratio':>6}  [{n} thr]" for n in counts))
    for name in rows:
        line = f"{name:<20}"
        for (b, t), n in zip(tables, counts):
            tb, tt = b[1].get(name, 0.0), t[1].get(name, 0.0)
            ratio = f"{tb / tt:5.1f}x" if tt > 0.05 and tb > 0.05 else "     -"
            line += f" {tb:>9.1f} {tt:>9.1f} {ratio}  " + " " * (len(f"[{n} thr]"))
        print(line.rstrip())
    same = all(b[2] == t[2] and b[2] is not None for b, t in tables) and len({t[2] for _, t in tables}) == 1
    print(f"(least of {runs} runs each)\n\nsix lists and plunges, both builds, every thread count: "
          f"{'the same' if same else 'DIFFERENT'}")
    return same


def scaling(vqmicro, maps, runs, extra):
    """Best wall time per map size and its growth from each size to the next."""
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start\n")
    print(f"{'map':>12} {'nodes':>10} {'wall [s]':>9} {'growth':>7} {'per doubling':>13} {'peak MiB':>9}")
    work = tempfile.mkdtemp(prefix="map_bench-")
    try:
        previous = None
        for size, map_dir in maps:
            wall, peak = float("inf"), 0.0
            for _ in range(runs):
                w, _, p = run_tool(vqmicro, map_dir, os.path.join(work, "out"), extra)
                wall, peak = min(wall, w), max(peak, p)
            line = f"{size:>5} x {size:<5} {size * size:>10} {wall:>9.2f}"
            if previous:
                growth = wall / previous[1]
                doublings = math.log2(size * size / previous[0])
                line += f" {growth:>6.2f}x {growth ** (1 / doublings):>12.2f}x"
            else:
                line += " " * 21
            print(line + f" {peak:>9.0f}")
            previous = (size * size, wall)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")
    return 0


def dem_map(build, name):
    """The map folder of a DEM (see --dem), made once; None when its data is
    not installed."""
    source, interval, package = DEMS[name]
    map_dir = os.path.join(build, "bench-maps", "dem-" + name)
    if os.path.exists(os.path.join(map_dir, "contours.txt")):
        return map_dir
    if not os.path.exists(source):
        print(f"map_bench: {source} is missing (Debian package {package}): the {name} DEM is skipped")
        return None
    os.makedirs(map_dir, exist_ok=True)
    grid = os.path.join(map_dir, name + ".tif")
    if name == "jacksboro":
        make = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "output-check.py")
        subprocess.run(["/usr/bin/python3", make, "--make-dem", source, grid, "70"], check=True)
    else:
        subprocess.run(["gdalwarp", "-q", "-overwrite", "-t_srs", "EPSG:32632", "-tr", "100", "100", "-r", "bilinear",
                        source, grid], check=True)
    subprocess.run([os.path.join(build, "bench", "dem_map"), grid, str(interval), map_dir], check=True)
    return map_dir


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="*",
                        default=sorted({1, min(8, os.cpu_count()), os.cpu_count()}))
    parser.add_argument("--before", help="another vqmicro to run side by side on the same map")
    parser.add_argument("--before-stages", help="another build's run_stages to time side by side")
    parser.add_argument("--plain", action="store_true", help="both builds without refinements")
    parser.add_argument("--stage-runs", type=int, default=3, help="runs of each build's run_stages with "
                        "--before-stages, the least time of each stage kept (default 3)")
    parser.add_argument("--tool-threads", type=int, help="threads of both builds' vqmicro runs (default: every core)")
    parser.add_argument("--no-stages", action="store_true", help="skip the stage times of run()")
    parser.add_argument("--scaling", type=int, nargs="*", metavar="SIZE",
                        help="instead, the wall time of vqmicro run on maps of these sizes (say 1000 1414 2000 "
                        "2828 4000: each twice the nodes of the one before) and the growth from one to the next")
    parser.add_argument("--tool-args", default="", help="more options for this build's vqmicro runs (not the "
                        "--before one's), as one text: --tool-args='--threads 8 --plain'")
    parser.add_argument("--dem", choices=sorted(DEMS), help="instead of the generated map, a real DEM "
                        "(jacksboro: 70 m, contours every 20 m; luxembourg: 100 m, every 10 m)")
    parser.add_argument("--also", help="this build's runs a second way, with these options after --tool-args, "
                        "alternating with the first: --also='--traps=false'")
    args = parser.parse_args()

    vqmicro = os.path.join(args.build, "apps", "vqmicro", "vqmicro")
    stages = os.path.join(args.build, "bench", "run_stages")

    def map_of(size):
        map_dir = os.path.join(args.build, "bench-maps", str(size))
        if not os.path.exists(os.path.join(map_dir, "contours.txt")):
            subprocess.run([vqmicro, "sample", "--size", str(size), "--out", map_dir], check=True)
        return map_dir

    if args.scaling:
        return scaling(vqmicro, [(size, map_of(size)) for size in args.scaling], args.runs, args.tool_args.split())
    if args.dem:
        map_dir = dem_map(args.build, args.dem)
        if map_dir is None:
            return 0
        title = f"{args.dem} DEM"
    else:
        map_dir = map_of(args.size)
        title = f"{args.size} x {args.size} map"

    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start\n")
    if not args.no_stages:
        if args.before_stages:
            if not stages_side_by_side(args.before_stages, stages, map_dir, args.threads, args.plain, args.stage_runs):
                return 1
        else:
            subprocess.run([stages, map_dir, *map(str, args.threads)] + (["--plain"] if args.plain else []),
                           check=True)
        print()

    work = tempfile.mkdtemp(prefix="map_bench-")
    try:
        tools = [("this build", vqmicro)] + ([("before", args.before)] if args.before else [])
        tools += [("also", vqmicro)] if args.also else []
        best = {name: (float("inf"), 0.0, 0.0) for name, _ in tools}
        for _ in range(args.runs):
            for name, tool in tools:
                extra = {"this build": args.tool_args.split(), "before": [],
                         "also": args.tool_args.split() + (args.also or "").split()}[name] \
                    + (["--plain"] if args.plain else []) \
                    + (["--threads", str(args.tool_threads)] if args.tool_threads else [])
                wall, loaded, peak = run_tool(tool, map_dir, os.path.join(work, name), extra)
                best[name] = (min(best[name][0], wall), max(best[name][1], loaded), max(best[name][2], peak))
        threads = f"{args.tool_threads} threads" if args.tool_threads else "every core"
        print(f"vqmicro run on the {title} on {threads}, best of {args.runs}:")
        for name, _ in tools:
            wall, loaded, peak = best[name]
            print(f"  {name:<12} {wall:8.2f} s wall   {loaded:6.0f} MiB with the inputs read   "
                  f"{peak:6.0f} MiB peak ({peak / loaded:.2f}x)")
        if args.also:
            print(f"  also         {args.also}")
            print(f"  ratio        {best['this build'][0] / best['also'][0]:8.2f}x (this build over also)")
        if args.before:
            print(f"  speedup      {best['before'][0] / best['this build'][0]:8.2f}x")
            same = same_lists(os.path.join(work, "this build"), os.path.join(work, "before"))
            print(f"  six lists and summary.csv {'byte-identical' if same else 'DIFFERENT'}")
            if not same:
                return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
