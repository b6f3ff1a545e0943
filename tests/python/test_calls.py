"""How a call behaves: bad arguments raise naming the argument, progress
reports and cancels, two threads at once give what one after the other
gives, library errors become Python exceptions."""

import sys
import threading
import time

import numpy as np
import pytest
from conftest import assert_same_outlines, outlines

import vqmicro


@pytest.fixture(scope="module")
def call(small_map):
    z, transform = small_map
    return dict(z=z, transform=transform, interval=5.0)


BAD_CALLS = [
    # (changes to a good call, exception, text of the message)
    (dict(min_area=-1), ValueError, "min_area: -1 is out of range; it must be at least 0"),
    (dict(offset_distance=0), ValueError, "offset_distance: 0 is out of range; it must be greater than 0"),
    (dict(min_point_count=2.5), ValueError, "min_point_count: 2.5 is not a whole number"),
    (dict(bend_angle="140"), TypeError, "bend_angle: expected a number, got str"),
    (dict(smooth_outlines="yes"), TypeError, "smooth_outlines: expected True or False, got str"),
    (dict(min_relief=50, max_relief=20), ValueError, "min_relief: 50 is above max_relief 20"),
    (dict(min_aera=5), TypeError, "did you mean 'min_area'"),
    (dict(z=np.zeros((3, 4, 2))), ValueError, "z: expected a 2-D array, got 3 dimensions"),
    (dict(z=np.zeros((1, 9))), ValueError, "z: an array of 1 x 9 nodes"),
    (dict(z=np.array([["a", "b"], ["c", "d"]])), TypeError, "z: expected a 2-D array of numbers"),
    (dict(z=np.full((5, 5), np.nan)), ValueError, "z: every node is blank"),
    (dict(transform=(0, 1, 0, 0)), ValueError, "transform: expected a GDAL geotransform"),
    (dict(transform=(0, 50, 5, 0, 0, -50)), ValueError, "transform: rotated rasters are not supported"),
    (dict(transform=(0, -50, 0, 0, 0, -50)), ValueError, "transform"),
    (dict(transform=(0, 50, 0, float("nan"), 0, -50)), ValueError, "transform"),
    (dict(transform="EPSG:4326"), TypeError, "transform: expected a GDAL geotransform"),
    (dict(transform=(50.0, 0.0, 0.0, 0.0, -50.0, 3000.0, 0.0, 0.0, 2.0)), ValueError, "its last row must be 0, 0, 1"),
    (dict(transform=None), TypeError, "transform"),
    (dict(nodata="x"), TypeError, "nodata: expected a number"),
    (dict(crs="no such reference"), ValueError, "crs:"),
    (dict(crs=3.5), TypeError, "crs:"),
    (dict(crs=4326), ValueError, "crs: WGS 84 is geographic, in degrees"),
    (dict(interval=0), ValueError, "interval: 0 is out of range"),
    (dict(interval="5"), TypeError, "interval: expected a number"),
    (dict(interval=5000.0), ValueError, "interval: no contour at interval 5000"),
    (dict(interval=None), ValueError, "contours: give the contours"),
    (dict(contours=[(1000.0, [(0, 0), (1, 1)])]), ValueError, "interval: contours are given"),
    (dict(interval=None, contours=[("deep", [(0, 0), (1, 1)])]), ValueError, "contours: item 0 has the value"),
    (dict(interval=None, contours=[(1000.0, 7)]), TypeError, "contours: item 0 is not a line"),
    (dict(interval=None, contours=[1000.0]), TypeError, "contours: item 0 is not a (value, line) pair"),
    (dict(interval=None, contours="contours.gpkg"), TypeError, "contours: expected a GeoDataFrame"),
    (dict(interval=None, contours=[(1000.0, [(0, 0)])]), ValueError, "contours: no contour lines"),
    (dict(value_field="depth"), ValueError, "value_field: contours generated with interval="),
    (dict(faults=[[(0, 0)], "x"]), TypeError, "faults: item 1 is not a line"),
    (dict(faults=42), TypeError, "faults: expected a GeoSeries"),
    (dict(z_positive="upwards"), ValueError, "z_positive: expected 'down' or 'up'"),
    (dict(max_area=0), ValueError, "max_area: 0 is out of range; it must be greater than 0"),
    (dict(max_area=10), ValueError, "max_area: 10 is below min_area 1000"),
    (dict(max_area="big"), TypeError, "max_area: expected a number"),
    (dict(threads=0), ValueError, "threads: 0 is out of range"),
    (dict(threads=2.0), TypeError, "threads: expected a whole number"),
    (dict(progress="print"), TypeError, "progress: expected a callable"),
]


@pytest.mark.parametrize("changes, error, text", BAD_CALLS, ids=[str(c) for c, _, _ in BAD_CALLS])
def test_bad_arguments_raise_naming_the_argument(call, changes, error, text):
    with pytest.raises(error) as raised:
        vqmicro.find_structures(**dict(call, **changes))
    assert text in str(raised.value)


def test_value_field_errors_name_the_field():
    import geopandas
    from shapely.geometry import LineString

    lines = [LineString([(0, 0), (100, 100)]), LineString([(0, 100), (100, 0)])]
    frame = geopandas.GeoDataFrame({"depth": [1000.0, 1005.0], "note": ["a", "b"]}, geometry=lines)
    analyser = vqmicro.Analyser()
    with pytest.raises(ValueError, match="value_field: the contour frame has no field \"level\""):
        analyser.set_contours(frame, value_field="level")
    with pytest.raises(ValueError, match="value_field: 'b' of contour 1 in column 'note' is not a number"):
        analyser.set_contours(frame.assign(note=["1000", "b"]), value_field="note")
    with pytest.raises(ValueError, match="value_field="):
        analyser.set_contours(frame[["geometry"]])
    with pytest.raises(ValueError, match="value_field: only a GeoDataFrame"):
        analyser.set_contours([(1000.0, lines[0])], value_field="depth")


def test_parameters_are_attributes_with_the_librarys_defaults():
    analyser = vqmicro.Analyser()
    assert analyser.parameters() == dict(vqmicro.DEFAULTS)
    assert len(vqmicro.DEFAULTS) == 20 and list(vqmicro.PARAMETERS) == list(vqmicro.DEFAULTS)
    assert vqmicro.DEFAULTS["min_area"] == 1000.0 and vqmicro.DEFAULTS["smooth_outlines"] is False
    assert vqmicro.PARAMETERS["offset_distance"].minimum_included is False
    analyser.min_point_count = np.int64(6)
    analyser.smooth_outlines = np.bool_(True)
    assert (analyser.min_point_count, analyser.smooth_outlines) == (6, True)
    with pytest.raises(TypeError):
        vqmicro.DEFAULTS["min_area"] = 0


def test_progress_reports_every_stage_and_cancels(call):
    reports = []
    vqmicro.find_structures(**call, progress=lambda *report: reports.append(report))
    stages = [stage for stage, _, _ in reports]
    assert stages[0] == "filtering" and stages[-1] == "naming"
    assert all(0 <= done <= total for _, done, total in reports)

    seen = []

    def cancel(stage, done, total):
        seen.append(stage)
        return stage != "closed contours"

    with pytest.raises(vqmicro.Cancelled):
        vqmicro.find_structures(**call, progress=cancel)
    assert seen[-1] == "closed contours"

    class Stop(Exception):
        pass

    def fail(stage, done, total):
        raise Stop(stage)

    with pytest.raises(Stop, match="filtering"):
        vqmicro.find_structures(**call, progress=fail)

    analyser = vqmicro.Analyser()
    analyser.set_grid(call["z"], call["transform"])
    analyser.contour(5.0)
    assert analyser.run(lambda *report: False) is False

    def change(*report):
        analyser.min_area = 5.0

    with pytest.raises(RuntimeError, match="the analyser is running"):
        analyser.run(change)
    assert analyser.min_area == vqmicro.DEFAULTS["min_area"]
    assert all(getattr(analyser, name) == [] for name in ("closed_positive", "closed_negative", "open_positive"))
    assert analyser.run() is True and analyser.closed_positive


def test_two_threads_at_once_give_what_one_after_the_other_gives(sample_inputs):
    expected = outlines(vqmicro.find_structures(**sample_inputs))
    configurations = [dict(sample_inputs), dict(sample_inputs, threads=2)]
    results = [None, None]
    start = threading.Barrier(2)

    def work(i):
        start.wait()
        results[i] = outlines(vqmicro.find_structures(**configurations[i]))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for result in results:
        assert_same_outlines(result, expected)
    assert vqmicro.threads() == 2


def test_run_lets_other_threads_go_on(sample_inputs):
    # With a long switch interval, a thread holding the GIL keeps it: this
    # thread gets to note the time during the run only if the run let go.
    reports = []
    stamps = []
    worker = threading.Thread(target=vqmicro.find_structures,
                              kwargs=dict(sample_inputs, progress=lambda *_: reports.append(time.monotonic())))
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        worker.start()
        while worker.is_alive():
            stamps.append(time.monotonic())
            time.sleep(0.001)
    finally:
        sys.setswitchinterval(interval)
    worker.join()
    assert any(reports[0] < t < reports[-1] for t in stamps)


def test_write_failures_raise_os_errors(call, tmp_path):
    result = vqmicro.find_structures(**call)
    with pytest.raises(OSError):
        result.to_file(tmp_path / "missing" / "structures.gpkg")
    analyser = vqmicro.Analyser()
    with pytest.raises(OSError, match="cannot write"):
        analyser.write_geopackage(str(tmp_path / "missing" / "structures.gpkg"))
    with pytest.raises(ValueError, match="path:"):
        result.to_file(tmp_path / "structures.xyz")
