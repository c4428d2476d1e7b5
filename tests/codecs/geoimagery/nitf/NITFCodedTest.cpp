// Compressed and bit-packed NITF images (JPEG, masked JPEG, JPEG 2000, VQ, 1 and 12 bits, masked
// blocks, several images of different codings) read by the codec and compared with GDAL's reading
// of the same files, with independent decodes (numpy, djpeg) where GDAL cannot read a file, and
// with the frame's whole-block reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geoimagery/nitf/NITFBlocks.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFJPEG.h"
#include "codecs/geoimagery/nitf/NITFReadFile.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/rows/PackedRgbRows.h"
#include "core/contracts/DirectTileReadInterface.h"
#include "tests/codecs/geoimagery/nitf/NITFTestFiles.h"

namespace {

const nitftest::fs::path& codedFolder()
{
    static const nitftest::fs::path dir = nitftest::generatedFolder("make_nitf_coded.py");
    return dir;
}

std::string codedPath(const std::string& name) { return (codedFolder() / name).string(); }

struct Opened {
    NITFFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;

    explicit Opened(const std::string& name) : file(codec.openRead(Ivra::FileSpecifier::fromPath(codedPath(name)))) {}
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(int i) const
    {
        return std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file ? file->openFrame(i) : nullptr);
    }
};

enum class Sample { kU8, kU16, kBit, kRgba };

int sampleAt(const unsigned char* row, Sample s, int x)
{
    switch (s) {
    case Sample::kU8: return row[x];
    case Sample::kU16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case Sample::kBit: return (row[x / 8] >> (7 - x % 8)) & 1;
    default: return 0;
    }
}

std::size_t rowBytesOf(Sample s, int w)
{
    switch (s) {
    case Sample::kU8: return std::size_t(w);
    case Sample::kU16: return 2 * std::size_t(w);
    case Sample::kBit: return (std::size_t(w) + 7) / 8;
    default: return 4 * std::size_t(w);
    }
}

// The value of band b at (y, x) of a frame's rows.
int frameValue(const std::vector<unsigned char>& rows, Sample s, int w, int y, int x, int b)
{
    const unsigned char* row = rows.data() + std::size_t(y) * rowBytesOf(s, w);
    return s == Sample::kRgba ? row[4 * x + b] : sampleAt(row, s, x);
}

struct FrameCase {
    int gdalImage; // subdataset index, -1 for the file itself
    std::vector<int> gdalBands; // 1-based; red, green, blue for a composite frame
    Sample sample;
};

struct FileCase {
    const char* name;
    std::vector<FrameCase> frames;
    int tolerance; // largest difference allowed from GDAL's samples
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.name; }

std::string caseName(const std::string& file)
{
    std::string out;
    for (char ch : file.substr(0, file.find('.')))
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
    return out;
}

class NITFCodedGdalTest : public ::testing::TestWithParam<FileCase> {};

// JPEG blocks are decoded by the same libjpeg as GDAL's and JPEG 2000 streams by the same
// OpenJPEG: the samples must be equal, not close.
TEST_P(NITFCodedGdalTest, PixelsEqualGdals)
{
    const FileCase& c = GetParam();
    Opened o(c.name);
    ASSERT_TRUE(o.file);
    ASSERT_EQ(o.file->frameCount(), int(c.frames.size()));
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameCase& fc = c.frames[f];
        const std::string path = codedPath(c.name);
        const codectest::GdalRaster g =
            codectest::gdalRead(fc.gdalImage < 0 ? path : "NITF_IM:" + std::to_string(fc.gdalImage) + ":" + path);
        ASSERT_TRUE(g.valid);
        auto frame = o.frame(int(f));
        ASSERT_TRUE(frame);
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        ASSERT_EQ(h, g.height);
        ASSERT_EQ(w, g.width);
        const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
        ASSERT_EQ(rows.size(), rowBytesOf(fc.sample, w) * std::size_t(h));
        std::size_t mismatches = 0;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (std::size_t k = 0; k < fc.gdalBands.size(); ++k) {
                    const int d =
                        std::abs(frameValue(rows, fc.sample, w, y, x, int(k)) - int(g.at(fc.gdalBands[k] - 1, y, x)));
                    worst = std::max(worst, d);
                    mismatches += d > c.tolerance;
                }
                if (fc.sample == Sample::kRgba)
                    mismatches += frameValue(rows, fc.sample, w, y, x, 3) != 255;
            }
        EXPECT_EQ(mismatches, 0u) << "largest difference " << worst;
        // Composite rows offered unwidened (three bytes a pixel, red first) hold the same samples.
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        auto* packed = dynamic_cast<Ivra::PackedRgbRowSource*>(it.get());
        Ivra::PackedRgbOrder order;
        if (fc.sample != Sample::kRgba || packed == nullptr || !packed->packedRgbOrder(order))
            continue;
        EXPECT_EQ(order, Ivra::PackedRgbOrder::kRedFirst);
        Ivra::DataBuffer row;
        row.allocate(it->rowBytes());
        std::size_t packedMismatches = 0;
        it->begin();
        for (int y = 0; y < h; ++y) {
            packed->readPackedRow(row);
            for (int x = 0; x < w; ++x)
                for (std::size_t k = 0; k < fc.gdalBands.size(); ++k)
                    packedMismatches +=
                        std::abs(int(row.data()[3 * x + int(k)]) - int(g.at(fc.gdalBands[k] - 1, y, x))) > c.tolerance;
            it->nextRow();
        }
        it->end();
        EXPECT_EQ(packedMismatches, 0u);
    }
}

const std::vector<FileCase> kGdalFiles = {
    {"jpeg_gray.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"jpeg_rgb.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}, 0},
    {"jpeg_rgb_256.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}, 0},
    {"jpeg_gray_256.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"jpeg_masked.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"jpeg_three_bands.ntf", {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}}, 0},
    {"j2k_gray.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"j2k_rgb.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}, 0},
    // The first band needs the colour transform over the first three components.
    {"j2k_four_bands.ntf",
     {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}, {-1, {4}, Sample::kU8}},
     0},
    {"three_codings.ntf", {{0, {1}, Sample::kU8}, {1, {1}, Sample::kU8}, {2, {1, 2, 3}, Sample::kRgba}}, 0},
    // The band's samples are the colour-table indexes GDAL reports.
    {"vq.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"vq_masked.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"vq_v20.ntf", {{-1, {1}, Sample::kU8}}, 0},
    {"bits1.ntf", {{-1, {1}, Sample::kBit}}, 0},
    // The block the mask leaves out is zero, as GDAL fills it.
    {"masked_u8.ntf", {{-1, {1}, Sample::kU8}}, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, NITFCodedGdalTest, ::testing::ValuesIn(kGdalFiles),
                         [](const auto& info) { return caseName(info.param.name); });

// Every band of a 257-band code stream is a frame with GDAL's samples.
TEST(NITFJ2KBands, EveryBandOfA257BandStream)
{
    Opened o("j2k_257_bands.ntf");
    ASSERT_TRUE(o.file);
    ASSERT_EQ(o.file->frameCount(), 257);
    const codectest::GdalRaster g = codectest::gdalRead(codedPath("j2k_257_bands.ntf"));
    ASSERT_TRUE(g.valid);
    ASSERT_EQ(g.bands, 257);
    for (int f = 0; f < 257; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        auto frame = o.frame(f);
        ASSERT_TRUE(frame);
        const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
        ASSERT_EQ(rows.size(), std::size_t(g.width) * std::size_t(g.height));
        std::size_t mismatches = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                mismatches += rows[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] != g.at(f, y, x);
        ASSERT_EQ(mismatches, 0u);
    }
}

// Two row iterators of one JPEG 2000 frame read in turns each deliver the frame's rows: they
// share the frame's file and restart its view when the other one has moved it.
TEST(NITFJ2KBands, IteratorsOfOneFrameReadInTurns)
{
    Opened o("j2k_four_bands.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    const std::vector<unsigned char> whole = nitftest::frameRows(*frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    std::unique_ptr<Ivra::RowIteratorInterface> a(frame->createRowIterator()), b(frame->createRowIterator());
    ASSERT_TRUE(a && b);
    Ivra::DataBuffer ra(a->rowBytes()), rb(b->rowBytes());
    a->begin();
    b->begin();
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            a->nextRow();
            b->nextRow();
        }
        a->readRow(ra);
        b->readRow(rb);
        const unsigned char* want = whole.data() + std::size_t(y) * std::size_t(w);
        ASSERT_EQ(0, std::memcmp(ra.data(), want, std::size_t(w))) << "row " << y;
        ASSERT_EQ(0, std::memcmp(rb.data(), want, std::size_t(w))) << "row " << y;
    }
}

// 12-bit pixels are stored contiguously, most significant bit first: the bytes AB CD EF 12 34 56
// hold 0xABC, 0xDEF, 0x123, 0x456. (GDAL reads 0xCAB, 0xFDE, 0x312, 0x645 from them.)
TEST(NITFBits12, PackedMostSignificantBitFirst)
{
    Opened o("bits12_literal.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
    ASSERT_EQ(rows.size(), 8u);
    const std::uint16_t want[4] = {0xABC, 0xDEF, 0x123, 0x456};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(sampleAt(rows.data(), Sample::kU16, x), want[x]) << "pixel " << x;
}

// Files GDAL cannot read (or reads differently) against an independent decode written by the
// generator: numpy's VQ decode, the script's 1-bit values, djpeg's decode of the full JPEG stream,
// the script's YCbCr to RGB formula.
struct RawCase {
    const char* name;
    const char* raw; // one byte a sample, two (little-endian) for 16-bit samples, red, green, blue
                     // for composite frames
    Sample sample;
};

class NITFCodedRawTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(NITFCodedRawTest, PixelsEqualTheIndependentDecode)
{
    const RawCase& c = GetParam();
    Opened o(c.name);
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    const std::vector<unsigned char> expected = codectest::readFile(codedPath(c.raw));
    const std::size_t width = c.sample == Sample::kU16 ? 2 : c.sample == Sample::kRgba ? 3 : 1;
    ASSERT_EQ(expected.size(), std::size_t(h) * std::size_t(w) * width);
    const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
    ASSERT_EQ(rows.size(), rowBytesOf(c.sample, w) * std::size_t(h));
    std::size_t mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * width;
            if (c.sample == Sample::kRgba) {
                for (int k = 0; k < 3; ++k)
                    mismatches += frameValue(rows, c.sample, w, y, x, k) != expected[at + std::size_t(k)];
                mismatches += frameValue(rows, c.sample, w, y, x, 3) != 255;
                continue;
            }
            const int want = width == 2 ? expected[at] | (expected[at + 1] << 8) : expected[at];
            mismatches += frameValue(rows, c.sample, w, y, x, 0) != want;
        }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, NITFCodedRawTest,
                         ::testing::Values(RawCase{"vq.ntf", "vq.raw", Sample::kU8},
                                           // Masked blocks counted from the location table's spatial data.
                                           RawCase{"vq_masked.ntf", "vq.raw", Sample::kU8},
                                           // A NITF 2.0 frame, RPFHDR in the extended header data.
                                           RawCase{"vq_v20.ntf", "vq.raw", Sample::kU8},
                                           // YCbCr601 composites against the conversion of the bands.
                                           RawCase{"ycc_cr_cb_y.ntf", "ycc_cr_cb_y.raw", Sample::kRgba},
                                           RawCase{"ycc_j2k.ntf", "ycc_j2k.raw", Sample::kRgba},
                                           RawCase{"jpeg_ycc_S.ntf", "jpeg_ycc_S.raw", Sample::kRgba},
                                           RawCase{"jpeg_ycc_cr_cb_y.ntf", "jpeg_ycc_cr_cb_y.raw", Sample::kRgba},
                                           // Blocks 20 pixels wide: every block row starts inside a byte.
                                           RawCase{"bits1_blocked.ntf", "bits1.raw", Sample::kBit},
                                           // Blocks of 13 x 8 12-bit samples, most significant bit first.
                                           RawCase{"bits12.ntf", "bits12.raw", Sample::kU16},
                                           RawCase{"bits1_square.ntf", "bits1.raw", Sample::kBit},
                                           RawCase{"bits12_square.ntf", "bits12.raw", Sample::kU16},
                                           // No tables in the stream: COMRAT 00.2 selects the
                                           // quantisation table the full stream carries.
                                           RawCase{"jpeg_abbrev_q2.ntf", "jpeg_abbrev.raw", Sample::kU8},
                                           // Cut inside its scan: decoded to the end as djpeg does.
                                           RawCase{"jpeg_truncated.ntf", "jpeg_truncated.raw", Sample::kU8},
                                           // Band-sequential blocks, one stream a band (GDAL refuses them).
                                           RawCase{"jpeg_rgb_S.ntf", "jpeg_rgb_S.raw", Sample::kRgba}),
                         [](const auto& info) { return caseName(info.param.name); });

// Blocks whose stream the image cannot take: the frame opens, the block reads as failed (zero
// rows, a tile that answers false) and nothing is written past the block.
class NITFRefusedBlockTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NITFRefusedBlockTest, BlockFailsAndRowsStayZero)
{
    Opened o(GetParam());
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
    ASSERT_EQ(rows.size(), std::size_t(h) * std::size_t(w));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), std::ptrdiff_t(rows.size()));
    auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->tileSize(0), 64);
    std::vector<unsigned char> tile(64 * 64 + 16, 0xAB);
    EXPECT_FALSE(tiles->readTile(0, 0, tile.data()));
    EXPECT_EQ(std::count(tile.begin(), tile.begin() + 64 * 64, 0), 64 * 64);
    EXPECT_EQ(std::count(tile.begin() + 64 * 64, tile.end(), 0xAB), 16); // nothing past the tile
}

INSTANTIATE_TEST_SUITE_P(Files, NITFRefusedBlockTest,
                         ::testing::Values("jpeg_abbrev_q0.ntf", // COMRAT selects no default table
                                           "jpeg_abbrev_q9.ntf", // nor does a 9
                                           "jpeg_wrong_size.ntf", // a 128 x 128 stream in 64 x 64 blocks
                                           "jpeg_three_components.ntf"), // three components in one band
                         [](const auto& info) { return caseName(info.param); });

// A frame's whole-block reads give the pixels its rows give, for every kind of block; the parts
// of edge blocks outside the image are not compared.
class NITFDirectTileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NITFDirectTileTest, TilesEqualTheRows)
{
    Opened o(GetParam());
    ASSERT_TRUE(o.file);
    for (int f = 0; f < o.file->frameCount(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        auto frame = o.frame(f);
        ASSERT_TRUE(frame);
        auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
        ASSERT_TRUE(tiles);
        const int edge = tiles->tileSize(0);
        ASSERT_GT(edge, 0);
        EXPECT_TRUE(frame->supports(Ivra::FrameCapability::kDirectTiles));
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
        const std::size_t rowBytes = rows.size() / std::size_t(h);
        const int bits = int(rowBytes * 8 / std::size_t(w)); // 1, 8, 16 or 32
        const std::size_t tileRow = (std::size_t(edge) * std::size_t(bits) + 7) / 8;
        std::vector<unsigned char> tile(tileRow * std::size_t(edge));
        auto bitAt = [](const unsigned char* p, int x) { return (p[x / 8] >> (7 - x % 8)) & 1; };
        for (int ty = 0; ty * edge < h; ++ty)
            for (int tx = 0; tx * edge < w; ++tx) {
                ASSERT_TRUE(tiles->readTile(ty, tx, tile.data())) << ty << "," << tx;
                const int n = std::min(w, (tx + 1) * edge) - tx * edge;
                for (int y = ty * edge; y < std::min(h, (ty + 1) * edge); ++y) {
                    const unsigned char* t = tile.data() + std::size_t(y - ty * edge) * tileRow;
                    const unsigned char* r = rows.data() + std::size_t(y) * rowBytes;
                    if (bits == 1) {
                        for (int x = 0; x < n; ++x)
                            ASSERT_EQ(bitAt(t, x), bitAt(r, tx * edge + x))
                                << "tile " << ty << "," << tx << " row " << y;
                        continue;
                    }
                    const std::size_t px = std::size_t(bits / 8);
                    ASSERT_EQ(0, std::memcmp(t, r + std::size_t(tx * edge) * px, std::size_t(n) * px))
                        << "tile " << ty << "," << tx << " row " << y;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NITFDirectTileTest,
                         ::testing::Values("jpeg_gray.ntf", "jpeg_rgb.ntf", "jpeg_masked.ntf", "jpeg_three_bands.ntf",
                                           "jpeg_rgb_S.ntf", "j2k_rgb.ntf", "vq.ntf", "masked_u8.ntf",
                                           "ycc_cr_cb_y.ntf", "bits1_square.ntf", "bits12_square.ntf"),
                         [](const auto& info) { return caseName(info.param); });

// A region of a frame is the crop of its whole rows (JPEG 2000 views of exactly the window,
// bit-packed rows starting at bit 0).
struct RegionCase {
    const char* name;
    int r0, c0, r1, c1;
};

class NITFCodedRegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(NITFCodedRegionTest, RegionEqualsTheCropOfTheWholeFrame)
{
    const RegionCase& c = GetParam();
    Opened o(c.name);
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->supports(Ivra::FrameCapability::kRandomAccess));
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    const std::vector<unsigned char> whole = nitftest::frameRows(*frame);
    const std::size_t rowBytes = whole.size() / std::size_t(h);
    const int bits = int(rowBytes * 8 / std::size_t(w)); // 1, 8, 16 or 32 a pixel
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_TRUE(region);
    region->setRegionStart(c.r0, c.c0);
    region->setRegionEnd(c.r1, c.c1);
    ASSERT_EQ(it->height(), c.r1 - c.r0 + 1);
    ASSERT_EQ(it->width(), c.c1 - c.c0 + 1);
    Ivra::DataBuffer buffer(it->rowBytes());
    // Twice: begin restarts the region.
    for (int pass = 0; pass < 2; ++pass) {
        it->begin();
        for (int y = c.r0; y <= c.r1; ++y) {
            if (y > c.r0) {
                ASSERT_TRUE(it->nextRow());
            }
            it->readRow(buffer);
            const unsigned char* src = whole.data() + std::size_t(y) * rowBytes;
            for (int x = c.c0; x <= c.c1; ++x) {
                const int i = x - c.c0;
                if (bits == 1)
                    ASSERT_EQ((buffer.data()[i / 8] >> (7 - i % 8)) & 1, (src[x / 8] >> (7 - x % 8)) & 1)
                        << "row " << y << " column " << x;
                else
                    ASSERT_EQ(0, std::memcmp(buffer.data() + std::size_t(i) * std::size_t(bits / 8),
                                             src + std::size_t(x) * std::size_t(bits / 8), std::size_t(bits / 8)))
                        << "row " << y << " column " << x;
            }
        }
        it->end();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NITFCodedRegionTest,
                         ::testing::Values(RegionCase{"j2k_gray.ntf", 20, 30, 69, 129}, // 100 x 50
                                           RegionCase{"j2k_rgb.ntf", 10, 50, 80, 120},
                                           RegionCase{"j2k_four_bands.ntf", 15, 17, 43, 67},
                                           RegionCase{"bits1_blocked.ntf", 5, 3, 27, 41},
                                           RegionCase{"bits12.ntf", 3, 7, 20, 11}),
                         [](const auto& info) { return caseName(info.param.name); });

// A block mask entry that points past the image data: the block is refused, not read from the
// bytes of the segment that follows.
TEST(NITFMasked, EntryPastTheDataIsNotRead)
{
    Opened o("masked_entry_past_data.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->tileSize(0), 8);
    std::vector<unsigned char> tile(64, 0xAB);
    EXPECT_TRUE(tiles->readTile(0, 0, tile.data()));
    EXPECT_FALSE(tiles->readTile(0, 1, tile.data()));
    EXPECT_EQ(std::count(tile.begin(), tile.end(), 0), 64);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    ASSERT_TRUE(it);
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    EXPECT_THROW(it->readRow(row), Ivra::IVRAException);
}

// A VQ image without its lookup tables is listed but gives no rows and no blocks.
TEST(NITFVQ, WithoutTablesNothingIsDecoded)
{
    Opened o("vq_no_tables.ntf");
    ASSERT_TRUE(o.file);
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    EXPECT_FALSE(it);
    auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->tileSize(0), 0);
    EXPECT_FALSE(frame->supports(Ivra::FrameCapability::kDirectTiles));
}

// The default table COMRAT selects: the digits after the point, 1 to 5.
TEST(NITFJPEGDefaults, ComratSelectsTheTable)
{
    const struct {
        const char* comrat;
        int table;
    } cases[] = {{"00.2", 2}, {"00.5", 5}, {"00.0", 0}, {"00.9", 0}, {"3", 3}, {"1.25", 0}, {"    ", 0}, {"", 0}};
    for (const auto& c : cases) {
        std::vector<unsigned char> none;
        Ivra::MemoryByteSource source(none);
        NITFFileHeader file(source);
        NITFImageHeader image(file, source, 0);
        image.comrat = c.comrat;
        EXPECT_EQ(nitfread::defaultJPEGTableOf(image), c.table) << c.comrat;
    }
}

} // namespace
