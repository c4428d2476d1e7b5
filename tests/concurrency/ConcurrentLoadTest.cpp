// Several handlers on several threads: the session's image list, and loads of mixed formats and
// paths at the default and at a small memory budget, each compared byte for byte with the same
// load done alone. Built and run under ThreadSanitizer by CI as well.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoadSupport.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/images/Image.h"
#include "core/images/ImageRep.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"

namespace {

using namespace loadtest;

// Gives each test its own folder, named from the process id and the test name, so test processes
// running side by side do not share files.
class ConcurrentLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::path(::testing::TempDir()) / ("ivra-concurrent-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterized test contains a slash, as in a case ending in "/small", so
        // more than one folder level may have to be made.
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the teardown.
        std::error_code e;
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
};

TEST_F(ConcurrentLoadTest, ImagesMadeAndEndedOnManyThreadsKeepTheSessionListWhole)
{
    // The session lives as long as a handler does, so owner must outlast the threads for the
    // session pointer to stay usable.
    IvraImageHandler owner(wide(mDir), 0);
    Ivra::IVRASession* session = Ivra::IVRASession::current();
    ASSERT_NE(session, nullptr);
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    constexpr int kHeld = 24; // held at once, so the list grows while others read and remove
    std::atomic<int> wrongIds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            Ivra::RgbGrayModel gray;
            for (int round = 0; round < kRounds; ++round) {
                std::vector<std::unique_ptr<Ivra::Image>> held;
                // With all threads at this point, up to 8 * 24 = 192 images are in the list at
                // once.
                for (int i = 0; i < kHeld; ++i)
                    held.push_back(
                        std::make_unique<Ivra::Image>(Ivra::Size(2, 2), gray, Ivra::PixelValue(gray.pixelType()), 5));
                // Threads only count bad ids; the expectation is made on the main thread after the
                // joins.
                for (const auto& image : held)
                    if (dynamic_cast<Ivra::ImageImp*>(image->rep())->id() < 0)
                        ++wrongIds;
                // Both results are dropped because other threads change the list meanwhile; the
                // calls are here to read it during those changes.
                session->imageCount();
                session->image(0);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrongIds.load(), 0);
    // Each round destroys its held images, so nothing may remain in the list after the joins.
    EXPECT_EQ(session->imageCount(), 0);
    // Every id handed out while images live is distinct.
    Ivra::RgbGrayModel gray;
    std::vector<std::unique_ptr<Ivra::Image>> live;
    // A set drops repeats, so its size matches the number of living images only if no two share an
    // id.
    std::set<int> ids;
    for (int i = 0; i < 64; ++i) {
        live.push_back(std::make_unique<Ivra::Image>(Ivra::Size(2, 2), gray, Ivra::PixelValue(gray.pixelType()), 5));
        ids.insert(dynamic_cast<Ivra::ImageImp*>(live.back()->rep())->id());
    }
    EXPECT_EQ(ids.size(), live.size());
    EXPECT_EQ(session->imageCount(), 64);
}

struct BudgetCase {
    const char* name;
    std::int32_t kilobytes; // 0: the automatic budget
};

class ConcurrentBudgetTest : public ConcurrentLoadTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(ConcurrentBudgetTest, EveryLoadEqualsTheSameLoadDoneAlone)
{
    // Declared before the first load, so a report from the reference loads also fails the last
    // expectation.
    SharedReports reports;
    IvraImageHandler owner(wide(mDir), 0);
    Ivra::IVRASession* session = Ivra::IVRASession::current();
    ASSERT_NE(session, nullptr);
    const std::vector<LoadCase> cases = mixedCases(mDir);
    std::vector<LoadResult> alone;
    // The reference results are made one after another before the budget changes, so each
    // parameter is compared with loads at the default budget. They stand in the order of cases,
    // which lets one index serve both vectors.
    for (const LoadCase& c : cases) {
        alone.push_back(load(owner, c));
        ASSERT_TRUE(alone.back().ok) << c.file << " " << c.width << "x" << c.height;
    }
    session->setMemoryLimit(GetParam().kilobytes);

    constexpr int kThreads = 4;
    constexpr int kLoads = 30;
    std::atomic<int> failures{0};
    std::atomic<int> differences{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IvraImageHandler handler(wide(mDir), 0); // one handler per thread
            for (int i = 0; i < kLoads; ++i) {
                // The factor 7 staggers the threads so that they tend to work on different cases
                // at the same moment. With 10 cases, for example, threads 0 to 3 would start at 0,
                // 7, 4 and 1, and each would then step through the list, wrapping at its end.
                const std::size_t k = static_cast<std::size_t>(t * 7 + i) % cases.size();
                const LoadResult r = load(handler, cases[k]);
                // A failed load is counted apart and not compared, so the two totals tell a
                // refused load from one that gave other bytes.
                if (!r.ok)
                    ++failures;
                else if (!(r == alone[k]))
                    ++differences;
            }
        });
    for (auto& t : threads)
        t.join();
    // Puts the automatic budget back once no thread is loading any more.
    session->setMemoryLimit(0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(differences.load(), 0);
    EXPECT_EQ(reports.texts(), std::vector<std::string>{});
}

// The last argument turns each case's name into the test's suffix, so a failure shows its budget;
// GoogleTest wants such names unique and without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Budgets, ConcurrentBudgetTest,
                         ::testing::Values(BudgetCase{"automatic", 0}, BudgetCase{"small", 256},
                                           BudgetCase{"oneUnit", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
