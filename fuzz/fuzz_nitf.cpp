// Fuzz entry of the NITF codec: identify, open and every frame's rows.
#include "codecs/geoimagery/nitf/NITFFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(nitf, ivrafuzz::runCodec<NITFFormatCodec>, .allocationCap = std::int64_t(16) << 20)
