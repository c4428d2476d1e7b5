// DDS fuzz target: identify, open and read every row of every frame of one input, plus the
// encoded data of its top level. The body is a plain function so a unit test replays the seed
// corpus (fuzz/corpus/dds/) without libFuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSProperties.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "core/base/AllocationCap.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

namespace ddsfuzz {

// Answers the rows read (for the replay test); never throws.
inline std::int64_t runOne(const std::uint8_t* data, std::size_t size)
{
    // Keeps a hostile header from asking for more than the fuzzer's memory.
    Ivra::setAllocationCap(std::int64_t(64) << 20);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ivra-fuzz-dds-" + std::to_string(getpid()) + ".dds")).string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::int64_t rowsRead = 0;
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
    DDSFormatCodec codec;
    try {
        if (codec.identify(spec, nullptr) == Ivra::IdentifyAnswer::kReadable) {
            std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
            for (std::int32_t i = 0; file && i < file->frameCount(); ++i) {
                std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(i));
                std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame->propertySet());
                for (int p = 0; p < props->getCount(); ++p)
                    if (auto* encoded = dynamic_cast<DDSEncodedDataProperty*>(props->propertyAt(p)))
                        DDSEncodedDataProperty::releaseData(encoded->getData(i));
                std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
                try {
                    Ivra::DataBuffer buffer(rows->rowBytes());
                    rows->begin();
                    for (std::int32_t r = 0; r < rows->height(); ++r) {
                        if (r > 0)
                            rows->nextRow();
                        rows->readRow(buffer);
                        ++rowsRead;
                    }
                    rows->end();
                } catch (const Ivra::IVRAException&) {
                    // A level that cannot be read; the next one may be.
                }
            }
        }
    } catch (const Ivra::IVRAException&) {
    }
    std::remove(path.c_str());
    return rowsRead;
}

} // namespace ddsfuzz

#ifndef IVRA_FUZZ_BODY_ONLY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ddsfuzz::runOne(data, size);
    return 0;
}
#endif
