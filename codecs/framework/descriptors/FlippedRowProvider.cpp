#include "codecs/framework/descriptors/FlippedRowProvider.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageSourceFile.h"
#include "core/images/TiledImageFileSource.h"
#include "core/models/DataModel.h"
#include "core/paging/PageIoBatch.h"
#include "core/paging/PageVolume.h"
#include "core/paging/PagingExceptions.h"
#include "core/platform/SessionServices.h"

namespace Ivra {

namespace {

// A row of the band, written in place by the band's provider.
class BandRow final : public DataBuffer {
public:
    BandRow(unsigned char* data, std::int64_t size) noexcept { setUnowned(size, data); }
    ~BandRow() override { detach(); }
};

unsigned char reversedBits(unsigned char b)
{
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

// The stored rows in a temporary file of their own, made the way the session makes its paging
// files (private, without a name on disk) in the session's paging location; deleting it closes
// the file, which is then gone.
class FlippedRowProvider::Spill {
public:
    Spill(RunTimeInterface* runTime, const FileSpecifier& location, std::uint64_t bytes)
        : mRunTime(runTime), mVolume(runTime, &location, bytes)
    {
        std::int32_t slot = -1;
        if (!mVolume.allocateRun(bytes, slot))
            throwPagingSystemError("FlippedRowProvider: no room for the rows in the temporary file", kPagingNoRoom);
        mBase = mVolume.runOffset(slot);
    }

    void write(const unsigned char* data, std::uint64_t bytes, std::uint64_t offset)
    {
        PageIoBatch batch(mRunTime);
        batch.write(data, bytes, mBase + offset, mVolume.fileId());
        if (!batch.finish())
            throwPagingSystemError("FlippedRowProvider: writing the rows to the temporary file failed",
                                   kPagingIoFailed);
    }

    void read(unsigned char* data, std::uint64_t bytes, std::uint64_t offset)
    {
        PageIoBatch batch(mRunTime);
        batch.read(data, bytes, mBase + offset, mVolume.fileId());
        if (!batch.finish())
            throwPagingSystemError("FlippedRowProvider: reading the rows from the temporary file failed",
                                   kPagingIoFailed);
    }

private:
    RunTimeInterface* mRunTime; // the session's
    PageVolume mVolume;
    std::uint64_t mBase = 0;
};

std::unique_ptr<RowProviderInterface> FlippedRowProvider::create(ImageSourceFile& file, std::int32_t orientation,
                                                                 std::int64_t bandBytes)
{
    if (orientation < 1 || orientation > 3)
        return nullptr;
    const bool spill = orientation != 1 && !file.fileCapability(TiledImageFileSource::kCheapRows);
    std::unique_ptr<TiledImageFileSource> source = file.frameSource();
    if (!source)
        return nullptr;
    const Size stored = source->size();
    source.reset();
    if (stored.width < 1 || stored.height < 1)
        return nullptr;
    // Orientation 1 and a spill read the stored rows in one pass; band re-reads read regions,
    // and this first region only tells the model.
    const bool onePass = orientation == 1 || spill;
    std::unique_ptr<RowProviderInterface> first(
        file.readRegion(onePass ? stored : Size(stored.width, 1), Offset(0, 0)));
    if (!first || !first->getDataModel())
        return nullptr;
    return std::unique_ptr<RowProviderInterface>(
        new FlippedRowProvider(file, std::move(first), stored, orientation, bandBytes, spill));
}

FlippedRowProvider::FlippedRowProvider(ImageSourceFile& file, std::unique_ptr<RowProviderInterface> first,
                                       const Size& stored, std::int32_t orientation, std::int64_t bandBytes, bool spill)
    : mFile(file), mModel(first->getDataModel()->clone()), mOrientation(orientation), mWidth(stored.width),
      mHeight(stored.height), mRemaining(stored.height), mSpills(spill)
{
    mPixelBits = DataModel::bitsOfDataType(mModel->dataType());
    mRowBytes = DataModel::rowBytes(mWidth, mModel->dataType());
    if (orientation == 1 || spill)
        mRows = std::move(first);
    if (orientation == 1)
        return;
    mBandRows = std::int32_t(std::clamp<std::int64_t>(bandBytes / std::max<std::int64_t>(mRowBytes, 1), 1, mHeight));
    mBand.resize(std::size_t(mBandRows) * std::size_t(mRowBytes));
    mBandTop = mHeight;
}

FlippedRowProvider::~FlippedRowProvider() = default;

Size FlippedRowProvider::getSize() { return Size(mWidth, mHeight); }

DataModel* FlippedRowProvider::getDataModel() { return mModel.get(); }

void FlippedRowProvider::readBandRows(RowProviderInterface& rows, std::int32_t count)
{
    for (std::int32_t r = 0; r < count; ++r) {
        BandRow row(mBand.data() + std::size_t(r) * std::size_t(mRowBytes), mRowBytes);
        rows.getNextRow(row);
    }
}

void FlippedRowProvider::spillStoredRows()
{
    const std::uint64_t rowBytes = std::uint64_t(mRowBytes);
    SessionServices* session = sessionServices();
    auto spill =
        std::make_unique<Spill>(session->runTime(), session->temporaryLocation(), rowBytes * std::uint64_t(mHeight));
    // Bands start at multiples of the band height, as readBandAbove reads them back.
    for (std::int32_t top = 0; top < mHeight; top += mBandRows) {
        const std::int32_t rows = std::min(mBandRows, mHeight - top);
        readBandRows(*mRows, rows);
        spill->write(mBand.data(), rowBytes * std::uint64_t(rows), rowBytes * std::uint64_t(top));
    }
    mRows.reset();
    mSpill = std::move(spill);
}

void FlippedRowProvider::readBandAbove()
{
    // The band holding the row above the current band, from its first stored row up to it.
    const std::int32_t top = (mBandTop - 1) / mBandRows * mBandRows;
    const std::int32_t rows = mBandTop - top;
    if (mSpills) {
        if (!mSpill)
            spillStoredRows();
        const std::uint64_t rowBytes = std::uint64_t(mRowBytes);
        mSpill->read(mBand.data(), rowBytes * std::uint64_t(rows), rowBytes * std::uint64_t(top));
        if (top == 0)
            mSpill.reset(); // every row is in the band: the file goes now
    } else {
        mRows.reset(mFile.readRegion(Size(mWidth, rows), Offset(0, top)));
        if (!mRows)
            throw IVRAException("The rows of the frame cannot be read again.");
        readBandRows(*mRows, rows);
        mRows.reset();
    }
    mBandTop = top;
    mBandLeft = rows;
}

void FlippedRowProvider::getNextRow(DataBuffer& row)
{
    if (mFailed)
        throw IVRAException("The rows of the frame are lost: an earlier read failed.");
    if (mRemaining <= 0)
        return;
    if (mOrientation == 1) {
        mRows->getNextRow(row);
    } else {
        if (mBandLeft == 0) {
            try {
                readBandAbove();
            } catch (...) {
                // Nothing half read is handed out later, and the temporary file goes at once.
                mFailed = true;
                mSpill.reset();
                mRows.reset();
                throw;
            }
        }
        --mBandLeft;
        std::memcpy(row.data(), mBand.data() + std::size_t(mBandLeft) * std::size_t(mRowBytes), std::size_t(mRowBytes));
    }
    --mRemaining;
    if (mOrientation != 2)
        mirror(row.data());
}

void FlippedRowProvider::mirror(unsigned char* row) const
{
    if (mPixelBits >= 8) {
        const std::size_t bytes = mPixelBits / 8;
        for (std::size_t l = 0, r = std::size_t(mWidth) - 1; l < r; ++l, --r)
            std::swap_ranges(row + l * bytes, row + (l + 1) * bytes, row + r * bytes);
        return;
    }
    // One bit a pixel: reverse the bytes and their bits, then shift out the padding bits.
    const std::size_t used = (std::size_t(mWidth) + 7) / 8;
    std::reverse(row, row + used);
    std::transform(row, row + used, row, reversedBits);
    const unsigned pad = unsigned(used * 8 - std::size_t(mWidth));
    if (pad == 0)
        return;
    for (std::size_t i = 0; i < used; ++i) {
        const unsigned next = i + 1 < used ? row[i + 1] : 0u;
        row[i] = static_cast<unsigned char>((unsigned(row[i]) << pad | next >> (8 - pad)) & 0xFF);
    }
}

} // namespace Ivra
