"""vqmicro.Result: the structures of one run, as shapely and GeoPandas
objects and as the tool's files."""

import os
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


def _polygon(xy):
    from shapely.geometry import Polygon

    return Polygon(xy) if len(xy) >= 3 else None


class Result:
    """The structures found by :func:`vqmicro.find_structures`.

    ``closed_positive``, ``closed_negative``, ``fault_positive``,
    ``fault_negative``, ``open_positive`` and ``open_negative`` are the
    library's six lists as :class:`StructureList` of shapely Polygons.
    :meth:`to_geodataframe` gives one row per structure with the fields the
    tool writes; :meth:`to_file` writes the tool's GeoPackage or CSV.
    """

    def __init__(self, analyser, crs):
        self._analyser = analyser
        self.crs = crs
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
        crest ... ``name``) and the outline as geometry, in the result's
        CRS. A measure a structure does not have is missing (NaN or <NA>)."""
        import geopandas
        import pandas

        names = [name for name, *_ in _core.structure_fields]
        rows = self._analyser.structure_rows()
        frame = pandas.DataFrame.from_records(rows, columns=names)
        for name, kind, *_ in _core.structure_fields:
            if kind == "integer":
                frame[name] = frame[name].astype("int64" if frame[name].notna().all() else "Int64")
            elif kind == "real":
                frame[name] = frame[name].astype("float64")
            else:
                frame[name] = frame[name].astype(object)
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

    def to_json(self):
        """The structures as the tool's --json writes them:
        ``{"structures": [{field: value, ...}, ...]}``."""
        return self._analyser.structures_json()

    def to_file(self, path):
        """Writes the structures as the tool does: ``.gpkg`` one polygon layer
        per list (``closedPositive`` ...) with its QGIS style, ``.csv`` the
        summary table. The file is written beside its place and renamed into it, so
        a failed write leaves an earlier file as it was. Other formats:
        ``to_geodataframe().to_file(path, driver=...)``."""
        path = os.fspath(path)
        extension = os.path.splitext(path)[1].lower()
        writers = {".gpkg": self._analyser.write_geopackage, ".csv": self._analyser.write_csv}
        if extension not in writers:
            raise ValueError(f"path: {path!r} is neither a .gpkg nor a .csv file; for other formats use "
                             "to_geodataframe().to_file()")
        directory = os.path.dirname(os.path.abspath(path))
        handle, staged = tempfile.mkstemp(prefix=".vqmicro-", suffix=extension, dir=directory)
        os.close(handle)
        os.unlink(staged)
        try:
            writers[extension](staged)
            os.replace(staged, path)
        finally:
            if os.path.exists(staged):
                os.unlink(staged)
