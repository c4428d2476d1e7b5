#!/usr/bin/env bash
# Installs the Debian packages the project needs (idempotent) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libgeotiff-dev libproj-dev proj-data libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libopenexr-dev libimath-dev libopenjp2-7-dev libpugixml-dev libgif-dev
  imagemagick netpbm python3 python3-numpy python3-pil gdal-bin pngcheck libjpeg-turbo-progs
  libtiff-tools geotiff-bin libopenjp2-tools python3-gdal openimageio-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
