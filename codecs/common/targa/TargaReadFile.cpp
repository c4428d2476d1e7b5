/*
 * Turns a checked Targa layout into a frame description and delivers the rows. The frame reads the
 * layout once, when it is made, and each iterator hands that layout and the frame's source to a
 * row decoder of its own. Run-length data moves forward one row per advance, while raw rows are
 * fetched by index in decodeRow.
 */
#include "codecs/common/targa/TargaReadFile.h"

#include <cstring>

#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/DataBuffer.h"

TargaReadFileFrame::TargaReadFileFrame(const Ivra::StreamOrigin& origin) : OwnPropertyKindsFrame(origin, 0)
{
    if (readTargaLayout(source(), mLayout) != TargaLayout::kOk)
        Ivra::CodecErrors::corrupt();
    // Must be settled before the description is filled: a 16-bit image reports 32 bits with alpha
    // and 24 without, and the transparency property follows that number.
    if (mLayout.hasAlpha && mLayout.depth == 16)
        mLayout.hasAlpha = TargaRowDecoder::anyAlphaBitSet(mLayout, source());

    mDescription = Ivra::FrameDescription::of(mLayout.height(), mLayout.width(), mLayout.kind,
                                              mLayout.kind == TargaLayout::kTrueColour ? 3 : 1, mLayout.reportedBits());
    mDescription.orientation = mLayout.orientationCode();
    mDescription.setPalette(mLayout.paletteCount, mLayout.palette);
    readSideFiles({.units = 4});
}

Ivra::RowIteratorInterface* TargaReadFileFrame::createRowIterator() { return new TargaRowIterator(mLayout, source()); }

Ivra::FormatCodecPropertyInterface* TargaReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Tests the reported bits, not hasAlpha: a 24-bit image whose descriptor is 8 has hasAlpha set
    // but reports 24, so it gets null.
    if (kind == Ivra::kPropertyKindTransparency && mDescription.bitsPerPixel == 32)
        return new TargaTransparency();
    return nullptr;
}

TargaRowIterator::TargaRowIterator(const TargaLayout& layout, Ivra::ByteSource& source)
    : RowIteratorBase(layout.height(), layout.width(), std::int32_t(layout.decodedRowBytes())),
      mDecoder(layout, source), mPackable(layout.kind == TargaLayout::kTrueColour && layout.depth == 24),
      mRunLength(layout.runLength)
{
}

bool TargaRowIterator::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kBlueFirst;
    return mPackable;
}

void TargaRowIterator::readPackedRow(Ivra::DataBuffer& row)
{
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

void TargaRowIterator::onBegin()
{
    mDecoder.restart();
    if (mRunLength)
        mDecoder.readStoredRow();
}

void TargaRowIterator::advance(std::int32_t)
{
    // Needed even if the current row was never read, because the next row's packets start where
    // this one's end.
    if (mRunLength)
        mDecoder.readStoredRow();
}

void TargaRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    // A raw row is read when it is asked for, packed rows straight into the caller's buffer.
    if (!mRunLength && mPackedRead && mPackable) {
        mDecoder.readRawRowAt(sourceRow, out);
        return;
    }
    // convert and storedRow work on the decoder's current row; run-length data already has it from
    // onBegin or advance.
    if (!mRunLength)
        mDecoder.loadRawRowAt(sourceRow);
    if (mPackedRead && mPackable)
        std::memcpy(out, mDecoder.storedRow(), std::size_t(frameWidth()) * 3);
    else
        mDecoder.convert(out);
}
