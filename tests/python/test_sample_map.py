"""find_structures on the sample map gives what `vqmicro run` gives on the
same files: names and coordinates, the GeoPackage's fields, the CSV."""

import json

import numpy as np
import pytest
from conftest import LIST_NAMES, assert_matches_tool, run_tool, tool_structures

import vqmicro


@pytest.fixture(scope="module")
def tool_run(tool, sample, tmp_path_factory):
    out = tmp_path_factory.mktemp("tool")
    run = run_tool(tool, "run", "--grid", sample / "surface.tif", "--contours", sample / "contours.gpkg",
                   "--faults", sample / "faults.gpkg", "--out", out, "--json")
    (out / "stdout.json").write_text(run.stdout)
    return out


@pytest.fixture(scope="module")
def result(sample_inputs):
    return vqmicro.find_structures(**sample_inputs)


def test_structures_are_the_tools(result, tool_run):
    assert [name for name, *_ in vqmicro.LISTS] == LIST_NAMES
    assert_matches_tool(result, tool_run / "structures.gpkg")
    assert all(len(result.lists[name]) > 0 for name in LIST_NAMES)


def test_geodataframe_holds_the_tools_fields(result, tool_run):
    frame = result.to_geodataframe()
    tool = tool_structures(tool_run / "structures.gpkg")
    assert list(frame.columns) == [name for name, *_ in vqmicro.FIELDS] + ["geometry"]
    assert frame.crs.to_epsg() == 32631
    for name in LIST_NAMES:
        rows = frame[frame["list"] == name].reset_index(drop=True)
        expected = tool[name]
        fields = [c for c in expected.columns if c != "geometry"]
        assert set(fields) <= set(frame.columns)
        for field in fields:
            ours, theirs = rows[field], expected[field]
            assert list(ours.isna()) == list(theirs.isna()), (name, field)
            assert list(ours.dropna()) == list(theirs.dropna()), (name, field)
        assert all(a.equals_exact(b, 0.0) for a, b in zip(rows.geometry, expected.geometry))


def test_elevation_measures_are_the_tools(tool, sample, sample_inputs, tmp_path):
    run_tool(tool, "run", "--grid", sample / "surface.tif", "--contours", sample / "contours.gpkg",
             "--faults", sample / "faults.gpkg", "--out", tmp_path, "--z-positive", "up", "--max-area", 2e6)
    result = vqmicro.find_structures(**sample_inputs, z_positive="up", max_area=2e6)
    result.to_file(tmp_path / "python.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "summary.csv").read_bytes()
    frame = result.to_geodataframe()
    assert frame["area"].max() <= 2e6
    assert set(frame.loc[frame["library_class"] == "positive", "relief_type"]) == {"low"}


def test_files_are_the_tools_byte_for_byte(result, tool_run, tmp_path):
    result.to_file(tmp_path / "structures.gpkg")
    result.to_file(tmp_path / "summary.csv")
    assert (tmp_path / "summary.csv").read_bytes() == (tool_run / "summary.csv").read_bytes()
    # The GeoPackage writer stamps a fixed date: the same bytes as the tool's.
    assert (tmp_path / "structures.gpkg").read_bytes() == (tool_run / "structures.gpkg").read_bytes()
    assert json.loads(result.to_json()) == json.loads((tool_run / "stdout.json").read_text())
    # Writing again replaces the file; nothing is left beside it.
    result.to_file(tmp_path / "structures.gpkg")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["structures.gpkg", "summary.csv"]
    assert "<qgis" in vqmicro.layer_style("closedPositive")
    with pytest.raises(ValueError, match="layer_name"):
        vqmicro.layer_style("closed_positive")


# (file, layer=, the frame it holds) of the single-layer formats, written by extension.
ONE_LAYER_FILES = [
    ("structures.shp", None, lambda r: r.to_geodataframe()),
    ("structures.geojson", None, lambda r: r.to_geodataframe()),
    ("closed.fgb", "closedPositive", lambda r: r.to_geodataframe().query("list == 'closedPositive'")),
    ("traps.fgb", "traps", lambda r: r.traps()),
    ("spill_paths.shp", "spill_paths", lambda r: r.spill_paths()),
]


def texts(column):
    """A column's values as text, a missing one as None (a format may read an empty text column as NaN)."""
    return [None if v is None or v != v else str(v) for v in column]


@pytest.mark.parametrize("file, layer, expected", ONE_LAYER_FILES, ids=[f for f, *_ in ONE_LAYER_FILES])
def test_single_layer_formats_hold_the_layer_asked_for(result, tmp_path, file, layer, expected):
    import geopandas

    if file.endswith(".shp"):
        with pytest.warns(UserWarning, match="truncated"):  # GeoPandas' word on the 10-character field names
            result.to_file(tmp_path / file, layer=layer)
    else:
        result.to_file(tmp_path / file, layer=layer)
    # FlatGeobuf orders the features along its spatial index: compared in list order.
    written = geopandas.read_file(tmp_path / file).sort_values(["list", "list_index"], ignore_index=True)
    frame = expected(result).sort_values(["list", "list_index"], ignore_index=True)
    assert len(frame) > 0 and len(written) == len(frame)
    assert written.crs.to_epsg() == 32631
    assert [c[:10] for c in frame.columns] == [c[:10] for c in written.columns]
    for ours, theirs in zip(frame.columns, written.columns):
        if ours == "geometry":
            # A shapefile winds the outer rings clockwise.
            assert all(a.normalize().equals_exact(b.normalize(), 1e-6)
                       for a, b in zip(frame.geometry, written.geometry)), file
        elif frame[ours].dtype.kind == "f" or str(frame[ours].dtype) == "Int64":
            # Whole numbers with gaps read back as reals from some formats.
            assert np.allclose(frame[ours].astype(float), written[theirs].astype(float), equal_nan=True), (file, ours)
        else:
            assert texts(frame[ours]) == texts(written[theirs]), (file, ours)
    # Only the file and its side files, nothing staged beside them.
    stem = file.split(".")[0]
    assert all(p.name.startswith(stem + ".") for p in tmp_path.iterdir())


def test_to_file_refuses_what_it_cannot_write(result, tmp_path):
    with pytest.raises(ValueError, match=r"has no extension of a vector format written here \(.*\.csv.*\.fgb.*"
                                         r"\.geojson.*\.gpkg.*\.shp"):
        result.to_file(tmp_path / "structures.kml")
    with pytest.raises(ValueError, match="layer: 'closed_positive' is none of structures, closedPositive"):
        result.to_file(tmp_path / "structures.geojson", layer="closed_positive")
    with pytest.raises(ValueError, match="layer: a .gpkg file is the tool's and holds every layer"):
        result.to_file(tmp_path / "structures.gpkg", layer="traps")
    assert not list(tmp_path.iterdir())


def test_generated_contours_are_the_tools(tool, sample, sample_inputs, tmp_path):
    run_tool(tool, "run", "--grid", sample / "surface.tif", "--interval", 10, "--base", 5,
             "--faults", sample / "faults.gpkg", "--out", tmp_path, "--min-area", 5000)
    inputs = dict(sample_inputs, contours=None)
    result = vqmicro.find_structures(**inputs, interval=10, base=5, min_area=5000)
    assert_matches_tool(result, tmp_path / "structures.gpkg")


def test_analyser_lists_are_the_results(sample_inputs, result):
    analyser = vqmicro.Analyser()
    analyser.set_grid(sample_inputs["z"], sample_inputs["transform"], sample_inputs["nodata"])
    assert analyser.set_contours(sample_inputs["contours"]) == len(sample_inputs["contours"])
    assert analyser.set_faults(sample_inputs["faults"]) == 2
    assert analyser.run() is True
    for attribute, (name, *_) in zip(["closed_positive", "closed_negative", "fault_positive", "fault_negative",
                                      "open_positive", "open_negative"], vqmicro.LISTS):
        lines = getattr(analyser, attribute)
        structures = result.lists[name]
        assert [n for n, _ in lines] == structures.names
        for (_, xy), polygon in zip(lines, structures):
            assert xy.shape[1] == 2
            closed = xy if np.array_equal(xy[0], xy[-1]) else np.vstack([xy, xy[:1]])
            assert np.array_equal(closed, np.asarray(polygon.exterior.coords))
    # The analyser keeps its inputs: it runs again with a parameter changed.
    analyser.find_open_structures = False
    assert analyser.run() is True
    assert analyser.open_positive == [] and analyser.open_negative == []
    assert [n for n, _ in analyser.closed_positive] == result.closed_positive.names


def test_refinements_are_the_tools_and_plain_turns_them_off(tool, sample, sample_inputs, result, tmp_path):
    run_tool(tool, "run", "--grid", sample / "surface.tif", "--contours", sample / "contours.gpkg",
             "--faults", sample / "faults.gpkg", "--out", tmp_path, "--plain", "--keep-nested-opposite")
    plain = vqmicro.find_structures(**sample_inputs, plain=True, keep_nested_opposite=True)
    assert_matches_tool(plain, tmp_path / "structures.gpkg")
    # The refined sample joins each nose into one outline.
    assert len(result.open_positive) < len(plain.open_positive)
    assert set(vqmicro.REFINEMENTS) >= {"drop_contour_ends", "join_nose_bends", "min_closure_height"}
    # The column filter weighs the closures in the library's closure height filter's place.
    assert (vqmicro.REFINEMENTS["min_closure_height"], vqmicro.REFINEMENTS["min_column_height"]) == (0.0, 0.25)
    with pytest.raises(TypeError, match="join_nose_bend"):
        vqmicro.find_structures(**sample_inputs, join_nose_bend=True)
    analyser = vqmicro.Analyser()
    with pytest.raises(ValueError, match="shoulder_distance"):
        analyser.shoulder_distance = -1.0


def test_every_structure_has_its_significance_and_rank(result, sample_inputs):
    frame = result.to_geodataframe()
    for name, rows in frame.groupby("list"):
        assert sorted(rows["significance_rank"]) == list(range(1, len(rows) + 1)), name
    noses, closures = frame[frame["kind"] == "open"], frame[frame["kind"] != "open"]
    assert len(noses) > 0 and (noses["nose_contours"] >= 2).all() and (noses["nose_amplitude"] > 0).all()
    assert (noses["nose_length"] > 0).all() and noses["column_intervals"].isna().all()
    assert closures[["nose_amplitude", "nose_contours", "nose_length"]].isna().all().all()
    # The sample is contoured every 5 m.
    assert ((closures["column_intervals"] - closures["column_height"] / 5.0).abs() < 1e-9).all()
    # The closed contour round the crest of the fault low is that trap drawn twice.
    assert result.report["shared_crests_dropped"] == 1
    assert {"low_columns_dropped", "flat_noses_dropped", "few_contour_noses_dropped"} <= set(result.report)
    # What the nose filters drop is what they count: the bends of single contours, left unjoined.
    unjoined = vqmicro.find_structures(**sample_inputs, join_nose_bends=False)
    unfiltered = vqmicro.find_structures(**sample_inputs, join_nose_bends=False, min_nose_amplitude=0.0,
                                         min_nose_contours=0)
    dropped = unjoined.report["flat_noses_dropped"] + unjoined.report["few_contour_noses_dropped"]
    assert dropped > 0 and unfiltered.report["few_contour_noses_dropped"] == 0
    count = len(unjoined.open_positive) + len(unjoined.open_negative)
    assert len(unfiltered.open_positive) + len(unfiltered.open_negative) == count + dropped
