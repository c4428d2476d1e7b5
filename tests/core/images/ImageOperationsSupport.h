/*
 * Builds the pictures, row sources and reference results that image tests compare library output
 * against. A Picture holds the pixels, PictureRows serves them row by row to the library, and
 * drain pulls a provider's rows back into a Picture that samePixels can compare. The oriented
 * helpers work out by plain pixel lookup what a mirrored or transposed read gives. SessionTest
 * wraps a test in its own session, which is destroyed before its folder is removed.
 */
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/models/BitonalModel.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/rows/RowProviderInterface.h"

namespace ImageOps {

// A session over a private swap folder for each test.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ivra::destroySession();
        // mkdtemp overwrites the six X characters in place, so the name has to be a writable array
        // and not a string literal.
        char name[] = "/tmp/ivra-images-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        session = Ivra::createSession(Ivra::FileSpecifier::fromPath(folder.c_str()), 0);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        Ivra::destroySession();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    Ivra::IVRASession* session = nullptr;
};

// A model of each data type: bitonal, 8-bit gray, 16-bit gray, 32-bit RGBA, 64-bit RGB, float RGB.
inline std::unique_ptr<Ivra::DataModel> modelOfDataType(int dataType)
{
    switch (dataType) {
    case 0: return std::make_unique<Ivra::BitonalModel>();
    case 1: return std::make_unique<Ivra::RgbGrayModel>();
    case 2: return std::make_unique<Ivra::RgbGrayModel16i>();
    case 3: return std::make_unique<Ivra::RgbModel>();
    case 4: return std::make_unique<Ivra::RgbModel16i>(64);
    default: return std::make_unique<Ivra::RgbModel32f>();
    }
}

// The code must be 0 to 5, as numbered in modelOfDataType, because it indexes the table directly.
inline int bitsOf(int dataType)
{
    static const int bits[6] = {1, 8, 16, 32, 64, 128};
    return bits[dataType];
}

// A plain picture: rows of packed pixels (1-bit data most significant bit first), one row after
// another at rowBytes (a multiple of 8, as rows travel in the library).
struct Picture {
    int width = 0;
    int height = 0;
    int bits = 8;
    std::int64_t rowBytes = 0;
    std::vector<unsigned char> bytes;

    Picture() = default;
    Picture(int w, int h, int b) : width(w), height(h), bits(b)
    {
        // Turns the depth back into the type code that bitsOf maps from: 32 gives 3 and 64 gives
        // 4, and a depth not listed falls through to 5.
        rowBytes = Ivra::DataModel::rowBytes(w, b == 1 ? 0 : b == 8 ? 1 : b == 16 ? 2 : b == 32 ? 3 : b == 64 ? 4 : 5);
        bytes.assign(static_cast<std::size_t>(rowBytes * h), 0);
    }
    unsigned char* row(int y) { return bytes.data() + rowBytes * y; }
    const unsigned char* row(int y) const { return bytes.data() + rowBytes * y; }
    // Pixel bytes as a vector (1-bit: one byte 0 or 1).
    std::vector<unsigned char> pixel(int x, int y) const
    {
        // Bit 7 of a byte is its leftmost pixel: x = 10 lies in byte 1 and is shifted down by 7 -
        // 2 = 5.
        if (bits == 1)
            return {static_cast<unsigned char>((row(y)[x / 8] >> (7 - x % 8)) & 1)};
        const int n = bits / 8;
        const unsigned char* p = row(y) + std::int64_t{x} * n;
        return std::vector<unsigned char>(p, p + n);
    }
    void setPixel(int x, int y, const std::vector<unsigned char>& v)
    {
        // v needs one byte here, where any nonzero value sets the bit, and bits / 8 bytes for the
        // deeper formats. The other seven pixels in the byte keep their values.
        if (bits == 1) {
            unsigned char& b = row(y)[x / 8];
            const auto mask = static_cast<unsigned char>(0x80u >> (x % 8));
            b = v[0] ? static_cast<unsigned char>(b | mask) : static_cast<unsigned char>(b & ~mask);
            return;
        }
        std::memcpy(row(y) + std::int64_t{x} * (bits / 8), v.data(), bits / 8);
    }
    static Picture random(int w, int h, int b, std::uint32_t seed)
    {
        Picture p(w, h, b);
        // The standard fixes the output of mt19937, so a seed gives the same picture on every
        // platform. Padding bytes get random values too, which is why comparisons go by pixel.
        std::mt19937 gen(seed);
        for (auto& c : p.bytes)
            c = static_cast<unsigned char>(gen());
        return p;
    }
};

// Rows of a picture under a model (cloned), delivered top to bottom.
class PictureRows : public Ivra::RowProviderInterface {
public:
    // Copies the picture and clones the model, so both arguments may be temporaries. The counter
    // behind deletions must outlive the provider, since the destructor increments it.
    PictureRows(const Picture& picture, const Ivra::DataModel& model, int* deletions = nullptr)
        : mPicture(picture), mModel(model.clone()), mDeletions(deletions)
    {
    }
    ~PictureRows() override
    {
        if (mDeletions)
            ++*mDeletions;
    }
    void getNextRow(Ivra::DataBuffer& row) override
    {
        if (mNext >= mPicture.height)
            return;
        lastBuffer = row.data();
        std::memcpy(row.data(), mPicture.row(mNext), static_cast<std::size_t>(mPicture.rowBytes));
        ++mNext;
    }
    std::int32_t getRowsRemaining() override { return mPicture.height - mNext; }
    Ivra::Size getSize() override { return Ivra::Size(mPicture.width, mPicture.height); }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return mPicture.rowBytes; }

    unsigned char* lastBuffer = nullptr;

private:
    Picture mPicture;
    std::unique_ptr<Ivra::DataModel> mModel;
    int* mDeletions;
    int mNext = 0;
};

// Every row of a provider, deleting it.
inline Picture drain(Ivra::RowProviderInterface* provider, int bits)
{
    // Takes ownership at once, so the provider is deleted on every way out.
    std::unique_ptr<Ivra::RowProviderInterface> rows(provider);
    const Ivra::Size size = rows->getSize();
    Picture out(size.width, size.height, bits);
    Ivra::DataBuffer row(rows->getRowBytes());
    for (int y = 0; y < size.height; ++y) {
        EXPECT_EQ(rows->getRowsRemaining(), size.height - y);
        // Cleared before each row so that bytes the provider fails to write show up as zeros and
        // not as the previous row's pixels.
        std::memset(row.data(), 0, static_cast<std::size_t>(row.size()));
        rows->getNextRow(row);
        std::memcpy(out.row(y), row.data(), static_cast<std::size_t>(std::min<std::int64_t>(out.rowBytes, row.size())));
    }
    return out;
}

// Pixel-wise equality of the first width pixels of every row (padding bits ignored).
inline ::testing::AssertionResult samePixels(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
               << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
    return ::testing::AssertionSuccess();
}

// The source pixel that reading order k puts at output (j, i) of a region of picture p.
inline std::vector<unsigned char> orientedPixel(const Picture& p, int x0, int y0, int w, int h, int order, int j, int i)
{
    // Bit 0 of the order mirrors x, bit 1 mirrors y, and orders from 4 up swap the roles of i and
    // j. Order 1 on a region with x0 = 10 and w = 4 starts at x1 = 13 and walks left.
    const int x1 = x0 + w - 1;
    const int y1 = y0 + h - 1;
    switch (order) {
    case 0: return p.pixel(x0 + j, y0 + i);
    case 1: return p.pixel(x1 - j, y0 + i);
    case 2: return p.pixel(x0 + j, y1 - i);
    case 3: return p.pixel(x1 - j, y1 - i);
    case 4: return p.pixel(x0 + i, y0 + j);
    case 5: return p.pixel(x1 - i, y0 + j);
    case 6: return p.pixel(x0 + i, y1 - j);
    default: return p.pixel(x1 - i, y1 - j);
    }
}

// Orders 4 to 7 give a picture h wide and w tall, so a 90 x 40 region becomes 40 x 90. The region
// must lie inside p.
inline Picture orientedReference(const Picture& p, int x0, int y0, int w, int h, int order)
{
    const bool columns = order >= 4;
    Picture out(columns ? h : w, columns ? w : h, p.bits);
    for (int i = 0; i < out.height; ++i)
        for (int j = 0; j < out.width; ++j)
            out.setPixel(j, i, orientedPixel(p, x0, y0, w, h, order, j, i));
    return out;
}

} // namespace ImageOps
