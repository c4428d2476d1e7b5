#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/contracts/FileSpecifier.h"

class CorrelationSearchContext;

namespace Ivra {
class ImageFormatCodec;
}

// Where a product's side files are looked for: the search context first (when there is one),
// then beside the base file with the base file's name and the given extension (exact, then in
// lower and upper case). Never outside the base file's folder.
struct SpotSideFileFinder {
    Ivra::ImageFormatCodec* codec = nullptr; // borrowed, for the search context
    CorrelationSearchContext* context = nullptr; // borrowed, may be null

    // extension with or without its dot; found is a kind-0 specifier of a readable file.
    bool find(const Ivra::FileSpecifier& base, std::u16string_view extension, Ivra::FileSpecifier& found) const;
};

enum class SpotLayout { kBil, kBip, kBsq };

// The parsed description of one SPOT/BIL product: its text header (keywords one a line), the
// byte layout of its raster file, its palette file and its georeferencing (header keywords,
// world, rotation and projection files). Built once; the read file owns it, frames borrow it.
class SpotHeader {
public:
    // Identification verdicts.
    static constexpr int kReadable = 0;
    static constexpr int kUnsupported = 1;
    static constexpr int kNotProduct = 2;

    // Text side files larger than this are not read.
    static constexpr std::int64_t kMaxTextBytes = 0x100000;

    // Parses the header file of a raster file of rasterFileSize bytes; floatRaster: the raster
    // is a float grid file (".flt"). Never throws for bad data: the verdict says what was found.
    SpotHeader(const SpotSideFileFinder& finder, std::int64_t rasterFileSize, const Ivra::FileSpecifier& headerFile,
               bool floatRaster = false);

    // Whether the file's extension is ".flt" (any letter case).
    static bool isFloatGridFile(const Ivra::FileSpecifier& file);

    int verdict() const noexcept { return mVerdict; }
    int columns() const noexcept { return mColumns; }
    int rows() const noexcept { return mRows; }
    int bits() const noexcept { return mBits; }
    int bands() const noexcept { return mBands; }
    std::int64_t bandRowBytes() const noexcept { return mBandRowBytes; }
    std::int64_t totalRowBytes() const noexcept { return mTotalRowBytes; }
    std::int64_t skipBytes() const noexcept { return mSkipBytes; }
    std::int64_t recordSkipBytes() const noexcept { return mRecordSkipBytes; }
    std::int64_t bandGapBytes() const noexcept { return mBandGapBytes; }
    const std::string& layoutText() const noexcept { return mLayoutText; }
    SpotLayout layout() const noexcept { return mLayout; }
    bool bigEndian() const noexcept { return mBigEndian; }
    // 1 unsigned 8, 2 unsigned 16, 3 signed 16, 4 unsigned 32, 5 signed 32, 6 float 32, 0 none.
    int pixelType() const noexcept { return mPixelType; }
    int bytesPerSample() const noexcept { return mBits == 8 || mBits == 16 || mBits == 32 ? mBits / 8 : 0; }
    // 1 or 123: the file's bands are red, green, blue; 3 or 321: blue, green, red.
    int bandOrder() const noexcept { return mBandOrder; }
    bool reversedBands() const noexcept { return mBandOrder != 1 && mBandOrder != 123; }
    // 256 when the palette is a colour palette for the composite, else 0.
    int colourPaletteSize() const noexcept { return mColourPaletteSize; }
    // 256 when a palette file was read, else 0.
    int paletteEntriesRead() const noexcept { return mPaletteEntriesRead; }
    // 256 entries of red, green, blue.
    const std::array<unsigned char, 768>& palette() const noexcept { return mPalette; }
    // Component 0 red, 1 green, 2 blue of every entry.
    std::array<unsigned char, 256> paletteChannel(int component) const noexcept;

    // The byte offset of column 0 of a band's row in the raster file, and the bytes from one
    // sample of that band to the next.
    std::int64_t rowOffset(int band, int row) const noexcept;
    std::int64_t sampleStride() const noexcept;

    // Georeferencing: the lower-left corner of the image in map units, the pixel size, the
    // rotation in radians (counter-clockwise).
    double originX() const noexcept { return mOriginX; }
    double originY() const noexcept { return mOriginY; }
    double pixelWidth() const noexcept { return mPixelWidth; }
    double pixelHeight() const noexcept { return mPixelHeight; }
    double rotation() const noexcept { return mRotation; }
    // 0 unknown, 1 inches, 2 feet, 3 meters, 4 decimal degrees.
    int mapUnits() const noexcept { return mMapUnits; }
    // 1 Geographic, 2 UTM, 3 SPCS, 4 ALBERS, 5 OBLIQUE_MERCATOR, 6 LAMBERT_AZIMUTHAL, 0 other.
    int projection() const noexcept { return mProjection; }
    // 1 NAD83, 2 NAD27, 3 WGS72, 4 WGS84, 5 Old Hawaii, 6 Puerto Rico, 0 other.
    int datum() const noexcept { return mDatum; }
    bool zoneSet() const noexcept { return mZoneSet; }
    int zone() const noexcept { return mZone; }
    // NODATA_value, when the header gives one.
    bool hasNoData() const noexcept { return mHasNoData; }
    double noData() const noexcept { return mNoData; }
    // The header file, or the world file when the georeferencing came from one.
    const Ivra::FileSpecifier& georeferencingSource() const noexcept { return mGeoSource; }

    // Keyword lookup in a product text file: the keyword begins a line (any letter case) and is
    // followed by white space or the line end; the first such line wins. The value is the rest
    // of that line after the blanks that follow the keyword. Found is true even when the value
    // does not convert (the output then keeps its value).
    static bool findKeyword(std::string_view text, std::string_view keyword, std::string_view& value);
    static bool findKeyword(std::string_view text, std::string_view keyword, std::int64_t& out);
    static bool findKeyword(std::string_view text, std::string_view keyword, double& out);
    // The first white-space-free token of the value.
    static bool findToken(std::string_view text, std::string_view keyword, std::string& out);

    // Palette file text (".pal", ".clr"): lines of "index red green blue"; "!" starts a comment.
    // Resets the palette to a gray ramp first; true when at least one entry was set.
    static bool parsePalette(std::string_view text, std::array<unsigned char, 768>& palette);

    // World file text: six numbers, one a line. False when one is missing or does not read.
    static bool parseWorldFile(std::string_view text, double values[6]);

private:
    void parse(const SpotSideFileFinder& finder, std::int64_t rasterFileSize, std::string_view text, bool floatRaster);
    bool layoutFits(std::int64_t rasterFileSize) const;
    void readPalette(const SpotSideFileFinder& finder);
    void readGeoreferencing(const SpotSideFileFinder& finder, std::string_view text);
    // The float grid keywords: the lower-left corner (or centre) and the cell size.
    bool applyGridKeywords(std::string_view text);
    bool applyWorldFile(std::string_view text);
    void applyRotationFile(std::string_view text);
    void applyProjectionFile(std::string_view text);

    int mVerdict = kNotProduct;
    int mColumns = 0;
    int mRows = 0;
    int mBits = 0;
    int mBands = 0;
    double mOriginX = 0;
    double mOriginY = 0;
    double mPixelWidth = 1.0;
    double mPixelHeight = 1.0;
    double mRotation = 0;
    int mMapUnits = 0;
    std::int64_t mBandRowBytes = 0;
    std::int64_t mTotalRowBytes = 0;
    std::int64_t mSkipBytes = 0;
    std::int64_t mRecordSkipBytes = 0;
    std::int64_t mBandGapBytes = 0;
    int mPixelType = 0;
    int mBandOrder = 1;
    int mColourPaletteSize = 0;
    int mPaletteEntriesRead = 0;
    std::string mLayoutText = "bil";
    SpotLayout mLayout = SpotLayout::kBil;
    bool mBigEndian = false;
    std::array<unsigned char, 768> mPalette{};
    int mProjection = 0;
    int mDatum = 0;
    int mZone = 0;
    bool mZoneSet = false;
    bool mHasNoData = false;
    double mNoData = 0;
    Ivra::FileSpecifier mHeaderFile;
    Ivra::FileSpecifier mGeoSource;
};

// Reads a whole text side file of at most SpotHeader::kMaxTextBytes bytes.
bool readSpotTextFile(const Ivra::FileSpecifier& file, std::string& out);
