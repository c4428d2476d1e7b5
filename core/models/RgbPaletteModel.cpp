/*
 * Implements a palette colour model and the two row converters that take pixels out of it and into
 * it. The model picks a converter from the kind of the other model and hands the input provider
 * back unchanged when it has none. A converter does its table and output-model work in its
 * constructor; after that getNextRow converts rows and convertPixelValue converts single pixels by
 * the same mapping, both choosing their path by mode().
 */
#include "core/models/RgbPaletteModel.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModelRows.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kMidGray = 0xFF808080u;

// Yields -1 when there is no DataModel behind the interface; that matches no kind, so the callers
// treat it as a model they cannot convert.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

// Bits per pixel of an indexed model, from whatever a file or caller gave.
std::int32_t clampBits(std::int32_t bits) { return std::clamp(bits, 1, 8); }

// Entries an index of the model can address.
std::int64_t indexRange(std::uint32_t bitsPerPixel)
{
    // Capped at 8 bits, so the result is at most 256, the size of the entry table.
    return std::int64_t(1) << std::min<std::uint32_t>(bitsPerPixel, 8);
}

} // namespace

RgbPaletteModel::RgbPaletteModel(std::int32_t count) : RgbModel(BaseForm{}, 2, 1, count < 2 ? 2 : 8)
{
    std::fill(std::begin(mEntries), std::end(mEntries), kOpaqueBlack);
    mEntryCount = std::clamp(count, 2, 256);
}

RgbPaletteModel::RgbPaletteModel(std::int32_t count, const std::uint32_t* entries)
    : RgbModel(BaseForm{}, 2, 1, count < 2 ? 2 : 8)
{
    setUp(count, entries, 256);
}

RgbPaletteModel::RgbPaletteModel(std::int32_t bitsPerPixel, std::int32_t count, const std::uint32_t* entries)
    : RgbModel(BaseForm{}, 2, 1, clampBits(bitsPerPixel))
{
    // The base is already built here, so bitsPerPixel() gives the clamped depth: 4 bits limit the
    // palette to 16 entries.
    setUp(count, entries, static_cast<std::int32_t>(indexRange(this->bitsPerPixel())));
}

void RgbPaletteModel::setUp(std::int32_t count, const std::uint32_t* entries, std::int32_t limit)
{
    std::fill(std::begin(mEntries), std::end(mEntries), kOpaqueBlack);
    // A null array takes this path whatever the count, so a count of 256 without entries leaves a
    // palette of two.
    if (count < 2 || !entries) {
        // A one-entry palette gains a mid-gray second entry; with no entry at all the first
        // stays opaque black.
        mEntryCount = 2;
        if (count >= 1 && entries)
            mEntries[0] = entries[0];
        mEntries[1] = kMidGray;
        return;
    }
    // The count is cut to what an index can address: 20 entries at 4 bits per pixel become 16.
    mEntryCount = std::min({count, limit, 256});
    std::copy(entries, entries + mEntryCount, mEntries);
}

DataModel* RgbPaletteModel::clone() const
{
    // The three-argument constructor keeps the bits per pixel; the two-argument one would turn a
    // 4-bit palette into an 8-bit one.
    return new RgbPaletteModel(static_cast<std::int32_t>(bitsPerPixel()), mEntryCount, mEntries);
}

bool RgbPaletteModel::equals(const DataModel& other) const
{
    if (other.modelKind() != ModelKind::kPalette)
        return false;
    const auto* palette = dynamic_cast<const RgbPaletteModel*>(&other);
    if (!palette || palette->bitsPerPixel() != bitsPerPixel() || palette->mEntryCount != mEntryCount)
        return false;
    // XOR leaves the bits that differ and the mask drops the alpha byte, so 0x800000FF and
    // 0xFF0000FF count as the same red.
    for (std::int32_t i = 0; i < mEntryCount; ++i)
        if ((mEntries[i] ^ palette->mEntries[i]) & 0xFFFFFFu)
            return false;
    return true;
}

std::int32_t RgbPaletteModel::setEntries(std::int32_t first, std::int32_t count, const std::uint32_t* source)
{
    const std::int64_t limit = std::min<std::int64_t>(indexRange(bitsPerPixel()), 256);
    // The sum is made in 64 bits so that a large first plus count cannot wrap past the check. At 4
    // bits, first 10 with count 6 just fits and count 7 throws. A negative count can pass here and
    // is answered with 0 below.
    if (first < 0 || std::int64_t(first) + count > limit)
        throw RgbPaletteModelException("Attempt to set invalid palette entries", 0);
    if (count < 1)
        return 0;
    std::copy(source, source + count, mEntries + first);
    return count;
}

std::int32_t RgbPaletteModel::getEntries(std::int32_t first, std::int32_t count, std::uint32_t* destination) const
{
    if (first < 0 || std::int64_t(first) + count > mEntryCount)
        throw RgbPaletteModelException("Attempt to get invalid palette entries", 0);
    if (count < 1)
        return 0;
    std::copy(mEntries + first, mEntries + first + count, destination);
    return count;
}

bool RgbPaletteModel::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == ModelKind::kRgb || kind == ModelKind::kGray;
}

RowProviderInterface* RgbPaletteModel::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    // The kinds accepted here must stay the same as in canConvertTo, or a caller told yes would
    // get its own input back unconverted.
    return kind == ModelKind::kRgb || kind == ModelKind::kGray ? makeConverter<ConvertPaletteTo>(input, kind) : input;
}

bool RgbPaletteModel::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == ModelKind::kBitonal || kind == ModelKind::kGray;
}

RowProviderInterface* RgbPaletteModel::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    return kind == ModelKind::kBitonal || kind == ModelKind::kGray ? makeConverter<ConvertToPalette>(input, kind)
                                                                   : input;
}

// ---- ConvertPaletteTo

ConvertPaletteTo::ConvertPaletteTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind))
{
    // Both tables are filled to all 256 places because a row byte is used as an index without a
    // check against the entry count.
    std::fill(std::begin(mEntries), std::end(mEntries), kOpaqueBlack);
    std::memset(mGrayOfIndex, 0, sizeof mGrayOfIndex);
    std::int32_t count = 0;
    if (const auto* palette = dynamic_cast<const RgbPaletteModel*>(inputModel())) {
        count = palette->entryCount();
        palette->getEntries(0, count, mEntries);
    }
    // An index row takes one byte a pixel, so the width doubles as a byte count; a negative width
    // counts as 0.
    const std::int64_t minBytes = static_cast<std::int64_t>(std::max(getInput(0)->getSize().width, 0));
    switch (mode()) {
    case 3: {
        RgbGrayModel output;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t e = mEntries[i];
            mGrayOfIndex[i] = grayRule(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF);
            // Alpha is kept by gray level, not by entry: when entries 3 and 9 both give level 120,
            // entry 9 comes later and its alpha is the one that stays.
            output.setAlphaOf(mGrayOfIndex[i], static_cast<std::uint8_t>(e >> 24));
        }
        finishSetUp(output, minBytes);
        break;
    }
    case 1: {
        // Looks at the used entries alone; a single one with alpha below 255 is enough to choose
        // the output model with alpha.
        const bool anyAlpha = std::any_of(mEntries, mEntries + count, [](std::uint32_t e) { return (e >> 24) != 255; });
        RgbModel output(anyAlpha ? 1 : 0, 1);
        finishSetUp(output, minBytes);
        break;
    }
    default:
        // Not a target this converter is made for: the indexes pass through.
        finishSetUp(*inputModel(), minBytes);
        break;
    }
}

void ConvertPaletteTo::getNextRow(DataBuffer& row)
{
    switch (mode()) {
    // Gray is looked up from the pulled input row into the output row, while RGB first pulls the
    // indexes into the output row and widens them there.
    case 3: rows::lookup8(pullRow(), row.buffer(), width(), mGrayOfIndex); break;
    case 1: rows::lookup8To32InPlace(pullInto(row), width(), mEntries); break;
    default: pullInto(row); break;
    }
}

void ConvertPaletteTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 8)
        return;
    if (mode() == 3) {
        value.value[0] = mGrayOfIndex[value.value[0]];
        value.pixelType = 7;
    } else if (mode() == 1) {
        // The index is read as an argument before storeWord overwrites the bytes that hold it.
        storeWord(value.value, mEntries[value.value[0]]);
        value.pixelType = 9;
    }
}

// ---- ConvertToPalette

ConvertToPalette::ConvertToPalette(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    if (mode() == 4) {
        std::uint32_t bw[2] = {kOpaqueBlack, 0xFFFFFFFFu};
        // Carries the alpha of the two levels into the palette: a white level with alpha 128 gives
        // the entry 0x80FFFFFF.
        if (const auto* bitonal = dynamic_cast<const RgbGrayModel*>(inputModel())) {
            bw[0] = std::uint32_t(bitonal->alphaOf(0)) << 24;
            bw[1] = (std::uint32_t(bitonal->alphaOf(1)) << 24) | 0xFFFFFFu;
        }
        RgbPaletteModel output(2, bw);
        finishSetUp(output);
    } else {
        std::uint32_t ramp[256];
        // Entry i is gray level i, so a gray byte is already its own index. This is why mode 3
        // passes rows through and merely relabels single pixels.
        for (std::uint32_t i = 0; i < 256; ++i)
            ramp[i] = grayWord(i, 255);
        RgbPaletteModel output(256, ramp);
        finishSetUp(output, static_cast<std::int64_t>(std::max(getInput(0)->getSize().width, 0)));
    }
}

void ConvertToPalette::getNextRow(DataBuffer& row)
{
    switch (mode()) {
    case 4: rows::unpackBits<std::uint8_t>(pullRow(), row.buffer(), width(), 0, 1); break;
    case 3: pullInto(row); break;
    default:
        // The row is pulled although its content is dropped, so that the input moves on with the
        // output; the pixels all become index 0.
        pullRow();
        std::memset(row.buffer(), 0, static_cast<std::size_t>(std::max(width(), 0)));
        break;
    }
}

void ConvertToPalette::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 8)
        return;
    if (mode() == 3) {
        value.pixelType = 8;
    } else if (mode() == 4) {
        // Any non-zero value means the second entry, so 255 becomes index 1 and stays inside the
        // two-entry palette.
        value.value[0] = value.value[0] != 0 ? 1 : 0;
        value.pixelType = 8;
    }
}

} // namespace Ivra
