/*
 * Feeds a row provider from a fake iterator that logs its calls, then compares the log, the row
 * bytes and the count of rows left. The provider begins the iterator when it is built, reads one
 * row per request, advances only while rows are left, and ends and deletes the iterator when it is
 * destroyed. Each log string is declared before its provider, because the iterator still writes to
 * it during that destruction. Failures are injected by setting the fake's public fields before the
 * provider takes it over.
 */
#include "core/rows/ReadRowProviderImp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

using Ivra::DataBuffer;
using Ivra::DataModel;
using Ivra::ReadRowProviderImp;
using Ivra::Size;

namespace {

// Records every call into a log that outlives it. Row r holds the byte r + 1 in each of its
// rowBytes bytes.
class FakeIterator : public Ivra::RowIteratorInterface {
public:
    FakeIterator(std::int32_t width, std::int32_t height, std::int32_t rowBytes, std::string* log)
        : mWidth(width), mHeight(height), mRowBytes(rowBytes), mLog(log)
    {
    }
    ~FakeIterator() override { *mLog += "~"; }

    std::int32_t rowBytes() override { return mRowBytes; }
    void readRow(DataBuffer& out) override
    {
        *mLog += "r" + std::to_string(mCurrent);
        // The call is logged before the throw, so a failed read still shows in the log.
        if (failReadAt == mCurrent)
            throw Ivra::FormatCodecException("Corrupt image file", 4);
        // The length is mRowBytes whatever the size of out, so the caller must supply room for a
        // full iterator row.
        std::memset(out.data(), mCurrent + 1, static_cast<std::size_t>(mRowBytes));
    }
    bool nextRow() override
    {
        *mLog += "n";
        if (failNextAt == mCurrent)
            throw Ivra::FormatCodecException("Corrupt image file", 4);
        ++mCurrent;
        // Reports success even past the last row, so stopping at the height is left entirely to
        // the provider.
        return true;
    }
    std::int32_t height() override { return mHeight; }
    std::int32_t width() override { return mWidth; }
    void begin() override
    {
        *mLog += "b";
        mCurrent = 0;
    }
    void end() override
    {
        *mLog += "e";
        if (throwOnEnd)
            throw Ivra::FormatCodecException("end", 1);
    }

    int failReadAt = -1;
    int failNextAt = -1;
    bool throwOnEnd = false;

private:
    std::int32_t mWidth, mHeight, mRowBytes;
    // Stays -1 until begin(). The fail fields default to the same value, so a read or advance
    // before begin() throws.
    std::int32_t mCurrent = -1;
    std::string* mLog;
};

TEST(ReadRowProviderImpTest, SingleRowFrameIsCopiedAndNeverAdvanced)
{
    std::string log;
    auto provider = std::make_unique<ReadRowProviderImp>(new FakeIterator(4, 1, 8, &log), DataModel(3, 3, 1, 8));
    EXPECT_EQ(log, "b");
    EXPECT_EQ(provider->getRowsRemaining(), 1);
    DataBuffer row(8);
    provider->getNextRow(row);
    EXPECT_EQ(log, "br0");
    EXPECT_EQ(provider->getRowsRemaining(), 0);
    EXPECT_EQ(row.data()[0], 1);

    // After the last row nothing changes, the buffer included.
    std::memset(row.data(), 0x77, 8);
    // One request too many: it must neither reach the iterator nor touch the buffer.
    provider->getNextRow(row);
    EXPECT_EQ(log, "br0");
    EXPECT_EQ(row.data()[7], 0x77);
    EXPECT_EQ(provider->getRowsRemaining(), 0);

    provider.reset();
    EXPECT_EQ(log, "br0e~");
}

TEST(ReadRowProviderImpTest, AdvancesBetweenRowsOnly)
{
    std::string log;
    ReadRowProviderImp provider(new FakeIterator(2, 3, 8, &log), DataModel(3, 3, 1, 8));
    DataBuffer row(8);
    for (int r = 0; r < 3; ++r) {
        provider.getNextRow(row);
        EXPECT_EQ(row.data()[0], r + 1);
    }
    EXPECT_EQ(log, "br0nr1nr2");
}

TEST(ReadRowProviderImpTest, ReportsSizeModelCloneAndPaddedRowBytes)
{
    struct Case {
        std::int32_t width;
        std::uint32_t dataType;
        std::int64_t rowBytes;
    };
    // Widths round up to whole 8-byte units: 13 one-bit pixels need 2 bytes and give 8, 3 pixels
    // of 4 bytes need 12 and give 16. The iterator reports 0 row bytes, so the figure has to come
    // from width and model.
    const Case cases[] = {{13, 0, 8}, {13, 1, 16}, {1, 5, 16}, {3, 3, 16}};
    for (const Case& c : cases) {
        std::string log;
        const DataModel model(0, 3, c.dataType);
        ReadRowProviderImp provider(new FakeIterator(c.width, 6, 0, &log), model);
        EXPECT_EQ(provider.getRowBytes(), c.rowBytes) << c.width << " " << c.dataType;
        EXPECT_EQ(provider.getSize(), Size(c.width, 6));
        EXPECT_NE(provider.getDataModel(), &model);
        EXPECT_TRUE(provider.getDataModel()->equals(model));
        EXPECT_TRUE(provider.isValid());
    }
}

TEST(ReadRowProviderImpTest, AnswersTheSourceDefaultsWhateverRowIsCurrent)
{
    std::string log;
    ReadRowProviderImp provider(new FakeIterator(9, 2, 16, &log), DataModel(0, 3, 1, 8));
    DataBuffer row(16);
    // Three rounds over two rows, so the last round asks after the frame is used up.
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(provider.hasClippedRows());
        EXPECT_EQ(provider.getValidRangeCount(), 1);
        std::int32_t first = -1, count = -1;
        EXPECT_TRUE(provider.getValidRange(first, count));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(count, 9);
        provider.relayNotice();
        provider.getNextRow(row);
    }
    EXPECT_EQ(log, "br0nr1");
}

TEST(ReadRowProviderImpTest, CodecErrorsPassThroughAndFailedAdvanceHasCountedTheRow)
{
    std::string log;
    auto* it = new FakeIterator(2, 4, 8, &log);
    it->failNextAt = 1;
    ReadRowProviderImp provider(it, DataModel(0, 3, 1, 8));
    DataBuffer row(8);
    provider.getNextRow(row);
    // This call reads row 1 and counts it, then throws while moving on to row 2, which leaves 4 -
    // 2 = 2 rows.
    EXPECT_THROW(provider.getNextRow(row), Ivra::FormatCodecException);
    EXPECT_EQ(provider.getRowsRemaining(), 2);

    std::string log2;
    auto* failing = new FakeIterator(2, 4, 8, &log2);
    failing->failReadAt = 0;
    ReadRowProviderImp p2(failing, DataModel(0, 3, 1, 8));
    EXPECT_THROW(p2.getNextRow(row), Ivra::FormatCodecException);
    // A failed read, unlike a failed advance, leaves its row uncounted.
    EXPECT_EQ(p2.getRowsRemaining(), 4);
}

TEST(ReadRowProviderImpTest, DestructorSurvivesAFailingEnd)
{
    std::string log;
    auto* it = new FakeIterator(2, 2, 8, &log);
    it->throwOnEnd = true;
    {
        ReadRowProviderImp provider(it, DataModel(0, 3, 1, 8));
    }
    // The exception from end() must not leave the destructor, and the iterator must still be
    // deleted after it.
    EXPECT_EQ(log, "be~");
}

TEST(ReadRowProviderImpTest, IteratorRowsWiderThanTheBufferNeverOverrunIt)
{
    // A 24-bit layout read as a model of 8-bit elements: the iterator writes 3 x width bytes,
    // more than the 8 the model's row takes. The sanitizer build catches any overrun.
    std::string log;
    ReadRowProviderImp provider(new FakeIterator(5, 2, 15, &log), DataModel(0, 3, 1, 8));
    ASSERT_EQ(provider.getRowBytes(), 8);
    DataBuffer row(8);
    provider.getNextRow(row);
    provider.getNextRow(row);
    // Both requests went through, so the buffer holds the second row's byte, 1 + 1 = 2.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(row.data()[i], 2);
    EXPECT_EQ(provider.getRowsRemaining(), 0);
}

TEST(ReadRowProviderImpTest, NullIteratorIsInvalidAndDeliversNothing)
{
    ReadRowProviderImp provider(nullptr, DataModel(0, 3, 1, 8));
    EXPECT_FALSE(provider.isValid());
    EXPECT_EQ(provider.getRowsRemaining(), 0);
    DataBuffer row(8);
    // Nothing to assert: the call passes by returning without using the null iterator.
    provider.getNextRow(row);
}

} // namespace
