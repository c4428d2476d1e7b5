/*
 * Asks the string provider for known and unknown numbers and checks its answer, the encoding, the
 * text and the stored length.
 */
#include <gtest/gtest.h>

#include "core/base/StringBuffer.h"
#include "host/StringProvider.h"

using Pelk::Devices::StringProvider;

struct ProviderCase {
    unsigned number;
    bool answer;
    std::u16string text;
    // Counts bytes with the terminator, two per character: "jpeg" gives (4 + 1) * 2 = 10, an empty
    // string 2.
    int length;
};

class StringProviderTest : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(StringProviderTest, AnswersItsTwelveNumbersOnly)
{
    const ProviderCase& c = GetParam();
    StringProvider provider;
    Ivra::StringBuffer out;
    EXPECT_EQ(provider.getString(Ivra::StringBuffer(), c.number, out), c.answer);
    // Holds for refused numbers too: the output becomes an empty wide string.
    EXPECT_EQ(out.encoding(), Ivra::StringBuffer::kWide);
    EXPECT_EQ(out.length(), c.length);
    EXPECT_EQ(out.toUtf16(), c.text);
}

// 104 lies just past the run 101 to 103 and must be refused, as must 0.
INSTANTIATE_TEST_SUITE_P(Table, StringProviderTest,
                         ::testing::Values(ProviderCase{7112, true, u"jpeg", 10}, ProviderCase{101, true, u"bmp", 8},
                                           ProviderCase{102, true, u"dib", 8}, ProviderCase{103, true, u"rle", 8},
                                           ProviderCase{28100, true, u"dds", 8}, ProviderCase{14104, true, u"tiff", 10},
                                           ProviderCase{8100, true, u"pcx", 8}, ProviderCase{104, false, u"", 2},
                                           ProviderCase{0, false, u"", 2}));
