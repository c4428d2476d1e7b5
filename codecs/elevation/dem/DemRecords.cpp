/*
 * Reads and writes the fixed-column text records of a DEM: a 1024-byte header (record A), one
 * elevation profile after another (record B) and an optional accuracy record (record C) at the
 * end. DEMDataSet opens the stream and builds DEMHeader, which leaves the stream just after record
 * A; profile() then reads profiles in file order on demand and keeps them. Each DEMProfile starts
 * at the current stream position and leaves the stream at the next record, so profiles cannot be
 * read out of turn. extent() and bounds() derive the grid from all profiles, and write() puts out
 * header, profiles and accuracy record in that order. The field helpers below share one
 * convention: a failed read leaves the caller's value untouched, and a number too wide for its
 * columns is written as asterisks.
 */
#include "codecs/elevation/dem/DemRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"

namespace {

// Size of the scratch copies of a field, terminator included: fieldStart cuts anything longer than
// 63 characters.
constexpr int kMaxField = 64;
// Elevation fields: the first block holds 146, each continuation block 170.
constexpr int kFirstElevation = 144;
// The last six-column field of a block starts here, which gives (1014 - 144) / 6 + 1 = 146 fields
// in the first block and 1014 / 6 + 1 = 170 in the others.
constexpr int kLastFieldStart = 1014;
// Both block layouts end at this column when full: 144 + 146 * 6 = 1020 and 170 * 6 = 1020. The
// last four bytes of a block stay blank.
constexpr int kWriteBlockEnd = 1020;
// Either raw value reads as void, but only this one is written. It is also the starting value of
// an elevation field read by columns, so a field without a number becomes void.
constexpr std::int32_t kVoidRaw = -32767;
constexpr std::int32_t kVoidRawAlt = -9999;

bool isBreak(char c) { return c == '\r' || c == '\n'; }
// NUL does not count as blank here, so the text helpers that must drop it test for it themselves.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The field's characters without leading blanks and a leading '+', in a terminated copy.
const char* fieldStart(const char* text, int width, char* copy)
{
    // The caller's copy must hold kMaxField characters. The returned pointer points into that copy
    // and lives no longer than it.
    width = std::min(width, kMaxField - 1);
    std::memcpy(copy, text, std::size_t(width));
    copy[width] = '\0';
    for (int i = 0; i < width; ++i)
        if (copy[i] == '\0')
            break;
    const char* p = copy;
    while (*p && isSpace(*p))
        ++p;
    return p;
}

// Parses the leading number of the field and ignores what follows it. On a blank, malformed or
// out-of-range field it returns false and leaves out unchanged, so callers can preset a default.
bool parseReal(const char* text, int width, double& out)
{
    if (!text || width < 1)
        return false;
    char copy[kMaxField];
    const char* p = fieldStart(text, width, copy);
    // Fortran writes double exponents with D, which from_chars does not know: 0.125D+03 becomes
    // 0.125E+03 and parses as 125.
    for (char* q = copy; *q; ++q)
        if (*q == 'D' || *q == 'd')
            *q = 'E';
    // from_chars accepts a leading minus but rejects a leading plus, so the plus is stepped over
    // first.
    if (*p == '+')
        ++p;
    const char* end = copy + std::strlen(copy);
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc())
        return false;
    out = v;
    return true;
}

// Drops trailing blanks and everything from the first NUL on, but keeps leading blanks because
// they belong to the column layout. The text must have width readable characters.
std::string trimmed(const char* text, int width)
{
    std::string s(text, std::size_t(width));
    const auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    return s;
}

bool writeBlock(Ivra::SeekableDataStreamInterface& stream, const char* block)
{
    return stream.write(kDemRecordSize, block);
}

// A profile's y offset in samples; false when it cannot be represented.
bool sampleOffset(double y, double y0, double resolution, std::int64_t& out)
{
    // Truncates toward zero: with a resolution of 30, a start 45 above y0 gives 1 and one 45 below
    // gives -1. The caller makes sure that the resolution is positive.
    const double q = std::trunc((y - y0) / resolution);
    if (!std::isfinite(q) || std::fabs(q) > double(INT32_MAX))
        return false;
    out = std::int64_t(q);
    return true;
}

} // namespace

// ---- fields ----

void readIntField(const char* text, std::int32_t& out, int width)
{
    // A blank field, a field without a leading integer and a value outside 32 bits all leave out
    // as it was. Parsing stops at the first character that is not a digit, so "12.7" gives 12.
    if (!text || width < 1)
        return;
    char copy[kMaxField];
    const char* p = fieldStart(text, width, copy);
    if (*p == '+')
        ++p;
    std::int64_t v = 0;
    const auto r = std::from_chars(p, copy + std::strlen(copy), v);
    if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX)
        return;
    out = std::int32_t(v);
}

void readRealField(const char* text, double& out, int width) { parseReal(text, width, out); }

void readFloatField(const char* text, float& out, int width)
{
    double v = 0.0;
    if (parseReal(text, width, v))
        out = float(v);
}

// A loose test for a field that is filled in: at least one digit, and otherwise only blanks, signs
// and points. It rejects exponents and does not promise that the field parses, since "--1" passes,
// so callers still preset their values.
bool isNumericField(const char* text, int width)
{
    bool digit = false;
    for (int i = 0; i < width; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!isSpace(c) && c != '-' && c != '+' && c != '.')
            return false;
    }
    return digit;
}

// A NUL makes a field non-blank, and a width of zero counts as blank.
bool isBlankField(const char* text, int width)
{
    for (int i = 0; i < width; ++i)
        if (!isSpace(text[i]))
            return false;
    return true;
}

// The target needs width + 1 characters, the last for the terminator. Trimming overwrites trailing
// blanks with NULs and stops at the first other character from the end.
void copyTextField(const char* source, char* target, int width, bool trim)
{
    std::memcpy(target, source, std::size_t(width));
    target[width] = '\0';
    if (trim)
        for (int i = width - 1; i >= 0 && (isSpace(target[i]) || target[i] == '\0'); --i)
            target[i] = '\0';
}

// Fills exactly width columns and adds no terminator, since fields lie side by side in a block.
// Longer text is cut, and a null text gives a blank field.
void writeTextField(char* target, const char* text, int width)
{
    int i = 0;
    for (; i < width && text && text[i]; ++i)
        target[i] = text[i];
    for (; i < width; ++i)
        target[i] = ' ';
}

// Writes the number right-aligned in width columns, with blanks before it.
void writeIntField(char* target, std::int64_t value, int width)
{
    // The limit is the first magnitude that no longer fits, with one column set aside for a minus
    // sign. For width 6 it is 1000000 for positive values and 100000 for negative ones, so -32767
    // fits.
    std::int64_t limit = 1;
    for (int i = 0; i < width - (value < 0 ? 1 : 0) && limit < INT64_MAX / 10; ++i)
        limit *= 10;
    const bool fits = value >= 0 ? value < limit : -value < limit;
    if (!fits || width < 1) {
        std::memset(target, '*', std::size_t(std::max(width, 0)));
        return;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    const int len = int(r.ptr - digits);
    std::memset(target, ' ', std::size_t(width));
    std::memcpy(target + width - len, digits, std::size_t(len));
}

// Writes a right-aligned decimal number with exactly the given count of decimals, rounding half
// away from zero. Too wide, too large or non-finite values fill the field with asterisks.
void writeFixedField(char* target, double value, int width, int decimals)
{
    std::memset(target, ' ', std::size_t(width));
    if (!std::isfinite(value) || decimals < 0 || decimals > 30) {
        std::memset(target, '*', std::size_t(width));
        return;
    }
    const double power = std::pow(10.0, decimals);
    // Rounding is done once, on the scaled magnitude, so that a carry reaches the integer part.
    // For 1.25 with one decimal, 12.5 + 0.5 gives 13, which splits into integer 1 and fraction 3,
    // written as 1.3.
    const double scaled = std::floor(power * std::fabs(value) + 0.5);
    const double integer = std::floor(scaled / power);
    // Beyond this the conversion to a 64-bit integer below could leave its range.
    if (integer > 9.0e17) {
        std::memset(target, '*', std::size_t(width));
        return;
    }
    std::string text;
    if (value < 0.0)
        text += '-';
    char digits[32];
    auto r = std::to_chars(digits, digits + sizeof digits, std::int64_t(integer));
    text.append(digits, r.ptr);
    text += '.';
    if (decimals > 0) {
        const double fraction = scaled - integer * power;
        std::string f(std::size_t(decimals), '0');
        double rest = std::fabs(fraction);
        // Takes the decimals from the last to the first, so leading zeros of the fraction are
        // kept: a fraction of 5 with three decimals becomes 005.
        for (int i = decimals - 1; i >= 0; --i) {
            const double d = std::fmod(rest, 10.0);
            f[std::size_t(i)] = char('0' + std::clamp(int(d), 0, 9));
            rest = std::floor(rest / 10.0);
        }
        text += f;
    }
    if (int(text.size()) > width) {
        std::memset(target, '*', std::size_t(width));
        return;
    }
    std::memcpy(target + width - int(text.size()), text.data(), text.size());
}

// Writes a number the way Fortran formats do: plain decimals for F, otherwise a mantissa below one
// and a signed exponent. 1234.5 in width 12 with 6 decimals and letter E gives 0.123450E+04.
void writeRealField(char* target, double value, int width, int decimals, char letter)
{
    if (letter == 'F' || letter == 'f') {
        writeFixedField(target, value, width, decimals);
        return;
    }
    if (!std::isfinite(value) || width < 1) {
        std::memset(target, '*', std::size_t(std::max(width, 0)));
        return;
    }
    int exponent = 0;
    double mantissa = 0.0;
    if (value != 0.0) {
        // One more than the floor of the logarithm puts the first significant digit right after
        // the point: 1234.5 has exponent 4 and mantissa 0.12345. Zero skips this, as its logarithm
        // is not finite, and keeps exponent 0.
        exponent = int(std::floor(std::log10(std::fabs(value)))) + 1;
        mantissa = std::fabs(value) / std::pow(10.0, exponent);
        if (value < 0)
            mantissa = -mantissa;
    }
    const int absExponent = std::abs(exponent);
    // The exponent takes at least two digits and a third from 100 on. The tail adds its letter and
    // sign.
    const int exponentDigits = std::max(2, absExponent >= 100 ? 3 : absExponent >= 10 ? 2 : 1);
    const int tail = 2 + exponentDigits;
    int mantissaPart = decimals + 2 + (value < 0 ? 1 : 0);
    if (mantissaPart + tail > width) {
        // A field that is too narrow gives up decimals, but no more than about a third of them.
        // -1234.5 in width 12 with 6 decimals needs 13 columns, so one decimal goes and
        // -0.12345E+04 is written. If that is not enough, the field becomes asterisks.
        if (mantissaPart - int(std::trunc(0.34 * decimals)) + tail > width) {
            std::memset(target, '*', std::size_t(width));
            return;
        }
        const int excess = mantissaPart + tail - width;
        decimals -= excess;
        mantissaPart -= excess;
    }
    char text[kMaxField];
    if (mantissaPart + tail > kMaxField) {
        std::memset(target, '*', std::size_t(width));
        return;
    }
    writeFixedField(text, mantissa, mantissaPart, decimals);
    int p = mantissaPart;
    text[p++] = (letter == 'E' || letter == 'e') ? 'E' : 'D';
    text[p++] = exponent < 0 ? '-' : '+';
    // Exponent digits are filled from the right, so a short exponent gets its leading zero.
    for (int i = exponentDigits - 1, e = absExponent; i >= 0; --i, e /= 10)
        text[p + i] = char('0' + e % 10);
    p += exponentDigits;
    std::memset(target, ' ', std::size_t(width));
    std::memcpy(target + width - p, text, std::size_t(p));
}

// ---- framing ----

// Reads forward: a plain block, or a line that a CR or LF ends (the stream then stands just after
// it); short records are blank-padded. With n = 1024, line breaks before the record are dropped.
bool readRecord(Ivra::SeekableDataStreamInterface& stream, char* block, int n, bool* lineEnded)
{
    if (lineEnded)
        *lineEnded = false;
    // A single read may return fewer bytes than asked for, so the loop gathers parts until the
    // block is full, a line break turns up or the stream ends.
    int filled = 0;
    bool first = true;
    std::memset(block, ' ', std::size_t(n));
    while (filled < n) {
        const int want = n - filled;
        int got = 0;
        stream.read(want, block + filled, got);
        // At the end of the stream a partly filled record still counts as read, with blanks for
        // the rest. Only a read that yields nothing at the very start reports failure.
        if (got < 1) {
            std::memset(block + filled, ' ', std::size_t(want));
            return !first;
        }
        char* part = block + filled;
        int dropped = 0;
        // A record of exactly 1024 characters fills the block before its line break is seen, so
        // that break is still in the stream when the next record is read. Without this step the
        // next record would come out empty. The same step swallows the LF of a CR LF pair.
        if (first && n == kDemRecordSize) {
            while (dropped < got && isBreak(part[dropped]))
                ++dropped;
            std::memmove(part, part + dropped, std::size_t(got - dropped));
        }
        const int kept = got - dropped;
        std::memset(part + kept, ' ', std::size_t(want - kept));
        first = false;
        for (int j = 0; j < kept; ++j) {
            if (isBreak(part[j])) {
                if (lineEnded)
                    *lineEnded = true;
                std::memset(part + j, ' ', std::size_t(want - j));
                // The read may have gone past the line end, so the stream moves back to the
                // character after the break, where the next record starts.
                const int back = kept - (j + 1);
                if (back > 0)
                    stream.seek(-std::int64_t(back), 2);
                return true;
            }
        }
        filled += kept; // no line break: the rest of the block comes from the next read
    }
    return true;
}

// Takes the last record of the stream whatever lies before it, and puts the stream back where it
// was, so that reading can go on from there.
bool readLastRecord(Ivra::SeekableDataStreamInterface& stream, char* block, int n)
{
    // In these calls mode 2 counts from the current position, 1 from the end and 0 from the start,
    // so the pair yields the present position and the size.
    const std::int64_t position = stream.seek(0, 2);
    const std::int64_t size = stream.seek(0, 1);
    bool ok = false;
    std::memset(block, ' ', std::size_t(n));
    const std::int64_t take = std::min<std::int64_t>(n, size);
    if (position >= 0 && size > 0 && stream.seek(size - take, 0) == size - take) {
        std::vector<char> tail(static_cast<std::size_t>(take));
        int got = 0;
        stream.read(int(take), tail.data(), got);
        if (got == int(take)) {
            // Line breaks that end the file are taken off first; otherwise the search below would
            // stop at them and find an empty last line.
            int length = got;
            if (n == kDemRecordSize)
                while (length > 0 && isBreak(tail[std::size_t(length - 1)]))
                    --length;
            int start = 0;
            for (int j = length - 1; j >= 0; --j)
                if (isBreak(tail[std::size_t(j)])) {
                    start = j + 1;
                    break;
                }
            // A line found after a break starts at column 0. Without a break the tail is
            // right-aligned: in a file of plain blocks with one final LF, the 1023 characters left
            // are columns 1 to 1023 of the record, and aligning them at the end puts them back in
            // place.
            const bool lineBreak = start > 0;
            const int count = length - start;
            if (lineBreak)
                std::memcpy(block, tail.data() + start, std::size_t(count));
            else
                std::memcpy(block + n - count, tail.data() + start, std::size_t(count));
            ok = count > 0;
        }
    }
    stream.seek(std::max<std::int64_t>(position, 0), 0);
    return ok;
}

// ---- record A and C ----

namespace {

// "LAT:: 45 30 0 N": degrees, then optional minutes and seconds; negative for S or W.
bool parseSdtsAngle(const std::string& text, bool latitude, double& out)
{
    // Parsing starts after the double colon where there is one. Up to three numbers follow, so
    // "LAT:: 45 30 0 N" gives 45 + 30 / 60 = 45.5.
    std::size_t p = text.find("::");
    p = p == std::string::npos ? 0 : p + 2;
    double parts[3] = {};
    int count = 0;
    bool negative = false;
    while (count < 3) {
        while (p < text.size() && isSpace(text[p]))
            ++p;
        if (p >= text.size())
            break;
        const char* b = text.data() + p;
        const char* e = text.data() + text.size();
        if (*b == '+')
            ++b;
        double v = 0.0;
        const auto r = std::from_chars(b, e, v);
        // Something that is not a number, such as the hemisphere letter, ends the list. Missing
        // minutes and seconds stay zero.
        if (r.ec != std::errc())
            break;
        // The sign is taken from the text as well as from the value, since -0 is not below zero:
        // "-0 30" has to give -0.5.
        if (count == 0 && (v < 0 || *b == '-'))
            negative = true;
        parts[count++] = std::fabs(v);
        p = std::size_t(r.ptr - text.data());
    }
    if (count == 0)
        return false;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    if (p < text.size() &&
        ((latitude && (text[p] == 'S' || text[p] == 's')) || (!latitude && (text[p] == 'W' || text[p] == 'w'))))
        negative = true;
    const double angle = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    out = negative ? -angle : angle;
    // Also catches values such as infinity, which from_chars accepts as numbers.
    return std::isfinite(out) && std::fabs(out) <= 360.0;
}

// Minutes and seconds are magnitudes, while the degrees keep their sign: -45.51 becomes -45
// degrees, 30 minutes and about 36 seconds.
DemAngle splitAngle(double angle)
{
    DemAngle a;
    a.degrees = std::int32_t(std::trunc(angle));
    const double rest = std::fabs(angle - a.degrees) * 60.0;
    a.minutes = std::int32_t(std::trunc(rest));
    a.seconds = (rest - a.minutes) * 60.0;
    return a;
}

} // namespace

// Reads record A at the start of the stream, then record C when A announces it. Failure shows only
// in valid, which callers must test. Record C comes from the end of the file through
// readLastRecord, which restores the position, so the stream stands at the first profile
// afterwards.
DEMHeader::DEMHeader(Ivra::SeekableDataStreamInterface& stream)
{
    char block[kDemRecordSize + 1] = {};
    if (!readRecord(stream, block, kDemRecordSize))
        return;
    readRecordA(block);
    if (valid && accuracyPresent) {
        char c[kDemRecordSize + 1] = {};
        if (readLastRecord(stream, c, kDemRecordSize))
            readRecordC(c);
        else
            accuracyPresent = false;
    }
}

// Fills the fields from fixed columns and returns early on a required field that is missing or out
// of range. Only the last statement sets valid, so an early return leaves a partly filled header
// that is not valid.
void DEMHeader::readRecordA(char* b)
{
    headerText = trimmed(b, 144);

    bool sdts = false;
    const auto lat = headerText.find("LAT::");
    const auto lon = headerText.find("LONG::");
    auto marker = headerText.find("(SDTS");
    if (marker == std::string::npos)
        marker = headerText.find("SDTS");
    // The SDTS form is recognised only when latitude, longitude and marker appear in this order.
    // If either angle then fails to parse, the header is read by columns like the others.
    if (lat != std::string::npos && lon != std::string::npos && marker != std::string::npos && lon != 0 &&
        marker != 0 && lat < lon && lon < marker) {
        double latitude = 0.0;
        double longitude = 0.0;
        if (parseSdtsAngle(headerText.substr(lat, lon - lat), true, latitude) &&
            parseSdtsAngle(headerText.substr(lon, marker - lon), false, longitude)) {
            sdts = true;
            cornerLatitude = splitAngle(latitude);
            cornerLongitude = splitAngle(longitude);
            cornerPresent = true;
            // The coordinates are cut out of the text, and the marker with what follows it stays.
            // The rest is padded to 144 characters so that the 40 and 69 column slices below lie
            // within the string.
            headerText.erase(lat, marker - lat);
            std::string padded = headerText;
            padded.resize(144, ' ');
            fileName = trimmed(padded.data(), 40);
            freeText = trimmed(padded.data() + 40, 69);
            filler = ' ';
        }
    }
    if (!sdts) {
        fileName = trimmed(b, 40);
        freeText = trimmed(b + 40, 69);
        // The corner is taken as numbers only if both degree fields are numeric. Otherwise its 26
        // columns are kept as text, and write() puts them back unchanged.
        if (isNumericField(b + 109, 4) && isNumericField(b + 122, 4)) {
            readIntField(b + 109, cornerLongitude.degrees, 4);
            readIntField(b + 113, cornerLongitude.minutes, 2);
            readRealField(b + 115, cornerLongitude.seconds, 7);
            readIntField(b + 122, cornerLatitude.degrees, 4);
            readIntField(b + 126, cornerLatitude.minutes, 2);
            readRealField(b + 128, cornerLatitude.seconds, 7);
            cornerPresent = true;
        } else {
            cornerText.assign(b + 109, 26);
        }
        processCodePresent = !isSpace(b[135]);
        if (processCodePresent)
            processCode = b[135];
        filler = b[136];
        sectionalPresent = !isBlankField(b + 137, 3);
        if (sectionalPresent)
            sectional.assign(b + 137, 3);
        originPresent = !isBlankField(b + 140, 4);
        if (originPresent)
            origin.assign(b + 140, 4);
    }

    // A level field that is not numeric is tolerated and leaves levelPresent as it was, but a
    // number outside 1 to 4 ends the reading and the header is refused.
    if (isNumericField(b + 144, 6)) {
        readIntField(b + 144, level, 6);
        if (level < 1 || level > 4)
            return;
        levelPresent = true;
    }
    if (!isNumericField(b + 150, 6))
        return;
    readIntField(b + 150, pattern, 6);
    if (pattern != 1 && pattern != 2)
        return;
    readIntField(b + 156, referenceSystem, 6);
    readIntField(b + 162, zone, 6);
    for (int i = 0; i < 15; ++i)
        readRealField(b + 168 + 24 * i, projection[i], 24);
    if (!isNumericField(b + 528, 6))
        return;
    // Preset to an invalid unit, because a field can pass isNumericField and still not parse; it
    // is then refused by the check below.
    groundUnits = -1;
    readIntField(b + 528, groundUnits, 6);
    if (groundUnits < 0 || groundUnits > 3)
        return;
    std::int32_t units = 0;
    readIntField(b + 534, units, 6);
    // An elevation unit other than 1 or 2 falls back to the ground unit if that is 1 or 2, and to
    // 2 otherwise. A blank field with ground unit 1 gives 1, and with ground unit 3 gives 2.
    elevationUnits = (units == 1 || units == 2) ? units : (groundUnits == 1 || groundUnits == 2) ? groundUnits : 2;
    readIntField(b + 540, sides, 6);
    for (int i = 0; i < 4; ++i) {
        readRealField(b + 546 + 48 * i, corners[i][0], 24);
        readRealField(b + 570 + 48 * i, corners[i][1], 24);
    }
    readFloatField(b + 738, minimum, 24);
    readFloatField(b + 762, maximum, 24);
    readRealField(b + 786, angle, 24);
    std::int32_t accuracy = 0;
    readIntField(b + 810, accuracy, 6);
    accuracyPresent = accuracy == 1;
    readRealField(b + 816, xResolution, 12);
    readRealField(b + 828, yResolution, 12);
    readFloatField(b + 840, zResolution, 12);
    // Has to come after both the angle and yResolution have been read, since the steps are
    // computed from them.
    updateStep();
    readIntField(b + 852, profileRows, 6);
    readIntField(b + 858, profileColumns, 6);
    // A contour interval counts only together with its unit: if either field is not numeric, both
    // are left out.
    if (isNumericField(b + 864, 5) && isNumericField(b + 869, 1)) {
        largestContourPresent = true;
        readIntField(b + 864, largestContour, 5);
        readIntField(b + 869, largestContourUnits, 1);
    }
    if (isNumericField(b + 870, 5) && isNumericField(b + 875, 1)) {
        smallestContourPresent = true;
        readIntField(b + 870, smallestContour, 5);
        readIntField(b + 875, smallestContourUnits, 1);
    }
    // From here on the record may be short, and the blank padding then reads as absent. The flag
    // records whether the field is filled in, and an absent value keeps what it had.
    auto optional = [&](int at, int width, bool& present, std::int32_t& value) {
        present = isNumericField(b + at, width);
        if (present)
            readIntField(b + at, value, width);
    };
    optional(876, 4, sourceDatePresent, sourceDate);
    optional(880, 4, inspectionDatePresent, inspectionDate);
    inspectionFlagPresent = !isSpace(b[884]);
    if (inspectionFlagPresent)
        inspectionFlag = b[884];
    optional(885, 1, validationPresent, validation);
    optional(886, 2, suspectVoidPresent, suspectVoid);
    optional(888, 2, verticalDatumPresent, verticalDatum);
    optional(890, 2, horizontalDatumPresent, horizontalDatum);
    optional(892, 4, editionPresent, edition);
    optional(896, 4, percentVoidPresent, percentVoid);
    // The four edge flags are taken together or not at all.
    edgeMatchPresent = isNumericField(b + 900, 2) && isNumericField(b + 902, 2) && isNumericField(b + 904, 2) &&
                       isNumericField(b + 906, 2);
    if (edgeMatchPresent)
        for (int i = 0; i < 4; ++i)
            readIntField(b + 900 + 2 * i, edgeMatch[i], 2);
    datumShiftPresent = isNumericField(b + 908, 7);
    if (datumShiftPresent)
        readFloatField(b + 908, datumShift, 7);
    valid = true;
}

// Each half starts with a flag, and its four values are read only when the flag is 1.
void DEMHeader::readRecordC(const char* c)
{
    std::int32_t flag = 0;
    readIntField(c, flag, 6);
    datumAccuracyPresent = flag == 1;
    if (datumAccuracyPresent)
        for (int i = 0; i < 4; ++i)
            readIntField(c + 6 + 6 * i, datumAccuracy[i], 6);
    // Cleared again because readIntField leaves it alone on a blank field; the 1 of the first half
    // would otherwise pass for the second.
    flag = 0;
    readIntField(c + 30, flag, 6);
    elevationAccuracyPresent = flag == 1;
    if (elevationAccuracyPresent)
        for (int i = 0; i < 4; ++i)
            readIntField(c + 36 + 6 * i, elevationAccuracy[i], 6);
}

// Computes the offset from one elevation to the next along a profile, with the angle in radians.
// An angle of 0 and a resolution of 30 give a step of 30 in y and none in x. Anyone who changes
// the angle or yResolution must call this again, because DEMProfile::position() uses the stored
// steps.
void DEMHeader::updateStep()
{
    stepX = -yResolution * std::sin(angle);
    stepY = yResolution * std::cos(angle);
}

// Mirrors the column layout of readRecordA. The block starts out blank, so a field whose flag is
// off stays blank and is read back as absent.
bool DEMHeader::write(Ivra::SeekableDataStreamInterface& stream) const
{
    if (!valid)
        return false;
    char b[kDemRecordSize];
    std::memset(b, ' ', sizeof b);
    writeTextField(b, fileName.c_str(), 40);
    writeTextField(b + 40, freeText.c_str(), 69);
    if (cornerPresent) {
        writeIntField(b + 109, cornerLongitude.degrees, 4);
        writeIntField(b + 113, cornerLongitude.minutes, 2);
        // Seven columns with four decimals leave two digits for whole seconds: 36 is written as
        // 36.0000.
        writeFixedField(b + 115, cornerLongitude.seconds, 7, 4);
        writeIntField(b + 122, cornerLatitude.degrees, 4);
        writeIntField(b + 126, cornerLatitude.minutes, 2);
        writeFixedField(b + 128, cornerLatitude.seconds, 7, 4);
    } else {
        writeTextField(b + 109, cornerText.c_str(), 26);
    }
    if (processCodePresent)
        b[135] = processCode;
    b[136] = filler;
    if (sectionalPresent)
        writeTextField(b + 137, sectional.c_str(), 3);
    if (originPresent)
        writeTextField(b + 140, origin.c_str(), 4);
    if (levelPresent)
        writeIntField(b + 144, level, 6);
    writeIntField(b + 150, pattern, 6);
    writeIntField(b + 156, referenceSystem, 6);
    writeIntField(b + 162, zone, 6);
    for (int i = 0; i < 15; ++i)
        writeRealField(b + 168 + 24 * i, projection[i], 24, 15, 'D');
    writeIntField(b + 528, groundUnits, 6);
    writeIntField(b + 534, elevationUnits, 6);
    writeIntField(b + 540, sides, 6);
    for (int i = 0; i < 4; ++i) {
        writeRealField(b + 546 + 48 * i, corners[i][0], 24, 15, 'D');
        writeRealField(b + 570 + 48 * i, corners[i][1], 24, 15, 'D');
    }
    writeRealField(b + 738, minimum, 24, 15, 'D');
    writeRealField(b + 762, maximum, 24, 15, 'D');
    writeRealField(b + 786, angle, 24, 15, 'D');
    // This flag announces record C to the reader, so it has to agree with writeAccuracy(), which
    // tests the same member.
    writeIntField(b + 810, accuracyPresent ? 1 : 0, 6);
    writeRealField(b + 816, xResolution, 12, 6, 'E');
    writeRealField(b + 828, yResolution, 12, 6, 'E');
    writeRealField(b + 840, zResolution, 12, 6, 'E');
    writeIntField(b + 852, profileRows, 6);
    writeIntField(b + 858, profileColumns, 6);
    if (largestContourPresent) {
        writeIntField(b + 864, largestContour, 5);
        writeIntField(b + 869, largestContourUnits, 1);
    }
    if (smallestContourPresent) {
        writeIntField(b + 870, smallestContour, 5);
        writeIntField(b + 875, smallestContourUnits, 1);
    }
    if (sourceDatePresent)
        writeIntField(b + 876, sourceDate, 4);
    if (inspectionDatePresent)
        writeIntField(b + 880, inspectionDate, 4);
    if (inspectionFlagPresent)
        b[884] = inspectionFlag;
    if (validationPresent)
        writeIntField(b + 885, validation, 1);
    // The low bit comes from suspectVoid and the value 2 from a percentage of at least 1. With
    // suspectVoid 1 and 5 percent void the field is 3; with no suspectVoid it is 2.
    const bool voids = percentVoidPresent && percentVoid >= 1;
    if (suspectVoidPresent || voids)
        writeIntField(b + 886, ((suspectVoidPresent ? suspectVoid : 0) & 1) | (voids ? 2 : 0), 2);
    if (verticalDatumPresent)
        writeIntField(b + 888, verticalDatum, 2);
    if (horizontalDatumPresent)
        writeIntField(b + 890, horizontalDatum, 2);
    if (editionPresent)
        writeIntField(b + 892, edition, 4);
    if (percentVoidPresent)
        writeIntField(b + 896, percentVoid, 4);
    if (edgeMatchPresent)
        for (int i = 0; i < 4; ++i)
            writeIntField(b + 900 + 2 * i, edgeMatch[i], 2);
    if (datumShiftPresent)
        writeFixedField(b + 908, datumShift, 7, 2);
    return writeBlock(stream, b);
}

// Must come after the last profile, because the reader looks for this record at the end of the
// file. A header without accuracy data is a success that writes nothing.
bool DEMHeader::writeAccuracy(Ivra::SeekableDataStreamInterface& stream) const
{
    if (!valid)
        return false;
    if (!accuracyPresent)
        return true;
    char c[kDemRecordSize];
    std::memset(c, ' ', sizeof c);
    writeIntField(c, datumAccuracyPresent ? 1 : 0, 6);
    // The four values are written even when their flag is 0; readRecordC ignores them in that
    // case.
    for (int i = 0; i < 4; ++i)
        writeIntField(c + 6 + 6 * i, datumAccuracy[i], 6);
    writeIntField(c + 30, elevationAccuracyPresent ? 1 : 0, 6);
    for (int i = 0; i < 4; ++i)
        writeIntField(c + 36 + 6 * i, elevationAccuracy[i], 6);
    return writeBlock(stream, c);
}

// ---- record B ----

namespace {

// Whether the field holds one number filling it to its last column (blanks before it only).
bool holdsRightAlignedNumber(const char* text, int width, bool integer)
{
    int i = 0;
    while (i < width && text[i] == ' ')
        ++i;
    // A blank in the last column means that the numbers are not aligned to the columns, so "  601
    // " fails where "   601" passes.
    if (i == width || isSpace(text[width - 1]))
        return false;
    char copy[kMaxField];
    const int n = std::min(width - i, kMaxField - 1);
    std::memcpy(copy, text + i, std::size_t(n));
    copy[n] = '\0';
    const char* p = copy[0] == '+' ? copy + 1 : copy;
    if (integer) {
        std::int64_t v = 0;
        const auto r = std::from_chars(p, copy + n, v);
        // The number has to use up the whole field. Two numbers in one field, as in "12 34", would
        // otherwise pass for the first of them.
        return r.ec == std::errc() && r.ptr == copy + n;
    }
    for (char* q = copy; *q; ++q)
        if (*q == 'D' || *q == 'd')
            *q = 'E';
    double v = 0.0;
    const auto r = std::from_chars(p, copy + n, v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == copy + n;
}

// The record B header of a block read by columns: four integers, then five reals.
bool headerColumnsHoldNumbers(const char* b)
{
    // The integers take columns 0 to 23 and the reals 24 to 143, which leads up to
    // kFirstElevation.
    for (int i = 0; i < 4; ++i)
        if (!holdsRightAlignedNumber(b + 6 * i, 6, true))
            return false;
    for (int i = 0; i < 5; ++i)
        if (!holdsRightAlignedNumber(b + 24 + 24 * i, 24, false))
            return false;
    return true;
}

// The characters of a stream from a position on, read ahead in chunks.
class CharacterReader {
public:
    // The reader fetches up to 4096 characters at a time, so the stream itself runs ahead of the
    // cursor. Whoever uses the stream afterwards must seek it, with position() as the guide. No
    // other code may move the stream while the reader is in use.
    CharacterReader(Ivra::SeekableDataStreamInterface& stream, std::int64_t start) : mStream(stream), mStart(start)
    {
        mStream.seek(start, 0);
    }
    // The character at the cursor; false at the end of the stream.
    bool peek(char& c)
    {
        if (mCursor == mUsed && !fill())
            return false;
        c = mBuffer[mCursor];
        return true;
    }
    // Only to be called after peek() has returned true; it does not check for the end of the
    // buffer.
    void advance() { ++mCursor; }
    std::int64_t position() const { return mStart + mConsumed + std::int64_t(mCursor); }

    // An integer the way GDAL reads one: blanks skipped, a sign, then digits up to the first
    // other character (which stays).
    bool readInt(std::int64_t& out)
    {
        char c = 0;
        while (peek(c) && isSpace(c))
            advance();
        bool negative = false;
        if (peek(c) && (c == '-' || c == '+')) {
            negative = c == '-';
            advance();
        }
        std::int64_t v = 0;
        int digits = 0;
        while (peek(c) && c >= '0' && c <= '9') {
            // Once the value has reached 2^40, further digits are consumed but no longer added, so
            // a long run of digits cannot overflow. The result is still far outside 32 bits, and
            // the range check on the profile ids rejects it.
            if (v < (std::int64_t(1) << 40))
                v = v * 10 + (c - '0');
            ++digits;
            advance();
        }
        out = negative ? -v : v;
        // A sign or blanks without a digit after them is a failure. As the first other character
        // stays, "12-34" is read as 12 and then -34 although no blank separates them.
        return digits > 0;
    }
    // A real in the next width characters (fewer at the end of the stream).
    bool readReal(int width, double& out)
    {
        char text[kMaxField] = {};
        int n = 0;
        char c = 0;
        // The width counts characters from the cursor, blanks and line breaks included; parseReal
        // then skips the leading ones.
        while (n < width && n < kMaxField - 1 && peek(c)) {
            text[n++] = c;
            advance();
        }
        return n > 0 && parseReal(text, n, out);
    }

private:
    bool fill()
    {
        // Called only when the buffer is used up, so the whole chunk counts as consumed.
        // position() gives the same result before and after, even when the read brings nothing.
        mConsumed += std::int64_t(mUsed);
        mCursor = mUsed = 0;
        int got = 0;
        mStream.read(int(sizeof mBuffer), mBuffer, got);
        mUsed = std::size_t(std::max(got, 0));
        return mUsed > 0;
    }

    Ivra::SeekableDataStreamInterface& mStream;
    std::int64_t mStart;
    std::int64_t mConsumed = 0;
    char mBuffer[4096];
    std::size_t mUsed = 0;
    std::size_t mCursor = 0;
};

} // namespace

DEMProfile::DEMProfile(Ivra::SeekableDataStreamInterface& stream, const DEMDataSet* ownerSet, std::int64_t bytesLeft)
    : owner(ownerSet)
{
    // Remembered before the trial read, because reading by numbers starts over from here.
    const std::int64_t start = stream.seek(0, 2);
    char b[kDemRecordSize + 1] = {};
    bool lineEnded = false;
    if (!readRecord(stream, b, kDemRecordSize, &lineEnded))
        return;
    // The column layout is used only for a plain block whose nine header fields line up. A
    // line-based or unaligned profile is read as a sequence of numbers instead. In both cases
    // success shows only in loaded.
    if (!lineEnded && headerColumnsHoldNumbers(b))
        readByColumns(stream, b, bytesLeft);
    else
        readByNumbers(stream, start, !lineEnded, bytesLeft);
}

// Checks the size that the counts in the file imply before any memory is taken. bytesNeeded is the
// least the file must still hold for so many elevations. On false the profile stays unloaded.
bool DEMProfile::reserveElevations(std::int64_t bytesNeeded, std::int64_t bytesLeft)
{
    const std::int64_t elements = count();
    if (bytesNeeded > std::max<std::int64_t>(bytesLeft, 1) ||
        !Ivra::withinAllocationCap(Ivra::checkedProduct(elements, std::int64_t(sizeof(float)))))
        return false;
    try {
        elevations.resize(std::size_t(elements));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void DEMProfile::readByColumns(Ivra::SeekableDataStreamInterface& stream, char* b, std::int64_t bytesLeft)
{
    readIntField(b, rowId, 6);
    readIntField(b + 6, columnId, 6);
    readIntField(b + 12, m, 6);
    readIntField(b + 18, n, 6);
    readRealField(b + 24, x, 24);
    readRealField(b + 48, y, 24);
    readFloatField(b + 72, datum, 24);
    readFloatField(b + 96, minimum, 24);
    readFloatField(b + 120, maximum, 24);
    const std::int64_t elements = count();
    if (m < 1 || n < 1 || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Every block but the last takes 1024 bytes of the file: a count the file cannot hold is
    // refused before anything is allocated.
    const std::int64_t perFirst = (kLastFieldStart - kFirstElevation) / 6 + 1;
    const std::int64_t perBlock = kLastFieldStart / 6 + 1;
    // 500 elevations take 146 in the first block and 354 in three more, so four blocks. The last
    // one may be cut short and counts as a single byte below: 3 * 1024 + 1 = 3073.
    const std::int64_t blocks = elements <= perFirst ? 1 : 1 + (elements - perFirst + perBlock - 1) / perBlock;
    if (!reserveElevations(Ivra::checkedProduct(blocks - 1, kDemRecordSize) + 1, bytesLeft))
        return;
    const double scale = owner && owner->header() ? owner->header()->zResolution : 1.0f;
    int at = kFirstElevation;
    for (std::int64_t i = 0; i < elements; ++i) {
        if (at > kLastFieldStart) {
            bool lineEnded = false;
            // A continuation block that ends in a line break is too short, and its blank padding
            // would turn into void elevations, so the profile is given up. The swap releases the
            // memory, which clear() would keep.
            if (!readRecord(stream, b, kDemRecordSize, &lineEnded) || lineEnded) {
                std::vector<float>().swap(elevations);
                return;
            }
            at = 0;
        }
        // Preset to void, so that a blank field, as in a last block cut off by the end of the
        // file, gives a void elevation.
        std::int32_t raw = kVoidRaw;
        readIntField(b + at, raw, 6);
        at += 6;
        // The file holds integers in units of the z resolution above the profile's datum: raw 1234
        // with scale 0.5 and datum 100 gives 717. The void marks must be tested on the raw value,
        // before scaling.
        elevations[std::size_t(i)] =
            raw == kVoidRaw || raw == kVoidRawAlt ? kDemVoid : float(scale * double(raw) + double(datum));
    }
    loaded = true;
}

void DEMProfile::readByNumbers(Ivra::SeekableDataStreamInterface& stream, std::int64_t start, bool blocks,
                               std::int64_t bytesLeft)
{
    CharacterReader in(stream, start);
    std::int64_t ids[4] = {};
    // Running out of numbers or an id outside 32 bits leaves the profile unloaded.
    for (std::int64_t& v : ids)
        if (!in.readInt(v) || v < INT32_MIN || v > INT32_MAX)
            return;
    rowId = std::int32_t(ids[0]);
    columnId = std::int32_t(ids[1]);
    m = std::int32_t(ids[2]);
    n = std::int32_t(ids[3]);
    double reals[5] = {};
    // The reals are taken by width, 24 characters each, since they may follow one another without
    // a blank.
    for (double& v : reals)
        if (!in.readReal(24, v))
            return;
    x = reals[0];
    y = reals[1];
    datum = float(reals[2]);
    minimum = float(reals[3]);
    maximum = float(reals[4]);
    if (m < 1 || n < 1 || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Each elevation takes a character of the file at least.
    const std::int64_t elements = count();
    // The bytes used by the profile header are taken off first, as they cannot hold elevations.
    if (!reserveElevations(elements, bytesLeft - (in.position() - start)))
        return;
    const double scale = owner && owner->header() ? owner->header()->zResolution : 1.0f;
    for (std::int64_t i = 0; i < elements; ++i) {
        std::int64_t raw = 0;
        if (!in.readInt(raw)) {
            // Fewer numbers than the header promises: the elevations read so far are dropped
            // rather than left as half a profile.
            std::vector<float>().swap(elevations);
            return;
        }
        elevations[std::size_t(i)] =
            raw == kVoidRaw || raw == kVoidRawAlt ? kDemVoid : float(scale * double(raw) + double(datum));
    }
    loaded = true;

    // The next record: after the line end that follows, or at the next block of a record in
    // blocks; where neither comes first, right after the last number.
    const std::int64_t last = in.position();
    char c = 0;
    while (in.peek(c) && (c == ' ' || c == '\t'))
        in.advance();
    std::int64_t next = last;
    if (in.peek(c) && isBreak(c)) {
        while (in.peek(c) && isBreak(c))
            in.advance();
        next = in.position();
    } else if (blocks) {
        // Rounds the bytes used up to whole blocks: 1500 bytes after start lead to start + 2048,
        // and exactly 1024 to start + 1024.
        const std::int64_t boundary = start + (last - start + kDemRecordSize - 1) / kDemRecordSize * kDemRecordSize;
        // The boundary is taken only if nothing but blanks lies before it, or the stream ends.
        // Another character before it belongs to the next record, which then starts right after
        // the last number.
        if (boundary <= in.position() || !in.peek(c))
            next = boundary;
    }
    // The reader has fetched ahead, so the stream must be set explicitly; DEMDataSet::profile()
    // starts the next profile at this position.
    stream.seek(next, 0);
}

// An index out of range gives the void value, and so does an unloaded profile, which holds no
// elevations. isVoid() is built on this and reports both as void.
float DEMProfile::elevation(std::int64_t i) const
{
    if (i < 0 || i >= std::int64_t(elevations.size()))
        return voidValueSet ? voidValue : kDemVoid;
    return elevations[std::size_t(i)];
}

bool DEMProfile::isVoid(std::int64_t i) const { return elevation(i) == (voidValueSet ? voidValue : kDemVoid); }

// Goes i steps from the profile's start along the direction of the header's angle. Without a
// header, or for an index out of range, both coordinates become kDemNoPosition.
void DEMProfile::position(std::int64_t i, double& px, double& py) const
{
    if (i < 0 || i >= count() || !owner || !owner->header()) {
        px = py = kDemNoPosition;
        return;
    }
    px = x + owner->header()->stepX * double(i);
    py = y + owner->header()->stepY * double(i);
}

// Reverses readByColumns: the first block holds the profile header and 146 elevations, and the
// next ones 170 each, with no line breaks between blocks. Requires a loaded profile with an owner
// whose header is set.
bool DEMProfile::write(Ivra::SeekableDataStreamInterface& stream) const
{
    if (!loaded || !owner || !owner->header())
        return false;
    const double z = owner->header()->zResolution;
    // The elevations are divided by this value; the negated test also turns away NaN.
    if (!(z > 0.0))
        return false;
    char b[kDemRecordSize];
    std::memset(b, ' ', sizeof b);
    writeIntField(b, rowId, 6);
    writeIntField(b + 6, columnId, 6);
    writeIntField(b + 12, m, 6);
    writeIntField(b + 18, n, 6);
    writeRealField(b + 24, x, 24, 15, 'D');
    writeRealField(b + 48, y, 24, 15, 'D');
    writeRealField(b + 72, datum, 24, 15, 'D');
    writeRealField(b + 96, minimum, 24, 15, 'D');
    writeRealField(b + 120, maximum, 24, 15, 'D');
    int at = kFirstElevation;
    const float voidMark = voidValueSet ? voidValue : kDemVoid;
    for (std::size_t i = 0; i < elevations.size(); ++i) {
        const float e = elevations[i];
        std::int64_t raw = kVoidRaw;
        // Both the profile's own void value and the general one are written as the raw void mark.
        if (e != voidMark && e != kDemVoid) {
            // Rounded, so that values that went through float arithmetic keep their integer.
            const double q = std::nearbyint((double(e) - double(datum)) / z);
            // The bound keeps the conversion to an integer within range; values beyond it,
            // infinities and NaN are written as void.
            raw = std::isfinite(q) && std::fabs(q) < 1e9 ? std::int64_t(q) : kVoidRaw;
        }
        writeIntField(b + at, raw, 6);
        at += 6;
        if (at >= kWriteBlockEnd) {
            if (!writeBlock(stream, b))
                return false;
            std::memset(b, ' ', sizeof b);
            at = 0;
        }
    }
    // When the last elevation filled its block exactly, at is 0 and no empty block follows.
    if (at > 0 && !writeBlock(stream, b))
        return false;
    return true;
}

// ---- data set ----

DEMDataSet::DEMDataSet(const Ivra::FileSpecifier& file)
{
    auto stream = std::make_unique<InternalFormatStreamIo>();
    stream->setFile(file, false);
    // Seeking to the end yields the size, and the stream then has to go back to the start, where
    // the header is read.
    mFileSize = stream->seek(0, 1);
    stream->seek(0, 0);
    auto header = std::make_unique<DEMHeader>(*stream);
    // One byte at least per profile: a count the file cannot hold makes the file invalid.
    const std::int64_t profiles = header->profileCount();
    const bool plausible = header->profileRows >= 1 && header->profileColumns >= 1 && profiles <= mFileSize &&
                           std::isfinite(header->xResolution) && std::isfinite(header->yResolution);
    mValid = header->valid && plausible;
    // The data set keeps the header and the stream only when both checks passed. Otherwise the
    // stream is closed at once and mHeader stays empty, so mValid must be tested before the header
    // is used.
    if (mValid) {
        mHeader = std::move(header);
        mStream = std::move(stream);
    } else {
        stream->close();
    }
}

DEMDataSet::~DEMDataSet()
{
    if (mStream)
        mStream->close();
}

void DEMDataSet::adoptHeader(std::unique_ptr<DEMHeader> header, bool valid)
{
    mHeader = std::move(header);
    // The set is valid only if a header was really handed over. Without an open stream, profile()
    // can return only profiles it already holds.
    mValid = valid && mHeader;
}

// Returns a pointer that the data set keeps ownership of. It can be null, or point to a profile
// that did not load, so callers check loaded as well.
DEMProfile* DEMDataSet::profile(std::int64_t i)
{
    if (!mValid || i < 0 || i >= profileCount())
        return nullptr;
    if (i < std::int64_t(mProfiles.size()))
        return mProfiles[std::size_t(i)].get();
    // A failed read is remembered and never tried again, but the profiles read before it are still
    // handed out above.
    if (!mStream || mReadFailed)
        return nullptr;
    // The length of a profile is known only once it has been read, so all profiles before i are
    // read and stored first. Asking for the last one reads the whole set.
    while (std::int64_t(mProfiles.size()) <= i) {
        const std::int64_t position = mStream->seek(0, 2);
        const std::int64_t left = mFileSize - position;
        if (left < 1) {
            mReadFailed = true;
            return nullptr;
        }
        auto next = std::make_unique<DEMProfile>(*mStream, this, left);
        // A profile that took nothing from the stream would be read again at the same place for
        // each remaining index, so the reading stops there.
        const bool moved = mStream->seek(0, 2) > position;
        mProfiles.push_back(std::move(next));
        if (!moved) {
            mReadFailed = true; // nothing more can be read
            break;
        }
    }
    if (i >= std::int64_t(mProfiles.size()))
        return nullptr;
    return mProfiles[std::size_t(i)].get();
}

// Finds the grid that encloses all profiles: one column per profile and as many rows as their
// combined y range. This reads every profile, so the result is kept. A profile that fails to load
// makes both sizes -1.
void DEMDataSet::extent(std::int32_t& height, std::int32_t& width)
{
    if (!mExtentKnown) {
        // Set before the work starts, so that a failure is remembered too and later calls return
        // -1 without reading again.
        mExtentKnown = true;
        mExtentHeight = mExtentWidth = -1;
        DEMProfile* first = profile(0);
        const double resolution = mValid ? mHeader->yResolution : 0.0;
        if (first && first->loaded && resolution > 0.0 && std::isfinite(resolution)) {
            mXOrigin = first->x;
            mMinimumY = first->y;
            // Rows are counted from the first profile's start. If that starts at y 1000 with 10
            // elevations and the second at 910 with 10, at a resolution of 30, the offset is -3,
            // low is -3, high stays 10 and the grid has 13 rows.
            std::int64_t low = 0;
            std::int64_t high = first->count();
            std::int64_t elevations = first->count();
            bool ok = true;
            const std::int64_t count = profileCount();
            for (std::int64_t i = 1; i < count && ok; ++i) {
                DEMProfile* p = profile(i);
                std::int64_t offset = 0;
                if (!p || !p->loaded || !sampleOffset(p->y, first->y, resolution, offset)) {
                    ok = false;
                    break;
                }
                mMinimumY = std::min(mMinimumY, p->y);
                low = std::min(low, offset);
                high = std::max(high, offset + p->count());
                elevations += p->count();
            }
            // Every row of the grid holds an elevation of some profile: profiles whose starts
            // leave rows no profile reaches (a small file spread over a huge grid) are refused.
            const std::int64_t rows = high - low;
            if (ok && rows >= 1 && rows <= elevations && rows <= INT32_MAX && count <= INT32_MAX &&
                Ivra::withinAllocationCap(Ivra::checkedProduct(rows, 4))) {
                mExtentHeight = std::int32_t(rows);
                mExtentWidth = std::int32_t(count);
            }
        }
    }
    height = mExtentHeight;
    width = mExtentWidth;
}

// Turns the grid into outer edges. Elevations sit at cell centres, so the edges lie half a cell
// outside them: a first profile at x 500000 with a resolution of 30 and 10 columns spans 499985 to
// 500285.
void DEMDataSet::bounds(double& x0, double& y0, double& x1, double& y1)
{
    std::int32_t h = 0, w = 0;
    // Has to run first, because it also sets mXOrigin and mMinimumY, which are used below.
    extent(h, w);
    if (!mValid || h < 1 || w < 1) {
        x0 = y0 = x1 = y1 = kDemNoPosition;
        return;
    }
    x0 = mXOrigin - mHeader->xResolution / 2.0;
    y0 = mMinimumY - mHeader->yResolution / 2.0;
    x1 = x0 + double(w) * mHeader->xResolution;
    y1 = y0 + double(h) * mHeader->yResolution;
}

// Writes the complete file from the stream's current position. It stops at the first profile that
// is missing, not loaded or cannot be written, and what was written until then stays in the
// stream.
bool DEMDataSet::write(Ivra::SeekableDataStreamInterface& stream)
{
    if (!mValid || !mHeader->write(stream))
        return false;
    const std::int64_t count = profileCount();
    for (std::int64_t i = 0; i < count; ++i) {
        DEMProfile* p = profile(i);
        if (!p || !p->write(stream))
            return false;
    }
    return mHeader->writeAccuracy(stream);
}
