"""QGIS applies the default style structures.gpkg holds for each layer: runs
vqmicro on the sample map, loads the six layers as QGIS does and compares each
layer's symbol with the picture's colours. Usage: check_layer_styles_qgis.py VQMICRO SCRATCH"""
import os
import shutil
import subprocess
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from qgis.core import QgsApplication, QgsVectorLayer  # noqa: E402

tool, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
subprocess.run([tool, "sample", "--out", scratch + "/sample"], check=True, stdout=subprocess.DEVNULL)
subprocess.run([tool, "run", "--grid", scratch + "/sample/surface.zgk", "--contours", scratch + "/sample/contours.txt",
                "--find-open-structures", "false", "-q", "--out", scratch + "/out"], check=True)

# The picture's colours: fill with alpha, outline, and whether it is dashed.
expected = {
    "closedPositive": ((215, 48, 39, 150), (150, 20, 15, 255), False),
    "closedNegative": ((69, 117, 180, 150), (25, 60, 130, 255), False),
    "faultPositive": ((244, 109, 67, 140), (170, 60, 20, 255), False),
    "faultNegative": ((116, 173, 209, 150), (40, 100, 150, 255), False),
    "openPositive": ((253, 174, 97, 150), (190, 110, 20, 255), True),
    "openNegative": ((171, 217, 233, 170), (60, 130, 170, 255), True),
}
app = QgsApplication([], False)
app.initQgis()
failures = []
for name, (fill, line, dashed) in expected.items():
    layer = QgsVectorLayer(scratch + "/out/structures.gpkg|layername=" + name, name, "ogr")
    if not layer.isValid():
        failures.append(name + ": not a valid layer")
        continue
    symbol = layer.renderer().symbol()
    stroke = symbol.symbolLayer(0)
    got = (symbol.color().getRgb(), stroke.strokeColor().getRgb(), stroke.strokeStyle() == 2)  # Qt::DashLine
    if got != (fill, line, dashed):
        failures.append("%s: style %s, expected %s" % (name, got, (fill, line, dashed)))
    del stroke, symbol, layer
app.exitQgis()
print("\n".join(failures))
sys.stdout.flush()
# QGIS's bindings may crash in the interpreter's own teardown; the verdict is in.
os._exit(1 if failures else 0)
