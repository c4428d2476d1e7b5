// Fuzz entry of the PSD codec: through a file; frames of more than 4 M pixels are described, not read.
#include "codecs/common/psd/PsdFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(psd, ivrafuzz::runCodec<PsdFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false,
                 .maxPixels = std::int64_t(1) << 22)
