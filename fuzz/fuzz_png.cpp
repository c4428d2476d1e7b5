// Fuzz entry of the PNG codec: through the stream only, rows of frames up to 4 Mpixel.
#include "codecs/common/png/PngFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(png, ivrafuzz::runCodec<PngFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaFile = false,
                 .maxPixels = std::int64_t(1) << 22)
