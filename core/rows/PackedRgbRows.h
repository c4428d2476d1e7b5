#pragma once

#include <cstdint>

namespace Ivra {

class DataBuffer;

// The order of the three bytes of a packed 8-bit RGB pixel.
enum class PackedRgbOrder { kRedFirst, kBlueFirst };

// A row iterator whose 8-bit RGB rows are widened from three stored bytes a pixel can also hand
// them over unwidened: readPackedRow is readRow (same checks, same buffer size, same
// advancing by nextRow) writing 3 x width bytes in `order` instead of the widened row. A
// consumer reads each row one way or the other.
class PackedRgbRowSource {
public:
    virtual ~PackedRgbRowSource() = default;
    // False when this pass's rows are not packed RGB (the ordinary rows are then the only ones).
    virtual bool packedRgbOrder(PackedRgbOrder& order) = 0;
    virtual void readPackedRow(DataBuffer& row) = 0;
};

// Holds `flag` set for one packed read, so that the iterator's decoding leaves the row as stored.
class PackedReadScope {
public:
    explicit PackedReadScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~PackedReadScope() { mFlag = false; }
    PackedReadScope(const PackedReadScope&) = delete;
    PackedReadScope& operator=(const PackedReadScope&) = delete;

private:
    bool& mFlag;
};

// The same offer made by a row provider over such an iterator: getNextPackedRow is getNextRow
// delivering the packed row (into a buffer of getRowBytes bytes or more).
class PackedRgbRowProvider {
public:
    virtual ~PackedRgbRowProvider() = default;
    virtual bool packedRgbOrder(PackedRgbOrder& order) = 0;
    virtual void getNextPackedRow(DataBuffer& row) = 0;
};

} // namespace Ivra
