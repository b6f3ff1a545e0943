#!/usr/bin/python3
"""Draws docs/significance.png: how the significance of a nose and of a closure is measured.

Left, a nose in plan: a V-shaped ridge plunging north on a surface that deepens northward,
contoured every 5 m; its outline, the axis through the outline's centroid along the gradient,
the flank lines half the outline's width to each side, the stations one spacing apart, and the
contours whose bends lie in the outline. Right, a closure in section: the crest, the closing
contour, the spill level and the column between them.
"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

out = sys.argv[1] if len(sys.argv) > 1 else "docs/significance.png"
fig, (plan, section) = plt.subplots(1, 2, figsize=(11, 5.2), gridspec_kw={"width_ratios": [1, 1.15]})

# The nose: depth = 1000 + 0.01 y - A max(0, 1 - |x - 500| / w), a ridge of 12 m, half-width 400.
x, y = np.meshgrid(np.linspace(0, 1000, 201), np.linspace(0, 1600, 321))
depth = 1000 + 0.01 * y - 12 * np.maximum(0, 1 - np.abs(x - 500) / 400)
levels = np.arange(990, 1020, 2.5)
plan.contour(x, y, depth, levels=levels, colors="0.55", linewidths=0.8)
left, right, bottom, top = 330, 670, 450, 1250
plan.fill([left, right, right, left], [bottom, bottom, top, top], color="#f4a259", alpha=0.25, lw=0)
plan.plot([left, right, right, left, left], [bottom, bottom, top, top, bottom], color="#c0392b", lw=1.6,
          label="outline")
plan.plot([500, 500], [bottom, top], color="#c0392b", lw=2.2, label="axis (along the gradient)")
flank = (right - left) / 2
for side in (-1, 1):
    plan.plot([500 + side * flank] * 2, [bottom, top], color="#2471a3", lw=1.4, ls="--",
              label="flank lines (half the width out)" if side < 0 else None)
stations = np.arange(bottom + 25, top, 100)
plan.plot([500] * len(stations), stations, "o", color="#c0392b", ms=3.5, label="stations")
for s in stations[2:3]:
    plan.annotate("", xy=(500 + flank, s), xytext=(500, s), arrowprops=dict(arrowstyle="<->", color="#2471a3"))
    plan.text(500 + flank / 2, s + 18, "d", color="#2471a3", ha="center")
plan.annotate("length along the plunge", xy=(right + 20, bottom), xytext=(right + 20, top),
              arrowprops=dict(arrowstyle="<->", color="0.2"), rotation=90, va="center", ha="left", fontsize=8)
plan.text(60, 1540, "contours every 2.5 m; those bent\ninside the outline: nose_contours",
          fontsize=8, va="top")
plan.set_xlim(0, 1000)
plan.set_ylim(0, 1600)
plan.set_aspect("equal")
plan.set_title("nose: amplitude = median over the stations of\n(axis − mean of the two flanks), up for a high",
               fontsize=9)
plan.legend(loc="lower left", fontsize=7, framealpha=0.9)
plan.tick_params(labelsize=7)

# The closure in section: depth along a line through the crest and the spill point.
s = np.linspace(0, 2000, 400)
profile = 1018 - 15 * np.exp(-((s - 800) / 300) ** 2) - 5 * np.exp(-((s - 1550) / 180) ** 2)
section.plot(s, profile, color="0.2", lw=1.8, label="surface")
crest = profile.min()
closing = 1005.0
spill = profile[int(np.argmax(np.where((s > 800) & (s < 1500), profile, -np.inf)))]
section.axhline(closing, color="0.55", lw=1, ls=":")
section.text(40, closing - 0.3, "closing contour 1005", fontsize=8, color="0.4")
section.axhline(spill, color="#2471a3", lw=1, ls="--")
section.text(40, spill - 0.3, f"spill level {spill:.1f}", fontsize=8, color="#2471a3")
section.fill_between(s, profile, spill, where=(profile <= spill) & (s < 1310), color="#f4a259", alpha=0.35,
                     label="trap, filled to spill")
section.annotate("", xy=(800, crest), xytext=(800, spill), arrowprops=dict(arrowstyle="<->", color="#c0392b"))
section.text(815, (crest + spill) / 2, "column_height\n(column_intervals =\n column / interval)", color="#c0392b",
             fontsize=8, va="center")
section.annotate("", xy=(600, crest), xytext=(600, closing), arrowprops=dict(arrowstyle="<->", color="0.4"))
section.text(590, (crest + closing) / 2, "closure height ", color="0.4", fontsize=8, va="center", ha="right")
section.plot([s[np.argmax(np.where((s > 800) & (s < 1500), profile, -np.inf))]], [spill], "o", mfc="none",
             mec="#2471a3", ms=9, label="spill point")
section.invert_yaxis()
section.set_xlabel("distance", fontsize=8)
section.set_ylabel("depth", fontsize=8)
section.set_title("closure: filtered and ranked by its column,\nnot by the contour that outlines it", fontsize=9)
section.legend(loc="lower right", fontsize=7)
section.tick_params(labelsize=7)
fig.tight_layout()
fig.savefig(out, dpi=110)
