#pragma once

#include <cstdint>

// S3TC (DXT1 to DXT5) block decoding. Blocks cover 4 by 4 pixels; decoded pixels are 8-bit
// R, G, B, A.

// The FourCC codes of the DXT formats: the four characters read as a little-endian number.
inline constexpr std::int32_t kFourCCDXT1 = 0x31545844;
inline constexpr std::int32_t kFourCCDXT2 = 0x32545844;
inline constexpr std::int32_t kFourCCDXT3 = 0x33545844;
inline constexpr std::int32_t kFourCCDXT4 = 0x34545844;
inline constexpr std::int32_t kFourCCDXT5 = 0x35545844;

// Exactly the five codes: other FourCCs (ATI2 among them) lie between them numerically.
inline constexpr bool isDXTFormat(std::int32_t code) noexcept
{
    return code == kFourCCDXT1 || code == kFourCCDXT2 || code == kFourCCDXT3 || code == kFourCCDXT4 ||
           code == kFourCCDXT5;
}

// Bytes of one block: 8 for DXT1, 16 for DXT2 to DXT5 (alpha part first).
inline constexpr std::int32_t dxtBlockBytes(std::int32_t code) noexcept { return code == kFourCCDXT1 ? 8 : 16; }

// Bytes of a width by height surface of DXT blocks (at least one block each way), in 64 bits.
std::int64_t dxtSurfaceBytes(std::int64_t width, std::int64_t height, std::int32_t code) noexcept;

// The 16 pixels of a colour part, row-major, 4 bytes each (R, G, B, A). For DXT1 (dxt1 true) a
// block with c0 <= c1 is in three-colour mode, index 3 transparent black; otherwise four
// colours. For DXT2 to DXT5 alpha is left 255 (the alpha part overwrites it).
void decodeColourBlock(const unsigned char* block, bool dxt1, unsigned char out[64]) noexcept;
// The 16 alpha values of an explicit (DXT2, DXT3) alpha part: each 4-bit value times 17.
void decodeExplicitAlpha(const unsigned char* block, unsigned char alpha[16]) noexcept;
// The 16 alpha values of an interpolated (DXT4, DXT5) alpha part.
void decodeInterpolatedAlpha(const unsigned char* block, unsigned char alpha[16]) noexcept;

// Decodes one surface of width x height pixels (both >= 1) whose blocks start at source
// (dxtSurfaceBytes bytes are read) into destination (width x height x 4 bytes, rows back to
// back). Pixels of edge blocks beyond the image are dropped. DXT2 and DXT4 decode as DXT3 and
// DXT5: colours are not divided by alpha. A code that is not DXT1 to DXT5 writes nothing.
void decodeBlocks(unsigned char* destination, const unsigned char* source, std::int32_t width, std::int32_t height,
                  std::int32_t formatCode) noexcept;
