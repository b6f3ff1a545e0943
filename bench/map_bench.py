#!/usr/bin/env python3
"""Speed of the analysis on a large generated map.

    bench/map_bench.py [--build build/release] [--size 2000] [--runs 3]
                       [--threads N ...] [--before OTHER_VQMICRO] [--no-stages]
                       [--tool-args='--threads 8 ...'] [--also='--traps=false']
                       [--scaling SIZE ...]

Makes (once, kept in BUILD/bench-maps/) the sample map of SIZE x SIZE nodes
with `vqmicro sample --size`, prints the time of each stage of run() at 1
thread and at every core (bench/run_stages), then runs `vqmicro run` on the
map RUNS times and prints the best wall time, the memory once the inputs are
read (when the tool starts the analysis) and the peak memory.

With --before, another vqmicro (say one built from an earlier commit) runs on
the same map, its runs alternating with this build's, so that both see the
same machine load; the six result lists of both must be byte-identical, and
the ratio of the best wall times is printed. With --also, this build runs a
second way too (its tool arguments and these), alternating with the first:
the ratio of the two best wall times says what the options cost, say what
the traps cost: --also='--traps=false'.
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
    args = [vqmicro, "run", "--grid", os.path.join(map_dir, "surface.zgk"),
            "--contours", os.path.join(map_dir, "contours.txt"),
            "--faults", os.path.join(map_dir, "faults.txt"), "--out", out_dir, *extra]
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
    return all(filecmp.cmp(os.path.join(a, n + ".txt"), os.path.join(b, n + ".txt"), shallow=False) for n in LISTS)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="*", default=[1, os.cpu_count()])
    parser.add_argument("--before", help="another vqmicro to run side by side on the same map")
    parser.add_argument("--no-stages", action="store_true", help="skip the stage times of run()")
    parser.add_argument("--scaling", type=int, nargs="*", metavar="SIZE",
                        help="instead, the wall time of vqmicro run on maps of these sizes (say 1000 1414 2000 "
                        "2828 4000: each twice the nodes of the one before) and the growth from one to the next")
    parser.add_argument("--tool-args", default="", help="more options for this build's vqmicro runs (not the "
                        "--before one's), as one text: --tool-args='--threads 8 --plain'")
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
    map_dir = map_of(args.size)

    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start\n")
    if not args.no_stages:
        subprocess.run([stages, map_dir, *map(str, args.threads)], check=True)
        print()

    work = tempfile.mkdtemp(prefix="map_bench-")
    try:
        tools = [("this build", vqmicro)] + ([("before", args.before)] if args.before else [])
        tools += [("also", vqmicro)] if args.also else []
        best = {name: (float("inf"), 0.0, 0.0) for name, _ in tools}
        for _ in range(args.runs):
            for name, tool in tools:
                extra = {"this build": args.tool_args.split(), "before": [],
                         "also": args.tool_args.split() + (args.also or "").split()}[name]
                wall, loaded, peak = run_tool(tool, map_dir, os.path.join(work, name), extra)
                best[name] = (min(best[name][0], wall), max(best[name][1], loaded), max(best[name][2], peak))
        print(f"vqmicro run on the {args.size} x {args.size} map, best of {args.runs}:")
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
            print(f"  six lists    {'byte-identical' if same else 'DIFFERENT'}")
            if not same:
                return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
