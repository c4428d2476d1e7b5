/*
 * Runs one set of checks against two codec string lookups, each paired with the function that
 * installs its provider. With no provider installed a lookup answers from the built-in table; with
 * one installed the provider is asked first and the table is the fallback. The installed provider
 * is state that outlasts a test body, so the fixture clears it after each parameterized test. Two
 * plain tests then check that the lookups do not share a provider and that the table's own
 * contents are consistent.
 */
#include "codecs/framework/resources/CodecResourceStrings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace Ivra;

// The host's provider answers its own numbers and declines every other one with the empty
// wide text.
class TableProvider : public PropertyStringProviderInterface {
public:
    explicit TableProvider(std::map<unsigned, std::u16string> texts) : mTexts(std::move(texts)) {}
    // Overwrites out even when it declines, so whatever the caller's buffer held before is lost.
    // The recorded path and call count let a test see how the lookup used the provider.
    bool getString(const StringBuffer& modulePath, unsigned number, StringBuffer& out) override
    {
        lastModulePath = modulePath;
        ++calls;
        const auto it = mTexts.find(number);
        out = StringBuffer::fromUtf16(it == mTexts.end() ? u"" : it->second);
        return it != mTexts.end();
    }
    StringBuffer lastModulePath;
    int calls = 0;

private:
    std::map<unsigned, std::u16string> mTexts;
};

using Lookup = bool (*)(unsigned, StringBuffer&);
using Install = PropertyStringProviderInterface* (*)(PropertyStringProviderInterface*);

// The installer must belong to the lookup beside it, because a provider installed for one lookup
// is not seen by the other.
struct Group {
    const char* name;
    Lookup lookup;
    Install install;
};

class CodecResourceStringsTest : public testing::TestWithParam<Group> {
protected:
    // Providers are locals of the test bodies, so the installed pointer dangles once a body
    // returns. Clearing it here, which also happens after a failed ASSERT, keeps the next lookup
    // from following it.
    void TearDown() override { GetParam().install(nullptr); }
};

TEST_P(CodecResourceStringsTest, BuiltInTableAnswersWithoutProvider)
{
    StringBuffer out;
    ASSERT_TRUE(GetParam().lookup(101, out));
    EXPECT_EQ(out.encoding(), 2u);
    // The length counts bytes and includes the terminator: three 2-byte units plus 2 gives 8.
    EXPECT_EQ(out.length(), 8);
    EXPECT_EQ(out.toUtf16(), u"bmp");
    ASSERT_TRUE(GetParam().lookup(7112, out));
    EXPECT_EQ(out.toUtf16(), u"jpeg");
}

TEST_P(CodecResourceStringsTest, LongTextComesBackWhole)
{
    const std::u16string notice = builtInCodecString(5102);
    // Guards the purpose of the test: if the table's text became short, a lookup that cuts off
    // long strings could pass unnoticed.
    ASSERT_GT(notice.size(), 300u);
    StringBuffer out;
    ASSERT_TRUE(GetParam().lookup(5102, out));
    EXPECT_EQ(out.toUtf16(), notice);
    EXPECT_EQ(out.length(), static_cast<std::int32_t>(2 * notice.size() + 2));
}

TEST_P(CodecResourceStringsTest, UnknownNumberWithoutProviderIsEmptyWideText)
{
    // Starts with narrow text so that the checks below prove the buffer was replaced, encoding
    // included. A length of 2 is the wide terminator alone.
    StringBuffer out = StringBuffer::fromUtf8("old");
    // With no provider an unknown number still returns true. The same number returns false when an
    // installed provider declines it.
    EXPECT_TRUE(GetParam().lookup(99999, out));
    EXPECT_EQ(out.encoding(), 2u);
    EXPECT_EQ(out.length(), 2);
}

TEST_P(CodecResourceStringsTest, ProviderAnswersFirstAndGetsEmptyWideModulePath)
{
    // "BMP!" differs from the table's "bmp", so the text shows which source answered. The number
    // 424242 shows that a provider can also add texts.
    TableProvider provider({{101, u"BMP!"}, {424242, u"only the provider"}});
    // The installer returns the provider it replaces; null here also shows that no earlier test
    // left one behind.
    EXPECT_EQ(GetParam().install(&provider), nullptr);
    StringBuffer out;
    ASSERT_TRUE(GetParam().lookup(101, out));
    EXPECT_EQ(out.toUtf16(), u"BMP!");
    ASSERT_TRUE(GetParam().lookup(424242, out));
    EXPECT_EQ(out.toUtf16(), u"only the provider");
    EXPECT_EQ(provider.lastModulePath.encoding(), 2u);
    EXPECT_EQ(provider.lastModulePath.length(), 2);
}

TEST_P(CodecResourceStringsTest, ProviderWithoutAnswerFallsBackToTheTable)
{
    TableProvider provider({{101, u"bmp"}});
    GetParam().install(&provider);
    StringBuffer out;
    ASSERT_TRUE(GetParam().lookup(11105, out));
    EXPECT_EQ(out.toUtf16(), u"Gamma");
    // Neither knows it: the provider's answer stands.
    out = StringBuffer::fromUtf8("old");
    EXPECT_FALSE(GetParam().lookup(99999, out));
    EXPECT_EQ(out.encoding(), 2u);
    EXPECT_EQ(out.length(), 2);
    // One call for 11105 and one for 99999: the provider is asked each time, even when the table
    // ends up answering.
    EXPECT_EQ(provider.calls, 2);
}

TEST_P(CodecResourceStringsTest, UninstallRestoresTheTable)
{
    TableProvider provider({{101, u"x"}});
    GetParam().install(&provider);
    // Passing null uninstalls and hands back the provider that was active. The call count of 0
    // below shows that it is not consulted afterwards.
    EXPECT_EQ(GetParam().install(nullptr), &provider);
    StringBuffer out;
    ASSERT_TRUE(GetParam().lookup(101, out));
    EXPECT_EQ(out.toUtf16(), u"bmp");
    EXPECT_EQ(provider.calls, 0);
}

// Each TEST_P above runs once per group, and the group's name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(BothLookups, CodecResourceStringsTest,
                         testing::Values(Group{"Codec", &LoadCodecResourceString, &setCodecStringProvider},
                                         Group{"InternalCodec", &LoadInternalCodecResourceString,
                                               &setInternalCodecStringProvider}),
                         [](const testing::TestParamInfo<Group>& i) { return std::string(i.param.name); });

TEST(CodecResourceStringsSeparationTest, EachLookupHasItsOwnProvider)
{
    TableProvider provider({{101, u"first table"}});
    // This test has no fixture to clean up after it, so it must uninstall the provider itself
    // before the local object goes away. Both lookups ask for 101, so only the provider can make
    // the answers differ.
    setCodecStringProvider(&provider);
    StringBuffer a, b;
    LoadCodecResourceString(101, a);
    LoadInternalCodecResourceString(101, b);
    setCodecStringProvider(nullptr);
    EXPECT_EQ(a.toUtf16(), u"first table");
    EXPECT_EQ(b.toUtf16(), u"bmp");
}

TEST(CodecResourceStringsTableTest, HostExtensionsAndNameLookupsAreDistinct)
{
    // The twelve extensions the host's provider answers agree with the table.
    const std::map<unsigned, std::u16string> host = {
        {101, u"bmp"},   {102, u"dib"},   {103, u"rle"},    {11102, u"png"}, {5103, u"gif"},  {7103, u"jpg"},
        {7112, u"jpeg"}, {14103, u"tif"}, {14104, u"tiff"}, {28100, u"dds"}, {13103, u"tga"}, {8100, u"pcx"}};
    for (const auto& [number, text] : host) {
        const char16_t* t = builtInCodecString(number);
        // Stops the test on a missing entry, since building a string from a null pointer is
        // undefined.
        ASSERT_NE(t, nullptr) << number;
        EXPECT_EQ(std::u16string(t), text) << number;
    }
    // Property names a codec looks up by name must differ within its block.
    for (unsigned a = 11103; a <= 11185; a += 2) {
        // Starting at a + 2 compares each pair of odd numbers once and never a number with itself.
        // Numbers without a text return null and are skipped.
        for (unsigned b = a + 2; b <= 11185; b += 2) {
            if (builtInCodecString(a) && builtInCodecString(b)) {
                EXPECT_NE(std::u16string(builtInCodecString(a)), std::u16string(builtInCodecString(b)))
                    << a << " " << b;
            }
        }
    }
}

} // namespace
