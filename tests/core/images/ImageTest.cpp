/*
 * Checks how Image handles enter and leave the session's registry and how a handle without a
 * constructed image fails. Each test runs in a fresh session from SessionFixture, so the expected
 * counts start at zero. Constructing a handle registers its rep, destroying it removes the entry,
 * and a failed construction leaves none.
 */
#include <gtest/gtest.h>

#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/models/RgbModel.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

TEST_F(ImageTest, HandlesRegisterUnderDistinctIdsAndUnregisterWhenDestroyed)
{
    RgbModel rgb(32);
    {
        Image a(Size(10, 10), rgb, PixelValue(rgb.pixelType()), 5);
        Image b(new PatternRows(Size(20, 5), new RgbModel(32)), 0, 5);
        EXPECT_EQ(fixture.session->imageCount(), 2);
        auto* ia = dynamic_cast<ImageImp*>(a.rep());
        auto* ib = dynamic_cast<ImageImp*>(b.rep());
        ASSERT_TRUE(ia && ib);
        EXPECT_NE(ia->id(), ib->id());
        EXPECT_EQ(fixture.session->image(0), a.rep());
        EXPECT_EQ(b->size(), Size(20, 5));
        // isSameImage answers false even when a is compared with its own rep.
        EXPECT_FALSE(a->isSameImage(*a.rep()));
        EXPECT_FALSE(a->isSameImage(*b.rep()));
    }
    EXPECT_EQ(fixture.session->imageCount(), 0);
}

TEST_F(ImageTest, FailedConstructionRegistersNothing)
{
    RgbModel rgb(32);
    // A zero width or a zero height alone is enough to refuse construction.
    EXPECT_THROW(Image(Size(0, 10), rgb, PixelValue(rgb.pixelType()), 5), ImageConstructionException);
    EXPECT_THROW(Image(new PatternRows(Size(10, 0), new RgbModel(32)), 0, 5), ImageConstructionException);
    EXPECT_EQ(fixture.session->imageCount(), 0);
}

TEST_F(ImageTest, PasteIntoANonConstructedImageThrowsBeforeTouchingTheRows)
{
    Image empty(new NullImageImp());
    // The rows live on the stack, so paste must throw before it takes ownership; deleting them
    // would be undefined behaviour.
    PatternRows rows(Size(4, 4), new RgbModel(32));
    try {
        empty.paste(&rows, Offset(0, 0), false);
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 5);
        EXPECT_EQ(e.getMessage().toUtf8(), "Attempted access of a non-constructed image");
    }
    EXPECT_EQ(rows.getRowsRemaining(), 4);
}

} // namespace
