/*
 * Turns TIFF tags into codec properties with names, choices and defaults, and writes them back
 * through libtiff. Constructors load their labels from the string resources by number and fill in
 * a starting value; the write methods then set the matching tags on an open handle and report
 * whether libtiff took them. Set properties keep their members by position, so the order in which
 * a constructor adds them is what selection, accessors and tag values rely on. Write order matters
 * too: the data organisation reads the compression, photometric and length tags already on the
 * handle.
 */
#include "codecs/document/tiff/TiffProperties.h"

#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "core/base/AllocationCap.h"

using Ivra::StringBuffer;

namespace {

constexpr std::uint32_t kEightBit = 0;

// Ties a text property's index to its TIFF tag and to the resource numbers of its name,
// description and default text.
struct TextKindRow {
    int kind;
    int tag;
    unsigned name;
    unsigned description;
    unsigned defaultText;
};

// Byte order has tag 0 because it is no ordinary tag; TiffText::write refuses it for that reason.
constexpr TextKindRow kTextKinds[] = {
    {kTiffIndexByteOrder, 0, 14171, 14172, 14174},
    {kTiffIndexArtist, TIFFTAG_ARTIST, 14147, 14148, 14163},
    {kTiffIndexCopyright, TIFFTAG_COPYRIGHT, 14149, 14150, 14164},
    {kTiffIndexDateTime, TIFFTAG_DATETIME, 14161, 14162, 14170},
    {kTiffIndexHostComputer, TIFFTAG_HOSTCOMPUTER, 14151, 14152, 14165},
    {kTiffIndexImageDescription, TIFFTAG_IMAGEDESCRIPTION, 14153, 14154, 14166},
    {kTiffIndexMake, TIFFTAG_MAKE, 14155, 14156, 14167},
    {kTiffIndexModel, TIFFTAG_MODEL, 14157, 14158, 14168},
    {kTiffIndexSoftware, TIFFTAG_SOFTWARE, 14159, 14160, 14169},
};

const TextKindRow* textKindRow(int kind)
{
    for (const TextKindRow& row : kTextKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The row position serves as the compression code. Rows 1 and 2 both carry the tag CCITTRLE and
// differ only in their labels.
struct CompressionRow {
    unsigned name;
    unsigned description;
    int tag;
};

// Indexed by internal code.
constexpr CompressionRow kCompressions[] = {
    {14107, 14108, COMPRESSION_NONE},          {14109, 14110, COMPRESSION_CCITTRLE},
    {14111, 14112, COMPRESSION_CCITTRLE},      {14113, 14114, COMPRESSION_CCITTFAX3},
    {14115, 14116, COMPRESSION_CCITTFAX4},     {14117, 14118, COMPRESSION_LZW},
    {14119, 14120, COMPRESSION_PACKBITS},      {14123, 14124, COMPRESSION_JPEG},
    {14182, 14183, COMPRESSION_ADOBE_DEFLATE},
};
constexpr int kCompressionCodes = int(sizeof kCompressions / sizeof kCompressions[0]);

// An eight-bit text of the resource table (its wide text as UTF-8).
StringBuffer eightBitResource(unsigned number)
{
    StringBuffer wide;
    Ivra::LoadCodecResourceString(number, wide);
    return StringBuffer::fromUtf8(wide.toUtf8(), kEightBit);
}

// Null becomes an empty text, so absent strings can be passed straight in.
StringBuffer eightBitText(const char* text) { return StringBuffer::fromUtf8(text != nullptr ? text : "", kEightBit); }

// The bytes of an eight-bit text up to its terminator, unconverted.
std::string rawBytes(const StringBuffer& text)
{
    const auto* bytes = reinterpret_cast<const char*>(text.data());
    if (bytes == nullptr || text.length() <= 0)
        return {};
    const std::size_t length = std::size_t(text.length());
    // Stops at the first zero byte but never looks past the stated length, so the text need not be
    // terminated.
    const void* end = std::memchr(bytes, '\0', length);
    return std::string(bytes, end != nullptr ? static_cast<const char*>(end) - bytes : length);
}

// The encodings whose bytes can go into an ASCII tag without conversion; TiffText checks this both
// on setting and on writing.
bool isEightBitEncoding(std::uint32_t encoding) { return encoding == 0 || encoding == 1 || encoding == 4; }

} // namespace

// Returns 0 for an index that has no name of its own, which includes compression; the codec's name
// lookups skip those.
unsigned tiffPropertyNameNumber(int index)
{
    switch (index) {
    case kTiffIndexPhotometric: return 14133;
    case kTiffIndexFillOrder: return 14139;
    case kTiffIndexGrayResponseCurve: return 14145;
    case kTiffIndexPrivateTag: return 14175;
    case kTiffIndexSampleRange: return 14180;
    default: {
        const TextKindRow* row = textKindRow(index);
        return row != nullptr ? row->name : 0;
    }
    }
}

// ---- small value properties ----

TiffVoidProperty::TiffVoidProperty(unsigned nameNumber, unsigned descriptionNumber)
{
    // Carries labels and no value, which is all a member of a choice needs: its position in the
    // set is what gets written.
    loadNameAndDescription(nameNumber, descriptionNumber);
}

TiffIntProperty::TiffIntProperty(int kindIn, unsigned nameNumber, unsigned descriptionNumber, int minimum, int maximum,
                                 int defaultValue)
    : FormatCodecIntProperty(minimum, maximum, defaultValue)
{
    // Set after the base constructor so that the caller's kind replaces whatever the base chose.
    kind = kindIn;
    loadNameAndDescription(nameNumber, descriptionNumber);
}

TiffStringProperty::TiffStringProperty(int kindIn, unsigned nameNumber, unsigned descriptionNumber,
                                       const StringBuffer& text)
    : FormatCodecStringProperty(text, 1024)
{
    kind = kindIn;
    loadNameAndDescription(nameNumber, descriptionNumber);
}

TiffDoubleProperty::TiffDoubleProperty(int kindIn, unsigned nameNumber, unsigned descriptionNumber)
    : FormatCodecDoubleProperty(0.0, DBL_MAX, 0.0)
{
    kind = kindIn;
    loadNameAndDescription(nameNumber, descriptionNumber);
}

// ---- compression ----

int tiffCompressionTag(int code)
{
    // A code outside the table falls back to no compression instead of reading past the array.
    return code >= 0 && code < kCompressionCodes ? kCompressions[code].tag : COMPRESSION_NONE;
}

// Not an exact inverse of tiffCompressionTag. Both Deflate tags map to one code, which is written
// back as ADOBE_DEFLATE, and CCITTRLEW has a code here although no table row writes that tag. An
// unknown tag reads as no compression, so the result cannot show that a file is unsupported.
int tiffCompressionCode(int tagValue)
{
    switch (tagValue) {
    case COMPRESSION_NONE: return kTiffCompressNone;
    case COMPRESSION_CCITTRLE: return kTiffCompressHuffman;
    case COMPRESSION_CCITTRLEW: return kTiffCompressHuffmanAlt;
    case COMPRESSION_CCITTFAX3: return kTiffCompressGroup3;
    case COMPRESSION_CCITTFAX4: return kTiffCompressGroup4;
    case COMPRESSION_LZW: return kTiffCompressLzw;
    case COMPRESSION_JPEG: return kTiffCompressJpeg;
    case COMPRESSION_ADOBE_DEFLATE: return kTiffCompressDeflate;
    case COMPRESSION_PACKBITS: return kTiffCompressPackBits;
    case COMPRESSION_DEFLATE: return kTiffCompressDeflate;
    default: return kTiffCompressNone;
    }
}

TiffCompressionType::TiffCompressionType(int code) : TiffProperty(kTiffIndexCompression), compressionCode(code)
{
    // A code outside the table keeps its number but gets no name or description.
    if (code >= 0 && code < kCompressionCodes)
        loadNameAndDescription(kCompressions[code].name, kCompressions[code].description);
}

// A single choice writes nothing; the enclosing TiffCompression writes the tag for the selected
// one.
bool TiffCompressionType::write(TIFF*) const { return false; }

// Offers only the compressions that suit the pixel layout, then selects the current one if it is
// among them. The order of the list is the order of the choices.
TiffCompression::TiffCompression(int pixelBits, int photometric, int samplesPerPixel, int currentCode, bool writeMode,
                                 bool lzwAllowed)
    : TiffProperty(kTiffIndexCompression)
{
    kind = Ivra::kPropertyKindCompression;
    valueType = Ivra::kValueTypeExclusiveSet;
    (void)writeMode;
    access = 2;
    scope = 1;
    loadNameAndDescription(14105, 14106);

    // No compression always comes first, so index 0 is a valid default for every layout.
    std::vector<int> codes{kTiffCompressNone};
    if (lzwAllowed)
        codes.push_back(kTiffCompressLzw);
    // The fax codes work on bilevel data only, so they are offered for 1-bit pixels alone.
    if (pixelBits == 1) {
        codes.insert(codes.end(), {kTiffCompressGroup4, kTiffCompressGroup3, kTiffCompressHuffman,
                                   kTiffCompressHuffmanAlt, kTiffCompressPackBits, kTiffCompressDeflate});
    } else {
        // libtiff's JPEG coder takes 8-bit samples only: 8-bit gray or 24-bit RGB.
        if ((pixelBits == 8 && photometric != PHOTOMETRIC_PALETTE) ||
            (pixelBits == 24 && photometric == PHOTOMETRIC_RGB))
            codes.push_back(kTiffCompressJpeg);
        // PackBits is withheld from single-sample pixels of 9 bits or more: 16-bit gray goes
        // without it, while 24-bit RGB with three samples gets it.
        if (!(pixelBits >= 9 && samplesPerPixel < 2))
            codes.push_back(kTiffCompressPackBits);
        codes.push_back(kTiffCompressDeflate);
    }
    selectedIndex = -1;
    for (int code : codes) {
        TiffCompressionType choice(code);
        if (code == currentCode)
            selectedIndex = getCount();
        addProperty(&choice);
    }
    // If the current code is not offered, such as JPEG on a 1-bit image, the selection stays at -1
    // and the default becomes entry 0, no compression.
    defaultIndex = selectedIndex < 0 ? 0 : selectedIndex;
}

// Returns -1 when the selected index leads to no compression choice; write treats that as nothing
// to set.
int TiffCompression::selectedCode() const
{
    const auto* choice = dynamic_cast<const TiffCompressionType*>(getProperty(getSelectedIndex()));
    return choice != nullptr ? choice->code() : -1;
}

// Searches by code because a code's index changes with the pixel layout. When the code is not
// offered, the selection stays unchanged.
bool TiffCompression::selectCode(int code)
{
    for (int i = 0; i < getCount(); ++i) {
        const auto* choice = dynamic_cast<const TiffCompressionType*>(getProperty(i));
        if (choice != nullptr && choice->code() == code) {
            setSelectedIndex(i);
            return true;
        }
    }
    return false;
}

bool TiffCompression::write(TIFF* tif) const
{
    const int code = selectedCode();
    if (tif == nullptr || code < 0)
        return false;
    return TIFFSetField(tif, TIFFTAG_COMPRESSION, tiffCompressionTag(code)) == 1;
}

// ---- data organisation ----

TiffDataOrganization::TiffDataOrganization(int organization, int tileStep)
    : FormatCodecDataOrganization(organization), TiffProperty(kTiffIndexNone), step(tileStep)
{
    access = 2;
    loadNameAndDescription(14125, 14126);
}

// Accepts only square tiles whose edge is a multiple of step. With step 16, 256 x 256 passes,
// while 256 x 128 and 250 x 250 fail. A step of 1 or less refuses every size.
bool TiffDataOrganization::setTileSize(int width, int height)
{
    if (step == 1 || step < 1 || width != height || width < 1 || width % step != 0)
        return false;
    return FormatCodecDataOrganization::setTileSize(width, height);
}

// As write shows, 1 means tiles, 2 strips and 0 the whole image as one strip. Each must have been
// offered; in addition, 0 is refused when it is already current, while 1 and 2 may be chosen
// again.
bool TiffDataOrganization::setOrganization(int o)
{
    if (o == 1 || o == 2) {
        if (!offered[o])
            return false;
    } else if (o == 0) {
        if (o == organization || !offered[0])
            return false;
    } else {
        return false;
    }
    return FormatCodecDataOrganization::setOrganization(o);
}

// Values outside 0 to 2 are ignored, which protects the array; isOffered answers false for them.
void TiffDataOrganization::setOffered(int o, bool isOfferedNow)
{
    if (o >= 0 && o <= 2)
        offered[o] = isOfferedNow;
}

bool TiffDataOrganization::isOffered(int o) const { return o >= 0 && o <= 2 && offered[o]; }

// Records a file's layout as both current and default value. It assigns the fields directly, so
// the square and step rules of setTileSize do not apply and a file with 256 x 128 tiles keeps its
// real size. Sizes of zero or less leave the earlier values standing.
void TiffDataOrganization::setFromFile(int o, int tileWidth, int tileHeight, int rowsPerStrip)
{
    organization = defaultOrganization = o;
    if (tileWidth > 0 && tileHeight > 0) {
        requestedTileWidth = defaultTileWidth = tileWidth;
        requestedTileHeight = defaultTileHeight = tileHeight;
    }
    if (rowsPerStrip > 0)
        requestedRowsPerStrip = defaultRowsPerStrip = rowsPerStrip;
}

void TiffDataOrganization::setProposal(int o, int defaultRows, int rows, int tileEdge)
{
    organization = defaultOrganization = o;
    setDefaultRowsPerStrip(defaultRows);
    // Calls the base class by name here and for the tile size below, so a proposed edge is not
    // tested against step.
    FormatCodecDataOrganization::setRowsPerStrip(rows);
    if (tileEdge > 0) {
        setDefaultTileSize(tileEdge, tileEdge);
        FormatCodecDataOrganization::setTileSize(tileEdge, tileEdge);
    }
}

// Compression, photometric and image length must already be set on the handle: the strip height is
// derived from them, and without a length nothing is written.
bool TiffDataOrganization::write(TIFF* tif) const
{
    if (tif == nullptr)
        return false;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint32_t length = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length) != 1 || length < 1)
        return false;
    // A handle that already has tile tags stays tiled: strips cannot be written into it.
    if (TIFFIsTiled(tif) && organization != 1)
        return false;
    switch (organization) {
    case 1: {
        int width = 0, height = 0;
        getTileSize(width, height);
        // Falls back to the default tile size when no usable one was requested; if that is missing
        // too, the write fails.
        if (width < 1 || height < 1) {
            width = defaultTileWidth;
            height = defaultTileHeight;
        }
        if (width < 1 || height < 1)
            return false;
        return TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(width)) == 1 &&
               TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(height)) == 1;
    }
    case 2: {
        // Takes the requested height, else the default, then keeps it between 1 and the image
        // length.
        std::int64_t rows = requestedRowsPerStrip >= 1 ? requestedRowsPerStrip : defaultRowsPerStrip;
        if (rows < 1)
            rows = 1;
        rows = std::min<std::int64_t>(rows, length);
        if (compression == COMPRESSION_JPEG && rows < std::int64_t(length)) {
            // JPEG strips hold whole MCU rows: 8 lines, 16 with subsampled YCbCr.
            const std::int64_t unit = photometric == PHOTOMETRIC_YCBCR ? 16 : 8;
            // Rounds up to whole units, then cuts at the image end. With unit 8 and length 100, 10
            // rows become 16, and 97 become 104 and then 100. Only the last strip may hold a
            // partial unit, which is why a strip spanning the image skips this step.
            rows = std::min<std::int64_t>((rows + unit - 1) / unit * unit, length);
        }
        return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rows)) == 1;
    }
    // Making a strip as high as the image yields exactly one strip.
    case 0: return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, length) == 1;
    default: return false;
    }
}

// ---- density, association, transparency ----

TiffDensity::TiffDensity(double x, double y, int unitIn)
    : FormatCodecDensity(x, y, unitIn), TiffProperty(kTiffIndexNone)
{
    access = 2;
    xResolution = x;
    yResolution = y;
    unit = unitIn;
    loadNameAndDescription(14127, 14128);
}

bool TiffDensity::write(TIFF* tif) const
{
    if (tif == nullptr)
        return false;
    // Unit 1 is centimetres and 2 is inches; any other value is written as no unit, leaving the
    // two numbers as a mere aspect ratio.
    const int tagUnit = unit == 1 ? RESUNIT_CENTIMETER : unit == 2 ? RESUNIT_INCH : RESUNIT_NONE;
    // Each value is rounded to float precision first, then passed as double, the type libtiff
    // takes from its variable argument list.
    return TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(float(xResolution))) == 1 &&
           TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(float(yResolution))) == 1 &&
           TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, tagUnit) == 1;
}

TiffAssociation::TiffAssociation(int associationIn)
    : FormatCodecAssociation(associationIn, 0), TiffProperty(kTiffIndexNone)
{
    access = 2;
    loadNameAndDescription(14129, 14130);
}

// Only association 0 has a form in the file, the reduced-image flag. For any other value the
// method returns false and leaves the tag alone.
bool TiffAssociation::write(TIFF* tif) const
{
    if (tif == nullptr || association != 0)
        return false;
    return TIFFSetField(tif, TIFFTAG_SUBFILETYPE, std::uint32_t(FILETYPE_REDUCEDIMAGE)) == 1;
}

TiffTransparency::TiffTransparency() : FormatCodecTransparency(0), TiffProperty(kTiffIndexNone)
{
    access = 2;
    loadNameAndDescription(14131, 14132);
}

bool TiffTransparency::write(TIFF* tif) const
{
    if (tif == nullptr)
        return false;
    std::uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
    // The sample count must be set first, because libtiff refuses more extra samples than the
    // image has samples. Four samples with one extra means three colours plus unassociated alpha.
    return TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types) == 1;
}

// ---- choices ----

TiffPhotometricInterpretation::TiffPhotometricInterpretation(int photometric)
    : FormatCodecExclusivePropertySetInterface(2), TiffProperty(kTiffIndexPhotometric)
{
    access = 2;
    scope = 1;
    loadNameAndDescription(14133, 14134);
    TiffVoidProperty minIsWhite(14135, 14136);
    TiffVoidProperty minIsBlack(14137, 14138);
    // The order matters: index 0 is min-is-white and index 1 min-is-black, the same numbers as the
    // tag values, so write can pass the index unchanged.
    addProperty(&minIsWhite);
    addProperty(&minIsBlack);
    // Any photometric other than min-is-black selects entry 0, so an RGB value of 2 also ends up
    // as min-is-white.
    selectedIndex = defaultIndex = photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
}

bool TiffPhotometricInterpretation::write(TIFF* tif) const
{
    if (tif == nullptr || selectedIndex < 0 || selectedIndex > 1)
        return false;
    return TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, selectedIndex) == 1;
}

// The argument is a choice index, not a tag value: 1 picks least significant bit first, and
// everything else, 2 included, picks most significant bit first.
TiffFillOrder::TiffFillOrder(int choice)
    : FormatCodecExclusivePropertySetInterface(2), TiffProperty(kTiffIndexFillOrder)
{
    access = 2;
    scope = 1;
    loadNameAndDescription(14139, 14140);
    TiffVoidProperty msbFirst(14141, 14142);
    TiffVoidProperty lsbFirst(14143, 14144);
    addProperty(&msbFirst);
    addProperty(&lsbFirst);
    selectedIndex = defaultIndex = choice == 1 ? 1 : 0;
}

bool TiffFillOrder::write(TIFF* tif) const
{
    if (tif == nullptr || selectedIndex < 0 || selectedIndex > 1)
        return false;
    // Tag values start at 1, so index 0 writes 1 (most significant bit first) and index 1 writes
    // 2.
    return TIFFSetField(tif, TIFFTAG_FILLORDER, selectedIndex + 1) == 1;
}

// ---- gray response curve ----

TiffGrayResponseCurve::TiffGrayResponseCurve() : TiffProperty(kTiffIndexGrayResponseCurve)
{
    access = 2;
    scope = 1;
    loadNameAndDescription(14145, 14146);
}

// Scales the stored integers on each call: with divisor 1000, an entry of 250 becomes 0.25. A
// divisor of zero or less counts as 1, which avoids dividing by zero.
std::vector<float> TiffGrayResponseCurve::curve() const
{
    std::vector<float> values;
    values.reserve(curveEntries.size());
    const float d = curveDivisor > 0 ? float(curveDivisor) : 1.0f;
    for (std::uint16_t entry : curveEntries)
        values.push_back(float(entry) / d);
    return values;
}

void TiffGrayResponseCurve::setCurve(std::vector<std::uint16_t> entries, int divisor)
{
    curveEntries = std::move(entries);
    curveDivisor = divisor;
}

bool TiffGrayResponseCurve::write(TIFF*) const
{
    // libtiff drops GrayResponseUnit and GrayResponseCurve on setting and never reads them.
    return false;
}

// ---- texts ----

TiffText::TiffText(int textKind) : FormatCodecStringProperty(StringBuffer(), 4096), TiffProperty(textKind)
{
    access = 2;
    // A kind missing from the table leaves the property without labels or default text.
    if (const TextKindRow* row = textKindRow(textKind)) {
        loadNameAndDescription(row->name, row->description);
        defaultText = eightBitResource(row->defaultText);
        value = defaultText;
    }
}

// Delegates first, so the resource text stays the default while the given text becomes the value.
// A null text gives an empty value, not the default.
TiffText::TiffText(int textKind, const char* text) : TiffText(textKind) { value = eightBitText(text); }

// Refuses other encodings up front, because write copies the bytes as they are and would store
// wide text wrongly.
bool TiffText::setValue(const StringBuffer& v)
{
    if (!isEightBitEncoding(v.encoding()))
        return false;
    return FormatCodecStringProperty::setValue(v);
}

// Returns 0 both for an unknown kind and for byte order, so 0 means there is no tag to write.
int TiffText::tagOfKind(int textKind)
{
    const TextKindRow* row = textKindRow(textKind);
    return row != nullptr ? row->tag : 0;
}

bool TiffText::write(TIFF* tif) const
{
    const int tag = tagOfKind(tiffIndex);
    if (tif == nullptr || tag == 0 || !isEightBitEncoding(value.encoding()))
        return false;
    // The copy guarantees the terminator libtiff looks for and ends the text at its first zero
    // byte.
    const std::string text = rawBytes(value);
    return TIFFSetField(tif, std::uint32_t(tag), text.c_str()) == 1;
}

// ---- private tags ----

int tiffFieldTypeSize(int fieldType)
{
    // These are sizes in memory, not in the file: libtiff takes rationals as 4-byte floats,
    // although each fills 8 bytes on disk. A type with no entry gives 0, which setData refuses.
    switch (fieldType) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT: return 2;
    case TIFF_LONG:
    case TIFF_RATIONAL:
    case TIFF_SLONG:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT: return 4;
    case TIFF_DOUBLE: return 8;
    default: return 0;
    }
}

TiffPrivateTag::TiffPrivateTag(int tag, int fieldType)
    : TiffProperty(kTiffIndexPrivateTag), tagNumber(tag), type(fieldType)
{
    access = 2;
    scope = 1;
    loadNameAndDescription(14175, 14176);
}

// Copies count values, not count bytes: 3 values of type SHORT take 6 bytes. All checks come
// before the copy, so a refused call leaves the earlier data and count intact. Null bytes are
// accepted only with a count of 0.
bool TiffPrivateTag::setData(const void* bytes, std::uint32_t count)
{
    const int size = tiffFieldTypeSize(type);
    const std::int64_t total = Ivra::checkedProduct(std::int64_t(count), size);
    if (size == 0 || total < 0 || !Ivra::withinAllocationCap(total) || (total > 0 && bytes == nullptr))
        return false;
    const auto* first = static_cast<const unsigned char*>(bytes);
    data.assign(first, first + total);
    valueCount = count;
    return true;
}

// The caller's buffer must hold the value count times the type size, since no length is passed to
// check against. With no data stored, the buffer is left untouched.
bool TiffPrivateTag::copyData(void* out) const
{
    if (valueCount == 0 || data.empty() || out == nullptr)
        return false;
    std::memcpy(out, data.data(), data.size());
    return true;
}

// libtiff must know a tag before it can be set, so an unknown one is registered on this handle
// first. How the value is passed then depends on the field's definition, as a wrong argument list
// would make libtiff misread the call.
bool TiffPrivateTag::write(TIFF* tif) const
{
    if (tif == nullptr || valueCount == 0 || tagNumber < 1 || tagNumber > 65535)
        return false;
    const bool knownType = (type >= TIFF_BYTE && type <= TIFF_SLONG) || (type >= TIFF_SRATIONAL && type <= TIFF_DOUBLE);
    const TIFFDataType fieldType = knownType ? TIFFDataType(type) : TIFF_UNDEFINED;
    const auto tag = std::uint32_t(tagNumber);
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr) {
        // Static because libtiff keeps the pointer to the name after the call; a local array would
        // leave it dangling.
        static char kFieldName[] = "PrivateTag";
        // Every type but ASCII is registered to take a 32-bit count before the data pointer; ASCII
        // takes just a terminated string.
        const TIFFFieldInfo info = {tag, TIFF_VARIABLE2,          TIFF_VARIABLE2, fieldType, FIELD_CUSTOM,
                                    1,   fieldType != TIFF_ASCII, kFieldName};
        if (TIFFMergeFieldInfo(tif, &info, 1) != 0)
            return false;
        field = TIFFFindField(tif, tag, TIFF_ANY);
    }
    // A tag libtiff already knows keeps its own type and calling convention.
    if (field == nullptr || TIFFFieldDataType(field) != fieldType)
        return false;
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldWriteCount(field) == TIFF_VARIABLE2)
            return TIFFSetField(tif, tag, valueCount, data.data()) == 1;
        // Fields not marked VARIABLE2 take a 16-bit count, so more than 65535 values cannot be
        // passed to them.
        if (valueCount > 65535)
            return false;
        return TIFFSetField(tif, tag, int(valueCount), data.data()) == 1;
    }
    if (fieldType == TIFF_ASCII) {
        const auto* text = reinterpret_cast<const char*>(data.data());
        // The data may lack a terminator, so the length search is bounded by its size and the copy
        // adds one.
        const std::string terminated(text, strnlen(text, data.size()));
        return TIFFSetField(tif, tag, terminated.c_str()) == 1;
    }
    // What remains are known tags that take plain values with no count; they cannot be set from a
    // byte array, so nothing is written.
    return false;
}

// ---- sample range, sample format, no-data ----

TiffSampleRange::TiffSampleRange(int minimumIn, int maximumIn)
    : FormatCodecInclusivePropertySetInterface(2), TiffProperty(kTiffIndexSampleRange)
{
    valueType = Ivra::kValueTypeInclusiveSet;
    access = 2;
    scope = 1;
    loadNameAndDescription(14180, 14181);
    TiffIntProperty low(Ivra::kPropertyKindGeneric, 14194, 14195, 0, 65535, 0);
    TiffIntProperty high(Ivra::kPropertyKindGeneric, 14196, 14197, 0, 65535, 255);
    low.setValue(minimumIn);
    high.setValue(maximumIn);
    // The low bound must go in first: minimum() reads member 0 and maximum() member 1.
    addProperty(&low);
    addProperty(&high);
}

int TiffSampleRange::minimum() const
{
    const auto* p = dynamic_cast<const Ivra::FormatCodecIntProperty*>(getProperty(0));
    return p != nullptr ? p->getValue() : 0;
}

// If the member is missing or of another type, the answer is 255, the default the constructor
// gives it.
int TiffSampleRange::maximum() const
{
    const auto* p = dynamic_cast<const Ivra::FormatCodecIntProperty*>(getProperty(1));
    return p != nullptr ? p->getValue() : 255;
}

bool TiffSampleRange::write(TIFF* tif) const
{
    if (tif == nullptr)
        return false;
    // Both tags hold 16-bit values, so a bound of 70000 is written as 65535 and a negative one as
    // 0.
    const int low = std::clamp(minimum(), 0, 65535);
    const int high = std::clamp(maximum(), 0, 65535);
    return TIFFSetField(tif, TIFFTAG_MINSAMPLEVALUE, low) == 1 && TIFFSetField(tif, TIFFTAG_MAXSAMPLEVALUE, high) == 1;
}

TiffSampleFormatProperty::TiffSampleFormatProperty(int code)
    : FormatCodecSampleFormatProperty(code), TiffProperty(kTiffIndexNone)
{
    access = 2;
    loadNameAndDescription(14201, 14202);
}

bool TiffSampleFormatProperty::write(TIFF* tif) const
{
    if (tif == nullptr)
        return false;
    // Codes 0, 1 and 2 are unsigned, signed and floating point; any other code is written as the
    // undefined format.
    const int tagValue = sampleFormat == 0   ? SAMPLEFORMAT_UINT
                         : sampleFormat == 1 ? SAMPLEFORMAT_INT
                         : sampleFormat == 2 ? SAMPLEFORMAT_IEEEFP
                                             : SAMPLEFORMAT_VOID;
    return TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, tagValue) == 1;
}

TiffVoidDataProperty::TiffVoidDataProperty() : TiffProperty(kTiffIndexNone) { loadNameAndDescription(14219, 14220); }

// The types are the ones valueText can print: 1 is a 16-bit integer, 2 a 32-bit integer and 3 a
// float.
bool TiffVoidDataProperty::setDataType(int type)
{
    if (type < 1 || type > 3)
        return false;
    return FormatCodecVoidDataProperty::setDataType(type);
}

// Formats the stored bytes as a decimal number, since the no-data tag holds text. It uses
// to_chars, which ignores the locale, so the decimal separator is a point everywhere. An unknown
// type gives an empty text, which write takes as nothing to store.
std::string TiffVoidDataProperty::valueText() const
{
    char text[64];
    std::to_chars_result r{text, std::errc()};
    switch (dataType) {
    case 1: {
        std::uint16_t bits = 0;
        std::memcpy(&bits, valueBytes, sizeof bits);
        // The same bits read differently by sign: 0xFFFF becomes 65535 when unsigned and -1
        // otherwise.
        r = unsignedSamples ? std::to_chars(text, text + sizeof text, bits)
                            : std::to_chars(text, text + sizeof text, std::int16_t(bits));
        break;
    }
    case 2: {
        std::uint32_t bits = 0;
        std::memcpy(&bits, valueBytes, sizeof bits);
        r = unsignedSamples ? std::to_chars(text, text + sizeof text, bits)
                            : std::to_chars(text, text + sizeof text, std::int32_t(bits));
        break;
    }
    case 3: {
        float v = 0.0f;
        std::memcpy(&v, valueBytes, sizeof v);
        // Without a precision, to_chars gives the shortest text that reads back as the same float,
        // such as -9999.
        r = std::to_chars(text, text + sizeof text, v);
        break;
    }
    default: return {};
    }
    if (r.ec != std::errc())
        return {};
    // to_chars adds no terminator, so the end pointer sets the length.
    return std::string(text, r.ptr);
}

bool TiffVoidDataProperty::write(TIFF* tif) const
{
    const std::string text = valueText();
    if (tif == nullptr || text.empty())
        return false;
    TiffPrivateTag tag(kNoDataTag, TIFF_ASCII);
    // The count includes the terminator, so "-9999" is stored as 6 values. TiffPrivateTag does the
    // registration if libtiff does not know the tag yet.
    return tag.setData(text.c_str(), std::uint32_t(text.size() + 1)) && tag.write(tif);
}

// ---- page information ----

TiffPageInformation::TiffPageInformation(const char* documentName, const char* pageName, int pageNumber, int pageCount,
                                         double xPosition, double yPosition)
    : FormatCodecInclusivePropertySetInterface(6), TiffProperty(kTiffIndexNone)
{
    valueType = Ivra::kValueTypeInclusiveSet;
    access = 1;
    scope = 1;
    loadNameAndDescription(14204, 14205);
    TiffStringProperty document(Ivra::kPropertyKindGeneric, 14206, 14207, eightBitText(documentName));
    TiffStringProperty page(Ivra::kPropertyKindGeneric, 14208, 14209, eightBitText(pageName));
    // The range starts at -1 because that value marks a page number or count the file does not
    // give.
    TiffIntProperty number(Ivra::kPropertyKindGeneric, 14210, 14211, -1, 65535, -1);
    TiffIntProperty count(Ivra::kPropertyKindGeneric, 14216, 14217, -1, 65535, -1);
    TiffDoubleProperty x(Ivra::kPropertyKindGeneric, 14212, 14213);
    TiffDoubleProperty y(Ivra::kPropertyKindGeneric, 14214, 14215);
    number.setFromFile(pageNumber);
    count.setFromFile(pageCount);
    x.setFromFile(xPosition);
    y.setFromFile(yPosition);
    // The accessors below fetch these members by position, 0 to 5, so a new member has to go at
    // the end.
    addProperty(&document);
    addProperty(&page);
    addProperty(&number);
    addProperty(&count);
    addProperty(&x);
    addProperty(&y);
}

namespace {

// False means that the member is not a string property or that its text has no data; in the first
// case out is left untouched.
bool copyStringMember(const Ivra::FormatCodecPropertyInterface* member, StringBuffer& out)
{
    const auto* p = dynamic_cast<const Ivra::FormatCodecStringProperty*>(member);
    if (p == nullptr)
        return false;
    p->getValue(out);
    return out.data() != nullptr;
}

double doubleMember(const Ivra::FormatCodecPropertyInterface* member)
{
    double v = 0.0;
    if (const auto* p = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(member))
        p->getValue(v);
    return v;
}

// Returns -1 for a missing member, the same value that marks an unknown number.
int intMember(const Ivra::FormatCodecPropertyInterface* member)
{
    const auto* p = dynamic_cast<const Ivra::FormatCodecIntProperty*>(member);
    return p != nullptr ? p->getValue() : -1;
}

} // namespace

bool TiffPageInformation::documentName(StringBuffer& out) const { return copyStringMember(getProperty(0), out); }

bool TiffPageInformation::pageName(StringBuffer& out) const { return copyStringMember(getProperty(1), out); }

// Only the page number decides the result, so count can still be -1 when this returns true.
bool TiffPageInformation::pageNumber(int& page, int& count) const
{
    page = intMember(getProperty(2));
    count = intMember(getProperty(3));
    return page != -1;
}

// A position of (0, 0) counts as none, so a page placed exactly at the origin looks the same as
// one without position tags. One non-zero coordinate is enough for true.
bool TiffPageInformation::position(double& x, double& y) const
{
    x = doubleMember(getProperty(4));
    y = doubleMember(getProperty(5));
    return x != 0.0 || y != 0.0;
}

// ---- ZQK correlation ----

TiffZqkCorrelation::TiffZqkCorrelation()
{
    // Sets only the access code and the labels; no correlation data is read here.
    access = 1;
    loadNameAndDescription(14199, 14200);
}
