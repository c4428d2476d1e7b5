// The lists and tables that threads share: each is used from several threads at once, in the
// way that raced before it was locked (ThreadSanitizer reports those races; without it a torn
// table shows as a wrong answer or a crash).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoadSupport.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/CodecTable.h"
#include "core/base/StringBuffer.h"
#include "core/images/ImageContext.h"
#include "core/images/TiledImage.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbModel.h"
#include "core/rows/RowProviderInterface.h"

namespace {

using namespace loadtest;

class SharedTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::path(::testing::TempDir()) / ("ivra-shared-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        std::error_code e;
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
};

template <class F> void onThreads(int count, F f)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(f, t);
    for (auto& t : threads)
        t.join();
}

// A table asked for the first time from several threads builds once.
TEST_F(SharedTablesTest, CodecTableBuiltFromSeveralThreadsBuildsOnce)
{
    static const Ivra::CodecTable::Definition kDefinitions[] = {
        {3, &Ivra::CodecTable::make<BmpFormatCodec>, nullptr},
        {4, &Ivra::CodecTable::make<BmpFormatCodec>, nullptr},
    };
    for (int round = 0; round < 20; ++round) {
        Ivra::CodecTable table{kDefinitions};
        std::vector<Ivra::ImageFormatCodec*> seen(8 * 2, nullptr);
        onThreads(8, [&](int t) {
            if (table.count() == 2) {
                seen[2 * t] = table.codecAt(0);
                seen[2 * t + 1] = table.codecAt(1);
            }
        });
        for (int t = 0; t < 8; ++t) {
            EXPECT_NE(seen[2 * t], nullptr) << round;
            EXPECT_EQ(seen[2 * t], seen[0]) << round; // one build: every thread got the same codecs
            EXPECT_EQ(seen[2 * t + 1], seen[1]) << round;
        }
    }
}

// Registration grows the session's codec array while other threads look files up through it.
TEST_F(SharedTablesTest, CodecsRegisteredWhileOthersLookUp)
{
    writeBmp24(mDir / "a.bmp", 4, 4);
    IvraImageHandler owner(wide(mDir), 0);
    Ivra::IVRASession* session = Ivra::IVRASession::current();
    ASSERT_NE(session, nullptr);
    ASSERT_GT(session->formatCodecCount(), 0);
    Ivra::ImageFormatCodec* first = session->formatCodec(0);
    const Ivra::FileSpecifier file(Ivra::StringBuffer::fromUtf8((mDir / "a.bmp").string()),
                                   Ivra::FileSpecifier::kFilePath);
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::atomic<int> wrong{0};
    std::thread registrar([&] {
        while (started < 4)
            std::this_thread::yield();
        for (int i = 0; i < 300; ++i) { // the array grows by 10: 30 reallocations
            session->registerFormatCodec(first);
            std::this_thread::yield();
        }
        done = true;
    });
    onThreads(4, [&](int) {
        ++started;
        while (!done) {
            Ivra::ImageFormatCodec* codec = nullptr;
            if (session->findFormatCodec(file, codec) != 0 || codec == nullptr)
                ++wrong;
            session->formatCodec(session->formatCodecCount() - 1);
        }
    });
    registrar.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Contexts of one tiled image come and go on some threads while another reads the image (a read
// first walks the context list to flush the writable ones).
TEST_F(SharedTablesTest, ContextsMadeWhileTheImageIsRead)
{
    IvraImageHandler owner(wide(mDir), 0);
    ASSERT_NE(Ivra::IVRASession::current(), nullptr);
    Ivra::RgbModel model;
    auto image = std::make_unique<Ivra::TiledImage>();
    image->construct(Ivra::Size(256, 256), model, Ivra::PixelValue(9), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            std::unique_ptr<Ivra::RowProviderInterface>(image->read(Ivra::Size(16, 16), Ivra::Offset(0, 0)));
    });
    onThreads(4, [&](int t) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::unique_ptr<Ivra::ImageContextRep>> held;
            for (int i = 0; i < 8; ++i) // the list grows while the reader walks it
                held.emplace_back(image->createContext(t % 2, Ivra::Size(8, 8), Ivra::Offset(8 * i, 8 * t), 1));
        }
    });
    done = true;
    reader.join();
    image.reset(); // before the session ends
}

// The host string provider stays installed while any owning handler lives: handlers of other
// threads still look strings up (a pass-through load asks every codec's extension) after the
// first owner is gone.
TEST_F(SharedTablesTest, StringProviderOutlivesTheFirstOwner)
{
    auto first = std::make_unique<IvraImageHandler>(wide(mDir), 0);
    Ivra::PropertyStringProviderInterface* installed = Ivra::setCodecStringProvider(nullptr);
    Ivra::setCodecStringProvider(installed);
    ASSERT_NE(installed, nullptr);
    std::atomic<bool> checked{false};
    std::atomic<int> failures{0};
    std::atomic<bool> secondOwns{false};
    std::thread other([&] {
        IvraImageHandler second(wide(mDir), 0);
        secondOwns = true;
        const LoadCase dds{fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/dds/data/im-dxt1-64x32-mips.dds", 64, 32,
                           FormatDXT1};
        for (int i = 0; i < 20 || !checked; ++i) {
            if (!load(second, dds).ok)
                ++failures;
            Ivra::StringBuffer text;
            Ivra::LoadCodecResourceString(7112, text);
        }
    });
    while (!secondOwns)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let it load while the first owner goes
    first.reset();
    Ivra::PropertyStringProviderInterface* after = Ivra::setCodecStringProvider(nullptr);
    Ivra::setCodecStringProvider(after);
    EXPECT_EQ(after, installed);
    checked = true;
    other.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Ivra::IVRASession::current(), nullptr);
    EXPECT_EQ(Ivra::setCodecStringProvider(nullptr), nullptr); // gone with the last owner
}

// Reports come from loading threads while the receiver is replaced: each report reaches a
// receiver together with that receiver's own context.
TEST_F(SharedTablesTest, ReportHookReplacedWhileThreadsReport)
{
    struct Receiver {
        std::atomic<int> mine{0};
        std::atomic<int> foreign{0};
        static void hookA(int, const char16_t*, const char16_t*, void* c) { check(c, 'A'); }
        static void hookB(int, const char16_t*, const char16_t*, void* c) { check(c, 'B'); }
        static void check(void* c, char which)
        {
            auto* r = static_cast<std::pair<Receiver*, char>*>(c);
            (r->second == which ? r->first->mine : r->first->foreign)++;
        }
    } receiver;
    std::pair<Receiver*, char> a{&receiver, 'A'}, b{&receiver, 'B'};
    Pelk::Devices::Sys::SetReportHook(&Receiver::hookA, &a);
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::thread swapper([&] {
        while (started < 4)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            if (i % 2 == 0)
                Pelk::Devices::Sys::SetReportHook(&Receiver::hookB, &b);
            else
                Pelk::Devices::Sys::SetReportHook(&Receiver::hookA, &a);
        }
        done = true;
    });
    onThreads(4, [&](int) {
        ++started;
        while (!done)
            Pelk::Devices::Sys::Warning(u"unknown error", u"detail");
    });
    swapper.join();
    Pelk::Devices::Sys::SetReportHook(nullptr, nullptr);
    EXPECT_EQ(receiver.foreign.load(), 0);
}

} // namespace
