// Fuzz entry of the ArcInfo binary grid codec: a coverage as one archive of its member files,
// the first of them the file the codec is asked about.
#include "codecs/elevation/arcbinarygrid/BAIGridFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(baigrid, ivrafuzz::runCodecArchive<BAIGridFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .viaStream = false, .maxPixels = std::int64_t(1) << 22)
