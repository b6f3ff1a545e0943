"""The pictures of docs/qgis.md, made in a headless QGIS: the dialog of
"Find micro-structures" with the sample map loaded, and its result over the
surface and the contours.

    vqmicro sample --out sample/
    QT_QPA_PLATFORM=offscreen /usr/bin/python3 docs/qgis-screenshots.py sample/ docs/

The plugin is taken from qgis/ beside this folder; vqmicro must import
(PYTHONPATH=<build>/python, or an installed package).
"""

import io
import os
import sys

from PIL import Image
from qgis.core import (
    QgsApplication,
    QgsColorRampShader,
    QgsGradientColorRamp,
    QgsMapRendererSequentialJob,
    QgsMapSettings,
    QgsProcessingContext,
    QgsProcessingFeedback,
    QgsProject,
    QgsRasterLayer,
    QgsSingleBandPseudoColorRenderer,
    QgsRasterShader,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QBuffer, QByteArray, QIODevice, QSize
from qgis.PyQt.QtGui import QColor

sample, pictures = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))



def save(image, name):
    """A small PNG of a QImage: 128 colours."""
    data = QByteArray()
    buffer = QBuffer(data)
    buffer.open(QIODevice.WriteOnly)
    image.save(buffer, "PNG")
    picture = Image.open(io.BytesIO(bytes(data))).convert("RGB").quantize(128, method=Image.Quantize.FASTOCTREE)
    picture.save(os.path.join(pictures, name), optimize=True)


app = QgsApplication([], True)
app.initQgis()
sys.path[:0] = ["/usr/share/qgis/python/plugins", os.path.join(root, "qgis")]
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import micro_structures  # noqa: E402

plugin = micro_structures.classFactory(None)
plugin.initProcessing()
import processing  # noqa: E402
from processing.gui.AlgorithmDialog import AlgorithmDialog  # noqa: E402

project = QgsProject.instance()
surface = QgsRasterLayer(os.path.join(sample, "surface.tif"), "surface")
contours = QgsVectorLayer(os.path.join(sample, "contours.gpkg"), "contours")
faults = QgsVectorLayer(os.path.join(sample, "faults.gpkg"), "faults")
project.addMapLayers([surface, contours, faults])

# The dialog, with the sample's layers chosen as a user picks them.
algorithm = QgsApplication.processingRegistry().createAlgorithmById("microstructures:findmicrostructures")
dialog = AlgorithmDialog(algorithm)
dialog.setParameters({"SURFACE": surface.id(), "CONTOURS": contours.id(), "FAULTS": faults.id()})
dialog.resize(900, 640)
dialog.show()
app.processEvents()
save(dialog.grab().toImage(), "qgis-dialog.png")
dialog.close()

# The result as the dialog loads it, over the surface and its contours.
context = QgsProcessingContext()
context.setProject(project)
outputs = [o.name() for o in algorithm.destinationParameterDefinitions()]
result = processing.runAndLoadResults(
    "microstructures:findmicrostructures",
    {"SURFACE": surface.id(), "CONTOURS": contours.id(), "FAULTS": faults.id(),
     **{o: "TEMPORARY_OUTPUT" for o in outputs}},
    feedback=QgsProcessingFeedback(), context=context)

statistics = surface.dataProvider().bandStatistics(1)
ramp = QgsGradientColorRamp(QColor(250, 250, 240), QColor(150, 170, 190))
shader = QgsColorRampShader(statistics.minimumValue, statistics.maximumValue, ramp)
shader.classifyColorRamp(8)
raster_shader = QgsRasterShader()
raster_shader.setRasterShaderFunction(shader)
surface.setRenderer(QgsSingleBandPseudoColorRenderer(surface.dataProvider(), 1, raster_shader))
contours.renderer().symbol().setColor(QColor(90, 90, 90))
contours.renderer().symbol().setWidth(0.2)
faults.renderer().symbol().setColor(QColor(0, 0, 0))
faults.renderer().symbol().setWidth(0.6)

settings = QgsMapSettings()
settings.setLayers([project.mapLayer(result[o]) for o in outputs] + [faults, contours, surface])
settings.setDestinationCrs(surface.crs())
settings.setExtent(surface.extent())
settings.setOutputSize(QSize(800, 567))
settings.setBackgroundColor(QColor(255, 255, 255))
job = QgsMapRendererSequentialJob(settings)
job.start()
job.waitForFinished()
save(job.renderedImage(), "qgis-result.png")

plugin.unload()
project.clear()
app.exitQgis()
