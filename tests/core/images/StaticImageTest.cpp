/*
 * Checks an image that works directly on a caller's buffer: what construct() accepts, which
 * operations are refused, and where paste, column paste and blend put their bytes. Most tests wrap
 * a vector in a StaticImage, feed it rows from a PictureRows provider and then inspect the vector
 * itself. Progress goes through a monitor registered on the session, which has to be taken off
 * again before the monitor goes out of scope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "ImageOperationsSupport.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageContext.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"

using namespace Ivra;
using namespace ImageOps;

namespace {

// One row of the construct table: the arguments, then the expected error code and message. The
// message is only compared when construct() throws.
struct ConstructCase {
    int dataType;
    Size size;
    int stride;
    int bufferBytes;
    bool nullBuffer;
    int code; // -1: succeeds
    const char* message;
};

class StaticImageConstructTest : public SessionTest, public ::testing::WithParamInterface<ConstructCase> {};

TEST_P(StaticImageConstructTest, ChecksBufferSizeAndStride)
{
    const ConstructCase c = GetParam();
    auto model = modelOfDataType(c.dataType);
    // At least one byte is allocated so that data() is not null for an empty size. The last table
    // row really allocates 0x7fffffff bytes, just under 2 GiB.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::max(c.bufferBytes, 1)));
    StaticImage image;
    try {
        ImageRep* rep =
            image.construct(c.nullBuffer ? nullptr : buffer.data(), c.bufferBytes, c.stride, c.size, *model);
        // Reaching this line in a case that expects an error fails here, since its code is not -1.
        // An unexpected exception fails in the handler by the same comparison.
        EXPECT_EQ(c.code, -1);
        EXPECT_EQ(rep, &image);
        EXPECT_TRUE(image.isConstructed());
        EXPECT_EQ(image.clearColor().pixelType, model->pixelType());
    } catch (const ImageConstructionException& e) {
        EXPECT_EQ(e.getErrorCode(), c.code);
        EXPECT_STREQ(e.what(), c.message);
        // A refused construct() must leave the image unconstructed.
        EXPECT_FALSE(image.isConstructed());
    }
}

// A null buffer and an empty size share this text, so only the codes 7 and 2 tell them apart.
const char* const kConstruct = "TiledImage::construct";
const char* const kStride = "TiledImage::construct:: The set row stride is insufficient for a row of data.";
const char* const kSmall = "TiledImage::construct:: Allocated buffer is too small for the image";

// The pairs sit on either side of each limit. Three 8-bit pixels need a stride of 3, and two such
// rows need 6 bytes, so 5 is too small. Ten 1-bit pixels need 2 bytes. In the last case 65536 x
// 65536 is 2^32, which would wrap to 0 in 32 bits and seem to fit.
INSTANTIATE_TEST_SUITE_P(Table, StaticImageConstructTest,
                         ::testing::Values(ConstructCase{1, {3, 2}, 2, 100, false, 6, kStride},
                                           ConstructCase{1, {3, 2}, 3, 5, false, 5, kSmall},
                                           ConstructCase{1, {3, 2}, 3, 6, false, -1, ""},
                                           ConstructCase{3, {3, 1}, 11, 64, false, 6, kStride},
                                           ConstructCase{3, {3, 1}, 12, 12, false, -1, ""},
                                           ConstructCase{0, {10, 1}, 1, 8, false, 6, kStride},
                                           ConstructCase{0, {10, 1}, 2, 2, false, -1, ""},
                                           ConstructCase{1, {3, 2}, 3, 6, true, 7, kConstruct},
                                           ConstructCase{1, {0, 2}, 3, 6, false, 2, kConstruct},
                                           // height x stride beyond 32 bits is computed without overflow
                                           ConstructCase{1, {65536, 65536}, 65536, 0x7fffffff, false, 5, kSmall}));

class StaticImageTest : public SessionTest {};

TEST_F(StaticImageTest, QueriesAnswerFromTheBuffer)
{
    RgbModel model;
    std::vector<unsigned char> buffer(16 * 7);
    StaticImage image;
    image.construct(buffer.data(), 16 * 7, 16, Size(3, 7), model);
    // The whole image is one tile whose width comes from the stride, not from the image: 16 bytes
    // hold 4 pixels of 4 bytes although the image is 3 wide.
    EXPECT_EQ(image.tileSize(), Size(4, 7));
    int rows = 0, columns = 0;
    EXPECT_EQ(image.tileCount(rows, columns), 1);
    EXPECT_TRUE(image.isStatic());
    EXPECT_FALSE(image.disableTileLocking(true));
    EXPECT_EQ(image.sourceDescriptor(), nullptr);
    EXPECT_TRUE(image.isSameImage(image));
    StaticImage other;
    other.construct(buffer.data(), 16 * 7, 16, Size(3, 7), model);
    // Both images use the same memory, size and model, so a different id is enough to make them
    // unequal.
    other.setId(5);
    EXPECT_FALSE(image.isSameImage(other));
    TiledImage tiled;
    EXPECT_FALSE(image.isSameImage(tiled));
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one list.
    for (auto f : {+[](StaticImage& i) { i.addReactor(nullptr); }, +[](StaticImage& i) { i.removeReactor(nullptr); }}) {
        try {
            f(image);
            ADD_FAILURE() << "no exception";
        } catch (const ImageException& e) {
            EXPECT_EQ(e.getErrorCode(), 2);
        }
    }
    RgbGrayModel gray;
    try {
        image.setDataModel(gray);
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 1);
        EXPECT_STREQ(e.what(), "StaticImage::setDataModel");
    }
    try {
        image.setClearColor(PixelValue(7));
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 4);
    }
    // These two overloads signal refusal with a null result, where the setters above throw.
    EXPECT_EQ(image.construct(Size(1, 1), model, PixelValue(9), 0), nullptr);
    EXPECT_EQ(image.construct(tiled), nullptr);
}

TEST_F(StaticImageTest, DirectRowsUseTheCallersMemory)
{
    RgbModel model;
    const Picture rows = Picture::random(4, 3, 32, 62u);
    std::vector<unsigned char*> seen;
    // Notes the address it is asked to fill before the base class writes the row, which shows
    // whether the image passed its own memory or a separate row buffer.
    struct Recorder : PictureRows {
        Recorder(const Picture& p, const DataModel& m, std::vector<unsigned char*>& out) : PictureRows(p, m), out(out)
        {
        }
        void getNextRow(DataBuffer& row) override
        {
            out.push_back(row.data());
            PictureRows::getNextRow(row);
        }
        std::vector<unsigned char*>& out;
    };
    std::vector<unsigned char> buffer(16 * 4);
    StaticImage image;
    image.construct(buffer.data(), 64, 16, Size(4, 4), model);
    // A row of 4 x 4 = 16 bytes equals the stride, so rows go straight into the buffer. Starting
    // at y = 1, the first lands at byte 16 and the third at 48.
    image.paste(new Recorder(rows, model, seen), Offset(0, 1), false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], buffer.data() + 16);
    EXPECT_EQ(seen[2], buffer.data() + 48);
    seen.clear();
    // With 4 bytes of padding per row the provider gets memory outside the image, and the pixels
    // are copied in afterwards. Row 1 then starts at byte 20.
    std::vector<unsigned char> wide(20 * 4);
    StaticImage other;
    other.construct(wide.data(), 80, 20, Size(4, 4), model);
    other.paste(new Recorder(rows, model, seen), Offset(0, 0), false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0] < wide.data() || seen[0] >= wide.data() + 80);
    EXPECT_EQ(std::memcmp(wide.data() + 20, rows.row(1), 16), 0);
}

class Monitor : public ProgressMonitorInterface {
public:
    explicit Monitor(int stopAt = -1) : mStopAt(stopAt) {}
    bool progress(int done, int total) override
    {
        calls.emplace_back(done, total);
        // Stops at call number mStopAt, counted from 1. The default of -1 matches no call.
        return static_cast<int>(calls.size()) != mStopAt;
    }
    std::vector<std::pair<int, int>> calls;

private:
    int mStopAt;
};

TEST_F(StaticImageTest, PasteReportsProgressEveryStepAndStopsWhenAsked)
{
    RgbGrayModel model;
    const Picture rows = Picture::random(10, 250, 8, 63u);
    std::vector<unsigned char> buffer(10 * 250, 0);
    StaticImage image;
    image.construct(buffer.data(), 2500, 10, Size(10, 250), model);
    Monitor monitor;
    session->setProgressMonitor(&monitor);
    image.paste(new PictureRows(rows, model), Offset(0, 0), false);
    ASSERT_GE(monitor.calls.size(), 3u);
    // The first report carries the index of the third row, and later ones follow every three rows.
    // A finished paste ends with (250, 250).
    EXPECT_EQ(monitor.calls[0], std::make_pair(2, 250));
    EXPECT_EQ(monitor.calls[1], std::make_pair(5, 250));
    EXPECT_EQ(monitor.calls[2], std::make_pair(8, 250));
    EXPECT_EQ(monitor.calls.back(), std::make_pair(250, 250));

    std::vector<unsigned char> second(10 * 250, 0);
    StaticImage stopped;
    stopped.construct(second.data(), 2500, 10, Size(10, 250), model);
    Monitor stopper(1);
    session->setProgressMonitor(&stopper);
    stopped.paste(new PictureRows(rows, model), Offset(0, 0), false);
    // The session holds a bare pointer to a local object, so it is cleared before stopper goes out
    // of scope.
    session->setProgressMonitor(nullptr);
    // A stopped paste makes no closing (250, 250) call. Rows 0 to 2 were stored before the stop
    // took effect, including the row being reported.
    EXPECT_EQ(stopper.calls.size(), 1u);
    EXPECT_EQ(std::memcmp(second.data(), rows.row(0), 10), 0);
    EXPECT_EQ(std::memcmp(second.data() + 20, rows.row(2), 10), 0);
    EXPECT_EQ(second[30], 0); // row 3 was not written
}

TEST_F(StaticImageTest, ColumnPasteFillsColumnsFromTheBottomAndStaysInside)
{
    RgbGrayModel model;
    // The filler value makes a write to padding or to a column outside the image visible.
    std::vector<unsigned char> buffer(8 * 4, 0xEE);
    StaticImage image;
    image.construct(buffer.data(), 32, 8, Size(3, 4), model);
    Picture rows(4, 3, 8);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            rows.row(i)[j] = static_cast<unsigned char>(10 * i + j);
    // The offset (5, 5) lies outside the 3 x 4 image, yet the rows still fill columns 0 to 2.
    // Pixel j of row i has the value 10 * i + j, so 23 at the top of column 2 is pixel 3 of row 2.
    image.pasteColumns(new PictureRows(rows, model), Offset(5, 5));
    // Provider row 0 in column 0: pixel 3 at the top, pixel 0 at the bottom.
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[8], 2);
    EXPECT_EQ(buffer[16], 1);
    EXPECT_EQ(buffer[24], 0);
    EXPECT_EQ(buffer[2], 23);
    // A provider larger than the image writes nothing outside it.
    std::vector<unsigned char> small(8 * 2, 0xEE);
    // Only 2 of the 3 provider rows and the first 2 of their 4 pixels fit. Pixel 0 stays at the
    // bottom and pixel 1 comes above it.
    StaticImage narrow;
    narrow.construct(small.data(), 16, 8, Size(2, 2), model);
    narrow.pasteColumns(new PictureRows(rows, model), Offset(0, 0));
    EXPECT_EQ(small[2], 0xEE);
    EXPECT_EQ(small[10], 0xEE);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[8], 0);
}

TEST_F(StaticImageTest, NeverModified)
{
    RgbModel model;
    std::vector<unsigned char> buffer(16 * 4);
    StaticImage image;
    image.construct(buffer.data(), 64, 16, Size(4, 4), model);
    const Picture rows = Picture::random(4, 4, 32, 64u);
    image.paste(new PictureRows(rows, model), Offset(0, 0), false);
    // At (1, 1) the 4 x 4 rows reach one pixel past the right and bottom edges.
    image.blend(new PictureRows(rows, model), Offset(1, 1), 50, true);
    image.clear();
    EXPECT_FALSE(image.isModified());
}

} // namespace
