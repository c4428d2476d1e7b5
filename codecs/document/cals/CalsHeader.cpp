/*
 * Keeps a CALS header as one block of fixed-size text records, writing values into it and parsing
 * them back. The setters end in writeRecord, which rebuilds a whole record from its keyword, with
 * zeroPadNumber forming the numeric fields. The getters parse the block on each call and cache
 * nothing, so bytes loaded through block() are read just like those built here. identifyCalsHeader
 * needs no object and works on the raw first bytes of a file.
 */
#include "codecs/document/cals/CalsHeader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "codecs/framework/contracts/CodecAnswers.h"

namespace {

// Indexed by CalsHeader::Record, so the order must stay that of the enum.
constexpr const char* kKeywords[CalsHeader::kRecordCount] = {
    "srcdocid:", "dstdocid:", "txtfilid:", "figid:",   "srcgph:", "doccls:",
    "rtype:",    "rorient:",  "rpelcnt:",  "rdensty:", "notes:",
};

constexpr unsigned char kBlank = 0x20;

bool startsWith(const unsigned char* record, const char* keyword)
{
    // No length is checked here; the caller must make sure the record holds at least as many bytes
    // as the keyword.
    return std::memcmp(record, keyword, std::strlen(keyword)) == 0;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string zeroPadNumber(std::int64_t value, int width)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string text(digits, result.ptr);
    if (width < 0)
        width = 0;
    if (text.size() < std::size_t(width))
        text.insert(0, std::size_t(width) - text.size(), '0');
    // After the padding the text is at least width long, so this only ever shortens it. 300 in
    // width 4 becomes 0300 and is left whole.
    text.resize(std::size_t(width));
    return text;
}

void noneValue(unsigned char out[CalsHeader::kRecordSize])
{
    std::memset(out, kBlank, CalsHeader::kRecordSize);
    std::memcpy(out, "NONE", 4);
}

std::int32_t parseRecordNumber(const unsigned char* text, std::size_t size, std::size_t from) noexcept
{
    std::size_t i = from;
    while (i < size && text[i] == kBlank)
        ++i;
    bool negative = false;
    if (i < size && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // One above the largest 32-bit value, so that -2147483648 can still be reached. Clamping at
    // each digit keeps the 64-bit value from overflowing however many digits follow.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < size && isDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    if (negative)
        return std::int32_t(-value);
    return std::int32_t(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t identifyCalsHeader(const unsigned char* bytes, std::size_t size) noexcept
{
    constexpr std::size_t kRecord = CalsHeader::kRecordSize;
    if (size < kRecord)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // Either marker is enough: srcdocid: in the first record or dstdocid: in the second.
    if (!startsWith(bytes, "srcdocid:") && (size < 2 * kRecord || !startsWith(bytes + kRecord, "dstdocid:")))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // The raster type is record 6, at byte 768, so at least 896 bytes are needed to recognise a
    // header.
    const std::size_t typeAt = std::size_t(CalsHeader::kRasterType) * kRecord;
    if (size < typeAt + kRecord || !startsWith(bytes + typeAt, "rtype:"))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // Parsing starts at 6, just past the six characters of "rtype:".
    return parseRecordNumber(bytes + typeAt, kRecord, 6) == 1 ? Ivra::IdentifyAnswer::kReadable
                                                              : Ivra::IdentifyAnswer::kUnsupportedVariant;
}

CalsHeader::CalsHeader()
{
    // Blanks the whole block, including the five records after the notes, which no setter touches.
    std::memset(mBlock, kBlank, sizeof mBlock);
    for (int r = 0; r < kRecordCount; ++r)
        if (isTextRecord(Record(r)))
            setText(Record(r), "NONE");
    writeRecord(kRasterType, "1");
    setOrientation(0, 270);
    setPelCount(1, 1);
    setDensity(kDefaultDensity);
}

const char* CalsHeader::keyword(Record record) noexcept
{
    return record >= 0 && record < kRecordCount ? kKeywords[record] : "";
}

bool CalsHeader::isTextRecord(Record record) noexcept
{
    return (record >= kSourceDocument && record <= kDocumentClass) || record == kNotes;
}

CalsHeader::Record CalsHeader::recordNamed(std::string_view name) noexcept
{
    for (int r = 0; r < kRecordCount; ++r)
        if (name == kKeywords[r])
            return Record(r);
    return kRecordCount;
}

CalsHeader::Record CalsHeader::textRecordNamed(std::string_view name) noexcept
{
    const Record r = recordNamed(name);
    // An unknown name arrives as kRecordCount, which is not a text record, so it gives the same
    // answer as a numeric record's name.
    return isTextRecord(r) ? r : kRecordCount;
}

void CalsHeader::writeRecord(Record record, std::string_view value)
{
    // The record is not range-checked here. Callers pass a fixed record or one that isTextRecord
    // has accepted.
    unsigned char* out = mBlock + std::size_t(record) * kRecordSize;
    std::memset(out, kBlank, kRecordSize);
    std::string text = std::string(kKeywords[record]) + ' ';
    // The value ends at its first zero byte; without one, find returns npos and substr takes it
    // all.
    text.append(value.substr(0, value.find('\0')));
    // Keyword, blank and value fill at most 127 bytes, so a record ends in a blank; a cut never
    // splits a UTF-8 sequence.
    if (text.size() > kRecordSize - 1) {
        std::size_t cut = kRecordSize - 1;
        // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
        // moves back, so a two-byte character at 126 and 127 is dropped whole and the cut becomes
        // 126.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text intact.
        out[i] = c < 0x20 || c == 0x7F ? kBlank : c;
    }
}

void CalsHeader::setText(Record record, std::string_view value)
{
    if (isTextRecord(record))
        writeRecord(record, value);
}

void CalsHeader::setOrientation(std::int32_t a, std::int32_t b)
{
    writeRecord(kOrientation, zeroPadNumber(a, 3) + ", " + zeroPadNumber(b, 3));
}

void CalsHeader::setPelCount(std::int32_t pixelsPerLine, std::int32_t lines)
{
    writeRecord(kPelCount, zeroPadNumber(pixelsPerLine, 6) + ", " + zeroPadNumber(lines, 6));
}

void CalsHeader::setDensity(std::int32_t density) { writeRecord(kDensity, zeroPadNumber(density, 4)); }

std::string CalsHeader::text(Record record) const
{
    if (record < 0 || record >= kRecordCount)
        return {};
    const unsigned char* r = this->record(record);
    // The first colon ends the keyword, so later colons remain part of the value.
    const unsigned char* colon = static_cast<const unsigned char*>(std::memchr(r, ':', kRecordSize));
    if (!colon)
        return {};
    std::size_t begin = std::size_t(colon - r) + 1;
    std::size_t end = kRecordSize;
    // In a value of blanks only, begin runs up to end, the second loop does nothing and the result
    // is empty.
    while (begin < end && r[begin] == kBlank)
        ++begin;
    while (end > begin && r[end - 1] == kBlank)
        --end;
    return std::string(reinterpret_cast<const char*>(r + begin), end - begin);
}

void CalsHeader::numbers(Record record, std::int32_t& first, std::int32_t& second) const
{
    const unsigned char* r = this->record(record);
    const void* colon = std::memchr(r, ':', kRecordSize);
    // The second number is found by its comma, not by a column: "rorient: 000, 270" gives 0 and
    // 270. A record without a comma, such as the density, gives 0 as its second number.
    const void* comma = std::memchr(r, ',', kRecordSize);
    first =
        colon ? parseRecordNumber(r, kRecordSize, std::size_t(static_cast<const unsigned char*>(colon) - r) + 1) : 0;
    second =
        comma ? parseRecordNumber(r, kRecordSize, std::size_t(static_cast<const unsigned char*>(comma) - r) + 1) : 0;
}

void CalsHeader::orientation(std::int32_t& a, std::int32_t& b) const { numbers(kOrientation, a, b); }

void CalsHeader::pelCount(std::int32_t& pixelsPerLine, std::int32_t& lines) const
{
    numbers(kPelCount, pixelsPerLine, lines);
}

std::int32_t CalsHeader::density() const
{
    std::int32_t d = 0, unused = 0;
    numbers(kDensity, d, unused);
    return d;
}

std::int32_t CalsHeader::rasterType() const
{
    std::int32_t t = 0, unused = 0;
    numbers(kRasterType, t, unused);
    return t;
}
