// libFuzzer target over the BMP codec: identify, open and read every row of every frame, from a
// file and from a stream. The body is a plain function so that a unit test replays the corpus.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/base/AllocationCap.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

namespace fuzzbmp {

class BytesStream : public Ivra::SeekableDataStreamInterface {
public:
    BytesStream(const std::uint8_t* data, std::size_t size) : mData(data), mSize(std::int64_t(size)) {}
    void read(int count, void* buffer, int& got) override
    {
        const std::int64_t n = std::min<std::int64_t>(count, mSize - mPos);
        if (!mOpen || n <= 0) {
            got = -1;
            return;
        }
        std::memcpy(buffer, mData + mPos, std::size_t(n));
        mPos += n;
        got = int(n);
    }
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { mOpen = mode == 1; mPos = 0; return mOpen; }
    bool rewind() override { mPos = 0; return true; }
    bool close() override { mOpen = false; return true; }
    std::int64_t seek(std::int64_t offset, int origin) override
    {
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? mSize : mPos;
        if (base + offset >= 0)
            mPos = base + offset;
        return mPos;
    }
    void setFile(Ivra::FileSpecifier, bool) override {}

private:
    const std::uint8_t* mData;
    std::int64_t mSize;
    std::int64_t mPos = 0;
    bool mOpen = false;
};

inline void readEveryRow(Ivra::ReadImageFileInterface& file)
{
    for (std::int32_t f = 0; f < file.frameCount(); ++f) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file.openFrame(f));
        if (!frame)
            continue;
        unsigned char palette[256 * 3];
        frame->copyPalette(std::min(frame->paletteSize(), 256), palette);
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame->propertySet());
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            continue;
        Ivra::DataBuffer buffer(rows->rowBytes());
        rows->begin();
        for (std::int32_t y = 0; y < rows->height(); ++y) {
            if (y > 0)
                rows->nextRow();
            rows->readRow(buffer);
        }
        rows->end();
    }
}

// Always 0; errors of the library's exception family are expected answers to bad input.
inline int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    // Small images only, so that every input is decoded quickly.
    struct CapGuard {
        std::int64_t old = Ivra::setAllocationCap(std::int64_t(16) << 20);
        ~CapGuard() { Ivra::setAllocationCap(old); }
    } cap;
    BmpFormatCodec codec;

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fuzz_bmp_" + std::to_string(::getpid()) + ".bmp")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
    if (codec.identify(spec, nullptr) == 0) {
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
            if (file)
                readEveryRow(*file);
        } catch (const Ivra::IVRAException&) {
        }
    }
    std::filesystem::remove(path);

    BytesStream stream(data, size);
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
        if (file)
            readEveryRow(*file);
    } catch (const Ivra::IVRAException&) {
    }
    return 0;
}

} // namespace fuzzbmp

#ifndef IVRA_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzbmp::fuzzOne(data, size);
}
#endif
