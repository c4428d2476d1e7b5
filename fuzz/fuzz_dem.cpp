// Fuzz entry of the USGS DEM codec: through a file.
#include "codecs/elevation/dem/DemFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(dem, ivrafuzz::runCodec<DemFormatCodec>, .allocationCap = std::int64_t(16) << 20, .viaStream = false,
                 .maxPixels = std::int64_t(1) << 22)
