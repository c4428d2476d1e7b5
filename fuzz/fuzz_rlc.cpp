// Fuzz entry of the RLC codec: identify, open and every row of every frame, through a file and a
// stream.
#include "codecs/document/rlc/RlcFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(rlc, ivrafuzz::runCodec<RlcFormatCodec>, .allocationCap = std::int64_t(16) << 20)
