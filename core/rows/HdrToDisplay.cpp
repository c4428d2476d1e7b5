/*
 * The constructor connects a half-float input, directly or through a conversion from float, and
 * fixes the output model, channel order and row buffer. Each row is then pulled from the input
 * into that buffer and mapped through the shared tone table into the caller's row.
 */
#include "core/rows/HdrToDisplay.h"

#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/rows/HdrToneCurve.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Ivra {

ConvertHDRtoDisplay::ConvertHDRtoDisplay(RowProviderInterface* input) : mTable(hdrDefaultToneTable())
{
    std::unique_ptr<RowProviderInterface> owned(input);
    DataModel* model = input ? input->getDataModel() : nullptr;
    bool alpha = false;
    if (dynamic_cast<RgbModel16f*>(model)) {
        // Three 16-bit channels make 48 bits, so more means alpha; the float case uses 96 in the
        // same way. This is read before the input is handed over.
        alpha = model->bitsPerPixel() > 48;
        adoptInput(owned.release());
    } else if (dynamic_cast<RgbModel32f*>(model)) {
        alpha = model->bitsPerPixel() > 96;
        const RgbModel16f required(alpha ? 1 : 0, static_cast<std::int32_t>(model->channelOrder()));
        adoptInput(owned.release(), &required);
    }
    if (inputCount() == 0)
        return; // invalid: another model, or refused (the input is deleted either way)
    // The order and alpha of what is actually connected: the float-to-half converter that may
    // stand in front writes blue first.
    RowProviderInterface* source = getInput(0);
    const DataModel* sourceModel = source->getDataModel();
    mBlueFirst = sourceModel->channelOrder() == 2;
    mOpaque = !alpha || sourceModel->bitsPerPixel() <= 48;

    const Size size = source->getSize();
    RgbModel output(alpha ? 1 : 0, 1);
    init(size, output);
    mRowPixels = size.width;
    mRowsRemaining = size.height;
    // The conversion steps through 8 bytes per pixel, so a 100-pixel row needs at least 800 bytes
    // even if the source reports fewer. Zeroing gives bytes the source never writes a defined
    // value.
    const std::uint64_t pixelBytes = 8u * static_cast<std::uint64_t>(std::max(mRowPixels, 0));
    const std::uint64_t bytes = std::max<std::uint64_t>(source->getRowBytes(), pixelBytes);
    mInputRow.allocate(static_cast<std::int64_t>(bytes));
    if (bytes != 0)
        std::memset(mInputRow.buffer(), 0, bytes);
}

ConvertHDRtoDisplay::~ConvertHDRtoDisplay() = default;

void ConvertHDRtoDisplay::getNextRow(DataBuffer& row)
{
    getInput(0)->getNextRow(mInputRow);
    rows::halfRgbaToDisplay(mInputRow.buffer(), row.buffer(), mRowPixels, mTable, mRowsDelivered, mBlueFirst, mOpaque);
    // Advanced after the conversion because the count selects the dither row, starting at 0.
    ++mRowsDelivered;
    --mRowsRemaining;
}

} // namespace Ivra
