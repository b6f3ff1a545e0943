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
    highs (+ amplitude: smaller values) and lows, or its elevation above datum (sign -1)."""
    values = []
    for r in range(rows):
        y = (rows - 1 - r) * spacing
        row = []
        for c in range(columns):
            x = c * spacing
            z = base + dip * y
            for bx, by, a, s in bumps:
                z -= a * math.exp(-((x - bx) ** 2 + (y - by) ** 2) / (2 * s * s))
            row.append(z if sign > 0 else 3000.0 - z)  # elevations above datum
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


# --- what each filter and refinement took ---------------------------------------------------------------------

# A map in feet: two domes and a basin of 150 to 300 ft and two of 40 to 60 ft.
FEET = ((700, 900, 300, 200), (1400, 600, -150, 180), (1500, 1250, 200, 160), (450, 400, 60, 150),
        (1000, 1300, -40, 140))


def summary_rows(out):
    lines = (out / "summary.csv").read_text().splitlines()
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:]]


def reported(console, what):
    """The count the console gives on the line that says `what`."""
    counts = [int(line.split()[0]) for line in console.splitlines() if line.startswith("  ") and what in line]
    assert len(counts) <= 1, console
    return counts[0] if counts else 0


@pytest.fixture(scope="module")
def feet_map(tmp_path_factory):
    root = tmp_path_factory.mktemp("feet")
    return write_raster(root / "feet.tif", surface(bumps=FEET, base=8000.0, dip=0.05), srs="EPSG:32631"), root


def test_the_console_and_json_report_what_each_filter_dropped(feet_map):
    grid, root = feet_map
    common = ["--grid", grid, "--interval", 10, *FAST, "--plain"]
    everything = run_tool("run", *common, "--max-relief", 10000, "--out", root / "all")
    assert reported(everything.stdout, "--max-relief") == 0
    kept_all = summary_rows(root / "all")
    big = [r for r in kept_all if float(r["relief"]) > 100]
    assert big and len(big) < len(kept_all)

    # The default --max-relief 100 is in grid units, here feet: the console says how many it dropped.
    capped = run_tool("run", *common, "--out", root / "capped")
    kept = summary_rows(root / "capped")
    assert len(kept) < len(kept_all)
    dropped = reported(capped.stdout, "relief outside --min-relief 0 to --max-relief 100 (grid units)")
    assert dropped == len(kept_all) - len(kept) == len(big)
    assert reported(capped.stdout, "contours enclosing less than --min-area 1000") == reported(
        everything.stdout, "--min-area")

    # --json: the same counts under a last key "report", the earlier keys as they were.
    listed = run_tool("run", *common, "--out", root / "json", "--json")
    document = json.loads(listed.stdout)
    assert list(document) == ["lists", "structures", "report"]
    assert document["report"]["structures_outside_relief"] == dropped
    assert sum(row["count"] for row in document["lists"]) == len(document["structures"]) == len(kept)
    assert (root / "json" / "summary.csv").read_bytes() == (root / "capped" / "summary.csv").read_bytes()

    # The tool's own --max-area drop is reported too, in the console and in --json.
    areas = sorted(float(r["area"]) for r in kept_all)
    limit = (areas[-1] + areas[-2]) / 2
    larger = sum(a > limit for a in areas)
    wide = [*common, "--max-relief", 10000, "--max-area", limit]
    area = run_tool("run", *wide, "--out", root / "area", "--json")
    assert json.loads(area.stdout)["report"]["structures_above_max_area"] == larger > 0
    area = run_tool("run", *wide, "--out", root / "area", "--overwrite")
    assert reported(area.stdout, "enclosing more than --max-area") == larger
    assert len(summary_rows(root / "area")) == len(kept_all) - larger


def test_the_report_counts_the_refinements(feet_map):
    grid, root = feet_map
    plain = json.loads(run_tool("run", "--grid", grid, "--interval", 10, "--plain", "--out", root / "p",
                                "--json").stdout)["report"]
    refined = run_tool("run", "--grid", grid, "--interval", 10, "--out", root / "r", "--json")
    report = json.loads(refined.stdout)["report"]
    assert list(report) == list(plain)
    refinement_keys = ["nested_opposite_kept", "contour_ends_trimmed", "rounded_noses_added", "low_closures_dropped",
                       "shoulders_dropped", "nose_bends_joined", "low_columns_dropped", "shared_crests_dropped",
                       "flat_noses_dropped", "few_contour_noses_dropped"]
    assert all(plain[key] == 0 for key in refinement_keys)
    assert report["contour_ends_trimmed"] > 0  # the contours stop at the grid's edge
    console = run_tool("run", "--grid", grid, "--interval", 10, "--out", root / "r", "--overwrite").stdout
    assert reported(console, "(--drop-contour-ends)") == report["contour_ends_trimmed"]


# --- the direction of z ---------------------------------------------------------------------------------------

DOWN = "z is depth, positive down: highs are the smallest values; --z-positive up for elevations"
UP = "z is elevation, positive up: highs are the largest values; --z-positive down for depths"


def relief_types(out):
    return sorted((row["list"], row["relief_type"]) for row in summary_rows(out))


@pytest.fixture(scope="module")
def elevations(tmp_path_factory):
    """One map as depths and as elevations (the same surface, the sign turned),
    each without a word on its direction, with a vertical CRS and with
    netCDF-like metadata."""
    root = tmp_path_factory.mktemp("z")
    grids = {"depth": write_raster(root / "depth.tif", surface(), srs="EPSG:32631"),
             "elevation": write_raster(root / "elevation.tif", surface(sign=-1.0), srs="EPSG:32631"),
             "elevation msl height": write_raster(root / "msl-height.tif", surface(sign=-1.0),
                                                  srs="EPSG:32631+5714"),
             "depth msl depth": write_raster(root / "msl-depth.tif", surface(), srs="EPSG:32631+5715"),
             "elevation metadata": write_raster(root / "meta.tif", surface(sign=-1.0), srs="EPSG:32631",
                                                metadata={"z#positive": "up"})}
    return root, grids


def test_z_direction_is_stated_on_every_run(elevations):
    root, grids = elevations
    depth = run_tool("run", "--grid", grids["depth"], "--interval", 5, *FAST, "--out", root / "d")
    assert DOWN in depth.stdout and "(the default)" in depth.stdout
    up = run_tool("run", "--grid", grids["elevation"], "--interval", 5, *FAST, "--z-positive", "up",
                  "--out", root / "u")
    assert UP in up.stdout and "(--z-positive up)" in up.stdout
    # The same structures, high and low alike, on the depth map and on the elevation map read as one.
    assert relief_types(root / "d") == sorted((name.replace("Positive", "Negative") if "Positive" in name
                                               else name.replace("Negative", "Positive"), kind)
                                              for name, kind in relief_types(root / "u"))
    listed = run_tool("run", "--grid", grids["depth"], "--interval", 5, *FAST, "--json", "--out", root / "j")
    assert DOWN in listed.stderr and DOWN not in listed.stdout


def test_z_direction_is_taken_from_the_grid_when_it_says(elevations):
    root, grids = elevations
    run_tool("run", "--grid", grids["elevation"], "--interval", 5, *FAST, "--z-positive", "up", "--out", root / "ref")
    expected = relief_types(root / "ref")
    assert ("closedNegative", "high") in expected
    for name in ("elevation msl height", "elevation metadata"):
        out = root / name.replace(" ", "-")
        done = run_tool("run", "--grid", grids[name], "--interval", 5, *FAST, "--out", out)
        assert UP in done.stdout and "taken from the grid's" in done.stdout, done.stdout
        assert ("MSL height" in done.stdout) == (name == "elevation msl height")
        assert relief_types(out) == expected, name
    done = run_tool("run", "--grid", grids["depth msl depth"], "--interval", 5, *FAST, "--out", root / "msl-depth")
    assert DOWN in done.stdout and "taken from the grid's vertical CRS (MSL depth)" in done.stdout
    # --z-positive given wins, with a warning when the grid says otherwise.
    done = run_tool("run", "--grid", grids["elevation msl height"], "--interval", 5, *FAST, "--z-positive", "down",
                    "--out", root / "forced")
    assert DOWN in done.stdout and "warning: --z-positive down is taken, but the grid's vertical CRS" in done.stdout


def layer_styles(gpkg):
    ds = ogr.Open(str(gpkg))
    return {f.GetField("f_table_name"): f.GetField("styleQML") for f in ds.GetLayerByName("layer_styles")}


def test_z_direction_colours_highs_warm_in_the_styles_and_the_picture(elevations):
    """Highs are warm and lows cool whatever the sign: the elevation map's
    highs, the library's negative class there, take the depth map's colours
    of highs, in the layer styles and in the picture and its legend."""
    root, grids = elevations
    run_tool("run", "--grid", grids["depth"], "--interval", 5, *FAST, "--out", root / "depth-styles")
    run_tool("run", "--grid", grids["elevation"], "--interval", 5, *FAST, "--z-positive", "up",
             "--out", root / "elevation-styles")
    depth, elevation = layer_styles(root / "depth-styles" / "structures.gpkg"), layer_styles(
        root / "elevation-styles" / "structures.gpkg")
    for kind in ("closed", "fault", "open"):
        assert elevation[f"{kind}Negative"] == depth[f"{kind}Positive"]
        assert elevation[f"{kind}Positive"] == depth[f"{kind}Negative"]
    assert depth["closedPositive"] != depth["closedNegative"]
    svg = (root / "elevation-styles" / "map.svg").read_text()
    rows = summary_rows(root / "elevation-styles")
    highs = sum(r["list"] == "closedNegative" for r in rows)
    assert highs > 0 and f"closed highs (negative, {highs})" in svg and "z is elevation, positive up" in svg
    svg = (root / "depth-styles" / "map.svg").read_text()
    assert f"closed highs (positive, {highs})" in svg and "z is depth, positive down" in svg
    # The warm fill of the highs is drawn where the elevation map's highs are.
    warm = depth["closedPositive"].split('k="color" v="')[1].split(",")[:3]
    assert "fill=\"#{:02x}{:02x}{:02x}\"".format(*map(int, warm)) in svg
    assert "fill=\"#{:02x}{:02x}{:02x}\"".format(*map(int, warm)) in (root / "elevation-styles" / "map.svg").read_text()
