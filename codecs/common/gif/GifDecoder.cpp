/*
 * Decodes the LZW data of one GIF image into rows of palette indices. nextCode joins the data
 * sub-blocks into a bit stream, and decodeRow expands codes through the prefix and suffix tables
 * onto a stack that carries leftover pixels into the next row. Plain images are decoded row by row
 * as readRow is called, so rows must be asked for in order. Interlaced images need restart first,
 * which decodes the whole picture so that readRow can pick rows freely. Pixels the data does not
 * supply become 0xFF and set mCutShort.
 */
#include "codecs/common/gif/GifDecoder.h"

#include <cstring>

#include "core/base/AllocationCap.h"

namespace {
constexpr int kMaxCodeBits = 12;
}

GifDecoder::GifDecoder(const GifImage& image, Ivra::ByteSource& source)
    : mImage(image), mInput(source, image.dataOffset, source.size()), mClear(1 << image.minCodeSize), mEnd(mClear + 1),
      mPrefix(kTableSize), mSuffix(kTableSize),
      // A chain of prefixes only runs down to smaller entries, so no string is longer than the table.
      mStack(kTableSize + 1)
{
    // Codes start one bit wider than minCodeSize, so 11 is the largest value that stays within 12
    // bits.
    if (image.minCodeSize < 1 || image.minCodeSize > kMaxCodeBits - 1)
        Ivra::ByteInput::corrupt();
    for (int i = 0; i < mClear; ++i)
        mSuffix[std::size_t(i)] = std::uint8_t(i);
    resetState();
}

void GifDecoder::resetTable()
{
    // With minCodeSize 8, the clear code is 256 and the end code 257; new entries start at 258,
    // and codes are 9 bits wide until 512. Old table entries need no wiping, because decodeRow
    // refuses codes beyond mNext.
    mCodeSize = mImage.minCodeSize + 1;
    mNext = mClear + 2;
    mLimit = 2 * mClear;
    mTop = 0;
}

void GifDecoder::resetState()
{
    mInput.rewind();
    resetTable();
    mPrevious = -1;
    mFirst = 0;
    mBits = 0;
    mBitCount = 0;
    mBlockLeft = 0;
    mDataEnded = false;
    mEndCode = false;
    mCutShort = false;
}

void GifDecoder::restart()
{
    resetState();
    releaseImage();
    if (!mImage.interlaced)
        return;
    const std::int64_t bytes = std::int64_t(mImage.width) * mImage.height;
    if (!Ivra::withinAllocationCap(bytes))
        Ivra::ByteInput::corrupt();
    mPicture.assign(std::size_t(bytes), 0xFF);
    const std::int32_t height = mImage.height;
    // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    // Rows arrive in pass order and are stored at their final place: a height of 10 gives 0, 8, 4,
    // 2, 6, 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = kStart[pass]; y < height; y += kStep[pass])
            decodeRow(mPicture.data() + std::size_t(y) * mImage.width);
    mPictureFilled = true;
}

void GifDecoder::releaseImage()
{
    mPicture.clear();
    mPicture.shrink_to_fit();
    mPictureFilled = false;
}

// row matters only for a stored picture, where a row outside the image leaves dst untouched.
// Otherwise the next row in the data is decoded, and false means that the end code has been met.
bool GifDecoder::readRow(std::int32_t row, unsigned char* dst)
{
    if (mPictureFilled) {
        if (row >= 0 && row < mImage.height)
            std::memcpy(dst, mPicture.data() + std::size_t(row) * mImage.width, mImage.width);
        return true;
    }
    return decodeRow(dst);
}

int GifDecoder::nextCode()
{
    while (mBitCount < mCodeSize) {
        // A code may span two sub-blocks, so the bits gathered so far are kept. A length byte of 0
        // ends the data, as does the end of the input.
        if (mBlockLeft == 0) {
            const int n = mDataEnded ? -1 : mInput.next();
            if (n <= 0) {
                mDataEnded = true;
                return -1;
            }
            mBlockLeft = n;
        }
        const int b = mInput.next();
        if (b < 0) {
            mDataEnded = true;
            return -1;
        }
        --mBlockLeft;
        mBits |= std::uint32_t(b) << mBitCount;
        mBitCount += 8;
    }
    // Codes are packed from the lowest bit up. At 9 bits, the bytes 0x00 0x51 form 0x5100, whose
    // low nine bits are 256; the other seven bits wait for the next code.
    const int code = int(mBits & ((1u << mCodeSize) - 1));
    mBits >>= mCodeSize;
    mBitCount -= mCodeSize;
    return code;
}

void GifDecoder::push(int c)
{
    if (mTop >= int(mStack.size()))
        Ivra::ByteInput::corrupt();
    mStack[std::size_t(mTop++)] = std::uint8_t(c);
}

bool GifDecoder::decodeRow(unsigned char* dst)
{
    const int width = mImage.width;
    if (mEndCode) {
        // Nothing follows the end code.
        std::memset(dst, 0xFF, std::size_t(width));
        mCutShort = true;
        return false;
    }
    for (int x = 0; x < width; ++x) {
        // Pixels left from the last string come first, even when that string began in an earlier
        // row.
        if (mTop > 0) {
            dst[x] = mStack[std::size_t(--mTop)];
            continue;
        }
        int code = nextCode();
        if (code == mClear) {
            // The reset must precede the next read, because the code after a clear already has the
            // starting width.
            resetTable();
            do
                code = nextCode();
            while (code == mClear);
            mPrevious = -1;
        }
        if (code < 0) {
            std::memset(dst + x, 0xFF, std::size_t(width - x));
            mCutShort = true;
            return true;
        }
        if (code == mEnd) {
            mEndCode = true;
            std::memset(dst + x, 0xFF, std::size_t(width - x));
            mCutShort = true;
            return false;
        }
        if (mPrevious < 0) {
            // The first code after a clear (or of the data) is a single character.
            if (code > mEnd)
                Ivra::ByteInput::corrupt();
            mPrevious = mFirst = code;
            dst[x] = std::uint8_t(code);
            continue;
        }
        const int incoming = code;
        if (code > mNext || (code == mNext && mNext >= kTableSize))
            Ivra::ByteInput::corrupt(); // not in the table yet
        // With minCodeSize 2, the codes 4, 1, 6 show this case: after the clear, 1 gives one
        // pixel, and 6 equals mNext, so it becomes 1 followed by its own first character, 1 1.
        if (code == mNext) {
            // The string not yet in the table: the previous one and its own first character.
            push(mFirst);
            code = mPrevious;
        }
        // The chain yields the string from its last character to its first, and popping the stack
        // turns it round.
        while (code >= mClear) {
            push(mSuffix[std::size_t(code)]);
            code = mPrefix[std::size_t(code)];
        }
        mFirst = code;
        push(code);
        // The new entry is the previous string plus this one's first character. When mNext reaches
        // mLimit, codes grow by a bit, for example from 9 to 10 at 512. A full table takes no more
        // entries and keeps its width until a clear code.
        if (mNext < kTableSize) {
            mPrefix[std::size_t(mNext)] = std::uint16_t(mPrevious);
            mSuffix[std::size_t(mNext)] = std::uint8_t(mFirst);
            ++mNext;
            if (mNext == mLimit && mLimit < kTableSize) {
                ++mCodeSize;
                mLimit *= 2;
            }
        }
        // The code as read is kept, since the walk above has changed code to a root character.
        mPrevious = incoming;
        dst[x] = mStack[std::size_t(--mTop)];
    }
    return true;
}
