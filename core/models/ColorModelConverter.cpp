/*
 * Pulls input rows one at a time for the derived converters, either into an owned reusable row or
 * straight into the caller's. finishSetUp must run before the first pull, since it sizes the owned
 * row and loads the row count that each pull lowers.
 */
#include "core/models/ColorModelConverter.h"

#include <algorithm>
#include <cstring>

#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"

namespace Ivra {

ColorConverter::ColorConverter(RowProviderInterface* input, std::uint32_t mode, const DataModel* required) : mMode(mode)
{
    adoptInput(input, required);
}

void ColorConverter::forwardToInputFilter(PixelValue& value)
{
    // With the two calls swapped, a value still in an upstream type would be left unchanged here
    // and come out in this converter's input type.
    ImageFilter::forwardToInputFilter(value);
    convertPixelValue(value);
}

DataModel* ColorConverter::inputModel() { return getInput(0)->getDataModel(); }

void ColorConverter::finishSetUp(const DataModel& output, std::int64_t minInputBytes)
{
    RowProviderInterface* in = getInput(0);
    const Size size = in->getSize();
    init(size, output);
    mRowsRemaining = size.height;
    mInputRowBytes = std::max<std::int64_t>(in->getRowBytes(), 0);
    const std::int64_t bytes = std::max(mInputRowBytes, minInputBytes);
    mRowBuffer.allocate(bytes);
    if (bytes > 0)
        std::memset(mRowBuffer.data(), 0, static_cast<std::size_t>(bytes));
}

unsigned char* ColorConverter::pullRow()
{
    getInput(0)->getNextRow(mRowBuffer);
    --mRowsRemaining;
    return mRowBuffer.data();
}

unsigned char* ColorConverter::pullInto(DataBuffer& row)
{
    if (mInputRowBytes <= row.size()) {
        getInput(0)->getNextRow(row);
        --mRowsRemaining;
        return row.data();
    }
    pullRow();
    // Reached only when the caller's row is shorter than the input row, so the copy stays within
    // the owned row.
    std::memcpy(row.data(), mRowBuffer.data(), static_cast<std::size_t>(row.size()));
    return row.data();
}

} // namespace Ivra
