#!/usr/bin/env bash
# Adds a codec to a copy of the tree by the steps of codecs/README.md alone (the folder below
# new_codec/, its tests and fuzz entry, one line of the lookup order), builds the copy and checks
# that the command line, the codec's tests, the folder check and the fuzz replay all see it.
# usage: add_codec_check.sh SOURCE_DIR [JOBS]
set -euo pipefail
src=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
here="$src/tests/layers/new_codec"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
(cd "$src" && git ls-files -z | tar --null -T - -cf -) | tar -C "$work/src" -xf -
tree="$work/src"
cp -r "$here/codec" "$tree/codecs/common/ivx"
mkdir -p "$tree/tests/codecs/common/ivx" "$tree/fuzz/corpus/ivx"
cp "$here/tests/"*.cpp "$tree/tests/codecs/common/ivx/"
cp "$here/fuzz/fuzz_ivx.cpp" "$tree/fuzz/"
cp "$here/fuzz/seed.ivx" "$tree/fuzz/corpus/ivx/"
echo 'IVRA_TABLE2(15, ivx)' >> "$tree/codecs/tables/LookupOrder.inc"

cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DIVRA_BUILD_BENCH=OFF > /dev/null
cmake --build "$work/build" -j "$jobs" --target ivra test_codec_ivx test_codecs_common test_codec_tables > /dev/null

"$work/build/bin/test_codec_ivx" --gtest_brief=1
"$work/build/bin/test_codecs_common" --gtest_brief=1 --gtest_filter='*ivx*:*Ivx*'
"$work/build/bin/test_codec_tables" --gtest_brief=1
python3 "$tree/tests/layers/codec_folders_test.py" "$tree"

printf 'IVX1\004\000\000\000\002\000\000\000ABCDEFGH' > "$work/sample.ivx"
info=$("$work/build/bin/ivra" info "$work/sample.ivx")
grep -q "IVX grey raster" <<< "$info" || { echo "ivra info does not name the new codec:"; echo "$info"; exit 1; }
"$work/build/bin/ivra" load "$work/sample.ivx" "$work/sample.png" --format L8
test "$(convert "$work/sample.png" gray:- | od -An -c | tr -d ' \n')" = "ABCDEFGH"
echo "a codec added by its folder and one lookup-order line: built, found, loaded"
