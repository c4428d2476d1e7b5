#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/geoimagery/nitf/NITFFields.h"

namespace Ivra {
class ByteSource;
}

class NITFFileHeader;

// A block the file does not hold (a masked block, or one past the JPEG scan).
constexpr std::uint64_t kNITFMissingBlock = ~std::uint64_t(0);

// One band of an image: its representation and up to three 256-entry lookup tables.
struct NITFBandInfo {
    std::string irepband; // trailing blanks removed
    std::string isubcat;
    int nluts = 0;
    int nelut = 0;
    std::uint64_t lutOffset = 0; // file offset of the first lookup table
    // First, second and third table, 256 entries each.
    std::array<unsigned char, 768> lut{};
};

// The subheader of one image segment, parsed into typed fields and a metadata list, with the
// block layout and the block offset table the readers use. Every field is read through the
// checked field reader over the subheader bytes: a count or length that runs past the subheader
// (or, for block masks and JPEG streams, past the segment's data) makes the header invalid.
class NITFImageHeader {
public:
    enum ImageMode { kBandSequential = 0, kBlockInterleaved = 1, kPixelInterleaved = 2, kRowInterleaved = 3 };
    enum PixelValueType { kInteger = 0, kBilevel = 1, kSignedInteger = 2, kReal = 3, kComplex = 4 };
    enum Irep {
        kMono = 0,
        kRgb = 1,
        kRgbLut = 2,
        kMulti = 3,
        kNoDisplay = 4,
        kNVector = 5,
        kPolar = 6,
        kVph = 7,
        kYCbCr601 = 8
    };
    enum Icords {
        kNoCoordinates = 0,
        kMgrs = 1,
        kGeographic = 2,
        kGeocentric = 3,
        kUtmNorth = 4,
        kUtmSouth = 5,
        kDecimalDegrees = 6
    };

    // Parses the subheader of segment `segment` of the file header, reading through source.
    NITFImageHeader(const NITFFileHeader& file, Ivra::ByteSource& source, int segment);

    bool isValid() const noexcept { return valid; }
    bool isReadable() const noexcept;
    bool isJ2K() const noexcept;
    bool isVQReadable() const noexcept;
    bool hasColourTriplet() const noexcept;
    // The bands of the composite frame in delivery order: red, green, blue, or Y, Cb, Cr of a
    // YCbCr601 image (converted to red, green, blue by the readers).
    void colourBands(int out[3]) const noexcept;
    bool isYCbCr() const noexcept { return irepCode == kYCbCr601; }
    bool isUncompressed() const noexcept { return !ic.empty() && (ic[0] == 'N' || ic[0] == 'n'); }
    // JPEG-compressed (IC "C3"/"M3") 8-bit blocks outside row-interleaved mode.
    bool isJPEG() const noexcept;
    bool pixelSizeInBits() const noexcept { return nbpp % 8 != 0; }

    std::size_t blockIndex(int band, int blockRow, int blockColumn) const noexcept
    {
        return (std::size_t(band) * std::size_t(nbpc) + std::size_t(blockRow)) * std::size_t(nbpr) +
               std::size_t(blockColumn);
    }
    // The entry of a block (kNITFMissingBlock outside the table).
    std::uint64_t blockOffset(int band, int blockRow, int blockColumn) const noexcept;

    const unsigned char* userDefinedData() const noexcept;
    const unsigned char* extendedData() const noexcept;

    bool valid = false;
    int segment = -1;
    std::vector<unsigned char> bytes; // the subheader
    std::uint64_t dataOffset = 0; // of the segment's image data
    std::uint64_t dataLength = 0;
    bool nitf21 = false;

    int red = -1, green = -1, blue = -1, y = -1, cb = -1, cr = -1;
    int nrows = 0, ncols = 0, nbpp = 0, nbands = 0;
    std::vector<NITFBandInfo> bands;
    int imodeCode = kBlockInterleaved;
    char imode = 'B';
    int nbpr = 0, nbpc = 0, nppbh = 0, nppbv = 0;
    int pvtype = kInteger;
    int irepCode = kMono;
    std::string irep;
    int icatCode = 0;
    int abpp = 0;
    int icords = kNoCoordinates;
    bool hasIgeolo = false;
    std::string igeolo; // 60 characters
    int nicom = 0;
    std::string comments; // nicom x 80 characters
    std::string ic;
    std::string comrat;
    int padCodeLength = 0; // bits; 0: no pad value
    std::uint64_t padValue = 0; // host order
    int idlvl = 1, ialvl = 0, ilocRow = 0, ilocColumn = 0;
    double imag = 1.0;
    int userDataLength = 0, userDataOverflow = 0;
    std::size_t userDataPosition = 0;
    int extendedDataLength = 0, extendedDataOverflow = 0;
    std::size_t extendedDataPosition = 0;
    // In bytes, or in bits when pixelSizeInBits().
    std::int64_t pixelSize = 0, pixelOffset = 0, lineOffset = 0, blockSize = 0, bandOffset = 0;
    std::vector<std::uint64_t> blockOffsets; // NBPR x NBPC x NBANDS; bit offsets for bit-sized pixels
    NITFMetadataList metadata;

private:
    void parse(const NITFFileHeader& file, Ivra::ByteSource& source);
    bool readSubheader(const NITFFileHeader& file, Ivra::ByteSource& source);
    bool readImageFields(nitf::FieldReader& r);
    bool readBands(nitf::FieldReader& r, std::uint64_t headerOffset);
    bool readBlocking(nitf::FieldReader& r);
    bool readDisplay(nitf::FieldReader& r);
    bool readExtensions(nitf::FieldReader& r);
    void addMetadata(bool nitf21Layout, std::size_t shift);
    bool layoutBlocks();
    bool fillBlockOffsets(const NITFFileHeader& file, Ivra::ByteSource& source);
    bool readMaskedOffsets(const NITFFileHeader& file, Ivra::ByteSource& source);
    bool scanJPEGBlocks(Ivra::ByteSource& source);
};

// Where the start-of-image markers (FF D8) in bytes [begin, end) of a source are, in order, up
// to `limit` of them; a marker across the end of one read is found too.
std::vector<std::uint64_t> startOfImageMarkers(Ivra::ByteSource& source, std::int64_t begin, std::int64_t end,
                                               std::size_t limit);

// The subheader of one text segment.
class NITFText {
public:
    enum Format { kOther = 0, kMTF = 1, kUT1 = 2, kU8S = 3, kJTC = 4, kOTH = 5 };

    NITFText(const NITFFileHeader& file, Ivra::ByteSource& source, int segment);

    bool isValid() const noexcept { return valid; }

    bool valid = false;
    int segment = -1;
    int txtfmt = kOther;
    std::vector<unsigned char> bytes;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
    std::string textid;
    std::string txtitl;
};
