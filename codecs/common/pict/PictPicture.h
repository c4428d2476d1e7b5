#pragma once

#include <cstdint>
#include <vector>

// A rectangle of picture coordinates: top, left, bottom, right (bottom and right exclusive).
struct PictRect {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const PictRect&) const = default;
    // The part of this rectangle inside other (empty: bottom <= top or right <= left).
    PictRect cutTo(const PictRect& other) const;
};

// A raster drawing met while interpreting: the unpacked rows of a bitmap, an indexed map (one
// byte a pixel), a 16-bit map (two bytes, big-endian 5-5-5) or a 32-bit map (four component
// layers of width bytes a row), and where it lands.
struct PictDrawing {
    PictRect source; // cut to the bounds
    PictRect bounds;
    PictRect destination; // cut to the picture frame
    std::int64_t rowBytes = 0;
    std::vector<unsigned char> rows;
    std::int32_t pixelSize = 8; // 8 (bitmaps and indexed maps), 16 or 32
    std::vector<std::uint16_t> table; // 256 red, green, blue triples; entries past the count are black
    std::int32_t entries = 0;
    std::int32_t mode = 0;
    std::int32_t components = 1;
};

// QuickDraw pictures (version 1 and 2) after their 512-byte header: the opcodes are
// interpreted once when the picture is loaded, recording the raster drawings; the first row
// read draws them into a canvas of the picture frame's size. Every length and count read from
// the file is checked against its bytes.
class PictPicture {
public:
    enum Status {
        kSupported = 0,
        kUnsupported = 1, // a picture this reader does not draw
        kNotPict = 2,
        kDamaged = 3, // an opcode or record that runs past the file
    };

    // The header test of identification over the first bytes of a file of fileSize bytes
    // (1024 are enough): kSupported or kNotPict.
    static Status checkHeader(const unsigned char* data, std::int64_t available, std::int64_t fileSize);

    // Interprets the file's opcodes and analyses what they drew. The picture keeps the bytes.
    Status load(std::vector<unsigned char> file);

    std::int32_t width() const noexcept { return mWidth; }
    std::int32_t height() const noexcept { return mHeight; }
    std::int32_t depth() const noexcept { return mDepth; } // 8 (indexes) or 24
    std::int32_t paletteCount() const noexcept { return mPaletteCount; }
    const unsigned char* palette() const noexcept { return mPalette; } // 256 RGB triples
    std::int32_t version() const noexcept { return mVersion; }
    const std::vector<PictDrawing>& drawings() const noexcept { return mDrawings; }

    // Draws the recorded drawings into the canvas, once (the drawings are released).
    void render();
    // One delivered row (after render): red, green, blue, 255 a pixel at depth 24, indexes at
    // depth 8.
    void copyRow(std::int32_t row, unsigned char* out) const;

    // The combination of a source colour with a destination colour by a transfer mode (bit 6
    // already cleared), with the pen's foreground, background and op colours.
    struct Pen {
        std::int32_t mode = 0;
        std::uint16_t foreground[3] = {0, 0, 0};
        std::uint16_t background[3] = {65535, 65535, 65535};
        std::uint16_t op[3] = {0, 0, 0};
    };
    static void transfer(const Pen& pen, const std::uint16_t source[3], std::uint16_t destination[3]);

private:
    Status interpret();
    Status analyse();
    void draw(PictDrawing& d);

    std::vector<unsigned char> mFile;
    PictRect mFrame;
    std::int32_t mVersion = 0;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mDepth = 8;
    std::int32_t mPaletteCount = 0;
    unsigned char mPalette[256 * 3] = {};
    std::vector<PictDrawing> mDrawings;
    bool mRendered = false;
    // Canvas: at depth 24 three planes of 16-bit values, reduced to bytes after drawing; at
    // depth 8 one plane of index bytes.
    std::vector<std::uint16_t> mCanvas16;
    std::vector<unsigned char> mCanvas8;
};
