// Fuzz entry of the TIFF codec: file and stream.
#include "codecs/document/tiff/TiffFormatCodec.h"
#include "fuzz/FuzzTarget.h"

namespace {

std::int64_t runTiff(const std::uint8_t* data, std::size_t size, const ivrafuzz::FuzzOptions& options)
{
    TiffFormatCodec codec(2);
    return ivrafuzz::fuzzCodec(codec, data, size, options);
}

} // namespace

IVRA_FUZZ_TARGET(tiff, runTiff, .allocationCap = std::int64_t(16) << 20, .maxPixels = std::int64_t(4) << 20)
