#!/bin/sh
# Copies two products of the FAST tests' generator (run from this folder): a three-band UTM scene
# and a panchromatic one, each a header and its band files.
set -eu
T=$(mktemp -d)
/usr/bin/python3 ../../../geoimagery/fast/data/make_fast.py "$T" >/dev/null
mkdir -p utm pan
cp "$T"/utm/L71abc_HRF.FST "$T"/utm/L71abc_B10.FST "$T"/utm/L71abc_B20.FST "$T"/utm/L71abc_B30.FST utm/
cp "$T"/pan/scene_HPN.FST "$T"/pan/scene_B80.FST pan/
rm -rf "$T"
