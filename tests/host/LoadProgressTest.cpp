// A load tells the session's progress monitor how many rows of the texture it has delivered.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/ProgressMonitorInterface.h"
#include "host/IvraFileFacts.h"
#include "host/IvraSessionSettings.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;

namespace {

namespace fs = std::filesystem;

class Recorder final : public Ivra::ProgressMonitorInterface {
public:
    explicit Recorder(bool answer) : mAnswer(answer) {}
    bool progress(int done, int total) override
    {
        calls.emplace_back(done, total);
        return mAnswer;
    }
    std::vector<std::pair<int, int>> calls;

private:
    bool mAnswer;
};

// A 24-bit BMP, bottom-up (positive height) or top-down (negative height).
void writeBmp(const fs::path& path, int w, int h, bool topDown)
{
    const int stride = (3 * w + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + static_cast<std::size_t>(stride) * h, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(topDown ? -h : h));
    file[26] = 1;
    file[28] = 24;
    for (std::size_t i = 54; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i * 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

struct Case {
    const char* name;
    bool topDown;
    int height; // of the file
    int requested; // rows asked for
};

class LoadProgressTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("ivra-loadprogress-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        std::error_code e;
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
};

// The host reports the rows it delivers; a file decoded whole into a tiled image first (turned
// rows, a big reduction) has its decode reported before that by the library, in source rows.
TEST_P(LoadProgressTest, RowsDeliveredAboutAHundredTimesThenTheTotal)
{
    const Case& c = GetParam();
    const fs::path file = mDir / "rows.bmp";
    writeBmp(file, 24, c.height, c.topDown);
    IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(mDir.string()).c_str()), 0);
    Recorder monitor(true);
    setSessionProgressMonitor(handler, &monitor);
    ImageDescription d;
    auto* block = handler.LoadTexture(d, Pelk::Objects::KString(Pelk::Text::toUtf16(file.string()).c_str()), 24,
                                      c.requested, 1, FormatR8G8B8A8, 0);
    setSessionProgressMonitor(handler, nullptr);
    ASSERT_NE(block, nullptr);
    block->Delete();
    EXPECT_EQ(d.height, c.requested);

    // Step: rows / 100 above 100 rows, else 1; a report comes when the count since the last one
    // exceeds the step, with the rows finished before the current one.
    const int total = c.requested;
    const int step = total > 100 ? total / 100 : 1;
    std::vector<std::pair<int, int>> expected;
    for (int row = 0, since = 0; row < total; ++row)
        if (++since > step) {
            expected.emplace_back(row, total);
            since = 0;
        }
    expected.emplace_back(total, total);
    ASSERT_GE(monitor.calls.size(), expected.size());
    const std::vector<std::pair<int, int>> delivery(monitor.calls.end() - static_cast<long>(expected.size()),
                                                    monitor.calls.end());
    EXPECT_EQ(delivery, expected);
    const std::vector<std::pair<int, int>> decode(monitor.calls.begin(),
                                                  monitor.calls.end() - static_cast<long>(expected.size()));
    if (!decode.empty()) {
        EXPECT_TRUE(std::is_sorted(decode.begin(), decode.end()));
        EXPECT_EQ(decode.back(), std::make_pair(c.height, c.height));
    }
}

// The host does not stop a load for a monitor that asks to: a texture cut short is no texture.
// (A file decoded whole into a tiled image first is pasted there, and that paste obeys.)
TEST(LoadProgress, AStopAnswerLeavesTheDirectLoadWhole)
{
    const Case c{"Direct", false, 250, 125};
    const fs::path dir = fs::temp_directory_path() / ("ivra-loadstop-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Remove {
        fs::path dir;
        ~Remove()
        {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } remove{dir};
    const fs::path file = dir / "rows.bmp";
    writeBmp(file, 24, c.height, c.topDown);
    IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(dir.string()).c_str()), 0);
    const Pelk::Objects::KString path(Pelk::Text::toUtf16(file.string()).c_str());
    auto load = [&] {
        ImageDescription d;
        auto* block = handler.LoadTexture(d, path, 24, c.requested, 1, FormatR8G8B8A8, 0);
        EXPECT_NE(block, nullptr);
        if (block == nullptr)
            return std::vector<unsigned char>();
        const auto* p = static_cast<const unsigned char*>(block->Data());
        std::vector<unsigned char> bytes(p, p + static_cast<std::size_t>(d.size));
        block->Delete();
        return bytes;
    };
    const std::vector<unsigned char> plain = load();
    Recorder monitor(false);
    setSessionProgressMonitor(handler, &monitor);
    const std::vector<unsigned char> monitored = load();
    setSessionProgressMonitor(handler, nullptr);
    EXPECT_FALSE(monitor.calls.empty());
    EXPECT_EQ(monitored, plain);
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadProgressTest,
                         ::testing::Values(Case{"BottomUp250", false, 250, 250}, Case{"TopDown250", true, 250, 250},
                                           Case{"Reduced", false, 600, 300}, Case{"FewRows", true, 5, 5},
                                           Case{"OneRow", false, 1, 1}, Case{"BigReduction", false, 1100, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
