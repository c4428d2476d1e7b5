#pragma once

#include <cstdint>
#include <memory>

#include "core/models/PixelValue.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class DataModel;
class PixelCopier;

// Rows of one constant pixel value in a given size and model. Not a filter: it has no inputs.
// getNextRow does not stop at the height: each call fills one more row and the counter goes
// below zero, so the caller stops at the height.
class BlankSource : public RowProviderInterface {
public:
    // Keeps the size and value and a clone of the model.
    BlankSource(Size size, PixelValue value, const DataModel& model);
    BlankSource(const BlankSource&) = delete;
    BlankSource& operator=(const BlankSource&) = delete;
    ~BlankSource() override;

    // Fills pixels 0 to width - 1 of the row with the value through the model's pixel copier and
    // leaves the padding as it was; a buffer smaller than the row gets the pixels that fit.
    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mRowsRemaining; }
    Size getSize() override { return mSize; }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return mRowBytes; }

private:
    std::int32_t mWidth;
    std::int32_t mRowsRemaining;
    std::int64_t mRowBytes;
    Size mSize;
    std::unique_ptr<DataModel> mModel;
    std::unique_ptr<PixelCopier> mCopier; // null for a data type outside 0 to 5
    PixelValue mValue;
};

} // namespace Ivra
