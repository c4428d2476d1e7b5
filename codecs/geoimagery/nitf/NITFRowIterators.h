#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/geoimagery/nitf/NITFJPEG.h"
#include "core/rows/PackedRgbRows.h"

class NITFDataSet;
class NITFImageHeader;
class NITFJ2K;

// Rows of an uncompressed band with 1-bit or 12-bit samples: a region's 1-bit samples packed
// from bit 0 of the row, or its 12-bit samples as host-order 16-bit values.
class NITFRowIteratorUCBits : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    NITFRowIteratorUCBits(NITFDataSet& data, int frame, int rows, int columns);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    NITFDataSet& mData; // borrowed
    int mFrame;
    int mBits;
    std::vector<unsigned char> mPacked;
};

// Whole rows of a blocked, compressed image, decoded a block row at a time: vector-quantised
// bands, JPEG bands, or the 32-bit red, green, blue, 255 pixels of a JPEG composite frame
// (also offered as decoded, three bytes a pixel: PackedRgbRowSource). Each block row is decoded
// once for the NPPBV rows it holds; a missing or unreadable block leaves its part of the rows
// zero.
class NITFBlockRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface>, public Ivra::PackedRgbRowSource {
public:
    enum Kind { kVQ, kJPEGBand, kJPEGComposite };
    // Throws "This frame can't be opened." for a frame without image, and "Out of memory" when
    // a block row would exceed the allocation cap.
    NITFBlockRowIterator(NITFDataSet& data, int frame, int rows, int columns, Kind kind);

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    void onBegin() override { mBlockRow = -1; }
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    // JPEG blocks whose decoders take less memory than the decoded blocks are read a line at a
    // time from NBPR open streams; other blocks are decoded whole, a block row at a time.
    void openLines(int blockRow);
    void decodeLines(std::int32_t sourceRow, unsigned char* out);
    // n decoded pixels (mPixelBytes each) into out as delivered: as they are for a band or a
    // packed read, widened to red, green, blue, 255 otherwise.
    void deliver(const unsigned char* from, int n, unsigned char* out) const;

    NITFDataSet& mData; // borrowed
    const NITFImageHeader& mImage;
    int mFrame;
    Kind mKind;
    int mPixelBytes; // of the decoded blocks: 1, or 3 for the composite
    bool mByLines = false;
    bool mPackedRead = false; // decodeRow runs for readPackedRow
    int mBlockRow = -1;
    std::int32_t mNextRow = 0; // frame row the open streams deliver next
    std::vector<unsigned char> mBlocks; // NBPR decoded blocks of the current block row
    std::vector<nitfread::JPEGFrameBlockLines> mLines; // NBPR open blocks of the current block row
    std::vector<unsigned char> mLine; // one line of one block
};

// Rows of a JPEG 2000 image through the frame's view: a band's 8-bit samples, or the
// composite frame's red, green, blue, 255 pixels (converted from Y, Cb, Cr for a YCbCr601
// image). A region is decoded as the view of exactly that window.
class NITFRowIteratorJ2K : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    NITFRowIteratorJ2K(NITFDataSet& data, NITFJ2K& j2k, int frame, int rows, int columns);
    ~NITFRowIteratorJ2K() override;

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    void setView();

    NITFJ2K& mJ2K; // borrowed from the frame
    std::vector<std::uint32_t> mBands;
    bool mYCbCr = false; // the composite's bands are Y, Cb, Cr
    std::int32_t mNextRow = 0; // frame row the view delivers next
};
