#pragma once

#include <cstdint>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/framework/kit/RowBlockReader.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/rows/PackedRgbRows.h"

// Rows of an uncompressed frame over any region. Image row 0 is the last stored row, so a
// bottom-up file comes top row first. Rows are read in blocks (RowBlockReader): iterators of one
// frame can be interleaved. A read that comes up short throws "Corrupt image file".
class BmpRowIteratorUC : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    ~BmpRowIteratorUC() override = default;

protected:
    // The source is borrowed from the frame, which outlives its iterators.
    BmpRowIteratorUC(Ivra::ByteSource& source, const BmpLayout& layout);

    void onBegin() override;
    void decodeRow(std::int32_t row, unsigned char* out) override;

    // The offset in a stored row of the byte holding a column, and the bytes that hold c0..c1.
    virtual std::int64_t startByte(std::int32_t c0) const = 0;
    virtual std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const = 0;
    // Turns the bytes read (at the start of row) into delivered pixels, in place.
    virtual void convert(unsigned char* row) const = 0;

private:
    Ivra::RowBlockReader mRows;
    std::int64_t mRowZero; // file offset of image row 0 (data end - stride)
    std::int64_t mStride;
    std::int64_t mStartByte = 0;
    std::int64_t mBytesToRead = 0;
};

class BmpRowIterator_1_1 : public BmpRowIteratorUC {
public:
    BmpRowIterator_1_1(Ivra::ByteSource& s, const BmpLayout& l) : BmpRowIteratorUC(s, l), mInvert(l.invertedBitonal) {}

protected:
    std::int64_t startByte(std::int32_t c0) const override { return c0 / 8; }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return c1 / 8 - c0 / 8 + 1; }
    void convert(unsigned char* row) const override;

private:
    bool mInvert;
};

// Two-colour files whose colours are not black and white: one palette index byte per pixel.
class BmpRowIterator_1_8 : public BmpRowIteratorUC {
public:
    BmpRowIterator_1_8(Ivra::ByteSource& s, const BmpLayout& l) : BmpRowIteratorUC(s, l) {}

protected:
    std::int64_t startByte(std::int32_t c0) const override { return c0 / 8; }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return c1 / 8 - c0 / 8 + 1; }
    void convert(unsigned char* row) const override;
};

class BmpRowIterator_4_8 : public BmpRowIteratorUC {
public:
    BmpRowIterator_4_8(Ivra::ByteSource& s, const BmpLayout& l);

protected:
    std::int64_t startByte(std::int32_t c0) const override { return c0 / 2; }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return c1 / 2 - c0 / 2 + 1; }
    void convert(unsigned char* row) const override;

private:
    unsigned char mNibbles[16];
};

class BmpRowIterator_8_8 : public BmpRowIteratorUC {
public:
    BmpRowIterator_8_8(Ivra::ByteSource& s, const BmpLayout& l) : BmpRowIteratorUC(s, l) {}

protected:
    std::int64_t startByte(std::int32_t c0) const override { return c0; }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return std::int64_t(c1) - c0 + 1; }
    void convert(unsigned char*) const override {}
};

class BmpRowIterator_16_16 : public BmpRowIteratorUC {
public:
    BmpRowIterator_16_16(Ivra::ByteSource& s, const BmpLayout& l)
        : BmpRowIteratorUC(s, l), mSetTopBit(l.layoutCode == 1)
    {
    }

protected:
    std::int64_t startByte(std::int32_t c0) const override { return 2 * std::int64_t(c0); }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return 2 * (std::int64_t(c1) - c0 + 1); }
    void convert(unsigned char* row) const override;

private:
    bool mSetTopBit;
};

// Rows are also offered as stored, blue, green, red (PackedRgbRowSource).
class BmpRowIterator_24_32 : public BmpRowIteratorUC, public Ivra::PackedRgbRowSource {
public:
    BmpRowIterator_24_32(Ivra::ByteSource& s, const BmpLayout& l) : BmpRowIteratorUC(s, l) {}

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    std::int64_t startByte(std::int32_t c0) const override { return 3 * std::int64_t(c0); }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return 3 * (std::int64_t(c1) - c0 + 1); }
    void convert(unsigned char* row) const override;

private:
    bool mPackedRead = false; // decodeRow runs for readPackedRow
};

// The fourth byte becomes alpha when the layout's alpha is in use (scaled from the mask's bits
// to 0..255), else 255.
class BmpRowIterator_32_32 : public BmpRowIteratorUC {
public:
    BmpRowIterator_32_32(Ivra::ByteSource& s, const BmpLayout& l);

protected:
    std::int64_t startByte(std::int32_t c0) const override { return 4 * std::int64_t(c0); }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override { return 4 * (std::int64_t(c1) - c0 + 1); }
    void convert(unsigned char* row) const override;

private:
    bool mAlpha = false;
    unsigned char mAlphaOf[256] = {}; // fourth byte -> alpha
};

// 16- or 32-bit pixels of any masks (BmpLayout::maskedPixels): red, green, blue and alpha bytes.
// Each field is moved to the top of 16 bits and widened to 8 as ImageMagick widens it (a field
// of 8 bits or fewer in a 16-bit pixel repeats its high byte, 5-bit fields and a 6-bit green
// repeat their top bits first; in a 32-bit pixel only 8-bit fields repeat). Alpha is 255 unless
// the layout's alpha is in use.
class BmpRowIterator_masked : public BmpRowIteratorUC {
public:
    BmpRowIterator_masked(Ivra::ByteSource& s, const BmpLayout& l);

protected:
    std::int64_t startByte(std::int32_t c0) const override { return mPixelBytes * std::int64_t(c0); }
    std::int64_t bytesFor(std::int32_t c0, std::int32_t c1) const override
    {
        return mPixelBytes * (std::int64_t(c1) - c0 + 1);
    }
    void convert(unsigned char* row) const override;

private:
    struct Field {
        std::uint32_t mask = 0;
        int up = 0; // left shift that puts the field's top bit at bit 31
        bool five = false; // repeat the top 3 bits below a 5-bit field
        bool six = false; // repeat the top 2 bits below a 6-bit field
        bool byte = false; // repeat the high byte in the low byte
        std::uint32_t wide(std::uint32_t pixel) const;
    };
    int mPixelBytes;
    bool mAlpha;
    Field mFields[4]; // red, green, blue, alpha
};
