#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ivra {
class SeekableDataStreamInterface;
}

// The keyword header of a USGS DOQ file: records of at most 80 characters, each opening with a
// keyword, from "BEGIN_USGS_DOQ_HEADER" to "END_USGS_HEADER". Reads never throw: a short read, a
// malformed record or a missing keyword answers false. Numbers are read whatever the locale.
class DoqHeaderReader {
public:
    // Keyword ids (the table order).
    enum Id : int {
        kBegin = 1,
        kEnd,
        kQuadrangleName,
        kQuadrant,
        kWestLongitude,
        kEastLongitude,
        kNorthLatitude,
        kSouthLatitude,
        kProductionDate,
        kRasterOrder,
        kBandOrganization,
        kBandContent,
        kBitsPerPixel,
        kSamplesAndLines,
        kHorizontalDatum,
        kHorizontalCoordinateSystem,
        kCoordinateZone,
        kHorizontalUnits,
        kHorizontalResolution,
        kSecondaryHorizontalDatum,
        kXyOrigin,
        kSecondaryXyOrigin,
        kNation,
        kState,
        kNwQuadCornerXy,
        kNeQuadCornerXy,
        kSeQuadCornerXy,
        kSwQuadCornerXy,
        kSecondaryNwQuadXy,
        kSecondaryNeQuadXy,
        kSecondarySeQuadXy,
        kSecondarySwQuadXy,
        kRmseXy,
        kImageSource,
        kSourceImageId,
        kSourceImageDate,
        kSourceDemDate,
        kAgency,
        kProducer,
        kProductionSystem,
        kCompression,
        kStandardVersion,
        kMetadataDate,
        kDataFileSize,
        kByteCount,
        kLeadingSpace = 47,
    };
    using Date = std::array<int, 3>;

    explicit DoqHeaderReader(Ivra::SeekableDataStreamInterface& stream) noexcept : mStream(stream) {}

    // The record at position: true with its text (at most 80 characters) and the position moved
    // past it; false, position unchanged, when there is none.
    bool readRecord(std::int64_t& position, std::string& text);
    // The id of the first table keyword that the text starts with; 47 for a text starting with a
    // space, 0 when none matches.
    static int keywordId(std::string_view text);
    // The next record from position with that keyword id; false at the end of the header.
    bool findKeyword(std::int64_t& position, int id, std::string& text);
    // Whether the header opens with BEGIN and names the raster order, bits per pixel and size
    // before its END; sets the header length.
    bool isValidHeader();
    // Position just past the END record (0 before a valid header was read).
    std::int64_t headerLength() const noexcept { return mHeaderLength; }
    // Where the image starts: BYTE_COUNT when it lies between the header's end and the file's
    // end, otherwise the header's end.
    std::int64_t dataOffset();

    // Typed readers, each from the start of the header.
    bool readInt(int id, int& value);
    bool readTwoInts(int id, int& first, int& second);
    bool readReal(int id, double& value);
    bool readTwoReals(int id, double& first, double& second);
    bool readDate(int id, Date& date);
    // Degrees, minutes, seconds.
    bool readAngle(int id, int& degrees, unsigned& minutes, double& seconds);
    bool readText(int id, std::string& value);
    // Records of that keyword.
    int count(int id);
    // The first n texts (dates) of the keyword's records in file order; true only when there are
    // exactly n. n below 1: whether n is 0.
    bool readTextList(int id, int n, std::vector<std::string>& values);
    bool readDateList(int id, int n, std::vector<Date>& values);
    // 1 black and white, 2 red, 4 green, 8 blue, over every BAND_CONTENT record.
    bool bandContent(int& flags);
    // 1 single file or pixel-interleaved, 2 by line, 3 band-sequential; false (0) otherwise.
    bool bandOrganization(int& code);

    // The value of a record: after the keyword and its spaces, up to the next space, or between
    // double quotation marks.
    static std::string extractText(std::string_view record);

private:
    Ivra::SeekableDataStreamInterface& mStream; // borrowed
    std::int64_t mHeaderLength = 0;
};
