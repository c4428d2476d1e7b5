#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class InternalFormatStreamIo;

// An angle of a DTED header: degrees, minutes, seconds and the hemisphere letter's code
// (1 W, 2 E, 3 N, 4 S, 0 any other).
struct DtedAngle {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0.0;
    int hemisphere = 0;

    // Negative west and south.
    double arcSeconds() const;
};

// A YYMM date; the day stays -1.
struct DtedDate {
    int year = -1;
    int month = -1;
    int day = -1;
};

// Widths 7 (DDMMSSH), 8 (DDDMMSSH), 9 (DDMMSS.SH) and 10 (DDDMMSS.SH); any other width leaves
// out unchanged and answers false. Numbers are read without regard to the locale.
bool parseDtedAngle(const char* text, int width, DtedAngle& out);
bool parseDtedDate(const char* text, int width, DtedDate& out);
// Digits, white space, at most one point and a sign only in front; at least one digit.
bool isDtedNumeric(const char* text, int width);
// The integer at the start of a field (leading blanks and a sign allowed), 0 when none.
int dtedInteger(const char* text, int width);

// The user header label, data set identification and accuracy records.
struct DtedHeader {
    // UHL
    DtedAngle uhlLongitude, uhlLatitude;
    double uhlLongitudeInterval = 0.0; // arc-seconds
    double uhlLatitudeInterval = 0.0;
    int uhlVerticalAccuracy = 0;
    std::string uhlSecurityCode;
    int uhlLongitudeLines = 0;
    int uhlLatitudePoints = 0;
    std::string uhlMultipleAccuracy;

    // DSI
    std::string securityClassification;
    std::string seriesDesignator;
    std::string dataEdition;
    std::string matchMergeVersion;
    DtedDate maintenanceDate, matchMergeDate;
    std::string maintenanceDescription;
    std::string producerCode;
    std::string productSpecification;
    std::string productSpecificationAmendment;
    std::string productSpecificationChange;
    DtedDate productSpecificationDate;
    std::string verticalDatum;
    std::string horizontalDatum;
    DtedDate compilationDate;
    DtedAngle originLatitude, originLongitude;
    DtedAngle southWestLatitude, southWestLongitude;
    DtedAngle northWestLatitude, northWestLongitude;
    DtedAngle northEastLatitude, northEastLongitude;
    DtedAngle southEastLatitude, southEastLongitude;
    double orientation = 0.0; // arc-seconds
    double xInterval = 0.0; // arc-seconds between profiles
    double yInterval = 0.0; // arc-seconds along a profile
    int pointsPerProfile = 0;
    int profileCount = 0;
    int partialCellIndicator = 0;

    // ACC
    int absoluteHorizontalAccuracy = 0;
    int absoluteVerticalAccuracy = 0;
    int relativeHorizontalAccuracy = 0;
    int relativeVerticalAccuracy = 0;
    bool hasAbsoluteHorizontalAccuracy = false;
    bool hasAbsoluteVerticalAccuracy = false;
    bool hasRelativeHorizontalAccuracy = false;
    bool hasRelativeVerticalAccuracy = false;
    int accuracyOutlineCount = 0;

    // Derived
    double originX = 0.0; // arc-seconds
    double originY = 0.0;
    bool completeCell = false;
    bool multipleAccuracy = false;
};

// What the header reader found.
enum class DtedHeaderStatus {
    kOk,
    kNotDted, // a label or record tag is missing, or the file ends inside the header
    kBadSizes, // DTED records whose profile count or length is not a positive number
    kNoRecords, // a valid header followed by no whole data record
};

// Reads the optional VOL/HDR labels, the UHL, DSI and ACC from the stream's current position.
// dataOffset: where the first data record starts.
DtedHeaderStatus readDtedHeader(Ivra::SeekableDataStreamInterface& stream, DtedHeader& header,
                                std::int64_t& dataOffset);

// Whole data records stored from dataOffset to the end of the stream (the position is left
// anywhere).
std::int64_t dtedStoredRecords(Ivra::SeekableDataStreamInterface& stream, const DtedHeader& header,
                               std::int64_t dataOffset);

// The largest profile count and length accepted (the fields are four digits wide).
inline constexpr int kDtedMaxCount = 9999;
// Elevation of a void post.
inline constexpr std::int16_t kDtedVoid = -32767;

// Elevation of a stored sign-magnitude sample (bit 15 the sign, bits 0..14 the magnitude).
inline std::int16_t dtedElevation(std::uint8_t high, std::uint8_t low)
{
    const int magnitude = ((high & 0x7F) << 8) | low;
    return std::int16_t((high & 0x80) ? -magnitude : magnitude);
}

// One data record: a longitude line, elevations south to north.
struct DtedProfile {
    enum Status { kLoaded, kShort, kBadChecksum, kAbsent };
    Status status = kShort;
    std::uint32_t blockCount = 0;
    std::uint16_t longitudeCount = 0;
    std::uint16_t latitudeCount = 0;
    std::vector<std::int16_t> elevations;

    // Element i, or the void value outside the elevations.
    std::int16_t elevation(std::int64_t i) const
    {
        return i >= 0 && i < std::int64_t(elevations.size()) ? elevations[std::size_t(i)] : kDtedVoid;
    }
};

// A DTED file opened for reading: its header and random access to its data records.
class DtedDataSet {
public:
    // Opens the file; a file that cannot be opened throws the stream's exception.
    explicit DtedDataSet(const Ivra::FileSpecifier& file);
    ~DtedDataSet();
    DtedDataSet(const DtedDataSet&) = delete;
    DtedDataSet& operator=(const DtedDataSet&) = delete;

    bool isValid() const { return mStatus == DtedHeaderStatus::kOk; }
    DtedHeaderStatus status() const { return mStatus; }
    const DtedHeader& header() const { return mHeader; }

    // Points per profile and number of profiles; both -1 when invalid.
    void extent(std::int32_t& height, std::int32_t& width) const;
    // The ground rectangle in arc-seconds, outer cell edges; all FLT_MAX when invalid.
    void bounds(double& x0, double& y0, double& x1, double& y1) const;

    // Reads profile i into out (elevations sized to the points per profile). A profile the file
    // holds no record for gives kAbsent, a record it does not hold whole kShort, both with every
    // elevation void; a checksum that does not match the record's bytes gives kBadChecksum with
    // the elevations as stored. False for an invalid set or an index outside 0 .. profiles - 1.
    bool readProfile(std::int32_t index, DtedProfile& out);

    // Whether the file holds a data record for profile i.
    bool holdsProfile(std::int32_t index) const
    {
        return index >= 0 && index < std::int32_t(mRecordOf.size()) && mRecordOf[std::size_t(index)] >= 0;
    }
    // Profiles the file holds no record for.
    std::int32_t missingProfiles() const { return mMissing; }

private:
    std::unique_ptr<InternalFormatStreamIo> mStream;
    DtedHeader mHeader;
    DtedHeaderStatus mStatus = DtedHeaderStatus::kNotDted;
    std::int64_t mDataOffset = 0;
    std::vector<unsigned char> mRecord;
    // The stored record of each profile, -1 for none.
    std::vector<std::int32_t> mRecordOf;
    std::int32_t mMissing = 0;

    // Places the stored records; false when the file holds none.
    bool mapRecords();
};
