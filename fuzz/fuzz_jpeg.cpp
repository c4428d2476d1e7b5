// libFuzzer target over the JPEG/JFIF codec: identify, open and read every row, from a file and
// from a stream. The body is a plain function so that a unit test replays the seed corpus.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace fuzzjpeg {

// The input bytes as a read-only stream.
class InputStream : public Ivra::SeekableDataStreamInterface {
public:
    InputStream(const std::uint8_t* data, std::size_t size) : mData(data), mSize(std::int64_t(size)) {}
    void read(int count, void* buffer, int& got) override
    {
        const std::int64_t n = std::min<std::int64_t>(count, mSize - mPosition);
        if (n <= 0) {
            got = -1;
            return;
        }
        std::memcpy(buffer, mData + mPosition, std::size_t(n));
        mPosition += n;
        got = int(n);
    }
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { return mode == 1; }
    bool rewind() override
    {
        mPosition = 0;
        return true;
    }
    bool close() override { return true; }
    std::int64_t seek(std::int64_t offset, int origin) override
    {
        const std::int64_t target = (origin == 0 ? 0 : origin == 1 ? mSize : mPosition) + offset;
        if (target >= 0 && target <= mSize)
            mPosition = target;
        return mPosition;
    }
    void setFile(Ivra::FileSpecifier, bool) override {}

private:
    const std::uint8_t* mData;
    std::int64_t mSize;
    std::int64_t mPosition = 0;
};

inline void readAll(Ivra::ReadImageFileInterface& file)
{
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file.openFrame(0));
    if (!frame)
        return;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> properties(frame->propertySet());
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    if (!rows)
        return;
    Ivra::DataBuffer row(rows->rowBytes());
    rows->begin();
    for (std::int32_t y = 0; y < rows->height(); ++y) {
        if (y > 0)
            rows->nextRow();
        rows->readRow(row);
    }
    rows->end();
}

// Always 0: errors of the library's exception family are the expected answer to bad input.
inline int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    // Small images and few scans, so that every input decodes quickly.
    struct Limits {
        std::int64_t memory = Ivra::allocationCap();
        int scans = JfifFormatCodec::maxScans;
        Limits()
        {
            Ivra::setAllocationCap(std::int64_t(32) << 20);
            JfifFormatCodec::maxScans = 100;
        }
        ~Limits()
        {
            Ivra::setAllocationCap(memory);
            JfifFormatCodec::maxScans = scans;
        }
    } limits;
    JfifFormatCodec codec;

    const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_jpeg_" + std::to_string(::getpid()) + ".jpg")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
    try {
        if (codec.identify(spec, nullptr) == 0) {
            std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
            if (file)
                readAll(*file);
        }
    } catch (const Ivra::IVRAException&) {
    }
    std::filesystem::remove(path);

    InputStream stream(data, size);
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
        if (file)
            readAll(*file);
    } catch (const Ivra::IVRAException&) {
    }
    return 0;
}

} // namespace fuzzjpeg

#ifndef IVRA_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzjpeg::fuzzOne(data, size);
}
#endif
