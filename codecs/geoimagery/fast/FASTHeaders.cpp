/*
 * Reads the three fixed-width text records of a Landsat 7 Fast Format header and decides whether
 * the product they describe can be read. FASTDataSet loads the header text, cleans and pads it,
 * hands one record to each of its three parsers and then has the administrative parser look for
 * the band files on disk. The parsers share field readers that take an offset and a width, so bad
 * text ends in a failed label, an empty string or 0. Parsing must come before the file check,
 * which works on the names and sizes that parsing stores.
 */
#include "codecs/geoimagery/fast/FASTHeaders.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/fast/FASTNaming.h"

namespace {

// Start of each record in the cleaned text: 0, 1536 and 3072. The parsers' own offsets count from
// the start of their record, not of the file.
constexpr std::size_t kAdministrative = 0;
constexpr std::size_t kRadiometric = kFastRecordBytes;
constexpr std::size_t kGeometric = 2 * kFastRecordBytes;

// Where the k-th listed band's file name sits; names alternate 39 and 41 bytes apart.
// The projection-table index of "TM".
constexpr int kTransverseMercator = 25;
// Nine slots of 29 characters, used only when no labelled name is found. The last one ends at
// 1479, before the revision text at 1520.
constexpr std::array<std::size_t, 9> kBandNameOffsets{1130, 1169, 1210, 1249, 1290, 1329, 1370, 1409, 1450};
constexpr std::size_t kBandNameWidth = 29;
// The gaps between the parameters are uneven (25, 26 or 30 bytes), hence a table and not a
// formula. The last field ends at 504, just before the zone label at 505.
constexpr std::array<std::size_t, 15> kParameterOffsets{109, 134, 160, 185, 210, 240, 265, 290,
                                                        320, 345, 370, 400, 425, 450, 480};
constexpr std::string_view kBandCharacters = "1234578LH";
// The position in this table is the stored projection code. projectionKind, kTransverseMercator
// and the resource ids of the projection names rely on it, so an entry must not move: "STPL" is
// 23, "TM" 25, "UTM" 26.
constexpr std::array<std::string_view, 30> kProjections{
    "AKC", "AEA", "AZIM", "EQC", "EQUI", "GVNP", "GNOM", "HAMM", "IGH",  "IM",   "LAEA", "LCC", "MERC", "MCYL", "MOLL",
    "OEA", "OM",  "ORTH", "PS",  "PC",   "ROBN", "SINU", "SOM",  "STPL", "STRG", "TM",   "UTM", "VDGR", "WIV",  "WVII"};

using Ivra::equalIgnoringAsciiCase;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// atoi without the locale: leading blanks, a sign, digits; 0 when there are none. Values past
// the int range stop at its ends.
int parseInteger(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // Capping at INT_MAX + 1 after each digit keeps the 64-bit sum from overflowing on long digit
    // runs, yet lets a negative number still reach INT_MIN. "99999999999" ends as 2147483647.
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t(INT_MAX) + 1);
    v = negative ? -v : v;
    return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// atof without the locale; text that does not convert, and values that are not finite, give 0.
double parseReal(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    // from_chars takes a minus sign but no plus, so the plus is skipped here. Without the second
    // test "+-5" would then be read as -5.
    if (i < s.size() && s[i] == '+') {
        ++i;
        if (i < s.size() && s[i] == '-')
            return 0.0;
    }
    double v = 0.0;
    // Conversion stops at the first character that does not fit, so trailing text after a number
    // is ignored. from_chars also accepts "inf" and "nan", which the finite test turns into 0.
    const auto [end, error] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    (void)end;
    if (error != std::errc() || !std::isfinite(v))
        return 0.0;
    return v;
}

// Index of the trimmed value in a table of texts, -1 when absent.
template <std::size_t N> int codeOf(const std::string& value, const std::array<std::string_view, N>& table)
{
    // The comparison is exact, including case, unlike the label tests of hasLabel.
    for (std::size_t i = 0; i < N; ++i)
        if (value == table[i])
            return int(i);
    return -1;
}

// One point at its label: degrees, minutes and seconds with the hemisphere letter, then map
// coordinates. The centre carries its fields 4 bytes further on.
FastPoint readPoint(const FASTHeader& r, std::size_t at)
{
    // The parts stand side by side without separators. "1201530.0000W" from at + 5 splits into
    // 120, 15 and 30.0000, which gives 120 + 0.25 + 0.00833 = 120.25833, and the W makes it
    // negative. Parts that do not convert count as 0, so a blank point reads as all zeros and is
    // not refused.
    FastPoint p;
    p.longitude = r.integer(at + 5, 3) + r.integer(at + 8, 2) / 60.0 + r.real(at + 10, 7) / 3600.0;
    if (r.value(at + 17, 1) == "W")
        p.longitude = -p.longitude;
    p.latitude = r.integer(at + 19, 2) + r.integer(at + 21, 2) / 60.0 + r.real(at + 23, 7) / 3600.0;
    if (r.value(at + 30, 1) == "S")
        p.latitude = -p.latitude;
    p.easting = r.real(at + 32, 13);
    p.northing = r.real(at + 46, 13);
    return p;
}

// The size of a file, -1 when it does not open.
std::int64_t fileSize(const Ivra::FileSpecifier& file)
{
    const std::unique_ptr<InternalFormatStreamIo> stream = openFastStream(file);
    return stream ? stream->seek(0, 1) : -1;
}

} // namespace

// Blanks and digits outside the known set, such as 6, are dropped: "1 2 3 3 6 L" gives "123L". As
// the set has nine characters and repeats are skipped, the result is never longer than nine.
std::string fastBandCharacters(std::string_view list)
{
    std::string out;
    for (char c : list)
        if (kBandCharacters.find(c) != std::string_view::npos && out.find(c) == std::string::npos)
            out.push_back(c);
    return out;
}

int fastProjectionIndex(std::string_view name)
{
    for (std::size_t i = 0; i < kProjections.size(); ++i)
        if (equalIgnoringAsciiCase(name, kProjections[i]))
            return int(i);
    return kFastOtherProjection;
}

// Offsets count line feeds but not carriage returns; one that stayed in would shift the fields
// after it by a byte. The padding guarantees that the records can be cut out at 1536 and 3072,
// where substr would throw on a shorter text.
std::string cleanFastHeaderText(std::string_view text)
{
    std::string out;
    out.reserve(3 * kFastRecordBytes);
    for (char c : text)
        if (c != '\r')
            out.push_back(c);
    if (out.size() < 3 * kFastRecordBytes)
        out.resize(3 * kFastRecordBytes, '\0');
    return out;
}

FASTHeader::FASTHeader(std::string_view record) { load(record); }

void FASTHeader::load(std::string_view record)
{
    // Clearing first matters when a shorter text is loaded over an earlier one, as the old tail
    // would otherwise remain. Parsed members keep their values until parse runs again.
    mRecord.fill('\0');
    std::copy_n(record.data(), std::min(record.size(), mRecord.size()), mRecord.data());
}

bool FASTHeader::hasLabel(std::size_t offset, std::string_view label) const
{
    // The offset is tested first so that the unsigned subtraction cannot wrap around.
    if (offset > mRecord.size() || label.size() > mRecord.size() - offset)
        return false;
    return equalIgnoringAsciiCase(std::string_view(mRecord.data() + offset, label.size()), label);
}

std::string FASTHeader::value(std::size_t offset, std::size_t width) const
{
    if (offset >= mRecord.size())
        return {};
    width = std::min(width, mRecord.size() - offset);
    const char* begin = mRecord.data() + offset;
    // Stopping at the first NUL makes the padding of a short record read as empty fields.
    return std::string(begin, std::find(begin, begin + width, '\0'));
}

std::string FASTHeader::trimmed(std::size_t offset, std::size_t width) const
{
    // Only trailing blanks go. Leading ones stay in text fields, while the number parsers skip
    // them on their own.
    std::string v = value(offset, width);
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

int FASTHeader::integer(std::size_t offset, std::size_t width) const { return parseInteger(trimmed(offset, width)); }

double FASTHeader::real(std::size_t offset, std::size_t width) const { return parseReal(trimmed(offset, width)); }

// Checks labels in rising offset order and gives up at the first mismatch. Fields read before that
// point stay set, but the band list is cleared at the start and filled only as the last step, so
// after a failure it is empty and checkFiles answers 2.
bool AdmHeader::parse()
{
    static constexpr std::array<std::string_view, 4> kProductTypes{"MAP ORIENTED", "ORBIT ORIENTED", "USER ORIENTED",
                                                                   "TRUENORTH ORIENTED"};
    static constexpr std::array<std::string_view, 3> kProductSizes{"FULL SCENE", "SUBSCENE", "MULTISCENE"};
    static constexpr std::array<std::string_view, 3> kProcessing{"SYSTEMATIC", "PRECISION", "TERRAIN"};
    static constexpr std::array<std::string_view, 8> kResampling{"NN", "CC", "MF", "BI", "KD", "16", "8", "DW"};

    listed.clear();
    usable.clear();
    if (!hasLabel(0, "REQ ID ="))
        return false;
    requestId = trimmed(8, 20);
    if (!hasLabel(28, " LOC ="))
        return false;
    firstLocation = trimmed(34, 17);
    if (!hasLabel(51, " ACQUISITION DATE ="))
        return false;
    const std::string date = value(70, 8);
    // The date is year, month and day without separators: "19990720" gives 1999, 7, 20. A NUL can
    // cut the text short, and substr throws when it starts past the end, so the length is tested
    // first and the parts not there become 0.
    acquisitionDate.year = parseInteger(date.substr(0, std::min<std::size_t>(date.size(), 4)));
    acquisitionDate.month = date.size() > 4 ? parseInteger(date.substr(4, 2)) : 0;
    acquisitionDate.day = date.size() > 6 ? parseInteger(date.substr(6, 2)) : 0;
    // These labels include their values, so another satellite, sensor or sensor mode fails here
    // just like a wrong label.
    if (!hasLabel(80, "SATELLITE =LANDSAT7") || !hasLabel(101, " SENSOR =ETM+") ||
        !hasLabel(120, " SENSOR MODE =NORMAL") || !hasLabel(140, " LOOK ANGLE ="))
        return false;
    lookAngle = real(153, 6);
    if (!hasLabel(183, " LOCATION ="))
        return false;
    lastLocation = trimmed(194, 17);
    // The position in the table becomes the stored code, and the same number later selects the
    // choice in the property set. A text outside the table gives -1 and ends the parse.
    if (!hasLabel(640, "PRODUCT TYPE =") || (productType = codeOf(trimmed(654, 18), kProductTypes)) < 0)
        return false;
    if (!hasLabel(672, " PRODUCT SIZE =") || (productSize = codeOf(trimmed(687, 10), kProductSizes)) < 0)
        return false;
    if (!hasLabel(720, "TYPE OF PROCESSING =") || (processing = codeOf(trimmed(740, 11), kProcessing)) < 0)
        return false;
    if (!hasLabel(751, " RESAMPLING =") || (resampling = codeOf(trimmed(764, 2), kResampling)) < 0)
        return false;
    if (!hasLabel(824, " PIXELS PER LINE =") || (pixelsPerLine = integer(842, 5)) < 1)
        return false;
    // Two counts follow one label: bytes 864 to 868 and, after one separating byte, 870 to 874.
    // Both must be at least 1.
    if (!hasLabel(847, " LINES PER BAND =") || (linesPerBand = integer(864, 5)) < 1 ||
        (imageLines = integer(870, 5)) < 1)
        return false;
    if (!hasLabel(919, " REC SIZE  =") || !hasLabel(940, " PIXEL SIZE ="))
        return false;
    pixelSize = real(953, 6);
    // Only 8-bit samples are accepted, because checkFiles counts one byte per pixel.
    if (!hasLabel(960, "OUTPUT BITS PER PIXEL =") || integer(983, 2) != 8)
        return false;
    if (!hasLabel(985, " ACQUIRED BITS PER PIXEL =") || integer(1011, 2) != 8)
        return false;
    if (!hasLabel(1040, "BANDS PRESENT ="))
        return false;
    const std::string characters = fastBandCharacters(value(1055, 32));
    if (characters.empty() || !hasLabel(1520, "REV         L7A"))
        return false;
    // The file names in the order of the bands: the values after the "FILENAME =" labels,
    // wherever the record places them (a pan header need not use the fields of the other
    // products; GDAL reads the labels too). A record without labels keeps its names in the
    // fixed name fields, empty ones skipped.
    std::vector<std::string> names;
    constexpr std::string_view kNameLabel = "FILENAME =";
    for (std::size_t at = 0; at + kNameLabel.size() <= mRecord.size(); ++at) {
        if (!hasLabel(at, kNameLabel))
            continue;
        // Blank names are not kept, so a place in names counts only the labels that carry a name.
        std::string name = trimmed(at + kNameLabel.size(), kBandNameWidth);
        name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
        if (!name.empty())
            names.push_back(std::move(name));
        // Together with the loop's own increment this moves on by the ten bytes of the label. The
        // name itself is scanned too.
        at += kNameLabel.size() - 1;
    }
    if (names.empty())
        for (std::size_t offset : kBandNameOffsets)
            if (std::string name = trimmed(offset, kBandNameWidth); !name.empty())
                names.push_back(std::move(name));
    listed.reserve(characters.size());
    // Pairs the k-th band character with the k-th name. With five characters and three names the
    // last two bands get an empty name, which resolveFastBandFile refuses, but they stay in the
    // list because biasAndGain counts places in it.
    for (std::size_t k = 0; k < characters.size() && k < kBandNameOffsets.size(); ++k)
        listed.push_back({characters[k], k < names.size() ? names[k] : std::string(), {}});
    return true;
}

std::int32_t AdmHeader::checkFiles(const Ivra::FileSpecifier& header)
{
    usable.clear();
    if (listed.empty())
        return 2;
    // Band files hold whole lines and may carry up to min(lines - 1, 1024) bytes of padding;
    // the file must also hold every line of the image.
    const std::int64_t exact = std::int64_t(pixelsPerLine) * linesPerBand;
    // With 6000 pixels and 5000 lines the exact size is 30000000 bytes and the slack 1024, so
    // 30001024 bytes still fit and one more does not. The products are formed in 64 bits because
    // two five-digit counts can reach nearly ten thousand million.
    const std::int64_t slack = std::min<std::int64_t>(linesPerBand - 1, 1024);
    const std::int64_t image = std::int64_t(pixelsPerLine) * imageLines;
    bool wrongSize = false;
    for (const FastBand& band : listed) {
        FastBand found = band;
        // A band whose file is not found is passed over, so a product with only some of its bands
        // can still be read.
        if (!resolveFastBandFile(band.listedName, header, found.file))
            continue;
        const std::int64_t size = fileSize(found.file);
        if (size >= exact && size <= exact + slack && size >= image)
            usable.push_back(found);
        else
            wrongSize = true;
    }
    // One file of the wrong size decides the verdict even when others fit. The usable list may
    // then hold bands, so the verdict has to be looked at before the list.
    if (wrongSize)
        return 3;
    return usable.empty() ? 1 : 0;
}

bool RadioHeader::parse()
{
    if (hasLabel(0, "BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER   "))
        gainsFirst = false;
    else if (hasLabel(0, "GAINS AND BIASES IN ASCENDING BAND NUMBER ORDER   "))
        gainsFirst = true;
    else
        return false;
    // Entry k sits on the 80-byte line k + 1, its two numbers 25 bytes apart: entry 0 at 80 and
    // 105, entry 7 at 640 and 665. The heading decides which is the bias. Blank numbers read as 0,
    // so only the heading can make this parse fail.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const double first = real(80 * (k + 1), 24);
        const double second = real(80 * (k + 1) + 25, 24);
        entries[k].bias = gainsFirst ? second : first;
        entries[k].gain = gainsFirst ? first : second;
    }
    return true;
}

bool GeoHeader::parse()
{
    if (!hasLabel(0, "GEOMETRIC DATA") || !hasLabel(14, " MAP PROJECTION ="))
        return false;
    // An unknown name is no error; it gets the index kFastOtherProjection.
    projection = fastProjectionIndex(trimmed(31, 4));
    if (!hasLabel(35, " ELLIPSOID ="))
        return false;
    ellipsoid = trimmed(47, 18);
    if (!hasLabel(65, " DATUM ="))
        return false;
    datum = trimmed(73, 6);
    for (std::size_t k = 0; k < parameters.size(); ++k)
        parameters[k] = trimmed(kParameterOffsets[k], 24);
    if (!hasLabel(505, "USGS MAP ZONE ="))
        return false;
    // Must be read before the points are corrected below: with zone 17, a transverse Mercator
    // easting of 17500000 becomes 500000.
    zone = integer(520, 6);
    if (!hasLabel(560, "UL =") || !hasLabel(640, "UR =") || !hasLabel(720, "LR =") || !hasLabel(800, "LL =") ||
        !hasLabel(880, "CENTER ="))
        return false;
    upperLeft = readPoint(*this, 560);
    upperRight = readPoint(*this, 640);
    lowerRight = readPoint(*this, 720);
    lowerLeft = readPoint(*this, 800);
    // Starts at 884 rather than 880 because "CENTER =" is four characters longer than "UL =", and
    // readPoint counts from a label of the shorter kind.
    center = readPoint(*this, 884);
    // A transverse Mercator easting may carry its zone in front, in millions (GDAL's reading).
    if (projection == kTransverseMercator)
        for (FastPoint* p : {&upperLeft, &upperRight, &lowerRight, &lowerLeft, &center})
            if (p->easting >= 1000000.0)
                p->easting -= double(zone) * 1000000.0;
    centerPixel = integer(944, 5);
    centerLine = integer(950, 5);
    if (!hasLabel(960, "OFFSET ="))
        return false;
    offset = integer(968, 6);
    if (!hasLabel(974, " ORIENTATION ANGLE ="))
        return false;
    orientationAngle = real(994, 6);
    if (!hasLabel(1040, "SUN ELEVATION ANGLE ="))
        return false;
    sunElevation = real(1061, 4);
    if (!hasLabel(1065, " SUN AZIMUTH ANGLE ="))
        return false;
    sunAzimuth = real(1085, 5);
    return true;
}

FASTDataSet::FASTDataSet(const Ivra::FileSpecifier& headerFile) : mHeaderFile(headerFile)
{
    // The verdict starts as 2, so the early returns below need not set it.
    std::string text;
    if (mHeaderFile.kind() != Ivra::FileSpecifier::kFilePath ||
        !Ivra::SideFiles::readWholeFile(mHeaderFile.path().toUtf16(), 0, kFastHeaderLimit + 1, text))
        return;
    const std::string records = cleanFastHeaderText(text);
    mAdm.load(std::string_view(records).substr(kAdministrative, kFastRecordBytes));
    mRadio.load(std::string_view(records).substr(kRadiometric, kFastRecordBytes));
    mGeo.load(std::string_view(records).substr(kGeometric, kFastRecordBytes));
    // The parsers run in order and the first failure stops the rest, so the later headers may be
    // left at their defaults.
    if (!mAdm.parse() || !mRadio.parse() || !mGeo.parse()) {
        mAdm.listed.clear();
        return;
    }
    if (mAdm.listed.empty())
        return;
    // This call fills the usable list. The other two use the base version, which answers 0, so the
    // verdict is in fact that of the band files.
    mVerdict = mAdm.checkFiles(mHeaderFile);
    if (mVerdict == 0)
        mVerdict = mRadio.checkFiles(mHeaderFile);
    if (mVerdict == 0)
        mVerdict = mGeo.checkFiles(mHeaderFile);
}

int FASTDataSet::datumCode() const
{
    // Five characters are enough to tell the names apart and leave out whatever follows in the
    // six-character field. The code is the place plus one: "WGS84" is at 3 and gives 4.
    const std::string_view head = std::string_view(mGeo.datum).substr(0, std::min<std::size_t>(mGeo.datum.size(), 5));
    static constexpr std::array<std::string_view, 6> kDatums{"NAD27", "NAD83", "WGS72", "WGS84", "OldHa", "Puert"};
    for (std::size_t i = 0; i < kDatums.size(); ++i)
        if (equalIgnoringAsciiCase(head, kDatums[i]))
            return int(i) + 1;
    return 0;
}

int FASTDataSet::projectionKind() const
{
    // 26 and 23 are the places of "UTM" and "STPL" in kProjections.
    switch (mGeo.projection) {
    case 26: return 2;
    case 23: return 3;
    default: return 0;
    }
}

bool FASTDataSet::biasAndGain(std::int32_t usableIndex, double& bias, double& gain) const
{
    if (usableIndex < 0 || usableIndex >= usableCount())
        return false;
    // A usable index is no index into the entries, since bands without a file are left out of the
    // usable list. With "123457" listed and no file for band 2, usable index 1 is band 3, at place
    // 2 of the list, and takes entry 2. The character links the two lists, and is unique in each.
    const char character = mAdm.usable[std::size_t(usableIndex)].character;
    for (std::size_t k = 0; k < mAdm.listed.size(); ++k) {
        if (mAdm.listed[k].character != character)
            continue;
        // Nine bands can be listed but there are eight entries, so the ninth has none. The outputs
        // are left untouched on failure.
        if (k >= mRadio.entries.size())
            return false;
        bias = mRadio.entries[k].bias;
        gain = mRadio.entries[k].gain;
        return true;
    }
    return false;
}
