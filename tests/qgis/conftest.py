"""A headless QGIS with the plugin loaded, and the bundled sample map with
the vqmicro tool's own results on it.

Environment (set by CTest): VQMICRO_TOOL, the built vqmicro executable;
VQMICRO_SOURCE_DIR, the repository (the plugin is its qgis/ folder);
PYTHONPATH reaching the built vqmicro package.
"""

import csv
import os
import subprocess
import sys
from pathlib import Path

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

TOOL = os.environ["VQMICRO_TOOL"]
SOURCE = Path(os.environ.get("VQMICRO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PLUGIN_DIR = SOURCE / "qgis"
ALGORITHM = "microstructures:findmicrostructures"
LISTS = ["closedPositive", "closedNegative", "faultPositive", "faultNegative", "openPositive", "openNegative"]
OUTPUTS = ["CLOSED_POSITIVE", "CLOSED_NEGATIVE", "FAULT_POSITIVE", "FAULT_NEGATIVE", "OPEN_POSITIVE", "OPEN_NEGATIVE"]


@pytest.fixture(scope="session")
def qgis_app(tmp_path_factory):
    """QGIS with Processing and the plugin's provider, in a profile of its own."""
    from qgis.core import QgsApplication

    app = QgsApplication([], False, str(tmp_path_factory.mktemp("profile")))
    app.initQgis()
    sys.path[:0] = ["/usr/share/qgis/python/plugins", str(PLUGIN_DIR)]
    from processing.core.Processing import Processing

    Processing.initialize()
    import micro_structures

    plugin = micro_structures.classFactory(None)
    plugin.initProcessing()
    yield app
    plugin.unload()
    app.exitQgis()


class Sample:
    """The sample map's files and the tool's summary.csv rows on it."""

    def __init__(self, root, rows):
        self.root = root
        self.surface = root / "map" / "surface.tif"
        self.contours = root / "map" / "contours.gpkg"
        self.faults = root / "map" / "faults.gpkg"
        self.rows = rows
        self.fields = list(rows[0].keys())

    def rows_of(self, list_name):
        return [r for r in self.rows if r["list"] == list_name]

    def inputs(self, **extra):
        parameters = {"SURFACE": str(self.surface), "CONTOURS": str(self.contours), "FAULTS": str(self.faults)}
        parameters.update(extra)
        return parameters


def tool_rows(*arguments):
    """The summary.csv rows of `vqmicro run` with these arguments."""
    out = Path(arguments[arguments.index("--out") + 1])
    subprocess.run([TOOL, "run", "--quiet", *arguments], check=True, capture_output=True)
    with open(out / "summary.csv", newline="") as f:
        return list(csv.DictReader(f))


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    root = tmp_path_factory.mktemp("sample")
    subprocess.run([TOOL, "sample", "--out", str(root / "map")], check=True, capture_output=True)
    rows = tool_rows("--grid", str(root / "map" / "surface.tif"), "--contours", str(root / "map" / "contours.gpkg"),
                     "--faults", str(root / "map" / "faults.gpkg"), "--out", str(root / "tool"))
    assert rows, "the tool found nothing on the sample map"
    return Sample(root, rows)
