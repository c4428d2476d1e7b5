/*
 * Turns a product's text header and its optional palette, world, rotation and projection files
 * into one description of byte layout and map position. The constructor reads the header and hands
 * it to parse, which settles sizes and sample type, calls readPalette and readGeoreferencing, and
 * ends with layoutFits, the comparison with the raster's length. The verdict starts as
 * kNotProduct, so leaving parse early refuses the product. The lookups leave the caller's variable
 * alone when a value does not convert, which is how defaults survive. Afterwards rowOffset and
 * sampleStride locate samples from the stored layout.
 */
#include "codecs/geoimagery/spot/SpotHeader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/correlation/SideFileText.h"
#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The carriage return counts as blank, so lines ending in CR LF lose it when trimmed. The line
// feed is absent because findKeyword splits the text there.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

using Ivra::asciiUpper;
using Ivra::equalIgnoringAsciiCase;

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the leading integer and ignores what follows it: "7000.5" gives 7000. The plus sign is
// removed first because std::from_chars does not accept one. On failure, overflow included, out is
// untouched.
bool parseInt(std::string_view s, std::int64_t& out)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc())
        return false;
    out = v;
    return true;
}

bool parseDouble(std::string_view s, double& out)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // std::from_chars also accepts "inf" and "nan"; these are refused here so that no such value
    // enters the georeferencing arithmetic.
    if (r.ec != std::errc() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

int mapUnitCode(std::string_view name)
{
    if (equalIgnoringAsciiCase(name, "inches"))
        return 1;
    if (equalIgnoringAsciiCase(name, "feet"))
        return 2;
    if (equalIgnoringAsciiCase(name, "meters"))
        return 3;
    if (equalIgnoringAsciiCase(name, "dd"))
        return 4;
    return 0;
}

// The code is the position in the table plus one, so the order of the names is part of the
// contract: "UTM" at index 1 gives 2. Zero means the name is not in the table.
int projectionCode(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"Geographic",       "UTM", "SPCS", "ALBERS", "OBLIQUE_MERCATOR",
                                                  "LAMBERT_AZIMUTHAL"};
    for (int i = 0; i < 6; ++i)
        if (equalIgnoringAsciiCase(name, kNames[i]))
            return i + 1;
    return 0;
}

// Same scheme as projectionCode. Some names contain spaces, so callers pass the whole rest of the
// line and not its first token.
int datumCode(std::string_view name)
{
    static constexpr std::string_view kNames[] = {
        "NAD83", "NAD27", "WGS72", "WGS84", "Old Hawaii Datum", "Puerto Rico Datum"};
    for (int i = 0; i < 6; ++i)
        if (equalIgnoringAsciiCase(name, kNames[i]))
            return i + 1;
    return 0;
}

// An int keyword that must fit 0 .. maximum; absent keeps the default.
bool boundedKeyword(std::string_view text, std::string_view keyword, std::int64_t minimum, std::int64_t maximum,
                    std::int64_t& value)
{
    // The result tells only whether the value is in range, not whether the keyword was there. The
    // range check also covers a default that the caller computed beforehand.
    SpotHeader::findKeyword(text, keyword, value);
    return value >= minimum && value <= maximum;
}

} // namespace

bool SpotSideFileFinder::find(const Ivra::FileSpecifier& base, std::u16string_view extension,
                              Ivra::FileSpecifier& found) const
{
    std::u16string ext(extension);
    if (ext.empty() || ext.front() != u'.')
        ext.insert(ext.begin(), u'.');
    if (context) {
        Ivra::FileSpecifier candidate;
        // A candidate from the context counts only if it is a readable file path; otherwise the
        // search goes on beside the base file. found is written on success only.
        if (context->findSideFile(codec, base, Ivra::StringBuffer::fromUtf16(ext), candidate) &&
            candidate.kind() == Ivra::FileSpecifier::kFilePath &&
            Ivra::SideFiles::isReadable(candidate.path().toUtf16())) {
            found = candidate;
            return true;
        }
    }
    if (base.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    const std::u16string basePath = base.path().toUtf16();
    if (basePath.empty())
        return false;
    const Ivra::PathParts parts = Ivra::splitFilePath(basePath);
    if (parts.name.empty())
        return false;
    std::u16string path;
    if (!Ivra::SideFiles::findExisting(Ivra::makeCodecPath(u"", parts.folder, parts.name, ext), path))
        return false;
    found = Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(path), Ivra::FileSpecifier::kFilePath);
    return true;
}

bool readSpotTextFile(const Ivra::FileSpecifier& file, std::string& out)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    return Ivra::SideFiles::readWholeFile(file.path().toUtf16(), 1, SpotHeader::kMaxTextBytes + 1, out);
}

bool SpotHeader::findKeyword(std::string_view text, std::string_view keyword, std::string_view& value)
{
    if (keyword.empty())
        return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // A longer word that merely begins with the keyword (RECORDSKIPBYTES for SKIPBYTES,
        // NBITSX for NBITS) is another keyword.
        if (line.size() >= keyword.size() && equalIgnoringAsciiCase(line.substr(0, keyword.size()), keyword) &&
            (line.size() == keyword.size() || isBlank(line[keyword.size()]))) {
            value = trimmed(line.substr(keyword.size()));
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool SpotHeader::findKeyword(std::string_view text, std::string_view keyword, std::int64_t& out)
{
    std::string_view value;
    if (!findKeyword(text, keyword, value))
        return false;
    parseInt(value, out);
    return true;
}

// Like the integer overload, this answers true for a keyword whose value does not convert, so true
// means "present" and not "out was set".
bool SpotHeader::findKeyword(std::string_view text, std::string_view keyword, double& out)
{
    std::string_view value;
    if (!findKeyword(text, keyword, value))
        return false;
    parseDouble(value, out);
    return true;
}

bool SpotHeader::findToken(std::string_view text, std::string_view keyword, std::string& out)
{
    std::string_view value;
    if (!findKeyword(text, keyword, value))
        return false;
    std::size_t n = 0;
    while (n < value.size() && !isBlank(value[n]))
        ++n;
    // A keyword without a value still answers true but leaves out as it was. Callers that need a
    // token must therefore start with an empty string and test it.
    if (n > 0)
        out.assign(value.substr(0, n));
    return true;
}

bool SpotHeader::parsePalette(std::string_view text, std::array<unsigned char, 768>& palette)
{
    // Entries that the text does not mention keep this gray ramp, so a file that sets only index 5
    // still yields a full palette.
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i) * 3] = palette[std::size_t(i) * 3 + 1] = palette[std::size_t(i) * 3 + 2] =
            static_cast<unsigned char>(i);
    bool any = false;
    Ivra::SideFileText::LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        if (!line.empty() && line.front() == '!')
            continue;
        const char* p = line.data();
        const char* end = p + line.size();
        double v[4];
        bool ok = true;
        for (double& x : v) {
            // Integers only: a fraction or an exponent makes the line invalid.
            while (p < end && isBlank(*p))
                ++p;
            std::int64_t n = 0;
            const auto r = std::from_chars(p, end, n);
            if (r.ec != std::errc()) {
                ok = false;
                break;
            }
            p = r.ptr;
            // The number must end at a blank or at the line end. In "12.5" the parse stops at the
            // point, and this test then rejects the line.
            if (p < end && !isBlank(*p)) {
                ok = false;
                break;
            }
            x = double(n);
        }
        // An index outside 0 to 255 would write outside the 768 bytes. Lines that fail are skipped
        // one by one, and a later line for the same index replaces the earlier one.
        if (!ok || v[0] < 0 || v[0] > 255)
            continue;
        const std::size_t at = std::size_t(v[0]) * 3;
        for (int c = 0; c < 3; ++c)
            palette[at + std::size_t(c)] = static_cast<unsigned char>(std::int64_t(v[c + 1]) & 0xFF);
        any = true;
    }
    return any;
}

bool SpotHeader::parseWorldFile(std::string_view text, double values[6])
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 6; ++i) {
        if (!p || !Ivra::SideFileText::leadingNumber(p, end, values[i]))
            return false;
        // There is no line to move to after the sixth number, so the last line needs no line end.
        // On failure, the numbers already read stay in values.
        if (i < 5)
            p = Ivra::SideFileText::skipToNextLine(p, end);
    }
    return true;
}

bool SpotHeader::isFloatGridFile(const Ivra::FileSpecifier& file)
{
    const std::string path = file.path().toUtf8();
    return path.size() > 4 && equalIgnoringAsciiCase(std::string_view(path).substr(path.size() - 4), ".flt");
}

SpotHeader::SpotHeader(const SpotSideFileFinder& finder, std::int64_t rasterFileSize,
                       const Ivra::FileSpecifier& headerFile, bool floatRaster)
    : mHeaderFile(headerFile), mGeoSource(headerFile)
{
    for (int i = 0; i < 256; ++i)
        mPalette[std::size_t(i) * 3] = mPalette[std::size_t(i) * 3 + 1] = mPalette[std::size_t(i) * 3 + 2] =
            static_cast<unsigned char>(i);
    // When the header cannot be read, the object keeps its defaults: the gray palette set above
    // and the verdict kNotProduct.
    std::string text;
    if (!readSpotTextFile(headerFile, text))
        return;
    parse(finder, rasterFileSize, text, floatRaster);
}

void SpotHeader::parse(const SpotSideFileFinder& finder, std::int64_t rasterFileSize, std::string_view text,
                       bool floatRaster)
{
    constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
    std::string byteOrder;
    // Only the first letter counts, so "M" and "MSBFIRST" both mean big-endian; other values, or
    // none, mean little-endian.
    if (findToken(text, "BYTEORDER", byteOrder))
        mBigEndian = !byteOrder.empty() && asciiUpper(byteOrder.front()) == 'M';

    // A float grid header (a ".flt" raster, or the grid keywords: corner or centre, cell size,
    // no-data value, LSBFIRST / MSBFIRST) without NBITS describes 32-bit floats, as GDAL reads it.
    std::string_view unused;
    bool gridKeywords = equalIgnoringAsciiCase(byteOrder, "LSBFIRST") || equalIgnoringAsciiCase(byteOrder, "MSBFIRST");
    for (const char* keyword : {"cellsize", "xllcorner", "yllcorner", "xllcenter", "yllcenter", "nodata_value"})
        gridKeywords |= findKeyword(text, keyword, unused);
    std::string pixelType;
    const bool typeGiven = findToken(text, "PIXELTYPE", pixelType) && !pixelType.empty();
    const char letter = typeGiven ? asciiUpper(pixelType.front()) : 'N';

    std::int64_t columns = 0, rows = 0, bits = 8, bands = 1;
    // Both keywords must be present. One with an unusable value leaves its variable at 0, which
    // the range check below refuses.
    if (!findKeyword(text, "NCOLS", columns) || !findKeyword(text, "NROWS", rows))
        return;
    // Any NBITS line rules out the float grid default, even one whose value does not convert; bits
    // then stays 8.
    const bool floatGrid = !findKeyword(text, "NBITS", bits) && (floatRaster || gridKeywords || letter == 'F');
    if (floatGrid)
        bits = 32;
    findKeyword(text, "NBANDS", bands);
    // These limits let the values be stored as int and keep columns * bits within 64 bits in the
    // row size below.
    if (columns < 1 || columns > kMaxInt || rows < 1 || rows > kMaxInt || bits < 1 || bits > 64 || bands < 1 ||
        bands > kMaxInt)
        return;
    mColumns = int(columns);
    mRows = int(rows);
    mBits = int(bits);
    mBands = int(bands);

    if (!boundedKeyword(text, "SKIPBYTES", 0, std::numeric_limits<std::int64_t>::max(), mSkipBytes))
        return;
    std::string layout;
    if (findToken(text, "LAYOUT", layout))
        mLayoutText = layout.substr(0, 9);
    if (equalIgnoringAsciiCase(mLayoutText, "bip"))
        mLayout = SpotLayout::kBip;
    else if (equalIgnoringAsciiCase(mLayoutText, "bsq"))
        mLayout = SpotLayout::kBsq;
    if (!boundedKeyword(text, "RECORDSKIPBYTES", 0, kMaxInt, mRecordSkipBytes))
        return;
    // This is the default for BANDROWBYTES and needs RECORDSKIPBYTES first. With 6000 columns of 8
    // bits and 32 skipped bytes it is 6032.
    mBandRowBytes = columns * bits / 8 + mRecordSkipBytes;
    if (!boundedKeyword(text, "BANDROWBYTES", 0, std::numeric_limits<std::int64_t>::max(), mBandRowBytes))
        return;
    if (mLayout == SpotLayout::kBip) {
        // Pixel-interleaved rows are rounded up to whole bytes: 100 columns, 3 bands and 16 bits
        // give (4800 + 7) / 8 = 600. A negative result of the checked arithmetic marks an overflow
        // and is carried on as -1.
        const std::int64_t rowBits = Ivra::checkedMulAdd(Ivra::checkedProduct(columns, bands), bits, 7);
        mTotalRowBytes = rowBits < 0 ? -1 : rowBits / 8;
    } else {
        mTotalRowBytes = Ivra::checkedProduct(mBandRowBytes, bands);
    }
    if (mTotalRowBytes < 0)
        return;
    // These come last because TOTALROWBYTES replaces the default just derived, and a header that
    // omits it keeps that default.
    if (!boundedKeyword(text, "TOTALROWBYTES", 0, std::numeric_limits<std::int64_t>::max(), mTotalRowBytes) ||
        !boundedKeyword(text, "BANDGAPBYTES", 0, std::numeric_limits<std::int64_t>::max(), mBandGapBytes))
        return;

    // FLOAT is 32 bits only and SIGNEDINT 16 or 32 bits; anything else is refused. Without a
    // PIXELTYPE, 32 bits are floats in a ".flt" raster, signed under the grid keywords and
    // unsigned otherwise (GDAL's reading).
    switch (mBits) {
    case 8: mPixelType = letter == 'S' || letter == 'F' ? 0 : 1; break;
    case 16: mPixelType = letter == 'S' ? 3 : letter == 'F' ? 0 : 2; break;
    case 32:
        if (letter == 'S')
            mPixelType = 5;
        else if (letter == 'F' || floatGrid || (!typeGiven && floatRaster))
            mPixelType = 6;
        else
            mPixelType = !typeGiven && gridKeywords ? 5 : 4;
        break;
    default: mPixelType = 0; break;
    }

    // Unsupported variants: band counts other than 1 and 3, a band order outside the four
    // values, and samples that are not whole bytes of 8, 16 or 32 bits.
    int verdict = kReadable;
    if (mBands == 3) {
        std::int64_t order = 1;
        if (findKeyword(text, "BAND_RGB", order) && order != 1 && order != 123 && order != 3 && order != 321)
            verdict = kUnsupported;
        mBandOrder = int(order);
    } else if (mBands != 1) {
        verdict = kUnsupported;
    }
    if (mPixelType == 0)
        verdict = kUnsupported;
    // An unsupported product is reported before its side files are read and before its length is
    // checked, so this verdict says nothing about whether the raster is complete.
    if (verdict != kReadable) {
        mVerdict = verdict;
        return;
    }

    // The palette has 256 entries, one for each value of an 8-bit sample.
    if (mBits == 8)
        readPalette(finder);
    // Two lookups are needed because a keyword must match as a whole word: NODATA does not match a
    // NODATA_value line.
    mHasNoData = findKeyword(text, "NODATA_value", mNoData) || findKeyword(text, "NODATA", mNoData);
    readGeoreferencing(finder, text);
    mVerdict = layoutFits(rasterFileSize) ? kReadable : kNotProduct;
}

// Checks that the records can hold the samples, that the raster is long enough for the last row,
// and that row buffers stay within the allocation limits. A longer raster passes. With 50 rows of
// 600 bytes and no skipped bytes, 30000 bytes are needed.
bool SpotHeader::layoutFits(std::int64_t rasterFileSize) const
{
    const std::int64_t w = bytesPerSample();
    const std::int64_t samples = Ivra::checkedProduct(mColumns, w);
    if (samples < 0)
        return false;
    std::int64_t needed = -1;
    std::int64_t rowBuffer = -1; // the most one row read holds
    switch (mLayout) {
    case SpotLayout::kBil:
        // Every band row record is R bytes then the samples, and the bands of a row follow
        // each other within the row.
        if (mBandRowBytes < mRecordSkipBytes + samples || mTotalRowBytes < Ivra::checkedProduct(mBandRowBytes, mBands))
            return false;
        needed = Ivra::checkedMulAdd(mRows, mTotalRowBytes, mSkipBytes);
        rowBuffer = Ivra::checkedProduct(samples, mBands);
        break;
    case SpotLayout::kBip: {
        const std::int64_t pixelRow = Ivra::checkedProduct(samples, mBands);
        if (pixelRow < 0 || mTotalRowBytes < pixelRow)
            return false;
        needed = Ivra::checkedMulAdd(mRows, mTotalRowBytes, mSkipBytes);
        rowBuffer = pixelRow;
        break;
    }
    case SpotLayout::kBsq: {
        if (mBandRowBytes < mRecordSkipBytes + samples)
            return false;
        // Each band plane is NROWS band rows; planes are BANDGAPBYTES apart.
        const std::int64_t plane = Ivra::checkedMulAdd(mRows, mBandRowBytes, mBandGapBytes);
        // The gap lies between planes, so the last plane is added without it. For 3 bands of 50
        // rows of 100 bytes and a gap of 10, that is 2 * 5010 + 5000 = 15020, before SKIPBYTES.
        const std::int64_t planes = Ivra::checkedMulAdd(plane, mBands - 1, Ivra::checkedProduct(mRows, mBandRowBytes));
        needed = plane < 0 ? -1 : Ivra::checkedSum(planes, mSkipBytes);
        rowBuffer = Ivra::checkedProduct(samples, mBands);
        break;
    }
    }
    // Rows are delivered as int-sized buffers of up to four bytes a pixel.
    const std::int64_t delivered = Ivra::checkedProduct(mColumns, std::max<std::int64_t>(w, 4));
    if (needed < 0 || rowBuffer < 0 || delivered < 0 || delivered > std::numeric_limits<std::int32_t>::max() ||
        !Ivra::withinAllocationCap(rowBuffer) || !Ivra::withinAllocationCap(delivered))
        return false;
    return rasterFileSize >= needed;
}

// The int arguments are widened before multiplying, so offsets beyond 2 GB come out right. Neither
// band nor row is checked, so callers must stay within bands() and rows(). BIL example: 100
// one-byte columns, 3 bands and 4 record skip bytes make band rows of 104 and rows of 312, so band
// 1 of row 2 starts at 624 + 4 + 104 = 732.
std::int64_t SpotHeader::rowOffset(int band, int row) const noexcept
{
    switch (mLayout) {
    case SpotLayout::kBip:
        // Pixel-interleaved rows carry no record skip: the bands differ only by their sample's
        // place within the pixel.
        return mSkipBytes + std::int64_t(row) * mTotalRowBytes + std::int64_t(band) * bytesPerSample();
    case SpotLayout::kBsq:
        return mSkipBytes + std::int64_t(band) * (std::int64_t(mRows) * mBandRowBytes + mBandGapBytes) +
               std::int64_t(row) * mBandRowBytes + mRecordSkipBytes;
    case SpotLayout::kBil:
    default:
        return mSkipBytes + std::int64_t(row) * mTotalRowBytes + mRecordSkipBytes + std::int64_t(band) * mBandRowBytes;
    }
}

// With 3 bands of 16 bits the step is 6 bytes for BIP and 2 for the other layouts, where a band's
// samples are adjacent.
std::int64_t SpotHeader::sampleStride() const noexcept
{
    return mLayout == SpotLayout::kBip ? std::int64_t(bytesPerSample()) * mBands : bytesPerSample();
}

std::array<unsigned char, 256> SpotHeader::paletteChannel(int component) const noexcept
{
    std::array<unsigned char, 256> table{};
    // A component outside 0 to 2 is clamped, so -1 gives red and 5 gives blue.
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = mPalette[i * 3 + std::size_t(std::clamp(component, 0, 2))];
    return table;
}

void SpotHeader::readPalette(const SpotSideFileFinder& finder)
{
    Ivra::FileSpecifier file;
    // Only the first palette file that exists counts, even when it does not read.
    if (!finder.find(mHeaderFile, u".pal", file) && !finder.find(mHeaderFile, u".clr", file))
        return;
    std::string text;
    // Parsing goes into a local array, so a file that fails leaves the gray ramp in mPalette
    // intact.
    std::array<unsigned char, 768> palette{};
    if (!readSpotTextFile(file, text) || !parsePalette(text, palette))
        return;
    mPalette = palette;
    mPaletteEntriesRead = 256;
    bool gray = true;
    for (std::size_t i = 0; i < 256 && gray; ++i)
        gray = palette[i * 3] == palette[i * 3 + 1] && palette[i * 3] == palette[i * 3 + 2];
    // An all-gray palette, or one beside several bands, is kept and counted as read but is not
    // offered as a colour palette.
    mColourPaletteSize = mBands == 1 && !gray ? 256 : 0;
}

void SpotHeader::readGeoreferencing(const SpotSideFileFinder& finder, std::string_view text)
{
    std::string units;
    if (findToken(text, "MAPUNITS", units))
        mMapUnits = mapUnitCode(units);
    bool georeferenced = false;
    // The pixel size has to be known before the origin is derived from it. Either keyword alone is
    // enough to keep the world file from being consulted.
    georeferenced |= findKeyword(text, "XDIM", mPixelWidth);
    georeferenced |= findKeyword(text, "YDIM", mPixelHeight);
    double ulx = 0, uly = 0;
    if (findKeyword(text, "ULXMAP", ulx) & findKeyword(text, "ULYMAP", uly)) {
        // ULXMAP and ULYMAP name the centre of the upper-left pixel.
        mOriginX = ulx - 0.5 * mPixelWidth;
        // The origin is the lower-left corner, so the step down from the centre of the top row is
        // rows - 0.5 pixels. With ULYMAP 5000, 100 rows and YDIM 10, it is 5000 - 995 = 4005.
        mOriginY = uly - (double(mRows) - 0.5) * mPixelHeight;
        georeferenced = true;
    } else if (applyGridKeywords(text)) {
        georeferenced = true;
    }
    std::string_view value;
    if (findKeyword(text, "Projection", value))
        mProjection = projectionCode(value);
    if (findKeyword(text, "Datum", value))
        mDatum = datumCode(value);
    std::int64_t zone = 0;
    if (findKeyword(text, "Zone", zone)) {
        mZone = int(std::clamp<std::int64_t>(zone, -999, 999));
        mZoneSet = true;
    }
    // The rotation is cleared before the side files are read: a world file may set it, and a
    // ".rep" file read after that may replace it.
    mRotation = 0;

    Ivra::FileSpecifier file;
    std::string side;
    if (!georeferenced) {
        // The layout's world file (".blw" for BIL), when a layout was named; else ".wld".
        std::u16string ext;
        // The name is the layout's first and last letters plus "w": "bip" gives ".bpw" and "bsq"
        // gives ".bqw". The layout text starts as "bil", so a header without LAYOUT looks for
        // ".blw"; it is empty only when LAYOUT has no value.
        if (!mLayoutText.empty()) {
            ext = u".";
            ext += char16_t(static_cast<unsigned char>(mLayoutText.front()));
            ext += char16_t(static_cast<unsigned char>(mLayoutText.back()));
            ext += u'w';
        }
        // The ".wld" file is tried only if the layout's own world file is not found, not if that
        // one fails to parse. The source changes only once the numbers have been applied.
        if (((!ext.empty() && finder.find(mHeaderFile, ext, file)) || finder.find(mHeaderFile, u".wld", file)) &&
            readSpotTextFile(file, side) && applyWorldFile(side))
            mGeoSource = file;
    }
    // These two files are consulted even when the header gave the position, since they add
    // rotation, projection, datum, zone and units.
    if (finder.find(mHeaderFile, u".rep", file) && readSpotTextFile(file, side))
        applyRotationFile(side);
    if (finder.find(mHeaderFile, u".prj", file) && readSpotTextFile(file, side))
        applyProjectionFile(side);
}

// Nothing is stored until the values have passed the checks, so a false answer leaves the pixel
// size and origin as they were. A missing cell size counts as 1.
bool SpotHeader::applyGridKeywords(std::string_view text)
{
    double x = 0, y = 0, cell = 1.0;
    bool centre = false;
    if (!(findKeyword(text, "xllcorner", x) & findKeyword(text, "yllcorner", y))) {
        if (!(findKeyword(text, "xllcenter", x) & findKeyword(text, "yllcenter", y)))
            return false;
        centre = true;
    }
    findKeyword(text, "cellsize", cell);
    if (!(cell > 0) || !std::isfinite(cell) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    mPixelWidth = mPixelHeight = cell;
    // The keywords already name the lower left, so no row count is involved. A centre is moved by
    // half a cell: 100 with cell size 10 gives 95.
    mOriginX = centre ? x - 0.5 * cell : x;
    mOriginY = centre ? y - 0.5 * cell : y;
    return true;
}

// Reduces the six affine terms to a lower-left origin, two pixel sizes and one angle by mapping
// three image corners and measuring the edges between them. Members change only after the edges
// prove finite and non-zero.
bool SpotHeader::applyWorldFile(std::string_view text)
{
    double v[6];
    if (!parseWorldFile(text, v))
        return false;
    // World files list the terms as a, d, b, e, c, f, so the second line is d and not b.
    const double a = v[0], d = v[1], e = v[3], c = v[4], f = v[5];
    double b = v[2];
    // Files written with the opposite sign convention for the rotation terms.
    if (b != 0 && d != 0 && (b < 0) != (d < 0))
        b = -b;
    const auto map = [&](double i, double j, double& x, double& y) {
        x = a * i + b * j + c;
        y = d * i + e * j + f;
    };
    double x1, y1, x3, y3, x4, y4;
    // The terms refer to pixel centres, so the outer corners lie half a pixel out. With a 10, e
    // -10, c 1005, f 4995 and 100 rows, the lower-left corner is (1000, 4000).
    map(-0.5, mRows - 0.5, x1, y1);
    map(-0.5, -0.5, x3, y3);
    map(mColumns - 0.5, mRows - 0.5, x4, y4);
    const double bottom = std::hypot(x4 - x1, y4 - y1);
    const double left = std::hypot(x3 - x1, y3 - y1);
    if (!std::isfinite(bottom) || !std::isfinite(left) || bottom == 0 || left == 0)
        return false;
    mOriginX = x1;
    mOriginY = y1;
    mPixelWidth = bottom / mColumns;
    // A length is never negative, so the pixel height comes out positive even though e is usually
    // below zero.
    mPixelHeight = left / mRows;
    const double cosine = (x4 - x1) / bottom;
    // Rounding can push the cosine slightly past 1 or -1, where std::acos would return NaN. It
    // covers only 0 to pi, so a lower edge that falls to the right is turned into the matching
    // angle above pi: 45 degrees downwards becomes 315.
    double angle = cosine >= 1 ? 0 : cosine <= -1 ? kPi : std::acos(cosine);
    if (y4 - y1 < 0)
        angle = 2 * kPi - angle;
    mRotation = angle;
    return true;
}

void SpotHeader::applyRotationFile(std::string_view text)
{
    // The rotation stays in radians, the unit of the world file's rotation and of the
    // correlation.
    double value = 0;
    // The sine takes precedence over the cosine. Each starting value stands for no rotation (sine
    // 0, cosine 1), so a value that does not convert gives an angle of 0.
    if (findKeyword(text, "PIXEL_ROTATION_SIN", value)) {
        mRotation = std::asin(std::clamp(value, -1.0, 1.0));
        return;
    }
    value = 1;
    if (findKeyword(text, "PIXEL_ROTATION_COS", value))
        mRotation = std::acos(std::clamp(value, -1.0, 1.0));
}

// Fills only what the header left open. A header name that was not recognised also has code 0, so
// the projection file can replace it.
void SpotHeader::applyProjectionFile(std::string_view text)
{
    std::string_view value;
    if (mProjection == 0 && findKeyword(text, "Projection", value))
        mProjection = projectionCode(value);
    if (mDatum == 0 && findKeyword(text, "Datum", value))
        mDatum = datumCode(value);
    std::int64_t zone = 0;
    // The zone has its own flag because 0 is a value that a file may give.
    if (!mZoneSet && findKeyword(text, "Zone", zone)) {
        mZone = int(std::clamp<std::int64_t>(zone, -999, 999));
        mZoneSet = true;
    }
    std::string units;
    if (mMapUnits == 0 && findToken(text, "Units", units))
        mMapUnits = mapUnitCode(units);
}
