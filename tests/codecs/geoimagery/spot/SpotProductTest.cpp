// Hand-made products: verdicts of honest and hostile headers, layout offsets, palettes, side
// files, frames and their properties.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"
#include "codecs/geoimagery/spot/SpotHeader.h"
#include "codecs/geoimagery/spot/SpotProperties.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"

namespace {

using Files = std::map<std::string, std::string>;

// Binary mode keeps "\r\n" and raw sample bytes as given. Truncation lets a test write the same
// name twice and get only the second content, as the rotation test does with r.rep. The stream
// closes on return, so the bytes are in the file before a codec opens it.
void write(const IvraTest::TempFolder& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream out(folder.file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A raster of n bytes whose byte i is i mod 251.
std::string ramp(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(i % 251);
    return s;
}

// Returns the codec's raw answer, so tests can compare it with a number: 0 lets the product open,
// while 1 and 2 are the two refusals told apart in kVerdicts.
std::int32_t identify(const IvraTest::TempFolder& folder, const std::string& name)
{
    GeospotFormatCodec codec;
    return codec.identify(folder.spec(name), nullptr);
}

// One header text with a raster of a given length. In the table below, verdict 1 goes to headers
// whose values are readable but describe a band count, band order or sample size that is not
// taken. Verdict 2 goes to missing, unreadable or impossible values and to rasters shorter than
// the header demands.
struct VerdictCase {
    const char* what;
    const char* header;
    std::size_t rasterBytes;
    std::int32_t verdict;
};

// Lets gtest name the case in a failure message instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const VerdictCase& c) { return os << c.what; }

class SpotVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SpotVerdictTest, HeaderGivesVerdict)
{
    const VerdictCase& c = GetParam();
    IvraTest::TempFolder folder;
    write(folder, "p.bil", ramp(c.rasterBytes));
    write(folder, "p.hdr", c.header);
    EXPECT_EQ(identify(folder, "p.bil"), c.verdict);
    // A product that does not identify opens with no frames and no files.
    GeospotFormatCodec codec;
    // A refused product still gives a read file object, not null, so the refusal has to show in
    // its counts.
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(folder.spec("p.bil")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount() > 0, c.verdict == 0);
    // The two files of an accepted product here are the raster and its header.
    EXPECT_EQ(file->fileCount(), c.verdict == 0 ? 2 : 0);
}

// The raster lengths sit on the edge of what the header demands. Record bytes lead each row: 5 *
// (4 + 10) = 70 passes and 69 fails. Band gaps lie between planes and not after the last: 3 * 50 +
// 2 * 16 = 182 passes and 181 fails. Longer rasters are accepted. The 64-bit case is far too short
// yet gives 1, so the sample size is judged before the length. The huge sizes, gap and band row
// would wrap a 64-bit byte count, and must give 2 rather than a small, plausible total.
const VerdictCase kVerdicts[] = {
    {"SizesOnlyExact", "NCOLS 100\nNROWS 50\n", 5000, 0},
    {"SizesOnlyLonger", "NCOLS 100\nNROWS 50\n", 5001, 0},
    {"OneByteShort", "NCOLS 100\nNROWS 50\n", 4999, 2},
    {"LowerCaseKeywords", "ncols 100\r\nnrows 50\r\n", 5000, 0},
    {"NoRows", "NCOLS 100\n", 5000, 2},
    {"EmptyHeader", "", 5000, 2},
    {"ZeroColumns", "NCOLS 0\nNROWS 50\n", 5000, 2},
    {"NegativeRows", "NCOLS 10\nNROWS -5\n", 5000, 2},
    {"NumberNotReadable", "NCOLS ten\nNROWS 5\n", 5000, 2},
    {"HugeSizesOverflow", "NCOLS 2147483647\nNROWS 2147483647\nNBANDS 3\nNBITS 32\n", 5000, 2},
    {"TwoBands", "NCOLS 10\nNROWS 5\nNBANDS 2\n", 5000, 1},
    {"BandOrderOutsideValues", "NCOLS 10\nNROWS 5\nNBANDS 3\nBAND_RGB 2 1 3\n", 5000, 1},
    {"BandOrderReversed", "NCOLS 10\nNROWS 5\nNBANDS 3\nBAND_RGB 3 2 1\n", 150, 0},
    {"WideSamplesEvenWhenShort", "NCOLS 10\nNROWS 5\nNBITS 64\n", 10, 1},
    {"NibbleSamples", "NCOLS 101\nNROWS 5\nNBITS 4\n", 5000, 1},
    {"BigEndianLetter", "BYTEORDER M\nNCOLS 10\nNROWS 5\nNBITS 16\n", 100, 0},
    {"BigEndianWord", "BYTEORDER MOTOROLA\nNCOLS 10\nNROWS 5\nNBITS 16\n", 100, 0},
    {"RecordSkipNotSkipBytes", "NCOLS 10\nNROWS 5\nRECORDSKIPBYTES 4\n", 70, 0},
    {"RecordSkipRowsShort", "NCOLS 10\nNROWS 5\nRECORDSKIPBYTES 4\n", 69, 2},
    {"SkipBytesCounted", "NCOLS 10\nNROWS 5\nSKIPBYTES 7\n", 57, 0},
    {"SkipBytesShort", "NCOLS 10\nNROWS 5\nSKIPBYTES 7\n", 56, 2},
    {"NegativeSkip", "NCOLS 10\nNROWS 5\nSKIPBYTES -50\n", 50, 2},
    {"BandRowTooSmall", "NCOLS 10\nNROWS 5\nBANDROWBYTES 9\n", 5000, 2},
    {"TotalRowTooSmall", "NCOLS 10\nNROWS 5\nNBANDS 3\nTOTALROWBYTES 20\n", 5000, 2},
    {"PixelRowTooSmall", "NCOLS 10\nNROWS 5\nNBANDS 3\nLAYOUT BIP\nTOTALROWBYTES 29\n", 5000, 2},
    {"BandGapPastEnd", "NCOLS 10\nNROWS 5\nNBANDS 3\nLAYOUT BSQ\nBANDGAPBYTES 16\n", 181, 2},
    {"BandGapFits", "NCOLS 10\nNROWS 5\nNBANDS 3\nLAYOUT BSQ\nBANDGAPBYTES 16\n", 182, 0},
    {"GapAtOverflow", "NCOLS 10\nNROWS 5\nNBANDS 3\nLAYOUT BSQ\nBANDGAPBYTES 9223372036854775807\n", 500, 2},
    {"HugeBandRows", "NCOLS 10\nNROWS 5\nBANDROWBYTES 9223372036854775807\n", 500, 2},
};

// The text in "what" becomes part of the test name, so it must be unique within the table and use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Headers, SpotVerdictTest, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SpotProductTest, RasterWithoutHeaderOrEmptyIsNotAProduct)
{
    IvraTest::TempFolder folder;
    write(folder, "alone.bil", ramp(5000));
    EXPECT_EQ(identify(folder, "alone.bil"), Ivra::IdentifyAnswer::kNotThisFormat);
    // The header asks for a single byte, so nothing but the empty raster can cause this refusal.
    write(folder, "empty.bil", "");
    write(folder, "empty.hdr", "NCOLS 1\nNROWS 1\n");
    EXPECT_EQ(identify(folder, "empty.bil"), Ivra::IdentifyAnswer::kNotThisFormat);
}

TEST(SpotProductTest, HeaderFoundInUpperCaseAndProductOpenedFromHeader)
{
    IvraTest::TempFolder folder;
    // 5 columns * 2 rows * 3 bands = 30 bytes, exactly what the header below asks for.
    write(folder, "scene.bsq", ramp(30));
    write(folder, "scene.HDR", "NCOLS 5\nNROWS 2\nNBANDS 3\nLAYOUT BSQ\n");
    EXPECT_EQ(identify(folder, "scene.bsq"), 0);
    GeospotFormatCodec codec;
    ASSERT_EQ(codec.identify(folder.spec("scene.HDR"), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(folder.spec("scene.HDR")));
    // Four frames are the RGB composite at index 0 followed by one frame for each of the three
    // bands.
    ASSERT_EQ(file->frameCount(), 4);
    // The raster comes first in the file list even when the product was opened through its header.
    EXPECT_EQ(file->fileSpecifierAt(0).path().toUtf8(), folder.file("scene.bsq"));
    EXPECT_EQ(file->fileSpecifierAt(1).path().toUtf8(), folder.file("scene.HDR"));
}

// Rows of a frame over its whole region.
std::vector<unsigned char> frameRows(Ivra::ReadImageFileInterface& file, int index)
{
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file.openFrame(index));
    // gtest's ASSERT macros only work in functions returning void, so this records the failure and
    // the check below leaves by hand before the null frame is used.
    EXPECT_TRUE(frame);
    if (!frame)
        return {};
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    return codectest::readAllRows(*rows);
}

// Opens without asking identify first, so callers check the frame count before they use frames.
// The caller owns the returned file, which must outlive the frames and iterators taken from it in
// these tests.
std::unique_ptr<Ivra::ReadImageFileInterface> open(const IvraTest::TempFolder& folder, const std::string& name)
{
    GeospotFormatCodec codec;
    static GeospotFormatCodec keep; // the read file keeps its codec
    return std::unique_ptr<Ivra::ReadImageFileInterface>(keep.openRead(folder.spec(name)));
}

TEST(SpotProductTest, ReversedBandOrderGivesRgbFromBlueFirstBands)
{
    IvraTest::TempFolder folder;
    // One pixel; bil bands of one byte each: 10, 20, 30.
    write(folder, "p.bil", std::string("\x0a\x14\x1e", 3));
    // BAND_RGB lists the band numbers, counted from 1, that supply red, green and blue. With 3 2 1
    // red comes from the third band, 30, and blue from the first, 10. The fourth byte of a
    // composite pixel is 255.
    write(folder, "p.hdr", "NCOLS 1\nNROWS 1\nNBANDS 3\nBAND_RGB 3 2 1\n");
    auto file = open(folder, "p.bil");
    ASSERT_EQ(file->frameCount(), 4);
    EXPECT_EQ(frameRows(*file, 0), (std::vector<unsigned char>{30, 20, 10, 255}));
    // Band frames stay in file order.
    EXPECT_EQ(frameRows(*file, 1), std::vector<unsigned char>{10});
    // Frame index n is the n-th band of the file, whatever BAND_RGB says, because index 0 is taken
    // by the composite.
    EXPECT_EQ(frameRows(*file, 3), std::vector<unsigned char>{30});

    write(folder, "q.bip", std::string("\x0a\x14\x1e", 3));
    // Without BAND_RGB the bands are red, green and blue in file order.
    write(folder, "q.hdr", "NCOLS 1\nNROWS 1\nNBANDS 3\nLAYOUT bip\n");
    EXPECT_EQ(frameRows(*open(folder, "q.bip"), 0), (std::vector<unsigned char>{10, 20, 30, 255}));
}

TEST(SpotProductTest, LayoutOffsetsFollowSkipRecordSkipAndBandGap)
{
    IvraTest::TempFolder folder;
    // bsq: 4 skipped bytes, then three planes of 2 rows x 3 columns, each band row led by 2
    // record bytes, planes 16 bytes apart.
    const int rows = 2, cols = 3, skip = 4, record = 2, gap = 16, bandRow = cols + record;
    // The size is 4 + 3 * 2 * 5 + 2 * 16 = 66 bytes, with no gap after the last plane. The 0xEE
    // filler, 238, is no sample value used here, so a read that lands in skipped bytes or a gap
    // shows up in the comparison.
    std::string raster(std::size_t(skip + 3 * rows * bandRow + 2 * gap), char(0xEE));
    // Each sample spells its own position: band 1, row 1, column 2 is 112 and lies at 4 + 1 * (10
    // + 16) + 1 * 5 + 2 + 2 = 39. The largest value, 212, still fits in a byte.
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                raster[std::size_t(skip + b * (rows * bandRow + gap) + r * bandRow + record + c)] =
                    char(100 * b + 10 * r + c);
    write(folder, "g.bsq", raster);
    // No row length is given, so the reader has to derive the step of 5 bytes from NCOLS plus
    // RECORDSKIPBYTES.
    write(folder, "g.hdr", "NCOLS 3\nNROWS 2\nNBANDS 3\nLAYOUT BSQ\nSKIPBYTES 4\nRECORDSKIPBYTES 2\nBANDGAPBYTES 16\n");
    auto file = open(folder, "g.bsq");
    ASSERT_EQ(file->frameCount(), 4);
    EXPECT_EQ(frameRows(*file, 2), (std::vector<unsigned char>{100, 101, 102, 110, 111, 112}));
    EXPECT_EQ(frameRows(*file, 3), (std::vector<unsigned char>{200, 201, 202, 210, 211, 212}));

    // bil with record bytes before every band row.
    std::string bil;
    // Row outside, band inside: the three band rows of one image row follow each other, each with
    // its own two record bytes. That makes 2 * 3 * (2 + 3) = 30 bytes.
    for (int r = 0; r < rows; ++r)
        for (int b = 0; b < 3; ++b) {
            bil += "RR";
            for (int c = 0; c < cols; ++c)
                bil += char(100 * b + 10 * r + c);
        }
    write(folder, "l.bil", bil);
    // LAYOUT is left out, so this also checks that band rows interleaved by line are the default.
    write(folder, "l.hdr", "NCOLS 3\nNROWS 2\nNBANDS 3\nRECORDSKIPBYTES 2\n");
    auto lfile = open(folder, "l.bil");
    EXPECT_EQ(frameRows(*lfile, 2), (std::vector<unsigned char>{100, 101, 102, 110, 111, 112}));
    // Composite pixels take four bytes. Row 1, column 1 is pixel 3 + 1 = 4, so its blue byte is at
    // 4 * 4 + 2 = 18, and blue is band 2: 200 + 10 + 1 = 211.
    EXPECT_EQ(frameRows(*lfile, 0)[(3 + 1) * 4 + 2], 211); // row 1, column 1, blue
}

TEST(SpotProductTest, SixteenBitSamplesAreLittleEndianWhateverTheFileOrder)
{
    IvraTest::TempFolder folder;
    // The first sample is 0x0201 in both files, stored as 01 02 here and as 02 01 in be.bil. The
    // second, ff ff, reads the same in either order, so the first one alone proves the swap.
    write(folder, "le.bil", std::string("\x01\x02\xff\xff", 4));
    write(folder, "le.hdr", "NCOLS 2\nNROWS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n");
    write(folder, "be.bil", std::string("\x02\x01\xff\xff", 4));
    write(folder, "be.hdr", "BYTEORDER M\nNCOLS 2\nNROWS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n");
    for (const char* name : {"le.bil", "be.bil"}) {
        auto file = open(folder, name);
        // A single band without a palette gives just the band frame, with no composite before it,
        // so index 0 is the band.
        ASSERT_EQ(file->frameCount(), 1) << name;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        EXPECT_EQ(frame->dataType(), 2);
        EXPECT_EQ(frame->bitsPerPixel(), 16);
        EXPECT_EQ(frame->colorSpaceCode(), 4);
        EXPECT_EQ(frameRows(*file, 0), (std::vector<unsigned char>{0x01, 0x02, 0xff, 0xff})) << name;
        // The test owns the iterator but only borrows what propertyAt returns, so those pointers
        // must not be wrapped or used after the set is gone. Results of propertyByName and
        // propertyByKind are owned instead.
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        ASSERT_EQ(set->getCount(), 2);
        auto* format = dynamic_cast<Ivra::FormatCodecSampleFormatProperty*>(set->propertyAt(0));
        ASSERT_TRUE(format);
        EXPECT_EQ(format->getSampleFormat(), 1);
        // The correlation property is present although the header says nothing about position.
        EXPECT_EQ(set->propertyAt(1)->getKind(), Ivra::kPropertyKindCorrelation);
    }
}

// The region's columns of every row (delivered rows hold a whole frame row).
std::vector<unsigned char> regionRows(Ivra::RowIteratorInterface& rows, std::size_t bytesPerColumn)
{
    // The region's columns are packed at the front of each delivered row, and the rest up to
    // rowBytes is not part of the region. Rows 4 bytes long with a region 2 columns wide therefore
    // give bytes 0 to 1 of each row. This relies on the used part being no longer than rowBytes
    // and on whole rows being returned, or the iterators would pass the end.
    const std::vector<unsigned char> all = codectest::readAllRows(rows);
    const std::size_t used = std::size_t(rows.width()) * bytesPerColumn;
    std::vector<unsigned char> out;
    for (std::size_t at = 0; at < all.size(); at += std::size_t(rows.rowBytes()))
        out.insert(out.end(), all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + used));
    return out;
}

TEST(SpotProductTest, RegionClampsAndResets)
{
    IvraTest::TempFolder folder;
    const std::string raster = ramp(12);
    write(folder, "r.bil", raster);
    write(folder, "r.hdr", "NCOLS 4\nNROWS 3\n");
    auto file = open(folder, "r.bil");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(rows.get());
    ASSERT_TRUE(region);
    // The arguments are row, then column. Row -5 is pulled up to 0 and column 14 down to 3, the
    // last one, instead of being rejected.
    region->setRegionStart(-5, 4 + 10);
    std::int32_t r = -1, c = -1;
    region->regionStart(r, c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 3);
    // With no end set the region runs to the last row and column, so just column 3 is left: 3, 4 +
    // 3 and 8 + 3.
    EXPECT_EQ(regionRows(*rows, 1), (std::vector<unsigned char>{3, 7, 11}));
    region->setRegionStart(1, 1);
    // The end is inclusive: rows 1 to 2 and columns 1 to 2 give 4 + 1, 4 + 2, 8 + 1 and 8 + 2.
    region->setRegionEnd(2, 2);
    EXPECT_EQ(regionRows(*rows, 1), (std::vector<unsigned char>{5, 6, 9, 10}));
    region->resetRegion();
    EXPECT_EQ(regionRows(*rows, 1), std::vector<unsigned char>(raster.begin(), raster.end()));

    // A 16-bit bip band: the region's samples of the second band.
    std::string bip;
    // 2 rows * 3 columns * 3 bands * 2 bytes = 36 bytes, each holding its own offset, so an
    // expected value is also the file position it came from.
    for (int i = 0; i < 2 * 3 * 3 * 2; ++i)
        bip += char(i);
    write(folder, "s.bip", bip);
    write(folder, "s.hdr", "NCOLS 3\nNROWS 2\nNBANDS 3\nNBITS 16\nLAYOUT BIP\n");
    auto sfile = open(folder, "s.bip");
    // Three 16-bit bands get no composite, so index 0 is the first band here and index 1 the
    // second.
    ASSERT_EQ(sfile->frameCount(), 3);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> band(sfile->openFrame(1));
    std::unique_ptr<Ivra::RowIteratorInterface> srows(band->createRowIterator());
    auto* sregion = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(srows.get());
    sregion->setRegionStart(1, 1);
    // Row 1 starts at 18, column 1 adds 6 and the second band adds 2, which gives bytes 26 and 27.
    // The next pixel is 6 bytes further, at 32 and 33.
    EXPECT_EQ(regionRows(*srows, 2), (std::vector<unsigned char>{26, 27, 32, 33}));
}

TEST(SpotProductTest, RasterCutAfterOpenFailsTheRowInsteadOfPadding)
{
    IvraTest::TempFolder folder;
    write(folder, "t.bil", ramp(100));
    write(folder, "t.hdr", "NCOLS 10\nNROWS 10\n");
    auto file = open(folder, "t.bil");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    // The product has to be opened while it still has 100 bytes, since a short raster would be
    // refused at once. Of the 55 bytes left, rows 0 to 4 use 50 and row 5 has only half of its 10.
    std::filesystem::resize_file(folder.file("t.bil"), 55);
    Ivra::DataBuffer buffer(rows->rowBytes());
    rows->begin();
    rows->readRow(buffer);
    // Rows 1 to 4 are still complete and must read without error, which shows that the failure
    // belongs to the cut row alone.
    for (int y = 1; y < 5; ++y) {
        rows->nextRow();
        rows->readRow(buffer);
    }
    rows->nextRow();
    // Row 5 has 5 bytes left. Returning it with made-up bytes would pass damaged data off as
    // pixels, so the read has to throw.
    EXPECT_THROW(rows->readRow(buffer), Ivra::IVRAException);
}

TEST(SpotProductTest, PaletteFilesParseAndOnlyTheFirstFoundCounts)
{
    std::array<unsigned char, 768> palette{};
    // Lines are judged one by one. The comment, index 300 (outside 0 to 255) and the fractional
    // 1.5 are skipped, while entries 0 and 1 are stored. One usable line is enough for success.
    EXPECT_TRUE(SpotHeader::parsePalette("!comment\n0 255 0 0\n1 10 20 30\n300 1 1 1\n2 1.5 0 0\n", palette));
    EXPECT_EQ((std::array<int, 6>{palette[0], palette[1], palette[2], palette[3], palette[4], palette[5]}),
              (std::array<int, 6>{255, 0, 0, 10, 20, 30}));
    // Offset 6 is the red value of entry 2. The array was zeroed before the call, so the 2 shows
    // that the parser lays down the ramp itself and that the rejected 1.5 line changed nothing.
    EXPECT_EQ(palette[6], 2); // untouched entries stay a gray ramp
    // With no usable entry the parse fails, so a ramp alone does not count as a palette.
    EXPECT_FALSE(SpotHeader::parsePalette("! only a comment\nno numbers here\n", palette));

    IvraTest::TempFolder folder;
    // The length is passed because the data starts with a zero byte, which would otherwise end the
    // string at once.
    write(folder, "p.bil", std::string("\x00\x01", 2));
    write(folder, "p.hdr", "NCOLS 2\nNROWS 1\n");
    write(folder, "p.pal", "! nothing usable\n");
    // This file would be a valid palette on its own. The .pal is looked for first, and once found
    // it settles the matter even though nothing in it can be used.
    write(folder, "p.clr", "0 1 2 3\n1 200 100 50\n");
    auto file = open(folder, "p.bil");
    EXPECT_EQ(file->frameCount(), 1) << "a failing .pal still hides the .clr";

    write(folder, "g.bil", std::string("\x00\x01", 2));
    write(folder, "g.hdr", "NCOLS 2\nNROWS 1\n");
    write(folder, "g.clr", "0 255 255 255\n1 0 0 0\n");
    auto gray = open(folder, "g.bil");
    // A usable palette adds a composite in front of the single band, so the band moves to index 1.
    ASSERT_EQ(gray->frameCount(), 2);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> composite(gray->openFrame(0));
    EXPECT_EQ(composite->modelKind(), 3);
    // The entries have equal red, green and blue, so the composite is delivered as one gray byte
    // per pixel: 0 becomes 255 and 1 becomes 0.
    EXPECT_EQ(frameRows(*gray, 0), (std::vector<unsigned char>{255, 0})) << "the gray table is applied";
    EXPECT_EQ(frameRows(*gray, 1), (std::vector<unsigned char>{0, 1})) << "the band is delivered as stored";
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> band(gray->openFrame(1));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(band->propertySet());
    ASSERT_EQ(set->getCount(), 2);
    // The band frame keeps its stored samples and carries the table as a property, leaving it to
    // the caller to apply it.
    auto* table = dynamic_cast<SpotTableLookup*>(set->propertyAt(1));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->table()[0], 255);
    EXPECT_EQ(table->table()[1], 0);
}

TEST(SpotProductTest, ThreeBandPropertiesPerFrame)
{
    IvraTest::TempFolder folder;
    write(folder, "c.bil", ramp(6));
    // The order is written without spaces, and 321 has to be taken as 3 2 1, not as one band
    // number.
    write(folder, "c.hdr", "NCOLS 2\nNROWS 1\nNBANDS 3\nBAND_RGB 321\n");
    write(folder, "c.pal", "5 50 60 70\n");
    auto file = open(folder, "c.bil");
    ASSERT_EQ(file->frameCount(), 4);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> composite(file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> own(composite->propertySet());
    // The composite has already merged its bands, so it carries neither a channel mapping nor a
    // table.
    ASSERT_EQ(own->getCount(), 1);
    EXPECT_EQ(own->propertyAt(0)->getKind(), Ivra::kPropertyKindCorrelation);
    for (int band = 0; band < 3; ++band) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(band + 1));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        ASSERT_EQ(set->getCount(), 3) << band;
        auto* mapping = dynamic_cast<Ivra::FormatCodecIntProperty*>(set->propertyAt(1));
        ASSERT_TRUE(mapping);
        // Bands stored blue, green, red.
        EXPECT_EQ(mapping->getValue(), 2 - band);
        auto* table = dynamic_cast<SpotTableLookup*>(set->propertyAt(2));
        ASSERT_TRUE(table);
        // Each band gets the palette column of its colour, not of its position. Entry 5 is 50 60
        // 70, so the blue-first band 0 holds 70 at index 5.
        EXPECT_EQ(table->table()[5], (std::array<int, 3>{70, 60, 50})[std::size_t(band)]);
        const Ivra::StringBuffer name = *set->propertyAt(1)->getName();
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(frame->propertyByName(&name));
        EXPECT_TRUE(dynamic_cast<SpotPlanarMapping*>(byName.get()));
    }
}

// Placement as plain numbers: the lower left corner of the image, the size of a pixel in map
// units, and the rotation in radians.
struct Geo {
    double originX, originY, width, height, rotation;
};

Geo georeferencing(const IvraTest::TempFolder& folder, const std::string& name)
{
    auto file = open(folder, name);
    EXPECT_GT(file->frameCount(), 0);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
    auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(p.get());
    Geo g{};
    // Without a correlation the result stays all zero, and a zero width fails the width checks of
    // the callers.
    if (!c)
        return g;
    Ivra::Point3d o;
    c->getOrigin(o);
    c->getRotation(g.rotation);
    g.originX = o.x;
    g.originY = o.y;
    // Pixel size on the map is the product of scale and pixel size, so the tests do not depend on
    // how the two share it out.
    g.width = c->getScale().x * c->getPixelSize().x;
    g.height = c->getScale().y * c->getPixelSize().y;
    return g;
}

TEST(SpotProductTest, HeaderKeywordsPlaceTheLowerLeftCornerAndHideTheWorldFile)
{
    IvraTest::TempFolder folder;
    write(folder, "h.bil", ramp(100));
    // ULXMAP and ULYMAP give the centre of the upper left pixel. Half a pixel outwards is the
    // corner 100, 201, and ten rows of 1 down give the lower left corner 100, 191.
    write(folder, "h.hdr", "NCOLS 10\nNROWS 10\nULXMAP 100.5\nULYMAP 200.5\nXDIM 1\nYDIM 1\n");
    write(folder, "h.blw", "30\n0\n0\n-30\n15\n315\n");
    const Geo g = georeferencing(folder, "h.bil");
    EXPECT_DOUBLE_EQ(g.originX, 100);
    EXPECT_DOUBLE_EQ(g.originY, 191);
    EXPECT_DOUBLE_EQ(g.width, 1);

    write(folder, "x.bil", ramp(100));
    write(folder, "x.hdr", "NCOLS 10\nNROWS 10\nXDIM 30\n");
    write(folder, "x.blw", "30\n0\n0\n-30\n15\n315\n");
    const Geo x = georeferencing(folder, "x.bil");
    EXPECT_DOUBLE_EQ(x.originX, 0);
    // XDIM alone is enough to shut out the world file. Both sources give a width of 30, but the
    // world file would put the origin at y 30, so the 0 is what proves it was not read.
    EXPECT_DOUBLE_EQ(x.originY, 0);
    EXPECT_DOUBLE_EQ(x.width, 30);
}

// The extension includes its dot and is appended to the base name as written, so its case matters.
struct WorldCase {
    const char* what;
    const char* world;
    const char* extension;
    Geo expected;
};

std::ostream& operator<<(std::ostream& os, const WorldCase& c) { return os << c.what; }

class SpotWorldFileTest : public ::testing::TestWithParam<WorldCase> {};

TEST_P(SpotWorldFileTest, WorldFileGivesCornerSizeAndRotation)
{
    const WorldCase& c = GetParam();
    IvraTest::TempFolder folder;
    write(folder, "w.bil", ramp(100));
    // The header has no placement keywords, because a single one such as XDIM would hide the world
    // file under test.
    write(folder, "w.hdr", "NCOLS 10\nNROWS 10\n");
    write(folder, std::string("w") + c.extension, c.world);
    const Geo g = georeferencing(folder, "w.bil");
    EXPECT_NEAR(g.originX, c.expected.originX, 1e-9);
    EXPECT_NEAR(g.originY, c.expected.originY, 1e-9);
    EXPECT_NEAR(g.width, c.expected.width, 1e-9);
    EXPECT_NEAR(g.height, c.expected.height, 1e-9);
    EXPECT_NEAR(g.rotation, c.expected.rotation, 1e-12);
}

// A quarter turn, pi / 2. It is computed at start-up, so it has to stay above kWorlds, which
// copies it while being set up.
const double kQuarter = std::acos(0.0);
// The six lines are A, D, B, E, C, F, with C and F the centre of the upper left pixel. NorthUp:
// the left edge is 15 - 15 = 0, the top 315 + 15 = 330, and ten rows of 30 down give y 30. In the
// quarter turn x is the row and y the column, so the lower left corner, row 9.5 and column -0.5,
// lies at 9.5, -0.5. A file with a missing or unreadable line is dropped whole, leaving unit
// pixels at 0, 0.
const WorldCase kWorlds[] = {
    {"NorthUp", "30\n0\n0\n-30\n15\n315\n", ".blw", {0, 30, 30, 30, 0}},
    {"CarriageReturnLines", "30\r\n0\r\n0\r\n-30\r\n15\r\n315\r\n", ".blw", {0, 30, 30, 30, 0}},
    {"WldWhenNoLayoutWorld", "2\n0\n0\n-2\n1\n19\n", ".wld", {0, 0, 2, 2, 0}},
    {"UpperCaseExtension", "30\n0\n0\n-30\n15\n315\n", ".BLW", {0, 30, 30, 30, 0}},
    // A quarter turn: columns run along +y, rows along +x. D 1 and B -1 have opposite signs,
    // so B is read as 1.
    {"OppositeSignRotationTerms", "0\n1\n-1\n0\n0\n0\n", ".blw", {9.5, -0.5, 1, 1, kQuarter}},
    {"MissingLineIgnored", "30\n0\n0\n-30\n15\n", ".blw", {0, 0, 1, 1, 0}},
    {"TextIgnored", "30\n0\nzero\n-30\n15\n315\n", ".blw", {0, 0, 1, 1, 0}},
};

INSTANTIATE_TEST_SUITE_P(WorldFiles, SpotWorldFileTest, ::testing::ValuesIn(kWorlds),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SpotProductTest, RotationFilePrefersSineAndKeepsRadians)
{
    IvraTest::TempFolder folder;
    write(folder, "r.bil", ramp(100));
    write(folder, "r.hdr", "NCOLS 10\nNROWS 10\nXDIM 1\n");
    // The two values contradict each other on purpose: the sine gives asin(0.5), about 0.524, and
    // the cosine acos(0), about 1.571, so the result shows which one was used.
    write(folder, "r.rep", "PIXEL_ROTATION_COS 0\nPIXEL_ROTATION_SIN 0.5\n");
    EXPECT_NEAR(georeferencing(folder, "r.bil").rotation, std::asin(0.5), 1e-12);
    // The file is replaced and the product opened again by georeferencing, so the new content is
    // seen. With no sine the cosine is used.
    write(folder, "r.rep", "PIXEL_ROTATION_COS 0\n");
    EXPECT_NEAR(georeferencing(folder, "r.bil").rotation, kQuarter, 1e-12);
    write(folder, "r.rep", "NOTHING 1\n");
    EXPECT_EQ(georeferencing(folder, "r.bil").rotation, 0.0);
}

TEST(SpotProductTest, ProjectionFileFillsOnlyWhatTheHeaderLeftOpen)
{
    IvraTest::TempFolder folder;
    write(folder, "a.bil", ramp(100));
    write(folder, "a.hdr", "NCOLS 10\nNROWS 10\nMAPUNITS feet\nProjection UTM\nZone 33\n");
    // Projection, zone and units clash with the header and must lose, while the datum is given
    // only here.
    write(folder, "a.prj", "Projection ALBERS\nDatum NAD27\nZone 12\nUnits meters\n");
    write(folder, "b.bil", ramp(100));
    write(folder, "b.hdr", "NCOLS 10\nNROWS 10\n");
    write(folder, "b.prj", "Projection ALBERS\nDatum WGS84\nUnits meters\n");
    const auto units = [&](const std::string& name) {
        auto file = open(folder, name);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
        auto* c = dynamic_cast<SpotGeoCorrelation*>(p.get());
        // Starts at -1 so that a call that sets nothing does not pass for a real unit.
        int u = -1;
        c->getUnits(u);
        Ivra::StringBuffer text;
        c->getCoordinateSystem(text);
        return std::make_pair(u, text.toUtf8());
    };
    const auto [aUnits, aText] = units("a.bil");
    const auto [bUnits, bText] = units("b.bil");
    EXPECT_EQ(aUnits, Ivra::kUnitFoot);
    EXPECT_EQ(bUnits, Ivra::kUnitMetre);
    EXPECT_NE(aText.find("33"), std::string::npos) << aText; // the header's zone, not the file's
    // This looks for the digits anywhere in the text, so names and numbers used in these files
    // must not contain "12" for any other reason.
    EXPECT_EQ(aText.find("12"), std::string::npos) << aText;
    EXPECT_NE(aText, bText);
}

TEST(SpotProductTest, KeywordsNeedTheirWholeWordAtALineStart)
{
    std::int64_t v = -1;
    // A plain substring search would find SKIPBYTES inside RECORDSKIPBYTES and move the start of
    // the raster by 4 bytes. The type of the last argument picks the integer or the floating-point
    // overload.
    EXPECT_FALSE(SpotHeader::findKeyword("RECORDSKIPBYTES 4\n", "SKIPBYTES", v));
    EXPECT_FALSE(SpotHeader::findKeyword("NBITSX 4\n", "NBITS", v));
    // Covers three things at once: lower case, a tab as separator, and a last line without a
    // newline.
    EXPECT_TRUE(SpotHeader::findKeyword("nbits\t16", "NBITS", v));
    EXPECT_EQ(v, 16);
    EXPECT_TRUE(SpotHeader::findKeyword("BAND_RGB 3 2 1\n", "BAND_RGB", v));
    // Only the first number of a list is returned, so this call alone does not give the full band
    // order.
    EXPECT_EQ(v, 3);
    double d = 0;
    EXPECT_TRUE(SpotHeader::findKeyword("XDIM 2.5e1\n", "XDIM", d));
    EXPECT_EQ(d, 25.0);
}

} // namespace
