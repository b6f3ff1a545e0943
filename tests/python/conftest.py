"""Fixtures of the vqmicro pytest suites: the tool (VQMICRO_TOOL, set by
CTest), the sample map it writes and a small synthetic map."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

# The tool's layer names, in the analyser's order. The package is imported by
# the suites, not here: the pip suite runs without the build tree's core.
LIST_NAMES = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("VQMICRO_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("VQMICRO_TOOL does not name the built vqmicro tool")
    return path


def run_tool(tool, *arguments):
    result = subprocess.run([tool, *map(str, arguments)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result


@pytest.fixture(scope="session")
def sample(tool, tmp_path_factory):
    """The sample map as the tool writes it."""
    directory = tmp_path_factory.mktemp("sample")
    run_tool(tool, "sample", "--out", directory)
    return directory


@pytest.fixture(scope="session")
def sample_inputs(sample):
    """The sample map read as a Python user reads it: GDAL and GeoPandas."""
    import geopandas
    from osgeo import gdal

    raster = gdal.Open(str(sample / "surface.tif"))
    band = raster.GetRasterBand(1)
    return dict(z=band.ReadAsArray(), transform=raster.GetGeoTransform(), crs=raster.GetProjection(),
                nodata=band.GetNoDataValue(),
                contours=geopandas.read_file(sample / "contours.gpkg"),
                faults=geopandas.read_file(sample / "faults.gpkg"))


def tool_structures(gpkg):
    """The tool's structures.gpkg as {list name: GeoDataFrame}."""
    import geopandas

    return {name: geopandas.read_file(gpkg, layer=name) for name in LIST_NAMES}


def outlines(result):
    """{list name: [(name, exterior coordinates)]} of a Result."""
    return {name: [(n, np.asarray(p.exterior.coords)) for n, p in zip(structures.names, structures)]
            for name, structures in result.lists.items()}


def assert_same_outlines(a, b):
    assert a.keys() == b.keys()
    for name in a:
        assert [n for n, _ in a[name]] == [n for n, _ in b[name]], name
        for (n, xy), (_, other) in zip(a[name], b[name]):
            assert np.array_equal(xy, other), f"{name} {n}"


def assert_matches_tool(result, gpkg):
    """The result's names and coordinates are those of the tool's GeoPackage."""
    tool = tool_structures(gpkg)
    expected = {name: [(n, np.asarray(g.exterior.coords)) for n, g in zip(frame["name"], frame.geometry)]
                for name, frame in tool.items()}
    assert_same_outlines(outlines(result), expected)


def synthetic_map(size=61, spacing=50.0):
    """A small depth map: a southward dip with a dome and a basin, north-up
    as a GDAL raster, with its geotransform."""
    x = np.arange(size) * spacing
    xx, yy = np.meshgrid(x, x[::-1])
    extent = x[-1]
    z = (1000.0 + 0.01 * yy
         - 30.0 * np.exp(-((xx - 0.3 * extent) ** 2 + (yy - 0.6 * extent) ** 2) / (0.12 * extent) ** 2)
         + 25.0 * np.exp(-((xx - 0.7 * extent) ** 2 + (yy - 0.35 * extent) ** 2) / (0.1 * extent) ** 2))
    transform = (500000.0 - 0.5 * spacing, spacing, 0.0, 6000000.0 + extent + 0.5 * spacing, 0.0, -spacing)
    return z.astype(np.float32), transform


@pytest.fixture(scope="session")
def small_map():
    return synthetic_map()


def write_geotiff(path, z, transform, nodata=None, crs="EPSG:32631", metadata=None, band_metadata=None,
                  band_name=None):
    from osgeo import gdal, osr

    raster = gdal.GetDriverByName("GTiff").Create(str(path), z.shape[1], z.shape[0], 1, gdal.GDT_Float32)
    raster.SetGeoTransform(transform)
    srs = osr.SpatialReference()
    srs.SetFromUserInput(crs)
    raster.SetProjection(srs.ExportToWkt())
    raster.SetMetadata(metadata or {})
    band = raster.GetRasterBand(1)
    band.SetMetadata(band_metadata or {})
    if band_name is not None:
        band.SetDescription(band_name)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(z)
    raster.FlushCache()
    return Path(path)
