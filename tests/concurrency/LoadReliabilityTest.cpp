// Single-thread faults found under load: a failed conversion, a reduction at tiny budgets, and
// the padding of returned blocks.

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "LoadSupport.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/platform/TileHeap.h"
#include "platform/pelk/objects/PelkObjects.h"
#include "platform/posix/PosixRunTime.h"

namespace {

using namespace loadtest;

class LoadReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::path(::testing::TempDir()) / ("ivra-reliability-" + std::to_string(::getpid()) + "-" +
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
    const LoadCase gray{fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/png/data/plain-gray8.png", 16, 16,
                        FormatR16G16B16A16F};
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

// A run-time object short of one resource: a disk with 64 KiB free (the first page volume
// gets 75 % of it), or strip memory that is always refused.
enum class Shortage { kDisk, kStripMemory };
std::atomic<Shortage> gShortage{Shortage::kDisk};

class RefusingHeap : public Ivra::TileHeap {
public:
    explicit RefusingHeap(Ivra::TileHeap* inner) : mInner(inner) {}
    void* allocate(std::int32_t, std::uint32_t) override { return nullptr; }
    void* allocateUnbudgeted(std::int32_t) override { return nullptr; }
    void* lockBlock(void*& handle) override { return mInner->lockBlock(handle); }
    void unlockBlock(void* handle) override { mInner->unlockBlock(handle); }
    void free(void*& handle) override { mInner->free(handle); }
    std::int32_t freeUnits() override { return 0; }
    std::int32_t capacityUnits() override { return mInner->capacityUnits(); }
    std::uint32_t unitBytes() override { return mInner->unitBytes(); }

private:
    std::unique_ptr<Ivra::TileHeap> mInner;
};

class ScarceRunTime : public Ivra::PosixRunTime {
public:
    static Ivra::RunTimeInterface* create() { return new ScarceRunTime; }
    std::uint64_t volumeFreeSpace(const Ivra::StringBuffer& path) override
    {
        return gShortage == Shortage::kDisk ? 64 * 1024 : PosixRunTime::volumeFreeSpace(path);
    }
    Ivra::TileHeap* newTileHeap(std::uint32_t unitKB, std::uint32_t unitCount) override
    {
        Ivra::TileHeap* heap = PosixRunTime::newTileHeap(unitKB, unitCount);
        return gShortage == Shortage::kStripMemory && heap != nullptr ? new RefusingHeap(heap) : heap;
    }
};

// An uncompressed 8-bit RGB TIFF whose rows are columns (orientation 5): loaded through the
// tiled image.
void writeTurnedTiff24(const fs::path& path, int w, int h)
{
    const std::uint32_t pixels = 3u * std::uint32_t(w) * std::uint32_t(h);
    const std::uint16_t entries = 11;
    const std::uint32_t bitsAt = 8 + 2 + 12u * entries + 4, dataAt = bitsAt + 6;
    std::vector<unsigned char> b(dataAt + pixels, 0);
    b[0] = b[1] = 'I';
    b[2] = 42;
    put32(b, 4, 8);
    b[8] = static_cast<unsigned char>(entries);
    std::size_t at = 10;
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        b[at] = static_cast<unsigned char>(tag & 0xFF);
        b[at + 1] = static_cast<unsigned char>(tag >> 8);
        b[at + 2] = static_cast<unsigned char>(type);
        put32(b, at + 4, count);
        put32(b, at + 8, value);
        at += 12;
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    entry(256, kLong, 1, std::uint32_t(w));
    entry(257, kLong, 1, std::uint32_t(h));
    entry(258, kShort, 3, bitsAt);
    entry(259, kShort, 1, 1); // no compression
    entry(262, kShort, 1, 2); // RGB
    entry(273, kLong, 1, dataAt);
    entry(274, kShort, 1, 5); // row 0 is the left column
    entry(277, kShort, 1, 3);
    entry(278, kLong, 1, std::uint32_t(h));
    entry(279, kLong, 1, pixels);
    entry(284, kShort, 1, 1);
    for (int i = 0; i < 3; ++i)
        b[bitsAt + 2u * i] = 8;
    for (std::uint32_t i = 0; i < pixels; ++i)
        b[dataAt + i] = static_cast<unsigned char>(i * 7 + i / 4096);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct ShortageCase {
    const char* name;
    Shortage shortage;
    bool turned; // a turned TIFF (tiled, its tiles paged out), else a top-down BMP
    const char* detail; // the library's own text, after the host's fixed one
};

class ShortageTest : public LoadReliabilityTest, public ::testing::WithParamInterface<ShortageCase> {
protected:
    void SetUp() override
    {
        LoadReliabilityTest::SetUp();
        ASSERT_EQ(Ivra::IVRASession::current(), nullptr); // the session below is made with the scarce run-time
        gShortage = GetParam().shortage;
        mPrevious = Ivra::IVRASession::setRunTimeFactory(&ScarceRunTime::create);
    }
    void TearDown() override
    {
        LoadReliabilityTest::TearDown();
        Ivra::IVRASession::setRunTimeFactory(mPrevious);
    }
    Ivra::IVRASession::RunTimeFactory mPrevious = nullptr;
};

// The host has no text of its own for these failures: its warning carries the library's.
TEST_P(ShortageTest, TheWarningCarriesTheLibrarysText)
{
    const fs::path file = mDir / (GetParam().turned ? "big.tif" : "big.bmp");
    if (GetParam().turned)
        writeTurnedTiff24(file, 1024, 2048);
    else
        writeBmp24(file, 2048, -1024); // its rows are copied to a temporary file
    {
        IvraImageHandler handler(wide(mDir), 0);
        ASSERT_NE(Ivra::IVRASession::current(), nullptr);
        Ivra::IVRASession::current()->setMemoryLimit(16);
        SharedReports reports;
        const LoadCase c{file, 2048, 1024, FormatR8G8B8A8};
        EXPECT_FALSE(load(handler, c).ok);
        EXPECT_EQ(reports.texts(), std::vector<std::string>{std::string("unknown error: ") + GetParam().detail});
    }
    EXPECT_EQ(Ivra::IVRASession::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Shortages, ShortageTest,
    ::testing::Values(ShortageCase{"fullSwapVolume", Shortage::kDisk, true,
                                   "TemporaryPagingAndJobManager: no page volume has room for the page"},
                      ShortageCase{"noStripMemory", Shortage::kStripMemory, true,
                                   "TemporaryPagingAndJobManager::acquireBuffer: no memory for a strip buffer"},
                      ShortageCase{"noDiskForTheRowCopy", Shortage::kDisk, false,
                                   "PageVolume: not enough free space for the paging file"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
