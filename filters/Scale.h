#pragma once

#include "core/base/Geometry.h"
#include "core/rows/ImageFilter.h"
#include "filters/ResampleEngines.h"

#include <cstdint>
#include <memory>

namespace Ivra {

class DataBuffer;

// Point-sampling resize: output row i is input row floor((i + 0.5) x input height / target
// height), and within a row each pixel is copied from one input pixel (or repeated when
// enlarging). A bitonal reduction ORs several input rows into each output row so that thin
// lines survive. Input rows are read in order, each at most once; a row composer input skips
// the rows that are not sampled. The model is a clone of the input's.
class Scale final : public ImageFilter {
public:
    // Takes the input over. A target side below 1, or an input without rows, gives a filter
    // that reports itself invalid.
    Scale(RowProviderInterface* input, const Size& target);
    ~Scale() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
    bool isValid() override;

private:
    class Feed;

    std::unique_ptr<Feed> mFeed;
    std::unique_ptr<resample::PointSampler> mSampler;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mOutputHeight = 0;
};

} // namespace Ivra
