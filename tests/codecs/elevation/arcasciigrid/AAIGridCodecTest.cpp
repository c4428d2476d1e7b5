// The ASCII grid codec against GDAL's reading of GDAL-written grids, the header rules, rows in
// any order, and damaged or hostile files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/elevation/arcasciigrid/AAIGridDataset.h"
#include "codecs/elevation/arcasciigrid/AAIGridFormatCodec.h"
#include "codecs/elevation/common/KeywordText.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

namespace {

// IVRA_SOURCE_DIR is set by the build, so the fixtures are found whatever folder the tests run
// from.
const std::string kData = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/elevation/arcasciigrid/data/";

// A string literal passed here becomes a std::string first and therefore ends at its first zero
// byte; test texts must not contain one.
std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

using Opened = codectest::OpenedFrame<AAIGridFormatCodec>;

std::unique_ptr<Opened> open(const std::string& path) { return codectest::openFirstFrame<AAIGridFormatCodec>(path); }

// Rows as 32-bit patterns.
std::vector<std::uint32_t> allCells(Ivra::ReadImageFileFrameInterface& frame)
{
    // The frame hands over a new iterator that the caller owns, hence the unique_ptr around the
    // raw pointer.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    const auto bytes = codectest::readAllRows(*it);
    // The same function serves integer and real grids, so it keeps plain bit patterns and leaves
    // it to the caller to copy them into an int32 or a float. The division drops an incomplete
    // cell at the end of the bytes.
    std::vector<std::uint32_t> cells(bytes.size() / 4);
    std::memcpy(cells.data(), bytes.data(), cells.size() * 4);
    return cells;
}

// Fetches a property by its kind and hands it over as type P. The result is null both when the
// frame has no such property and when the property is of another class, so callers assert it
// before use.
template <class P> std::unique_ptr<P> propertyOf(Ivra::ReadImageFileFrameInterface& frame, int kind)
{
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByKind(kind));
    auto* typed = dynamic_cast<P*>(p.get());
    // Ownership moves only after the cast has succeeded. Without the release two unique_ptrs would
    // delete the same object; when the cast fails, p keeps the object and frees it.
    if (typed)
        p.release();
    return std::unique_ptr<P>(typed);
}

// valueKind is 1 for a grid of integers and 2 for one of reals. It selects how the cells, the
// transparency key and the void value are compared, and it is also the expected sample format.
struct GdalCase {
    const char* file;
    int valueKind;
};

class AAIGridGdalFiles : public testing::TestWithParam<GdalCase> {};

TEST_P(AAIGridGdalFiles, CellsNoDataAndGeoreferencingMatchGdal)
{
    const std::string path = kData + GetParam().file;
    const codectest::GdalRaster g = codectest::gdalRead(path);
    ASSERT_TRUE(g.valid && g.hasGeoTransform);
    // Makes sure that GDAL's ASCII grid driver took the file, since a reading by another driver
    // would be no reference for this codec.
    ASSERT_EQ(g.driver, "AAIGrid");
    auto o = open(path);
    ASSERT_TRUE(o->frame);
    Ivra::ReadImageFileFrameInterface& frame = *o->frame;

    std::int32_t h = 0, w = 0;
    frame.dimensions(h, w);
    EXPECT_EQ(h, g.height);
    EXPECT_EQ(w, g.width);
    EXPECT_EQ(frame.modelKind(), 0);
    EXPECT_EQ(frame.dataType(), 3);
    EXPECT_EQ(frame.bitsPerPixel(), 32);
    const bool ints = GetParam().valueKind == 1;
    // Both kinds of grid report data type 3 and 32 bits, so the colour space code is what tells
    // integers (4) from reals (6).
    EXPECT_EQ(frame.colorSpaceCode(), ints ? 4 : 6);

    const auto cells = allCells(frame);
    ASSERT_EQ(cells.size(), g.samples.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (ints) {
            std::int32_t v;
            std::memcpy(&v, &cells[i], 4);
            ASSERT_EQ(v, std::int32_t(g.samples[i])) << "cell " << i;
        } else {
            // The bits are copied, not converted: 0x3F800000 must become 1.0f, whereas a cast
            // would give 1065353216. GDAL's sample is narrowed to float as well, so that both
            // sides carry the same rounding.
            float v;
            std::memcpy(&v, &cells[i], 4);
            ASSERT_EQ(v, float(g.samples[i])) << "cell " << i;
        }
    }

    // GDAL's geotransform starts at the upper-left corner; ours is the lower-left one.
    auto correlation = propertyOf<Ivra::FormatCodecGeoCorrelation>(frame, Ivra::kPropertyKindCorrelation);
    ASSERT_TRUE(correlation);
    Ivra::Point3d origin;
    correlation->getOrigin(origin);
    EXPECT_DOUBLE_EQ(origin.x, g.geoTransform[0]);
    // geoTransform[5] is the negative row step, so adding it once per row goes from the top edge
    // down to the bottom one: a top of 10, a step of -1 and 4 rows give 6.
    EXPECT_DOUBLE_EQ(origin.y, g.geoTransform[3] + g.geoTransform[5] * g.height);
    EXPECT_DOUBLE_EQ(correlation->getScale().x, g.geoTransform[1]);
    EXPECT_DOUBLE_EQ(correlation->getScale().y, -g.geoTransform[5]);
    int verticalUnits = 0;
    correlation->getVerticalUnits(verticalUnits);
    EXPECT_EQ(verticalUnits, 1);

    // A grid without a NODATA_value line still gets a key and a void value from the codec, namely
    // -9999, while GDAL may report none. small_nodata_absent.asc is there for this default.
    const double noData = g.hasNoData ? g.noData : -9999.0;
    auto transparency = propertyOf<Ivra::FormatCodecTransparency>(frame, Ivra::kPropertyKindTransparency);
    auto voidData = propertyOf<Ivra::FormatCodecVoidDataProperty>(frame, Ivra::kPropertyKindVoidData);
    auto sample = propertyOf<Ivra::FormatCodecSampleFormatProperty>(frame, Ivra::kPropertyKindSampleFormat);
    ASSERT_TRUE(transparency && voidData && sample);
    EXPECT_EQ(sample->getSampleFormat(), GetParam().valueKind);
    // Mode 3 with a count of 1 means a single key value. It comes out as 32 raw bits, which for a
    // real grid are the bits of the float and not a number to convert.
    ASSERT_EQ(transparency->getMode(), 3);
    ASSERT_EQ(transparency->getCount(), 1);
    std::uint32_t key = 0;
    ASSERT_TRUE(transparency->getKeyValues32(&key));
    if (ints) {
        EXPECT_EQ(std::int32_t(key), std::int32_t(noData));
        std::uint32_t v = 0;
        // The void value's data type decides which getter applies: 2 goes with getValueU32, whose
        // result is then read as signed, and 3 with getValueFloat.
        EXPECT_EQ(voidData->getDataType(), 2);
        ASSERT_TRUE(voidData->getValueU32(v));
        EXPECT_EQ(std::int32_t(v), std::int32_t(noData));
    } else {
        float k;
        std::memcpy(&k, &key, 4);
        EXPECT_EQ(k, float(noData));
        float v = 0;
        EXPECT_EQ(voidData->getDataType(), 3);
        ASSERT_TRUE(voidData->getValueFloat(v));
        EXPECT_EQ(v, float(noData));
    }
    // A grid file holds one frame, so index 1 is past the end and gives null rather than an
    // exception.
    EXPECT_EQ(o->file->openFrame(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AAIGridGdalFiles,
                         testing::Values(GdalCase{"int_corner.asc", 1}, GdalCase{"float_corner.asc", 2},
                                         GdalCase{"float_center.asc", 2}, GdalCase{"small_nodata_absent.asc", 1}),
                         [](const testing::TestParamInfo<GdalCase>& i) {
                             // GoogleTest allows letters, digits and underscores in a parameter
                             // name, so the name is cut at the dot: int_corner.asc becomes
                             // int_corner.
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

// Header rules over small files: what is identified, whether a frame opens, the origin and the
// no-data value.
struct HeaderCase {
    // identify is the codec's answer, 0 for a file it accepts and 2 for one it declines. x and y
    // are the expected lower-left corner after a cell centre has been converted. When frame is
    // false the test stops early, and the origin, no-data and value kind of the case are not
    // looked at.
    const char* name;
    const char* text;
    int identify;
    bool frame;
    double x, y, noData;
    int valueKind;
};

class AAIGridHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(AAIGridHeaders, Rules)
{
    const HeaderCase& c = GetParam();
    codectest::TempFile f(bytesOf(c.text), ".asc");
    AAIGridFormatCodec codec;
    EXPECT_EQ(codec.identify(f.spec(), nullptr), c.identify);
    // The cases the codec declines end here, because openRead is meant to follow an identify that
    // answered 0.
    if (c.identify != 0)
        return;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    // openRead gives a file object even for a header that describes no usable grid; the refusal
    // comes from openFrame. The zeroRows case shows it: identify answers 0, the file opens, and
    // the frame is null.
    ASSERT_TRUE(file);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_EQ(frame != nullptr, c.frame);
    if (!frame)
        return;
    // The bounds and the no-data value are taken from a second dataset opened on the same file,
    // independent of the frame. The upper bounds are fetched because the call needs them, but they
    // are not checked.
    AAIGridDataset d(f.spec());
    double minX, minY, maxX, maxY;
    d.bounds(minX, minY, maxX, maxY);
    // In the centre case xllcenter is 100.5 and the cell size 1, so half a cell is taken off and
    // the corner is at 100. The corner case has the same number and keeps 100.5.
    EXPECT_DOUBLE_EQ(minX, c.x);
    EXPECT_DOUBLE_EQ(minY, c.y);
    EXPECT_DOUBLE_EQ(d.noDataValue(), c.noData);
    EXPECT_EQ(d.valueKind(), c.valueKind);
}

// Identification goes by which keywords are there, not by their values: a missing cellsize or a
// corner paired with a centre gives 2, whereas "cellsize one" or "ncols 2x" gives 0 and then no
// frame. The value kind depends on the no-data value too: realNoData has the cells 1 and 2 but is
// a real grid because of its -1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AAIGridHeaders,
    testing::Values(
        HeaderCase{"centre", "ncols 2\nnrows 1\nxllcenter 100.5\nyllcenter 200.5\ncellsize 1\n1 2\n", 0, true, 100, 200,
                   -9999, 1},
        HeaderCase{"corner", "ncols 2\nnrows 1\nxllcorner 100.5\nyllcorner 200.5\ncellsize 1\n1 2\n", 0, true, 100.5,
                   200.5, -9999, 1},
        HeaderCase{"anyCase",
                   "NCOLS 2\r\nNROWS 1\r\nXLLCorner 1\r\nYLLCORNER 2\r\nCellsize 3\r\nnodata_VALUE -1\r\n"
                   "1 2\r\n",
                   0, true, 1, 2, -1, 1},
        HeaderCase{"crOnlyLines", "ncols 2\rnrows 1\rxllcorner 1\ryllcorner 2\rcellsize 3\r1.5 2\r", 0, true, 1, 2,
                   -9999, 2},
        HeaderCase{"realNoData", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1.5\n1 2\n", 0,
                   true, 0, 0, -1.5, 2},
        HeaderCase{"bothOrigins",
                   "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\nxllcenter 0\nyllcenter 0\ncellsize 1\n"
                   "1 2\n",
                   0, false, 0, 0, 0, 0},
        HeaderCase{"halfPair", "ncols 2\nnrows 1\nxllcorner 0\nyllcenter 0\ncellsize 1\n1 2\n", 2, false, 0, 0, 0, 0},
        HeaderCase{"noCellSize", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\n1 2\n", 2, false, 0, 0, 0, 0},
        HeaderCase{"zeroRows", "ncols 2\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n", 0, false, 0, 0, 0, 0},
        HeaderCase{"hugeColumns", "ncols 2000000000\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n", 0, false, 0,
                   0, 0, 0},
        HeaderCase{"noData", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n", 0, false, 0, 0, 0, 0},
        HeaderCase{"commaDecimals",
                   "ncols 2\nnrows 1\nxllcorner 10,5\nyllcorner -2,25\ncellsize 0,5\n"
                   "NODATA_value -1,5\n1 2\n",
                   0, true, 10.5, -2.25, -1.5, 2},
        HeaderCase{"wordForCellSize", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize one\n1 2\n", 0, false, 0, 0,
                   0, 0},
        HeaderCase{"trailingLetters", "ncols 2x\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n", 0, false, 0, 0,
                   0, 0},
        HeaderCase{"binary", "\x89PNG\r\n\x1a\n", 2, false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Builds a grid file with a valid header around the given values. The body is appended as it is,
// without a line end, so a test decides how the file ends. The no-data value -7 is an integer and
// thus does not turn an integer body into a real grid.
std::string grid(int cols, int rows, const std::string& body)
{
    return "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
           "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -7\n" + body;
}

// Reads one row of an integer grid. The buffer starts out as 12345, so a cell that readRow leaves
// alone stands out in a comparison. A failed read still returns the buffer; pass ok to tell the
// two apart.
std::vector<std::int32_t> row(AAIGridDataset& d, int r, bool* ok = nullptr)
{
    std::vector<std::int32_t> v(std::size_t(d.columns()), 12345);
    const bool read = d.readRow(r, v.data());
    if (ok)
        *ok = read;
    return v;
}

TEST(AAIGridRows, AnyOrderValuesOverLinesAndLastValueAtEndOfFile)
{
    // Six rows of two values, spread over lines arbitrarily; no line end after the last value.
    codectest::TempFile f(bytesOf(grid(2, 6, "0 1\n10\n11 20 21\n30 31\n\n40\t41 50 51")), ".asc");
    AAIGridDataset d(f.spec());
    ASSERT_TRUE(d.valid());
    // The last row is asked for first, which takes the reading through the whole file; the same
    // row again, an earlier one, the first, and a jump ahead follow. Rows are counted in values
    // and not in lines: row 1 is the 10 of the second line and the 11 that starts the third.
    EXPECT_EQ(row(d, 5), (std::vector<std::int32_t>{50, 51}));
    EXPECT_EQ(row(d, 5), (std::vector<std::int32_t>{50, 51}));
    EXPECT_EQ(row(d, 2), (std::vector<std::int32_t>{20, 21}));
    EXPECT_EQ(row(d, 0), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(row(d, 4), (std::vector<std::int32_t>{40, 41}));
    bool ok = true;
    // The valid rows are 0 to 5; the indexes just outside on both sides must make readRow return
    // false.
    row(d, -1, &ok);
    EXPECT_FALSE(ok);
    row(d, 6, &ok);
    EXPECT_FALSE(ok);
}

TEST(AAIGridRows, ReverseOrderOverSeveralBuffersEqualsInOrder)
{
    const auto spec = Ivra::FileSpecifier::fromPath(kData + "float_corner.asc");
    // Two datasets on one file keep their reading positions apart, so the backward reads cannot
    // profit from what the forward pass has left behind.
    AAIGridDataset forward(spec);
    AAIGridDataset backward(spec);
    ASSERT_TRUE(forward.valid() && backward.valid());
    const int rows = forward.rows(), cols = forward.columns();
    std::vector<std::vector<std::uint32_t>> inOrder(static_cast<std::size_t>(rows),
                                                    std::vector<std::uint32_t>(static_cast<std::size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        ASSERT_TRUE(forward.readRow(r, inOrder[std::size_t(r)].data()));
    std::vector<std::uint32_t> v(static_cast<std::size_t>(cols));
    // Going back by three rows means that no read continues where the one before it ended; with 10
    // rows the order would be 9, 6, 3, 0. Rows are compared as bit patterns, which asks for
    // identical floats and not just close ones.
    for (int r = rows - 1; r >= 0; r -= 3) {
        ASSERT_TRUE(backward.readRow(r, v.data()));
        ASSERT_EQ(v, inOrder[std::size_t(r)]) << "row " << r;
    }
}

TEST(AAIGridRows, NumbersIgnoreTheLocaleAndSaturate)
{
    // As reals these values are far inside the range of a float and are rounded but not clamped;
    // the plus sign before 7 is accepted.
    codectest::TempFile f(bytesOf(grid(4, 1, "1e3 99999999999 -99999999999 +7\n")), ".asc");
    AAIGridDataset d(f.spec());
    ASSERT_TRUE(d.valid());
    ASSERT_EQ(d.valueKind(), 2); // the exponent marks reals
    std::vector<float> v(4);
    ASSERT_TRUE(d.readRow(0, v.data()));
    EXPECT_EQ(v, (std::vector<float>{1000.0f, 99999999999.0f, -99999999999.0f, 7.0f}));

    // Without the exponent the grid is one of integers, and 99999999999 no longer fits: it becomes
    // 2147483647, and its negative -2147483648. The test writes the latter as a subtraction
    // because the literal 2147483648 does not fit an int.
    codectest::TempFile i(bytesOf(grid(3, 1, "99999999999 -99999999999 +7\n")), ".asc");
    AAIGridDataset di(i.spec());
    ASSERT_EQ(di.valueKind(), 1);
    EXPECT_EQ(row(di, 0), (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 7}));
}

// Decimal commas, in the header and the values, read as GDAL reads them (as decimal points).
TEST(AAIGridRows, DecimalCommasReadAsGdalReadsThem)
{
    // Both grids lie at the same place, once by corner with commas and once by centre with points:
    // 10.75 less half of the cell size 0.5 is 10.5, and 20.5 less 0.25 is 20.25. The second also
    // mixes points and commas among its values.
    const char* grids[] = {
        "ncols 3\nnrows 2\nxllcorner 10,5\nyllcorner 20,25\ncellsize 0,5\nNODATA_value -9999\n"
        "1,5 2,7 3\n4 5,25 -9999\n",
        "ncols 3\nnrows 2\nxllcenter 10.75\nyllcenter 20.5\ncellsize 0.5\nNODATA_value -9999\n"
        "1.5 2,7 3\n4 5,25 -9999\n",
    };
    for (const char* text : grids) {
        codectest::TempFile f(bytesOf(text), ".asc");
        const codectest::GdalRaster g = codectest::gdalRead(f.path);
        ASSERT_TRUE(g.valid && g.hasGeoTransform) << text;
        auto o = open(f.path);
        ASSERT_TRUE(o->frame) << text;
        const auto cells = allCells(*o->frame);
        ASSERT_EQ(cells.size(), g.samples.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            float v;
            std::memcpy(&v, &cells[c], 4);
            EXPECT_EQ(v, float(g.samples[c])) << text << " cell " << c;
        }
        auto correlation = propertyOf<Ivra::FormatCodecGeoCorrelation>(*o->frame, Ivra::kPropertyKindCorrelation);
        ASSERT_TRUE(correlation);
        Ivra::Point3d origin;
        correlation->getOrigin(origin);
        EXPECT_DOUBLE_EQ(origin.x, g.geoTransform[0]) << text;
        EXPECT_DOUBLE_EQ(origin.y, g.geoTransform[3] + g.geoTransform[5] * g.height) << text;
        EXPECT_DOUBLE_EQ(correlation->getScale().x, g.geoTransform[1]) << text;
    }
}

// A value that is not wholly a number fails the rows from its own on with an error naming it;
// so does a real value in a grid whose first values made it an integer grid. The rows before it
// are delivered.
TEST(AAIGridRows, ValuesThatAreNotNumbersAreErrors)
{
    struct Case {
        const char* name;
        std::string body;
        const char* cause;
    };
    // This is a run of 1100 blanks. It moves "3 4.5" well away from the start of the file, so that
    // the value kind has been settled as integer from the 1 and 2 before the real value turns up.
    const std::string integers = std::string(1100, ' ');
    // In "4,5,6" the first comma counts as the decimal point and the second cannot belong to the
    // number any more, so the whole word is refused. The row in the messages counts from 0.
    const Case cases[] = {
        {"word", "1 2\n3 abc\n", "\"abc\" (row 1) is not a number"},
        {"trailing letter", "1 2\n3 4x\n", "\"4x\" (row 1) is not a number"},
        {"two commas", "1 2\n3 4,5,6\n", "is not a number"},
        {"real after the first block", "1 2\n" + integers + "3 4.5\n", "is real in a grid"},
    };
    for (const Case& c : cases) {
        codectest::TempFile f(bytesOf(grid(2, 2, c.body)), ".asc");
        auto o = open(f.path);
        ASSERT_TRUE(o->frame) << c.name;
        std::unique_ptr<Ivra::RowIteratorInterface> it(o->frame->createRowIterator());
        Ivra::DataBuffer rowBytes(it->rowBytes());
        // begin must come before the first readRow, and nextRow moves on to the row that fails.
        it->begin();
        it->readRow(rowBytes);
        // The table does not say whether a case makes an integer or a real grid, so each cell is
        // decoded both ways and the colour space code picks the one that applies.
        double first[2];
        for (int k = 0; k < 2; ++k) {
            std::int32_t i;
            float f;
            std::memcpy(&i, rowBytes.data() + 4 * k, 4);
            std::memcpy(&f, rowBytes.data() + 4 * k, 4);
            first[k] = o->frame->colorSpaceCode() == 6 ? double(f) : double(i);
        }
        EXPECT_EQ(first[0], 1.0) << c.name;
        EXPECT_EQ(first[1], 2.0) << c.name;
        // If nothing is thrown the message stays empty, the search for the cause finds nothing,
        // and the case fails. Both calls stand inside the try, so it does not matter which of them
        // reports the bad value.
        std::string message;
        try {
            it->nextRow();
            it->readRow(rowBytes);
        } catch (const Ivra::FormatCodecException& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.cause), std::string::npos) << c.name << ": " << message;
    }
}

TEST(AAIGridRows, TruncatedFileGivesNoDataRowsAndReportsThem)
{
    // Four rows promised, two and a half present.
    codectest::TempFile f(bytesOf(grid(3, 4, "1 2 3\n4 5 6\n7 8")), ".asc");
    auto o = open(f.path);
    ASSERT_TRUE(o->frame);
    // The scope is opened before the rows are read, as the warnings arise during reading and not
    // when the frame opens.
    Ivra::CodecWarningScope warnings;
    const auto cells = allCells(*o->frame);
    std::vector<std::int32_t> v(cells.size());
    std::memcpy(v.data(), cells.data(), cells.size() * 4);
    // Row 2 has 7 and 8 but lacks its third value, and then it is given up as a whole: its cells
    // are -7, not 7, 8, -7. Together with the absent row 3 this makes two rows and two warnings.
    EXPECT_EQ(v, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, -7, -7, -7, -7, -7, -7}));
    EXPECT_EQ(warnings.count(), 2u);
}

TEST(AAIGridRows, TooLongValueFailsItsRow)
{
    // A word of 600 digits is over the length a value may have. At dataset level this shows as
    // false from readRow, and row 0, which lies before the word, is still delivered.
    codectest::TempFile f(bytesOf(grid(2, 2, "1 2\n" + std::string(600, '5') + " 3\n")), ".asc");
    AAIGridDataset d(f.spec());
    bool ok = true;
    EXPECT_EQ(row(d, 0, &ok), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(ok);
    row(d, 1, &ok);
    EXPECT_FALSE(ok);
}

TEST(AAIGridFile, ReplacedBeforeTheFrameOpensGivesNoFrame)
{
    codectest::TempFile f(bytesOf(grid(2, 1, "1 2\n")), ".asc");
    AAIGridFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount(), 1);
    {
        // The inner block closes the stream, which puts the new text on disk before openFrame
        // looks at the file. The file object must therefore not rely on what it saw when it was
        // opened, even though it has reported one frame.
        std::ofstream out(f.path, std::ios::trunc);
        out << "not a grid any more\n";
    }
    EXPECT_EQ(file->openFrame(0), nullptr);
}

TEST(KeywordText, CompareFindAndTokenize)
{
    namespace KT = Ivra::KeywordText;
    // Without case sensitivity the answer is 0 when a is a leading part of b, the empty string
    // included, and 1 otherwise; a byte outside ASCII does not even match itself. With case
    // sensitivity it is an ordered comparison giving -1, 0 or 1, where "ab" comes before "abc" and
    // a leading part is no match.
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        int answer;
    };
    const Case cases[] = {
        {"ncols", "ncols", false, 0}, {"NCOLS", "ncols", false, 0},  {"n", "ncols", false, 0},
        {"", "ncols", false, 0},      {"ncolsx", "ncols", false, 1}, {"nrows", "ncols", false, 1},
        {"\xe9", "\xe9", false, 1},   {"abc", "abd", true, -1},      {"abd", "abc", true, 1},
        {"abc", "abc", true, 0},      {"ab", "abc", true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KT::compareKeyword(c.a, c.b, c.caseSensitive), c.answer) << c.a << " / " << c.b;

    // Neighbouring separators count as one, and those at the ends make no empty tokens, so a
    // token's index can be used to reach the value that follows its keyword.
    const auto tokens = KT::tokenizeString("  ncols\t\t3\r\n\nnrows 4 ", " \n\r\t");
    EXPECT_EQ(tokens, (std::vector<std::string>{"ncols", "3", "nrows", "4"}));
    EXPECT_TRUE(KT::tokenizeString("", " ").empty());
    EXPECT_EQ(KT::findKeyword(tokens, "nrows", false), 2);
    EXPECT_EQ(KT::findKeyword(tokens, "cellsize", false), -1);
    // A stray leading part of a keyword placed before it is taken for it.
    EXPECT_EQ(KT::findKeyword({"n", "ncols"}, "ncols", false), 0);
}

TEST(KeywordText, NumbersUnderACommaDecimalLocale)
{
    namespace KT = Ivra::KeywordText;
    // setlocale returns null when the system lacks this locale. The checks then run under the
    // locale already in force, and old tells the end of the test whether there is anything to
    // reset.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    double v = 0;
    // Under a decimal comma, strtod would stop at the point and give -12. The parser must read the
    // point regardless, skip the leading blank and stop at the first character that is not part of
    // the number.
    EXPECT_TRUE(KT::parseDoublePrefix(" -12.5xyz", v));
    EXPECT_EQ(v, -12.5);
    // A number too large for a double is still a success and yields infinity, whereas a doubled
    // sign is a failure.
    EXPECT_TRUE(KT::parseDoublePrefix("+1e400", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_FALSE(KT::parseDoublePrefix("--1", v));
    std::int32_t i = 0;
    EXPECT_TRUE(KT::parseIntPrefix(" -42.9", i));
    EXPECT_EQ(i, -42);
    // Converting a double outside the int32 range, or a NaN, is undefined in C++, so the helper
    // settles both: the nearest limit for the one, 0 for the other.
    EXPECT_EQ(KT::saturatingInt32(-3.4e38), -2147483647 - 1);
    EXPECT_EQ(KT::saturatingInt32(std::nan("")), 0);
    // The locale belongs to the whole process; left as it is, it would change how later tests
    // format and parse numbers.
    if (old)
        std::setlocale(LC_NUMERIC, "C");
}

} // namespace
