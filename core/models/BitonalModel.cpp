/*
 * Expands one-bit rows to gray, RGB or palette rows and thresholds gray rows down to one bit. The
 * model decides by the other side's kind and either wraps the input in a converter or hands the
 * same pointer back. A converter's constructor reads the alphas from the input model, builds its
 * output model and calls finishSetUp; after that getNextRow converts rows and convertPixelValue
 * applies the matching mapping to a single value.
 */
#include "core/models/BitonalModel.h"

#include "core/models/RgbModelRows.h"
#include "core/models/RgbPaletteModel.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

// Gives -1 for null or a model without a data side, a value that matches none of the kind tests
// below.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

bool isBitonalTarget(std::int32_t kind) { return kind >= 1 && kind <= 3; }

// Built on first use and kept until the program ends, so the converters share one instance.
const DataModel* requiredBitonal()
{
    static const BitonalModel model;
    return &model;
}

const DataModel* requiredGray()
{
    static const RgbGrayModel model;
    return &model;
}

} // namespace

BitonalModel::BitonalModel() : RgbGrayModel(BaseForm{}, 4, 0) {}

DataModel* BitonalModel::clone() const
{
    auto* copy = new BitonalModel();
    copy->setAlphaOf(0, alphaOf(0));
    copy->setAlphaOf(1, alphaOf(1));
    return copy;
}

bool BitonalModel::canConvertTo(ColorModelInterface* target) { return isBitonalTarget(kindOf(target)); }

RowProviderInterface* BitonalModel::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    return isBitonalTarget(kind) ? makeConverter<ConvertBitonalTo>(input, kind) : input;
}

bool BitonalModel::canConvertFrom(ColorModelInterface* source) { return kindOf(source) == 3; }

RowProviderInterface* BitonalModel::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    return kindOf(source) == 3 ? makeConverter<GrayToBitonal>(input) : input;
}

// ---- ConvertBitonalTo

ConvertBitonalTo::ConvertBitonalTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), requiredBitonal())
{
    std::uint8_t alpha0 = 255, alpha1 = 255;
    if (const auto* bitonal = dynamic_cast<const RgbGrayModel*>(inputModel())) {
        alpha0 = bitonal->alphaOf(0);
        alpha1 = bitonal->alphaOf(1);
    }
    // Alpha goes in the top byte: alphas 128 and 255 give 0x80000000 for black and 0xFFFFFFFF for
    // white.
    mBlack = std::uint32_t(alpha0) << 24;
    mWhite = (std::uint32_t(alpha1) << 24) | 0xFFFFFFu;
    switch (mode()) {
    case 3: {
        RgbGrayModel output;
        // A set bit becomes level 255, so the alpha of white moves from entry 1 to entry 255.
        output.setAlphaOf(0, alpha0);
        output.setAlphaOf(255, alpha1);
        finishSetUp(output);
        break;
    }
    case 1: {
        RgbModel output(32);
        finishSetUp(output);
        break;
    }
    case 2: {
        const std::uint32_t bw[2] = {mBlack, mWhite};
        RgbPaletteModel output(2, bw);
        finishSetUp(output);
        break;
    }
    default: mValid = false; break;
    }
}

void ConvertBitonalTo::getNextRow(DataBuffer& row)
{
    // No row is pulled here: finishSetUp has not run for an invalid converter, so the owned row
    // was never allocated.
    if (!mValid)
        return;
    const std::uint8_t* in = pullRow();
    std::uint8_t* out = row.buffer();
    switch (mode()) {
    case 3: rows::unpackBits<std::uint8_t>(in, out, width(), 0, 255); break;
    case 2: rows::unpackBits<std::uint8_t>(in, out, width(), 0, 1); break;
    default: rows::unpackBits<std::uint32_t>(in, out, width(), mBlack, mWhite); break;
    }
}

void ConvertBitonalTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 6 || !mValid)
        return;
    switch (mode()) {
    case 3:
        value.value[0] = value.value[0] != 0 ? 255 : 0;
        value.pixelType = 7;
        break;
    // The bit already is the palette index, so only the type changes.
    case 2: value.pixelType = 8; break;
    default:
        storeWord(value.value, value.value[0] != 0 ? mWhite : mBlack);
        value.pixelType = 9;
        break;
    }
}

// ---- GrayToBitonal

GrayToBitonal::GrayToBitonal(RowProviderInterface* input) : ColorConverter(input, 3, requiredGray())
{
    BitonalModel output;
    if (const auto* gray = dynamic_cast<const RgbGrayModel*>(inputModel())) {
        output.setAlphaOf(0, gray->alphaOf(0));
        // White takes its alpha from level 255 alone; the alphas of levels 1 to 254 have no place
        // in a two-entry model.
        output.setAlphaOf(1, gray->alphaOf(255));
    }
    finishSetUp(output);
}

void GrayToBitonal::getNextRow(DataBuffer& row) { rows::packBits(pullRow(), row.buffer(), width()); }

void GrayToBitonal::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 7)
        return;
    // Level 127 gives 0 and level 128 gives 1.
    value.value[0] = value.value[0] > 127 ? 1 : 0;
    value.pixelType = 6;
}

} // namespace Ivra
