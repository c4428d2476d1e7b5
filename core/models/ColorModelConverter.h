#pragma once

#include <cstdint>

#include "core/base/DataBuffer.h"
#include "core/rows/ImageFilter.h"

namespace Ivra {

class DataModel;
class PixelValue;

// Common part of the colour-model converters: one input, rows still to deliver, one reusable
// input row, the width and the mode (the other model's kind).
//
// A derived constructor passes its input to the base, which takes it over on every path; it
// then reads what it needs from inputModel() and calls finishSetUp() with its output model.
// When the input cannot be connected, inputModel() throws "No valid inputs" (code 1) and the
// input has already been deleted. getNextRow pulls exactly one input row per delivered row,
// through pullRow() (into the owned row) or pullInto() (straight into the caller's row, for
// conversions that widen pixels in place from the last pixel to the first), and counts it.
class ColorConverter : public ImageFilter {
public:
    std::int32_t getRowsRemaining() override { return mRowsRemaining; }
    // The base forwarding first (upstream filters convert the value), then convertPixelValue.
    void forwardToInputFilter(PixelValue& value) override;
    // Converts a value of the pixel type this converter reads, with the mapping of its rows, and
    // gives it the output's pixel type; values of any other type are left unchanged.
    virtual void convertPixelValue(PixelValue& value) = 0;

    std::uint32_t mode() const { return mMode; }

protected:
    // required: the model the converter reads, so that a further converter is put in front of
    // an input of another model; null to take whatever the input delivers.
    ColorConverter(RowProviderInterface* input, std::uint32_t mode, const DataModel* required = nullptr);

    // Model of the connected input; throws code 1 when there is none.
    DataModel* inputModel();

    // Initialises with the input's size and `output` (cloned), sets rowsRemaining to the input's
    // height (width() is the input's width), and allocates the owned row to the input's row bytes,
    // at least minInputBytes, zero-filled: a routine that reads minInputBytes of a row never
    // reads past it, nor bytes a short input left unwritten.
    void finishSetUp(const DataModel& output, std::int64_t minInputBytes = 0);

    // Pulls the next input row into the owned row and returns its bytes; counts the row.
    unsigned char* pullRow();
    // Pulls the next input row into the caller's row and returns its bytes; counts the row.
    // An input row longer than the caller's row goes through the owned row, and its first
    // row.size() bytes are copied over.
    unsigned char* pullInto(DataBuffer& row);

    DataBuffer& rowBuffer() { return mRowBuffer; }

private:
    std::int32_t mRowsRemaining = 0;
    DataBuffer mRowBuffer;
    std::uint32_t mMode;
    std::int64_t mInputRowBytes = 0;
};

} // namespace Ivra
