/*
 * Turns bilevel rows into CCITT fax data by measuring runs of equal pixels and writing their code
 * words bit by bit into a buffer the caller owns. The order of calls is setup, begin, encodeRow
 * for whole rows, then finish; encodeAll does all but setup in one go. Bits gather in EncoderState
 * and leave through store, whose overflow flag stops all output until the next begin.
 * Two-dimensional modes also keep an earlier row as reference. Bit order is applied last, to
 * finished bytes.
 */
#include "codecs/document/ccitt/CCITTEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/document/ccitt/CCITTCodes.h"
#include "core/base/AllocationCap.h"

namespace {

// Entries 0 to 63 the terminating codes, 64 to 103 the make-up codes of 64 x (entry - 63).
using RunCodes = std::array<CCITT::Code, 104>;

// Joins the three code tables so that putSpan can index by run length alone.
constexpr RunCodes runCodes(const std::array<CCITT::Code, 64>& terminating, const std::array<CCITT::Code, 27>& makeUp)
{
    RunCodes t{};
    for (std::size_t i = 0; i < 64; ++i)
        t[i] = terminating[i];
    for (std::size_t i = 0; i < 27; ++i)
        t[64 + i] = makeUp[i];
    for (std::size_t i = 0; i < 13; ++i)
        t[91 + i] = CCITT::kExtendedMakeUp[i];
    // Evaluated at compile time for the constants below, so a misplaced entry stops the build:
    // entry 65, for example, must carry run 128.
    for (std::size_t i = 0; i < 104; ++i)
        if (t[i].run != (i < 64 ? i : (i - 63) * 64))
            throw "code table out of order";
    return t;
}

constexpr RunCodes kWhiteCodes = runCodes(CCITT::kWhiteTerminating, CCITT::kWhiteMakeUp);
constexpr RunCodes kBlackCodes = runCodes(CCITT::kBlackTerminating, CCITT::kBlackMakeUp);

// Leading 0 bits and leading 1 bits of each byte, most significant bit first.
constexpr std::array<unsigned char, 256> leadingBits(bool ones)
{
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        while (n < 8 && (((v >> (7 - n)) & 1) != 0) == ones)
            ++n;
        t[v] = static_cast<unsigned char>(n);
    }
    return t;
}
// A uniform byte counts 8; 0x1F has 3 leading zeros and no leading ones.
constexpr std::array<unsigned char, 256> kLeadingZeros = leadingBits(false);
constexpr std::array<unsigned char, 256> kLeadingOnes = leadingBits(true);

constexpr std::array<unsigned char, 256> reversalTable()
{
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int i = 0; i < 8; ++i)
            r |= ((v >> i) & 1) << (7 - i);
        t[v] = static_cast<unsigned char>(r);
    }
    return t;
}
constexpr std::array<unsigned char, 256> kReversal = reversalTable();

// Positions at or past the width read as white, so callers may pass the width itself without
// touching memory beyond the row.
inline int colourAt(const unsigned char* row, std::uint32_t x, std::uint32_t width)
{
    return x < width ? (row[x >> 3] >> (7 - (x & 7))) & 1 : 0;
}

// Pixels of the given colour from x on, never past the width (pad bits may hold anything).
std::uint32_t spanOf(const unsigned char* __restrict row, std::uint32_t x, std::uint32_t width, int black)
{
    if (x >= width)
        return 0;
    std::uint32_t left = width - x;
    const unsigned char* table = black ? kLeadingOnes.data() : kLeadingZeros.data();
    const unsigned char* p = row + (x >> 3);
    std::uint32_t span = 0;
    // Start inside a byte: the shift drops pixels before x and brings in zeros, which would count
    // as white, hence the cap at inByte. Black from x = 5 in 0x07 gives 0xE0, so 3 pixels, and the
    // run may go on in the next byte.
    if (const std::uint32_t bit = x & 7) {
        const std::uint32_t inByte = 8 - bit;
        std::uint32_t s = table[(p[0] << bit) & 0xFF];
        s = std::min({s, inByte, left});
        if (s < inByte || s == left)
            return s;
        span = s;
        left -= s;
        ++p;
    }
    const unsigned char fill = black ? 0xFF : 0x00;
    // Skips long uniform stretches four bytes at a time. memcpy is used because p need not be
    // aligned; a word that differs is left to the byte loop, which finds the exact pixel.
    if (left >= 64) {
        const std::uint32_t word = black ? 0xFFFFFFFFu : 0u;
        while (left >= 32) {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            if (v != word)
                break;
            span += 32;
            left -= 32;
            p += 4;
        }
    }
    while (left >= 8) {
        if (*p != fill)
            return span + table[*p];
        span += 8;
        left -= 8;
        ++p;
    }
    // Fewer than 8 pixels remain, so the cap keeps pad bits out of the run; with none left the
    // byte is not read, as it may lie past the row.
    if (left)
        span += std::min<std::uint32_t>(table[*p], left);
    return span;
}

// The first pixel from x on whose colour is not the given one (the width when none).
inline std::uint32_t nextChange(const unsigned char* row, std::uint32_t x, std::uint32_t width, int colour)
{
    return x >= width ? width : x + spanOf(row, x, width, colour);
}

} // namespace

namespace CCITT {

struct EncoderState {
    std::uint32_t rowBytes = 0;
    std::uint32_t rowPixels = 0;
    unsigned byte = 0; // the byte being assembled
    int freeBits = 8; // bits still free in it
    bool tag = false; // mode 2: the next row is coded two-dimensionally
    // The row that two-dimensional coding compares with, rowBytes long; empty in the other modes.
    std::vector<unsigned char> reference;
    // Mode 2: two-dimensional rows still to come before the next one-dimensional row.
    int kCounter = 0;
    int kLimit = 0;
};

// The partly filled byte lives in mState, not in the buffer, so it carries over between encodeRow
// calls and across restart.
class Encoder final : public CCITTEncoder {
public:
    Encoder() : mState(std::make_unique<EncoderState>()) {}

    // Must come before begin, which sets the row counters by mode. On failure mReady stays false
    // and encodeRow and finish refuse to work.
    bool setup(std::uint32_t mode, std::uint32_t bitOrder, std::uint32_t option, std::uint32_t width) override
    {
        mMode = mode;
        mBitOrder = bitOrder;
        mWidth = width;
        mTwoDimensional = mode == 2 || mode == 3;
        mAlignEndOfLine = (option & 0x1) != 0;
        mAlignRowToByte = (option & 0x10) != 0;
        mAlignRowToWord = (option & 0x100) != 0;
        mNoEndOfLine = (option & 0x1000) != 0;
        EncoderState& s = *mState;
        // The sum is taken in 64 bits because width + 7 could wrap in 32 bits for widths near the
        // maximum.
        s.rowBytes = std::uint32_t((std::uint64_t(width) + 7) / 8);
        s.rowPixels = width;
        s.reference.clear();
        s.reference.shrink_to_fit();
        mReady = false;
        // Zero width would make rowBytes 0, and encodeRow divides by it.
        if (width == 0)
            return false;
        if (mTwoDimensional) {
            if (!Ivra::withinAllocationCap(s.rowBytes))
                return false;
            try {
                s.reference.assign(s.rowBytes, 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        mReady = true;
        return true;
    }

    // The results of encodeRow and finish need no check here, since any failure in encodeRow or
    // finish leaves mOverflow set. On failure produced is 0, though the buffer may already have
    // been written to.
    bool encodeAll(const unsigned char* rows, std::size_t byteCount, unsigned char* buffer, std::size_t capacity,
                   std::size_t& produced) override
    {
        begin(buffer, capacity);
        std::size_t part = 0;
        encodeRow(rows, byteCount, part);
        finish(part);
        produced = mOverflow ? 0 : mStored;
        return !mOverflow;
    }

    void begin(unsigned char* buffer, std::size_t capacity) override
    {
        mBuffer = buffer;
        mCapacity = buffer ? capacity : 0;
        mStored = 0;
        mTotal = 0;
        mOverflow = false;
        mRowCount = 0;
        EncoderState& s = *mState;
        s.byte = 0;
        s.freeBits = 8;
        s.tag = false;
        // An all-white reference is what the first Group 4 row is coded against.
        std::fill(s.reference.begin(), s.reference.end(), 0);
        if (mTwoDimensional) {
            // Allows one two-dimensional row after each one-dimensional row.
            s.kLimit = 2;
            s.kCounter = 1;
        } else {
            s.kLimit = s.kCounter = 0;
        }
    }

    // Lets the caller take the stored bytes and fill the buffer from its start again. The pending
    // bits, the reference row and mTotal are kept, so the coded stream continues unbroken.
    void restart() override { mStored = 0; }

    // Codes byteCount / rowBytes whole rows and ignores a remainder; null rows count as none.
    // produced covers only bytes completed in this call, so the last few bits of a row may appear
    // with the next call or with finish.
    bool encodeRow(const unsigned char* rows, std::size_t byteCount, std::size_t& produced) override
    {
        produced = 0;
        if (!mReady || !mBuffer) {
            mOverflow = true;
            return false;
        }
        EncoderState& s = *mState;
        const std::size_t first = mStored;
        const std::size_t count = rows ? byteCount / s.rowBytes : 0;
        for (std::size_t y = 0; y < count && !mOverflow; ++y) {
            const unsigned char* row = rows + y * s.rowBytes;
            if (mMode == 3) {
                encodeTwoDimensional(row);
                std::memcpy(s.reference.data(), row, s.rowBytes);
            } else {
                if (!mNoEndOfLine)
                    putEndOfLine();
                if (mMode == 2) {
                    if (s.tag) {
                        encodeTwoDimensional(row);
                        --s.kCounter;
                    } else {
                        encodeOneDimensional(row);
                        s.tag = true;
                    }
                    // The first row is one-dimensional with the counter at 1, so it is kept as
                    // reference. The second is coded against it and brings the counter to 0; the
                    // next row is then one-dimensional and needs no reference, so the copy is
                    // skipped and the counter returns to 1.
                    if (s.kCounter != 0) {
                        std::memcpy(s.reference.data(), row, s.rowBytes);
                    } else {
                        s.tag = false;
                        s.kCounter = s.kLimit - 1;
                    }
                } else {
                    encodeOneDimensional(row);
                }
            }
            ++mRowCount;
        }
        if (mOverflow)
            return false;
        produced = mStored - first;
        // Starts at first so that bytes reversed by an earlier call are not reversed back.
        applyBitOrder(first);
        return true;
    }

    // Writes the pending bits, padded with zeros, and answers the number of bytes added, or -1
    // after an overflow or without setup or buffer.
    std::int64_t finish(std::size_t& produced) override
    {
        produced = 0;
        if (mOverflow || !mReady || !mBuffer)
            return -1;
        const std::size_t first = mStored;
        // Two end-of-line codes in a row form the Group 4 end-of-block code.
        if (mMode == 3) {
            putBits(kEndOfLine.bits, kEndOfLine.length);
            putBits(kEndOfLine.bits, kEndOfLine.length);
        }
        flushByte();
        if (mOverflow)
            return -1;
        produced = mStored - first;
        applyBitOrder(first);
        return std::int64_t(produced);
    }

    std::size_t bytesStored() const override { return mStored; }

private:
    // The only place that adds bytes to the buffer. Once it overflows, later calls do nothing, so
    // the coding loops need to test mOverflow only now and then.
    void store(unsigned value)
    {
        if (mOverflow)
            return;
        if (mStored >= mCapacity) {
            // Nothing is stored past the buffer, and the stream is not usable any more.
            mOverflow = true;
            return;
        }
        mBuffer[mStored++] = static_cast<unsigned char>(value);
        ++mTotal;
    }

    // The low length bits of bits, most significant first.
    void putBits(std::uint32_t bits, int length)
    {
        EncoderState& s = *mState;
        // Fills the current byte with the top bits of the code and goes on with the rest. With 3
        // bits free, a 12-bit code splits into 3, 8 and 1 bits, leaving 7 free.
        while (length > s.freeBits) {
            length -= s.freeBits;
            s.byte |= (bits >> length) & ((1u << s.freeBits) - 1);
            store(s.byte);
            s.byte = 0;
            s.freeBits = 8;
        }
        s.byte |= (bits & ((1u << length) - 1)) << (s.freeBits - length);
        s.freeBits -= length;
        if (s.freeBits == 0) {
            store(s.byte);
            s.byte = 0;
            s.freeBits = 8;
        }
    }
    void putCode(const Code& c) { putBits(c.bits, c.length); }

    void flushByte()
    {
        EncoderState& s = *mState;
        if (s.freeBits != 8) {
            store(s.byte);
            s.byte = 0;
            s.freeBits = 8;
        }
    }

    // Writes make-up codes and then one terminating code, even for a remainder of 0, since that
    // code ends the run. A span of 5300 becomes 2560, 2560, 128 (entry 65) and 52.
    void putSpan(std::uint32_t span, const RunCodes& codes)
    {
        // The limit is 2560 + 64: anything below it gives an index of at most 40 + 63 = 103, the
        // last entry.
        while (span >= 2624) {
            putCode(codes[103]);
            span -= 2560;
        }
        if (span >= 64) {
            const Code& c = codes[span / 64 + 63];
            putCode(c);
            span -= c.run;
        }
        putCode(codes[span]);
    }

    void putEndOfLine()
    {
        EncoderState& s = *mState;
        // Pads with zeros until 4 bits are free, so that the 12-bit end-of-line code ends on a
        // byte boundary. With 8 free it adds 4 bits; with 2 free it adds 6, running into the next
        // byte.
        if (mAlignEndOfLine && s.freeBits != 4)
            putBits(0, s.freeBits >= 4 ? s.freeBits - 4 : s.freeBits + 4);
        // The tag bit follows the code directly: 1 announces a one-dimensional row, 0 a
        // two-dimensional one.
        if (mMode == 2)
            putBits((kEndOfLine.bits << 1) | (s.tag ? 0u : 1u), kEndOfLine.length + 1);
        else
            putCode(kEndOfLine);
    }

    void encodeOneDimensional(const unsigned char* row)
    {
        std::uint32_t x = 0;
        // A row starts with a white run by rule, so one that begins in black gets a white run of 0
        // first. Colours then alternate until the runs reach the width.
        for (;;) {
            std::uint32_t span = spanOf(row, x, mWidth, 0);
            putSpan(span, kWhiteCodes);
            x += span;
            if (x >= mWidth || mOverflow)
                break;
            span = spanOf(row, x, mWidth, 1);
            putSpan(span, kBlackCodes);
            x += span;
            if (x >= mWidth || mOverflow)
                break;
        }
        if ((mAlignRowToByte || mAlignRowToWord) && !mOverflow) {
            flushByte();
            // Parity comes from mTotal because mStored goes back to 0 on restart.
            if (mAlignRowToWord && (mTotal & 1))
                store(0);
        }
    }

    // a0 is the coding position, a1 the next change in this row, b1 and b2 the next two in the
    // reference. With width 16, reference black at 4 to 7 and row black at 6 to 9, a1 = 6 and b1 =
    // 4 give d = -2; then 10 against 8 gives -2 again, and 16 against 16 gives 0, which ends the
    // row.
    void encodeTwoDimensional(const unsigned char* row)
    {
        const unsigned char* ref = mState->reference.data();
        const std::uint32_t w = mWidth;
        std::uint32_t a0 = 0;
        std::uint32_t a1 = colourAt(row, 0, w) ? 0 : nextChange(row, 0, w, 0);
        std::uint32_t b1 = colourAt(ref, 0, w) ? 0 : nextChange(ref, 0, w, 0);
        for (;;) {
            const std::uint32_t b2 = nextChange(ref, b1, w, colourAt(ref, b1, w));
            if (b2 >= a1) {
                const std::int64_t d = std::int64_t(b1) - std::int64_t(a1);
                if (d >= -3 && d <= 3) {
                    putCode(kVertical[std::size_t(d + 3)]);
                    a0 = a1;
                } else {
                    const std::uint32_t a2 = nextChange(row, a1, w, colourAt(row, a1, w));
                    putCode(kHorizontal);
                    // The first run of a row counts as white even when it is empty, so a row
                    // starting in black must send white 0 before its black run.
                    if ((a0 == 0 && a1 == 0) || colourAt(row, a0, w) == 0) {
                        putSpan(a1 - a0, kWhiteCodes);
                        putSpan(a2 - a1, kBlackCodes);
                    } else {
                        putSpan(a1 - a0, kBlackCodes);
                        putSpan(a2 - a1, kWhiteCodes);
                    }
                    a0 = a2;
                }
            } else {
                // The reference run ends before a1, so it is passed over; the colour at a0 stays
                // the same and no change is coded yet.
                putCode(kPass);
                a0 = b2;
            }
            if (a0 >= w || mOverflow)
                break;
            const int colour = colourAt(row, a0, w);
            a1 = nextChange(row, a0, w, colour);
            // b1 must be a change to the opposite of the current colour. The first call skips
            // reference pixels of that opposite colour at a0, the second runs to the end of the
            // current colour.
            b1 = nextChange(ref, a0, w, !colour);
            b1 = nextChange(ref, b1, w, colour);
        }
    }

    void applyBitOrder(std::size_t first)
    {
        // Bytes are assembled most significant bit first, so order 1 needs no work.
        if (mBitOrder == 1)
            return;
        for (std::size_t i = first; i < mStored; ++i)
            mBuffer[i] = kReversal[mBuffer[i]];
    }

    std::uint32_t mMode = 0;
    std::uint32_t mBitOrder = 1;
    std::uint32_t mWidth = 0;
    bool mTwoDimensional = false;
    bool mAlignEndOfLine = false;
    bool mAlignRowToByte = false;
    bool mAlignRowToWord = false;
    bool mNoEndOfLine = false;
    bool mOverflow = false;
    bool mReady = false;
    std::unique_ptr<EncoderState> mState;
    unsigned char* mBuffer = nullptr; // borrowed
    std::size_t mCapacity = 0;
    std::size_t mStored = 0; // since begin or restart
    std::size_t mTotal = 0; // since begin: the 16-bit row alignment counts from there
    std::int32_t mRowCount = 0;
};

} // namespace CCITT

// The caller owns the result. The constructor allocates its state as well, and a failure there
// also ends in null.
CCITTEncoder* newCCITTEncoder()
{
    try {
        return new CCITT::Encoder();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
