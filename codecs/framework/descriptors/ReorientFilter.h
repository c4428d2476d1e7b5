#pragma once

#include <cstdint>

#include "core/rows/ImageFilter.h"

namespace Ivra {

class DataBuffer;

// Turns rows stored in orientation 1 to 7 into rows of normal orientation (orientation codes as
// for read frames: 4 to 7 exchange width and height). Orientation 0 passes rows through. For
// any other orientation the whole input is read at construction, before the first row is
// delivered; the rows are held in a private tiled image, paged like any other. Takes the input
// over, also when construction throws.
class ReorientFilter final : public ImageFilter {
public:
    ReorientFilter(RowProviderInterface* input, std::int32_t orientation);
    ~ReorientFilter() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
};

} // namespace Ivra
