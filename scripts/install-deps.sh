#!/bin/sh
# Installs the Debian packages VqMicroStructure and vqmicro build with.
# Does nothing when every package is already present; uses sudo when not root.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
qtbase5-dev
libqt5svg5-dev
libgeos-dev
libgeos++-dev
libgdal-dev
gdal-bin
python3-gdal
python3-distributed
python3-pytest
python3-psutil
fonts-dejavu-core
libgtest-dev
libgmock-dev
libbenchmark-dev
clang
libclang-rt-14-dev
python3-dev
pybind11-dev
python3-numpy
python3-shapely
python3-geopandas
python3-matplotlib
python3-venv
python3-setuptools
python3-pip
python3-affine
python3-rasterio
qgis
python3-qgis
qgis-providers
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
