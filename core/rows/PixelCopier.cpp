/*
 * Copies, fills and blends runs of pixels, addressed by pixel position, for depths from 1 to 128
 * bits. Factories at the end turn a data type code, a transparency choice or a direction into an
 * object the caller must delete. One-bit pixels need bit arithmetic, so their row copier, column
 * copier and scanner work on runs of equal bits, while the blenders work on four-byte pixels
 * through lookup tables. The column copier needs setColumn before copy, and the scanner needs
 * setRow before runAt.
 */
#include "core/rows/PixelCopier.h"

#include <new>

namespace Ivra {

// N is the pixel size in bytes. The value's bytes are loaded with memcpy, which needs no
// alignment, and passed to the fill routine of that width; the last branch takes 16 bytes as four
// words.
template <int N> void fillSized(void* destination, std::int32_t position, const PixelValue& value, std::int32_t count)
{
    unsigned char* d = PixelBytes::at<N>(destination, position);
    if constexpr (N == 1) {
        fillPixels8(d, value.value[0], count);
    } else if constexpr (N == 2) {
        std::uint16_t v;
        std::memcpy(&v, value.value, 2);
        fillPixels16(d, v, count);
    } else if constexpr (N == 4) {
        std::uint32_t v;
        std::memcpy(&v, value.value, 4);
        fillPixels32(d, v, count);
    } else if constexpr (N == 8) {
        std::uint64_t v;
        std::memcpy(&v, value.value, 8);
        fillPixels64(d, v, count);
    } else {
        std::uint32_t words[4];
        std::memcpy(words, value.value, 16);
        fillPixels128(d, words, count);
    }
}

// The template body lives in this source file, so other source files can link only to the sizes
// instantiated here. A new size needs its own line as well as a branch above.
template void fillSized<1>(void*, std::int32_t, const PixelValue&, std::int32_t);
template void fillSized<2>(void*, std::int32_t, const PixelValue&, std::int32_t);
template void fillSized<4>(void*, std::int32_t, const PixelValue&, std::int32_t);
template void fillSized<8>(void*, std::int32_t, const PixelValue&, std::int32_t);
template void fillSized<16>(void*, std::int32_t, const PixelValue&, std::int32_t);

void OneBitPixelCopier::copy(void* destination, std::int32_t destinationPosition, const void* source,
                             std::int32_t sourcePosition, std::int32_t count)
{
    copyBits(destination, destinationPosition, source, sourcePosition, count);
}

void OneBitPixelCopier::fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count)
{
    setBitRun(destination, value.value[0], destinationPosition, count);
}

// Combines with OR: a set source bit sets the destination bit, and a clear one leaves it as it
// was, so clear is the transparent value.
void OneBitTransparentPixelCopier::copy(void* destination, std::int32_t destinationPosition, const void* source,
                                        std::int32_t sourcePosition, std::int32_t count)
{
    if (count <= 0)
        return;
    // When both positions fall on byte boundaries, whole bytes are combined and only the tail goes
    // bit by bit. For 20 pixels from source 16 to destination 8, two bytes cover 16 pixels and the
    // last 4 go from 32 to 24. Note that orBitRuns takes the source first, unlike copy.
    if ((destinationPosition & 7) == 0 && (sourcePosition & 7) == 0) {
        auto* d = static_cast<unsigned char*>(destination) + destinationPosition / 8;
        const auto* s = static_cast<const unsigned char*>(source) + sourcePosition / 8;
        const std::int32_t bytes = count / 8;
        for (std::int32_t i = 0; i < bytes; ++i)
            d[i] = static_cast<unsigned char>(d[i] | s[i]);
        orBitRuns(source, std::int64_t{sourcePosition} + 8 * bytes, destination,
                  std::int64_t{destinationPosition} + 8 * bytes, count % 8);
        return;
    }
    orBitRuns(source, sourcePosition, destination, destinationPosition, count);
}

void RgbaBlender::copy(void* destination, std::int32_t destinationPosition, const void* source,
                       std::int32_t sourcePosition, std::int32_t count)
{
    unsigned char* d = PixelBytes::at<4>(destination, destinationPosition);
    const unsigned char* s = PixelBytes::at<4>(source, sourcePosition);
    for (std::int32_t i = 0; i < count; ++i, d += 4, s += 4)
        mTables.blend(d, s);
}

void RgbaBlender::fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count)
{
    unsigned char* d = PixelBytes::at<4>(destination, destinationPosition);
    // The source share of each channel is the same for the whole run, so it is looked up once;
    // only the destination share is looked up per pixel.
    const unsigned char a[3] = {mTables.tableA[value.value[0]], mTables.tableA[value.value[1]],
                                mTables.tableA[value.value[2]]};
    for (std::int32_t i = 0; i < count; ++i, d += 4)
        for (int k = 0; k < 3; ++k) {
            // The two shares can add up to more than a byte holds: 200 + 100 gives 300, stored as
            // 255 rather than wrapping to 44. The loop covers three channels, so the destination's
            // fourth byte is kept.
            const unsigned sum = unsigned(a[k]) + mTables.tableB[d[k]];
            d[k] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
        }
}

void RgbaTransparentBlender::copy(void* destination, std::int32_t destinationPosition, const void* source,
                                  std::int32_t sourcePosition, std::int32_t count)
{
    unsigned char* d = PixelBytes::at<4>(destination, destinationPosition);
    const unsigned char* s = PixelBytes::at<4>(source, sourcePosition);
    // A source pixel with alpha 0 leaves its destination pixel untouched; any other alpha is
    // blended in full through the tables, whatever its value.
    for (std::int32_t i = 0; i < count; ++i, d += 4, s += 4)
        if (s[3] != 0)
            mTables.blend(d, s);
}

// Fixes the geometry that copy relies on. For 20 pixels a row and column 10, a row takes 3 bytes,
// the column lies in byte 1 and the mask is 0x80 >> 2 = 0x20, as the leftmost pixel is the highest
// bit.
void OneBitColumnPixelCopier::setColumn(std::int32_t pixelsPerRow, std::int32_t column)
{
    mRowBytes = (std::int64_t{pixelsPerRow} + 7) / 8;
    mColumnByte = column / 8;
    mMask = static_cast<unsigned char>(0x80u >> (column % 8));
}

// Turns a horizontal run of source bits into a vertical one, writing one pixel per destination row
// in the column chosen by setColumn.
void OneBitColumnPixelCopier::copy(void* destination, std::int32_t startRow, const void* source,
                                   std::int32_t sourcePosition, std::int32_t count)
{
    if (count <= 0)
        return;
    const unsigned char* p = static_cast<const unsigned char*>(source) + sourcePosition / 8;
    std::int32_t bit = sourcePosition % 8;
    // Direction 3 writes the run's first pixel into its last row and moves up.
    std::int64_t row = mDirection == 3 ? std::int64_t{startRow} + count - 1 : startRow;
    // Both directions fill the same rows in opposite order: with startRow 10 and count 4,
    // direction 3 visits 13, 12, 11, 10 and direction 2 visits 10 to 13.
    const std::int64_t step = mDirection == 3 ? -1 : 1;
    auto* base = static_cast<unsigned char*>(destination) + mColumnByte;
    std::int32_t remaining = count;
    while (remaining > 0) {
        std::int32_t value = 0;
        // The loop does not move p or bit itself; it relies on the scan to advance them past the
        // run it returns.
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        for (std::int32_t i = 0; i < run; ++i, row += step) {
            unsigned char& byte = base[row * mRowBytes];
            // Changes the masked bit alone, because the other seven belong to neighbouring
            // columns.
            byte = static_cast<unsigned char>(value ? (byte | mMask) : (byte & ~mMask));
        }
        remaining -= run;
    }
}

// Rewinds the scanner to the start of a row. Only the pointer is kept, so the row must stay in
// place while runAt is used.
std::int32_t OneBitScanner::setRow(const void* row)
{
    mPointer = static_cast<const unsigned char*>(row);
    mBit = 0;
    mRunStart = 0;
    mRunEnd = 0;
    mRemaining = mWidth;
    mValue = 0;
    return 0;
}

// Returns how many pixels of equal value are left from position on, and that value. With three 0
// pixels and then five 1 pixels, position 1 gives 2 and position 5 gives 3. Scanning only moves
// forward, so ask for positions in rising order: one before the current run, or past the row's
// end, returns 0 and leaves value unchanged.
std::int32_t OneBitScanner::runAt(std::int32_t position, std::int32_t& value)
{
    while (mRunEnd <= position && mRemaining > 0) {
        const std::int32_t run = scanBitRun(mPointer, mBit, mValue, mRemaining);
        mRunStart = mRunEnd;
        mRunEnd += run;
        mRemaining -= run;
    }
    if (position < mRunStart || position >= mRunEnd)
        return 0;
    value = mValue;
    return mRunEnd - position;
}

// Accepts a key of the three listed one-byte types. A null key or another type leaves k as
// constructed, so the caller gets a kRaw8 value in each case.
PixelValue eightBitKeyOf(const PixelValue* key)
{
    PixelValue k(PixelType::kRaw8);
    if (key && (key->pixelType == PixelType::kRaw8 || key->pixelType == PixelType::kGray8 ||
                key->pixelType == PixelType::kPaletteIndex))
        k.value[0] = key->value[0];
    return k;
}

bool thirtyTwoBitUsesKey(const PixelValue* key) { return key && key->pixelType == PixelType::kRaw32; }

// Codes 0 to 5 stand for 1, 8, 16, 32, 64 and 128 bits a pixel; any other code gives null, which
// callers must check. The key matters only for transparent copies, and one-bit copies ignore it
// even then.
PixelCopier* createPixelCopier(std::int32_t dataType, bool transparent, const PixelValue* key)
{
    if (!transparent) {
        switch (dataType) {
        case 0: return new OneBitPixelCopier;
        case 1: return new EightBitPixelCopier;
        case 2: return new SixteenBitPixelCopier;
        case 3: return new ThirtyTwoBitPixelCopier;
        case 4: return new SixtyFourBitPixelCopier;
        case 5: return new OneTwentyEightBitPixelCopier;
        default: return nullptr;
        }
    }
    switch (dataType) {
    case 0: return new OneBitTransparentPixelCopier;
    case 1: {
        const PixelValue k = eightBitKeyOf(key);
        return new EightBitTransparentPixelCopier(KeyTransparency<1>(&k));
    }
    case 2: return new SixteenBitTransparentPixelCopier(KeyTransparency<2>(key));
    case 3:
        // A 32-bit copy compares against the key only if the key is of raw 32-bit type. With a
        // null key or another type, the RGBA copier is used, which receives no key.
        if (thirtyTwoBitUsesKey(key))
            return new ThirtyTwoBitTransparentPixelCopier(KeyTransparency<4>(key));
        return new RgbaTransparentPixelCopier;
    case 4: return new SixtyFourBitTransparentPixelCopier(KeyTransparency<8>(key));
    case 5: return new OneTwentyEightBitTransparentPixelCopier(KeyTransparency<16>(key));
    default: return nullptr;
    }
}

PixelCopier* createBlender(std::int32_t opacity, bool transparent, const PixelValue*)
{
    if (transparent)
        return new RgbaTransparentBlender(opacity);
    return new RgbaBlender(opacity);
}

// Directions other than 2 and 3 give null, as do unknown data types. For code 0 the caller must
// also call setColumn before copying.
PixelColumnCopier* createPixelColumnCopier(std::int32_t dataType, std::int32_t direction)
{
    if (direction != 2 && direction != 3)
        return nullptr;
    switch (dataType) {
    case 0: return new OneBitColumnPixelCopier(direction);
    case 1: return new EightBitColumnPixelCopier(direction);
    case 2: return new SixteenBitColumnPixelCopier(direction);
    case 3: return new ThirtyTwoBitColumnPixelCopier(direction);
    case 4: return new SixtyFourBitColumnPixelCopier(direction);
    case 5: return new OneTwentyEightBitColumnPixelCopier(direction);
    default: return nullptr;
    }
}

BitonalScanner* createBitonalScanner(std::int32_t width) { return new OneBitScanner(width); }

} // namespace Ivra
