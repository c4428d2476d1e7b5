#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/base/DataBuffer.h"
#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"
#include "core/images/ContextTileCache.h"
#include "core/images/TileRecord.h"
#include "core/models/PixelValue.h"

namespace Ivra {

class ImageImp;
class ImageRep;
class PixelCopier;
class TiledImage;

// Sixteen bytes of a 128-bit element.
using Element128 = std::array<std::uint8_t, 16>;

// Access to the pixels of one region of one image: single elements of 1 to 128 bits, pixel
// values, runs along a row and one whole tile at a time. Element coordinates are image
// coordinates: y the pixel row, x counting elements of that width from the row's start. Row and
// tile operations count pixels. A request outside the region throws ImageContextException
// "Out of bounds request" (code 2) unless reads were told to answer the out-of-bounds value.
// The caller owns the context; one thread at a time uses it.
class ImageContextRep {
public:
    virtual ~ImageContextRep() = default;
    virtual std::uint32_t pixelType() = 0;
    // false: out-of-region reads answer the out-of-bounds value, which is zeroed here.
    virtual void setThrowOnOutOfBounds(bool throwOnOutOfBounds) = 0;
    virtual void setOutOfBoundsValue(PixelValue value) = 0;
    virtual std::uint8_t get1(std::int32_t x, std::int32_t y) = 0;
    virtual std::uint8_t get8(std::int32_t x, std::int32_t y) = 0;
    virtual std::uint16_t get16(std::int32_t x, std::int32_t y) = 0;
    virtual std::uint32_t get32(std::int32_t x, std::int32_t y) = 0;
    virtual std::uint64_t get64(std::int32_t x, std::int32_t y) = 0;
    virtual Element128 get128(std::int32_t x, std::int32_t y) = 0;
    virtual void put1(std::int32_t x, std::int32_t y, std::uint8_t value) = 0;
    virtual void put8(std::int32_t x, std::int32_t y, std::uint8_t value) = 0;
    virtual void put16(std::int32_t x, std::int32_t y, std::uint16_t value) = 0;
    virtual void put32(std::int32_t x, std::int32_t y, std::uint32_t value) = 0;
    virtual void put64(std::int32_t x, std::int32_t y, std::uint64_t value) = 0;
    virtual void put128(std::int32_t x, std::int32_t y, const Element128& value) = 0;
    // Changed tile copies go back to the image; later access loads tiles afresh.
    virtual void flush() = 0;
    virtual PixelValue getPixelValue(std::int32_t x, std::int32_t y) = 0;
    virtual void putPixelValue(std::int32_t x, std::int32_t y, PixelValue value) = 0;
    virtual void readRow(std::int32_t row, std::int32_t column, std::int32_t count, void* destination) = 0;
    virtual void writeRow(std::int32_t row, std::int32_t column, std::int32_t count, const void* source) = 0;
    virtual void fillRow(std::int32_t row, std::int32_t column, std::int32_t count, PixelValue value) = 0;
    // One tile at a time: a copy the caller may change, held under the tile's read lock.
    virtual bool allocateTile(std::int32_t tileRow, std::int32_t tileColumn, void** data) = 0;
    // Discards the copy.
    virtual void releaseTile() = 0;
    // Stores the copy in the image.
    virtual bool releaseTileWritten() = 0;
    virtual bool tileHasData(std::int32_t tileRow, std::int32_t tileColumn) = 0;
};

// Contexts live in session memory and know their index in the image's context list.
class ImageContextImp : public ImageContextRep, public HeapOperators {
public:
    virtual void setId(std::int32_t id) { mId = id; }
    std::int32_t id() const { return mId; }

protected:
    std::int32_t mId = -1;
};

// The context implementation. Over a tiled image it works on tile copies in its own cache (at
// most cachedTiles of them) and writes changed copies back at flush, eviction and destruction;
// over a static image every change lands in the caller's buffer at once. The region is taken as
// given: the image's createContext checks it.
class ThreadSafeContextImp : public ImageContextImp {
public:
    // accessMode 1: read-write over a tiled image; a context over a static image is always
    // read-write.
    ThreadSafeContextImp(ImageRep* image, const Size& size, const Offset& origin, std::int32_t accessMode,
                         std::int32_t cachedTiles);
    // Never throws: gives back an allocated tile unwritten, leaves the image's list and writes
    // dirty copies back (a failed write-back is dropped; flush first to see it).
    ~ThreadSafeContextImp() override;

    std::uint32_t pixelType() override { return mPixelType; }
    void setThrowOnOutOfBounds(bool throwOnOutOfBounds) override;
    void setOutOfBoundsValue(PixelValue value) override { mOutOfBoundsValue = value; }
    std::uint8_t get1(std::int32_t x, std::int32_t y) override;
    std::uint8_t get8(std::int32_t x, std::int32_t y) override;
    std::uint16_t get16(std::int32_t x, std::int32_t y) override;
    std::uint32_t get32(std::int32_t x, std::int32_t y) override;
    std::uint64_t get64(std::int32_t x, std::int32_t y) override;
    Element128 get128(std::int32_t x, std::int32_t y) override;
    void put1(std::int32_t x, std::int32_t y, std::uint8_t value) override;
    void put8(std::int32_t x, std::int32_t y, std::uint8_t value) override;
    void put16(std::int32_t x, std::int32_t y, std::uint16_t value) override;
    void put32(std::int32_t x, std::int32_t y, std::uint32_t value) override;
    void put64(std::int32_t x, std::int32_t y, std::uint64_t value) override;
    void put128(std::int32_t x, std::int32_t y, const Element128& value) override;
    void flush() override;
    PixelValue getPixelValue(std::int32_t x, std::int32_t y) override;
    void putPixelValue(std::int32_t x, std::int32_t y, PixelValue value) override;
    void readRow(std::int32_t row, std::int32_t column, std::int32_t count, void* destination) override;
    void writeRow(std::int32_t row, std::int32_t column, std::int32_t count, const void* source) override;
    void fillRow(std::int32_t row, std::int32_t column, std::int32_t count, PixelValue value) override;
    bool allocateTile(std::int32_t tileRow, std::int32_t tileColumn, void** data) override;
    void releaseTile() override;
    bool releaseTileWritten() override;
    bool tileHasData(std::int32_t tileRow, std::int32_t tileColumn) override;

    bool isWritable() const { return mWritable; }
    const IntRect& region() const { return mRegion; }
    // The element rectangle of elements of 2^k bytes (k = -3 for bits ... 4 for 128 bits): index
    // 0 bits, 1 bytes, 2 16-bit, 3 32-bit, 4 64-bit, 5 128-bit.
    const IntRect& elementRect(int index) const { return mRects[index]; }
    // The static image is going away before the context: the context stops touching it.
    void imageGone() { mImage = nullptr; }
    TileCache& cache() { return mCache; }

private:
    // Address of an element of bytes (>= 1) at element column x; marks the entry dirty on write.
    unsigned char* elementAddress(std::int64_t byteColumn, std::int32_t y, bool write);
    bool inside(int index, std::int32_t x, std::int32_t y) const;
    void checkWrite(int index, std::int32_t x, std::int32_t y) const;
    void requireWritable() const;
    PixelCopier& copier();
    // Steps over the tiles of a run inside the region; op(entry row pointer, pixel in tile, done, segment).
    template <class Op>
    void forEachTileOfRun(std::int32_t row, std::int32_t column, std::int32_t count, bool write, Op op);

    ImageImp* mImage; // not owned; null once a static image is gone
    std::uint32_t mPixelType = 0;
    std::uint32_t mDataType = 0;
    IntRect mRegion;
    IntRect mRects[6];
    TileCache mCache;
    unsigned char* mStaticBuffer = nullptr;
    std::unique_ptr<DataBuffer> mTileBuffer;
    TileIndex mAllocatedIndex;
    TileRecord* mAllocatedRecord = nullptr;
    TiledImage* mTiledImage = nullptr;
    std::unique_ptr<PixelCopier> mCopier;
    PixelValue mOutOfBoundsValue{0};
    bool mWritable = false;
    bool mIsStatic = false;
    bool mAnswerOutOfBounds = false;
};

} // namespace Ivra
