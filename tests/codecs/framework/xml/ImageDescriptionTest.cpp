/*
 * Checks how an XML image description is read: the text travels inside a file specifier of kind 2,
 * one function counts its components and another turns one component into a plain file specifier
 * and a frame number. Both look only at the first image element below the root. The table runs
 * both functions on every description, because a component can be counted and still not resolve.
 * Separate tests cover other specifier kinds, wide text and very deep nesting.
 */
#include "codecs/framework/xml/ImageDescription.h"

#include "core/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ivra::FileSpecifier;
using Ivra::StringBuffer;

// Kind 2 marks the buffer as holding the description itself and not the path of a file.
FileSpecifier description(const std::string& xml) { return FileSpecifier(StringBuffer::fromUtf8(xml), 2); }
FileSpecifier wideDescription(const std::u16string& xml) { return FileSpecifier(StringBuffer::fromUtf16(xml), 2); }

// Wraps one file element in the full chain of parents. The outer doc element is needed because an
// image element that is itself the root is not counted.
std::string one(const std::string& fileElement)
{
    return "<doc><image><component><data>" + fileElement + "</data></component></image></doc>";
}

// The path and frame are compared only when resolves is true; the count is checked in every case.
struct Case {
    const char* name;
    std::string xml;
    int count;
    int index;
    bool resolves;
    std::u16string path;
    int frame;
};

class ImageDescriptionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImageDescriptionTest, CountsAndResolvesComponents)
{
    const Case& c = GetParam();
    const FileSpecifier spec = description(c.xml);
    EXPECT_EQ(Ivra::countImageComponents(spec), c.count);
    // Starting from kind 1 and a marker path shows that a failed call leaves the specifier alone,
    // and that a successful one replaces both kind and path.
    FileSpecifier out(StringBuffer::fromUtf16(u"untouched"), 1);
    // No case expects -99, so a frame that was never written would be noticed.
    int frame = -99;
    ASSERT_EQ(Ivra::resolveImageComponent(spec, c.index, out, frame), c.resolves);
    if (c.resolves) {
        EXPECT_EQ(out.kind(), 0);
        EXPECT_EQ(out.path().encoding(), 2u);
        EXPECT_EQ(out.path().toUtf16(), c.path);
        EXPECT_EQ(frame, c.frame);
    } else {
        EXPECT_EQ(out.kind(), 1);
        EXPECT_EQ(out.path().toUtf16(), u"untouched");
    }
}

// Three components in two images: the first two belong to the first image, with another element
// between them, and the third must be neither counted nor reachable as index 2.
const std::string kTwoImages =
    "<r><image><component><data><file path='/a/first.bmp' frame='1'/></data></component>"
    "<other/><component><data><file path='/a/second.bmp' frame='4'/></data></component></image>"
    "<image><component><data><file path='/b/x.bmp'/></data></component></image></r>";

// Counting needs only the component elements, so a description without a path, a file or a data
// element still counts 1 but does not resolve. Damaged text keeps what came before the damage: the
// cut-off second component is counted because its start tag was complete, and index 0 resolves. A
// doctype with an internal subset gives 0 at once, even for a single short entity; in the nested
// case the path would grow to 10 x 10 x 10 = 1000 characters. A frame too large for an int becomes
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageDescriptionTest,
    ::testing::Values(
        Case{"PathAndFrame", one(R"(<file path="C:\img\a.bmp" frame="2"/>)"), 1, 0, true, u"C:\\img\\a.bmp", 2},
        Case{"NoFrameGivesZero", one(R"(<file path="/img/a.bmp"/>)"), 1, 0, true, u"/img/a.bmp", 0},
        Case{"NoPathFails", one(R"(<file frame="3"/>)"), 1, 0, false, u"", 0},
        Case{"NoFileElementFails", one("<other path='/x'/>"), 1, 0, false, u"", 0},
        Case{"NoDataElementFails", "<r><image><component><file path='/x'/></component></image></r>", 1, 0, false, u"",
             0},
        Case{"IndexPastTheComponentsFails", one(R"(<file path="/a.bmp"/>)"), 1, 1, false, u"", 0},
        Case{"NegativeIndexFails", one(R"(<file path="/a.bmp"/>)"), 1, -1, false, u"", 0},
        Case{"RootNamedImageCountsNothing", "<image><component><data><file path='/a'/></data></component></image>", 0,
             0, false, u"", 0},
        Case{"OnlyTheFirstImageCountsFirst", kTwoImages, 2, 0, true, u"/a/first.bmp", 1},
        Case{"OnlyTheFirstImageCountsSecond", kTwoImages, 2, 1, true, u"/a/second.bmp", 4},
        Case{"OnlyTheFirstImageCountsThird", kTwoImages, 2, 2, false, u"", 0},
        Case{"PredefinedEntitiesAreDecoded", one(R"(<file path="/m&amp;n/&lt;a&gt;&quot;&apos;.bmp"/>)"), 1, 0, true,
             u"/m&n/<a>\"'.bmp", 0},
        Case{"CharacterReferencesAreDecoded", one(R"(<file path="/d/&#x41;&#66;&#xE9;&#x1F600;.bmp" frame="&#55;"/>)"),
             1, 0, true, u"/d/AB\u00e9\U0001F600.bmp", 7},
        Case{"FrameReadLikeAtoi", one(R"(<file path="/a" frame="  12abc"/>)"), 1, 0, true, u"/a", 12},
        Case{"NegativeFrameIsKept", one(R"(<file path="/a" frame="-3"/>)"), 1, 0, true, u"/a", -3},
        Case{"FrameNotANumberGivesZero", one(R"(<file path="/a" frame="two"/>)"), 1, 0, true, u"/a", 0},
        Case{"FrameOutOfRangeGivesZero", one(R"(<file path="/a" frame="99999999999"/>)"), 1, 0, true, u"/a", 0},
        Case{"NamesMatchExactly", "<r><Image><component><data><file path='/a'/></data></component></Image></r>", 0, 0,
             false, u"", 0},
        Case{"MalformedTailKeepsWhatWasRead",
             "<r><image><component><data><file path='/ok.bmp'/></data></component><component><da", 2, 0, true,
             u"/ok.bmp", 0},
        Case{"BrokenAttributeFails", "<r><image><component><data><file path='/unterminated", 1, 0, false, u"", 0},
        Case{"NotXmlAtAll", "just some text & more", 0, 0, false, u"", 0}, Case{"EmptyText", "", 0, 0, false, u"", 0},
        Case{"InternalSubsetIsRefused",
             "<!DOCTYPE r [<!ENTITY p '/img'>]><r><image><component><data><file path='&p;/a.bmp'/></data>"
             "</component></image></r>",
             0, 0, false, u"", 0},
        Case{"EntityBombIsRefused",
             "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
             "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]><r><image><component><data><file "
             "path='&c;'/></data>"
             "</component></image></r>",
             0, 0, false, u"", 0},
        Case{"DoctypeWithoutSubsetIsFine",
             "<!DOCTYPE r SYSTEM 'x.dtd'><r><image><component><data><file "
             "path='/a'/></data></component></image></r>",
             1, 0, true, u"/a", 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ImageDescription, OnlyKindTwoIsRead)
{
    const std::string xml = one(R"(<file path="/a.bmp" frame="2"/>)");
    // The text is a valid description each time, so the kind alone must decide the answer.
    for (int kind : {0, 1, 3}) {
        const FileSpecifier spec(StringBuffer::fromUtf8(xml), kind);
        EXPECT_EQ(Ivra::countImageComponents(spec), 0) << kind;
        FileSpecifier out;
        int frame = -1;
        EXPECT_FALSE(Ivra::resolveImageComponent(spec, 0, out, frame)) << kind;
    }
}

TEST(ImageDescription, WideTextIsConvertedBothWays)
{
    // The path has one character inside Latin-1 and one outside it, so a conversion that merely
    // narrows and widens the units would lose the second.
    const FileSpecifier spec =
        wideDescription(u"<d><image><component><data><file path=\"/\u00fcber/\u6f22.bmp\" frame=\"5\"/></data>"
                        u"</component></image></d>");
    EXPECT_EQ(Ivra::countImageComponents(spec), 1);
    FileSpecifier out;
    int frame = 0;
    ASSERT_TRUE(Ivra::resolveImageComponent(spec, 0, out, frame));
    EXPECT_EQ(out.path().toUtf16(), u"/\u00fcber/\u6f22.bmp");
    EXPECT_EQ(frame, 5);
}

TEST(ImageDescription, DeepNestingDoesNotCrash)
{
    // None of the 200000 elements is closed, and none is a component, hence the count of 0. A
    // reader or a clean-up that calls itself once per level could run out of stack here.
    std::string xml = "<r><image>";
    for (int i = 0; i < 200000; ++i)
        xml += "<x>";
    EXPECT_EQ(Ivra::countImageComponents(description(xml)), 0);
}

} // namespace
