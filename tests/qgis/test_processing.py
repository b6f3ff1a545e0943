"""The plugin's algorithm in a real, headless QGIS through processing.run:
the sample map against the vqmicro tool's own results, contouring at an
interval, lines in another CRS, bad input, cancelling, and the styled
result rendered over the contours."""

import re
import subprocess
import time
from collections import Counter
from xml.etree import ElementTree

import pytest
from conftest import ALGORITHM, LISTS, OUTPUTS, tool_rows
from qgis.core import (
    QgsMapRendererSequentialJob,
    QgsMapSettings,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProject,
    QgsRasterLayer,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QSize, QVariant
from qgis.PyQt.QtGui import QColor


class Feedback(QgsProcessingFeedback):
    """Records the stages, the progress, the log's lines and the errors of a
    run; presses Cancel when the run reaches `cancel_at`."""

    def __init__(self, cancel_at=None):
        super().__init__()
        self.cancel_at = cancel_at
        self.stages, self.progress, self.errors, self.infos, self.warnings = [], [], [], [], []
        self.progressChanged.connect(lambda value: self.progress.append((len(self.stages), value)))

    def pushInfo(self, info):  # noqa: N802
        self.infos.append(info)
        super().pushInfo(info)

    def pushWarning(self, warning):  # noqa: N802
        self.warnings.append(warning)
        super().pushWarning(warning)

    def setProgressText(self, text):  # noqa: N802
        self.stages.append(text)
        if text == self.cancel_at:
            self.cancel()
        super().setProgressText(text)

    def reportError(self, error, fatalError=False):  # noqa: N802
        self.errors.append(error)
        super().reportError(error, fatalError)


def run(parameters, feedback=None, outputs="TEMPORARY_OUTPUT"):
    import processing

    parameters = dict(parameters)
    for o in OUTPUTS:
        parameters.setdefault(o, outputs)
    context = QgsProcessingContext()
    return processing.run(ALGORITHM, parameters, context=context, feedback=feedback or Feedback())


def layers_of(result):
    """The six result layers by list name."""
    layers = {}
    for name, key in zip(LISTS, OUTPUTS):
        layer = result[key]
        layers[name] = QgsVectorLayer(layer, name) if isinstance(layer, str) else layer
        assert layers[name].isValid(), name
    return layers


def is_null(value):
    return value is None or (isinstance(value, QVariant) and value.isNull())


def counts(rows):
    return Counter(r["list"] for r in rows)


@pytest.fixture(scope="module")
def loaded(qgis_app, sample):
    """The six result layers of the sample map, loaded into the project as
    the Processing dialog loads them, and the run's feedback."""
    import processing

    project = QgsProject.instance()
    project.clear()
    feedback = Feedback()
    context = QgsProcessingContext()
    context.setProject(project)
    result = processing.runAndLoadResults(ALGORITHM, sample.inputs(**{o: "TEMPORARY_OUTPUT" for o in OUTPUTS}),
                                          feedback=feedback, context=context)
    yield {name: project.mapLayer(result[key]) for name, key in zip(LISTS, OUTPUTS)}, feedback
    project.clear()


def test_algorithm_gives_the_tools_structures_and_fields(loaded, sample):
    layers, feedback = loaded
    raster_crs = QgsRasterLayer(str(sample.surface), "surface").crs()
    # The significance of every structure and its rank come with the rest.
    assert {"nose_amplitude", "nose_contours", "nose_length", "significance_rank", "column_intervals"} <= set(
        sample.fields)
    for name, layer in layers.items():
        assert layer is not None and layer.isValid(), name
        expected = sample.rows_of(name)
        assert layer.featureCount() == len(expected), name
        assert layer.fields().names() == sample.fields, name
        assert layer.crs() == raster_crs, name
        for feature, row in zip(layer.getFeatures(), expected):
            for field, text in row.items():
                value = feature[field]
                if text == "":
                    assert is_null(value), (name, field, value)
                elif isinstance(value, float):
                    decimals = len(text.partition(".")[2])
                    assert value == pytest.approx(float(text), abs=0.51 * 10 ** -decimals), (name, field)
                else:
                    assert str(value) == text, (name, field)
            assert feature.geometry().area() == pytest.approx(float(row["area"]), rel=1e-6)
    # The bar moves stage by stage to the end; Processing then loads the layers.
    stages = ["Filtering", "Closed contours", "Fault closures", "Open contours", "Outlines", "Rounded noses",
              "Rounded nose outlines", "Naming"]
    assert feedback.stages[:len(stages)] == stages
    progress = [value for stage, value in feedback.progress if stage <= len(stages)]
    assert progress == sorted(progress) and progress[-1] == pytest.approx(100)
    # Each stage is named once, as the progress text alone: the dialog logs
    # that text itself, and qgis_process prints it.
    assert not [info for info in feedback.infos if any(stage in info for stage in stages)], feedback.infos


def test_interval_parameters_direction_max_area_and_threads_act_as_the_tools_options(qgis_app, sample):
    import vqmicro

    rows = tool_rows("--grid", str(sample.surface), "--interval", "5", "--base", "2.5", "--faults", str(sample.faults),
                     "--z-positive", "up", "--min-area", "40000", "--bend-angle", "150", "--max-area", "1000000",
                     "--out", str(sample.root / "tool-options"))
    threads = vqmicro.threads()
    layers = layers_of(run({"SURFACE": str(sample.surface), "FAULTS": str(sample.faults), "INTERVAL": 5, "BASE": 2.5,
                            "Z_POSITIVE": 1, "MIN_AREA": 40000, "BEND_ANGLE": 150, "MAX_AREA": 1000000,
                            "THREADS": 1}))
    for name, layer in layers.items():
        found = [(f["name"], f["relief_type"]) for f in layer.getFeatures()]
        assert found == [(r["name"], r["relief_type"]) for r in rows if r["list"] == name], name
    assert {r["relief_type"] for r in rows if r["list"] == "closedPositive"} == {"low"}  # elevations: lows
    assert vqmicro.threads() == threads  # QGIS's own thread pool is left as it was


def test_lines_in_another_crs_are_reprojected_to_the_rasters(qgis_app, sample, tmp_path):
    moved = {}
    for key, path in (("CONTOURS", sample.contours), ("FAULTS", sample.faults)):
        moved[key] = str(tmp_path / path.name)
        subprocess.run(["ogr2ogr", "-t_srs", "EPSG:32632", moved[key], str(path)], check=True, capture_output=True)
        assert QgsVectorLayer(moved[key], key).crs().authid() == "EPSG:32632"
    layers = layers_of(run(sample.inputs(**moved)))
    # The tool reprojects the same files with GDAL. Noses hang on the last
    # bits of the contours' nodes, so these are compared with the tool's
    # structures on the same files, and the closures with the sample's.
    rows = tool_rows("--grid", str(sample.surface), "--contours", moved["CONTOURS"], "--faults", moved["FAULTS"],
                     "--out", str(tmp_path / "tool"))
    raster_crs = QgsRasterLayer(str(sample.surface), "surface").crs()
    for name, layer in layers.items():
        assert layer.crs() == raster_crs, name
        assert layer.featureCount() == counts(rows)[name], name
        areas = [f["area"] for f in layer.getFeatures()]
        assert areas == pytest.approx([float(r["area"]) for r in rows if r["list"] == name], rel=1e-6), name
        if not name.startswith("open"):
            assert areas == pytest.approx([float(r["area"]) for r in sample.rows_of(name)], rel=1e-6), name


def test_a_band_is_read_with_its_scale_and_offset_as_the_tool_reads_it(qgis_app, sample, tmp_path):
    import numpy as np
    from osgeo import gdal

    # The sample's depths as band 2, stored as (z - 1000) * 4 with scale 0.25
    # and offset 1000, behind a plane as band 1.
    source = gdal.Open(str(sample.surface))
    depths = source.GetRasterBand(1).ReadAsArray().astype(np.float64)
    blank = depths == source.GetRasterBand(1).GetNoDataValue()
    bands = tmp_path / "bands.tif"
    raster = gdal.GetDriverByName("GTiff").Create(str(bands), source.RasterXSize, source.RasterYSize, 2,
                                                  gdal.GDT_Float64)
    raster.SetGeoTransform(source.GetGeoTransform())
    raster.SetProjection(source.GetProjection())
    raster.GetRasterBand(1).WriteArray(np.tile(np.arange(source.RasterXSize, dtype=np.float64),
                                               (source.RasterYSize, 1)))
    surface = raster.GetRasterBand(2)
    surface.SetNoDataValue(-99999)
    surface.SetScale(0.25)
    surface.SetOffset(1000.0)
    surface.WriteArray(np.where(blank, -99999.0, (depths - 1000.0) * 4.0))
    raster = surface = source = None

    common = ["--interval", "5", "--faults", str(sample.faults)]
    expected = tool_rows("--grid", str(sample.surface), *common, "--out", str(tmp_path / "tool"))
    assert tool_rows("--grid", str(bands), "--band", "2", *common, "--out", str(tmp_path / "band")) == expected
    layers = layers_of(run({"SURFACE": str(bands), "BAND": 2, "FAULTS": str(sample.faults), "INTERVAL": 5}))
    for name, layer in layers.items():
        assert [f["name"] for f in layer.getFeatures()] == [r["name"] for r in expected if r["list"] == name], name


def test_every_analysis_parameter_has_the_librarys_default_unit_and_help(qgis_app):
    import vqmicro
    from qgis.core import QgsApplication, QgsProcessingParameterDefinition

    algorithm = QgsApplication.processingRegistry().algorithmById(ALGORITHM)
    for p in vqmicro.PARAMETERS.values():
        definition = algorithm.parameterDefinition(p.name.upper())
        if p.hidden:
            assert definition is None, p.name
            continue
        assert definition.defaultValue() == p.default, p.name
        assert definition.flags() & QgsProcessingParameterDefinition.FlagAdvanced, p.name
        assert p.help in definition.help(), p.name
        assert p.unit in definition.description(), p.name
        assert p.help in algorithm.shortHelpString(), p.name


def test_every_refinement_is_an_advanced_parameter_with_the_tools_default(qgis_app):
    import vqmicro
    from qgis.core import QgsApplication, QgsProcessingParameterDefinition

    algorithm = QgsApplication.processingRegistry().algorithmById(ALGORITHM)
    assert set(vqmicro.REFINEMENT_PARAMETERS) == set(vqmicro.REFINEMENTS)
    for r in list(vqmicro.REFINEMENT_PARAMETERS.values()) + [vqmicro.Refinement("plain", "bool", False, "", "")]:
        definition = algorithm.parameterDefinition(r.name.upper())
        assert definition.defaultValue() == r.default, r.name
        assert definition.flags() & QgsProcessingParameterDefinition.FlagAdvanced, r.name
        assert r.help in definition.help(), r.name
        assert r.help in algorithm.shortHelpString(), r.name


@pytest.mark.parametrize("parameters, tool_options", [
    ({"PLAIN": True}, ["--plain"]),
    ({"PLAIN": True, "MIN_CLOSURE_HEIGHT": 1.0}, ["--plain"]),  # no refinement at all, whatever is set
    ({"JOIN_NOSE_BENDS": False, "MIN_COLUMN_HEIGHT": 0.0}, ["--join-nose-bends=false", "--min-column-height", "0"]),
])
def test_refinements_act_as_the_tools_options(qgis_app, sample, parameters, tool_options):
    rows = tool_rows("--grid", str(sample.surface), "--contours", str(sample.contours), "--faults", str(sample.faults),
                     *tool_options, "--out", str(sample.root / ("tool-" + "-".join(sorted(parameters)))))
    assert counts(rows) != counts(sample.rows)  # the options change the sample's results
    layers = layers_of(run(sample.inputs(**parameters)))
    for name, layer in layers.items():
        assert [f["name"] for f in layer.getFeatures()] == [r["name"] for r in rows if r["list"] == name], name


# What the package refuses, it names by its arguments (offset_distance: …,
# name it with value_field=); the algorithm says it in its own parameters.
@pytest.mark.parametrize("parameters, message", [
    ({"CONTOURS": None}, "Give a contour layer, or an interval"),
    ({"INTERVAL": 5}, "not both"),
    ({"BAND": 2}, "no band 2"),
    ({"OFFSET_DISTANCE": 0}, "Offset distance [map units] (OFFSET_DISTANCE): 0.0 is out of range; it must be greater "
                             "than 0"),
    ({"VALUE_FIELD": "depth"}, 'Contour value field (VALUE_FIELD): the contour layer has no field "depth"'),
    ({"MIN_RELIEF": 200, "MAX_RELIEF": 100},
     "Min relief [grid units] (MIN_RELIEF): 200 is above Max relief [grid units] (MAX_RELIEF) 100"),
    ({"MAX_AREA": 10, "MIN_AREA": 100}, "Max area [map units²] (MAX_AREA): 10 is below Min area [map units²] "
                                        "(MIN_AREA) 100"),
    # Plain words stay words: only the subject is the parameter here.
    ({"CONTOURS": None, "INTERVAL": 100000},
     "Contour interval (INTERVAL): no contour at interval 100000 from base 0 crosses the grid"),
])
def test_bad_input_fails_with_a_message_naming_it(qgis_app, sample, parameters, message):
    feedback = Feedback()
    with pytest.raises(QgsProcessingException) as failure:
        run(sample.inputs(**parameters), feedback)
    assert message in str(failure.value), str(failure.value)
    assert not re.search(r"\b[a-z]+_[a-z_]+\b|\b[a-z]+=", str(failure.value)), str(failure.value)


def blank_surface(sample, folder):
    """The sample's raster with every node at its nodata value."""
    from osgeo import gdal

    path = folder / "blank.tif"
    copy = gdal.GetDriverByName("GTiff").CreateCopy(str(path), gdal.Open(str(sample.surface)))
    band = copy.GetRasterBand(1)
    band.Fill(band.GetNoDataValue())
    copy = None
    return {"SURFACE": str(path)}


def contours_of_two_fields(sample, folder):
    """The sample's contours with their value in two fields, neither named like a level."""
    path = folder / "two-fields.gpkg"
    subprocess.run(["ogr2ogr", "-f", "GPKG", str(path), str(sample.contours), "-sql",
                    "SELECT geom, value AS a, value * 2 AS b FROM contours"], check=True, capture_output=True)
    return {"CONTOURS": str(path)}


@pytest.mark.parametrize("inputs, message", [
    (blank_surface, "Surface raster (SURFACE): every node is blank"),
    (contours_of_two_fields, 'Contour value field (VALUE_FIELD): the contour layer: cannot tell which field holds '
                             'the contour values (candidates: "a", "b";'),
    (contours_of_two_fields, "; name it with Contour value field (VALUE_FIELD)"),
])
def test_bad_layers_fail_naming_the_parameter_once_as_the_dialog_runs_it(qgis_app, sample, tmp_path, inputs,
                                                                         message):
    from qgis.core import QgsApplication, QgsProcessingAlgRunnerTask

    algorithm = QgsApplication.processingRegistry().createAlgorithmById(ALGORITHM)
    context = QgsProcessingContext()  # the task's, alive until it ends
    feedback = Feedback()
    parameters = sample.inputs(**inputs(sample, tmp_path), **{o: "TEMPORARY_OUTPUT" for o in OUTPUTS})
    task = QgsProcessingAlgRunnerTask(algorithm, parameters, context, feedback)
    finished = []
    task.executed.connect(lambda ok, results: finished.append(ok))
    QgsApplication.taskManager().addTask(task)
    deadline = time.monotonic() + 120
    while not finished and time.monotonic() < deadline:
        QgsApplication.processEvents()
    assert finished == [False], feedback.errors
    # The task reports the algorithm's exception: one error, the log holding it once.
    assert len(feedback.errors) == 1 and message in feedback.errors[0], feedback.errors
    assert feedback.textLog().count(feedback.errors[0]) == 1, feedback.textLog()


def test_cancel_from_the_feedback_stops_the_run_and_writes_nothing(qgis_app, sample):
    feedback = Feedback(cancel_at="Open contours")
    result = run(sample.inputs(), feedback)
    assert feedback.isCanceled()
    assert feedback.stages == ["Filtering", "Closed contours", "Fault closures", "Open contours"]
    assert not any(key in result for key in OUTPUTS)


def fill_colour(qml):
    """The fill colour and opacity of a layer style (QML)."""
    for prop in ElementTree.fromstring(qml).iter("prop"):
        if prop.get("k") == "color":
            return tuple(int(c) for c in prop.get("v").split(","))
    raise AssertionError("no fill colour in the style")


def test_loaded_results_take_the_tools_style_and_render_over_the_contours(loaded, sample, tmp_path):
    import vqmicro

    layers, _ = loaded
    for name, layer in layers.items():
        red, green, blue, alpha = fill_colour(vqmicro.layer_style(name))
        colour = layer.renderer().symbol().color()
        assert (colour.red(), colour.green(), colour.blue(), colour.alpha()) == (red, green, blue, alpha), name

    contours = QgsVectorLayer(str(sample.contours), "contours")
    settings = QgsMapSettings()
    settings.setLayers([contours] + list(layers.values()))
    settings.setDestinationCrs(contours.crs())
    settings.setExtent(contours.extent())
    settings.setOutputSize(QSize(600, 420))
    settings.setBackgroundColor(QColor(255, 255, 255))
    job = QgsMapRendererSequentialJob(settings)
    job.start()
    job.waitForFinished()
    image = job.renderedImage()
    assert image.save(str(tmp_path / "result.png"))

    pixels = Counter(QColor(image.pixel(x, y)).getRgb()[:3] for x in range(image.width()) for y in range(image.height()))
    white = sum(n for c, n in pixels.items() if c == (255, 255, 255))
    assert white < 0.98 * sum(pixels.values()), "the picture is blank"
    # The closed highs' fill, blended over the white background, covers their inside.
    red, green, blue, alpha = fill_colour(vqmicro.layer_style("closedPositive"))
    blended = [round(c * alpha / 255 + 255 * (1 - alpha / 255)) for c in (red, green, blue)]
    filled = sum(n for c, n in pixels.items() if all(abs(a - b) <= 3 for a, b in zip(c, blended)))
    assert filled > 100, "no closed high drawn in its style's colour"


def test_without_the_package_the_algorithm_says_so_and_refuses_to_run(qgis_app, sample, monkeypatch):
    from micro_structures import algorithm

    def missing():
        raise ImportError("No module named 'vqmicro'")

    monkeypatch.setattr(algorithm, "import_vqmicro", missing)
    instance = algorithm.FindMicroStructures()
    instance.initAlgorithm()
    ok, message = instance.canExecute()
    assert not ok and "vqmicro" in message and "make qgis-plugin" in message
    assert instance.parameterDefinition("SURFACE") is not None  # the dialog still opens
    with pytest.raises(QgsProcessingException, match="vqmicro"):
        instance.processAlgorithm(sample.inputs(), QgsProcessingContext(), Feedback())


def test_runs_in_a_background_task_as_the_dialog_runs_it(qgis_app, sample):
    from qgis.core import QgsApplication, QgsProcessingAlgRunnerTask

    algorithm = QgsApplication.processingRegistry().createAlgorithmById(ALGORITHM)
    context = QgsProcessingContext()
    feedback = Feedback()
    parameters = sample.inputs(**{o: "TEMPORARY_OUTPUT" for o in OUTPUTS})
    task = QgsProcessingAlgRunnerTask(algorithm, parameters, context, feedback)
    finished = []
    task.executed.connect(lambda ok, results: finished.append((ok, results)))
    QgsApplication.taskManager().addTask(task)
    deadline = time.monotonic() + 120
    while not finished and time.monotonic() < deadline:
        QgsApplication.processEvents()
    assert finished, "the task did not finish"
    ok, results = finished[0]
    assert ok, feedback.errors
    for name, key in zip(LISTS, OUTPUTS):
        layer = context.takeResultLayer(results[key])
        assert layer.featureCount() == len(sample.rows_of(name)), name


def test_loaded_layers_are_named_and_coloured_by_relief_on_depths_and_elevations(qgis_app, sample, tmp_path):
    """On the sample map as elevations (the depths turned into heights above
    a datum), the highs are the negative class: their layers take the warm
    colours and the names of highs, as the depth map's positive class does."""
    import numpy as np
    import processing
    import vqmicro
    from osgeo import gdal

    source = gdal.Open(str(sample.surface))
    band = source.GetRasterBand(1)
    depths = band.ReadAsArray()
    elevation = tmp_path / "elevation.tif"
    copy = gdal.GetDriverByName("GTiff").CreateCopy(str(elevation), source)
    copy.GetRasterBand(1).WriteArray(np.where(depths == band.GetNoDataValue(), depths, 2000.0 - depths))
    copy = source = None

    project = QgsProject.instance()
    names = {}
    for surface, direction in ((sample.surface, 0), (elevation, 1)):
        context = QgsProcessingContext()
        context.setProject(project)
        parameters = {"SURFACE": str(surface), "INTERVAL": 5, "Z_POSITIVE": direction,
                      "FIND_OPEN_STRUCTURES": False, **{o: "TEMPORARY_OUTPUT" for o in OUTPUTS}}
        result = processing.runAndLoadResults(ALGORITHM, parameters, feedback=Feedback(), context=context)
        layers = {name: project.mapLayer(result[key]) for name, key in zip(LISTS, OUTPUTS)}
        names[direction] = {name: layer.name() for name, layer in layers.items()}
        for name, layer in layers.items():
            reliefs = {f["relief_type"] for f in layer.getFeatures()}
            if not reliefs:
                continue
            assert len(reliefs) == 1, name
            relief = reliefs.pop()
            assert layer.name().startswith(("Closed contours: ", "Closures against faults: "))
            assert f": {relief}s (" in layer.name(), (name, layer.name())
            red, green, blue, alpha = fill_colour(vqmicro.layer_style(name, relief))
            colour = layer.renderer().symbol().color()
            assert (colour.red(), colour.green(), colour.blue(), colour.alpha()) == (red, green, blue, alpha), name
        project.removeMapLayers([layer.id() for layer in layers.values()])
    assert names[0]["closedPositive"] == "Closed contours: highs (positive class)"
    assert names[1]["closedNegative"] == "Closed contours: highs (negative class)"
    assert names[1]["closedPositive"] == "Closed contours: lows (positive class)"
    warm = fill_colour(vqmicro.layer_style("closedPositive"))
    assert fill_colour(vqmicro.layer_style("closedNegative", "high")) == warm


def test_surface_values_follow_the_rasters_vertical_crs_unless_chosen(qgis_app, sample, tmp_path):
    """By default the direction is what the raster says: the sample map as
    elevations in a compound CRS with MSL height is read as elevations, as
    the tool reads it; a choice against it is taken, with a warning."""
    import numpy as np
    from osgeo import gdal, osr

    source = gdal.Open(str(sample.surface))
    band = source.GetRasterBand(1)
    depths = band.ReadAsArray()
    elevation = tmp_path / "msl-height.tif"
    copy = gdal.GetDriverByName("GTiff").CreateCopy(str(elevation), source)
    copy.GetRasterBand(1).WriteArray(np.where(depths == band.GetNoDataValue(), depths, 2000.0 - depths))
    srs = osr.SpatialReference()
    srs.SetFromUserInput("EPSG:32631+5714")
    copy.SetProjection(srs.ExportToWkt())
    copy = source = None

    common = {"SURFACE": str(elevation), "INTERVAL": 5, "FIND_OPEN_STRUCTURES": False}

    def reliefs(layers):
        return {name: sorted((f["name"], f["relief_type"]) for f in layer.getFeatures()) for name, layer in layers.items()}

    said, chosen_up, chosen_down = Feedback(), Feedback(), Feedback()
    default = reliefs(layers_of(run(common, said)))
    up = reliefs(layers_of(run(dict(common, Z_POSITIVE=1), chosen_up)))
    down = reliefs(layers_of(run(dict(common, Z_POSITIVE=0), chosen_down)))
    assert default == up != down
    assert any(r == "high" for rows in up.values() for _, r in rows)
    assert "Surface values: elevation, positive up (taken from the grid's vertical CRS (MSL height))" in said.infos
    assert not said.warnings and not chosen_up.warnings
    assert chosen_down.warnings == ["Surface values: depth, positive down as chosen, but the grid's vertical CRS "
                                    "(MSL height) says elevation, positive up"]
