/*
 * Turns RLE8 and RLE4 codes into rows of one byte per pixel. onBegin seeks to the pixel data and
 * decodes the first row at once; each advance decodes the next one into mRowBuffer, and decodeRow
 * only copies that buffer out, whatever row number it gets. ensure refills mInput from the stream,
 * while mSkipRows, mResumeX and mEndOfBitmap carry the effect of a delta or an end code over to
 * later rows.
 */
#include "codecs/common/bmp/BmpRLERowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"

BmpRLERowIterator::BmpRLERowIterator(Ivra::SeekableDataStreamInterface* stream, const BmpLayout& layout)
    : RowIteratorBase(layout.height, layout.width, std::int32_t(layout.outputRowBytes)), mStream(stream),
      mWidth(layout.width), mDataStart(layout.pixelOffset), mRle4(layout.compression == 2)
{
    // RLE4 gray files widen their levels like uncompressed 4-bit ones.
    const int step = mRle4 && layout.isGray() ? 17 : 1;
    // Output byte for each index: in a gray RLE4 file index 10 becomes 170, while RLE8 values pass
    // unchanged.
    for (int v = 0; v < 256; ++v)
        mTable[v] = static_cast<unsigned char>(mRle4 ? (v & 15) * step : v);
    mDataLeft = std::max<std::int64_t>(0, layout.fileSize - mDataStart);
    mFileSize = layout.fileSize;
}

void BmpRLERowIterator::onBegin()
{
    mInput.assign(kInputSize, 0);
    mRowBuffer.assign(std::size_t(rowBytes()), 0);
    mPos = 0;
    mAvail = 0;
    mEndOfBitmap = false;
    mSkipRows = 0;
    mResumeX = 0;
    mDataLeft = std::max<std::int64_t>(0, mFileSize - mDataStart);
    // A failed seek counts as no data, so the first decodeNextRow fails instead of decoding from
    // the wrong place.
    if (mStream->seek(mDataStart, 0) != mDataStart)
        mDataLeft = 0;
    decodeNextRow();
}

void BmpRLERowIterator::onEnd()
{
    // Swapping frees the memory, and the empty mRowBuffer makes decodeRow and decodeNextRow fail
    // outside begin and end.
    std::vector<unsigned char>().swap(mInput);
    std::vector<unsigned char>().swap(mRowBuffer);
}

void BmpRLERowIterator::decodeRow(std::int32_t, unsigned char* out)
{
    if (mRowBuffer.empty())
        fail();
    std::memcpy(out, mRowBuffer.data(), std::size_t(rowBytes()));
}

bool BmpRLERowIterator::ensure(int n)
{
    if (mAvail >= n)
        return true;
    if (mDataLeft > 0) {
        // Unread bytes move to the front so that a code split by the buffer's edge becomes
        // contiguous. The largest request, 256 bytes for a padded absolute block, fits kInputSize.
        std::memmove(mInput.data(), mInput.data() + mPos, std::size_t(mAvail));
        mPos = 0;
        const int want = int(std::min<std::int64_t>(kInputSize - mAvail, mDataLeft));
        int got = 0;
        mStream->read(want, mInput.data() + mAvail, got);
        if (got < want)
            mDataLeft = 0; // the file ended early or failed: no more input
        else
            mDataLeft -= got;
        if (got > 0)
            mAvail += got;
    }
    return mAvail >= n;
}

void BmpRLERowIterator::decodeNextRow()
{
    if (mRowBuffer.empty())
        fail();
    std::memset(mRowBuffer.data(), 0, mRowBuffer.size());
    if (mEndOfBitmap)
        return;
    if (mSkipRows > 0) {
        --mSkipRows;
        return;
    }
    std::int32_t x = mResumeX;
    mResumeX = 0;
    // A row ends at its end-of-line code, not where it fills: encoders code rows to their
    // padded width, and codes past the width are dropped. Data that ends once the row is full
    // is not an error.
    for (;;) {
        if (!ensure(2)) {
            if (x >= mWidth)
                return;
            fail();
        }
        const unsigned count = mInput[std::size_t(mPos)];
        const unsigned value = mInput[std::size_t(mPos) + 1];
        mPos += 2;
        mAvail -= 2;
        if (count > 0) {
            // Clipping keeps writes inside the row: at x 8 of width 10, a run of 5 stores 2
            // pixels.
            const std::int32_t n = std::max<std::int32_t>(0, std::min<std::int32_t>(std::int32_t(count), mWidth - x));
            // An RLE4 run alternates its two nibbles, high one first: count 5 with value 0x3A
            // gives 3, 10, 3, 10, 3.
            if (mRle4) {
                for (std::int32_t i = 0; i < n; ++i)
                    put(x + i, (i & 1) ? value & 15 : value >> 4);
            } else {
                std::memset(mRowBuffer.data() + x, mTable[value], std::size_t(n));
            }
            x += n;
        } else if (value == 0) {
            // End of line. One that follows a row filled to its end belongs to that row.
            if (x == 0)
                continue;
            break;
        } else if (value == 1) {
            mEndOfBitmap = true;
            break;
        } else if (value == 2) {
            if (!ensure(2))
                fail();
            const std::int32_t dx = mInput[std::size_t(mPos)];
            const std::int32_t dy = mInput[std::size_t(mPos) + 1];
            mPos += 2;
            mAvail -= 2;
            const std::int32_t to = std::int32_t(std::min<std::int64_t>(mWidth, std::int64_t(x) + dx));
            if (dy == 0) {
                x = to;
                continue;
            }
            // Leaving the current row is the first of the dy steps: dy 3 gives two blank rows, and
            // the third row resumes at column to.
            mSkipRows = dy - 1;
            mResumeX = to;
            break;
        } else {
            // Absolute block: value pixels, stored in whole 16-bit words.
            const int bytes = mRle4 ? int(value + 1) / 2 : int(value);
            // Five RLE4 pixels take 3 bytes, padded to 4. The padding must be consumed too, or the
            // next code would be read one byte early.
            const int padded = bytes + (bytes & 1);
            if (!ensure(padded))
                fail();
            const unsigned char* src = mInput.data() + mPos;
            const std::int32_t n = std::max<std::int32_t>(0, std::min<std::int32_t>(std::int32_t(value), mWidth - x));
            for (std::int32_t i = 0; i < n; ++i)
                put(x + i, mRle4 ? ((i & 1) ? src[i / 2] & 15 : src[i / 2] >> 4) : src[i]);
            x += n;
            mPos += padded;
            mAvail -= padded;
        }
    }
}
