#!/bin/sh
# Runs vqmicro on the bundled sample map with the default parameters:
# writes the sample into out/sample, analyses it into out/demo and says where
# the picture is; a second demo replaces the first one's results (--overwrite).
# Usage: scripts/demo.sh [build directory, default build/release]
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
tool="$build/apps/vqmicro/vqmicro"
if [ ! -x "$tool" ]; then
    echo "demo: $tool not found; build first (make demo does)" >&2
    exit 1
fi

"$tool" sample --out out/sample
echo
"$tool" run --grid out/sample/surface.tif \
            --contours out/sample/contours.gpkg \
            --faults out/sample/faults.gpkg \
            --out out/demo --overwrite
echo
echo "The picture of the result: $(pwd)/out/demo/map.png (and map.svg);"
echo "structures in out/demo/structures.gpkg, out/demo/summary.csv and the six polyline text files."
