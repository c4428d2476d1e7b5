/*
 * Finds keyword records in a DOQ header and converts their values. Each lookup restarts at offset
 * 0 and walks record by record: readRecord cuts out one record, keywordId names it, and
 * findKeyword stops at the wanted id or at the END record. The typed readers then pass the text to
 * Scanner, which steps over the keyword and converts numbers, or to extractText. Nothing is cached
 * except the header length, which isValidHeader stores and dataOffset uses, so isValidHeader must
 * run before dataOffset. All methods that read move the shared stream's position.
 */
#include "codecs/elevation/doq/DoqHeaderReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "codecs/framework/streams/DataStreamInterface.h"

namespace {

constexpr int kRecordRead = 100;
constexpr std::size_t kMaxRecord = 80;

constexpr const char* kKeywords[] = {
    "BEGIN_USGS_DOQ_HEADER",
    "END_USGS_HEADER",
    "QUADRANGLE_NAME",
    "QUADRANT",
    "WEST_LONGITUDE",
    "EAST_LONGITUDE",
    "NORTH_LATITUDE",
    "SOUTH_LATITUDE",
    "PRODUCTION_DATE",
    "RASTER_ORDER",
    "BAND_ORGANIZATION",
    "BAND_CONTENT",
    "BITS_PER_PIXEL",
    "SAMPLES_AND_LINES",
    "HORIZONTAL_DATUM",
    "HORIZONTAL_COORDINATE_SYSTEM",
    "COORDINATE_ZONE",
    "HORIZONTAL_UNITS",
    "HORIZONTAL_RESOLUTION",
    "SECONDARY_HORIZONTAL_DATUM",
    "XY_ORIGIN",
    "SECONDARY_XY_ORIGIN",
    "NATION",
    "STATE",
    "NW_QUAD_CORNER_XY",
    "NE_QUAD_CORNER_XY",
    "SE_QUAD_CORNER_XY",
    "SW_QUAD_CORNER_XY",
    "SECONDARY_NW_QUAD_XY",
    "SECONDARY_NE_QUAD_XY",
    "SECONDARY_SE_QUAD_XY",
    "SECONDARY_SW_QUAD_XY",
    "RMSE_XY",
    "IMAGE_SOURCE",
    "SOURCE_IMAGE_ID",
    "SOURCE_IMAGE_DATE",
    "SOURCE_DEM_DATE",
    "AGENCY",
    "PRODUCER",
    "PRODUCTION_SYSTEM",
    "COMPRESSION",
    "STANDARD_VERSION",
    "METADATA_DATE",
    "DATA_FILE_SIZE",
    "BYTE_COUNT",
};

bool isLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The conversions of a record, as scanf would make them: a word, a signed integer, an
// unsigned one, a real. Each skips white space first and fails when nothing converts.
class Scanner {
public:
    explicit Scanner(std::string_view s) : mText(s) {}

    bool word()
    {
        skip();
        const std::size_t start = mAt;
        while (mAt < mText.size() && !isBlank(mText[mAt]))
            ++mAt;
        return mAt > start;
    }
    bool integer(int& out)
    {
        skip();
        std::size_t i = mAt;
        bool negative = false;
        if (i < mText.size() && (mText[i] == '+' || mText[i] == '-'))
            negative = mText[i++] == '-';
        const std::size_t digits = i;
        long long v = 0;
        while (i < mText.size() && mText[i] >= '0' && mText[i] <= '9') {
            // The value is capped at 2147483648 after each digit, so a long digit run cannot
            // overflow. That cap is one above the int maximum so that "-2147483648" survives
            // exactly, while "99999999999" is clamped to 2147483647 below.
            v = std::min<long long>(v * 10 + (mText[i] - '0'), std::numeric_limits<int>::max() + 1LL);
            ++i;
        }
        if (i == digits)
            return false;
        mAt = i;
        v = negative ? -v : v;
        out = int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        return true;
    }
    bool unsignedInteger(unsigned& out)
    {
        int v = 0;
        if (!integer(v))
            return false;
        // A minus sign wraps around as in scanf, so "-1" becomes 4294967295. Values above the int
        // maximum were already clamped by integer().
        out = static_cast<unsigned>(v);
        return true;
    }
    bool real(double& out)
    {
        skip();
        std::size_t i = mAt;
        bool negative = false;
        if (i < mText.size() && (mText[i] == '+' || mText[i] == '-'))
            negative = mText[i++] == '-';
        // std::from_chars takes a minus but no plus, so the sign is consumed by hand above.
        // Without this test "+-5" would pass, because from_chars would accept the second sign
        // itself.
        if (i < mText.size() && (mText[i] == '+' || mText[i] == '-'))
            return false;
        double v = 0.0;
        const auto r = std::from_chars(mText.data() + i, mText.data() + mText.size(), v);
        if (r.ec != std::errc())
            return false;
        mAt = std::size_t(r.ptr - mText.data());
        out = negative ? -v : v;
        return true;
    }

private:
    void skip()
    {
        while (mAt < mText.size() && isBlank(mText[mAt]))
            ++mAt;
    }
    std::string_view mText;
    std::size_t mAt = 0;
};

} // namespace

bool DoqHeaderReader::readRecord(std::int64_t& position, std::string& text)
{
    text.clear();
    unsigned char b[kRecordRead] = {};
    if (position < 0 || mStream.seek(position, 0) != position)
        return false;
    int got = 0;
    mStream.read(kRecordRead, b, got);
    // The shortest record is a '*' and its line end, so fewer than two bytes cannot hold one.
    if (got < 2)
        return false;
    const int n = got;

    int marker = -1;
    // Full-length record: '*' at index 78 and a line end at index 79. The text keeps the '*' and
    // is 79 characters long.
    if (n > 79 && b[78] == '*') {
        if (!isLineEnd(b[79]))
            return false;
        marker = 78;
    } else if (b[0] != ' ') {
        return false;
    } else {
        // Short records are accepted only when they begin with a blank. The backward search takes
        // the last '*' before a line end in the first 79 bytes. If there is none, marker stays 0,
        // the text is one blank and the position still advances, so a scan cannot get stuck here.
        marker = 0;
        for (int k = std::min(77, n - 2); k >= 0; --k)
            if (b[k] == '*' && isLineEnd(b[k + 1])) {
                marker = k;
                break;
            }
    }
    // Further line ends in the buffer belong to this record. With '*' at 78, CR at 79 and LF at 80
    // the position moves by 81.
    int j = marker + 2;
    while (j < n && isLineEnd(b[j]))
        ++j;
    if (j > n)
        j = n;
    text.assign(reinterpret_cast<const char*>(b), std::size_t(marker) + 1);
    position += j;
    return !text.empty();
}

int DoqHeaderReader::keywordId(std::string_view text)
{
    if (!text.empty() && text[0] == ' ')
        return kLeadingSpace;
    // The table order must match enum Id, since the result is the table index plus one. Only the
    // start of the text is compared, and no keyword in the table is a prefix of another, so the
    // order does not affect which one matches.
    for (int i = 0; i < int(std::size(kKeywords)); ++i) {
        const std::string_view k = kKeywords[i];
        if (text.substr(0, k.size()) == k)
            return i + 1;
    }
    return 0;
}

bool DoqHeaderReader::findKeyword(std::int64_t& position, int id, std::string& text)
{
    while (readRecord(position, text)) {
        // The wanted id is tested before kEnd, so a search for kEnd itself succeeds. Unknown and
        // blank-led records are passed over.
        const int found = keywordId(text);
        if (found == id)
            return true;
        if (found == kEnd)
            return false;
    }
    return false;
}

bool DoqHeaderReader::isValidHeader()
{
    bool begin = false, order = false, bits = false, size = false;
    std::int64_t position = 0;
    std::string text;
    while (readRecord(position, text)) {
        switch (keywordId(text)) {
        case kBegin: begin = true; break;
        case kRasterOrder: order = true; break;
        case kBitsPerPixel: bits = true; break;
        case kSamplesAndLines: size = true; break;
        // The length is stored as soon as END is reached, even when one of the four keywords is
        // missing. Their order is not checked, only that they appear before END.
        case kEnd: mHeaderLength = position; return begin && order && bits && size;
        default: break;
        }
    }
    return false;
}

std::int64_t DoqHeaderReader::dataOffset()
{
    int byteCount = 0;
    // A BYTE_COUNT below the header length would place the first row inside the header, so the
    // header length is used instead. The same happens when the record is missing or not a number.
    if (mHeaderLength > 0 && readInt(kByteCount, byteCount) && byteCount >= mHeaderLength) {
        const std::int64_t end = mStream.seek(0, 1);
        if (byteCount <= end)
            return byteCount;
    }
    return mHeaderLength;
}

bool DoqHeaderReader::readInt(int id, int& value)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    Scanner s(t);
    return s.word() && s.integer(value);
}

bool DoqHeaderReader::readTwoInts(int id, int& first, int& second)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    Scanner s(t);
    // first may already be overwritten when second fails to convert, so the outputs count only
    // after a true result. The other readers of several values behave alike.
    return s.word() && s.integer(first) && s.integer(second);
}

bool DoqHeaderReader::readReal(int id, double& value)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    Scanner s(t);
    return s.word() && s.real(value);
}

bool DoqHeaderReader::readTwoReals(int id, double& first, double& second)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    Scanner s(t);
    return s.word() && s.real(first) && s.real(second);
}

namespace {
bool scanDate(std::string_view t, DoqHeaderReader::Date& d)
{
    Scanner s(t);
    return s.word() && s.integer(d[0]) && s.integer(d[1]) && s.integer(d[2]);
}
} // namespace

bool DoqHeaderReader::readDate(int id, Date& date)
{
    std::int64_t p = 0;
    std::string t;
    return findKeyword(p, id, t) && scanDate(t, date);
}

bool DoqHeaderReader::readAngle(int id, int& degrees, unsigned& minutes, double& seconds)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    Scanner s(t);
    return s.word() && s.integer(degrees) && s.unsignedInteger(minutes) && s.real(seconds);
}

std::string DoqHeaderReader::extractText(std::string_view record)
{
    std::size_t i = record.find(' ');
    if (i == std::string_view::npos)
        return {};
    while (i < record.size() && record[i] == ' ')
        ++i;
    // A quoted value may hold blanks: NAME "A B" gives A B, while without quotes it gives A. If
    // the closing quote is missing, the rest of the record is taken.
    if (i < record.size() && record[i] == '"') {
        const std::size_t end = record.find('"', i + 1);
        return std::string(record.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    }
    const std::size_t end = record.find(' ', i);
    return std::string(record.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
}

bool DoqHeaderReader::readText(int id, std::string& value)
{
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, id, t))
        return false;
    value = extractText(t);
    return !value.empty();
}

int DoqHeaderReader::count(int id)
{
    std::int64_t p = 0;
    std::string t;
    int n = 0;
    while (findKeyword(p, id, t))
        ++n;
    return n;
}

bool DoqHeaderReader::readTextList(int id, int n, std::vector<std::string>& values)
{
    values.clear();
    if (n < 1)
        return n == 0;
    std::int64_t p = 0;
    std::string t;
    int found = 0;
    while (findKeyword(p, id, t)) {
        if (found < n)
            values.push_back(extractText(t));
        // Counting goes on past n so that surplus records make the result false, though values
        // never grows beyond n.
        ++found;
    }
    return found == n;
}

bool DoqHeaderReader::readDateList(int id, int n, std::vector<Date>& values)
{
    values.clear();
    if (n < 1)
        return n == 0;
    std::int64_t p = 0;
    std::string t;
    int found = 0;
    while (findKeyword(p, id, t)) {
        Date d{};
        // One malformed date fails the whole list and leaves the dates read so far in values.
        if (!scanDate(t, d))
            return false;
        if (found < n)
            values.push_back(d);
        ++found;
    }
    return found == n;
}

bool DoqHeaderReader::bandContent(int& flags)
{
    flags = 0;
    std::int64_t p = 0;
    std::string t;
    // Bands are spread over several records, so the flags are collected until END. Unrecognised
    // values add nothing, and repeated ones change nothing.
    while (findKeyword(p, kBandContent, t)) {
        const std::string v = extractText(t);
        if (v == "BLACK&WHITE")
            flags |= 1;
        else if (v == "RED")
            flags |= 2;
        else if (v == "GREEN")
            flags |= 4;
        else if (v == "BLUE")
            flags |= 8;
    }
    return flags != 0;
}

bool DoqHeaderReader::bandOrganization(int& code)
{
    code = 0;
    std::int64_t p = 0;
    std::string t;
    if (!findKeyword(p, kBandOrganization, t))
        return false;
    const std::string v = extractText(t);
    // "SINGLE FILE" can match only if the record quotes it, because extractText ends an unquoted
    // value at the first blank.
    if (v == "SINGLE FILE" || v == "BIP")
        code = 1;
    else if (v == "BIL")
        code = 2;
    else if (v == "BSQ")
        code = 3;
    return code != 0;
}
