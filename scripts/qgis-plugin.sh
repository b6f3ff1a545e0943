#!/bin/sh
# Builds the QGIS plugin's zip, which QGIS's plugin manager installs
# (Plugins > Manage and Install Plugins > Install from ZIP): the plugin folder
# micro_structures, carrying the vqmicro Python package in micro_structures/ext.
#
#   scripts/qgis-plugin.sh OUT_DIR [PACKAGE_DIR]
#
# Without PACKAGE_DIR the package is built from these sources with pip (a
# Release build of the library, bundled into the package); with it, that
# already built package folder (<build>/python/vqmicro) goes in instead.
# Prints the zip's path.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
python=${VQ_PYTHON:-/usr/bin/python3}
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(sed -n 's/^version=//p' "$root/qgis/micro_structures/metadata.txt")

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage"
cp -R "$root/qgis/micro_structures" "$stage/"
ext="$stage/micro_structures/ext"
if [ $# -ge 2 ]; then
    mkdir -p "$ext"
    cp -R "$2" "$ext/vqmicro"
else
    (cd "$root" && PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore "$python" -m pip install --quiet \
        --no-build-isolation --no-deps --no-index --target "$ext" .)
    rm -rf "$ext"/*.dist-info "$ext"/bin
fi
# The plugin runs the package, never the tool the package carries.
rm -rf "$ext/vqmicro/bin"
find "$stage" -name __pycache__ -prune -exec rm -rf {} +

zip="$out/micro_structures-$version.zip"
rm -f "$zip"
(cd "$stage" && "$python" -m zipfile -c "$zip" micro_structures)
echo "$zip"
