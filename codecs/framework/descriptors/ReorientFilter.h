#pragma once

#include <cstdint>

#include "filters/ImageFilter.h"

namespace Ivra {

class DataBuffer;

// Turns rows stored in orientation 1 to 7 into rows of normal orientation (orientation codes as
// for read frames: 4 to 7 exchange width and height). Orientation 0 passes rows through. For
// any other orientation the whole input is read at construction, before the first row is
// delivered. Takes the input over, also when construction throws.
class ReorientFilter final : public ImageFilter {
public:
    ReorientFilter(RowProviderInterface* input, std::int32_t orientation);
    ~ReorientFilter() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;

    // Where stored pixel `column` of stored row `row` lands in the displayed image of a stored
    // image of `storedWidth` x `storedHeight` pixels.
    static void displayedPosition(std::int32_t orientation, std::int32_t storedWidth, std::int32_t storedHeight,
                                  std::int32_t row, std::int32_t column, std::int32_t& x, std::int32_t& y) noexcept;
};

} // namespace Ivra
