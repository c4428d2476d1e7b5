/*
 * Builds tiled images from a file descriptor served by a test codec and checks which paging system
 * holds the pixels and whether the descriptor is kept. The fixture starts a session before each
 * test and registers frames in a catalogue that the codec reads through a pointer. Each image is
 * then read back tile by tile and compared with the bytes the codec is known to store.
 */
#include <gtest/gtest.h>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "ImagesTestSupport.h"
#include "../../codecs/framework/support/TestCodec.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

class TiledImageDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }

    // The frame goes into the catalogue before the descriptor is made, because the codec finds it
    // there. Opening the same path again replaces the entry, which lets a loop reuse one path.
    FileReadDescriptor open(const char* path, fwtest::FrameSpec frame)
    {
        catalogue.files[AsciiStringBuffer(path).toUtf16()] = {frame};
        return FileReadDescriptor(FileSpecifier::fromPath(path), &codec);
    }
    static void expectStoredPixels(TiledImage& image)
    {
        const Raster r = readTiles(image);
        for (std::int32_t y = 0; y < image.size().height; y += 3)
            for (std::int32_t x = 0; x < image.size().width; x += 5)
                ASSERT_EQ(r.row(y)[x], fwtest::storedByte(y, x, 0)) << x << ", " << y;
    }

    SessionFixture fixture;
    fwtest::Catalogue catalogue;
    // Holds the address of the catalogue, so it must stay declared after it: members are destroyed
    // in reverse order.
    fwtest::TestCodec codec{&catalogue, 0};
};

fwtest::FrameSpec grayFrame(std::int32_t width, std::int32_t height)
{
    fwtest::FrameSpec f;
    f.width = width;
    f.height = height;
    return f;
}

TEST_F(TiledImageDescriptorTest, SmallFrameIsDecodedAtOnceAndTheCopyFollowsTheKeepOpenMode)
{
    struct Case {
        int keepOpen;
        bool plainFrames; // frames without sub-sampled reads
        bool kept;
    };
    // Mode 0 drops the descriptor, while mode 1 keeps it with or without plain frames.
    for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{2, false, true}, Case{2, true, false},
                         Case{1, true, true}}) {
        SCOPED_TRACE(c.keepOpen);
        SCOPED_TRACE(c.plainFrames);
        fixture.session->setKeepFileOpenMode(c.keepOpen);
        codec.plainFrames(c.plainFrames);
        FileReadDescriptor descriptor = open("/images/small.tst", grayFrame(300, 200));
        Image image(descriptor, 5);
        auto* tiled = dynamic_cast<TiledImage*>(image.rep());
        ASSERT_NE(tiled, nullptr);
        EXPECT_EQ(tiled->size(), Size(300, 200));
        PagingSystemInterface* system = nullptr;
        PageSetHandle set = kNullPageSetHandle;
        tiled->pagingInfo(system, set);
        EXPECT_EQ(system, fixture.session->pagingSystem());
        expectStoredPixels(*tiled);
        // Mode 2 keeps the copy only for a frame offering sub-sampled reads.
        EXPECT_EQ(image->sourceDescriptor() != nullptr, c.kept);
    }
}

TEST_F(TiledImageDescriptorTest, LargeFrameWithRandomRowsIsDelayLoaded)
{
    // 1100 x 1000 is 1100000 pixels, above the 1048576 limit for delay loading; the 300 x 200
    // frame has 60000.
    FileReadDescriptor descriptor = open("/images/large.tst", grayFrame(1100, 1000));
    TiledImage image;
    image.construct(descriptor, 5);
    PagingSystemInterface* system = nullptr;
    PageSetHandle set = kNullPageSetHandle;
    image.pagingInfo(system, set);
    EXPECT_EQ(system, fixture.session->delayLoadPagingSystem());
    EXPECT_FALSE(image.isModified());
    expectStoredPixels(image);
    ASSERT_NE(image.sourceDescriptor(), nullptr);

    // A copy of the image shares its tiles and has a reader of its own.
    TiledImage copy;
    copy.construct(image);
    EXPECT_NE(copy.sourceDescriptor(), nullptr);
    EXPECT_NE(copy.sourceDescriptor(), image.sourceDescriptor());
    expectStoredPixels(copy);
}

} // namespace
