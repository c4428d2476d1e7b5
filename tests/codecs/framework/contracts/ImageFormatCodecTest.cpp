/*
 * Tests what the codec and writer base classes do on their own, through small test subclasses. The
 * parameterised part feeds version records to the parser; the others check the base defaults, the
 * probing of output paths by canCreate, and how a writer keeps its output file. The canCreate test
 * works on real files in a temporary folder, since its point is what remains on disk.
 */
#include "codecs/framework/contracts/ImageFormatCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/TestCodec.h"

namespace {

using namespace Ivra;

struct RecordCase {
    const char* record;
    std::int32_t major, minor, build;
};

class ImageFormatCodecVersionTest : public testing::TestWithParam<RecordCase> {};

TEST_P(ImageFormatCodecVersionTest, VersionComesFromFieldsFourToSix)
{
    // Starting at -1 shows that the parser sets all three outputs, even for a null or empty
    // record.
    std::int32_t major = -1, minor = -1, build = -1;
    ImageFormatCodec::parseVersionRecord(GetParam().record, major, minor, build);
    EXPECT_EQ(major, GetParam().major);
    EXPECT_EQ(minor, GetParam().minor);
    EXPECT_EQ(build, GetParam().build);
}

// Fields are split at commas, and the leading comma makes an empty first field, so ",6,0,1,0,108"
// has 1, 0 and 108 as fields four to six. A missing or non-numeric field becomes 0 without
// disturbing the next, and a number too large for 32 bits is held at 2147483647.
INSTANTIATE_TEST_SUITE_P(Records, ImageFormatCodecVersionTest,
                         testing::Values(RecordCase{",6,0,1,0,108,0,007,BmpFormatCodec,IVRAVANTHEBUILD", 1, 0, 108},
                                         RecordCase{",6,0,12,34,5678", 12, 34, 5678}, RecordCase{",6,0,3", 3, 0, 0},
                                         RecordCase{",6", 0, 0, 0}, RecordCase{"", 0, 0, 0},
                                         RecordCase{nullptr, 0, 0, 0}, RecordCase{",6,0,x,2,", 0, 2, 0},
                                         RecordCase{",6,0,99999999999,1,1", 2147483647, 1, 1}));

TEST(ImageFormatCodecTest, ApiVersionIsSixZeroWhateverTheRecordSays)
{
    fwtest::TestCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    // The qualified call bypasses virtual dispatch, so the base class answer is tested even if
    // TestCodec overrides it.
    codec.ImageFormatCodec::apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    codec.version(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(build, 345);
    EXPECT_FALSE(codec.reservedQuery());
    EXPECT_FALSE(codec.isMultiFileFormat());
    EXPECT_EQ(codec.createWriteFile(), nullptr);
    EXPECT_EQ(codec.reopenRead(nullptr), nullptr);
}

TEST(ImageFormatCodecTest, CanCreateNeverTouchesAnExistingFileAndLeavesNoNewOne)
{
    IvraTest::TempFolder folder;
    const std::string existing = folder.file("keep.img");
    std::ofstream(existing) << "precious";
    fwtest::TestCodec codec;
    EXPECT_FALSE(codec.canCreate(FileSpecifier::fromPath(existing)));
    std::ifstream in(existing);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");

    // A path that can be created yields true and leaves no file behind. A path in a folder that
    // doesn't exist yields false.
    EXPECT_TRUE(codec.canCreate(FileSpecifier::fromPath(folder.file("new.img"))));
    EXPECT_FALSE(std::filesystem::exists(folder.file("new.img")));
    EXPECT_FALSE(codec.canCreate(FileSpecifier::fromPath(folder.file("missing/new.img"))));
    EXPECT_FALSE(codec.canCreate(FileSpecifier()));
    // The kind decides before the path does: a usable path marked kNoFile is still refused.
    EXPECT_FALSE(codec.canCreate(FileSpecifier(StringBuffer::fromUtf8(folder.file("x.img")), FileSpecifier::kNoFile)));
}

TEST(WriteImageFileBaseTest, OutputIsAPathSpecifierCopiedOnce)
{
    fwtest::WriteLog log;
    fwtest::TestCodec codec;
    fwtest::TestWriteFile file(&codec, log);
    EXPECT_EQ(file.fileSpecifier().kind(), FileSpecifier::kNoFile);
    EXPECT_TRUE(file.fileSpecifier().path().isEmpty());
    EXPECT_EQ(file.formatCodec(), &codec);
    EXPECT_TRUE(file.setOutputFile(FileSpecifier::fromPath("/o/a.img")));
    // A refused specifier must leave the earlier output in place, which the next check relies on.
    EXPECT_FALSE(file.setOutputFile(FileSpecifier(StringBuffer::fromUtf8("<x/>"), FileSpecifier::kXmlDescription)));
    EXPECT_EQ(file.fileSpecifier(), FileSpecifier::fromPath("/o/a.img"));
    EXPECT_EQ(file.fileCount(), 1);
    EXPECT_EQ(file.fileSpecifierAt(0), FileSpecifier::fromPath("/o/a.img"));
}

} // namespace
