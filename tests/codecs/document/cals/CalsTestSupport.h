#pragma once
// Bilevel test images, their exchange with ImageMagick and GDAL as independent CALS readers and
// writers, and our codec's reading and writing of them.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/document/cals/CalsFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/VectorRows.h"

namespace calstest {

using Bytes = std::vector<unsigned char>;

// Packed rows, first pixel in the top bit, 1 black (as PBM and the code stream have it), pad
// bits 0.
struct Bitmap {
    int width = 0;
    int height = 0;
    Bytes bits;

    int rowBytes() const { return (width + 7) / 8; }
    bool black(int x, int y) const { return (bits[std::size_t(y * rowBytes() + x / 8)] >> (7 - x % 8)) & 1; }
    void set(int x, int y, bool b)
    {
        unsigned char& byte = bits[std::size_t(y * rowBytes() + x / 8)];
        const auto mask = static_cast<unsigned char>(0x80 >> (x % 8));
        byte = b ? byte | mask : byte & static_cast<unsigned char>(~mask);
    }
    bool operator==(const Bitmap&) const = default;
};

// A page-like image (lines of "glyph" strokes and rules) or noise of about one black pixel in
// three, from a fixed seed.
inline Bitmap makeImage(int width, int height, bool noise, std::uint32_t seed = 7)
{
    Bitmap b{width, height, Bytes(std::size_t((width + 7) / 8) * std::size_t(height), 0)};
    std::uint32_t s = seed * 2654435761u + 1;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool on;
            if (noise) {
                on = next() % 3 == 0;
            } else {
                const int line = y % 24, column = x % 13;
                on = (line >= 4 && line < 18 && column < 9 && ((x / 13 + y / 24) % 5 != 0) &&
                      (column == 0 || column == 8 || line == 4 || line == 11 || line == 17)) ||
                     (y % 97 == 0);
            }
            b.set(x, y, on);
        }
    return b;
}

inline std::string toPbm(const Bitmap& b)
{
    std::string s = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    s.append(b.bits.begin(), b.bits.end());
    return s;
}

// A binary PBM (P4) as a bitmap; width 0 when it is not one.
inline Bitmap fromPbm(const Bytes& pbm)
{
    Bitmap b;
    std::size_t i = 0;
    auto token = [&] {
        while (i < pbm.size() && (std::isspace(pbm[i]) || pbm[i] == '#')) {
            if (pbm[i] == '#')
                while (i < pbm.size() && pbm[i] != '\n')
                    ++i;
            else
                ++i;
        }
        std::string t;
        while (i < pbm.size() && !std::isspace(pbm[i]))
            t.push_back(char(pbm[i++]));
        return t;
    };
    if (token() != "P4")
        return {};
    b.width = std::stoi(token());
    b.height = std::stoi(token());
    ++i;
    const std::size_t n = std::size_t(b.rowBytes()) * std::size_t(b.height);
    if (pbm.size() < i + n)
        return {};
    b.bits.assign(pbm.begin() + std::ptrdiff_t(i), pbm.begin() + std::ptrdiff_t(i + n));
    return b;
}

// ImageMagick's decode of a file.
inline Bitmap magickDecode(const std::string& path)
{
    return fromPbm(codectest::commandOutput("/usr/bin/convert 'CALS:" + path + "' pbm:- 2>/dev/null"));
}

// GDAL's decode (band 1, 1 black as its colour table says).
inline Bitmap gdalDecode(const std::string& path)
{
    const codectest::GdalRaster r = codectest::gdalRead(path);
    if (!r.valid || r.driver != "CALS")
        return {};
    Bitmap b{r.width, r.height, Bytes(std::size_t((r.width + 7) / 8) * std::size_t(r.height), 0)};
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            b.set(x, y, r.at(0, y, x) != 0);
    return b;
}

// Files that ImageMagick and GDAL write from the bitmap.
inline bool magickWrite(const Bitmap& b, const IvraTest::TempFolder& dir, const std::string& name)
{
    dir.write(name + ".pbm", toPbm(b));
    const std::string cmd =
        "/usr/bin/convert '" + dir.file(name + ".pbm") + "' 'CALS:" + dir.file(name) + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && dir.exists(name);
}
inline bool gdalWrite(const Bitmap& b, const IvraTest::TempFolder& dir, const std::string& name)
{
    dir.write(name + ".pbm", toPbm(b));
    const std::string png = dir.file(name + ".png");
    const std::string cmd = "/usr/bin/convert '" + dir.file(name + ".pbm") + "' '" + png +
                            "' 2>/dev/null && gdal_translate -q -of CALS '" + png + "' '" + dir.file(name) +
                            "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && dir.exists(name);
}

// Our rows (1 white) turned into a bitmap (1 black); pad bits must be 0.
inline Bitmap fromOurRows(int width, int height, const Bytes& rows)
{
    Bitmap b{width, height, rows};
    for (unsigned char& c : b.bits)
        c = static_cast<unsigned char>(~c);
    if (width % 8)
        for (int y = 0; y < height; ++y)
            b.bits[std::size_t(y * b.rowBytes() + b.rowBytes() - 1)] &=
                static_cast<unsigned char>(0xFF << (8 - width % 8));
    return b;
}

// Rows as our writer takes them: 1 white.
inline std::vector<Bytes> toOurRows(const Bitmap& b)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < b.height; ++y) {
        Bytes r(b.bits.begin() + y * b.rowBytes(), b.bits.begin() + (y + 1) * b.rowBytes());
        for (unsigned char& c : r)
            c = static_cast<unsigned char>(~c);
        rows.push_back(r);
    }
    return rows;
}

struct ReadBack {
    bool opened = false;
    int height = 0;
    int width = 0;
    int orientation = -1;
    // Rows delivered before nextRow answered false (all of them for a sound file).
    int rowsDelivered = 0;
    Bytes rawRows; // as delivered, 1 white
    Bitmap image() const { return fromOurRows(width, rowsDelivered, rawRows); }
};

// Every row of frame 0, stopping where nextRow answers false.
inline ReadBack readFrame(Ivra::ReadImageFileFrameInterface& frame)
{
    ReadBack r;
    r.opened = true;
    frame.dimensions(r.height, r.width);
    r.orientation = frame.orientation();
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int y = 0; y < it->height(); ++y) {
        if (y > 0 && !it->nextRow())
            break;
        it->readRow(row);
        r.rawRows.insert(r.rawRows.end(), row.data(), row.data() + it->rowBytes());
        ++r.rowsDelivered;
    }
    it->end();
    return r;
}

inline ReadBack readFile(const std::string& path)
{
    CalsFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    return frame ? readFrame(*frame) : ReadBack{};
}

inline ReadBack readBytes(const Bytes& bytes)
{
    CalsFormatCodec codec;
    codectest::MemoryStream in(bytes);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&in));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    return frame ? readFrame(*frame) : ReadBack{};
}

// The bitmap written by our codec into memory; configure runs on the frame before writing.
inline Bytes writeBytes(const Bitmap& b, const std::function<void(Ivra::WriteImageFileFrameInterface&)>& configure = {})
{
    CalsFormatCodec codec;
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    frame->setDimensions(b.height, b.width);
    frame->setModelKind(4);
    frame->setBitsPerPixel(1);
    if (configure)
        configure(*frame);
    codectest::VectorRows rows(toOurRows(b), b.width);
    if (file->writeFrame(frame.get(), &rows) != 1)
        return {};
    return out.bytes();
}

// A 2048-byte header block of 128-byte records: the given texts at their positions, blanks
// elsewhere.
inline Bytes headerOf(const std::vector<std::string>& records)
{
    Bytes h(2048, ' ');
    for (std::size_t i = 0; i < records.size() && i < 16; ++i)
        std::memcpy(h.data() + i * 128, records[i].data(), std::min<std::size_t>(records[i].size(), 128));
    return h;
}

inline std::string recordText(const Bytes& file, int index)
{
    return std::string(file.begin() + index * 128, file.begin() + (index + 1) * 128);
}

inline std::string padded(std::string text)
{
    text.resize(128, ' ');
    return text;
}

} // namespace calstest
