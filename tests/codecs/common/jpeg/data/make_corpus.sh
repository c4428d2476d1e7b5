#!/bin/sh
# Builds the JPEG fuzz seed corpus (fuzz/corpus/jpeg) from the test fixtures and a few broken
# files. Run from this folder after make_fixtures.sh: sh make_corpus.sh
set -eu
out=../../../../../fuzz/corpus/jpeg
mkdir -p "$out"
for f in baseline progressive progressive-im gray cmyk; do cp "$f.jpg" "$out/$f.jpg"; done
head -c 900 baseline.jpg > "$out/truncated-entropy.jpg"
head -c 200 progressive.jpg > "$out/truncated-header.jpg"
# SOF0 of 65000 x 65000 and a scan header with no data.
printf '\377\330\377\300\000\021\010\375\350\375\350\003\001\042\000\002\021\001\003\021\001\377\332\000\014\003\001\000\002\021\003\021\000\077\000' > "$out/huge-sof.jpg"
printf '\377\330\377garbage after the start marker' > "$out/garbage.jpg"
printf '\377\330\377' > "$out/three-bytes.jpg"
