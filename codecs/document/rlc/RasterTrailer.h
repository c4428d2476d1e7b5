#pragma once
// The trailer that ends RLC and IG4 files, and the records its entries point to. Every field of
// the trailer and its records is little-endian (doubles as IEEE 754 binary64); only the two
// leading size fields of a file and the RLC run data are big-endian. Records are read through a
// ByteSource, so an offset or length that does not fit the file gives no record instead of bytes
// from elsewhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "core/base/Geometry.h"

// The format code at trailer offset 26.
namespace RasterFormatCode {
inline constexpr std::int16_t kRlc = 2;
inline constexpr std::int16_t kIg4 = 5;
} // namespace RasterFormatCode

// Entry types; readers pass over every other type.
namespace RasterEntryType {
inline constexpr std::int16_t kCodedDataEnd = 1; // the length field holds the end of the coded data
inline constexpr std::int16_t kImage = 2; // RasterImageRecord
inline constexpr std::int16_t kStripTable = 3; // RasterStripTable
inline constexpr std::int16_t kReference = 4; // RasterReferenceRecord
inline constexpr std::int16_t kEdits = 5; // a block of raster-edit records
} // namespace RasterEntryType

struct RasterTrailerEntry {
    std::int16_t type = 0;
    std::int16_t recordCount = 0;
    std::uint32_t offset = 0; // from the start of the file
    std::uint32_t length = 0;
};

struct RasterTrailer {
    static constexpr std::int64_t kBytes = 344;
    static constexpr int kMaxEntries = 20;

    std::int16_t formatCode = 0;
    std::int16_t declaredCount = 0; // as stored; entries holds at most kMaxEntries of them
    std::vector<RasterTrailerEntry> entries;

    // The trailer in the last 344 bytes of the source, when it carries the signature and the
    // format code; none otherwise (files of 344 bytes or less have none). A count of 0 or less
    // gives no entries, a count above 20 the 20 of the table.
    static std::optional<RasterTrailer> find(Ivra::ByteSource& source, std::int16_t formatCode);
};

// The image of this file (entry type 2), 208 bytes.
struct RasterImageRecord {
    static constexpr std::size_t kBytes = 208;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    double x = 0, y = 0, pixelSize = 0, density = 0, rotationDegrees = 0;
    std::int16_t quarterTurns = 0;
    std::int16_t foreground = 0;

    static std::optional<RasterImageRecord> read(Ivra::ByteSource& source, std::uint32_t offset);
};

// An image in another file (entry type 4), 200 bytes.
struct RasterReferenceRecord {
    static constexpr std::size_t kBytes = 200;
    static constexpr std::size_t kNameBytes = 144;
    double x = 0, y = 0, pixelSize = 0, density = 0, rotationDegrees = 0;
    std::int16_t quarterTurns = 0;
    std::int16_t foreground = 0;
    // The bytes before the terminating zero; a field without one gives no record.
    std::string fileName;

    static std::optional<RasterReferenceRecord> read(Ivra::ByteSource& source, std::uint32_t offset);
};

// Where the coded strips of an IG4 file start (entry type 3), 1032 bytes.
struct RasterStripTable {
    static constexpr std::size_t kBytes = 1032;
    static constexpr int kMaxStrips = 256;
    std::int16_t stripCount = 0; // as stored
    std::int16_t rowsPerStrip = 0;
    // The first stripCount offsets when the count is 1 to 256; empty otherwise.
    std::vector<std::uint32_t> offsets;

    static std::optional<RasterStripTable> read(Ivra::ByteSource& source, std::uint32_t offset);
};

// Edit shapes of a raster-edit record.
namespace RasterEditShape {
inline constexpr int kRectangle = 0;
inline constexpr int kPolygon = 1;
inline constexpr int kCircle = 2;
inline constexpr int kDonut = 3;
inline constexpr int kArc = 4;
} // namespace RasterEditShape

// One raster edit (a 168-byte record of a type-5 block). values are the record's twenty doubles
// from offset 8: a rectangle's four values, a polygon's points as x, y pairs, or a centre point
// (values 0 and 1) followed by one (circle), two (donut) or four (arc) values.
struct RasterEdit {
    static constexpr std::size_t kBytes = 168;
    static constexpr int kMaxPolygonPoints = 10;
    int shape = 0;
    bool flag = false; // mode 4
    int pointCount = 0; // polygons: 1 to 10
    std::array<double, 20> values{};

    Ivra::Vector2d point(int j) const { return {values[std::size_t(2 * j)], values[std::size_t(2 * j + 1)]}; }
};

// The edits of a type-5 entry, none when the block does not lie whole in the file. Records with
// a mode other than 0 and 4, a shape outside 0 to 4, or a polygon of fewer than 1 or more than 10
// points are passed over; a block shorter than its record count holds is cut to its whole
// records.
std::optional<std::vector<RasterEdit>> readRasterEdits(Ivra::ByteSource& source, const RasterTrailerEntry& entry);
