// Fuzz entry of the FLIC codec: through a file.
#include "codecs/common/flic/FlicFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(flic, ivrafuzz::runCodec<FlicFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false)
