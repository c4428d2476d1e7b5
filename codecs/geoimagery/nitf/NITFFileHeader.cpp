/*
 * Loads a NITF 2.x file header into memory and derives from it the metadata list, the segment
 * table and, when an RPFHDR record is present, the RPF locations and VQ tables. The constructor
 * runs parse, which finds the header length, fills headerBytes and then walks the counts with a
 * reader that must stay in step with the version's layout. The user-defined and extended areas are
 * views into headerBytes. A structural error in the counts or areas throws and makes the header
 * invalid, while an RPF table that cannot be read from the file is just left absent.
 */
#include "codecs/geoimagery/nitf/NITFFileHeader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFExtensions.h"
#include "codecs/geoimagery/nitf/NITFImageHeader.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

// Position of the 6-digit header length; the segment counts start right after it.
constexpr std::size_t kHeaderLengthAt = 354;
constexpr std::size_t kHeaderLengthAtWithDevt = 394; // 2.0 headers with the 40-character FSDEVT

struct FieldDef {
    const char* key;
    std::size_t offset;
    std::size_t width;
};

// Text fields up to byte 296. Bytes 297 to 299 are raw binary values, so addMetadata formats them
// itself before it goes on with the tail table at 300.
constexpr FieldDef kFields21[] = {
    {"NITF_FHDR", 0, 9},      {"NITF_CLEVEL", 9, 2},    {"NITF_STYPE", 11, 4},    {"NITF_OSTAID", 15, 10},
    {"NITF_FDT", 25, 14},     {"NITF_FTITLE", 39, 80},  {"NITF_FSCLAS", 119, 1},  {"NITF_FSCLSY", 120, 2},
    {"NITF_FSCODE", 122, 11}, {"NITF_FSCTLH", 133, 2},  {"NITF_FSREL", 135, 20},  {"NITF_FSDCTP", 155, 2},
    {"NITF_FSDCDT", 157, 8},  {"NITF_FSDCXM", 165, 4},  {"NITF_FSDG", 169, 1},    {"NITF_FSDGDT", 170, 8},
    {"NITF_FSCLTX", 178, 43}, {"NITF_FSCATP", 221, 1},  {"NITF_FSCAUT", 222, 40}, {"NITF_FSCRSN", 262, 1},
    {"NITF_FSSRDT", 263, 8},  {"NITF_FSCTLN", 271, 15}, {"NITF_FSCOP", 286, 5},   {"NITF_FSCPYS", 291, 5},
    {"NITF_ENCRYP", 296, 1},
};
constexpr FieldDef kFields21Tail[] = {{"NITF_ONAME", 300, 24}, {"NITF_OPHONE", 324, 18}};

constexpr FieldDef kFields20Head[] = {
    {"NITF_FHDR", 0, 9},      {"NITF_CLEVEL", 9, 2},   {"NITF_STYPE", 11, 4},    {"NITF_OSTAID", 15, 10},
    {"NITF_FDT", 25, 14},     {"NITF_FTITLE", 39, 80}, {"NITF_FSCLAS", 119, 1},  {"NITF_FSCODE", 120, 40},
    {"NITF_FSCTLH", 160, 40}, {"NITF_FSREL", 200, 40}, {"NITF_FSCAUT", 240, 20}, {"NITF_FSCTLN", 260, 20},
    {"NITF_FSDWNG", 280, 6},
};
// Shifted by 40 when FSDWNG is "999998" (FSDEVT follows it).
constexpr FieldDef kFields20Tail[] = {
    {"NITF_FSCOP", 286, 5},  {"NITF_FSCPYS", 291, 5},  {"NITF_ENCRYP", 296, 1},
    {"NITF_ONAME", 297, 27}, {"NITF_OPHONE", 324, 18},
};

bool startsNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && Ivra::equalIgnoringAsciiCase(std::string_view(text).substr(0, n), prefix);
}

} // namespace

// Defaulted here, where NITFImageHeader is a complete type, as destroying an owned image requires.
// The noexcept moves let the segments vector move its elements when it grows.
NITFSegmentInfo::NITFSegmentInfo() = default;
NITFSegmentInfo::~NITFSegmentInfo() = default;
NITFSegmentInfo::NITFSegmentInfo(NITFSegmentInfo&&) noexcept = default;
NITFSegmentInfo& NITFSegmentInfo::operator=(NITFSegmentInfo&&) noexcept = default;

// Delivers all n bytes or fails with out empty. A request for 0 bytes succeeds without a read,
// provided that offset is not past the end of the source.
bool nitfReadExact(Ivra::ByteSource& source, std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out)
{
    out.clear();
    // offset is compared first so that the subtraction cannot wrap. The cap is tested before
    // resize because n often comes from a length stored in the file.
    if (offset > std::uint64_t(source.size()) || n > std::uint64_t(source.size()) - offset ||
        !Ivra::withinAllocationCap(std::int64_t(n)))
        return false;
    out.resize(n);
    if (n && source.readAt(std::int64_t(offset), out.data(), n) != n) {
        out.clear();
        return false;
    }
    return true;
}

NITFFileHeader::NITFFileHeader(Ivra::ByteSource& source)
{
    // Segments collected before a throw stay in the vector, so validity has to be tested before
    // they are used.
    try {
        parse(source);
    } catch (const Ivra::IVRAException&) {
        valid = false;
    }
}

NITFFileHeader::~NITFFileHeader() = default;

bool NITFFileHeader::isNITF21() const noexcept { return Ivra::equalIgnoringAsciiCase(version, "NITF02.10"); }
bool NITFFileHeader::isNITF20() const noexcept { return Ivra::equalIgnoringAsciiCase(version, "NITF02.00"); }

int NITFFileHeader::countSegments(int type) const noexcept
{
    int n = 0;
    for (const NITFSegmentInfo& s : segments)
        n += s.type == type;
    return n;
}

// An empty area gives null, which nitfFindTRE takes as nothing to search. The pointer holds only
// while headerBytes is not changed.
const unsigned char* NITFFileHeader::userDefinedData() const noexcept
{
    return userDataLength > 0 ? headerBytes.data() + userDataPosition : nullptr;
}

const unsigned char* NITFFileHeader::extendedData() const noexcept
{
    return extendedDataLength > 0 ? headerBytes.data() + extendedDataPosition : nullptr;
}

// The first record wins when an id occurs twice. The result points into rpfLocations.
const NITFRPFLocation* NITFFileHeader::findLocation(std::uint16_t id) const noexcept
{
    for (const NITFRPFLocation& l : rpfLocations)
        if (l.id == id)
            return &l;
    return nullptr;
}

void NITFFileHeader::parse(Ivra::ByteSource& source)
{
    std::vector<unsigned char> bytes;
    if (!nitfReadExact(source, 0, 9, bytes))
        return;
    const std::string first(bytes.begin(), bytes.end());
    if (!startsNoCase(first, "NITF02"))
        return;
    std::size_t hlAt = kHeaderLengthAt;
    std::size_t shift = 0;
    if (Ivra::equalIgnoringAsciiCase(first, "NITF02.00")) {
        if (!nitfReadExact(source, 280, 6, bytes))
            return;
        // The extra 40 characters start at 286 and move all later fields, so the header length is
        // found at 394 instead of 354.
        if (std::memcmp(bytes.data(), "999998", 6) == 0) {
            hlAt = kHeaderLengthAtWithDevt;
            shift = 40;
        }
    }
    if (!nitfReadExact(source, hlAt, 6, bytes))
        return;
    std::int64_t hl = 0;
    if (!nitf::parseIntegerStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), 6), hl))
        return;
    fileSize = std::uint64_t(source.size());
    // The stated length must at least reach its own field and cannot exceed the file.
    if (hl < std::int64_t(hlAt) || std::uint64_t(hl) > fileSize)
        return;
    if (!nitfReadExact(source, 0, std::size_t(hl), headerBytes))
        return;
    // isNITF21 and isNITF20 compare this member, so it is set before they are called.
    version = first;

    const bool nitf21 = isNITF21();
    const bool nitf20 = isNITF20();
    // Another version that begins with "NITF02" gets no metadata, and only its image segments are
    // collected below.
    if (nitf21 || nitf20)
        addMetadata(nitf21, shift);

    nitf::FieldReader r(headerBytes.data(), headerBytes.size());
    r.seek(hlAt + 6);
    // The first image subheader follows the file header directly; from there on running is the
    // offset of the next segment.
    std::uint64_t running = std::uint64_t(hl);
    // The segment counts and their length fields; every segment must lie inside the file.
    auto collect = [&](int type, std::size_t headerWidth, std::size_t dataWidth) {
        // A 3-digit count, then as many pairs of subheader and data length. The digits per length
        // depend on the segment type.
        std::int64_t count = 0;
        if (!nitf::parseIntegerStrict(r.text(3), count) || count < 0)
            Ivra::ByteReader::corrupt();
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t headerLength = 0, dataLength = 0;
            if (!nitf::parseIntegerStrict(r.text(headerWidth), headerLength) ||
                !nitf::parseIntegerStrict(r.text(dataWidth), dataLength) || headerLength < 0 || dataLength < 0)
                Ivra::ByteReader::corrupt();
            NITFSegmentInfo s;
            s.type = type;
            // With a 404-byte file header, a subheader of 439 and data of 1000, the segment has
            // headerOffset 404 and dataOffset 843, and the next one starts at 1843.
            s.headerOffset = running;
            s.headerLength = std::uint64_t(headerLength);
            s.dataOffset = running + s.headerLength;
            s.dataLength = std::uint64_t(dataLength);
            running = s.dataOffset + s.dataLength;
            // The lengths have at most 6 and 10 digits, so the 64-bit sum cannot wrap before this
            // test.
            if (running > fileSize)
                Ivra::ByteReader::corrupt();
            segments.push_back(std::move(s));
        }
    };
    collect(NITFSegmentInfo::kImage, 6, 10);
    // The calls follow the order on file. Each one advances both the reader and running, so a
    // swapped or omitted call would misplace all the segments after it.
    if (nitf21) {
        collect(NITFSegmentInfo::kGraphic, 4, 6);
        r.skip(3); // NUMX
        collect(NITFSegmentInfo::kText, 4, 5);
        collect(NITFSegmentInfo::kDataExtension, 4, 9);
        collect(NITFSegmentInfo::kReservedExtension, 4, 7);
    } else if (nitf20) {
        collect(NITFSegmentInfo::kSymbol, 4, 6);
        collect(NITFSegmentInfo::kLabel, 4, 3);
        collect(NITFSegmentInfo::kText, 4, 5);
        collect(NITFSegmentInfo::kDataExtension, 4, 9);
        collect(NITFSegmentInfo::kReservedExtension, 4, 7);
    }
    if (nitf21 || nitf20) {
        // The stated length includes the 3-digit overflow field: 150 means 147 bytes of data. With
        // 0 there is no overflow field at all, and 1 or 2 could not hold one.
        const std::int64_t udhdl = r.integer(5);
        if (udhdl != 0) {
            if (udhdl < 3)
                Ivra::ByteReader::corrupt();
            userDataOverflow = int(r.integer(3));
            userDataLength = int(udhdl - 3);
            userDataPosition = r.position();
            // The checked reader throws when the area runs past the header, which makes the whole
            // header invalid.
            r.skip(std::size_t(userDataLength));
        }
        const std::int64_t xhdl = r.integer(5);
        if (xhdl != 0) {
            if (nitf21) {
                if (xhdl < 3)
                    Ivra::ByteReader::corrupt();
                extendedDataOverflow = int(r.integer(3));
                extendedDataLength = int(xhdl - 3);
            } else {
                // The full length is kept as data here; readRPFLocations deals with an overflow
                // field that may stand at its start.
                extendedDataLength = int(xhdl);
            }
            extendedDataPosition = r.position();
            r.skip(std::size_t(extendedDataLength));
        }
    }
    // The search for RPFHDR needs the area positions set above, and loadVQTables needs the
    // locations that this call fills. valid comes last, after every step that can throw.
    readRPFLocations(source);
    loadVQTables(source);
    valid = true;
}

void NITFFileHeader::addMetadata(bool nitf21, std::size_t shift)
{
    const unsigned char* h = headerBytes.data();
    const std::size_t n = headerBytes.size();
    if (nitf21) {
        for (const FieldDef& f : kFields21)
            nitf::addFieldToList(metadata, h, n, f.offset, f.width, f.key);
        if (n >= 300) {
            char text[16];
            // The values 0, 128 and 255 give "  0,128,255". Setting the entry here keeps the list
            // in header order, between the two tables.
            std::snprintf(text, sizeof text, "%3u,%3u,%3u", unsigned(h[297]), unsigned(h[298]), unsigned(h[299]));
            const std::string value(text);
            nitf::setNameValue(metadata, "NITF_FBKGC", &value);
        }
        for (const FieldDef& f : kFields21Tail)
            nitf::addFieldToList(metadata, h, n, f.offset, f.width, f.key);
        return;
    }
    for (const FieldDef& f : kFields20Head)
        nitf::addFieldToList(metadata, h, n, f.offset, f.width, f.key);
    if (shift)
        nitf::addFieldToList(metadata, h, n, 286, 40, "NITF_FSDEVT");
    // With a shift of 40, NITF_FSCOP is read at 326 instead of 286.
    for (const FieldDef& f : kFields20Tail)
        nitf::addFieldToList(metadata, h, n, f.offset + shift, f.width, f.key);
}

void NITFFileHeader::readRPFLocations(Ivra::ByteSource& source)
{
    // RPFHDR in the user-defined header data, else in the extended header data (of a NITF 2.0
    // file either right after XHDL or after a 3-digit overflow field).
    std::size_t length = 0;
    const unsigned char* rpf =
        nitfFindTRE(userDefinedData(), std::size_t(std::max(userDataLength, 0)), "RPFHDR", &length);
    const std::size_t extended = std::size_t(std::max(extendedDataLength, 0));
    if (!rpf)
        rpf = nitfFindTRE(extendedData(), extended, "RPFHDR", &length);
    if (!rpf && isNITF20() && extended > 3 && std::isdigit(extendedData()[0]) && std::isdigit(extendedData()[1]) &&
        std::isdigit(extendedData()[2]))
        rpf = nitfFindTRE(extendedData() + 3, extended - 3, "RPFHDR", &length);
    // The section offset is the 4-byte number at 44, so the record needs 44 + 4 = 48 bytes.
    if (!rpf || length < 48)
        return;
    Ivra::ByteReader r(rpf, length, Ivra::ByteReader::kBigEndian);
    r.skip(44);
    const std::uint32_t sectionOffset = r.u32();
    if (sectionOffset == 0)
        return;
    std::vector<unsigned char> bytes;
    // Widened to 64 bits before the addition, so an offset near the 32-bit limit cannot wrap.
    if (!nitfReadExact(source, std::uint64_t(sectionOffset) + 6, 2, bytes))
        return;
    const std::uint16_t count = std::uint16_t((bytes[0] << 8) | bytes[1]);
    // A table cut short by the end of the file keeps the records it holds.
    const std::uint64_t recordsAt = std::uint64_t(sectionOffset) + 14;
    // With a count of 10 and 75 bytes left, 7 whole records are kept. The comparison keeps the
    // subtraction from wrapping when the table would start past the end of the file.
    const std::uint64_t available = fileSize > recordsAt ? (fileSize - recordsAt) / 10 : 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(count, available));
    if (!nitfReadExact(source, recordsAt, n * 10, bytes))
        return;
    Ivra::ByteReader records(bytes.data(), bytes.size(), Ivra::ByteReader::kBigEndian);
    rpfLocations.resize(n);
    // A record is 2 + 4 + 4 = 10 bytes, big-endian, which is the 10 used in the sizes above.
    for (NITFRPFLocation& l : rpfLocations) {
        l.id = records.u16();
        l.length = records.u32();
        l.offset = records.u32();
    }
}

void NITFFileHeader::loadVQTables(Ivra::ByteSource& source)
{
    if (hasVQTables())
        return;
    // Relies on rpfLocations, so readRPFLocations must have run. An offset of 0 or of all one bits
    // is treated as no section.
    const NITFRPFLocation* compression = findLocation(132);
    if (!compression || compression->offset == 0 || compression->offset == 0xFFFFFFFFu)
        return;
    // Filled locally and moved into the member at the end, so vqTables receives all four tables or
    // stays as it was.
    std::vector<unsigned char> tables(4 * kVQTableBytes, 0);
    std::vector<unsigned char> bytes;
    for (int t = 0; t < 4; ++t) {
        // The table entries are 14 bytes apart, at 16, 30, 44 and 58 from the section start.
        if (!nitfReadExact(source, std::uint64_t(compression->offset) + 16 + 14 * std::uint64_t(t), 4, bytes))
            return;
        // Big-endian offset, counted from compression->offset and not from the file's start. It is
        // decoded before the next read reuses bytes.
        const std::uint32_t relative = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                       (std::uint32_t(bytes[2]) << 8) | bytes[3];
        if (!nitfReadExact(source, std::uint64_t(compression->offset) + relative, kVQTableBytes, bytes))
            return; // tables stay absent: the VQ reader refuses such images
        std::memcpy(tables.data() + std::size_t(t) * kVQTableBytes, bytes.data(), kVQTableBytes);
    }
    vqTables = std::move(tables);
}
