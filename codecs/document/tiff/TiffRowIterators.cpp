/*
 * Decodes the pixels of one TIFF directory and turns them into output rows. TiffDecodedRows keeps
 * one chunk in memory (a strip, a single scanline or a full row of tiles), one buffer per sample
 * plane, and loads another when a requested row lies outside it. TiffRowIterator fetches source
 * rows from it and has convertTiffRow write them in the layout's output format, or copies them
 * directly for packed RGB. decodeTiffTile decodes one tile without that cache. The TIFF handle
 * must stay open and on the directory the layout describes, because sizes and strip numbers are
 * asked of libtiff along the way.
 */
#include "codecs/document/tiff/TiffRowIterators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "core/base/Exceptions.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/AllocationCap.h"

std::vector<std::uint16_t> TiffPixelLayout::planes() const
{
    // Interleaved samples share one buffer and library RGBA is already composed, so both need a
    // single plane.
    if (planar != PLANARCONFIG_SEPARATE || output == kLibraryRgba)
        return {0};
    switch (output) {
    case kRgb32: {
        std::vector<std::uint16_t> p{0, 1, 2};
        // The alpha plane is appended last, so it is found at index 3 whatever its sample number:
        // alphaSample 4 gives {0, 1, 2, 4}, and convertTiffRow reads planes[3].
        if (alphaSample >= 0)
            p.push_back(std::uint16_t(alphaSample));
        return p;
    }
    case kBytes8:
    // Just the wanted band is decoded, which is why convertTiffRow adds no band offset for
    // separate planes.
    case kBytes16: return {std::uint16_t(band)};
    default: return {0};
    }
}

// One strip of modified Huffman (compression 2), T.4 (3) or T.6 (4) rows through the project's
// fax decoder: rows of 1 bit a pixel, 1 black, as libtiff's own decoder gives them (the
// photometric interpretation is applied later). -1 for bad code words. A strip that ends before
// its rows do keeps the rows decoded and is white after the end, with a warning (as libtiff).
std::int64_t decodeCcittStrip(TIFF* tif, std::uint32_t strip, void* out, std::int64_t size)
{
    // TIFFGetField leaves its argument alone when the tag is absent, so these initial values are
    // the fallbacks. A missing width or height stays 0 and ends in the rows <= 0 test below.
    std::uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB;
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0, t4Options = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4Options);
    // The decoder's modes are 0 for modified Huffman, 1 for one-dimensional T.4, 2 for
    // two-dimensional T.4 and 3 for T.6. Only T.4 needs the options tag to decide.
    const std::uint32_t mode = compression == COMPRESSION_CCITTRLE    ? 0
                               : compression == COMPRESSION_CCITTFAX4 ? 3
                               : (t4Options & GROUP3OPT_2DENCODING)   ? 2
                                                                      : 1;
    const std::int64_t rowBytes = (std::int64_t(width) + 7) / 8;
    const std::int64_t first = std::int64_t(strip) * std::max<std::uint32_t>(rowsPerStrip, 1);
    // The last strip may be short, and the caller's buffer is a further limit. With height 1000
    // and 300 rows per strip, strip 3 starts at row 900 and has min(300, 100) = 100 rows. A strip
    // number past the image gives a negative count, which is refused below.
    const std::int64_t rows =
        std::min<std::int64_t>(std::min<std::int64_t>(std::max<std::uint32_t>(rowsPerStrip, 1), height - first),
                               rowBytes > 0 ? size / rowBytes : 0);
    // The byte count comes from the file, so it is held against the allocation cap before a buffer
    // of that size is made.
    const std::uint64_t coded = TIFFGetStrileByteCount(tif, strip);
    if (rows <= 0 || coded == 0 || !Ivra::withinAllocationCap(std::int64_t(coded)))
        return -1;
    std::vector<unsigned char> data(static_cast<std::size_t>(coded));
    if (TIFFReadRawStrip(tif, strip, data.data(), tmsize_t(coded)) != tmsize_t(coded))
        return -1;
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    // The strip was read raw, without libtiff's decoding, so the decoder itself has to be told the
    // bit order.
    const std::uint32_t bitOrder = fillOrder == FILLORDER_LSB2MSB ? 0 : 1;
    if (!decoder || !decoder->setup(mode, bitOrder, mode == 0 ? 0x10 : 0, width))
        return -1;
    try {
        decoder->decodeBlock(data.data(), data.size(), static_cast<unsigned char*>(out), std::size_t(rows * rowBytes));
    } catch (const Ivra::IVRAException&) {
        // Bad code words become the same -1 as the other failures, which load() catches by
        // comparing the result with the bytes it wants.
        return -1;
    }
    // Clamping keeps the fill below inside the buffer whatever count the decoder reports.
    const std::int64_t decoded = std::clamp<std::int64_t>(decoder->rowsDecoded(), 0, rows);
    if (decoded < rows) {
        // Zero bits are white here because 1 is black. With 100 rows of 213 bytes and 97 decoded,
        // the 639 bytes from offset 20661 are cleared.
        std::memset(static_cast<unsigned char*>(out) + decoded * rowBytes, 0, std::size_t((rows - decoded) * rowBytes));
        char text[160];
        std::snprintf(text, sizeof text,
                      "Premature end of fax data in strip %u: %lld of %lld rows decoded, the rest white", strip,
                      static_cast<long long>(decoded), static_cast<long long>(rows));
        Ivra::reportCodecWarning(text);
    }
    // The full size is returned even after an early end, so the caller accepts the partly white
    // strip.
    return rows * rowBytes;
}

namespace {

// Chooses the decoder by compression; the range test relies on the three fax codes being
// consecutive (2, 3, 4). Both branches return the decoded byte count, or -1 on failure.
std::int64_t decodeStrip(TIFF* tif, std::uint16_t compression, std::uint32_t strip, void* out, std::int64_t size)
{
    if (compression >= COMPRESSION_CCITTRLE && compression <= COMPRESSION_CCITTFAX4)
        return decodeCcittStrip(tif, strip, out, size);
    return TIFFReadEncodedStrip(tif, strip, out, tmsize_t(size));
}

// An uncompressed strip or tile is its declared bytes: reading an unmapped file, libtiff would
// take the bytes after a short one (the next strip's or tile's) as its data.
void requireDeclaredBytes(TIFF* tif, std::uint16_t compression, std::uint32_t strile, std::int64_t bytes)
{
    // Only uncompressed data can be measured this way: a compressed strip or tile normally
    // declares fewer bytes than it decodes to.
    if (compression == COMPRESSION_NONE && std::int64_t(TIFFGetStrileByteCount(tif, strile)) < bytes)
        Ivra::CodecErrors::corrupt();
}

// A tile into buffer (bytes long). A tile of the last tile row whose data holds only the rows
// inside the image (validRows of rowBytes; libtiff refuses it, GDAL reads those rows) gives
// those rows and zeros below, with a warning. False when it does not decode.
bool readEncodedTile(TIFF* tif, std::uint32_t tile, unsigned char* buffer, std::int64_t bytes, std::uint32_t validRows,
                     std::size_t rowBytes)
{
    if (TIFFReadEncodedTile(tif, tile, buffer, tmsize_t(bytes)) == tmsize_t(bytes))
        return true;
    // The second attempt asks for the valid rows alone. With tiles 256 rows long, an image height
    // of 600 and 256 bytes a row, the tile at row 512 has 88 valid rows, so part is 22528 of 65536
    // bytes. A tile wholly inside the image has part equal to bytes and fails without a retry.
    const std::int64_t part = std::int64_t(validRows) * std::int64_t(rowBytes);
    if (part <= 0 || part >= bytes || TIFFReadEncodedTile(tif, tile, buffer, tmsize_t(part)) != tmsize_t(part))
        return false;
    std::memset(buffer + part, 0, std::size_t(bytes - part));
    char text[160];
    std::snprintf(text, sizeof text, "Tile %u holds only its %u rows inside the image: the rows below are zero", tile,
                  validRows);
    Ivra::reportCodecWarning(text);
    return true;
}

// Gives a zeroed buffer whose size usually derives from file fields, so zero, negative and
// over-cap sizes are refused before anything is allocated.
std::vector<unsigned char> checkedBuffer(std::int64_t bytes)
{
    if (bytes <= 0 || !Ivra::withinAllocationCap(bytes))
        Ivra::CodecErrors::corrupt();
    return std::vector<unsigned char>(std::size_t(bytes), 0);
}

} // namespace

// Computes the memory one chunk takes over all its planes, without allocating it. The cases follow
// the constructor's sizing and must change together with it. For a tiled layout tileWidth must not
// be 0, as it is a divisor.
std::int64_t TiffDecodedRows::chunkBytes(TIFF* tif, const TiffPixelLayout& l)
{
    const std::int64_t planes = std::int64_t(l.planes().size());
    if (l.output == TiffPixelLayout::kLibraryRgba) {
        const std::int64_t rows = l.tiled ? l.tileLength : l.rowsPerStrip;
        const std::int64_t across = l.tiled
                                        ? Ivra::checkedProduct((l.width + l.tileWidth - 1) / l.tileWidth, l.tileWidth)
                                        : std::int64_t(l.width);
        return Ivra::checkedProduct(Ivra::checkedProduct(across, rows), 4);
    }
    if (l.tiled) {
        // Rounded up to whole tiles, since edge tiles are stored at full size: width 1000 with
        // tiles 256 wide gives 4 tiles across.
        const std::int64_t across = (std::int64_t(l.width) + l.tileWidth - 1) / l.tileWidth;
        return Ivra::checkedProduct(Ivra::checkedProduct(across, std::int64_t(TIFFTileSize64(tif))), planes);
    }
    // For separate planes libtiff's scanline size covers one plane, hence the multiplication by
    // planes; for interleaved data it covers all samples and planes is 1.
    const std::int64_t scan = std::int64_t(TIFFScanlineSize64(tif));
    return Ivra::checkedProduct(Ivra::checkedProduct(scan, l.scanlines ? 1 : l.rowsPerStrip), planes);
}

// Fixes the chunk geometry and allocates the buffers once; load() then refills them. No pixels are
// decoded here, so corrupt pixel data shows up at the first row request.
TiffDecodedRows::TiffDecodedRows(TIFF* tif, const TiffPixelLayout& layout)
    : mTif(tif), mLayout(layout), mPlanes(layout.planes())
{
    const TiffPixelLayout& l = mLayout;
    if (l.width == 0 || l.height == 0)
        Ivra::CodecErrors::corrupt();
    std::int64_t perPlane = 0;
    if (l.output == TiffPixelLayout::kLibraryRgba) {
        mChunkRows = l.tiled ? l.tileLength : l.rowsPerStrip;
        // A library RGBA row is as wide as its whole tiles, so the padding of the last tile has
        // room: width 1000 with tiles 256 wide gives 1024 pixels, or 4096 bytes.
        const std::int64_t across =
            l.tiled ? std::int64_t((l.width + l.tileWidth - 1) / l.tileWidth) * l.tileWidth : std::int64_t(l.width);
        mSourceRowBytes = Ivra::checkedProduct(across, 4);
        if (l.tiled)
            mTile = checkedBuffer(Ivra::checkedProduct(std::int64_t(l.tileWidth) * l.tileLength, 4));
    } else if (l.tiled) {
        mChunkRows = l.tileLength;
        const std::int64_t across = (std::int64_t(l.width) + l.tileWidth - 1) / l.tileWidth;
        mSourceRowBytes = Ivra::checkedProduct(across, std::int64_t(TIFFTileRowSize64(tif)));
        // For these outputs the decoded tiles stay whole and decodeRow converts them piece by
        // piece, which saves copying them into full rows. Outputs such as kBits1 are joined into
        // rows first: a tile seam may fall inside an output byte, which decodeRow's whole-byte
        // offsets cannot express.
        mKeepTiles = l.output == TiffPixelLayout::kBytes8 || l.output == TiffPixelLayout::kBytes16 ||
                     l.output == TiffPixelLayout::kRgb32 || l.output == TiffPixelLayout::kBytes32;
        mTileBytes = std::int64_t(TIFFTileSize64(tif));
        mTileRowBytes = std::size_t(TIFFTileRowSize64(tif));
        if (!mKeepTiles)
            mTile = checkedBuffer(mTileBytes);
    } else {
        mChunkRows = l.scanlines ? 1 : l.rowsPerStrip;
        mSourceRowBytes = std::int64_t(TIFFScanlineSize64(tif));
    }
    // row() and tileRow() take a remainder by mChunkRows, so it must not be 0.
    if (mChunkRows == 0 || mSourceRowBytes <= 0)
        Ivra::CodecErrors::corrupt();
    perPlane = Ivra::checkedProduct(mSourceRowBytes, mChunkRows);
    if (mKeepTiles) {
        // Each tile whole, one after the other; its rows must lie within it.
        const std::int64_t across = (std::int64_t(l.width) + l.tileWidth - 1) / l.tileWidth;
        const std::int64_t rowsBytes = Ivra::checkedProduct(std::int64_t(mTileRowBytes), l.tileLength);
        if (mTileBytes <= 0 || rowsBytes < 0 || rowsBytes > mTileBytes)
            Ivra::CodecErrors::corrupt();
        // Kept tiles lie side by side as blocks, not as joined rows: 4 tiles of 65536 bytes take
        // 262144 bytes per plane.
        perPlane = Ivra::checkedProduct(across, mTileBytes);
    }
    for (std::size_t k = 0; k < mPlanes.size(); ++k)
        mChunks.push_back(checkedBuffer(perPlane));
}

// Decodes the chunk that begins at image row start into every plane's buffer. The start must be
// below the height and a multiple of mChunkRows, as row() and tileRow() compute it, because the
// RGBA calls accept only the first row of a strip or the corner of a tile.
void TiffDecodedRows::load(std::uint32_t start)
{
    const TiffPixelLayout& l = mLayout;
    // The last chunk may be short: height 600 with chunks of 256 rows leaves 88 rows at start 512.
    const std::uint32_t rows = std::min<std::uint32_t>(mChunkRows, l.height - start);
    // The buffers are overwritten from here on. If a read fails halfway, this mark makes the next
    // request load again instead of using a mixture of two chunks.
    mLoaded = -1;
    for (std::size_t k = 0; k < mPlanes.size(); ++k) {
        unsigned char* chunk = mChunks[k].data();
        const std::uint16_t plane = mPlanes[k];
        if (l.output == TiffPixelLayout::kLibraryRgba) {
            auto* raster = reinterpret_cast<std::uint32_t*>(l.tiled ? mTile.data() : chunk);
            if (!l.tiled) {
                if (!TIFFReadRGBAStripExt(mTif, start, raster, 1))
                    Ivra::CodecErrors::corrupt();
                // Rows come bottom-up within the strip.
                std::vector<unsigned char> flipped(mChunks[k].size());
                // A short strip fills just its own rows of the raster, so the flip counts from
                // rows, not from the chunk size: with 88 rows, image row 0 comes from raster row
                // 87. Tiles differ, as their rows are placed against the full tile length: in a
                // tile of 256, row 0 comes from 255 and row 87 from 168.
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(flipped.data() + r * mSourceRowBytes, chunk + (rows - 1 - r) * mSourceRowBytes,
                                std::size_t(mSourceRowBytes));
                // After the swap chunk points into the discarded buffer, so nothing may use it
                // before the next plane sets it again.
                mChunks[k].swap(flipped);
                continue;
            }
            const std::size_t tileRowBytes = std::size_t(l.tileWidth) * 4;
            for (std::uint32_t x = 0; x < l.width; x += l.tileWidth) {
                if (!TIFFReadRGBATileExt(mTif, x, start, raster, 1))
                    Ivra::CodecErrors::corrupt();
                // Valid row r of the tile sits at tile row tileLength - 1 - r.
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(chunk + r * mSourceRowBytes + std::size_t(x) * 4,
                                mTile.data() + std::size_t(l.tileLength - 1 - r) * tileRowBytes, tileRowBytes);
            }
            continue;
        }
        if (l.tiled && mKeepTiles) {
            std::uint32_t column = 0;
            for (std::uint32_t x = 0; x < l.width; x += l.tileWidth, ++column) {
                // For separate planes the tile number includes the plane. With 4 tiles across and
                // 3 down, x 512, y 256 in plane 1 is tile 12 + 4 + 2 = 18.
                const std::uint32_t tile = TIFFComputeTile(mTif, x, start, 0, plane);
                requireDeclaredBytes(mTif, l.compression, tile, mTileBytes);
                if (!readEncodedTile(mTif, tile, chunk + std::size_t(column) * std::size_t(mTileBytes), mTileBytes,
                                     rows, mTileRowBytes))
                    Ivra::CodecErrors::corrupt();
            }
            continue;
        }
        if (l.tiled) {
            const std::int64_t tileBytes = std::int64_t(mTile.size());
            const std::size_t tileRowBytes = std::size_t(TIFFTileRowSize64(mTif));
            std::uint32_t column = 0;
            for (std::uint32_t x = 0; x < l.width; x += l.tileWidth, ++column) {
                const std::uint32_t tile = TIFFComputeTile(mTif, x, start, 0, plane);
                requireDeclaredBytes(mTif, l.compression, tile, tileBytes);
                if (!readEncodedTile(mTif, tile, mTile.data(), tileBytes, rows, tileRowBytes))
                    Ivra::CodecErrors::corrupt();
                // Joins the tiles into full rows. Each tile row is copied whole, padding included,
                // which fits because mSourceRowBytes was sized for whole tiles.
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(chunk + r * mSourceRowBytes + column * tileRowBytes, mTile.data() + r * tileRowBytes,
                                tileRowBytes);
            }
            continue;
        }
        if (l.scanlines) {
            // For compressed data libtiff must restart the strip to go back to an earlier row, so
            // reading from top to bottom is the cheap order.
            if (TIFFReadScanline(mTif, chunk, start, plane) < 0)
                Ivra::CodecErrors::corrupt();
            continue;
        }
        const std::uint32_t strip = TIFFComputeStrip(mTif, start, plane);
        // Only the rows inside the image are demanded, so a short last strip passes while a
        // failure (-1) or missing rows do not.
        const std::int64_t want = Ivra::checkedProduct(mSourceRowBytes, rows);
        requireDeclaredBytes(mTif, l.compression, strip, want);
        const std::int64_t got = decodeStrip(mTif, l.compression, strip, chunk, std::int64_t(mChunks[k].size()));
        if (got < want)
            Ivra::CodecErrors::corrupt();
    }
    // Set after all planes have succeeded, so a chunk marked as loaded is complete.
    mLoaded = start;
}

// Points at one row of one kept tile, loading its tile row if needed. With chunks of 256, image
// row 300 belongs to start 256 and is row 44 of the tile. The pointer lasts until another chunk is
// loaded. Calling this without kept tiles is refused, as row() is refused with them, because the
// two buffer arrangements differ.
const unsigned char* TiffDecodedRows::tileRow(std::size_t k, std::uint32_t column, std::uint32_t imageRow)
{
    if (!mKeepTiles || imageRow >= mLayout.height || k >= mChunks.size() ||
        std::uint64_t(column) * mLayout.tileWidth >= mLayout.width)
        Ivra::CodecErrors::corrupt();
    const std::uint32_t start = imageRow - imageRow % mChunkRows;
    if (mLoaded != std::int64_t(start))
        load(start);
    return mChunks[k].data() + std::size_t(column) * std::size_t(mTileBytes) +
           std::size_t(imageRow - start) * mTileRowBytes;
}

// Points at a full joined source row, loading its chunk if needed. The pointer covers the whole
// image width and lasts until another chunk is loaded.
const unsigned char* TiffDecodedRows::row(std::size_t k, std::uint32_t imageRow)
{
    if (mKeepTiles || imageRow >= mLayout.height || k >= mChunks.size())
        Ivra::CodecErrors::corrupt();
    const std::uint32_t start = imageRow - imageRow % mChunkRows;
    if (mLoaded != std::int64_t(start))
        load(start);
    return mChunks[k].data() + std::size_t(imageRow - start) * std::size_t(mSourceRowBytes);
}

// Decodes the tile whose top left corner is x0, y0 into out, one buffer for each entry of
// planes(), all with the same rowBytes. The layout must be tiled and y0 below the height, since
// the valid rows are found by unsigned subtraction. Library RGBA tiles are turned top-down here;
// their pixels still need convertTiffRow.
void decodeTiffTile(TIFF* tif, const TiffPixelLayout& l, std::uint32_t x0, std::uint32_t y0, TiffDecodedTile& out)
{
    const std::vector<std::uint16_t> planes = l.planes();
    out.planes.resize(planes.size());
    if (l.output == TiffPixelLayout::kLibraryRgba) {
        const std::int64_t pixels = std::int64_t(l.tileWidth) * l.tileLength;
        std::vector<unsigned char> raster = checkedBuffer(Ivra::checkedProduct(pixels, 4));
        if (!TIFFReadRGBATileExt(tif, x0, y0, reinterpret_cast<std::uint32_t*>(raster.data()), 1))
            Ivra::CodecErrors::corrupt();
        out.rowBytes = std::size_t(l.tileWidth) * 4;
        std::vector<unsigned char>& top = out.planes[0];
        top.assign(raster.size(), 0);
        // Valid row r sits at tile row tileLength - 1 - r.
        for (std::uint32_t r = 0; r < l.tileLength; ++r)
            std::memcpy(top.data() + r * out.rowBytes, raster.data() + (l.tileLength - 1 - r) * out.rowBytes,
                        out.rowBytes);
        return;
    }
    const std::int64_t tileBytes = std::int64_t(TIFFTileSize64(tif));
    out.rowBytes = std::size_t(TIFFTileRowSize64(tif));
    for (std::size_t k = 0; k < planes.size(); ++k) {
        out.planes[k] = checkedBuffer(tileBytes);
        const std::uint32_t tile = TIFFComputeTile(tif, x0, y0, 0, planes[k]);
        requireDeclaredBytes(tif, l.compression, tile, tileBytes);
        if (!readEncodedTile(tif, tile, out.planes[k].data(), tileBytes,
                             std::min<std::uint32_t>(l.tileLength, l.height - y0), out.rowBytes))
            Ivra::CodecErrors::corrupt();
    }
}

namespace {

// Sample x of a row of packed bits-wide samples, most significant bit first.
inline std::uint32_t packedSample(const unsigned char* row, std::uint64_t x, unsigned bits)
{
    // The bit position is 64-bit, so wide rows do not overflow it. Sample 3 of 4-bit data starts
    // at bit 12, which is the low half of byte 1.
    std::uint64_t bit = x * bits;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++bit)
        v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

} // namespace

// Writes count pixels, starting at pixel first of the given plane rows, to the start of out. The
// row pointers may be full rows or single tile rows, with first relative to them. Bounds are not
// checked here: the caller must keep first + count within the row and provide enough room in out.
void convertTiffRow(const TiffPixelLayout& l, const unsigned char* const* planes, std::uint32_t first,
                    std::uint32_t count, unsigned char* out)
{
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const std::size_t stride = separate ? 1 : l.samples;
    switch (l.output) {
    case TiffPixelLayout::kBits1: {
        const unsigned char* row = planes[0];
        const std::size_t bytes = (std::size_t(count) + 7) / 8;
        // A start on a byte boundary allows a plain copy; otherwise each bit moves to a new
        // position, so with first 3, source bit 3 becomes the top bit of out[0].
        if (first % 8 == 0) {
            std::memcpy(out, row + first / 8, bytes);
        } else {
            std::memset(out, 0, bytes);
            for (std::uint32_t i = 0; i < count; ++i)
                if (packedSample(row, std::uint64_t(first) + i, 1))
                    out[i >> 3] |= static_cast<unsigned char>(0x80u >> (i & 7));
        }
        if (l.invert)
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<unsigned char>(~out[i]);
        // Clears the unused bits of the last byte. This must follow the inversion, which would set
        // them again. For count 13 the mask is 0xF8, keeping 5 bits.
        if (count % 8)
            out[bytes - 1] &= static_cast<unsigned char>(0xFF00u >> (count % 8));
        return;
    }
    case TiffPixelLayout::kUnpack8:
        // The invert flag is not consulted here, so any inversion has to be in the table already.
        // The mask limits the index to 0..255.
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = l.lut[packedSample(planes[0], std::uint64_t(first) + i, l.bits) & 0xFF];
        return;
    case TiffPixelLayout::kBytes8: {
        // In interleaved data the band is an offset inside each pixel: with 3 samples and band 1,
        // pixel 2 is byte 1 + 2 * 3 = 7.
        const unsigned char* p = planes[0] + (separate ? 0 : l.band);
        if (stride == 1) {
            // Grey and palette rows as stored.
            if (!l.invert) {
                std::memcpy(out, p + first, count);
                return;
            }
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = static_cast<unsigned char>(255 - p[std::size_t(first) + i]);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char v = p[(std::size_t(first) + i) * stride];
            out[i] = l.invert ? static_cast<unsigned char>(255 - v) : v;
        }
        return;
    }
    case TiffPixelLayout::kBytes16: {
        auto* o = reinterpret_cast<std::uint16_t*>(out);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t v;
            // 16-bit samples are already in host byte order after libtiff's decoding, and memcpy
            // avoids any alignment demand on the row. Shorter samples are unpacked at their own
            // scale: 12-bit values stay in 0..4095, and inversion subtracts from 4095.
            if (l.bits == 16) {
                std::memcpy(&v, planes[0] + ((std::size_t(first) + i) * stride + (separate ? 0 : l.band)) * 2, 2);
            } else {
                v = std::uint16_t(packedSample(planes[0], std::uint64_t(first) + i, l.bits));
            }
            if (l.invert)
                v = std::uint16_t((l.bits == 16 ? 0xFFFFu : (1u << l.bits) - 1) - v);
            std::memcpy(o + i, &v, 2);
        }
        return;
    }
    case TiffPixelLayout::kRgb32:
        // Samples already lie in the output's RGBA order, so the pixels are copied unchanged.
        if (!separate && stride == 4 && l.alphaSample == 3) {
            std::memcpy(out, planes[0] + 4 * std::size_t(first), 4 * std::size_t(count));
            return;
        }
        if (!separate && stride == 3 && l.alphaSample < 0) {
            // The restrict qualifiers promise the compiler that out and the source row do not
            // overlap; a caller must keep to that.
            const unsigned char* __restrict p = planes[0] + 3 * std::size_t(first);
            unsigned char* __restrict o = out;
            for (std::uint32_t i = 0; i < count; ++i) {
                o[4 * i] = p[3 * i];
                o[4 * i + 1] = p[3 * i + 1];
                o[4 * i + 2] = p[3 * i + 2];
                o[4 * i + 3] = 255;
            }
            return;
        }
        // The general case handles separate planes and pixels with further samples, which the
        // stride skips. Without an alpha sample the pixel becomes opaque, 255.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t x = std::size_t(first) + i;
            unsigned char* o = out + 4 * std::size_t(i);
            if (separate) {
                o[0] = planes[0][x];
                o[1] = planes[1][x];
                o[2] = planes[2][x];
                o[3] = l.alphaSample >= 0 ? planes[3][x] : 255;
            } else {
                const unsigned char* p = planes[0] + x * stride;
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
                o[3] = l.alphaSample >= 0 ? p[l.alphaSample] : 255;
            }
        }
        return;
    case TiffPixelLayout::kLibraryRgba:
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t v;
            // Each pixel is one 32-bit word with its channels at fixed shifts, so the macros pick
            // them out correctly on either host byte order.
            std::memcpy(&v, planes[0] + 4 * (std::size_t(first) + i), 4);
            unsigned char* o = out + 4 * std::size_t(i);
            o[0] = static_cast<unsigned char>(TIFFGetR(v));
            o[1] = static_cast<unsigned char>(TIFFGetG(v));
            o[2] = static_cast<unsigned char>(TIFFGetB(v));
            o[3] = static_cast<unsigned char>(TIFFGetA(v));
        }
        return;
    case TiffPixelLayout::kBytes32:
        std::memcpy(out, planes[0] + std::size_t(first) * 4, std::size_t(count) * 4);
        return;
    case TiffPixelLayout::kNone: Ivra::CodecErrors::corrupt();
    }
}

// mRows and mPlaneRows are built from mLayout, so mLayout must be declared before them in the
// class: members are initialised in declaration order.
TiffRowIterator::TiffRowIterator(TIFF* tif, const TiffPixelLayout& layout)
    : RowIteratorBase(std::int32_t(layout.height), std::int32_t(layout.width), layout.rowBytes), mLayout(layout),
      mRows(tif, mLayout), mPlaneRows(mLayout.planes().size())
{
}

// True when the source rows are already three interleaved bytes a pixel without alpha, so they can
// be copied out without widening to four.
bool TiffRowIterator::packs() const
{
    return mLayout.output == TiffPixelLayout::kRgb32 && mLayout.planar != PLANARCONFIG_SEPARATE &&
           mLayout.samples == 3 && mLayout.alphaSample < 0;
}

bool TiffRowIterator::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    // The order is filled in even when the answer is false; it has meaning only with a true
    // result.
    order = Ivra::PackedRgbOrder::kRedFirst;
    return packs();
}

void TiffRowIterator::readPackedRow(Ivra::DataBuffer& row)
{
    if (!packs())
        fail();
    // The flag selects the 3-byte copies in decodeRow and is held by a scope object, so it is tied
    // to this one call of readRow.
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

// Writes the region's columns of one source row to out, starting at out[0]. Kept tiles are
// converted one piece per tile, while other layouts are converted from one full row.
void TiffRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mRows.keepsTiles()) {
        // Each tile's part of the row, from the tile as decoded.
        const std::size_t pixelBytes = mPackedRead                                   ? 3
                                       : mLayout.output == TiffPixelLayout::kBytes8  ? 1
                                       : mLayout.output == TiffPixelLayout::kBytes16 ? 2
                                                                                     : 4;
        const std::uint32_t first = std::uint32_t(startColumn());
        const std::uint32_t last = first + std::uint32_t(regionColumns());
        const std::uint32_t edge = mLayout.tileWidth;
        // Walks the tiles that the region touches. For columns 200 to 599 and tiles 256 wide, the
        // pieces are 200..255, 256..511 and 512..599, written at pixel offsets 0, 56 and 312.
        for (std::uint32_t column = first / edge; std::uint64_t(column) * edge < last; ++column) {
            const std::uint32_t x0 = column * edge;
            const std::uint32_t from = std::max(first, x0);
            const std::uint32_t to = std::uint32_t(std::min<std::uint64_t>(last, std::uint64_t(x0) + edge));
            // All planes ask for the same image row, so at most the first call loads a chunk and
            // the pointers gathered here stay valid together.
            for (std::size_t k = 0; k < mPlaneRows.size(); ++k)
                mPlaneRows[k] = mRows.tileRow(k, column, std::uint32_t(sourceRow));
            unsigned char* o = out + std::size_t(from - first) * pixelBytes;
            // The kept tiles are read a row at a time, each from its own place: ask for the next
            // row's bytes of each tile early.
            if (std::uint32_t(sourceRow) % mLayout.tileLength + 2 < mLayout.tileLength) {
                const unsigned char* ahead = mPlaneRows[0] + 2 * mRows.tileRowBytes();
                for (std::size_t b = 0; b < mRows.tileRowBytes(); b += 64)
                    __builtin_prefetch(ahead + b);
            }
            if (mPackedRead)
                std::memcpy(o, mPlaneRows[0] + 3 * std::size_t(from - x0), 3 * std::size_t(to - from));
            else
                convertTiffRow(mLayout, mPlaneRows.data(), from - x0, to - from, o);
        }
        return;
    }
    // These rows span the whole image width, so startColumn() is applied when copying or
    // converting, not when fetching.
    for (std::size_t k = 0; k < mPlaneRows.size(); ++k)
        mPlaneRows[k] = mRows.row(k, std::uint32_t(sourceRow));
    if (mPackedRead) {
        std::memcpy(out, mPlaneRows[0] + 3 * std::size_t(startColumn()), 3 * std::size_t(regionColumns()));
        return;
    }
    convertTiffRow(mLayout, mPlaneRows.data(), std::uint32_t(startColumn()), std::uint32_t(regionColumns()), out);
}
