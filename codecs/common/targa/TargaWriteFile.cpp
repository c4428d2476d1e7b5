/*
 * Gathers the settings of one Targa image, rejects those the format cannot hold, and writes the
 * image to a seekable stream. The frame's setters depend on order: the model kind decides which
 * bit depths are accepted, and a depth of 32 on an Rgb frame must come before the transparency
 * that turns stored alpha on. encode then writes header, optional colour map, rows, optional
 * extension area and footer. It places the rows from the end of the data backwards, and returns
 * false as soon as a write or seek fails.
 */
#include "codecs/common/targa/TargaWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/common/targa/TargaProperties.h"
#include "codecs/common/targa/TargaRowDecoder.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

[[noreturn]] void invalidBits() { throw Ivra::FormatCodecException("Invalid Bits Per Pixel", 7); }

// Values in this range pass unchanged through the 16-bit casts in encode.
bool inHeaderRange(std::int32_t v) { return v >= 1 && v <= 65534; }

} // namespace

void TargaWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    WriteFrameBase::setDimensions(height, width);
    // The axes are judged separately: height 70000 with width 100 keeps the old header height but
    // takes the new width.
    if (inHeaderRange(height))
        mHeaderHeight = height;
    if (inHeaderRange(width))
        mHeaderWidth = width;
}

void TargaWriteFileFrame::setModelKind(std::int32_t kind)
{
    if (kind < 1 || kind > 3)
        throw Ivra::FormatCodecException("Invalid Color Model", 6);
    mKind = kind;
}

void TargaWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    // Before a kind is chosen (0) both depths pass. Rgb needs 32 because encodeRow reads its rows
    // at four bytes a pixel.
    const bool ok = mKind == 0 ? bits == 8 || bits == 32 : mKind == Ivra::ModelKind::kRgb ? bits == 32 : bits == 8;
    if (!ok)
        invalidBits();
    WriteFrameBase::setDataTypeBits(bits);
}

void TargaWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    // Cleared before the check, so even a rejected depth leaves the frame without alpha, and a
    // transparency set earlier has to be set again.
    mAlphaFlag = false;
    mHeaderAlpha = false;
    const bool ok = mKind == 0                       ? bits == 8 || bits == 24 || bits == 32
                    : mKind == Ivra::ModelKind::kRgb ? bits == 24 || bits == 32
                                                     : bits == 8;
    if (!ok)
        invalidBits();
    // While the kind is still 0, a depth of 32 is accepted but does not raise the flag.
    mAlphaFlag = mKind == Ivra::ModelKind::kRgb && bits == 32;
}

void TargaWriteFileFrame::setPaletteSize(std::int32_t count)
{
    if (count >= 1 && count <= 256)
        mPaletteSize = count;
}

void TargaWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (!rgb)
        return;
    // The size must be set before the palette, since it decides how much is copied from rgb. With
    // 16 entries, 48 bytes are copied and the other 720 stay zero, which is black.
    std::memset(mPalette, 0, sizeof mPalette);
    std::memcpy(mPalette, rgb, std::size_t(mPaletteSize) * 3);
}

bool TargaWriteFileFrame::passesCheck() const
{
    return mKind != 0 && inHeaderRange(mHeaderWidth) && inHeaderRange(mHeaderHeight);
}

void TargaWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (mAlphaFlag) {
        TargaTransparency t;
        set.addProperty(&t);
    }
}

Ivra::FormatCodecPropertyInterface* TargaWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindTransparency && mAlphaFlag ? new TargaTransparency() : nullptr;
}

bool TargaWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    // A null property also ends here, as dynamic_cast of null gives null.
    auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(property);
    if (!t)
        return false;
    if (t->getMode() != 0 || !mAlphaFlag)
        return false;
    mHeaderAlpha = true;
    return true;
}

bool TargaWriteFile::encode(Ivra::SeekableDataStreamInterface& out, TargaWriteFileFrame& f,
                            Ivra::RowIteratorInterface& rows)
{
    // Taken from the transparency and not from the depth: a 32-bit frame without one is stored
    // with 24 bits a pixel.
    const bool alpha = f.mHeaderAlpha;
    const std::int32_t w = f.mHeaderWidth, h = f.mHeaderHeight;
    const TargaHeader header = TargaWriting::header(f.mKind, std::uint16_t(w), std::uint16_t(h), alpha);
    unsigned char head[TargaHeader::kSize];
    header.store(head);
    if (!out.write(int(sizeof head), head))
        return false;
    std::int64_t dataOffset = std::int64_t(sizeof head);
    if (header.colourMapType == 1) {
        unsigned char map[256 * 4];
        TargaWriting::colourMap(f.mPalette, alpha, map);
        const int bytes = alpha ? 1024 : 768;
        if (!out.write(bytes, map))
            return false;
        dataOffset += bytes;
    }

    const int depth = header.pixelDepth;
    const std::int64_t rowBytes = std::int64_t(depth / 8) * w;
    // Large enough for what the iterator delivers and for the four bytes a pixel that encodeRow
    // may read.
    Ivra::DataBuffer buffer(std::max<std::int64_t>({std::int64_t(rows.rowBytes()), 4 * std::int64_t(w), 1}));
    std::vector<unsigned char> stored(static_cast<std::size_t>(rowBytes));
    rows.begin();
    for (std::int32_t y = 0; y < h; ++y) {
        if (y > 0)
            rows.nextRow();
        rows.readRow(buffer);
        TargaWriting::encodeRow(depth, buffer.data(), w, stored.data());
        // The first delivered row is the top of the picture: with a bottom-left origin it is
        // stored last.
        const std::int64_t at = TargaWriting::rowOffset(dataOffset, rowBytes, h, y);
        // The first seek goes past everything written so far, so the stream must allow that. With
        // 3 rows of 300 bytes and data at 18, rows land at 618, 318 and 18.
        if (out.seek(at, 0) != at || !out.write(int(rowBytes), stored.data()))
            return false;
    }
    rows.end();

    // The last row written is the first one stored, so the position has to move past all rows
    // before the trailer follows.
    const std::int64_t end = dataOffset + rowBytes * h;
    if (out.seek(end, 0) != end)
        return false;
    std::uint32_t extensionOffset = 0;
    if (alpha) {
        unsigned char ext[TargaFooter::kExtensionSize];
        TargaWriting::extensionArea(ext);
        // The extension area starts right after the rows, and the footer points to it. An offset
        // of 0 says there is none.
        extensionOffset = std::uint32_t(end);
        if (!out.write(int(sizeof ext), ext))
            return false;
    }
    unsigned char foot[TargaFooter::kSize];
    TargaWriting::footer(extensionOffset, foot);
    return out.write(int(sizeof foot), foot);
}
