/*
 * Parses the subheader of an image segment into sizes, bands, lookup tables and a table of block
 * offsets, and the shorter subheader of a text segment. One reader moves forward through the image
 * fields, so the read steps must run in their fixed order, each starting where the last stopped.
 * The block strides are then computed from the counts and the interleave mode, and the offsets
 * last, from those strides, a block mask, a raster product's location table or a scan for JPEG
 * markers. A failed step leaves the image invalid with its tables emptied; a valid image can still
 * be one that isReadable refuses.
 */
#include "codecs/geoimagery/nitf/NITFImageHeader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFFileHeader.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

constexpr std::size_t kVQBlockBytes = 6144; // 64 x 64 codes of 12 bits

// A field at a fixed position: offset counts from the start of the subheader, and width is in
// bytes.
struct FieldDef {
    const char* key;
    std::size_t offset;
    std::size_t width;
};

constexpr FieldDef kImageFields21[] = {
    {"NITF_IID1", 2, 10},     {"NITF_IDATIM", 12, 14}, {"NITF_TGTID", 26, 17},   {"NITF_IID2", 43, 80},
    {"NITF_ISCLAS", 123, 1},  {"NITF_ISCLSY", 124, 2}, {"NITF_ISCODE", 126, 11}, {"NITF_ISCTLH", 137, 2},
    {"NITF_ISREL", 139, 20},  {"NITF_ISDCTP", 159, 2}, {"NITF_ISDCDT", 161, 8},  {"NITF_ISDCXM", 169, 4},
    {"NITF_ISDG", 173, 1},    {"NITF_ISDGDT", 174, 8}, {"NITF_ISCLTX", 182, 43}, {"NITF_ISCATP", 225, 1},
    {"NITF_ISCAUT", 226, 40}, {"NITF_ISCRSN", 266, 1}, {"NITF_ISSRDT", 267, 8},  {"NITF_ISCTLN", 275, 15},
    {"NITF_ISORCE", 291, 42}, {"NITF_PVTYPE", 349, 3}, {"NITF_IREP", 352, 8},    {"NITF_ICAT", 360, 8},
    {"NITF_ABPP", 368, 2},    {"NITF_PJUST", 370, 1},
};
constexpr FieldDef kImageFields20Head[] = {
    {"NITF_IID1", 2, 10},     {"NITF_IDATIM", 12, 14},   {"NITF_TGTID", 26, 17},   {"NITF_ITITLE", 43, 80},
    {"NITF_ISCLAS", 123, 1},  {"NITF_ISCODE", 124, 40},  {"NITF_ISCTLH", 164, 40}, {"NITF_ISREL", 204, 40},
    {"NITF_ISCAUT", 244, 20}, {"NITF_ISCTRLN", 264, 20}, {"NITF_ISDWNG", 284, 6},
};
// Shifted by 40 when ISDWNG is "999998".
constexpr FieldDef kImageFields20Tail[] = {
    {"NITF_ISORCE", 291, 42}, {"NITF_PVTYPE", 349, 3}, {"NITF_IREP", 352, 8},
    {"NITF_ICAT", 360, 8},    {"NITF_ABPP", 368, 2},   {"NITF_PJUST", 370, 1},
};

// The position in these tables is the code that codeOf returns and that is compared with constants
// such as kRgb, so entries must not be reordered.
constexpr const char* kPvtypes[] = {"INT", "B", "SI", "R", "C"};
constexpr const char* kIreps[] = {"MONO",    "RGB",   "RGB/LUT", "MULTI",   "NODISPLAY",
                                  "NVECTOR", "POLAR", "VPH",     "YCbCr601"};
constexpr const char* kIcats[] = {"VIS", "SL",  "TI",    "FL",   "RD",   "EO",   "OP",   "HR",      "HS",    "CP",
                                  "BP",  "SAR", "SARIQ", "IR",   "MAP",  "MS",   "FP",   "MRI",     "XRAY",  "CAT",
                                  "VD",  "PAT", "LEG",   "DTEM", "MATR", "LOCG", "BARO", "CURRENT", "DEPTH", "WIND"};

// Blank or unknown text gives -1; the caller decides whether that is an error.
template <std::size_t N> int codeOf(const char* const (&table)[N], const std::string& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (Ivra::equalIgnoringAsciiCase(text, table[i]))
            return int(i);
    return -1;
}

bool isChar(const std::string& s, std::size_t i, char c)
{
    return s.size() > i && std::toupper(static_cast<unsigned char>(s[i])) == c;
}

} // namespace

// An early return from parse and a thrown field error end the same way: the vectors are emptied,
// and blockOffset then answers kNITFMissingBlock whatever block is asked for.
NITFImageHeader::NITFImageHeader(const NITFFileHeader& file, Ivra::ByteSource& source, int segmentIndex)
    : segment(segmentIndex)
{
    try {
        parse(file, source);
    } catch (const Ivra::IVRAException&) {
        valid = false;
    }
    if (!valid) {
        bytes.clear();
        bands.clear();
        blockOffsets.clear();
    }
}

void NITFImageHeader::parse(const NITFFileHeader& file, Ivra::ByteSource& source)
{
    if (!readSubheader(file, source))
        return;
    // A 2.0 subheader whose downgrade field at 284 holds "999998" carries 40 extra bytes at 290,
    // which push the later fields back: the row count is at 333 without them and at 373 with them.
    std::size_t shift = 0;
    if (!nitf21 && bytes.size() >= 290 && std::memcmp(bytes.data() + 284, "999998", 6) == 0)
        shift = 40;
    addMetadata(nitf21, shift);

    nitf::FieldReader r(bytes.data(), bytes.size());
    const std::size_t p = 333 + shift;
    r.seek(p);
    if (!readImageFields(r) || !readBands(r, file.segments[std::size_t(segment)].headerOffset) || !readBlocking(r) ||
        !readDisplay(r) || !readExtensions(r))
        return;
    if (!layoutBlocks() || !fillBlockOffsets(file, source))
        return;
    valid = true;
}

// The subheader's bytes and where the segment's data lies; false for a segment that is not an
// image or whose subheader the file does not hold.
bool NITFImageHeader::readSubheader(const NITFFileHeader& file, Ivra::ByteSource& source)
{
    if (segment < 0 || std::size_t(segment) >= file.segments.size())
        return false;
    const NITFSegmentInfo& info = file.segments[std::size_t(segment)];
    if (info.type != NITFSegmentInfo::kImage)
        return false;
    if (!nitfReadExact(source, info.headerOffset, std::size_t(info.headerLength), bytes))
        return false;
    dataOffset = info.dataOffset;
    dataLength = info.dataLength;
    nitf21 = file.isNITF21();
    return true;
}

// Size, pixel type, representation and category, coordinates, comments and compression.
bool NITFImageHeader::readImageFields(nitf::FieldReader& r)
{
    nrows = int(r.integer(8));
    ncols = int(r.integer(8));
    if (nrows < 1 || ncols < 1)
        return false;
    // An unknown pixel type is not refused yet; readBlocking settles it once the bits per pixel
    // are known.
    pvtype = codeOf(kPvtypes, r.trimmed(3));
    irep = r.trimmed(8);
    irepCode = codeOf(kIreps, irep);
    // The 8-byte field spells "no display" without its second A.
    if (irepCode < 0 && Ivra::equalIgnoringAsciiCase(irep, "NODISPLY"))
        irepCode = kNoDisplay;
    // A category outside the table (or blank) plays no part in decoding: the image stays
    // readable, as GDAL reads it, with no category selected.
    icatCode = codeOf(kIcats, r.trimmed(8));
    // Unlike pixel type and category, an unknown representation makes the image invalid at any bit
    // depth.
    if (irepCode < 0)
        return false;
    abpp = int(r.integer(2));
    r.skip(1); // PJUST
    const char icordsChar = char(std::toupper(static_cast<unsigned char>(r.text(1)[0])));
    switch (icordsChar) {
    case ' ': icords = kNoCoordinates; break;
    case 'U': icords = kMgrs; break;
    case 'G': icords = kGeographic; break;
    case 'C': icords = kGeocentric; break;
    // In version 2.0 the letter N means that there are no coordinates; in 2.1 it means UTM north.
    case 'N': icords = nitf21 ? kUtmNorth : kNoCoordinates; break;
    case 'S': icords = kUtmSouth; break;
    case 'D': icords = kDecimalDegrees; break;
    default: return false;
    }
    // The 60 corner bytes are present only when a coordinate system is given; reading them
    // regardless would swallow the comment and compression fields.
    if (icords != kNoCoordinates) {
        hasIgeolo = true;
        igeolo = r.text(60);
    }
    nicom = int(r.integer(1));
    comments = r.text(std::size_t(std::max(nicom, 0)) * 80);
    ic = r.text(2);
    // Uncompressed images have no COMRAT field; reading one would take the band count as part of
    // it.
    if (!isUncompressed())
        comrat = r.text(4);
    return true;
}

// The bands: their representations (which claim the colours) and lookup tables, whose file
// offsets count from headerOffset.
bool NITFImageHeader::readBands(nitf::FieldReader& r, std::uint64_t headerOffset)
{
    // One digit holds up to nine bands; 0 says that the count follows in five digits.
    nbands = int(r.integer(1));
    if (nbands == 0)
        nbands = int(r.integer(5));
    // Each band takes at least 13 subheader bytes: a count beyond them is refused before any
    // band is made.
    if (nbands < 1 || std::size_t(nbands) > r.remaining() / 13 ||
        !Ivra::withinAllocationCap(Ivra::checkedProduct(nbands, std::int64_t(sizeof(NITFBandInfo)))))
        return false;
    if (irepCode == kRgb && nbands == 3)
        red = 0, green = 1, blue = 2;
    if (irepCode == kYCbCr601 && nbands == 3)
        y = 0, cb = 1, cr = 2;
    bands.resize(std::size_t(nbands));
    bool redSet = false, greenSet = false, blueSet = false, ySet = false, cbSet = false, crSet = false;
    for (int b = 0; b < nbands; ++b) {
        NITFBandInfo& band = bands[std::size_t(b)];
        band.irepband = r.trimmed(2);
        // A band tag claims its colour once; the presets above give way to the first tag.
        auto claim = [&](const char* tag, int& slot, bool& claimed) {
            if (!claimed && Ivra::equalIgnoringAsciiCase(band.irepband, tag)) {
                slot = b;
                claimed = true;
                return true;
            }
            return false;
        };
        // The chain stops at the first claim, so one band takes at most one colour. In a
        // three-band RGB image tagged B, G, R the presets 0, 1, 2 become red 2, green 1 and blue
        // 0.
        claim("R", red, redSet) || claim("G", green, greenSet) || claim("B", blue, blueSet) || claim("Y", y, ySet) ||
            claim("Cb", cb, cbSet) || claim("Cr", cr, crSet);
        band.isubcat = r.trimmed(6);
        r.skip(4); // IFC, IMFLT
        band.nluts = int(r.integer(1));
        if (band.nluts >= 1) {
            band.nelut = int(r.integer(5));
            if (band.nelut < 0)
                return false;
            band.lutOffset = headerOffset + r.position();
            const std::size_t nelut = std::size_t(band.nelut);
            const std::size_t kept = std::min<std::size_t>(nelut, 256);
            for (int t = 0; t < band.nluts; ++t) {
                // All nelut bytes are consumed even when fewer are kept, so that the next table or
                // band is read from the right place.
                const unsigned char* table = r.bytes().bytes(nelut);
                // Tables beyond the third are passed over; entries beyond 256 do not fit.
                if (t < 3)
                    std::memcpy(band.lut.data() + 256 * t, table, kept);
            }
            // The second and third 256-byte parts are filled even when the band has fewer tables:
            // a single table is repeated twice, and with two tables the first also serves as the
            // third.
            if (band.nluts == 1) {
                std::memcpy(band.lut.data() + 256, band.lut.data(), 256);
                std::memcpy(band.lut.data() + 512, band.lut.data(), 256);
            } else if (band.nluts == 2) {
                std::memcpy(band.lut.data() + 512, band.lut.data(), 256);
            }
        }
    }
    return true;
}

// The mode, the blocks and the pixel bits; the blocks must cover the image.
bool NITFImageHeader::readBlocking(nitf::FieldReader& r)
{
    r.skip(1); // ISYNC
    imode = char(std::toupper(static_cast<unsigned char>(r.text(1)[0])));
    switch (imode) {
    case 'S': imodeCode = kBandSequential; break;
    case 'B': imodeCode = kBlockInterleaved; break;
    case 'P': imodeCode = kPixelInterleaved; break;
    case 'R': imodeCode = kRowInterleaved; break;
    default: return false;
    }
    nbpr = int(r.integer(4));
    nbpc = int(r.integer(4));
    nppbh = int(r.integer(4));
    nppbv = int(r.integer(4));
    nbpp = int(r.integer(2));
    // A value type outside the table (or blank) is read as unsigned integers up to 8 bits, as
    // GDAL reads it; wider samples need it.
    if (pvtype < 0 && nbpp >= 1 && nbpp <= 8)
        pvtype = kInteger;
    if (pvtype < 0)
        return false;
    // A block size of 0 in a single block row or column stands for the whole image (images
    // above 8192 pixels).
    if (nppbh == 0 && nbpr == 1)
        nppbh = ncols;
    if (nppbv == 0 && nbpc == 1)
        nppbv = nrows;
    if (abpp == 0)
        abpp = nbpp;
    if (abpp < 1 || nbpr < 1 || nbpc < 1 || nppbh < 1 || nppbv < 1 || nbpp < 1)
        return false;
    // The products are taken in 64 bits. Three blocks of 256 cover 700 columns; two, with 512, do
    // not, and some pixels would have no block.
    if (std::int64_t(nbpr) * nppbh < ncols || std::int64_t(nbpc) * nppbv < nrows)
        return false;
    return true;
}

// Display and attachment levels, location and magnification.
bool NITFImageHeader::readDisplay(nitf::FieldReader& r)
{
    idlvl = int(r.integer(3)); // 0 in some raster product frames; only shown as a property
    ialvl = int(r.integer(3));
    ilocRow = int(r.integer(5));
    ilocColumn = int(r.integer(5));
    const std::string imagText = r.text(4);
    // A leading slash marks a reduction: "/2" gives 0.5. Zero is replaced by 1 in both forms,
    // because the georeferencing divides by imag.
    if (!imagText.empty() && imagText[0] == '/') {
        const double d = nitf::parseReal(std::string_view(imagText).substr(1));
        imag = d != 0.0 ? 1.0 / d : 1.0;
    } else {
        imag = nitf::parseReal(imagText);
        if (imag == 0.0)
            imag = 1.0;
    }
    return true;
}

// Where the user-defined and the extended subheader data lie (each a length with its overflow
// field).
bool NITFImageHeader::readExtensions(nitf::FieldReader& r)
{
    const std::int64_t udidl = r.integer(5);
    // The length counts the three overflow digits that follow it, so 103 means those digits and
    // 100 bytes of data. A length of 0 comes without an overflow field, and 1 or 2 could not hold
    // one.
    if (udidl != 0) {
        if (udidl < 3)
            return false;
        userDataOverflow = int(r.integer(3));
        userDataLength = int(udidl - 3);
        userDataPosition = r.position();
        r.skip(std::size_t(userDataLength));
    }
    const std::int64_t ixshdl = r.integer(5);
    if (ixshdl != 0) {
        if (ixshdl < 3)
            return false;
        extendedDataOverflow = int(r.integer(3));
        extendedDataLength = int(ixshdl - 3);
        extendedDataPosition = r.position();
        r.skip(std::size_t(extendedDataLength));
    }
    return true;
}

void NITFImageHeader::addMetadata(bool nitf21Layout, std::size_t shift)
{
    const unsigned char* h = bytes.data();
    const std::size_t n = bytes.size();
    if (nitf21Layout) {
        for (const FieldDef& f : kImageFields21)
            nitf::addFieldToList(metadata, h, n, f.offset, f.width, f.key);
        return;
    }
    // In 2.0 the fields up to ISDWNG stay in place, while the tail moves by shift: ISORCE goes
    // from 291 to 331 when the 40 bytes of ISDEVT are present.
    for (const FieldDef& f : kImageFields20Head)
        nitf::addFieldToList(metadata, h, n, f.offset, f.width, f.key);
    if (shift)
        nitf::addFieldToList(metadata, h, n, 290, 40, "NITF_ISDEVT");
    for (const FieldDef& f : kImageFields20Tail)
        nitf::addFieldToList(metadata, h, n, f.offset + shift, f.width, f.key);
}

bool NITFImageHeader::layoutBlocks()
{
    using Ivra::checkedProduct;
    // The sizes and offsets below are in bits when pixelSizeInBits holds, otherwise in bytes; code
    // that uses them must keep to the same unit.
    const std::int64_t q = pixelSizeInBits() ? nbpp : nbpp / 8;
    pixelSize = q;
    // For 256 x 256 blocks of three 8-bit bands, S has lines of 256 bytes and blocks of 65,536. B
    // puts the bands 65,536 apart in a block of 196,608. P has pixels 3 apart, bands 1 apart and
    // lines of 768, and R has bands 256 apart and lines of 768.
    switch (imodeCode) {
    case kBandSequential:
        pixelOffset = q;
        lineOffset = checkedProduct(nppbh, q);
        blockSize = checkedProduct(nppbv, lineOffset);
        break;
    case kBlockInterleaved:
        pixelOffset = q;
        lineOffset = checkedProduct(nppbh, q);
        bandOffset = checkedProduct(nppbv, lineOffset);
        blockSize = checkedProduct(nbands, bandOffset);
        break;
    case kPixelInterleaved:
        pixelOffset = checkedProduct(nbands, q);
        lineOffset = checkedProduct(nppbh, pixelOffset);
        bandOffset = q;
        blockSize = checkedProduct(nppbv, lineOffset);
        break;
    default:
        pixelOffset = q;
        bandOffset = checkedProduct(nppbh, q);
        lineOffset = checkedProduct(nbands, bandOffset);
        blockSize = checkedProduct(nppbv, lineOffset);
        break;
    }
    // Products that overflow come back negative, so one test after the switch is enough.
    if (pixelOffset < 0 || lineOffset < 0 || bandOffset < 0 || blockSize < 0)
        return false;
    // Bit-sized blocks start on whole bytes.
    if (pixelSizeInBits())
        blockSize = (blockSize + 7) / 8 * 8;
    // Bands follow one another whole, so the step between them is all the blocks of one band. This
    // needs the final blockSize, after the rounding that turns, say, 300 bits into 304.
    if (imodeCode == kBandSequential) {
        bandOffset = checkedProduct(checkedProduct(nbpr, nbpc), blockSize);
        if (bandOffset < 0)
            return false;
    }
    return true;
}

// Indexes out of range and blocks that are not stored give the same answer, so a caller has one
// value to test for.
std::uint64_t NITFImageHeader::blockOffset(int band, int blockRow, int blockColumn) const noexcept
{
    if (band < 0 || band >= nbands || blockRow < 0 || blockRow >= nbpc || blockColumn < 0 || blockColumn >= nbpr)
        return kNITFMissingBlock;
    const std::size_t k = blockIndex(band, blockRow, blockColumn);
    return k < blockOffsets.size() ? blockOffsets[k] : kNITFMissingBlock;
}

bool NITFImageHeader::fillBlockOffsets(const NITFFileHeader& file, Ivra::ByteSource& source)
{
    const std::int64_t perBand = Ivra::checkedProduct(nbpr, nbpc);
    const std::int64_t entries = Ivra::checkedProduct(perBand, nbands);
    if (entries < 1 || !Ivra::withinAllocationCap(Ivra::checkedProduct(entries, 8)))
        return false;
    // Every offset below stays inside 63 bits: the blocks of every band end there.
    const std::int64_t extent =
        Ivra::checkedSum(Ivra::checkedProduct(perBand, blockSize), Ivra::checkedProduct(bandOffset, nbands));
    if (extent < 0 || Ivra::checkedSum(extent, Ivra::checkedProduct(std::int64_t(dataOffset), 8)) < 0)
        return false;
    // Entries start as missing because a mask or a marker scan fills in only the blocks it finds.
    blockOffsets.assign(std::size_t(entries), kNITFMissingBlock);
    const std::uint64_t d = dataOffset;
    const bool bits = pixelSizeInBits();
    const bool masked = isChar(ic, 0, 'M') || isChar(ic, 1, 'M');

    // Compression C4 is unmasked vector quantisation with blocks end to end, so block 2 starts 2 *
    // 6144 = 12,288 bytes after the base. The base is the offset of location 140 if the file gives
    // one, else the start of the segment's data.
    if (isChar(ic, 0, 'C') && isChar(ic, 1, '4')) {
        const NITFRPFLocation* images = file.findLocation(140);
        const std::uint64_t base = images && images->offset != 0xFFFFFFFFu ? images->offset : d;
        for (std::int64_t k = 0; k < perBand; ++k)
            blockOffsets[std::size_t(k)] = base + kVQBlockBytes * std::uint64_t(k);
        return true;
    }
    // The masked rule comes first, so "M3" is read from its block mask, not by the JPEG scan.
    if (masked)
        return readMaskedOffsets(file, source);
    if (isChar(ic, 1, '3') && nbpp == 8)
        return scanJPEGBlocks(source);
    if (isChar(ic, 1, '8') && nbpp == 8) {
        // The data is taken as one JPEG 2000 stream for the whole image, so only entry 0 is set.
        blockOffsets[0] = d;
        return true;
    }
    // In a band-sequential image with 2 x 2 blocks of 65,536 bytes, band 1, row 1, column 0 is
    // block 2 of its band and lies 2 * 65,536 + 262,144 = 393,216 bytes after the base.
    const std::uint64_t base = bits ? d * 8 : d;
    for (int b = 0; b < nbands; ++b)
        for (int r = 0; r < nbpc; ++r)
            for (int c = 0; c < nbpr; ++c)
                blockOffsets[blockIndex(b, r, c)] =
                    (std::uint64_t(r) * std::uint64_t(nbpr) + std::uint64_t(c)) * std::uint64_t(blockSize) +
                    std::uint64_t(bandOffset) * std::uint64_t(b) + base;
    // The computed blockSize does not tell how much room a compressed block takes, so only
    // uncompressed data is checked against its length.
    if (!isUncompressed())
        return true;
    // The last block of the last band must end inside the segment's data.
    const std::int64_t span = Ivra::checkedSum(
        Ivra::checkedSum(Ivra::checkedProduct(nppbv - 1, lineOffset), Ivra::checkedProduct(nppbh - 1, pixelOffset)),
        pixelSize);
    const std::uint64_t last = blockOffsets.back() - base;
    const std::uint64_t available = bits ? dataLength * 8 : dataLength;
    // Testing last first keeps available - last from wrapping below zero. The span runs from the
    // first sample of the last band to the end of its last pixel: for 8-bit pixel-interleaved RGB
    // in 256 x 256 blocks that is 196,606 bytes, which with the band offset of 2 makes the block's
    // 196,608.
    return span >= 0 && last <= available && std::uint64_t(span) <= available - last;
}

// Walks the mask subsection in file order: header, pad pixel code, block mask. Here at is the next
// byte to read, and start is the place from which the stored block offsets count. A false result
// makes the whole image invalid.
bool NITFImageHeader::readMaskedOffsets(const NITFFileHeader& file, Ivra::ByteSource& source)
{
    // A raster product file places the mask subsection (without IMDATOFF) and the spatial data
    // where its location table says; its VQ blocks count from the spatial data. Both must lie
    // inside the segment's data, else the mask header at the data's start is read.
    auto inside = [this](const NITFRPFLocation* l) {
        return l && l->offset != 0xFFFFFFFFu && l->offset >= dataOffset && l->offset < dataOffset + dataLength;
    };
    const NITFRPFLocation* maskAt = isChar(ic, 1, '4') ? file.findLocation(138) : nullptr;
    const NITFRPFLocation* spatialAt = isChar(ic, 1, '4') ? file.findLocation(140) : nullptr;
    const bool rpf = inside(maskAt) && inside(spatialAt);
    // The mask tables must end inside the segment's data.
    const std::uint64_t headAt = rpf ? maskAt->offset : dataOffset;
    // The header is three 16-bit numbers, preceded in the ordinary form by the 32-bit IMDATOFF: 6
    // or 10 bytes.
    const std::size_t headBytes = rpf ? 6 : 10;
    std::vector<unsigned char> head;
    if (headAt - dataOffset + headBytes > dataLength || !nitfReadExact(source, headAt, headBytes, head))
        return false;
    Ivra::ByteReader h(head.data(), head.size(), Ivra::ByteReader::kBigEndian);
    const std::uint32_t imdatoff = rpf ? 0 : h.u32();
    const std::uint16_t bmrlnth = h.u16();
    h.u16(); // TMRLNTH
    const std::uint16_t tpxcdlnth = h.u16();
    std::uint64_t at = headAt + headBytes;
    if (tpxcdlnth != 0) {
        // The code length is in bits but the code fills whole bytes, so 12 bits take 2. A code of
        // more than 64 bits is passed over without being read.
        const std::size_t codeBytes = (std::size_t(tpxcdlnth) + 7) / 8;
        if (tpxcdlnth <= 64) {
            std::vector<unsigned char> code;
            if (codeBytes > dataLength - (at - dataOffset) || !nitfReadExact(source, at, codeBytes, code))
                return false;
            // Codes of 1, 2, 4 or 8 bytes are big-endian values; other widths give no pad.
            if (codeBytes == 1 || codeBytes == 2 || codeBytes == 4 || codeBytes == 8) {
                std::uint64_t v = 0;
                for (unsigned char c : code)
                    v = (v << 8) | c;
                padValue = v;
                padCodeLength = tpxcdlnth;
            }
        }
        // This step is needed even when no pad value was taken, as the block mask begins after the
        // code.
        at += codeBytes;
    }
    const bool bits = pixelSizeInBits();
    if (imdatoff > dataLength)
        return false;
    const std::uint64_t start = rpf ? std::uint64_t(spatialAt->offset) : dataOffset + imdatoff;
    const std::uint64_t scale = bits ? 8 : 1;
    const std::size_t perBand = std::size_t(nbpr) * std::size_t(nbpc);
    // A mask entry is 4 bytes long; any other record length is taken to mean that there is no
    // block mask.
    if (bmrlnth != 4) {
        // Without a block mask every block is stored, laid out as in an unmasked image.
        for (int b = 0; b < nbands; ++b)
            for (int r = 0; r < nbpc; ++r)
                for (int c = 0; c < nbpr; ++c) {
                    const std::size_t k = blockIndex(b, r, c);
                    const std::uint64_t block = std::uint64_t(r) * std::uint64_t(nbpr) + std::uint64_t(c);
                    // Only start is scaled here, because blockSize and bandOffset are already in
                    // bits when scale is 8.
                    if (isChar(ic, 0, 'M') && isChar(ic, 1, '4'))
                        blockOffsets[k] = start + kVQBlockBytes * k;
                    else if (isChar(ic, 0, 'N') && isChar(ic, 1, 'M'))
                        blockOffsets[k] = start * scale + std::uint64_t(blockSize) * block +
                                          std::uint64_t(bandOffset) * std::uint64_t(b);
                }
        return true;
    }
    // Version 2.0 files and band-sequential images have a mask entry for each block of each band;
    // otherwise one entry serves all the bands of a block.
    const bool everyBand = !nitf21 || imodeCode == kBandSequential;
    const std::size_t count = everyBand ? blockOffsets.size() : perBand;
    std::vector<unsigned char> mask;
    if (at - dataOffset > dataLength || count > (dataLength - (at - dataOffset)) / 4 ||
        !nitfReadExact(source, at, count * 4, mask))
        return false;
    Ivra::ByteReader m(mask.data(), mask.size(), Ivra::ByteReader::kBigEndian);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t entry = m.u32();
        // All ones marks a block that is not stored; its entries keep kNITFMissingBlock.
        if (entry == 0xFFFFFFFFu)
            continue;
        // With start 5000 and entry 65,536 the block lies at byte 70,536, or at bit 564,288 for
        // bit-sized pixels.
        const std::uint64_t offset = (start + entry) * scale;
        if (everyBand) {
            blockOffsets[k] = offset;
            continue;
        }
        // The bands share the block, each at its place inside it: 8-bit pixel interleave has a
        // bandOffset of 1, so three bands get 70,536, 70,537 and 70,538.
        for (int b = 0; b < nbands; ++b)
            blockOffsets[k + std::size_t(b) * perBand] = offset + std::uint64_t(bandOffset) * std::uint64_t(b);
    }
    return true;
}

// Collects the file offsets of FF D8 byte pairs from begin up to end, at most limit of them,
// without parsing the JPEG structure. A short read is no error: the scan goes on behind the bytes
// that came and ends when none come.
std::vector<std::uint64_t> startOfImageMarkers(Ivra::ByteSource& source, std::int64_t begin, std::int64_t end,
                                               std::size_t limit)
{
    std::vector<std::uint64_t> found;
    if (begin < 0)
        return found;
    end = std::min(end, source.size());
    // chunk[0] is the last byte of the previous read, so that a marker across reads is seen.
    std::vector<unsigned char> chunk(Ivra::ByteInput::kChunkBytes + 1);
    for (std::int64_t at = begin; at < end && found.size() < limit;) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(end - at, std::int64_t(chunk.size() - 1)));
        const std::size_t got = source.readAt(at, chunk.data() + 1, want);
        if (got == 0)
            break;
        // The search stops before the last byte because p[1] is read as well; that byte is carried
        // into chunk[0] and tested with the next read.
        const unsigned char* last = chunk.data() + got; // the last byte read
        for (const unsigned char* p = chunk.data(); p < last && found.size() < limit; ++p) {
            p = static_cast<const unsigned char*>(std::memchr(p, 0xFF, std::size_t(last - p)));
            if (p == nullptr)
                break;
            // chunk[1] holds the byte at file offset at, hence the - 1: a marker that begins in
            // the carried byte lies at at - 1.
            if (p[1] == 0xD8)
                found.push_back(std::uint64_t(at + (p - chunk.data()) - 1));
        }
        chunk[0] = *last;
        at += std::int64_t(got);
    }
    return found;
}

bool NITFImageHeader::scanJPEGBlocks(Ivra::ByteSource& source)
{
    // Every start-of-image marker inside the segment's data starts a block, in order. Data
    // without any marker is not an image.
    const bool single =
        imodeCode == kPixelInterleaved ? std::int64_t(nbpr) * nbpc < 2 : std::int64_t(nbpr) * nbpc * nbands == 1;
    const auto begin = std::int64_t(dataOffset);
    const std::vector<std::uint64_t> found =
        startOfImageMarkers(source, begin, std::int64_t(dataOffset + dataLength),
                            single ? 1 : std::max<std::size_t>(blockOffsets.size(), 1));
    // Markers fill the table in index order; with fewer markers than entries the rest stay
    // missing.
    std::copy_n(found.begin(), std::min(found.size(), blockOffsets.size()), blockOffsets.begin());
    return !found.empty();
}

// The pointer leads into bytes, so it holds only as long as this object keeps them; it is null
// when there is no data.
const unsigned char* NITFImageHeader::userDefinedData() const noexcept
{
    return userDataLength > 0 ? bytes.data() + userDataPosition : nullptr;
}

const unsigned char* NITFImageHeader::extendedData() const noexcept
{
    return extendedDataLength > 0 ? bytes.data() + extendedDataPosition : nullptr;
}

bool NITFImageHeader::isJPEG() const noexcept { return isChar(ic, 1, '3') && nbpp == 8 && imode != 'R'; }

// Only the code C8 counts; a masked M8 image takes its offsets from the mask tables but is not
// readable.
bool NITFImageHeader::isJ2K() const noexcept { return Ivra::equalIgnoringAsciiCase(ic, "C8") && nbpp == 8; }

bool NITFImageHeader::isVQReadable() const noexcept
{
    return isChar(ic, 1, '4') && nbpp == 8 && nbands == 1 && imode == 'B';
}

// The representation is needed as well as the bands: three bands tagged R, G and B in a MULTI
// image are no triplet.
bool NITFImageHeader::hasColourTriplet() const noexcept
{
    if (nbands != 3 || nbpp != 8)
        return false;
    if (irepCode == kRgb)
        return red >= 0 && green >= 0 && blue >= 0;
    if (irepCode == kYCbCr601)
        return y >= 0 && cb >= 0 && cr >= 0;
    return false;
}

void NITFImageHeader::colourBands(int out[3]) const noexcept
{
    const bool ycc = isYCbCr();
    out[0] = ycc ? y : red;
    out[1] = ycc ? cb : green;
    out[2] = ycc ? cr : blue;
}

bool NITFImageHeader::isReadable() const noexcept
{
    // A complex image can parse as valid and still not be readable; the same goes for uncompressed
    // widths missing from the list below.
    if (!valid || pvtype == kComplex)
        return false;
    if (isUncompressed())
        return nbpp == 1 || nbpp == 8 || nbpp == 12 || nbpp == 16 || nbpp == 32 || nbpp == 64;
    return isJPEG() || isVQReadable() || isJ2K();
}

// Unlike the image subheader, this one is read by seeking to fixed offsets. The place of the text
// data is stored only after the fields have been read, so an early return or a field error leaves
// it unset along with valid.
NITFText::NITFText(const NITFFileHeader& file, Ivra::ByteSource& source, int segmentIndex) : segment(segmentIndex)
{
    if (segment < 0 || std::size_t(segment) >= file.segments.size())
        return;
    const NITFSegmentInfo& info = file.segments[std::size_t(segment)];
    if (info.type != NITFSegmentInfo::kText)
        return;
    if (!nitfReadExact(source, info.headerOffset, std::size_t(info.headerLength), bytes))
        return;
    try {
        nitf::FieldReader r(bytes.data(), bytes.size());
        const bool nitf21 = file.isNITF21();
        r.seek(2);
        textid = r.trimmed(nitf21 ? 7 : 10);
        r.seek(26);
        txtitl = r.trimmed(80);
        // The format field is at 274, or at 314 when the 2.0 downgrade field at 267 holds "999998"
        // and brings 40 more bytes.
        std::size_t formatAt = 274;
        if (!nitf21 && bytes.size() >= 273 && std::memcmp(bytes.data() + 267, "999998", 6) == 0)
            formatAt = 314;
        r.seek(formatAt);
        const std::string format = r.trimmed(3);
        constexpr const char* kFormats[] = {"MTF", "UT1", "U8S", "JTC", "OTH"};
        // The code is the table position plus 1; an unknown or blank format stays kOther and is
        // not an error.
        txtfmt = kOther;
        for (int i = 0; i < 5; ++i)
            if (Ivra::equalIgnoringAsciiCase(format, kFormats[i]))
                txtfmt = i + 1;
    } catch (const Ivra::IVRAException&) {
        bytes.clear();
        return;
    }
    dataOffset = info.dataOffset;
    dataLength = info.dataLength;
    valid = true;
}
