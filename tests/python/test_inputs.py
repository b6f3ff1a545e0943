"""The forms a Python user hands the map in: masked arrays, nodata, NaN,
north-up and south-up arrays, GDAL and affine transforms, contours from a
GeoDataFrame, a list or the grid, faults from a GeoSeries or a list."""

import numpy as np
import pytest
from conftest import assert_matches_tool, assert_same_outlines, outlines, run_tool, write_geotiff

import vqmicro


def find(z, transform, **options):
    options.setdefault("interval", 5.0)
    return vqmicro.find_structures(z, transform, **options)


@pytest.fixture(scope="module")
def reference(small_map):
    z, transform = small_map
    result = find(z, transform)
    assert len(result.closed_positive) + len(result.closed_negative) >= 2
    return result


def test_transform_forms_give_the_same_map(small_map, reference):
    from affine import Affine

    z, gt = small_map
    a, b, c, d, e, f = gt[1], gt[2], gt[0], gt[4], gt[5], gt[3]
    # Six bare numbers in either order: no six read as a plain grid both ways.
    for transform in (Affine.from_gdal(*gt), Affine(a, b, c, d, e, f), (a, b, c, d, e, f, 0.0, 0.0, 1.0), list(gt),
                      np.array(gt), (a, b, c, d, e, f), tuple(Affine.from_gdal(*gt))[:6]):
        assert_same_outlines(outlines(find(z, transform)), outlines(reference))


def test_south_up_array_is_the_north_up_one_flipped(small_map, reference):
    z, gt = small_map
    rows = z.shape[0]
    south_up = (gt[0], gt[1], 0.0, gt[3] + rows * gt[5], 0.0, -gt[5])
    assert_same_outlines(outlines(find(z[::-1], south_up)), outlines(reference))
    # A north-up array described as south-up is another map.
    assert outlines(find(z, south_up)) != outlines(reference)


@pytest.fixture(scope="module")
def blanked(small_map):
    """The small map with the dome's corner blank: (z, mask)."""
    z, _ = small_map
    mask = np.zeros(z.shape, bool)
    mask[5:30, 5:25] = True
    return z, mask


def test_masked_nodata_and_nan_nodes_are_blank_as_in_the_tool(tool, small_map, blanked, tmp_path):
    z, mask = blanked
    _, transform = small_map
    nodata = -9999.0
    with_nodata = np.where(mask, nodata, z).astype(np.float32)
    tif = write_geotiff(tmp_path / "blank.tif", with_nodata, transform, nodata=nodata)
    run_tool(tool, "run", "--grid", tif, "--interval", 5, "--out", tmp_path / "out")

    masked = find(np.ma.masked_array(z, mask), transform, crs="EPSG:32631")
    assert_matches_tool(masked, tmp_path / "out" / "structures.gpkg")
    for other in (find(with_nodata, transform, nodata=nodata), find(np.where(mask, np.nan, z), transform),
                  find(np.ma.masked_equal(with_nodata, nodata), transform)):
        assert_same_outlines(outlines(other), outlines(masked))
    assert outlines(masked) != outlines(find(z, transform))


def test_integer_arrays_are_numbers(small_map):
    z, transform = small_map
    rounded = np.round(z).astype(np.int32)
    assert_same_outlines(outlines(find(rounded, transform)), outlines(find(rounded.astype(np.float64), transform)))


@pytest.fixture(scope="module")
def contour_frame(small_map):
    """The generated 5 m contours of the small map as a GeoDataFrame."""
    import geopandas

    z, transform = small_map
    analyser = vqmicro.Analyser()
    analyser.set_grid(z, transform)
    analyser.contour(5.0)
    lines = analyser.contour_lines()
    from shapely.geometry import LineString

    return geopandas.GeoDataFrame({"label": [f"c{i}" for i in range(len(lines))],
                                   "depth": [float(v) for v, _ in lines]},
                                  geometry=[LineString(xy) for _, xy in lines], crs="EPSG:32631")


def test_contours_from_a_frame_a_list_and_the_grid_agree(small_map, contour_frame, reference):
    z, transform = small_map
    from_frame = find(z, transform, interval=None, contours=contour_frame)
    assert_same_outlines(outlines(from_frame), outlines(reference))
    assert from_frame.crs is not None  # taken from the contours
    pairs = list(zip(contour_frame["depth"], contour_frame.geometry))
    assert_same_outlines(outlines(find(z, transform, interval=None, contours=pairs)), outlines(reference))
    arrays = [(v, np.asarray(g.coords)) for v, g in pairs]
    assert_same_outlines(outlines(find(z, transform, interval=None, contours=arrays)), outlines(reference))


def test_value_field_rules(small_map, contour_frame, reference):
    import geopandas
    from shapely.geometry import LineString

    z, transform = small_map
    expected = outlines(reference)
    # Named, as text, and from the z of 3D lines when there is no numeric column.
    assert_same_outlines(outlines(find(z, transform, interval=None, contours=contour_frame, value_field="depth")),
                         expected)
    as_text = contour_frame.assign(depth=contour_frame["depth"].map(lambda v: f" {v:g} "))
    assert_same_outlines(outlines(find(z, transform, interval=None, contours=as_text, value_field="depth")),
                         expected)
    three_d = geopandas.GeoDataFrame(
        {"label": contour_frame["label"], "flag": True},
        geometry=[LineString([(x, y, v) for x, y in g.coords]) for v, g in zip(contour_frame["depth"],
                                                                                contour_frame.geometry)])
    assert_same_outlines(outlines(find(z, transform, interval=None, contours=three_d)), expected)
    # Features without a value or a line are left out.
    sparse = contour_frame.copy()
    sparse.loc[0, "depth"] = np.nan
    sparse.loc[1, "geometry"] = None
    analyser = vqmicro.Analyser()
    assert analyser.set_contours(sparse) == len(contour_frame) - 2


def test_faults_from_a_series_a_frame_and_a_list(sample_inputs):
    faults = sample_inputs["faults"]
    inputs = dict(sample_inputs, find_open_structures=False)
    expected = outlines(vqmicro.find_structures(**inputs))
    assert expected["faultPositive"]
    for form in (faults.geometry, list(faults.geometry), [np.asarray(g.coords) for g in faults.geometry]):
        assert_same_outlines(outlines(vqmicro.find_structures(**dict(inputs, faults=form))), expected)
    without = outlines(vqmicro.find_structures(**dict(inputs, faults=None)))
    assert not without["faultPositive"] and not without["faultNegative"]


def test_z_positive_changes_no_outline(small_map, reference):
    z, transform = small_map
    assert_same_outlines(outlines(find(z, transform, z_positive="up")), outlines(reference))


def test_layers_in_another_crs_are_reprojected_to_the_maps(sample_inputs):
    faults = sample_inputs["faults"].to_crs(3857)
    inputs = dict(sample_inputs, faults=faults, find_open_structures=False)
    reprojected = vqmicro.find_structures(**inputs)
    assert_same_outlines(outlines(reprojected),
                         outlines(vqmicro.find_structures(**dict(inputs, faults=faults.to_crs(32631)))))
    # The round trip moves the faults by nanometres: the same fault closures.
    original = vqmicro.find_structures(**dict(inputs, faults=sample_inputs["faults"])).to_geodataframe()
    ours = reprojected.to_geodataframe()
    assert list(ours["list"]) == list(original["list"])
    assert np.allclose(ours["area"], original["area"], rtol=1e-8)


def test_result_crs_is_a_pyproj_crs_as_geopandas_has_it(small_map, contour_frame):
    from pyproj import CRS

    z, transform = small_map
    for crs in (32631, "EPSG:32631", CRS.from_epsg(32631)):
        result = find(z, transform, crs=crs)
        assert isinstance(result.crs, CRS) and result.crs == CRS.from_epsg(32631), crs
        assert result.to_geodataframe().crs == result.crs == result.traps().crs
    assert find(z, transform, interval=None, contours=contour_frame).crs == contour_frame.crs
    assert find(z, transform).crs is None and find(z, transform).to_geodataframe().crs is None


def test_polygon_contours_are_refused_in_the_tools_words(tool, small_map, contour_frame, tmp_path):
    """Contour bands (gdal_contour -p: polygons with ID, ELEV_MIN, ELEV_MAX)
    are refused for what they are, before the value field is looked for."""
    import geopandas
    import subprocess
    from shapely.geometry import Polygon

    z, transform = small_map
    squares = [Polygon([(x, 0), (x + 100, 0), (x + 100, 100), (x, 100)]) for x in (0.0, 200.0)]
    bands = geopandas.GeoDataFrame({"ID": [0, 1], "ELEV_MIN": [1000.0, 1005.0], "ELEV_MAX": [1005.0, 1010.0]},
                                   geometry=squares, crs=32631)
    bands.to_file(tmp_path / "bands.gpkg", layer="bands")
    refused = subprocess.run([tool, "run", "--grid", write_geotiff(tmp_path / "map.tif", z, transform),
                              "--contours", tmp_path / "bands.gpkg", "--out", tmp_path / "out"],
                             capture_output=True, text=True)
    assert refused.returncode == 2
    words = "holds polygons (contour bands, as gdal_contour -p writes them); give the contours as lines " \
            "(gdal_contour without -p)"
    assert words in refused.stderr

    one = contour_frame.iloc[:3].copy()
    one.loc[one.index[1], "geometry"] = squares[0]
    for contours, message in ((bands, "contours: the frame " + words),
                              (bands.assign(ELEV=[1000.0, 1005.0]), "contours: the frame " + words),
                              (one, "contours: feature 1 is a polygon; give the contours as lines (gdal_contour "
                                    "without -p)"),
                              ([(1000.0, squares[0])], "contours: feature 0 is a polygon; give the contours as "
                                                      "lines (gdal_contour without -p)")):
        with pytest.raises(ValueError) as error:
            find(z, transform, interval=None, contours=contours)
        assert str(error.value) == message
