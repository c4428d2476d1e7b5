// Fuzz entry of the IVX codec: through a file.
#include "codecs/common/ivx/IvxFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(ivx, ivrafuzz::runCodec<IvxFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false)
