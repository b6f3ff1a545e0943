"""vqmicro run on small generated maps, as a geologist with GDAL habits runs
it: the spatial reference of a grid's side file (.aux.xml) is used and no side
file is ever written; the console says what each filter and refinement took;
the direction of z is stated on every run and taken from the grid when it
says.

Needs $VQMICRO_TOOL (the tool) and Debian's python3-gdal.
"""

import json
import math
import os
import subprocess

import pytest

VQMICRO = os.environ.get("VQMICRO_TOOL")
pytestmark = pytest.mark.skipif(not VQMICRO, reason="VQMICRO_TOOL names no vqmicro executable")

from osgeo import gdal, ogr, osr  # noqa: E402

gdal.UseExceptions()
ogr.UseExceptions()

FAST = ["--find-open-structures", "false"]  # the nose search is the slow part of a run


def run_tool(*arguments, check=0):
    done = subprocess.run([VQMICRO, *map(str, arguments)], capture_output=True, text=True)
    if check is not None:
        assert done.returncode == check, done.stderr
    return done


def surface(columns=80, rows=64, spacing=25.0, bumps=((700, 900, 25, 200), (1400, 600, -20, 180)),
            base=1500.0, dip=0.012, sign=1.0):
    """Rows north first: a depth-like surface (sign 1) on a regional dip with
    highs (+ amplitude: smaller values) and lows, or its elevation (sign -1)."""
    values = []
    for r in range(rows):
        y = (rows - 1 - r) * spacing
        row = []
        for c in range(columns):
            x = c * spacing
            z = base + dip * y
            for bx, by, a, s in bumps:
                z -= a * math.exp(-((x - bx) ** 2 + (y - by) ** 2) / (2 * s * s))
            row.append(sign * z)
        values.append(row)
    return values


def write_raster(path, values, driver="GTiff", x0=500000.0, y0=6600000.0, spacing=25.0, srs=None, nodata=None,
                 metadata=None, unit=None):
    """A north-up raster whose lower-left node is at (x0, y0)."""
    import numpy as np

    rows, columns = len(values), len(values[0])
    memory = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Float32)
    memory.SetGeoTransform((x0 - spacing / 2, spacing, 0, y0 + (rows - 0.5) * spacing, 0, -spacing))
    if srs:
        reference = osr.SpatialReference()
        reference.SetFromUserInput(srs)
        memory.SetProjection(reference.ExportToWkt())
    band = memory.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    if unit:
        band.SetUnitType(unit)
    if metadata:
        memory.SetMetadata(metadata)
    band.WriteArray(np.asarray(values, dtype=np.float32))
    gdal.GetDriverByName(driver).CreateCopy(str(path), memory)
    return path


def layer_srs_code(gpkg, layer="closedPositive"):
    ds = ogr.Open(str(gpkg))
    srs = ds.GetLayerByName(layer).GetSpatialRef()
    if srs is None or srs.IsLocal():
        return None
    srs.AutoIdentifyEPSG()
    return srs.GetAuthorityCode(None)


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


# --- side files ---------------------------------------------------------------------------------------------


def test_side_file_srs_is_used_and_no_side_file_is_written(tmp_path):
    """A Surfer grid cannot hold a spatial reference; its .aux.xml gives UTM
    32N, as GDAL and QGIS read it. The run takes it, and writes no side file
    next to any input."""
    maps = tmp_path / "maps"
    maps.mkdir()
    grid = write_raster(maps / "surface.grd", surface(), driver="GSAG")
    for side in maps.glob("*.aux.xml"):
        side.unlink()
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(32632)
    (maps / "surface.grd.aux.xml").write_text(f"<PAMDataset>\n  <SRS>{reference.ExportToWkt()}</SRS>\n</PAMDataset>\n")
    assert gdal.Info(str(grid), format="json")["coordinateSystem"]["wkt"]  # GDAL itself reads it
    tif = write_raster(maps / "plain.tif", surface(), srs="EPSG:32631")
    asc = write_raster(maps / "plain.asc", surface(), driver="AAIGrid")
    for side in maps.glob("plain*.aux.xml"):
        side.unlink()
    before = listing(maps)
    stamp = (maps / "surface.grd.aux.xml").read_bytes()

    run_tool("run", "--grid", grid, "--interval", 5, *FAST, "--out", tmp_path / "grd")
    assert layer_srs_code(tmp_path / "grd" / "structures.gpkg") == "32632"
    run_tool("run", "--grid", tif, "--interval", 5, *FAST, "--out", tmp_path / "tif")
    assert layer_srs_code(tmp_path / "tif" / "structures.gpkg") == "32631"
    run_tool("run", "--grid", asc, "--interval", 5, "--srs", "EPSG:32631", *FAST, "--out", tmp_path / "asc")
    assert layer_srs_code(tmp_path / "asc" / "structures.gpkg") == "32631"

    assert listing(maps) == before
    assert (maps / "surface.grd.aux.xml").read_bytes() == stamp
    for out in ("grd", "tif", "asc"):
        assert not [name for name in listing(tmp_path / out) if name.endswith(".aux.xml")]
