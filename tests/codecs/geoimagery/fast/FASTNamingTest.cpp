/*
 * Checks how a file name leads to a FAST header, and how a band name taken from a header is kept
 * inside that header's folder. The parameterised cases share one temporary folder, filled once for
 * the suite, and compare the header found with an expected name. A separate test checks the plain
 * name filter first and then the lookup on disk, which must refuse the same kind of names.
 */
#include <gtest/gtest.h>

#include <string>

#include "codecs/geoimagery/fast/FASTNaming.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace {

struct NameCase {
    const char* named; // the file the caller names
    const char* header; // the header found ("" none)
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.named; }

class FASTHeaderNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    static void SetUpTestSuite()
    {
        folder = new IvraTest::TempFolder;
        // Only headers are written. The band and text files that the cases name, such as
        // scene_B10.tif, do not exist, so the lookup must work from the name it is given.
        for (const char* name : {"scene_HRF.FST", "scene_HTM.FST", "L72xyz_HPN.FST", "low_HRF.fst", "_HRF.FST"})
            folder->write(name, "header");
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static IvraTest::TempFolder* folder;
};

IvraTest::TempFolder* FASTHeaderNameTest::folder = nullptr;

TEST_P(FASTHeaderNameTest, FindsTheHeaderTheNamePointsTo)
{
    Ivra::FileSpecifier header;
    const bool found = findFastHeaderFile(folder->spec(GetParam().named), header);
    const std::string expected = GetParam().header;
    // An empty expected name means the lookup must return false; header is then left unread.
    EXPECT_EQ(found, !expected.empty());
    if (found) {
        EXPECT_EQ(header.kind(), Ivra::FileSpecifier::kFilePath);
        EXPECT_EQ(header.path().toUtf8(), folder->file(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FASTHeaderNameTest,
    ::testing::Values(NameCase{"scene_B10.tif", "scene_HRF.FST"}, NameCase{"scene_B70", "scene_HRF.FST"},
                      // Band 6 written with a 0 is reflective by its name.
                      NameCase{"scene_B60.FST", "scene_HRF.FST"}, NameCase{"scene_B61.FST", "scene_HTM.FST"},
                      NameCase{"scene_B62.FST", "scene_HTM.FST"}, NameCase{"scene_B63.FST", ""},
                      NameCase{"scene_B80.FST", ""}, NameCase{"scene_B81.FST", ""},
                      // Named headers are taken as they are, whether they exist or not.
                      NameCase{"scene_HRF.FST", "scene_HRF.FST"}, NameCase{"other_HPN.dat", "other_HPN.dat"},
                      // The third character swapped between 1 and 2.
                      NameCase{"L71xyz_MTL.txt", "L72xyz_HPN.FST"}, NameCase{"L73xyz_MTL.txt", ""},
                      // The header's extension in lower case.
                      NameCase{"low_B40.FST", "low_HRF.fst"},
                      // Exact case, the underscore in its place, at least four characters.
                      NameCase{"scene_b10.FST", ""}, NameCase{"scene-B10.FST", ""}, NameCase{"sceneB10.FST", ""},
                      NameCase{"_B10.FST", "_HRF.FST"}, NameCase{"B10.FST", ""}, NameCase{"scene.FST", ""}));

TEST(FASTBandNameTest, NamesFromTheHeaderStayInItsFolder)
{
    for (const char* bad : {"", ".", "..", "../x.FST", "sub/x.FST", "/etc/passwd", "a\\b.FST"})
        EXPECT_FALSE(isFastFolderLocalName(bad)) << bad;
    for (const char* good : {"x_B10.FST", "..x", "a..b.FST", "name with spaces"})
        EXPECT_TRUE(isFastFolderLocalName(good)) << good;

    IvraTest::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "sub");
    // This band file does exist, so refusing sub/x_B10.FST below comes from the folder in its name
    // and not from a missing file.
    folder.write("sub/x_B10.FST", "band");
    folder.write("x_B20.fst", "band");
    // x_HRF.FST is never written; it only tells the lookup which folder to search.
    const Ivra::FileSpecifier header = folder.spec("x_HRF.FST");
    Ivra::FileSpecifier band;
    EXPECT_FALSE(resolveFastBandFile("sub/x_B10.FST", header, band));
    EXPECT_FALSE(resolveFastBandFile("sub", header, band)); // a folder is no band file
    ASSERT_TRUE(resolveFastBandFile("x_B20.FST", header, band));
    // Asked for with .FST but stored with .fst, so the lower-case extension must be tried and the
    // stored name returned.
    EXPECT_EQ(band.path().toUtf8(), folder.file("x_B20.fst"));
}

} // namespace
