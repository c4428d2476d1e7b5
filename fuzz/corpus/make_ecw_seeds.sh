#!/bin/sh
# Writes the ECW seeds of fuzz/corpus/ecw/: an ECW header, a cut header, a JP2 signature.
cd "$(dirname "$0")/ecw" || exit 1
printf '\020\041\003\100\000\000\001\000\000\000\000\000\000\000\000\000' > ecw-header.ecw
printf '\020\041' > hostile-header-cut.ecw
printf '\000\000\000\014jP  \015\012\207\012' > jp2-signature.ecw
