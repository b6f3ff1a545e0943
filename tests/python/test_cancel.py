"""A cancel from the user's side on a rugged map: the run stops within a
fraction of a second, in the stage it is in, whether the progress callback
answers False or Ctrl-C (SIGINT) arrives while the run goes on."""

import os
import runpy
import signal
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import vqmicro

DEM = Path("/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz")
SOURCE = Path(__file__).resolve().parents[2]
# The window of the DEM the runs take: enough for a merging stage of seconds
# under the sanitizers, small enough to keep the suite quick.
WINDOW = (slice(150, 240), slice(150, 240))
INTERVAL = 20.0


@pytest.fixture(scope="module")
def rugged(tmp_path_factory):
    """matplotlib's Jacksboro fault DEM in UTM 16N at 70 m (the output
    check's conversion), cut to WINDOW."""
    if not DEM.exists():
        pytest.skip(f"{DEM} is missing (Debian's python3-matplotlib-data)")
    from osgeo import gdal

    make_dem = runpy.run_path(str(SOURCE / "scripts" / "output-check.py"))["make_dem"]
    tif = tmp_path_factory.mktemp("dem") / "jacksboro.tif"
    make_dem(DEM, tif, 70.0)
    raster = gdal.Open(str(tif))
    band = raster.GetRasterBand(1)
    z = band.ReadAsArray()[WINDOW]
    x0, dx, _, y0, _, dy = raster.GetGeoTransform()
    transform = (x0 + WINDOW[1].start * dx, dx, 0.0, y0 + WINDOW[0].start * dy, 0.0, dy)
    return dict(z=z, transform=transform, nodata=band.GetNoDataValue(), interval=INTERVAL)


def timed_run(rugged, **arguments):
    """The reports of one run as (seconds from the start, stage) and its length."""
    reports = []
    start = time.monotonic()

    def progress(stage, done, total):
        reports.append((time.monotonic() - start, stage))

    vqmicro.find_structures(**rugged, progress=progress, **arguments)
    return reports, time.monotonic() - start


@pytest.fixture(scope="module")
def whole(rugged):
    reports, seconds = timed_run(rugged)
    stages = {}
    for at, stage in reports:
        stages.setdefault(stage, at)
    # The map does what it is for: most of the run merges bend pieces.
    merging = sum(b - a for (a, s), (b, _) in zip(reports, reports[1:] + [(seconds, None)]) if "outlines" in s)
    assert merging > 0.5 * seconds
    return stages, seconds


def bound(seconds):
    """How long a cancel may take: a tenth of the whole run, or half a second
    on a fast machine (the run reports every twentieth of a second of work),
    either far less than the merging stage left after the cancel."""
    return max(0.5, seconds / 10)


@pytest.mark.parametrize("stage", ["outlines", "rounded nose outlines"])
def test_false_from_the_callback_stops_the_run_at_once(rugged, whole, stage):
    stages, seconds = whole
    cancelled_at = []

    def progress(name, done, total):
        # A little way into the stage: at its first report after its start.
        if name == stage and done > 0 and not cancelled_at:
            cancelled_at.append(time.monotonic())
            return False
        return True

    with pytest.raises(vqmicro.Cancelled):
        vqmicro.find_structures(**rugged, progress=progress)
    assert cancelled_at, f"no report of {stage} after its start"
    latency = time.monotonic() - cancelled_at[0]
    print(f"{stage}: cancelled in {latency:.3f} s (the run takes {seconds:.2f} s)")
    assert latency < bound(seconds)


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread")
def test_ctrl_c_stops_a_run_without_a_callback_at_once(rugged, whole):
    stages, seconds = whole
    # Midway through the first merging, where the run reports nothing of its
    # own accord to a host that asked for no progress.
    start = stages["outlines"] + (stages["rounded noses"] - stages["outlines"]) / 2
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(start, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            vqmicro.find_structures(**rugged)
    finally:
        timer.cancel()
    assert sent
    latency = time.monotonic() - sent[0]
    print(f"Ctrl-C: stopped in {latency:.3f} s (the run takes {seconds:.2f} s)")
    assert latency < bound(seconds)
