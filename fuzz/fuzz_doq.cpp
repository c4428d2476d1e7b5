// Fuzz entry of the DOQ codec: through a file.
#include "codecs/elevation/doq/DoqFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(doq, ivrafuzz::runCodec<DoqFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false,
                 .maxPixels = std::int64_t(1) << 22)
