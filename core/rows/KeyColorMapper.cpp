/*
 * Rewrites transparent pixels to a single key as rows pass through. The constructor examines the
 * input's model once and picks the method: a 256-entry index map for gray and palette models, or
 * an alpha test per pixel for 32-bit RGB. getNextRow applies that choice in place, and
 * forwardToInputFilter handles single values. While mActive is false, rows go through untouched.
 */
#include "core/rows/KeyColorMapper.h"

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint8_t kKeyBytes[4] = {0, 1, 0, 0};
// Differs from the key in the alpha byte alone: this is how a visible pixel of the key's colour
// looks once its alpha has been forced to 255.
constexpr std::uint8_t kKeyColourOpaque[4] = {0, 1, 0, 255};
constexpr std::uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};

} // namespace

KeyColorMapper::KeyColorMapper(RowProviderInterface* input)
{
    adoptInput(input);
    RowProviderInterface* in = getInput(0);
    const Size size = in->getSize();
    init(size);
    mWidth = size.width;
    mHeight = size.height;
    const DataModel* model = in->getDataModel();
    mKind = model->modelKind();
    mKey = PixelValue(model->pixelType());
    mReplacement = PixelValue(model->pixelType());
    // Starts as the identity, so an index that is not fully transparent maps to itself.
    for (int i = 0; i < 256; ++i) {
        mIndexMap[i] = static_cast<std::uint8_t>(i);
    }
    if (mKind == ModelKind::kRgb) {
        // The row loop steps four bytes and tests the fourth as alpha, so other RGB depths must
        // stay inactive.
        mActive = model->bitsPerPixel() == 32;
        std::memcpy(mKey.value, kKeyBytes, 4);
        std::memcpy(mReplacement.value, kOpaqueBlack, 4);
        return;
    }
    const auto* gray = mKind == ModelKind::kGray ? dynamic_cast<const RgbGrayModel*>(model) : nullptr;
    const auto* palette = mKind == ModelKind::kPalette ? dynamic_cast<const RgbPaletteModel*>(model) : nullptr;
    if (gray == nullptr && palette == nullptr) {
        return;
    }
    bool found = false;
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const std::uint8_t alpha = gray != nullptr ? gray->alphaOf(index) : palette->alphaOf(index);
        if (alpha == 0) {
            // If indices 7 and 12 are fully transparent, 7 becomes the key and both map to 7.
            if (!found) {
                mKey.value[0] = index;
                found = true;
            }
            mIndexMap[i] = mKey.value[0];
            mActive = true;
        }
    }
}

void KeyColorMapper::getNextRow(DataBuffer& row)
{
    getInput(0)->getNextRow(row);
    if (mActive) {
        std::uint8_t* __restrict p = row.data();
        if (mKind == ModelKind::kRgb) {
            for (std::int32_t i = 0; i < mWidth; ++i, p += 4) {
                if (p[3] == 0) {
                    std::memcpy(p, kKeyBytes, 4);
                } else {
                    // Alpha is forced before the comparison, so (0, 1, 0, 128) becomes (0, 1, 0,
                    // 255) and then opaque black. Without the swap a visible pixel would keep the
                    // key's three colour bytes.
                    p[3] = 255;
                    if (std::memcmp(p, kKeyColourOpaque, 4) == 0) {
                        std::memcpy(p, kOpaqueBlack, 4);
                    }
                }
            }
        } else {
            const std::uint8_t* __restrict map = mIndexMap;
            for (std::int32_t i = 0; i < mWidth; ++i) {
                p[i] = map[p[i]];
            }
        }
    }
    ++mRowsDelivered;
}

std::int32_t KeyColorMapper::getRowsRemaining() { return mHeight - mRowsDelivered; }

void KeyColorMapper::forwardToInputFilter(PixelValue& value)
{
    // The filters further up go first, because the tests below expect a value in the form of this
    // filter's input.
    ImageFilter::forwardToInputFilter(value);
    if (!mActive) {
        return;
    }
    if (mKind == ModelKind::kRgb) {
        if (value.pixelType != PixelType::kRgba8) {
            return;
        }
        if (value.value[3] == 0) {
            value = mKey;
        } else if (std::memcmp(value.value, kKeyColourOpaque, 4) == 0) {
            value = mReplacement;
        }
        return;
    }
    if (value.pixelType != PixelType::kBitonal) {
        value.value[0] = mIndexMap[value.value[0]];
    }
}

} // namespace Ivra
