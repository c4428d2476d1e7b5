#pragma once
// Scratch folders, small TIFF files made with libtiff or byte by byte, and command output for
// the TIFF property tests.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tiffprops {

// A folder of its own below the test temporary folder, removed with the object.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        std::string pattern = testing::TempDir() + "tiffprops-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            path = buffer.data();
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct TiffCloser {
    void operator()(TIFF* t) const
    {
        if (t != nullptr)
            TIFFClose(t);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Standard output of a command; empty when it fails.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    if (::pclose(p) != 0)
        out.clear();
    return out;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The tiffdump line of a tag in the first directory (empty when absent).
inline std::string tiffdumpLine(const std::string& path, int tag)
{
    const std::string dump = commandOutput("/usr/bin/tiffdump " + quoted(path) + " 2>/dev/null");
    const std::string key = " (" + std::to_string(tag) + ")";
    const std::string numbered = std::to_string(tag) + " (0x";
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos)
            end = dump.size();
        const std::string line = dump.substr(start, end - start);
        if (line.find(key) != std::string::npos || line.rfind(numbered, 0) == 0)
            return line;
        start = end + 1;
    }
    return {};
}

struct ImageShape {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
};

// A one-directory file of the shape; before the rows, setFields may set more tags (and answers
// false to fail the test). The rows are zero.
inline bool writeTiff(const std::string& path, const ImageShape& shape, const std::function<bool(TIFF*)>& setFields)
{
    TiffHandle tif(TIFFOpen(path.c_str(), "w"));
    if (!tif)
        return false;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, shape.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, shape.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, shape.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, shape.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (shape.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map(std::size_t(1) << shape.bitsPerSample, 0);
        map.back() = 0xFFFF;
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (setFields && !setFields(t))
        return false;
    if (TIFFIsTiled(t)) {
        std::vector<unsigned char> tile(std::size_t(TIFFTileSize(t)), 0);
        for (std::uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            if (TIFFWriteEncodedTile(t, i, tile.data(), tmsize_t(tile.size())) < 0)
                return false;
    } else {
        std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(t)), 0);
        for (std::uint32_t y = 0; y < shape.height; ++y)
            if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
                return false;
    }
    return TIFFWriteDirectory(t) == 1;
}

inline TiffHandle openRead(const std::string& path) { return TiffHandle(TIFFOpen(path.c_str(), "r")); }

// A classic TIFF of one 1 x 1 8-bit gray pixel, byte by byte, with extra directory entries.
// An entry's value is given in the machine's order and stored in the file's; a value of more
// than four bytes goes after the directory. tailAt names entries whose LONG value is the
// offset of the tail (plus the value given); the tail is made from its own offset.
struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint32_t> values; // one per count, narrowed to the type's size
    bool tailOffset = false;
};

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : big(bigEndian) {}
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put(bits, 8);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<unsigned char> bytes;

private:
    void put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * (big ? n - 1 - i : i))));
    }
    bool big;
};

inline int rawTypeSize(std::uint16_t type) { return type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : 1; }

inline std::vector<unsigned char> buildRawTiff(bool bigEndian, std::vector<RawEntry> extra,
                                               const std::function<std::vector<unsigned char>(std::uint32_t)>& tail)
{
    std::vector<RawEntry> entries = {
        {256, TIFF_LONG, 1, {1}},  {257, TIFF_LONG, 1, {1}},  {258, TIFF_SHORT, 1, {8}},
        {259, TIFF_SHORT, 1, {1}}, {262, TIFF_SHORT, 1, {1}}, {273, TIFF_LONG, 1, {8}},
        {277, TIFF_SHORT, 1, {1}}, {278, TIFF_LONG, 1, {1}},  {279, TIFF_LONG, 1, {1}},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });

    const std::uint32_t ifdOffset = 10;
    std::uint32_t valuesAt = ifdOffset + 2 + 12 * std::uint32_t(entries.size()) + 4;
    std::uint32_t outOfLine = 0;
    for (const RawEntry& e : entries) {
        const std::uint32_t bytes = e.count * std::uint32_t(rawTypeSize(e.type));
        if (bytes > 4)
            outOfLine += (bytes + 1) & ~1u;
    }
    const std::uint32_t tailAt = valuesAt + outOfLine;

    ByteWriter w(bigEndian);
    w.u8(bigEndian ? 'M' : 'I');
    w.u8(bigEndian ? 'M' : 'I');
    w.u16(42);
    w.u32(ifdOffset);
    w.u8(0x80); // the pixel
    w.u8(0);
    w.u16(std::uint16_t(entries.size()));
    ByteWriter values(bigEndian);
    const auto writeValue = [](ByteWriter& to, std::uint16_t type, std::uint32_t v) {
        if (type == TIFF_SHORT)
            to.u16(std::uint16_t(v));
        else if (type == TIFF_LONG)
            to.u32(v);
        else
            to.u8(std::uint8_t(v));
    };
    for (const RawEntry& e : entries) {
        w.u16(e.tag);
        w.u16(e.type);
        w.u32(e.count);
        const std::uint32_t bytes = e.count * std::uint32_t(rawTypeSize(e.type));
        std::vector<std::uint32_t> vs = e.values;
        if (e.tailOffset)
            for (std::uint32_t& v : vs)
                v += tailAt;
        if (bytes <= 4) {
            ByteWriter inLine(bigEndian);
            for (std::uint32_t v : vs)
                writeValue(inLine, e.type, v);
            inLine.zeros(4 - inLine.bytes.size());
            w.bytes.insert(w.bytes.end(), inLine.bytes.begin(), inLine.bytes.end());
        } else {
            w.u32(valuesAt + std::uint32_t(values.bytes.size()));
            for (std::uint32_t v : vs)
                writeValue(values, e.type, v);
            // Values given short of the count leave the rest of the file to cover them.
            if (values.bytes.size() % 2 != 0)
                values.u8(0);
        }
    }
    w.u32(0);
    w.bytes.insert(w.bytes.end(), values.bytes.begin(), values.bytes.end());
    if (tail) {
        const std::vector<unsigned char> t = tail(std::uint32_t(w.bytes.size()));
        w.bytes.insert(w.bytes.end(), t.begin(), t.end());
    }
    return w.bytes;
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// libtiff's messages stay out of the test log.
struct QuietLibtiff {
    TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    ~QuietLibtiff()
    {
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    }
};

} // namespace tiffprops
