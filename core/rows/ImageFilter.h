#pragma once

#include <cstdint>

#include "core/base/Geometry.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class DataModel;
class PixelValue;

// Base of every row transformer: a row provider that owns its connected inputs and pulls rows
// from them. A derived constructor adopts (or connects) its input or inputs, then calls init
// once with the output size (and model). Deleting a filter deletes its inputs, so deleting the
// outermost filter of a chain deletes the whole chain, sources included.
//
// Errors are ImageFilterException: code 0 "Init has not been called" (size, model or row bytes
// asked before init), 1 "No valid inputs" (one-input init or getInput with no input), 3 "Too
// many connected inputs" (one-input init with several), 4 "Init has already been called".
class ImageFilter : public RowProviderInterface {
public:
    ImageFilter() = default;
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;
    // Deletes each input in order, then the output model.
    ~ImageFilter() override;

    // getNextRow and getRowsRemaining are left to the derived filter.
    Size getSize() override;
    DataModel* getDataModel() override;
    // Forwarded to a single input of the filter's own size; otherwise the source defaults.
    bool hasClippedRows() override;
    bool getValidRange(std::int32_t& first, std::int32_t& count) override;
    std::int32_t getValidRangeCount() override;
    // Forwarded to a single input of any size.
    void relayNotice() override;
    std::int64_t getRowBytes() override;
    // False without inputs or before init, or when any input is invalid.
    bool isValid() override;

    // Passes the value to the first input that is itself a filter, so that every filter further
    // up converts it. A filter that changes the pixel representation overrides this: it calls
    // the base form first, then converts the value as it converts its pixels.
    virtual void forwardToInputFilter(PixelValue& value);

    // Appends input, through a colour converter to `required` when the models differ (null
    // required: the input's own model, so the input is stored unchanged). True: the filter owns
    // what was stored and `input` now points at it (the converter, when one was inserted).
    // False (no conversion exists): nothing is stored and the caller still owns `input`.
    // Should building a converter throw, the input has been deleted.
    bool connectInput(RowProviderInterface*& input, const DataModel* required = nullptr);
    // connectInput that takes the input over on every path: refused inputs are deleted. Returns
    // what was stored, or null when the input was refused (or was null).
    RowProviderInterface* adoptInput(RowProviderInterface* input, const DataModel* required = nullptr);

    // One-input initialisation: the output size is the argument, the model a clone of the single
    // input's model.
    void init(Size size);
    // The output size is the argument, the model a clone of `model` (the caller keeps its own).
    void init(Size size, const DataModel& model);

    // The input at index (below inputCount()); throws code 1 when no input is connected.
    RowProviderInterface* getInput(std::int32_t index = 0);
    std::int32_t inputCount() const { return mInputCount; }
    bool isInitialised() const { return mModel != nullptr; }

protected:
    // Output size without the initialisation check (0 x 0 before init).
    std::int32_t width() const { return mWidth; }
    std::int32_t height() const { return mHeight; }

private:
    static constexpr std::int32_t kInlineInputs = 5;

    // handedOver is true while the input belongs to a converter being built.
    bool connect(RowProviderInterface*& input, const DataModel* required, bool& handedOver);

    RowProviderInterface* mInlineInputs[kInlineInputs] = {};
    RowProviderInterface** mInputs = mInlineInputs;
    std::int32_t mCapacity = kInlineInputs;
    std::int32_t mInputCount = 0;
    DataModel* mModel = nullptr;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
};

} // namespace Ivra
