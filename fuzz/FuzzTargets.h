#pragma once
// Every codec's fuzz configuration: one line per codec, named after its corpus folder
// (fuzz/corpus/<name>/). fuzz_<name>.cpp runs its line; the replay test runs every line's corpus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSProperties.h"
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/pict/PictFormatCodec.h"
#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/common/psd/PsdFormatCodec.h"
#include "fuzz/FuzzBody.h"

namespace ivrafuzz {

namespace detail {

// DDS frames also hand out their level's encoded data.
inline void readEncodedData(Ivra::ReadImageFileFrameInterface& frame, std::int32_t index)
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame.propertySet());
    for (int p = 0; p < props->getCount(); ++p)
        if (auto* encoded = dynamic_cast<DDSEncodedDataProperty*>(props->propertyAt(p)))
            DDSEncodedDataProperty::releaseData(encoded->getData(index));
}

template <class Codec>
std::int64_t run(const std::uint8_t* data, std::size_t size, const FuzzOptions& options)
{
    Codec codec;
    return fuzzCodec(codec, data, size, options);
}

inline std::int64_t runJpeg(const std::uint8_t* data, std::size_t size, const FuzzOptions& options)
{
    // Few scans, so that every progressive input decodes quickly.
    struct ScanLimit {
        int previous = JfifFormatCodec::maxScans;
        ScanLimit() { JfifFormatCodec::maxScans = 100; }
        ~ScanLimit() { JfifFormatCodec::maxScans = previous; }
    } limit;
    return run<JfifFormatCodec>(data, size, options);
}

} // namespace detail

struct FuzzTarget {
    std::string_view corpus; // folder below fuzz/corpus/
    std::int64_t (*run)(const std::uint8_t*, std::size_t, const FuzzOptions&);
    FuzzOptions options;
};

inline const std::vector<FuzzTarget>& fuzzTargets()
{
    static const std::vector<FuzzTarget> targets = {
        {"bmp", &detail::run<BmpFormatCodec>, {std::int64_t(16) << 20, true, true, 0, nullptr}},
        {"dds", &detail::run<DDSFormatCodec>, {std::int64_t(64) << 20, true, false, 0, &detail::readEncodedData}},
        {"jpeg", &detail::runJpeg, {std::int64_t(32) << 20, true, true, 0, nullptr}},
        {"pict", &detail::run<PictFormatCodec>, {std::int64_t(16) << 20, true, false, std::int64_t(1) << 22, nullptr}},
        {"png", &detail::run<PngFormatCodec>, {std::int64_t(16) << 20, false, true, std::int64_t(1) << 22, nullptr}},
        {"psd", &detail::run<PsdFormatCodec>, {std::int64_t(16) << 20, true, false, std::int64_t(1) << 22, nullptr}},
    };
    return targets;
}

// Runs one input through the named target; 0 rows for an unknown name.
inline std::int64_t fuzzTarget(std::string_view corpus, const std::uint8_t* data, std::size_t size)
{
    for (const FuzzTarget& t : fuzzTargets())
        if (t.corpus == corpus)
            return t.run(data, size, t.options);
    return 0;
}

} // namespace ivrafuzz
