/*
 * Writes BMP files of known content, runs a list of load cases through a caller's handler and
 * turns each outcome into a plain value. The case list names a file, a target size and a pixel
 * format; loading one case copies the returned block before giving it back, so results can be
 * compared later or on other threads. The report receiver is separate: it registers its own
 * address as the hook's context and guards the collected lines with a mutex.
 */
#pragma once
// Loads through the host handler for the concurrency tests and the soak benchmark: files of
// several formats and paths, each load's whole block and description, and a report hook that
// several threads may call at once.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace loadtest {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

inline Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// Stores the value low byte first, as BMP headers need, whatever the machine's byte order. The
// vector must already reach at + 3, since nothing here grows it.
inline void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 24-bit BMP written byte by byte; a negative height stores the rows top-down (read back
// bottom up through a temporary copy of the rows).
inline void writeBmp24(const fs::path& path, int w, int h)
{
    const int rows = h < 0 ? -h : h;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 pixel bytes and a stride
    // of 16, while 300 gives exactly 900.
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    std::vector<unsigned char> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    // The total file size; for 300 x 200 this is 54 + 900 * 200 = 180054.
    put32(header, 2, static_cast<std::uint32_t>(54 + stride * rows));
    put32(header, 10, 54);
    put32(header, 14, 40);
    put32(header, 18, static_cast<std::uint32_t>(w));
    // The cast keeps the two's complement bits, so -200 is stored as 38 FF FF FF and a reader
    // still sees a negative height.
    put32(header, 22, static_cast<std::uint32_t>(h));
    header[26] = 1;
    header[28] = 24;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // One buffer serves every row. The loop writes only the first 3 * w bytes, so the padding
    // stays zero.
    std::vector<unsigned char> row(stride, 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bytes go in blue, green, red order and wrap at 256. Here y counts rows in file
            // order, so the two 300 x 200 files hold the same row bytes but show vertically
            // mirrored pictures.
            row[3 * x] = static_cast<unsigned char>(x * 7 + y);
            row[3 * x + 1] = static_cast<unsigned char>(y * 3);
            row[3 * x + 2] = static_cast<unsigned char>((x ^ y) * 5);
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

struct LoadCase {
    fs::path file;
    int width;
    int height;
    _EFormat format;
};

struct LoadResult {
    bool ok = false;
    int width = 0, height = 0, pitch = 0, size = 0, format = 0;
    bool hasAlpha = false, fullyTransparent = false, partlyTransparent = false;
    std::vector<unsigned char> bytes;

    // Compares every member including the pixel bytes. Two failed loads are equal too, so callers
    // should check ok separately.
    bool operator==(const LoadResult&) const = default;
};

inline LoadResult load(IvraImageHandler& handler, const LoadCase& c)
{
    LoadResult r;
    ImageDescription d;
    Pelk::Objects::IMemoryWrapper<void>* block =
        handler.LoadTexture(d, wide(c.file), c.width, c.height, 1, c.format, 0);
    // A failed load keeps the default result: ok is false and no bytes are held.
    if (block == nullptr)
        return r;
    r.ok = true;
    r.width = d.width;
    r.height = d.height;
    r.pitch = d.pitch;
    r.size = d.size;
    r.format = d.format;
    r.hasAlpha = d.hasAlpha;
    r.fullyTransparent = d.fullyTransparent;
    r.partlyTransparent = d.partlyTransparent;
    const auto* data = static_cast<const unsigned char*>(block->Data());
    // The bytes must be copied before Delete gives the block up; a size of zero or less yields an
    // empty vector.
    r.bytes.assign(data, data + (d.size > 0 ? d.size : 0));
    block->Delete();
    return r;
}

// The mix: streaming and tiled BMP, big reductions, PNG, JPEG and DDS of the seed corpora.
inline std::vector<LoadCase> mixedCases(const fs::path& dir)
{
    // Only the three BMP files below are generated, into a directory that must already exist; the
    // other inputs are read from the source tree.
    const fs::path corpus = fs::path(IVRA_SOURCE_DIR) / "fuzz" / "corpus";
    writeBmp24(dir / "bottom-up.bmp", 300, 200);
    writeBmp24(dir / "top-down.bmp", 300, -200);
    writeBmp24(dir / "wide.bmp", 1536, 1024);
    return {
        {dir / "bottom-up.bmp", 300, 200, FormatR8G8B8A8},
        {dir / "bottom-up.bmp", 97, 61, FormatB8G8R8A8},
        {dir / "top-down.bmp", 300, 200, FormatR8G8B8A8},
        {dir / "top-down.bmp", 50, 33, FormatL8},
        {dir / "wide.bmp", 12, 8, FormatR8G8B8A8}, // more than 100x: tiled
        {dir / "wide.bmp", 256, 171, FormatR8G8B8A8},
        {corpus / "bmp" / "own-8bit-topdown.bmp", 16, 16, FormatR8G8B8A8},
        {corpus / "png" / "rgb8.png", 64, 64, FormatR8G8B8A8},
        {corpus / "png" / "grayalpha8.png", 64, 64, FormatR8G8B8A8},
        {fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/png/data/plain-gray8.png", 32, 32, FormatR16},
        {corpus / "jpeg" / "baseline.jpg", 64, 64, FormatR8G8B8A8},
        {corpus / "jpeg" / "progressive.jpg", 40, 30, FormatB8G8R8A8},
        {corpus / "jpeg" / "gray.jpg", 64, 64, FormatL8},
        {fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/dds/data/im-dxt5-37x29.dds", 37, 29, FormatR8G8B8A8},
        {fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/dds/data/im-dxt1-64x32-mips.dds", 64, 32, FormatDXT1},
    };
}

// Counts the host's warnings from any thread and keeps their texts and details.
class SharedReports {
public:
    SharedReports() { Pelk::Devices::Sys::SetReportHook(&SharedReports::hook, this); }
    ~SharedReports() { Pelk::Devices::Sys::SetReportHook(nullptr, nullptr); }
    // The installed hook holds this object's address, which a copy or an assignment would not
    // carry over.
    SharedReports(const SharedReports&) = delete;
    SharedReports& operator=(const SharedReports&) = delete;

    // Returns a copy made under the lock, so the caller can walk it while other threads still
    // report.
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mTexts;
    }

private:
    static void hook(int, const char16_t* text, const char16_t* detail, void* context)
    {
        auto* self = static_cast<SharedReports*>(context);
        std::string line = Pelk::Text::toUtf8(text != nullptr ? text : u"");
        if (detail != nullptr)
            line += ": " + Pelk::Text::toUtf8(detail);
        // The line is built before the lock is taken, so threads wait only for the append.
        std::lock_guard<std::mutex> hold(self->mLock);
        self->mTexts.push_back(line);
    }
    std::mutex mLock;
    std::vector<std::string> mTexts;
};

} // namespace loadtest
