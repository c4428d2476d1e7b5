/*
 * Checks the fixed answers of GeospotFormatCodec and its place among the built-in codecs, without
 * opening an image. One test questions a freshly made codec; the other walks FormatCodecTable and
 * compares positions, so a change to the table's order can fail it. The tests share no state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/pict/PictFormatCodec.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"
#include "core/base/StringBuffer.h"

namespace {

std::string text(const Ivra::StringBuffer& b) { return b.toUtf8(); }

TEST(GeospotFormatCodecTest, ConstantAnswers)
{
    GeospotFormatCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    codec.version(major, minor, build);
    EXPECT_EQ((std::array<int, 3>{major, minor, build}), (std::array<int, 3>{1, 0, 108}));
    EXPECT_TRUE(codec.isLateProbe());
    EXPECT_TRUE(codec.isMultiFileFormat());
    EXPECT_EQ(codec.capabilities(), 1);
    EXPECT_TRUE(codec.supportsCapability(0));
    EXPECT_FALSE(codec.supportsCapability(2));
    ASSERT_EQ(codec.extensionCount(), 3);
    Ivra::StringBuffer ext;
    std::string all;
    // Joining the extensions lets one comparison cover both their spelling and their order.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(codec.extension(i, ext));
        all += text(ext) + " ";
    }
    EXPECT_EQ(all, "bil bip bsq ");
    EXPECT_EQ(codec.createWriteFile(), nullptr);

    // Property names of the codec's own properties.
    Ivra::StringBuffer name;
    // The names come from the codec and are handed back to it, so no spelling is fixed here; index
    // 2 ends the list.
    ASSERT_TRUE(codec.customPropertyName(0, name));
    EXPECT_TRUE(codec.supportsProperty(0, &name));
    ASSERT_TRUE(codec.customPropertyName(1, name));
    EXPECT_TRUE(codec.supportsProperty(0, &name));
    EXPECT_FALSE(codec.customPropertyName(2, name));
    const Ivra::StringBuffer other = Ivra::StringBuffer::fromUtf16(u"Compression");
    EXPECT_FALSE(codec.supportsProperty(0, &other));
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    EXPECT_FALSE(codec.supportsProperty(14, nullptr));
}

TEST(GeospotFormatCodecTest, RegisteredInTableOneAfterBmpAndBeforePict)
{
    // -1 marks a codec that was not found. A missing spot or pict keeps it and fails the
    // comparisons below, since bmp has to be 0.
    std::int32_t bmp = -1, spot = -1, pict = -1;
    for (std::int32_t i = 0; i < FormatCodecTable::count(); ++i) {
        Ivra::ImageFormatCodec* c = FormatCodecTable::codecAt(i);
        if (dynamic_cast<BmpFormatCodec*>(c))
            bmp = i;
        if (dynamic_cast<GeospotFormatCodec*>(c))
            spot = i;
        if (dynamic_cast<PictFormatCodec*>(c))
            pict = i;
    }
    EXPECT_EQ(bmp, 0);
    EXPECT_GT(spot, bmp);
    EXPECT_LT(spot, pict);
}

} // namespace
