// Fuzz entry of the BMP codec: file and stream.
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(bmp, ivrafuzz::runCodec<BmpFormatCodec>, .allocationCap = std::int64_t(16) << 20)
