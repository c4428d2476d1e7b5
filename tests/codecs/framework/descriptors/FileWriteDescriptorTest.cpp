/*
 * Drives FileWriteDescriptor against a test codec that records what reaches it, so the checks read
 * a log instead of a file on disk. A test sets an output file or stream, creates a frame from a
 * model and a size, then hands writeImage a heap-allocated row source. That order matters:
 * creating a frame without a valid output throws, and so does writing without a valid frame. The
 * fixture installs its own session run time and shares one log and one catalogue of readable files
 * with the codec. CountingRows supplies predictable bytes, while Monitor records progress
 * questions and can stop the writer.
 */
#include "codecs/framework/descriptors/FileWriteDescriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/CountingRunTime.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "codecs/framework/support/TestCodec.h"
#include "core/base/DataBuffer.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbPaletteModel.h"

namespace {

using namespace Ivra;
using fwtest::Catalogue;
using fwtest::FrameSpec;
using fwtest::TestCodec;
using fwtest::WriteLog;

// Rows whose byte k of row r is r * 3 + k; counts its deletion.
class CountingRows : public RowProviderInterface {
public:
    // The model is cloned, so a temporary such as RgbGrayModel() may be passed. The deleted
    // counter is only borrowed and must outlive this object.
    CountingRows(Size size, const DataModel& model, int* deleted = nullptr)
        : mSize(size), mModel(model.clone()), mRemaining(size.height), mDeleted(deleted)
    {
    }
    ~CountingRows() override
    {
        if (mDeleted)
            ++*mDeleted;
    }
    void getNextRow(DataBuffer& row) override
    {
        // The first call gives r = height - height = 0, and the post-decrement moves on to the
        // next row. Callers must stop once getRowsRemaining() is 0, and row must already hold
        // getRowBytes() bytes.
        const std::int32_t r = mSize.height - mRemaining--;
        for (std::int64_t k = 0; k < getRowBytes(); ++k)
            row.data()[k] = static_cast<unsigned char>(r * 3 + k);
        ++delivered;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Size getSize() override { return mSize; }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return DataModel::rowBytes(mSize.width, mModel->dataType()); }

    int delivered = 0;

private:
    Size mSize;
    std::unique_ptr<DataModel> mModel;
    std::int32_t mRemaining;
    int* mDeleted;
};

// Notes each question before answering it, so the refused one is in the list too. A negative
// stopAt never stops the writer; otherwise the answer turns false once done reaches stopAt.
class Monitor : public ProgressMonitorInterface {
public:
    explicit Monitor(int stopAt = -1) : mStopAt(stopAt) {}
    bool progress(int done, int total) override
    {
        asked.push_back(done);
        this->total = total;
        return mStopAt < 0 || done < mStopAt;
    }
    std::vector<int> asked;
    int total = 0;

private:
    int mStopAt;
};

class FileWriteDescriptorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Any session left from earlier goes first, so the one created below is made with the
        // factory installed here.
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&sessiontest::CountingRunTime::create);
        mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        mCodec.writesTo(&mLog);
    }
    void TearDown() override
    {
        // Monitors are locals of the test bodies and no longer exist at this point, so the session
        // must drop its pointer before it is torn down.
        mSession->setProgressMonitor(nullptr);
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

    // Declared ahead of mCodec, which is given the addresses of both, so they are built before it
    // and destroyed after it.
    Catalogue mCatalogue;
    WriteLog mLog;
    TestCodec mCodec{&mCatalogue, 0};
    IVRASession* mSession = nullptr;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

TEST_F(FileWriteDescriptorTest, WritesEveryRowWithoutPaddingAndDescribesTheFrameInOrder)
{
    FileWriteDescriptor d(&mCodec);
    ASSERT_TRUE(d.setOutputFile(FileSpecifier::fromPath("/out/a.tst")));
    const RgbGrayModel gray;
    d.createImageFrame(gray, Size(13, 5));
    ASSERT_TRUE(d.isFrameValid());
    // Comparing the whole vector fails on a changed order or an extra call as well as on a missing
    // one.
    EXPECT_EQ(mLog.calls, (std::vector<std::string>{"kind", "dimensions", "dataTypeBits", "bpp"}));
    EXPECT_EQ(mLog.kind, 3);
    EXPECT_EQ(mLog.height, 5);
    EXPECT_EQ(mLog.width, 13);
    EXPECT_EQ(mLog.dataTypeBits, 8);
    int deleted = 0;
    // writeImage takes ownership of the provider: it is already deleted when the call returns,
    // while d still exists.
    EXPECT_EQ(d.writeImage(new CountingRows(Size(13, 5), gray, &deleted)), 42);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(mLog.rowBytes, 13); // not the padded 16
    ASSERT_EQ(mLog.rows.size(), 5u);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 13; ++k)
            ASSERT_EQ(mLog.rows[r][k], static_cast<unsigned char>(r * 3 + k));
    EXPECT_FALSE(mLog.stoppedEarly);
}

TEST_F(FileWriteDescriptorTest, RowBytesFollowTheDataType)
{
    const RgbModel rgb(0, 1);
    const BitonalModel bitonal;
    // Four bytes a pixel give 640 * 4 = 2560, whereas one-bit pixels are packed and rounded up to
    // whole bytes, so 10 pixels need 2.
    RowProviderToRowIterator wide(new CountingRows(Size(640, 1), rgb));
    EXPECT_EQ(wide.rowBytes(), 2560);
    RowProviderToRowIterator bits(new CountingRows(Size(10, 1), bitonal));
    EXPECT_EQ(bits.rowBytes(), 2);
    EXPECT_EQ(bits.width(), 10);
    EXPECT_EQ(bits.height(), 1);
}

TEST_F(FileWriteDescriptorTest, ImageOfAnotherDescriptorIsCopiedRowForRow)
{
    // Read a frame through a read descriptor and write it through the write descriptor.
    FrameSpec f;
    f.modelKind = 1;
    f.dataType = 3;
    f.bitsPerPixel = 32;
    f.width = 7;
    f.height = 4;
    // The catalogue is keyed by the UTF-16 path, so the key must come from the same path that the
    // read descriptor opens.
    mCatalogue.files[FileSpecifier::fromPath("/in/a.tst").path().toUtf16()] = {f};
    FileReadDescriptor source(FileSpecifier::fromPath("/in/a.tst"), &mCodec);
    FileWriteDescriptor d(&mCodec);
    ASSERT_TRUE(d.setOutputFile(FileSpecifier::fromPath("/out/b.tst")));
    d.createImageFrame(*source.dataModel(), source.dimensions());
    ASSERT_TRUE(d.isFrameValid());
    EXPECT_EQ(mLog.kind, 1);
    EXPECT_EQ(mLog.bpp, 32);
    EXPECT_EQ(mLog.dataTypeBits, 32);
    d.writeImage(source.createRowProvider());
    ASSERT_EQ(mLog.rows.size(), 4u);
    // Each row holds 7 * 4 = 28 bytes; the last one checked is pixel 6, byte 3, at index 6 * 4 + 3
    // = 27.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 7; ++c)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(mLog.rows[r][c * 4 + k], fwtest::storedByte(r, c, k));
}

TEST_F(FileWriteDescriptorTest, SmallPaletteReachesTheFrameAsEightBitsWithItsEntries)
{
    std::uint32_t entries[16];
    // Each byte of an entry gets a different multiple of i, so swapped channels would show. The
    // largest, 15 * 3 = 45, stays inside its byte. Entry 5 is 0x800F0A05.
    for (std::uint32_t i = 0; i < 16; ++i)
        entries[i] = 0x80000000u | (i * 3) << 16 | (i * 2) << 8 | i;
    const RgbPaletteModel palette(4, 16, entries);
    FileWriteDescriptor d(&mCodec);
    d.setOutputFile(FileSpecifier::fromPath("/out/p.tst"));
    d.createImageFrame(palette, Size(4, 4));
    EXPECT_EQ(mLog.kind, 2);
    EXPECT_EQ(mLog.bpp, 8);
    EXPECT_EQ(mLog.paletteSize, 16);
    // Three bytes an entry, 16 * 3 = 48: the top byte is dropped and the rest are stored lowest
    // first, so entry 5 starts at index 15 with 5, 10, 15.
    ASSERT_EQ(mLog.palette.size(), 48u);
    EXPECT_EQ(mLog.palette[3 * 5 + 0], 5);
    EXPECT_EQ(mLog.palette[3 * 5 + 1], 10);
    EXPECT_EQ(mLog.palette[3 * 5 + 2], 15);
}

TEST_F(FileWriteDescriptorTest, RefusedModelLeavesNoFrame)
{
    mCodec.refusesKind(4);
    FileWriteDescriptor d(&mCodec);
    d.setOutputFile(FileSpecifier::fromPath("/out/r.tst"));
    d.createImageFrame(RgbGrayModel(), Size(3, 3));
    EXPECT_TRUE(d.isFrameValid());
    // The bitonal model is kind 4, the refused one. The valid gray frame made just before must not
    // survive the refusal, or later calls would act on the wrong frame.
    d.createImageFrame(BitonalModel(), Size(3, 3));
    EXPECT_FALSE(d.isFrameValid());
    EXPECT_EQ(d.framePropertySet(), nullptr);
    EXPECT_FALSE(d.setFrameProperty(nullptr));
    int deleted = 0;
    // Ownership passes even when the call throws, so the caller must not delete the provider after
    // a failure.
    EXPECT_THROW(d.writeImage(new CountingRows(Size(3, 3), RgbGrayModel(), &deleted)), FileDescriptorException);
    EXPECT_EQ(deleted, 1);
}

TEST_F(FileWriteDescriptorTest, OutputFileMustBeANonEmptyPath)
{
    FileWriteDescriptor d(&mCodec);
    EXPECT_FALSE(d.setOutputFile(FileSpecifier()));
    EXPECT_FALSE(d.setOutputFile(FileSpecifier(StringBuffer::fromUtf8("/x"), FileSpecifier::kNoFile)));
    EXPECT_FALSE(d.setOutputFile(FileSpecifier(StringBuffer::fromUtf8("<r/>"), FileSpecifier::kXmlDescription)));
    EXPECT_TRUE(d.setOutputFile(FileSpecifier::fromPath("/out/first.tst")));
    // A refused specifier leaves the accepted one in place, which the comparison with first.tst
    // confirms.
    EXPECT_FALSE(d.setOutputFile(FileSpecifier(StringBuffer::fromUtf8("/x"), FileSpecifier::kNoFile)));
    FileSpecifier kept;
    d.rep()->fileSpecifier(kept);
    EXPECT_EQ(kept, FileSpecifier::fromPath("/out/first.tst"));

    TestCodec readOnly; // makes no write file
    FileWriteDescriptor none(&readOnly);
    EXPECT_FALSE(none.setOutputFile(FileSpecifier::fromPath("/out/x.tst")));
    // FAIL() returns from the test body, so a missing exception ends the test here and never
    // reaches the handler. Both failures below share code 4, so only the message tells them apart.
    try {
        none.createImageFrame(RgbGrayModel(), Size(2, 2));
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 4);
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "FileWriteDescriptorImp::createImageFrame **Output file or stream not valid**");
    }
    try {
        d.setOutputStream(nullptr);
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 4);
        EXPECT_EQ(e.getMessage().toUtf8(), "FileWriteDescriptorImp::setOutputStream **Codec not compatible**");
    }
}

TEST_F(FileWriteDescriptorTest, CopiedPropertiesStopAtTheFirstRefusalAndReset)
{
    FrameSpec f;
    f.properties = {std::make_shared<fwtest::KindProperty>(30, 1), std::make_shared<fwtest::KindProperty>(31, 2),
                    std::make_shared<fwtest::KindProperty>(30, 3)};
    mCatalogue.files[FileSpecifier::fromPath("/in/p.tst").path().toUtf16()] = {f};
    FileReadDescriptor source(FileSpecifier::fromPath("/in/p.tst"), &mCodec);
    FileWriteDescriptor d(&mCodec);
    d.setOutputFile(FileSpecifier::fromPath("/out/p.tst"));
    EXPECT_FALSE(d.copyProperties(source)) << "no frame yet";
    d.createImageFrame(RgbGrayModel(), Size(2, 2));

    // Kind 30 is accepted and 31 refused, so the copy fails on the second property. The single
    // reset must also undo the first, leaving no half-copied set.
    mLog.acceptedKinds = {30};
    EXPECT_FALSE(d.copyProperties(source));
    EXPECT_EQ(mLog.resets, 1);
    EXPECT_TRUE(mLog.heldKinds.empty()) << "the first property is back at its default";

    mLog.acceptedKinds = {30, 31};
    EXPECT_TRUE(d.copyProperties(source));
    // Properties keep their source order, and a repeated kind is copied again instead of being
    // merged.
    EXPECT_EQ(mLog.heldKinds, (std::vector<int>{30, 31, 30}));
}

// One row count with the start of the expected question list and its full length, which saves
// spelling out 90 values.
struct ProgressCase {
    std::int32_t rows;
    std::vector<int> firstQuestions;
    std::size_t questions;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class FileWriteDescriptorProgressTest : public FileWriteDescriptorTest,
                                        public testing::WithParamInterface<ProgressCase> {};

TEST_P(FileWriteDescriptorProgressTest, MonitorIsAskedEveryIntervalPlusOneRows)
{
    const ProgressCase& p = GetParam();
    Monitor monitor;
    mSession->setProgressMonitor(&monitor);
    FileWriteDescriptor d(&mCodec);
    d.setOutputFile(FileSpecifier::fromPath("/out/m.tst"));
    d.createImageFrame(RgbGrayModel(), Size(3, p.rows));
    d.writeImage(new CountingRows(Size(3, p.rows), RgbGrayModel()));
    EXPECT_EQ(mLog.rows.size(), static_cast<std::size_t>(p.rows));
    // Must be fatal: the range built next would run past the end of a shorter list.
    ASSERT_GE(monitor.asked.size(), p.firstQuestions.size());
    EXPECT_EQ(std::vector<int>(monitor.asked.begin(), monitor.asked.begin() + p.firstQuestions.size()),
              p.firstQuestions);
    EXPECT_EQ(monitor.asked.size(), p.questions);
    // With no questions the monitor's total keeps its initial 0, which would not match the row
    // count.
    if (p.questions > 0) {
        EXPECT_EQ(monitor.total, p.rows);
    }
}

// Questions fall on multiples of the step that lie below the row count. The step is 2 for 50 rows,
// giving 2 to 48 or 24 questions, and 11 for 1000 rows, giving 11 to 990 or 90. A single row ends
// before the first question.
INSTANTIATE_TEST_SUITE_P(Intervals, FileWriteDescriptorProgressTest,
                         testing::Values(ProgressCase{50, {2, 4, 6}, 24}, ProgressCase{1000, {11, 22, 33}, 90},
                                         ProgressCase{100, {2, 4}, 49}, ProgressCase{1, {}, 0}));

TEST_F(FileWriteDescriptorTest, WriterStopsWhenTheMonitorSaysSo)
{
    // Answers true at 2 and 4, then false at 6 because 6 < 6 fails.
    Monitor monitor(6);
    mSession->setProgressMonitor(&monitor);
    FileWriteDescriptor d(&mCodec);
    d.setOutputFile(FileSpecifier::fromPath("/out/stop.tst"));
    d.createImageFrame(RgbGrayModel(), Size(3, 50));
    int deleted = 0;
    // The pointer dangles once writeImage returns, so the checks read only the log, the monitor
    // and the outside counter.
    auto* counted = new CountingRows(Size(3, 50), RgbGrayModel(), &deleted);
    d.writeImage(counted);
    EXPECT_TRUE(mLog.stoppedEarly);
    EXPECT_EQ(monitor.asked, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(mLog.rows.size(), 6u); // rows 0 to 5 were written; row 6 was refused
    EXPECT_EQ(deleted, 1);
}

TEST_F(FileWriteDescriptorTest, StreamOutputMakesTheStreamingWriteFile)
{
    // The fixture's own codec rejects streams, so this test needs a streaming one, connected to
    // the same catalogue and log.
    fwtest::StreamingTestCodec codec(&mCatalogue, {}, &mLog);
    fwtest::NullStream stream;
    FileWriteDescriptor d(&codec);
    d.setOutputStream(&stream);
    EXPECT_EQ(codec.streamsWritten, 1);
    d.createImageFrame(RgbGrayModel(), Size(5, 2));
    ASSERT_TRUE(d.isFrameValid());
    d.writeImage(new CountingRows(Size(5, 2), RgbGrayModel()));
    EXPECT_EQ(mLog.rows.size(), 2u);
}

} // namespace
