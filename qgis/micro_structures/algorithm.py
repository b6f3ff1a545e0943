"""The Processing algorithm "Find micro-structures".

It reads the surface band with GDAL, takes the contours and faults from QGIS
sources (reprojected to the raster's CRS with QGIS's own transform), runs the
analysis through the vqmicro Python package and writes one polygon layer per
result list, with the fields the vqmicro tool writes and, once loaded, the
tool's style for that list; with traps (on by default, as in the tool), two
layers more: each closure's trap at its spill level and the spill paths.
"""

import math
import os
import re
import sys

from qgis.PyQt.QtCore import QVariant
from qgis.PyQt.QtXml import QDomDocument
from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsFeature,
    QgsFeatureRequest,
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
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
    QgsWkbTypes,
)


def import_vqmicro():
    """The vqmicro package: the copy the plugin's zip carries in ext/, else an
    installed one. Raises ImportError when there is none."""
    ext = os.path.join(os.path.dirname(__file__), "ext")
    if os.path.isdir(os.path.join(ext, "vqmicro")) and ext not in sys.path:
        sys.path.insert(0, ext)
    import vqmicro
    return vqmicro


# The six result lists: the tool's layer name, the output's key and its title.
# Which of them hold the highs depends on the surface values (depth or
# elevation) and their sign: the titles say both, and a loaded layer is named
# by the relief_type of its structures ("Closed highs (positive class)").
RESULT_LISTS = [
    ("closedPositive", "CLOSED_POSITIVE", "Closed contours, positive class (highs on depths, lows on elevations)"),
    ("closedNegative", "CLOSED_NEGATIVE", "Closed contours, negative class (lows on depths, highs on elevations)"),
    ("faultPositive", "FAULT_POSITIVE", "Closures against faults, positive class (highs on depths, lows on elevations)"),
    ("faultNegative", "FAULT_NEGATIVE", "Closures against faults, negative class (lows on depths, highs on elevations)"),
    ("openPositive", "OPEN_POSITIVE", "Noses on open contours, positive class (highs on depths, lows on elevations)"),
    ("openNegative", "OPEN_NEGATIVE", "Noses on open contours, negative class (lows on depths, highs on elevations)"),
]

# The loaded layers' names by kind, with the relief of their structures.
KIND_NAMES = {"closed": "Closed contours", "fault": "Closures against faults", "open": "Noses on open contours"}
# The trap layers: the tool's layer name, the output's key, its title and its geometry.
TRAP_LAYERS = [
    ("traps", "TRAP_OUTLINES", "Traps at their spill level", "polygon"),
    ("spill_paths", "SPILL_PATHS", "Spill paths", "line"),
]

# The stages the analysis reports, in order: each takes an equal share of the bar.
STAGES = ["filtering", "closed contours", "fault closures", "open contours", "outlines", "rounded noses",
          "rounded nose outlines", "naming"]

# The choices of "Surface values"; the last, the default, takes what the raster says (its vertical CRS or
# metadata, as the tool reads it), else depth. Saved choices keep their index.
Z_DIRECTIONS = [("down", "Depth (values grow downwards)"), ("up", "Elevation (values grow upwards)"),
                (None, "As the raster's vertical CRS or metadata say, else depth")]

FIELD_TYPES = {"integer": QVariant.Int, "real": QVariant.Double, "text": QVariant.String}

# An argument a message of the package mentions: a name with an underscore
# (min_area) or a keyword with its "=" (interval=); quoted text is matched
# whole so that nothing in it is taken for one.
MENTIONED_ARGUMENT = re.compile(r"\"[^\"]*\"|(?<![\w'])'[^']*'"
                                r"|\b(?P<name>[a-z][a-z0-9]*(?:_[a-z0-9]+)+)\b=?|\b(?P<keyword>[a-z][a-z0-9]*)=")


def parameter_title(name, unit):
    title = name.replace("_", " ").capitalize()
    return "{} [{}]".format(title, unit) if unit else title


class ResultStyle(QgsProcessingLayerPostProcessorInterface):
    """Gives a result layer, once loaded into the project, the tool's style
    for its list in the colours of its structures' relief (warm for highs,
    cool for lows, as the tool's structures.gpkg styles it) and a name that
    says which they are.

    Processing loads the layers after the algorithm instance that ran is
    gone, so the styles are kept here. Each output gets one of its own:
    Processing takes the post-processor over and may delete it once the
    layer is loaded, so none is handed out twice."""

    kept = []

    def __init__(self, qml, name):
        super().__init__()
        self.qml = qml
        self.name = name

    @classmethod
    def of(cls, vqmicro, layer_name, relief=None):
        trap_title = next((title for name, _, title, _ in TRAP_LAYERS if name == layer_name), None)
        if trap_title is not None:
            style = cls(vqmicro.layer_style(layer_name), trap_title)
            cls.kept.append(style)
            return style
        kind = next(k for n, _, k, _ in vqmicro.LISTS if n == layer_name)
        library_class = "positive" if "Positive" in layer_name else "negative"
        name = "{}: {}s ({} class)".format(KIND_NAMES[kind], relief, library_class)
        style = cls(vqmicro.layer_style(layer_name, relief), name)
        cls.kept.append(style)
        return style

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802 (QGIS's name)
        document = QDomDocument()
        if layer is not None and document.setContent(self.qml):
            layer.importNamedStyle(document)
            layer.setName(self.name)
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
    MAX_AREA = "MAX_AREA"
    THREADS = "THREADS"
    PLAIN = "PLAIN"
    TRAPS = "TRAPS"
    FAULTS_SEAL = "FAULTS_SEAL"

    # The package's arguments by the parameter each comes from; every analyser
    # parameter and refinement is its own (min_area: MIN_AREA). What the package
    # raises names its arguments, and is reported in these parameters' names.
    ARGUMENTS = {
        "z": SURFACE, "transform": SURFACE, "nodata": SURFACE, "crs": SURFACE,
        "contours": CONTOURS, "value_field": VALUE_FIELD, "interval": INTERVAL, "base": BASE,
        "faults": FAULTS, "z_positive": Z_POSITIVE, "max_area": MAX_AREA, "threads": THREADS,
        "traps": TRAPS, "faults_seal": FAULTS_SEAL, "plain": PLAIN,
    }

    def __init__(self):
        super().__init__()
        try:
            self.vqmicro, self.missing = import_vqmicro(), None
        except ImportError as e:
            self.vqmicro, self.missing = None, str(e)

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

    def tags(self):
        return ["closure", "trap", "nose", "contour", "fault", "structure map", "high", "low"]

    def shortHelpString(self):  # noqa: N802
        text = ("Finds micro-structures on a structure map: small closed highs and lows outlined by closed "
                "contours, closures of contours against faults, and noses where open contours bend sharply.\n\n"
                "Give the surface raster and either its contours (a line layer with the contour value in a "
                "field, or in the z of 3D lines) or an interval at which the raster is contoured; faults are "
                "optional. Lines in another CRS are reprojected to the raster's. Each result list becomes a "
                "polygon layer in the raster's CRS, with the structures' measures as fields.\n\n"
                "Traps (on by default): each closed and fault structure's trap, filled from its crest until it "
                "spills, with its spill level and point, column height, trap area and volume and the structure "
                "it spills into as fields, and two layers more: the traps at their spill level and the spill "
                "paths. Faults seal unless 'Faults seal' is off.")
        if self.vqmicro is None:
            return text + "\n\nThe vqmicro Python package is missing: " + self.missing
        lines = ["{}: {}".format(parameter_title(p.name, p.unit), p.help) for p in self.analysis_parameters()]
        refinements = ["{}: {}".format(parameter_title(r.name, r.unit), r.help)
                       for r in self.vqmicro.REFINEMENT_PARAMETERS.values()]
        return (text + "\n\nAnalysis parameters (advanced):\n" + "\n".join(lines)
                + "\n\nRefinements of the results (advanced; on by default, as in the vqmicro tool; "
                "'No refinements' gives the analyser's own results):\n" + "\n".join(refinements))

    def canExecute(self):  # noqa: N802
        if self.vqmicro is None:
            return False, ("The vqmicro Python package is missing ({}): install the plugin's zip built by "
                           "`make qgis-plugin`, or the package itself.".format(self.missing))
        return True, ""

    # Parameters -----------------------------------------------------------------------------------

    def analysis_parameters(self):
        """The library's analyser parameters the user can change."""
        return [p for p in self.vqmicro.PARAMETERS.values() if not p.hidden]

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer(self.SURFACE, "Surface raster"))
        self.addParameter(QgsProcessingParameterBand(self.BAND, "Band", 1, self.SURFACE, optional=True))
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.CONTOURS, "Contours (leave empty to contour the raster at the interval)",
            [QgsProcessing.TypeVectorLine], optional=True))
        self.addParameter(QgsProcessingParameterField(
            self.VALUE_FIELD, "Contour value field (empty: chosen as the vqmicro tool does)",
            parentLayerParameterName=self.CONTOURS, optional=True))
        self.addParameter(QgsProcessingParameterNumber(
            self.INTERVAL, "Contour interval (instead of a contour layer)", QgsProcessingParameterNumber.Double,
            optional=True, minValue=0.0))
        self.addParameter(QgsProcessingParameterNumber(
            self.BASE, "Contour base level (with the interval)", QgsProcessingParameterNumber.Double, 0.0))
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.FAULTS, "Faults", [QgsProcessing.TypeVectorLine], optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            self.Z_POSITIVE, "Surface values", [title for _, title in Z_DIRECTIONS],
            defaultValue=len(Z_DIRECTIONS) - 1))
        self.addParameter(QgsProcessingParameterNumber(
            self.THREADS, "Threads (0: every core)", QgsProcessingParameterNumber.Integer, 0, minValue=0))
        traps = QgsProcessingParameterBoolean(self.TRAPS, "Traps: spill point, spill level, column height, "
                                              "trap area and volume, where each trap spills", True)
        traps.setHelp("measures each closure's trap, as the tool's --traps does; off, the lists' layers carry "
                      "the other fields only and the two trap layers are empty")
        self.addParameter(traps)
        seal = QgsProcessingParameterBoolean(self.FAULTS_SEAL, "Faults seal (barriers to the spill)", True)
        seal.setHelp("faults are barriers to the spill and the missing data along them seals, as the tool's "
                     "--faults-seal does; off, the spill crosses faults")
        self.addParameter(seal)

        if self.vqmicro is not None:
            for p in self.analysis_parameters():
                self.addParameter(self.parameter_definition(p))
            plain = QgsProcessingParameterBoolean(self.PLAIN, "No refinements (the analyser's own results)", False)
            plain.setHelp("turns every refinement below off, whatever its setting, as the tool's --plain does")
            plain.setFlags(plain.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
            self.addParameter(plain)
            for r in self.vqmicro.REFINEMENT_PARAMETERS.values():
                self.addParameter(self.refinement_definition(r))
        max_area = QgsProcessingParameterNumber(
            self.MAX_AREA, parameter_title("max_area", "map units²"), QgsProcessingParameterNumber.Double,
            optional=True, minValue=0.0)
        max_area.setHelp("structures enclosing more are dropped; empty keeps them all")
        max_area.setFlags(max_area.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(max_area)

        for _, key, title in RESULT_LISTS:
            self.addParameter(QgsProcessingParameterFeatureSink(
                key, title, QgsProcessing.TypeVectorPolygon, optional=True, createByDefault=True))
        for _, key, title, geometry in TRAP_LAYERS:
            kind = QgsProcessing.TypeVectorPolygon if geometry == "polygon" else QgsProcessing.TypeVectorLine
            self.addParameter(QgsProcessingParameterFeatureSink(key, title, kind, optional=True, createByDefault=True))

    @staticmethod
    def parameter_definition(p):
        """An advanced parameter of the dialog for one analyser parameter, with its default and unit."""
        key, title = p.name.upper(), parameter_title(p.name, p.unit)
        if p.type == "bool":
            definition = QgsProcessingParameterBoolean(key, title, p.default)
        else:
            kind = QgsProcessingParameterNumber.Integer if p.type == "int" else QgsProcessingParameterNumber.Double
            definition = QgsProcessingParameterNumber(key, title, kind, p.default)
            if p.minimum is not None:
                definition.setMinimum(p.minimum)
        definition.setHelp(p.help if p.minimum_included or p.type == "bool"
                           else "{} (greater than {:g})".format(p.help, p.minimum))
        definition.setFlags(definition.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        return definition

    def refinement_definition(self, r):
        """An advanced parameter of the dialog for one refinement, with the tool's default."""
        minimum = None if r.type == "bool" else 0.0
        return self.parameter_definition(self.vqmicro.Parameter(r.name, r.type, r.default, r.unit, r.help, minimum,
                                                                True, False))

    # Running --------------------------------------------------------------------------------------

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        ok, message = self.canExecute()
        if not ok:
            raise QgsProcessingException(message)
        raster = self.parameterAsRasterLayer(parameters, self.SURFACE, context)
        if raster is None:
            raise QgsProcessingException("No surface raster given")
        crs = raster.crs()
        band = self.parameterAsInt(parameters, self.BAND, context)
        surface = self.read_surface(raster, band)
        z_positive = self.z_direction(Z_DIRECTIONS[self.parameterAsEnum(parameters, self.Z_POSITIVE, context)][0],
                                      self.vqmicro.z_direction(surface, band), feedback)

        contours = self.parameterAsSource(parameters, self.CONTOURS, context)
        interval = None
        if parameters.get(self.INTERVAL) is not None:
            interval = self.parameterAsDouble(parameters, self.INTERVAL, context)
        if contours is None and not interval:
            raise QgsProcessingException("Give a contour layer, or an interval at which to contour the raster")
        if contours is not None and interval is not None:
            raise QgsProcessingException("Give either a contour layer or an interval to contour the raster, "
                                         "not both")
        arguments = dict(
            crs=crs.toWkt(QgsCoordinateReferenceSystem.WKT_PREFERRED) if crs.isValid() else None,
            z_positive=z_positive,
            band=band,
            progress=self.progress_reporter(feedback),
        )
        if contours is not None:
            arguments["contours"] = self.line_frame(contours, crs, context, feedback)
            arguments["value_field"] = self.parameterAsString(parameters, self.VALUE_FIELD, context) or None
        else:
            arguments["interval"] = interval
            arguments["base"] = self.parameterAsDouble(parameters, self.BASE, context)
        faults = self.parameterAsSource(parameters, self.FAULTS, context)
        if faults is not None:
            arguments["faults"] = self.line_frame(faults, crs, context, feedback, attributes=False)
        arguments["traps"] = self.parameterAsBoolean(parameters, self.TRAPS, context)
        arguments["faults_seal"] = self.parameterAsBoolean(parameters, self.FAULTS_SEAL, context)
        if parameters.get(self.MAX_AREA) is not None:
            arguments["max_area"] = self.parameterAsDouble(parameters, self.MAX_AREA, context)
        for p in self.analysis_parameters():
            as_value = {"bool": self.parameterAsBoolean, "int": self.parameterAsInt}.get(p.type, self.parameterAsDouble)
            arguments[p.name] = as_value(parameters, p.name.upper(), context)
        if self.parameterAsBoolean(parameters, self.PLAIN, context):
            arguments["plain"] = True
        else:
            for r in self.vqmicro.REFINEMENT_PARAMETERS.values():
                as_value = self.parameterAsBoolean if r.type == "bool" else self.parameterAsDouble
                arguments[r.name] = as_value(parameters, r.name.upper(), context)
        if feedback.isCanceled():
            return {}

        feedback.pushInfo("Analysing {} x {} nodes".format(surface.RasterXSize, surface.RasterYSize))
        result = self.find_structures(surface, None, arguments, self.parameterAsInt(parameters, self.THREADS, context))
        if result is None:
            feedback.pushInfo("Cancelled: no layer written")
            return {}
        return self.write_results(result, parameters, context, crs)

    def find_structures(self, z, transform, arguments, threads):
        """The package's result, or None when cancelled. A thread count is the
        process's thread pool size: it is restored afterwards, since QGIS
        renders with the same pool."""
        previous = self.vqmicro.threads()
        try:
            if threads > 0:
                self.vqmicro.set_threads(threads)
            return self.vqmicro.find_structures(z, transform, **arguments)
        except self.vqmicro.Cancelled:
            return None
        except (ValueError, TypeError, RuntimeError) as e:
            # Raised once: Processing reports the exception itself.
            raise QgsProcessingException(self.in_parameter_names(str(e))) from None
        finally:
            self.vqmicro.set_threads(previous)

    def in_parameter_names(self, message):
        """A message of the package in the algorithm's words: its subject
        ("min_area: 0 is out of range") and the arguments it mentions (a
        keyword with its "=", or a name with an underscore: "is below
        min_area 100", "name one with value_field=") become the parameters
        they come from, "Min area [map units²] (MIN_AREA)". Quoted text, a
        field's or a file's name, is left as it is."""
        arguments = dict(self.ARGUMENTS)
        arguments.update((p.name, p.name.upper()) for p in self.analysis_parameters())
        arguments.update((r.name, r.name.upper()) for r in self.vqmicro.REFINEMENT_PARAMETERS.values())

        def parameter(name):
            key = arguments[name]
            # The description without its explanation: "Contour interval (instead of …)".
            title = re.split(r" \(|: ", self.parameterDefinition(key).description(), maxsplit=1)[0]
            return "{} ({})".format(title, key)

        def mention(match):
            name = match.group("name") or match.group("keyword")
            return parameter(name) if name in arguments else match.group(0)

        subject, colon, rest = message.partition(": ")
        if not (colon and subject in arguments):
            subject, colon, rest = "", "", message
        rest = MENTIONED_ARGUMENT.sub(mention, rest)
        # The package calls the contours the algorithm hands it a frame.
        rest = rest.replace("the contour frame", "the contour layer")
        return (parameter(subject) + colon if subject else "") + rest

    @staticmethod
    def z_direction(chosen, said, feedback):
        """The direction of the surface values: the one chosen, else what the raster
        says (``said``: ("down" or "up", where it says it), or None), else depth;
        the log says which, and warns when the choice goes against the raster."""
        words = {"down": "depth, positive down", "up": "elevation, positive up"}
        if chosen is None:
            z_positive = said[0] if said else "down"
            feedback.pushInfo("Surface values: {} ({})".format(
                words[z_positive], "taken from " + said[1] if said else "the raster says nothing: the default"))
            return z_positive
        if said and said[0] != chosen:
            feedback.pushWarning("Surface values: {} as chosen, but {} says {}".format(
                words[chosen], said[1], words[said[0]]))
        return chosen

    @staticmethod
    def read_surface(raster, band_number):
        """The raster as a GDAL dataset that has the band; the package reads the
        band from it with its geotransform, nodata, scale and offset, as the
        tool does."""
        from osgeo import gdal

        if raster.providerType() != "gdal":
            raise QgsProcessingException("The surface raster must be a file GDAL reads (this one comes from the "
                                         "{} provider)".format(raster.providerType()))
        dataset = gdal.Open(raster.source())
        if dataset is None:
            raise QgsProcessingException("GDAL cannot read the surface raster {}".format(raster.source()))
        if not 1 <= band_number <= dataset.RasterCount:
            raise QgsProcessingException("The surface raster has no band {} (it has {})".format(
                band_number, dataset.RasterCount))
        return dataset

    @staticmethod
    def progress_reporter(feedback):
        """The package's progress callback feeding Processing's bar; it
        answers False once Cancel is pressed, which stops the run.

        Each stage is named once, as the progress text: the dialog shows it
        over the bar and in the log, qgis_process prints it on a line of its
        own (after the bar's ticks so far, which it leaves on their line). A
        pushInfo of the same name would put each stage twice in both."""
        current = {"stage": None}

        def report(stage, done, total):
            if stage != current["stage"]:
                current["stage"] = stage
                feedback.setProgressText(stage.capitalize())
            index = STAGES.index(stage) if stage in STAGES else len(STAGES) - 1
            share = done / total if total else 1.0
            feedback.setProgress(100.0 * (index + share) / len(STAGES))
            return not feedback.isCanceled()

        return report

    @staticmethod
    def line_frame(source, crs, context, feedback, attributes=True):
        """The lines of a feature source in the raster's CRS, reprojected with
        QGIS's transform, as a GeoDataFrame carrying the source's fields with
        their types (the value-field rule reads them)."""
        import geopandas
        import pandas
        import shapely.wkb

        request = QgsFeatureRequest()
        if crs.isValid() and source.sourceCrs().isValid() and source.sourceCrs() != crs:
            request.setDestinationCrs(crs, context.transformContext())
            feedback.pushInfo("Reprojecting {} from {} to the raster's CRS {}".format(
                source.sourceName(), source.sourceCrs().authid(), crs.authid() or crs.description()))
        if not attributes:
            request.setNoAttributes()
        fields = source.fields() if attributes else QgsFields()
        columns = {f.name(): [] for f in fields}
        geometries = []
        for feature in source.getFeatures(request):
            if feedback.isCanceled():
                break
            geometry = feature.geometry()
            if geometry.isEmpty() or QgsWkbTypes.geometryType(geometry.wkbType()) != QgsWkbTypes.LineGeometry:
                continue
            geometries.append(shapely.wkb.loads(bytes(geometry.asWkb())))
            for f, value in zip(fields, feature.attributes()):
                columns[f.name()].append(None if isinstance(value, QVariant) else value)
        frame = {}
        for f in fields:
            values = columns[f.name()]
            if f.isNumeric() and f.type() in (QVariant.Int, QVariant.UInt, QVariant.LongLong, QVariant.ULongLong):
                frame[f.name()] = pandas.array(values, dtype="Int64")
            elif f.isNumeric():
                frame[f.name()] = pandas.array([math.nan if v is None else float(v) for v in values], dtype="float64")
            else:
                frame[f.name()] = pandas.array(values, dtype=object)
        return geopandas.GeoDataFrame(frame, geometry=geometries)

    def write_results(self, result, parameters, context, crs):
        """One sink per list, with every field of the tool's layers; the tool's style goes with each layer
        Processing loads. With traps, the traps and the spill paths too."""
        table = result.to_geodataframe()
        kinds = dict((name, kind) for name, kind, *_ in self.vqmicro.FIELDS)
        names = [name for name in table.columns if name in kinds]
        fields = QgsFields()
        for name in names:
            fields.append(QgsField(name, FIELD_TYPES[kinds[name]]))

        outputs = {}
        reliefs = result.layer_reliefs()
        for layer_name, key, _ in RESULT_LISTS:
            sink, dest = self.parameterAsSink(parameters, key, context, fields, QgsWkbTypes.Polygon, crs)
            if sink is None:
                continue  # the user skipped this list
            rows = table[table["list"] == layer_name]
            values = rows[names].astype(object)
            values = values.where(values.notna(), None)  # a measure a structure lacks is NULL
            for record, polygon in zip(values.itertuples(index=False), rows.geometry):
                feature = QgsFeature(fields)
                if polygon is not None:
                    geometry = QgsGeometry()
                    geometry.fromWkb(polygon.wkb)
                    feature.setGeometry(geometry)
                feature.setAttributes(list(record))
                if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
                    raise QgsProcessingException(self.writeFeatureError(sink, parameters, key))
            outputs[key] = dest
            if context.willLoadLayerOnCompletion(dest):
                context.layerToLoadOnCompletionDetails(dest).setPostProcessor(
                    ResultStyle.of(self.vqmicro, layer_name, reliefs[layer_name]))
        # Without traps the two layers are written empty.
        for layer_name, key, frame, kind in (("traps", "TRAP_OUTLINES", result.traps(), QgsWkbTypes.MultiPolygon),
                                             ("spill_paths", "SPILL_PATHS", result.spill_paths(),
                                              QgsWkbTypes.LineString)):
            dest = self.write_frame(frame, parameters, context, crs, key, kind)
            if dest is None:
                continue
            outputs[key] = dest
            if context.willLoadLayerOnCompletion(dest):
                context.layerToLoadOnCompletionDetails(dest).setPostProcessor(ResultStyle.of(self.vqmicro, layer_name))
        return outputs

    def write_frame(self, frame, parameters, context, crs, key, wkb_type):
        """The rows of a trap layer into its sink, with the fields of the tool's layer; None when the
        user skipped it."""
        layer_fields = [(name, kind) for name, kind, *_ in self.vqmicro.TRAP_LAYER_FIELDS]
        fields = QgsFields()
        for name, kind in layer_fields:
            fields.append(QgsField(name, FIELD_TYPES[kind]))
        sink, dest = self.parameterAsSink(parameters, key, context, fields, wkb_type, crs)
        if sink is None:
            return None
        values = frame[[name for name, _ in layer_fields]].astype(object)
        values = values.where(values.notna(), None)
        for record, shape in zip(values.itertuples(index=False), frame.geometry):
            feature = QgsFeature(fields)
            geometry = QgsGeometry()
            geometry.fromWkb(shape.wkb)
            feature.setGeometry(geometry)
            feature.setAttributes(list(record))
            if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
                raise QgsProcessingException(self.writeFeatureError(sink, parameters, key))
        return dest
