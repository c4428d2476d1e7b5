/*
 * Paints a picture's recorded drawings onto one canvas and hands out the finished rows. render
 * works once: it fills the canvas, lets draw combine each drawing with what lies beneath it, in
 * list order, and frees the drawings. At depth 8 the canvas holds palette indices in mCanvas8;
 * otherwise it is three 16-bit colour planes in mCanvas16, which depth 24 finally reduces to bytes
 * in mCanvas8. copyRow reads mCanvas8, so render must come first.
 */
#include "codecs/common/pict/PictPicture.h"

#include <algorithm>
#include <cstring>

namespace {

bool isBlack(const std::uint16_t c[3]) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
bool isWhite(const std::uint16_t c[3]) { return c[0] == 65535 && c[1] == 65535 && c[2] == 65535; }
void set(std::uint16_t d[3], const std::uint16_t s[3]) { std::memcpy(d, s, 3 * sizeof(std::uint16_t)); }

} // namespace

// Combines one source pixel s with the canvas pixel d in place. In the numbered modes that test
// for pure black or white, a source colour that matches neither test leaves d as it was.
void PictPicture::transfer(const Pen& pen, const std::uint16_t s[3], std::uint16_t d[3])
{
    switch (pen.mode) {
    case 1: // source or
        if (isBlack(s))
            set(d, pen.foreground);
        break;
    case 2: // source xor
        // A black source inverts d, since ~0 is 65535; a white one leaves it unchanged.
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(d[c] ^ std::uint16_t(~s[c]));
        break;
    case 3: // source bit clear
        if (isBlack(s))
            set(d, pen.background);
        break;
    case 4: // not source copy
        if (isWhite(s))
            set(d, pen.foreground);
        else if (isBlack(s))
            set(d, pen.background);
        break;
    case 5: // not source or
        if (isWhite(s))
            set(d, pen.foreground);
        break;
    case 6: // not source xor
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(d[c] ^ s[c]);
        break;
    case 7: // not source bit clear
        if (isWhite(s))
            set(d, pen.background);
        break;
    case 32: // blend, weighted by the op colour
        for (int c = 0; c < 3; ++c) {
            // With w = 32768, d = 40000 and s = 20000 give 20000 + 10000 = 30000. The products can
            // pass 32 bits, hence the 64-bit arithmetic. Each term is rounded down by itself, so
            // two equal colours may come out one lower.
            const std::int64_t w = pen.op[c];
            d[c] = std::uint16_t((std::int64_t(d[c]) * (65536 - w)) / 65536 + (std::int64_t(s[c]) * w) / 65536);
        }
        break;
    case 33: // add with pin
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(std::min<std::int32_t>(std::int32_t(d[c]) + s[c], pen.op[c]));
        break;
    case 34: // add over
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(d[c] + s[c]);
        break;
    case 35: // subtract with pin
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(std::max<std::int32_t>(std::int32_t(d[c]) - s[c], pen.op[c]));
        break;
    case 36: // transparent
        if (!(s[0] == pen.background[0] && s[1] == pen.background[1] && s[2] == pen.background[2]))
            set(d, s);
        break;
    case 37: // add max
        for (int c = 0; c < 3; ++c)
            d[c] = std::max(d[c], s[c]);
        break;
    case 38: // subtract over
        for (int c = 0; c < 3; ++c)
            d[c] = std::uint16_t(d[c] - s[c]);
        break;
    case 39: // add min
        for (int c = 0; c < 3; ++c)
            d[c] = std::min(d[c], s[c]);
        break;
    // draw handles mode 0 itself, so this serves the mode numbers not listed above.
    default: set(d, isBlack(s) ? pen.foreground : pen.background); break;
    }
}

void PictPicture::draw(PictDrawing& d)
{
    Pen pen;
    // Bit 64 is dropped before the mode is looked up, so 100 is drawn as 36.
    pen.mode = d.mode & ~64;
    const std::int32_t columns = d.source.width();
    const std::int32_t rows = d.source.height();
    if (columns <= 0 || rows <= 0 || d.rows.empty())
        return;
    // Source offsets count from the map's bounds, canvas offsets from the picture frame. The size
    // comes from the source rectangle and the destination gives only its top left corner, so
    // nothing is scaled. Nothing is clipped here either: both areas must already lie inside the
    // map and the canvas.
    const std::int32_t sy0 = d.source.top - d.bounds.top;
    const std::int32_t sx0 = d.source.left - d.bounds.left;
    const std::int32_t dy0 = d.destination.top - mFrame.top;
    const std::int32_t dx0 = d.destination.left - mFrame.left;
    const std::size_t plane = std::size_t(mWidth) * std::size_t(mHeight);
    const std::int64_t layer = d.rowBytes / 4; // 32-bit maps: component layers of width bytes

    for (std::int32_t y = 0; y < rows; ++y) {
        const unsigned char* src = d.rows.data() + std::size_t(sy0 + y) * std::size_t(d.rowBytes);
        const std::size_t at = std::size_t(dy0 + y) * std::size_t(mWidth) + std::size_t(dx0);
        if (mDepth == 8) {
            // Only plain copies of one indexed map are drawn at depth 8.
            std::memcpy(mCanvas8.data() + at, src + sx0, std::size_t(columns));
            continue;
        }
        for (std::int32_t x = 0; x < columns; ++x) {
            std::uint16_t s[3];
            const std::int32_t sx = sx0 + x;
            if (d.pixelSize == 8) {
                // The table has three 16-bit values per index, so index 2 starts at element 6.
                std::memcpy(s, &d.table[std::size_t(src[sx]) * 3], sizeof s);
            } else if (d.pixelSize == 16) {
                // The pixel is stored high byte first, with five bits each for red, green and blue
                // below an unused top bit. A component of 31 becomes 31 << 11 = 63488.
                const unsigned v = unsigned(src[2 * sx]) << 8 | src[2 * sx + 1];
                s[0] = std::uint16_t(((v >> 10) & 31) << 11);
                s[1] = std::uint16_t(((v >> 5) & 31) << 11);
                s[2] = std::uint16_t((v & 31) << 11);
            } else if (d.pixelSize == 32) {
                // With four components the first layer is skipped. For a layer of 100 bytes, red
                // at column 5 is then byte 105, and byte 5 with three components.
                const std::int64_t first = d.components == 4 ? 1 : 0;
                for (int c = 0; c < 3; ++c)
                    s[c] = std::uint16_t(src[std::size_t((first + c) * layer + sx)] << 8);
            } else {
                return;
            }
            std::uint16_t dst[3] = {mCanvas16[at + x], mCanvas16[plane + at + x], mCanvas16[2 * plane + at + x]};
            if (pen.mode == 0)
                set(dst, s);
            else
                transfer(pen, s, dst);
            mCanvas16[at + x] = dst[0];
            mCanvas16[plane + at + x] = dst[1];
            mCanvas16[2 * plane + at + x] = dst[2];
        }
    }
}

void PictPicture::render()
{
    if (mRendered)
        return;
    mRendered = true;
    const std::size_t plane = std::size_t(mWidth) * std::size_t(mHeight);
    // Where nothing draws the canvas stays white, QuickDraw's erased colour.
    if (mDepth == 8)
        mCanvas8.assign(plane, 0);
    else
        mCanvas16.assign(plane * 3, 65535);
    for (PictDrawing& d : mDrawings) {
        draw(d);
        // Each drawing's buffers are released as soon as it is painted, so they do not all stay in
        // memory until the end.
        d.rows = {};
        d.table = {};
    }
    mDrawings.clear();
    if (mDepth == 24) {
        mCanvas8.resize(plane * 3);
        // Keeps the high byte of each component, so 63488 becomes 248; the planes stay in the same
        // order.
        for (std::size_t i = 0; i < plane * 3; ++i)
            mCanvas8[i] = std::uint8_t(mCanvas16[i] >> 8);
        mCanvas16 = {};
    }
}

// Writes width bytes at depth 8, else four bytes a pixel gathered from the three planes. The row
// is not checked, so it must be below the height.
void PictPicture::copyRow(std::int32_t row, unsigned char* out) const
{
    const std::size_t plane = std::size_t(mWidth) * std::size_t(mHeight);
    const std::size_t at = std::size_t(row) * std::size_t(mWidth);
    if (mDepth == 8) {
        std::memcpy(out, mCanvas8.data() + at, std::size_t(mWidth));
        return;
    }
    for (std::int32_t x = 0; x < mWidth; ++x) {
        out[4 * x] = mCanvas8[at + x];
        out[4 * x + 1] = mCanvas8[plane + at + x];
        out[4 * x + 2] = mCanvas8[2 * plane + at + x];
        out[4 * x + 3] = 255;
    }
}
