// Builds a large RGBA tiled image from a row provider under a small memory budget, reads its
// rows back and checks them, and reports the time of each step and the peak resident memory.
// Usage: bench_image_build [width height memoryKilobytes]   (default 20000 20000 65536)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/models/RgbModel.h"
#include "core/rows/RowProviderInterface.h"

namespace {

using namespace Ivra;

// The value depends on nothing but the position, so the checks can recompute any pixel without
// keeping a copy of the source. The products are formed in 64 bits and cut to their low 32. The
// last XOR flips the top byte and does not force it to 0xff: row 0, column 0 gives 0xff000000, and
// row 0, column 1 gives 0xff009e37.
std::uint32_t pixelAt(std::int64_t row, std::int64_t column)
{
    return static_cast<std::uint32_t>(row * 2654435761u) ^ static_cast<std::uint32_t>(column * 40503u) ^ 0xff000000u;
}

// Generates the image one row at a time, so the source never holds more than its counters. The
// number of remaining rows is its only cursor, which makes it good for a single pass from the top;
// the caller has to stop when that number reaches zero.
class PatternRows : public RowProviderInterface {
public:
    explicit PatternRows(Size size) : mSize(size), mModel(32), mRemaining(size.height) {}
    void getNextRow(DataBuffer& row) override
    {
        // With a height of 20000 the first call sees 20000 remaining and makes row 0, and the last
        // sees 1 and makes row 19999.
        const std::int64_t i = mSize.height - mRemaining;
        auto* p = reinterpret_cast<std::uint32_t*>(row.data());
        for (std::int64_t j = 0; j < mSize.width; ++j)
            p[j] = pixelAt(i, j);
        --mRemaining;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Size getSize() override { return mSize; }
    // Points at a member, so the model is valid only as long as this provider lives.
    DataModel* getDataModel() override { return &mModel; }
    std::int64_t getRowBytes() override { return DataModel::rowBytes(mSize.width, DataType::k32Bit); }

private:
    Size mSize;
    RgbModel mModel;
    std::int32_t mRemaining;
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that does not fall, so the figure
// printed after reading back also covers the build.
long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Rows through the image's row provider; false when reading is not available.
bool checkRows(TiledImage& image, std::int64_t& bad)
{
    std::unique_ptr<RowProviderInterface> rows;
    try {
        rows.reset(image.read(image.size(), Offset(0, 0)));
    } catch (const ImageException&) {
        // An exception here and a null provider below both return false with the count of bad
        // pixels untouched, so the caller can start afresh with checkTiles.
        return false;
    }
    if (!rows)
        return false;
    DataBuffer row(rows->getRowBytes());
    // The provider decides when the loop ends; the index only follows along to tell pixelAt which
    // row was delivered.
    for (std::int64_t i = 0; rows->getRowsRemaining() > 0; ++i) {
        rows->getNextRow(row);
        const auto* p = reinterpret_cast<const std::uint32_t*>(row.data());
        for (std::int64_t j = 0; j < image.size().width; ++j)
            if (p[j] != pixelAt(i, j))
                ++bad;
    }
    return true;
}

// Every tile straight from the paging system.
void checkTiles(TiledImage& image, std::int64_t& bad)
{
    int tileRows = 0, tileColumns = 0;
    image.tileCount(tileRows, tileColumns);
    // One side serves for both directions here, so the loops below take tiles to be square.
    const std::int64_t T = image.tileSize().width;
    DataBuffer tile(image.tileBytes());
    for (int tr = 0; tr < tileRows; ++tr)
        for (int tc = 0; tc < tileColumns; ++tc) {
            TileRecord* record = image.lockTileForRead(TileIndex(tr, tc));
            // If nothing was loaded, the buffer gets the image's clear value, so the comparison
            // never sees pixels left over from the previous tile.
            if (!record->loadInto(tile))
                image.fillClear(tile.data(), image.tileBytes());
            // The pixels are already copied into the local buffer, so the lock is given back
            // before the slow comparison.
            image.unlockTileRead(record);
            const auto* p = reinterpret_cast<const std::uint32_t*>(tile.data());
            // Tiles on the bottom and right edges can reach past the image, and only the part
            // inside is compared. With tiles of 256 and a height of 20000, the last tile row
            // starts at 19968 and has 32 rows to check.
            for (std::int64_t y = 0; y < T && tr * T + y < image.size().height; ++y)
                for (std::int64_t x = 0; x < T && tc * T + x < image.size().width; ++x)
                    if (p[y * T + x] != pixelAt(tr * T + y, tc * T + x))
                        ++bad;
        }
}

} // namespace

int main(int argc, char** argv)
{
    // All three arguments are needed; with fewer, each of the three settings takes its default.
    const int width = argc > 3 ? std::atoi(argv[1]) : 20000;
    const int height = argc > 3 ? std::atoi(argv[2]) : 20000;
    const int memoryKilobytes = argc > 3 ? std::atoi(argv[3]) : 64 * 1024;
    const std::string folder = std::filesystem::temp_directory_path().string();
    IVRASession* session = createSession(FileSpecifier::fromPath(folder), 0);
    if (!session) {
        std::fprintf(stderr, "no session\n");
        return 1;
    }
    session->setMemoryLimit(memoryKilobytes);
    // Prints the limit the session reports, which need not be the number just passed in.
    std::printf("image %d x %d RGBA, memory limit %d KB\n", width, height, session->memoryLimit());
    int status = 0;
    {
        // The inner block ends the image's life before destroySession is called below.
        const auto start = std::chrono::steady_clock::now();
        Image image(new PatternRows(Size(width, height)), 0, TileSizeMode::kAutomatic);
        auto* tiled = dynamic_cast<TiledImage*>(image.rep());
        std::printf("built in %.2f s (tiles of %d), peak RSS %ld KB\n", seconds(start), tiled->tileSize().width,
                    peakResidentKilobytes());
        const auto readStart = std::chrono::steady_clock::now();
        std::int64_t bad = 0;
        const bool byRows = checkRows(*tiled, bad);
        if (!byRows)
            checkTiles(*tiled, bad);
        std::printf("read back %s in %.2f s: %lld wrong pixels, peak RSS %ld KB\n", byRows ? "by rows" : "by tiles",
                    seconds(readStart), static_cast<long long>(bad), peakResidentKilobytes());
        // A single wrong pixel makes the process exit with 1, so a script can use this run as a
        // check as well as a timing.
        status = bad == 0 ? 0 : 1;
    }
    destroySession();
    return status;
}
