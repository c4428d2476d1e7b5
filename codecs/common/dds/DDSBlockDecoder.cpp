/*
 * Expands surfaces of compressed 4 by 4 blocks into plain RGBA rows. decodeBlocks walks the blocks
 * left to right and top to bottom, decodes each into a 64-byte scratch block, and copies the part
 * that lies inside the image. In 16-byte blocks the alpha half is decoded apart and laid over the
 * colours afterwards. Nothing is kept between calls.
 */
#include "codecs/common/dds/DDSBlockDecoder.h"

#include "core/base/AllocationCap.h"

#include <cstring>

namespace {

// The top bits are repeated in the freed low bits so the full range is reached: 31 becomes 255
// rather than 248, and 16 becomes 132.
void expand565(unsigned c, unsigned char rgb[3]) noexcept
{
    const unsigned r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    rgb[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
    rgb[1] = static_cast<unsigned char>((g << 2) | (g >> 4));
    rgb[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
}

} // namespace

std::int64_t dxtSurfaceBytes(std::int64_t width, std::int64_t height, std::int32_t code) noexcept
{
    // Partial blocks count as whole ones: 5 by 3 pixels need 2 by 1 blocks, 16 bytes in DXT1. A
    // size of 0 still counts as one block.
    std::int64_t bx = (width + 3) / 4, by = (height + 3) / 4;
    if (bx < 1)
        bx = 1;
    if (by < 1)
        by = 1;
    return Ivra::checkedProduct(Ivra::checkedProduct(bx, by), dxtBlockBytes(code));
}

void decodeColourBlock(const unsigned char* block, bool dxt1, unsigned char out[64]) noexcept
{
    const unsigned c0 = block[0] | (block[1] << 8u);
    const unsigned c1 = block[2] | (block[3] << 8u);
    unsigned char palette[4][4];
    expand565(c0, palette[0]);
    expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    // The order of the raw 16-bit values selects the mode, so they are compared before expansion;
    // equal values give three colours.
    if (dxt1 && c0 <= c1) {
        for (int ch = 0; ch < 3; ++ch) {
            palette[2][ch] = static_cast<unsigned char>((palette[0][ch] + palette[1][ch]) / 2);
            palette[3][ch] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            // Index 2 lies nearer the first colour, index 3 nearer the second: ends of 0 and 255
            // give 85 and 170.
            palette[2][ch] = static_cast<unsigned char>((2 * palette[0][ch] + palette[1][ch]) / 3);
            palette[3][ch] = static_cast<unsigned char>((palette[0][ch] + 2 * palette[1][ch]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    }
    // One byte per row, leftmost pixel in the lowest two bits: 0xE4 selects 0, 1, 2, 3.
    for (int row = 0; row < 4; ++row) {
        const unsigned bits = block[4 + row];
        for (int k = 0; k < 4; ++k)
            std::memcpy(out + (row * 4 + k) * 4, palette[(bits >> (2 * k)) & 3], 4);
    }
}

void decodeExplicitAlpha(const unsigned char* block, unsigned char alpha[16]) noexcept
{
    // Two bytes per row, leftmost pixel in the lowest four bits; 15 becomes 255.
    for (int row = 0; row < 4; ++row) {
        const unsigned word = block[2 * row] | (block[2 * row + 1] << 8u);
        for (int k = 0; k < 4; ++k)
            alpha[row * 4 + k] = static_cast<unsigned char>(((word >> (4 * k)) & 0xF) * 17);
    }
}

void decodeInterpolatedAlpha(const unsigned char* block, unsigned char alpha[16]) noexcept
{
    const unsigned a0 = block[0], a1 = block[1];
    unsigned values[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    // A larger first value gives six steps between the ends: 210 and 0 yield 180 down to 30.
    // Otherwise there are four steps, 0 and 100 yielding 20 to 80, and the last two indexes are
    // fixed at 0 and 255.
    if (a0 > a1) {
        for (unsigned i = 2; i < 8; ++i)
            values[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (unsigned i = 2; i < 6; ++i)
            values[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The 3-bit indexes cross byte borders (pixel 2 uses bits 6 to 8), so the six bytes are joined
    // into one 48-bit number first.
    std::uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    for (int p = 0; p < 16; ++p)
        alpha[p] = static_cast<unsigned char>(values[(indices >> (3 * p)) & 7]);
}

void decodeBlocks(unsigned char* destination, const unsigned char* source, std::int32_t width, std::int32_t height,
                  std::int32_t formatCode) noexcept
{
    if (!isDXTFormat(formatCode) || width < 1 || height < 1)
        return;
    const bool dxt1 = formatCode == kFourCCDXT1;
    const bool explicitAlpha = formatCode == kFourCCDXT2 || formatCode == kFourCCDXT3;
    const std::int64_t blocksAcross = (static_cast<std::int64_t>(width) + 3) / 4;
    const std::int64_t blocksDown = (static_cast<std::int64_t>(height) + 3) / 4;
    // Kept in 64 bits so that the destination offsets below are computed in 64 bits too.
    const std::int64_t rowBytes = static_cast<std::int64_t>(width) * 4;
    unsigned char pixels[64];
    unsigned char alpha[16];
    const unsigned char* block = source;
    for (std::int64_t by = 0; by < blocksDown; ++by) {
        for (std::int64_t bx = 0; bx < blocksAcross; ++bx) {
            if (dxt1) {
                decodeColourBlock(block, true, pixels);
                block += 8;
            } else {
                if (explicitAlpha)
                    decodeExplicitAlpha(block, alpha);
                else
                    decodeInterpolatedAlpha(block, alpha);
                decodeColourBlock(block + 8, false, pixels);
                // Must follow decodeColourBlock, which writes 255 into these alpha bytes.
                for (int p = 0; p < 16; ++p)
                    pixels[p * 4 + 3] = alpha[p];
                block += 16;
            }
            const std::int64_t x0 = bx * 4, y0 = by * 4;
            // At the right edge only the remaining columns are copied: for width 6 the second
            // block gives 2 pixels. The row loop stops at the height in the same way.
            const std::int64_t across = width - x0 < 4 ? width - x0 : 4;
            for (int r = 0; r < 4 && y0 + r < height; ++r)
                std::memcpy(destination + (y0 + r) * rowBytes + x0 * 4, pixels + r * 16,
                            static_cast<std::size_t>(across * 4));
        }
    }
}
