"""The QGIS plugin in a real, headless QGIS: the Processing algorithm on the
sample map against the vqmicro tool's own results, cancelling, rendering, and
qgis_process.

Environment (set by CTest): VQMICRO_TOOL, the built vqmicro executable;
VQMICRO_PLUGIN_DIR, the folder holding the plugin folder micro_structures;
PYTHONPATH reaching the built vqmicro package.
"""

import csv
import json
import os
import shutil
import subprocess
import sys
from collections import Counter

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (  # noqa: E402
    QgsApplication,
    QgsMapRendererSequentialJob,
    QgsMapSettings,
    QgsProcessingContext,
    QgsProcessingFeedback,
    QgsRasterLayer,
    QgsRectangle,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor  # noqa: E402

TOOL = os.environ["VQMICRO_TOOL"]
PLUGIN_DIR = os.environ["VQMICRO_PLUGIN_DIR"]
ALGORITHM = "microstructures:findmicrostructures"
LISTS = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]
OUTPUTS = ["OUTPUT_CLOSED_POSITIVE", "OUTPUT_CLOSED_NEGATIVE", "OUTPUT_FAULT_POSITIVE", "OUTPUT_FAULT_NEGATIVE",
           "OUTPUT_OPEN_POSITIVE", "OUTPUT_OPEN_NEGATIVE"]


@pytest.fixture(scope="session")
def qgis_app():
    app = QgsApplication([], False)
    app.initQgis()
    sys.path.insert(0, "/usr/share/qgis/python/plugins")
    sys.path.insert(0, PLUGIN_DIR)
    from processing.core.Processing import Processing
    Processing.initialize()
    import micro_structures
    plugin = micro_structures.classFactory(None)
    plugin.initProcessing()
    yield app
    plugin.unload()
    app.exitQgis()


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    """The bundled sample map and the tool's results on it."""
    root = tmp_path_factory.mktemp("sample")
    subprocess.run([TOOL, "sample", "--out", str(root / "map")], check=True, capture_output=True)
    subprocess.run([TOOL, "run", "--grid", str(root / "map" / "surface.tif"),
                    "--contours", str(root / "map" / "contours.gpkg"),
                    "--faults", str(root / "map" / "faults.gpkg"), "--out", str(root / "tool")],
                   check=True, capture_output=True)
    with open(root / "tool" / "summary.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    return root, rows


def list_column(row):
    return next(k for k in ("layer", "list") if k in row)


def run_algorithm(sample_root, feedback=None, **extra):
    import processing
    parameters = {
        "SURFACE": str(sample_root / "map" / "surface.tif"),
        "CONTOURS": str(sample_root / "map" / "contours.gpkg"),
        "FAULTS": str(sample_root / "map" / "faults.gpkg"),
    }
    parameters.update({o: "TEMPORARY_OUTPUT" for o in OUTPUTS})
    parameters.update(extra)
    context = QgsProcessingContext()
    return processing.run(ALGORITHM, parameters, context=context, feedback=feedback or QgsProcessingFeedback())


def test_algorithm_matches_the_tool_on_the_sample_map(qgis_app, sample):
    root, tool_rows = sample
    result = run_algorithm(root)
    raster = QgsRasterLayer(str(root / "map" / "surface.tif"), "surface")
    tool_counts = Counter(r[list_column(r)] for r in tool_rows)
    assert sum(tool_counts.values()) > 0
    tool_fields = set(tool_rows[0].keys())
    for name, output in zip(LISTS, OUTPUTS):
        layer = result[output]
        if isinstance(layer, str):
            layer = QgsVectorLayer(layer, name)
        assert layer.isValid(), name
        assert layer.featureCount() == tool_counts.get(name, 0), name
        assert tool_fields <= set(layer.fields().names()), (name, tool_fields - set(layer.fields().names()))
        assert layer.crs() == raster.crs(), name
    # Names as the tool wrote them, list by list.
    for name, output in zip(LISTS, OUTPUTS):
        layer = result[output]
        names = [f["name"] for f in layer.getFeatures()]
        assert names == [r["name"] for r in tool_rows if r[list_column(r)] == name]


class CancelAtOpenContours(QgsProcessingFeedback):
    """Presses Cancel when the analysis reaches the open contours."""

    def __init__(self):
        super().__init__()
        self.stages = []

    def setProgressText(self, text):  # noqa: N802
        self.stages.append(text)
        if text == "open contours":
            self.cancel()
        super().setProgressText(text)


def test_cancel_stops_the_run_and_writes_nothing(qgis_app, sample):
    root, _ = sample
    feedback = CancelAtOpenContours()
    result = run_algorithm(root, feedback=feedback)
    assert feedback.isCanceled()
    assert "open contours" in feedback.stages
    assert "naming" not in feedback.stages
    assert not any(o in result for o in OUTPUTS)


def test_styled_result_renders_over_the_contours(qgis_app, sample, tmp_path):
    root, _ = sample
    outputs = {o: str(tmp_path / "{}.gpkg".format(o.lower())) for o in OUTPUTS}
    run_algorithm(root, **outputs)
    layers = [QgsVectorLayer(path, o) for o, path in outputs.items()]
    contours = QgsVectorLayer(str(root / "map" / "contours.gpkg"), "contours")
    assert contours.isValid()
    settings = QgsMapSettings()
    settings.setLayers([layer for layer in layers if layer.featureCount()] + [contours])
    settings.setDestinationCrs(contours.crs())
    extent = QgsRectangle(contours.extent())
    settings.setExtent(extent)
    settings.setOutputSize(QSize(600, 450))
    settings.setBackgroundColor(QColor(255, 255, 255))
    job = QgsMapRendererSequentialJob(settings)
    job.start()
    job.waitForFinished()
    image = job.renderedImage()
    png = tmp_path / "result.png"
    assert image.save(str(png))
    colours = Counter(image.pixel(x, y) for x in range(0, image.width(), 3) for y in range(0, image.height(), 3))
    background = QColor(255, 255, 255).rgb()
    drawn = sum(n for c, n in colours.items() if c != background)
    assert drawn > 0.02 * sum(colours.values())
    assert len(colours) > 4  # contours and several fill colours, not one flat colour


def qgis_process_command():
    # Debian's qgis_process wrapper passes an option its binary refuses; the binary itself works.
    binary = shutil.which("qgis_process.bin") or "/usr/bin/qgis_process.bin"
    return binary if os.path.exists(binary) else shutil.which("qgis_process")


def test_qgis_process_runs_the_algorithm(qgis_app, sample, tmp_path):
    root, tool_rows = sample
    env = dict(os.environ, HOME=str(tmp_path / "home"), QGIS_PLUGINPATH=PLUGIN_DIR, QT_QPA_PLATFORM="offscreen")
    command = qgis_process_command()
    assert command, "qgis_process not found"
    subprocess.run([command, "plugins", "enable", "micro_structures"], env=env, check=True,
                   capture_output=True, timeout=120)
    out = tmp_path / "closed_positive.gpkg"
    done = subprocess.run([command, "--json", "run", ALGORITHM, "--",
                           "SURFACE=" + str(root / "map" / "surface.tif"),
                           "CONTOURS=" + str(root / "map" / "contours.gpkg"),
                           "FAULTS=" + str(root / "map" / "faults.gpkg"),
                           "OUTPUT_CLOSED_POSITIVE=" + str(out)],
                          env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr + done.stdout
    report = json.loads(done.stdout[done.stdout.index("{"):])
    assert report["results"]["OUTPUT_CLOSED_POSITIVE"] == str(out)
    layer = QgsVectorLayer(str(out), "closedPositive")
    expected = sum(1 for r in tool_rows if r[list_column(r)] == "closedPositive")
    assert layer.isValid() and layer.featureCount() == expected
