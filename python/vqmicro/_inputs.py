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


def raster_source(z, band=None):
    """(values, geotransform, CRS as WKT or None, nodata or None) of a raster
    given as a path (GDAL's virtual paths, /vsizip/ ..., too), a GDAL dataset
    or band or a rasterio dataset: its band `band` (from 1; None, the only
    one), with the band's scale and offset applied; None when z is none of
    these."""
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
        return _gdal_source(dataset, path, band)
    if hasattr(z, "GetRasterBand") and hasattr(z, "GetGeoTransform"):
        return _gdal_source(z, z.GetDescription() or "the dataset", band)
    if hasattr(z, "ReadAsArray") and hasattr(z, "GetNoDataValue") and hasattr(z, "GetDataset"):
        if band is not None:
            raise ValueError("band: z is a band already; band= chooses one of a dataset or a path")
        dataset = z.GetDataset()
        return _gdal_band(z, dataset, dataset.GetDescription() or "the band's dataset")
    if hasattr(z, "read") and hasattr(z, "transform") and hasattr(z, "nodata") and hasattr(z, "count"):
        index = _chosen_band(z.count, band, getattr(z, "name", "the dataset"))
        crs = z.crs.to_wkt() if z.crs else None
        values = z.read(index, masked=True)
        nodata = z.nodatavals[index - 1]
        scaled = _scaled(values, z.scales[index - 1], z.offsets[index - 1])
        return scaled, z.transform, crs, None if scaled is not values else nodata
    if band is not None:
        raise ValueError("band: z is an array; band= chooses a band of a raster given as a path or a dataset")
    return None


def _gdal_source(dataset, what, band):
    index = _chosen_band(dataset.RasterCount, band, what)
    return _gdal_band(dataset.GetRasterBand(index), dataset, what)


def _gdal_band(band, dataset, what):
    from osgeo import gdal

    transform = dataset.GetGeoTransform(can_return_null=True)
    if transform is None:
        raise ValueError(f"z: {what} has no geotransform; pass its array with transform=")
    values = band.ReadAsArray()
    nodata = band.GetNoDataValue()
    if nodata is None and not band.GetMaskFlags() & gdal.GMF_ALL_VALID:
        values = np.ma.masked_array(values, mask=band.GetMaskBand().ReadAsArray() == 0)
    # The nodata value is a stored one: masked before the scale applies.
    scale, offset = band.GetScale(), band.GetOffset()
    if (scale not in (None, 1.0) or offset not in (None, 0.0)) and nodata is not None:
        values = np.ma.masked_equal(values, nodata)
        nodata = None
    return _scaled(values, scale, offset), transform, dataset.GetProjection() or None, nodata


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


def geotransform(transform):
    """A GDAL geotransform (x0, dx, 0, y0, 0, dy) from a geotransform, an
    affine.Affine or its nine coefficients (a, b, c, d, e, f, 0, 0, 1)."""
    if isinstance(transform, (str, bytes)):
        raise TypeError("transform: expected a GDAL geotransform (6 numbers) or an affine transform, got text")
    if hasattr(transform, "to_gdal"):
        numbers_ = tuple(transform.to_gdal())
    else:
        try:
            numbers_ = tuple(transform)
        except TypeError:
            raise TypeError("transform: expected a GDAL geotransform (6 numbers) or an affine transform, got "
                            f"{type(transform).__name__}") from None
        if len(numbers_) == 9:
            a, b, c, d, e, f = numbers_[:6]
            numbers_ = (c, a, b, f, d, e)
        elif len(numbers_) != 6:
            raise ValueError(f"transform: expected a GDAL geotransform (6 numbers) or an affine transform (9), "
                             f"got {len(numbers_)} numbers")
    try:
        gt = tuple(float(v) for v in numbers_)
    except (TypeError, ValueError):
        raise TypeError(f"transform: expected numbers, got {numbers_!r}") from None
    if not all(math.isfinite(v) for v in gt):
        raise ValueError(f"transform: {gt} holds a number that is not finite")
    return gt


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
