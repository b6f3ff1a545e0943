"""The worked example of docs/python.md: the sample map read with GDAL and
GeoPandas, its micro-structures found with vqmicro, drawn with matplotlib.

    vqmicro sample --out sample/
    /usr/bin/python3 docs/python-example.py sample/ docs/python-example.png
"""

import io
import sys

import geopandas
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from osgeo import gdal  # noqa: E402
from PIL import Image  # noqa: E402

import vqmicro  # noqa: E402

sample, picture = sys.argv[1], sys.argv[2]

raster = gdal.Open(f"{sample}/surface.tif")
band = raster.GetRasterBand(1)
z = band.ReadAsArray()
transform = raster.GetGeoTransform()
contours = geopandas.read_file(f"{sample}/contours.gpkg")
faults = geopandas.read_file(f"{sample}/faults.gpkg")

res = vqmicro.find_structures(z, transform, crs=raster.GetProjection(), contours=contours, faults=faults,
                              nodata=band.GetNoDataValue())
structures = res.to_geodataframe()
print(structures[["list", "area", "relief", "name"]].to_string())

x0, dx, _, y0, _, dy = transform
extent = (x0, x0 + dx * z.shape[1], y0 + dy * z.shape[0], y0)
fig, ax = plt.subplots(figsize=(8, 6.2), dpi=80)
ax.imshow(np.ma.masked_equal(z, band.GetNoDataValue()), extent=extent, cmap="terrain_r", alpha=0.8)
contours.plot(ax=ax, color="0.45", linewidth=0.3)
faults.plot(ax=ax, color="black", linewidth=1.6)
# Highs warm, lows cool: by relief_type, which holds on depth and elevation maps alike
# (the library's positive class is the highs only on a depth map of positive values).
colours = {"high": "#d7301f", "low": "#2b8cbe"}
for (kind, relief), group in structures.groupby(["kind", "relief_type"]):
    group.plot(ax=ax, facecolor=colours[relief], edgecolor=colours[relief], alpha=0.45,
               linestyle="--" if kind == "open" else "-", linewidth=1.2)
handles = [plt.Rectangle((0, 0), 1, 1, color=c, alpha=0.6) for c in colours.values()]
ax.legend(handles, [f"{relief}s ({(structures['relief_type'] == relief).sum()})" for relief in colours],
          loc="lower right")
ax.set_title("vqmicro.find_structures on the sample map")
ax.ticklabel_format(style="plain", useOffset=False)
ax.tick_params(labelsize=7)
fig.tight_layout()
# A small file for the repository: the picture in a palette of 64 colours.
buffer = io.BytesIO()
fig.savefig(buffer, format="png")
Image.open(buffer).convert("RGB").quantize(64).save(picture, optimize=True)
