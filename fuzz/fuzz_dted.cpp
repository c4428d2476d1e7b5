// Fuzz entry of the DTED codec: identify, open and every profile.
#include "codecs/elevation/dted/DtedFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(dted, ivrafuzz::runCodec<DtedFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .maxPixels = std::int64_t(1) << 22)
