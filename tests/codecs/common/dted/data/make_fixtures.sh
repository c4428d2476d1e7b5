#!/bin/sh
# Makes the DTED cells of the conformance table with GDAL's DTED writer, through the DTED tests'
# generator (run from this folder): level 0 at 46N 7E and at 55N 10E (half as many profiles).
set -eu
T=$(mktemp -d)
G=../../../elevation/dted/data/make_dted.py
/usr/bin/python3 "$G" "$T/a" 0 7 46 >/dev/null
/usr/bin/python3 "$G" "$T/b" 0 10 55 >/dev/null
cp "$T/a.dt0" e007n46.dt0
cp "$T/b.dt0" e010n55.dt0
rm -rf "$T"
