// Fuzz entry of the Radiance HDR codec: through a file.
#include "codecs/common/hdr/HdrFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(hdr, ivrafuzz::runCodec<HDRFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false)
