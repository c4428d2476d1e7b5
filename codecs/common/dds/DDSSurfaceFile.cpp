/*
 * Parses a DDS header, works out where each surface and mip level lies in the file, and reads
 * levels either as stored or decoded for delivery. Opening a file and inspecting bytes in memory
 * both end in the same steps: accept the header, classify the pixel format, then check the sizes.
 * Later calls rely on the format code, face flags, mip count and damage flag those steps leave
 * behind. A decoded read builds on the encoded one and then unpacks blocks, expands pixels to four
 * bytes or strips row padding. Blocks handed out belong to the caller and go back through
 * releaseBlock.
 */
#include "codecs/common/dds/DDSSurfaceFile.h"

#include <bit>
#include <cstring>
#include <new>

#include "codecs/common/dds/DDSBlockDecoder.h"
#include "codecs/framework/kit/ByteReader.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

constexpr std::int64_t kMaxInt32 = 0x7fffffff;
// Wider or taller surfaces are taken as a damaged header.
constexpr std::uint32_t kMaxSide = 1u << 24;
constexpr std::uint32_t kMaxDepth = 1u << 16;

// One uncompressed layout, matched exactly on bit count and masks. Codes 0 to 12 are expanded to
// four bytes a pixel when delivered; higher ones keep their stored pixels.
struct MaskRow {
    std::int32_t bits;
    std::uint32_t red, green, blue, alpha;
    std::int32_t code;
};

// Tried in order; the first row whose bit count and four masks all match wins.
constexpr MaskRow kRgbTable[] = {
    {8, 0xE0, 0x1C, 0x3, 0, 7},
    {16, 0xF800, 0x7E0, 0x1F, 0, 8},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0},
    {16, 0xF00, 0xF0, 0xF, 0xF000, 2},
    {16, 0xE0, 0x1C, 0x3, 0xFF00, 5},
    {16, 0xF00, 0xF0, 0xF, 0, 9},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, 10},
    // One 16-bit integer channel (R16): delivered as 16-bit gray, like L16.
    {16, 0xFFFF, 0, 0, 0, 14},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, 12},
    {32, 0xFF, 0xFF00, 0xFF0000, 0, 11},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 6},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 15},
    {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 16},
    {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 17},
};

constexpr MaskRow kLuminanceTable[] = {
    {8, 0xF, 0, 0, 0xF0, 1},
    {16, 0xFF, 0, 0, 0xFF00, 3},
    {8, 0xFF, 0, 0, 0, 13},
    {16, 0xFFFF, 0, 0, 0, 14},
};

// Here channels holds bit widths, not masks. They land in the masks of the pixel format, but
// convertLevel refuses codes above 12 and so never uses them as masks.
struct FourCCRow {
    std::uint32_t fourCC;
    std::int32_t bits;
    std::uint32_t channels[4];
    std::int32_t code;
};

constexpr FourCCRow kFourCCTable[] = {
    {36, 64, {16, 16, 16, 16}, 20},   {111, 16, {16, 0, 0, 0}, 18}, {112, 32, {16, 16, 0, 0}, 28},
    {113, 64, {16, 16, 16, 16}, 21},  {114, 32, {32, 0, 0, 0}, 24}, {115, 64, {32, 32, 0, 0}, 23},
    {116, 128, {32, 32, 32, 32}, 22},
};

std::int32_t levelSide(std::uint32_t side, std::int32_t level) noexcept
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the early answer. Halving rounds
    // down and stops at 1: a side of 5 gives 5, 2, 1, 1.
    if (level < 0 || level >= 32)
        return 1;
    const std::uint32_t v = side >> level;
    return v < 1 ? 1 : static_cast<std::int32_t>(v);
}

// Reads count bytes at offset; false on a failed seek or a short read.
bool readAt(FormatStreamIo& stream, std::int64_t offset, std::int64_t count, unsigned char* out)
{
    if (stream.seek(offset, 0) != offset)
        return false;
    while (count > 0) {
        // The stream takes an int count, so larger reads are split into pieces of at most 1 GiB. A
        // short piece fails the whole read.
        const int chunk = count > (1 << 30) ? (1 << 30) : static_cast<int>(count);
        int got = 0;
        stream.read(chunk, out, got);
        if (got != chunk)
            return false;
        out += chunk;
        count -= chunk;
    }
    return true;
}

unsigned char* allocateBlock(std::int64_t bytes) noexcept
{
    // An empty size, one over the allocation cap and exhausted memory all give null, so callers
    // have one failure to test and no exception crosses them.
    if (bytes <= 0 || !Ivra::withinAllocationCap(bytes))
        return nullptr;
    return new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)];
}

// Channel decoding of one mask: shift, set bits and the replication that fills 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0, n = 0, rep = 0, rem = 0;
};

Channel channelOf(std::uint32_t mask) noexcept
{
    Channel c;
    c.mask = mask;
    // A missing channel has to leave here: with no set bits the divisions below would divide by
    // zero.
    if (mask == 0)
        return c;
    c.shift = std::countr_zero(mask);
    c.n = std::popcount(mask);
    if (c.n >= 8) {
        c.rep = 0;
        c.rem = 0;
        return c;
    }
    // rep counts whole copies of the value that fit in 8 bits and rem the bits left over. Five
    // bits give rep 1 and rem 3; three bits give rep 2 and rem 2.
    c.rep = 8 / c.n;
    c.rem = 8 % c.n;
    // When the width divides 8, the final step of expandChannel supplies the last copy, so the
    // loop makes one fewer. Four bits therefore end with rep 1.
    if (c.rem == 0)
        --c.rep;
    return c;
}

unsigned char expandChannel(const Channel& c, std::uint32_t v) noexcept
{
    // A format without alpha comes out opaque this way.
    if (c.mask == 0)
        return 255;
    const std::uint32_t x = (v & c.mask) >> c.shift;
    // Masks wider than 8 bits keep their top 8 bits.
    if (c.n >= 8)
        return static_cast<unsigned char>(x >> (c.n - 8));
    // Repeating the bits maps the largest value to 255 and zero to 0. For five bits and x = 22,
    // the loop gives 22 << 3 = 176 and the remainder adds 22 >> 2 = 5, making 181. For four bits,
    // 0xA becomes 0xA0 and then 0xAA.
    std::uint32_t r = 0;
    int shift = 8 - c.n;
    for (int i = 0; i < c.rep; ++i, shift -= c.n)
        r |= shift >= 0 ? ((x << shift) & 0xFF) : (x >> -shift);
    r |= c.rem != 0 ? (x >> (c.n - c.rem)) : x;
    return static_cast<unsigned char>(r & 0xFF);
}

} // namespace

DDSSurfaceFile::~DDSSurfaceFile()
{
    if (mStream)
        mStream->close();
}

// A quick test of magic and size only; a file that passes may still be refused by open because of
// its header.
bool DDSSurfaceFile::isDDSFile(const Ivra::FileSpecifier& file)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().length() < 2)
        return false;
    try {
        InternalFormatStreamIo stream(file);
        unsigned char magic[4];
        int got = 0;
        stream.read(4, magic, got);
        const bool ok = got == 4 && Ivra::ByteReader(magic, 4).u32le() == kMagic && stream.seek(0, 1) > kDataOffset;
        stream.close();
        return ok;
    } catch (const Ivra::IVRAException&) {
        return false;
    }
}

std::uint32_t DDSSurfaceFile::headerField(int offset) const noexcept
{
    // Offsets count from the start of the header, after the 4-byte magic. A field that would run
    // past the end reads as 0.
    if (offset < 0 || offset > kHeaderBytes - 4)
        return 0;
    Ivra::ByteReader field(mHeader + offset, 4);
    return field.u32le();
}

bool DDSSurfaceFile::open(const Ivra::FileSpecifier& file)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().length() < 2)
        return false;
    // One open: the magic, the size and the header come from the same stream.
    auto stream = std::make_unique<InternalFormatStreamIo>();
    // A file that cannot be opened is an ordinary false here, not an exception.
    try {
        stream->setFile(file, false);
    } catch (const Ivra::IVRAException&) {
        return false;
    }
    unsigned char magic[4];
    int got = 0;
    stream->read(4, magic, got);
    if (got != 4 || Ivra::ByteReader(magic, 4).u32le() != kMagic || stream->seek(0, 1) <= kDataOffset)
        return false;
    // Members change only from here on, so a file refused by the tests above leaves the object as
    // it was.
    mFile = file;
    mStream = std::move(stream);
    return finishOpen(readHeaderFromStream());
}

bool DDSSurfaceFile::inspect(const unsigned char* bytes, std::int64_t count, std::int64_t fileSize)
{
    if (!bytes || count < kDataOffset || fileSize <= kDataOffset || Ivra::ByteReader(bytes, 4).u32le() != kMagic)
        return false;
    // Without a stream the object can answer questions about format and size, but readEncodedLevel
    // returns null. The file size comes from the caller because bytes may hold just the start of
    // the file.
    mStream.reset();
    mFileSize = fileSize;
    std::memcpy(mHeader, bytes + 4, kHeaderBytes);
    return finishOpen(acceptHeader());
}

bool DDSSurfaceFile::finishOpen(bool ok)
{
    PixelFormat format;
    // This runs even when the header was refused, so the format code never lingers from an earlier
    // file.
    classifyPixelFormat(format);
    mFormatCode = format.formatCode;
    mConverted = (mFormatCode >= 0 && mFormatCode <= 12) || isDXTFormat(mFormatCode);
    if (mImageType == 1) {
        // Bits 10 to 15 flag the six faces in storage order. A value of 0x4400 in these bits means
        // that faces 0 and 4 are stored.
        const std::uint32_t caps2 = headerField(kCaps2);
        for (int i = 0; i < 6; ++i)
            mFaces[i] = (caps2 >> (10 + i)) & 1;
    }
    // The size check needs the format code and face flags set above. Its verdict goes into
    // mDamaged and does not change the result, so callers have to ask isDamaged as well.
    if (ok)
        checkSizes();
    return ok;
}

bool DDSSurfaceFile::readHeader()
{
    if (!mStream)
        mStream = std::make_unique<InternalFormatStreamIo>();
    // The stream is closed before it is given the file again. Only the header is read here; format
    // code, faces and size checks belong to finishOpen.
    mStream->close();
    mStream->setFile(mFile, false);
    return readHeaderFromStream();
}

bool DDSSurfaceFile::readHeaderFromStream()
{
    mStream->open(1);
    // Cleared before the first step that can fail, so after any early return readEncodedLevel
    // refuses to work.
    mHeaderRead = false;
    mFileSize = mStream->seek(0, 1);
    // Skips the magic, which the callers check where they need it.
    if (mStream->seek(4, 0) != 4)
        return false;
    int got = 0;
    mStream->read(kHeaderBytes, mHeader, got);
    if (got < kHeaderBytes)
        return false;
    return acceptHeader();
}

bool DDSSurfaceFile::acceptHeader()
{
    mHeaderRead = false;
    // The header and its pixel format block each state their own size, and DDS fixes these at 124
    // and 32. Other values mean the fields cannot be trusted to lie where they are read.
    if (headerField(kSize) != 124 || headerField(kPixelFormatSize) != 32)
        return false;
    const std::uint32_t pixelFlags = headerField(kPixelFlags);
    // Bump-map formats.
    if (pixelFlags & (0x80000u | 0x40000u))
        return false;
    const std::uint32_t caps2 = headerField(kCaps2);
    // When both flags are set, the cube map wins over the volume.
    mImageType = (caps2 & kCaps2CubeMap) ? 1 : (caps2 & kCaps2Volume) ? 2 : 0;
    mCompressed = (pixelFlags & kPixelFourCC) && isDXTFormat(static_cast<std::int32_t>(headerField(kFourCC)));
    mHeaderRead = true;
    return true;
}

bool DDSSurfaceFile::classifyPixelFormat(PixelFormat& out) const
{
    out = PixelFormat{};
    const std::uint32_t flags = headerField(kPixelFlags);
    const std::int32_t bits = static_cast<std::int32_t>(headerField(kBitCount));
    const std::uint32_t r = headerField(kRedMask), g = headerField(kGreenMask), b = headerField(kBlueMask),
                        a = headerField(kAlphaMask);
    auto matchTable = [&](const MaskRow* rows, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const MaskRow& row = rows[i];
            if (row.bits == bits && row.red == r && row.green == g && row.blue == b && row.alpha == a) {
                out.bitsPerPixel = row.bits;
                out.masks[0] = row.red;
                out.masks[1] = row.green;
                out.masks[2] = row.blue;
                out.masks[3] = row.alpha;
                out.formatCode = row.code;
                return true;
            }
        }
        return false;
    };
    bool found = false;
    // The first of the three flags found set decides which table is searched. A miss there does
    // not fall through to the next kind.
    if (flags & kPixelRgb) {
        found = matchTable(kRgbTable, std::size(kRgbTable));
    } else if (flags & kPixelLuminance) {
        found = matchTable(kLuminanceTable, std::size(kLuminanceTable));
    } else if (flags & kPixelFourCC) {
        const std::uint32_t fourCC = headerField(kFourCC);
        if (isDXTFormat(static_cast<std::int32_t>(fourCC))) {
            // For DXT the fourCC itself serves as the format code, which is what isDXTFormat and
            // the block decoder are given later.
            out.formatCode = static_cast<std::int32_t>(fourCC);
            return true;
        }
        for (const FourCCRow& row : kFourCCTable) {
            if (row.fourCC == fourCC) {
                out.bitsPerPixel = row.bits;
                std::memcpy(out.masks, row.channels, sizeof out.masks);
                out.formatCode = row.code;
                found = true;
                break;
            }
        }
    }
    // Clears the result again so that a caller ignoring the return value sees only the
    // unclassified code.
    if (!found) {
        out = PixelFormat{};
        out.formatCode = kUnclassified;
        return false;
    }
    return true;
}

std::int32_t DDSSurfaceFile::mipCount() const noexcept { return mMipCount; }

std::int32_t DDSSurfaceFile::surfaceCount(std::int32_t level) const noexcept
{
    // A cube map always counts six, even with faces missing from the file; readEncodedLevel fills
    // their slots with zeros. This keeps the stacked height independent of the face flags.
    if (mImageType == 1)
        return 6;
    if (mImageType == 2) {
        std::int32_t w, h, d;
        dimensions(w, h, d);
        return levelSide(static_cast<std::uint32_t>(d), level);
    }
    return 1;
}

void DDSSurfaceFile::dimensions(std::int32_t& width, std::int32_t& height, std::int32_t& depth) const noexcept
{
    // Dropping the top bit keeps the signed results from going negative. Depth counts only when
    // its flag is set and is never below 1, so flat images can be handled as one slice.
    width = static_cast<std::int32_t>(headerField(kWidth) & 0x7fffffff);
    height = static_cast<std::int32_t>(headerField(kHeight) & 0x7fffffff);
    depth = (headerField(kFlags) & kFlagDepth) ? static_cast<std::int32_t>(headerField(kDepth) & 0x7fffffff) : 1;
    if (depth < 1)
        depth = 1;
}

std::int32_t DDSSurfaceFile::levelWidth(std::int32_t level) const noexcept
{
    return levelSide(headerField(kWidth), level);
}

std::int32_t DDSSurfaceFile::levelHeight(std::int32_t level) const noexcept
{
    return levelSide(headerField(kHeight), level);
}

std::int32_t DDSSurfaceFile::bytesPerPixel() const noexcept
{
    PixelFormat format;
    classifyPixelFormat(format);
    return format.bitsPerPixel / 8;
}

std::int32_t DDSSurfaceFile::outputCode() const noexcept
{
    // Converted formats share code 15, four bytes in the order red, green, blue, alpha. A
    // recognised layout outside 13 to 24, such as 28, becomes unclassified and is not decoded.
    if (mConverted)
        return 15;
    if (mFormatCode >= 13 && mFormatCode <= 24)
        return mFormatCode;
    return kUnclassified;
}

// Bytes from one stored row to the next. The pitch describes the top level only, and only
// when it holds at least a packed row; lower levels are packed.
std::int64_t DDSSurfaceFile::rowStride(std::int32_t level) const noexcept
{
    std::int64_t pixelBytes = 0;
    // The header's bit count is used only for RGB and luminance files; for fourCC formats the size
    // comes from the table.
    if (headerField(kBitCount) != 0 && (headerField(kPixelFlags) & (kPixelRgb | kPixelLuminance)))
        pixelBytes = headerField(kBitCount) / 8;
    else
        pixelBytes = bytesPerPixel();
    // A 24-bit image 5 pixels wide packs into 15 bytes; a pitch of 16 is then accepted for level
    // 0, while level 1, 2 pixels wide, uses 6. Testing packed above 0 also keeps an overflowed
    // product, which is negative, from being replaced by the pitch.
    const std::int64_t packed = Ivra::checkedProduct(pixelBytes, levelWidth(level));
    if (level == 0 && (headerField(kFlags) & kFlagPitch) && headerField(kPitch) >= packed && packed > 0)
        return headerField(kPitch);
    return packed;
}

std::int64_t DDSSurfaceFile::surfaceSize(std::int32_t level) const noexcept
{
    // The result covers one face or slice, not the whole level. A level out of range has size 0.
    if (level < 0 || level >= mMipCount)
        return 0;
    if (mCompressed)
        return dxtSurfaceBytes(levelWidth(level), levelHeight(level), mFormatCode);
    return Ivra::checkedProduct(rowStride(level), levelHeight(level));
}

std::int32_t DDSSurfaceFile::rowBytes(std::int32_t level) const noexcept
{
    const std::int64_t w = levelWidth(level);
    // This is the delivered row, unlike rowStride, which is the stored one. A 16-bit format of
    // code 8 and width 10 is stored in 20 bytes and delivered in 40.
    const std::int64_t bytes = mConverted                     ? Ivra::checkedProduct(4, w)
                               : mFormatCode == kUnclassified ? 0
                                                              : Ivra::checkedProduct(bytesPerPixel(), w);
    // Opened files keep 16 x width within 32 bits; anything else delivers nothing.
    return bytes < 0 || bytes > kMaxInt32 ? 0 : static_cast<std::int32_t>(bytes);
}

// Surfaces lie one after another, each with its whole mip chain (cube faces in the order +X,
// -X, +Y, -Y, +Z, -Z, absent faces skipped). Volumes store all slices of a level, then the
// halved slice count of the next level.
// -1 when a step overflows.
std::int64_t DDSSurfaceFile::surfaceOffset(std::int32_t surface, std::int32_t level) const noexcept
{
    // -1 when a step leaves 63 bits (the helpers carry a -1 through).
    std::int64_t offset = kDataOffset;
    // For a 4 x 4 x 4 volume with one byte a pixel, level 0 takes 4 slices of 16 bytes. Slice 1 of
    // level 1 then starts at 128 + 64 + 4 = 196.
    if (mImageType == 2) {
        for (std::int32_t k = 0; k < level; ++k)
            offset = Ivra::checkedMulAdd(surfaceSize(k), surfaceCount(k), offset);
        return Ivra::checkedMulAdd(surface, surfaceSize(level), offset);
    }
    // Here surface is the position among the stored surfaces, not the face number, so callers
    // leave absent faces out first. A 4 x 4 image with three one-byte levels has a chain of 16 + 4
    // + 1 = 21; surface 2 at level 1 starts at 128 + 42 + 16 = 186.
    std::int64_t chain = 0;
    for (std::int32_t k = 0; k < mMipCount; ++k)
        chain = Ivra::checkedSum(chain, surfaceSize(k));
    offset = Ivra::checkedMulAdd(surface, chain, offset);
    for (std::int32_t k = 0; k < level; ++k)
        offset = Ivra::checkedSum(offset, surfaceSize(k));
    return offset;
}

void DDSSurfaceFile::checkSizes()
{
    mDamaged = false;
    // Set before anything else because surfaceSize answers 0 for levels at or past the count. A
    // damaged header also leaves with this value.
    mMipCount = 1;
    const std::uint32_t width = headerField(kWidth), height = headerField(kHeight);
    std::int32_t w, h, depth;
    dimensions(w, h, depth);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        ((headerField(kFlags) & kFlagDepth) && (headerField(kDepth) == 0 || headerField(kDepth) > kMaxDepth))) {
        mDamaged = true;
        return;
    }
    // More levels than the largest side allows (or a flagged count of 0) are not honoured.
    std::uint32_t largest = width > height ? width : height;
    if (mImageType == 2 && static_cast<std::uint32_t>(depth) > largest)
        largest = static_cast<std::uint32_t>(depth);
    // The bit length of the largest side is the number of halvings down to 1, counting the full
    // size: 256 gives 9 levels and 5 gives 3.
    const std::int32_t possible = 32 - std::countl_zero(largest);
    if (headerField(kFlags) & kFlagMipCount) {
        const std::uint32_t count = headerField(kMipMapCount);
        mMipCount = count < 1                                      ? 1
                    : count > static_cast<std::uint32_t>(possible) ? possible
                                                                   : static_cast<std::int32_t>(count);
    }
    // Delivered sizes must fit the 32-bit interfaces.
    const std::int64_t rows = Ivra::checkedProduct(height, surfaceCount(0));
    const std::int64_t widest = Ivra::checkedProduct(width, 16);
    // Bytes of a single surface; the space taken by all of them is tested against the file size
    // below.
    const std::int64_t top = surfaceSize(0);
    if (rows < 0 || rows > kMaxInt32 || widest < 0 || widest > kMaxInt32 || top < 0 || top > kMaxInt32) {
        mDamaged = true;
        return;
    }
    // The top level of every surface must be present.
    std::int64_t end = kDataOffset;
    // Absent faces take no room, so the last stored face sits at position present - 1. Its offset
    // includes the full chains of the faces before it. With no face flagged there is nothing to
    // require.
    if (mImageType == 1) {
        std::int32_t present = 0;
        for (int i = 0; i < 6; ++i)
            present += mFaces[i];
        if (present > 0)
            end = Ivra::checkedSum(surfaceOffset(present - 1, 0), top);
    } else {
        end = Ivra::checkedSum(surfaceOffset(surfaceCount(0) - 1, 0), top);
    }
    // Only the last surface's top level is required, so a file cut off in its smaller levels still
    // opens; readEncodedLevel then refuses the levels that are cut.
    if (end < 0 || end > mFileSize)
        mDamaged = true;
}

unsigned char* DDSSurfaceFile::readEncodedLevel(std::int32_t level)
{
    // The stream is null after inspect, which judges a header without a file behind it.
    if (!mHeaderRead || mDamaged || level < 0 || level >= mMipCount || !mStream)
        return nullptr;
    if (!mStream->open(1))
        return nullptr;
    const std::int64_t size = surfaceSize(level);
    const std::int32_t slots = surfaceCount(level);
    if (size <= 0 || size > kMaxInt32)
        return nullptr;
    // Every read must lie within the file before anything is allocated.
    std::int32_t chainPosition[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t stored = slots;
    if (mImageType == 1) {
        stored = 0;
        // Maps each face to its place in the file. With only faces 0 and 4 stored, the positions
        // are 0, -1, -1, -1, 1, -1.
        for (int i = 0; i < 6; ++i)
            chainPosition[i] = mFaces[i] ? stored++ : -1;
    }
    if (stored > 0) {
        // The last stored surface has the highest offset, so testing its end covers the others
        // too.
        const std::int64_t end = Ivra::checkedSum(surfaceOffset(stored - 1, level), size);
        if (end < 0 || end > mFileSize)
            return nullptr;
    }
    // Absent faces are counted as well, since each face gets a slot.
    const std::int64_t total = Ivra::checkedProduct(size, slots);
    if (total < 0)
        return nullptr;
    unsigned char* block = allocateBlock(total);
    if (!block)
        return nullptr;
    bool ok = true;
    if (mImageType == 1) {
        for (int face = 0; face < 6 && ok; ++face) {
            unsigned char* slot = block + face * size;
            // A missing face becomes zero bytes, so the faces after it keep their fixed positions
            // in the block.
            if (chainPosition[face] < 0)
                std::memset(slot, 0, static_cast<std::size_t>(size));
            else
                ok = readAt(*mStream, surfaceOffset(chainPosition[face], level), size, slot);
        }
    } else {
        for (std::int32_t i = 0; i < slots && ok; ++i)
            ok = readAt(*mStream, surfaceOffset(i, level), size, block + i * size);
    }
    // A failed read gives back nothing rather than a partly filled block.
    if (!ok) {
        releaseBlock(block);
        return nullptr;
    }
    return block;
}

unsigned char* DDSSurfaceFile::readDecodedLevel(std::int32_t level)
{
    // Refused before reading, so a format that cannot be delivered costs no allocation.
    if (outputCode() == kUnclassified)
        return nullptr;
    unsigned char* raw = readEncodedLevel(level);
    if (!raw)
        return nullptr;
    // DXT data has no pixel rows, so the stride is left at 0 and the mConverted test below keeps
    // it from being compared.
    const std::int64_t stride = mCompressed ? 0 : rowStride(level);
    const std::int64_t rowOut = rowBytes(level);
    const std::int64_t height = levelHeight(level);
    const std::int64_t size = surfaceSize(level);
    // Rows that need neither conversion nor padding removed are handed over in the block just
    // read, without a second allocation.
    if (!mConverted && stride == rowOut)
        return raw;
    const std::int32_t slots = surfaceCount(level);
    // The inner product may already be -1 from an overflow; the outer one passes it on and the
    // test below catches it.
    const std::int64_t total = Ivra::checkedProduct(Ivra::checkedProduct(rowOut, height), slots);
    unsigned char* out = total < 0 ? nullptr : allocateBlock(total);
    if (!out) {
        releaseBlock(raw);
        return nullptr;
    }
    for (std::int32_t i = 0; i < slots; ++i) {
        const unsigned char* source = raw + i * size;
        unsigned char* destination = out + i * rowOut * height;
        if (mCompressed) {
            decodeBlocks(destination, source, levelWidth(level), levelHeight(level), mFormatCode);
        } else if (mConverted) {
            convertLevel(destination, source, level);
        } else {
            // Only padding is left to remove: each row is copied at its stored stride into tightly
            // packed output.
            for (std::int64_t y = 0; y < height; ++y)
                std::memcpy(destination + y * rowOut, source + y * stride, static_cast<std::size_t>(rowOut));
        }
    }
    releaseBlock(raw);
    return out;
}

bool DDSSurfaceFile::convertLevel(unsigned char* destination, const unsigned char* source, std::int32_t level) const
{
    PixelFormat format;
    if (!classifyPixelFormat(format) || format.formatCode > 12 || format.bitsPerPixel < 8)
        return false;
    std::uint32_t masks[4] = {format.masks[0], format.masks[1], format.masks[2], format.masks[3]};
    // Codes 1 and 3 are luminance with alpha. Copying the red mask to green and blue makes the
    // result gray: for code 1, byte 0xA5 gives 0x55 three times and alpha 0xAA.
    if (format.formatCode == 1 || format.formatCode == 3)
        masks[1] = masks[2] = masks[0];
    const Channel channels[4] = {channelOf(masks[0]), channelOf(masks[1]), channelOf(masks[2]), channelOf(masks[3])};
    const int pixelBytes = format.bitsPerPixel / 8;
    const std::int64_t width = levelWidth(level), height = levelHeight(level);
    const std::int64_t stride = rowStride(level);
    for (std::int64_t y = 0; y < height; ++y) {
        // The source moves by the stored stride, which may include padding; the destination is
        // packed at 4 bytes a pixel, as rowBytes promises.
        const unsigned char* s = source + y * stride;
        unsigned char* d = destination + y * width * 4;
        for (std::int64_t x = 0; x < width; ++x, s += pixelBytes, d += 4) {
            // Built byte by byte, low byte first, so the result does not depend on the machine's
            // byte order or alignment, and a 3-byte pixel is never read past its end.
            std::uint32_t v = 0;
            for (int i = 0; i < pixelBytes; ++i)
                v |= std::uint32_t(s[i]) << (8 * i);
            // Output order is red, green, blue, alpha. For code 8, the value 0xF800 has red 31,
            // which expands to 248 | 7 = 255; green and blue are 0 and alpha, having no mask, is
            // 255.
            for (int c = 0; c < 4; ++c)
                d[c] = expandChannel(channels[c], v);
        }
    }
    return true;
}
