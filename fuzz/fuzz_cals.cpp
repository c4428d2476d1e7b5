// Fuzz entry of the CALS codec: file and stream.
#include "codecs/document/cals/CalsFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(cals, ivrafuzz::runCodec<CalsFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .maxPixels = std::int64_t(4) << 20)
