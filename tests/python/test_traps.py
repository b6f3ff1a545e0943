"""The closures' traps through the package, on two domes joined by a saddle
(the map of the tool's suite test_tool_traps): the values worked out by
hand, the same files as the tool's with and without traps, the trap layers,
and the arguments' checks."""

import numpy as np
import pytest
from conftest import run_tool
from shapely.geometry import LineString

import vqmicro

# 31 x 21 nodes 100 apart, node (c, r) at (1000 + 100c, 2000 + 100r). Dome A:
# crest (10, 10) at 900, 900 + dc² + dr²; dome B, the smaller: crest
# (20, 10) at 920, 920 + dc² + dr²; the shallower of the two, which meet on
# column 16 at 936 + dr²: the saddle (16, 10) at 936. A channel at 934,
# rows 9 to 11, columns 0 to 4, lets A spill off the map at (0, 9); B spills
# over the saddle into A.
COLUMNS, ROWS, X0, Y0, SPACING = 31, 21, 1000.0, 2000.0, 100.0
CREST_A, CREST_B, SADDLE = (2000.0, 3000.0), (3000.0, 3000.0), (2600.0, 3000.0)


def dome_a(c, r):
    return 900.0 + (c - 10) ** 2 + (r - 10) ** 2


def dome_b(c, r):
    return 920.0 + (c - 20) ** 2 + (r - 10) ** 2


def depth(c, r):
    v = min(dome_a(c, r), dome_b(c, r))
    return min(v, 934.0) if 9 <= r <= 11 and c <= 4 else v


def held(level, in_trap):
    """Area and volume of a trap at `level` over the nodes `in_trap` takes."""
    nodes = [(c, r) for r in range(ROWS) for c in range(COLUMNS) if in_trap(c, r)]
    return len(nodes) * SPACING ** 2, sum(level - depth(c, r) for c, r in nodes) * SPACING ** 2


@pytest.fixture(scope="module")
def domes():
    """The map north-up as GDAL reads it, with its geotransform."""
    z = np.array([[depth(c, r) for c in range(COLUMNS)] for r in reversed(range(ROWS))])
    return z, (X0 - SPACING / 2, SPACING, 0.0, Y0 + (ROWS - 1) * SPACING + SPACING / 2, 0.0, -SPACING)


def find(domes, **arguments):
    z, transform = domes
    return vqmicro.find_structures(z, transform, interval=10.0, base=2.0, **arguments)


def closure_at(frame, crest):
    rows = frame[(frame["kind"] != "open") & (frame["crest_x"] == crest[0]) & (frame["crest_y"] == crest[1])]
    assert len(rows) == 1, rows
    return rows.iloc[0]


def short_name(row):
    return row["name"].split(",")[0]


def test_the_smaller_dome_spills_at_the_saddle_into_the_larger(domes):
    frame = find(domes).to_geodataframe()
    trap_columns = [name for name, *_ in vqmicro.TRAP_FIELDS]
    assert list(frame.columns[-len(trap_columns) - 1:-1]) == trap_columns
    a, b = closure_at(frame, CREST_A), closure_at(frame, CREST_B)
    area_b, volume_b = held(936, lambda c, r: dome_b(c, r) <= 936 and dome_b(c, r) <= dome_a(c, r))
    area_a, volume_a = held(934, lambda c, r: depth(c, r) <= 934 and c < 16)
    expected = [
        (b, dict(spill_level=936, spill_x=SADDLE[0], spill_y=SADDLE[1], column_height=16, trap_area=area_b,
                 trap_volume=volume_b, spills_into=short_name(a))),
        (a, dict(spill_level=934, spill_x=X0, spill_y=Y0 + 9 * SPACING, column_height=34, trap_area=area_a,
                 trap_volume=volume_a, spills_into="edge")),
    ]
    for row, values in expected:
        assert {name: row[name] for name in values} == values
    # Noses have no trap.
    noses = frame[frame["kind"] == "open"]
    assert noses[trap_columns].isna().all().all()


@pytest.mark.parametrize("traps", [True, False])
def test_files_are_the_tools_with_and_without_traps(domes, tool, tmp_path, traps):
    from osgeo import gdal

    z, transform = domes
    raster = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "domes.tif"), COLUMNS, ROWS, 1, gdal.GDT_Float32)
    raster.SetGeoTransform(transform)
    raster.GetRasterBand(1).WriteArray(z)
    raster = None
    run_tool(tool, "run", "--grid", tmp_path / "domes.tif", "--interval", 10, "--base", 2, "--out", tmp_path / "tool",
             "--traps", str(traps).lower(), "-q")
    result = find(domes, traps=traps)
    assert result.has_traps == traps
    for name in ("structures.gpkg", "summary.csv"):
        result.to_file(tmp_path / name)
        assert (tmp_path / name).read_bytes() == (tmp_path / "tool" / name).read_bytes(), name
    columns = list(result.to_geodataframe().columns)
    assert ("spill_level" in columns) == traps
    if not traps:
        assert columns == [name for name, *_ in vqmicro.FIELDS[:-len(vqmicro.TRAP_FIELDS)]] + ["geometry"]
        assert len(result.traps()) == 0 and len(result.spill_paths()) == 0


def test_trap_outlines_and_spill_paths(domes):
    result = find(domes)
    frame = result.to_geodataframe()
    traps, paths = result.traps(), result.spill_paths()
    closures = frame[frame["kind"] != "open"]
    assert len(traps) == len(closures)
    for _, trap in traps.iterrows():
        row = frame[(frame["list"] == trap["list"]) & (frame["list_index"] == trap["list_index"])].iloc[0]
        assert trap["name"] == row["name"]
        assert trap.geometry.area == pytest.approx(row["trap_area"])
    b = closure_at(frame, CREST_B)
    path = paths[paths["name"] == b["name"]].geometry.iloc[0]
    # Along row 10 from the saddle down dome A to its crest.
    assert path.equals(LineString([(SADDLE[0] - k * SPACING, SADDLE[1]) for k in range(7)]))
    assert path.coords[-1] == CREST_A


@pytest.mark.parametrize("faults_seal, level, spills_into_a", [(True, 1020, False), (False, 936, True)])
def test_a_sealing_fault_keeps_the_domes_apart(domes, faults_seal, level, spills_into_a):
    fault = [LineString([(2610, 1950), (2610, 4050)])]
    frame = find(domes, faults=fault, faults_seal=faults_seal).to_geodataframe()
    a, b = closure_at(frame, CREST_A), closure_at(frame, CREST_B)
    assert b["spill_level"] == level
    assert b["spills_into"] == (short_name(a) if spills_into_a else "edge")


@pytest.mark.parametrize("arguments, message", [
    (dict(traps="yes"), "traps: expected True or False, got str"),
    (dict(faults_seal=1), "faults_seal: expected True or False, got int"),
])
def test_bad_trap_arguments_raise_naming_them(domes, arguments, message):
    with pytest.raises(TypeError, match=message):
        find(domes, **arguments)


def test_analyser_attributes_and_layer_styles(domes):
    analyser = vqmicro.Analyser()
    assert (analyser.traps, analyser.faults_seal) == (True, True)
    analyser.traps = False
    z, transform = domes
    analyser.set_grid(z, transform)
    analyser.contour(10.0, 2.0)
    analyser.run()
    assert [name for name, *_ in analyser.output_fields()] == [name for name, *_ in vqmicro.FIELDS][:21]
    assert "SimpleFill" in vqmicro.layer_style("traps")
    assert "SimpleLine" in vqmicro.layer_style("spill_paths")
    with pytest.raises(ValueError, match="is not one of the six lists"):
        vqmicro.layer_style("spills")
