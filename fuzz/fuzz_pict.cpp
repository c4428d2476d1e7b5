// Fuzz entry of the PICT codec: through a file; frames of more than 4 M pixels are described, not read.
#include "codecs/common/pict/PictFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(pict, ivrafuzz::runCodec<PictFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false,
                 .maxPixels = std::int64_t(1) << 22)
