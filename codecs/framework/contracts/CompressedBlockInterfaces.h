#pragma once

#include <cstdint>

namespace Ivra {

class FormatCodecPropertyInterface;

// Block-compressed texture data passed through undecoded. A codec whose files hold such data
// mixes the two property interfaces into its frame properties (reached by dynamic_cast from
// FormatCodecPropertyInterface) and offers CompressedBlockCodecInterface on its codec object
// (dynamic_cast from ImageFormatCodec), so that a caller reads and writes the blocks without
// knowing the codec or its property classes.

// Texture kinds.
namespace TextureKind {
inline constexpr std::int32_t kTwoD = 0;
inline constexpr std::int32_t kCube = 1;
inline constexpr std::int32_t kVolume = 2;
} // namespace TextureKind

// A frame property naming the file's texture kind.
class TextureKindPropertyInterface {
public:
    virtual ~TextureKindPropertyInterface() = default;
    // A TextureKind code.
    virtual std::int32_t textureKind() const = 0;
};

// A frame property holding still-encoded blocks.
class CompressedBlocksPropertyInterface {
public:
    virtual ~CompressedBlocksPropertyInterface() = default;
    // The block format as a FourCC, first character in the low byte ("DXT1" to "DXT5").
    virtual std::int32_t blockFourCC() const = 0;
    virtual void blockExtent(std::int32_t& width, std::int32_t& height, std::int32_t& depth) const = 0;
    // Bytes of one surface of the level; 0 for a level the file does not hold.
    virtual std::int64_t surfaceBytes(std::int32_t level) = 0;
    // The stored blocks of every surface of the level, or null when they cannot be read. Given
    // back with releaseBlocks.
    virtual unsigned char* readBlocks(std::int32_t level) = 0;
    virtual void releaseBlocks(unsigned char* blocks) noexcept = 0;
};

// Offered by a codec that writes given compressed blocks: the properties to set on its write
// frame (FileWriteDescriptor::setFrameProperty).
class CompressedBlockCodecInterface {
public:
    virtual ~CompressedBlockCodecInterface() = default;
    // A new texture-kind property (caller owns).
    virtual FormatCodecPropertyInterface* newTextureKindProperty(std::int32_t kind) = 0;
    // A new property over the caller's blocks (not copied: they must outlive the write) of that
    // FourCC, extent and byte count (caller owns).
    virtual FormatCodecPropertyInterface* newCompressedBlocksProperty(std::int32_t fourCC, std::int32_t width,
                                                                      std::int32_t height, std::int32_t depth,
                                                                      std::int32_t bytes, unsigned char* blocks) = 0;
};

} // namespace Ivra
