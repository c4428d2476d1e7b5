#pragma once
// The one fuzz body every codec's target runs: identify, open and read every row of every frame
// of one input, through a file and, for streaming codecs, through a stream. Plain functions, so
// that the replay test (tests/codecs/common/FuzzReplayTest.cpp) runs the seeds without libFuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/support/AllocationCapGuard.h"
#include "tests/support/MemoryStream.h"

namespace ivrafuzz {

struct FuzzOptions {
    // The allocation cap while the input runs: keeps hostile headers within the fuzzer's memory.
    std::int64_t allocationCap = std::int64_t(16) << 20;
    bool viaFile = true; // identify, then open the input written to a file
    bool viaStream = true; // open the input through the streaming interface (when the codec has it)
    // Frames of more pixels are described but their rows not read (0: no limit). Every target has
    // one, so that a small input cannot spend a run's seconds on rows of a huge declared frame.
    std::int64_t maxPixels = std::int64_t(1) << 22;
    // Frames past this many are left alone: a small file can hold thousands of frames (one per
    // band of a directory) that each decode the whole directory.
    std::int32_t maxFrames = 64;
    // Called for every opened frame with its index: codec-specific extras (encoded data, ...).
    void (*onFrame)(Ivra::ReadImageFileFrameInterface& frame, std::int32_t index) = nullptr;
    // False for a codec whose platform has no decoder (its seeds are recognised and refused).
    bool deliversRows = true;
    // The name the input is written under in the run's folder: a codec that goes by the
    // extension gets one.
    const char* fileName = "input";
    // Opens the file whatever identify answered (a codec whose open does more checking than its
    // identification).
    bool openUnclaimed = false;
};

// Rows read from every frame of the file. A frame whose rows fail is left for the next one.
inline std::int64_t readEveryFrame(Ivra::ReadImageFileInterface& file, const FuzzOptions& options)
{
    std::int64_t rowsRead = 0;
    for (std::int32_t f = 0; f < std::min(file.frameCount(), options.maxFrames); ++f) {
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

// Identifies the file and, when the codec reads it, reads every frame; rows read. Errors of the
// library's exception family are expected answers to bad input.
inline std::int64_t fuzzFile(Ivra::ImageFormatCodec& codec, const std::string& path, const FuzzOptions& options)
{
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
    try {
        const bool claimed = codec.identify(spec, nullptr) == Ivra::IdentifyAnswer::kReadable;
        if (claimed || options.openUnclaimed) {
            std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
            if (file)
                return readEveryFrame(*file, options);
        }
    } catch (const Ivra::IVRAException&) {
    }
    return 0;
}

// A private folder for one run's files, removed with everything in it: in memory (/dev/shm)
// where the system has it, so that a file-based target runs as fast as the codec lets it.
class PrivateFolder {
public:
    PrivateFolder()
    {
        static const std::filesystem::path base = ::access("/dev/shm", W_OK | X_OK) == 0
                                                      ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ivra-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            mPath = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool valid() const noexcept { return !mPath.empty(); }
    std::string file(const std::string& name) const { return (std::filesystem::path(mPath) / name).string(); }

    bool write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return bool(out);
    }

private:
    std::string mPath;
};

// Answers the rows read; errors of the library's exception family are expected answers to bad
// input, anything else (a crash, a leak, another exception) is a finding.
inline std::int64_t fuzzCodec(Ivra::ImageFormatCodec& codec, const std::uint8_t* data, std::size_t size,
                              const FuzzOptions& options)
{
    codectest::AllocationCapGuard cap(options.allocationCap);
    std::int64_t rowsRead = 0;
    if (options.viaFile) {
        PrivateFolder folder;
        if (folder.valid() && folder.write(options.fileName, data, size))
            rowsRead += fuzzFile(codec, folder.file(options.fileName), options);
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

// A product of several files (a header and its band files, a coverage folder) fuzzed as one
// input: an archive of members, each a name length (1 byte), the name, a data length (4 bytes,
// little-endian) and the data, unpacked into a private folder per run; the first member is the
// file the codec is asked about. Names that could leave the folder, or that repeat, end the
// archive; a data length past the input is cut to what is there. fuzz/pack_archive.py makes
// seeds from files.
inline std::int64_t fuzzArchive(Ivra::ImageFormatCodec& codec, const std::uint8_t* data, std::size_t size,
                                const FuzzOptions& options)
{
    codectest::AllocationCapGuard cap(options.allocationCap);
    PrivateFolder folder;
    if (!folder.valid())
        return 0;
    std::string first;
    std::size_t at = 0;
    for (int members = 0; members < 16 && at < size; ++members) {
        const std::size_t nameLength = data[at++];
        if (nameLength == 0 || nameLength > size - at)
            break;
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        if (name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
            std::filesystem::exists(folder.file(name)))
            break;
        std::size_t length = 0;
        for (int i = 0; i < 4 && at < size; ++i)
            length |= std::size_t(data[at++]) << (8 * i);
        length = std::min(length, size - at);
        if (!folder.write(name, data + at, length))
            break;
        at += length;
        if (first.empty())
            first = name;
    }
    return first.empty() ? 0 : fuzzFile(codec, folder.file(first), options);
}

} // namespace ivrafuzz
