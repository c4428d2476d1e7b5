// Fuzz entry of the IG4 codec: identify, open and every row (Group 4 strips).
#include "codecs/document/ig4/Ig4FormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(ig4, ivrafuzz::runCodec<Ig4FormatCodec>, .allocationCap = std::int64_t(16) << 20)
