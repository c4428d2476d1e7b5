// Fuzz entry of the FAST codec: a product (header and band files) as one archive of its files;
// identify, open and every band's rows.
#include "codecs/geoimagery/fast/FASTFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(fast, ivrafuzz::runCodecArchive<FASTFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .maxPixels = std::int64_t(1) << 22)
