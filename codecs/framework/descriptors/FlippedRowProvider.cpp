#include "codecs/framework/descriptors/FlippedRowProvider.h"

#include <algorithm>
#include <cstring>

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageSourceFile.h"
#include "core/images/TiledImageFileSource.h"
#include "core/models/DataModel.h"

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

std::unique_ptr<RowProviderInterface> FlippedRowProvider::create(ImageSourceFile& file, std::int32_t orientation,
                                                                 std::int64_t bandBytes)
{
    if (orientation < 1 || orientation > 3)
        return nullptr;
    if (orientation != 1 && !file.fileCapability(TiledImageFileSource::kCheapRows))
        return nullptr;
    std::unique_ptr<TiledImageFileSource> source = file.frameSource();
    if (!source)
        return nullptr;
    const Size stored = source->size();
    source.reset();
    if (stored.width < 1 || stored.height < 1)
        return nullptr;
    // Orientation 1 reads the stored rows in one pass; 2 and 3 read bands as regions, and this
    // first region only tells the model.
    std::unique_ptr<RowProviderInterface> first(
        file.readRegion(orientation == 1 ? stored : Size(stored.width, 1), Offset(0, 0)));
    if (!first || !first->getDataModel())
        return nullptr;
    return std::unique_ptr<RowProviderInterface>(
        new FlippedRowProvider(file, std::move(first), stored, orientation, bandBytes));
}

FlippedRowProvider::FlippedRowProvider(ImageSourceFile& file, std::unique_ptr<RowProviderInterface> first,
                                       const Size& stored, std::int32_t orientation, std::int64_t bandBytes)
    : mFile(file), mModel(first->getDataModel()->clone()), mOrientation(orientation), mWidth(stored.width),
      mHeight(stored.height), mRemaining(stored.height)
{
    mPixelBits = DataModel::bitsOfDataType(mModel->dataType());
    mRowBytes = DataModel::rowBytes(mWidth, mModel->dataType());
    if (orientation == 1) {
        mRows = std::move(first);
        return;
    }
    mBandRows = std::int32_t(std::clamp<std::int64_t>(bandBytes / std::max<std::int64_t>(mRowBytes, 1), 1, mHeight));
    mBand.resize(std::size_t(mBandRows) * std::size_t(mRowBytes));
    mBandTop = mHeight;
}

FlippedRowProvider::~FlippedRowProvider() = default;

Size FlippedRowProvider::getSize() { return Size(mWidth, mHeight); }

DataModel* FlippedRowProvider::getDataModel() { return mModel.get(); }

void FlippedRowProvider::readBandAbove()
{
    const std::int32_t rows = std::min(mBandRows, mBandTop);
    mBandTop -= rows;
    mRows.reset(mFile.readRegion(Size(mWidth, rows), Offset(0, mBandTop)));
    if (!mRows)
        throw IVRAException("The rows of the frame cannot be read again.");
    for (std::int32_t r = 0; r < rows; ++r) {
        BandRow row(mBand.data() + std::size_t(r) * std::size_t(mRowBytes), mRowBytes);
        mRows->getNextRow(row);
    }
    mRows.reset();
    mBandLeft = rows;
}

void FlippedRowProvider::getNextRow(DataBuffer& row)
{
    if (mRemaining <= 0)
        return;
    if (mOrientation == 1) {
        mRows->getNextRow(row);
    } else {
        if (mBandLeft == 0)
            readBandAbove();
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
