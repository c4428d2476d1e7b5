/*
 * Describes 8-bit RGB pixels, acts as the base of other models through the BaseForm constructors,
 * and converts RGB to gray and indexed or gray pixels to RGB. The create methods choose a
 * converter by model kind. RgbToGray computes each level from the colour bytes, while ConvertToRgb
 * builds a table of words from the input's model in its constructor and afterwards only looks
 * pixels up, so rows and single values share one set of colours.
 */
#include "core/models/RgbModel.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModelRows.h"
#include "core/models/RgbPaletteModel.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;
constexpr std::uint32_t kDataType32 = 3;

// Runs in the initialiser list, so a bad order throws before an RgbModel exists; the other
// constructors keep the default order 1.
std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

// The local static is built on first use, so it does not depend on the start-up order of other
// source files.
const DataModel* requiredRgb()
{
    static const RgbModel model;
    return &model;
}

} // namespace

RgbModel::RgbModel() : DataModel(1, kSampleUnsigned, kDataType32, 32) {}

RgbModel::RgbModel(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(1, kSampleUnsigned, kDataType32, alpha == 0 ? 24 : 32), mChannelOrder(checkedOrder(channelOrder))
{
}

RgbModel::RgbModel(std::int32_t bitsPerPixel) : DataModel(1, kSampleUnsigned, kDataType32, bitsPerPixel == 24 ? 24 : 32)
{
}

RgbModel::RgbModel(BaseForm, std::int32_t kind, std::int32_t dataType)
    : DataModel(static_cast<std::uint32_t>(kind), kSampleUnsigned, static_cast<std::uint32_t>(dataType))
{
}

RgbModel::RgbModel(BaseForm, std::int32_t kind, std::int32_t dataType, std::int32_t bitsPerPixel)
    : DataModel(static_cast<std::uint32_t>(kind), kSampleUnsigned, static_cast<std::uint32_t>(dataType),
                static_cast<std::uint32_t>(bitsPerPixel))
{
}

// Builds a plain model of kind 1, so a derived model has to override this to keep its own kind and
// data.
DataModel* RgbModel::clone() const
{
    return new RgbModel(bitsPerPixel() == 24 ? 0 : 1, static_cast<std::int32_t>(mChannelOrder));
}

// Keep this list in step with createConverterTo: a kind accepted here without a case there gets
// its input back unconverted, as kRgb does.
bool RgbModel::canConvertTo(ColorModelInterface* target)
{
    switch (kindOf(target)) {
    case ModelKind::kRgb:
    case ModelKind::kGray:
    case ModelKind::kRgb16f:
    case ModelKind::kRgb32f: return true;
    default: return false;
    }
}

RowProviderInterface* RgbModel::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    switch (kindOf(target)) {
    case ModelKind::kGray: return makeConverter<RgbToGray>(input);
    case ModelKind::kRgb16f: return makeConverter<Rgb8ToRgb16f>(input);
    case ModelKind::kRgb32f: return makeConverter<Rgb8ToRgb32f>(input);
    default: return input;
    }
}

bool RgbModel::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind >= 1 && kind <= 4;
}

RowProviderInterface* RgbModel::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    if (kind >= 2 && kind <= 4)
        return makeConverter<ConvertToRgb>(input, kind);
    return input;
}

bool isRgbFamilyKind(std::int32_t kind)
{
    return kind == ModelKind::kRgb || kind == ModelKind::kRgb5b || kind == ModelKind::kRgb16i ||
           kind == ModelKind::kRgb16f || kind == ModelKind::kRgb32f;
}

std::uint8_t grayFromRgb8(const std::uint8_t* pixel, std::int32_t channelOrder)
{
    // Red sits at offset 0 or 2 and green at 1, so 2 - r is blue: order 2 gives r = 2 and blue at
    // 0.
    const int r = redOffsetOf(channelOrder);
    return grayRule(pixel[r], pixel[1], pixel[2 - r]);
}

// ---- RgbToGray

RgbToGray::RgbToGray(RowProviderInterface* input) : ColorConverter(input, 3, requiredRgb())
{
    mChannelOrder = inputModel()->channelOrder() == 2 ? 2 : 1;
    RgbGrayModel output;
    finishSetUp(output);
}

void RgbToGray::getNextRow(DataBuffer& row)
{
    const std::uint8_t* in = pullRow();
    rows::rgb8ToGray(in, row.buffer(), width(), static_cast<int>(mChannelOrder));
}

void RgbToGray::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 9)
        return;
    // Only the first byte changes; the former green, blue and alpha bytes stay behind it, and
    // pixelType 7 tells readers to use one byte.
    value.value[0] = grayFromRgb8(value.value, static_cast<std::int32_t>(mChannelOrder));
    value.pixelType = 7;
}

// ---- ConvertToRgb

ConvertToRgb::ConvertToRgb(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    // Has to come before the switch, since the cases overwrite only the entries they know: a
    // palette of 16 colours leaves entries 16 to 255 opaque black instead of uninitialised.
    std::fill(std::begin(mEntries), std::end(mEntries), kOpaqueBlack);
    DataModel* model = inputModel();
    switch (mode()) {
    case 4:
        if (auto* bitonal = dynamic_cast<RgbGrayModel*>(model)) {
            mEntries[0] = std::uint32_t(bitonal->alphaOf(0)) << 24;
            mEntries[1] = (std::uint32_t(bitonal->alphaOf(1)) << 24) | 0xFFFFFFu;
        } else {
            // Entry 0 is already opaque black from the fill, so only white is set.
            mEntries[1] = 0xFFFFFFFFu;
        }
        break;
    case 3:
        if (auto* gray = dynamic_cast<RgbGrayModel*>(model)) {
            for (std::uint32_t i = 0; i < 256; ++i)
                mEntries[i] = grayWord(i, gray->alphaOf(static_cast<std::uint8_t>(i)));
        } else {
            for (std::uint32_t i = 0; i < 256; ++i)
                mEntries[i] = grayWord(i, 255);
        }
        break;
    case 2:
        // getEntries is asked for entryCount words and the table holds 256, so a palette must not
        // have more entries than that.
        if (auto* palette = dynamic_cast<RgbPaletteModel*>(model))
            palette->getEntries(0, palette->entryCount(), mEntries);
        break;
    default: break;
    }
    // Gray and palette rows widen in the caller's row; bitonal rows are read one bit a pixel,
    // which no input's row is shorter than.
    RgbModel output(32);
    finishSetUp(output);
}

void ConvertToRgb::getNextRow(DataBuffer& row)
{
    switch (mode()) {
    case 2:
    case 3: rows::lookup8To32InPlace(pullInto(row), width(), mEntries); break;
    case 4: {
        const std::uint8_t* in = pullRow();
        rows::unpackBits<std::uint32_t>(in, row.buffer(), width(), mEntries[0], mEntries[1]);
        break;
    }
    default:
        pullRow();
        // std::max keeps a negative width from turning into a huge byte count when it is cast to
        // size_t.
        std::memset(row.buffer(), 0, 4 * static_cast<std::size_t>(std::max(width(), 0)));
        break;
    }
}

void ConvertToRgb::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 9 || mode() < 2 || mode() > 4)
        return;
    // A non-zero bitonal value of whatever size is folded to 1, because only entries 0 and 1 are
    // filled in mode 4. Gray and palette bytes index directly and cannot run past 256 entries.
    const std::uint8_t index = mode() == 4 ? (value.value[0] != 0 ? 1 : 0) : value.value[0];
    storeWord(value.value, mEntries[index]);
    value.pixelType = 9;
}

} // namespace Ivra
