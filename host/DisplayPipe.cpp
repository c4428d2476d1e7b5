/*
 * Passes rows from the end of a filter chain into the caller's buffer and edits them in place. The
 * constructor compares the source's channel order with the requested format's, connects the input
 * and fixes the flags that steer the row work. getNextRow then pulls one row at a time and hands
 * it to scan, which swaps red and blue where needed and gathers transparency over all rows. The
 * transparency answers are therefore complete only after the last row has been delivered.
 */
#include "host/DisplayPipe.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <Imath/half.h>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbModel.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

DisplayPipe::DisplayPipe(Ivra::RowProviderInterface* input, _EFormat format)
{
    // Holds the input while the models are examined, so an exception there still frees it.
    std::unique_ptr<Ivra::RowProviderInterface> owned(input);
    // Without an input the pipe stays unconnected and getNextRow does nothing.
    if (input == nullptr)
        return;
    std::unique_ptr<Ivra::DataModel> target(IvraImageHandler::FormatToDataModel(format));
    Ivra::DataModel* source = input->getDataModel();
    const std::uint32_t kind = source != nullptr ? source->modelKind() : 0;
    mScanAlpha = kind == Ivra::ModelKind::kRgb || kind == Ivra::ModelKind::kRgb5b || kind == Ivra::ModelKind::kRgb16i ||
                 kind == Ivra::ModelKind::kRgb16f || kind == Ivra::ModelKind::kRgb32f;
    // 24-bit RGB carries no alpha in its fourth byte.
    mAlphaByte = kind == Ivra::ModelKind::kRgb && source->bitsPerPixel() == 32;
    // A format without a data model leaves both swap flags off, and rows keep the source's channel
    // order.
    if (mScanAlpha && target != nullptr) {
        // The pipe does not convert between these channel orders: the fields swap in place.
        const bool otherOrder = source->channelOrder() != target->channelOrder();
        // The chain's float converters deliver blue first; the wide host formats are red first.
        mSwapRedBlue = (kind == Ivra::ModelKind::kRgb || kind == Ivra::ModelKind::kRgb16i ||
                        kind == Ivra::ModelKind::kRgb16f || kind == Ivra::ModelKind::kRgb32f) &&
                       otherOrder;
        mSwapFiveBit = kind == Ivra::ModelKind::kRgb5b && target->modelKind() == Ivra::ModelKind::kRgb5b && otherOrder;
    }
    target.reset();

    // The connection takes ownership when it succeeds. When it fails the input is still ours and
    // has to be deleted here.
    Ivra::RowProviderInterface* connectedInput = owned.release();
    if (kind == Ivra::ModelKind::kPalette) {
        Ivra::RgbModel rgba(32);
        mConnected = connectInput(connectedInput, &rgba);
        if (!mConnected) {
            delete connectedInput;
            return;
        }
        init(connectedInput->getSize(), rgba);
    } else {
        mConnected = connectInput(connectedInput);
        if (!mConnected) {
            delete connectedInput;
            return;
        }
        init(connectedInput->getSize());
    }
    mInput = getInput(0);
    Ivra::DataModel* model = mInput->getDataModel();
    mKind = model != nullptr ? model->modelKind() : 0;
    mLayout = model != nullptr ? model->layoutCode() : 0;
    // The flags were chosen for the source's kind. If the connected input delivers another kind,
    // scan would read the wrong pixel layout, so it is switched off.
    if (mKind != kind)
        mScanAlpha = false;
    mRowsLeft = mInput->getSize().height;
    mWidth = mInput->getSize().width;
}

void DisplayPipe::getNextRow(Ivra::DataBuffer& row)
{
    // Calls past the last row leave the buffer untouched.
    if (mInput == nullptr || mRowsLeft <= 0)
        return;
    mInput->getNextRow(row);
    // Despite its name the flag also gates the red and blue swap, as both happen in scan.
    if (mScanAlpha)
        scan(row.data());
    --mRowsLeft;
}

namespace {

template <class T> T load(const unsigned char* p)
{
    // Copying the bytes avoids an unaligned or wrongly typed read from the row.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Exchanges the first and third sample of every pixel of four samples of T.
template <class T> void swapFirstAndThird(unsigned char* row, std::int32_t width)
{
    // For 16-bit samples a pixel is 8 bytes, and bytes 0-1 trade places with bytes 4-5. Half
    // floats can go through as 16-bit integers, since only bits move.
    for (std::int32_t x = 0; x < width; ++x) {
        unsigned char* p = row + 4 * sizeof(T) * static_cast<std::size_t>(x);
        unsigned char first[sizeof(T)];
        std::memcpy(first, p, sizeof(T));
        std::memcpy(p, p + 2 * sizeof(T), sizeof(T));
        std::memcpy(p + 2 * sizeof(T), first, sizeof(T));
    }
}

void classifyFloat(float a, bool& fully, bool& partly)
{
    // Only exactly 1 is opaque: 0.5, 1.5 and NaN all count as partly transparent, and negative
    // zero counts as fully transparent.
    if (a == 0.0f)
        fully = true;
    else if (!(a == 1.0f))
        partly = true;
}

} // namespace

void DisplayPipe::scan(unsigned char* row)
{
    // Starts from the results of earlier rows, so a flag once set stays set for the whole image.
    bool fully = mFullyTransparent;
    bool partly = mPartlyTransparent;
    switch (mKind) {
    case Ivra::ModelKind::kRgb:
        // No early exit here, because the same loop does the swap and must reach every pixel. An
        // alpha of 128 sets partly, 0 sets fully, 255 neither.
        for (std::int32_t x = 0; x < mWidth; ++x) {
            unsigned char* p = row + 4 * static_cast<std::int64_t>(x);
            if (mSwapRedBlue)
                std::swap(p[0], p[2]);
            if (mAlphaByte) {
                fully |= p[3] == 0;
                partly |= p[3] != 0 && p[3] != 255;
            }
        }
        break;
    case Ivra::ModelKind::kRgb5b:
        if (mSwapFiveBit) {
            // 1:5:5:5 keeps red and blue at bits 10 and 0, 5:6:5 at bits 11 and 0.
            const int high = mLayout == 1 ? 10 : 11;
            // The mask keeps green and, in 1:5:5:5, the alpha bit. Opaque red 0xFC00 becomes
            // 0x8000 | 0x1F = 0x801F; in 5:6:5, 0xF800 becomes 0x001F.
            const std::uint16_t keep = mLayout == 1 ? 0x83E0 : 0x07E0;
            for (std::int32_t x = 0; x < mWidth; ++x) {
                unsigned char* p = row + 2 * static_cast<std::int64_t>(x);
                const std::uint16_t v = load<std::uint16_t>(p);
                const auto swapped =
                    static_cast<std::uint16_t>((v & keep) | ((v >> high) & 0x1F) | ((v & 0x1F) << high));
                std::memcpy(p, &swapped, 2);
            }
        }
        if (mLayout == 1) {
            for (std::int32_t x = 0; x < mWidth && !fully; ++x) {
                // A clear alpha bit sets both flags, so one such pixel ends the search for this
                // and all later rows.
                if ((load<std::uint16_t>(row + 2 * static_cast<std::int64_t>(x)) & 0x8000) == 0)
                    fully = partly = true;
            }
        }
        break;
    case Ivra::ModelKind::kRgb16i:
        if (mSwapRedBlue)
            swapFirstAndThird<std::uint16_t>(row, mWidth);
        // Alpha is the fourth sample, at byte 6 of 8. Once both flags are set there is nothing
        // left to learn.
        for (std::int32_t x = 0; x < mWidth && !(fully && partly); ++x) {
            std::uint16_t a = load<std::uint16_t>(row + 8 * static_cast<std::int64_t>(x) + 6);
            fully |= a == 0;
            partly |= a != 0 && a != 65535;
        }
        break;
    case Ivra::ModelKind::kRgb16f:
        if (mSwapRedBlue)
            swapFirstAndThird<std::uint16_t>(row, mWidth);
        for (std::int32_t x = 0; x < mWidth && !(fully && partly); ++x) {
            Imath::half a;
            a.setBits(load<std::uint16_t>(row + 8 * static_cast<std::int64_t>(x) + 6));
            classifyFloat(static_cast<float>(a), fully, partly);
        }
        break;
    case Ivra::ModelKind::kRgb32f:
        if (mSwapRedBlue)
            swapFirstAndThird<float>(row, mWidth);
        for (std::int32_t x = 0; x < mWidth && !(fully && partly); ++x)
            classifyFloat(load<float>(row + 16 * static_cast<std::int64_t>(x) + 12), fully, partly);
        break;
    default: break;
    }
    mFullyTransparent = fully;
    mPartlyTransparent = partly;
}

} // namespace Pelk::Devices
