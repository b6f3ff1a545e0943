"""vqmicro.Result: the structures of one run, as shapely and GeoPandas
objects and as the tool's files."""

import os
import shutil
import tempfile

from . import _core
from .analyser import _LIST_ATTRIBUTES, LISTS


class StructureList(list):
    """One of the six result lists: shapely Polygons, with ``names`` (each
    structure's name with its measures, in the same order) and ``name``,
    the list's own name ("closedPositive")."""

    def __init__(self, name, polygons, names):
        super().__init__(polygons)
        self.name = name
        self.names = list(names)

    def __repr__(self):
        return f"<StructureList {self.name}: {len(self)} structures>"


def _frame(fields, rows):
    """The rows as a data frame of the fields' columns and types; a value a
    row lacks is missing (NaN or <NA>)."""
    import pandas

    frame = pandas.DataFrame.from_records(rows, columns=[name for name, *_ in fields])
    for name, kind, *_ in fields:
        if kind == "integer":
            frame[name] = frame[name].astype("int64" if frame[name].notna().all() else "Int64")
        elif kind == "real":
            frame[name] = frame[name].astype("float64")
        else:
            frame[name] = frame[name].astype(object)
    return frame


def _polygon(xy):
    from shapely.geometry import Polygon

    return Polygon(xy) if len(xy) >= 3 else None


class Result:
    """The structures found by :func:`vqmicro.find_structures`.

    ``closed_positive``, ``closed_negative``, ``fault_positive``,
    ``fault_negative``, ``open_positive`` and ``open_negative`` are the
    library's six lists as :class:`StructureList` of shapely Polygons.
    :meth:`to_geodataframe` gives one row per structure with the fields the
    tool writes; :meth:`to_file` writes the tool's GeoPackage or CSV, or
    one layer in any vector format OGR writes. ``crs`` is a pyproj CRS;
    ``z_positive`` and ``z_positive_source`` say how the values were read.
    """

    def __init__(self, analyser, crs_wkt, z_positive_source):
        from pyproj import CRS

        self._analyser = analyser
        #: The map's spatial reference as a pyproj CRS, as GeoPandas' ``crs``; None when it has none.
        self.crs = CRS.from_wkt(crs_wkt) if crs_wkt else None
        #: "down" or "up": how the measures read the grid's values (which structures are highs).
        self.z_positive = analyser.z_positive
        #: Where ``z_positive`` came from: "the z_positive argument", "the default", or what the
        #: raster or the CRS says it in ("the grid's vertical CRS (MSL height)", "the band's
        #: metadata item positive=up" ...).
        self.z_positive_source = z_positive_source
        for index, attribute in enumerate(_LIST_ATTRIBUTES):
            outlines = analyser.outlines(index)
            setattr(self, attribute, StructureList(LISTS[index][0], [_polygon(xy) for _, xy in outlines],
                                                   [name for name, _ in outlines]))

    @property
    def lists(self):
        """The six lists by their names ("closedPositive" ...)."""
        return {getattr(self, a).name: getattr(self, a) for a in _LIST_ATTRIBUTES}

    def __len__(self):
        return sum(len(getattr(self, a)) for a in _LIST_ATTRIBUTES)

    def __repr__(self):
        counts = ", ".join(f"{a} {len(getattr(self, a))}" for a in _LIST_ATTRIBUTES)
        return f"<vqmicro.Result: {len(self)} structures ({counts})>"

    def to_geodataframe(self):
        """One row per structure, list by list, with every field of the
        tool's GeoPackage, CSV and JSON (``FIELDS``: ``list``, the tool's
        layer name, ``kind``, ``relief_type``, ``area``, ``relief``, the
        crest ... ``name``, then with traps ``spill_level`` ...
        ``spills_into``) and the outline as geometry, in the result's CRS. A
        measure a structure does not have is missing (NaN or <NA>)."""
        import geopandas

        frame = _frame(self._analyser.output_fields(), self._analyser.structure_rows())
        geometry = [polygon for attribute in _LIST_ATTRIBUTES for polygon in getattr(self, attribute)]
        return geopandas.GeoDataFrame(frame, geometry=geopandas.GeoSeries(geometry), crs=self.crs)

    @property
    def report(self):
        """What the run's filters and refinements removed and added, as
        counts by key ("structures_outside_relief": structures whose relief
        lay outside min_relief ... max_relief, in grid units; ...), in the
        order the run applies them, as the tool's --json "report" holds
        them."""
        return {key: count for key, _, count in self._analyser.run_report()}

    def report_lines(self):
        """The report as the tool's console words it: one line for each
        count that is not 0."""
        return [f"{count} {what}" for _, what, count in self._analyser.run_report() if count]

    def layer_reliefs(self):
        """{list name: "high" or "low"}: how each list's layer is coloured,
        by the relief_type of most of its structures (a list without any as
        the others say), as in the tool's structures.gpkg and picture."""
        rows = [(row[0], row[3]) for row in self._analyser.structure_rows()]
        highs = {name: [kind == "high" for lst, kind in rows if lst == name] for name in self.lists}
        as_depth = [kind == "high" for lst, kind in rows if "Positive" in lst] + [
            kind == "low" for lst, kind in rows if "Negative" in lst]
        depth = sum(as_depth) >= len(as_depth) - sum(as_depth)
        reliefs = {}
        for name, flags in highs.items():
            high = sum(flags) >= len(flags) - sum(flags) if flags else ("Positive" in name) == depth
            reliefs[name] = "high" if high else "low"
        return reliefs

    @property
    def has_traps(self):
        """Whether the run measured the closures' traps (``traps=True``)."""
        return any(name == "spill_level" for name, *_ in self._analyser.output_fields())

    def traps(self):
        """Each closure's trap at its spill level as a GeoDataFrame of
        MultiPolygons (the grid cells of its nodes, merged), with the
        fields of structures.gpkg's layer ``traps``: its structure's
        ``list``, ``list_index`` and ``name``, and its trap's measures.
        Empty when the run measured no traps."""
        from shapely.geometry import MultiPolygon, Polygon

        shapes = self._analyser.trap_shapes()
        geometry = [MultiPolygon([Polygon(rings[0], rings[1:]) for rings in polygons]) for _, polygons, _ in shapes]
        return self._trap_frame([values for values, _, _ in shapes], geometry)

    def spill_paths(self):
        """From each spill point along the steepest way up the trap it spills
        into, to that trap's crest (or out of the map), as a GeoDataFrame of
        LineStrings with the fields of structures.gpkg's layer
        ``spill_paths``. Traps that never spill have none."""
        from shapely.geometry import LineString

        shapes = [shape for shape in self._analyser.trap_shapes() if len(shape[2]) >= 2]
        return self._trap_frame([values for values, _, _ in shapes], [LineString(path) for _, _, path in shapes])

    def _trap_frame(self, rows, geometry):
        import geopandas

        frame = _frame(_core.trap_layer_fields, rows)
        return geopandas.GeoDataFrame(frame, geometry=geopandas.GeoSeries(geometry), crs=self.crs)

    def to_json(self):
        """The structures as the tool's --json writes them:
        ``{"structures": [{field: value, ...}, ...]}``."""
        return self._analyser.structures_json()

    def to_file(self, path, layer=None):
        """Writes the structures in the format of the path's extension.

        ``.gpkg``: the tool's structures.gpkg, one polygon layer per list
        (``closedPositive`` ...) with its QGIS style, and with traps the
        layers ``traps`` and ``spill_paths``. ``.csv``: the tool's
        summary.csv. Any other vector format OGR writes by extension
        (``.shp``, ``.geojson``, ``.fgb`` ...) holds one layer, written by
        GeoPandas as ``GeoDataFrame.to_file`` writes it: ``layer`` picks it,
        ``"structures"`` (the default: every structure, as
        :meth:`to_geodataframe`), a list's name (``"closedPositive"`` ...:
        its rows only), ``"traps"`` or ``"spill_paths"``. A shapefile cuts
        the field names to 10 characters.

        The file (with a shapefile's side files) is written beside its place
        and renamed into it, so a failed write leaves an earlier file as it
        was."""
        path = os.fspath(path)
        lowered = os.path.basename(path).lower()
        own = {".gpkg": self._analyser.write_geopackage, ".csv": self._analyser.write_csv}
        extension = os.path.splitext(lowered)[1]
        if extension in own:
            if layer is not None:
                raise ValueError(f"layer: a {extension} file is the tool's and holds every layer; layer= picks "
                                 "the one layer of a single-layer format (.shp, .geojson ...)")
            write = own[extension]
        else:
            drivers = _vector_drivers()
            matches = [(ending, driver) for ending, driver in drivers.items() if lowered.endswith(ending)]
            if not matches:
                endings = ", ".join(sorted(set(own) | set(drivers)))
                raise ValueError(f"path: {path!r} has no extension of a vector format written here ({endings})")
            extension, driver = max(matches, key=lambda match: len(match[0]))
            frame = self._layer_frame("structures" if layer is None else layer)

            def write(staged):
                frame.to_file(staged, driver=driver)

        directory = os.path.dirname(os.path.abspath(path))
        staging = tempfile.mkdtemp(prefix=".vqmicro-", dir=directory)
        try:
            write(os.path.join(staging, os.path.basename(path)))
            for entry in sorted(os.listdir(staging)):
                target = os.path.join(directory, entry)
                if os.path.isdir(target) and not os.path.islink(target):
                    shutil.rmtree(target)  # a format that is a folder (.gdb) replaces the earlier folder
                os.replace(os.path.join(staging, entry), target)
        finally:
            shutil.rmtree(staging, ignore_errors=True)

    def _layer_frame(self, layer):
        """The GeoDataFrame of one layer: "structures", a list's name, "traps" or "spill_paths"."""
        if layer == "traps":
            return self.traps()
        if layer == "spill_paths":
            return self.spill_paths()
        frame = self.to_geodataframe()
        if layer == "structures":
            return frame
        if layer in self.lists:
            return frame[frame["list"] == layer].reset_index(drop=True)
        raise ValueError(f"layer: {layer!r} is none of structures, {', '.join(self.lists)}, traps and spill_paths")


# Side files of a shapefile and of a MIF file: written alone, they hold no outlines.
_SIDE_FILES = (".dbf", ".mid")


def _vector_drivers():
    """{".ext": OGR driver name} of the vector formats OGR creates by file
    extension with text, integer and real fields, and GeoPandas writes (its
    engine's drivers that write); the tool's own .gpkg and .csv aside."""
    import fiona
    from osgeo import gdal

    drivers = {}
    for index in range(gdal.GetDriverCount()):
        driver = gdal.GetDriver(index)
        metadata = driver.GetMetadata() or {}
        if (metadata.get(gdal.DCAP_VECTOR) != "YES" or metadata.get(gdal.DCAP_CREATE) != "YES"
                or metadata.get(gdal.DCAP_RASTER) == "YES"):
            continue
        if not {"Integer", "Real", "String"} <= set((metadata.get(gdal.DMD_CREATIONFIELDDATATYPES) or "").split()):
            continue
        if "w" not in fiona.supported_drivers.get(driver.ShortName, ""):
            continue
        for ending in (metadata.get(gdal.DMD_EXTENSIONS) or metadata.get(gdal.DMD_EXTENSION) or "").split():
            drivers.setdefault("." + ending.lower(), driver.ShortName)
    for ending in (".gpkg", ".csv") + _SIDE_FILES:
        drivers.pop(ending, None)
    return drivers
