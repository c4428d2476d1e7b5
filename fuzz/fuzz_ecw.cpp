// Fuzz entry of the ECW codec: the input as a .ecw file is identified and opened; an ECW header
// is recognised and refused, anything else is not claimed.
#include "codecs/elevation/ecw/EcwFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(ecw, ivrafuzz::runCodec<EcwFormatCodec>, .viaStream = false, .deliversRows = false,
                 .fileName = "input.ecw", .openUnclaimed = true)
