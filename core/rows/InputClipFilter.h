#pragma once

#include "core/base/DataBuffer.h"
#include "core/base/Geometry.h"
#include "core/rows/ImageFilter.h"

#include <cstdint>
#include <memory>

namespace Ivra {

class PixelCopier;

// Cuts a source placed partly outside a destination down to the part inside it. Rows above
// the destination are dropped at construction, rows below it are never read, and each output
// row is the visible columns of one input row.
class InputClipFilter final : public ImageFilter {
public:
    // bounds: the destination rectangle; region: what the whole input would cover in the
    // destination's coordinates, replaced by its part inside the bounds when they overlap.
    // Takes the input over. Without overlap the filter is invalid and keeps the input's size.
    InputClipFilter(const IntRect& bounds, RowProviderInterface* input, IntRect& region);
    ~InputClipFilter() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
    bool isValid() override { return mOverlaps; }

    std::int32_t firstColumn() const { return mFirstColumn; }

private:
    DataBuffer mInputRow;
    std::unique_ptr<PixelCopier> mCopier;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mHeight = 0;
    std::int32_t mFirstColumn = 0;
    std::int32_t mWidth = 0;
    std::int32_t mCopyWidth = 0;
    bool mOverlaps = false;
};

// True when the rectangle of the region size at the region origin lies entirely inside
// (0, 0, bounds width - 1, bounds height - 1).
bool regionInBounds(const std::int32_t* boundsWidth, const std::int32_t* boundsHeight, const std::int32_t* regionWidth,
                    const std::int32_t* regionHeight, const std::int32_t* x, const std::int32_t* y);

} // namespace Ivra
