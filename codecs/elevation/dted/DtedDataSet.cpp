/*
 * Reads DTED elevation files: the header records first, then elevation profiles one at a time on
 * request. The DtedDataSet constructor opens the stream, has readDtedHeader fill the header and
 * find where the data starts, sizes the record buffer, and lets mapRecords work out which stored
 * record holds which profile. readProfile then uses that map to seek to a record, decode it and
 * verify its checksum. Those steps depend on one another in that order, and a failure in any of
 * them drops the stream. The stream position and the record buffer are shared by all reads on one
 * object, so calls to readProfile must not overlap.
 */
#include "codecs/elevation/dted/DtedDataSet.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstring>

#include "codecs/framework/streams/FormatStreamIo.h"

namespace {

constexpr int kLabelBytes = 80;
// The DSI and ACC records are read into one buffer of kAccBytes, so that must stay the larger of
// the two sizes.
constexpr int kDsiBytes = 648;
constexpr int kAccBytes = 2700;
// Sentinel, block count, longitude and latitude counts before the elevations; checksum after.
constexpr int kRecordHead = 8;
// With two bytes per elevation, a profile of 1201 points takes 8 + 2402 + 4 = 2414 bytes.
constexpr int kRecordTail = 4;

// NUL counts as blank, so fields padded with zero bytes are trimmed like those padded with spaces.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

bool tagIs(const unsigned char* record, const char* tag)
{
    // Only the record's side is upper-cased, so the tag passed in must already be in capitals.
    for (int i = 0; i < 3; ++i)
        if (std::toupper(record[i]) != tag[i])
            return false;
    return true;
}

// Reads exactly n bytes; false when the stream ends first.
bool readExactly(Ivra::SeekableDataStreamInterface& stream, unsigned char* out, int n)
{
    // A single read may deliver fewer bytes than asked for, so the loop continues from where the
    // last one stopped. After a failure the buffer holds whatever had arrived.
    int got = 0;
    while (got < n) {
        int part = 0;
        stream.read(n - got, out + got, part);
        if (part <= 0)
            return false;
        got += part;
    }
    return true;
}

// The field's text with its trailing blanks removed.
std::string fieldText(const unsigned char* record, int position, int width)
{
    const char* p = reinterpret_cast<const char*>(record) + position;
    // Leading blanks are kept, and a field of nothing but blanks becomes an empty string.
    int n = width;
    while (n > 0 && isBlank(p[n - 1]))
        --n;
    return std::string(p, std::size_t(n));
}

// Blanks and a plus sign are skipped by hand because from_chars accepts neither. Text that is not
// a number leaves the result at 0.0.
double fieldReal(const char* text, int width)
{
    int i = 0;
    while (i < width && isBlank(text[i]))
        ++i;
    if (i < width && text[i] == '+')
        ++i;
    double value = 0.0;
    std::from_chars(text + i, text + width, value);
    return value;
}

// The field holds a whole number of tenths: "0030" gives 3.0.
double tenths(const unsigned char* record, int position)
{
    return dtedInteger(reinterpret_cast<const char*>(record) + position, 4) / 10.0;
}

// Codes 1 and 4, west and south, are the ones DtedAngle::arcSeconds negates. An unknown letter
// gives 0, which leaves the angle positive.
int hemisphereCode(char c)
{
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'W': return 1;
    case 'E': return 2;
    case 'N': return 3;
    case 'S': return 4;
    default: return 0;
    }
}

void angleAt(const unsigned char* record, int position, int width, DtedAngle& out)
{
    // The result can be ignored because the callers here pass widths of 7 to 10, all of which the
    // parser accepts.
    parseDtedAngle(reinterpret_cast<const char*>(record) + position, width, out);
}

void dateAt(const unsigned char* record, int position, DtedDate& out)
{
    parseDtedDate(reinterpret_cast<const char*>(record) + position, 4, out);
}

// Nothing here can fail: a number that cannot be read becomes 0. The grid itself is laid out from
// the DSI counts and intervals, not from these.
void parseUhl(const unsigned char* r, DtedHeader& h)
{
    const char* t = reinterpret_cast<const char*>(r);
    angleAt(r, 4, 8, h.uhlLongitude);
    angleAt(r, 12, 8, h.uhlLatitude);
    h.uhlLongitudeInterval = tenths(r, 20);
    h.uhlLatitudeInterval = tenths(r, 24);
    h.uhlVerticalAccuracy = dtedInteger(t + 28, 4);
    h.uhlSecurityCode = fieldText(r, 32, 3);
    h.uhlLongitudeLines = dtedInteger(t + 47, 4);
    h.uhlLatitudePoints = dtedInteger(t + 51, 4);
    h.uhlMultipleAccuracy = fieldText(r, 55, 1);
}

// False when the profile count or length is not a number in 1 .. kDtedMaxCount.
bool parseDsi(const unsigned char* r, DtedHeader& h)
{
    const char* t = reinterpret_cast<const char*>(r);
    h.securityClassification = fieldText(r, 3, 1);
    h.seriesDesignator = fieldText(r, 59, 5);
    h.dataEdition = fieldText(r, 87, 2);
    h.matchMergeVersion = fieldText(r, 89, 1);
    dateAt(r, 90, h.maintenanceDate);
    dateAt(r, 94, h.matchMergeDate);
    h.maintenanceDescription = fieldText(r, 98, 4);
    h.producerCode = fieldText(r, 102, 8);
    h.productSpecification = fieldText(r, 126, 9);
    h.productSpecificationAmendment = fieldText(r, 135, 1);
    h.productSpecificationChange = fieldText(r, 136, 1);
    dateAt(r, 137, h.productSpecificationDate);
    h.verticalDatum = fieldText(r, 141, 3);
    h.horizontalDatum = fieldText(r, 144, 5);
    dateAt(r, 159, h.compilationDate);
    angleAt(r, 185, 9, h.originLatitude);
    angleAt(r, 194, 10, h.originLongitude);
    angleAt(r, 204, 7, h.southWestLatitude);
    angleAt(r, 211, 8, h.southWestLongitude);
    angleAt(r, 219, 7, h.northWestLatitude);
    angleAt(r, 226, 8, h.northWestLongitude);
    angleAt(r, 234, 7, h.northEastLatitude);
    angleAt(r, 241, 8, h.northEastLongitude);
    angleAt(r, 249, 7, h.southEastLatitude);
    angleAt(r, 256, 8, h.southEastLongitude);
    // Degrees, minutes and seconds are combined into arc seconds: "0013012.5" is 1 degree, 30
    // minutes and 12.5 seconds, or 3600 + 1800 + 12.5 = 5412.5.
    h.orientation = dtedInteger(t + 264, 3) * 3600.0 + dtedInteger(t + 267, 2) * 60.0 + fieldReal(t + 269, 4);
    // The latitude interval (along a profile) comes before the longitude interval (between
    // profiles) here, the other way round from the UHL.
    h.yInterval = tenths(r, 273);
    h.xInterval = tenths(r, 277);
    h.pointsPerProfile = dtedInteger(t + 281, 4);
    h.profileCount = dtedInteger(t + 285, 4);
    h.partialCellIndicator = dtedInteger(t + 289, 2);
    // The origin angles must be parsed before this point; the results are signed arc seconds,
    // negative to the west and south.
    h.originX = h.originLongitude.arcSeconds();
    h.originY = h.originLatitude.arcSeconds();
    h.completeCell = h.partialCellIndicator == 0;
    // The range test alone is not enough, because dtedInteger stops at the first non-digit and
    // would read "12x4" as 12. The rest of the header is filled in even when this returns false.
    return isDtedNumeric(t + 281, 4) && isDtedNumeric(t + 285, 4) && h.pointsPerProfile >= 1 &&
           h.pointsPerProfile <= kDtedMaxCount && h.profileCount >= 1 && h.profileCount <= kDtedMaxCount;
}

void parseAcc(const unsigned char* r, DtedHeader& h)
{
    const char* t = reinterpret_cast<const char*>(r);
    // An accuracy that is not numeric, such as "NA", leaves both the value and its flag untouched,
    // so a missing figure is not confused with 0.
    auto take = [&](int position, int& value, bool& present) {
        if (isDtedNumeric(t + position, 4)) {
            value = dtedInteger(t + position, 4);
            present = true;
        }
    };
    take(3, h.absoluteHorizontalAccuracy, h.hasAbsoluteHorizontalAccuracy);
    take(7, h.absoluteVerticalAccuracy, h.hasAbsoluteVerticalAccuracy);
    take(11, h.relativeHorizontalAccuracy, h.hasRelativeHorizontalAccuracy);
    take(15, h.relativeVerticalAccuracy, h.hasRelativeVerticalAccuracy);
    h.accuracyOutlineCount = dtedInteger(t + 55, 2);
    h.multipleAccuracy = h.accuracyOutlineCount > 0;
}

} // namespace

// For 97 degrees 30 minutes west, 349200 + 1800 gives 351000, returned as -351000.
double DtedAngle::arcSeconds() const
{
    const double value = degrees * 3600.0 + minutes * 60.0 + seconds;
    return hemisphere == 1 || hemisphere == 4 ? -value : value;
}

// Returns 0 for text without a number and for one too large for an int, so callers that must tell
// these from a real zero ask isDtedNumeric as well. Text after the digits is ignored.
int dtedInteger(const char* text, int width)
{
    int i = 0;
    while (i < width && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < width && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    const auto result = std::from_chars(text + i, text + width, value);
    if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}

bool parseDtedAngle(const char* text, int width, DtedAngle& out)
{
    // The width alone decides the layout: degrees, two digits of minutes, seconds, then the
    // hemisphere letter. At width 8, "0973000W" splits into 097, 30, 00 and W. Other widths return
    // false and leave the output untouched.
    int degreeDigits = 0, secondDigits = 0;
    switch (width) {
    case 7:
        degreeDigits = 2;
        secondDigits = 2;
        break;
    case 8:
        degreeDigits = 3;
        secondDigits = 2;
        break;
    case 9:
        degreeDigits = 2;
        secondDigits = 4;
        break;
    case 10:
        degreeDigits = 3;
        secondDigits = 4;
        break;
    default: return false;
    }
    out.degrees = dtedInteger(text, degreeDigits);
    out.minutes = dtedInteger(text + degreeDigits, 2);
    out.seconds = fieldReal(text + degreeDigits + 2, secondDigits);
    out.hemisphere = hemisphereCode(text[width - 1]);
    return true;
}

bool parseDtedDate(const char* text, int width, DtedDate& out)
{
    if (width != 4)
        return false;
    // The year stays as its two stored digits, with no century added, and the day is set to -1
    // because the field has none: "9504" gives year 95, month 4.
    out.year = dtedInteger(text, 2);
    out.month = dtedInteger(text + 2, 2);
    out.day = -1;
    return true;
}

// Needs at least one digit, so a blank field or a lone sign fails. A sign counts only in the very
// first position, while spaces and tabs may stand anywhere. This is stricter than dtedInteger,
// which accepts a sign after blanks.
bool isDtedNumeric(const char* text, int width)
{
    bool digit = false, point = false;
    for (int i = 0; i < width; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else if (c != ' ' && c != '\t')
            return false;
    }
    return digit;
}

// The stream must stand at its start, since the data offset is counted from the bytes read here.
// The header and offset are written once all three records have been found, which includes the
// kBadSizes case; on kNotDted they keep their old values.
DtedHeaderStatus readDtedHeader(Ivra::SeekableDataStreamInterface& stream, DtedHeader& header, std::int64_t& dataOffset)
{
    unsigned char label[kLabelBytes];
    std::int64_t offset = 0;
    // Skips any volume and header labels before the UHL. With one of each, the data starts at 3 *
    // 80 + 648 + 2700 = 3588.
    for (;;) {
        if (!readExactly(stream, label, kLabelBytes))
            return DtedHeaderStatus::kNotDted;
        offset += kLabelBytes;
        if (!tagIs(label, "VOL") && !tagIs(label, "HDR"))
            break;
    }
    if (!tagIs(label, "UHL"))
        return DtedHeaderStatus::kNotDted;
    DtedHeader h;
    parseUhl(label, h);

    std::vector<unsigned char> record(kAccBytes);
    if (!readExactly(stream, record.data(), kDsiBytes) || !tagIs(record.data(), "DSI"))
        return DtedHeaderStatus::kNotDted;
    // The verdict on the sizes is held back until the ACC record is checked, so a file lacking
    // that record reports kNotDted instead of kBadSizes.
    const bool sizesOk = parseDsi(record.data(), h);
    if (!readExactly(stream, record.data(), kAccBytes) || !tagIs(record.data(), "ACC"))
        return DtedHeaderStatus::kNotDted;
    parseAcc(record.data(), h);
    offset += kDsiBytes + kAccBytes;

    header = std::move(h);
    dataOffset = offset;
    return sizesOk ? DtedHeaderStatus::kOk : DtedHeaderStatus::kBadSizes;
}

std::int64_t dtedStoredRecords(Ivra::SeekableDataStreamInterface& stream, const DtedHeader& header,
                               std::int64_t dataOffset)
{
    const std::int64_t length = std::int64_t(header.pointsPerProfile) * 2 + kRecordHead + kRecordTail;
    // The returned position is taken as the end of the stream, so later reads must seek first. The
    // division drops an incomplete last record: 6000 bytes of 2414-byte records count as 2.
    const std::int64_t end = stream.seek(0, 1);
    return end > dataOffset ? (end - dataOffset) / length : 0;
}

DtedDataSet::DtedDataSet(const Ivra::FileSpecifier& file) : mStream(std::make_unique<InternalFormatStreamIo>(file))
{
    if (!mStream->open(1)) {
        mStream.reset();
        return;
    }
    mStatus = readDtedHeader(*mStream, mHeader, mDataOffset);
    if (mStatus != DtedHeaderStatus::kOk) {
        mStream.reset();
        return;
    }
    // Must come before mapRecords, which takes the record length from this buffer's size.
    mRecord.resize(std::size_t(mHeader.pointsPerProfile) * 2 + kRecordHead + kRecordTail);
    if (!mapRecords()) {
        mStatus = DtedHeaderStatus::kNoRecords;
        mStream.reset();
    }
}

// Records normally follow one another from the westernmost profile on. A file may hold only
// some of its profiles (a partial cell, or a sparse one): each record then goes to the profile
// its longitude count names, a later record for the same profile replacing an earlier one, and
// a count outside the cell is ignored. The records are taken in stored order when the first
// names profile 0 and the last of them the profile of its own position.
bool DtedDataSet::mapRecords()
{
    const std::int32_t profiles = mHeader.profileCount;
    const std::int64_t stored = dtedStoredRecords(*mStream, mHeader, mDataOffset);
    // A value of -1 marks a profile with no record; readProfile reports it as kAbsent.
    mRecordOf.assign(std::size_t(profiles), -1);
    if (stored < 1)
        return false;
    // Records beyond the profile count are not looked at.
    const std::int32_t n = std::int32_t(std::min<std::int64_t>(stored, profiles));
    const std::int64_t length = std::int64_t(mRecord.size());
    // Reads just the head of a record and returns its big-endian longitude count, so bytes 1 and
    // 44 give 300. A failed seek or read gives -1, which the range check below rejects.
    auto longitudeCount = [&](std::int32_t record) -> std::int32_t {
        unsigned char head[kRecordHead];
        const std::int64_t position = mDataOffset + std::int64_t(record) * length;
        if (mStream->seek(position, 0) != position || !readExactly(*mStream, head, kRecordHead))
            return -1;
        return (std::int32_t(head[4]) << 8) | head[5];
    };
    // In the ordinary case two short reads settle the map, without visiting the records in
    // between.
    if (longitudeCount(0) == 0 && longitudeCount(n - 1) == n - 1) {
        for (std::int32_t i = 0; i < n; ++i)
            mRecordOf[std::size_t(i)] = i;
    } else {
        // Records with counts 5, 6 and 5 leave profile 5 on record 2 and profile 6 on record 1.
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t column = longitudeCount(i);
            if (column >= 0 && column < profiles)
                mRecordOf[std::size_t(column)] = i;
        }
    }
    mMissing = std::int32_t(std::count(mRecordOf.begin(), mRecordOf.end(), -1));
    return true;
}

DtedDataSet::~DtedDataSet() = default;

// Height runs along a profile and width across the profiles; both are -1 when the data set is not
// valid.
void DtedDataSet::extent(std::int32_t& height, std::int32_t& width) const
{
    if (!isValid()) {
        height = width = -1;
        return;
    }
    height = mHeader.pointsPerProfile;
    width = mHeader.profileCount;
}

void DtedDataSet::bounds(double& x0, double& y0, double& x1, double& y1) const
{
    if (!isValid()) {
        x0 = y0 = x1 = y1 = double(FLT_MAX);
        return;
    }
    // Elevations sit at the centres of their cells, so the edges lie half an interval outside the
    // outer ones. With 1201 profiles 3 arc seconds apart from -351000, x runs from -351001.5 to
    // -347398.5.
    x0 = mHeader.originX - mHeader.xInterval / 2;
    y0 = mHeader.originY - mHeader.yInterval / 2;
    x1 = x0 + mHeader.profileCount * mHeader.xInterval;
    y1 = y0 + mHeader.pointsPerProfile * mHeader.yInterval;
}

// False means an invalid data set or an index out of range. An absent, short or damaged record
// still returns true, so callers must look at the status.
bool DtedDataSet::readProfile(std::int32_t index, DtedProfile& out)
{
    if (!isValid() || index < 0 || index >= mHeader.profileCount)
        return false;
    const std::size_t points = std::size_t(mHeader.pointsPerProfile);
    // Filled with voids and marked kShort up front, so the early return on a failed read below
    // leaves a complete, consistent profile.
    out.elevations.assign(points, kDtedVoid);
    out.status = DtedProfile::kShort;
    out.blockCount = 0;
    out.longitudeCount = out.latitudeCount = 0;

    const std::int32_t record = mRecordOf[std::size_t(index)];
    if (record < 0) {
        out.status = DtedProfile::kAbsent;
        return true;
    }
    const std::int64_t length = std::int64_t(mRecord.size());
    const std::int64_t position = mDataOffset + std::int64_t(record) * length;
    if (mStream->seek(position, 0) != position || !readExactly(*mStream, mRecord.data(), int(length)))
        return true;

    const unsigned char* r = mRecord.data();
    // Byte 0 is the sentinel, so the block count takes the next three bytes, highest first.
    out.blockCount = (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) | r[3];
    out.longitudeCount = std::uint16_t((r[4] << 8) | r[5]);
    out.latitudeCount = std::uint16_t((r[6] << 8) | r[7]);
    for (std::size_t i = 0; i < points; ++i)
        out.elevations[i] = dtedElevation(r[kRecordHead + 2 * i], r[kRecordHead + 2 * i + 1]);

    // The checksum is the sum of every byte before it, as an unsigned 32-bit number.
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < length - kRecordTail; ++i)
        sum += r[i];
    const unsigned char* c = r + length - kRecordTail;
    // Each byte is widened before shifting; without that, a top byte of 128 or more would shift
    // into the sign bit of an int.
    const std::uint32_t stored =
        (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) | (std::uint32_t(c[2]) << 8) | c[3];
    // The elevations stay in place on a mismatch, leaving the caller to decide whether to use
    // them.
    out.status = sum == stored ? DtedProfile::kLoaded : DtedProfile::kBadChecksum;
    return true;
}
