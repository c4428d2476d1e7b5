/*
 * Runs the RLC codec from identification to decoded rows, properties and referenced files. Input
 * comes from three places: bodies built in memory and read through a MemoryStream, files written
 * to temporary folders, and fixtures in the data folder with PBM images as the expected pixels.
 * The usual path is openRead, then openFrame, then a row iterator for the pixels or a property set
 * for the trailer records. Frame 0 is the file's own image; further frames come from more image
 * entries or from reference entries whose files can be found. Damaged input is expected to end in
 * a refusal, a blank row, a left-out frame or an exception, depending on where it is met.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/document/rlc/RlcFormatCodec.h"
#include "codecs/document/rlc/RlcProperties.h"
#include "codecs/document/rlc/RlcReadFile.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/Exceptions.h"
#include "core/models/PixelValue.h"
#include "tests/codecs/document/rlc/RasterFiles.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/support/MemoryStream.h"

namespace {

using rastertest::Bytes;
using rastertest::FileBuilder;

// Ends in a slash, so file names are appended to it directly.
const std::string kData = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/document/rlc/data/";

// The expected image of a fixture. Its packed rows have the layout the row iterator delivers,
// leftmost pixel in the highest bit, so the two byte vectors can be compared without unpacking.
struct Pbm {
    int width = 0, height = 0;
    std::vector<unsigned char> bits; // rows of (width + 7) / 8 bytes, 1 = set
};

Pbm readPbm(const std::string& path)
{
    const std::vector<unsigned char> bytes = codectest::readFile(path);
    Pbm p;
    std::size_t at = 0;
    // Skips to the next digit and reads one decimal number, leaving the position on the byte after
    // it. Whatever is not a digit counts as a separator, so a header comment containing digits
    // would be taken for a size.
    auto number = [&] {
        while (at < bytes.size() && !std::isdigit(bytes[at]))
            ++at;
        int v = 0;
        while (at < bytes.size() && std::isdigit(bytes[at]))
            v = v * 10 + (bytes[at++] - '0');
        return v;
    };
    // Steps over the two magic characters first; the digit in them would otherwise be read as the
    // width.
    at = 2;
    p.width = number();
    p.height = number();
    // Exactly one separator follows the height. Skipping more could eat pixel bytes that happen to
    // look like white space.
    ++at;
    p.bits.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
    return p;
}

// Makes a new iterator on each call, so calling it twice on one frame tests two independent
// passes. The iterator belongs to the caller and is deleted here.
std::vector<unsigned char> rowsOf(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    return codectest::readAllRows(*it);
}

void putStringFile(const IvraTest::TempFolder& folder, const std::string& name, const Bytes& bytes)
{
    // The string is built from a range, not from a C string, so zero bytes in the middle of the
    // file are kept.
    folder.write(name, std::string(bytes.begin(), bytes.end()));
}

using Rows = std::vector<std::vector<std::pair<unsigned, unsigned>>>;

TEST(RlcRowsTest, RunsCountFromTheRightEdge)
{
    // A pair is a half-open range counted from the right: (0, 4) sets the four rightmost pixels,
    // which gives 0x0F in the last byte. In the 11-pixel row, (0, 1) is column 10 and sets 0x20 in
    // the second byte, while (10, 11) is column 0 and sets 0x80 in the first. The run (10, 40) is
    // cut to (10, 16), the six leftmost pixels, hence 0xFC.
    struct Case {
        const char* what;
        unsigned width;
        Rows rows;
        std::vector<unsigned char> expected; // all rows
    } cases[] = {
        {"pair (0, 4) in row 1", 16, {{}, {{0, 4}}, {}}, {0, 0, 0x00, 0x0F, 0, 0}},
        {"whole row", 16, {{{0, 16}}}, {0xFF, 0xFF}},
        {"several runs", 16, {{{0, 1}, {3, 9}, {15, 16}}}, {0x81, 0xF9}},
        {"odd width", 11, {{{0, 1}, {10, 11}}}, {0x80, 0x20}},
        {"run past the edge is cut", 16, {{{10, 40}}}, {0xFC, 0x00}},
        {"reversed and empty runs are dropped", 16, {{{9, 3}, {4, 4}, {0, 2}}}, {0x00, 0x03}},
        {"start beyond the row", 16, {{{20, 30}, {0, 1}}}, {0x00, 0x01}},
    };
    for (const Case& c : cases) {
        const Bytes file = rastertest::rlcBody(unsigned(c.rows.size()), c.width, c.rows);
        // The reader is opened on a bare pointer to this stream. Stream and codec are declared
        // before it, so they are destroyed after it.
        codectest::MemoryStream stream(file);
        RlcFormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(&stream));
        ASSERT_TRUE(read) << c.what;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(rowsOf(*frame), c.expected) << c.what;
    }
}

TEST(RlcRowsTest, HugeRunCountsStayInsideTheRow)
{
    // 60000 pairs in a 16-pixel row, then a second row: the pairs are consumed, the row keeps
    // its width and the next row is where it belongs.
    Rows rows(2);
    // The starts cycle through 0 to 16 and each run is three long, so together they cover the row
    // and also reach past its edge. The count 60000 does not fit a signed 16-bit number; taken as
    // negative it would leave the pairs unread and the second row would start in the wrong place.
    for (int k = 0; k < 60000; ++k)
        rows[0].push_back({unsigned(k % 17), unsigned(k % 17 + 3)});
    rows[1] = {{0, 1}};
    const Bytes file = rastertest::rlcBody(2, 16, rows);
    codectest::MemoryStream stream(file);
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(&stream));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    const std::vector<unsigned char> all = rowsOf(*frame);
    EXPECT_EQ(all, (std::vector<unsigned char>{0xFF, 0xFF, 0x00, 0x01}));
}

TEST(RlcRowsTest, DataEndingEarlyGivesBlankRowsAndAWarning)
{
    Bytes file = rastertest::rlcBody(3, 16, {{{0, 8}}, {{0, 16}}, {{0, 16}}});
    file.resize(file.size() - 6); // row 2 loses its pair
    codectest::MemoryStream stream(file);
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(&stream));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    // Opened before the rows are read, because the missing data is noticed while decoding and not
    // by openRead or openFrame. The two complete rows must still come out unchanged.
    Ivra::CodecWarningScope warnings;
    EXPECT_EQ(rowsOf(*frame), (std::vector<unsigned char>{0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(warnings.warnings().size(), 1u);
}

TEST(RlcRowsTest, EveryIteratorIsAFreshPassAndRowsMaybeSkipped)
{
    const Pbm expected = readPbm(kData + "plain.pbm");
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(
        codec.openRead(Ivra::FileSpecifier::fromPath(kData + "plain.rlc")));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    EXPECT_EQ(rowsOf(*frame), expected.bits);
    EXPECT_EQ(rowsOf(*frame), expected.bits);

    // Only every fifth row read: each is still the right row.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    const std::size_t rowBytes = std::size_t(it->rowBytes());
    Ivra::DataBuffer buffer(it->rowBytes());
    it->begin();
    // Rows are stored with a varying number of pairs, so a skipped row still has to be stepped
    // over by its own length. An iterator that moved on only in readRow would return row 1 where
    // row 5 is wanted.
    for (int y = 0; y < it->height(); ++y) {
        // After begin the iterator already stands on row 0; a nextRow there would lose the first
        // row.
        if (y > 0)
            it->nextRow();
        if (y % 5 == 0) {
            it->readRow(buffer);
            EXPECT_EQ(std::vector<unsigned char>(buffer.data(), buffer.data() + rowBytes),
                      std::vector<unsigned char>(expected.bits.begin() + std::ptrdiff_t(y * rowBytes),
                                                 expected.bits.begin() + std::ptrdiff_t((y + 1) * rowBytes)))
                << y;
        }
    }
}

TEST(RlcIdentifyTest, RunDataAndTrailerDecide)
{
    const Bytes good = rastertest::rlcBody(3, 16, {{}, {{0, 4}}, {}});
    const Bytes badPair = rastertest::rlcBody(3, 16, {{}, {{6, 4}}, {}});
    const Bytes pastEdge = rastertest::rlcBody(3, 16, {{{2, 17}}, {}, {}});
    // Each pair is valid by itself; the second starts at 5, before the first ends at 8.
    const Bytes overlapping = rastertest::rlcBody(3, 16, {{{2, 8}, {5, 9}}, {}, {}});
    const Bytes oneEmptyRow = rastertest::rlcBody(1, 16, {{}});
    const Bytes record = rastertest::imageRecord(3, 16, 0, 0, 1, 0, 0, 0, 1);
    Bytes tooLong = good;
    // The bound is two bytes for each of width + 1 numbers in a row: 2 * 3 * 17 = 102 here, and
    // the file is made one byte longer. A trailer is 344 bytes and would break this bound for such
    // a small image, yet the case with a trailer below must stay readable.
    tooLong.resize(2 * 3 * 17 + 1, 0);
    // Bad run data alone means the file is some other format. The same data followed by an RLC
    // trailer is an RLC file that cannot be read, so the answer changes to kUnreadable; an IG4
    // trailer does not have that effect. The case with 40000 rows needs the height to be taken as
    // unsigned.
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t answer;
    } cases[] = {
        {"runs without trailer", good, Ivra::IdentifyAnswer::kReadable},
        {"end below start", badPair, Ivra::IdentifyAnswer::kNotThisFormat},
        {"end past the width", pastEdge, Ivra::IdentifyAnswer::kNotThisFormat},
        {"overlapping runs", overlapping, Ivra::IdentifyAnswer::kNotThisFormat},
        {"one row without runs", oneEmptyRow, Ivra::IdentifyAnswer::kNotThisFormat},
        {"longer than runs can fill", tooLong, Ivra::IdentifyAnswer::kNotThisFormat},
        {"end below start, RLC trailer", FileBuilder(badPair).record(2, record).finish(2),
         Ivra::IdentifyAnswer::kUnreadable},
        {"small image with a trailer", FileBuilder(good).record(2, record).finish(2), Ivra::IdentifyAnswer::kReadable},
        {"end below start, IG4 trailer", FileBuilder(badPair).record(2, record).finish(5),
         Ivra::IdentifyAnswer::kNotThisFormat},
        {"four bytes", Bytes{0, 1, 0, 8}, Ivra::IdentifyAnswer::kNotThisFormat},
        {"zero height", rastertest::rlcBody(0, 16, {}), Ivra::IdentifyAnswer::kNotThisFormat},
        {"rows missing", rastertest::rlcBody(5, 16, {{{0, 1}}}), Ivra::IdentifyAnswer::kNotThisFormat},
        {"height above 32767", rastertest::rlcBody(40000, 1, Rows(40000)), Ivra::IdentifyAnswer::kReadable},
    };
    RlcFormatCodec codec;
    for (const Case& c : cases) {
        // All cases get the same extension, so the differing answers come from the content.
        const codectest::TempFile file(c.file, ".rlc");
        EXPECT_EQ(codec.identify(file.spec(), nullptr), c.answer) << c.what;
    }
    // A file that does not exist gives an ordinary answer, not an exception.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(kData + "absent.rlc"), nullptr),
              Ivra::IdentifyAnswer::kNotThisFormat);
}

TEST(RlcFixtureTest, PageAndItsReferenceReadBitExact)
{
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(
        codec.openRead(Ivra::FileSpecifier::fromPath(kData + "page.rlc")));
    ASSERT_TRUE(read);
    // The own image and sheet2.rlc; the missing file and the one outside the folder are left out.
    ASSERT_EQ(read->frameCount(), 2);
    EXPECT_EQ(read->fileCount(), 2);
    EXPECT_EQ(std::filesystem::path(read->fileSpecifierAt(1).path().toUtf8()),
              std::filesystem::path(kData) / "sheet2.rlc");
    // An index past the last frame gives null. This differs from a frame that exists but cannot be
    // read, where openFrame throws.
    EXPECT_FALSE(read->openFrame(2));

    const char* pbms[] = {"page.pbm", "sheet2.pbm"};
    for (int f = 0; f < 2; ++f) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(f));
        ASSERT_TRUE(frame);
        const Pbm expected = readPbm(kData + pbms[f]);
        // The height comes first in dimensions; swapping the two variables would still compile.
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        EXPECT_EQ(h, expected.height);
        EXPECT_EQ(w, expected.width);
        EXPECT_EQ(frame->modelKind(), 4);
        EXPECT_EQ(frame->bitsPerPixel(), 1);
        EXPECT_EQ(frame->frameIndex(), f);
        EXPECT_EQ(rowsOf(*frame), expected.bits) << pbms[f];
    }
}

Ivra::Point3d originOf(const Ivra::FormatCodecCorrelation& c)
{
    Ivra::Point3d o;
    c.getOrigin(o);
    return o;
}

TEST(RlcFixtureTest, TrailerRecordsBecomeProperties)
{
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(
        codec.openRead(Ivra::FileSpecifier::fromPath(kData + "page.rlc")));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> page(read->openFrame(0));
    // Objects from propertyAt stay with the set and must not be deleted, so the set has to outlive
    // the pointers taken from it. The order is fixed: correlation, density, colour, edits.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(page->propertySet());
    ASSERT_EQ(set->getCount(), 4);

    auto* correlation = dynamic_cast<Ivra::FormatCodecCorrelation*>(set->propertyAt(0));
    ASSERT_TRUE(correlation);
    // A quarter turn: the origin moves by the image's height in units (37 px at 0.5 / 200).
    EXPECT_DOUBLE_EQ(originOf(*correlation).x, 1000.0 + 37 * 0.5 / 200.0);
    EXPECT_DOUBLE_EQ(originOf(*correlation).y, 2000.0);
    // The scale is one over the density, and the pixel size is kept apart from it. A pixel
    // therefore covers 0.5 / 200 = 0.0025 units, and 37 of them move the origin by 0.0925.
    EXPECT_DOUBLE_EQ(correlation->getScale().x, 1.0 / 200.0);
    EXPECT_DOUBLE_EQ(correlation->getPixelSize().y, 0.5);
    double rotation = 0;
    // getRotation returns the angle in radians, though the record stores degrees and quarter
    // turns.
    EXPECT_DOUBLE_EQ(correlation->getRotation(rotation), std::numbers::pi / 2);
    int units = 0;
    correlation->getUnits(units);
    EXPECT_EQ(units, 6);

    auto* density = dynamic_cast<RlcDensity*>(set->propertyAt(1));
    ASSERT_TRUE(density);
    double dx = 0, dy = 0;
    density->getDensity(dx, dy);
    EXPECT_EQ(dx, 200.0);
    EXPECT_EQ(dy, 200.0);
    int unit = 0;
    density->getUnit(unit);
    EXPECT_EQ(unit, 2);

    auto* colour = dynamic_cast<RlcForegroundColor*>(set->propertyAt(2));
    ASSERT_TRUE(colour);
    Ivra::PixelValue value;
    colour->getColor(value);
    EXPECT_EQ(value.pixelType, Ivra::PixelType::kPaletteIndex);
    // The stored colour number 257 does not fit a byte; its low byte, 1, is what remains.
    EXPECT_EQ(value.data()[0], 1); // 257
    EXPECT_EQ(colour->code(), 1);

    auto* edits = dynamic_cast<RlcRasterEdits*>(set->propertyAt(3));
    ASSERT_TRUE(edits);
    ASSERT_EQ(edits->getCount(), 5);
    // The fixture has one edit of each shape from 0 to 4, and the code is the shape plus 4.
    struct Expected {
        int shape;
        bool flag;
        int code;
    } expected[] = {{0, false, 4}, {1, true, 5}, {2, true, 6}, {3, false, 7}, {4, true, 8}};
    for (int k = 0; k < 5; ++k) {
        auto* edit = dynamic_cast<RlcRasterEdit*>(edits->getProperty(k));
        ASSERT_TRUE(edit) << k;
        EXPECT_EQ(edit->shape(), expected[k].shape);
        EXPECT_EQ(edit->flag(), expected[k].flag);
        EXPECT_EQ(edit->code(), expected[k].code);
    }
    auto* polygon = dynamic_cast<RlcPolygonEdit*>(edits->getProperty(1));
    ASSERT_TRUE(polygon);
    // Ten points are the most a record can hold, so point 9 is the end of the value array.
    EXPECT_EQ(polygon->pointCount(), 10);
    EXPECT_EQ(polygon->point(9).x, 18.0);
    EXPECT_EQ(polygon->point(9).y, 19.0);
    auto* arc = dynamic_cast<RlcArcEdit*>(edits->getProperty(4));
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->centre().x, 12.0);
    EXPECT_EQ(arc->value(3), 17.0);
    auto* rectangle = dynamic_cast<RlcRectangleEdit*>(edits->getProperty(0));
    ASSERT_TRUE(rectangle);
    EXPECT_EQ(rectangle->value(0), 1.0);
    EXPECT_EQ(rectangle->value(3), 4.0);

    // The referenced image: correlation, density, reference, colour; no edits.
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> sheet(read->openFrame(1));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> refSet(sheet->propertySet());
    // Also four members, but not the same ones: the reference stands at index 2 and pushes the
    // colour to index 3.
    ASSERT_EQ(refSet->getCount(), 4);
    auto* refCorrelation = dynamic_cast<Ivra::FormatCodecCorrelation*>(refSet->propertyAt(0));
    ASSERT_TRUE(refCorrelation);
    // 270 degrees: the origin moves up by the referenced image's width (33 px of 2 units).
    EXPECT_DOUBLE_EQ(originOf(*refCorrelation).x, 10.0);
    EXPECT_DOUBLE_EQ(originOf(*refCorrelation).y, 20.0 + 33 * 2.0);
    EXPECT_TRUE(dynamic_cast<RlcDensity*>(refSet->propertyAt(1)));
    auto* reference = dynamic_cast<RlcImageReference*>(refSet->propertyAt(2));
    ASSERT_TRUE(reference);
    Ivra::StringBuffer name;
    reference->getValue(name);
    // The property keeps the name as stored, with its drive, folder and upper case, although the
    // file that was opened is sheet2.rlc in the fixture's own folder.
    EXPECT_EQ(name.toUtf8(), "C:\\MAPS\\SHEET2.RLC");
    EXPECT_TRUE(dynamic_cast<RlcForegroundColor*>(refSet->propertyAt(3)));

    // Lookups by kind and by name.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byKind(page->propertyByKind(Ivra::kPropertyKindDensity));
    EXPECT_TRUE(dynamic_cast<RlcDensity*>(byKind.get()));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(sheet->propertyByName(reference->getName()));
    EXPECT_TRUE(dynamic_cast<RlcImageReference*>(byName.get()));
    // A generic property is recognised by its name, so the name has to be passed along with the
    // kind. The density kind without a name is answered with false, even though frames do deliver
    // an RlcDensity.
    EXPECT_TRUE(codec.supportsProperty(Ivra::kPropertyKindGeneric, reference->getName()));
    EXPECT_TRUE(codec.supportsProperty(Ivra::kPropertyKindCorrelation, nullptr));
    EXPECT_FALSE(codec.supportsProperty(Ivra::kPropertyKindDensity, nullptr));
}

TEST(RlcFixtureTest, StreamsReadTheOwnImageAndItsProperties)
{
    codectest::MemoryStream stream(codectest::readFile(kData + "page.rlc"));
    RlcFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(&stream));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frameCount(), 1); // references need a folder
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(rowsOf(*frame), readPbm(kData + "page.pbm").bits);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    // The trailer is part of the stream, so the page has the same four members as when it is
    // opened by path; what a stream cannot supply is the folder to look for references in.
    EXPECT_EQ(set->getCount(), 4);
}

TEST(RlcCorrelationTest, PlacementFromRecordValues)
{
    // The image is 1000 wide and 500 high with a pixel size of 1. Rotation and quarter turns add
    // up: 90 degrees and 3 turns make 360, so the origin stays put. A quarter turn moves x by the
    // height, a half turn moves x by the width and y by the height, and 270 degrees moves y by the
    // width. Other angles such as 45 leave the origin alone. A density of 0 gives scale 1, so
    // nothing is divided by zero.
    struct Case {
        double x, y, pixel, density, rotation;
        int quarterTurns;
        double originX, originY, scale, theta;
    } cases[] = {
        {100, 200, 0.5, 0, 0, 0, 100, 200, 1, 0},
        {100, 200, 0.5, 200, 0, 0, 100, 200, 0.005, 0},
        {0, 0, 1, 0, 0, 1, 500, 0, 1, std::numbers::pi / 2},
        {0, 0, 1, 0, 0, 2, 1000, 500, 1, std::numbers::pi},
        {0, 0, 1, 0, 270, 0, 0, 1000, 1, 3 * std::numbers::pi / 2},
        {0, 0, 1, 0, 45, 0, 0, 0, 1, std::numbers::pi / 4},
        {0, 0, 1, 0, 90, 3, 0, 0, 1, 2 * std::numbers::pi}, // a whole turn
        {0, 0, 1, 0, -90, 0, 0, 1000, 1, -std::numbers::pi / 2}, // the same as 270 degrees
    };
    for (const Case& c : cases) {
        const RlcCorrelation correlation({c.x, c.y, c.pixel, c.density, c.rotation, c.quarterTurns}, 1000, 500);
        const Ivra::Point3d o = originOf(correlation);
        EXPECT_NEAR(o.x, c.originX, 1e-9) << c.rotation << " " << c.quarterTurns;
        EXPECT_NEAR(o.y, c.originY, 1e-9) << c.rotation << " " << c.quarterTurns;
        EXPECT_EQ(correlation.getScale().x, c.scale);
        double theta = 0;
        // The angle is reported as summed and not brought into one turn: -90 degrees stays -pi/2
        // and a full turn stays 2 pi, although the origin for -90 is the one for 270.
        EXPECT_DOUBLE_EQ(correlation.getRotation(theta), c.theta);
        // Clones are plain correlations with the same values.
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> copy(correlation.clone());
        // typeid compares the exact dynamic type, so a clone that was still an RlcCorrelation
        // would fail here. A dynamic_cast would accept both.
        EXPECT_EQ(typeid(*copy), typeid(Ivra::FormatCodecCorrelation));
    }
}

// A context that finds one wanted name in a folder of its own.
struct FindIn : CorrelationSearchContext {
    // Has to be set before the context is passed to openReadWithContext, because findFile builds
    // its answer from it.
    std::string folder;
    std::vector<std::string> asked;
    bool findSideFile(Ivra::ImageFormatCodec*, const Ivra::FileSpecifier&, const Ivra::StringBuffer&,
                      Ivra::FileSpecifier&) override
    {
        return false;
    }
    bool findFile(Ivra::ImageFormatCodec*, const Ivra::FileSpecifier&, const Ivra::FileSpecifier& wanted,
                  Ivra::FileSpecifier& found) override
    {
        asked.push_back(wanted.path().toUtf8());
        // Compares the whole path with a bare name, so the codec has to ask for the name without a
        // folder in front of it. On a mismatch the output argument is left untouched.
        if (wanted.path().toUtf8() != "elsewhere.rlc")
            return false;
        found = Ivra::FileSpecifier::fromPath(folder + "/elsewhere.rlc");
        return true;
    }
};

TEST(RlcReferenceTest, NamesStayInTheFolderAndLoopsAreLeftOut)
{
    IvraTest::TempFolder root;
    std::filesystem::create_directory(root.path() / "maps");
    std::filesystem::create_directory(root.path() / "other");
    const Bytes small = rastertest::rlcBody(2, 8, {{{0, 1}}, {{0, 2}}});
    // Lies one level above the folder of page.rlc. It is a valid image, so a reference that got
    // out of the folder would show up as an extra frame.
    putStringFile(root, "outside.rlc", small);
    putStringFile(root, "maps/Near.rlc", small);
    putStringFile(root, "maps/upper.RLC", small);
    putStringFile(root, "maps/notrlc.rlc", Bytes{1, 2, 3, 4, 5, 6});
    putStringFile(root, "other/elsewhere.rlc", small);
    FileBuilder f(rastertest::rlcBody(1, 8, {{{0, 8}}}));
    f.record(2, rastertest::imageRecord(1, 8, 0, 0, 1, 0, 0, 0, 1));
    // Two of these ten names may become frames. The list relies on a file system that tells upper
    // and lower case apart: elsewhere, upper.RLC would answer to both spellings and the expected
    // list would no longer hold.
    const char* names[] = {
        "..\\outside.rlc", // leaves the folder: cut to outside.rlc, which is not in it
        "../outside.rlc",
        "C:\\DATA\\Near.rlc", // found as written
        "UPPER.rlc", // upper.RLC is neither the name, nor its lower or upper case
        "upper.rlc",
        "page.rlc", // the file itself
        "notrlc.rlc", // not RLC
        "..",
        "elsewhere.rlc", // only the context knows it
        "",
    };
    for (const char* n : names)
        f.record(4, rastertest::referenceRecord(n));
    putStringFile(root, "maps/page.rlc", f.finish(2));

    RlcFormatCodec codec;
    FindIn context;
    context.folder = (root.path() / "other").string();
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openReadWithContext(root.spec("maps/page.rlc"), &context));
    ASSERT_TRUE(read);
    std::vector<std::string> files;
    // Starts at 1 because frame 0 is page.rlc itself. The paths are made relative to the temporary
    // root, whose location differs from run to run.
    for (int i = 1; i < read->frameCount(); ++i)
        files.push_back(
            std::filesystem::path(read->fileSpecifierAt(i).path().toUtf8()).lexically_relative(root.path()).string());
    EXPECT_EQ(files, (std::vector<std::string>{"maps/Near.rlc", "other/elsewhere.rlc"}));
    // Being listed is not enough: each frame has to open and deliver rows, including the one that
    // the context found in another folder.
    for (int i = 0; i < read->frameCount(); ++i) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(i));
        ASSERT_TRUE(frame);
        EXPECT_FALSE(rowsOf(*frame).empty());
    }
    // Without a context the last one is left out.
    std::unique_ptr<Ivra::ReadImageFileInterface> plain(codec.openRead(root.spec("maps/page.rlc")));
    // The page and Near.rlc remain.
    EXPECT_EQ(plain->frameCount(), 2);
}

TEST(RlcReferenceTest, CaseFallbacksAndEightBitNames)
{
    IvraTest::TempFolder root;
    const Bytes small = rastertest::rlcBody(1, 8, {{{0, 1}}});
    putStringFile(root, "lower.rlc", small);
    putStringFile(root, "UPPER.RLC", small);
    putStringFile(root, "caf\xc3\xa9.rlc", small);
    const std::string folder = root.path().string();
    // The name is tried as written, then in lower case, then in upper case, after any folder part
    // has been cut off. Bytes that are not UTF-8 are read as Latin-1, so the single byte E9 finds
    // the file whose name has C3 A9. A name with nothing left after the cut, such as dir/, finds
    // nothing.
    struct Case {
        std::string name;
        std::string found; // empty: none
    } cases[] = {
        {"LOWER.RLC", "lower.rlc"},
        {"upper.rlc", "UPPER.RLC"},
        {"A:\\x\\lower.rlc", "lower.rlc"},
        {"caf\xe9.rlc", "caf\xc3\xa9.rlc"}, // Latin-1 as written
        {"caf\xc3\xa9.rlc", "caf\xc3\xa9.rlc"}, // UTF-8 as written
        {"MiXeD.rlc", ""},
        {"dir/", ""},
        {".", ""},
    };
    for (const Case& c : cases) {
        // The result may be empty, so the comparison below tests it before using it; a missing
        // file then fails the expectation instead of dereferencing nothing.
        const auto found = findReferencedFile(folder, c.name);
        if (c.found.empty())
            EXPECT_FALSE(found) << c.name;
        else
            EXPECT_EQ(found ? std::filesystem::path(*found).filename().string() : "", c.found) << c.name;
    }
}

TEST(RlcReaderTest, FrameTableEdgeCases)
{
    IvraTest::TempFolder root;
    const Bytes body = rastertest::rlcBody(1, 8, {{{0, 8}}});
    const Bytes record = rastertest::imageRecord(1, 8, 0, 0, 1, 0, 0, 0, 1);
    putStringFile(root, "ref.rlc", body);
    // Frame 0 exists in every case, even without a usable image entry; it then has no properties.
    // An image entry gives it three, as there is no edits entry here to add a fourth. With the
    // reference entry first, the file's own image must still be frame 0 and keep its three
    // members. A second image entry adds a frame, while a record past the end adds none and does
    // not make openRead fail.
    struct Case {
        const char* what;
        Bytes file;
        int frames;
        int ownProperties; // members of frame 0
    } cases[] = {
        {"no trailer", body, 1, 0},
        {"no entries", FileBuilder(body).finish(2, 0), 1, 0},
        {"negative count", FileBuilder(body).record(2, record).finish(2, -1), 1, 0},
        {"image entry", FileBuilder(body).record(2, record).finish(2), 1, 3},
        {"reference before the image entry",
         FileBuilder(body).record(4, rastertest::referenceRecord("ref.rlc")).record(2, record).finish(2), 2, 3},
        {"two image entries", FileBuilder(body).record(2, record).record(2, record).finish(2), 2, 3},
        {"record past the end", FileBuilder(body).entry({2, 0, 0xFFFFFF00u, 208}).finish(2), 1, 0},
        {"reference past the end", FileBuilder(body).entry({4, 0, 60, 200}).finish(2), 1, 0},
    };
    RlcFormatCodec codec;
    for (const Case& c : cases) {
        // The same name is written again in each round. The reader and frame of the previous round
        // are gone by then, as they live inside the loop body.
        putStringFile(root, "page.rlc", c.file);
        std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(root.spec("page.rlc")));
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->frameCount(), c.frames) << c.what;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
        ASSERT_TRUE(frame) << c.what;
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        EXPECT_EQ(set->getCount(), c.ownProperties) << c.what;
        EXPECT_EQ(rowsOf(*frame), (std::vector<unsigned char>{0xFF})) << c.what;
    }
    // More than 20 frames' worth of image entries stops at 20.
    FileBuilder many(body);
    // Each image entry becomes a frame, and the first one describes frame 0 instead of adding to
    // it, so twenty entries give 20 frames and not 21.
    for (int i = 0; i < 20; ++i)
        many.record(2, record);
    putStringFile(root, "page.rlc", many.finish(2));
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(root.spec("page.rlc")));
    EXPECT_EQ(read->frameCount(), 20);
}

TEST(RlcReaderTest, FramesOfFilesWithoutSizeFail)
{
    IvraTest::TempFolder root;
    // Two bytes are too few for a height and a width; the other file has both, but its height is
    // 0.
    putStringFile(root, "short.rlc", Bytes{0, 1});
    putStringFile(root, "zero.rlc", Bytes{0, 0, 0, 8, 0, 0});
    RlcFormatCodec codec;
    for (const char* name : {"short.rlc", "zero.rlc"}) {
        std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(root.spec(name)));
        // Opening succeeds even though no image can be read. The sizes are checked in openFrame,
        // so callers must be ready for the exception there.
        ASSERT_TRUE(read);
        // The unique_ptr takes over the frame should openFrame return one, so a failing
        // expectation does not leak it.
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(read->openFrame(0)), Ivra::IVRAException)
            << name;
    }
}

TEST(RlcCodecTest, ConstantAnswers)
{
    RlcFormatCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    codec.version(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(build, 108);
    EXPECT_TRUE(codec.isMultiFileFormat());
    EXPECT_FALSE(codec.isLateProbe());
    EXPECT_TRUE(codec.supportsCapability(0));
    EXPECT_TRUE(codec.supportsCapability(4));
    EXPECT_FALSE(codec.supportsCapability(2));
    EXPECT_EQ(codec.extensionCount(), 1);
    Ivra::StringBuffer ext;
    ASSERT_TRUE(codec.extension(0, ext));
    EXPECT_EQ(ext.toUtf8(), "rlc");
    // The codec only reads, and says so by returning null instead of throwing.
    EXPECT_FALSE(codec.createWriteFile());
}

} // namespace
