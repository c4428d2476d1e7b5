/*
 * Reads PNG fixtures through the codec and checks the rows, palettes, answer codes and exceptions
 * that come back. Most tests take the same path: the codec opens a file, the file opens frame 0,
 * and the frame makes a row iterator that the shared helper drives to the last row. Expected
 * values come from a twin fixture, a second reader of the same image or fixed bytes. Damage in a
 * header shows when the file is opened, while damage in the image data shows when rows are read.
 * The remaining tests cover the codec's description of itself, reading from a stream and
 * reopening.
 */
#include <gtest/gtest.h>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/common/png/PngTestSupport.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/AllocationCap.h"
#include "tests/support/AllocationCapGuard.h"
#include "core/base/Exceptions.h"

using pngtest::fixture;

namespace {

// Takes ownership of the raw pointer from openRead. Exceptions pass straight through, which the
// tests for damaged and missing files rely on.
std::unique_ptr<Ivra::ReadImageFileInterface> open(PngFormatCodec& codec, const std::string& name)
{
    return std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(Ivra::FileSpecifier::fromPath(fixture(name))));
}

} // namespace

// Every colour type and depth against libpng: rows of the conformance table (ConformanceRows.inc).

TEST(PngReadFileTest, InterlacedRowsEqualSequentialTwin)
{
    PngFormatCodec codec;
    // The four bases cover 2, 4, 8 and 16 bits a sample. Each has a twin with the suffix -adam7
    // that must hold the same pixels.
    for (const char* base : {"gray2", "rgb16", "palette4", "grayalpha8"}) {
        auto plain = open(codec, std::string(base) + ".png");
        auto laced = open(codec, std::string(base) + "-adam7.png");
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> a(plain->openFrame(0)), b(laced->openFrame(0));
        EXPECT_EQ(pngtest::readAllRows(*a), pngtest::readAllRows(*b)) << base;
    }
}

TEST(PngReadFileTest, RgbWithoutKeyHasOpaqueFourthByteAndKeyPixelsAreClear)
{
    PngFormatCodec codec;
    auto plain = open(codec, "plain-rgb8.png");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(plain->openFrame(0));
    for (const auto& row : pngtest::readAllRows(*frame))
        for (std::size_t i = 3; i < row.size(); i += 4)
            ASSERT_EQ(row[i], 0xFF);
    auto keyed = open(codec, "rgb8.png");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> keyedFrame(keyed->openFrame(0));
    // Pixel (3, 2) is x = 3 in row 2. With four bytes a pixel its fourth byte is at 3 * 4 + 3 =
    // 15.
    auto rows = pngtest::readAllRows(*keyedFrame);
    // The fixture's key is the colour of pixel (3, 2).
    EXPECT_EQ(rows[2][3 * 4 + 3], 0);
    int clear = 0;
    for (const auto& row : rows)
        for (std::size_t i = 3; i < row.size(); i += 4)
            clear += row[i] == 0;
    // The two strict bounds work as a pair: the key must clear some pixels, but not all 143 of a
    // 13 by 11 image.
    EXPECT_GT(clear, 0);
    EXPECT_LT(clear, 13 * 11);
}

TEST(PngReadFileTest, FrameOneIsNullAndPaletteCopiesAtMostItsEntries)
{
    PngFormatCodec codec;
    auto file = open(codec, "palette4.png");
    EXPECT_EQ(file->openFrame(1), nullptr);
    EXPECT_EQ(file->openFrame(-1), nullptr);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    // Room for 8 entries, more than the fixture has. The 0xAB fill shows afterwards which bytes
    // copyPalette wrote.
    unsigned char rgb[3 * 8];
    std::memset(rgb, 0xAB, sizeof rgb);
    frame->copyPalette(8, rgb);
    // Entry 1 of the fixture palette: (40, 225, 97); entries past 6 untouched.
    EXPECT_EQ(rgb[3], 40);
    EXPECT_EQ(rgb[4], 225);
    EXPECT_EQ(rgb[5], 97);
    // Entry 6 starts at byte 18, the first byte that must still hold the fill.
    EXPECT_EQ(rgb[3 * 6], 0xAB);
}

TEST(PngReadFileTest, IdentifyTellsOutcomesApart)
{
    PngFormatCodec codec;
    // Answer 0 accepts a file, 2 covers both a file that is not PNG and one that is missing, 1
    // stands for the other filter method, and 3 for a damaged header. truncated-idat.png gets 0
    // because its fault lies in the image data, which shows when rows are read.
    struct Case {
        const char* file;
        std::int32_t answer;
    } cases[] = {{"rgb8.png", 0},           {"not-png.png", 2},      {"filter-method-1.png", 1},
                 {"bad-ihdr-crc.png", 3},   {"bad-depth-3.png", 3},  {"truncated-header.png", 3},
                 {"truncated-idat.png", 0}, {"missing-file.png", 2}, {"oversized-ztxt.png", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(fixture(c.file)), nullptr), c.answer) << c.file;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
}

TEST(PngReadFileTest, DamagedFilesFailWithCorruptImageFile)
{
    PngFormatCodec codec;
    // Header problems fail the open; image data problems fail the rows.
    for (const char* name : {"bad-ihdr-crc.png", "bad-depth-3.png", "truncated-header.png", "oversized-ztxt.png"}) {
        // A try block is used here, since EXPECT_THROW could not also check the message and the
        // error code.
        try {
            open(codec, name);
            ADD_FAILURE() << name << " opened";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_STREQ(e.what(), "Corrupt image file") << name;
            EXPECT_EQ(e.getErrorCode(), 8);
        }
    }
    for (const char* name : {"truncated-idat.png", "corrupt-zlib.png", "huge-dimensions.png"}) {
        // Opening the file and the frame stays outside EXPECT_THROW, so an exception this early
        // fails the test. The error has to come from the rows.
        auto file = open(codec, name);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        EXPECT_THROW(pngtest::readAllRows(*frame), Ivra::FormatCodecException) << name;
    }
}

TEST(PngReadFileTest, FailedIteratorRefusesLaterCalls)
{
    PngFormatCodec codec;
    auto file = open(codec, "truncated-idat.png");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    bool failed = false;
    try {
        it->begin();
        for (int y = 0; y < it->height(); ++y) {
            it->readRow(row);
            // No step is taken past the last row, so a failure caught here comes from the image
            // data and not from running off the end.
            if (y + 1 < it->height())
                it->nextRow();
        }
    } catch (const Ivra::FormatCodecException&) {
        failed = true;
    }
    // The checks below make sense for an iterator that has already failed, so the test stops here
    // if it has not.
    ASSERT_TRUE(failed);
    EXPECT_THROW(it->readRow(row), Ivra::FormatCodecException);
    EXPECT_THROW(it->nextRow(), Ivra::FormatCodecException);
    // end() must still be callable after a failure; an exception from it would fail the test.
    it->end();
}

TEST(PngReadFileTest, InterlacedImageOverTheCapIsRefused)
{
    PngFormatCodec codec;
    auto file = open(codec, "rgb16-adam7.png");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    {
        // The frame is opened before the cap applies, so the refusal comes from reading rows. The
        // guard's block closes before the second read, which shows that the same frame works again
        // once the cap is lifted.
        codectest::AllocationCapGuard cap(100);
        EXPECT_THROW(pngtest::readAllRows(*frame), Ivra::FormatCodecException);
    }
    EXPECT_NO_THROW(pngtest::readAllRows(*frame));
}

TEST(PngReadFileTest, MissingFileThrowsTheStreamError)
{
    PngFormatCodec codec;
    EXPECT_THROW(open(codec, "missing-file.png"), Ivra::IVRAException);
}

TEST(PngFormatCodecTest, AnswersItsDescription)
{
    PngFormatCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    codec.version(major, minor, build);
    // Folds three numbers into one comparison: 1, 1 and 108 give 10000 + 1000 + 108 = 11108.
    EXPECT_EQ(major * 10000 + minor * 1000 + build, 11108);
    codec.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(codec.capabilities(), 17);
    EXPECT_TRUE(codec.supportsCapability(6));
    EXPECT_TRUE(codec.supportsCapability(0));
    EXPECT_FALSE(codec.supportsCapability(1));
    Ivra::StringBuffer a, b;
    codec.extension(0, a);
    codec.extension(5, b);
    EXPECT_EQ(a.toUtf8(), "png");
    EXPECT_EQ(b.toUtf8(), "png");
    Ivra::StringBuffer notice;
    ASSERT_TRUE(codec.legalNotice(notice));
    EXPECT_EQ(notice.encoding(), 0u);
    EXPECT_NE(notice.toUtf8().find("Copyright"), std::string::npos);
    // Index 16 is the last one accepted and 17 the first one refused.
    EXPECT_TRUE(codec.supportsPropertyIndex(16));
    EXPECT_FALSE(codec.supportsPropertyIndex(17));
    Ivra::StringBuffer name;
    // The name handed out for index 16 must be accepted when it is passed back with kind 0. For
    // that kind the name decides, as the unknown name below shows, while the other kinds are asked
    // with a null name.
    EXPECT_TRUE(codec.propertyName(16, name));
    EXPECT_TRUE(codec.supportsProperty(0, &name));
    Ivra::StringBuffer other = Ivra::StringBuffer::fromUtf16(u"No such property");
    EXPECT_FALSE(codec.supportsProperty(0, &other));
    for (int kind : {2, 3, 6, 7, 8})
        EXPECT_TRUE(codec.supportsProperty(kind, nullptr));
    EXPECT_FALSE(codec.supportsProperty(1, nullptr));
    // Compares against the version in the libpng header this test was compiled with.
    EXPECT_EQ(std::string(pngLibraryVersion()), PNG_LIBPNG_VER_STRING);
}

TEST(PngReadFileTest, StreamReaderStartsAtTheStreamPosition)
{
    auto bytes = pngtest::readBytes(fixture("palette2.png"));
    // Five bytes of 0x55 stand before the PNG signature. A reader that went back to offset 0 would
    // meet them first and fail to recognise the file.
    std::vector<unsigned char> shifted(bytes.size() + 5, 0x55);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 5);
    codectest::MemoryStream stream(shifted.data(), shifted.size());
    stream.seek(5, 0);
    PngFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileSpecifier().kind(), 1);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    auto fromFile = open(codec, "palette2.png");
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> reference(fromFile->openFrame(0));
    auto expected = pngtest::readAllRows(*reference);

    // Two iterators alive at once over one stream still read independently.
    std::unique_ptr<Ivra::RowIteratorInterface> first(frame->createRowIterator());
    Ivra::DataBuffer row(first->rowBytes());
    first->begin();
    first->readRow(row);
    EXPECT_EQ(std::vector<unsigned char>(row.data(), row.data() + first->rowBytes()), expected[0]);
    // This call runs a second iterator from start to end while the first waits on row 0. The first
    // must then go on with row 1, although the shared stream has been read by another in between.
    EXPECT_EQ(pngtest::readAllRows(*frame), expected);
    for (std::size_t y = 1; y < expected.size(); ++y) {
        first->nextRow();
        first->readRow(row);
        EXPECT_EQ(std::vector<unsigned char>(row.data(), row.data() + first->rowBytes()), expected[y]) << y;
    }
    first->end();
}

TEST(PngFormatCodecTest, RegisteredInCodecTableOneAndReopensOnlyFiles)
{
    // The table keeps the codec, so the pointer is borrowed and not deleted here.
    PngFormatCodec* png = nullptr;
    // dynamic_cast gives null for codecs of other types, and the loop ends at the first match.
    for (std::int32_t i = 0; i < FormatCodecTable::count() && png == nullptr; ++i)
        png = dynamic_cast<PngFormatCodec*>(FormatCodecTable::codecAt(i));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->identify(Ivra::FileSpecifier::fromPath(fixture("gray4.png")), nullptr), 0);
    auto file = open(*png, "gray4.png");
    std::unique_ptr<Ivra::ReadImageFileInterface> again(png->reopenRead(file.get()));
    ASSERT_TRUE(again);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> a(file->openFrame(0)), b(again->openFrame(0));
    EXPECT_EQ(pngtest::readAllRows(*a), pngtest::readAllRows(*b));

    auto bytes = pngtest::readBytes(fixture("gray4.png"));
    codectest::MemoryStream stream(bytes.data(), bytes.size());
    std::unique_ptr<Ivra::ReadImageFileInterface> fromStream(png->openRead(&stream));
    ASSERT_TRUE(fromStream);
    // A file opened from a stream cannot be reopened: the answer is null, not an exception.
    EXPECT_EQ(png->reopenRead(fromStream.get()), nullptr);
    // The cast selects the stream overload for a null argument.
    EXPECT_EQ(png->openRead(static_cast<Ivra::SeekableDataStreamInterface*>(nullptr)), nullptr);
}
