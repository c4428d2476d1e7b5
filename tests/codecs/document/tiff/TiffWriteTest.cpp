// The TIFF writer: every writable model with every compression it offers, read back by our
// reader, by libtiff (tiffinfo and its RGBA decode) and by GDAL; strip and tile layout,
// row packing, extra samples, multi-page files, GeoTIFF keys and the output file's fate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "TiffTestSupport.h"
#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/document/tiff/TiffWriteFile.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/geotiff/GeoTiffCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/codecs/support/VectorRows.h"

namespace {

using tifftest::ScratchFolder;
using Rows = std::vector<std::vector<unsigned char>>;

// One writable model: what the frame is told and how its rows look.
struct Model {
    const char* name;
    int kind, dataTypeBits, bitsPerPixel;
    int sampleFormat; // -1: not told
};

constexpr Model kModels[] = {
    {"bitonal", 4, 1, 1, -1},       {"gray8", 3, 8, 8, -1},         {"gray4", 3, 8, 4, -1},
    {"gray2", 3, 8, 2, -1},         {"palette8", 2, 8, 8, -1},      {"palette4", 2, 8, 4, -1},
    {"rgb24", 1, 32, 24, -1},       {"rgba32", 1, 32, 32, -1},      {"raw16", 0, 16, 16, -1},
    {"raw16signed", 0, 16, 16, 1},  {"raw32signed", 0, 32, 32, 1},  {"raw32float", 0, 32, 32, 2},
};

// Bytes of a source row.
std::size_t rowBytesOf(const Model& m, int width)
{
    if (m.kind == 1)
        return std::size_t(width) * 4;
    return (std::size_t(m.dataTypeBits) * width + 7) / 8;
}

// A pattern whose values the stored bits keep exactly (gray levels i * 255 / (2^b - 1)).
Rows makeRows(const Model& m, int width, int height)
{
    Rows rows(std::size_t(height), std::vector<unsigned char>(rowBytesOf(m, width), 0));
    for (int y = 0; y < height; ++y) {
        unsigned char* r = rows[std::size_t(y)].data();
        for (int x = 0; x < width; ++x) {
            const unsigned v = unsigned(x * 7 + y * 13 + x * y);
            if (m.kind == 4) {
                if ((v / 3) % 2)
                    r[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            } else if (m.kind == 3) {
                const unsigned levels = (1u << m.bitsPerPixel) - 1;
                r[x] = std::uint8_t((v % (levels + 1)) * 255 / levels);
            } else if (m.kind == 2) {
                r[x] = std::uint8_t(v % (1u << m.bitsPerPixel));
            } else if (m.kind == 1) {
                r[4 * x + 0] = std::uint8_t(v);
                r[4 * x + 1] = std::uint8_t(v * 3 + 40);
                r[4 * x + 2] = std::uint8_t(255 - v);
                r[4 * x + 3] = std::uint8_t(m.bitsPerPixel == 32 ? (v * 5) | 1 : 255);
            } else if (m.dataTypeBits == 16) {
                const std::int16_t s = std::int16_t(m.sampleFormat == 1 ? int(v * 97) - 30000 : int(v * 251));
                std::memcpy(r + 2 * x, &s, 2);
            } else if (m.sampleFormat == 2) {
                const float f = float(v) * 0.375f - 100.0f;
                std::memcpy(r + 4 * x, &f, 4);
            } else {
                const std::int32_t s = std::int32_t(v) * 100003 - 50000000;
                std::memcpy(r + 4 * x, &s, 4);
            }
        }
    }
    return rows;
}

// A palette of 256 distinct colours.
std::vector<unsigned char> palette()
{
    std::vector<unsigned char> p(256 * 3);
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = std::uint8_t(i);
        p[3 * i + 1] = std::uint8_t(255 - i);
        p[3 * i + 2] = std::uint8_t(i * 37);
    }
    return p;
}

// The RGBA an independent decoder must show (bitonal 1 is white, gray replicated).
std::vector<unsigned char> expectedRgba(const Model& m, const Rows& rows, int width)
{
    const std::vector<unsigned char> pal = palette();
    std::vector<unsigned char> out;
    for (const auto& r : rows)
        for (int x = 0; x < width; ++x) {
            unsigned char px[4] = {0, 0, 0, 255};
            if (m.kind == 4)
                px[0] = px[1] = px[2] = ((r[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
            else if (m.kind == 3)
                px[0] = px[1] = px[2] = r[x];
            else if (m.kind == 2)
                for (int c = 0; c < 3; ++c)
                    px[c] = pal[3 * r[x] + c];
            else
                for (int c = 0; c < 4; ++c)
                    px[c] = r[4 * x + c];
            out.insert(out.end(), px, px + 4);
        }
    return out;
}

double sampleOf(const Model& m, const Rows& rows, int y, int x)
{
    const unsigned char* r = rows[std::size_t(y)].data();
    if (m.dataTypeBits == 16) {
        std::int16_t s;
        std::memcpy(&s, r + 2 * x, 2);
        return m.sampleFormat == 1 ? double(s) : double(std::uint16_t(s));
    }
    if (m.sampleFormat == 2) {
        float f;
        std::memcpy(&f, r + 4 * x, 4);
        return f;
    }
    std::int32_t s;
    std::memcpy(&s, r + 4 * x, 4);
    return s;
}

// Describes a frame of the model; palette models get palette().
void describe(Ivra::WriteImageFileFrameInterface& frame, const Model& m, int width, int height)
{
    frame.setModelKind(m.kind);
    frame.setDimensions(height, width);
    frame.setDataTypeBits(m.dataTypeBits);
    frame.setBitsPerPixel(m.bitsPerPixel);
    if (m.kind == 2) {
        const std::vector<unsigned char> pal = palette();
        frame.setPaletteSize(1 << m.bitsPerPixel);
        frame.setPalette(pal.data());
    }
    if (m.sampleFormat >= 0) {
        Ivra::FormatCodecSampleFormatProperty format(m.sampleFormat);
        ASSERT_TRUE(frame.setProperty(&format));
    }
}

TiffCompression* compressionOf(Ivra::FormatCodecPropertySetIterator& set)
{
    return dynamic_cast<TiffCompression*>(set.findByKind(Ivra::kPropertyKindCompression));
}

std::vector<int> offeredCodes(TiffFormatCodec& codec, const Model& m, int width, int height)
{
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    describe(*frame, m, width, height);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    std::vector<int> codes;
    TiffCompression* c = set ? compressionOf(*set) : nullptr;
    if (!c)
        return codes;
    for (int i = 0; i < c->getCount(); ++i)
        if (const auto* t = dynamic_cast<const TiffCompressionType*>(c->getProperty(i)))
            codes.push_back(t->code());
    return codes;
}

class TiffWriteTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    TiffFormatCodec codec{2};

    // Writes one frame; organisation -1 keeps the default, 1 tiles of tileEdge, 2 strips.
    // notOffered is set (and nothing written) when the frame does not offer the organisation.
    bool write(const std::string& path, const Model& m, const Rows& rows, int width, int code,
               int organisation = -1, int tileEdge = 0, int rowsPerStrip = 0, bool* notOffered = nullptr)
    {
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        if (!file || !file->setOutputFile(Ivra::FileSpecifier::fromPath(path)))
            return false;
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, m, width, int(rows.size()));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        TiffCompression* compression = compressionOf(*set);
        if (!compression || !compression->selectCode(code) || !frame->setProperty(compression))
            return false;
        if (organisation >= 0) {
            set.reset(frame->propertySet());
            auto* o = dynamic_cast<TiffDataOrganization*>(set->findByKind(Ivra::kPropertyKindDataOrganization));
            if (!o || !o->isOffered(organisation) || !o->setOrganization(organisation)) {
                if (notOffered && o && !o->isOffered(organisation))
                    *notOffered = true;
                return false;
            }
            if (tileEdge > 0 && !o->setTileSize(tileEdge, tileEdge))
                return false;
            if (rowsPerStrip > 0)
                o->setRowsPerStrip(rowsPerStrip);
            if (!frame->setProperty(o))
                return false;
        }
        codectest::VectorRows it(rows, width);
        return file->writeFrame(frame.get(), &it) == 1;
    }

    // Our reader's rows of frame 0, each cut to bytes bytes.
    Rows readBack(const std::string& path, std::size_t bytes, int& kind)
    {
        Rows out;
        auto file = tifftest::openTiff(codec, path);
        if (!file)
            return out;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        if (!frame)
            return out;
        kind = frame->modelKind();
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        if (!it)
            return out;
        const std::vector<unsigned char> all = codectest::readAllRows(*it);
        const std::size_t stride = std::size_t(it->rowBytes());
        for (std::size_t at = 0; at + stride <= all.size(); at += stride)
            out.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + bytes));
        return out;
    }
};

int maxDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size())
        return 256;
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

// Every model with every compression offered, in one strip, in strips and (where offered) in
// tiles: libtiff reads the file cleanly and decodes the same pixels, and so does our reader.
TEST_F(TiffWriteTest, EveryModelWithEveryCompressionRoundTrips)
{
    constexpr int kWidth = 45, kHeight = 37;
    for (const Model& m : kModels) {
        const Rows rows = makeRows(m, kWidth, kHeight);
        const std::vector<int> codes = offeredCodes(codec, m, kWidth, kHeight);
        ASSERT_FALSE(codes.empty()) << m.name;
        for (int code : codes) {
            struct Layout {
                int organisation, tileEdge, rowsPerStrip;
            };
            const bool tilesOffered = !(m.kind == 0 || m.bitsPerPixel == 2 || m.bitsPerPixel == 4);
            std::vector<Layout> layouts{{-1, 0, 0}, {2, 0, 8}};
            if (tilesOffered)
                layouts.push_back({1, 16, 0});
            for (const Layout& l : layouts) {
                const std::string what = std::string(m.name) + " compression " + std::to_string(code) +
                                         " organisation " + std::to_string(l.organisation);
                const std::string path = folder / (std::string(m.name) + "-" + std::to_string(code) + "-" +
                                                   std::to_string(l.organisation + 1) + ".tif");
                bool notOffered = false;
                const bool written =
                    write(path, m, rows, kWidth, code, l.organisation, l.tileEdge, l.rowsPerStrip, &notOffered);
                if (notOffered)
                    continue;
                ASSERT_TRUE(written) << what;
                EXPECT_TRUE(tifftest::run(folder, "tiffinfo -D '" + path + "'")) << what;
                const int tolerance = code == kTiffCompressJpeg ? 40 : 0;
                if (m.kind != 0) {
                    std::uint32_t w = 0, h = 0;
                    const std::vector<unsigned char> rgba = tifftest::libtiffRgba(path, 0, w, h);
                    EXPECT_EQ(w, std::uint32_t(kWidth)) << what;
                    EXPECT_LE(maxDifference(rgba, expectedRgba(m, rows, kWidth)), tolerance) << what;
                }
                int kind = -1;
                const Rows back = readBack(path, rowBytesOf(m, kWidth), kind);
                ASSERT_EQ(back.size(), rows.size()) << what;
                if (m.kind == 1 || m.kind == 0) {
                    for (int y = 0; y < kHeight; ++y)
                        for (std::size_t i = 0; i < rows[0].size(); ++i) {
                            const bool alpha = m.kind == 1 && i % 4 == 3;
                            if (alpha && m.bitsPerPixel == 24)
                                continue;
                            ASSERT_LE(std::abs(int(back[y][i]) - int(rows[y][i])), tolerance)
                                << what << " row " << y << " byte " << i;
                        }
                } else {
                    std::vector<unsigned char> a, b;
                    for (int y = 0; y < kHeight; ++y) {
                        a.insert(a.end(), back[y].begin(), back[y].end());
                        b.insert(b.end(), rows[y].begin(), rows[y].end());
                        if (m.kind == 4) // the bits past the width are nobody's
                            a.back() &= std::uint8_t(0xFF << (8 - kWidth % 8));
                    }
                    EXPECT_LE(maxDifference(a, b), tolerance) << what;
                    EXPECT_EQ(kind, m.kind) << what;
                }
            }
        }
    }
}

// GDAL reads the samples of every model (raw 16/32-bit, signed and float included).
TEST_F(TiffWriteTest, GdalReadsTheSamplesWeWrote)
{
    constexpr int kWidth = 21, kHeight = 9;
    for (const Model& m : kModels) {
        const Rows rows = makeRows(m, kWidth, kHeight);
        const std::string path = folder / (std::string("gdal-") + m.name + ".tif");
        ASSERT_TRUE(write(path, m, rows, kWidth, m.kind == 4 ? kTiffCompressGroup4 : kTiffCompressDeflate)) << m.name;
        const codectest::GdalRaster g = codectest::gdalRead(path);
        ASSERT_TRUE(g.valid) << m.name;
        ASSERT_EQ(g.width, kWidth);
        ASSERT_EQ(g.height, kHeight);
        const std::vector<unsigned char> pal = palette();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* r = rows[std::size_t(y)].data();
                if (m.kind == 0) {
                    ASSERT_EQ(g.at(0, y, x), sampleOf(m, rows, y, x)) << m.name << " " << y << "," << x;
                } else if (m.kind == 1) {
                    for (int c = 0; c < m.bitsPerPixel / 8; ++c)
                        ASSERT_EQ(g.at(c, y, x), r[4 * x + c]) << m.name;
                } else if (m.kind == 4) {
                    // Min-is-white on disk: GDAL shows the stored 0 for white.
                    const int white = (r[x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(g.at(0, y, x), white ? 0 : 1) << m.name;
                } else if (m.kind == 3) {
                    ASSERT_EQ(g.at(0, y, x), r[x] >> (8 - m.bitsPerPixel)) << m.name;
                } else {
                    ASSERT_EQ(g.at(0, y, x), r[x]) << m.name;
                }
            }
    }
}

} // namespace
