#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include <cstddef>
#include <cstdint>

#include "codecs/framework/kit/ByteSource.h"

// The 18-byte header of a Targa file, fields as stored (little-endian numbers).
struct TargaHeader {
    static constexpr std::size_t kSize = 18;

    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t firstEntry = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;

    static TargaHeader parse(const unsigned char* b); // kSize bytes
    void store(unsigned char* b) const; // kSize bytes
};

// The last 26 bytes of a version-2 file.
struct TargaFooter {
    static constexpr std::size_t kSize = 26;
    static constexpr std::size_t kExtensionSize = 495;

    bool present = false; // the signature "TRUEVISION-XFILE" is there
    std::uint32_t extensionOffset = 0;
    std::uint32_t developerOffset = 0;

    // n is the number of bytes at the end of the file that could be read (at most kSize).
    static TargaFooter parse(const unsigned char* b, std::size_t n);
};

// Identification from the header and the footer bytes: 0 readable, 1 recognised but not
// readable, 2 not Targa. footerBytes is what could be read of the last 26 bytes (a shorter file
// simply has no footer). Allocates nothing.
int identifyTarga(const unsigned char* header, std::size_t headerBytes, const unsigned char* footer,
                  std::size_t footerBytes);

// What a Targa file holds, checked against the bytes present.
struct TargaLayout {
    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kUnsupported = Ivra::IdentifyAnswer::kUnsupportedVariant, // a Targa this reader does not decode (interleaved,
                                                                  // depth not fitting the type)
        kNotTarga = Ivra::IdentifyAnswer::kNotThisFormat,
        kCorrupt = Ivra::IdentifyAnswer::kUnreadable, // fields that do not fit the file
    };
    enum Kind { kTrueColour = 1, kColourMapped = 2, kGrey = 3 }; // the model kinds Rgb, Palette, Gray

    TargaHeader header;
    TargaFooter footer;
    bool hasExtension = false;
    std::uint8_t attributesType = 0; // byte 494 of the extension area

    std::int64_t fileSize = 0;
    std::int64_t mapOffset = 0; // 18 + ID length
    std::int64_t mapBytes = 0; // 0 without a colour map
    std::int64_t dataOffset = 0;
    std::int64_t dataEnd = 0; // where the image data may end: before the extension area or footer

    Kind kind = kTrueColour;
    bool runLength = false;
    int depth = 0; // 8, 16 (also for stored 15) , 24 or 32
    int bytesPerPixel = 0; // depth / 8
    bool hasAlpha = false;
    int origin = 0; // descriptor bits 4-5: 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right

    // Colour map entries as red, green, blue at the indices they serve (mapFirst to
    // paletteCount - 1); the rest of the 256 is black. An index outside that range is corrupt data.
    int mapFirst = 0;
    int paletteCount = 0;
    unsigned char palette[256 * 3] = {};

    std::int32_t width() const { return header.width; }
    std::int32_t height() const { return header.height; }
    std::int64_t storedRowBytes() const { return std::int64_t(width()) * bytesPerPixel; }
    // A decoded row: red, green, blue, alpha per pixel for true colour, one byte (index or grey) otherwise.
    std::int64_t decodedRowBytes() const { return std::int64_t(width()) * (kind == kTrueColour ? 4 : 1); }
    // The frame's orientation code: top-left origin 0, top-right 1, bottom-left 2, bottom-right 3.
    int orientationCode() const
    {
        static const int codes[4] = {2, 3, 0, 1};
        return codes[origin & 3];
    }
    // The bits per pixel a frame reports: 8 for indices and grey, 32 with alpha (32-bit pixels, or
    // 16-bit ones whose attribute bit is alpha), else 24.
    int reportedBits() const { return kind != kTrueColour ? 8 : ((depth == 32 || depth == 16) && hasAlpha ? 32 : 24); }
};

// Reads and checks the header, footer, extension area and colour map. Never throws for bad data:
// the status says what was found.
TargaLayout::Status readTargaLayout(Ivra::ByteSource& source, TargaLayout& out);

// 5-bit to 8-bit: floor(x × 255 / 31).
inline unsigned char targaExpand5(unsigned x) { return static_cast<unsigned char>((x & 31) * 255 / 31); }
