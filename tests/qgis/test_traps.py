"""The closures' traps through the plugin's algorithm, on two domes joined by
a saddle (the map of the tool's suite test_tool_traps): the trap fields on
the lists' layers with the values worked out by hand, the layers of the
traps and the spill paths with their styles, traps off, and faults that
seal or not."""

import pytest
from conftest import ALGORITHM, OUTPUTS
from qgis.core import QgsProcessingContext, QgsProcessingFeedback, QgsProject, QgsVectorLayer

# 31 x 21 nodes 100 apart, node (c, r) at (1000 + 100c, 2000 + 100r). Dome A:
# crest (10, 10) at 900, 900 + dc² + dr²; dome B, the smaller: crest
# (20, 10) at 920; the shallower of the two, which meet on column 16 at
# 936 + dr²: the saddle (16, 10) at 936. A channel at 934 (rows 9 to 11,
# columns 0 to 4) lets A spill off the map at (0, 9); B spills over the
# saddle into A.
COLUMNS, ROWS, SPACING = 31, 21, 100.0
CREST_A, CREST_B, SADDLE = (2000.0, 3000.0), (3000.0, 3000.0), (2600.0, 3000.0)
TRAP_OUTPUTS = ["TRAP_OUTLINES", "SPILL_PATHS"]


def depth(c, r):
    v = min(900.0 + (c - 10) ** 2 + (r - 10) ** 2, 920.0 + (c - 20) ** 2 + (r - 10) ** 2)
    return min(v, 934.0) if 9 <= r <= 11 and c <= 4 else v


@pytest.fixture(scope="module")
def domes(tmp_path_factory):
    """The map as a GeoTIFF in a projected CRS, and a fault line between the
    saddle and dome B's side as a GeoPackage."""
    import numpy as np
    from osgeo import gdal, ogr, osr

    root = tmp_path_factory.mktemp("domes")
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32631)
    raster = gdal.GetDriverByName("GTiff").Create(str(root / "domes.tif"), COLUMNS, ROWS, 1, gdal.GDT_Float32)
    raster.SetGeoTransform((950.0, SPACING, 0.0, 4050.0, 0.0, -SPACING))
    raster.SetProjection(srs.ExportToWkt())
    raster.GetRasterBand(1).WriteArray(np.array([[depth(c, r) for c in range(COLUMNS)] for r in reversed(range(ROWS))]))
    raster = None
    faults = ogr.GetDriverByName("GPKG").CreateDataSource(str(root / "fault.gpkg"))
    layer = faults.CreateLayer("faults", srs, ogr.wkbLineString)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING (2610 1950, 2610 4050)"))
    layer.CreateFeature(feature)
    faults = None
    return root


def run(qgis_app, domes, **parameters):
    """The algorithm's layers by output key, contouring every 10 from 2."""
    import processing

    arguments = {"SURFACE": str(domes / "domes.tif"), "INTERVAL": 10, "BASE": 2}
    arguments.update({key: "TEMPORARY_OUTPUT" for key in OUTPUTS + TRAP_OUTPUTS})
    arguments.update(parameters)
    result = processing.run(ALGORITHM, arguments, context=QgsProcessingContext(), feedback=QgsProcessingFeedback())
    layers = {}
    for key in OUTPUTS + TRAP_OUTPUTS:
        layer = result[key]
        layers[key] = QgsVectorLayer(layer, key) if isinstance(layer, str) else layer
        assert layers[key].isValid(), key
    return layers


def closures(layers):
    """The closed and fault structures as {crest: attributes}."""
    found = {}
    for key in OUTPUTS[:4]:
        for f in layers[key].getFeatures():
            found[(f["crest_x"], f["crest_y"])] = dict(zip(f.fields().names(), f.attributes()))
    return found


def test_the_trap_fields_and_layers_hold_the_spills_worked_out_by_hand(qgis_app, domes):
    import vqmicro

    layers = run(qgis_app, domes)
    by_crest = closures(layers)
    a, b = by_crest[CREST_A], by_crest[CREST_B]
    assert list(b)[-len(vqmicro.TRAP_FIELDS):] == [name for name, *_ in vqmicro.TRAP_FIELDS]
    assert (b["spill_level"], b["spill_x"], b["spill_y"], b["column_height"]) == (936, *SADDLE, 16)
    assert b["spills_into"] == a["name"].split(",")[0]
    assert (a["spill_level"], a["spill_x"], a["spill_y"], a["spills_into"]) == (934, 1000, 2900, "edge")

    traps = {f["name"]: f for f in layers["TRAP_OUTLINES"].getFeatures()}
    assert set(traps) == {a["name"], b["name"]}
    for row in (a, b):
        assert traps[row["name"]].geometry().area() == pytest.approx(row["trap_area"])
    paths = {f["name"]: f.geometry().asPolyline() for f in layers["SPILL_PATHS"].getFeatures()}
    way = paths[b["name"]]
    assert (way[0].x(), way[0].y()) == SADDLE and (way[-1].x(), way[-1].y()) == CREST_A


def test_without_traps_the_layers_carry_the_other_fields_and_the_trap_layers_are_empty(qgis_app, domes):
    import vqmicro

    layers = run(qgis_app, domes, TRAPS=False)
    base = [name for name, *_ in vqmicro.FIELDS[:-len(vqmicro.TRAP_FIELDS)]]
    for key in OUTPUTS:
        assert layers[key].fields().names() == base, key
    for key in TRAP_OUTPUTS:
        assert layers[key].featureCount() == 0, key


@pytest.mark.parametrize("seal, level, into_a", [(True, 1020, False), (False, 936, True)])
def test_a_fault_that_seals_keeps_the_domes_apart(qgis_app, domes, seal, level, into_a):
    layers = run(qgis_app, domes, FAULTS=str(domes / "fault.gpkg"), FAULTS_SEAL=seal)
    by_crest = closures(layers)
    b = by_crest[CREST_B]
    assert b["spill_level"] == level
    assert b["spills_into"] == (by_crest[CREST_A]["name"].split(",")[0] if into_a else "edge")


def test_loaded_trap_layers_take_the_tools_styles(qgis_app, domes):
    import processing

    project = QgsProject.instance()
    project.clear()
    context = QgsProcessingContext()
    context.setProject(project)
    arguments = {"SURFACE": str(domes / "domes.tif"), "INTERVAL": 10, "BASE": 2}
    arguments.update({key: "TEMPORARY_OUTPUT" for key in OUTPUTS + TRAP_OUTPUTS})
    result = processing.runAndLoadResults(ALGORITHM, arguments, feedback=QgsProcessingFeedback(), context=context)
    try:
        outlines = project.mapLayer(result["TRAP_OUTLINES"]).renderer().symbol().symbolLayer(0)
        paths = project.mapLayer(result["SPILL_PATHS"]).renderer().symbol().symbolLayer(0)
        assert outlines.layerType() == "SimpleFill" and outlines.strokeColor().name() == "#1e7832"
        assert paths.layerType() == "SimpleLine"
        assert paths.color().name() == "#6e1e8c"
    finally:
        project.clear()
