#!/bin/sh
# Photographic test image: ImageMagick's built-in rose, enlarged three times, as binary PPM.
set -e
cd "$(dirname "$0")"
convert rose: -filter Lanczos -resize 300% -depth 8 rose3x.ppm
