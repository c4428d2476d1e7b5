#pragma once

#include "core/base/DataBuffer.h"
#include "core/rows/ImageFilter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// High-dynamic-range RGB rows (half-float, or float converted to half first) to displayable
// 8-bit RGB rows through a fixed tone curve and a 4 x 4 ordered dither (HdrToneCurve.h). The
// output is an RgbModel of channel order 1: red in byte 0 whatever the input's channel order;
// 32 bits per pixel when the input has alpha, else 24 (the fourth byte is then 255). Pixel
// values pass through unconverted. The input is taken over; one of any other model is deleted
// and the filter is then invalid and uninitialised.
class ConvertHDRtoDisplay : public ImageFilter {
public:
    explicit ConvertHDRtoDisplay(RowProviderInterface* input);
    ~ConvertHDRtoDisplay() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mRowsRemaining; }

private:
    DataBuffer mInputRow;
    const float* mTable;
    std::int32_t mRowsRemaining = 0;
    std::int32_t mRowPixels = 0;
    std::int32_t mRowsDelivered = 0;
    bool mBlueFirst = false;
    bool mOpaque = false;
};

} // namespace Ivra
