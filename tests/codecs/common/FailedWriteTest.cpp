/*
 * Feeds a small generated image to each of four codecs and checks the output folder after a write
 * that breaks off and after one that completes. The row source throws on a chosen row, and the
 * fixture's write helper turns that exception into a yes or no answer. The tests then compare the
 * bytes of out.img and count the folder's entries, so a leftover partial or temporary file shows
 * up as well. A session is created before each test and destroyed after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/png/PngFormatCodec.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/framework/support/TempFolder.h"

// Every codec that writes to a path: a write that fails part way keeps the file that was there
// and leaves nothing beside it; a write that succeeds replaces it.
namespace {

// Sixteen keeps the gradient within a byte: the largest value is 16 * 15 = 240.
constexpr int kSize = 16;

// RGBA rows of a gradient; throws on row failAt.
class GradientRows : public Ivra::RowIteratorInterface {
public:
    // Rows count from 0, so -1 matches none and the image is delivered whole.
    explicit GradientRows(int failAt) : mFailAt(failAt) {}
    std::int32_t rowBytes() override { return 4 * kSize; }
    void readRow(Ivra::DataBuffer& out) override
    {
        // Thrown before the buffer is touched: with failAt = 8, rows 0 to 7 are delivered and row
        // 8 is not.
        if (mRow == mFailAt)
            throw Ivra::FormatCodecException("Corrupt image file", 8);
        for (int x = 0; x < kSize; ++x) {
            out.data()[4 * x] = static_cast<unsigned char>(16 * x);
            out.data()[4 * x + 1] = static_cast<unsigned char>(16 * mRow);
            out.data()[4 * x + 2] = 128;
            out.data()[4 * x + 3] = 255;
        }
    }
    bool nextRow() override { return ++mRow < kSize; }
    std::int32_t height() override { return kSize; }
    std::int32_t width() override { return kSize; }
    // Going back to row 0 lets a codec run through the rows more than once.
    void begin() override { mRow = 0; }
    void end() override {}

private:
    int mFailAt;
    int mRow = 0;
};

struct WritingCodec {
    const char* name;
    std::unique_ptr<Ivra::ImageFormatCodec> (*make)();
    const char* magic; // first bytes of a written file
};

template <class Codec> std::unique_ptr<Ivra::ImageFormatCodec> make() { return std::make_unique<Codec>(); }

class FailedWriteTest : public testing::TestWithParam<WritingCodec> {
protected:
    void SetUp() override { Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0); }
    void TearDown() override { Ivra::destroySession(); }

    // Writes an RGB image to out.img; answers whether writeFrame threw.
    bool write(int failAt)
    {
        // Every write gets a new codec. The file, frame and rows are locals, so they are destroyed
        // before the caller looks at the folder.
        mCodec = GetParam().make();
        std::unique_ptr<Ivra::WriteImageFileInterface> file(mCodec->createWriteFile());
        EXPECT_TRUE(file->setOutputFile(mFolder.spec("out.img")));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        frame->setModelKind(1);
        frame->setDimensions(kSize, kSize);
        // Matches the four bytes per pixel that GradientRows delivers.
        frame->setDataTypeBits(32);
        frame->setBitsPerPixel(24);
        GradientRows rows(failAt);
        // Only the library's own exceptions count as a failed write; others escape and fail the
        // test.
        try {
            file->writeFrame(frame.get(), &rows);
        } catch (const Ivra::IVRAException&) {
            return true;
        }
        return false;
    }

    std::unique_ptr<Ivra::ImageFormatCodec> mCodec;
    IvraTest::TempFolder mFolder;
};

TEST_P(FailedWriteTest, FailureMidwayKeepsTheEarlierFileByteForByte)
{
    std::string earlier(3000, '\0');
    // The values wrap at 256 (i = 37 gives 259, stored as 3), so a shortened or partly overwritten
    // file differs from this pattern.
    for (std::size_t i = 0; i < earlier.size(); ++i)
        earlier[i] = static_cast<char>(i * 7);
    mFolder.write("out.img", earlier);
    EXPECT_TRUE(write(kSize / 2));
    EXPECT_EQ(mFolder.read("out.img"), earlier);
    // One entry means that nothing was left beside the kept file.
    EXPECT_EQ(mFolder.entryCount(), 1u);
}

TEST_P(FailedWriteTest, FailureMidwayLeavesNoFile)
{
    EXPECT_TRUE(write(kSize / 2));
    EXPECT_EQ(mFolder.entryCount(), 0u);
}

TEST_P(FailedWriteTest, SuccessReplacesTheEarlierFile)
{
    mFolder.write("out.img", "earlier");
    // The new file must begin with the codec's signature, which the earlier text does not.
    EXPECT_FALSE(write(-1));
    const std::string written = mFolder.read("out.img");
    const std::string magic = GetParam().magic;
    EXPECT_GT(written.size(), magic.size());
    EXPECT_EQ(written.substr(0, magic.size()), magic);
    EXPECT_EQ(mFolder.entryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FailedWriteTest,
                         testing::Values(WritingCodec{"Bmp", make<BmpFormatCodec>, "BM"},
                                         WritingCodec{"Png", make<PngFormatCodec>, "\x89PNG"},
                                         WritingCodec{"Dds", make<DDSFormatCodec>, "DDS "},
                                         WritingCodec{"Jpeg", make<JfifFormatCodec>, "\xFF\xD8\xFF"}),
                         [](const testing::TestParamInfo<WritingCodec>& info) { return std::string(info.param.name); });

} // namespace
