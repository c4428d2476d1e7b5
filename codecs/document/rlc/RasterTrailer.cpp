/*
 * Locates the fixed-size trailer at the end of a file and decodes the records its entries point
 * to. RasterTrailer::find comes first: it checks signature and format code and lists the entries,
 * whose offsets the caller then hands to the read function matching the entry type. The fixed-size
 * structures are copied whole into a local buffer through readWhole before a field is decoded, so
 * a truncated one gives nullopt and never a half-filled record. Edit blocks vary in length and do
 * their own range check.
 */
#include "codecs/document/rlc/RasterTrailer.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/kit/ByteReader.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr unsigned char kSignature[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
// The table fills the rest of the trailer: 24 + 20 * 16 = 344 bytes, which is
// RasterTrailer::kBytes. Changing one of these sizes means changing the others.
constexpr std::size_t kEntryTable = 24;
constexpr std::size_t kEntryBytes = 16;

double f64(Ivra::ByteReader& r)
{
    const std::uint64_t bits = r.u64le();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The n bytes at offset, when they all lie in the source.
bool readWhole(Ivra::ByteSource& source, std::int64_t offset, std::size_t n, unsigned char* out)
{
    // The room left is found by subtraction, so a huge offset cannot overflow a sum. With a source
    // of 1000 bytes, offset 900 and n 208, only 100 bytes remain and the read is refused.
    if (offset < 0 || offset > source.size() || std::int64_t(n) > source.size() - offset)
        return false;
    return source.readAt(offset, out, n) == n;
}

} // namespace

std::optional<RasterTrailer> RasterTrailer::find(Ivra::ByteSource& source, std::int16_t formatCode)
{
    const std::int64_t size = source.size();
    if (size <= kBytes)
        return std::nullopt;
    unsigned char bytes[kBytes];
    if (!readWhole(source, size - kBytes, sizeof bytes, bytes))
        return std::nullopt;
    if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    Ivra::ByteReader r(bytes, sizeof bytes);
    r.seek(22);
    RasterTrailer trailer;
    trailer.declaredCount = r.i16();
    r.seek(26); // the second field of the first entry
    trailer.formatCode = r.i16();
    if (trailer.formatCode != formatCode)
        return std::nullopt;
    // The stored count may be negative or too large: -3 gives 0 entries and 25 gives 20, so the
    // loop stays inside the 344-byte buffer. declaredCount keeps the stored value.
    const int count = std::clamp<int>(trailer.declaredCount, 0, kMaxEntries);
    for (int i = 0; i < count; ++i) {
        // Seeking afresh keeps the entries independent of how much the previous pass consumed.
        // Entry 1 starts at 40, with its type at 40, record count at 46, offset at 48 and length
        // at 52.
        r.seek(kEntryTable + std::size_t(i) * kEntryBytes);
        RasterTrailerEntry e;
        e.type = r.i16();
        r.skip(4);
        e.recordCount = r.i16();
        e.offset = r.u32le();
        e.length = r.u32le();
        trailer.entries.push_back(e);
    }
    return trailer;
}

std::optional<RasterImageRecord> RasterImageRecord::read(Ivra::ByteSource& source, std::uint32_t offset)
{
    unsigned char bytes[kBytes];
    if (!readWhole(source, offset, sizeof bytes, bytes))
        return std::nullopt;
    Ivra::ByteReader r(bytes, sizeof bytes);
    RasterImageRecord rec;
    r.skip(4);
    rec.height = r.u16le();
    rec.width = r.u16le();
    rec.x = f64(r);
    rec.y = f64(r);
    rec.pixelSize = f64(r);
    rec.density = f64(r);
    rec.rotationDegrees = f64(r);
    // The five doubles end at byte 48. The turns and the colour are reached by absolute seeks
    // because the bytes between them are not decoded.
    r.seek(52);
    rec.quarterTurns = r.i16();
    r.seek(56);
    rec.foreground = r.i16();
    return rec;
}

std::optional<RasterReferenceRecord> RasterReferenceRecord::read(Ivra::ByteSource& source, std::uint32_t offset)
{
    unsigned char bytes[kBytes];
    if (!readWhole(source, offset, sizeof bytes, bytes))
        return std::nullopt;
    Ivra::ByteReader r(bytes, sizeof bytes);
    RasterReferenceRecord rec;
    rec.x = f64(r);
    rec.y = f64(r);
    rec.pixelSize = f64(r);
    rec.density = f64(r);
    rec.rotationDegrees = f64(r);
    r.seek(44);
    rec.quarterTurns = r.i16();
    r.seek(48);
    rec.foreground = r.i16();
    const unsigned char* name = bytes + 56;
    // The search is bounded to the 144 bytes of the field, which end exactly at the record's end
    // (56 + 144 = 200), so a name holds at most 143 bytes.
    const void* end = std::memchr(name, 0, kNameBytes);
    if (!end)
        return std::nullopt;
    rec.fileName.assign(reinterpret_cast<const char*>(name), static_cast<const unsigned char*>(end) - name);
    return rec;
}

std::optional<RasterStripTable> RasterStripTable::read(Ivra::ByteSource& source, std::uint32_t offset)
{
    unsigned char bytes[kBytes];
    if (!readWhole(source, offset, sizeof bytes, bytes))
        return std::nullopt;
    Ivra::ByteReader r(bytes, sizeof bytes);
    RasterStripTable table;
    table.stripCount = r.i16();
    table.rowsPerStrip = r.i16();
    r.skip(4);
    // 256 offsets of 4 bytes after the 8-byte head make up the 1032 bytes, so a larger count would
    // run past the buffer. A count out of range still returns a table, with no offsets.
    if (table.stripCount >= 1 && table.stripCount <= kMaxStrips)
        for (int k = 0; k < table.stripCount; ++k)
            table.offsets.push_back(r.u32le());
    return table;
}

std::optional<std::vector<RasterEdit>> readRasterEdits(Ivra::ByteSource& source, const RasterTrailerEntry& entry)
{
    const std::int64_t size = source.size();
    if (std::int64_t(entry.offset) > size || std::int64_t(entry.length) > size - std::int64_t(entry.offset))
        return std::nullopt;
    // The smaller of the stored count and what the length holds wins: a count of 10 with a length
    // of 1000 gives 1000 / 168 = 5 records. A negative count becomes 0 and ends in an empty list,
    // not in nullopt.
    const std::int64_t records =
        std::min<std::int64_t>(std::max<std::int64_t>(entry.recordCount, 0), entry.length / RasterEdit::kBytes);
    const std::int64_t bytes = records * std::int64_t(RasterEdit::kBytes);
    if (!Ivra::withinAllocationCap(bytes))
        return std::nullopt;
    std::vector<unsigned char> block(static_cast<std::size_t>(bytes));
    if (bytes > 0 && source.readAt(entry.offset, block.data(), block.size()) != block.size())
        return std::nullopt;
    std::vector<RasterEdit> edits;
    for (std::int64_t k = 0; k < records; ++k) {
        Ivra::ByteReader r(block.data() + k * std::int64_t(RasterEdit::kBytes), RasterEdit::kBytes);
        RasterEdit e;
        e.shape = std::int8_t(r.u8());
        const unsigned mode = r.u8();
        e.pointCount = r.i16();
        r.skip(4);
        for (double& v : e.values)
            v = f64(r);
        // The reader is made anew for each record, so passing one over does not shift the next.
        // The shape was read as a signed byte, so 0xFF is -1 and fails the lower bound.
        if ((mode != 0 && mode != 4) || e.shape < RasterEditShape::kRectangle || e.shape > RasterEditShape::kArc)
            continue;
        if (e.shape == RasterEditShape::kPolygon) {
            // Ten x, y pairs use up the twenty values, so this limit keeps RasterEdit::point
            // within the array for indexes below pointCount.
            if (e.pointCount < 1 || e.pointCount > RasterEdit::kMaxPolygonPoints)
                continue;
        } else {
            e.pointCount = 0;
        }
        e.flag = mode == 4;
        edits.push_back(e);
    }
    return edits;
}
