"""find_structures as a GDAL or rasterio user calls it: the run says what
each filter and refinement took; a raster's nodata, transform and CRS come
with a path or a dataset given as the grid, and a bare array holding a value
that looks like a nodata mark is not taken as a surface."""

import json

import numpy as np
import pytest

import vqmicro

FAST = dict(find_open_structures=False)


def test_the_result_reports_what_each_filter_dropped(small_map):
    z, transform = small_map
    everything = vqmicro.find_structures(z, transform, crs=32631, interval=2, plain=True, max_relief=1000, **FAST)
    reliefs = sorted(float(r) for r in everything.to_geodataframe()["relief"])
    assert len(reliefs) >= 2
    cap = (reliefs[0] + reliefs[-1]) / 2
    capped = vqmicro.find_structures(z, transform, crs=32631, interval=2, plain=True, max_relief=cap, **FAST)
    assert capped.report["structures_outside_relief"] == sum(r > cap for r in reliefs) == len(everything) - len(capped)
    assert everything.report["structures_outside_relief"] == 0
    assert any("--max-relief" in line and "grid units" in line for line in capped.report_lines())
    assert json.loads(capped.to_json())["report"] == capped.report

    areas = sorted(everything.to_geodataframe()["area"])
    limit = (areas[-1] + areas[-2]) / 2
    smaller = vqmicro.find_structures(z, transform, crs=32631, interval=2, plain=True, max_relief=1000,
                                      max_area=limit, **FAST)
    assert smaller.report["structures_above_max_area"] == sum(a > limit for a in areas) > 0
