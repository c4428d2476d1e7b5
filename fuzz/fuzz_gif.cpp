// Fuzz entry of the GIF codec: through a file.
#include "codecs/common/gif/GifFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(gif, ivrafuzz::runCodec<GifFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false)
