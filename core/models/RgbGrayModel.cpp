/*
 * Moves pixels between 8-bit gray, which has an alpha for each level, and RGB, palette and
 * bitonal, in both directions. The model's create methods read the other model's kind and either
 * wrap the input provider in a converter or hand it back unchanged. A converter prepares its
 * lookup table or channel order and its output model in the constructor. After that, getNextRow
 * turns one pulled row into one output row, and convertPixelValue does the matching change on a
 * single pixel and its type code.
 */
#include "core/models/RgbGrayModel.h"

#include "core/models/BitonalModel.h"
#include "core/models/RgbModelRows.h"
#include "core/models/RgbPaletteModel.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

// A model without a DataModel behind it gives -1, which equals no kind tested here, so it counts
// as not convertible.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

// Gray itself (3) is not a peer, so gray to gray gets its input back with no converter in between.
bool isGrayPeer(std::int32_t kind)
{
    return kind == ModelKind::kRgb || kind == ModelKind::kPalette || kind == ModelKind::kBitonal;
}

const DataModel* requiredGray()
{
    static const RgbGrayModel model;
    return &model;
}

} // namespace

RgbGrayModel::RgbGrayModel() : RgbModel(BaseForm{}, 3, 1) { std::fill(std::begin(mAlpha), std::end(mAlpha), 255); }

RgbGrayModel::RgbGrayModel(BaseForm, std::int32_t kind, std::int32_t dataType) : RgbModel(BaseForm{}, kind, dataType)
{
    std::fill(std::begin(mAlpha), std::end(mAlpha), 255);
}

DataModel* RgbGrayModel::clone() const
{
    // The constructor sets each alpha to 255, so the table has to be copied afterwards or the
    // clone would turn opaque.
    auto* copy = new RgbGrayModel();
    std::memcpy(copy->mAlpha, mAlpha, sizeof mAlpha);
    return copy;
}

bool RgbGrayModel::hasAlpha() const
{
    return std::any_of(std::begin(mAlpha), std::end(mAlpha), [](std::uint8_t a) { return a != 255; });
}

bool RgbGrayModel::canConvertTo(ColorModelInterface* target) { return isGrayPeer(kindOf(target)); }

RowProviderInterface* RgbGrayModel::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    return isGrayPeer(kind) ? makeConverter<ConvertGrayTo>(input, kind) : input;
}

bool RgbGrayModel::canConvertFrom(ColorModelInterface* source) { return isGrayPeer(kindOf(source)); }

RowProviderInterface* RgbGrayModel::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    return isGrayPeer(kind) ? makeConverter<ConvertToGray>(input, kind) : input;
}

// ---- ConvertGrayTo

ConvertGrayTo::ConvertGrayTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), requiredGray())
{
    // An input model that is not an RgbGrayModel has no alpha table to read, and its levels all
    // count as opaque.
    const auto* gray = dynamic_cast<const RgbGrayModel*>(inputModel());
    std::uint8_t alpha[256];
    for (int g = 0; g < 256; ++g)
        alpha[g] = gray ? gray->alphaOf(static_cast<std::uint8_t>(g)) : 255;
    for (std::uint32_t g = 0; g < 256; ++g)
        mTable[g] = grayWord(g, alpha[g]);

    switch (mode()) {
    case 1: {
        const bool anyAlpha = std::any_of(std::begin(alpha), std::end(alpha), [](std::uint8_t a) { return a != 255; });
        RgbModel output(anyAlpha ? 1 : 0, 1);
        finishSetUp(output);
        break;
    }
    case 2: {
        RgbPaletteModel output(256, mTable);
        finishSetUp(output);
        break;
    }
    case 4: {
        BitonalModel output;
        // Bitonal keeps two alphas only, those of levels 0 and 255. A pixel of level 200 becomes
        // white and so takes alpha[255], not alpha[200].
        output.setAlphaOf(0, alpha[0]);
        output.setAlphaOf(1, alpha[255]);
        finishSetUp(output);
        break;
    }
    default: {
        // Not a target this converter is made for: rows pass through as gray.
        RgbGrayModel output;
        finishSetUp(output);
        break;
    }
    }
}

void ConvertGrayTo::getNextRow(DataBuffer& row)
{
    // Palette output needs no case of its own: table entry g was built from level g, so a gray
    // byte already is its index.
    switch (mode()) {
    case 1: rows::lookup8To32InPlace(pullInto(row), width(), mTable); break;
    case 4: rows::packBits(pullRow(), row.buffer(), width()); break;
    default: pullInto(row); break;
    }
}

void ConvertGrayTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 7)
        return;
    switch (mode()) {
    case 1:
        storeWord(value.value, mTable[value.value[0]]);
        value.pixelType = 9;
        break;
    case 2: value.pixelType = 8; break;
    case 4:
        // 127 gives 0 and 128 gives 1.
        value.value[0] = value.value[0] > 127 ? 1 : 0;
        value.pixelType = 6;
        break;
    default: break;
    }
}

// ---- ConvertToGray

ConvertToGray::ConvertToGray(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    // Indices at or past the palette's entry count keep this 0 and come out black.
    std::memset(mGrayOfIndex, 0, sizeof mGrayOfIndex);
    DataModel* model = inputModel();
    RgbGrayModel output;
    std::int64_t minBytes = 0;
    switch (mode()) {
    case 1:
        mChannelOrder = model->channelOrder() == 2 ? 2 : 1;
        // Four bytes a pixel are asked for, with or without alpha. The product is 64-bit because a
        // width of 600,000,000 would pass the 32-bit limit.
        minBytes = 4 * static_cast<std::int64_t>(std::max(getInput(0)->getSize().width, 0));
        break;
    case 2:
        if (const auto* palette = dynamic_cast<const RgbPaletteModel*>(model)) {
            for (std::int32_t i = 0; i < palette->entryCount(); ++i) {
                const std::uint32_t e = palette->entry(i);
                const std::uint8_t gray = grayRule(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF);
                mGrayOfIndex[i] = gray;
                // Entries with the same gray share one alpha slot and the last one wins: if
                // entries 3 and 9 both give 100, level 100 keeps the alpha of entry 9.
                output.setAlphaOf(gray, static_cast<std::uint8_t>(e >> 24));
            }
        }
        minBytes = static_cast<std::int64_t>(std::max(getInput(0)->getSize().width, 0));
        break;
    case 4:
        if (const auto* bitonal = dynamic_cast<const RgbGrayModel*>(model)) {
            // A set bit unpacks to 255, so the alpha of value 1 moves to level 255. Levels 1 to
            // 254 do not occur in such rows and stay opaque.
            output.setAlphaOf(0, bitonal->alphaOf(0));
            output.setAlphaOf(255, bitonal->alphaOf(1));
        }
        break;
    default: break;
    }
    finishSetUp(output, minBytes);
}

void ConvertToGray::getNextRow(DataBuffer& row)
{
    const std::uint8_t* in = pullRow();
    std::uint8_t* out = row.buffer();
    switch (mode()) {
    case 1: rows::rgb8ToGray(in, out, width(), static_cast<int>(mChannelOrder)); break;
    case 2: rows::lookup8(in, out, width(), mGrayOfIndex); break;
    case 4: rows::unpackBits<std::uint8_t>(in, out, width(), 0, 255); break;
    // The input row has been pulled by now, so an unknown mode still uses up its row but delivers
    // black.
    default: std::memset(out, 0, static_cast<std::size_t>(std::max(width(), 0))); break;
    }
}

void ConvertToGray::convertPixelValue(PixelValue& value)
{
    // A gray value must not be mapped again: in palette mode its level would be taken for an
    // index.
    if (value.pixelType == 7)
        return;
    switch (mode()) {
    case 1: value.value[0] = grayFromRgb8(value.value, static_cast<std::int32_t>(mChannelOrder)); break;
    case 2: value.value[0] = mGrayOfIndex[value.value[0]]; break;
    case 4: value.value[0] = value.value[0] != 0 ? 255 : 0; break;
    default: return;
    }
    value.pixelType = 7;
}

} // namespace Ivra
