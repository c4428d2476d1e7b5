// Paste, blend and clear on tiled and static images, against plain per-pixel references.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "ImageOperationsSupport.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageContext.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"

using namespace Ivra;
using namespace ImageOps;

namespace {

// A destination of either kind holding a picture, read back whole.
class Destination {
public:
    // Both kinds start with the same pixels; tileClass matters to the tiled kind only. The static
    // kind is built over mBuffer, which lets gapsUntouched look at the raw bytes behind the image.
    Destination(bool tiled, const Picture& start, DataModel& model, int tileClass) : mBits(start.bits)
    {
        if (tiled) {
            auto* image = new TiledImage();
            // Handing the image to mRep before construct means it is freed even if construct
            // throws.
            mRep.reset(image);
            image->construct(new PictureRows(start, model), 0, tileClass);
        } else {
            // A stride that is not a multiple of 8 (no direct rows) with a gap after each row.
            mStride = static_cast<int>(start.rowBytes) + 12;
            // rowBytes is a multiple of 8, so adding 12 leaves a stride of 4 mod 8: 150 RGBA
            // pixels give 600 + 12 = 612. The filler 0xEE is the value gapsUntouched looks for
            // later.
            mBuffer.assign(static_cast<std::size_t>(mStride) * start.height, 0xEE);
            for (int y = 0; y < start.height; ++y)
                std::memcpy(mBuffer.data() + std::int64_t{y} * mStride, start.row(y),
                            static_cast<std::size_t>((std::int64_t{start.bits} * start.width + 7) / 8));
            auto* image = new StaticImage();
            mRep.reset(image);
            image->construct(mBuffer.data(), static_cast<int>(mBuffer.size()), mStride, Size(start.width, start.height),
                             model);
        }
    }
    ImageRep& rep() { return *mRep; }
    Picture read() { return drain(mRep->read(mRep->size(), Offset(0, 0)), mBits); }
    // The gap after each row of a static buffer is never written.
    bool gapsUntouched() const
    {
        if (mStride == 0)
            return true;
        // The gap begins after the last byte that holds any pixel: 600 one-bit pixels use 75
        // bytes. Spare bits inside a partly used last byte are not checked.
        const std::int64_t used = (std::int64_t{mBits} * mRep->size().width + 7) / 8;
        for (int y = 0; y < mRep->size().height; ++y)
            for (std::int64_t b = used; b < mStride; ++b)
                if (mBuffer[static_cast<std::size_t>(y * std::int64_t{mStride} + b)] != 0xEE)
                    return false;
        return true;
    }

private:
    std::unique_ptr<ImageRep> mRep;
    std::vector<unsigned char> mBuffer;
    int mStride = 0;
    int mBits;
};

// RGBA pixels, every seventh one fully transparent with a colour that is not zero.
Picture rgbaSource(int w, int h, std::uint32_t seed)
{
    Picture p = Picture::random(w, h, 32, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = p.row(y) + x * 4;
            // Every pixel that is not picked gets alpha 1 to 255, never 0, because the modulo
            // gives 0 to 254: a random 255 becomes 1 and 254 becomes 255. Transparency thus
            // depends on position alone.
            px[3] = (x + 3 * y) % 7 == 0 ? 0 : static_cast<unsigned char>(1 + px[3] % 255);
            // Keeps a colour byte nonzero under alpha 0, so a transparent pixel is never four zero
            // bytes and an opaque paste of it leaves something to compare.
            if (px[3] == 0 && px[0] == 0)
                px[0] = 9;
        }
    return p;
}

// Weights source and destination by opacity and cuts each share to a whole number before adding.
// For s = 200, d = 100 and opacity 100 the shares are 78.4 and 60.8, giving 78 + 60 = 138, while
// cutting only the sum would give 139. Simplifying the arithmetic can therefore move results by
// one.
unsigned char blendChannel(unsigned char s, unsigned char d, int opacity)
{
    const double ta = (s / 255.0) * (opacity / 255.0) * 255.0;
    const double tb = (d / 255.0) * ((255 - opacity) / 255.0) * 255.0;
    return static_cast<unsigned char>(std::min(255, static_cast<int>(ta) + static_cast<int>(tb)));
}

enum class Op { Paste, PasteTransparent, Blend, BlendTransparent };

// The plain reference: each source pixel whose destination lies inside the image.
Picture reference(Picture image, const Picture& source, Offset at, Op op, int opacity)
{
    // image is a by-value copy, so the caller's start picture stays unchanged. Both pictures must
    // have 4-byte pixels, as the pointer steps below assume.
    for (int i = 0; i < source.height; ++i)
        for (int j = 0; j < source.width; ++j) {
            const int x = at.x + j;
            const int y = at.y + i;
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            const unsigned char* s = source.row(i) + j * 4;
            unsigned char* d = image.row(y) + x * 4;
            const bool transparentPixel = s[3] == 0;
            switch (op) {
            case Op::Paste: std::memcpy(d, s, 4); break;
            case Op::PasteTransparent:
                if (!transparentPixel)
                    std::memcpy(d, s, 4);
                break;
            case Op::Blend:
            case Op::BlendTransparent:
                if (op == Op::BlendTransparent && transparentPixel)
                    break;
                // Only the three colour bytes are blended; the destination keeps its own alpha
                // byte. Plain Blend treats a source pixel with alpha 0 like any other.
                for (int k = 0; k < 3; ++k)
                    d[k] = blendChannel(s[k], d[k], opacity);
                break;
            }
        }
    return image;
}

// image kind (tiled), operation, placement of a 70 x 50 source in a 150 x 100 image
using PasteCase = std::tuple<bool, Op, Offset>;

class ImagePasteTest : public SessionTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(ImagePasteTest, MatchesThePlainReferenceAtAnyOffset)
{
    const auto [tiled, op, at] = GetParam();
    RgbModel model;
    const Picture start = rgbaSource(150, 100, 1u);
    const Picture source = rgbaSource(70, 50, 2u);
    Destination destination(tiled, start, model, 0);
    int deletions = 0;
    auto* rows = new PictureRows(source, model, &deletions);
    const bool modifiedBefore = destination.rep().isModified();
    switch (op) {
    case Op::Paste: destination.rep().paste(rows, at, false); break;
    case Op::PasteTransparent: destination.rep().paste(rows, at, true); break;
    case Op::Blend: destination.rep().blend(rows, at, 100, false); break;
    case Op::BlendTransparent: destination.rep().blend(rows, at, 200, true); break;
    }
    // Checked before the read, which shows that the operation itself deletes the rows, even when
    // the placement misses the image and nothing is written.
    EXPECT_EQ(deletions, 1);
    // Must match the opacities passed in the switch above; the two paste operations ignore it.
    const int opacity = op == Op::Blend ? 100 : 200;
    EXPECT_TRUE(samePixels(destination.read(), reference(start, source, at, op, opacity)));
    EXPECT_TRUE(destination.gapsUntouched());
    // Strict comparisons make edges that merely meet count as a miss: at x = -70 the source ends
    // at 0 and touches nothing, while (-69, -49) leaves exactly one pixel, source (69, 49) on
    // image (0, 0).
    const bool touches = at.x < 150 && at.y < 100 && at.x + 70 > 0 && at.y + 50 > 0;
    EXPECT_EQ(destination.rep().isModified(), modifiedBefore || (tiled && touches));
}

// In order: two that fit whole, four clipped at a different corner each (120, 80 leaves 30 x 20
// pixels), three that miss the image, and one with a single pixel of overlap.
const Offset kPlacements[] = {{0, 0},     {30, 25}, {-10, -20}, {120, 80},  {-60, 70},
                              {100, -45}, {-70, 0}, {150, 10},  {200, 200}, {-69, -49}};

INSTANTIATE_TEST_SUITE_P(BothKinds, ImagePasteTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Op::Paste, Op::PasteTransparent, Op::Blend,
                                                              Op::BlendTransparent),
                                            ::testing::ValuesIn(kPlacements)));

class ImageWriteTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImageWriteTest, ClearMakesEveryPixelTheClearColour)
{
    RgbModel model;
    const Picture start = rgbaSource(150, 100, 4u);
    Destination destination(GetParam(), start, model, 0);
    PixelValue colour(9);
    // The colour reads back low byte first, so 0x11223344 is expected as the bytes 44, 33, 22, 11.
    colour.set<std::uint32_t>(0x11223344u);
    destination.rep().setClearColor(colour);
    destination.rep().clear();
    const Picture got = destination.read();
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            ASSERT_EQ(got.pixel(x, y), (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11})) << x << "," << y;
    EXPECT_TRUE(destination.gapsUntouched());
    EXPECT_EQ(destination.rep().isModified(), GetParam());
}

TEST_P(ImageWriteTest, TransparentGrayLevelsAreKeptOut)
{
    RgbGrayModel model;
    // Gray levels 3 and 7 get alpha 0, which makes a transparent paste skip them. The image is
    // built with an opaque model and switched to this one later. Random start pixels may hold
    // those levels too, and they stay.
    model.setAlphaOf(3, 0);
    model.setAlphaOf(7, 0);
    RgbGrayModel opaque;
    Picture start = Picture::random(150, 140, 8, 6u);
    Picture source = Picture::random(60, 150, 8, 7u);
    // Plants the transparent levels on every fourth diagonal, 3 in odd columns and 7 in even ones,
    // so both are present whatever the random data holds.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            if ((x + y) % 4 == 0)
                source.row(y)[x] = (x % 2) ? 3 : 7;
    Destination destination(GetParam(), start, opaque, 1);
    destination.rep().setDataModel(model);
    destination.rep().paste(new PictureRows(source, model), Offset(-5, 10), true);
    Picture want = start;
    for (int i = 0; i < source.height; ++i)
        for (int j = 0; j < source.width; ++j) {
            const int x = j - 5;
            const int y = i + 10;
            const unsigned char v = source.row(i)[j];
            // The bounds left out can't be crossed: y starts at 10 and x ends at 54 in an image
            // 150 wide. The first five source columns and the rows from i = 130 on are clipped.
            if (x >= 0 && y < want.height && v != 3 && v != 7)
                want.row(y)[x] = v;
        }
    EXPECT_TRUE(samePixels(destination.read(), want));
}

// The offset 490 is 61 bytes and 2 bits, so source bits have to be shifted within bytes. Rows from
// i = 20 on fall below the 40-row image and are clipped.
TEST_P(ImageWriteTest, BitonalTransparencyDependsOnTheImageKind)
{
    BitonalModel model;
    Picture start = Picture::random(600, 40, 1, 8u);
    Picture source = Picture::random(100, 30, 1, 9u);
    Destination destination(GetParam(), start, model, 3);
    destination.rep().paste(new PictureRows(source, model), Offset(490, 20), true);
    Picture want = start;
    for (int i = 0; i < source.height; ++i)
        for (int j = 0; j < source.width; ++j) {
            const int x = 490 + j;
            const int y = 20 + i;
            if (x >= want.width || y >= want.height)
                continue;
            const unsigned char bit = source.pixel(j, i)[0];
            // A tiled image keeps 0 bits out; a static image pastes bitonal rows opaquely.
            if (!GetParam() || bit)
                want.setPixel(x, y, {bit});
        }
    EXPECT_TRUE(samePixels(destination.read(), want));
}

// With a 24-bit model alpha plays no part: even with transparency requested, pixels whose fourth
// byte is 0 are copied, and all four bytes arrive. The reference is therefore plain Paste, which
// ignores its opacity of 0.
TEST_P(ImageWriteTest, TwentyFourBitRowsPasteOpaquely)
{
    RgbModel image;
    RgbModel rgb24(24);
    const Picture start = rgbaSource(80, 70, 10u);
    Picture source = rgbaSource(30, 20, 11u);
    Destination destination(GetParam(), start, image, 0);
    destination.rep().setDataModel(rgb24);
    destination.rep().paste(new PictureRows(source, rgb24), Offset(5, 5), true);
    EXPECT_TRUE(samePixels(destination.read(), reference(start, source, Offset(5, 5), Op::Paste, 0)));
}

TEST_P(ImageWriteTest, BlendNeedsAnRgbImage)
{
    RgbGrayModel model;
    const Picture start = Picture::random(20, 20, 8, 12u);
    Destination destination(GetParam(), start, model, 1);
    int deletions = 0;
    try {
        destination.rep().blend(new PictureRows(start, model, &deletions), Offset(0, 0), 10, false);
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 3);
        // The exact text is pinned: blend messages have a single colon, the paste messages in the
        // next test have two.
        EXPECT_STREQ(e.what(), GetParam() ? "TiledImage:blend" : "StaticImage:blend");
    }
    // The rows are deleted although blend throws, so a caller must not free them again.
    EXPECT_EQ(deletions, 1);
}

TEST_P(ImageWriteTest, UnconvertibleRowsAreRefusedAndDeleted)
{
    RgbModel model;
    DataModel plain(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit);
    const Picture start = rgbaSource(20, 20, 13u);
    Destination destination(GetParam(), start, model, 0);
    int deletions = 0;
    try {
        destination.rep().paste(new PictureRows(Picture(5, 5, 8), plain, &deletions), Offset(0, 0), false);
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 1);
        EXPECT_STREQ(e.what(), GetParam() ? "TiledImage::paste" : "StaticImage::paste");
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(samePixels(destination.read(), start));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ImageWriteTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tiled" : "Static"; });

class TiledImageOperationsTest : public SessionTest {};

TEST_F(TiledImageOperationsTest, SetClearColourRecoloursOnlyBlankTiles)
{
    RgbGrayModel model;
    PixelValue clear(7);
    clear.value[0] = 10;
    TiledImage image;
    image.construct(Size(300, 130), model, clear, 1);
    Picture patch(20, 20, 8);
    std::fill(patch.bytes.begin(), patch.bytes.end(), 200);
    // Pasting at the origin writes the first tile, and its pixels outside the patch take the clear
    // colour in force at that moment, 10. The later change to 99 reaches only tiles never written.
    image.paste(new PictureRows(patch, model), Offset(0, 0), false);
    clear.value[0] = 99;
    image.setClearColor(clear);
    const Picture got = drain(image.read(Size(300, 130), Offset(0, 0)), 8);
    EXPECT_EQ(got.row(0)[0], 200);
    EXPECT_EQ(got.row(25)[25], 10); // written tile, outside the patch
    EXPECT_EQ(got.row(0)[200], 99); // blank tile
    EXPECT_EQ(got.row(129)[0], 99);
    try {
        // This gray image takes clear values made with 7, as above; one made with 9, as the RGB
        // test uses, is refused with code 4.
        image.setClearColor(PixelValue(9));
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 4);
    }
}

TEST_F(TiledImageOperationsTest, TileLockingSwitchesUnlessFrozen)
{
    RgbGrayModel model;
    TiledImage normal;
    normal.construct(Size(10, 10), model, PixelValue(7), 5);
    // The result tells whether locking is now disabled, the opposite of tileLocking().
    EXPECT_TRUE(normal.disableTileLocking(true));
    EXPECT_FALSE(normal.tileLocking());
    EXPECT_FALSE(normal.disableTileLocking(false));
    EXPECT_TRUE(normal.tileLocking());
    TiledImage unlocked;
    unlocked.constructUnlocked(Size(10, 10), model, PixelValue(7), 5);
    EXPECT_TRUE(unlocked.disableTileLocking(true));
    // An image built with constructUnlocked stays disabled even when asked to lock again.
    EXPECT_TRUE(unlocked.disableTileLocking(false));
}

TEST_F(TiledImageOperationsTest, OrientedAndColumnPastesClipToTheImage)
{
    RgbGrayModel model;
    // Unequal sides make a swapped width and height show up.
    const Picture source = Picture::random(90, 40, 8, 21u);
    for (int orientation = 0; orientation < 8; ++orientation) {
        for (const Offset at : {Offset(-15, -7), Offset(20, 30), Offset(100, 100), Offset(0, 0)}) {
            TiledImage image;
            const Picture start = Picture::random(110, 120, 8, 22u);
            image.construct(new PictureRows(start, model), 0, 1);
            image.pasteOriented(new PictureRows(source, model), at, orientation);
            // The region the rows cover is (w, h) for orientations 0 to 3 and (h, w) after.
            const bool columns = orientation >= 4;
            const int rw = columns ? source.height : source.width;
            const int rh = columns ? source.width : source.height;
            Picture want = start;
            const Picture placed = orientedReference(source, 0, 0, source.width, source.height, 0);
            // Reading the covered region in the same order gives the source back; build it
            // by writing source pixels where reading order k finds them.
            for (int i = 0; i < source.height; ++i)
                for (int j = 0; j < source.width; ++j) {
                    // Orientation 6 puts source (0, 0) at x = 0, y = rh - 1 = 89 and runs upward;
                    // orientation 5 puts it at x = rw - 1 = 39, y = 0 and runs down. The offset is
                    // added afterwards, so mirroring stays within the region.
                    int x = 0, y = 0;
                    switch (orientation) {
                    case 0:
                        x = j;
                        y = i;
                        break;
                    case 1:
                        x = rw - 1 - j;
                        y = i;
                        break;
                    case 2:
                        x = j;
                        y = rh - 1 - i;
                        break;
                    case 3:
                        x = rw - 1 - j;
                        y = rh - 1 - i;
                        break;
                    case 4:
                        x = i;
                        y = j;
                        break;
                    case 5:
                        x = rw - 1 - i;
                        y = j;
                        break;
                    case 6:
                        x = i;
                        y = rh - 1 - j;
                        break;
                    default:
                        x = rw - 1 - i;
                        y = rh - 1 - j;
                        break;
                    }
                    x += at.x;
                    y += at.y;
                    // The region is mirrored whole and clipped after, so clipping doesn't shift
                    // the pixels that remain.
                    if (x >= 0 && y >= 0 && x < want.width && y < want.height)
                        want.row(y)[x] = placed.row(i)[j];
                }
            ASSERT_TRUE(samePixels(drain(image.read(image.size(), Offset(0, 0)), 8), want))
                << "orientation " << orientation << " at " << at.x << "," << at.y;
            if (orientation == 6) {
                // Column pastes write provider row i into column x + i, filled from the bottom.
                TiledImage columns;
                columns.construct(new PictureRows(start, model), 0, 1);
                columns.pasteColumns(new PictureRows(source, model), at);
                ASSERT_TRUE(samePixels(drain(columns.read(columns.size(), Offset(0, 0)), 8), want))
                    << "columns at " << at.x << "," << at.y;
            }
        }
    }
}

TEST_F(TiledImageOperationsTest, CreateContextRefusesRegionsOutsideTheImage)
{
    RgbGrayModel model;
    TiledImage image;
    image.construct(Size(50, 40), model, PixelValue(7), 5);
    // One past the last column, a zero width, a width one too large and a negative row: each
    // breaks a single bound.
    for (const auto& [size, origin] : {std::pair{Size(1, 1), Offset(50, 0)}, std::pair{Size(0, 3), Offset(0, 0)},
                                       std::pair{Size(51, 1), Offset(0, 0)}, std::pair{Size(1, 1), Offset(0, -1)}}) {
        try {
            delete image.createContext(1, size, origin, 4);
            ADD_FAILURE() << "no exception";
        } catch (const ImageException& e) {
            EXPECT_EQ(e.getErrorCode(), 0);
            EXPECT_STREQ(e.what(), "Image::createContext: Region Out Of Bounds");
        }
    }
}

} // namespace
