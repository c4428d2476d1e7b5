/*
 * Checks that a JPEG row has the same bytes whatever the caller's buffer held and however many
 * rows were passed over before it. A first full read through jfiftest::readRows gives the
 * reference rows. The frame is then read again with every nth row only, and each row is held
 * against its place in that reference. A separate test asks for one row twice and expects a
 * refusal.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/common/jpeg/JfifTestSupport.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/RowDelivery.h"

namespace {

std::vector<std::vector<unsigned char>> split(const std::vector<unsigned char>& all, std::size_t rowBytes)
{
    std::vector<std::vector<unsigned char>> rows;
    // A tail shorter than rowBytes is dropped, and rowBytes must be above zero or the loop would
    // not advance.
    for (std::size_t at = 0; at + rowBytes <= all.size(); at += rowBytes)
        rows.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + rowBytes));
    return rows;
}

// Grey, RGB (the library's own widening), CMYK (converted in the delivered row) and progressive
// rows; rows passed over go through the batch buffer, read rows straight to the caller.
class JfifRowDeliveryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(JfifRowDeliveryTest, RowsDoNotDependOnTheBufferOrOnRowsPassedOver)
{
    auto opened = codectest::openFirstFrame<JfifFormatCodec>(jfiftest::fixture(GetParam()));
    ASSERT_NE(opened->frame, nullptr);
    std::unique_ptr<Ivra::RowIteratorInterface> probe(opened->frame->createRowIterator());
    const auto rowBytes = std::size_t(probe->rowBytes());
    probe.reset();
    const auto all = split(jfiftest::readRows(*opened->frame), rowBytes);
    ASSERT_FALSE(all.empty());
    for (const std::int32_t step : {1, 2, 3, 5}) {
        for (const unsigned char fill : {0x00, 0xA5}) {
            const auto some = codectest::readEveryNthRow(*opened->frame, step, fill);
            // Rounds up because row 0 is read too: 10 rows at step 3 give rows 0, 3, 6 and 9, and
            // (10 + 2) / 3 is 4.
            ASSERT_EQ(some.size(), (all.size() + step - 1) / step);
            for (std::size_t i = 0; i < some.size(); ++i)
                ASSERT_EQ(some[i], all[i * step]) << "step " << step << " fill " << int(fill) << " row " << i * step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ColourSpaces, JfifRowDeliveryTest,
                         ::testing::Values("gray.jpg", "baseline.jpg", "cmyk.jpg", "progressive.jpg"));

TEST(JfifRowIteratorTest, ReadingARowTwiceIsRefusedNotAnsweredWithOtherBytes)
{
    auto opened = codectest::openFirstFrame<JfifFormatCodec>(jfiftest::fixture("baseline.jpg"));
    ASSERT_NE(opened->frame, nullptr);
    EXPECT_TRUE(codectest::secondReadOfARowIsRefused(*opened->frame));
}

} // namespace
