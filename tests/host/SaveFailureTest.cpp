// A save that writes nothing answers false, reports the failure with the system's reason and
// leaves no file behind (and a file that was there stays as it was).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/IvraFileFacts.h"
#include "host/IvraFrameSave.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;
using Pelk::Objects::KString;

namespace {

namespace fs = std::filesystem;

KString wide(const fs::path& p) { return KString(Pelk::Text::toUtf16(p.string()).c_str()); }

// Files written by this process may grow to limit bytes; a longer write fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write return with an error, so it must be set before the limit is lowered.
        mSignal = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mSaved);
        rlimit lower = mSaved;
        // Only the soft limit drops. The hard limit stays, because an ordinary process couldn't
        // raise it again in the destructor.
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Undone in reverse order: the signal gets its old handling only once the limit is lifted.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mSaved);
        ::signal(SIGXFSZ, mSignal);
    }

private:
    rlimit mSaved{};
    sighandler_t mSignal{};
};

// UnderAFile puts a plain file where the target's folder should be, OverAFolder a folder at the
// target's own name. The other two let the write start and then stop it at the size limit, with
// and without an older file in place.
enum class Obstacle { UnderAFile, OverAFolder, FileSizeLimit, FileSizeLimitOverOldFile };

struct Case {
    const char* name;
    Obstacle obstacle;
    // The errno value expected both as text in the report and from lastSaveError().
    int error;
};

struct Format {
    const char* extension;
    bool compressed;
};

class SaveFailureTest : public ::testing::TestWithParam<std::tuple<Format, Case>> {
protected:
    void SetUp() override
    {
        // The process id separates test processes running at once, the shared counter the tests
        // within one process.
        mDir = fs::temp_directory_path() /
               ("ivra-savefail-" + std::to_string(::getpid()) + "-" + std::to_string(mCounter++));
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        std::error_code e;
        // The overload with an error code doesn't throw on a failed removal, so cleaning up can't
        // hide the test's own result.
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
    static inline int mCounter = 0;
};

// 128 x 128 pixels of noise: several KiB in every format, JPEG included.
std::vector<unsigned char> noise(int w, int h)
{
    std::vector<unsigned char> px(static_cast<std::size_t>(4 * w * h));
    std::uint32_t s = 12345;
    for (unsigned char& b : px) {
        s = s * 1103515245u + 12345u;
        b = static_cast<unsigned char>(s >> 16);
    }
    // Every fourth byte is alpha and is made opaque.
    for (std::size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    return px;
}

TEST_P(SaveFailureTest, AnswersFalseWithTheSystemsReasonAndLeavesNoFile)
{
    const auto& [format, c] = GetParam();
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;

    constexpr int kSide = 128;
    std::vector<unsigned char> pixels = noise(kSide, kSide);
    ImageDescription d;
    d.width = kSide;
    d.height = kSide;
    d.depth = 1;
    d.textureType = TextureType2D;
    if (format.compressed) {
        d.format = FormatDXT1;
        d.pitch = 0;
        // DXT1 takes 8 bytes for each 4 x 4 block: 32 * 32 * 8 = 8192. The noise buffer holds
        // 65536 bytes, so the same pixels serve as block data.
        d.size = (kSide / 4) * (kSide / 4) * 8;
    } else {
        d.format = FormatR8G8B8A8;
        d.pitch = 4 * kSide;
        d.size = d.pitch * kSide;
    }

    const std::string name = std::string("out.") + format.extension;
    fs::path target = mDir / name;
    const std::string old = "an older file that must stay";
    switch (c.obstacle) {
    case Obstacle::UnderAFile:
        std::ofstream(mDir / "plain") << "x";
        target = mDir / "plain" / name;
        break;
    case Obstacle::OverAFolder: fs::create_directory(target); break;
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the save begins.
    case Obstacle::FileSizeLimitOverOldFile: std::ofstream(target) << old; break;
    case Obstacle::FileSizeLimit: break;
    }
    // Directory order isn't specified, so the names are sorted to make two listings comparable.
    const auto before = [&] {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(mDir))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the obstacle is set up, so that its own file or folder counts as already there.
    const std::vector<fs::path> entries = before();

    bool saved = false;
    if (c.obstacle == Obstacle::FileSizeLimit || c.obstacle == Obstacle::FileSizeLimitOverOldFile) {
        // 512 bytes leave room for the older file but not for any of the images. The limit covers
        // the whole process, so its scope holds just the save and ends before the checks write any
        // output.
        FileSizeLimit limit(512);
        saved = handler.SaveTexture(wide(target), d, pixels.data());
    } else {
        saved = handler.SaveTexture(wide(target), d, pixels.data());
    }
    EXPECT_FALSE(saved);
    // One failure gives exactly one warning, not one from each layer it passes through. It also
    // makes back() below valid.
    ASSERT_EQ(reports.warnings().size(), 1u);
    const HostTest::ReportCapture::Report& r = reports.reports().back();
    if (format.compressed && c.obstacle == Obstacle::UnderAFile) {
        // The compressed form asks the host's file handler for the folder first; the handler
        // gives no reason.
        EXPECT_EQ(r.text, u"fail to creat specified folder");
        EXPECT_EQ(lastSaveError(), 0);
    } else {
        // Either text is accepted, as the formats may fail at different steps; the reason must be
        // the same for all.
        EXPECT_TRUE(r.text == u"fail to save image" || r.text == u"fail to create file") << Pelk::Text::toUtf8(r.text);
        EXPECT_EQ(r.detail, Pelk::Text::toUtf16(std::strerror(c.error)));
        EXPECT_EQ(lastSaveError(), c.error) << std::strerror(lastSaveError());
    }

    // Nothing new in the folder, not even a partial file beside the target.
    EXPECT_EQ(before(), entries);
    if (c.obstacle == Obstacle::OverAFolder) {
        // The folder must be neither replaced by the image nor used to hold it.
        EXPECT_TRUE(fs::is_directory(target) && fs::is_empty(target));
    }
    if (c.obstacle == Obstacle::FileSizeLimitOverOldFile) {
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    }

    // Without the obstacle the same save succeeds and forgets the earlier reason.
    reports.clear();
    const fs::path clear = mDir / ("clear." + std::string(format.extension));
    // The same handler is used again, so this also shows that a failed save leaves it able to
    // work.
    EXPECT_TRUE(handler.SaveTexture(wide(clear), d, pixels.data()));
    EXPECT_TRUE(fs::is_regular_file(clear));
    EXPECT_EQ(lastSaveError(), 0);
    EXPECT_TRUE(reports.reports().empty());
}

// Five formats with four obstacles make twenty tests.
INSTANTIATE_TEST_SUITE_P(
    Writers, SaveFailureTest,
    ::testing::Combine(::testing::Values(Format{"bmp", false}, Format{"dds", false}, Format{"png", false},
                                         Format{"jpg", false}, Format{"dds", true}),
                       ::testing::Values(Case{"UnderAFile", Obstacle::UnderAFile, ENOTDIR},
                                         Case{"OverAFolder", Obstacle::OverAFolder, EISDIR},
                                         Case{"FileSizeLimit", Obstacle::FileSizeLimit, EFBIG},
                                         Case{"FileSizeLimitOverOldFile", Obstacle::FileSizeLimitOverOldFile, EFBIG})),
    [](const auto& info) {
        const Format& format = std::get<0>(info.param);
        // Test names must be unique, and dds appears twice: the suffix separates dds_UnderAFile
        // from ddsDxt1_UnderAFile.
        return std::string(format.extension) + (format.compressed ? "Dxt1" : "") + "_" + std::get<1>(info.param).name;
    });

} // namespace
