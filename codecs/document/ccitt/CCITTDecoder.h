#pragma once
// The fax decoder shared by the TIFF, CALS, IG4 and ArcInfo grid codecs: bilevel rows coded with
// modified Huffman runs (ITU-T T.4 one-dimensional, with or without end-of-line codes),
// two-dimensional T.4 or T.6 (Group 4).
//
// Decoding one strip of N rows of width W:
//
//     std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
//     if (!decoder || !decoder->setup(mode, bitOrder, option, W))
//         ... width 0, too wide for the allocation cap, or no memory
//     const std::size_t rowBytes = (W + 7) / 8;
//     std::vector<unsigned char> rows(N * rowBytes);      // the decoder never allocates rows
//     bool whole = decoder->decodeBlock(strip, stripBytes, rows.data(), rows.size());
//
// or, over an open stream, decoder->begin(&stream) once and then decodeRow(row, rowBytes) for
// each row (or decodeRow(rows, N * rowBytes) for all of them): the bit position and the reference
// row carry over from call to call.
//
// mode:     0 one-dimensional without end-of-line codes (TIFF compression 2 and 32771),
//           1 one-dimensional with end-of-line codes (T.4, TIFF compression 3 without 2-D),
//           2 two-dimensional T.4 (end-of-line code and tag bit before every row),
//           3 Group 4 (TIFF compression 4). Any other value decodes as mode 0.
// bitOrder: 0 the first coded bit of a byte is its least significant (TIFF FillOrder 2),
//           any other value the most significant (FillOrder 1).
// option:   mode 0 only: 0x10 each row starts on a byte boundary (TIFF compression 2),
//           0x100 (without 0x10) each row starts on a 16-bit boundary counted from the first byte
//           after begin (compression 32771). Other bits are ignored.
//
// Rows come out 1 bit per pixel, the first pixel in the most significant bit of the first byte,
// 0 white and 1 black, each row exactly (W + 7) / 8 bytes; pad bits after the last pixel keep
// what the buffer held. Only whole rows are decoded: byteCount / rowBytes of them.
//
// Answers and errors:
// - decodeRow and decodeBlock answer false when the data ended (the row being decoded is
//   completed in white) or when a Group 4 end-of-block code was met (that row is filled from
//   what was decoded); rows after it in the same call are left untouched, so callers that need
//   them defined clear the buffer first. rowsDecoded() tells how many rows were written.
// - A code that matches no code word, a non-zero field after a two-dimensional end-of-line code,
//   a vertical code that goes back past the current position, or a row with more changes than
//   its width allows throws Ivra::IVRAException "Bad code word in <table> at scanline (x <pos>)"
//   with table WhiteTable, BlackTable, MainTable or EOL. Rows written before stay in the buffer;
//   begin must be called again before further decoding.
// - Rows whose runs add up to less or more than the width are completed in white or cut at the
//   width, silently (as fax receivers do).

#include <cstddef>
#include <cstdint>

#include "codecs/framework/streams/DataStreamInterface.h"

class CCITTDecoder {
public:
    virtual ~CCITTDecoder() = default;
    // Stores the geometry and sizes the run storage. False (and no decoding until a successful
    // setup) for width 0 or a width whose run storage exceeds the allocation cap.
    virtual bool setup(std::uint32_t mode, std::uint32_t bitOrder, std::uint32_t option, std::uint32_t width) = 0;
    // begin over the block, then decodeRow(buffer, byteCount). The block is not copied and need
    // only live for the call.
    virtual bool decodeBlock(const void* data, std::size_t size, unsigned char* buffer, std::size_t byteCount) = 0;
    // Attaches an already open stream (borrowed, not closed) and resets the bit state; the
    // reference row becomes all white.
    virtual void begin(Ivra::DataStreamInterface* stream) = 0;
    virtual bool decodeRow(unsigned char* buffer, std::size_t byteCount) = 0;
    // Rows written since begin.
    virtual std::int32_t rowsDecoded() const = 0;
};

// A new decoder (owned by the caller), or null when memory runs out.
CCITTDecoder* newCCITTDecoder();

// A read-only stream over a block of memory it does not own.
class DecodeBlockStream : public Ivra::DataStreamInterface {
public:
    DecodeBlockStream() = default;
    DecodeBlockStream(const void* data, std::size_t size)
        : mData(static_cast<const unsigned char*>(data)), mSize(data ? size : 0)
    {
    }

    // Copies min(count, bytes left); bytesRead 0 when closed, at the end, for a negative count,
    // a null buffer or no data.
    void read(int count, void* buffer, int& bytesRead) override;
    bool write(int, const void*) override { return false; }
    // Only reading (mode 1), and only on a closed stream; starts at the first byte.
    bool open(int mode) override;
    bool rewind() override;
    bool close() override
    {
        mOpen = false;
        return true;
    }

    // The decoder's byte supply: the next byte, false at the end or when closed.
    bool nextByte(unsigned char& byte) noexcept
    {
        if (!mOpen || mPosition >= mSize)
            return false;
        byte = mData[mPosition++];
        return true;
    }

private:
    const unsigned char* mData = nullptr; // borrowed
    std::size_t mSize = 0;
    std::size_t mPosition = 0;
    bool mOpen = false;
};
