// Fuzz entry of the OpenEXR codec: file and stream.
#include "codecs/common/exr/ExrFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(exr, ivrafuzz::runCodec<EXRFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false)
