// Single-thread faults found under load: a failed conversion, a reduction at tiny budgets, and
// the padding of returned blocks.

#include <gtest/gtest.h>

#include "LoadSupport.h"
#include "codecs/framework/session/IVRASession.h"
#include "platform/pelk/objects/PelkObjects.h"

namespace {

using namespace loadtest;

class LoadReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::path(::testing::TempDir()) /
               ("ivra-reliability-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        if (Ivra::IVRASession* s = Ivra::IVRASession::current())
            s->setMemoryLimit(0);
        std::error_code e;
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
};

// The pipe still reads rows through the descriptor when the conversion fails (the sanitizer
// build showed the use after free); the handler then loads the same file again.
TEST_F(LoadReliabilityTest, FailedConversionReleasesThePipeBeforeTheFile)
{
    IvraImageHandler handler(wide(mDir), 0);
    SharedReports reports;
    const LoadCase gray{fs::path(IVRA_SOURCE_DIR) / "fuzz/corpus/png/gray16.png", 16, 16, FormatR16G16B16A16F};
    EXPECT_FALSE(load(handler, gray).ok);
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"Currently not supported"});
    LoadCase again = gray;
    again.format = FormatR16;
    EXPECT_TRUE(load(handler, again).ok);
}

// Strips narrower than the source rows (a budget too small for a strip of all tiles across)
// make the load slower, never different.
TEST_F(LoadReliabilityTest, BigReductionGivesTheSameBlockAtEveryBudget)
{
    writeBmp24(mDir / "big.bmp", 2048, 1024);
    IvraImageHandler handler(wide(mDir), 0);
    SharedReports reports;
    const LoadCase c{mDir / "big.bmp", 16, 8, FormatR8G8B8A8};
    const LoadResult reference = load(handler, c);
    ASSERT_TRUE(reference.ok);
    for (std::int32_t kilobytes : {16, 64, 1024, 2048}) {
        Ivra::IVRASession::current()->setMemoryLimit(kilobytes);
        const LoadResult r = load(handler, c);
        EXPECT_TRUE(r.ok) << kilobytes;
        EXPECT_TRUE(r == reference) << kilobytes;
    }
    EXPECT_EQ(reports.texts(), std::vector<std::string>{});
}

// The bytes between a row's last pixel and the pitch are zero even where the host memory held
// other bytes before.
TEST_F(LoadReliabilityTest, PaddingUpToThePitchIsZero)
{
    writeBmp24(mDir / "odd.bmp", 5, 3);
    IvraImageHandler handler(wide(mDir), 0);
    for (_EFormat format : {FormatL8, FormatB8G8R8X8, FormatR8G8B8A8}) {
        const LoadCase c{mDir / "odd.bmp", 5, 3, format};
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Host memory that held other bytes, freed just before the load.
            for (std::size_t bytes : {24u, 48u, 96u, 128u, 160u}) {
                void* dirty = ::operator new(bytes, Pelk::Objects::ObjModel::mDefaultAllocator);
                std::memset(dirty, 0xA5, bytes);
                Pelk::Objects::PelkDelete(dirty);
            }
            const LoadResult r = load(handler, c);
            ASSERT_TRUE(r.ok) << format;
            ASSERT_GT(r.pitch, 0);
            const int used = static_cast<int>(r.bytes.size()) / r.height;
            ASSERT_EQ(used, r.pitch);
            const int pixelBytes = format == FormatL8 ? 1 : 4;
            for (int y = 0; y < r.height; ++y)
                for (int x = 5 * pixelBytes; x < r.pitch; ++x)
                    EXPECT_EQ(r.bytes[static_cast<std::size_t>(y * r.pitch + x)], 0)
                        << format << " row " << y << " byte " << x;
        }
    }
}

} // namespace
