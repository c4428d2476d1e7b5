#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The wavelet-file layer: the file views, line reads and compressor that the JPEG 2000, ECW
// and NITF codecs call, over the system's OpenJPEG for JPEG 2000. ECW files are recognised by
// their header and refused: there is no ECW decoder on this platform. Decoding runs on the
// caller's thread; no call starts a thread.

enum NCSError : std::int32_t {
    NCS_SUCCESS = 0,
    NCS_FILE_OPEN_FAILED = 1,
    NCS_FILE_NOT_SUPPORTED = 2, // recognised, not decodable (ECW)
    NCS_INVALID_PARAMETER = 3,
    NCS_FILE_INVALID = 4, // corrupt or truncated header
    NCS_FILE_TOO_LARGE = 5, // hostile sizes, tile or component counts
    NCS_DECODE_FAILED = 6,
    NCS_ENCODE_FAILED = 7,
    NCS_NOT_OPEN = 8,
    NCS_FILE_WRITE_FAILED = 9,
};

enum NCSFileType : std::int32_t { NCS_FILE_UNKNOWN = 0, NCS_FILE_ECW = 1, NCS_FILE_JP2 = 2 };
enum CellSizeUnits : std::int32_t {
    ECW_CELL_UNITS_INVALID = 0,
    ECW_CELL_UNITS_METERS = 1,
    ECW_CELL_UNITS_DEGREES = 2,
    ECW_CELL_UNITS_FEET = 3
};
enum NCSFileColorSpace : std::int32_t {
    NCSCS_NONE = 0,
    NCSCS_GREYSCALE = 1,
    NCSCS_YUV = 2,
    NCSCS_MULTIBAND = 3,
    NCSCS_sRGB = 4,
    NCSCS_YCbCr = 5
};
enum NCSCellType : std::int32_t { NCSCT_UINT8 = 0, NCSCT_UINT16 = 1, NCSCT_INT8 = 4, NCSCT_INT16 = 5 };

struct NCSFileBandInfo {
    std::uint8_t nBits = 8;
    bool bSigned = false;
    std::string szDesc;
};

// What a file says about itself, and what a compressor writes.
struct NCSFileViewFileInfoEx {
    std::uint32_t nSizeX = 0;
    std::uint32_t nSizeY = 0;
    std::uint16_t nBands = 0;
    std::uint16_t nCompressionRate = 1;
    CellSizeUnits eCellSizeUnits = ECW_CELL_UNITS_METERS;
    double fCellIncrementX = 1.0;
    double fCellIncrementY = 1.0;
    double fOriginX = 0.0; // upper-left corner of the upper-left pixel
    double fOriginY = 0.0;
    std::string szDatum = "RAW";
    std::string szProjection = "RAW";
    double fCWRotationDegrees = 0.0;
    NCSFileColorSpace eColorSpace = NCSCS_NONE;
    NCSCellType eCellType = NCSCT_UINT8;
    std::vector<NCSFileBandInfo> pBands;
    // Beyond the classic record: the EPSG code of the georeferencing (0 when none), whether
    // a georeferencing box was found, and the resolution levels of the code stream.
    std::int32_t nEPSG = 0;
    bool bGeoreferenced = false;
    std::uint32_t nResolutionLevels = 0;
    // A GeoJP2 box whose raster type says a pixel is a point (the origin is still its corner).
    bool bPixelIsPoint = false;
    // The delivered channels of a JP2 file: the bands are its channels after the palette and
    // the channel definitions, colour channels first (1 grey, 3 RGB, 0 neither), then the
    // opacity channel's band (-1 when none). Not empty: the colour space the layer does not
    // convert to RGB, named.
    std::uint16_t nColourBands = 0;
    std::int32_t nAlphaBand = -1;
    bool bPremultipliedAlpha = false;
    std::string szColourRefusal;
};

// The layer's global state. Initialisation acts only while the layer is not initialised; the
// first shutdown ends it for every user (not counted); opening a file initialises again.
void NCSecwInit();
void NCSecwShutdown();
bool NCSecwIsInitialised();

// Initialises the layer when made and shuts it down when it ends: a codec of the layer holds
// one for its lifetime.
class NCSecwUse {
public:
    NCSecwUse() { NCSecwInit(); }
    ~NCSecwUse() { NCSecwShutdown(); }
    NCSecwUse(const NCSecwUse&) = delete;
    NCSecwUse& operator=(const NCSecwUse&) = delete;
};

// One open JPEG 2000 file (a path, or a segment of a file at an offset and length) with a
// view: a rectangle of the image delivered at any size, line by line, top to bottom.
class CNCSFile {
public:
    CNCSFile();
    virtual ~CNCSFile();
    CNCSFile(const CNCSFile&) = delete;
    CNCSFile& operator=(const CNCSFile&) = delete;

    // Reads the header; bProgressive and bWrite must be false (no progressive or write views).
    NCSError Open(const char* path, bool bProgressive, bool bWrite);
    // The embedded stream of length bytes at offset of a file (length 0: to the end).
    NCSError OpenSegment(const char* path, std::uint64_t offset, std::uint64_t length);
    NCSError Close(bool bFreeCache);

    NCSFileType GetFileType() const;
    const NCSFileViewFileInfoEx* GetFileInfo() const;

    // The dataset rectangle (inclusive) delivered at width x height; bands are channel numbers
    // (component numbers of a raw code stream; of a JP2 file, its channels after palette and
    // channel definitions, colour converted to RGB). Resets the line cursor to the first line
    // of the view.
    NCSError SetView(std::uint32_t nBands, const std::uint32_t* pBandList, std::uint32_t nWidth, std::uint32_t nHeight,
                     std::int32_t nDatasetTLX, std::int32_t nDatasetTLY, std::int32_t nDatasetBRX,
                     std::int32_t nDatasetBRY);
    // The next line: one 8-bit line a band (samples scaled to 8 bits, signed ones offset to
    // unsigned), or 16-bit lines (scaled to 16 bits), or packed red, green, blue, alpha (255
    // unless the view has a fourth band).
    NCSError ReadLineBIL(std::uint8_t** ppLines);
    NCSError ReadLineBIL(std::uint16_t** ppLines);
    NCSError ReadLineRGBA(std::uint8_t* pRGBA);

    // The last error or warning texts of the decoder (the message of the last failure).
    const std::string& GetLastErrorText() const;

    // The largest bytes of decoded samples one strip of a view may hold (default 32 MiB,
    // lowered further by the allocation cap).
    static void SetStripBudget(std::int64_t bytes);
    static std::int64_t StripBudget();
    // The largest bytes of decoded samples a view may hold at once: a one-tile view within it is
    // decoded in one call, and a strip of a tiled view takes a whole tile row (default 256 MiB,
    // at most half the allocation cap). Beyond it, strips keep to the strip budget and decode
    // their areas afresh.
    static void SetKeptDecoderBudget(std::int64_t bytes);
    static std::int64_t KeptDecoderBudget();

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

// The type Open finds for the file at path (NCS_FILE_UNKNOWN when it is neither kind; an ECW
// file is recognised though it does not open), with Open's answer in error when given.
NCSFileType NCSFileTypeAt(const std::string& path, NCSError* error = nullptr);

// Compresses an image to a JP2 file: SetFileInfo, Open(path, false, true) or OpenStream(sink),
// then Write asks WriteReadLine for each line in order (one 8-bit line a band), then Close
// writes the file (to the path, or to the sink). A compression rate of 1 is lossless; above 1 the
// irreversible transform aims at that ratio. A georeferenced information adds a GeoJP2 box.
class CNCSJP2FileView {
public:
    CNCSJP2FileView();
    virtual ~CNCSJP2FileView();
    CNCSJP2FileView(const CNCSJP2FileView&) = delete;
    CNCSJP2FileView& operator=(const CNCSJP2FileView&) = delete;

    NCSError SetFileInfo(const NCSFileViewFileInfoEx& info);
    NCSError Open(const char* path, bool bProgressive, bool bWrite);
    // The file's bytes go to sink at Close; sink answers false when it cannot take them.
    using Sink = std::function<bool(const unsigned char* bytes, std::size_t size)>;
    NCSError OpenStream(Sink sink);
    NCSError Write();
    NCSError Close(bool bFreeCache);
    const std::string& GetLastErrorText() const;

protected:
    // Fills one line a band (nSizeX bytes each) for line nLine.
    virtual NCSError WriteReadLine(std::uint32_t nLine, std::uint8_t** ppLines) = 0;

public:
    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};
