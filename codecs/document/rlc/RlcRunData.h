#pragma once
// RLC run data: from the start of the file, height and width (big-endian 16-bit), then for each
// row a run count n and n pairs (s, e), all big-endian 16-bit. A pair marks the pixels counted
// from the right edge s .. e - 1, that is image columns W - e .. W - s - 1.

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"

// Height and width of the body; false when the file holds fewer than 4 bytes.
bool readRlcSize(Ivra::ByteSource& source, std::uint16_t& height, std::uint16_t& width);

// The plausibility test of identification: sizes of at least 1 that fit the file, and runs that
// lie in their rows in order. quick: only min(H, max(H / 4, 100)) rows are checked.
// hasTrailer: the trailer and its records follow the runs, so the file may be longer than runs
// can fill.
bool checkRlcBody(Ivra::ByteSource& source, bool quick, bool hasTrailer);

// Expands rows in file order. Rows may be asked again or skipped forwards (the decoder passes
// the runs in between); asking for an earlier row starts over from the first. Runs that reach
// past the row are cut at its edge and empty or reversed runs are dropped. Data that ends early
// gives blank rows from there on.
class RlcRowDecoder {
public:
    RlcRowDecoder(Ivra::ByteSource& source, std::int32_t height, std::int32_t width);

    void restart();
    // Row `row` (0 .. height - 1) into out, (width + 7) / 8 bytes, first pixel in the most
    // significant bit, set pixels 1.
    void decode(std::int32_t row, unsigned char* out);
    // The data ended before the last row asked.
    bool cutShort() const noexcept { return mCutShort; }

private:
    bool decodeNext(bool keep);

    Ivra::ByteInput mInput;
    std::int32_t mHeight;
    std::int32_t mWidth;
    std::vector<unsigned char> mRow;
    std::vector<unsigned char> mPairs;
    std::int32_t mNextRow = 0;
    std::int32_t mCachedRow = -1;
    bool mCutShort = false;
};

// Sets the bits of columns [from, to) of a 1-bit row.
void setRowBits(unsigned char* row, std::int32_t from, std::int32_t to);
