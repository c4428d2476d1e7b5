#pragma once
// The PNG codec's only door to libpng. libpng reports errors by jumping out of its calls, so
// every call that may fail goes through a member here that sets the jump point, owns no C++
// object with a destructor, and answers false; callers raise the codec's exception after it
// returns. libpng handles are kept untyped so png.h stays inside PngLibrary.cpp.

#include <cstdint>
#include <string>
#include <vector>

namespace Ivra {
class DataStreamInterface;
class SeekableDataStreamInterface;
} // namespace Ivra

// Limits that file data may not exceed.
namespace PngLimits {
// Width and height libpng accepts.
inline constexpr std::uint32_t kMaxDimension = 1000000;
// Bytes libpng may allocate for one ancillary chunk (text, profiles).
inline constexpr std::size_t kMaxChunkBytes = 8u * 1024u * 1024u;
// Ancillary chunks kept per file.
inline constexpr std::uint32_t kMaxCachedChunks = 1000;
} // namespace PngLimits

// Readers of one stream share it: each reader keeps its own position, and the stream is moved
// there whenever another reader used it last.
struct PngStreamShare {
    Ivra::SeekableDataStreamInterface* stream = nullptr; // borrowed
    const void* lastUser = nullptr;
};

// The ancillary chunks of a file as plain values, read once after the header.
struct PngChunkInfo {
    struct Text {
        std::string keyword;
        std::string text;
        int compression = -1; // libpng's: -1 tEXt, 0 zTXt, 1 and 2 iTXt
    };
    bool hasTrns = false;
    std::vector<unsigned char> trnsAlpha; // palette alphas
    std::uint16_t trnsGray = 0, trnsRed = 0, trnsGreen = 0, trnsBlue = 0;
    bool hasGamma = false;
    double gamma = 0.0;
    bool hasPhys = false;
    std::uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    bool hasBackground = false;
    std::uint8_t backgroundIndex = 0;
    std::uint16_t backgroundGray = 0, backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasScal = false;
    int scalUnit = 0;
    double scalWidth = 0.0, scalHeight = 0.0;
    bool hasOffs = false;
    std::int32_t offsX = 0, offsY = 0;
    int offsUnit = 0;
    bool hasSbit = false;
    std::uint8_t sbitGray = 0;
    bool hasHist = false;
    std::vector<Text> texts;
};

// What the writer hands libpng besides the header and the palette.
struct PngChunkPlan {
    int compressionLevel = -1; // -1 the library's default
    bool hasGamma = false;
    double gamma = 0.0;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasScal = false;
    int scalUnit = 1;
    double scalWidth = 0.0, scalHeight = 0.0;
    bool hasOffs = false;
    std::int32_t offsX = 0, offsY = 0;
    int offsUnit = 0;
    bool hasSbit = false;
    std::uint8_t sbitGray = 0;
    std::vector<std::uint16_t> histogram; // written only with one entry per palette colour
    bool hasPhys = false;
    std::uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    bool hasTrns = false;
    std::vector<unsigned char> trnsAlpha;
    std::uint16_t trnsGray = 0, trnsRed = 0, trnsGreen = 0, trnsBlue = 0;
    bool hasBackground = false;
    std::uint8_t backgroundIndex = 0;
    std::uint16_t backgroundGray = 0, backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;
    std::vector<PngChunkInfo::Text> texts; // written as zTXt
};

// Delivered row layout, chosen from the model kind of the frame.
enum class PngRowLayout {
    kBitonal, // packed 1-bit grey, as stored
    kGray8, // one byte a pixel: grey reduced or scaled to 8 bits
    kPalette8, // one palette index a byte
    kRgba8, // red, green, blue, alpha (or 0xFF filler); grey with alpha or a key copied to RGB
    kRgb8, // red, green, blue as stored (RGB files without a key; the reader widens them)
};

// One libpng read structure over a stream, from a start position.
class PngDecoder {
public:
    // The stream share is borrowed and must outlive the decoder.
    PngDecoder(PngStreamShare* share, std::int64_t start) noexcept;
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Makes the structures with our error, warning and read handlers and the limits; false when
    // libpng cannot make them.
    bool create() noexcept;
    // Tells libpng that the signature was already read (identification).
    void skipSignature() noexcept;
    // Reads the chunks before the image data and fills the header fields below.
    bool readInfo() noexcept;
    // Ancillary chunks seen so far.
    void chunks(PngChunkInfo& out) const;
    // The palette (3 bytes an entry), empty when there is none.
    std::vector<unsigned char> palette() const;

    // Asks for the transforms of the layout, turns on Adam7 handling when the image is
    // interlaced, and checks that libpng's row size is the expected one.
    bool startRows(PngRowLayout layout, std::int64_t expectedRowBytes) noexcept;
    bool readRow(unsigned char* row) noexcept;
    // One pass of the de-interlacing read over every row.
    bool readAllRows(unsigned char** rows) noexcept;
    int passes() const noexcept { return mPasses; }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    int channels = 0;

    // The read handler's work: length bytes from this decoder's position; false on a short read.
    bool fetch(unsigned char* data, std::size_t length) noexcept;

private:
    bool checkChunks() noexcept;

    PngStreamShare* mShare;
    std::int64_t mPosition;
    bool mSignatureSkipped = false;
    void* mPng = nullptr; // png_structp
    void* mInfo = nullptr; // png_infop
    int mPasses = 1;
};

// One libpng write structure.
class PngEncoder {
public:
    PngEncoder() noexcept = default;
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    bool create() noexcept;
    // Header, palette and chunks; palette holds paletteCount entries of 3 bytes.
    bool setHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, bool interlaced,
                   const unsigned char* palette, int paletteCount, const PngChunkPlan* plan) noexcept;
    // Writes the signature and the chunks before the image data to the stream (borrowed until
    // finish), then asks for the row transforms: strip the filler byte of RGB rows, pack samples
    // below 8 bits (palette rows only; bitonal rows come packed).
    bool start(Ivra::DataStreamInterface* stream) noexcept;
    int passes() const noexcept { return mPasses; }
    bool writeRow(const unsigned char* row) noexcept;
    bool writeAllRows(unsigned char** rows, std::uint32_t count) noexcept;
    bool finish() noexcept;

    // The write handler's work; false when the stream refused the bytes.
    bool put(const unsigned char* data, std::size_t length) noexcept;

private:
    Ivra::DataStreamInterface* mStream = nullptr;
    void* mPng = nullptr;
    void* mInfo = nullptr;
    int mColorType = 0;
    int mBitDepth = 0;
    int mPasses = 1;
    bool mStreamFailed = false;
};

// PNG_LIBPNG_VER_STRING of the library built against.
const char* pngLibraryVersion() noexcept;
// The library's notice about itself.
const char* pngLibraryNotice() noexcept;
// Whether the first count bytes (up to 8) are the PNG signature.
bool isPngSignature(const unsigned char* bytes, std::size_t count) noexcept;
