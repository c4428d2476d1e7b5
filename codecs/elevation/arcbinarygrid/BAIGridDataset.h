#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/contracts/FileSpecifier.h"

class InternalFormatStreamIo;

// What prj.adf says of the grid's coordinate system (codes as the keyword tables give them).
struct BAIGridProjectionInfo {
    std::int32_t projection = 0; // 1 Geographic, 2 UTM, 3 SPCS, 4 Albers, 5 oblique Mercator, 6 Lambert azimuthal
    std::int32_t datum = 0; // 1 NAD83, 2 NAD27, 3 WGS72, 4 WGS84, 5 Old Hawaii, 6 Puerto Rico
    std::int32_t zUnits = 0;
    std::int32_t units = 0; // 1 metres, 2 decimal degrees
    std::int32_t spheroid = 0; // 1 GRS80
    double xShift = 0.0;
    double yShift = 0.0;
    bool zoneGiven = false;
    std::int32_t zone = 0;
};

// Parses the keyword text of a prj.adf.
BAIGridProjectionInfo parseBAIGridProjection(std::string_view text);

// The coverage folder of a path: the folder itself, or the folder of an .adf file in it ("."
// for a bare file name).
std::string baiGridFolder(std::string_view path);

// The path of a member file of the folder: the name as given (lower case), else in upper case;
// the lower-case path when neither exists.
std::string baiGridMember(const std::string& folder, std::string_view lowerName);

// Whether the path names a coverage: hdr.adf with its magic, bounds of 32 bytes, statistics of
// 24 or 32 bytes, and the data and index files with theirs. Never throws.
bool isBAIGridCoverage(const Ivra::FileSpecifier& file);

// An open coverage: its header, bounds, statistics and side files, and the tiles decoded one
// tile row at a time. valid() says whether it may be read.
class BAIGridDataset {
public:
    // The integer no-data cell of the tiles.
    static constexpr std::int32_t kNoDataCell = -2147483647;

    // Opens the coverage; the stream's exception when a mandatory file cannot be opened.
    explicit BAIGridDataset(const Ivra::FileSpecifier& file);
    ~BAIGridDataset();
    BAIGridDataset(const BAIGridDataset&) = delete;
    BAIGridDataset& operator=(const BAIGridDataset&) = delete;

    bool valid() const noexcept { return mValid; }
    std::int32_t columns() const noexcept { return mColumns; }
    std::int32_t rows() const noexcept { return mRows; }
    std::int32_t cellType() const noexcept { return mCellType; }
    bool floatCells() const noexcept { return mCellType != 1; }
    // 1 unsigned 8-bit, 2 16-bit, 3 signed 32-bit, 4 32-bit float cells.
    std::int32_t dataClass() const noexcept { return mDataClass; }
    void bounds(double& minX, double& minY, double& maxX, double& maxY) const noexcept;
    double cellWidth() const noexcept { return mCellWidth; }
    double cellHeight() const noexcept { return mCellHeight; }
    std::int32_t tileWidth() const noexcept { return mTileWidth; }
    std::int32_t tileHeight() const noexcept { return mTileHeight; }
    std::int32_t tilesPerRow() const noexcept { return mTilesPerRow; }
    std::int32_t bufferWidth() const noexcept { return mBufferWidth; }
    double minimum() const noexcept { return mMinimum; }
    double maximum() const noexcept { return mMaximum; }
    double mean() const noexcept { return mMean; }
    double standardDeviation() const noexcept { return mStdDev; }
    double noDataValue() const noexcept { return mNoData; }
    const BAIGridProjectionInfo* projectionInfo() const noexcept { return mProjection.get(); }
    std::int32_t componentFileCount() const noexcept { return std::int32_t(mComponents.size()); }
    // An empty specifier outside the list.
    Ivra::FileSpecifier componentFile(std::int32_t i) const;
    std::int32_t colourCount() const noexcept { return mColourCount; }
    // 256 red, green, blue triples, or null.
    const unsigned char* colourTable() const noexcept { return mColourCount ? mColours.data() : nullptr; }
    const std::map<std::string, std::string>& valueDescriptions() const noexcept { return mValueDescriptions; }
    bool colourMapRead() const noexcept { return mColourMapRead; }

    // Bytes of one output row: columns cells of 1, 2 or 4 bytes by data class.
    std::int64_t rowBytes() const noexcept;
    // Row r into out (rowBytes() bytes). False when a tile of the row could not be read whole:
    // its cells hold the no-data value. Nothing is written for a row outside the grid or an
    // invalid dataset (false).
    bool readRow(std::int32_t r, unsigned char* out);
    // The tile row held in the buffer (-1 before the first load).
    std::int32_t loadedTileRow() const noexcept { return mLoadedTileRow; }

private:
    struct TileInfo {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        std::int32_t blockType = 0;
        std::int32_t minimum = 0;
    };

    void readHeader();
    void readBounds();
    void readStatistics();
    void readTileIndexHeader();
    void readProjection();
    void readValueAttributeTable();
    void decideDataClass();
    bool decideGeometry();
    void findSideFiles();
    void readColourTable(const std::string& path);
    void readMetadata(const std::string& path);
    void addComponent(const std::string& path);

    // Reads count bytes at offset of a stream; false when fewer arrive.
    static bool readAt(InternalFormatStreamIo& stream, std::int64_t offset, void* out, std::int64_t count);
    // False when the tile row could not be read whole.
    bool loadTileRow(std::int32_t t);
    // Decodes tile column i of the loaded row into cells (tile width x tile height, row order).
    // False when the tile could not be read whole (the cells it did not reach are no-data).
    bool decodeTile(std::int32_t i, const unsigned char* entry, std::vector<std::int32_t>& cells);
    std::int32_t noDataCell() const noexcept;

    std::unique_ptr<InternalFormatStreamIo> mData;
    std::unique_ptr<InternalFormatStreamIo> mIndex;
    std::int64_t mDataSize = 0;
    std::int64_t mIndexSize = 0;
    std::vector<unsigned char> mIndexRow;
    std::vector<TileInfo> mTiles;
    std::unique_ptr<BAIGridProjectionInfo> mProjection;
    std::vector<std::string> mComponents;
    std::vector<std::int32_t> mTileRow;
    std::int32_t mLoadedTileRow = -1;
    bool mLoadedRowWhole = true;
    std::int32_t mTilesPerRow = 0;
    std::string mFolder;
    std::int32_t mCellType = 0;
    std::int32_t mDataClass = 0;
    std::int32_t mTileWidth = 0;
    std::int32_t mTileHeight = 0;
    std::int32_t mIndexTilesPerRow = 0;
    std::int32_t mSecondTileCount = 0;
    double mMinX = 0.0, mMinY = 0.0, mMaxX = 0.0, mMaxY = 0.0;
    double mCellWidth = 0.0, mCellHeight = 0.0;
    std::int32_t mColumns = 0;
    std::int32_t mRows = 0;
    std::int32_t mBufferWidth = 0;
    double mMinimum = 0.0, mMaximum = 0.0, mMean = 0.0, mStdDev = 0.0;
    double mNoData = 0.0;
    std::int32_t mColourCount = 0;
    std::vector<unsigned char> mColours;
    std::map<std::string, std::string> mValueDescriptions;
    bool mColourMapRead = false;
    bool mValid = true;
};

// Decodes the block data of an integer tile of the given block type into cells (w x h, row
// order, already filled with the no-data cell); false when the data did not cover the tile or
// could not be decoded. Exposed for the tests.
bool decodeBAIGridIntegerBlock(std::int32_t blockType, std::int32_t minimum, const unsigned char* data,
                               std::size_t size, std::int32_t w, std::int32_t h, std::int32_t* cells);
