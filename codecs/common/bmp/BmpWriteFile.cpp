/*
 * Holds the settings of one BMP image, decides whether they can be written, and streams header,
 * palette and rows. Bit count and model kind may arrive in either order: whichever comes second is
 * checked against the first. Two palette counts are kept: mPaletteSize is the size asked for,
 * mFilled the entries actually stored, and the file's offsets and size follow mFilled. encode
 * relies on settings that passesCheck accepts, and reuses one buffer to turn each delivered row
 * into its stored form.
 */
#include "codecs/common/bmp/BmpWriteFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

// Every refusal of a model or bit count.
[[noreturn]] void invalidBits() { throw Ivra::FormatCodecException("Invalid Bits Per Pixel", 7); }

// Low byte first, whatever the byte order of the machine: 40 becomes 28 00 in hex.
void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The largest file the 32-bit size fields can describe.
constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

} // namespace

// Fills 2^bits gray entries that spread evenly from black to white, replacing any palette set
// before.
void BmpWriteFileFrame::setGrayPalette(std::int32_t bits)
{
    const int n = 1 << bits;
    for (int i = 0; i < n; ++i) {
        // 4-bit steps of 17 end exactly at 255. 2-bit steps of 84 give 0, 84, 168 and would end at
        // 252, so index 3 is forced to 255.
        const int v = bits == 2 ? (i == 3 ? 255 : 84 * i) : bits == 4 ? 17 * i : i;
        unsigned char* e = mPalette + 4 * i;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(v);
        e[3] = 255;
    }
    mPaletteSize = mFilled = n;
}

// An mBits of 0 means no bit count has been given yet. The kind is stored before the check, so it
// stays changed when this throws.
void BmpWriteFileFrame::setModelKind(std::int32_t kind)
{
    mKind = kind;
    switch (kind) {
    case Ivra::ModelKind::kRgb:
        // 32 is folded into 24 because the fourth byte is never stored. Another count, such as 8,
        // is kept here and refused later by passesCheck.
        if (mBits == 0 || mBits == 32)
            mBits = 24;
        break;
    case Ivra::ModelKind::kPalette:
        if (mBits == 0)
            mBits = 8;
        else if (mBits != 2 && mBits != 4 && mBits != 8)
            invalidBits();
        break;
    case Ivra::ModelKind::kGray:
        if (mBits == 0 || mBits == 8)
            setGrayPalette(8);
        else if (mBits == 2 || mBits == 4)
            setGrayPalette(mBits);
        else
            invalidBits();
        break;
    // Discards any earlier bit count. Entry 0 becomes white and entry 1 black, which is why encode
    // inverts the row bits.
    case Ivra::ModelKind::kBitonal:
        mBits = 1;
        std::memset(mPalette, 0, 8);
        mPalette[0] = mPalette[1] = mPalette[2] = 255;
        mPalette[3] = mPalette[7] = 255;
        mPaletteSize = mFilled = 2;
        break;
    default: invalidBits();
    }
}

// With no kind chosen yet, any count but 16 is kept as given and judged once setModelKind runs.
void BmpWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    if (bits == 16)
        invalidBits();
    switch (mKind) {
    case 0: mBits = bits; break;
    case Ivra::ModelKind::kRgb:
        if (bits != 24 && bits != 32)
            invalidBits();
        mBits = 24;
        break;
    case Ivra::ModelKind::kPalette:
        if (bits != 2 && bits != 4 && bits != 8)
            invalidBits();
        mBits = bits;
        break;
    case Ivra::ModelKind::kGray:
        if (bits != 2 && bits != 4 && bits != 8)
            invalidBits();
        mBits = bits;
        setGrayPalette(bits);
        break;
    case Ivra::ModelKind::kBitonal:
        if (bits != 1)
            invalidBits();
        mBits = 1;
        break;
    default: invalidBits();
    }
}

// A count outside 1 to 256 is ignored and the old one stays. mFilled does not change until
// setPalette supplies the colours.
void BmpWriteFileFrame::setPaletteSize(std::int32_t count)
{
    if (count >= 1 && count <= 256)
        mPaletteSize = count;
}

// Reads 3 * mPaletteSize bytes, so the size must be set first. Red, green, blue input is stored as
// blue, green, red; null leaves the palette as it was.
void BmpWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (!rgb)
        return;
    for (int i = 0; i < mPaletteSize; ++i) {
        unsigned char* e = mPalette + 4 * i;
        e[0] = rgb[3 * i + 2];
        e[1] = rgb[3 * i + 1];
        e[2] = rgb[3 * i];
        e[3] = 255;
    }
    mFilled = mPaletteSize;
}

BmpDensityProperty BmpWriteFileFrame::density() const
{
    // Stored per metre, handed out per centimetre: 2835 becomes 28.35.
    return BmpDensityProperty(mXResolution / 100.0, mYResolution / 100.0);
}

void BmpWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const BmpDensityProperty d = density();
    set.addProperty(&d);
}

Ivra::FormatCodecPropertyInterface* BmpWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    // density() returns a temporary, so a clone is handed out that outlives this call.
    return Ivra::ReadFrameBase::nameIsResource(name, 106) ? density().clone() : nullptr;
}

Ivra::FormatCodecPropertyInterface* BmpWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindDensity ? density().clone() : nullptr;
}

bool BmpWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    auto* d = dynamic_cast<const BmpDensityProperty*>(property);
    if (!d)
        return false;
    double x = 0, y = 0;
    d->getDensity(x, y);
    // Rounds to the nearest whole number: 28.35 becomes 2835. Clamping comes before the cast
    // because converting an out-of-range double to an integer is undefined; negative, infinite and
    // NaN values become 0.
    auto toMetre = [](double v) {
        const double m = std::trunc(100.0 * v + 0.5);
        return std::int32_t(std::isfinite(m) ? std::clamp(m, 0.0, 2147483647.0) : 0.0);
    };
    mXResolution = toMetre(x);
    mYResolution = toMetre(y);
    return true;
}

void BmpWriteFileFrame::resetProperties()
{
    mXResolution = 0;
    mYResolution = 0;
}

bool BmpWriteFileFrame::isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits, std::int32_t width,
                                        std::int32_t height)
{
    if (width < 1 || width > 0x7FFFFFFE || height < 1 || height > 0x7FFFFFFE)
        return false;
    bool model = (kind == Ivra::ModelKind::kRgb && dataType == 3 && (bits == 24 || bits == 32)) ||
                 ((kind == Ivra::ModelKind::kPalette || kind == Ivra::ModelKind::kGray) && dataType == 1 &&
                  (bits == 2 || bits == 4 || bits == 8)) ||
                 (kind == Ivra::ModelKind::kBitonal && dataType == 0 && bits == 1);
    if (!model)
        return false;
    // Repeats the rules of storedBits and stride, as there is no frame here; the two must stay in
    // step. Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, rounded up to 8 words,
    // 32 bytes.
    const std::int32_t stored = bits == 2 ? 4 : bits == 32 ? 24 : bits;
    const std::int64_t stride = ((std::int64_t(stored) * width + 31) >> 5) * 4;
    // Counts a full 256-entry palette (1024 bytes) for every model, so near the limit this is
    // stricter than passesCheck, which counts mFilled.
    return 54 + 1024 + stride * height <= kMaxFileSize;
}

bool BmpWriteFileFrame::passesCheck() const
{
    if (mWidth < 1 || mHeight < 1)
        return false;
    bool ok = false;
    switch (mKind) {
    // A palette size left over from earlier calls makes an RGB image fail.
    case Ivra::ModelKind::kRgb: ok = (mBits == 24 || mBits == 32) && mPaletteSize == 0; break;
    // A palette image needs its palette: without one its indexes would mean nothing.
    case Ivra::ModelKind::kPalette:
        // The size may not exceed what the indexes can reach, 16 entries for 4 bits.
        ok = (mBits == 2 || mBits == 4 || mBits == 8) && mFilled >= 1 && mPaletteSize <= (1 << mBits);
        break;
    case Ivra::ModelKind::kGray: ok = mBits == 2 || mBits == 4 || mBits == 8; break;
    case Ivra::ModelKind::kBitonal: ok = mBits == 1 && mPaletteSize == 2; break;
    default: return false;
    }
    return ok && 54 + 4 * std::int64_t(mFilled) + stride() * mHeight <= kMaxFileSize;
}

bool BmpWriteFile::encode(Ivra::SeekableDataStreamInterface& out, BmpWriteFileFrame& f,
                          Ivra::RowIteratorInterface& rows)
{
    const std::int64_t stride = f.stride();
    const std::int64_t offset = 54 + 4 * std::int64_t(f.mFilled);
    // For 10 by 2 pixels of 24 bits: offset 54, stride 32, file size 118.
    const std::int64_t fileSize = offset + stride * f.mHeight;

    // The remaining bytes start as zero, which covers the reserved fields at 6 to 9.
    unsigned char head[54] = {'B', 'M'};
    put32(head + 2, std::uint32_t(fileSize));
    put32(head + 10, std::uint32_t(offset));
    put32(head + 14, 40);
    put32(head + 18, std::uint32_t(f.mWidth));
    // A positive height marks the rows as stored bottom-up, matching the write order below.
    put32(head + 22, std::uint32_t(f.mHeight));
    put16(head + 26, 1);
    put16(head + 28, std::uint32_t(f.storedBits()));
    put32(head + 30, 0);
    put32(head + 34, std::uint32_t(stride * f.mHeight));
    put32(head + 38, std::uint32_t(f.mXResolution));
    put32(head + 42, std::uint32_t(f.mYResolution));
    put32(head + 46, std::uint32_t(f.mFilled));
    put32(head + 50, 0);
    // The output must stand at its start, since the seek that follows is absolute. It also goes
    // beyond what has been written so far.
    if (!out.write(54, head) || (f.mFilled > 0 && !out.write(4 * f.mFilled, f.mPalette)))
        return false;

    // Image row 0 is the last stored row: write each row one stride before the previous.
    if (out.seek(fileSize - stride, 0) != fileSize - stride)
        return false;
    // Rows are packed in place and then padded, so the buffer must hold the larger of the
    // delivered row and the stored one.
    Ivra::DataBuffer buffer(std::max<std::int64_t>(rows.rowBytes(), stride));
    unsigned char* p = buffer.data();
    const std::int32_t w = f.mWidth;
    rows.begin();
    for (std::int32_t y = 0; y < f.mHeight; ++y) {
        // begin already stands on row 0, so only later rows advance.
        if (y > 0)
            rows.nextRow();
        rows.readRow(buffer);
        std::int64_t packed = 0;
        switch (f.mBits) {
        case 24:
        case 32:
            // Packing forward in place works because the write position 3x never passes the read
            // position 4x, and the three values are read before any is overwritten. The fourth
            // byte is dropped.
            for (std::int32_t x = 0; x < w; ++x) {
                const unsigned char r = p[4 * x], g = p[4 * x + 1], b = p[4 * x + 2];
                p[3 * x] = b;
                p[3 * x + 1] = g;
                p[3 * x + 2] = r;
            }
            packed = 3 * std::int64_t(w);
            break;
        case 8: packed = w; break;
        case 4:
        case 2: {
            // Pixels arrive one per byte and leave two per byte, the left one in the high half: 1
            // and 3 become 0x13. An odd width leaves the last low half 0.
            const unsigned mask = f.mBits == 4 ? 15 : 3;
            for (std::int32_t x = 0; x < w; x += 2) {
                const unsigned hi = p[x] & mask;
                const unsigned lo = x + 1 < w ? p[x + 1] & mask : 0;
                p[x / 2] = static_cast<unsigned char>((hi << 4) | lo);
            }
            packed = (std::int64_t(w) + 1) / 2;
            break;
        }
        default: // 1: the palette is white, black, the opposite of the library's bits
            packed = (std::int64_t(w) + 7) / 8;
            for (std::int64_t i = 0; i < packed; ++i)
                p[i] = static_cast<unsigned char>(~p[i]);
            // The inversion also set the unused bits of the last byte. For width 10 the mask is
            // 0xC0, keeping its two real pixels.
            if (w % 8)
                p[packed - 1] &= static_cast<unsigned char>(0xFF << (8 - w % 8));
            break;
        }
        // Clears bytes left over from the delivered row: 10 pixels of 24 bits take 30 bytes, so 2
        // become zero.
        std::memset(p + packed, 0, std::size_t(stride - packed));
        if (!out.write(int(stride), p))
            return false;
        // The write ended one stride past the row's start, so two strides back is the start of the
        // row above it in the file: 118 becomes 54 in the example of two rows. After the last row
        // there is nowhere left to go.
        if (y + 1 < f.mHeight && out.seek(-2 * stride, 2) < 0)
            return false;
    }
    rows.end();
    return true;
}
