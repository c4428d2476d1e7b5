/*
 * Crops a row source to a destination rectangle by pulling full input rows into a private buffer
 * and copying the visible columns out. The constructor clips the region, adopts the input and
 * reads off the rows above the destination, so the first getNextRow already works on a visible
 * row. regionInBounds is a separate test that needs no filter.
 */
#include "core/rows/InputClipFilter.h"

#include "core/models/DataModel.h"
#include "core/rows/PixelCopier.h"
#include "core/rows/RowProviderInterface.h"

#include <algorithm>

namespace Ivra {

namespace {

bool contains(const IntRect& outer, const IntRect& inner)
{
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

} // namespace

InputClipFilter::InputClipFilter(const IntRect& bounds, RowProviderInterface* input, IntRect& region)
{
    // Taken before the region is clipped, because clipping replaces the origin. An input 10 wide
    // at x = -3 gives first column 3; if the clipped width is 7, the copy width below is clamp(10
    // - 3, 0, 7) = 7.
    const Offset origin = region.origin();
    mFirstColumn = origin.x < 0 ? -origin.x : 0;
    if (bounds.intersects(region)) {
        if (!contains(bounds, region)) {
            IntRect clipped;
            bounds.intersection(region, clipped);
            region = clipped;
        }
        mOverlaps = true;
    }
    const Size size = region.size();
    mWidth = size.width;
    mHeight = size.height;
    adoptInput(input);
    RowProviderInterface* in = getInput(0);
    init(Size(mWidth, mHeight));
    mCopier.reset(createPixelCopier(static_cast<std::int32_t>(getDataModel()->dataType()), false, nullptr));
    mInputRow.allocate(in->getRowBytes());
    // Never copy past the input row, whatever region the caller described.
    mCopyWidth = std::clamp(in->getSize().width - mFirstColumn, 0, mWidth);
    if (mOverlaps && origin.y < 0) {
        // Rows arrive in order, so hidden ones are read and dropped: y = -2 drops two, or fewer if
        // the input runs out.
        for (std::int32_t r = 0; r < -origin.y && in->getRowsRemaining() > 0; ++r) {
            in->getNextRow(mInputRow);
        }
    }
}

InputClipFilter::~InputClipFilter() = default;

void InputClipFilter::getNextRow(DataBuffer& row)
{
    ++mRowsDelivered;
    getInput(0)->getNextRow(mInputRow);
    if (mCopier) {
        mCopier->copy(row.data(), 0, mInputRow.data(), mFirstColumn, mCopyWidth);
    }
}

std::int32_t InputClipFilter::getRowsRemaining() { return mHeight - mRowsDelivered; }

bool regionInBounds(const std::int32_t* boundsWidth, const std::int32_t* boundsHeight, const std::int32_t* regionWidth,
                    const std::int32_t* regionHeight, const std::int32_t* x, const std::int32_t* y)
{
    // Widened to 64 bits so that position plus size cannot overflow. Corners are inclusive: width
    // 10 at x = 90 ends at 99 and fits bounds of 100, while width 11 ends at 100 and does not.
    const std::int64_t x1 = static_cast<std::int64_t>(*x) + *regionWidth - 1;
    const std::int64_t y1 = static_cast<std::int64_t>(*y) + *regionHeight - 1;
    return *x >= 0 && *y >= 0 && x1 <= static_cast<std::int64_t>(*boundsWidth) - 1 &&
           y1 <= static_cast<std::int64_t>(*boundsHeight) - 1;
}

} // namespace Ivra
