/*
 * Copies runs of pixels from a source row into tiles, in row order, mirrored, or along a tile
 * column. The 1-bit splitters here work by runs of equal bits; the factories at the end choose
 * among these and the sized, transparent and blending kinds. A caller sets the source row first,
 * and for column splitters also the column, because split works from those stored values. The
 * source pointer is kept without copying the row, so the row must stay alive until the last split.
 */
#include "core/rows/RowSplitter.h"

#include <type_traits>

namespace Ivra {

void OneBitRowSplitter::setSource(const void* sourceRow, std::int32_t width)
{
    mSource = static_cast<const unsigned char*>(sourceRow);
    mWidth = width;
}

void OneBitRowSplitter::split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count)
{
    if (count <= 0)
        return;
    // Direction 0 keeps the pixel order; any other value that reaches this class mirrors the row.
    if (mDirection == 0) {
        if (mOnesOnly)
            orBitRuns(mSource, sourcePosition, tile, position, count);
        else
            copyBits(tile, position, mSource, sourcePosition, count);
        return;
    }
    // Source bits W - s - n .. W - s - 1 land, reversed, on tile bits p + n - 1 down to p.
    const std::int64_t first = std::int64_t{mWidth} - sourcePosition - count;
    // The source is still scanned forwards while the tile is filled from its highest bit down.
    // With width 100, sourcePosition 10, count 4 and position 0, first is 86, so source bits 86 to
    // 89 land on tile bits 3, 2, 1, 0.
    const unsigned char* p = mSource + first / 8;
    std::int32_t bit = static_cast<std::int32_t>(first % 8);
    std::int64_t top = std::int64_t{position} + count - 1;
    std::int32_t remaining = count;
    while (remaining > 0) {
        std::int32_t value = 0;
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        // The bits of a run are equal, so mirroring changes only where the run goes: it ends at
        // top and therefore starts at top - run + 1. Runs of zeros are left out when only ones are
        // written, which keeps the tile's bits there.
        if (value || !mOnesOnly)
            setBitRun(tile, value, top - run + 1, run);
        top -= run;
        remaining -= run;
    }
}

void OneBitColumnRowSplitter::setSource(const void* sourceRow, std::int32_t width)
{
    mSource = static_cast<const unsigned char*>(sourceRow);
    mWidth = width;
}

void OneBitColumnRowSplitter::setColumn(std::int32_t tileWidth, std::int32_t column)
{
    // Tile rows are padded to whole bytes. A width of 20 gives a pitch of 3 bytes, and column 10
    // lies in byte 1 with mask 0x20.
    mPitchBytes = (std::int64_t{tileWidth} + 7) / 8;
    mColumnByte = column / 8;
    mMask = static_cast<unsigned char>(0x80u >> (column % 8));
}

void OneBitColumnRowSplitter::split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count)
{
    if (count <= 0)
        return;
    const bool down = mDirection == 2;
    // Upwards, the source range is counted from the row's right end: with width 16, sourcePosition
    // 2, count 3 and position 4, bits 11, 12 and 13 go to rows 6, 5 and 4.
    const std::int64_t first = down ? sourcePosition : std::int64_t{mWidth} - sourcePosition - count;
    const unsigned char* p = mSource + first / 8;
    std::int32_t bit = static_cast<std::int32_t>(first % 8);
    // Down: source bit s + j goes to row p + j. Up: from source bit W - s - n, rows p + n - 1 upwards.
    std::int64_t row = down ? position : std::int64_t{position} + count - 1;
    const std::int64_t step = down ? 1 : -1;
    unsigned char* column = static_cast<unsigned char*>(tile) + mColumnByte;
    std::int32_t remaining = count;
    while (remaining > 0) {
        std::int32_t value = 0;
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        // The row advances in the loop header, so a zero skipped by the continue below still uses
        // up its row. Each pixel falls in a different byte, so a run cannot be written in one step
        // here.
        for (std::int32_t i = 0; i < run; ++i, row += step) {
            if (!value && mOnesOnly)
                continue;
            unsigned char& byte = column[row * mPitchBytes];
            byte = static_cast<unsigned char>(value ? (byte | mMask) : (byte & ~mMask));
        }
        remaining -= run;
    }
}

RowSplitter* createRowSplitter(std::int32_t dataType, std::int32_t direction, bool transparent, const PixelValue* key)
{
    // Rejecting other types here lets the default cases below stand for type 5, the 16-byte
    // pixels. The direction is not checked: everything except 2 and 3 gets a row splitter.
    if (dataType < 0 || dataType > 5)
        return nullptr;
    const bool column = direction == 2 || direction == 3;
    // 1-bit data ignores the key, because its transparent pixels are the 0 bits.
    if (dataType == 0) {
        if (column)
            return transparent ? new OneBitTransparentColumnRowSplitter(direction)
                               : new OneBitColumnRowSplitter(direction);
        return transparent ? new OneBitTransparentRowSplitter(direction) : new OneBitRowSplitter(direction);
    }
    if (!transparent) {
        // The size arrives as an integral_constant, so its value is part of the type and can be
        // used as a template argument; a plain int parameter could not.
        auto make = [&](auto size) -> RowSplitter* {
            constexpr int N = decltype(size)::value;
            if (column)
                return new SizedColumnRowSplitter<N>(direction);
            return new SizedRowSplitter<N>(direction);
        };
        switch (dataType) {
        case 1: return make(std::integral_constant<int, 1>());
        case 2: return make(std::integral_constant<int, 2>());
        case 3: return make(std::integral_constant<int, 4>());
        case 4: return make(std::integral_constant<int, 8>());
        default: return make(std::integral_constant<int, 16>());
        }
    }
    // As above, with the transparency rule as a second type. The rule object is passed on to the
    // splitter because a key rule carries the key's bytes.
    auto make = [&](auto size, auto transparency) -> RowSplitter* {
        constexpr int N = decltype(size)::value;
        using T = decltype(transparency);
        if (column)
            return new SizedTransparentColumnRowSplitter<N, T>(direction, transparency);
        return new SizedTransparentRowSplitter<N, T>(direction, transparency);
    };
    switch (dataType) {
    case 1: return make(std::integral_constant<int, 1>(), KeyTransparency<1>(key));
    case 2: return make(std::integral_constant<int, 2>(), KeyTransparency<2>(key));
    case 3:
        // Only 4-byte pixels have two possible rules: comparison with the key, or the pixel's own
        // alpha byte.
        if (thirtyTwoBitUsesKey(key))
            return make(std::integral_constant<int, 4>(), KeyTransparency<4>(key));
        return make(std::integral_constant<int, 4>(), AlphaTransparency());
    case 4: return make(std::integral_constant<int, 8>(), KeyTransparency<8>(key));
    default: return make(std::integral_constant<int, 16>(), KeyTransparency<16>(key));
    }
}

// The key parameter is unnamed because it has no part in the choice; only transparent selects the
// class.
RowSplitter* createBlendRowSplitter(std::int32_t direction, std::int32_t opacity, bool transparent, const PixelValue*)
{
    if (transparent)
        return new RgbaTransparentBlendRowSplitter(direction, opacity);
    return new RgbaBlendRowSplitter(direction, opacity);
}

} // namespace Ivra
