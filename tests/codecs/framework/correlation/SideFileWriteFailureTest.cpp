// A side-file write that fails part-way (the file-size limit stops the bytes) keeps the side file
// that was there and leaves no new file beside it.

#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"

#include "codecs/framework/support/TempFolder.h"
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

// Lowers the file-size limit so that a regular file grows to at most `bytes`; a write past it
// fails with EFBIG instead of raising SIGXFSZ. Restores both on leaving.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mPrevious = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = mSaved;
        lowered.rlim_cur = bytes;
        mActive = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mPrevious);
    }
    bool active() const { return mActive; }

private:
    rlimit mSaved{};
    void (*mPrevious)(int) = SIG_DFL;
    bool mActive = false;
};

struct WriteCase {
    const char* name;
    const char* image;
    const char* sideFile;
    std::function<std::unique_ptr<FormatCodecExternalCorrelationBase>(const FileSpecifier&)> make;
};

class SideFileWriteFailure : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SideFileWriteFailure, KeepsTheEarlierFileAndLeavesNoNewFile)
{
    const WriteCase& c = GetParam();
    TempFolder dir;
    const std::string previous = "an earlier side file";
    dir.write(c.sideFile, previous);
    auto correlation = c.make(dir.spec(c.image));
    {
        FileSizeLimit limit(8);
        ASSERT_TRUE(limit.active());
        try {
            correlation->writeSideFile();
            ADD_FAILURE() << "no exception";
        } catch (const FileIOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Write file error");
            EXPECT_EQ(e.getErrorCode(), 5);
        }
    }
    EXPECT_EQ(dir.read(c.sideFile), previous);
    EXPECT_EQ(dir.entryCount(), 1u);

    // Without the limit the same write replaces the file whole.
    correlation->writeSideFile();
    EXPECT_NE(dir.read(c.sideFile), previous);
    EXPECT_GT(dir.read(c.sideFile).size(), 8u);
    EXPECT_EQ(dir.entryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Correlations, SideFileWriteFailure,
    ::testing::Values(WriteCase{"World", "a.tif", "a.tfw",
                                [](const FileSpecifier& image) {
                                    auto w = std::make_unique<FormatCodecWorldCorrelation>(image);
                                    w->setOrigin(Point3d(100, 200, 0));
                                    w->setImageSize(10, 10);
                                    return std::unique_ptr<FormatCodecExternalCorrelationBase>(std::move(w));
                                }},
                      WriteCase{"Resource", "a.bmp", "a.res",
                                [](const FileSpecifier& image) {
                                    auto r = std::make_unique<FormatCodecResourceCorrelation>(image);
                                    r->setOrigin(Point3d(100, 200, 0));
                                    r->setImageSize(10, 10);
                                    r->setImageBitsPerPixel(8);
                                    return std::unique_ptr<FormatCodecExternalCorrelationBase>(std::move(r));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
