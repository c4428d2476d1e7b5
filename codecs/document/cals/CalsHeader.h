#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The 2048-byte header of a CALS raster file: eleven 128-byte text records ("keyword: value",
// blank-padded, no terminator) followed by five all-blank records. The block is exactly what the
// writer puts at the start of a file and what the reader fills from one.
class CalsHeader {
public:
    static constexpr std::size_t kBlockSize = 2048;
    static constexpr std::size_t kRecordSize = 128;

    // Records in file order.
    enum Record : int {
        kSourceDocument, // srcdocid:
        kDestinationDocument, // dstdocid:
        kTextFile, // txtfilid:
        kFigure, // figid:
        kSourceGraphic, // srcgph:
        kDocumentClass, // doccls:
        kRasterType, // rtype:
        kOrientation, // rorient:
        kPelCount, // rpelcnt:
        kDensity, // rdensty:
        kNotes, // notes:
        kRecordCount
    };

    // The largest count and density the header's digit fields hold.
    static constexpr std::int32_t kMaxPelCount = 999999;
    static constexpr std::int32_t kMaxDensity = 9999;
    static constexpr std::int32_t kDefaultDensity = 300;

    // Every record at its default: the texts NONE, raster type 1, orientation 000, 270, pel count
    // 000001, 000001 and density 0300.
    CalsHeader();

    static const char* keyword(Record record) noexcept;
    // The seven free-text records (not rtype, rorient, rpelcnt, rdensty).
    static bool isTextRecord(Record record) noexcept;
    // The record whose keyword is exactly name (colon included), or kRecordCount.
    static Record recordNamed(std::string_view name) noexcept;
    // The text record of that keyword, or kRecordCount for another name.
    static Record textRecordNamed(std::string_view name) noexcept;

    // Text records only (others are left alone): "keyword value", cut to 127 bytes (never inside
    // a UTF-8 sequence), control characters written as blanks, blank-padded to the record's end.
    void setText(Record record, std::string_view value);
    void setOrientation(std::int32_t a, std::int32_t b);
    void setPelCount(std::int32_t pixelsPerLine, std::int32_t lines);
    void setDensity(std::int32_t density);

    // The value of a record: after its first ':', leading and trailing blanks dropped; empty for a
    // record without ':'.
    std::string text(Record record) const;
    // Numbers of a record: the first after its ':', the second after its first ','. Digits that
    // are not there read as 0; values beyond 32 bits saturate.
    void orientation(std::int32_t& a, std::int32_t& b) const;
    void pelCount(std::int32_t& pixelsPerLine, std::int32_t& lines) const;
    std::int32_t density() const;
    std::int32_t rasterType() const;

    unsigned char* block() noexcept { return mBlock; }
    const unsigned char* block() const noexcept { return mBlock; }
    const unsigned char* record(Record record) const noexcept { return mBlock + std::size_t(record) * kRecordSize; }

private:
    void writeRecord(Record record, std::string_view value);
    void numbers(Record record, std::int32_t& first, std::int32_t& second) const;

    unsigned char mBlock[kBlockSize];
};

// The decimal text of value, left-padded with '0' to width and then cut to its first width
// characters (1234567 in 6 digits is 123456).
std::string zeroPadNumber(std::int64_t value, int width);

// The text NONE followed by 124 blanks: the default of every text property.
void noneValue(unsigned char out[CalsHeader::kRecordSize]);

// The decimal number at text[from ..): leading blanks skipped, an optional sign, digits up to
// the first non-digit, never past size; 0 without digits; saturates at the 32-bit limits.
std::int32_t parseRecordNumber(const unsigned char* text, std::size_t size, std::size_t from) noexcept;

// The answer of identification for the first bytes of a file (fewer than a header allowed):
// 0 raster type 1, 1 another raster type, 2 not a CALS header.
std::int32_t identifyCalsHeader(const unsigned char* bytes, std::size_t size) noexcept;
