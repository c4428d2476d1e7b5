// Fuzz entry of the JPEG/JFIF codec: file and stream, with few scans so that every progressive
// input decodes quickly.
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "fuzz/FuzzTarget.h"

namespace {

std::int64_t runWithFewScans(const std::uint8_t* data, std::size_t size, const ivrafuzz::FuzzOptions& options)
{
    struct ScanLimit {
        int previous = JfifFormatCodec::maxScans;
        ScanLimit() { JfifFormatCodec::maxScans = 100; }
        ~ScanLimit() { JfifFormatCodec::maxScans = previous; }
    } limit;
    return ivrafuzz::runCodec<JfifFormatCodec>(data, size, options);
}

} // namespace

// Baseline files stream whatever their size: frames over 4 M pixels are described, not read.
IVRA_FUZZ_TARGET(jpeg, runWithFewScans, .allocationCap = std::int64_t(32) << 20, .maxPixels = std::int64_t(1) << 22)
