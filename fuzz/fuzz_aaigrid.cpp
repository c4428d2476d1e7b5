// Fuzz entry of the ArcInfo ASCII grid codec: through a file.
#include "codecs/elevation/arcasciigrid/AAIGridFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(aaigrid, ivrafuzz::runCodec<AAIGridFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .viaStream = false, .maxPixels = std::int64_t(1) << 22)
