/*
 * Reads and writes georeferencing in ".res" side files, which come in two layouts. readSideFile
 * checks the header and passes on to readVersion1, which finds scrambled records and hands them to
 * applyRecord, or to readVersion2, which reads plain values through a table of offsets.
 * writeSideFile chooses the layout by the image's bits per pixel and builds the whole file in
 * memory before any output. Image size must be set before reading, because turned images need it
 * to place the origin, and bits per pixel before setting a colour or writing.
 */
#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"

#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/text/CodecText.h"
#include "core/platform/FileSystem.h"
#include "core/base/Exceptions.h"

#include <cmath>
#include <cstring>
#include <numbers>

using namespace Ivra;
namespace FA = Ivra::FileSystem;

namespace {

constexpr unsigned kNameNumber = 15117;
constexpr unsigned kDescriptionNumber = 15118;

constexpr unsigned char kMagic[20] = {'Z', 'Q', 'K', ' ', 'R', 'E', 'S', 'O',  'U',  'R',
                                      'C', 'E', ' ', 'F', 'I', 'L', 'E', 0x0D, 0x1A, 0x0D};
constexpr int kHeaderRead = 40;
constexpr int kEntrySize = 16;
constexpr int kRecordSize = 208;
constexpr int kGeoRecordTag = 258;
// Both offsets follow from the layouts written below: 40 header bytes + one 16-byte entry = 56,
// and 44 header bytes + a 2-byte count + 8 entries of 12 bytes = 142. Changing a header or entry
// size means changing these too.
constexpr int kVersion1RecordOffset = 56;
constexpr int kVersion2Entries = 8;
constexpr int kVersion2DataOffset = 142;

// The record scramble: bytes move forward by kShift positions, then rotate right by kBits.
constexpr int kBits = 3;
constexpr int kShift = 101;

// Byte 0 goes to position 101 and byte 107 wraps round to position 0; a value of 0x01 becomes
// 0x20. The buffers must not overlap, since bytes are written ahead of the ones still to be read.
void scramble(const unsigned char* in, unsigned char* out)
{
    for (int i = 0; i < kRecordSize; ++i) {
        const unsigned char b = in[i];
        out[(i + kShift) % kRecordSize] = static_cast<unsigned char>((b >> kBits) | (b << (8 - kBits)));
    }
}

// Exact inverse of scramble: it fetches each byte from its moved position and rotates left, so
// 0x20 becomes 0x01 again. The two must change together.
void unscramble(const unsigned char* in, unsigned char* out)
{
    for (int i = 0; i < kRecordSize; ++i) {
        const unsigned char b = in[(i + kShift) % kRecordSize];
        out[i] = static_cast<unsigned char>((b << kBits) | (b >> (8 - kBits)));
    }
}

// Builds the value by shifts, so the result does not depend on the host's byte order: bytes 01 02
// give 0x0201 as little-endian and 0x0102 as big-endian. At most 8 bytes fit.
std::uint64_t readUnsigned(const unsigned char* p, int bytes, bool littleEndian)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[littleEndian ? i : bytes - 1 - i]) << (8 * i);
    return v;
}

std::uint16_t u16(const unsigned char* p, bool le = true) { return std::uint16_t(readUnsigned(p, 2, le)); }
std::uint32_t u32(const unsigned char* p, bool le = true) { return std::uint32_t(readUnsigned(p, 4, le)); }
double f64(const unsigned char* p, bool le = true)
{
    const std::uint64_t bits = readUnsigned(p, 8, le);
    double v;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Writes the low bytes of v, least significant first. The string must already reach at + bytes,
// because nothing here makes it grow.
void put(std::string& out, std::size_t at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

void putDouble(std::string& out, std::size_t at, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    put(out, at, bits, 8);
}

// The size must cover the last field written: 36 bytes, or 40 for version 1, which also stores its
// entry size.
std::string header(int version, int entries, int directory, int size)
{
    std::string h(std::size_t(size), '\0');
    std::memcpy(h.data(), kMagic, sizeof kMagic);
    h[26] = 'I';
    h[27] = 'I';
    put(h, 28, std::uint64_t(version), 2);
    put(h, 30, std::uint64_t(entries), 2);
    put(h, 32, std::uint64_t(directory), 4);
    if (version == 1)
        put(h, 36, kEntrySize, 4);
    return h;
}

// A short read counts as failure, so callers never interpret a partly filled buffer.
bool readAt(int fd, std::int64_t offset, void* buffer, int count)
{
    return offset >= 0 && FA::seek(fd, offset, 0) == offset && FA::readFully(fd, buffer, count) == count;
}

[[noreturn]] void raise(const char* message) { throw FileIOException(AsciiStringBuffer(message), 5); }

} // namespace

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                               CorrelationSearchContext* context)
    : mCodec(codec), mContext(context)
{
    loadNameAndDescription(kNameNumber, kDescriptionNumber);
    quarterTurnMode = 4;
    // Sets valid when the file exists, which is what lets a later readSideFile go ahead.
    findSideFileForReading(codec, image, context, u".res");
}

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(const FileSpecifier& image)
{
    loadNameAndDescription(kNameNumber, kDescriptionNumber);
    const PathParts parts = splitFilePath(image.path().toUtf16());
    // With an empty extension no path is composed, so an output image without an extension gets no
    // side file name.
    nameSideFileForWriting(image, parts.extension.empty() ? std::u16string() : std::u16string(u".res"));
}

// This and the setters below mark the correlation valid, because one named for writing starts out
// not valid and has no file to get its values from.
void FormatCodecResourceCorrelation::setOrigin(const Point3d& o)
{
    FormatCodecExternalCorrelationBase::setOrigin(o);
    valid = true;
}

void FormatCodecResourceCorrelation::setPixelSize(const Vector2d& v)
{
    FormatCodecExternalCorrelationBase::setPixelSize(v);
    valid = true;
}

void FormatCodecResourceCorrelation::setRotation(const double& r)
{
    FormatCodecExternalCorrelationBase::setRotation(r);
    valid = true;
}

void FormatCodecResourceCorrelation::setScale(const Vector2d& v)
{
    FormatCodecExternalCorrelationBase::setScale(v);
    valid = true;
}

void FormatCodecResourceCorrelation::setUnits(int u)
{
    FormatCodecExternalCorrelationBase::setUnits(u);
    valid = true;
}

// The answer tells whether the correlation is valid, not whether a colour was ever set; out is
// filled either way.
bool FormatCodecResourceCorrelation::getColor(PixelValue& out) const
{
    out = mColor;
    return valid;
}

bool FormatCodecResourceCorrelation::setColor(PixelValue c)
{
    // The colour must match the layout that writeSideFile will choose. Images of 2 to 7 bits
    // accept none, and neither does an image whose bits per pixel are still 0.
    const bool accepted = (imageBitsPerPixel == 1 && (c.pixelType == 6 || c.pixelType == 8)) ||
                          (imageBitsPerPixel >= 8 && c.pixelType == 9);
    if (accepted)
        mColor = c;
    return accepted;
}

void FormatCodecResourceCorrelation::readSideFile()
{
    if (!valid)
        return;
    // Cleared before any work, so that every way out except a successful read leaves the
    // correlation not valid.
    valid = false;
    if (sideFileMissing)
        return;
    const int fd = FA::openForReading(sideFile.path().toUtf8());
    if (fd < 0)
        return;
    unsigned char h[kHeaderRead];
    if (FA::readFully(fd, h, kHeaderRead) == kHeaderRead && std::memcmp(h, kMagic, sizeof kMagic) == 0) {
        const int version = u16(h + 28);
        // Taken as signed: a count of 0x8000 or more turns negative, the entry loop does not run,
        // and the file gives no correlation.
        const int entries = std::int16_t(u16(h + 30));
        // Held in 64 bits, so a large unsigned offset stays positive and adding entry positions to
        // it cannot overflow.
        const std::int64_t directory = u32(h + 32);
        if (version == 1)
            valid = readVersion1(fd, entries, directory);
        else if (version == 2)
            valid = readVersion2(fd, directory);
    }
    FA::closeFile(fd);
}

// Goes through all entries and applies each matching record, so the last usable one wins. An entry
// or record that cannot be read fails the whole file, even after an earlier record was applied.
bool FormatCodecResourceCorrelation::readVersion1(int fd, int entries, std::int64_t directory)
{
    bool applied = false;
    for (int i = 0; i < entries; ++i) {
        unsigned char entry[kEntrySize];
        if (!readAt(fd, directory + std::int64_t(kEntrySize) * i, entry, kEntrySize))
            return false;
        if (u16(entry) != kGeoRecordTag)
            continue;
        unsigned char stored[kRecordSize], record[kRecordSize];
        if (!readAt(fd, u32(entry + 8), stored, kRecordSize))
            return false;
        unscramble(stored, record);
        // The entry carries the byte order of its record's numbers; the entry itself is always
        // read as little-endian.
        if (applyRecord(record, entry[4] == 'I' && entry[5] == 'I'))
            applied = true;
    }
    return applied;
}

// Takes the values from fixed offsets in an unscrambled record. It answers false before changing
// any member when one of the doubles is infinite or not a number.
bool FormatCodecResourceCorrelation::applyRecord(const unsigned char* r, bool le)
{
    const double x = f64(r + 8, le), y = f64(r + 16, le), p = f64(r + 24, le), divisor = f64(r + 32, le);
    const double degrees = f64(r + 40, le);
    const int turns = quarterTurnMode == 4 ? std::int16_t(u16(r + 52, le)) : 0;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(p) || !std::isfinite(divisor) ||
        !std::isfinite(degrees))
        return false;

    PixelValue c(8);
    c.value[0] = static_cast<unsigned char>(u16(r + 56, le) & 0xFF);
    mColor = c;
    // The record stores the reciprocal of the scale: 4.0 gives 0.25. Zero stands for no scaling
    // and avoids a division by zero.
    const double s = divisor == 0.0 ? 1.0 : 1.0 / divisor;
    scale = Vector2d(s, s);
    units = kUnitUnknown;
    origin.x = x;
    origin.y = y;
    origin.z = 0.0;
    pixelSize = Vector2d(p, p);
    // Fine angle and quarter turns add up: 90 degrees with one turn gives pi.
    rotation = degrees * std::numbers::pi / 180.0 + turns * (std::numbers::pi / 2.0);

    // A turned image keeps its lower-left corner elsewhere: whole quarter turns move the origin.
    const double a = imageColumns * scale.x * pixelSize.x;
    const double b = imageRows * scale.y * pixelSize.y;
    const double quarters = degrees / 90.0 + turns;
    if (quarters == std::floor(quarters)) {
        // The double fmod brings negative turns into 0 to 3: -1 becomes 3. Reducing before the
        // cast also keeps huge angles within the range of int.
        const int q = int(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
        // The stored point is the lower-left corner of the area the turned image covers, while
        // origin is the image's own corner. With 200 rows of size 0.5 and one turn, the image
        // extends 100 to the left of its corner, so origin.x grows by 100.
        if (q == 1) {
            origin.x += b;
        } else if (q == 2) {
            origin.x += a;
            origin.y += b;
        } else if (q == 3) {
            origin.y += a;
        }
    }
    return true;
}

// Entries are taken by position, not by tag: the first four hold file offsets of doubles, the rest
// hold their value directly. Members are filled as values arrive, so after a failure only the
// not-valid state set by readSideFile counts.
bool FormatCodecResourceCorrelation::readVersion2(int fd, std::int64_t directory)
{
    unsigned char countBytes[2];
    if (!readAt(fd, directory, countBytes, 2) || u16(countBytes) != kVersion2Entries)
        return false;
    unsigned char entries[12 * kVersion2Entries];
    if (!readAt(fd, directory + 2, entries, sizeof entries))
        return false;
    rotation = 0.0;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        unsigned char bytes[8];
        if (!readAt(fd, u32(entries + 12 * i + 8), bytes, 8))
            return false;
        values[i] = f64(bytes);
        if (i == 0)
            origin.x = values[0];
        if (i == 1)
            origin.y = values[1];
        if (i == 3)
            pixelSize = Vector2d(values[2], values[3]);
    }
    PixelValue c(9);
    // Values are little-endian, so the first byte of an entry's value field is its low byte.
    c.value[0] = entries[12 * 5 + 8];
    c.value[1] = entries[12 * 6 + 8];
    c.value[2] = entries[12 * 7 + 8];
    // The flag marks a transparent colour.
    c.value[3] = u32(entries + 12 * 4 + 8) != 0 ? 0 : 255;
    mColor = c;
    return true;
}

std::string FormatCodecResourceCorrelation::version1()
{
    // The reciprocal is written further down, so a zero scale is replaced first; this changes the
    // member itself, which is why the method is not const.
    if (scale.x == 0.0)
        scale.x = 1.0;
    std::string file = header(1, 1, kHeaderRead, kHeaderRead);
    std::string entry(kEntrySize, '\0');
    put(entry, 0, kGeoRecordTag, 2);
    // Tells readVersion1 that the record's numbers are little-endian, which is how put and
    // putDouble write them.
    entry[4] = 'I';
    entry[5] = 'I';
    put(entry, 6, 1, 2);
    put(entry, 8, kVersion1RecordOffset, 4);
    put(entry, 12, kRecordSize, 4);
    file += entry;

    std::string record(kRecordSize, '\0');
    record[0] = 'I';
    record[1] = 'I';
    put(record, 4, std::uint64_t(imageRows) & 0xFFFF, 2);
    put(record, 6, std::uint64_t(imageColumns) & 0xFFFF, 2);
    putDouble(record, 8, origin.x);
    putDouble(record, 16, origin.y);
    putDouble(record, 24, pixelSize.x);
    // applyRecord inverts this again: a scale of 0.25 is stored as 4.0.
    putDouble(record, 32, 1.0 / scale.x);
    putDouble(record, 40, 0.0);
    put(record, 48, 0xFFFF, 2);
    put(record, 54, 1, 2);
    put(record, 56, mColor.value[0], 2);
    unsigned char scrambled[kRecordSize];
    scramble(reinterpret_cast<const unsigned char*>(record.data()), scrambled);
    file.append(reinterpret_cast<const char*>(scrambled), kRecordSize);
    return file;
}

std::string FormatCodecResourceCorrelation::version2() const
{
    constexpr int kHeaderSize = 44;
    // The entry count in the header stays 0; this layout keeps its count in the two bytes at the
    // directory offset, where readVersion2 looks for it.
    std::string file = header(2, 0, kHeaderSize, kHeaderSize);
    std::string body(2 + 12 * kVersion2Entries + 32, '\0');
    put(body, 0, kVersion2Entries, 2);
    const bool transparent = mColor.value[3] == 0;
    const struct {
        int tag, type;
        std::uint32_t value;
    } entries[kVersion2Entries] = {
        {286, 12, kVersion2DataOffset},      {287, 12, kVersion2DataOffset + 8}, {326, 12, kVersion2DataOffset + 16},
        {327, 12, kVersion2DataOffset + 24}, {328, 4, transparent ? 1u : 0u},    {329, 1, mColor.value[0]},
        {330, 1, mColor.value[1]},           {331, 1, mColor.value[2]},
    };
    for (int i = 0; i < kVersion2Entries; ++i) {
        const std::size_t at = 2 + 12 * std::size_t(i);
        put(body, at, std::uint64_t(entries[i].tag), 2);
        put(body, at + 2, std::uint64_t(entries[i].type), 2);
        put(body, at + 4, 1, 4);
        put(body, at + 8, entries[i].value, 4);
    }
    // Position within body; with the 44 header bytes in front, 98 becomes file offset 142, as the
    // entries state.
    const std::size_t data = 2 + 12 * kVersion2Entries;
    putDouble(body, data, origin.x);
    putDouble(body, data + 8, origin.y);
    putDouble(body, data + 16, pixelSize.x);
    putDouble(body, data + 24, pixelSize.y);
    return file + body;
}

void FormatCodecResourceCorrelation::writeSideFile()
{
    std::string bytes;
    // One-bit images get the scrambled record and deeper ones the offset table; when the depth was
    // never set, bytes stays empty.
    if (imageBitsPerPixel == 1)
        bytes = version1();
    else if (imageBitsPerPixel > 1)
        bytes = version2();
    // Nothing to write counts as a failure, once the file could be made.
    const SideFiles::WriteOutcome outcome = SideFiles::writeReplacing(sideFile, bytes);
    if (outcome == SideFiles::WriteOutcome::notCreated)
        raise("File Create Error");
    if (outcome == SideFiles::WriteOutcome::notWritten)
        raise("Write file error");
}
