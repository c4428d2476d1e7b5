#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/common/png/PngTestSupport.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/RowDelivery.h"

namespace {

// Every delivered layout: packed bitonal rows (width not a multiple of 8), grey scaled up,
// palette indices unpacked, RGB given a filler, keys and grey alpha turned into RGBA, 16 bits
// reduced.
class PngRowDeliveryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PngRowDeliveryTest, RowsDoNotDependOnTheBufferOrOnRowsPassedOver)
{
    auto opened = codectest::openFirstFrame<PngFormatCodec>(pngtest::fixture(GetParam()));
    ASSERT_NE(opened->frame, nullptr);
    const auto all = pngtest::readAllRows(*opened->frame);
    ASSERT_FALSE(all.empty());
    for (const std::int32_t step : {1, 2, 3}) {
        for (const unsigned char fill : {0x00, 0xFF, 0xA5}) {
            const auto some = codectest::readEveryNthRow(*opened->frame, step, fill);
            ASSERT_EQ(some.size(), (all.size() + step - 1) / step);
            for (std::size_t i = 0; i < some.size(); ++i)
                ASSERT_EQ(some[i], all[i * step]) << "step " << step << " fill " << int(fill) << " row " << i * step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngRowDeliveryTest,
                         ::testing::Values("plain-gray1.png", "plain-rgb8.png", "plain-rgb16.png", "gray1.png",
                                           "gray2.png", "gray8.png", "gray16.png", "palette1.png", "palette4.png",
                                           "palette8.png", "palette8-trns1.png", "rgb8.png", "rgb16.png",
                                           "grayalpha8.png", "rgb8-adam7.png", "gray1-adam7.png"));

// RGB without a key is decoded as three bytes a pixel and widened by the reader; grey, palette
// and bitonal rows go to the caller's buffer as libpng gives them. libpng's own decode of the
// file says what each row holds, the opaque fourth byte included.
class PngRowOracleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PngRowOracleTest, RowsAreLibpngsDecodeInTheDeliveredLayout)
{
    const std::string path = pngtest::fixture(GetParam());
    pngtest::RawImage raw;
    ASSERT_TRUE(pngtest::decodeWithLibpng(path, raw));
    auto opened = codectest::openFirstFrame<PngFormatCodec>(path);
    ASSERT_NE(opened->frame, nullptr);
    EXPECT_EQ(codectest::readEveryNthRow(*opened->frame, 1, 0x5A), pngtest::expectedRows(raw));
}

INSTANTIATE_TEST_SUITE_P(Unkeyed, PngRowOracleTest,
                         ::testing::Values("plain-rgb8.png", "plain-rgb16.png", "chunks-rgb8.png", "plain-gray8.png",
                                           "plain-gray1.png", "palette8.png", "palette4.png", "palette1.png"));

TEST(PngRowIteratorTest, ReadingARowTwiceIsRefusedNotAnsweredWithOtherBytes)
{
    auto opened = codectest::openFirstFrame<PngFormatCodec>(pngtest::fixture("rgb8.png"));
    ASSERT_NE(opened->frame, nullptr);
    EXPECT_TRUE(codectest::secondReadOfARowIsRefused(*opened->frame));
}

} // namespace
