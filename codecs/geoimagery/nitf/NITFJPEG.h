#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/geoimagery/nitf/NITFImageHeader.h"

class NITFDataSet;

// JPEG-coded blocks of "C3"/"M3" images: one baseline stream per block, found by the scan of
// the segment's data. A stream without tables of its own takes the defaults chosen by COMRAT.
// Results: 0 done, 1 the block is missing, 2 failure (a corrupt stream, a size or component
// count other than the image's).
namespace nitfread {

// The default quantisation table (1 to 5) COMRAT selects, 0 for none.
int defaultJPEGTableOf(const NITFImageHeader& image);
// Natural-order coefficients of default table n (1 to 5), null otherwise.
const std::uint8_t* defaultJPEGTable(int n);

// One block's stream: the samples of one band (NPPBH x NPPBV bytes), or, for band -1, every
// component of a pixel-interleaved stream (NPPBH x NPPBV x NBANDS bytes). storedColour keeps
// the components of a YCbCr stream as stored instead of converting them to RGB.
int decodeJPEGBlock(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
                    unsigned char* out, bool storedColour = false);
// A frame's block: a band frame's NPPBH x NPPBV bytes, or a composite frame's three bytes a
// pixel in the order red, green, blue.
int readJPEGBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out);

// One block's stream decoded a line at a time, as decodeJPEGBlock delivers it: NPPBH bytes of
// one band, or NPPBH x NBANDS bytes of every component for band -1.
class JPEGBlockLines {
public:
    JPEGBlockLines();
    ~JPEGBlockLines();
    JPEGBlockLines(JPEGBlockLines&&) noexcept;
    JPEGBlockLines& operator=(JPEGBlockLines&&) noexcept;

    // 0 open, 1 the block is missing, 2 failure (nothing open then).
    int open(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
             bool storedColour = false);
    bool isOpen() const noexcept { return mState != nullptr; }
    // The next of the block's NPPBV lines; false when none is open or the stream failed (the
    // stream is then closed; a line the stream failed to decode is zero, a last line whose
    // stream ends badly is kept as decoded).
    bool readLine(unsigned char* out);

private:
    struct State;
    std::unique_ptr<State> mState;
    int mLeft = 0;
};

// A frame's block decoded a line at a time, as readJPEGBlock delivers it: a band frame's NPPBH
// bytes, or a composite frame's NPPBH red, green, blue pixels (from one stream, or from three
// band-sequential ones).
class JPEGFrameBlockLines {
public:
    // 0 open, 1 missing (a composite whose streams are partly missing stays open: the missing
    // bands' planes are zero), 2 failure.
    int open(NITFDataSet& data, int frame, int blockColumn, int blockRow);
    bool isOpen() const noexcept
    {
        for (const JPEGBlockLines& p : mParts)
            if (p.isOpen())
                return true;
        return false;
    }
    int lineBytes() const noexcept { return mImage ? mImage->nppbh * (mComposite ? 3 : 1) : 0; }
    bool readLine(unsigned char* out);

private:
    const NITFImageHeader* mImage = nullptr;
    bool mComposite = false, mSequential = false, mInOrder = true, mYCbCr = false;
    int mBands[3] = {0, 1, 2};
    std::vector<JPEGBlockLines> mParts;
    std::vector<unsigned char> mLine;
};

} // namespace nitfread
