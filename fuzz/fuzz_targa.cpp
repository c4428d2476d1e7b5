// Fuzz entry of the Targa codec: file and stream.
#include "codecs/common/targa/TargaFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(targa, ivrafuzz::runCodec<TargaFormatCodec>, .allocationCap = std::int64_t(16) << 20)
