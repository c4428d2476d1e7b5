/*
 * Tests the set of correlation properties that accompanies an image and the side files its members
 * stand for. A reading set has a world, a resource and a tab member, while a writing set leaves
 * out the tab member. Members find their side file next to the image or through a search context,
 * and in the plain case are read by setting the image size and then calling readSideFile. The last
 * test works on a single world member and follows how its path is rebuilt from folder, name and
 * extension.
 */
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"

#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"
#include "codecs/framework/correlation/FormatCodecTabCorrelation.h"
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"
#include "codecs/framework/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

// Gives the last path component of a member's side file, or "?" for a property with no side file.
// Without a slash, rfind returns npos, and adding one wraps to 0, so the whole path is returned.
std::string sideFile(const FormatCodecPropertyInterface* p)
{
    const auto* e = dynamic_cast<const FormatCodecExternalCorrelationBase*>(p);
    if (!e)
        return "?";
    FileSpecifier f;
    e->getSideFile(f);
    const std::string path = f.path().toUtf8();
    return path.substr(path.rfind('/') + 1);
}

TEST(CorrelationPropertySetIterator, ReadingSetHoldsThreeMembersEvenWithoutSideFiles)
{
    TempFolder dir;
    dir.write("a.tif", "image");
    CorrelationPropertySetIterator set(false, nullptr, dir.spec("a.tif"), nullptr);
    ASSERT_EQ(set.getCount(), 3);
    EXPECT_NE(dynamic_cast<FormatCodecWorldCorrelation*>(set.propertyAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<FormatCodecResourceCorrelation*>(set.propertyAt(1)), nullptr);
    EXPECT_NE(dynamic_cast<FormatCodecTabCorrelation*>(set.propertyAt(2)), nullptr);
    // Members exist without side files, so a caller has to ask isValid before using one; being in
    // the set says nothing about having data.
    for (set.reset(); !set.atEnd(); set.next()) {
        auto* c = dynamic_cast<FormatCodecExternalCorrelation*>(set.current());
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->isValid());
        EXPECT_EQ(c->getKind(), 7);
    }
    // The three members share kind 7, so a search by kind stops at the first, the world file.
    EXPECT_EQ(set.findByKind(7), set.propertyAt(0));
}

TEST(CorrelationPropertySetIterator, ReadingMembersFindTheirSideFilesAndRead)
{
    TempFolder dir;
    dir.write("a.tif", "image");
    dir.write("a.tfw", "2\n0\n0\n-2\n101\n299\n");
    // The upper-case extension is deliberate test data: the lookup must find the file and report
    // its name as spelled on disk.
    dir.write("a.TAB", "(1000,2000) (0,0)\n(1100,1900) (100,100)\n");
    CorrelationPropertySetIterator set(false, nullptr, dir.spec("a.tif"), nullptr);
    ASSERT_EQ(set.getCount(), 3);
    EXPECT_EQ(sideFile(set.propertyAt(0)), "a.tfw");
    EXPECT_EQ(sideFile(set.propertyAt(2)), "a.TAB");
    int valid = 0;
    for (set.reset(); !set.atEnd(); set.next()) {
        auto* c = dynamic_cast<FormatCodecExternalCorrelation*>(set.current());
        // The image size is set before the side file is read, so it is known when the contents are
        // interpreted.
        c->setImageSize(101, 100);
        c->readSideFile();
        valid += c->isValid() ? 1 : 0;
    }
    // The world and tab members become valid; the resource member has no file and must stay
    // invalid after the attempt to read.
    EXPECT_EQ(valid, 2);
    Point3d o;
    dynamic_cast<FormatCodecCorrelation*>(set.propertyAt(2))->getOrigin(o);
    // The two control points put pixel 0 at 1000 and pixel 100 at 1100, which is 1 unit per pixel.
    // The origin is the outer edge of pixel 0, half a pixel to the left.
    EXPECT_DOUBLE_EQ(o.x, 999.5);
}

TEST(CorrelationPropertySetIterator, WritingSetNamesWorldAndResourceFiles)
{
    CorrelationPropertySetIterator set(true, nullptr, FileSpecifier::fromPath("/maps/a.tif"), nullptr);
    // Names are composed from the image path alone, as /maps/a.tif need not exist. Having a name
    // doesn't make a member valid.
    ASSERT_EQ(set.getCount(), 2);
    EXPECT_EQ(sideFile(set.propertyAt(0)), "a.tfw");
    EXPECT_EQ(sideFile(set.propertyAt(1)), "a.res");
    FileSpecifier folder;
    dynamic_cast<FormatCodecExternalCorrelationBase*>(set.propertyAt(0))->getSideFileFolder(folder);
    EXPECT_EQ(folder.path().toUtf8(), "/maps/");
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(dynamic_cast<FormatCodecCorrelation*>(set.propertyAt(i))->isValid());
    // Copies keep the members and their side-file paths.
    CorrelationPropertySetIterator copy(set);
    EXPECT_EQ(sideFile(copy.propertyAt(1)), "a.res");
}

TEST(CorrelationPropertySetIterator, MembersCarryTheirResourceNames)
{
    CorrelationPropertySetIterator set(false, nullptr, FileSpecifier::fromPath("/none/a.tif"), nullptr);
    const char16_t* names[] = {u"World file correlation", u"Resource file correlation", u"Tab file correlation"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set.propertyAt(i)->getName()->toUtf16(), names[i]);
        EXPECT_FALSE(set.propertyAt(i)->getDescription()->isEmpty());
        // The clone belongs to the caller, hence the unique_ptr. Comparing typeid shows that the
        // lookup keeps the concrete class and picks the right one of three members with equal
        // kind.
        std::unique_ptr<FormatCodecPropertyInterface> byName(clonePropertyByName(set, *set.propertyAt(i)->getName()));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(typeid(*byName), typeid(*set.propertyAt(i)));
    }
}

// A search context decides where side files are.
struct Redirect : CorrelationSearchContext {
    std::string folder;
    int calls = 0;
    // Ignores the image and answers with a path in the chosen folder. Returning true doesn't
    // promise that the file exists, as no tab file is written there.
    bool findSideFile(ImageFormatCodec*, const FileSpecifier&, const StringBuffer& extension,
                      FileSpecifier& out) override
    {
        ++calls;
        out = FileSpecifier::fromPath(folder + "/elsewhere" + extension.toUtf8());
        return extension.toUtf8() != ".tiw";
    }
};

TEST(CorrelationPropertySetIterator, SearchContextLocatesSideFiles)
{
    TempFolder dir;
    dir.write("elsewhere.tfw", "1\n0\n0\n-1\n0\n0\n");
    dir.write("elsewhere.res", "x");
    Redirect context;
    context.folder = dir.path().string();
    CorrelationPropertySetIterator set(false, nullptr, FileSpecifier::fromPath("/no/such/img.tif"), &context);
    EXPECT_EQ(sideFile(set.propertyAt(0)), "elsewhere.tfw");
    // Here the members are valid without a call to readSideFile from the test. The resource file
    // holds just "x", so its validity doesn't vouch for useful content.
    EXPECT_TRUE(dynamic_cast<FormatCodecCorrelation*>(set.propertyAt(0))->isValid());
    EXPECT_TRUE(dynamic_cast<FormatCodecCorrelation*>(set.propertyAt(1))->isValid());
    EXPECT_FALSE(dynamic_cast<FormatCodecCorrelation*>(set.propertyAt(2))->isValid());
    // One question per member: a hit on the first extension ends the search for that member.
    EXPECT_EQ(context.calls, 3);
}

} // namespace

namespace {

using namespace Ivra;

// Full side-file path, where sideFile above gives just the last component, because the folder
// matters in the next test.
std::string path(const FormatCodecExternalCorrelationBase& c)
{
    FileSpecifier f;
    c.getSideFile(f);
    return f.path().toUtf8();
}

TEST(FormatCodecExternalCorrelationBase, RenamingOrMovingRecomposesTheSideFilePath)
{
    // Built from the image path alone: the folder and base name are kept and .tif turns into .tfw.
    FormatCodecWorldCorrelation w(FileSpecifier::fromPath("/maps/a.tif"));
    EXPECT_EQ(path(w), "/maps/a.tfw");
    // A last component without a trailing separator names a file and is dropped.
    w.setSideFileFolder(FileSpecifier::fromPath("/other/dir/file.txt"));
    EXPECT_EQ(path(w), "/other/dir/a.tfw");
    FileSpecifier folder;
    w.getSideFileFolder(folder);
    EXPECT_EQ(folder.path().toUtf8(), "/other/dir/");
    EXPECT_EQ(folder.kind(), 0);
    // Only the file-name part of a new name counts.
    w.setSideFileName(StringBuffer::fromUtf16(u"x/y/name.ext"));
    // The ".ext" of the new name is dropped along with its folders, and the member's own .tfw is
    // put back.
    EXPECT_EQ(path(w), "/other/dir/name.tfw");
    StringBuffer ext;
    w.getSideFileExtension(ext);
    EXPECT_EQ(ext.toUtf8(), ".tfw");
    // An empty folder is accepted and leaves a bare file name with no separator in front.
    w.setSideFileFolder(FileSpecifier(StringBuffer(), 0));
    EXPECT_EQ(path(w), "name.tfw");
    w.setSideFileName(StringBuffer()); // an empty name composes nothing
    EXPECT_EQ(path(w), "name.tfw");
}

} // namespace
