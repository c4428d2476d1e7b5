#include "codecs/common/bmp/BmpRowIterators.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"

BmpRowIteratorUC::BmpRowIteratorUC(Ivra::SeekableDataStreamInterface* stream, const BmpLayout& layout)
    : RowIteratorBase(layout.height, layout.width, std::int32_t(layout.outputRowBytes)), mStream(stream),
      mRowZero(layout.dataEnd - layout.stride), mStride(layout.stride)
{
}

void BmpRowIteratorUC::onBegin()
{
    mStartByte = startByte(startColumn());
    mBytesToRead = bytesFor(startColumn(), endColumn());
}

void BmpRowIteratorUC::decodeRow(std::int32_t row, unsigned char* out)
{
    if (mBytesToRead > rowBytes())
        fail();
    const std::int64_t at = mRowZero - mStride * row + mStartByte;
    int got = 0;
    if (mStream->seek(at, 0) == at)
        mStream->read(int(mBytesToRead), out, got);
    if (got != mBytesToRead)
        Ivra::CodecErrors::corrupt();
    convert(out);
}

void BmpRowIterator_1_1::convert(unsigned char* row) const
{
    if (!mInvert)
        return;
    const std::int64_t n = bytesFor(startColumn(), endColumn());
    for (std::int64_t i = 0; i < n; ++i)
        row[i] = static_cast<unsigned char>(~row[i]);
}

void BmpRowIterator_1_8::convert(unsigned char* row) const
{
    // Backwards, so each source byte is read before its pixels overwrite it.
    const std::int32_t base = startColumn() & ~7;
    for (std::int32_t j = endColumn() - startColumn(); j >= 0; --j) {
        const std::int32_t c = startColumn() + j - base;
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
    const std::int32_t base = startColumn() & ~1;
    for (std::int32_t j = endColumn() - startColumn(); j >= 0; --j) {
        const std::int32_t c = startColumn() + j - base;
        const unsigned b = row[c >> 1];
        row[j] = mNibbles[(c & 1) ? b & 15 : b >> 4];
    }
}

void BmpRowIterator_16_16::convert(unsigned char* row) const
{
    if (!mSetTopBit)
        return;
    const std::int64_t n = std::int64_t(endColumn()) - startColumn() + 1;
    for (std::int64_t i = 0; i < n; ++i)
        row[2 * i + 1] |= 0x80;
}

bool BmpRowIterator_24_32::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kBlueFirst;
    return true;
}

void BmpRowIterator_24_32::readPackedRow(Ivra::DataBuffer& row)
{
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

void BmpRowIterator_24_32::convert(unsigned char* row) const
{
    if (mPackedRead)
        return;
    for (std::int64_t i = std::int64_t(endColumn()) - startColumn(); i >= 0; --i) {
        const unsigned char b = row[3 * i], g = row[3 * i + 1], r = row[3 * i + 2];
        row[4 * i] = r;
        row[4 * i + 1] = g;
        row[4 * i + 2] = b;
        row[4 * i + 3] = 255;
    }
}

BmpRowIterator_32_32::BmpRowIterator_32_32(Ivra::SeekableDataStreamInterface* s, const BmpLayout& l)
    : BmpRowIteratorUC(s, l), mAlpha(l.alphaInUse)
{
    if (!mAlpha)
        return;
    const unsigned mask = l.alphaMask >> 24;
    const int shift = std::countr_zero(mask);
    const unsigned top = mask >> shift;
    for (unsigned v = 0; v < 256; ++v)
        mAlphaOf[v] = static_cast<unsigned char>((((v & mask) >> shift) * 255 + top / 2) / top);
}

void BmpRowIterator_32_32::convert(unsigned char* row) const
{
    const std::int64_t n = std::int64_t(endColumn()) - startColumn() + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        std::swap(row[4 * i], row[4 * i + 2]);
        row[4 * i + 3] = mAlpha ? mAlphaOf[row[4 * i + 3]] : 255;
    }
}
