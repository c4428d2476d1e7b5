#pragma once

#include <cstdint>

#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"

namespace Ivra {

class DataBuffer;
class DataModel;

// The pull-model source of rows. A consumer reads getSize, getDataModel and getRowBytes once,
// sizes a buffer to getRowBytes, calls getNextRow once per row while getRowsRemaining is above 0
// and then deletes the provider, which releases everything it owns. One thread at a time.
//
// The valid-span protocol lets a source declare that only parts of a row hold pixels; the
// defaults below declare whole rows, which is what every source of the library does.
class RowProviderInterface {
public:
    virtual ~RowProviderInterface() = default;
    // Writes the next row, getRowBytes() bytes, into the buffer's data; the buffer must hold at
    // least that many bytes.
    virtual void getNextRow(DataBuffer& row) = 0;
    // Rows not yet delivered; starts at the height.
    virtual std::int32_t getRowsRemaining() = 0;
    // Pixels per delivered row, rows delivered in all.
    virtual Size getSize() = 0;
    // Pixel layout of the rows, owned by the provider (or the image it reads) for its lifetime.
    virtual DataModel* getDataModel() = 0;
    // True when rows may hold pixels only in spans narrower than the row. Default false.
    virtual bool hasClippedRows() { return false; }
    // The next valid span of the current row; false when the row has no further span.
    // Default: the whole row (0, width), true.
    virtual bool getValidRange(std::int32_t& first, std::int32_t& count)
    {
        first = 0;
        count = getSize().width;
        return true;
    }
    // A notice passed down a chain: sources ignore it, one-input filters pass it on.
    virtual void relayNotice() {}
    // Valid spans in the current row; 1 for a whole row, below 1 for nothing valid. Default 1.
    virtual std::int32_t getValidRangeCount() { return 1; }
    // Bytes of one delivered row, padded to a multiple of 8 (DataModel::rowBytes).
    virtual std::int64_t getRowBytes() = 0;
    // Whether rows can be delivered. Default true.
    virtual bool isValid() { return true; }
};

// Base of the tiled row composers, found on a filter's input by a run-time type test: skipRow
// passes over the next output row without assembling it. Composers live in session memory.
class RowComposer : public HeapOperators {
public:
    virtual ~RowComposer() = default;
    virtual void skipRow() = 0;
};

} // namespace Ivra
