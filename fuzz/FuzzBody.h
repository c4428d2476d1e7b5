#pragma once
// The one fuzz body every codec's target runs: identify, open and read every row of every frame
// of one input, through a file and, for streaming codecs, through a stream. Plain functions, so
// that the replay test (tests/codecs/common/FuzzReplayTest.cpp) runs the seeds without libFuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/support/AllocationCapGuard.h"
#include "tests/codecs/support/MemoryStream.h"

namespace ivrafuzz {

struct FuzzOptions {
    // The allocation cap while the input runs: keeps hostile headers within the fuzzer's memory.
    std::int64_t allocationCap = std::int64_t(16) << 20;
    bool viaFile = true;   // identify, then open the input written to a file
    bool viaStream = true; // open the input through the streaming interface (when the codec has it)
    // Frames of more pixels are described but their rows not read (0: no limit).
    std::int64_t maxPixels = 0;
    // Called for every opened frame with its index: codec-specific extras (encoded data, ...).
    void (*onFrame)(Ivra::ReadImageFileFrameInterface& frame, std::int32_t index) = nullptr;
    // False for a codec whose platform has no decoder (its seeds are recognised and refused).
    bool deliversRows = true;
};

// Rows read from every frame of the file. A frame whose rows fail is left for the next one.
inline std::int64_t readEveryFrame(Ivra::ReadImageFileInterface& file, const FuzzOptions& options)
{
    std::int64_t rowsRead = 0;
    for (std::int32_t f = 0; f < file.frameCount(); ++f) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file.openFrame(f));
        if (!frame)
            continue;
        unsigned char palette[256 * 3];
        frame->copyPalette(std::clamp(frame->paletteSize(), 0, 256), palette);
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> properties(frame->propertySet());
        if (options.onFrame)
            options.onFrame(*frame, f);
        std::int32_t height = 0, width = 0;
        frame->dimensions(height, width);
        if (options.maxPixels > 0 && std::int64_t(height) * width > options.maxPixels)
            continue;
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            continue;
        try {
            Ivra::DataBuffer buffer(std::max(rows->rowBytes(), 1));
            rows->begin();
            for (std::int32_t y = 0; y < rows->height(); ++y) {
                if (y > 0)
                    rows->nextRow();
                rows->readRow(buffer);
                ++rowsRead;
            }
            rows->end();
        } catch (const Ivra::IVRAException&) {
        }
    }
    return rowsRead;
}

// Answers the rows read; errors of the library's exception family are expected answers to bad
// input, anything else (a crash, a leak, another exception) is a finding.
inline std::int64_t fuzzCodec(Ivra::ImageFormatCodec& codec, const std::uint8_t* data, std::size_t size,
                              const FuzzOptions& options)
{
    codectest::AllocationCapGuard cap(options.allocationCap);
    std::int64_t rowsRead = 0;
    if (options.viaFile) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("ivra-fuzz-" + std::to_string(::getpid()) + ".input")).string();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
        const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
        try {
            if (codec.identify(spec, nullptr) == Ivra::IdentifyAnswer::kReadable) {
                std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
                if (file)
                    rowsRead += readEveryFrame(*file, options);
            }
        } catch (const Ivra::IVRAException&) {
        }
        std::filesystem::remove(path);
    }
    auto* streaming = dynamic_cast<Ivra::ImageFormatCodecStreamingInterface*>(&codec);
    if (options.viaStream && streaming) {
        codectest::MemoryStream stream(data, size);
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface> file(streaming->openRead(&stream));
            if (file)
                rowsRead += readEveryFrame(*file, options);
        } catch (const Ivra::IVRAException&) {
        }
    }
    return rowsRead;
}

} // namespace ivrafuzz
