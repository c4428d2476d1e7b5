#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/common/gif/GifLayout.h"

// The LZW decoder of one GIF image: variable-length codes packed least significant bit first in
// data sub-blocks, clear and end codes, code size growing to at most 12 bits. Rows are palette
// indices, one byte per pixel. A string may run on from one row into the next; the decoder keeps
// it between rows.
class GifDecoder {
public:
    // Both are borrowed and must outlive the decoder. The image comes from readGifLayout.
    GifDecoder(const GifImage& image, Ivra::ByteSource& source);

    // Back to the image's first data sub-block with fresh tables. An interlaced image is decoded
    // whole here into an image buffer, its rows put in display order.
    void restart();
    // Delivers width indices for display row `row`: from the image buffer of an interlaced image
    // (nothing for a row at or past the height), else the next row of the data, whatever `row`
    // says. Answers false when the end code came before the row was full. Pixels the data do not
    // reach (an early end code, data that stop) are 0xFF. Throws FormatCodecException "Corrupt
    // image file" (8) for a code the table does not hold yet.
    bool readRow(std::int32_t row, unsigned char* dst);
    // Frees the image buffer of an interlaced image.
    void releaseImage();

    // The data ended (no more sub-blocks, or the file) before the image was complete.
    bool dataEnded() const { return mDataEnded; }
    // The end code was met.
    bool endCodeSeen() const { return mEndCode; }
    // Some pixel delivered since restart had no data (0xFF in its place).
    bool cutShort() const { return mCutShort; }

private:
    static constexpr int kTableSize = 4096;

    void resetState();
    bool decodeRow(unsigned char* dst);
    void push(int c);
    int nextCode();
    void resetTable();

    const GifImage& mImage; // borrowed
    Ivra::ByteInput mInput;
    int mClear;
    int mEnd;
    int mCodeSize = 0;
    int mNext = 0; // next free table entry
    int mLimit = 0; // the code size grows when mNext reaches it
    int mPrevious = -1;
    int mFirst = 0; // first character of the previous string

    std::vector<std::uint16_t> mPrefix;
    std::vector<std::uint8_t> mSuffix;
    std::vector<std::uint8_t> mStack; // characters of the current string, last first
    int mTop = 0;

    // Bits of the current sub-block not yet taken.
    std::uint32_t mBits = 0;
    int mBitCount = 0;
    int mBlockLeft = 0;
    bool mDataEnded = false;
    bool mEndCode = false;
    bool mCutShort = false;

    std::vector<unsigned char> mPicture; // interlaced image, width × height
    bool mPictureFilled = false;
};
