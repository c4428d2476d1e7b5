/*
 * Checks how a session treats live images: which settings they lock, and whether they stay
 * readable once their source file is released. Each test gets a fresh session built on the
 * counting run-time. The session is destroyed before the previous run-time factory is put back.
 */
#include "codecs/framework/session/IVRASession.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/CountingRunTime.h"
#include "codecs/framework/support/TestCodec.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/rows/RowProviderInterface.h"

namespace {

using namespace Ivra;

class IVRASessionImagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Removes any session left by an earlier test, so that the one created below is made with
        // the counting factory in place.
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&sessiontest::CountingRunTime::create);
        mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
    }
    void TearDown() override
    {
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

    // Not owned through this pointer: destroySession() ends the session.
    IVRASession* mSession = nullptr;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

TEST_F(IVRASessionImagesTest, ImageLoadModeIsFixedWhileAnImageLives)
{
    RgbGrayModel gray;
    {
        // The inner scope ends this image's life, which is what brings the count back to 0 and
        // unlocks the setting.
        Image image(Size(4, 4), gray, PixelValue(gray.pixelType()), 5);
        EXPECT_EQ(mSession->imageCount(), 1);
        // Caught by hand instead of with EXPECT_THROW because the error code and message are
        // checked too.
        try {
            mSession->setImageLoadMode(2);
            FAIL() << "no exception";
        } catch (const IVRASettingsException& e) {
            EXPECT_EQ(e.getErrorCode(), 0);
            EXPECT_EQ(e.getMessage().toUtf8(), "Must be called before loading any images");
        }
        // A refused change must leave the old mode in place.
        EXPECT_EQ(mSession->imageLoadMode(), 0);
    }
    EXPECT_EQ(mSession->imageCount(), 0);
    mSession->setImageLoadMode(2);
    EXPECT_EQ(mSession->imageLoadMode(), 2);
}

TEST_F(IVRASessionImagesTest, ReleasedSourceLeavesTheImageReadable)
{
    fwtest::Catalogue catalogue;
    fwtest::FrameSpec frame;
    frame.width = 20;
    frame.height = 10;
    const FileSpecifier path = FileSpecifier::fromPath("/img/src.tst");
    catalogue.files[path.path().toUtf16()] = {frame};
    fwtest::TestCodec codec(&catalogue, 0);
    mSession->registerFormatCodec(&codec);

    FileReadDescriptor descriptor(path);
    // Two images come from one descriptor but only the first is passed to releaseSourceFile(), so
    // the loop below also covers an image that merely shares the source.
    Image first(descriptor, 5);
    Image second(descriptor, 5);
    descriptor.close();
    mSession->releaseSourceFile(first);
    catalogue.files.clear(); // the file is gone: nothing may read it again

    for (Image* image : {&first, &second}) {
        // The caller owns the row provider that read() returns.
        std::unique_ptr<RowProviderInterface> rows((*image)->read(Size(20, 10), Offset(0, 0)));
        ASSERT_NE(rows, nullptr);
        DataBuffer row(rows->getRowBytes());
        for (int r = 0; r < 10; ++r) {
            rows->getNextRow(row);
            for (int c = 0; c < 20; ++c)
                ASSERT_EQ(row.data()[c], fwtest::storedByte(r, c, 0)) << r << "," << c;
        }
    }

    // A static image over caller memory has no source; releasing it changes nothing.
    std::vector<unsigned char> pixels(8 * 2, 9);
    RgbGrayModel gray;
    // The 16 bytes hold two rows of eight gray pixels. The vector keeps owning them, so the byte
    // checked after the release must still be 9.
    Image fixed(pixels.data(), 16, 8, Size(8, 2), gray);
    mSession->releaseSourceFile(fixed);
    EXPECT_EQ(pixels[5], 9);
}

} // namespace
