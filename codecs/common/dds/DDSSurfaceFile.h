#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/streams/FormatStreamIo.h"

// The DDS codec's file object: recognises a DirectDraw Surface file, checks its header,
// classifies its pixel format, locates every surface and mip level and reads them, stored or
// converted to 8-bit R, G, B, A. Every size is computed in 64 bits from the header and checked
// against the bytes present before anything is read or allocated.
class DDSSurfaceFile {
public:
    // Header-relative offsets (the header follows the 4-byte magic).
    static constexpr int kHeaderBytes = 124;
    static constexpr int kDataOffset = 128;
    static constexpr std::uint32_t kMagic = 0x20534444; // "DDS "

    static constexpr std::uint32_t kFlagPitch = 0x8;
    static constexpr std::uint32_t kFlagMipCount = 0x20000;
    static constexpr std::uint32_t kFlagLinearSize = 0x80000;
    static constexpr std::uint32_t kFlagDepth = 0x800000;
    static constexpr std::uint32_t kPixelAlpha = 0x1;
    static constexpr std::uint32_t kPixelFourCC = 0x4;
    static constexpr std::uint32_t kPixelRgb = 0x40;
    static constexpr std::uint32_t kPixelLuminance = 0x20000;
    static constexpr std::uint32_t kCaps2CubeMap = 0x200;
    static constexpr std::uint32_t kCaps2Volume = 0x200000;

    enum Field : int {
        kSize = 0,
        kFlags = 4,
        kHeight = 8,
        kWidth = 12,
        kPitch = 16,
        kDepth = 20,
        kMipMapCount = 24,
        kPixelFormatSize = 72,
        kPixelFlags = 76,
        kFourCC = 80,
        kBitCount = 84,
        kRedMask = 88,
        kGreenMask = 92,
        kBlueMask = 96,
        kAlphaMask = 100,
        kCaps1 = 104,
        kCaps2 = 108,
    };

    // Format codes outside the DXT FourCCs.
    static constexpr std::int32_t kUnclassified = 40;

    // A classified pixel format: bits per pixel and masks (for FourCC formats the bit size of
    // each channel instead), and the format code.
    struct PixelFormat {
        std::int32_t bitsPerPixel = 0;
        std::uint32_t masks[4] = {0, 0, 0, 0}; // red (or luminance), green, blue, alpha
        std::int32_t formatCode = 0;
    };

    DDSSurfaceFile() = default;
    DDSSurfaceFile(const DDSSurfaceFile&) = delete;
    DDSSurfaceFile& operator=(const DDSSurfaceFile&) = delete;
    ~DDSSurfaceFile();

    // A kind-0 specifier of a file longer than 128 bytes that starts with the magic. Never
    // throws; a file that cannot be opened is not a DDS file.
    static bool isDDSFile(const Ivra::FileSpecifier& file);
    // False for a file that is not DDS or whose header fails the checks; the format code, the
    // conversion flag and the cube faces are set either way. A header that passes but describes
    // sizes no file can hold, or whose top level is not wholly present, answers true and makes
    // isDamaged true.
    bool open(const Ivra::FileSpecifier& file);
    // open's checks over the first count bytes of a file of fileSize bytes, without a file:
    // what identification needs. The levels cannot be read afterwards.
    bool inspect(const unsigned char* bytes, std::int64_t count, std::int64_t fileSize);
    // Reads and checks the header of the file taken by open; the stream's exception leaves
    // when the file cannot be opened.
    bool readHeader();
    // False, and an all-zero record, for a format in no table.
    bool classifyPixelFormat(PixelFormat& out) const;

    std::uint32_t headerField(int offset) const noexcept;
    const unsigned char* header() const noexcept { return mHeader; }
    const Ivra::FileSpecifier& fileSpecifier() const noexcept { return mFile; }
    std::int32_t formatCode() const noexcept { return mFormatCode; }
    // 0 two-dimensional, 1 cube map, 2 volume.
    std::int32_t imageType() const noexcept { return mImageType; }
    bool isCompressed() const noexcept { return mCompressed; }
    bool isConverted() const noexcept { return mConverted; }
    bool isDamaged() const noexcept { return mDamaged; }
    // Face i (+X, -X, +Y, -Y, +Z, -Z) is stored in the file.
    bool facePresent(int face) const noexcept { return face >= 0 && face < 6 && mFaces[face] != 0; }

    // Levels: the flagged count (at least 1, at most the levels the size allows), else 1.
    std::int32_t mipCount() const noexcept;
    // Surfaces delivered for a level: 6 for a cube map, the level's slices for a volume, else 1.
    std::int32_t surfaceCount(std::int32_t level = 0) const noexcept;
    // Top-level size; depth 1 unless the header flags it.
    void dimensions(std::int32_t& width, std::int32_t& height, std::int32_t& depth) const noexcept;
    std::int32_t levelWidth(std::int32_t level) const noexcept;
    std::int32_t levelHeight(std::int32_t level) const noexcept;
    // Classified bits per pixel / 8; 0 when unclassified.
    std::int32_t bytesPerPixel() const noexcept;
    // 15 converted to 8-bit RGBA; the format code for 13 to 24; else 40.
    std::int32_t outputCode() const noexcept;

    // Stored bytes of one surface of the level (0 outside the levels, -1 when it overflows).
    std::int64_t surfaceSize(std::int32_t level) const noexcept;
    // Bytes of one delivered row of the level.
    std::int32_t rowBytes(std::int32_t level) const noexcept;
    // File offset of a surface of a level (the chain position for cube faces); -1 on overflow.
    std::int64_t surfaceOffset(std::int32_t surface, std::int32_t level) const noexcept;
    std::int64_t fileSize() const noexcept { return mFileSize; }

    // New blocks owned by the caller (freed with releaseBlock), or null when the level is out of
    // range, its data is not wholly present, the block would pass the allocation cap or a read
    // fails. Encoded: surfaceSize bytes per surface slot. Decoded: rowBytes x levelHeight per
    // slot, rows packed. Cube-map slots of faces the file lacks are zero.
    unsigned char* readEncodedLevel(std::int32_t level);
    unsigned char* readDecodedLevel(std::int32_t level);
    // Converts one stored surface of a format 0 to 12 into 8-bit RGBA; false when unclassified.
    bool convertLevel(unsigned char* destination, const unsigned char* source, std::int32_t level) const;

    static void releaseBlock(unsigned char* block) noexcept { delete[] block; }

private:
    std::int64_t rowStride(std::int32_t level) const noexcept;
    void checkSizes();
    // The header checks on mHeader; sets the image type and compression.
    bool acceptHeader();
    bool readHeaderFromStream();
    // The classification, faces and size checks that follow the header.
    bool finishOpen(bool headerOk);

    unsigned char mHeader[kHeaderBytes] = {};
    std::unique_ptr<InternalFormatStreamIo> mStream;
    Ivra::FileSpecifier mFile;
    std::int32_t mFormatCode = 0;
    std::int32_t mImageType = 0;
    std::int32_t mFaces[6] = {0, 0, 0, 0, 0, 0};
    bool mCompressed = false;
    bool mConverted = false;
    bool mDamaged = false;
    bool mHeaderRead = false;
    std::int64_t mFileSize = 0;
    std::int32_t mMipCount = 1;
};
