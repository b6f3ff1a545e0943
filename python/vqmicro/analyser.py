"""vqmicro.Analyser: the library's analyser for hosts that want its own API."""

from . import _core, _inputs

#: The six result lists in the analyser's order: (name, prefix, kind, class).
LISTS = tuple(_core.result_lists)

_LIST_ATTRIBUTES = tuple(
    "".join("_" + c.lower() if c.isupper() else c for c in name) for name, *_ in LISTS)


class Analyser(_core.CoreAnalyser):
    """The analyser of the VqMicroStructure library.

    Its twenty parameters are attributes under their snake_case names
    (``min_area``, ``bend_angle`` ...), checked when set. Give the grid with
    :meth:`set_grid`, the contours with :meth:`set_contours` (or generate them
    with :meth:`contour`), the faults with :meth:`set_faults`, then call
    :meth:`run`. The six result lists (``closed_positive`` ...) hold
    ``(name, xy)`` pairs: each structure's name with its measures and its
    outline as an n x 2 array of x, y.

    The inputs stay with the analyser, so it runs again after a parameter
    changes. :meth:`run` releases the GIL; an analyser runs on one thread at
    a time (changing it while it runs raises RuntimeError).

    ``traps`` (True by default, as in the tool) measures each closure's trap
    after the structures, ``faults_seal`` (True) makes the faults barriers
    to the spill; both are checked to be True or False.
    """

    def set_grid(self, z, transform, nodata=None):
        """The structure grid: a 2-D array (masked, or with ``nodata``, or
        NaN at blank nodes) and its GDAL geotransform or affine transform.
        North-up arrays (negative y step) are flipped as GDAL rasters are."""
        values, nodata = _inputs.grid_values(z, nodata)
        super().set_grid(values, _inputs.geotransform(transform), nodata)

    def set_crs(self, crs):
        """The map's spatial reference: a pyproj CRS, an EPSG code or text GDAL
        reads; None for none. Set it before the contours and faults: layers in
        another CRS are reprojected to it."""
        super().set_crs(_inputs.crs_text(crs) or "")

    def set_contours(self, contours, value_field=None):
        """Contours from a GeoDataFrame (values from ``value_field``, chosen
        by the tool's rule when None: a numeric column named like a level,
        else the z of 3D lines, else the one numeric column; identifiers are
        never taken) or a list of (value, line) pairs. Returns how many
        contour lines were taken."""
        contours = _inputs.in_crs(contours, self.crs_wkt)
        return self.set_contour_wkb(_inputs.contour_features(contours, value_field))

    def set_faults(self, faults):
        """Fault lines from a GeoSeries, a GeoDataFrame or a list of lines.
        Returns how many fault lines were taken."""
        faults = _inputs.in_crs(faults, self.crs_wkt)
        return self.set_fault_wkb(_inputs.fault_features(faults if faults is not None else []))

    def run(self, progress=None, max_area=None):
        """Runs the analysis. ``progress(stage, done, total)`` is called on
        this thread as the run goes; returning False cancels it (the lists
        are then empty and run returns False), and an exception raised in
        it cancels the run and is raised again. With ``max_area``, the
        structures enclosing more are dropped from the finished run, as
        :meth:`drop_larger_than` drops them. Returns True when the run
        finished."""
        if progress is not None and not callable(progress):
            raise TypeError(f"progress: expected a callable, got {type(progress).__name__}")
        return super().run(progress, max_area)

    @property
    def z_positive(self):
        """"down" when the grid's values grow with depth (the default), "up"
        for elevations: which structures the measures call highs."""
        return "up" if self.z_up else "down"

    @z_positive.setter
    def z_positive(self, value):
        if value not in ("down", "up"):
            raise ValueError(f"z_positive: expected 'down' or 'up', got {value!r}")
        self.z_up = value == "up"

    def parameters(self):
        """The current parameters as a dict by snake_case name."""
        return {name: getattr(self, name) for name, *_ in _core.parameters}


def _list_property(index, name):
    return property(lambda self: self.outlines(index),
                    doc=f"The {name} list: (name, n x 2 array of x, y) per structure.")


for _index, (_attribute, (_name, *_)) in enumerate(zip(_LIST_ATTRIBUTES, LISTS)):
    setattr(Analyser, _attribute, _list_property(_index, _name))
