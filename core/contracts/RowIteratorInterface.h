#pragma once

#include <cstdint>

#include "core/base/Geometry.h"

namespace Ivra {

class DataBuffer;

// The rows of one frame or frame region (or, for writing, of the image to be written).
// Protocol on both sides: begin once; then for each of height() rows readRow, with nextRow
// between two rows (not after the last); end once. Codec errors (FormatCodecException and
// others) leave readRow and nextRow.
class RowIteratorInterface {
public:
    virtual ~RowIteratorInterface() = default;
    // Bytes of one delivered row.
    virtual std::int32_t rowBytes() = 0;
    // Copies the current row into the buffer's data, which holds at least rowBytes() bytes.
    virtual void readRow(DataBuffer& out) = 0;
    // Makes the next row current; false asks the consumer to stop.
    virtual bool nextRow() = 0;
    // Rows delivered (of the region, or the sub-sampled size when one is set).
    virtual std::int32_t height() = 0;
    // Pixels per delivered row (likewise).
    virtual std::int32_t width() = 0;
    // Makes the first row of the region current.
    virtual void begin() = 0;
    // Releases what reading needed.
    virtual void end() = 0;
};

// A row iterator whose rows can be restricted to an inclusive region. Corners are (row, column),
// each clamped into 0 .. size - 1 of the frame. A region delivers end row - start row + 1 rows of
// end column - start column + 1 pixels.
class SubRegionRowIteratorInterface : public RowIteratorInterface {
public:
    // The whole frame: start (0, 0), end (height - 1, width - 1).
    virtual void resetRegion() = 0;
    virtual void setRegionStart(std::int32_t row, std::int32_t column) = 0;
    virtual void regionStart(std::int32_t& row, std::int32_t& column) = 0;
    virtual void setRegionEnd(std::int32_t row, std::int32_t column) = 0;
    virtual void regionEnd(std::int32_t& row, std::int32_t& column) = 0;
};

// A region iterator that can deliver its region reduced.
class SubSamplingRowIteratorInterface : public SubRegionRowIteratorInterface {
public:
    // The (width, height) in which the region is delivered; width() and height() report it.
    virtual void setSubSampling(const Size& size) = 0;
    // Back to full resolution.
    virtual void clearSubSampling() = 0;
};

} // namespace Ivra
