"""Turns numpy arrays, transforms, GeoPandas and shapely objects into the
plain data the core takes: float64 grids with a GDAL geotransform, lines as
WKB. Every problem is raised naming the argument it is about."""

import math
import numbers

import numpy as np

from . import _core


def _band_number(band):
    if band is None:
        return None
    if isinstance(band, bool) or not isinstance(band, numbers.Integral):
        raise TypeError(f"band: expected a whole number, got {type(band).__name__}")
    if band < 1:
        raise ValueError(f"band: {band} is out of range; bands count from 1, as GDAL's -b")
    return int(band)


def _chosen_band(count, band, what):
    """The band to read of a raster of `count` bands: `band`, or the only
    one. Which of several is the surface is not guessed."""
    if band is None:
        if count != 1:
            raise ValueError(f"z: {what} has {count} bands; choose the surface's with band=N (1 to {count})")
        return 1
    if band > count:
        raise ValueError(f"band: {what} has {count} band{'s' if count != 1 else ''}; there is no band {band} "
                         "(bands count from 1)")
    return band


def _scaled(values, scale, offset):
    """The stored values of a band turned into the surface's by its scale and
    offset (as GDAL's -unscale and QGIS read them); nodata stays masked."""
    scale = 1.0 if scale is None else scale
    offset = 0.0 if offset is None else offset
    if scale == 1.0 and offset == 0.0:
        return values
    return values.astype(np.float64) * scale + offset


class _GdalRaster:
    """A GDAL dataset's band as the grid."""

    def __init__(self, dataset, band, what):
        self.dataset, self.band, self.what = dataset, band, what

    def read(self):
        from osgeo import gdal

        transform = self.dataset.GetGeoTransform(can_return_null=True)
        if transform is None:
            raise ValueError(f"z: {self.what} has no geotransform; pass its array with transform=")
        values = self.band.ReadAsArray()
        nodata = self.band.GetNoDataValue()
        if nodata is None and not self.band.GetMaskFlags() & gdal.GMF_ALL_VALID:
            values = np.ma.masked_array(values, mask=self.band.GetMaskBand().ReadAsArray() == 0)
        # The nodata value is a stored one: masked before the scale applies.
        scale, offset = self.band.GetScale(), self.band.GetOffset()
        if (scale not in (None, 1.0) or offset not in (None, 0.0)) and nodata is not None:
            values = np.ma.masked_equal(values, nodata)
            nodata = None
        return _scaled(values, scale, offset), transform, self.dataset.GetProjection() or None, nodata

    def z_direction(self):
        return _core.raster_z_direction(self.dataset.GetProjection() or "", self.dataset.GetMetadata_List() or [],
                                        self.band.GetMetadata_List() or [], self.band.GetDescription() or "")


class _RasterioRaster:
    """A rasterio dataset's band `index` (from 1) as the grid."""

    def __init__(self, src, index):
        self.src, self.index = src, index

    def read(self):
        crs = self.src.crs.to_wkt() if self.src.crs else None
        values = self.src.read(self.index, masked=True)
        nodata = self.src.nodatavals[self.index - 1]
        scaled = _scaled(values, self.src.scales[self.index - 1], self.src.offsets[self.index - 1])
        return scaled, self.src.transform, crs, None if scaled is not values else nodata

    def z_direction(self):
        def items(tags):
            return [f"{key}={value}" for key, value in tags.items()]

        return _core.raster_z_direction(self.src.crs.to_wkt() if self.src.crs else "", items(self.src.tags()),
                                        items(self.src.tags(self.index)),
                                        self.src.descriptions[self.index - 1] or "")


def _raster(z, band=None):
    """The raster z names, a path (GDAL's virtual paths, /vsizip/ ..., too),
    a GDAL dataset or band or a rasterio dataset, its band `band` (from 1;
    None, the only one); None when z is none of these."""
    import os

    band = _band_number(band)
    if isinstance(z, (str, bytes, os.PathLike)):
        from osgeo import gdal

        path = os.fsdecode(z)
        try:
            dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
        except RuntimeError as error:
            raise ValueError(f"z: {path}: cannot open it as a raster ({error})") from None
        if dataset is None:
            raise ValueError(f"z: {path}: cannot open it as a raster ({gdal.GetLastErrorMsg()})")
        return _gdal_dataset(dataset, path, band)
    if hasattr(z, "GetRasterBand") and hasattr(z, "GetGeoTransform"):
        return _gdal_dataset(z, z.GetDescription() or "the dataset", band)
    if hasattr(z, "ReadAsArray") and hasattr(z, "GetNoDataValue") and hasattr(z, "GetDataset"):
        if band is not None:
            raise ValueError("band: z is a band already; band= chooses one of a dataset or a path")
        dataset = z.GetDataset()
        return _GdalRaster(dataset, z, dataset.GetDescription() or "the band's dataset")
    if hasattr(z, "read") and hasattr(z, "transform") and hasattr(z, "nodata") and hasattr(z, "count"):
        return _RasterioRaster(z, _chosen_band(z.count, band, getattr(z, "name", "the dataset")))
    if band is not None:
        raise ValueError("band: z is an array; band= chooses a band of a raster given as a path or a dataset")
    return None


def _gdal_dataset(dataset, what, band):
    return _GdalRaster(dataset, dataset.GetRasterBand(_chosen_band(dataset.RasterCount, band, what)), what)


def raster_source(z, band=None):
    """(values, geotransform, CRS as WKT or None, nodata or None, z
    direction) of a raster given as a path, a GDAL dataset or band or a
    rasterio dataset: its band `band` (from 1; None, the only one), with the
    band's scale and offset applied; None when z is none of these. The z
    direction is ("down" or "up", where the raster says it), or None when it
    says nothing."""
    raster = _raster(z, band)
    return None if raster is None else (*raster.read(), raster.z_direction())


def raster_z_direction(raster, band=None):
    """("down" or "up", where it says it) of a raster given as a path, a
    GDAL dataset or band or a rasterio dataset (its band `band`, or the only
    one), or None when it says nothing."""
    source = _raster(raster, band)
    if source is None:
        raise TypeError(f"raster: expected a path, a GDAL dataset or band or a rasterio dataset, got "
                        f"{type(raster).__name__}")
    return source.z_direction()


def crs_z_direction(crs_wkt):
    """("down" or "up", where it says it) of a CRS with a vertical part (a
    vertical or compound CRS), or None."""
    return _core.raster_z_direction(crs_wkt or "", [], [], "")



def _looks_like_a_mark(value, dtype):
    if dtype.kind in "iu" and value in (np.iinfo(dtype).min, np.iinfo(dtype).max):
        return True
    magnitude = abs(value)
    if magnitude >= 1e30:
        return True
    if magnitude != math.floor(magnitude):
        return False
    digits = str(int(magnitude))
    return magnitude in (32767, 32768, 65535) or (len(digits) >= 3 and set(digits) == {"9"})


def nodata_mark(values, dtype):
    """(value, count, lowest, highest of the others) of a value at either end
    of `values` that looks like a nodata mark (the dtype's limit, 9999 and
    its like, 1e30 and beyond) on more than a few nodes and far outside the
    other values; None when there is none."""
    finite = values[np.isfinite(values)]
    if finite.size < 8:
        return None
    for value in (float(finite.min()), float(finite.max())):
        if not _looks_like_a_mark(value, dtype):
            continue
        others = finite[finite != value]
        count = finite.size - others.size
        if count <= 3 or others.size == 0:
            continue
        lowest, highest = float(others.min()), float(others.max())
        distance = lowest - value if value < lowest else value - highest
        if distance > max(highest - lowest, 1.0):
            return value, count, lowest, highest
    return None


def grid_values(z, nodata=None):
    """z as a float64 array with masked nodes as NaN, and the nodata value.
    A value that looks like a nodata mark is refused when no nodata is given."""
    dtype = getattr(z.data if isinstance(z, np.ma.MaskedArray) else z, "dtype", None)
    dtype = dtype if isinstance(dtype, np.dtype) else np.dtype(np.float64)
    if isinstance(z, np.ma.MaskedArray):
        values = _numeric_array(z.data)
        mask = np.ma.getmaskarray(z)
        if mask.any():
            values = values.copy()
            values[mask] = np.nan
    else:
        values = _numeric_array(z)
    if values.ndim != 2:
        raise ValueError(f"z: expected a 2-D array, got {values.ndim} dimensions")
    if nodata is not None:
        if not isinstance(nodata, numbers.Real) or isinstance(nodata, bool):
            raise TypeError(f"nodata: expected a number, got {type(nodata).__name__}")
        nodata = float(nodata)
    elif dtype.kind in "iuf":
        mark = nodata_mark(values, dtype)
        if mark is not None:
            value, count, lowest, highest = mark
            raise ValueError(f"z: {value:g} on {count} nodes lies far outside the other values ({lowest:g} to "
                             f"{highest:g}) and looks like a nodata mark: pass nodata={value:g} (GDAL: "
                             "band.GetNoDataValue(), rasterio: src.nodata), a masked array, or the raster's path "
                             "or dataset as z; nodata=float('nan') takes the values as they are")
    return values, nodata


def _numeric_array(z):
    try:
        values = np.asarray(z)
    except Exception as error:
        raise TypeError(f"z: expected a 2-D array of numbers ({error})") from None
    if values.dtype.kind not in "iuf":
        raise TypeError(f"z: expected a 2-D array of numbers, got dtype {values.dtype}")
    return values.astype(np.float64, copy=False)


def _unrotated(gt):
    """Whether the GDAL geotransform `gt` is a grid: no rotation terms and
    both steps other than 0."""
    return gt[2] == 0 and gt[4] == 0 and gt[1] != 0 and gt[5] != 0


def geotransform(transform):
    """A GDAL geotransform (x0, dx, 0, y0, 0, dy) from a geotransform, an
    affine.Affine or its nine coefficients (a, b, c, d, e, f, 0, 0, 1).

    Six bare numbers are GDAL's order, unless they read as a plain grid in
    affine.Affine's order (dx, 0, x0, 0, dy, y0), as ``src.transform[:6]``
    gives them, and as a rotated or flat one in GDAL's: no six numbers read as
    a plain grid both ways, and the grids here are never rotated, so those
    are taken in Affine's order, as a rasterio user means them."""
    if isinstance(transform, (str, bytes)):
        raise TypeError("transform: expected a GDAL geotransform (6 numbers) or an affine transform, got text")
    as_affine = hasattr(transform, "to_gdal")
    try:
        numbers_ = tuple(transform.to_gdal() if as_affine else transform)
    except TypeError:
        raise TypeError("transform: expected a GDAL geotransform (6 numbers) or an affine transform, got "
                        f"{type(transform).__name__}") from None
    if len(numbers_) not in (6, 9):
        raise ValueError(f"transform: expected a GDAL geotransform (6 numbers) or an affine transform (9), "
                         f"got {len(numbers_)} numbers")
    try:
        values = tuple(float(v) for v in numbers_)
    except (TypeError, ValueError):
        raise TypeError(f"transform: expected numbers, got {numbers_!r}") from None
    if not all(math.isfinite(v) for v in values):
        raise ValueError(f"transform: {values} holds a number that is not finite")
    if len(values) == 9:
        if values[6:] != (0.0, 0.0, 1.0):
            raise ValueError(f"transform: {values} is no affine transform: its last row must be 0, 0, 1")
        a, b, c, d, e, f = values[:6]
        return (c, a, b, f, d, e)
    if not as_affine:
        a, b, c, d, e, f = values
        if not _unrotated(values) and _unrotated((c, a, b, f, d, e)):
            return (c, a, b, f, d, e)
    return values


def crs_text(crs):
    """A spatial reference as text GDAL reads (WKT, EPSG:code, PROJ), or None."""
    if crs is None:
        return None
    if hasattr(crs, "to_wkt"):
        return crs.to_wkt()
    if isinstance(crs, numbers.Integral) and not isinstance(crs, bool):
        return f"EPSG:{int(crs)}"
    if isinstance(crs, str):
        return crs
    raise TypeError(f"crs: expected a CRS, an EPSG code or text GDAL reads, got {type(crs).__name__}")


def in_crs(layer, crs_wkt):
    """A GeoDataFrame or GeoSeries in the map's CRS: reprojected when both
    have a CRS and they differ, as the tool reprojects line layers to the
    grid's spatial reference."""
    layer_crs = getattr(layer, "crs", None)
    if not crs_wkt or layer_crs is None or not hasattr(layer, "to_crs"):
        return layer
    from pyproj import CRS

    target = CRS.from_wkt(crs_wkt)
    return layer if layer_crs == target else layer.to_crs(target)


def is_frame(value):
    return hasattr(value, "geometry") and hasattr(value, "columns")


def _wkb(item, what, index):
    """WKB of a shapely geometry, of an object with __geo_interface__ or of
    a coordinate array; None for a missing geometry."""
    from shapely import geometry as shapes
    from shapely.geometry.base import BaseGeometry

    if item is None:
        return None
    if isinstance(item, BaseGeometry):
        return None if item.is_empty else item.wkb
    if hasattr(item, "__geo_interface__"):
        return shapes.shape(item).wkb
    try:
        xy = np.asarray(item, dtype=np.float64)
    except (TypeError, ValueError):
        xy = None
    if xy is None or xy.ndim != 2 or xy.shape[1] not in (2, 3):
        raise TypeError(f"{what}: item {index} is not a line (a shapely geometry or an n x 2 array of "
                        f"coordinates), got {type(item).__name__}")
    if len(xy) < 2:
        return None
    return shapes.LineString(xy).wkb


def _column_summary(name, series):
    """(name, type, integer values) of a column for the value-field rule."""
    kind = series.dtype.kind
    if kind in "iu":
        return (str(name), "integer", [int(v) for v in series.dropna()])
    if kind == "f":
        return (str(name), "real", None)
    if kind in "OSU" and all(v is None or isinstance(v, (str, bytes)) or v != v for v in series):
        return (str(name), "text", None)
    return (str(name), "other", None)


def _value_column(frame, value_field, wkbs):
    """The column holding the contour values, or None for the lines' z, by
    the tool's value-field rule; `wkbs` are the frame's lines."""
    if value_field is not None and not isinstance(value_field, str):
        raise TypeError(f"value_field: expected a column name, got {type(value_field).__name__}")
    columns = [c for c in frame.columns if c != frame.geometry.name]
    summaries = [_column_summary(c, frame[c]) for c in columns]
    lines_have_z = _core.lines_have_z([w for w in wkbs if w is not None])
    index, _ = _core.choose_value_field(summaries, lines_have_z, value_field or "")
    return None if index < 0 else columns[index]


def _value(raw, value_field, index):
    """A contour value as a number; None when it is missing."""
    if raw is None or (isinstance(raw, float) and math.isnan(raw)):
        return None
    if isinstance(raw, (str, bytes)):
        try:
            return float(raw.strip())
        except ValueError:
            raise ValueError(f"value_field: {raw!r} of contour {index} in column {value_field!r} is not a "
                             "number") from None
    if isinstance(raw, numbers.Real) and not isinstance(raw, bool):
        value = float(raw)
        return None if math.isnan(value) else value
    raise ValueError(f"value_field: {raw!r} of contour {index} is not a number")


def contour_features(contours, value_field):
    """(WKB, value) pairs of a GeoDataFrame or of a list of (value, line)
    pairs; a value of None takes the z of the line. Features without a line
    or a value are left out."""
    features = []
    if is_frame(contours):
        wkbs = [_wkb(geometry, "contours", index) for index, geometry in enumerate(contours.geometry)]
        _core.refuse_polygon_contours(wkbs)
        column = _value_column(contours, value_field, wkbs)
        values = contours[column] if column is not None else [None] * len(contours)
        for index, (wkb, raw) in enumerate(zip(wkbs, values)):
            value = _value(raw, column, index) if column is not None else None
            if wkb is not None and (column is None or value is not None):
                features.append((wkb, value))
        return features
    if value_field is not None:
        raise ValueError("value_field: only a GeoDataFrame of contours has fields; a list of (value, line) pairs "
                         "carries its values")
    if isinstance(contours, (str, bytes)) or not hasattr(contours, "__iter__"):
        raise TypeError("contours: expected a GeoDataFrame or a list of (value, line) pairs, got "
                        f"{type(contours).__name__}")
    for index, item in enumerate(contours):
        try:
            value, line = item
        except (TypeError, ValueError):
            raise TypeError(f"contours: item {index} is not a (value, line) pair") from None
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value):
            raise ValueError(f"contours: item {index} has the value {value!r}, not a number")
        wkb = _wkb(line, "contours", index)
        if wkb is not None:
            features.append((wkb, float(value)))
    return features


def fault_features(faults):
    """WKB of each fault line of a GeoSeries, a GeoDataFrame or a list."""
    if is_frame(faults):
        faults = faults.geometry
    if isinstance(faults, (str, bytes)) or not hasattr(faults, "__iter__"):
        raise TypeError(f"faults: expected a GeoSeries or a list of lines, got {type(faults).__name__}")
    features = []
    for index, item in enumerate(faults):
        wkb = _wkb(item, "faults", index)
        if wkb is not None:
            features.append(wkb)
    return features
