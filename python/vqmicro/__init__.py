"""vqmicro: micro-structures on geological structure maps, from numpy and
GeoPandas.

    import vqmicro
    res = vqmicro.find_structures(z, transform, crs=crs, contours=gdf, faults=faults)
    res.to_geodataframe()
    res.to_file("structures.gpkg")

The analysis is the VqMicroStructure library's; the grid, contour and field
rules, the measures and the GeoPackage writer are those of the ``vqmicro``
tool, so the same map gives the same structures through either.
"""

import collections
import difflib
import numbers
import types
import warnings

from . import _core, _inputs
from .analyser import LISTS, Analyser
from .result import Result, StructureList

__version__ = _core.__version__

#: The columns of Result.to_geodataframe() and of the tool's outputs:
#: (name, type, unit, description), type "text", "integer" or "real". The
#: trap columns (``TRAP_FIELDS``) are the last ones, there when the run
#: measured traps (``traps=True``, the default).
FIELDS = tuple(_core.structure_fields) + tuple(_core.trap_fields)

#: The trap columns of a run with ``traps=True``: spill_level, spill_x,
#: spill_y, column_height, trap_area, trap_volume, spills_into.
TRAP_FIELDS = tuple(_core.trap_fields)

#: The columns of Result.traps() and Result.spill_paths() and of the tool's
#: layers traps and spill_paths, as FIELDS.
TRAP_LAYER_FIELDS = tuple(_core.trap_layer_fields)

#: Every analyser parameter by its snake_case name, with the library's default.
DEFAULTS = types.MappingProxyType({name: default for name, _, default, *_ in _core.parameters})


class Parameter(collections.namedtuple("Parameter", "name type default unit help minimum minimum_included hidden")):
    """One analyser parameter: its snake_case name, its Python type ("float",
    "int" or "bool"), the library's default, its unit ("" when none), a line
    of help and the smallest value it takes (``minimum_included``: whether
    that value itself is accepted). ``hidden`` ones change nothing the user
    sees; they are accepted all the same."""


#: Every analyser parameter by its snake_case name, in the analyser's order.
PARAMETERS = types.MappingProxyType({p[0]: Parameter(*p) for p in _core.parameters})

#: The refinements of the results by snake_case name, with their defaults:
#: all on, as in the tool; ``plain=True`` turns them all off. Each is also an
#: attribute of :class:`Analyser`.
REFINEMENTS = types.MappingProxyType({name: default for name, _, default, *_ in _core.refinements})


class Refinement(collections.namedtuple("Refinement", "name type default unit help")):
    """One refinement: its snake_case name, its Python type ("bool" for a
    switch, "float" for a distance or height, at least 0), its default (as in
    the tool), its unit ("" when none) and a line of help."""


#: Every refinement by its snake_case name, in the tool's order.
REFINEMENT_PARAMETERS = types.MappingProxyType({r[0]: Refinement(*r) for r in _core.refinements})

__all__ = ["find_structures", "z_direction", "Analyser", "Result", "StructureList", "Cancelled", "DEFAULTS", "PARAMETERS", "Parameter",
           "REFINEMENTS", "REFINEMENT_PARAMETERS", "Refinement", "LISTS", "FIELDS", "TRAP_FIELDS", "TRAP_LAYER_FIELDS", "layer_style", "set_threads",
           "threads"]


class Cancelled(Exception):
    """The progress callback returned False."""


def layer_style(layer_name, relief=None):
    """The QGIS style (QML text) of a list's layer ("closedPositive" ...),
    or of the layers "traps" and "spill_paths", as the tool's
    structures.gpkg holds it. For a list, ``relief`` "high" or "low" gives
    the colours of highs (warm) or lows (cool), as the tool's
    structures.gpkg styles a layer by the relief_type of its structures;
    None the list's own (its class as on a depth map)."""
    if layer_name in ("traps", "spill_paths"):
        return _core.trap_layer_style(layer_name)
    if relief is not None and relief not in ("high", "low"):
        raise ValueError(f"relief: expected 'high', 'low' or None, got {relief!r}")
    return _core.layer_style(layer_name, relief or "")


def threads():
    """How many threads the library's thread pool runs at most."""
    return _core.thread_count()


def set_threads(count):
    """Sets how many threads the library's thread pool runs at most. The
    pool is the process's own: the setting holds for every later run, from
    any Python thread."""
    if isinstance(count, bool) or not isinstance(count, numbers.Integral):
        raise TypeError(f"threads: expected a whole number, got {type(count).__name__}")
    _core.set_thread_count(int(count))


def z_direction(raster, band=None):
    """Which way a raster's values grow, as the raster itself says it, by
    the tool's rule: ``("down" or "up", where it says it)``, e.g. ``("up",
    "the grid's vertical CRS (MSL height)")``, or None when it says nothing.
    ``raster`` is a path, a GDAL dataset or band, or a rasterio dataset. It
    says it with a vertical CRS (a compound CRS such as EPSG:32631+5714),
    a metadata item of the dataset or band (netCDF's ``z#positive=up``, an
    item on the vertical reference, ``VERT_...=depth``) or a band named
    depth, height or elevation. ``band`` as for :func:`find_structures`."""
    return _inputs.raster_z_direction(raster, band)


def find_structures(z, transform=None, crs=None, contours=None, value_field=None, interval=None, base=0.0, faults=None,
                    z_positive=None, max_area=None, threads=None, progress=None, nodata=None, plain=False,
                    traps=True, faults_seal=True, band=None, **parameters):
    """Finds the micro-structures of a structure map.

    z           2-D array of the mapped surface; masked nodes, NaN and
                ``nodata`` are blank. North-up (a negative y step in the
                transform) like a GDAL raster, or south-up. Or the raster
                itself: a path (GDAL's virtual paths too, /vsizip/ ...), a
                GDAL dataset or band, a rasterio dataset; its transform, CRS
                and nodata then come with it (arguments given here win), and
                its band's scale and offset apply. An array holding a value
                that looks like a nodata mark (-32768, -9999, 1e30 ... far
                outside the rest) is refused unless ``nodata`` is given.
    band        of a raster given as a path or a dataset: the band that is
                the surface, counted from 1 as GDAL's -b; None takes the only
                band and refuses a raster of several.
    transform   GDAL geotransform (6 numbers in GDAL's order: x0, dx, 0,
                y0, 0, dy) or an affine.Affine (rasterio's ``src.transform``,
                or its nine coefficients); pixel centres are the grid
                nodes. Needed with an array. Six numbers in Affine's order
                (dx, 0, x0, 0, dy, y0), as ``src.transform[:6]`` gives them,
                are taken so: no unrotated grid reads both ways.
    crs         of the map (pyproj CRS, EPSG code, WKT ...); defaults to
                the contours' or faults' CRS.
    contours    GeoDataFrame (values from ``value_field``; when None, the
                column the tool's rule picks: one named like a level, else
                the z of 3D lines, else the one numeric column) or a list
                of (value, line) pairs; or None with ``interval``: contours
                of the grid at ``base + k * interval``.
    faults      GeoSeries, GeoDataFrame or list of lines; optional.
    z_positive  "down" when values grow with depth, "up" for elevations:
                which structures the measures call highs (``relief_type``,
                the crest, the closure height). The analysis is the same.
                None (the default): what the raster says (its vertical CRS
                or metadata, see :func:`z_direction`) or the ``crs``'s
                vertical part, else "down". ``Result.z_positive`` and
                ``Result.z_positive_source`` say which was taken; a
                z_positive given against what the raster says is taken,
                with a warning.
    max_area    drops the structures enclosing more, as the tool's
                --max-area does; None keeps them all.
    threads     sets the size of the library's thread pool for the whole
                process (see :func:`set_threads`); None leaves it.
    progress    progress(stage, done, total) called as the run goes;
                returning False cancels it (raises :class:`Cancelled`).
    plain       True turns every refinement off: the analyser's own
                results, as the tool's --plain gives them.
    traps       True (the default, as in the tool) measures each closed
                and fault structure's trap: the fields spill_level,
                spill_x, spill_y, column_height, trap_area, trap_volume and
                spills_into after the others, and :meth:`Result.traps`,
                :meth:`Result.spill_paths`; False leaves them out.
    faults_seal True (the default): faults are barriers to the spill and
                the missing data along them seals; False: the spill
                crosses faults.
    parameters  the analyser's parameters by snake_case name (``DEFAULTS``
                lists them with their defaults), and the refinements
                (``REFINEMENTS``: drop_contour_ends, find_rounded_noses,
                join_nose_bends, close_against_nearby_faults,
                drop_closure_shoulders,
                keep_nested_opposite, min_closure_height and their
                distances; all on by default, given after ``plain``).

    Returns a :class:`Result`. Bad arguments raise TypeError or ValueError
    naming the argument.
    """
    unknown = [name for name in parameters if name not in DEFAULTS and name not in REFINEMENTS]
    if unknown:
        close = difflib.get_close_matches(unknown[0], list(DEFAULTS) + list(REFINEMENTS), n=1)
        hint = f"; did you mean {close[0]!r}?" if close else " (vqmicro.DEFAULTS lists the parameters)"
        raise TypeError(f"find_structures() got an unexpected keyword argument {unknown[0]!r}{hint}")
    if progress is not None and not callable(progress):
        raise TypeError(f"progress: expected a callable, got {type(progress).__name__}")
    if contours is None and interval is None:
        raise ValueError("contours: give the contours, or interval= to contour the grid")
    if contours is not None and interval is not None:
        raise ValueError("interval: contours are given; interval= contours the grid instead of them")

    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, numbers.Integral)):
        raise TypeError(f"threads: expected a whole number, got {type(threads).__name__}")
    if threads is not None and threads < 1:
        raise ValueError(f"threads: {threads} is out of range; it must be at least 1")

    source = _inputs.raster_source(z, band)
    grid_says = None
    if source is not None:
        z, own_transform, own_crs, own_nodata, grid_says = source
        transform = own_transform if transform is None else transform
        crs = own_crs if crs is None else crs
        nodata = own_nodata if nodata is None else nodata
    elif transform is None:
        raise TypeError("transform: give the grid's geotransform or affine transform, or the raster (a path, a "
                        "GDAL or rasterio dataset) as z")

    analyser = Analyser()
    if not isinstance(plain, bool):
        raise TypeError(f"plain: expected True or False, got {type(plain).__name__}")
    if plain:
        analyser.set_plain()
    analyser.traps = traps
    analyser.faults_seal = faults_seal
    for name, value in parameters.items():
        setattr(analyser, name, value)
    if max_area is not None:
        if isinstance(max_area, bool) or not isinstance(max_area, numbers.Real):
            raise TypeError(f"max_area: expected a number, got {type(max_area).__name__}")
        analyser.check_max_area(float(max_area))
    if z_positive is not None:
        analyser.z_positive = z_positive
    if crs is None:
        crs = next((layer.crs for layer in (contours, faults) if getattr(layer, "crs", None) is not None), None)
    analyser.set_crs(crs)
    crs_text = analyser.crs_wkt or None
    # As the tool: the grid's own word, else the map's vertical CRS, else depth.
    if grid_says is None:
        grid_says = _inputs.crs_z_direction(crs_text)
    if z_positive is None:
        analyser.z_positive = grid_says[0] if grid_says else "down"
        z_source = grid_says[1] if grid_says else "the default"
    else:
        z_source = "the z_positive argument"
        if grid_says and grid_says[0] != z_positive:
            warnings.warn(f"z_positive: {z_positive!r} is taken, but {grid_says[1]} says {grid_says[0]!r}",
                          stacklevel=2)
    analyser.set_grid(z, transform, nodata)
    if contours is not None:
        if analyser.set_contours(contours, value_field) == 0:
            raise ValueError("contours: no contour lines (every feature lacks a line or a value)")
    else:
        if value_field is not None:
            raise ValueError("value_field: contours generated with interval= have no fields")
        for name, number in (("interval", interval), ("base", base)):
            if isinstance(number, bool) or not isinstance(number, numbers.Real):
                raise TypeError(f"{name}: expected a number, got {type(number).__name__}")
        analyser.contour(float(interval), float(base))
    analyser.set_faults(faults)
    if threads is not None:
        set_threads(threads)
    if not analyser.run(progress, None if max_area is None else float(max_area)):
        raise Cancelled("the progress callback cancelled the run")
    return Result(analyser, crs_text, z_source)
