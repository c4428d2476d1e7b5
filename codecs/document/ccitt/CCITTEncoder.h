#pragma once
// The fax encoder (the CALS writer's, and the tests' source of code streams): rows of 1-bit
// pixels into one-dimensional T.4 (modified Huffman with end-of-line codes), two-dimensional T.4
// (K = 2: rows alternate one- and two-dimensional coding, starting one-dimensional) or Group 4,
// in a caller's memory buffer.
//
// Input rows: 1 bit per pixel, the first pixel in the most significant bit of the first byte,
// 1 black and 0 white, each row (width + 7) / 8 bytes; pad bits after the last pixel are
// ignored.
//
//     std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
//     encoder->setup(3, 1, 0, width);                  // Group 4, most significant bit first
//     encoder->begin(buffer, capacity);
//     for each row: if (!encoder->encodeRow(row, rowBytes, produced)) fail;  // produced bytes
//                   are at buffer + (bytes stored since the last restart) - produced;
//                   write them out and restart() when the buffer fills
//     if (encoder->finish(produced) < 0) fail;
//
// mode:     2 two-dimensional T.4, 3 Group 4, any other value one-dimensional T.4.
// bitOrder: 1 the first coded bit in the most significant bit of each byte, any other value in
//           the least significant bit.
// option:   0x1 every end-of-line code ends on a byte boundary (fill bits before it);
//           0x10 every one-dimensional row ends on a byte boundary; 0x100 on a 16-bit boundary
//           counted from begin; 0x1000 no end-of-line codes (one-dimensional rows only).
//
// A buffer too small for the coded data is the one failure: nothing more is stored, encodeRow
// and encodeAll answer false and finish -1 until the next begin.

#include <cstddef>
#include <cstdint>

class CCITTEncoder {
public:
    virtual ~CCITTEncoder() = default;
    // False for width 0 or a reference row beyond the allocation cap; the encoder then codes
    // nothing until a successful setup.
    virtual bool setup(std::uint32_t mode, std::uint32_t bitOrder, std::uint32_t option, std::uint32_t width) = 0;
    // begin, every whole row of the block, finish; produced = all bytes stored.
    virtual bool encodeAll(const unsigned char* rows, std::size_t byteCount, unsigned char* buffer,
                           std::size_t capacity, std::size_t& produced) = 0;
    // Output into buffer (borrowed, capacity bytes); the coding state starts afresh (reference
    // row white, the two-dimensional counter at its start).
    virtual void begin(unsigned char* buffer, std::size_t capacity) = 0;
    // After the caller took the stored bytes: storing starts again at the buffer's start.
    virtual void restart() = 0;
    // Codes byteCount / rowBytes rows. produced: the whole bytes this call stored (the last bits
    // of a row wait for the next call or finish).
    virtual bool encodeRow(const unsigned char* rows, std::size_t byteCount, std::size_t& produced) = 0;
    // Group 4 adds the end-of-block code; the last byte is padded with zero bits. Answers the
    // bytes this call stored (also in produced), -1 after an overflow.
    virtual std::int64_t finish(std::size_t& produced) = 0;
    // Bytes stored since the last begin or restart.
    virtual std::size_t bytesStored() const = 0;
};

// A new encoder (owned by the caller), or null when memory runs out.
CCITTEncoder* newCCITTEncoder();
