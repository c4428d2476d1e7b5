/*
 * Tests writing BMP files through BmpFormatCodec, in memory and on disk. Image describes a picture
 * in the library's row format; writeToMemory() pushes it through the writer with VectorRows as the
 * source, while rgbOf() works out the expected RGB without the codec. The round trips compare that
 * with what BmpReadFileFrame, and Pillow where installed, read back. Further tests pin header
 * bytes, error codes and what remains in the folder after a write fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BmpTestSupport.h"
#include "MemoryStream.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/bmp/BmpProperties.h"
#include "codecs/common/bmp/BmpReadFileFrame.h"
#include "codecs/common/bmp/BmpWriteFile.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

namespace {

// Rows from memory; throws on row throwAt to stand for a failing source.
class VectorRows : public Ivra::RowIteratorInterface {
public:
    // At least one row is needed and all rows must be as long as the first, whose size serves for
    // rowBytes() and for the copy. The default throwAt of -1 never equals mRow, which starts at 0.
    VectorRows(std::vector<std::vector<unsigned char>> rows, int width, int throwAt = -1)
        : mRows(std::move(rows)), mWidth(width), mThrowAt(throwAt)
    {
    }
    std::int32_t rowBytes() override { return std::int32_t(mRows[0].size()); }
    void readRow(Ivra::DataBuffer& out) override
    {
        if (mRow == mThrowAt)
            throw Ivra::FormatCodecException("Corrupt image file", 8);
        std::memcpy(out.data(), mRows[std::size_t(mRow)].data(), mRows[0].size());
    }
    // Moves on before answering, so after false mRow is past the end and readRow() must not be
    // called until begin() rewinds. Because begin() resets the row, one object can serve several
    // writeFrame() calls.
    bool nextRow() override { return ++mRow < std::int32_t(mRows.size()); }
    std::int32_t height() override { return std::int32_t(mRows.size()); }
    std::int32_t width() override { return mWidth; }
    void begin() override { mRow = 0; }
    void end() override {}

private:
    std::vector<std::vector<unsigned char>> mRows;
    int mWidth;
    int mThrowAt;
    int mRow = 0;
};

// Row format depends on kind: 1 has four bytes per pixel with the fourth unused, 2 and 3 have one
// index or level per byte whatever bits says, and 4 packs eight pixels into a byte, high bit
// first.
struct Image {
    int kind;
    int bits;
    int width;
    std::vector<std::vector<unsigned char>> rows; // library rows
    std::vector<unsigned char> palette; // rgb triples for kind 2
};

std::vector<unsigned char> writeToMemory(const Image& im, const BmpDensityProperty* density = nullptr)
{
    BmpFormatCodec codec;
    bmptest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    // The frame must be fully described before writeFrame(), which is handed only the frame and
    // the rows. Height comes first, then width.
    frame->setDimensions(std::int32_t(im.rows.size()), im.width);
    frame->setModelKind(im.kind);
    frame->setBitsPerPixel(im.bits);
    if (!im.palette.empty()) {
        // The size counts entries, not bytes: 9 palette bytes are 3 colours.
        frame->setPaletteSize(std::int32_t(im.palette.size() / 3));
        frame->setPalette(im.palette.data());
    }
    if (density) {
        EXPECT_TRUE(frame->setProperty(density));
    }
    VectorRows rows(im.rows, im.width);
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    return out.bytes();
}

std::vector<unsigned char> rgbOf(const Image& im)
{
    std::vector<unsigned char> rgb;
    for (const auto& r : im.rows)
        for (int x = 0; x < im.width; ++x) {
            switch (im.kind) {
            case 1: rgb.insert(rgb.end(), {r[4 * x], r[4 * x + 1], r[4 * x + 2]}); break;
            case 2:
                rgb.insert(rgb.end(), {im.palette[3 * r[x]], im.palette[3 * r[x] + 1], im.palette[3 * r[x] + 2]});
                break;
            case 3: {
                // Levels are stretched to 0..255: a 4-bit 7 becomes 7 * 255 / 15 = 119, and 8-bit
                // levels stay as they are. Two-bit levels are a special case, 0, 84, 168 and 255,
                // where plain scaling would give 85 and 170.
                const int n = (1 << im.bits) - 1;
                const unsigned char v =
                    static_cast<unsigned char>(im.bits == 2 ? (r[x] == 3 ? 255 : 84 * r[x]) : r[x] * 255 / n);
                rgb.insert(rgb.end(), {v, v, v});
                break;
            }
            default: {
                const unsigned char v = ((r[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
                rgb.insert(rgb.end(), {v, v, v});
            }
            }
        }
    return rgb;
}

struct RoundTrip {
    const char* name;
    Image image;
};

// Several widths are chosen so that rows do not fill whole storage units. Three RGB pixels take 9
// bytes and are padded to 12, three 4-bit pixels leave half a byte over, and the 11 bitonal pixels
// of 0xFF, 0xE0 use only three bits of the second byte.
const RoundTrip kRoundTrips[] = {
    {"Rgb24", {1, 24, 3, {{1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9}, {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}}, {}}},
    {"Rgb32WritesTwentyFourBits", {1, 32, 1, {{200, 100, 50, 7}}, {}}},
    {"Gray8", {3, 8, 5, {{0, 1, 2, 128, 255}, {9, 8, 7, 6, 5}}, {}}},
    {"Gray4", {3, 4, 3, {{0, 15, 7}, {1, 2, 3}}, {}}},
    {"Gray2", {3, 2, 4, {{0, 1, 2, 3}}, {}}},
    {"Palette8", {2, 8, 3, {{0, 1, 2}, {2, 2, 0}}, {10, 20, 30, 40, 50, 60, 70, 80, 90}}},
    {"Palette4OddWidth", {2, 4, 3, {{0, 1, 2}, {2, 1, 0}}, {10, 20, 30, 40, 50, 60, 70, 80, 90}}},
    {"Palette2", {2, 2, 4, {{0, 1, 2, 3}}, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}}},
    {"BitonalFirstRowWhite", {4, 1, 11, {{0xFF, 0xE0}, {0xA5, 0x40}}, {}}},
};

class BmpWriteFileRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(BmpWriteFileRoundTripTest, ReadsBackTheSamePixels)
{
    const Image& im = GetParam().image;
    // The frame reads through a pointer to this stream, so the stream is declared first and
    // destroyed last.
    bmptest::MemoryStream in(writeToMemory(im));
    BmpReadFileFrame frame(&in);
    EXPECT_EQ(bmptest::frameToRgb(frame), rgbOf(im));
}

TEST_P(BmpWriteFileRoundTripTest, IndependentReaderAgrees)
{
    // A non-zero status means that the interpreter or the module is absent; the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow is not installed";
    const Image& im = GetParam().image;
    const std::string path = ::testing::TempDir() + "bmp-written-" + GetParam().name + ".bmp";
    bmptest::writeFile(path, writeToMemory(im));
    const std::string out = path + ".rgb";
    // The script dumps raw RGB triples, top row first and without a header, which is the same
    // layout as rgbOf() returns.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" " +
                            path + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(bmptest::readFile(out), rgbOf(im));
}

INSTANTIATE_TEST_SUITE_P(Models, BmpWriteFileRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpWriteFileTest, OneByTwoRgbIsSixtyTwoBytes)
{
    // The headers take 14 + 40 = 54 bytes. A one-pixel row is 3 bytes padded to 4, so two rows
    // bring the file to 62.
    const auto bytes = writeToMemory({1, 24, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {}});
    ASSERT_EQ(bytes.size(), 62u);
    // Offset 10 holds the low byte of the pixel data offset and offset 2 that of the file size.
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[2], 62);
    // Image row 0 is stored last.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 54, bytes.end()),
              (std::vector<unsigned char>{7, 6, 5, 0, 3, 2, 1, 0}));
}

TEST(BmpWriteFileTest, DensityGivesResolutionsInTheHeader)
{
    // The header counts pixels per metre, so 37.8 per centimetre must be stored as 3780. That
    // exceeds one byte, so the checks join two bytes, low one first.
    BmpDensityProperty d(37.8, 37.8);
    const auto bytes = writeToMemory({1, 24, 1, {{1, 2, 3, 4}}, {}}, &d);
    EXPECT_EQ(bytes[38] | (bytes[39] << 8), 3780);
    EXPECT_EQ(bytes[42] | (bytes[43] << 8), 3780);
}

TEST(BmpWriteFileTest, ArgumentErrorsThrowTheirCodes)
{
    BmpFormatCodec codec;
    bmptest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    // Gives the error code of the exception, or -1 if nothing was thrown. -1 is needed because 0
    // is itself a code expected below. Exceptions of other types pass through and fail the test.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const Ivra::FormatCodecException& e) {
            return e.getErrorCode();
        }
        return -1;
    };
    EXPECT_EQ(code([&] { frame->setBitsPerPixel(16); }), 7);
    EXPECT_EQ(code([&] { frame->setModelKind(5); }), 7);
    frame->setModelKind(1);
    frame->setDimensions(1, 2);
    // The rows are one pixel wide while the frame says two, which must give code 3.
    VectorRows narrow({{1, 2, 3, 4}}, 1);
    VectorRows good({{1, 2, 3, 4, 5, 6, 7, 8}}, 2);
    EXPECT_EQ(code([&] { file->writeFrame(nullptr, &good); }), 0);
    EXPECT_EQ(code([&] { file->writeFrame(frame.get(), &narrow); }), 3);
    // The two refused calls above must not use up the file: this write still succeeds, and only a
    // second frame after it is refused with code 5.
    EXPECT_EQ(file->writeFrame(frame.get(), &good), 1);
    EXPECT_EQ(code([&] { file->writeFrame(frame.get(), &good); }), 5);
    // A palette image without its palette is refused rather than written with meaningless indexes.
    std::unique_ptr<Ivra::WriteImageFileInterface> file2(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> f2(file2->createFrame());
    f2->setModelKind(2);
    f2->setDimensions(1, 2);
    VectorRows idx({{0, 1}}, 2);
    EXPECT_EQ(code([&] { file2->writeFrame(f2.get(), &idx); }), 4);
}

// Gives the running test an empty folder named after it, so that entries() can count exactly what
// a write left behind. Leftovers of an interrupted run are removed first, as they would upset the
// count.
class BmpWriteFileOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = ::testing::TempDir() + "bmp-write-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    // 1 written, 0 refused; throws what the rows throw.
    int write(const std::string& path, int throwAt)
    {
        BmpFormatCodec codec;
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile());
        // Accepting the path does not prove that it can be written. For a missing folder this
        // still answers true, and the failure shows as 0 from writeFrame().
        EXPECT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(path)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        frame->setModelKind(1);
        frame->setDimensions(3, 1);
        VectorRows rows({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}, 1, throwAt);
        return file->writeFrame(frame.get(), &rows);
    }

    // Counts whatever is in the folder, so a forgotten temporary file is noticed as well as the
    // output.
    std::size_t entries() const { return std::size_t(std::distance(std::filesystem::directory_iterator(mFolder), {})); }

    std::string mFolder;
};

TEST_F(BmpWriteFileOnDiskTest, WrittenFileReadsBackThroughTheCodec)
{
    const std::string path = mFolder + "/out.bmp";
    ASSERT_EQ(write(path, -1), 1);
    BmpFormatCodec codec;
    // identify() answers 0 for a file that the codec recognises.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(path), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
    ASSERT_TRUE(file);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(bmptest::frameToRgb(*frame), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(BmpWriteFileOnDiskTest, FailedWriteLeavesNoFile)
{
    const std::string path = mFolder + "/out.bmp";
    // The source fails on its second row, after the first could be read, so output may already
    // have begun when the exception passes through.
    EXPECT_THROW(write(path, 1), Ivra::FormatCodecException);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(BmpWriteFileOnDiskTest, FailedWriteKeepsTheEarlierFile)
{
    const std::string path = mFolder + "/out.bmp";
    bmptest::writeFile(path, {'o', 'l', 'd'});
    // Failing on the last of three rows is the late case: the old content must survive until the
    // new image is complete.
    EXPECT_THROW(write(path, 2), Ivra::FormatCodecException);
    EXPECT_EQ(bmptest::readFile(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(entries(), 1u);
}

// A folder that does not exist is reported by the return value, not by an exception.
TEST_F(BmpWriteFileOnDiskTest, MissingFolderAnswersZero) { EXPECT_EQ(write(mFolder + "/no/such/out.bmp", -1), 0); }

} // namespace
