#include "codecs/common/bmp/BmpRowIterators.h"

#include <algorithm>
#include <cstring>

#include "codecs/common/bmp/ByteReader.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"

BmpRowIteratorUC::BmpRowIteratorUC(Ivra::SeekableDataStreamInterface* stream, const BmpLayout& layout)
    : mStream(stream), mHeight(layout.height), mWidth(layout.width),
      mRowBytes(std::int32_t(layout.outputRowBytes)), mRowZero(layout.dataEnd - layout.stride),
      mStride(layout.stride)
{
    mEndRow = mHeight - 1;
    mEndColumn = mWidth - 1;
}

void BmpRowIteratorUC::begin()
{
    mCurrentRow = mStartRow;
    mStartByte = startByte(mStartColumn);
    mBytesToRead = bytesFor(mStartColumn, mEndColumn);
}

bool BmpRowIteratorUC::nextRow()
{
    ++mCurrentRow;
    return true;
}

void BmpRowIteratorUC::readRow(Ivra::DataBuffer& out)
{
    // A caller that reads past the region gets an error, not bytes from elsewhere in the file.
    if (mCurrentRow < 0 || mCurrentRow >= mHeight || out.size() < mRowBytes || !out.data() ||
        mBytesToRead > mRowBytes)
        Ivra::ByteReader::corrupt();
    const std::int64_t at = mRowZero - mStride * mCurrentRow + mStartByte;
    int got = 0;
    if (mStream->seek(at, 0) == at)
        mStream->read(int(mBytesToRead), out.data(), got);
    if (got != mBytesToRead)
        Ivra::ByteReader::corrupt();
    convert(out.data());
}

void BmpRowIteratorUC::resetRegion()
{
    mStartRow = 0;
    mStartColumn = 0;
    mEndRow = mHeight - 1;
    mEndColumn = mWidth - 1;
}

void BmpRowIteratorUC::setRegionStart(std::int32_t row, std::int32_t column)
{
    mStartRow = std::clamp(row, 0, mHeight - 1);
    mStartColumn = std::clamp(column, 0, mWidth - 1);
    mStartByte = startByte(mStartColumn);
}

void BmpRowIteratorUC::regionStart(std::int32_t& row, std::int32_t& column)
{
    row = mStartRow;
    column = mStartColumn;
}

void BmpRowIteratorUC::setRegionEnd(std::int32_t row, std::int32_t column)
{
    mEndRow = std::clamp(row, 0, mHeight - 1);
    mEndColumn = std::clamp(column, 0, mWidth - 1);
}

void BmpRowIteratorUC::regionEnd(std::int32_t& row, std::int32_t& column)
{
    row = mEndRow;
    column = mEndColumn;
}

void BmpRowIterator_1_1::convert(unsigned char* row) const
{
    if (!mInvert)
        return;
    const std::int64_t n = bytesFor(mStartColumn, mEndColumn);
    for (std::int64_t i = 0; i < n; ++i)
        row[i] = static_cast<unsigned char>(~row[i]);
}

void BmpRowIterator_1_8::convert(unsigned char* row) const
{
    // Backwards, so each source byte is read before its pixels overwrite it.
    const std::int32_t base = mStartColumn & ~7;
    for (std::int32_t j = mEndColumn - mStartColumn; j >= 0; --j) {
        const std::int32_t c = mStartColumn + j - base;
        row[j] = (row[c >> 3] >> (7 - (c & 7))) & 1;
    }
}

BmpRowIterator_4_8::BmpRowIterator_4_8(Ivra::SeekableDataStreamInterface* s, const BmpLayout& l)
    : BmpRowIteratorUC(s, l)
{
    for (int v = 0; v < 16; ++v)
        mNibbles[v] = static_cast<unsigned char>(l.isGray() ? 17 * v : v);
}

void BmpRowIterator_4_8::convert(unsigned char* row) const
{
    const std::int32_t base = mStartColumn & ~1;
    for (std::int32_t j = mEndColumn - mStartColumn; j >= 0; --j) {
        const std::int32_t c = mStartColumn + j - base;
        const unsigned b = row[c >> 1];
        row[j] = mNibbles[(c & 1) ? b & 15 : b >> 4];
    }
}

void BmpRowIterator_16_16::convert(unsigned char* row) const
{
    if (!mSetTopBit)
        return;
    const std::int64_t n = std::int64_t(mEndColumn) - mStartColumn + 1;
    for (std::int64_t i = 0; i < n; ++i)
        row[2 * i + 1] |= 0x80;
}

void BmpRowIterator_24_32::convert(unsigned char* row) const
{
    for (std::int64_t i = std::int64_t(mEndColumn) - mStartColumn; i >= 0; --i) {
        const unsigned char b = row[3 * i], g = row[3 * i + 1], r = row[3 * i + 2];
        row[4 * i] = r;
        row[4 * i + 1] = g;
        row[4 * i + 2] = b;
        row[4 * i + 3] = 255;
    }
}

void BmpRowIterator_32_32::convert(unsigned char* row) const
{
    const std::int64_t n = std::int64_t(mEndColumn) - mStartColumn + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        std::swap(row[4 * i], row[4 * i + 2]);
        row[4 * i + 3] = 255;
    }
}
