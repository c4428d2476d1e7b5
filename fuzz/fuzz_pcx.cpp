// Fuzz entry of the PCX codec: file and stream.
#include "codecs/common/pcx/PcxFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(pcx, ivrafuzz::runCodec<PcxFormatCodec>, .allocationCap = std::int64_t(16) << 20)
