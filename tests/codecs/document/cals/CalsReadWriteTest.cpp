#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/document/cals/CalsFormatCodec.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/document/cals/CalsTestSupport.h"

using namespace calstest;

namespace {

struct Shape {
    int width;
    int height;
    bool noise;
};

std::string nameOf(const Shape& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.noise ? "n" : "t");
}

// Widths around the byte boundaries, a fax line, an odd wide line; text pages and noise.
const Shape kShapes[] = {
    {1, 1, false},      {1, 5, true},     {2, 3, true},     {3, 4, true},       {4, 2, true},    {5, 6, true},
    {6, 3, true},       {7, 9, true},     {8, 8, true},     {9, 7, true},       {37, 11, false}, {64, 30, true},
    {1728, 120, false}, {1728, 40, true}, {4961, 30, true}, {2550, 200, false},
};

} // namespace

// Files that ImageMagick and GDAL write read as those tools decode them.
TEST(CalsReadWrite, FilesOfOtherWritersReadAsTheirDecode)
{
    IvraTest::TempFolder dir;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(nameOf(s));
        const Bitmap image = makeImage(s.width, s.height, s.noise);
        struct Writer {
            const char* name;
            bool (*write)(const Bitmap&, const IvraTest::TempFolder&, const std::string&);
            Bitmap (*decode)(const std::string&);
        };
        for (const Writer& w :
             {Writer{"magick", &magickWrite, &magickDecode}, Writer{"gdal", &gdalWrite, &gdalDecode}}) {
            SCOPED_TRACE(w.name);
            const std::string name = nameOf(s) + "-" + w.name + ".cal";
            ASSERT_TRUE(w.write(image, dir, name));
            const Bitmap theirs = w.decode(dir.file(name));
            ASSERT_EQ(theirs.width, s.width);
            const ReadBack ours = readFile(dir.file(name));
            ASSERT_TRUE(ours.opened);
            EXPECT_EQ(ours.width, s.width);
            EXPECT_EQ(ours.height, s.height);
            EXPECT_EQ(ours.orientation, 0);
            ASSERT_EQ(ours.rowsDelivered, s.height);
            EXPECT_TRUE(ours.image() == theirs);
            EXPECT_TRUE(ours.image() == image);
        }
    }
}

// What we write, ImageMagick and GDAL read back as the image, and so do we (over a file and a
// stream); the header is our default block with the image's pel count.
TEST(CalsReadWrite, OurFilesReadBackInOtherReaders)
{
    IvraTest::TempFolder dir;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(nameOf(s));
        const Bitmap image = makeImage(s.width, s.height, s.noise, 11);
        const Bytes file = writeBytes(image);
        ASSERT_GT(file.size(), 2048u);
        char pel[64];
        std::snprintf(pel, sizeof pel, "rpelcnt: %06d, %06d", s.width, s.height);
        EXPECT_EQ(recordText(file, 8), padded(pel));
        const std::string name = nameOf(s) + ".cal";
        dir.write(name, std::string(file.begin(), file.end()));
        EXPECT_TRUE(magickDecode(dir.file(name)) == image);
        EXPECT_TRUE(gdalDecode(dir.file(name)) == image);
        EXPECT_TRUE(readFile(dir.file(name)).image() == image);
        EXPECT_TRUE(readBytes(file).image() == image);
    }
}

// A 1 x 1 image is the header, one coded row and the end-of-block code: nothing else.
TEST(CalsReadWrite, SinglePixelFileIsHeaderRowAndEndOfBlock)
{
    for (bool black : {false, true}) {
        Bitmap b{1, 1, Bytes{static_cast<unsigned char>(black ? 0x80 : 0)}};
        const Bytes file = writeBytes(b);
        // White: V0 (1 bit); black: VL1 and V0 (4 bits); then two end-of-line codes (24 bits),
        // padded to a byte.
        EXPECT_EQ(file.size(), 2052u);
        EXPECT_EQ(recordText(file, 8), padded("rpelcnt: 000001, 000001"));
        EXPECT_TRUE(readBytes(file).image() == b);
    }
}

// Each row iterator is its own pass, also when two are open at once.
TEST(CalsReadWrite, RowIteratorsAreIndependentPasses)
{
    const Bitmap image = makeImage(300, 40, true);
    const Bytes file = writeBytes(image);
    CalsFormatCodec codec;
    codectest::MemoryStream in(file);
    std::unique_ptr<Ivra::ReadImageFileInterface> rf(codec.openRead(&in));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(rf->openFrame(0));
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::RowIteratorInterface> a(frame->createRowIterator()), b(frame->createRowIterator());
    Ivra::DataBuffer ra(a->rowBytes()), rb(b->rowBytes());
    a->begin();
    for (int y = 0; y < 10; ++y)
        a->nextRow();
    b->begin();
    a->readRow(ra);
    b->readRow(rb);
    EXPECT_EQ(0, std::memcmp(rb.data(), readBytes(file).rawRows.data(), std::size_t(b->rowBytes())));
    EXPECT_EQ(0,
              std::memcmp(ra.data(), readBytes(file).rawRows.data() + 10 * a->rowBytes(), std::size_t(a->rowBytes())));
    EXPECT_EQ(codectest::readAllRows(*a), readBytes(file).rawRows);
    EXPECT_EQ(rf->frameCount(), 1);
    EXPECT_EQ(rf->openFrame(1), nullptr);
}

// Code data cut short, or broken, ends the rows: nextRow answers false at the first row that
// cannot be decoded, and the rows before it are the image's.
TEST(CalsReadWrite, DamagedCodeStreamEndsTheRows)
{
    const Bitmap image = makeImage(200, 64, true);
    const Bytes file = writeBytes(image);
    const ReadBack whole = readBytes(file);
    ASSERT_EQ(whole.rowsDelivered, 64);
    const std::size_t rowBytes = 25;

    Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(2048 + (file.size() - 2048) / 2));
    const ReadBack shortRead = readBytes(cut);
    EXPECT_GT(shortRead.rowsDelivered, 10);
    EXPECT_LT(shortRead.rowsDelivered, 64);
    // All rows but the last one delivered are whole; that one was completed from what was left.
    const std::size_t good = std::size_t(shortRead.rowsDelivered - 1) * rowBytes;
    EXPECT_TRUE(
        std::equal(whole.rawRows.begin(), whole.rawRows.begin() + std::ptrdiff_t(good), shortRead.rawRows.begin()));

    // Twelve zero bits start no code word of a Group 4 row.
    Bytes broken = file;
    std::fill(broken.begin() + std::ptrdiff_t(2048 + (file.size() - 2048) / 2), broken.end(), 0x00);
    const ReadBack bad = readBytes(broken);
    EXPECT_LT(bad.rowsDelivered, 64);
    EXPECT_GT(bad.rowsDelivered, 10);

    // The first row broken (VL3 from the right edge of a 2-pixel row goes back past its
    // start): begin reports it.
    Bytes first = writeBytes(makeImage(2, 4, true));
    first[2048] = 0x04;
    EXPECT_THROW(readBytes(first), Ivra::IVRAException);
}

namespace {

struct HostileHeader {
    const char* what;
    std::string pelCount;
    std::size_t codeBytes;
};

} // namespace

// Sizes a header states that cannot be an image of the file's bytes give "Corrupt image file"
// at openFrame; identification still says CALS.
TEST(CalsReadWrite, HostileSizesAreRefused)
{
    const HostileHeader cases[] = {
        {"zero width", "rpelcnt: 000000, 000010", 100},
        {"zero lines", "rpelcnt: 000010, 000000", 100},
        {"negative", "rpelcnt: -00010, 000010", 100},
        {"no numbers", "rpelcnt: abc", 100},
        {"no colon", "rpelcnt  000010, 000010", 100},
        {"more lines than code bits", "rpelcnt: 000010, 000801", 100},
        {"digits past 32 bits", "rpelcnt: 99999999999999999999, 000001", 100},
        {"row beyond the allocation cap", "rpelcnt: 2147483647, 000001", 100},
        {"no code data", "rpelcnt: 000010, 000001", 0},
    };
    CalsFormatCodec codec;
    for (const HostileHeader& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = headerOf({"srcdocid: NONE", "", "", "", "", "", "rtype: 1", "rorient: 000,270", c.pelCount});
        file.resize(2048 + c.codeBytes, 0);
        codectest::MemoryStream in(file);
        std::unique_ptr<Ivra::ReadImageFileInterface> rf(codec.openRead(&in));
        try {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(rf->openFrame(0));
            ADD_FAILURE() << "opened";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 8);
        }
    }
}

// Orientation codes from the "rorient:" angles: the first angle alone fixes which way the
// pixels of a row run (so 90 gives bottom-up columns whatever the second angle is), the second
// which way the rows follow.
TEST(CalsReadWrite, OrientationFromTheHeaderAngles)
{
    struct Case {
        const char* record;
        int orientation;
    };
    const Case cases[] = {
        {"rorient: 000,270", 0}, {"rorient: 000, 090", 2}, {"rorient:  90,  90", 7}, {"rorient: 090,270", 6},
        {"rorient: 180,090", 1}, {"rorient: 180,270", 3},  {"rorient: 270,090", 4},  {"rorient: 270,000", 5},
        {"rorient: 045,090", 0}, {"rorient: ,,,", 0},      {"rorient", 0},
    };
    const Bytes image = writeBytes(makeImage(16, 4, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Bytes file = image;
        const std::string r = padded(c.record);
        std::copy(r.begin(), r.end(), file.begin() + 7 * 128);
        const ReadBack back = readBytes(file);
        EXPECT_EQ(back.orientation, c.orientation);
        EXPECT_EQ(back.rowsDelivered, 4);
    }
}

namespace {

void expectCodecError(const std::function<void()>& step, const char* message, std::int32_t code)
{
    try {
        step();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(e.getErrorCode(), code);
    }
}

} // namespace

// The writer's refusals, each with its text and code.
TEST(CalsReadWrite, WriterRefusals)
{
    CalsFormatCodec codec;
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    expectCodecError([&] { frame->setModelKind(1); }, "Invalid Color Model", 6);
    expectCodecError([&] { frame->setBitsPerPixel(8); }, "Invalid Bits Per Pixel", 7);
    expectCodecError([&] { frame->setDataTypeBits(8); }, "Invalid Bits Per Pixel", 7);

    const Bitmap image = makeImage(100, 50, true);
    codectest::VectorRows rows(toOurRows(image), 100);
    frame->setDimensions(51, 100);
    expectCodecError([&] { file->writeFrame(frame.get(), &rows); }, "RowIterator-Set Parameters mismatch", 3);
    expectCodecError([&] { file->writeFrame(frame.get(), nullptr); }, "NULL parameter", 0);
    expectCodecError([&] { file->writeFrame(nullptr, &rows); }, "NULL parameter", 0);
    frame->setDimensions(50, 100);
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    expectCodecError([&] { file->writeFrame(frame.get(), &rows); }, "Cals does not support multiple frames", 5);

    // Sizes the header's six digits cannot hold.
    codectest::MemoryStream wide;
    std::unique_ptr<Ivra::WriteImageFileInterface> file2(codec.createWriteFile(&wide));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame2(file2->createFrame());
    frame2->setDimensions(1, 1000000);
    std::vector<Bytes> one{Bytes(125000, 0xFF)};
    codectest::VectorRows wideRows(one, 1000000);
    expectCodecError([&] { file2->writeFrame(frame2.get(), &wideRows); }, "Invalid RowIterator dimensions", 2);

    // An output is a file path, and never replaces a caller's stream.
    EXPECT_FALSE(file->setOutputFile(Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf8("x.cal"), 0)));
    std::unique_ptr<Ivra::WriteImageFileInterface> toFile(codec.createWriteFile());
    EXPECT_FALSE(toFile->setOutputFile(Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf8("<image/>"), 2)));
}

// A file path is written whole or not at all: a failed write leaves no file.
TEST(CalsReadWrite, WritesFilesAndLeavesNothingOnFailure)
{
    IvraTest::TempFolder dir;
    CalsFormatCodec codec;
    const Bitmap image = makeImage(77, 20, false);
    {
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        ASSERT_TRUE(file->setOutputFile(dir.spec("page.cal")));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        frame->setDimensions(20, 77);
        codectest::VectorRows rows(toOurRows(image), 77);
        EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    }
    EXPECT_TRUE(magickDecode(dir.file("page.cal")) == image);

    // Rows that stop early: nothing is left behind.
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
    ASSERT_TRUE(file->setOutputFile(dir.spec("short.cal")));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    frame->setDimensions(20, 77);
    struct StopsEarly : codectest::VectorRows {
        using VectorRows::VectorRows;
        std::int32_t height() override { return 20; }
    };
    const std::vector<Bytes> all = toOurRows(image);
    std::vector<Bytes> few(all.begin(), all.begin() + 5);
    StopsEarly rows(few, 77);
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 0);
    EXPECT_FALSE(dir.exists("short.cal"));
}
