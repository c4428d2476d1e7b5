/*
 * Supplies rows of one constant pixel: the constructor picks a copier for the model's data type
 * and works out the row size, and getNextRow fills a buffer through that copier.
 */
#include "filters/BlankSource.h"

#include <algorithm>
#include <cstring>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/PixelCopier.h"

namespace Ivra {

BlankSource::BlankSource(Size size, PixelValue value, const DataModel& model)
    : mWidth(std::max(size.width, 0)), mRowsRemaining(size.height), mRowBytes(0), mSize(size), mModel(model.clone()),
      mValue(value)
{
    const std::uint32_t dataType = mModel->dataType();
    mCopier.reset(createPixelCopier(static_cast<std::int32_t>(dataType), false, nullptr));
    mRowBytes = DataModel::rowBytes(mWidth, dataType);
}

BlankSource::~BlankSource() = default;

void BlankSource::getNextRow(DataBuffer& row)
{
    --mRowsRemaining;
    // The smaller size bounds the write: with 32-bit pixels and a 10-byte buffer, fit is 10 / 4 =
    // 2 whole pixels. The row was counted above even if nothing gets written.
    const std::int64_t bytes = std::min(row.size(), mRowBytes);
    if (!mCopier || !row.data() || bytes <= 0)
        return;
    const std::uint32_t dataType = mModel->dataType();
    // Pixels that fit in the buffer: whole elements, or whole bytes of bits.
    const std::int64_t fit =
        dataType == DataType::k1Bit ? bytes * 8 : bytes / (DataModel::bitsOfDataType(dataType) / 8);
    mCopier->fill(row.data(), 0, mValue, static_cast<std::int32_t>(std::min<std::int64_t>(mWidth, fit)));
}

} // namespace Ivra
