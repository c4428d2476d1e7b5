// Fuzz entry of the SPOT/BIL codec: a product (raster, header and side files) as one archive.
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(spot, ivrafuzz::runCodecArchive<GeospotFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .viaStream = false, .maxPixels = std::int64_t(1) << 22)
