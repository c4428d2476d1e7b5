/*
 * Turns the current directory of an open libtiff handle into codec properties, and reads private
 * tags and the georeferencing record one of them points to. addTiffProperties gathers basic fields
 * into a DirectoryShape, derives pixel bits, image class and compression code, then passes the
 * shape to helpers that need those results, so its steps depend on their order. Write mode adds
 * defaults for a writer and returns before the parts that describe a stored file. The no-data
 * value and the correlation record both go through readPrivateTag. The caller must have selected
 * the wanted directory beforehand.
 */
#include "codecs/geotiff/GeoTiffCorrelation.h"
#include "codecs/document/tiff/TiffPropertySetBuilder.h"

#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "core/base/AllocationCap.h"

using Ivra::FormatCodecPropertySetIterator;
using Ivra::StringBuffer;

namespace {

constexpr char kPrivateTagPrefix[] = "$TIFF_Private_Tag#";
// Leaves out the terminating null, so this is 18 and a complete name with its five digits has 23
// characters.
constexpr std::size_t kPrivateTagPrefixLength = sizeof kPrivateTagPrefix - 1;
constexpr int kZqkTag = 33535;
// Two 16-bit fields followed by two 32-bit fields: 4 + 8 bytes.
constexpr std::uint32_t kZqkEntryBytes = 12;
constexpr int kFirstPrivateTag = 32768;

// Largest strip of a written file kept as one strip.
constexpr std::int64_t kLargestSingleStrip = 0xA00000;
constexpr int kTileStep = 16;

enum class ImageClass { kBitonal, kGray, kOther };

// Typed reads: libtiff fills the pointer's type, so each tag is read with its own.
template <class T> bool getField(TIFF* tif, std::uint32_t tag, T& out) { return TIFFGetField(tif, tag, &out) == 1; }

// When the tag is absent libtiff supplies its default; for a tag without a default, out keeps what
// the caller put there, so callers initialise it first.
template <class T> bool getDefaulted(TIFF* tif, std::uint32_t tag, T& out)
{
    return TIFFGetFieldDefaulted(tif, tag, &out) == 1;
}

// The text of a tag, or null.
const char* getText(TIFF* tif, std::uint32_t tag)
{
    // The text belongs to libtiff and lasts only while the directory stays loaded, so use it
    // before changing directory or closing the handle.
    const char* text = nullptr;
    return TIFFGetField(tif, tag, &text) == 1 ? text : nullptr;
}

// 16-bit colour map entries to 8 bits: the high byte, unless every entry fits a byte.
std::uint8_t mapEntryTo8(std::uint16_t v, bool eightBitMap) { return std::uint8_t(eightBitMap ? v : v >> 8); }

// Adds nothing when the colour map is missing; otherwise adds one colour property for each of the
// two palette entries.
void addBitonalColors(TIFF* tif, FormatCodecPropertySetIterator& set)
{
    const std::uint16_t* red = nullptr;
    const std::uint16_t* green = nullptr;
    const std::uint16_t* blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
        blue == nullptr)
        return;
    // One decision for both entries and all channels, so that they are scaled alike. A map of 0
    // and 255 is kept as it is, while 0 and 65535 become 0 and 255 through the high byte.
    bool eightBitMap = true;
    for (int i = 0; i < 2; ++i)
        eightBitMap = eightBitMap && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    // Entry 0 is the background colour (role 2), entry 1 the foreground colour (role 1).
    for (int i = 0; i < 2; ++i) {
        // Packs the colour with red in bits 8 to 15, green in 16 to 23, blue in 24 to 31 and 0xFF
        // in the low byte; pure red becomes 0x0000FFFF.
        const std::uint32_t word = 0xFFu | std::uint32_t(mapEntryTo8(red[i], eightBitMap)) << 8 |
                                   std::uint32_t(mapEntryTo8(green[i], eightBitMap)) << 16 |
                                   std::uint32_t(mapEntryTo8(blue[i], eightBitMap)) << 24;
        Ivra::PixelValue color(Ivra::PixelType::kRaw32);
        color.set(word);
        const int role = i == 0 ? 2 : 1;
        Ivra::FormatCodecColorProperty property(role);
        property.setColor(color, role);
        set.addProperty(&property);
    }
}

// The edge shrinks as pixels deepen, which keeps a tile between 32 and 64 KiB: 512 x 512 at 1 bit
// is 32768 bytes, 128 x 128 at 32 bits is 65536. Other depths give 0, meaning no proposed edge.
int tileEdgeOfPixelBits(int pixelBits)
{
    switch (pixelBits) {
    case 1: return 512;
    case 4:
    case 8: return 256;
    case 24:
    case 32: return 128;
    default: return 0;
    }
}

// Working state of addTiffProperties, filled in stages. The initial values stand for fields the
// directory lacks, and the last three members are derived, so they hold their real values only
// after the photometric and compression steps.
struct DirectoryShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t photometric = 0;
    std::uint16_t extraCount = 0;
    // Bits of the colour samples alone; extra samples such as alpha are not counted.
    int pixelBits = 0;
    int compressionCode = 0;
    ImageClass imageClass = ImageClass::kOther;
};

// Codes used here: 0 is one strip, 1 is tiles, 2 is several strips. Read mode reports the stored
// layout, write mode withdraws the layouts that do not suit the image and proposes one of the
// rest.
void addDataOrganization(TIFF* tif, const DirectoryShape& d, bool writeMode, FormatCodecPropertySetIterator& set)
{
    std::uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
    const bool tiled = getField(tif, TIFFTAG_TILEWIDTH, tileWidth);
    const bool hasRows = getField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Computed in 64 bits, because depth times width can exceed 32 bits.
    const std::int64_t rowBits = std::int64_t(d.pixelBits) * d.width;
    int organization = 0;
    // Tiles win over strips, and a strip height that reaches the image height counts as one strip.
    // For a new file with neither, tiles are proposed from 256 rows and 2048 bits a row upwards,
    // for example 256 x 256 at 8 bits.
    if (tiled)
        organization = 1;
    else if (hasRows && rowsPerStrip != 0 && rowsPerStrip < d.height)
        organization = 2;
    else if (writeMode && d.height >= 256 && (rowBits & ~std::int64_t(7)) >= 2048)
        organization = 1;

    TiffDataOrganization property(organization, kTileStep);
    if (!writeMode) {
        getField(tif, TIFFTAG_TILELENGTH, tileLength);
        // Tag values are unsigned 32-bit; without the clamp one above 0x7FFFFFFF would turn
        // negative as an int.
        const auto clampInt = [](std::uint32_t v) { return int(std::min<std::uint32_t>(v, 0x7FFFFFFF)); };
        property.setFromFile(organization, organization == 1 ? clampInt(tileWidth) : 0,
                             organization == 1 ? clampInt(tileLength) : 0,
                             organization == 2 ? clampInt(rowsPerStrip) : 0);
        set.addProperty(&property);
        return;
    }

    // Rounded up to whole bytes: 1001 one-bit pixels take 126 bytes.
    const std::int64_t rowBytes = (rowBits + 7) / 8;
    // LZW counts here beside the two fax schemes, but only for bitonal images.
    const bool faxCoded = d.imageClass == ImageClass::kBitonal &&
                          (d.compressionCode == kTiffCompressGroup3 || d.compressionCode == kTiffCompressGroup4 ||
                           d.compressionCode == kTiffCompressLzw);
    // The limit is compared with the uncompressed size. At 24 bits, 2000 x 2000 pixels make
    // 12,000,000 bytes, above 10,485,760, so a single strip is no longer offered; an image that
    // would have had one gets several strips instead.
    if (!faxCoded && rowBytes * std::int64_t(d.height) > kLargestSingleStrip) {
        property.setOffered(0, false);
        if (organization == 0)
            organization = 2;
    }
    // Rows per strip aim at 8 KiB, or 100 KiB when a row exceeds 8 KiB. A 3000-byte row gives 8192
    // / 3000 = 2 rows; with 4 rows in the image that would make just 2 strips, and fewer than 3
    // strips falls back to one row each.
    std::int64_t defaultRows = 1;
    // Above 8 bits a row has at least 2 bytes, so the division below cannot meet a zero from an
    // empty width, and the result stays at 4096 or less.
    if (rowBits > 8) {
        const std::int64_t target = rowBytes > 8192 ? 102400 : 8192;
        defaultRows = target / rowBytes;
        if (defaultRows == 0 || (std::int64_t(d.height) + defaultRows - 1) / defaultRows < 3)
            defaultRows = 1;
    }
    // Kept apart from defaultRows, because JPEG raises the proposed count while the default is
    // passed on unchanged.
    std::int64_t rows = defaultRows;
    const bool narrowSamples = d.bitsPerSample >= 2 && d.bitsPerSample <= 7;
    // These depths are not offered tiles, so a tile proposal made above turns into strips. The
    // JPEG adjustments below are skipped for them.
    if (d.pixelBits == 16 || (d.pixelBits == 32 && d.samplesPerPixel == 1) || narrowSamples) {
        property.setOffered(1, false);
        if (organization == 1)
            organization = 2;
    } else if (d.compressionCode == kTiffCompressJpeg) {
        // JPEG codes blocks of 8 rows, so a shorter strip would waste part of a block.
        rows = std::max<std::int64_t>(rows, 8);
        // Below 256 rows several strips are withdrawn for JPEG. One strip is taken if the size
        // check above left it available, otherwise tiles.
        if (d.height < 256) {
            property.setOffered(2, false);
            organization = property.isOffered(0) ? 0 : 1;
        }
    }
    // Comes last, once the offers are settled, since each withdrawal above may have changed the
    // organization.
    property.setProposal(organization, int(defaultRows), int(rows), tileEdgeOfPixelBits(d.pixelBits));
    set.addProperty(&property);
}

// Adds the no-data value only when its text parses as a number that the directory's sample type
// can hold; in the other cases the set stays unchanged.
void addNoDataValue(TIFF* tif, const DirectoryShape& d, FormatCodecPropertySetIterator& set)
{
    std::unique_ptr<TiffPrivateTag> tag = readPrivateTag(tif, TiffVoidDataProperty::kNoDataTag);
    if (tag == nullptr || tag->fieldType() != TIFF_ASCII || tag->bytes().empty())
        return;
    const auto* text = reinterpret_cast<const char*>(tag->bytes().data());
    // The length is bounded by the stored bytes, so text without a terminating null is not
    // overrun.
    const char* end = text + strnlen(text, tag->bytes().size());
    while (text < end && (*text == ' ' || *text == '\t'))
        ++text;
    // std::from_chars skips no blanks and accepts a minus but no plus, so both are stepped over
    // here. It also ignores the locale, which keeps the point as decimal separator.
    if (text < end && *text == '+')
        ++text;
    double value = 0.0;
    const std::from_chars_result parsed = std::from_chars(text, end, value);
    // A value too large for a double fails here as well. Text after the number is ignored.
    if (parsed.ec != std::errc() || parsed.ptr == text)
        return;

    // Integer samples take a whole value within their range (unsigned ones too, as GDAL reads
    // them), 16 bits and narrower as data type 1, 32 bits as 2; floating-point samples a float.
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Without the tag the samples stay unsigned integers.
    getField(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    const int bits = d.bitsPerSample;
    TiffVoidDataProperty property;
    if ((sampleFormat == SAMPLEFORMAT_INT || sampleFormat == SAMPLEFORMAT_UINT) && bits >= 1 && bits <= 32) {
        const bool isSigned = sampleFormat == SAMPLEFORMAT_INT;
        // The range of the sample type: 8 bits give -128 to 127 signed and 0 to 255 unsigned. A
        // double holds these limits exactly up to 32 bits.
        const double lowest = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
        const double highest = isSigned ? std::ldexp(1.0, bits - 1) - 1.0 : std::ldexp(1.0, bits) - 1.0;
        // The range test is negated as a whole so that NaN, which fails both comparisons, is
        // turned away too. A fraction such as 0.5 is refused by the second test.
        if (!(value >= lowest && value <= highest) || value != std::trunc(value))
            return;
        property.setUnsignedSamples(!isSigned);
        if (bits <= 16) {
            property.setDataType(1);
            // A negative value goes through the signed type first, because converting a negative
            // double straight to unsigned is undefined. -9999 is stored as 55537.
            property.setValueU16(isSigned ? std::uint16_t(std::int16_t(value)) : std::uint16_t(value));
        } else {
            property.setDataType(2);
            property.setValueU32(isSigned ? std::uint32_t(std::int32_t(value)) : std::uint32_t(value));
        }
    } else if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        property.setDataType(3);
        property.setValueFloat(float(value));
    } else {
        return;
    }
    set.addProperty(&property);
}

// One of document name, page name or page number is enough for the property; a position alone is
// not.
void addPageInformation(TIFF* tif, FormatCodecPropertySetIterator& set)
{
    const char* document = getText(tif, TIFFTAG_DOCUMENTNAME);
    const char* page = getText(tif, TIFFTAG_PAGENAME);
    std::uint16_t pageNumber = 0, pageCount = 0;
    // This tag fills two 16-bit values in one call, the page and the total.
    const bool hasNumber = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &pageNumber, &pageCount) == 1;
    if (document == nullptr && page == nullptr && !hasNumber)
        return;
    float x = 0.0f, y = 0.0f;
    getField(tif, TIFFTAG_XPOSITION, x);
    getField(tif, TIFFTAG_YPOSITION, y);
    // -1 marks a missing page number, since 0 is a valid page. Positions missing from the file are
    // passed as 0.
    TiffPageInformation property(document, page, hasNumber ? int(pageNumber) : -1, hasNumber ? int(pageCount) : -1,
                                 double(x), double(y));
    set.addProperty(&property);
}

// Reads n bytes at offset through the handle's client procedures; false when they do not all
// lie in the file.
bool readAt(TIFF* tif, std::uint64_t fileSize, std::uint64_t offset, void* out, std::uint32_t n)
{
    TIFFReadWriteProc read = TIFFGetReadProc(tif);
    TIFFSeekProc seek = TIFFGetSeekProc(tif);
    thandle_t handle = TIFFClientdata(tif);
    // offset is tested first so that fileSize - offset cannot wrap. In a 100-byte file, 20 bytes
    // at offset 90 fail because only 10 remain.
    if (read == nullptr || seek == nullptr || offset > fileSize || n > fileSize - offset)
        return false;
    if (seek(handle, toff_t(offset), SEEK_SET) != toff_t(offset))
        return false;
    // A short read counts as a failure, so callers can use all n bytes after true.
    return read(handle, out, tmsize_t(n)) == tmsize_t(n);
}

} // namespace

// tagOut is written only on success and may be null when the caller just wants the test.
bool isPrivateTagName(const StringBuffer& name, int* tagOut)
{
    if (name.encoding() != 0 || name.data() == nullptr || name.length() <= 0)
        return false;
    const auto* text = reinterpret_cast<const char*>(name.data());
    // The length stops at the first null, so a name whose length includes its terminator is
    // accepted as well.
    const std::size_t length = strnlen(text, std::size_t(name.length()));
    if (length != kPrivateTagPrefixLength + 5 || std::memcmp(text, kPrivateTagPrefix, kPrivateTagPrefixLength) != 0)
        return false;
    int tag = 0;
    for (std::size_t i = kPrivateTagPrefixLength; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Five digits reach at most 99999, which fits an int. Numbers above 65535 pass as names
        // and are refused by readPrivateTag.
        tag = tag * 10 + (text[i] - '0');
    }
    if (tagOut != nullptr)
        *tagOut = tag;
    return true;
}

std::string privateTagName(int tag)
{
    char text[40];
    // Zero padding to five digits makes the name one that isPrivateTagName accepts: tag 700 ends
    // in 00700.
    std::snprintf(text, sizeof text, "%s%05d", kPrivateTagPrefix, tag);
    return text;
}

StringBuffer privateTagNameBuffer(int tag) { return StringBuffer::fromUtf8(privateTagName(tag), 0); }

std::unique_ptr<TiffPrivateTag> readPrivateTag(TIFF* tif, const StringBuffer& name)
{
    int tag = 0;
    if (!isPrivateTagName(name, &tag))
        return nullptr;
    return readPrivateTag(tif, tag);
}

// Looks up how libtiff describes the tag first, because TIFFGetField takes different arguments
// depending on that description; a mismatch would make it write through the wrong pointer type.
std::unique_ptr<TiffPrivateTag> readPrivateTag(TIFF* tif, int tag)
{
    if (tif == nullptr || tag < 1 || tag > 65535)
        return nullptr;
    // Finding the field shows only that libtiff knows the tag. Whether this directory holds it is
    // settled by the TIFFGetField calls below.
    const TIFFField* field = TIFFFindField(tif, std::uint32_t(tag), TIFF_ANY);
    if (field == nullptr)
        return nullptr;
    const int type = int(TIFFFieldDataType(field));
    if (tiffFieldTypeSize(type) == 0)
        return nullptr;
    // Only tags that libtiff keeps as plain custom values: unknown tags of the file, and
    // registered tags of the private range that pass their count.
    const bool anonymous = TIFFFieldIsAnonymous(field) != 0;
    // Registered tags below 32768 are refused, while an unknown tag may have a lower number.
    if (!anonymous && tag < kFirstPrivateTag)
        return nullptr;

    std::uint32_t count = 0;
    const void* values = nullptr;
    if (TIFFFieldPassCount(field)) {
        // The field decides whether libtiff writes its count as 16 or 32 bits, so the receiving
        // variable must have exactly that width.
        const int countSize = TIFFFieldSetGetCountSize(field);
        if (countSize == 2) {
            std::uint16_t shortCount = 0;
            if (TIFFGetField(tif, std::uint32_t(tag), &shortCount, &values) != 1)
                return nullptr;
            count = shortCount;
        } else if (countSize == 4) {
            if (TIFFGetField(tif, std::uint32_t(tag), &count, &values) != 1)
                return nullptr;
        } else {
            return nullptr;
        }
    } else if (type == TIFF_ASCII && TIFFFieldReadCount(field) == TIFF_VARIABLE) {
        // Such text comes without a count, so it is measured here and the terminating null is
        // included.
        const char* text = nullptr;
        if (TIFFGetField(tif, std::uint32_t(tag), &text) != 1 || text == nullptr)
            return nullptr;
        values = text;
        count = std::uint32_t(std::strlen(text) + 1);
    } else {
        return nullptr;
    }
    if (values == nullptr || count == 0)
        return nullptr;
    auto property = std::make_unique<TiffPrivateTag>(tag, type);
    if (!property->setData(values, count))
        return nullptr;
    return property;
}

// Follows the tag to a table of 12-byte entries and from there to a record with four doubles. The
// first entry with a known number whose record can be read supplies the values.
std::unique_ptr<TiffZqkCorrelation> readZqkCorrelation(TIFF* tif)
{
    std::unique_ptr<TiffPrivateTag> tag = readPrivateTag(tif, kZqkTag);
    // Requiring a single LONG also guarantees that copyData below has just four bytes to put into
    // offset.
    if (tag == nullptr || tag->fieldType() != TIFF_LONG || tag->count() != 1)
        return nullptr;
    // libtiff has already put the tag's value in the machine's byte order.
    std::uint32_t offset = 0;
    tag->copyData(&offset);
    TIFFSizeProc size = TIFFGetSizeProc(tif);
    if (offset == 0 || size == nullptr)
        return nullptr;
    const std::uint64_t fileSize = std::uint64_t(size(TIFFClientdata(tif)));
    // readAt delivers raw file bytes that libtiff has not converted, so the count, entries and
    // record need swapping here.
    const bool swapped = TIFFIsByteSwapped(tif) != 0;

    std::uint16_t entryCount = 0;
    if (!readAt(tif, fileSize, offset, &entryCount, sizeof entryCount))
        return nullptr;
    if (swapped)
        TIFFSwabShort(&entryCount);
    // Cannot overflow: 65535 entries make 786,420 bytes.
    const std::uint32_t tableBytes = std::uint32_t(entryCount) * kZqkEntryBytes;
    std::vector<unsigned char> table(tableBytes);
    // The entries start right after the 16-bit count; the sum is taken in 64 bits so that an
    // offset near 4 GiB does not wrap.
    if (entryCount == 0 || !readAt(tif, fileSize, std::uint64_t(offset) + 2, table.data(), tableBytes))
        return nullptr;

    double values[4] = {};
    bool found = false;
    for (std::uint32_t i = 0; i < entryCount && !found; ++i) {
        const unsigned char* entry = table.data() + std::size_t(i) * kZqkEntryBytes;
        // An entry holds number and type in bytes 0 to 3, count and offset in bytes 4 to 11. They
        // are copied out because the bytes need not be aligned for direct access.
        std::uint16_t tagAndType[2];
        std::uint32_t countAndOffset[2];
        std::memcpy(tagAndType, entry, sizeof tagAndType);
        std::memcpy(countAndOffset, entry + 4, sizeof countAndOffset);
        if (swapped) {
            TIFFSwabArrayOfShort(tagAndType, 2);
            TIFFSwabArrayOfLong(countAndOffset, 2);
        }
        std::uint32_t recordBytes = 0, valuesAt = 0;
        // The two accepted entry numbers differ in record size and in where the four doubles
        // start; other entries are passed over.
        if (tagAndType[0] == 14) {
            recordBytes = 264;
            valuesAt = 8;
        } else if (tagAndType[0] == 18) {
            recordBytes = 256;
            valuesAt = 0;
        } else {
            continue;
        }
        std::vector<unsigned char> record(recordBytes);
        // A record that does not lie wholly in the file does not end the search; a later entry may
        // still serve.
        if (!readAt(tif, fileSize, countAndOffset[1], record.data(), recordBytes))
            continue;
        std::memcpy(values, record.data() + valuesAt, sizeof values);
        found = true;
    }
    if (!found)
        return nullptr;
    // The record's numbers are in the file's byte order.
    if (swapped)
        TIFFSwabArrayOfDouble(values, 4);
    for (double v : values)
        if (!std::isfinite(v))
            return nullptr;
    // The fourth value is a divisor below.
    if (values[3] == 0.0)
        return nullptr;

    auto correlation = std::make_unique<TiffZqkCorrelation>();
    // The first two values are the origin, the third is the pixel size for both axes, and the
    // scale is the reciprocal of the fourth: 0.5 gives a scale of 2.
    correlation->setOrigin(Ivra::Point3d{values[0], values[1], 0.0});
    correlation->setPixelSize(Ivra::Vector2d(values[2], values[2]));
    correlation->setScale(Ivra::Vector2d(1.0 / values[3], 1.0 / values[3]));
    correlation->setUnits(Ivra::kUnitInch);
    return correlation;
}

// The correlation is built first and then asked whether it is valid; an invalid one is destroyed
// here and the caller gets null.
std::unique_ptr<Ivra::FormatCodecPropertyInterface> makeTiffGeoCorrelation(TIFF* tif, const char* tableDir,
                                                                           bool readMode)
{
    // The correlation's flag names the write side.
    auto correlation = std::make_unique<Ivra::GeoTiffCorrelation>(tif, tableDir, !readMode);
    if (correlation->isValid())
        return correlation;
    return nullptr;
}

// Properties are local objects passed by address and end with their scope. The order in which they
// are added is the order of the blocks below.
void addTiffProperties(TIFF* tif, bool lzwAllowed, bool writeMode, FormatCodecPropertySetIterator& set,
                       bool withGeoTiff)
{
    if (tif == nullptr)
        return;
    DirectoryShape d;
    getField(tif, TIFFTAG_IMAGELENGTH, d.height);
    getField(tif, TIFFTAG_IMAGEWIDTH, d.width);
    getDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, d.samplesPerPixel);
    getDefaulted(tif, TIFFTAG_BITSPERSAMPLE, d.bitsPerSample);

    // Density.
    std::uint16_t resolutionUnit = RESUNIT_INCH;
    getDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, resolutionUnit);
    // Unit codes are 0 for none, 1 for centimetre and 2 for inch, which also covers unknown
    // values.
    const int densityUnit = resolutionUnit == RESUNIT_NONE ? 0 : resolutionUnit == RESUNIT_CENTIMETER ? 1 : 2;
    if (writeMode) {
        TiffDensity density(1.0, 1.0, 2);
        density.setUnit(densityUnit);
        set.addProperty(&density);
    } else {
        // Both resolutions are required; a file with just one gets no density property.
        float x = 0.0f, y = 0.0f;
        if (getField(tif, TIFFTAG_XRESOLUTION, x) && getField(tif, TIFFTAG_YRESOLUTION, y)) {
            TiffDensity density(1.0, 1.0, 2);
            density.setUnit(densityUnit);
            density.setDensity(double(x), double(y));
            set.addProperty(&density);
        }
    }

    // Pixel bits and transparency.
    getDefaulted(tif, TIFFTAG_PHOTOMETRIC, d.photometric);
    const std::uint16_t* extraTypes = nullptr;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &d.extraCount, &extraTypes) != 1)
        d.extraCount = 0;
    const bool grayOrBitonal = d.photometric == PHOTOMETRIC_MINISWHITE || d.photometric == PHOTOMETRIC_MINISBLACK;
    // Guards against a directory that claims as many extra samples as samples, or more: the result
    // is then 0 instead of negative.
    const int colorSamples = d.samplesPerPixel > d.extraCount ? d.samplesPerPixel - d.extraCount : 0;
    // 8-bit RGB with alpha has 4 samples and 1 extra, which gives 3 x 8 = 24 bits. Gray and
    // bitonal images count one sample however many are stored.
    d.pixelBits = grayOrBitonal ? d.bitsPerSample : colorSamples * d.bitsPerSample;
    if (d.pixelBits >= 24) {
        // A writer may set transparency at 24 bits and above, so write mode offers it without
        // looking at the samples.
        bool transparent = writeMode;
        if (!writeMode) {
            // With 24 colour bits and one extra sample, that sample must be unassociated alpha.
            // Otherwise four RGB samples are taken as transparent, for example 32 bits with no
            // extra sample declared.
            if (d.pixelBits == 24 && d.extraCount == 1)
                transparent = extraTypes != nullptr && extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
            else
                transparent = d.samplesPerPixel == 4 && d.photometric == PHOTOMETRIC_RGB;
        }
        if (transparent) {
            TiffTransparency transparency;
            set.addProperty(&transparency);
        }
    }

    // Photometric interpretation or the two colours of a 1-bit palette.
    if (grayOrBitonal) {
        TiffPhotometricInterpretation photometric(d.photometric);
        set.addProperty(&photometric);
    } else if (d.photometric == PHOTOMETRIC_PALETTE && d.bitsPerSample == 1) {
        addBitonalColors(tif, set);
    }
    d.imageClass = !grayOrBitonal         ? ImageClass::kOther
                   : d.bitsPerSample == 1 ? ImageClass::kBitonal
                                          : ImageClass::kGray;

    // Compression.
    std::uint16_t compression = COMPRESSION_NONE;
    getDefaulted(tif, TIFFTAG_COMPRESSION, compression);
    d.compressionCode = tiffCompressionCode(compression);
    TiffCompression compressionProperty(d.pixelBits, d.photometric, d.samplesPerPixel, d.compressionCode, writeMode,
                                        lzwAllowed);
    set.addProperty(&compressionProperty);

    // Needs pixel bits, image class and compression code, so it must follow the steps above.
    addDataOrganization(tif, d, writeMode, set);

    // Bit order of bitonal rows, from the FillOrder tag.
    if (d.imageClass == ImageClass::kBitonal) {
        // Write mode leaves the tag unread and proposes most significant bit first.
        std::uint16_t fillOrder = FILLORDER_MSB2LSB;
        if (!writeMode)
            getDefaulted(tif, TIFFTAG_FILLORDER, fillOrder);
        TiffFillOrder property(fillOrder == FILLORDER_LSB2MSB ? 1 : 0);
        set.addProperty(&property);
    }

    // Texts.
    constexpr int kTextKinds[] = {kTiffIndexArtist,           kTiffIndexCopyright, kTiffIndexHostComputer,
                                  kTiffIndexImageDescription, kTiffIndexMake,      kTiffIndexModel,
                                  kTiffIndexSoftware,         kTiffIndexDateTime};
    // A writer gets an entry for each kind to fill in; reading adds only the texts the directory
    // has.
    for (int kind : kTextKinds) {
        if (writeMode) {
            TiffText text(kind);
            set.addProperty(&text);
        } else if (const char* value = getText(tif, std::uint32_t(TiffText::tagOfKind(kind)))) {
            TiffText text(kind, value);
            set.addProperty(&text);
        }
    }

    // libtiff does not keep GrayResponseCurve, so a file's curve never reaches us; writers get
    // an empty one to fill.
    if (d.imageClass == ImageClass::kGray && writeMode) {
        TiffGrayResponseCurve curve;
        set.addProperty(&curve);
    }

    std::uint16_t minSample = 0, maxSample = 0;
    // A range needs both ends, so one tag alone adds nothing.
    if (getField(tif, TIFFTAG_MINSAMPLEVALUE, minSample) && getField(tif, TIFFTAG_MAXSAMPLEVALUE, maxSample)) {
        TiffSampleRange range(minSample, maxSample);
        set.addProperty(&range);
    }

    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Without the tag the code stays 0, unsigned. Formats that have no code become -1 and get no
    // property.
    int sampleFormatCode = 0;
    if (getField(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat)) {
        sampleFormatCode = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID ? 0
                           : sampleFormat == SAMPLEFORMAT_INT                                     ? 1
                           : sampleFormat == SAMPLEFORMAT_IEEEFP                                  ? 2
                                                                                                  : -1;
    }
    if (sampleFormatCode >= 0) {
        TiffSampleFormatProperty property(sampleFormatCode);
        set.addProperty(&property);
    }

    // From here on the properties describe stored data, so write mode adds its empty no-data value
    // and association 3 and stops.
    if (writeMode) {
        TiffVoidDataProperty noData;
        set.addProperty(&noData);
        TiffAssociation association(3);
        set.addProperty(&association);
        return;
    }
    addNoDataValue(tif, d, set);
    addPageInformation(tif, set);

    std::uint32_t subfileType = 0;
    getDefaulted(tif, TIFFTAG_SUBFILETYPE, subfileType);
    // The reduced-image bit decides first, then a mask that is not also a page; the rest counts as
    // a page. Subfile type 3 gives 0, type 4 gives 2, types 6 and 0 give 1.
    const int associationCode = (subfileType & FILETYPE_REDUCEDIMAGE) != 0                                 ? 0
                                : (subfileType & FILETYPE_MASK) != 0 && (subfileType & FILETYPE_PAGE) == 0 ? 2
                                                                                                           : 1;
    TiffAssociation association(associationCode);
    set.addProperty(&association);

    // GeoTIFF georeferencing of the directory.
    if (!withGeoTiff)
        return;
    if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> geo = makeTiffGeoCorrelation(tif, nullptr, true))
        set.addProperty(geo.get());
}

void addTiffByteOrder(TIFF* tif, FormatCodecPropertySetIterator& set, unsigned swappedId, unsigned nativeId)
{
    if (tif == nullptr)
        return;
    StringBuffer wide;
    Ivra::LoadInternalCodecResourceString(TIFFIsByteSwapped(tif) ? swappedId : nativeId, wide);
    // Held in a named string so that the pointer from c_str stays valid during the next call.
    const std::string text = wide.toUtf8();
    TiffText byteOrder(kTiffIndexByteOrder, text.c_str());
    set.addProperty(&byteOrder);
}

// Leaves withGeoTiff at its default, so in read mode the set includes a GeoTIFF correlation when
// one is valid.
std::unique_ptr<TiffFormatCodecPropertySetIterator> buildTiffPropertySet(TIFF* tif, bool lzwAllowed, bool writeMode)
{
    if (tif == nullptr)
        return nullptr;
    auto set = std::make_unique<TiffFormatCodecPropertySetIterator>();
    addTiffProperties(tif, lzwAllowed, writeMode, *set);
    return set;
}
