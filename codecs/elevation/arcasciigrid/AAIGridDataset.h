#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"

namespace Ivra {
class SeekableDataStreamInterface;
}

// The header of an ArcInfo ASCII grid. The lower-left corner is that of the grid (a centre
// origin is moved by half a cell).
struct AAIGridHeader {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double lowerLeftX = 0.0;
    double lowerLeftY = 0.0;
    double cellSize = 0.0;
    double noData = -9999.0;
};

// What the first block of a file tells: the header, where the values begin and their kind
// (1 integers, 2 reals). Never throws; status says what was found.
struct AAIGridLayout {
    enum Status { kNotGrid, kInvalid, kOk };
    AAIGridHeader header;
    std::int64_t dataStart = 0;
    std::int32_t valueKind = 1;
};

// Reads the header block of a stream open for reading at the start of the file. kNotGrid: the
// header keywords are missing; kInvalid: they are there but do not describe a grid this reader
// can read (both or neither origin, sizes below 1, a first row longer than the file).
AAIGridLayout::Status readAAIGridLayout(Ivra::SeekableDataStreamInterface& stream, AAIGridLayout& layout);

// Whether the file's header names the grid keywords (the identification test).
bool isAAIGridFile(const Ivra::FileSpecifier& file);

// An open grid file whose rows are read on demand. The start of each row is remembered once it
// is found, so rows read in order parse the file once and a repeated row costs one seek.
class AAIGridDataset {
public:
    // Opens the file (the stream's exception when it cannot be opened) and parses its header.
    explicit AAIGridDataset(const Ivra::FileSpecifier& file);
    ~AAIGridDataset();
    AAIGridDataset(const AAIGridDataset&) = delete;
    AAIGridDataset& operator=(const AAIGridDataset&) = delete;

    bool valid() const noexcept { return mValid; }
    std::int32_t columns() const noexcept { return mLayout.header.columns; }
    std::int32_t rows() const noexcept { return mLayout.header.rows; }
    std::int32_t valueKind() const noexcept { return mLayout.valueKind; }
    double cellSize() const noexcept { return mLayout.header.cellSize; }
    double noDataValue() const noexcept { return mLayout.header.noData; }
    const AAIGridHeader& header() const noexcept { return mLayout.header; }
    // minimum x, minimum y, maximum x, maximum y.
    void bounds(double& minX, double& minY, double& maxX, double& maxY) const noexcept;

    // Row r into out (columns 32-bit values: integers for kind 1, floats for kind 2), or only
    // indexed when out is null. False for a row outside the grid, or one the file does not hold
    // whole (a value cut by the end of the file or too long, or data ending before it); the
    // values stored before the failure stay in out.
    bool readRow(std::int32_t r, void* out);
    // Once a value on the way to a row was not a number (or was real in an integer grid): the
    // cause, which then fails that row and every one after it; empty when none was found.
    const std::string& badValue() const noexcept { return mBadValue; }

    // The no-data value as it is stored in a row (the 32-bit pattern of the row's kind).
    std::uint32_t noDataPattern() const noexcept;

private:
    bool parseRow(std::int32_t r, void* out);
    bool fill();

    std::unique_ptr<Ivra::SeekableDataStreamInterface> mStream;
    AAIGridLayout mLayout;
    // Start of row r for every row found so far; rows from mOffsets.size() on are still unknown.
    std::vector<std::int64_t> mOffsets;
    // The first row the data do not hold whole (rows() while none is known).
    std::int32_t mFirstBadRow = 0;
    bool mValid = false;
    std::string mBadValue;

    // Read-ahead over the stream.
    std::vector<unsigned char> mBuffer;
    std::int64_t mBufferStart = 0;
    std::size_t mBufferUsed = 0;
    std::size_t mCursor = 0;
};
