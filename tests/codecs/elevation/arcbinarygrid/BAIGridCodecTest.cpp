// The binary grid codec against GDAL's reading of coverages made by make_coverages.py, the
// block decoders, the side files, the properties, and hostile headers, indexes and tiles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/arcbinarygrid/BAIGridDataset.h"
#include "codecs/elevation/arcbinarygrid/BAIGridFormatCodec.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/support/AllocationCapGuard.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/CaseName.h"

namespace fs = std::filesystem;

namespace {

// Joined from the source folder given by the build, so the tests do not depend on the current
// directory.
const std::string kData = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/elevation/arcbinarygrid/data/";

// Keeps the codec, the file and the frame together for as long as a test needs them. Members are
// destroyed in reverse order, so the frame goes before the file and the file before the codec.
struct Opened {
    BAIGridFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
};

// Takes a path through identify, openRead and openFrame and stops at the first step that refuses.
// The result itself is never null; file and frame stay null from the refused step on, which lets a
// test see how far a damaged coverage got.
std::unique_ptr<Opened> open(const std::string& path)
{
    auto o = std::make_unique<Opened>();
    const auto spec = Ivra::FileSpecifier::fromPath(path);
    if (o->codec.identify(spec, nullptr) != 0)
        return o;
    o->file.reset(o->codec.openRead(spec));
    if (o->file)
        o->frame.reset(o->file->openFrame(0));
    return o;
}

// Every cell as a double, by the frame's data class.
std::vector<double> allCells(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    const auto bytes = codectest::readAllRows(*it);
    std::vector<double> cells;
    // The cell's width picks the type: 8 bits are unsigned, 16 bits signed, and 32 bits a float
    // under colour space 6 and a signed integer otherwise. A double holds all of these exactly, so
    // results can be compared with ==.
    const int bits = frame.bitsPerPixel();
    // The condition asks for a complete cell before the end, so leftover bytes are never read as
    // one.
    for (std::size_t at = 0; at + std::size_t(bits / 8) <= bytes.size(); at += std::size_t(bits / 8)) {
        if (bits == 8) {
            cells.push_back(bytes[at]);
        } else if (bits == 16) {
            std::int16_t v;
            std::memcpy(&v, &bytes[at], 2);
            cells.push_back(v);
        } else if (frame.colorSpaceCode() == 6) {
            float v;
            std::memcpy(&v, &bytes[at], 4);
            cells.push_back(v);
        } else {
            std::int32_t v;
            std::memcpy(&v, &bytes[at], 4);
            cells.push_back(v);
        }
    }
    return cells;
}

// The caller gets ownership of the property, or null when it is absent or not of type P.
template <class P> std::unique_ptr<P> propertyOf(Ivra::ReadImageFileFrameInterface& frame, int kind)
{
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByKind(kind));
    auto* typed = dynamic_cast<P*>(p.get());
    // p has to let go before the typed pointer takes over, or the object would be deleted twice.
    // After a failed cast p still owns it and frees it.
    if (typed)
        p.release();
    return std::unique_ptr<P>(typed);
}

// A copy of a fixture coverage in a private folder, to be damaged by a test.
struct CoverageCopy {
    IvraTest::TempFolder folder;
    std::string dir;
    explicit CoverageCopy(const std::string& fixture)
    {
        dir = folder.file("cov");
        // The copy creates the folder "cov" and fills it with the fixture's files, so damaging
        // them leaves the shared fixture untouched for other tests.
        fs::copy(kData + fixture, dir, fs::copy_options::recursive);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // Overwrites bytes in place from offset at on; the rest of the file stays.
    void patch(const std::string& name, std::size_t at, const std::vector<unsigned char>& bytes) const
    {
        // Opening for both input and output is what preserves the content: an output stream alone
        // would empty the file first.
        std::fstream f(file(name), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Stores the double most significant byte first, the order in which the coverage keeps its
    // numbers, whatever the order of the machine. 1.0 has the bits 0x3FF0000000000000 and is
    // written as 3F F0 followed by six zero bytes.
    void patchDouble(const std::string& name, std::size_t at, double v) const
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        std::vector<unsigned char> b(8);
        for (int i = 0; i < 8; ++i)
            b[std::size_t(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        patch(name, at, b);
    }
    // Also most significant byte first: 0x10000 is written as 00 01 00 00.
    void patch32(const std::string& name, std::size_t at, std::uint32_t v) const
    {
        patch(name, at,
              {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    }
    // Replaces the whole file, or creates it if the fixture has none. The stream is a temporary
    // that closes at the end of the statement, so the text is on disk when the codec opens the
    // folder.
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // Works in both directions: a smaller size cuts the file and a larger one pads it with zero
    // bytes.
    void resize(const std::string& name, std::uintmax_t size) const { fs::resize_file(file(name), size); }
};

// ---- Coverages read as GDAL reads them ----

struct GdalCase {
    // dataClass is 1 for byte cells, 2 for 16-bit and 3 for 32-bit integers, and 4 for floats. It
    // decides which getter the void value is read with.
    const char* fixture;
    const char* openAs; // the path given to the codec, below the fixture folder ("" the folder)
    int dataClass;
};

class BAIGridGdalCoverages : public testing::TestWithParam<GdalCase> {};

TEST_P(BAIGridGdalCoverages, CellsNoDataAndGeoreferencingMatchGdal)
{
    const std::string folder = kData + GetParam().fixture;
    // GDAL gets the folder in all cases, while the codec may get one of the member files. Equal
    // results then also show that the codec finds the coverage from a member's path.
    const codectest::GdalRaster g = codectest::gdalRead(folder);
    ASSERT_TRUE(g.valid) << folder;
    const std::string path = *GetParam().openAs ? folder + "/" + GetParam().openAs : folder;
    auto o = open(path);
    ASSERT_TRUE(o->frame) << path;

    std::int32_t h = 0, w = 0;
    o->frame->dimensions(h, w);
    EXPECT_EQ(h, g.height);
    EXPECT_EQ(w, g.width);
    const std::vector<double> cells = allCells(*o->frame);
    ASSERT_EQ(cells.size(), std::size_t(g.width) * std::size_t(g.height));
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c)
            ASSERT_EQ(cells[std::size_t(r) * std::size_t(g.width) + std::size_t(c)], g.at(0, r, c))
                << "row " << r << " column " << c;

    // Property kind 15 is the void value.
    auto voidData = propertyOf<Ivra::FormatCodecVoidDataProperty>(*o->frame, 15);
    ASSERT_TRUE(g.hasNoData);
    switch (GetParam().dataClass) {
    case 1:
        // Byte coverages carry no void property although GDAL reports 255 for them. Their no-data
        // cells are made known through the alpha table of the transparency property instead.
        EXPECT_FALSE(voidData);
        EXPECT_EQ(g.noData, 255.0);
        break;
    case 2: {
        ASSERT_TRUE(voidData);
        std::uint16_t v = 0;
        ASSERT_TRUE(voidData->getValueU16(v));
        // The getter delivers 16 raw bits. They have to pass through int16 to regain their sign:
        // 0x8000 is 32768 as it comes and -32768 after the cast, which is the number GDAL gives.
        EXPECT_EQ(double(std::int16_t(v)), g.noData);
        break;
    }
    case 3: {
        ASSERT_TRUE(voidData);
        std::uint32_t v = 0;
        ASSERT_TRUE(voidData->getValueU32(v));
        // The same step for 32 bits: 0x80000001 has to be read as -2147483647 and not as
        // 2147483649.
        EXPECT_EQ(double(std::int32_t(v)), g.noData);
        break;
    }
    default: {
        ASSERT_TRUE(voidData);
        float v = 0;
        ASSERT_TRUE(voidData->getValueFloat(v));
        EXPECT_EQ(double(v), g.noData);
    }
    }

    // GDAL gives the upper-left corner and a negative row step; the correlation the lower-left
    // corner and the cell size.
    auto correlation = propertyOf<Ivra::FormatCodecGeoCorrelation>(*o->frame, 7);
    ASSERT_TRUE(correlation);
    ASSERT_TRUE(g.hasGeoTransform);
    Ivra::Point3d origin;
    correlation->getOrigin(origin);
    EXPECT_DOUBLE_EQ(origin.x, g.geoTransform[0]);
    // The row step is negative, so the sum goes from the upper edge to the lower one: an upper
    // edge of 100, 7 rows and a step of -10 give 30.
    EXPECT_DOUBLE_EQ(origin.y, g.geoTransform[3] + g.height * g.geoTransform[5]);
    EXPECT_DOUBLE_EQ(correlation->getScale().x, g.geoTransform[1]);
    EXPECT_DOUBLE_EQ(correlation->getScale().y, -g.geoTransform[5]);
    // The raster size is a pair of width and height, the reverse of the order in which dimensions
    // fills its arguments.
    EXPECT_EQ(correlation->getRasterSize(), std::make_pair(g.width, g.height));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BAIGridGdalCoverages,
                         testing::Values(GdalCase{"int_blocks", "", 2}, // block types 0, 1, 4, 8, 16, 32; partial tiles
                                         GdalCase{"int_blocks", "hdr.adf", 2}, // through a member file
                                         GdalCase{"int_runs", "w001001.adf", 2}, // run types and a CCITT tile
                                         GdalCase{"int_runs_upper", "HDR.ADF", 2}, // capital file names
                                         GdalCase{"ccitt_wide", "", 2}, // a 256 x 4 CCITT tile
                                         GdalCase{"int32", "", 3}, // 32-bit cells and an empty tile
                                         GdalCase{"float", "", 4}, // float cells, 24-byte statistics
                                         GdalCase{"byte_clr", "", 1}, GdalCase{"byte_grey", "", 1}));

TEST(BAIGridCoverage, FrameModelFollowsDataClassAndColourTable)
{
    // A byte coverage is model 2 with a palette of 256 entries when it has a colour table, and
    // model 3 without a palette when it has none. int32 and float agree in model, data type and
    // bits and differ in the colour space alone.
    struct Case {
        const char* fixture;
        int modelKind, dataType, bits, colourSpace, paletteSize;
    } const cases[] = {{"byte_clr", 2, 1, 8, 3, 256},
                       {"byte_grey", 3, 1, 8, 3, 0},
                       {"int_blocks", 0, 2, 16, 4, 0},
                       {"int32", 0, 3, 32, 4, 0},
                       {"float", 0, 3, 32, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto o = open(kData + c.fixture);
        ASSERT_TRUE(o->frame);
        EXPECT_EQ(o->frame->modelKind(), c.modelKind);
        EXPECT_EQ(o->frame->dataType(), c.dataType);
        EXPECT_EQ(o->frame->bitsPerPixel(), c.bits);
        EXPECT_EQ(o->frame->colorSpaceCode(), c.colourSpace);
        EXPECT_EQ(o->frame->paletteSize(), c.paletteSize);
    }
}

TEST(BAIGridCoverage, ColourTableLinesFollowTheirRules)
{
    // "# colours" is a comment, 300 out of range, "1 2 3" too short; 256 keeps its low 8 bits.
    auto o = open(kData + "byte_clr");
    ASSERT_TRUE(o->frame);
    unsigned char rgb[256 * 3] = {};
    // Palette entries are three bytes each in the order red, green, blue, so entry i starts at 3 *
    // i. A component of 256 is 0x100, whose low byte is 0, which is why the last expected entry
    // begins with 0.
    o->frame->copyPalette(256, rgb);
    const unsigned char expected[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {0, 0, 0}, {0, 7, 8}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(rgb + 3 * i, expected[i], 3), 0) << "entry " << i;
    // The component files end with the colour table.
    ASSERT_EQ(o->file->fileCount(), 6);
    EXPECT_EQ(o->file->fileSpecifierAt(5).path().toUtf8(), kData + "byte_clr/colours.clr");
    // Index 6 is one past the last file and must give an empty path instead of failing.
    EXPECT_EQ(o->file->fileSpecifierAt(6).path().length(), 0);
}

TEST(BAIGridCoverage, RowsInAnyOrderLoadTheirTileRow)
{
    // int_runs: tile height 4, two tile rows.
    BAIGridDataset dataset(Ivra::FileSpecifier::fromPath(kData + "int_runs"));
    ASSERT_TRUE(dataset.valid());
    // A first pass through the 8 rows in order supplies the reference for the reads out of order
    // below.
    std::vector<unsigned char> ordered(std::size_t(dataset.rowBytes()) * 8);
    for (int r = 0; r < 8; ++r)
        dataset.readRow(r, ordered.data() + std::size_t(r) * std::size_t(dataset.rowBytes()));
    std::vector<unsigned char> row(std::size_t(dataset.rowBytes()));
    // Row r belongs to tile row r / 4, so this order goes from one tile row to the other at every
    // step: 0 to 5, back to 1, on to 7 and back to 2. Tile row 0 has to be loaded again after tile
    // row 1 has taken its place.
    const int order[] = {0, 5, 1, 7, 2};
    const int tileRows[] = {0, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(dataset.readRow(order[i], row.data()));
        // Shows which tile row the dataset holds after the read. Comparing the bytes alone would
        // not show that the rows come from the tile row they belong to.
        EXPECT_EQ(dataset.loadedTileRow(), tileRows[i]);
        EXPECT_EQ(std::memcmp(row.data(), ordered.data() + std::size_t(order[i]) * row.size(), row.size()), 0);
    }
}

// ---- Block decoders ----

struct BlockCase {
    // The type and the minimum are given apart from the data, so data starts with what follows the
    // minimum in a stored tile. whole is the decoder's return value: true when the data filled the
    // tile, false when it ran out, ran over or was of no known kind.
    const char* name;
    int type;
    std::int32_t minimum;
    int w, h;
    std::vector<unsigned char> data;
    bool whole;
    std::vector<std::pair<int, std::int32_t>> cells; // (k, value) checked
};

class BAIGridBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(BAIGridBlocks, DecodeCells)
{
    const BlockCase& c = GetParam();
    // The cells start out as no-data, so whatever the decoder does not reach reads as no-data
    // after damage.
    std::vector<std::int32_t> cells(std::size_t(c.w * c.h), BAIGridDataset::kNoDataCell);
    EXPECT_EQ(decodeBAIGridIntegerBlock(c.type, c.minimum, c.data.data(), c.data.size(), c.w, c.h, cells.data()),
              c.whole);
    // Only the cells listed in the case are compared; the others are not covered by it.
    for (const auto& [k, v] : c.cells)
        EXPECT_EQ(cells[std::size_t(k)], v) << "cell " << k;
}

const std::int32_t kNd = BAIGridDataset::kNoDataCell;

// Stored numbers are unsigned offsets from the minimum: nibbles 9, A and F over a minimum of 1
// give 10, 11 and 16, and 0x7FFFFFFF + 1 wraps to INT32_MIN. In the types with literals or runs of
// the minimum, a count below 128 introduces cells and one above it stands for 256 less the count
// of no-data cells, so 0xFE makes two. A count of exactly 128 ends decoding as incomplete. A run
// longer than the tile writes nothing, while literals cut short keep the cells already read.
INSTANTIATE_TEST_SUITE_P(
    Types, BAIGridBlocks,
    testing::Values(
        BlockCase{"constant", 0x00, -5, 2, 2, {}, true, {{0, -5}, {3, -5}}},
        // 1 bit a cell, read across row ends: cell (1, 0) of a 12-wide tile is bit 12.
        BlockCase{"bits", 0x01, 10, 12, 2, {0x80, 0x08, 0x00}, true, {{0, 11}, {1, 10}, {12, 11}, {11, 10}}},
        BlockCase{"nibbles", 0x04, 1, 3, 1, {0x9A, 0xF0}, true, {{0, 10}, {1, 11}, {2, 16}}},
        BlockCase{"bytes", 0x08, -1, 2, 1, {0, 255}, true, {{0, -1}, {1, 254}}},
        BlockCase{"16-bit", 0x10, 0, 2, 1, {0xFF, 0xFF, 0x01, 0x00}, true, {{0, 65535}, {1, 256}}},
        BlockCase{"32-bit wraps", 0x20, 1, 1, 1, {0x7F, 0xFF, 0xFF, 0xFF}, true, {{0, INT32_MIN}}},
        BlockCase{"short bytes", 0x08, 0, 2, 2, {7, 8, 9}, false, {{2, 9}, {3, kNd}}},
        // 224: count 5 of 100 + 16, then the rest.
        BlockCase{"run32", 0xE0, 100, 3, 2, {5, 0, 0, 0, 16, 1, 0, 0, 0, 1}, true, {{0, 116}, {4, 116}, {5, 101}}},
        BlockCase{"run16", 0xF0, 0, 2, 1, {2, 0x12, 0x34}, true, {{1, 0x1234}}},
        BlockCase{"run8", 0xF8, 3, 2, 1, {1, 1, 1, 2}, true, {{0, 4}, {1, 5}}},
        BlockCase{"run past tile", 0xFC, 0, 2, 1, {3, 1}, false, {{0, kNd}}},
        // 223: 3 of the minimum, 0x81 = 127 no-data, then 2 of the minimum.
        BlockCase{"min runs", 0xDF, 9, 132, 1, {3, 0x81, 2}, true, {{2, 9}, {3, kNd}, {129, kNd}, {130, 9}, {131, 9}}},
        BlockCase{"min runs end", 0xDF, 9, 4, 1, {1, 128, 1}, false, {{0, 9}, {1, kNd}}},
        BlockCase{"byte literals", 0xD7, 2, 4, 1, {2, 5, 6, 0xFE}, true, {{0, 7}, {1, 8}, {2, kNd}, {3, kNd}}},
        BlockCase{"literals cut", 0xD7, 2, 4, 1, {3, 5}, false, {{0, 7}, {1, kNd}}},
        BlockCase{
            "16-bit literals", 0xCF, -1, 3, 1, {2, 0x01, 0x00, 0x00, 0x02, 0xFF}, true, {{0, 255}, {1, 1}, {2, kNd}}},
        BlockCase{"other type", 0x42, 0, 3, 1, {0xFE, 5}, false, {{0, kNd}, {1, kNd}, {2, kNd}}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return codectest::caseName(info.param.name); });

TEST(BAIGridBlocks, MinimumBytesAreSignExtended)
{
    // Type 0 tiles whose minimum has 1, 2 and 3 bytes.
    struct Case {
        // The first byte's top bit gives the sign of a minimum of any length: FF 38 is -200 and
        // not 65336, and 80 00 00 is -8388608, whereas 7F remains 127. A minimum of no bytes
        // counts as 0.
        std::vector<unsigned char> minimum;
        std::int32_t expected;
    } const cases[] = {{{0xFB}, -5}, {{0xFF, 0x38}, -200}, {{0x80, 0x00, 0x00}, -8388608}, {{0x7F}, 127}, {{}, 0}};
    for (const Case& c : cases) {
        CoverageCopy copy("int32");
        // Tile 2 of int32 is a type 0 tile with a 4-byte minimum: rewrite it with a shorter one.
        std::vector<unsigned char> tile = {0x00, std::uint8_t(c.minimum.size())};
        tile.insert(tile.end(), c.minimum.begin(), c.minimum.end());
        // The index gives positions and sizes in units of two bytes, so a tile must have an even
        // length. The tile 00 01 FB gets one zero byte and has a size of 2 units.
        if (tile.size() % 2)
            tile.push_back(0);
        std::vector<unsigned char> data = codectest::readFile(copy.file("w001001.adf"));
        // The new tile goes to the end of the data file and the old one stays behind without a
        // reference. The index can express this position only if the file's length is even.
        const std::size_t at = data.size();
        // A tile is preceded by its size as two bytes, high byte first. The high byte is 0 because
        // the longest tile here has 6 bytes, which is 3 units.
        data.push_back(0);
        data.push_back(std::uint8_t(tile.size() / 2));
        data.insert(data.end(), tile.begin(), tile.end());
        std::ofstream(copy.file("w001001.adf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // Behind a header of 100 bytes the index has 8 bytes per tile, the position and then the
        // size. Tile 2 is therefore at 116 and its size at 120, and the size must agree with the
        // one in front of the tile.
        copy.patch32("w001001x.adf", 100 + 8 * 2, std::uint32_t(at / 2));
        copy.patch32("w001001x.adf", 100 + 8 * 2 + 4, std::uint32_t(tile.size() / 2));
        BAIGridDataset dataset(Ivra::FileSpecifier::fromPath(copy.dir));
        ASSERT_TRUE(dataset.valid());
        std::vector<unsigned char> row(std::size_t(dataset.rowBytes()));
        // Tiles are 4 rows high and two stand side by side, so tile 2 starts at row 4 and the
        // first cell of that row is its upper-left one.
        ASSERT_TRUE(dataset.readRow(4, row.data()));
        std::int32_t v;
        std::memcpy(&v, row.data(), 4);
        EXPECT_EQ(v, c.expected);
    }
}

// ---- Identification and hostile coverages ----

TEST(BAIGridIdentify, PathsAndDamagedMandatoryFiles)
{
    BAIGridFormatCodec codec;
    // 0 means that the path leads to a coverage the codec accepts, 2 that it declines.
    const auto answer = [&](const std::string& path) {
        return codec.identify(Ivra::FileSpecifier::fromPath(path), nullptr);
    };
    EXPECT_EQ(answer(kData + "int_blocks"), 0);
    EXPECT_EQ(answer(kData + "int_blocks/sta.adf"), 0);
    EXPECT_EQ(answer(kData + "int_blocks/W001001.ADF"), 0); // any .adf name opens its folder
    EXPECT_EQ(answer(kData + "int_runs_upper"), 0);
    // The folder above the fixtures holds coverages but is none itself.
    EXPECT_EQ(answer(kData), 2);
    EXPECT_EQ(answer(""), 2);

    // The bounds file is four doubles and must have exactly 32 bytes, so one byte less and one
    // byte more are both turned down. The lambdas capture nothing, which is what lets them be
    // stored as plain function pointers.
    struct Damage {
        const char* what;
        void (*apply)(const CoverageCopy&);
    } const damages[] = {
        {"byte 7 of the magic", [](const CoverageCopy& c) { c.patch("hdr.adf", 7, {'x'}); }},
        {"bounds of 31 bytes", [](const CoverageCopy& c) { c.resize("dblbnd.adf", 31); }},
        {"bounds of 33 bytes", [](const CoverageCopy& c) { c.resize("dblbnd.adf", 33); }},
        {"statistics of 16 bytes", [](const CoverageCopy& c) { c.resize("sta.adf", 16); }},
        {"data magic", [](const CoverageCopy& c) { c.patch("w001001.adf", 2, {0x28}); }},
        {"no index", [](const CoverageCopy& c) { fs::remove(c.file("w001001x.adf")); }},
        {"hdr.adf of 7 bytes", [](const CoverageCopy& c) { c.resize("hdr.adf", 7); }},
    };
    for (const Damage& d : damages) {
        // A fresh copy for each case keeps the damages from adding up, so a refusal can be put
        // down to the one named in the message.
        CoverageCopy copy("int_blocks");
        d.apply(copy);
        EXPECT_EQ(answer(copy.dir), 2) << d.what;
    }
}

TEST(BAIGridHostile, HeadersThatDescribeNoGridOpenNoFrame)
{
    // These coverages pass identification and are refused later, when the frame is opened. In
    // hdr.adf the cell size is at 256 and 264, the tiles per row at 288, and the tile width and
    // height at 296 and 304, so a header cut to 300 bytes lacks the height. In dblbnd.adf the
    // maxima are at 16 and 24.
    struct Damage {
        const char* what;
        void (*apply)(const CoverageCopy&);
    } const damages[] = {
        {"short header", [](const CoverageCopy& c) { c.resize("hdr.adf", 300); }},
        {"tile width 0", [](const CoverageCopy& c) { c.patch32("hdr.adf", 296, 0); }},
        {"tile height -1", [](const CoverageCopy& c) { c.patch32("hdr.adf", 304, 0xFFFFFFFF); }},
        {"cell width 0", [](const CoverageCopy& c) { c.patchDouble("hdr.adf", 256, 0.0); }},
        {"cell height NaN", [](const CoverageCopy& c) { c.patchDouble("hdr.adf", 264, std::nan("")); }},
        {"max x below min x", [](const CoverageCopy& c) { c.patchDouble("dblbnd.adf", 16, -1e9); }},
        {"infinite bounds", [](const CoverageCopy& c) { c.patchDouble("dblbnd.adf", 24, INFINITY); }},
        {"rows past 32 bits", [](const CoverageCopy& c) { c.patchDouble("dblbnd.adf", 24, 1e12); }},
        {"index stride below tiles per row", [](const CoverageCopy& c) { c.patch32("hdr.adf", 288, 1); }},
        {"tiles too large to buffer",
         [](const CoverageCopy& c) {
             // 65536 by 65536 cells are 4294967296, a product that no longer fits 32 bits. Either
             // number alone is an acceptable int, so the check has to be made on the product.
             c.patch32("hdr.adf", 296, 0x10000);
             c.patch32("hdr.adf", 304, 0x10000);
         }},
        {"index without its length word", [](const CoverageCopy& c) { c.resize("w001001x.adf", 26); }},
        {"empty projection file", [](const CoverageCopy& c) { c.write("prj.adf", ""); }},
    };
    // The limit is 64 << 20, or 67108864 bytes, and the guard lives through the whole loop. The
    // sizes in a header have to be refused before memory is requested for them.
    codectest::AllocationCapGuard cap(std::int64_t(64) << 20);
    for (const Damage& d : damages) {
        CoverageCopy copy("int_blocks");
        d.apply(copy);
        auto o = open(copy.dir);
        SCOPED_TRACE(d.what);
        // The file object exists and still reports one frame, yet opening that frame gives null
        // and no component files are listed. Callers have to test the frame and cannot go by the
        // count.
        ASSERT_TRUE(o->file);
        EXPECT_EQ(o->file->frameCount(), 1);
        EXPECT_FALSE(o->frame);
        EXPECT_EQ(o->file->fileCount(), 0);
    }
}

TEST(BAIGridHostile, DamagedTilesComeOutAsNoDataAndAreReported)
{
    // int32: 2 x 2 tiles of 4 x 4; tile 0 (type 32, minimum 70000) is damaged in each case.
    struct Damage {
        // Tile 0 has its position at byte 100 of the index and its size at 104. In the data file
        // its size is at 100, its type at 102 and the length of its minimum at 103. An index of
        // 104 bytes thus ends before the size, and data of 120 bytes cannot hold the 64 bytes that
        // 16 cells of 32 bits take.
        const char* what;
        void (*apply)(const CoverageCopy&);
    } const damages[] = {
        {"offset past the end", [](const CoverageCopy& c) { c.patch32("w001001x.adf", 100, 0x7FFFFFFF); }},
        {"offset inside the file header", [](const CoverageCopy& c) { c.patch32("w001001x.adf", 100, 2); }},
        {"size disagrees with the tile", [](const CoverageCopy& c) { c.patch32("w001001x.adf", 104, 5); }},
        {"more than 4 minimum bytes", [](const CoverageCopy& c) { c.patch("w001001.adf", 103, {5}); }},
        {"index cut before the tile row", [](const CoverageCopy& c) { c.resize("w001001x.adf", 104); }},
        {"data cut inside the tile", [](const CoverageCopy& c) { c.resize("w001001.adf", 120); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        CoverageCopy copy("int32");
        d.apply(copy);
        auto o = open(copy.dir);
        ASSERT_TRUE(o->frame);
        Ivra::CodecWarningScope warnings;
        const std::vector<double> cells = allCells(*o->frame);
        // The grid is 7 x 7 while its tiles cover 8 x 8, so the tiles on the right and at the
        // bottom are used in part. Rows of the result are 7 cells long, hence the index r * 7 + c
        // below.
        ASSERT_EQ(cells.size(), 49u);
        // These 16 cells are the whole of tile 0. The damage must not make reading fail: the frame
        // opens, all the rows arrive, and the lost cells are no-data.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(cells[std::size_t(r * 7 + c)], double(BAIGridDataset::kNoDataCell)) << r << "," << c;
        // The exact number is left open because a shortened index takes the entries of later tiles
        // with it, not just that of tile 0.
        EXPECT_GE(warnings.count(), 1u);
    }
}

TEST(BAIGridHostile, EmptyTileIsNoDataWithoutWarning)
{
    // The counterpart of the damaged tiles: a tile the coverage marks as empty gives the same
    // no-data cells but is a normal state, so nothing may be reported.
    auto o = open(kData + "int32");
    ASSERT_TRUE(o->frame);
    Ivra::CodecWarningScope warnings;
    const std::vector<double> cells = allCells(*o->frame);
    // Cell 5 is column 5 of row 0, and 5 / 4 puts it in the second tile of the first tile row.
    EXPECT_EQ(cells[5], double(BAIGridDataset::kNoDataCell)); // tile 1 is empty
    EXPECT_EQ(warnings.count(), 0u);
}

TEST(BAIGridHostile, CorruptCcittTileIsNoData)
{
    CoverageCopy copy("ccitt_wide");
    // The tile's code bits become all ones: no code word.
    const auto size = fs::file_size(copy.file("w001001.adf"));
    // The code bits begin at 106, after the 100-byte header, two bytes of size, one of type, one
    // for the length of the minimum and two for the minimum. The fill stops at the old end of the
    // file, so the sizes in the index still agree and the decoder itself has to find the damage.
    copy.patch("w001001.adf", 106, std::vector<unsigned char>(std::size_t(size - 106), 0xFF));
    auto o = open(copy.dir);
    ASSERT_TRUE(o->frame);
    Ivra::CodecWarningScope warnings;
    // No cell decoded before the failure may show through: the tile is no-data as a whole, -32768
    // for 16-bit cells, and is reported once.
    for (double v : allCells(*o->frame))
        ASSERT_EQ(v, -32768.0);
    EXPECT_EQ(warnings.count(), 1u);
}

// ---- Side files and properties ----

TEST(BAIGridProjection, KeywordsAndValues)
{
    // The four numbers are the codes the parser assigns, with 0 for a name that is missing or not
    // known. Keywords are found in any case and need no line of their own, as the second text
    // shows. A Zone without a number after it leaves zoneGiven false, which keeps a missing zone
    // apart from a zone 0.
    struct Case {
        const char* text;
        int projection, datum, units, spheroid;
        bool zoneGiven;
        int zone;
        double xShift;
    } const cases[] = {
        {"Projection UTM\nZone 10\nDatum NAD83\nUnits METERS\nSpheroid GRS80\nXshift 0.0\n", 2, 1, 1, 1, true, 10, 0.0},
        {"Projection GEOGRAPHIC Datum Old Units dd", 1, 5, 2, 0, false, 0, 0.0},
        {"projection spcs\tdatum puerto\r\nunits meters Xshift 12.5", 3, 6, 1, 0, false, 0, 12.5},
        {"Projection ALBERS Datum WGS84 Zone", 4, 4, 0, 0, false, 0, 0.0},
        // A leading part of a name matches it.
        {"Projection LAMBERT Datum NAD", 6, 1, 0, 0, false, 0, 0.0},
        {"Projection MERCATOR Datum NAD84", 0, 0, 0, 0, false, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // NAD is taken for NAD83 because it is its beginning, but NAD84 is not, because it goes on
        // differently; it gets 0 like the unlisted MERCATOR.
        const BAIGridProjectionInfo p = parseBAIGridProjection(c.text);
        EXPECT_EQ(p.projection, c.projection);
        EXPECT_EQ(p.datum, c.datum);
        EXPECT_EQ(p.units, c.units);
        EXPECT_EQ(p.spheroid, c.spheroid);
        EXPECT_EQ(p.zoneGiven, c.zoneGiven);
        EXPECT_EQ(p.zone, c.zone);
        EXPECT_DOUBLE_EQ(p.xShift, c.xShift);
    }
}

TEST(BAIGridProperties, CorrelationCoordinateSystemAndUnits)
{
    // A null prj keeps the fixture as it is, and a text replaces or adds its prj.adf. The last
    // case has a projection but no Units line, so it has a coordinate system while its units stay
    // 0.
    struct Case {
        const char* fixture;
        const char* prj; // null: none
        bool hasCoordinateSystem;
        int units;
    } const cases[] = {{"int_blocks", nullptr, true, 4}, // its own prj.adf: UTM zone 10, metres
                       {"float", nullptr, true, 25}, // Geographic, decimal degrees
                       {"int32", nullptr, false, 0},
                       {"int32", "Projection UTM Datum NAD83", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CoverageCopy copy(c.fixture);
        if (c.prj)
            copy.write("prj.adf", c.prj);
        auto o = open(copy.dir);
        ASSERT_TRUE(o->frame);
        auto correlation = propertyOf<Ivra::FormatCodecGeoCorrelation>(*o->frame, 7);
        ASSERT_TRUE(correlation);
        EXPECT_EQ(correlation->hasCoordinateSystem(), c.hasCoordinateSystem);
        Ivra::StringBuffer text;
        correlation->getCoordinateSystem(text);
        // The flag and the text have to agree: no coordinate system means an empty text, and
        // having one means some text.
        EXPECT_EQ(text.toUtf8().empty(), !c.hasCoordinateSystem);
        // Starts at -1, which no case expects, so a getter that leaves its argument alone cannot
        // pass for units of 0.
        int units = -1;
        correlation->getUnits(units);
        EXPECT_EQ(units, c.units);
    }
    // The zoned text names the zone; without a zone the text is the plain kind's.
    CoverageCopy zoned("int32"), plain("int32");
    zoned.write("prj.adf", "Projection UTM Zone 17 Datum NAD83");
    plain.write("prj.adf", "Projection UTM Datum NAD83");
    Ivra::StringBuffer zonedText, plainText;
    // The opened coverage and the property are temporaries that live to the end of the statement,
    // long enough for the text to be copied out. There is no null check here, so the fixture and
    // its projection file must be good.
    propertyOf<Ivra::FormatCodecGeoCorrelation>(*open(zoned.dir)->frame, 7)->getCoordinateSystem(zonedText);
    propertyOf<Ivra::FormatCodecGeoCorrelation>(*open(plain.dir)->frame, 7)->getCoordinateSystem(plainText);
    EXPECT_NE(zonedText.toUtf8().find("17"), std::string::npos) << zonedText.toUtf8();
    EXPECT_EQ(plainText.toUtf8().find("17"), std::string::npos);
    EXPECT_NE(zonedText.toUtf8(), plainText.toUtf8());

    // Projected coordinates of a projection not listed (or a zoned one without its zone) are
    // never described as geographic; a geographic one is.
    CoverageCopy geographic("int32");
    geographic.write("prj.adf", "Projection GEOGRAPHIC Datum WGS84 Units DD");
    Ivra::StringBuffer geographicText;
    propertyOf<Ivra::FormatCodecGeoCorrelation>(*open(geographic.dir)->frame, 7)->getCoordinateSystem(geographicText);
    // The positive case comes first: it shows that the word does occur in the text of a geographic
    // system, without which its absence below would prove nothing.
    EXPECT_NE(geographicText.toUtf8().find("Geographic"), std::string::npos) << geographicText.toUtf8();
    // The three texts are a projection that is not listed, a zoned one without its zone, and none
    // at all. They keep their correlation but must be described as not known.
    for (const char* prj :
         {"Projection WINKEL_TRIPEL Datum WGS84 Units METERS", "Projection UTM Datum NAD83", "Units METERS"}) {
        CoverageCopy other("int32");
        other.write("prj.adf", prj);
        auto o = open(other.dir);
        auto correlation = propertyOf<Ivra::FormatCodecGeoCorrelation>(*o->frame, 7);
        ASSERT_TRUE(correlation) << prj;
        Ivra::StringBuffer text;
        correlation->getCoordinateSystem(text);
        // The first letter is left out of the search so that it finds the word with a capital or a
        // small g.
        EXPECT_EQ(text.toUtf8().find("eographic"), std::string::npos) << prj << ": " << text.toUtf8();
        EXPECT_NE(text.toUtf8().find("projection not known"), std::string::npos) << prj << ": " << text.toUtf8();
    }
}

TEST(BAIGridProperties, TransparencyAndSampleFormatByDataClass)
{
    // Modes 1 and 2 are alpha tables for byte cells, with and without a palette; mode 3 is a
    // single key. The keys are the no-data values as bits: 0x8000 is -32768, 0x80000001 is
    // -2147483647, and 0xFF7FFFFF is the lowest finite float. The sample format is 2 for floats
    // and 1 for the rest.
    struct Case {
        const char* fixture;
        int mode, sampleFormat;
        std::uint32_t key; // mode 3
    } const cases[] = {{"byte_clr", 1, 1, 0},
                       {"byte_grey", 2, 1, 0},
                       {"int_blocks", 3, 1, 0x8000},
                       {"int32", 3, 1, 0x80000001u},
                       {"float", 3, 2, 0xFF7FFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto o = open(kData + c.fixture);
        ASSERT_TRUE(o->frame);
        auto t = propertyOf<Ivra::FormatCodecTransparency>(*o->frame, 6);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->getMode(), c.mode);
        if (c.mode == 3) {
            ASSERT_EQ(t->getCount(), 1);
            std::uint32_t key = 0;
            // 0x8000 is the key of the one 16-bit fixture and so serves to choose the getter;
            // 16-bit cells have their key in 16 bits, the wider ones in 32.
            if (c.key == 0x8000) {
                std::uint16_t k16 = 0;
                ASSERT_TRUE(t->getKeyValues16(&k16));
                key = k16;
            } else {
                ASSERT_TRUE(t->getKeyValues32(&key));
            }
            EXPECT_EQ(key, c.key);
        } else {
            // The no-data cells (255) are the transparent ones.
            unsigned char table[256] = {};
            // The getter has to fit the mode. Since the table starts out as zeros, the entries of
            // 255 prove that it was filled, and entry 254 shows that transparency is confined to
            // the no-data value beside it.
            ASSERT_TRUE(c.mode == 1 ? t->getAlphaTableMode1(table) : t->getAlphaTableMode2(table));
            EXPECT_EQ(table[255], 0);
            EXPECT_EQ(table[0], 255);
            EXPECT_EQ(table[254], 255);
        }
        auto s = propertyOf<Ivra::FormatCodecSampleFormatProperty>(*o->frame, 14);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getSampleFormat(), c.sampleFormat);
    }
}

TEST(BAIGridProperties, StatisticsByName)
{
    auto o = open(kData + "int_blocks");
    ASSERT_TRUE(o->frame);
    BAIGridFormatCodec codec;
    const double expected[] = {-200.0, 32000.0, 10.0, 2.0}; // what make_coverages.py wrote
    // The names are loaded from the codec's resources by number and not spelled out, so the test
    // holds whatever their wording is. Name i belongs to expected[i].
    const unsigned names[] = {22110, 22112, 22114, 22116};
    for (int i = 0; i < 4; ++i) {
        Ivra::StringBuffer name;
        ASSERT_TRUE(codec.loadResource(names[i], name));
        EXPECT_TRUE(codec.supportsProperty(0, &name));
        // p keeps ownership while d merely looks at the same object, so p must live until the
        // value has been read.
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o->frame->propertyByName(&name));
        auto* d = dynamic_cast<Ivra::FormatCodecDoubleProperty*>(p.get());
        ASSERT_TRUE(d) << i;
        double v = 0;
        d->getValue(v);
        EXPECT_EQ(v, expected[i]);
    }
    Ivra::StringBuffer other;
    // This number has a text too, but not one of a statistic, so the codec must decline it. Kind 0
    // means that the name decides, and without a name there is nothing to support.
    codec.loadResource(22118, other);
    EXPECT_FALSE(codec.supportsProperty(0, &other));
    EXPECT_FALSE(codec.supportsProperty(0, nullptr));
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    // The codec answers no for kind 15 although its frames do return a void value for that kind,
    // as the comparison with GDAL relies on. The two answers are independent of each other.
    EXPECT_FALSE(codec.supportsProperty(15, nullptr));
}

// The descriptions sit in the third attr, after two empty ones, with their codes out of order, one
// text missing and code 1 given twice. In the colour map 0.0000000001 is two numbers run together:
// the blue 0.000000000 of entry 0, with nine decimals, and the index 1 of the next entry.
const char* kMetadata = R"(<?xml version="1.0"?>
<metadata><eainfo><detailed><attr/><attr/><attr><attrdomv>
<edom><edomv>3</edomv><edomvd>Water</edomvd></edom>
<edom><edomv>1</edomv><edomvd>Forest</edomvd></edom>
<edom><edomv>2</edomv></edom>
<edom><edomv>1</edomv><edomvd>Again</edomvd></edom>
</attrdomv></attr></detailed>
<overview><eaover>Colour map: 0 0.5 1.2 0.0000000001 0.25 0 1.000000000</eaover></overview>
</eainfo></metadata>)";

TEST(BAIGridSideFiles, MetadataColourMapAndValueDescriptions)
{
    CoverageCopy copy("byte_grey");
    copy.write("Metadata.xml", kMetadata);
    auto o = open(copy.dir);
    ASSERT_TRUE(o->frame);
    // Without the metadata this coverage is model 3; the colour map alone turns it into one with a
    // palette.
    EXPECT_EQ(o->frame->modelKind(), 2);
    unsigned char rgb[6] = {};
    o->frame->copyPalette(2, rgb);
    // Components are scaled by 255 and cut to whole numbers: 0.5 gives 127, 0.25 gives 63, and 1.2
    // is limited to 255.
    const unsigned char expected[6] = {127, 255, 0, 63, 0, 255};
    EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);

    // The set owns its properties. descriptions points into it, so the set has to stay alive until
    // the last check.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o->frame->propertySet());
    const Ivra::FormatCodecInclusivePropertySetInterface* descriptions = nullptr;
    bool flag = false;
    for (int i = 0; i < set->getCount(); ++i) {
        const auto* p = set->propertyAt(i);
        // The properties are told apart by their class and not by their position, so the test does
        // not depend on the order of the set.
        if (auto* b = dynamic_cast<const Ivra::FormatCodecBooleanProperty*>(p))
            b->getValue(flag);
        if (auto* s = dynamic_cast<const Ivra::FormatCodecInclusivePropertySetInterface*>(p))
            descriptions = s;
    }
    EXPECT_TRUE(flag);
    ASSERT_TRUE(descriptions);
    // Four entries make three descriptions, sorted by code. The first text for code 1 stays and
    // "Again" is dropped, while code 2 is kept with an empty text.
    ASSERT_EQ(descriptions->getCount(), 3);
    const char* codes[] = {"1", "2", "3"};
    const char* texts[] = {"Forest", "", "Water"};
    for (int i = 0; i < 3; ++i) {
        auto* s = dynamic_cast<const Ivra::FormatCodecStringProperty*>(descriptions->getProperty(i));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getName()->toUtf8(), codes[i]);
        Ivra::StringBuffer value;
        s->getValue(value);
        EXPECT_EQ(value.toUtf8(), texts[i]);
    }
}

TEST(BAIGridSideFiles, ColourTableWinsAndBadColourMapsGiveNothing)
{
    {
        CoverageCopy copy("byte_clr");
        copy.write("Metadata.xml", kMetadata);
        auto o = open(copy.dir);
        ASSERT_TRUE(o->frame);
        unsigned char rgb[3] = {};
        o->frame->copyPalette(1, rgb);
        // The colour map in the metadata would give 127 here, so 255 can only come from the colour
        // table.
        EXPECT_EQ(rgb[0], 255); // from colours.clr
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o->frame->propertySet());
        // With a colour table present the value descriptions of the metadata are left out as well,
        // which is why none of the properties may be such a set.
        for (int i = 0; i < set->getCount(); ++i)
            EXPECT_FALSE(dynamic_cast<const Ivra::FormatCodecInclusivePropertySetInterface*>(set->propertyAt(i)));
    }
    // The first map starts at index 1 instead of 0 and the second breaks off within an entry. The
    // last has a negative index attached to its blue value, 1.000000000 followed by -7, which
    // would point in front of the palette if it were used.
    const char* badMaps[] = {"1 0.5 0.5 0.500000000", "0 0.5 0.5 0.500000000 0.5 0.5", "0 1 1 1x-7",
                             "0 1 1 1.000000000-7 1 1 1"};
    for (const char* map : badMaps) {
        SCOPED_TRACE(map);
        CoverageCopy copy("byte_grey");
        std::string text = kMetadata;
        const std::size_t at = text.find("Colour map:");
        // The replacement runs from the label up to the closing tag, so the label goes together
        // with the old map and the rest of the metadata stays well formed.
        text.replace(at, text.find("</eaover>") - at, map);
        copy.write("Metadata.xml", text);
        auto o = open(copy.dir);
        ASSERT_TRUE(o->frame); // a negative next index or a short token never writes outside the table
        // For the two maps with -7 it is enough that the coverage opens; what model they lead to
        // is left open. The other two must yield no palette, so the coverage remains model 3.
        if (std::string(map).find("1x") == std::string::npos && std::string(map).find("-7") == std::string::npos) {
            EXPECT_EQ(o->frame->modelKind(), 3);
        }
    }
}

} // namespace
