// QuickBird products made by data/make_qbtiff.py (GDAL, then libtiff's tools) read band by band
// against GDAL's reading of the same files; variants of the wrong shape are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/lock/CodecLock.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"
#include "codecs/geoimagery/qbtiff/QBTiffProperties.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace {

// Runs the product script through the shell and returns the one path it prints. The script is told
// to work in the caller's temp folder, so that folder object has to outlive every use of the path.
// An empty result means the script printed nothing.
std::string make(const IvraTest::TempFolder& folder, const std::string& name)
{
    const std::string script = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/geoimagery/qbtiff/data/make_qbtiff.py";
    // The quotes keep a source or temp path with spaces in one piece; the product name goes
    // unquoted and so has to be a single plain word.
    const std::vector<unsigned char> out =
        codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + folder.path().string() + "' " + name);
    std::string path(out.begin(), out.end());
    // A printed line ends in a newline, and a path that kept it would name a different file. The
    // empty check comes first because back() on an empty string is undefined.
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

Ivra::FileSpecifier spec(const std::string& path) { return Ivra::FileSpecifier::fromPath(path); }

// Members are destroyed in reverse order, so the open file goes before the codec that made it.
// Keep this order when adding members.
struct Opened {
    QBTiffFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
};

// The pair sits on the heap, so the codec keeps one address for as long as its file is open. A
// null from openRead() is kept as it is, which is why tests assert on file.
std::unique_ptr<Opened> open(const std::string& path)
{
    auto o = std::make_unique<Opened>();
    o->file.reset(o->codec.openRead(spec(path)));
    return o;
}

// Property names are wide texts (the resource strings); private-tag names eight-bit ones.
Ivra::StringBuffer wideText(const char* ascii)
{
    // Each byte becomes one UTF-16 unit, which is right for ASCII alone: a UTF-8 sequence would
    // come out as several wrong characters.
    return Ivra::StringBuffer::fromUtf16(std::u16string(ascii, ascii + std::strlen(ascii)));
}

// The first character picks the width of the text: "$TIFF_Private_Tag#42113" is asked as eight-bit
// text, "Artist" as wide text. The caller owns the property, and null means that the frame has
// none of that name.
std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(Ivra::ReadImageFileFrameInterface& frame, const char* name)
{
    const Ivra::StringBuffer text = name[0] == '$' ? Ivra::StringBuffer(Ivra::AsciiStringBuffer(name)) : wideText(name);
    return std::unique_ptr<Ivra::FormatCodecPropertyInterface>(frame.propertyByName(&text));
}

std::string utf8(const Ivra::StringBuffer& b) { return b.toUtf8(); }

std::string textValue(const Ivra::FormatCodecPropertyInterface* p)
{
    const auto* s = dynamic_cast<const Ivra::FormatCodecStringProperty*>(p);
    if (!s)
        return "<none>";
    Ivra::StringBuffer v;
    s->getValue(v);
    return utf8(v);
}

// ---- identification ---------------------------------------------------------------------------

struct IdentifyCase {
    // Doubles as the script's argument and as the test's name, so it has to be unique within the
    // suite and made of letters and digits.
    const char* product;
    // 0 for a readable file, 2 for one that is not of this format.
    std::int32_t answer;
};

// GoogleTest prints the parameter of a failing case through this operator; without it the struct
// would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const IdentifyCase& c) { return os << c.product; }

class QBTiffIdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

// Checks identify() and openRead() against each other on one file, so the two cannot drift apart
// in what they accept.
TEST_P(QBTiffIdentifyTest, AnswersByTheShapeOfTheLeadingDirectories)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, GetParam().product);
    ASSERT_FALSE(path.empty());
    QBTiffFormatCodec codec;
    EXPECT_EQ(codec.identify(spec(path), nullptr), GetParam().answer);
    // A file identified readable opens with frames; one that is not opens with none.
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec(path)));
    // Even a file that identify() turns down gives an object here, not null; the refusal shows in
    // its frame count.
    ASSERT_TRUE(file);
    // For "chunky" the answer is 2, so the right side is false and the frame count has to be 0;
    // for "u8x3" the answer is 0 and at least one frame is needed.
    EXPECT_EQ(file->frameCount() > 0, GetParam().answer == 0);
}

// The last argument names each case after its product, so a single one can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Products, QBTiffIdentifyTest,
                         ::testing::Values(IdentifyCase{"u16x4", 0}, IdentifyCase{"u16x4be", 0},
                                           IdentifyCase{"u8x3", 0}, IdentifyCase{"passfailpass", 0},
                                           IdentifyCase{"chunky", 2}, IdentifyCase{"tiled", 2}, IdentifyCase{"lzw", 2},
                                           IdentifyCase{"signed", 2}, IdentifyCase{"twoband", 2},
                                           IdentifyCase{"gray", 2}, IdentifyCase{"nodescription", 2},
                                           IdentifyCase{"otherdescription", 2}, IdentifyCase{"shortdescription", 2},
                                           IdentifyCase{"reduced", 2},
                                           // A first directory of the wrong shape: the passing one
                                           // behind it is not served, so the file is not readable.
                                           IdentifyCase{"failpass", 2}),
                         [](const auto& info) { return std::string(info.param.product); });

// A missing file, a text file and a specifier without a path all have to come back as an answer;
// an exception from identify() would fail the test.
TEST(QBTiffIdentify, FilesThatAreNoTiffAnswerNotThisFormat)
{
    IvraTest::TempFolder folder;
    QBTiffFormatCodec codec;
    EXPECT_EQ(codec.identify(spec((folder.path() / "missing.tif").string()), nullptr), 2);
    const std::string text = (folder.path() / "text.tif").string();
    // The stream is a temporary that closes at the end of this statement, so its bytes are on disk
    // before identify() opens the file.
    std::ofstream(text) << "II*\0 not really a tiff file";
    EXPECT_EQ(codec.identify(spec(text), nullptr), 2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
}

// The TIFF codec leaves 16-bit and four-band band-list files to this codec.
TEST(QBTiffIdentify, TiffCodecLeavesMultiBandProductsToThisCodec)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "u16x4");
    TiffFormatCodec tiff(2);
    // The same product gets 0 from QBTiffFormatCodec in the cases above, so a 2 here means that
    // just one of the two codecs claims it.
    EXPECT_EQ(tiff.identify(spec(path), nullptr), 2);
}

// ---- bands against GDAL -----------------------------------------------------------------------

struct BandCase {
    const char* product;
    std::int32_t frames; // frames served (the leading passing directories)
    // True for products with two bytes a sample, which report 11 bits per pixel; false for one
    // byte and 8 bits.
    bool wide;
};

std::ostream& operator<<(std::ostream& os, const BandCase& c) { return os << c.product; }

class QBTiffBandTest : public ::testing::TestWithParam<BandCase> {};

// Takes GDAL's reading of the whole file once, then opens the frames one after another and
// compares frame n with GDAL's band n, first the descriptive answers and then every sample.
TEST_P(QBTiffBandTest, EveryBandIsAFrameWithGdalsSamples)
{
    const BandCase& c = GetParam();
    IvraTest::TempFolder folder;
    const std::string path = make(folder, c.product);
    const codectest::GdalRaster gdal = codectest::gdalRead(path);
    ASSERT_TRUE(gdal.valid);
    auto o = open(path);
    ASSERT_TRUE(o->file);
    ASSERT_EQ(o->file->frameCount(), c.frames);
    // Valid indices run from 0 to frames - 1. For u16x4 that is 0 to 3, so 4 and -1 both have to
    // give null and not an exception.
    EXPECT_EQ(o->file->openFrame(c.frames), nullptr);
    EXPECT_EQ(o->file->openFrame(-1), nullptr);
    for (std::int32_t band = 0; band < c.frames; ++band) {
        // Adds the band number to failures inside the loop, which would otherwise look alike for
        // all bands.
        SCOPED_TRACE(band);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(band));
        ASSERT_TRUE(frame);
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        EXPECT_EQ(h, gdal.height);
        EXPECT_EQ(w, gdal.width);
        EXPECT_EQ(frame->modelKind(), c.wide ? 0 : 3);
        EXPECT_EQ(frame->dataType(), c.wide ? 2 : 1);
        // 11 is the depth the frame reports, not its storage: the row size check below still
        // counts two bytes for such a sample.
        EXPECT_EQ(frame->bitsPerPixel(), c.wide ? 11 : 8);
        EXPECT_EQ(frame->colorSpaceCode(), 3);
        EXPECT_EQ(frame->paletteSize(), 0);
        EXPECT_TRUE(frame->supports(Ivra::FrameCapability::kSequentialRows));
        EXPECT_TRUE(frame->supports(Ivra::FrameCapability::kRandomAccess));
        EXPECT_FALSE(frame->supports(Ivra::FrameCapability::kDirectTiles));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        ASSERT_TRUE(it);
        const std::vector<unsigned char> rows = codectest::readAllRows(*it);
        const std::size_t sample = c.wide ? 2 : 1;
        // Rows follow each other without padding, which the offsets below depend on. It has to be
        // an ASSERT, because a short buffer would be read past its end.
        ASSERT_EQ(rows.size(), std::size_t(h) * std::size_t(w) * sample);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // In u16x4 a row has 40 samples, so row 1, column 2 starts at byte (40 + 2) * 2 =
                // 84.
                const std::size_t at = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * sample;
                // This is the whole sample for an 8-bit band; for a wide one it is only a
                // placeholder that the copy below replaces.
                std::uint16_t v = rows[at];
                if (c.wide)
                    std::memcpy(&v, &rows[at], 2); // the machine's byte order
                // The comparison adds 0 or 1, so a band that is wrong throughout gives one failure
                // with a count instead of one message for each pixel.
                mismatches += v != gdal.at(band, y, x);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Products, QBTiffBandTest,
                         ::testing::Values(BandCase{"u16x4", 4, true}, BandCase{"u16x4be", 4, true},
                                           BandCase{"u8x3", 3, false}, BandCase{"passfailpass", 4, true}),
                         [](const auto& info) { return std::string(info.param.product); });

// Reads a window of band 2 and checks that its samples come from the right rows and columns and
// sit at the start of each full-width row.
TEST(QBTiffRows, RegionOfAWideBandHoldsItsColumns)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "u16x4");
    const codectest::GdalRaster gdal = codectest::gdalRead(path);
    ASSERT_TRUE(gdal.valid);
    auto o = open(path);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(2));
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    // Region support is a second interface of the same iterator. This pointer owns nothing; the
    // object still belongs to `it`.
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_TRUE(region);
    // Arguments are row, then column, and both ends are inclusive: rows 5 to 9 give height 5,
    // columns 10 to 19 give width 10. The region is set before any row is read.
    region->setRegionStart(5, 10);
    region->setRegionEnd(9, 19);
    // Rows keep the frame's width; the region's 20 bytes come first.
    ASSERT_EQ(it->rowBytes(), 80);
    ASSERT_EQ(it->height(), 5);
    ASSERT_EQ(it->width(), 10);
    const std::vector<unsigned char> rows = codectest::readAllRows(*it);
    // Five rows at the full 80-byte stride, not at the region's 20 bytes.
    ASSERT_EQ(rows.size(), 5u * 80u);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 10; ++c) {
            std::uint16_t v = 0;
            // Row 1, column 2 of the region is at byte 80 + 4 = 84 and has to equal GDAL's row 6,
            // column 12. Stepping by 20 bytes would land inside row 0.
            std::memcpy(&v, &rows[std::size_t(r) * 80 + std::size_t(c) * 2], 2);
            EXPECT_EQ(v, gdal.at(2, 5 + r, 10 + c)) << r << "," << c;
        }
}

// Two bands of one file read at once, each through its own handle.
TEST(QBTiffRows, BandsOfOneFileReadInterleaved)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "u8x3");
    const codectest::GdalRaster gdal = codectest::gdalRead(path);
    auto o = open(path);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> a(o->file->openFrame(0)), b(o->file->openFrame(2));
    std::unique_ptr<Ivra::RowIteratorInterface> ia(a->createRowIterator()), ib(b->createRowIterator());
    // Each iterator gets a buffer of its own, sized by its own rowBytes(), so one read cannot
    // overwrite the row that the other has just delivered.
    Ivra::DataBuffer ra(ia->rowBytes()), rb(ib->rowBytes());
    ia->begin();
    ib->begin();
    for (int y = 0; y < gdal.height; ++y) {
        // begin() already stands on row 0, so the step is skipped for the first pass; this way the
        // loop also never steps beyond the last row.
        if (y > 0) {
            ia->nextRow();
            ib->nextRow();
        }
        ia->readRow(ra);
        ib->readRow(rb);
        // One sample a row is enough here: if the two frames shared a current directory or
        // position, a row of one band would turn up in the other.
        EXPECT_EQ(ra.data()[3], gdal.at(0, y, 3));
        EXPECT_EQ(rb.data()[3], gdal.at(2, y, 3));
    }
}

// A product cut short: its strips lie past the end, so no frame is made over them.
TEST(QBTiffRows, StripsPastTheEndAreRefused)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "truncated");
    auto o = open(path);
    ASSERT_TRUE(o->file);
    // The number of frames is left open, but each one that the file counts has to throw on
    // opening; a null or a usable frame fails the test. The unique_ptr frees a frame that is
    // returned after all.
    for (std::int32_t i = 0; i < o->file->frameCount(); ++i)
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(o->file->openFrame(i)),
                     Ivra::FormatCodecException);
}

// Strips whose byte counts are too short for their rows: the rows are refused, never read past
// the bytes libtiff holds.
TEST(QBTiffRows, ShortStripsAreRefusedWhenRead)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, "shortstrips"));
    ASSERT_EQ(o->file->frameCount(), 4);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(1));
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    ASSERT_TRUE(it);
    EXPECT_THROW(codectest::readAllRows(*it), Ivra::FormatCodecException);
}

// ---- orientation ------------------------------------------------------------------------------

struct OrientationCase {
    const char* product;
    // Value expected from orientation() of frame 0. Mirrored columns are 1, which is why flipx and
    // flipxy share it.
    std::int32_t orientation;
};

std::ostream& operator<<(std::ostream& os, const OrientationCase& c) { return os << c.product; }

class QBTiffOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(QBTiffOrientationTest, FromPixelScaleSignsElseTheTag)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, GetParam().product));
    // Stops the test before openFrame(0) could give null, which the next lines would dereference.
    ASSERT_GT(o->file->frameCount(), 0);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    EXPECT_EQ(frame->orientation(), GetParam().orientation);
}

// GDAL writes the pixel scale's Y as the negated row step of its geotransform. A negative Y
// pixel scale (flipxy's -1, -1) reads as north up, as GDAL reads it: only the columns mirror.
INSTANTIATE_TEST_SUITE_P(Products, QBTiffOrientationTest,
                         ::testing::Values(OrientationCase{"u16x4", 0}, OrientationCase{"u16x4be", 2},
                                           OrientationCase{"flipx", 1}, OrientationCase{"flipxy", 1},
                                           OrientationCase{"orient8", 6}, OrientationCase{"u8x3", 0}),
                         [](const auto& info) { return std::string(info.param.product); });

// ---- properties, GeoTIFF correlation and the XML side file ----------------------------------

TEST(QBTiffProperties, TagsOfTheDirectory)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, "u16x4"));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(1));
    ASSERT_TRUE(frame);
    EXPECT_EQ(textValue(byName(*frame, "Artist").get()), "Sat Operator");
    EXPECT_EQ(textValue(byName(*frame, "Software").get()), "make_qbtiff");
    EXPECT_EQ(textValue(byName(*frame, "Date and time").get()), "2026:12:26 10:11:12");
    // rfind() with start position 0 can match only at the very beginning, so this is a prefix
    // test; the rest of the band list is left unchecked.
    EXPECT_EQ(textValue(byName(*frame, "Image description").get()).rfind("{\n  bandList = \n", 0), 0u);
    // A tag that the product lacks gives no property at all, not one with an empty text.
    EXPECT_EQ(byName(*frame, "Make"), nullptr);
    EXPECT_EQ(textValue(byName(*frame, "Byte order").get()), "Byte order of this machine");

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> density(frame->propertyByKind(Ivra::kPropertyKindDensity));
    // `d` is a view of the object that `density` owns and is valid only as long as that pointer
    // lives; the organization property below works the same way.
    auto* d = dynamic_cast<Ivra::FormatCodecDensity*>(density.get());
    ASSERT_TRUE(d);
    double x = 0, y = 0;
    int unit = -1;
    d->getDensity(x, y);
    d->getUnit(unit);
    // The two densities differ on purpose in value, 300 against 150, so swapped axes would show.
    EXPECT_DOUBLE_EQ(x, 300);
    EXPECT_DOUBLE_EQ(y, 150);
    EXPECT_EQ(unit, 1); // centimetre

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> org(frame->propertyByKind(Ivra::kPropertyKindDataOrganization));
    auto* organization = dynamic_cast<Ivra::FormatCodecDataOrganization*>(org.get());
    ASSERT_TRUE(organization);
    EXPECT_EQ(organization->getOrganization(), 2);
    int rows = 0;
    // The return value tells whether a strip height is known; the height itself comes back through
    // the argument.
    EXPECT_TRUE(organization->getRowsPerStrip(rows));
    EXPECT_EQ(rows, 7);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> alpha(frame->propertyByKind(Ivra::kPropertyKindTransparency));
    EXPECT_TRUE(alpha);
}

TEST(QBTiffProperties, ByteOrderOfABigEndianFile)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, "u16x4be"));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    // The text compares the file's order with the host's, so this expectation holds on a
    // little-endian machine.
    EXPECT_EQ(textValue(byName(*frame, "Byte order").get()), "Byte order differs from this machine");
}

// GDAL's no-data tag, read raw from the frame's directory by its private-tag name.
TEST(QBTiffProperties, PrivateTagByName)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, "u16x4"));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    // The tag number is part of the name, after the '#'. The lookups at the end cover a number
    // missing from the file, zero, and a number of four digits; each has to give null.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> tag = byName(*frame, "$TIFF_Private_Tag#42113");
    auto* privateTag = dynamic_cast<TiffPrivateTag*>(tag.get());
    ASSERT_TRUE(privateTag);
    EXPECT_EQ(privateTag->tag(), 42113);
    // Guards the index below: bytes() may be empty for another tag.
    ASSERT_GE(privateTag->bytes().size(), 1u);
    // The no-data value is stored as text, so the first byte is the character '0' and not a zero
    // byte.
    EXPECT_EQ(privateTag->bytes()[0], '0');
    EXPECT_EQ(byName(*frame, "$TIFF_Private_Tag#42112"), nullptr); // not in the file
    EXPECT_EQ(byName(*frame, "$TIFF_Private_Tag#00000"), nullptr);
    EXPECT_EQ(byName(*frame, "$TIFF_Private_Tag#4211"), nullptr);
}

// Looks for the concrete class, so a different kind of correlation in the set would not be taken
// for it. The result is an element of the set, not a copy: the set has to stay alive while it is
// used. reset() makes the search independent of where the iterator stood.
Ivra::FormatCodecGeoCorrelation* findCorrelation(Ivra::FormatCodecPropertySetIterator& set)
{
    for (set.reset(); !set.atEnd(); set.next())
        if (auto* geo = dynamic_cast<QBGeoTiffCorrelation*>(set.current()))
            return geo;
    return nullptr;
}

// Same search and same ownership as findCorrelation(), for the side file's text. The base type is
// returned because textValue() takes that.
const Ivra::FormatCodecPropertyInterface* findMetadata(Ivra::FormatCodecPropertySetIterator& set)
{
    for (set.reset(); !set.atEnd(); set.next())
        if (auto* xml = dynamic_cast<QBTIFFExternalMetaData*>(set.current()))
            return xml;
    return nullptr;
}

class QBTiffGeoTest : public ::testing::TestWithParam<const char*> {};

// Scale, origin (the lower-left corner, or the upper-left one when rows run down the model)
// and EPSG code against GDAL's geotransform of the same file.
TEST_P(QBTiffGeoTest, CorrelationMatchesGdal)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, GetParam());
    const codectest::GdalRaster gdal = codectest::gdalRead(path);
    ASSERT_TRUE(gdal.hasGeoTransform);
    auto o = open(path);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    Ivra::FormatCodecGeoCorrelation* geo = findCorrelation(*set);
    ASSERT_TRUE(geo);
    EXPECT_TRUE(geo->isValid());
    EXPECT_EQ(utf8(*geo->getName()), "QuickBird GeoTIFF correlation");
    const auto& gt = gdal.geoTransform;
    const Ivra::Vector2d scale = geo->getScale();
    // The scale is a pure size, so GDAL's signed steps are compared by magnitude; the direction of
    // the rows shows only in the origin.
    EXPECT_DOUBLE_EQ(scale.x, std::fabs(gt[1]));
    EXPECT_DOUBLE_EQ(scale.y, std::fabs(gt[5]));
    // Starts at a value that cannot pass, so a getRotation() that leaves its argument untouched
    // fails.
    double rotation = -1;
    geo->getRotation(rotation);
    EXPECT_DOUBLE_EQ(rotation, 0);
    Ivra::Point3d origin;
    geo->getOrigin(origin);
    const bool rowsDown = gt[5] > 0; // pixel scale Y below 0
    // With a top of 1000, a row step of -0.5 and 20 rows, the origin is 1000 + 20 * -0.5 = 990,
    // the lower edge. With a step of +0.5 the row is 0 and the origin stays at 1000.
    const double row = rowsDown ? 0 : gdal.height;
    EXPECT_DOUBLE_EQ(origin.x, gt[0]);
    EXPECT_DOUBLE_EQ(origin.y, gt[3] + row * gt[5]);
    int code = 0;
    geo->getCoordinateSystemCode(code);
    EXPECT_EQ(code, gdal.epsg);
    // Width comes first here, whereas dimensions() fills height first.
    EXPECT_EQ(geo->getRasterSize(), std::make_pair(gdal.width, gdal.height));
    Ivra::StringBuffer system;
    geo->getCoordinateSystem(system);
    EXPECT_FALSE(utf8(system).empty());
}

INSTANTIATE_TEST_SUITE_P(Products, QBTiffGeoTest, ::testing::Values("u16x4", "u16x4be"));

// The absence has to show on both routes, in the frame's property set and in the lookup by kind.
TEST(QBTiffGeo, NoGeoTiffTagsNoCorrelation)
{
    IvraTest::TempFolder folder;
    auto o = open(make(folder, "u8x3"));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    EXPECT_EQ(findCorrelation(*set), nullptr);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byKind(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
    EXPECT_EQ(byKind, nullptr);
}

TEST(QBTiffSideFile, XmlTextIsReadWhole)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "u16x4");
    // The side file lies next to the TIFF under the same base name, with the extension in
    // capitals.
    const std::vector<unsigned char> expected = codectest::readFile(folder.path().string() + "/u16x4.XML");
    ASSERT_FALSE(expected.empty());
    auto o = open(path);
    // The last band is used, so the side file has to be reachable from other frames than the
    // first.
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(3));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    const Ivra::FormatCodecPropertyInterface* xml = findMetadata(*set);
    ASSERT_TRUE(xml);
    // Compares the complete text, so line ends and the last character count too.
    EXPECT_EQ(textValue(xml), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(xml->getValueType(), 5);
}

// Two products tell the cases apart: u8x3 has an XML file of no length and still gets the
// property, while u16x4be gets none.
TEST(QBTiffSideFile, EmptyXmlIsAnEmptyTextAndNoXmlNone)
{
    IvraTest::TempFolder folder;
    {
        auto o = open(make(folder, "u8x3"));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        const Ivra::FormatCodecPropertyInterface* xml = findMetadata(*set);
        ASSERT_TRUE(xml);
        EXPECT_EQ(textValue(xml), "");
    }
    auto o = open(make(folder, "u16x4be"));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    EXPECT_EQ(findMetadata(*set), nullptr);
}

// The codec's GeoTIFF queries hold a lock of their own: a frame is read while another thread
// holds the framework's GeoTIFF lock (sharing it would wait here for ever).
TEST(QBTiffGeo, QueriesDoNotWaitForTheFrameworksGeoTiffLock)
{
    IvraTest::TempFolder folder;
    const std::string path = make(folder, "u16x4");
    // `held` reports that the other thread has the lock, `done` lets it go again. Both are
    // declared before the thread, which captures them by reference.
    std::promise<void> held, done;
    std::thread holder([&] {
        InternalFormats::SdkLockGuard framework(InternalFormats::geoTiffLockSlot());
        held.set_value();
        done.get_future().wait();
    });
    // Without this wait the frame could be read before the lock is taken, and the test would pass
    // without proving anything.
    held.get_future().wait();
    {
        auto o = open(path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(o->file->openFrame(0));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        EXPECT_TRUE(findCorrelation(*set));
    }
    // Has to come before join(): the holder waits for it, so the other order would never finish.
    done.set_value();
    holder.join();
    // After the queries the codec's own slot has a lock in it, which shows that they went through
    // that slot.
    EXPECT_NE(InternalFormats::qbGeoTiffLockSlot().current(), nullptr);
}

// ---- the codec's own answers ------------------------------------------------------------------

TEST(QBTiffCodec, ConstantAnswers)
{
    QBTiffFormatCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    codec.version(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(build, 108);
    Ivra::StringBuffer text;
    EXPECT_TRUE(codec.formatName(text));
    EXPECT_EQ(utf8(text), "QuickBird TIFF");
    EXPECT_EQ(codec.extensionCount(), 2);
    codec.extension(1, text);
    EXPECT_EQ(utf8(text), "tiff");
    // An index past the two extensions is not an error; it gives the first one, "tif".
    codec.extension(7, text);
    EXPECT_EQ(utf8(text), "tif");
    EXPECT_FALSE(codec.isWritable(Ivra::DataModel(3, 0, 1, 8), 10, 10));
    // Kinds are asked with a null name, and 2 to 6 is the full range checked as supported; kind 0
    // below is decided by the name instead.
    for (int kind = 2; kind <= 6; ++kind)
        EXPECT_TRUE(codec.supportsProperty(kind, nullptr));
    EXPECT_FALSE(codec.supportsProperty(7, nullptr));
    const Ivra::StringBuffer artist = wideText("Artist"), range = wideText("Sample range"), other = wideText("Colour");
    EXPECT_TRUE(codec.supportsProperty(0, &artist));
    EXPECT_TRUE(codec.supportsProperty(0, &range));
    EXPECT_FALSE(codec.supportsProperty(0, &other));
    // A marker text: for 13 the codec answers true but leaves the argument alone, so "kept" has to
    // survive. 14 then overwrites it.
    Ivra::StringBuffer name = Ivra::AsciiStringBuffer("kept");
    EXPECT_TRUE(codec.propertyName(13, name));
    EXPECT_EQ(utf8(name), "kept");
    EXPECT_TRUE(codec.propertyName(14, name));
    EXPECT_EQ(utf8(name), "Private tag");
    EXPECT_FALSE(codec.propertyName(17, name));
}

} // namespace
