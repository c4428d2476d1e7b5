#!/bin/sh
# Writes the MrSID seeds of fuzz/corpus/mrsid/: a bare signature, a cut signature, a foreign file.
cd "$(dirname "$0")/mrsid" || exit 1
printf 'msid\001\000\000\000\000\000\000\020' > signature-only.sid
printf 'msi' > hostile-signature-cut.sid
printf 'II*\000\010\000\000\000' > not-mrsid.sid
