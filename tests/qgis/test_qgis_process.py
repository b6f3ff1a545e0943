"""The plugin's zip, installed into a fresh QGIS profile as the plugin
manager's "Install from ZIP" does, runs from qgis_process with the vqmicro
package it carries (no PYTHONPATH).

VQMICRO_PACKAGE_DIR (set by CTest) is the built package that goes into the
zip's ext/ folder.
"""

import json
import os
import shutil
import subprocess
import zipfile

import pytest
from conftest import ALGORITHM, LISTS, OUTPUTS, SOURCE
from osgeo import gdal, ogr, osr


def qgis_process():
    # Debian's qgis_process wrapper passes --noversioncheck, which its binary
    # refuses; the binary itself is the runner.
    for command in ("qgis_process.bin", "qgis_process"):
        if shutil.which(command):
            return shutil.which(command)
    pytest.fail("qgis_process is not installed (scripts/install-deps.sh installs QGIS)")


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The environment of a QGIS whose default profile holds the plugin,
    unpacked from the zip `scripts/qgis-plugin.sh` builds, and enabled."""
    work = tmp_path_factory.mktemp("plugin")
    built = subprocess.run([str(SOURCE / "scripts" / "qgis-plugin.sh"), str(work / "zip"),
                            os.environ["VQMICRO_PACKAGE_DIR"]], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    archive = built.stdout.strip().splitlines()[-1]
    home = work / "home"
    plugins = home / ".local" / "share" / "QGIS" / "QGIS3" / "profiles" / "default" / "python" / "plugins"
    plugins.mkdir(parents=True)
    with zipfile.ZipFile(archive) as z:
        assert {n.split("/")[0] for n in z.namelist()} == {"micro_structures"}
        assert "micro_structures/ext/vqmicro/__init__.py" in z.namelist()
        z.extractall(plugins)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QGIS_PLUGINPATH")}
    environment.update(HOME=str(home), QT_QPA_PLATFORM="offscreen")
    enabled = subprocess.run([qgis_process(), "plugins", "enable", "micro_structures"], env=environment,
                             capture_output=True, text=True, timeout=120)
    assert enabled.returncode == 0, enabled.stderr + enabled.stdout
    return environment


def test_qgis_process_runs_the_algorithm_on_the_sample_map(installed, sample, tmp_path):
    outputs = {key: str(tmp_path / "{}.gpkg".format(name)) for name, key in zip(LISTS, OUTPUTS)}
    arguments = ["{}={}".format(k, v) for k, v in sample.inputs(**outputs).items()]
    done = subprocess.run([qgis_process(), "--json", "run", ALGORITHM, "--", *arguments], env=installed,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr + done.stdout
    results = json.loads(done.stdout[done.stdout.index("{"):])["results"]
    raster_srs = osr.SpatialReference(gdal.Open(str(sample.surface)).GetProjection())
    for name, key in zip(LISTS, OUTPUTS):
        assert results[key] == outputs[key]
        dataset = ogr.Open(outputs[key])
        layer = dataset.GetLayer(0)
        names = [f.GetField("name") for f in layer]
        assert names == [r["name"] for r in sample.rows_of(name)], name
        assert layer.GetSpatialRef().IsSame(raster_srs), name


def test_qgis_process_prints_each_stage_once_in_order(installed, sample, tmp_path):
    outputs = {key: str(tmp_path / "{}.gpkg".format(name)) for name, key in zip(LISTS, OUTPUTS)}
    arguments = ["{}={}".format(k, v) for k, v in sample.inputs(**outputs).items()]
    done = subprocess.run([qgis_process(), "run", ALGORITHM, "--", *arguments], env=installed,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr + done.stdout
    stages = ["Filtering", "Closed contours", "Fault closures", "Open contours", "Naming"]
    # Each ends its line; the bar's ticks so far stand before it, where qgis_process leaves them.
    named = [line for line in done.stdout.splitlines() if any(line.endswith(stage) for stage in stages)]
    assert [next(s for s in stages if line.endswith(s)) for line in named] == stages, done.stdout
    assert "100 - done." in done.stdout
