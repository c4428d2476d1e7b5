// Fuzz entry of the QuickBird TIFF codec: a product (the image and its XML side file) as one
// archive.
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(qbtiff, ivrafuzz::runCodecArchive<QBTiffFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .viaStream = false)
