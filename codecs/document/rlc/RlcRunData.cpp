/*
 * Checks and expands bilevel images stored as runs counted from the right edge of each row.
 * checkRlcBody walks the run lists without drawing them, while RlcRowDecoder walks them in
 * sequence and has setRowBits paint each pair into a row buffer. A row's place in the data is
 * known only once the rows before it are read, so the decoder's row counter and its input position
 * must advance together.
 */
#include "codecs/document/rlc/RlcRunData.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kBodyStart = 4;
// Pairs read at a time: one run buffer per decoder, whatever count a row claims.
constexpr std::size_t kPairsPerRead = 1024;

bool u16be(Ivra::ByteInput& in, std::uint32_t& out)
{
    unsigned char b[2];
    if (in.read(b, 2) != 2)
        return false;
    out = std::uint32_t(b[0]) << 8 | b[1];
    return true;
}

} // namespace

bool readRlcSize(Ivra::ByteSource& source, std::uint16_t& height, std::uint16_t& width)
{
    unsigned char b[4];
    if (source.readAt(0, b, 4) != 4)
        return false;
    height = std::uint16_t(b[0] << 8 | b[1]);
    width = std::uint16_t(b[2] << 8 | b[3]);
    return true;
}

bool checkRlcBody(Ivra::ByteSource& source, bool quick, bool hasTrailer)
{
    std::uint16_t h = 0, w = 0;
    if (!readRlcSize(source, h, w))
        return false;
    const std::int64_t size = source.size();
    if (h < 1 || size < 2 * std::int64_t(h) || w < 1)
        return false;
    if (!hasTrailer && size > 2 * std::int64_t(h) * (std::int64_t(w) + 1))
        return false;
    // Quick mode reads 250 rows for h = 1000, 100 for h = 200 and all 60 for h = 60. So rows is 1
    // only for a one-row image, which must then have at least one run.
    const std::int32_t rows = quick ? std::min<std::int32_t>(h, std::max<std::int32_t>(h / 4, 100)) : h;
    Ivra::ByteInput in(source, kBodyStart, size);
    for (std::int32_t y = 0; y < rows; ++y) {
        std::uint32_t n = 0;
        if (!u16be(in, n) || (n == 0 && rows == 1))
            return false;
        std::uint32_t previousEnd = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t s = 0, e = 0;
            if (!u16be(in, s) || !u16be(in, e))
                return false;
            // Touching runs (s equal to the previous end) and empty runs (s equal to e) pass;
            // overlapping, reversed or overlong ones fail.
            if (s < previousEnd || s > w || e < s || e > w)
                return false;
            previousEnd = e;
        }
    }
    return true;
}

void setRowBits(unsigned char* row, std::int32_t from, std::int32_t to)
{
    if (from >= to)
        return;
    // Uses to - 1 so that an end on a byte boundary stays in its byte: columns 3 to 12 give bytes
    // 0 and 1 with masks 0x1F and 0xF0.
    std::int32_t firstByte = from >> 3, lastByte = (to - 1) >> 3;
    const unsigned char head = static_cast<unsigned char>(0xFFu >> (from & 7));
    const unsigned char tail = static_cast<unsigned char>(0xFFu << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) {
        row[firstByte] |= head & tail;
        return;
    }
    row[firstByte] |= head;
    if (lastByte - firstByte > 1)
        std::memset(row + firstByte + 1, 0xFF, std::size_t(lastByte - firstByte - 1));
    row[lastByte] |= tail;
}

RlcRowDecoder::RlcRowDecoder(Ivra::ByteSource& source, std::int32_t height, std::int32_t width)
    : mInput(source, kBodyStart, source.size()), mHeight(height), mWidth(width),
      mRow(std::size_t((std::max(width, 0) + 7) / 8)), mPairs(kPairsPerRead * 4)
{
}

void RlcRowDecoder::restart()
{
    mInput.rewind();
    mNextRow = 0;
    mCachedRow = -1;
    mCutShort = false;
}

bool RlcRowDecoder::decodeNext(bool keep)
{
    std::fill(mRow.begin(), mRow.end(), 0);
    std::uint32_t n = 0;
    if (mCutShort || !u16be(mInput, n)) {
        mCutShort = true;
        return false;
    }
    while (n > 0) {
        const std::size_t pairs = std::min<std::size_t>(n, kPairsPerRead);
        if (mInput.read(mPairs.data(), pairs * 4) != pairs * 4) {
            // Drops what earlier blocks of this row already painted, so a row cut off by the end
            // of the data is blank, not half drawn.
            std::fill(mRow.begin(), mRow.end(), 0);
            mCutShort = true;
            return false;
        }
        n -= std::uint32_t(pairs);
        // A skipped row's pairs must still be read, because the next row's count follows them.
        if (!keep)
            continue;
        for (std::size_t k = 0; k < pairs; ++k) {
            const unsigned char* p = mPairs.data() + 4 * k;
            const std::int32_t s = p[0] << 8 | p[1];
            const std::int32_t e = std::min<std::int32_t>(p[2] << 8 | p[3], mWidth);
            // Mirrors the run: with width 100, the pair (10, 20) sets columns 80 to 89.
            if (s < e)
                setRowBits(mRow.data(), mWidth - e, mWidth - s);
        }
    }
    return true;
}

void RlcRowDecoder::decode(std::int32_t row, unsigned char* out)
{
    if (row != mCachedRow) {
        if (row < mNextRow)
            restart();
        while (mNextRow <= row) {
            decodeNext(mNextRow == row);
            ++mNextRow;
        }
        mCachedRow = row;
    }
    std::memcpy(out, mRow.data(), mRow.size());
}
