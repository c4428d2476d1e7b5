#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geoimagery/nitf/NITFFields.h"

namespace Ivra {
class ByteSource;
}

class NITFImageHeader;
class NITFText;

// Offsets and lengths are 64-bit: a data length field has 10 digits (12 for the file length).
constexpr std::uint64_t kNITFNoOffset = ~std::uint64_t(0);

// One entry of the segment table.
struct NITFSegmentInfo {
    enum Type {
        kNone = 0,
        kImage = 1,
        kGraphic = 2,
        kSymbol = 3,
        kText = 4,
        kLabel = 5,
        kDataExtension = 6,
        kReservedExtension = 7
    };

    NITFSegmentInfo();
    ~NITFSegmentInfo();
    NITFSegmentInfo(NITFSegmentInfo&&) noexcept;
    NITFSegmentInfo& operator=(NITFSegmentInfo&&) noexcept;

    int type = kNone;
    std::uint64_t headerOffset = kNITFNoOffset;
    std::uint64_t headerLength = 0;
    std::uint64_t dataOffset = kNITFNoOffset; // headerOffset + headerLength
    std::uint64_t dataLength = 0;
    // The parsed subheader of an image or text segment (at most one of them), owned.
    std::unique_ptr<NITFImageHeader> image;
    std::unique_ptr<NITFText> text;
};

// One record of the component location table of a raster product file header (RPFHDR).
struct NITFRPFLocation {
    std::uint16_t id = 0;
    std::uint32_t offset = 0xFFFFFFFFu;
    std::uint32_t length = 0;
};

// The file header of a NITF 2.0 or 2.1 file: version, metadata list, segment table, the
// user-defined and extended header data, and for raster product files the component locations
// and the four vector-quantisation lookup tables. Every field is read from the header bytes
// through the checked field reader; a header whose lengths or counts run past the header or the
// file is invalid.
class NITFFileHeader {
public:
    static constexpr std::size_t kVQTableBytes = 4096 * 4;

    explicit NITFFileHeader(Ivra::ByteSource& source);
    ~NITFFileHeader();
    NITFFileHeader(const NITFFileHeader&) = delete;
    NITFFileHeader& operator=(const NITFFileHeader&) = delete;

    bool isValid() const noexcept { return valid; }
    bool isNITF21() const noexcept;
    bool isNITF20() const noexcept;
    int countSegments(int type) const noexcept;

    // The user-defined and extended header data areas (empty when absent).
    const unsigned char* userDefinedData() const noexcept;
    const unsigned char* extendedData() const noexcept;
    // The first location with that id, or null.
    const NITFRPFLocation* findLocation(std::uint16_t id) const noexcept;
    bool hasVQTables() const noexcept { return vqTables.size() == 4 * kVQTableBytes; }
    // Table t (0 .. 3): 4096 entries of four 8-bit pixel values in file order.
    const unsigned char* vqTable(int t) const noexcept { return vqTables.data() + std::size_t(t) * kVQTableBytes; }

    bool valid = false;
    std::string version; // the first 9 bytes, e.g. "NITF02.10"
    std::vector<NITFSegmentInfo> segments;
    std::vector<unsigned char> headerBytes; // HL bytes
    std::uint64_t fileSize = 0;
    int userDataLength = 0; // UDHDL - 3
    int userDataOverflow = 0; // UDHOFL
    std::size_t userDataPosition = 0;
    int extendedDataLength = 0; // XHDL - 3 (2.1), XHDL (2.0)
    int extendedDataOverflow = 0; // XHDLOFL (2.1)
    std::size_t extendedDataPosition = 0;
    std::vector<unsigned char> vqTables; // 4 x 16384 bytes, or empty
    std::vector<NITFRPFLocation> rpfLocations;
    NITFMetadataList metadata;

private:
    void parse(Ivra::ByteSource& source);
    void addMetadata(bool nitf21, std::size_t shift);
    void readRPFLocations(Ivra::ByteSource& source);
    void loadVQTables(Ivra::ByteSource& source);
};

// Reads n bytes at offset into out; false (out cleared) unless all of them arrived.
bool nitfReadExact(Ivra::ByteSource& source, std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out);
