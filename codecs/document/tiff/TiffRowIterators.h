#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/rows/PackedRgbRows.h"

typedef struct tiff TIFF;

// How a frame's stored samples become the rows of its data model.
// The data type whose rows hold a pixel of that many bits (0 bitonal, 1 8-bit, 2 16-bit, 3
// 32-bit, 4 64-bit and wider).
constexpr std::int32_t tiffDataTypeOfBits(std::int64_t bits) noexcept
{
    return bits <= 1 ? 0 : bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 3 : 4;
}

struct TiffPixelLayout {
    enum Output {
        kNone, // no row layout for this directory
        kBits1, // packed 1-bit rows, 1 = white
        kUnpack8, // 2 to 7-bit samples, one byte a pixel through lut
        kBytes8, // sample `band` of each pixel
        kBytes16, // sample `band`, two bytes (9 to 15-bit samples unpacked)
        kRgb32, // R, G, B from samples 0 to 2, A from alphaSample or 255
        kLibraryRgba, // libtiff's RGBA decode (separated, YCbCr without JPEG)
        kBytes32, // one 4-byte sample
    };
    Output output = kNone;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t planar = 1;
    std::uint16_t compression = 1;
    std::int32_t band = 0;
    std::int32_t alphaSample = -1;
    bool invert = false;
    unsigned char lut[256] = {};
    bool tiled = false;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    std::uint32_t rowsPerStrip = 0;
    // Strips too large to hold whole are read a scan line at a time.
    bool scanlines = false;
    std::int32_t rowBytes = 0;

    // The planes a row reads from (chunky: only plane 0).
    std::vector<std::uint16_t> planes() const;
};

// Decoded rows of a directory, a strip or a row of tiles at a time (or a scan line), each
// plane as full-width rows. Decoding failures throw "Corrupt image file".
class TiffDecodedRows {
public:
    TiffDecodedRows(TIFF* tif, const TiffPixelLayout& layout);
    // The decoded row of plane index k (into layout.planes()) for image row; loads its chunk.
    // Not for a layout whose tiles are kept.
    const unsigned char* row(std::size_t k, std::uint32_t imageRow);
    // Tiled layouts of whole-byte pixels keep each tile as decoded instead of joining a row of
    // tiles into full rows: the row of image row within tile column `column` of plane index k.
    bool keepsTiles() const { return mKeepTiles; }
    const unsigned char* tileRow(std::size_t k, std::uint32_t column, std::uint32_t imageRow);
    // The bytes of one row of a kept tile.
    std::size_t tileRowBytes() const { return mTileRowBytes; }
    // The bytes a chunk of that layout needs (-1 when it overflows).
    static std::int64_t chunkBytes(TIFF* tif, const TiffPixelLayout& layout);

private:
    void load(std::uint32_t chunkStart);

    TIFF* mTif;
    const TiffPixelLayout& mLayout;
    std::vector<std::uint16_t> mPlanes;
    std::uint32_t mChunkRows = 1;
    std::int64_t mSourceRowBytes = 0; // of one plane row in the chunk buffer
    std::int64_t mLoaded = -1; // first image row of the chunk held
    std::vector<std::vector<unsigned char>> mChunks;
    std::vector<unsigned char> mTile;
    bool mKeepTiles = false;
    std::int64_t mTileBytes = 0; // of one kept tile
    std::size_t mTileRowBytes = 0; // of one row of a kept tile
};

// The one tile at (x0, y0), each plane top-down: row r of plane k at planes[k] + r * rowBytes.
// Throws "Corrupt image file" when it does not decode.
struct TiffDecodedTile {
    std::vector<std::vector<unsigned char>> planes;
    std::size_t rowBytes = 0;
};
void decodeTiffTile(TIFF* tif, const TiffPixelLayout& layout, std::uint32_t x0, std::uint32_t y0, TiffDecodedTile& out);

// One source row (planes as TiffDecodedRows gives them) into delivered pixels: count pixels from
// column first, written from out[0].
void convertTiffRow(const TiffPixelLayout& layout, const unsigned char* const* planes, std::uint32_t first,
                    std::uint32_t count, unsigned char* out);

// The one place CCITT strips (compressions 2, 3 and 4) are decoded: the strip's rows into out
// (size bytes). Answers the bytes decoded, or -1.
std::int64_t decodeCcittStrip(TIFF* tif, std::uint32_t strip, void* out, std::int64_t size);

// The rows of a TIFF frame for any layout, in stored order, within a region. Chunky 8-bit RGB
// rows without alpha are also offered as decoded, three bytes a pixel (PackedRgbRowSource).
class TiffRowIterator : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface>,
                        public Ivra::PackedRgbRowSource {
public:
    // tif: the frame's handle, already on the frame's directory (borrowed).
    TiffRowIterator(TIFF* tif, const TiffPixelLayout& layout);

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    bool packs() const;

    TiffPixelLayout mLayout;
    TiffDecodedRows mRows;
    std::vector<const unsigned char*> mPlaneRows;
    bool mPackedRead = false; // decodeRow runs for readPackedRow
};
