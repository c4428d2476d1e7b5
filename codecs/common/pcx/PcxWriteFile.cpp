/*
 * Collects the settings of one image and writes them as a PCX stream. The frame's setters refuse
 * bits that conflict with the chosen model, and passesCheck judges the settings as a whole. encode
 * takes size, bits, resolutions and palette from the frame and writes the header, the run-length
 * rows and the palette trailer, in that order. The density property methods read and set the same
 * two resolution fields that go into the header.
 */
#include "codecs/common/pcx/PcxWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/common/pcx/PcxLayout.h"
#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/common/pcx/PcxRowDecoder.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

[[noreturn]] void invalidBits(std::int32_t code) { throw Ivra::FormatCodecException("Invalid Bits Per Pixel", code); }

bool sizeInRange(std::int32_t v) { return v >= 1 && v <= 65536; }

} // namespace

PcxWriteFileFrame::PcxWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : WriteFrameOf(std::move(correlations))
{
    // With this ramp each index equals its gray level, so a gray image needs no palette from the
    // caller.
    for (int i = 0; i < 256; ++i)
        mPalette[3 * i] = mPalette[3 * i + 1] = mPalette[3 * i + 2] = static_cast<unsigned char>(i);
}

void PcxWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    if (!sizeInRange(height) || !sizeInRange(width))
        invalidBits(9);
    WriteFrameBase::setDimensions(height, width);
    mDimensionsSet = true;
}

void PcxWriteFileFrame::setModelKind(std::int32_t kind)
{
    mKind = kind;
    switch (kind) {
    case Ivra::ModelKind::kPalette:
    case Ivra::ModelKind::kGray:
        // Bits of 0 mean none were chosen yet and become 8; a 1 set earlier conflicts and throws.
        if (mBits == 0)
            mBits = 8;
        else if (mBits != 8)
            invalidBits(7);
        break;
    case Ivra::ModelKind::kBitonal:
        // Unlike the 8-bit kinds this replaces bits chosen earlier instead of throwing, and it
        // overwrites the first two palette entries.
        mBits = 1;
        mPaletteCount = 2;
        // A set bit is white, as the two entries the file's header will hold say.
        std::memset(mPalette, 0, 3);
        std::memset(mPalette + 3, 255, 3);
        break;
    default: invalidBits(6);
    }
}

void PcxWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    if (bits != 1 && bits != 8)
        invalidBits(7);
    switch (mKind) {
    // No model is chosen yet, so either depth is accepted and setModelKind settles the pair later.
    case 0: break;
    case Ivra::ModelKind::kPalette:
    case Ivra::ModelKind::kGray:
        if (bits != 8)
            invalidBits(7);
        break;
    case Ivra::ModelKind::kBitonal:
        if (bits != 1)
            invalidBits(7);
        break;
    default: invalidBits(7);
    }
    mBits = bits;
}

void PcxWriteFileFrame::setPaletteSize(std::int32_t count)
{
    // Other counts are ignored without an error. This keeps mPaletteCount within 256, which bounds
    // the copy in setPalette.
    if (count >= 1 && count <= 256)
        mPaletteCount = count;
}

void PcxWriteFileFrame::setPalette(const unsigned char* rgb)
{
    // Copies as many entries as the current count, so a smaller size must be set first: a count of
    // 16 reads 48 bytes from the caller. Later entries keep their former colours.
    if (rgb)
        std::memcpy(mPalette, rgb, std::size_t(mPaletteCount) * 3);
}

void PcxWriteFileFrame::resetProperties()
{
    mXResolution = 0;
    mYResolution = 0;
}

bool PcxWriteFileFrame::isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits, std::int32_t width,
                                        std::int32_t height)
{
    if (!sizeInRange(width) || !sizeInRange(height))
        return false;
    const bool model =
        ((kind == Ivra::ModelKind::kPalette || kind == Ivra::ModelKind::kGray) && dataType == 1 && bits == 8) ||
        (kind == Ivra::ModelKind::kBitonal && dataType == 0 && bits == 1);
    return model && PcxWriting::bytesPerLine(width, bits) <= 65535;
}

bool PcxWriteFileFrame::passesCheck() const
{
    if (!mDimensionsSet)
        return false;
    bool ok = false;
    switch (mKind) {
    // The trailer has exactly 256 entries, so a palette image must declare them all; a gray image
    // is not held to a count.
    case Ivra::ModelKind::kPalette: ok = mBits == 8 && mPaletteCount == 256; break;
    case Ivra::ModelKind::kGray: ok = mBits == 8; break;
    case Ivra::ModelKind::kBitonal: ok = mBits == 1 && mPaletteCount == 2; break;
    default: return false;
    }
    // The 16-bit bytes-per-line field must hold the row.
    return ok && PcxWriting::bytesPerLine(mWidth, mBits) <= 65535;
}

void PcxWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    PcxDensityProperty d(mXResolution, mYResolution);
    set.addProperty(&d);
}

Ivra::FormatCodecPropertyInterface* PcxWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Unlike the reading frame, this answers a density even when the resolutions are 0.
    return kind == Ivra::kPropertyKindDensity ? new PcxDensityProperty(mXResolution, mYResolution) : nullptr;
}

Ivra::FormatCodecPropertyInterface* PcxWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return Ivra::ReadFrameBase::nameIsResource(name, 8103) ? new PcxDensityProperty(mXResolution, mYResolution)
                                                           : nullptr;
}

bool PcxWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    // Only this class holds its values as 16-bit integers ready for the header, so another density
    // class, or null, is refused.
    auto* d = dynamic_cast<const PcxDensityProperty*>(property);
    if (!d)
        return false;
    d->values(mXResolution, mYResolution);
    return true;
}

bool PcxWriteFile::encode(Ivra::SeekableDataStreamInterface& out, PcxWriteFileFrame& f,
                          Ivra::RowIteratorInterface& rows)
{
    unsigned char header[PcxLayout::kHeaderSize];
    unsigned char palette48[48] = {};
    // For 8-bit images the header palette stays zero and the colours go into the trailer alone.
    if (f.mBits == 1)
        std::memcpy(palette48, f.mPalette, 6); // black and white: set bits are white
    if (!PcxWriting::header(f.mWidth, f.mHeight, f.mBits, f.mXResolution, f.mYResolution, palette48, header))
        return false;
    if (!out.write(int(sizeof header), header))
        return false;

    const std::int32_t lineBytes = PcxWriting::bytesPerLine(f.mWidth, f.mBits);
    // The iterator's row may be longer than the PCX line, so the buffer takes the larger of the
    // two.
    Ivra::DataBuffer buffer(std::max<std::int64_t>({std::int64_t(rows.rowBytes()), std::int64_t(lineBytes), 1}));
    std::vector<unsigned char> encoded;
    // At worst each byte is encoded as two, so the vector does not have to grow while a line is
    // encoded.
    encoded.reserve(std::size_t(lineBytes) * 2 + 2);
    rows.begin();
    for (std::int32_t y = 0; y < f.mHeight; ++y) {
        // begin already stands on row 0, so nextRow is called from the second row on.
        if (y > 0)
            rows.nextRow();
        rows.readRow(buffer);
        unsigned char* line = buffer.data();
        // Clears the unused bits after the last pixel, so leftovers from the source row do not
        // reach the file. A width of 10 has 2 bits in the last byte, and the mask is 0xC0.
        if (f.mBits == 1 && f.mWidth % 8)
            line[lineBytes - 1] &= static_cast<unsigned char>(0xFF << (8 - f.mWidth % 8));
        encoded.clear();
        PcxWriting::encodeLine(line, std::size_t(lineBytes), encoded);
        if (!out.write(int(encoded.size()), encoded.data()))
            return false;
    }
    rows.end();

    // The trailer follows 1-bit images too, with the whole mPalette.
    unsigned char trailer[PcxLayout::kTrailerSize];
    PcxWriting::trailer(f.mPalette, trailer);
    return out.write(int(sizeof trailer), trailer);
}
