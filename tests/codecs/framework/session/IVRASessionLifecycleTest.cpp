/*
 * Builds and tears down the process-wide session, checking from outside what it leaves behind. The
 * first test runs full rounds of reading a frame, turning and halving it and writing it out
 * through a stub codec; the second makes creation fail on unusable swap folders. Both take the
 * count of open descriptors as a baseline and compare it after each round or failure. The session
 * is global state, so both tests begin by destroying one that an earlier test may have left.
 */
#include "codecs/framework/session/IVRASession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/TestCodec.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/rows/RowProviderInterface.h"

namespace {

using namespace Ivra;

// The iterator holds a descriptor on the folder it walks, so the count includes that one too.
// Compare two results of this function with each other, where the extra one cancels out.
int openDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

int entriesIn(const std::filesystem::path& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// What a host does with a session: register codecs, set the budget, read a file and write it.
void useSession(IVRASession& s, fwtest::TestCodec& codec)
{
    // A failed ASSERT returns only from this helper, so the caller's loop still goes on to destroy
    // the session.
    ASSERT_TRUE(s.registerFormatCodec(&codec));
    s.setMemoryLimit(0);
    FileReadDescriptor in(FileSpecifier::fromPath("/in/a.tst"));
    std::unique_ptr<RowProviderInterface> rows(in.createScaledRowProvider(0.5, 6));
    ASSERT_NE(rows, nullptr);
    FileWriteDescriptor out(in.formatCodec());
    ASSERT_TRUE(out.setOutputFile(FileSpecifier::fromPath("/out/a.tst")));
    out.createImageFrame(*rows->getDataModel(), rows->getSize());
    ASSERT_TRUE(out.isFrameValid());
    // release() hands the provider to the writer; deleting it here as well would free it twice.
    out.writeImage(rows.release());
}

TEST(IVRASessionLifecycleTest, HundredSessionsLeaveNoDescriptorNoPageFileAndNoSession)
{
    destroySession();
    IvraTest::TempFolder folder;
    fwtest::Catalogue catalogue;
    fwtest::FrameSpec frame;
    frame.width = 40;
    frame.height = 30;
    frame.orientation = 6;
    // The stub codec finds its frames under the UTF-16 path, so this key must match the path that
    // useSession opens.
    catalogue.files[FileSpecifier::fromPath("/in/a.tst").path().toUtf16()] = {frame};
    fwtest::WriteLog log;
    fwtest::TestCodec codec(&catalogue, 0);
    codec.writesTo(&log);

    const int descriptors = openDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        IVRASession* s = createSession(FileSpecifier::fromPath(folder.path().string()), 0);
        ASSERT_NE(s, nullptr);
        useSession(*s, codec);
        destroySession();
        ASSERT_EQ(IVRASession::current(), nullptr);
        ASSERT_EQ(openDescriptorCount(), descriptors) << "round " << i;
        ASSERT_EQ(entriesIn(folder.path()), 0) << "round " << i;
    }
    EXPECT_EQ(log.rows.size(), 100u * 20u); // 20 rows after the turn of a 40 x 30 frame halved
    EXPECT_EQ(catalogue.filesAlive, 0);
    EXPECT_EQ(catalogue.framesAlive, 0);
    EXPECT_EQ(catalogue.iteratorsAlive, 0);
}

TEST(IVRASessionLifecycleTest, UnusableSwapFolderIsReportedAtCreation)
{
    destroySession();
    IvraTest::TempFolder folder;
    const std::string plainFile = folder.file("not-a-folder");
    // The temporary stream closes at the end of this statement, so it is not part of the baseline
    // taken next.
    std::ofstream(plainFile) << "x";
    const int descriptors = openDescriptorCount();
    // One folder path has a missing parent, the other runs through a plain file, so no temporary
    // file can be created in either.
    for (const std::string& bad : {folder.file("missing/deeper"), plainFile + "/below"}) {
        try {
            createSession(FileSpecifier::fromPath(bad), 0);
            FAIL() << "no exception for " << bad;
        } catch (const FileIOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Unable to create temporary file");
        }
        EXPECT_EQ(IVRASession::current(), nullptr);
        EXPECT_THROW(getSession(), IVRASettingsException);
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
    // A usable folder afterwards gives a working session.
    IVRASession* s = createSession(FileSpecifier::fromPath(folder.path().string()), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NO_THROW(s->pagingSystem());
    destroySession();
}

} // namespace
