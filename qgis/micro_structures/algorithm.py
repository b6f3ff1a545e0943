"""The Processing algorithm "Find micro-structures".

It reads the surface band with GDAL, takes the contours and faults from QGIS
layers (reprojected to the raster's CRS with QGIS's own transform), runs the
analysis through the vqmicro Python package and writes one polygon layer per
list of results, with the fields and colours the vqmicro tool writes.
"""

import math
import os
import sys

from qgis.PyQt.QtCore import QVariant
from qgis.core import (
    QgsCoordinateTransform,
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingLayerPostProcessorInterface,
    QgsProcessingParameterBand,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
    QgsWkbTypes,
)


def import_vqmicro():
    """The vqmicro package: the copy the plugin's zip carries in ext/, else the installed one."""
    ext = os.path.join(os.path.dirname(__file__), "ext")
    if os.path.isdir(os.path.join(ext, "vqmicro")) and ext not in sys.path:
        sys.path.insert(0, ext)
    try:
        import vqmicro
    except ImportError as e:
        raise QgsProcessingException(
            "The vqmicro Python package is missing: install the plugin's full zip, or the package "
            "(pip install --no-build-isolation . in the VqMicroStructure sources). ({})".format(e))
    return vqmicro


# The six result lists: the package's attribute, the tool's layer name and the output's title.
RESULT_LISTS = [
    ("closed_positive", "closedPositive", "Closed-contour structures, positive class"),
    ("closed_negative", "closedNegative", "Closed-contour structures, negative class"),
    ("fault_positive", "faultPositive", "Closures against faults, positive class"),
    ("fault_negative", "faultNegative", "Closures against faults, negative class"),
    ("open_positive", "openPositive", "Noses on open contours, positive class"),
    ("open_negative", "openNegative", "Noses on open contours, negative class"),
]

# The stages run() reports, in order, for the overall progress bar.
STAGES = ["filtering", "closed contours", "fault closures", "open contours", "naming"]

Z_DIRECTIONS = ["down", "up"]


def output_name(attribute):
    return "OUTPUT_" + attribute.upper()


def qgis_field(name, dtype):
    kind = getattr(dtype, "kind", "O")
    if kind in "iu":
        return QgsField(name, QVariant.LongLong)
    if kind == "f":
        return QgsField(name, QVariant.Double)
    if kind == "b":
        return QgsField(name, QVariant.Bool)
    return QgsField(name, QVariant.String)


def qgis_value(value):
    """A cell of the result table as QGIS stores it: missing numbers become NULL."""
    if value is None:
        return None
    if hasattr(value, "item"):  # numpy scalar
        value = value.item()
    if isinstance(value, float) and math.isnan(value):
        return None
    return value


class ResultStyle(QgsProcessingLayerPostProcessorInterface):
    """Gives a result layer, once loaded, the tool's style for its list."""

    def __init__(self, qml):
        super().__init__()
        self.qml = qml

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        from qgis.PyQt.QtXml import QDomDocument
        document = QDomDocument()
        if layer is not None and document.setContent(self.qml):
            layer.importNamedStyle(document)
            layer.triggerRepaint()


class FindMicroStructures(QgsProcessingAlgorithm):
    SURFACE = "SURFACE"
    BAND = "BAND"
    CONTOURS = "CONTOURS"
    VALUE_FIELD = "VALUE_FIELD"
    INTERVAL = "INTERVAL"
    BASE = "BASE"
    FAULTS = "FAULTS"
    Z_POSITIVE = "Z_POSITIVE"
    THREADS = "THREADS"

    def __init__(self):
        super().__init__()
        self.styles = {}

    def createInstance(self):  # noqa: N802
        return FindMicroStructures()

    def name(self):
        return "findmicrostructures"

    def displayName(self):  # noqa: N802
        return "Find micro-structures"

    def group(self):
        return "Structure maps"

    def groupId(self):  # noqa: N802
        return "structuremaps"

    def shortHelpString(self):  # noqa: N802
        return ("Finds micro-structures on a structure map: small closed highs and lows outlined by closed "
                "contours, closures of contours against faults, and noses where open contours bend sharply. "
                "Give the surface raster and its contours (a line layer with the contour value in a field, or "
                "an interval at which the raster is contoured), and optionally the faults. Each list of "
                "results becomes a polygon layer with the structure's measures as fields.")

    # Parameters -----------------------------------------------------------------------------------

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer(self.SURFACE, "Surface raster"))
        self.addParameter(QgsProcessingParameterBand(self.BAND, "Band", 1, self.SURFACE))
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.CONTOURS, "Contours (leave empty to contour the raster at the interval)",
            [QgsProcessing.TypeVectorLine], optional=True))
        self.addParameter(QgsProcessingParameterField(
            self.VALUE_FIELD, "Contour value field (empty: chosen as the vqmicro tool does)",
            parentLayerParameterName=self.CONTOURS, type=QgsProcessingParameterField.Numeric, optional=True))
        interval = QgsProcessingParameterNumber(
            self.INTERVAL, "Contour interval (when no contour layer is given)",
            QgsProcessingParameterNumber.Double, optional=True, minValue=0.0)
        self.addParameter(interval)
        self.addParameter(QgsProcessingParameterNumber(
            self.BASE, "Contour base level", QgsProcessingParameterNumber.Double, 0.0))
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.FAULTS, "Faults", [QgsProcessing.TypeVectorLine], optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            self.Z_POSITIVE, "Surface values", ["depth (positive down)", "elevation (positive up)"],
            defaultValue=0))
        threads = QgsProcessingParameterNumber(
            self.THREADS, "Threads (0: all cores)", QgsProcessingParameterNumber.Integer, 0, minValue=0)
        self.addParameter(threads)

        vqmicro = import_vqmicro()
        for name, spec in self.analysis_parameters(vqmicro).items():
            self.addParameter(self.parameter_widget(name, spec))

        for attribute, layer, title in RESULT_LISTS:
            self.addParameter(QgsProcessingParameterFeatureSink(
                output_name(attribute), title, QgsProcessing.TypeVectorPolygon))

    @staticmethod
    def analysis_parameters(vqmicro):
        """snake_case name -> dict(default, unit, help, minimum), from the package's parameter table."""
        table = {}
        for entry in vqmicro.PARAMETERS:
            spec = entry._asdict() if hasattr(entry, "_asdict") else dict(
                zip(("name", "type", "default", "unit", "help"), entry))
            if not spec.get("hidden"):  # parameters that change nothing stay out of the dialog
                table[spec["name"]] = spec
        return table

    @staticmethod
    def parameter_widget(name, spec):
        default = spec.get("default")
        unit = spec.get("unit") or ""
        title = name.replace("_", " ").capitalize() + (" [{}]".format(unit) if unit else "")
        key = name.upper()
        if isinstance(default, bool):
            p = QgsProcessingParameterBoolean(key, title, default)
        else:
            kind = (QgsProcessingParameterNumber.Integer if isinstance(default, int)
                    else QgsProcessingParameterNumber.Double)
            p = QgsProcessingParameterNumber(key, title, kind, default)
            minimum = spec.get("minimum")
            if minimum is not None:
                p.setMinimum(minimum)
        if spec.get("help"):
            p.setHelp(spec["help"])
        p.setFlags(p.flags() | p.FlagAdvanced)
        return p

    # Running --------------------------------------------------------------------------------------

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        vqmicro = import_vqmicro()
        from osgeo import gdal

        raster = self.parameterAsRasterLayer(parameters, self.SURFACE, context)
        if raster is None:
            raise QgsProcessingException("No surface raster given")
        crs = raster.crs()
        dataset = gdal.Open(raster.source())
        if dataset is None:
            raise QgsProcessingException("GDAL cannot read the surface raster {}".format(raster.source()))
        band_number = self.parameterAsInt(parameters, self.BAND, context)
        if not 1 <= band_number <= dataset.RasterCount:
            raise QgsProcessingException("The raster has no band {}".format(band_number))
        band = dataset.GetRasterBand(band_number)
        z = band.ReadAsArray()
        nodata = band.GetNoDataValue()

        contours = self.parameterAsSource(parameters, self.CONTOURS, context)
        interval = None
        if parameters.get(self.INTERVAL) not in (None, ""):
            interval = self.parameterAsDouble(parameters, self.INTERVAL, context)
        if contours is None and not interval:
            raise QgsProcessingException("Give a contour layer, or an interval at which to contour the raster")
        value_field = self.parameterAsString(parameters, self.VALUE_FIELD, context) or None

        arguments = dict(
            crs=crs.toWkt(),
            base=self.parameterAsDouble(parameters, self.BASE, context),
            z_positive=Z_DIRECTIONS[self.parameterAsEnum(parameters, self.Z_POSITIVE, context)],
            progress=self.progress_reporter(feedback),
        )
        if nodata is not None:
            arguments["nodata"] = nodata
        threads = self.parameterAsInt(parameters, self.THREADS, context)
        if threads > 0:
            arguments["threads"] = threads
        if contours is not None:
            arguments["contours"] = self.line_table(contours, crs, context, feedback)
            arguments["value_field"] = value_field
        else:
            arguments["interval"] = interval
        faults = self.parameterAsSource(parameters, self.FAULTS, context)
        if faults is not None:
            arguments["faults"] = list(self.line_table(faults, crs, context, feedback).geometry)
        for name, spec in self.analysis_parameters(vqmicro).items():
            default = spec.get("default")
            key = name.upper()
            if isinstance(default, bool):
                arguments[name] = self.parameterAsBoolean(parameters, key, context)
            elif isinstance(default, int):
                arguments[name] = self.parameterAsInt(parameters, key, context)
            else:
                arguments[name] = self.parameterAsDouble(parameters, key, context)

        feedback.pushInfo("Analysing {} x {} nodes".format(dataset.RasterXSize, dataset.RasterYSize))
        cancelled = getattr(vqmicro, "Cancelled", ())
        try:
            result = vqmicro.find_structures(z, dataset.GetGeoTransform(), **arguments)
        except cancelled:
            result = None
        except (ValueError, TypeError, RuntimeError) as e:
            raise QgsProcessingException(str(e))
        if feedback.isCanceled() or result is None:
            feedback.pushInfo("Cancelled: nothing written")
            return {}
        return self.write_results(vqmicro, result, parameters, context, crs)

    @staticmethod
    def progress_reporter(feedback):
        """The package's progress callback feeding Processing's bar; False once Cancel is pressed."""
        current = {"stage": None}

        def report(stage, done, total):
            if stage != current["stage"]:
                current["stage"] = stage
                feedback.setProgressText(stage)
            index = STAGES.index(stage) if stage in STAGES else len(STAGES) - 1
            share = done / total if total else 1.0
            feedback.setProgress(100.0 * (index + share) / len(STAGES))
            return not feedback.isCanceled()

        return report

    @staticmethod
    def line_table(source, crs, context, feedback):
        """The lines of a feature source with their attributes, in the raster's CRS, as a GeoDataFrame."""
        import geopandas
        import shapely.wkb

        transform = None
        if source.sourceCrs().isValid() and crs.isValid() and source.sourceCrs() != crs:
            transform = QgsCoordinateTransform(source.sourceCrs(), crs, context.transformContext())
            feedback.pushInfo("Reprojecting {} to the raster's CRS {}".format(
                source.sourceName(), crs.authid() or crs.description()))
        names = [f.name() for f in source.fields()]
        rows, geometries = [], []
        for feature in source.getFeatures():
            if feedback.isCanceled():
                break
            geometry = QgsGeometry(feature.geometry())
            if geometry.isEmpty() or QgsWkbTypes.geometryType(geometry.wkbType()) != QgsWkbTypes.LineGeometry:
                continue
            if transform is not None:
                geometry.transform(transform)
            geometries.append(shapely.wkb.loads(bytes(geometry.asWkb())))
            rows.append({n: qgis_value(v) if not isinstance(v, QVariant) else None
                         for n, v in zip(names, feature.attributes())})
        return geopandas.GeoDataFrame(rows, columns=names, geometry=geometries, crs=crs.toWkt() or None)

    def write_results(self, vqmicro, result, parameters, context, crs):
        import shapely.wkb

        table = result.to_geodataframe()
        list_column = next(c for c in ("layer", "list") if c in table.columns)
        columns = [c for c in table.columns if c != table.geometry.name]
        fields = QgsFields()
        for c in columns:
            fields.append(qgis_field(c, table[c].dtype))
        style = getattr(vqmicro, "layer_style", None)

        outputs = {}
        for attribute, layer, title in RESULT_LISTS:
            key = output_name(attribute)
            sink, dest = self.parameterAsSink(parameters, key, context, fields, QgsWkbTypes.Polygon, crs)
            if sink is None:
                raise QgsProcessingException(self.invalidSinkError(parameters, key))
            rows = table[table[list_column] == layer]
            for values, geometry in zip(rows[columns].itertuples(index=False), rows.geometry):
                feature = QgsFeature(fields)
                feature.setGeometry(QgsGeometry.fromWkb(shapely.wkb.dumps(geometry)))
                feature.setAttributes([qgis_value(v) for v in values])
                sink.addFeature(feature, QgsFeatureSink.FastInsert)
            outputs[key] = dest
            if style is not None and context.willLoadLayerOnCompletion(dest):
                self.styles[dest] = ResultStyle(style(layer))
                context.layerToLoadOnCompletionDetails(dest).setPostProcessor(self.styles[dest])
        return outputs
