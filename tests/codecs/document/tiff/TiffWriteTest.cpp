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
#include "codecs/geotiff/GeoTiffCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace {

using tifftest::ScratchFolder;
using Rows = std::vector<std::vector<unsigned char>>;

// One writable model: what the frame is told and how its rows look.
struct Model {
    const char* name;
    // The first size is what a pixel takes in the rows handed to the writer, the second what it
    // takes in the file. For gray4 a row has one byte a pixel while the file stores 4 bits; for
    // rgb24 a row has four bytes a pixel and the file stores three.
    int kind, dataTypeBits, bitsPerPixel;
    int sampleFormat; // -1: not told
};

// Kind 4 is bitonal, 3 gray, 2 palette, 1 colour and 0 raw samples. The tests below pick entries
// by index (kModels[1] for gray8, kModels[6] for rgb24 and so on), so add new models at the end;
// one put in the middle would silently change what those tests check.
constexpr Model kModels[] = {
    {"bitonal", 4, 1, 1, -1},      {"gray8", 3, 8, 8, -1},        {"gray4", 3, 8, 4, -1},
    {"gray2", 3, 8, 2, -1},        {"palette8", 2, 8, 8, -1},     {"palette4", 2, 8, 4, -1},
    {"rgb24", 1, 32, 24, -1},      {"rgba32", 1, 32, 32, -1},     {"raw16", 0, 16, 16, -1},
    {"raw16signed", 0, 16, 16, 1}, {"raw32signed", 0, 32, 32, 1}, {"raw32float", 0, 32, 32, 2},
};

// Bytes of a source row.
std::size_t rowBytesOf(const Model& m, int width)
{
    if (m.kind == 1)
        return std::size_t(width) * 4;
    // Rounds up to whole bytes, which matters for bitonal rows: 45 pixels give (45 + 7) / 8 = 6
    // bytes, the last with 5 bits in use.
    return (std::size_t(m.dataTypeBits) * width + 7) / 8;
}

// A pattern whose values the stored bits keep exactly (gray levels i * 255 / (2^b - 1)).
Rows makeRows(const Model& m, int width, int height)
{
    // The zero fill is needed: the bitonal branch only ORs bits in, and the unused bits after the
    // last pixel must stay 0 for the round-trip test, which masks them in the rows it reads back
    // but not in these.
    Rows rows(std::size_t(height), std::vector<unsigned char>(rowBytesOf(m, width), 0));
    for (int y = 0; y < height; ++y) {
        unsigned char* r = rows[std::size_t(y)].data();
        for (int x = 0; x < width; ++x) {
            // The x * y term makes the step between neighbours change from row to row, so rows
            // swapped or shifted by the writer do not look like the right ones.
            const unsigned v = unsigned(x * 7 + y * 13 + x * y);
            if (m.kind == 4) {
                if ((v / 3) % 2)
                    r[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            } else if (m.kind == 3) {
                const unsigned levels = (1u << m.bitsPerPixel) - 1;
                // For gray4, levels is 15: v = 20 gives 20 % 16 = 4, then 4 * 255 / 15 = 68 =
                // 0x44, whose top four bits are 4 again. For gray2 the values are 0, 85, 170 and
                // 255. A gray between these levels would be lost in the file and break the exact
                // comparisons.
                r[x] = std::uint8_t((v % (levels + 1)) * 255 / levels);
            } else if (m.kind == 2) {
                // The modulo keeps each index below the palette size that describe() announces, 16
                // or 256.
                r[x] = std::uint8_t(v % (1u << m.bitsPerPixel));
            } else if (m.kind == 1) {
                r[4 * x + 0] = std::uint8_t(v);
                r[4 * x + 1] = std::uint8_t(v * 3 + 40);
                r[4 * x + 2] = std::uint8_t(255 - v);
                // The fourth byte is odd, so never 0, where the file stores it. At 24 bits it is
                // not stored, and 255 is what a decoder reports for a pixel without alpha, which
                // expectedRgba() copies from here.
                r[4 * x + 3] = std::uint8_t(m.bitsPerPixel == 32 ? (v * 5) | 1 : 255);
            } else if (m.dataTypeBits == 16) {
                // Signed samples start at -30000, so both signs occur: v = 7 gives 679 - 30000 =
                // -29321. Larger products wrap in the cast to 16 bits, which does no harm because
                // the wrapped value is both what is written and what sampleOf() reads back.
                const std::int16_t s = std::int16_t(m.sampleFormat == 1 ? int(v * 97) - 30000 : int(v * 251));
                std::memcpy(r + 2 * x, &s, 2);
            } else if (m.sampleFormat == 2) {
                // 0.375 is 3/8 and the values are small, so each result is exact in a float (v = 7
                // gives -97.375). That lets the GDAL test compare with plain equality.
                const float f = float(v) * 0.375f - 100.0f;
                std::memcpy(r + 4 * x, &f, 4);
            } else {
                // Values of v below 500 come out negative, larger ones positive. The product fits
                // in 32 bits up to v = 21474; the largest grid used with this model, 45 by 37,
                // reaches 2360.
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
        // Each channel runs through the indices differently, so swapped channels show up: entry 10
        // is 10, 245 and 370 - 256 = 114.
        p[3 * i] = std::uint8_t(i);
        p[3 * i + 1] = std::uint8_t(255 - i);
        p[3 * i + 2] = std::uint8_t(i * 37);
    }
    return p;
}

// The RGBA an independent decoder must show (bitonal 1 is white, gray replicated).
std::vector<unsigned char> expectedRgba(const Model& m, const Rows& rows, int width)
{
    // Meant for kinds 1 to 4. Kind 0 would drop into the last branch, which takes four bytes a
    // pixel and would run past the end of a 16-bit row, so callers leave the raw models out.
    const std::vector<unsigned char> pal = palette();
    std::vector<unsigned char> out;
    for (const auto& r : rows)
        for (int x = 0; x < width; ++x) {
            unsigned char px[4] = {0, 0, 0, 255};
            // The leftmost pixel is the highest bit of its byte: pixel 10 is in byte 1 and is
            // shifted down by 7 - 2 = 5.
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
    // For the raw models of kind 0. A double holds every 16-bit, 32-bit and float sample exactly,
    // so the result can be compared with GDAL's value without a tolerance. The bytes are copied
    // out with memcpy because a byte buffer may not be read through a pointer to another type.
    const unsigned char* r = rows[std::size_t(y)].data();
    if (m.dataTypeBits == 16) {
        std::int16_t s;
        std::memcpy(&s, r + 2 * x, 2);
        // The same two bytes mean different numbers: 0xFFFF is -1 for the signed model and 65535
        // for the one that is told no sample format.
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
    // Height goes first here, the reverse of the order in which describe() takes them; swapping
    // the two compiles without complaint.
    frame.setDimensions(height, width);
    frame.setDataTypeBits(m.dataTypeBits);
    frame.setBitsPerPixel(m.bitsPerPixel);
    if (m.kind == 2) {
        const std::vector<unsigned char> pal = palette();
        // palette() has 256 entries, but the frame is told 16 for palette4, so only the first 16
        // count there.
        frame.setPaletteSize(1 << m.bitsPerPixel);
        frame.setPalette(pal.data());
    }
    if (m.sampleFormat >= 0) {
        Ivra::FormatCodecSampleFormatProperty format(m.sampleFormat);
        // ASSERT_TRUE returns from describe() alone and needs it to return void. The test is
        // marked as failed, but the caller carries on with the frame.
        ASSERT_TRUE(frame.setProperty(&format));
    }
}

TiffCompression* compressionOf(Ivra::FormatCodecPropertySetIterator& set)
{
    // Gives null when the set has no such property or it is of another type. Callers treat the
    // result as belonging to the set: they do not delete it, and they keep the set alive while
    // they use it.
    return dynamic_cast<TiffCompression*>(set.findByKind(Ivra::kPropertyKindCompression));
}

std::vector<int> offeredCodes(TiffFormatCodec& codec, const Model& m, int width, int height)
{
    // The offer is read from a frame that has been described, since it depends on the model. No
    // output file is set and no frame is written, so this leaves nothing on disk. The list comes
    // back empty when there is no compression property.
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

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own, and the files go away when the fixture is destroyed.
class TiffWriteTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    // The argument is the level that CompressionsNotOfferedAreRefused calls lzwLevel. It must be 2
    // here: with 1, LZW on gray8 is refused, and the default layout test writes exactly that.
    TiffFormatCodec codec{2};

    // Writes one frame; organisation -1 keeps the default, 1 tiles of tileEdge, 2 strips.
    // notOffered is set (and nothing written) when the frame does not offer the organisation.
    bool write(const std::string& path, const Model& m, const Rows& rows, int width, int code, int organisation = -1,
               int tileEdge = 0, int rowsPerStrip = 0, bool* notOffered = nullptr)
    {
        // Declared first so that it is destroyed last, after the frame and the property set. By
        // the time write() returns, the file object is gone and the caller can open the path with
        // other tools.
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        if (!file || !file->setOutputFile(Ivra::FileSpecifier::fromPath(path)))
            return false;
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, m, width, int(rows.size()));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        TiffCompression* compression = compressionOf(*set);
        // Selecting the code changes only the property object; handing it back with setProperty()
        // is what applies it to the frame. Both steps can refuse, and both refusals end the call
        // before anything is written.
        if (!compression || !compression->selectCode(code) || !frame->setProperty(compression))
            return false;
        if (organisation >= 0) {
            // The set is fetched anew now that the compression is on the frame, so the
            // organisation is looked up for the frame as it stands. The reset gives up the old
            // set, so compression must not be used from here on.
            set.reset(frame->propertySet());
            auto* o = dynamic_cast<TiffDataOrganization*>(set->findByKind(Ivra::kPropertyKindDataOrganization));
            if (!o || !o->isOffered(organisation) || !o->setOrganization(organisation)) {
                // Only an organisation missing from the offer raises the flag. A frame without the
                // property, or one that offers the organisation and then rejects it, returns false
                // with the flag untouched, and the round-trip test counts that as a failure.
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
        // Any failure to open the file, the frame or its rows gives an empty result, so callers
        // have to check the row count before they index into it. In the first two cases kind also
        // keeps the value the caller gave it.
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
        // Steps by the reader's own row size, which may be larger than the packed row, and keeps
        // the first bytes of each. With a stride of 48 and bytes of 45, the second row is taken
        // from offsets 48 to 92. bytes must not exceed the stride, or the last row would reach
        // past the end of the buffer.
        for (std::size_t at = 0; at + stride <= all.size(); at += stride)
            out.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + bytes));
        return out;
    }
};

int maxDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    // 256 is more than two bytes can differ by, so a size mismatch fails under every tolerance,
    // the 40 for JPEG included. This also catches a failed decode, which arrives here as an empty
    // vector.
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
    // Neither size is a multiple of 8 or 16, so the ends are exercised: bitonal rows end in a byte
    // with 5 used bits, 37 rows cut by 8 leave 5 for the last strip, and 16-pixel tiles are part
    // filled at the right and at the bottom.
    constexpr int kWidth = 45, kHeight = 37;
    for (const Model& m : kModels) {
        const Rows rows = makeRows(m, kWidth, kHeight);
        const std::vector<int> codes = offeredCodes(codec, m, kWidth, kHeight);
        // Without this check, a model that offers nothing would pass by skipping the loop below.
        ASSERT_FALSE(codes.empty()) << m.name;
        for (int code : codes) {
            struct Layout {
                int organisation, tileEdge, rowsPerStrip;
            };
            const bool tilesOffered = !(m.kind == 0 || m.bitsPerPixel == 2 || m.bitsPerPixel == 4);
            // Organisation -1 leaves the frame's default untouched; 2 asks for strips of 8 rows.
            // The names of the files use organisation + 1, giving 0, 3 and 2, so the layouts do
            // not overwrite one another.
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
                // Passes over a layout that the frame does not offer together with this
                // compression. Any other reason for not writing reaches the assertion below and
                // stops the test.
                if (notOffered)
                    continue;
                ASSERT_TRUE(written) << what;
                // With -D tiffinfo decodes the image data too, not just the tags. Its output is
                // thrown away by run(), so the exit status is what decides.
                EXPECT_TRUE(tifftest::run(folder, "tiffinfo -D '" + path + "'")) << what;
                // JPEG is lossy and may be off by up to 40 in a byte; each other compression has
                // to give the bytes back exactly.
                const int tolerance = code == kTiffCompressJpeg ? 40 : 0;
                if (m.kind != 0) {
                    std::uint32_t w = 0, h = 0;
                    const std::vector<unsigned char> rgba = tifftest::libtiffRgba(path, 0, w, h);
                    EXPECT_EQ(w, std::uint32_t(kWidth)) << what;
                    // The height needs no check of its own: the decode holds w * h * 4 bytes, so a
                    // wrong height changes the size and makes maxDifference() return 256.
                    EXPECT_LE(maxDifference(rgba, expectedRgba(m, rows, kWidth)), tolerance) << what;
                }
                int kind = -1;
                const Rows back = readBack(path, rowBytesOf(m, kWidth), kind);
                ASSERT_EQ(back.size(), rows.size()) << what;
                if (m.kind == 1 || m.kind == 0) {
                    for (int y = 0; y < kHeight; ++y)
                        for (std::size_t i = 0; i < rows[0].size(); ++i) {
                            // In colour rows every fourth byte is alpha (byte 7 belongs to pixel
                            // 1). At 24 bits the file has no place for it, so there is nothing to
                            // compare.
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
                        // 45 % 8 is 5, so the mask is 0xFF << 3, cut to 0xF8, which keeps the five
                        // used bits. The width must not become a multiple of 8: the shift would
                        // then be 8, the mask 0, and a full byte of real pixels would be wiped.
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
        // Group 4 and Deflate are both lossless, which the exact comparisons below depend on.
        // Group 4 codes bitonal images only, so the other models take Deflate.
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
                    // Three bands for rgb24 and four for rgba32, although the source row has four
                    // bytes a pixel in both cases.
                    for (int c = 0; c < m.bitsPerPixel / 8; ++c)
                        ASSERT_EQ(g.at(c, y, x), r[4 * x + c]) << m.name;
                } else if (m.kind == 4) {
                    // Min-is-white on disk: GDAL shows the stored 0 for white.
                    const int white = (r[x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(g.at(0, y, x), white ? 0 : 1) << m.name;
                } else if (m.kind == 3) {
                    // GDAL returns the stored level, not one stretched to 0..255. A gray4 byte of
                    // 68 is expected as 68 >> 4 = 4, a gray2 byte of 170 as 170 >> 6 = 2, and
                    // gray8 is not shifted.
                    ASSERT_EQ(g.at(0, y, x), r[x] >> (8 - m.bitsPerPixel)) << m.name;
                } else {
                    // Band 0 of a palette image holds the index, not the colour.
                    ASSERT_EQ(g.at(0, y, x), r[x]) << m.name;
                }
            }
    }
}

// The directory's layout as libtiff reads it back.
struct Layout {
    // TIFFGetField() writes through untyped variable arguments, so each field must have the exact
    // width libtiff uses for its tag: 32 bits for these, 16 bits for those on the next line. A
    // wrong width would compile and corrupt the neighbouring field.
    std::uint32_t rowsPerStrip = 0, strips = 0, tiles = 0, tileWidth = 0;
    // extraType starts at 99 because 0 is a real answer, EXTRASAMPLE_UNSPECIFIED; 99 therefore
    // means that the directory lists no extra samples.
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, extraCount = 0, extraType = 99;
};

Layout layoutOf(const std::string& path, int directory = 0)
{
    Layout l;
    TIFFSetWarningHandler(nullptr);
    // Without strip chopping: the strips as written.
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    if (!tif)
        return l;
    if (TIFFSetDirectory(tif, tdir_t(directory))) {
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
        // One of the two counts is 0, depending on how the directory is organised, so a test for
        // strips or tiles also tells the layouts apart.
        l.strips = TIFFIsTiled(tif) ? 0 : TIFFNumberOfStrips(tif);
        l.tiles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
        TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &l.planar);
        std::uint16_t* types = nullptr;
        // The types array belongs to libtiff, so it is read before TIFFClose() and not freed here.
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &types) && l.extraCount > 0)
            l.extraType = types[0];
    }
    TIFFClose(tif);
    return l;
}

TEST_F(TiffWriteTest, DefaultLayoutIsOneStripUpTo480RowsAndStripsOf100Above)
{
    const Model& rgb = kModels[6];
    const std::string small = folder / "200.tif";
    ASSERT_TRUE(write(small, rgb, makeRows(rgb, 16, 200), 16, kTiffCompressNone));
    const Layout a = layoutOf(small);
    EXPECT_EQ(a.strips, 1u);
    EXPECT_EQ(a.photometric, PHOTOMETRIC_RGB);
    // The source rows have four bytes a pixel; three samples in the file show that the fourth was
    // dropped.
    EXPECT_EQ(a.samples, 3);
    EXPECT_EQ(a.bits, 8);
    EXPECT_EQ(a.planar, PLANARCONFIG_CONTIG);

    const Model& gray = kModels[1];
    const std::string tall = folder / "1000.tif";
    const Rows rows = makeRows(gray, 8, 1000);
    ASSERT_TRUE(write(tall, gray, rows, 8, kTiffCompressLzw));
    const Layout b = layoutOf(tall);
    EXPECT_EQ(b.rowsPerStrip, 100u);
    EXPECT_EQ(b.strips, 10u);
    // JPEG strips hold whole blocks of lines.
    const std::string jpeg = folder / "1000-jpeg.tif";
    ASSERT_TRUE(write(jpeg, gray, rows, 8, kTiffCompressJpeg));
    // The usual 100 rows would fail here, as 100 % 16 is 4; the writer has to pick another strip
    // height for JPEG.
    EXPECT_EQ(layoutOf(jpeg).rowsPerStrip % 16, 0u);
    EXPECT_TRUE(tifftest::run(folder, "tiffinfo -D '" + jpeg + "'"));
}

// 300 columns in 128-pixel tiles: three tiles a row, the last holding 44 image columns and
// zeros after them.
TEST_F(TiffWriteTest, TilesSplitRowsAndPadTheLastTile)
{
    const Model& gray = kModels[1];
    const Rows rows = makeRows(gray, 300, 130);
    const std::string path = folder / "tiles.tif";
    ASSERT_TRUE(write(path, gray, rows, 300, kTiffCompressNone, 1, 128));
    const Layout l = layoutOf(path);
    EXPECT_EQ(l.tileWidth, 128u);
    // 300 columns need three tiles of 128 and 130 rows need two, so 3 * 2 = 6.
    EXPECT_EQ(l.tiles, 6u);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<unsigned char> tile(128 * 128);
    // Tiles are numbered row by row from 0, so 5 is the bottom right one. It covers columns 256 to
    // 383 and rows 128 to 255, of which the image fills 44 columns and 2 rows.
    ASSERT_EQ(TIFFReadEncodedTile(tif, 5, tile.data(), tmsize_t(tile.size())), tmsize_t(tile.size()));
    TIFFClose(tif);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int row = 128 + y, column = 256 + x;
            const unsigned char want = row < 130 && column < 300 ? rows[row][column] : 0;
            ASSERT_EQ(tile[std::size_t(y) * 128 + x], want) << y << "," << x;
        }
}

// 4-bit rows pack two pixels a byte, the first in the high nibble; palette indices keep
// their value, gray levels their top bits.
TEST_F(TiffWriteTest, FourBitRowsPackHighNibbleFirst)
{
    struct Case {
        const Model& model;
        std::vector<unsigned char> row;
    };
    // Both rows must end up as the same bytes. The palette indices are stored as they are, and the
    // grays 17, 34, 51, 68 and 85 are 0x11 to 0x55, whose top nibbles are 1 to 5.
    const Case cases[] = {{kModels[5], {1, 2, 3, 4, 5}}, {kModels[2], {17, 34, 51, 68, 85}}};
    for (const Case& c : cases) {
        const std::string path = folder / (std::string("pack-") + c.model.name + ".tif");
        ASSERT_TRUE(write(path, c.model, Rows{c.row}, 5, kTiffCompressNone));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        unsigned char raw[8] = {};
        // The raw read skips decoding, so it shows the packed bytes themselves. Five pixels of 4
        // bits take 3 bytes with the last nibble 0; the buffer has room for 8, so a row padded to
        // 4 bytes would be noticed.
        ASSERT_EQ(TIFFReadRawStrip(tif, 0, raw, sizeof raw), 3);
        TIFFClose(tif);
        EXPECT_EQ(raw[0], 0x12) << c.model.name;
        EXPECT_EQ(raw[1], 0x34) << c.model.name;
        EXPECT_EQ(raw[2], 0x50) << c.model.name;
    }
}

// 32-bit RGB has one extra sample: unspecified, or unassociated alpha once a transparency is
// set; a transparency on 8-bit gray is refused.
TEST_F(TiffWriteTest, ExtraSampleTypeFollowsTransparency)
{
    const Model& rgba = kModels[7];
    const Rows rows = makeRows(rgba, 6, 4);
    for (const bool transparent : {false, true}) {
        const std::string path = folder / (transparent ? "alpha.tif" : "extra.tif");
        // Built by hand instead of through write(), because the transparency has to be set after
        // the frame is described and before it is written.
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(path)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, rgba, 6, 4);
        if (transparent) {
            TiffTransparency alpha;
            ASSERT_TRUE(frame->setProperty(&alpha));
        }
        codectest::VectorRows it(rows, 6);
        ASSERT_EQ(file->writeFrame(frame.get(), &it), 1);
        const Layout l = layoutOf(path);
        EXPECT_EQ(l.samples, 4);
        EXPECT_EQ(l.extraCount, 1);
        EXPECT_EQ(l.extraType, transparent ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED);
    }
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    describe(*frame, kModels[1], 6, 4);
    TiffTransparency alpha;
    EXPECT_FALSE(frame->setProperty(&alpha));
}

// Each frame is a directory; libtiff and our reader see both pages.
TEST_F(TiffWriteTest, FramesBecomeDirectories)
{
    const std::string path = folder / "pages.tif";
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
    ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(path)));
    // The pages differ in model and, by the + i below, in size (10 by 7, 11 by 8, 12 by 9), so
    // tags or pixels carried over from one directory to the next would show.
    const Model* models[] = {&kModels[6], &kModels[0], &kModels[4]};
    std::vector<Rows> pages;
    for (int i = 0; i < 3; ++i) {
        const Model& m = *models[i];
        pages.push_back(makeRows(m, 10 + i, 7 + i));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, m, 10 + i, 7 + i);
        codectest::VectorRows it(pages.back(), 10 + i);
        ASSERT_EQ(file->writeFrame(frame.get(), &it), 1) << i;
        // The file is complete after each frame.
        EXPECT_EQ(
            tifftest::run(folder, "test $(tiffinfo '" + path + "' | grep -c 'Image Width') = " + std::to_string(i + 1)),
            true)
            << i;
    }
    // Closes the writer, so that the checks from here on see the finished file.
    file.reset();
    EXPECT_TRUE(tifftest::run(folder, "test $(tiffinfo -D '" + path + "' | grep -c 'Image Width') = 3"));
    for (int i = 0; i < 3; ++i) {
        std::uint32_t w = 0, h = 0;
        // No compression is chosen for these frames, so a difference of 0 also requires the
        // default one to be lossless.
        EXPECT_EQ(maxDifference(tifftest::libtiffRgba(path, i, w, h), expectedRgba(*models[i], pages[i], 10 + i)), 0)
            << i;
    }
    auto read = tifftest::openTiff(codec, path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frameCount(), 3);
}

// No frame written: no file, and a file that was there stays as it was.
TEST_F(TiffWriteTest, OutputWithoutFrameLeavesNoFile)
{
    const std::string fresh = folder / "never.tif";
    {
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(fresh)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, kModels[1], 4, 4);
    }
    // The block above has ended, so this looks at the disk after the writer was destroyed, when a
    // file left behind would be there.
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string kept = folder / "kept.tif";
    ASSERT_TRUE(tifftest::run(folder, "echo old > kept.tif"));
    {
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(kept)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, kModels[1], 4, 4);
        // Three rows for a frame described with four. The writer has to throw, and the file
        // already at the path must survive the failure.
        codectest::VectorRows mismatched(makeRows(kModels[1], 4, 3), 4);
        EXPECT_THROW(file->writeFrame(frame.get(), &mismatched), Ivra::IVRAException);
    }
    EXPECT_EQ(codectest::readFile(kept), std::vector<unsigned char>({'o', 'l', 'd', '\n'}));
    // The cast just yields a pointer that is not null; there is no stream behind it, so the codec
    // has to answer null without calling through it.
    EXPECT_EQ(codec.createWriteFile(reinterpret_cast<Ivra::DataStreamInterface*>(&codec)), nullptr);
}

// A compression the shape does not offer is refused (JPEG on a palette, LZW without the
// writing level).
TEST_F(TiffWriteTest, CompressionsNotOfferedAreRefused)
{
    struct Case {
        int lzwLevel;
        const Model& model;
        int code;
    };
    // The level alone decides the second case: the fixture's codec, made with 2, writes LZW for
    // the same gray8 model in the default layout test.
    const Case cases[] = {{2, kModels[4], kTiffCompressJpeg},
                          {1, kModels[1], kTiffCompressLzw},
                          {2, kModels[8], kTiffCompressJpeg},
                          {2, kModels[1], kTiffCompressGroup4}};
    for (const Case& c : cases) {
        TiffFormatCodec levelled(c.lzwLevel);
        std::unique_ptr<Ivra::WriteImageFileInterface> file(levelled.createWriteFile());
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        describe(*frame, c.model, 8, 8);
        // Handed straight to the frame and not picked from its offered set as write() does, so it
        // is the frame's own refusal that is tested.
        TiffCompressionType choice(c.code);
        EXPECT_FALSE(frame->setProperty(&choice)) << c.model.name << " " << c.code;
    }
}

// GeoTIFF georeferencing from a GDAL-made file, written again: gdalinfo and listgeo report
// the same georeferencing for both files; units the keys cannot say are refused.
TEST_F(TiffWriteTest, GeoTiffKeysReadBackIdentically)
{
    struct Case {
        const char* name;
        const char* options;
    };
    // Each extent is 46 pixels wide and high once the 46 by 46 image is fitted to it: 460 / 46
    // gives pixels of 10 units, and 0.46 / 46 gives 0.01 degrees in the geographic case.
    const Case cases[] = {
        {"utm", "-a_srs EPSG:32633 -a_ullr 500000 4500000 500460 4499540"},
        {"geographic", "-a_srs EPSG:4326 -a_ullr 10.5 45.25 10.96 44.79"},
        {"point", "-a_srs EPSG:32633 -a_ullr 500000 4500000 500460 4499540 -mo AREA_OR_POINT=Point"},
        {"feet", "-a_srs EPSG:2263 -a_ullr 980000 200000 980460 199540"},
    };
    for (const Case& c : cases) {
        const std::string source = folder / (std::string("src-") + c.name + ".tif");
        const std::string ours = folder / (std::string("out-") + c.name + ".tif");
        ASSERT_TRUE(tifftest::run(folder, "convert -size 46x46 xc:gray50 -depth 8 -type grayscale plain.tif && "
                                          "gdal_translate -q " +
                                              std::string(c.options) + " plain.tif '" + source + "'"))
            << c.name;
        auto read = tifftest::openTiff(codec, source);
        ASSERT_TRUE(read) << c.name;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> in(read->openFrame(0));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> geo(in->propertyByKind(Ivra::kPropertyKindCorrelation));
        ASSERT_TRUE(dynamic_cast<Ivra::GeoTiffCorrelation*>(geo.get())) << c.name;

        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(ours)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        // The size matches the source image. The pixels do not, which is fine because only the
        // georeferencing of the two files is compared.
        describe(*frame, kModels[1], 46, 46);
        ASSERT_TRUE(frame->setProperty(geo.get())) << c.name;
        const Rows rows = makeRows(kModels[1], 46, 46);
        codectest::VectorRows it(rows, 46);
        ASSERT_EQ(file->writeFrame(frame.get(), &it), 1);
        file.reset();

        const codectest::GdalRaster a = codectest::gdalRead(source), b = codectest::gdalRead(ours);
        ASSERT_TRUE(a.valid && b.valid) << c.name;
        EXPECT_TRUE(b.hasGeoTransform) << c.name;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(b.geoTransform[i], a.geoTransform[i], 1e-9 * (1 + std::abs(a.geoTransform[i]))) << c.name;
        EXPECT_EQ(b.epsg, a.epsg) << c.name;
        EXPECT_EQ(b.areaOrPoint, a.areaOrPoint) << c.name;
        // listgeo's report of keys and tags, without the citation texts writers word freely
        // and without the keys that only repeat what the EPSG code defines (GDAL adds them).
        const std::string keys = "listgeo -no_norm '%s' | grep -v -i citation | grep -v '^ *$' | "
                                 "grep -v -e GeogSemiMajorAxis -e GeogInvFlattening -e GeogSemiMinorAxis "
                                 "-e 'GeogAngularUnitsGeoKey.*Angular_Degree'";
        // keys serves as the printf format, so it must hold the one %s for the path and no other
        // percent sign. A command longer than the buffer would be cut off by snprintf().
        auto listgeo = [&](const std::string& path) {
            char command[1024];
            std::snprintf(command, sizeof command, keys.c_str(), path.c_str());
            const std::vector<unsigned char> out = codectest::commandOutput(command);
            return std::string(out.begin(), out.end());
        };
        const std::string expected = listgeo(source);
        // If listgeo could not run, both reports would be empty and would match; this makes that
        // case fail.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(listgeo(ours), expected) << c.name;
    }

    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    describe(*frame, kModels[1], 4, 4);
    Ivra::GeoTiffCorrelation unitless(nullptr, true);
    unitless.setUnits(0);
    EXPECT_FALSE(frame->setProperty(&unitless));
}

} // namespace
