/*
 * Gives bounds-checked access to the pixels of one image region, by element, by row or by whole
 * tile. Element and row calls check the region, fetch the entry from the tile cache and work on
 * its memory; writes mark the entry dirty, and the image sees them when the copy leaves the cache
 * or on flush. Whole-tile access bypasses the cache and holds the tile's read lock from allocation
 * to release. A static image goes through the same calls with the caller's buffer as its single
 * entry. Outside the region, reads either throw or answer a substitute value.
 */
#include "core/images/ImageContext.h"

#include <algorithm>
#include <cstring>

#include "core/base/Exceptions.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"
#include "core/models/DataModel.h"
#include "core/rows/PixelCopier.h"

namespace Ivra {

namespace {

constexpr const char* kOutOfBounds = "Out of bounds request";
constexpr const char* kReadOnly = "Attempted Write with a ReadOnly Context";
constexpr const char* kTileAllocated = "Tile Already Allocated";

// Element rectangle indices by element width.
constexpr int kBits = 0;
constexpr int kBytes = 1;
constexpr int k16 = 2;
constexpr int k32 = 3;
constexpr int k64 = 4;
constexpr int k128 = 5;

// log2 of the element bits of rectangle index i: 0, 3, 4, 5, 6, 7.
constexpr int kElementShift[6] = {0, 3, 4, 5, 6, 7};

[[noreturn]] void throwContext(const char* message, int code) { throw ImageContextException(message, code); }

// The region in elements of 2^shift bits for pixels of 2^dataShift bits.
IntRect elementRectOf(const IntRect& region, int dataShift, int shift)
{
    const std::int64_t x = region.x0;
    const std::int64_t w = std::int64_t{region.x1} - region.x0 + 1;
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (shift <= dataShift) {
        const std::int64_t k = std::int64_t{1} << (dataShift - shift);
        first = x * k;
        count = w * k;
    } else {
        const std::int64_t k = std::int64_t{1} << (shift - dataShift);
        // Integer division truncates toward zero, so a negative start needs its own form to round
        // down: with x = -5 and k = 4 the first element is -2, not -1.
        first = x >= 0 ? x / k : -((-x + k - 1) / k);
        count = (w + k - 1) / k;
    }
    const std::int64_t last = first + count - 1;
    // The 64-bit results are limited to the 32-bit range instead of wrapping, which could turn a
    // far corner into a near one.
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return IntRect(clamp(first), region.y0, clamp(last), region.y1);
}

} // namespace

// Precomputes the region once for each element width, so that the element calls need only compare.
// A static image can be written whatever accessMode says; a tiled one only with mode 1.
ThreadSafeContextImp::ThreadSafeContextImp(ImageRep* image, const Size& size, const Offset& origin,
                                           std::int32_t accessMode, std::int32_t cachedTiles)
    : mImage(dynamic_cast<ImageImp*>(image))
{
    if (mImage == nullptr)
        throwContext("Invalid implementation. The image has been deleted.", 3);
    DataModel* model = mImage->dataModel();
    mPixelType = model != nullptr ? model->pixelType() : 0;
    mDataType = model != nullptr ? model->dataType() : 0xffffffffu;
    mRegion = IntRect(origin, size);
    mRegion.x1 = rectEndFromOriginAndSize(origin, size).x;
    mRegion.y1 = rectEndFromOriginAndSize(origin, size).y;
    if (mDataType <= 5) {
        // Data types 0 to 5 stand for pixels of 1, 8, 16, 32, 64 and 128 bits, so the shift is 0
        // for type 0 and otherwise type + 2: type 3 gives 5, that is 32 bits.
        const int dataShift = mDataType == 0 ? 0 : static_cast<int>(mDataType) + 2;
        for (int i = 0; i < 6; ++i)
            mRects[i] = elementRectOf(mRegion, dataShift, kElementShift[i]);
    }

    if (auto* staticImage = dynamic_cast<StaticImage*>(mImage)) {
        mIsStatic = true;
        mStaticBuffer = staticImage->buffer();
        const Size imageSize = staticImage->size();
        std::int32_t words = imageSize.width;
        // The cache counts columns in 32-bit words. A 64-bit pixel takes two and a 128-bit pixel
        // four, so a width of 100 gives 200 or 400 words.
        if (mDataType == 4)
            words = 2 * imageSize.width;
        else if (mDataType == 5)
            words = 4 * imageSize.width;
        mCache.reset();
        mCache.initOverBuffer(mStaticBuffer, staticImage->rowStride(), Size(words, imageSize.height));
        mWritable = true;
    } else {
        mTiledImage = dynamic_cast<TiledImage*>(mImage);
        if (mTiledImage == nullptr)
            throwContext("Invalid implementation. The image has been deleted.", 3);
        int tileRows = 0;
        int tileColumns = 0;
        mImage->tileCount(tileRows, tileColumns);
        mWritable = accessMode == 1;
        mCache.initTiles(*mTiledImage, tileRows, tileColumns, cachedTiles);
    }
    mOutOfBoundsValue = mImage->clearColor();
}

ThreadSafeContextImp::~ThreadSafeContextImp()
{
    // The read lock of an allocated tile is given back before mCache goes, because writing back
    // dirty copies takes write locks. Failures of that last write-back are dropped; call flush
    // first to learn of them.
    mCopier.reset();
    releaseTile();
    if (mImage != nullptr) {
        try {
            mImage->removeContext(mId);
        } catch (...) {
            // Destructors never throw; the list entry stays behind.
        }
    }
    // mCache's destructor unregisters its reactor and writes dirty copies back.
}

// Both settings also clear the substitute value, which started as the image's clear colour.
// readRow and allocateTile use the same value for their fills, so this call affects them too.
void ThreadSafeContextImp::setThrowOnOutOfBounds(bool throwOnOutOfBounds)
{
    mAnswerOutOfBounds = !throwOnOutOfBounds;
    mOutOfBoundsValue.clear();
}

// index picks the rectangle of one element width, and x counts elements of that width, not pixels.
// Both ends belong to the region.
bool ThreadSafeContextImp::inside(int index, std::int32_t x, std::int32_t y) const
{
    const IntRect& r = mRects[index];
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// Element writes outside the region throw even when reads there are answered. The bounds come
// first, so a bad position in a read-only context reports code 2, not 1.
void ThreadSafeContextImp::checkWrite(int index, std::int32_t x, std::int32_t y) const
{
    if (!inside(index, x, y))
        throwContext(kOutOfBounds, 2);
    requireWritable();
}

void ThreadSafeContextImp::requireWritable() const
{
    if (!mWritable)
        throwContext(kReadOnly, 1);
}

// The entry is marked dirty before the caller stores anything, so a write address must really be
// written through. Use the pointer before the next cache call, which may replace the entry and
// free its memory.
unsigned char* ThreadSafeContextImp::elementAddress(std::int64_t byteColumn, std::int32_t y, bool write)
{
    TileCacheEntry* entry = mCache.entryAt(byteColumn, y);
    if (entry == nullptr || entry->data == nullptr)
        throwContext(kOutOfBounds, 2);
    if (write)
        entry->dirty = true;
    return entry->byteAddress(byteColumn, y);
}

// Created on first use and then kept. A data type for which no copier is created ends in the same
// exception as a position out of bounds.
PixelCopier& ThreadSafeContextImp::copier()
{
    if (!mCopier)
        mCopier.reset(createPixelCopier(static_cast<std::int32_t>(mDataType), false, nullptr));
    if (!mCopier)
        throwContext(kOutOfBounds, 2);
    return *mCopier;
}

std::uint8_t ThreadSafeContextImp::get1(std::int32_t x, std::int32_t y)
{
    if (!inside(kBits, x, y)) {
        if (mAnswerOutOfBounds)
            return mOutOfBoundsValue.value[0];
        throwContext(kOutOfBounds, 2);
    }
    // The leftmost pixel is the highest bit: x = 10 lies in byte 1, and the shift is 7 - 2 = 5.
    const std::uint8_t byte = *elementAddress(x / 8, y, false);
    return static_cast<std::uint8_t>((byte >> (7 - x % 8)) & 1);
}

std::uint8_t ThreadSafeContextImp::get8(std::int32_t x, std::int32_t y)
{
    if (!inside(kBytes, x, y)) {
        if (mAnswerOutOfBounds)
            return mOutOfBoundsValue.value[0];
        throwContext(kOutOfBounds, 2);
    }
    // x is already a byte column. In an image of 32-bit pixels, x = 9 is the second byte of pixel
    // 2.
    return *elementAddress(x, y, false);
}

namespace {

// Copying the bytes avoids a typed read through a pointer that may not be aligned for T.
template <class T> T loadElement(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

std::uint16_t ThreadSafeContextImp::get16(std::int32_t x, std::int32_t y)
{
    if (!inside(k16, x, y)) {
        if (mAnswerOutOfBounds)
            return mOutOfBoundsValue.get<std::uint16_t>();
        throwContext(kOutOfBounds, 2);
    }
    // x is widened before the multiplication, since the byte column of a wide row can exceed 32
    // bits. The wider elements do the same.
    return loadElement<std::uint16_t>(elementAddress(std::int64_t{x} * 2, y, false));
}

std::uint32_t ThreadSafeContextImp::get32(std::int32_t x, std::int32_t y)
{
    if (!inside(k32, x, y)) {
        if (mAnswerOutOfBounds)
            return mOutOfBoundsValue.get<std::uint32_t>();
        throwContext(kOutOfBounds, 2);
    }
    return loadElement<std::uint32_t>(elementAddress(std::int64_t{x} * 4, y, false));
}

std::uint64_t ThreadSafeContextImp::get64(std::int32_t x, std::int32_t y)
{
    if (!inside(k64, x, y)) {
        if (mAnswerOutOfBounds)
            return mOutOfBoundsValue.get<std::uint64_t>();
        throwContext(kOutOfBounds, 2);
    }
    return loadElement<std::uint64_t>(elementAddress(std::int64_t{x} * 8, y, false));
}

Element128 ThreadSafeContextImp::get128(std::int32_t x, std::int32_t y)
{
    Element128 v{};
    if (!inside(k128, x, y)) {
        if (mAnswerOutOfBounds) {
            std::memcpy(v.data(), mOutOfBoundsValue.value, 16);
            return v;
        }
        throwContext(kOutOfBounds, 2);
    }
    std::memcpy(v.data(), elementAddress(std::int64_t{x} * 16, y, false), 16);
    return v;
}

void ThreadSafeContextImp::put1(std::int32_t x, std::int32_t y, std::uint8_t value)
{
    checkWrite(kBits, x, y);
    unsigned char* p = elementAddress(x / 8, y, true);
    // For x = 10 the mask is 0x80 >> 2 = 0x20, the bit that get1 reads. Any value other than 0
    // sets the pixel, and the other seven bits of the byte are kept.
    const auto mask = static_cast<unsigned char>(0x80u >> (x % 8));
    *p = value != 0 ? static_cast<unsigned char>(*p | mask) : static_cast<unsigned char>(*p & ~mask);
}

void ThreadSafeContextImp::put8(std::int32_t x, std::int32_t y, std::uint8_t value)
{
    checkWrite(kBytes, x, y);
    *elementAddress(x, y, true) = value;
}

void ThreadSafeContextImp::put16(std::int32_t x, std::int32_t y, std::uint16_t value)
{
    checkWrite(k16, x, y);
    std::memcpy(elementAddress(std::int64_t{x} * 2, y, true), &value, 2);
}

void ThreadSafeContextImp::put32(std::int32_t x, std::int32_t y, std::uint32_t value)
{
    checkWrite(k32, x, y);
    std::memcpy(elementAddress(std::int64_t{x} * 4, y, true), &value, 4);
}

void ThreadSafeContextImp::put64(std::int32_t x, std::int32_t y, std::uint64_t value)
{
    checkWrite(k64, x, y);
    std::memcpy(elementAddress(std::int64_t{x} * 8, y, true), &value, 8);
}

void ThreadSafeContextImp::put128(std::int32_t x, std::int32_t y, const Element128& value)
{
    checkWrite(k128, x, y);
    std::memcpy(elementAddress(std::int64_t{x} * 16, y, true), value.data(), 16);
}

// Writes dirty copies back and empties the cache, so the next access loads its tile again. The
// first write-back failure is thrown after all copies have left. Over a static image this does
// nothing, as writes go straight to the buffer.
void ThreadSafeContextImp::flush() { mCache.clear(); }

// Pixel types are grouped by storage width, and one access of that width fetches the pixel. Bounds
// handling is that of the element call.
PixelValue ThreadSafeContextImp::getPixelValue(std::int32_t x, std::int32_t y)
{
    PixelValue result(mPixelType);
    // Narrow pixels fill only the first bytes; zeroing makes the rest well defined. A type not
    // listed below returns all zeros without touching the image.
    std::memset(result.value, 0, sizeof result.value);
    switch (mPixelType) {
    case 0:
    case 6: result.value[0] = get1(x, y); break;
    case 1:
    case 7:
    case 8: result.value[0] = get8(x, y); break;
    case 2:
    case 11:
    case 12: result.set(get16(x, y)); break;
    case 3:
    case 9:
    case 10:
    case 13: result.set(get32(x, y)); break;
    case 4: result.set(get64(x, y)); break;
    case 5: {
        const Element128 v = get128(x, y);
        std::memcpy(result.value, v.data(), 16);
        break;
    }
    default: break;
    }
    return result;
}

// Groups the types as getPixelValue does. A type not listed writes nothing and is not checked for
// bounds or write access either.
void ThreadSafeContextImp::putPixelValue(std::int32_t x, std::int32_t y, PixelValue value)
{
    switch (mPixelType) {
    case 0:
    case 6: put1(x, y, value.value[0]); break;
    case 1:
    case 7:
    case 8: put8(x, y, value.value[0]); break;
    case 2:
    case 11:
    case 12: put16(x, y, value.get<std::uint16_t>()); break;
    case 3:
    case 9:
    case 10:
    case 13: put32(x, y, value.get<std::uint32_t>()); break;
    case 4: put64(x, y, value.get<std::uint64_t>()); break;
    case 5: {
        Element128 v{};
        std::memcpy(v.data(), value.value, 16);
        put128(x, y, v);
        break;
    }
    default: break;
    }
}

// Splits a run of pixels at tile borders and calls op once per piece with the tile's row memory,
// the first pixel within it, the pixels already handled and the length of the piece. With tiles
// 128 wide, column 100 and count 200 give pieces of 28, 128 and 44 pixels from tile columns 0, 1
// and 2. A static buffer is one piece that starts at column.
template <class Op>
void ThreadSafeContextImp::forEachTileOfRun(std::int32_t row, std::int32_t column, std::int32_t count, bool write,
                                            Op op)
{
    if (count <= 0)
        return;
    const Size tile = mImage->tileSize();
    const std::int32_t tw = std::max(tile.width, 1);
    const std::int32_t th = std::max(tile.height, 1);
    const std::int32_t r = mIsStatic ? 0 : row / th;
    const std::int32_t c0 = mIsStatic ? 0 : column / tw;
    const std::int32_t c1 = mIsStatic ? 0 : static_cast<std::int32_t>((std::int64_t{column} + count - 1) / tw);
    std::int32_t start = mIsStatic ? column : column - c0 * tw;
    std::int32_t segment = mIsStatic ? count : std::min(count, tw - start);
    std::int32_t done = 0;
    for (std::int32_t c = c0; c <= c1; ++c) {
        // Fetched piece by piece, since with a small cache obtaining one tile may drop the one
        // before it.
        TileCacheEntry* entry = mIsStatic ? mCache.entryAt(0, row) : mCache.obtain(TileIndex(r, c));
        if (entry != nullptr) {
            if (write)
                entry->dirty = true;
            if (entry->data != nullptr)
                op(entry->rowAt(row), start, done, segment);
        }
        // Advances even when the tile had no memory to offer, so later pieces keep their place in
        // the run.
        done += segment;
        segment = std::min(count - done, tw);
        start = 0;
    }
}

// A run that is not wholly inside the region is never read in part. With columns 0 to 99, a read
// of 20 pixels from column 90 either throws or gets the substitute value in all 20. destination
// must hold count pixels.
void ThreadSafeContextImp::readRow(std::int32_t row, std::int32_t column, std::int32_t count, void* destination)
{
    PixelCopier& pixels = copier();
    const std::int64_t last = std::int64_t{column} + count - 1;
    const bool in = count > 0 && row >= mRegion.y0 && row <= mRegion.y1 && column >= mRegion.x0 && last <= mRegion.x1;
    if (in) {
        // Filled first, so pixels of a tile that yields no memory still have a defined value.
        pixels.fill(destination, 0, mOutOfBoundsValue, count);
        forEachTileOfRun(row, column, count, false,
                         [&](unsigned char* tileRow, std::int32_t start, std::int32_t done, std::int32_t segment) {
                             pixels.copy(destination, done, tileRow, start, segment);
                         });
        return;
    }
    if (mAnswerOutOfBounds) {
        pixels.fill(destination, 0, mOutOfBoundsValue, count);
        return;
    }
    throwContext(kOutOfBounds, 2);
}

// Unlike readRow, this clips a run that sticks out when out-of-bounds access is tolerated, and
// writes the part inside. A row outside the region is then skipped silently.
void ThreadSafeContextImp::writeRow(std::int32_t row, std::int32_t column, std::int32_t count, const void* source)
{
    requireWritable();
    PixelCopier& pixels = copier();
    const std::int64_t last = std::int64_t{column} + count - 1;
    std::int32_t start = column;
    std::int32_t n = count;
    std::int32_t from = 0;
    const bool in = count > 0 && row >= mRegion.y0 && row <= mRegion.y1 && column >= mRegion.x0 && last <= mRegion.x1;
    if (!in) {
        if (!mAnswerOutOfBounds)
            throwContext(kOutOfBounds, 2);
        if (row < mRegion.y0 || row > mRegion.y1)
            return;
        start = std::max(column, mRegion.x0);
        const std::int64_t end = std::min<std::int64_t>(last, mRegion.x1);
        if (end - start + 1 <= 0)
            return;
        n = static_cast<std::int32_t>(end - start + 1);
        // Pixels cut off on the left are skipped in the source as well. With a region from column
        // 0 to 99, column -5 and count 20 give start 0, n 15 and from 5.
        from = start - column;
    }
    forEachTileOfRun(row, start, n, true,
                     [&](unsigned char* tileRow, std::int32_t at, std::int32_t done, std::int32_t segment) {
                         pixels.copy(tileRow, at, source, from + done, segment);
                     });
}

// Needs the whole run inside the region: it throws otherwise, even when out-of-bounds reads are
// answered, and does no clipping.
void ThreadSafeContextImp::fillRow(std::int32_t row, std::int32_t column, std::int32_t count, PixelValue value)
{
    requireWritable();
    PixelCopier& pixels = copier();
    const std::int64_t last = std::int64_t{column} + count - 1;
    const bool in = count > 0 && row >= mRegion.y0 && row <= mRegion.y1 && column >= mRegion.x0 && last <= mRegion.x1;
    if (!in)
        throwContext(kOutOfBounds, 2);
    forEachTileOfRun(row, column, count, true,
                     [&](unsigned char* tileRow, std::int32_t at, std::int32_t, std::int32_t segment) {
                         pixels.fill(tileRow, at, value, segment);
                     });
}

// Hands out a private copy of one tile, which stays valid until releaseTile or releaseTileWritten.
// One tile can be held at a time. A static image returns its own buffer, with no lock and nothing
// to release.
bool ThreadSafeContextImp::allocateTile(std::int32_t tileRow, std::int32_t tileColumn, void** data)
{
    if (mIsStatic) {
        *data = mStaticBuffer;
        return true;
    }
    if (mTileBuffer)
        throwContext(kTileAllocated, 0);
    int rows = 0;
    int columns = 0;
    mImage->tileCount(rows, columns);
    if (tileRow < 0 || tileColumn < 0 || tileRow >= rows || tileColumn >= columns)
        throwContext(kOutOfBounds, 2);
    auto buffer = std::make_unique<DataBuffer>(mTiledImage->tileBytes());
    const TileIndex index(tileRow, tileColumn);
    if (mWritable)
        flush();
    TileRecord* record = mTiledImage->lockTileForRead(index);
    bool loaded = false;
    try {
        loaded = record->loadInto(*buffer);
        // A blank tile has no stored pixels; the copy is filled with the substitute value, over
        // the full tile size.
        if (!loaded) {
            const Size tile = mImage->tileSize();
            copier().fill(buffer->data(), 0, mOutOfBoundsValue, tile.width * tile.height);
        }
    } catch (...) {
        mTiledImage->unlockTileRead(record);
        throw;
    }
    // The members are set only after loading has succeeded, so a failed call leaves no tile
    // allocated. The read lock is deliberately kept; record is remembered in order to give it
    // back.
    mAllocatedIndex = index;
    mAllocatedRecord = record;
    mTileBuffer = std::move(buffer);
    *data = mTileBuffer->data();
    return true;
}

// Gives the tile up without writing: changes made in the buffer are lost. Harmless when no tile is
// held, which the destructor relies on.
void ThreadSafeContextImp::releaseTile()
{
    if (!mTileBuffer)
        return;
    if (mTiledImage != nullptr && mAllocatedRecord != nullptr)
        mTiledImage->unlockTileRead(mAllocatedRecord);
    mTileBuffer.reset();
    mAllocatedRecord = nullptr;
}

// Writes the held buffer to the image as the whole tile. Without a held tile, as with a static
// image, there is nothing to do and the answer is true.
bool ThreadSafeContextImp::releaseTileWritten()
{
    if (!mTileBuffer)
        return true;
    // Checked before anything is given up: in a read-only context the tile stays held, and
    // releaseTile can still free it.
    requireWritable();
    // The read lock has to go before the write lock on the same tile is requested.
    mTiledImage->unlockTileRead(mAllocatedRecord);
    mAllocatedRecord = nullptr;
    // The buffer leaves the member first, so if locking or writing throws, the context no longer
    // counts the tile as held and its memory is still freed.
    std::unique_ptr<DataBuffer> buffer = std::move(mTileBuffer);
    TileRecord* record = mTiledImage->lockTileForWrite(mAllocatedIndex);
    try {
        mTiledImage->tileWrittenAt(mAllocatedIndex, buffer->data());
    } catch (...) {
        mTiledImage->unlockTileWrite(record);
        throw;
    }
    mTiledImage->unlockTileWrite(record);
    return true;
}

bool ThreadSafeContextImp::tileHasData(std::int32_t tileRow, std::int32_t tileColumn)
{
    // The buffer of a static image is one tile that always holds pixels.
    if (mIsStatic)
        return true;
    int rows = 0;
    int columns = 0;
    mImage->tileCount(rows, columns);
    if (tileRow < 0 || tileColumn < 0 || tileRow >= rows || tileColumn >= columns)
        throwContext(kOutOfBounds, 2);
    // Only the image's own record is asked. Pixels that exist so far only in a dirty copy of this
    // context's cache do not count until they are written back.
    TileRecord* record = mTiledImage->lockTileForRead(TileIndex(tileRow, tileColumn));
    const bool has = !record->isBlank();
    mTiledImage->unlockTileRead(record);
    return has;
}

} // namespace Ivra
