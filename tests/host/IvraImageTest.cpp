/*
 * Tests how an image wraps a texture: the conversion to red-first pixels, the sharing of
 * references, the checks on pasting, and which object does the saving. Textures are made in memory
 * with known bytes, and their reference and save counters show what the image did with them.
 */
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/IvraImage.h"
#include "host/IvraImageHandler.h"

using namespace Pelk::Devices;

TEST(IvraImageTest, TextureCopyIsRedFirstAndTheTextureUnchanged)
{
    IvraImageHandler handler(Pelk::Objects::KString(u"/tmp"), 0);
    const std::vector<unsigned char> bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryTexture* texture = MemoryTexture::Create(2, 1, FormatB8G8R8A8, bgra.data(), 8);
    {
        IvraImage image(texture);
        // One reference is the test's own from Create, the other the image's.
        EXPECT_EQ(texture->References(), 2);
        EXPECT_EQ(image.Format(), FormatR8G8B8A8);
        ASSERT_TRUE(image.hasImage());
        EXPECT_EQ((std::vector<unsigned char>(image.pixels(), image.pixels() + 8)),
                  (std::vector<unsigned char>{3, 2, 1, 4, 7, 6, 5, 8}));
        EXPECT_EQ((std::vector<unsigned char>(texture->Pixels(), texture->Pixels() + 8)), bgra);
        IvraImage copy(image);
        // A copy shares the pixel buffer but takes its own reference to the texture.
        EXPECT_EQ(copy.pixels(), image.pixels());
        EXPECT_EQ(texture->References(), 3);
        ImageDescription d;
        EXPECT_EQ(image.RowData(d), nullptr);
    }
    // Both images are gone, so just the test's reference is left to release.
    EXPECT_EQ(texture->References(), 1);
    texture->Release();
}

TEST(IvraImageTest, PasteChecksItsParameters)
{
    IvraImageHandler handler(Pelk::Objects::KString(u"/tmp"), 0);
    HostTest::ReportCapture reports;
    IvraImage big(8, 8, FormatR8G8B8A8);
    IvraImage small(4, 4, FormatR8G8B8A8);
    IvraImage gray(4, 4, FormatL8);
    ASSERT_TRUE(big.hasImage());
    // A 4 wide block placed at 6 would end at 10, beyond the 8 pixels of the target.
    EXPECT_FALSE(big.Paste(&small, 0, 0, 4, 4, 6, 0));
    // The block fits here; the differing pixel format is what gets refused.
    EXPECT_FALSE(big.Paste(&gray, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(reports.errors(), (std::vector<std::u16string>{u"Invalid parameter", u"Invalid parameter"}));
    // Ends exactly at 4 + 4 = 8, the largest offset that still fits.
    EXPECT_TRUE(big.Paste(&small, 0, 0, 4, 4, 4, 4));
    EXPECT_FALSE(big.Paste(nullptr, 0, 0, 1, 1, 0, 0));
}

TEST(IvraImageTest, SaveUsesTheTextureUntilSomethingIsPasted)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ivra-image-save";
    std::filesystem::create_directories(dir);
    IvraImageHandler handler(Pelk::Objects::KString(u"/tmp"), 0);
    // The handler is a local registered globally, so it is unregistered below before it goes out
    // of scope.
    Sys::SetImageHandler(&handler);
    std::vector<unsigned char> px(4 * 4 * 4, 200);
    MemoryTexture* texture = MemoryTexture::Create(4, 4, FormatR8G8B8A8, px.data(), 16);
    {
        IvraImage image(texture);
        const Pelk::Objects::KString out((dir / "a.bmp").u16string().c_str());
        EXPECT_TRUE(image.Save(out));
        EXPECT_EQ(texture->SaveCount(), 1);
        IvraImage other(4, 4, FormatR8G8B8A8);
        ASSERT_TRUE(image.Paste(&other, 0, 0, 2, 2, 0, 0));
        EXPECT_TRUE(image.Save(out));
        // The count stays at 1 although the save succeeds: after a paste the texture no longer
        // holds the image's pixels, so it isn't asked to save.
        EXPECT_EQ(texture->SaveCount(), 1);
    }
    texture->Release();
    Sys::SetImageHandler(nullptr);
    HostTest::ReportCapture reports;
    // The cast selects the constructor that takes a texture.
    IvraImage none(static_cast<ASimpleTexture*>(nullptr));
    EXPECT_FALSE(none.Save(Pelk::Objects::KString(u"/tmp/x.bmp")));
    EXPECT_EQ(reports.warnings(), std::vector<std::u16string>{u"Invalid image"});
    std::filesystem::remove_all(dir);
}
