"""find_structures as a GDAL or rasterio user calls it: the run says what
each filter and refinement took; a raster's nodata, transform and CRS come
with a path or a dataset given as the grid, and a bare array holding a value
that looks like a nodata mark is not taken as a surface."""

import json

import numpy as np
import pytest

import vqmicro

FAST = dict(find_open_structures=False)
DECIMETRES = dict(FAST, max_relief=1000)  # the reliefs of the map in decimetres are in grid units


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


@pytest.fixture(scope="module")
def int16_raster(small_map, tmp_path_factory):
    """The small map in decimetres as an Int16 GeoTIFF with nodata -32768 in
    a corner, as DEMs come."""
    from osgeo import gdal, osr

    z, transform = small_map
    values = np.round(z * 10).astype(np.int16)
    values[:12, :15] = -32768
    path = tmp_path_factory.mktemp("int16") / "depth.tif"
    raster = gdal.GetDriverByName("GTiff").Create(str(path), values.shape[1], values.shape[0], 1, gdal.GDT_Int16)
    raster.SetGeoTransform(transform)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32631)
    raster.SetProjection(srs.ExportToWkt())
    raster.GetRasterBand(1).SetNoDataValue(-32768)
    raster.GetRasterBand(1).WriteArray(values)
    raster = None
    return path, values, transform


def names(result):
    return {name: list(structures.names) for name, structures in result.lists.items()}


def test_a_raster_given_as_the_grid_brings_its_nodata_transform_and_crs(int16_raster):
    from osgeo import gdal
    import rasterio

    path, values, transform = int16_raster
    expected = vqmicro.find_structures(values, transform, crs="EPSG:32631", nodata=-32768, interval=20, **DECIMETRES)
    assert len(expected) > 0
    dataset = gdal.Open(str(path))
    with rasterio.open(path) as src:
        given = {"path": vqmicro.find_structures(path, interval=20, **DECIMETRES),
                 "text path": vqmicro.find_structures(str(path), interval=20, **DECIMETRES),
                 "GDAL dataset": vqmicro.find_structures(dataset, interval=20, **DECIMETRES),
                 "GDAL band": vqmicro.find_structures(dataset.GetRasterBand(1), interval=20, **DECIMETRES),
                 "rasterio dataset": vqmicro.find_structures(src, interval=20, **DECIMETRES)}
    for how, result in given.items():
        assert names(result) == names(expected), how
        frame = result.to_geodataframe()
        assert frame.crs.to_epsg() == 32631, how
        assert (frame["crest_z"] > 0).all(), how  # no crest on a blank node
        assert result.to_json() == expected.to_json(), how


def test_a_bare_array_with_a_nodata_mark_is_refused_naming_nodata(int16_raster, small_map):
    from osgeo import gdal
    import rasterio

    path, _, transform = int16_raster
    dataset = gdal.Open(str(path))  # held: a band does not keep its dataset open
    band = dataset.GetRasterBand(1)
    with rasterio.open(path) as src:
        bare = {"ReadAsArray()": band.ReadAsArray(), "src.read(1)": src.read(1),
                "as float": band.ReadAsArray().astype(np.float64)}
    z, small_transform = small_map
    for mark in (-9999.0, 1e30, -99999.0, 1.70141e38):
        marked = z.copy()
        marked[-5:, -9:] = mark
        bare[f"{mark:g}"] = marked
    for how, values in bare.items():
        with pytest.raises(ValueError, match=r"^z: .*looks like a nodata mark: pass nodata=") as error:
            vqmicro.find_structures(values, transform, crs=32631, interval=20, **DECIMETRES)
        assert "nodata=" in str(error.value), how
        with pytest.raises(ValueError, match="nodata mark"):
            vqmicro.Analyser().set_grid(values, transform)
    # With the mark named, masked, or the values taken as they are on purpose, the grid is taken.
    vqmicro.find_structures(bare["ReadAsArray()"], transform, crs=32631, nodata=-32768, interval=20, **DECIMETRES)
    masked = np.ma.masked_equal(bare["src.read(1)"], -32768)
    vqmicro.find_structures(masked, transform, crs=32631, interval=20, **DECIMETRES)
    vqmicro.Analyser().set_grid(bare["-9999"], small_transform, nodata=float("nan"))
    # A map with values of its own far apart is no nodata mark: a few spikes, or no mark-like value.
    spiky = z.copy()
    spiky[3, 3] = -9999.0
    vqmicro.Analyser().set_grid(spiky, small_transform)
    shifted = z.copy()
    shifted[-5:, -9:] = -5123.25
    vqmicro.Analyser().set_grid(shifted, small_transform)


# --- the direction of z ---------------------------------------------------------------------------------------

# What a raster may say of its values' direction: (its CRS, dataset metadata, band metadata, band name), and
# the direction and the source the run takes from it.
Z_WORDS = {
    "nothing": (("EPSG:32631", None, None, None), "down", "the default"),
    "msl height": (("EPSG:32631+5714", None, None, None), "up", "the grid's vertical CRS (MSL height)"),
    "msl depth": (("EPSG:32631+5715", None, None, None), "down", "the grid's vertical CRS (MSL depth)"),
    "netcdf positive": (("EPSG:32631", {"z#positive": "up"}, None, None), "up",
                        "the grid's metadata item z#positive=up"),
    "vertical item": (("EPSG:32631", None, {"VERT_DIRECTION": "depth"}, None), "down",
                      "the band's metadata item VERT_DIRECTION=depth"),
    "band name": (("EPSG:32631", None, None, "elevation"), "up", 'the band\'s name "elevation"'),
    # The CRS's vertical axis says it before the metadata does.
    "crs first": (("EPSG:32631+5715", {"z#positive": "up"}, None, None), "down",
                  "the grid's vertical CRS (MSL depth)"),
}


@pytest.fixture(scope="module")
def worded_rasters(small_map, tmp_path_factory):
    """The small map as elevations (the depths' sign turned), once per way of
    saying so, and nothing said."""
    from conftest import write_geotiff

    z, transform = small_map
    root = tmp_path_factory.mktemp("z")
    return {name: write_geotiff(root / f"{name.replace(' ', '-')}.tif", -z, transform, crs=crs, metadata=metadata,
                                band_metadata=band, band_name=band_name)
            for name, ((crs, metadata, band, band_name), _, _) in Z_WORDS.items()}


def relief_types(result):
    frame = result.to_geodataframe()
    return list(zip(frame["list"], frame["relief_type"], frame["crest_z"]))


@pytest.mark.parametrize("name", list(Z_WORDS))
def test_z_direction_is_taken_from_what_the_raster_says(worded_rasters, name):
    from osgeo import gdal
    import rasterio

    _, z_positive, source = Z_WORDS[name]
    path = worded_rasters[name]
    as_given = vqmicro.find_structures(path, interval=5, z_positive=z_positive, **FAST)
    assert as_given.z_positive_source == "the z_positive argument"
    dataset = gdal.Open(str(path))
    with rasterio.open(path) as src:
        for how, raster in {"path": path, "GDAL dataset": dataset, "GDAL band": dataset.GetRasterBand(1),
                            "rasterio dataset": src}.items():
            said = vqmicro.z_direction(raster)
            assert said == (None if source == "the default" else (z_positive, source)), how
            result = vqmicro.find_structures(raster, interval=5, **FAST)
            assert (result.z_positive, result.z_positive_source) == (z_positive, source), how
            assert relief_types(result) == relief_types(as_given), how


def test_z_direction_given_wins_with_a_warning_when_the_raster_says_otherwise(worded_rasters, small_map):
    up = vqmicro.find_structures(worded_rasters["msl height"], interval=5, **FAST)
    with pytest.warns(UserWarning, match=r"z_positive: 'down' is taken, but the grid's vertical CRS \(MSL height\) "
                                         r"says 'up'"):
        down = vqmicro.find_structures(worded_rasters["msl height"], interval=5, z_positive="down", **FAST)
    # The same structures, each high read as a low.
    assert down.z_positive == "down" and len(down) == len(up) > 0
    flipped = {"high": "low", "low": "high"}
    assert [(lst, flipped[kind]) for lst, kind, _ in relief_types(up)] == [
        (lst, kind) for lst, kind, _ in relief_types(down)]
    # An array says nothing; the map's CRS may, by its vertical part.
    z, transform = small_map
    from_crs = vqmicro.find_structures(-z, transform, crs="EPSG:32631+5714", interval=5, **FAST)
    assert (from_crs.z_positive, from_crs.z_positive_source) == ("up", "the grid's vertical CRS (MSL height)")
    plain = vqmicro.find_structures(-z, transform, crs=32631, interval=5, **FAST)
    assert (plain.z_positive, plain.z_positive_source) == ("down", "the default")
    with pytest.raises(TypeError, match="raster: expected a path"):
        vqmicro.z_direction(z)


@pytest.fixture(scope="module")
def two_band_raster(int16_raster, tmp_path_factory):
    """The int16 map as band 2 of a raster, stored as (v - 100) * 4 with scale
    0.25 and offset 100 (the nodata value a stored one), behind a plane as
    band 1."""
    from osgeo import gdal, osr

    _, values, transform = int16_raster
    stored = np.where(values == -32768, -32768.0, (values.astype(np.float64) - 100.0) * 4.0)
    path = tmp_path_factory.mktemp("bands") / "bands.tif"
    raster = gdal.GetDriverByName("GTiff").Create(str(path), values.shape[1], values.shape[0], 2, gdal.GDT_Float64)
    raster.SetGeoTransform(transform)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32631)
    raster.SetProjection(srs.ExportToWkt())
    raster.GetRasterBand(1).WriteArray(np.tile(np.arange(values.shape[1], dtype=np.float64), (values.shape[0], 1)))
    surface = raster.GetRasterBand(2)
    surface.SetNoDataValue(-32768)
    surface.SetScale(0.25)
    surface.SetOffset(100.0)
    surface.WriteArray(stored)
    raster = None
    return path


def test_band_chooses_the_surface_of_a_multi_band_raster(int16_raster, two_band_raster):
    from osgeo import gdal
    import rasterio

    path, values, transform = int16_raster
    expected = vqmicro.find_structures(path, interval=20, **DECIMETRES)
    assert len(expected) > 0
    dataset = gdal.Open(str(two_band_raster))
    with rasterio.open(two_band_raster) as src:
        given = {"path": vqmicro.find_structures(two_band_raster, band=2, interval=20, **DECIMETRES),
                 "GDAL dataset": vqmicro.find_structures(dataset, band=2, interval=20, **DECIMETRES),
                 "GDAL band": vqmicro.find_structures(dataset.GetRasterBand(2), interval=20, **DECIMETRES),
                 "rasterio dataset": vqmicro.find_structures(src, band=2, interval=20, **DECIMETRES)}
        plane = vqmicro.find_structures(src, band=1, interval=20, **DECIMETRES)
        refused = {"several bands": (dict(z=src), ValueError, r"^z: .* has 2 bands; choose the surface's with "
                                                              r"band=N \(1 to 2\)$"),
                   "no such band": (dict(z=src, band=3), ValueError, "^band: .* has 2 bands; there is no band 3"),
                   "band of a band": (dict(z=dataset.GetRasterBand(1), band=1), ValueError, "^band: z is a band"),
                   "band of an array": (dict(z=values.astype(np.float64), transform=transform, band=1), ValueError,
                                        "^band: z is an array"),
                   "band 0": (dict(z=two_band_raster, band=0), ValueError, "^band: 0 is out of range"),
                   "band as text": (dict(z=two_band_raster, band="2"), TypeError, "^band: expected a whole number")}
        for how, (arguments, error, message) in refused.items():
            with pytest.raises(error, match=message):
                vqmicro.find_structures(**arguments, interval=20, **DECIMETRES)
    for how, result in given.items():
        assert result.to_json() == expected.to_json(), how
    assert plane.to_json() != expected.to_json()
