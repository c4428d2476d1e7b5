/*
 * Supplies computed pixel data and a way to read a tiled image back directly from its tiles.
 * patternByte derives each byte from its coordinates, so a test can recompute what PatternRows
 * delivered and no copy of the source is needed. readTiles gathers the tiles into a Raster, and
 * placement tells where a source pixel belongs there. SessionFixture must be started before images
 * are used and stopped after them.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/base/StringBuffer.h"
#include "core/images/TiledImage.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"

namespace ImagesTest {

// A fresh session over a private folder for each test.
class SessionFixture {
public:
    // A limit of 0 or less leaves the session's own memory limit in place. The ASSERT checks
    // return from start only, so the calling function goes on after a failure.
    void start(std::int32_t memoryKilobytes = 0)
    {
        Ivra::destroySession();
        char name[] = "/tmp/ivra-images-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        session = Ivra::createSession(Ivra::FileSpecifier(Ivra::AsciiStringBuffer(name), 0), 0);
        ASSERT_NE(session, nullptr);
        if (memoryKilobytes > 0)
            session->setMemoryLimit(memoryKilobytes);
    }
    void stop()
    {
        Ivra::destroySession();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    std::string folder;
    Ivra::IVRASession* session = nullptr;
};

// Byte b of source pixel (row i, column j); bit 0 of it for 1-bit data.
inline unsigned char patternByte(std::int64_t i, std::int64_t j, std::int64_t b)
{
    std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(b) * 0x165667B19E3779F9ull;
    // Only the low byte is returned, so the shifts fold high bits down into it. Unsigned
    // wraparound in the products is well defined, which makes the result repeatable; (0, 0, 0)
    // gives 0.
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<unsigned char>(x);
}

// Returns 0 for 1-bit data, which putPixel, getPixel and PatternRows take as the sign to work on
// bits.
inline int pixelBytes(std::uint32_t dataType)
{
    return dataType == Ivra::DataType::k1Bit ? 0 : static_cast<int>(Ivra::DataModel::bitsOfDataType(dataType) / 8);
}

// Writes pixel j of a row (pixel bytes, or one bit, most significant first).
inline void putPixel(unsigned char* row, std::uint32_t dataType, std::int64_t j, const unsigned char* value)
{
    const int n = pixelBytes(dataType);
    if (n == 0) {
        // Pixel 10 is mask 0x20 of byte 1; the other bits keep their values, so pixels can be
        // written in any order.
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (j % 8));
        if (value[0] & 1)
            row[j / 8] |= mask;
        else
            row[j / 8] &= static_cast<unsigned char>(~mask);
        return;
    }
    std::memcpy(row + j * n, value, static_cast<std::size_t>(n));
}

inline void getPixel(const unsigned char* row, std::uint32_t dataType, std::int64_t j, unsigned char* value)
{
    const int n = pixelBytes(dataType);
    if (n == 0) {
        value[0] = (row[j / 8] & (0x80u >> (j % 8))) ? 1 : 0;
        return;
    }
    std::memcpy(value, row + j * n, static_cast<std::size_t>(n));
}

// Rows of the pattern, w x h, of a model the provider owns.
class PatternRows : public Ivra::RowProviderInterface {
public:
    // Takes ownership of model, so it must come from new and not be shared. seed shifts the
    // pattern by rows: row 0 with seed 5 equals row 5 with seed 0.
    PatternRows(Ivra::Size size, Ivra::DataModel* model, std::int64_t seed = 0)
        : mSize(size), mModel(model), mSeed(seed), mRemaining(size.height)
    {
    }
    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t i = mSize.height - mRemaining;
        const std::uint32_t type = mModel->dataType();
        const int n = pixelBytes(type);
        std::memset(row.data(), 0, static_cast<std::size_t>(getRowBytes()));
        unsigned char value[16];
        for (std::int64_t j = 0; j < mSize.width; ++j) {
            for (int b = 0; b < (n ? n : 1); ++b)
                value[b] = patternByte(i + mSeed, j, b);
            putPixel(row.data(), type, j, value);
        }
        --mRemaining;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Ivra::Size getSize() override { return mSize; }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return Ivra::DataModel::rowBytes(mSize.width, mModel->dataType()); }
    int rowsTaken() const { return mSize.height - mRemaining; }

private:
    Ivra::Size mSize;
    std::unique_ptr<Ivra::DataModel> mModel;
    std::int64_t mSeed;
    std::int32_t mRemaining;
};

// The whole image read straight from its tiles, one packed row of rowBytes per image row.
struct Raster {
    std::int64_t rowBytes = 0;
    std::vector<unsigned char> bytes;
    const unsigned char* row(std::int64_t y) const { return bytes.data() + y * rowBytes; }
};

inline Raster readTiles(Ivra::TiledImage& image)
{
    const Ivra::Size size = image.size();
    const std::uint32_t type = image.dataModel()->dataType();
    // The width serves as the edge in both directions, so tiles are taken to be square.
    const std::int32_t T = image.tileSize().width;
    Raster r;
    r.rowBytes = Ivra::DataModel::rowBytes(size.width, type);
    r.bytes.assign(static_cast<std::size_t>(r.rowBytes * size.height), 0);
    int rows = 0, columns = 0;
    image.tileCount(rows, columns);
    Ivra::DataBuffer tile(image.tileBytes());
    unsigned char value[16];
    for (int tr = 0; tr < rows; ++tr)
        for (int tc = 0; tc < columns; ++tc) {
            Ivra::TileRecord* record = image.lockTileForRead(Ivra::TileIndex(tr, tc));
            // A false result means the tile has no pixels of its own to load; the buffer is then
            // filled with the clear colour.
            if (!record->loadInto(tile))
                image.fillClear(tile.data(), image.tileBytes());
            // Each lock is paired with this unlock; the pixels are already in the local buffer, so
            // the lock isn't held while copying.
            image.unlockTileRead(record);
            for (std::int64_t y = std::int64_t{tr} * T;
                 y < std::min<std::int64_t>(size.height, std::int64_t{tr + 1} * T); ++y)
                for (std::int64_t x = std::int64_t{tc} * T;
                     x < std::min<std::int64_t>(size.width, std::int64_t{tc + 1} * T); ++x) {
                    // With T = 64, x = 70 is column 6 of tile column 1. Edge tiles can reach past
                    // the image, hence the minimum in both loops.
                    getPixel(tile.data() + (y % T) * image.tileRowBytes(), type, x % T, value);
                    putPixel(r.bytes.data() + y * r.rowBytes, type, x, value);
                }
        }
    return r;
}

// Where source pixel j of source row i lands for an orientation (image column, image row);
// w x h is the source size.
inline void placement(int orientation, std::int64_t w, std::int64_t h, std::int64_t i, std::int64_t j,
                      std::int64_t& column, std::int64_t& row)
{
    // Orientations from 4 up turn the w x h source into an area h wide and w tall. For w = 4, h =
    // 3 and orientation 5, pixel i = 0, j = 1 lands at column 2, row 1.
    switch (orientation) {
    case 0:
        column = j;
        row = i;
        break;
    case 1:
        column = w - 1 - j;
        row = i;
        break;
    case 2:
        column = j;
        row = h - 1 - i;
        break;
    case 3:
        column = w - 1 - j;
        row = h - 1 - i;
        break;
    case 4:
        column = i;
        row = j;
        break;
    case 5:
        column = h - 1 - i;
        row = j;
        break;
    case 6:
        column = i;
        row = w - 1 - j;
        break;
    default:
        column = h - 1 - i;
        row = w - 1 - j;
        break;
    }
}

} // namespace ImagesTest
