/*
 * Checks the BMP codec from outside: the number identify answers for small files built in memory,
 * how files and frames are opened from a path or a stream, and the codec's place in the built-in
 * table. The identify cases are written to the temporary folder first, because identify takes a
 * file specifier. In them 0 goes with a readable file, 1 with an unsupported form, 2 with
 * something that is not a BMP and 3 with a damaged one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "BmpTestSupport.h"
#include "MemoryStream.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/tables/BuiltInCodecTables.h"

namespace {

struct IdentifyCase {
    const char* name;
    // A function and not the bytes, so that the file is built when its test runs.
    std::function<std::vector<unsigned char>()> file;
    int answer;
};

// The header's height and the number of rows written are separate arguments. Rows are padded to
// four bytes: for w = 2, (48 + 31) / 32 * 4 = 8 bytes, so two rows take 16.
std::vector<unsigned char> rgb24(int w, int h, std::int32_t storedHeight, std::uint32_t compression = 0)
{
    bmptest::BmpBuilder b;
    b.width = w;
    b.height = storedHeight;
    b.compression = compression;
    b.pixels.assign(std::size_t(((24 * w + 31) / 32) * 4 * h), 1);
    return b.build();
}

const IdentifyCase kIdentify[] = {
    {"ThirteenBytes",
     [] {
         auto v = rgb24(2, 2, 2);
         // One byte less than the 14-byte file header.
         v.resize(13);
         return v;
     },
     2},
    {"SignatureBA",
     [] {
         auto v = rgb24(2, 2, 2);
         v[1] = 'A';
         return v;
     },
     2},
    {"Readable", [] { return rgb24(2, 2, 2); }, 0},
    {"CompressionFive", [] { return rgb24(2, 2, 2, 5); }, 1},
    {"OneByteShort",
     [] {
         auto v = rgb24(2, 2, 2);
         v.pop_back();
         return v;
     },
     3},
    {"Rle8OfAnyLength",
     [] {
         // Just the end-of-bitmap code stands for 500 x 500 pixels. The size of run-length data
         // does not follow from the dimensions, so identify must not call this file too short.
         bmptest::BmpBuilder b;
         b.width = 500;
         b.height = 500;
         b.bits = 8;
         b.compression = 1;
         b.palette.assign(16, 0);
         b.pixels = {0, 1};
         return b.build();
     },
     0},
};

class BmpFormatCodecIdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(BmpFormatCodecIdentifyTest, Answers)
{
    const std::string path = ::testing::TempDir() + "bmp-id-" + GetParam().name + ".bmp";
    bmptest::writeFile(path, GetParam().file());
    BmpFormatCodec codec;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(path), nullptr), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpFormatCodecIdentifyTest, ::testing::ValuesIn(kIdentify),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpFormatCodecTest, NonFilesAndMissingFilesAreNotBmp)
{
    BmpFormatCodec codec;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath("/no/such/file.bmp"), nullptr), 2);
}

TEST(BmpFormatCodecTest, OneFrameAtIndexZeroOnly)
{
    BmpFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(
        codec.openRead(Ivra::FileSpecifier::fromPath(bmptest::fixturePath("pil-24bit.bmp"))));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount(), 1);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_TRUE(frame);
    // An index out of range gives null, not an exception.
    EXPECT_EQ(file->openFrame(5), nullptr);
    std::unique_ptr<Ivra::ReadImageFileInterface> again(codec.reopenRead(file.get()));
    EXPECT_TRUE(again);
}

TEST(BmpFormatCodecTest, StreamReadFileCannotBeReopened)
{
    BmpFormatCodec codec;
    bmptest::MemoryStream stream(bmptest::readFile(bmptest::fixturePath("own-rle4.bmp")));
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
    ASSERT_TRUE(file);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(bmptest::frameToRgb(*frame), bmptest::readFile(bmptest::fixturePath("own-rle4.rgb")));
    // A file read from a caller's stream cannot be opened a second time, and the codec says so
    // with null.
    EXPECT_EQ(codec.reopenRead(file.get()), nullptr);
    // The cast selects the stream overload of openRead.
    EXPECT_EQ(codec.openRead(static_cast<Ivra::SeekableDataStreamInterface*>(nullptr)), nullptr);
}

TEST(BmpFormatCodecTest, FirstEntryOfCodecTableOne)
{
    // Guards the codecAt(0) calls below against an empty table.
    ASSERT_GE(FormatCodecTable::count(), 1);
    EXPECT_NE(dynamic_cast<BmpFormatCodec*>(FormatCodecTable::codecAt(0)), nullptr);
    std::int32_t major = 0, minor = 0, build = 0;
    FormatCodecTable::codecAt(0)->version(major, minor, build);
    EXPECT_EQ(build, 108);
}

} // namespace
