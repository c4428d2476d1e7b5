// The side-file search asks about each name once, and reading a side file the search found
// missing opens nothing, even after a frame's setters marked the correlation valid.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"
#include "codecs/framework/correlation/FormatCodecTabCorrelation.h"
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"
#include "codecs/framework/support/PathLog.h"
#include "codecs/framework/support/TempFolder.h"

namespace {

using namespace Ivra;
using IvraTest::PathLog;
using IvraTest::TempFolder;

// One kind of correlation under test. The name becomes the test's suffix, and make returns a new
// object by raw pointer that the caller must own.
struct SearchCase {
    const char* name;
    std::function<FormatCodecExternalCorrelation*(const FileSpecifier&)> make;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name,
// instead of dumping the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SideFileSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SideFileSearchTest, AMissingSideFileIsAskedAboutOnceAndNeverOpened)
{
    TempFolder folder;
    folder.write("img.bmp", "not read here");
    PathLog log;
    // The log has to exist before this line: the object is already expected to be invalid straight
    // after construction, so its lookups happen here and must be counted. The unique_ptr takes
    // over the raw pointer that make returns.
    std::unique_ptr<FormatCodecExternalCorrelation> c(GetParam().make(folder.spec("img.bmp")));
    EXPECT_FALSE(c->isValid());
    // What a frame does before reading: the size, then the scale and units (setters that mark
    // the correlation valid).
    c->setImageSize(10, 20);
    c->setScale(Vector2d(1.0, 1.0));
    c->setUnits(0);
    c->readSideFile();
    // The setters above had marked the correlation valid, so this holds only if readSideFile takes
    // the mark back when the search found no file.
    EXPECT_FALSE(c->isValid());
    const auto asked = log.askedNames();
    // Without this check an empty log would let the loop below pass with nothing compared.
    EXPECT_FALSE(asked.empty());
    for (const auto& [path, count] : asked) {
        EXPECT_EQ(count, 1) << path;
        EXPECT_EQ(log.opens(path), 0) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Correlations, SideFileSearchTest,
                         testing::Values(SearchCase{"world",
                                                    [](const FileSpecifier& f) -> FormatCodecExternalCorrelation* {
                                                        return new FormatCodecWorldCorrelation(nullptr, f, nullptr);
                                                    }},
                                         SearchCase{"resource",
                                                    [](const FileSpecifier& f) -> FormatCodecExternalCorrelation* {
                                                        return new FormatCodecResourceCorrelation(nullptr, f, nullptr);
                                                    }},
                                         SearchCase{"tab",
                                                    [](const FileSpecifier& f) -> FormatCodecExternalCorrelation* {
                                                        return new FormatCodecTabCorrelation(nullptr, f, nullptr);
                                                    }}),
                         [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(SideFileSearchCaseTest, AnUpperCaseWorldFileIsFoundAndReadWithEachNameAskedOnce)
{
    TempFolder folder;
    folder.write("img.bmp", "");
    // Six numbers, one a line, in world file order: 2 and -2 are the pixel sizes, the zeros
    // between them the rotation terms, and 100 and 200 the position.
    folder.write("img.BPW", "2\n0\n0\n-2\n100\n200\n");
    PathLog log;
    FormatCodecWorldCorrelation world(nullptr, folder.spec("img.bmp"), nullptr);
    ASSERT_TRUE(world.isValid());
    world.setImageSize(10, 20);
    world.readSideFile();
    EXPECT_TRUE(world.isValid());
    // The image's extension is already lower case, so the derived name img.bpw equals its own
    // lower-case form. Asking about both forms separately would count 2 here. The upper-case form
    // is a different name and gets its own single look.
    EXPECT_EQ(log.looks(folder.file("img.bpw")), 1) << "exact and lower case are one name here";
    EXPECT_EQ(log.looks(folder.file("img.BPW")), 1);
    EXPECT_EQ(log.opens(folder.file("img.BPW")), 1);
    EXPECT_EQ(log.asked(folder.file("img.bmw")), 0) << "the second candidate is not needed";
}

} // namespace
