#include "codecs/framework/descriptors/ReorientFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace Ivra {

namespace {

// The displayed image, held whole; delivers its rows top down.
class OrientedRows final : public RowProviderInterface {
public:
    OrientedRows(RowProviderInterface& input, std::int32_t orientation)
    {
        const Size stored = input.getSize();
        DataModel* model = input.getDataModel();
        if (!model)
            throw ImageFilterException("No valid inputs", 1);
        mModel.reset(model->clone());
        const bool exchange = orientation >= 4;
        mSize = exchange ? Size(stored.height, stored.width) : stored;
        mRowBytes = DataModel::rowBytes(mSize.width, mModel->dataType());
        mPixels.allocate(mRowBytes * std::max<std::int32_t>(mSize.height, 0));
        if (mPixels.size() > 0)
            std::memset(mPixels.data(), 0, static_cast<std::size_t>(mPixels.size()));

        const std::uint32_t bits = DataModel::bitsOfDataType(mModel->dataType());
        const std::int64_t inRowBytes = std::max<std::int64_t>(input.getRowBytes(),
                                                               DataModel::rowBytes(stored.width, mModel->dataType()));
        // Data types without a row layout (0 row bytes) keep the zero-filled image.
        const std::int64_t pixelBytes = bits == 1 ? 0 : bits / 8;
        const bool copyable = mRowBytes > 0 && inRowBytes > 0 &&
                              (bits == 1 || (mRowBytes >= pixelBytes * mSize.width && inRowBytes >= pixelBytes * stored.width));
        DataBuffer in(std::max<std::int64_t>(inRowBytes, 8));
        for (std::int32_t r = 0; r < stored.height && input.getRowsRemaining() > 0; ++r) {
            std::memset(in.data(), 0, static_cast<std::size_t>(in.size()));  // in holds at least 8 bytes
            input.getNextRow(in);
            for (std::int32_t c = 0; copyable && c < stored.width; ++c) {
                std::int32_t x = 0, y = 0;
                ReorientFilter::displayedPosition(orientation, stored.width, stored.height, r, c, x, y);
                unsigned char* out = mPixels.data() + mRowBytes * y;
                if (bits == 1) {
                    const bool set = (in.data()[c >> 3] >> (7 - (c & 7))) & 1;
                    if (set)
                        out[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
                } else {
                    const std::size_t n = bits / 8;
                    std::memcpy(out + n * static_cast<std::size_t>(x), in.data() + n * static_cast<std::size_t>(c), n);
                }
            }
        }
        mRemaining = mSize.height;
    }

    void getNextRow(DataBuffer& row) override
    {
        if (mRemaining <= 0 || mRowBytes <= 0)
            return;
        const std::int32_t y = mSize.height - mRemaining;
        std::memcpy(row.data(), mPixels.data() + mRowBytes * y,
                    static_cast<std::size_t>(std::min<std::int64_t>(mRowBytes, row.size())));
        --mRemaining;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Size getSize() override { return mSize; }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return mRowBytes; }

private:
    std::unique_ptr<DataModel> mModel;
    Size mSize;
    std::int64_t mRowBytes = 0;
    DataBuffer mPixels;
    std::int32_t mRemaining = 0;
};

} // namespace

void ReorientFilter::displayedPosition(std::int32_t orientation, std::int32_t storedWidth, std::int32_t storedHeight,
                                       std::int32_t row, std::int32_t column, std::int32_t& x, std::int32_t& y) noexcept
{
    // Displayed width and height.
    const std::int32_t w = orientation >= 4 ? storedHeight : storedWidth;
    const std::int32_t h = orientation >= 4 ? storedWidth : storedHeight;
    switch (orientation) {
    case 1: x = w - 1 - column; y = row; break;
    case 2: x = column; y = h - 1 - row; break;
    case 3: x = w - 1 - column; y = h - 1 - row; break;
    case 4: x = row; y = column; break;
    case 5: x = w - 1 - row; y = column; break;
    case 6: x = row; y = h - 1 - column; break;
    case 7: x = w - 1 - row; y = h - 1 - column; break;
    default: x = column; y = row; break;
    }
}

ReorientFilter::ReorientFilter(RowProviderInterface* input, std::int32_t orientation)
{
    std::unique_ptr<RowProviderInterface> owned(input);
    if (!owned)
        throw ImageFilterException("No valid inputs", 1);
    if (orientation < 1 || orientation > 7) {
        adoptInput(owned.release());
        init(getInput()->getSize());
        return;
    }
    // The input is consumed here and released once the image holds its rows.
    auto oriented = std::make_unique<OrientedRows>(*owned, orientation);
    owned.reset();
    const Size size = oriented->getSize();
    adoptInput(oriented.release());
    init(size);
}

ReorientFilter::~ReorientFilter() = default;

void ReorientFilter::getNextRow(DataBuffer& row) { getInput()->getNextRow(row); }

std::int32_t ReorientFilter::getRowsRemaining() { return getInput()->getRowsRemaining(); }

} // namespace Ivra
