#pragma once

#include <cstdint>
#include <vector>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/framework/kit/RowIteratorBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}

// Rows of an RLE8 or RLE4 frame, one byte per pixel, decoded in stored order (bottom row first
// for an ordinary file). Sequential only: the codes are read once from the pixel offset.
// Pixels that no code reaches (skipped by a delta, an early end of line or the end of the
// bitmap) are index 0. Codes that run out before the rows do throw "Corrupt image file".
class BmpRLERowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // The stream is borrowed and must outlive the iterator; it is read only between begin and end.
    BmpRLERowIterator(Ivra::SeekableDataStreamInterface* stream, const BmpLayout& layout);

protected:
    void onBegin() override;
    void advance(std::int32_t) override { decodeNextRow(); }
    void decodeRow(std::int32_t row, unsigned char* out) override;
    void onEnd() override;

private:
    static constexpr int kInputSize = 16384;

    void decodeNextRow();
    // Makes at least n unread bytes available when the data holds them.
    bool ensure(int n);
    void put(std::int32_t x, unsigned v) { mRowBuffer[std::size_t(x)] = mTable[v & 0xFF]; }

    Ivra::SeekableDataStreamInterface* mStream; // borrowed
    std::int32_t mWidth;
    std::int64_t mDataStart;
    std::int64_t mFileSize;
    std::int64_t mDataLeft = 0; // bytes of the file after the input buffer's end
    bool mRle4;
    unsigned char mTable[256];

    std::vector<unsigned char> mInput;
    int mPos = 0;
    int mAvail = 0;
    std::vector<unsigned char> mRowBuffer;
    bool mEndOfBitmap = false;
    std::int64_t mSkipRows = 0; // rows a delta jumped over, still to deliver blank
    std::int32_t mResumeX = 0; // where a delta left the codes in the row it jumped to
};
