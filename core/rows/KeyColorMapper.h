#pragma once

#include "core/models/PixelValue.h"
#include "core/rows/ImageFilter.h"

#include <cstdint>

namespace Ivra {

class DataBuffer;

// Turns the transparency of a source into one key value, so that a transparent write can use
// a single key. Gray and palette sources: every fully transparent level or index becomes the
// first fully transparent one, which is the key. 32-bit RGB sources: a pixel with alpha 0
// becomes the key (0, 1, 0, alpha 0), every other pixel is made opaque, and an opaque pixel of
// the key's colour becomes opaque black. Other sources pass unchanged. Rows are rewritten in
// the caller's buffer.
class KeyColorMapper final : public ImageFilter {
public:
    // Takes the input over; the output has its size and a clone of its model.
    explicit KeyColorMapper(RowProviderInterface* input);

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
    void forwardToInputFilter(PixelValue& value) override;

    // The key, of the input model's pixel type (its zero value when nothing is mapped).
    PixelValue getKeyColor() const { return mKey; }
    bool isActive() const { return mActive; }

private:
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
    std::int32_t mRowsDelivered = 0;
    PixelValue mKey;
    PixelValue mReplacement;
    std::uint32_t mKind = 0;
    std::uint8_t mIndexMap[256] = {};
    bool mActive = false;
};

} // namespace Ivra
