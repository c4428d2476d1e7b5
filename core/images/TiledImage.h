#pragma once

#include <atomic>
#include <cstdint>

#include "core/images/ImageRep.h"
#include "core/images/TileGrid.h"
#include "core/platform/ReactorList.h"

namespace Ivra {

class ReadManyWriteOneLock;
class TiledImageFileSource;

// The main image representation: pixels in square tiles of 64 to 1024 pixels a side, held by a
// tile grid whose pages are paged to the session's swap file when memory runs short.
class TiledImage : public ImageImp {
public:
    // The largest side a tiled image accepts.
    static constexpr std::int32_t kMaximumSide = 8388480;

    // Empty: not constructed, no model, no tiles.
    TiledImage();
    ~TiledImage() override;

    // Construct forms. Failures throw ImageConstructionException "TiledImage::construct" and
    // leave the image not constructed.
    ImageRep* construct(ImageSourceFile& descriptor, int tileSizeMode) override;
    ImageRep* construct(RowProviderInterface* rows, int orientation, int tileSizeMode) override;
    // Not offered: null.
    ImageRep* construct(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model) override;
    ImageRep* construct(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode) override;
    ImageRep* construct(ImageRep& source) override;
    // Tiled image of a file's frame: its own tiles read on demand (direct read), tile rows
    // fetched when first used (delay load, for large frames that re-read rows cheaply), or
    // every row decoded at once.
    ImageRep* construct(TiledImageFileSource& source, int tileSizeMode);
    // Blank image for one-thread use: never takes tile locks.
    void constructUnlocked(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode);

    // The automatic tile-size class for an image of that size and model.
    static int chooseTileSize(int width, int height, DataModel& model, bool preferLarge);

    // Queries answered from the fields.
    bool isSameImage(ImageRep&) override { return false; }
    const Size& size() override { return mSize; }
    int tileCount(int& tileRows, int& tileColumns) override;
    Size tileSize() override { return Size(mTileWidth, mTileHeight); }
    DataModel* dataModel() override { return mDataModel; }
    ImageSourceFile* sourceDescriptor() override { return mSourceDescriptor; }
    const PixelValue& clearColor() override { return mClearColour; }
    bool isConstructed() override { return mConstructed; }
    bool isModified() override { return mModified.load(); }
    bool isStatic() override { return false; }
    int id() override { return mId; }
    void setId(int id) override { mId = id; }
    std::int64_t sourceIdentity() const { return mSourceIdentity; }
    std::int32_t tileBytes() const { return mTileBytes; }
    std::int32_t tileRowBytes() const { return mTileRowBytes; }
    bool tileLocking() const { return mTileLocking; }
    // The paging system and set the image was built over.
    void pagingInfo(PagingSystemInterface*& system, PageSetHandle& set) const;
    TileGrid& grid() { return mGrid; }

    // Reactors (not owned).
    void addReactor(ImageReactorInterface* reactor) override;
    void removeReactor(ImageReactorInterface* reactor) override;

    // Tile access of decomposers, composers, contexts and the context tile cache.
    TileIndex tileIndexOf(int pixelRow, int pixelColumn) const;
    TileRecord* lockTileForRead(const TileIndex& index);
    TileRecord* lockTileForWrite(const TileIndex& index);
    void unlockTileRead(TileRecord* record);
    void unlockTileWrite(TileRecord* record);
    // The caller holds the tile's write lock. data null makes the tile blank. Reactors are told.
    void tileWritten(TileRecord* record, const void* data);
    void tileWrittenAt(const TileIndex& index, const void* data);
    // Runs of tiles from consecutive tile blocks; called without tile locks. Reactors are told.
    void tileRowWritten(int tileRow, int firstColumn, int count, const void* data);
    void tileColumnWritten(int tileColumn, int firstRow, int count, const void* data);
    // Fills the memory with the clear colour by data type.
    void fillClear(void* buffer, int bytes);

    // Operations over a constructed image (defined in TiledImageOperations.cpp).
    void setClearColor(PixelValue colour) override;
    void setDataModel(const DataModel& model) override;
    bool disableTileLocking(bool off) override;
    ImageContextRep* createContext(int accessMode, const Size& size, const Offset& origin, int cachedTiles) override;
    void removeContext(int contextId) override;
    RowProviderInterface* read(const Size& size, const Offset& origin, int orientation) override;
    RowProviderInterface* read(const Size& size, const Offset& origin) override;
    void clear() override;
    void paste(RowProviderInterface* rows, const Offset& origin, bool transparent) override;
    void blend(RowProviderInterface* rows, const Offset& origin, int opacity, bool transparent) override;
    void pasteOriented(RowProviderInterface* rows, const Offset& origin, int orientation);
    void pasteColumns(RowProviderInterface* rows, const Offset& origin) override;
    // Called by the session when it gives up the source file of this image and its copies.
    void releaseSourceFile();
    // Flushes the write contexts, then moves tiles still served by a source into own pages.
    void detachFromSource();
    // Every read-write context writes its changed tiles back.
    void flushWriteContexts();
    // The context list: an entry's index is the context's id.
    ReactorList& contexts() { return mContexts; }

    // Marks the image written (every write path sets it; it is never cleared).
    void setModified() { mModified = true; }

private:
    // Deletes every context still registered (defined with the contexts).
    void deleteContexts();
    void checkTileMode(int tileSizeMode, DataModel& model);
    void setTileSide(int tileSizeClass);
    void fillFromRows(RowProviderInterface* rows, int orientation);
    void notifyReactors(int tileRow, int tileColumn);

    int mId = 0;
    std::int64_t mSourceIdentity = 0;
    TileGrid mGrid;
    ImageSourceFile* mSourceDescriptor = nullptr; // owned
    DataModel* mDataModel = nullptr; // owned
    PixelValue mClearColour{0};
    std::int32_t mTileRowBytes = 0;
    std::int32_t mTileBytes = 0;
    ReactorList mReactors; // of ImageReactorInterface, not owned
    ReactorList mContexts; // of ImageContextRep, owned
    Size mSize;
    std::int32_t mTileWidth = 0;
    std::int32_t mTileHeight = 0;
    ReadManyWriteOneLock* mImageLock = nullptr; // owned
    PagingSystemInterface* mPagingSystem = nullptr;
    PageSetHandle mPageSet = kNullPageSetHandle;
    std::atomic<bool> mModified{false}; // set by writers on several threads
    bool mConstructed = false;
    bool mTileLocking = true;
    bool mLockingFrozen = false;
};

} // namespace Ivra
