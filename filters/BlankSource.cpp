#include "filters/BlankSource.h"

#include <algorithm>
#include <cstring>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"

namespace Ivra {

BlankSource::BlankSource(Size size, PixelValue value, const DataModel& model)
    : mWidth(std::max(size.width, 0)),
      mRowsRemaining(size.height),
      mRowBytes(0),
      mSize(size),
      mModel(model.clone()),
      mValue(value)
{
    mRowBytes = DataModel::rowBytes(mWidth, mModel->dataType());
}

BlankSource::~BlankSource() = default;

void BlankSource::getNextRow(DataBuffer& row)
{
    --mRowsRemaining;
    unsigned char* out = row.data();
    const std::int64_t capacity = std::min(row.size(), mRowBytes);
    if (!out || capacity <= 0)
        return;
    const std::uint32_t dataType = mModel->dataType();
    if (dataType == DataType::k1Bit) {
        const std::int64_t fullBytes = std::min<std::int64_t>(mWidth / 8, capacity);
        const unsigned char fill = mValue.value[0] ? 0xFF : 0x00;
        std::memset(out, fill, static_cast<std::size_t>(fullBytes));
        const std::int32_t tail = mWidth % 8;
        if (tail && fullBytes < capacity) {
            const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - tail));
            out[fullBytes] = static_cast<unsigned char>(mValue.value[0] ? out[fullBytes] | mask : out[fullBytes] & ~mask);
        }
        return;
    }
    const std::size_t element = DataModel::bitsOfDataType(dataType) / 8;
    const std::int64_t pixels = std::min<std::int64_t>(mWidth, capacity / static_cast<std::int64_t>(element));
    for (std::int64_t i = 0; i < pixels; ++i)
        std::memcpy(out + i * static_cast<std::int64_t>(element), mValue.value, element);
}

} // namespace Ivra
