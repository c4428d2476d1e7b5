/*
 * Checks how rows from a provider are cut into tiles in each orientation, when only parts of a row
 * are valid and when progress reporting stops the work. Providers deliver a computed pattern, so
 * the expected bytes follow from a pixel's source row and column. The image is then read back tile
 * by tile into a Raster and compared with that pattern or with the clear colour.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/platform/ProgressMonitorInterface.h"
#include "core/images/TiledImage.h"
#include "core/images/TiledImageDecomposer.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

// Pattern rows whose pixels are valid only in the given spans (the same for every row).
class SpanRows : public PatternRows {
public:
    SpanRows(Size size, DataModel* model, std::vector<std::pair<int, int>> spans)
        : PatternRows(size, model), mSpans(std::move(spans))
    {
    }
    void getNextRow(DataBuffer& row) override
    {
        // Each new row starts the span list again. Without the reset, only the first row would
        // report any spans.
        PatternRows::getNextRow(row);
        mNext = 0;
    }
    bool hasClippedRows() override { return true; }
    std::int32_t getValidRangeCount() override { return static_cast<std::int32_t>(mSpans.size()); }
    // Hands out one span per call as a first pixel and a count, then returns false and leaves both
    // arguments untouched.
    bool getValidRange(std::int32_t& first, std::int32_t& count) override
    {
        if (mNext >= mSpans.size())
            return false;
        first = mSpans[mNext].first;
        count = mSpans[mNext].second;
        ++mNext;
        return true;
    }

private:
    std::vector<std::pair<int, int>> mSpans;
    std::size_t mNext = 0;
};

class TiledImageDecomposerTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

// Only the source pixels inside a span reach the image, wherever the orientation puts them; the
// spans cross tile boundaries and the rest keeps the clear colour.
TEST_F(TiledImageDecomposerTest, ClippedRowsWriteOnlyTheirSpansInEveryOrientation)
{
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k32Bit);
    PixelValue clear(model.pixelType());
    clear.set<std::uint32_t>(0xdeadbeefu);
    // Tiles are 64 pixels wide here. The first span covers 3 to 72 and crosses the edge at 64, the
    // second is a single pixel, and the third runs from 150 to 209, past the end of the 200-pixel
    // row.
    const std::vector<std::pair<int, int>> spans = {{3, 70}, {100, 1}, {150, 60}};
    // Takes a source column, before orientation. The end is exclusive, so 72 is inside the first
    // span and 73 is not.
    auto inSpan = [&spans](std::int64_t j) {
        for (const auto& s : spans)
            if (j >= s.first && j < s.first + s.second)
                return true;
        return false;
    };
    const std::int64_t w = 200, h = 90;
    for (std::int32_t budget : {0, 16}) {
        fixture.session->setMemoryLimit(budget);
        for (int orientation = 0; orientation < 8; ++orientation) {
            SCOPED_TRACE(orientation);
            // Orientations 4 to 7 turn source rows into image columns, so the target has width and
            // height swapped.
            const Size size = orientation < 4 ? Size(200, 90) : Size(90, 200);
            TiledImage image;
            image.construct(size, model, clear, 0);
            decomposeOriented(&image, new SpanRows(Size(200, 90), model.clone(), spans), Offset(0, 0), orientation,
                              false, clear);
            const Raster r = readTiles(image);
            unsigned char got[4];
            for (std::int64_t i = 0; i < h; ++i)
                for (std::int64_t j = 0; j < w; ++j) {
                    std::int64_t column = 0, row = 0;
                    // Finds where pixel j of source row i ends up in the image. The loops run over
                    // the source because spans and pattern are defined there.
                    placement(orientation, w, h, i, j, column, row);
                    getPixel(r.row(row), DataType::k32Bit, column, got);
                    std::uint32_t v = 0;
                    std::memcpy(&v, got, 4);
                    if (inSpan(j)) {
                        for (int b = 0; b < 4; ++b)
                            ASSERT_EQ(got[b], patternByte(i, j, b)) << i << ", " << j;
                    } else {
                        ASSERT_EQ(v, 0xdeadbeefu) << i << ", " << j;
                    }
                }
        }
    }
}

// Keeps each report and asks for a stop at call number mStopAt, counted from 1; -1 lets the work
// run to the end.
class RecordingMonitor : public ProgressMonitorInterface {
public:
    explicit RecordingMonitor(int stopAt = -1) : mStopAt(stopAt) {}
    bool progress(int done, int total) override
    {
        calls.emplace_back(done, total);
        return static_cast<int>(calls.size()) != mStopAt;
    }
    std::vector<std::pair<int, int>> calls;

private:
    int mStopAt;
};

TEST_F(TiledImageDecomposerTest, ProgressIsReportedEveryThirdRowOfTwoHundredFifty)
{
    RecordingMonitor monitor;
    fixture.session->setProgressMonitor(&monitor);
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit);
    TiledImage image;
    // construct() does the cutting itself, so the monitor has to be registered before this call.
    image.construct(new PatternRows(Size(40, 250), model.clone()), 0, 1);
    fixture.session->setProgressMonitor(nullptr);
    ASSERT_GE(monitor.calls.size(), 3u);
    EXPECT_EQ(monitor.calls[0], std::make_pair(2, 250));
    EXPECT_EQ(monitor.calls[1], std::make_pair(5, 250));
    EXPECT_EQ(monitor.calls[2], std::make_pair(8, 250));
    EXPECT_EQ(monitor.calls.back(), std::make_pair(250, 250));
}

TEST_F(TiledImageDecomposerTest, StoppedProgressLeavesOnlyTheFirstStripWritten)
{
    RecordingMonitor monitor(1);
    fixture.session->setProgressMonitor(&monitor);
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit);
    PixelValue clear(model.pixelType());
    // A value that can be recognised later in rows that were not reached.
    clear.value[0] = 0x77;
    TiledImage image;
    // The image is made blank first, so that tiles the stopped run does not reach can be told
    // apart from written ones.
    image.construct(Size(40, 300), model, clear, 1);
    auto* rows = new PatternRows(Size(40, 300), model.clone());
    decomposeOriented(&image, rows, Offset(0, 0), 0, false, clear);
    fixture.session->setProgressMonitor(nullptr);
    ASSERT_EQ(monitor.calls.size(), 1u); // never told (300, 300)
    // The first strip holds the rows taken before the stop; later strips stay clear.
    EXPECT_FALSE(image.grid().tileAt(TileIndex(0, 0))->isBlank());
    // The 300 rows make strips of 128, 128 and 44. The stop comes within the first, so the second
    // has no stored data.
    EXPECT_TRUE(image.grid().tileAt(TileIndex(1, 0))->isBlank());
    const Raster r = readTiles(image);
    EXPECT_EQ(r.row(0)[0], patternByte(0, 0, 0));
    // The first strip is stored although it is only partly filled, and its last row holds the
    // clear value.
    EXPECT_EQ(r.row(127)[0], 0x77);
}

} // namespace
