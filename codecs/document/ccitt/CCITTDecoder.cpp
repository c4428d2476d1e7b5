#include "codecs/document/ccitt/CCITTDecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/document/ccitt/CCITTCodes.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

// What a table entry stands for.
enum State : std::uint8_t {
    kInvalid = 0,
    kPassMode = 1,
    kHorizontalMode = 2,
    kV0 = 3,
    kVR = 4,
    kVL = 5,
    kExtensionMode = 6,
    kWhiteTerm = 7,
    kBlackTerm = 8,
    kWhiteMakeUpCode = 9,
    kBlackMakeUpCode = 10,
    kSharedMakeUp = 11,
    kEndOfLineCode = 12,
};

struct Entry {
    std::uint8_t state = kInvalid;
    std::uint8_t width = 0; // bits the code takes
    std::uint8_t pad[2] = {0, 0};
    std::uint32_t param = 0; // run length, or the k of VRk / VLk
};

constexpr std::uint32_t reversed(std::uint32_t bits, int length)
{
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i)
        r |= ((bits >> i) & 1u) << (length - 1 - i);
    return r;
}

// A table indexed by the next N coded bits, the first of them in the least significant
// position. Every index whose low bits are a code holds that code's entry; an overlap of two
// codes (a typo in the code lists) stops the compilation.
template <int N> struct Table {
    std::array<Entry, (1u << N)> entries{};

    constexpr void put(std::uint32_t bits, int length, State state, std::uint32_t param)
    {
        const std::uint32_t low = reversed(bits, length);
        for (std::uint32_t high = 0; high < (1u << (N - length)); ++high) {
            Entry& e = entries[low | (high << length)];
            if (e.state != kInvalid)
                throw "two codes overlap";
            e.state = state;
            e.width = std::uint8_t(length);
            e.param = param;
        }
    }
    template <std::size_t M> constexpr void putAll(const std::array<CCITT::Code, M>& codes, State state)
    {
        for (const CCITT::Code& c : codes)
            put(c.bits, c.length, state, c.run);
    }
};

template <int N>
constexpr Table<N> runTable(const std::array<CCITT::Code, 64>& terminating, const std::array<CCITT::Code, 27>& makeUp,
                            State term, State make)
{
    Table<N> t;
    t.putAll(terminating, term);
    t.putAll(makeUp, make);
    t.putAll(CCITT::kExtendedMakeUp, kSharedMakeUp);
    // Eleven zeros: the start of an end-of-line code; its closing 1 stays unread.
    t.put(0, 11, kEndOfLineCode, 0);
    return t;
}

constexpr Table<7> mainTable()
{
    Table<7> t;
    t.put(CCITT::kPass.bits, CCITT::kPass.length, kPassMode, 0);
    t.put(CCITT::kHorizontal.bits, CCITT::kHorizontal.length, kHorizontalMode, 0);
    t.put(CCITT::kVertical[3].bits, CCITT::kVertical[3].length, kV0, 0);
    for (int k = 1; k <= 3; ++k) {
        t.put(CCITT::kVertical[3 - k].bits, CCITT::kVertical[3 - k].length, kVR, std::uint32_t(k));
        t.put(CCITT::kVertical[3 + k].bits, CCITT::kVertical[3 + k].length, kVL, std::uint32_t(k));
    }
    t.put(CCITT::kExtension.bits, CCITT::kExtension.length, kExtensionMode, 0);
    t.put(0, 7, kEndOfLineCode, 0);
    return t;
}

constexpr Table<7> MainTable = mainTable();
constexpr Table<12> WhiteTable =
    runTable<12>(CCITT::kWhiteTerminating, CCITT::kWhiteMakeUp, kWhiteTerm, kWhiteMakeUpCode);
constexpr Table<13> BlackTable =
    runTable<13>(CCITT::kBlackTerminating, CCITT::kBlackMakeUp, kBlackTerm, kBlackMakeUpCode);

constexpr std::array<unsigned char, 256> identityTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    return t;
}
constexpr std::array<unsigned char, 256> reversalTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(reversed(std::uint32_t(i), 8));
    return t;
}
constexpr std::array<unsigned char, 256> kIdentity = identityTable();
constexpr std::array<unsigned char, 256> kReversal = reversalTable();

// The diagnostic texts of the silent repairs; nothing prints them.
[[maybe_unused]] constexpr const char* kBadLengthFormat = "BadLength: (x %lu) : %d";
[[maybe_unused]] constexpr const char* kPrematureEofFormat = "PrematureEOF:: %d\n";
[[maybe_unused]] constexpr const char* kExtensionFormat = "Unsupported extentsion (x %lu)";

[[noreturn]] void reportCCITTError(const char* format, const char* name, std::int64_t x)
{
    std::vector<char> text(std::strlen(format) + std::strlen(name) + 20);
    std::snprintf(text.data(), text.size(), format, name, static_cast<unsigned long>(std::max<std::int64_t>(x, 0)));
    throw Ivra::IVRAException(Ivra::AsciiStringBuffer(text.data()));
}

[[noreturn]] void badCode(const char* table, std::int64_t x)
{
    reportCCITTError("Bad code word in %s at scanline (x %lu)", table, x);
}

// How a row ended.
enum class RowEnd { Complete, EndOfLine, EndOfData };

// Sets (black) or clears (white) pixels [x, x + n) of a row, first pixel in the top bit.
inline void fillSpan(unsigned char* __restrict row, std::uint32_t x, std::uint32_t n, bool black)
{
    if (n == 0)
        return;
    std::uint32_t byte = x >> 3;
    const std::uint32_t bit = x & 7;
    if (bit + n <= 8) {
        const unsigned mask = (0xFFu >> bit) & ~(0xFFu >> (bit + n));
        row[byte] = black ? (row[byte] | mask) : (row[byte] & ~mask);
        return;
    }
    if (bit != 0) {
        const unsigned mask = 0xFFu >> bit;
        row[byte] = black ? (row[byte] | mask) : (row[byte] & ~mask);
        ++byte;
        n -= 8 - bit;
    }
    const std::uint32_t whole = n >> 3;
    std::memset(row + byte, black ? 0xFF : 0x00, whole);
    byte += whole;
    n &= 7;
    if (n) {
        const unsigned mask = ~(0xFFu >> n) & 0xFFu;
        row[byte] = black ? (row[byte] | mask) : (row[byte] & ~mask);
    }
}

} // namespace

void DecodeBlockStream::read(int count, void* buffer, int& bytesRead)
{
    bytesRead = 0;
    if (!mOpen || count <= 0 || !buffer || !mData || mPosition >= mSize)
        return;
    const std::size_t n = std::min<std::size_t>(std::size_t(count), mSize - mPosition);
    std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    bytesRead = int(n);
}

bool DecodeBlockStream::open(int mode)
{
    if (mode != 1 || mOpen)
        return false;
    mOpen = true;
    mPosition = 0;
    return true;
}

bool DecodeBlockStream::rewind()
{
    if (!mOpen)
        return false;
    mPosition = 0;
    return true;
}

namespace CCITT {

struct DecoderState {
    std::uint32_t modeWord = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t rowPixels = 0;
    const unsigned char* bitOrderTable = kReversal.data();
    std::uint32_t accumulator = 0;
    std::int32_t heldBits = 0;
    std::int32_t paddingBits = 0; // of the held bits, the zeros made up past the end of the data
    std::int32_t endOfLine = 0;
    std::uint64_t bytesRead = 0; // since begin: the 16-bit row alignment counts from there
    std::vector<std::uint32_t> runStorage;
    std::uint32_t* current = nullptr;
    std::uint32_t* reference = nullptr;
    std::size_t capacity = 0; // entries of each run array
    std::size_t referenceCount = 0; // runs of the reference row, its closing 0 included
};

namespace {

// The coded bits of one decodeRow call: copied from the state and stored back at the end, so
// that a bad code leaves the state as the last good call left it.
class BitSource {
public:
    BitSource(const DecoderState& s, Ivra::DataStreamInterface* stream, DecodeBlockStream* block)
        : mAccumulator(s.accumulator), mHeld(s.heldBits), mPadding(s.paddingBits), mBytesRead(s.bytesRead),
          mTable(s.bitOrderTable), mStream(stream), mBlock(block)
    {
    }
    void store(DecoderState& s) const
    {
        s.accumulator = mAccumulator;
        s.heldBits = mHeld;
        s.paddingBits = mPadding;
        s.bytesRead = mBytesRead;
    }

    // At least n (at most 24) bits held. At the end of the data the missing bits read as zeros;
    // false when no bit of the data is left (made-up zeros do not count, or a row without
    // end-of-line codes would decode from them forever).
    bool fill(int n)
    {
        while (mHeld < n) {
            unsigned char byte = 0;
            if (!nextByte(byte)) {
                if (mHeld == mPadding)
                    return false;
                mPadding += n - mHeld;
                mHeld = n;
                return true;
            }
            mAccumulator |= std::uint32_t(mTable[byte]) << mHeld;
            mHeld += 8;
            ++mBytesRead;
        }
        return true;
    }
    std::uint32_t peek(int n) const { return mAccumulator & ((1u << n) - 1); }
    void drop(int n)
    {
        n = std::min(n, mHeld);
        mAccumulator >>= n;
        mHeld -= n;
        mPadding = std::min(mPadding, mHeld);
    }
    int held() const { return mHeld; }
    // Bits of the data consumed since begin (made-up zeros past the end do not count).
    std::uint64_t consumedBits() const { return mBytesRead * 8 - std::uint64_t(mHeld - mPadding); }

private:
    bool nextByte(unsigned char& byte)
    {
        if (mBlock)
            return mBlock->nextByte(byte);
        if (!mStream)
            return false;
        int got = 0;
        mStream->read(1, &byte, got);
        return got == 1;
    }

    std::uint32_t mAccumulator;
    std::int32_t mHeld;
    std::int32_t mPadding;
    std::uint64_t mBytesRead;
    const unsigned char* mTable;
    Ivra::DataStreamInterface* mStream;
    DecodeBlockStream* mBlock;
};

// The runs of the row being decoded, alternating white and black from a white one. Positions
// are kept at most width + 1: past the width every further length is lost in the repair anyway,
// so saturating keeps hostile make-up chains from overflowing without changing any row.
class RunList {
public:
    RunList(std::uint32_t* runs, std::size_t capacity, std::uint32_t width)
        : mRuns(runs), mCapacity(capacity), mLimit(std::int64_t(width) + 1)
    {
    }
    void add(std::uint32_t run, const char* table, std::int64_t x)
    {
        // Room is kept for what the repair, the fill and the reference's closing 0 add.
        if (mCount + 6 >= mCapacity)
            badCode(table, x); // more changes than pixels: no real row has them
        mRuns[mCount++] = run;
    }
    std::size_t count() const { return mCount; }
    std::uint32_t* data() { return mRuns; }
    // Adds a make-up length to a position and to the pending run it belongs to, saturated.
    void grow(std::int64_t& a0, std::uint32_t& pending, std::uint32_t length) const
    {
        if (a0 >= mLimit)
            return;
        const std::int64_t step = std::min<std::int64_t>(length, mLimit - a0);
        a0 += step;
        pending += std::uint32_t(step);
    }
    void dropLastTwoIfZero()
    {
        if (mCount >= 2 && mRuns[mCount - 1] == 0 && mRuns[mCount - 2] == 0)
            mCount -= 2;
    }

    // Makes the runs add up to the width exactly: an overrunning tail is removed, a short row
    // ends in white.
    void repair(std::uint32_t width)
    {
        std::int64_t a0 = 0;
        for (std::size_t i = 0; i < mCount; ++i)
            a0 += mRuns[i];
        if (a0 == width)
            return;
        while (a0 > width && mCount > 0)
            a0 -= mRuns[--mCount];
        if (a0 < width) {
            if (mCount & 1)
                mRuns[mCount++] = 0;
            mRuns[mCount++] = std::uint32_t(width - a0);
        } else if (a0 > width) {
            mRuns[mCount++] = width;
            mRuns[mCount++] = 0;
        }
    }

    // Writes the row's pixels; runs are cut at the row's end (the stored runs too).
    void fill(unsigned char* row, std::uint32_t width)
    {
        if (mCount & 1)
            mRuns[mCount++] = 0;
        // The row white at once (pad bits kept), then the black runs.
        fillSpan(row, 0, width, false);
        std::uint32_t x = 0;
        for (std::size_t i = 0; i < mCount; i += 2) {
            const std::uint32_t white = std::min(mRuns[i], width - x);
            mRuns[i] = white;
            x += white;
            const std::uint32_t black = std::min(mRuns[i + 1], width - x);
            mRuns[i + 1] = black;
            fillSpan(row, x, black, true);
            x += black;
        }
    }

private:
    std::uint32_t* mRuns;
    std::size_t mCapacity;
    std::int64_t mLimit;
    std::size_t mCount = 0;
};

// One run length of a colour: make-up codes ended by a terminating code. Answers how the run
// ended: Complete (length in run), EndOfLine or EndOfData (length so far in run).
template <int N>
RowEnd readRun(BitSource& bits, const Table<N>& table, State terminating, State makeUp, const char* name,
               const RunList& runs, std::int64_t& a0, std::uint32_t& run)
{
    for (;;) {
        if (!bits.fill(N))
            return RowEnd::EndOfData;
        const Entry& e = table.entries[bits.peek(N)];
        if (e.state == terminating) {
            bits.drop(e.width);
            a0 += e.param;
            run += e.param;
            return RowEnd::Complete;
        }
        if (e.state == makeUp || e.state == kSharedMakeUp) {
            bits.drop(e.width);
            runs.grow(a0, run, e.param);
            continue;
        }
        if (e.state == kEndOfLineCode) {
            bits.drop(e.width);
            return RowEnd::EndOfLine;
        }
        badCode(name, a0);
    }
}

RowEnd decodeOneDimensional(BitSource& bits, RunList& runs, std::uint32_t width)
{
    std::int64_t a0 = 0;
    for (;;) {
        std::uint32_t white = 0;
        RowEnd end = readRun(bits, WhiteTable, kWhiteTerm, kWhiteMakeUpCode, "WhiteTable", runs, a0, white);
        if (end != RowEnd::Complete) {
            if (white)
                runs.add(white, "WhiteTable", a0);
            return end;
        }
        runs.add(white, "WhiteTable", a0);
        if (a0 >= width)
            return RowEnd::Complete;
        std::uint32_t black = 0;
        end = readRun(bits, BlackTable, kBlackTerm, kBlackMakeUpCode, "BlackTable", runs, a0, black);
        if (end != RowEnd::Complete) {
            if (black)
                runs.add(black, "BlackTable", a0);
            return end;
        }
        runs.add(black, "BlackTable", a0);
        runs.dropLastTwoIfZero();
        if (a0 >= width)
            return RowEnd::Complete;
    }
}

// A row coded against the reference row (runs ref[0 .. refCount), closed by a 0 entry).
RowEnd decodeTwoDimensional(BitSource& bits, RunList& runs, const std::uint32_t* ref, std::size_t refCount,
                            std::uint32_t width)
{
    auto refAt = [&](std::size_t i) -> std::int64_t { return i < refCount ? ref[i] : 0; };
    std::int64_t a0 = 0;
    std::uint32_t pending = 0;
    std::size_t pb = 0;
    std::int64_t b1 = refAt(pb++);
    // b1: the first change right of a0 whose colour is opposite to a0's; at the row start a0
    // stands before the first pixel, so a change at 0 counts.
    auto seekB1 = [&] {
        if (runs.count() == 0)
            return;
        while (b1 <= a0 && b1 < width && pb < refCount) {
            b1 += refAt(pb) + refAt(pb + 1);
            pb += 2;
        }
    };
    // The rest of the row in the current colour.
    auto finishRow = [&](const char* table) {
        if (a0 < width)
            pending += std::uint32_t(width - a0);
        runs.add(pending, table, a0);
        pending = 0;
        a0 = width;
    };

    while (a0 < width) {
        if (!bits.fill(7)) {
            if (pending)
                runs.add(pending, "MainTable", a0);
            return RowEnd::EndOfData;
        }
        const Entry& e = MainTable.entries[bits.peek(7)];
        bits.drop(e.width);
        switch (e.state) {
        case kPassMode: {
            seekB1();
            const std::int64_t b2 = b1 + refAt(pb++);
            if (b2 < a0)
                badCode("MainTable", a0);
            pending += std::uint32_t(b2 - a0);
            a0 = b2;
            b1 = b2 + refAt(pb++);
            break;
        }
        case kHorizontalMode: {
            const bool white = (runs.count() & 1) == 0;
            std::uint32_t first = pending;
            pending = 0;
            RowEnd end = white ? readRun(bits, WhiteTable, kWhiteTerm, kWhiteMakeUpCode, "WhiteTable", runs, a0, first)
                               : readRun(bits, BlackTable, kBlackTerm, kBlackMakeUpCode, "BlackTable", runs, a0, first);
            if (end != RowEnd::Complete) {
                pending = first;
                if (end == RowEnd::EndOfLine) {
                    finishRow("MainTable");
                    return end;
                }
                if (pending)
                    runs.add(pending, "MainTable", a0);
                return end;
            }
            runs.add(first, white ? "WhiteTable" : "BlackTable", a0);
            std::uint32_t second = 0;
            end = white ? readRun(bits, BlackTable, kBlackTerm, kBlackMakeUpCode, "BlackTable", runs, a0, second)
                        : readRun(bits, WhiteTable, kWhiteTerm, kWhiteMakeUpCode, "WhiteTable", runs, a0, second);
            if (end != RowEnd::Complete) {
                pending = second;
                if (end == RowEnd::EndOfLine) {
                    finishRow("MainTable");
                    return end;
                }
                if (pending)
                    runs.add(pending, "MainTable", a0);
                return end;
            }
            runs.add(second, white ? "BlackTable" : "WhiteTable", a0);
            break;
        }
        case kV0:
        case kVR:
        case kVL: {
            seekB1();
            const std::int64_t a1 = e.state == kV0 ? b1 : e.state == kVR ? b1 + e.param : b1 - std::int64_t(e.param);
            // Going back past a0 would make a negative run.
            if (a1 < a0)
                badCode("MainTable", a0);
            runs.add(pending + std::uint32_t(std::min<std::int64_t>(a1 - a0, std::int64_t(width) + 1)), "MainTable",
                     a0);
            pending = 0;
            a0 = a1;
            if (e.state == kVL) {
                if (pb == 0)
                    badCode("MainTable", a0);
                --pb;
                b1 -= refAt(pb);
            } else {
                b1 += refAt(pb++);
            }
            break;
        }
        case kExtensionMode:
            // Uncompressed mode and other extensions are not decoded: the row ends here.
            finishRow("MainTable");
            return RowEnd::Complete;
        case kEndOfLineCode: {
            if (!bits.fill(4)) {
                finishRow("MainTable");
                return RowEnd::EndOfData;
            }
            if (bits.peek(4) != 0)
                badCode("EOL", a0);
            bits.drop(4);
            finishRow("MainTable");
            return RowEnd::EndOfLine;
        }
        default: badCode("MainTable", a0);
        }
    }
    if (pending)
        runs.add(pending, "MainTable", a0);
    return RowEnd::Complete;
}

// Skips to just past the next end-of-line code (fill bits and any garbage before it). False at
// the end of the data.
bool skipEndOfLine(BitSource& bits, std::int32_t& endOfLine)
{
    if (!endOfLine) {
        for (;;) {
            if (!bits.fill(11))
                return false;
            if (bits.peek(11) == 0)
                break;
            bits.drop(1);
        }
        bits.drop(11);
    }
    for (;;) {
        if (!bits.fill(8))
            return false;
        if (bits.peek(8) != 0)
            break;
        bits.drop(8);
    }
    for (;;) {
        if (!bits.fill(1))
            return false;
        if (bits.peek(1) != 0)
            break;
        bits.drop(1);
    }
    bits.drop(1);
    endOfLine = 0;
    return true;
}

} // namespace

class Decoder final : public CCITTDecoder {
public:
    Decoder() : mState(std::make_unique<DecoderState>()) {}

    bool setup(std::uint32_t mode, std::uint32_t bitOrder, std::uint32_t option, std::uint32_t width) override
    {
        mMode = mode;
        mBitOrder = bitOrder;
        mOption = option;
        mWidth = width;
        mTwoDimensional = mode == 2 || mode == 3;
        DecoderState& s = *mState;
        s.modeWord = option;
        s.rowBytes = std::uint32_t((std::uint64_t(width) + 7) / 8);
        s.rowPixels = width;
        s.runStorage.clear();
        s.runStorage.shrink_to_fit();
        s.current = s.reference = nullptr;
        s.capacity = 0;
        if (width == 0)
            return false;
        // Both run arrays, whatever the mode: 2 x the width rounded up to 32, and a few spare
        // entries for the repair and the closing 0.
        const std::int64_t capacity = 2 * ((std::int64_t(width) + 31) & ~std::int64_t(31)) + 8;
        if (!Ivra::withinAllocationCap(Ivra::checkedProduct(capacity, 2 * sizeof(std::uint32_t))))
            return false;
        try {
            s.runStorage.assign(std::size_t(capacity) * 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        s.capacity = std::size_t(capacity);
        s.current = s.runStorage.data();
        s.reference = s.runStorage.data() + capacity;
        resetReference();
        return true;
    }

    bool decodeBlock(const void* data, std::size_t size, unsigned char* buffer, std::size_t byteCount) override
    {
        DecodeBlockStream block(data, size);
        block.open(1);
        begin(&block);
        const bool whole = decodeRow(buffer, byteCount);
        mStream = nullptr;
        mBlock = nullptr;
        return whole;
    }

    void begin(Ivra::DataStreamInterface* stream) override
    {
        mStream = stream;
        mBlock = dynamic_cast<DecodeBlockStream*>(stream);
        DecoderState& s = *mState;
        s.accumulator = 0;
        s.heldBits = 0;
        s.paddingBits = 0;
        s.endOfLine = 0;
        s.bytesRead = 0;
        s.bitOrderTable = mBitOrder == 0 ? kIdentity.data() : kReversal.data();
        resetReference();
        mRowCount = 0;
    }

    bool decodeRow(unsigned char* buffer, std::size_t byteCount) override
    {
        DecoderState& s = *mState;
        if (!s.current)
            throw Ivra::IVRAException("CCITT decoder used without a successful setup");
        if (!buffer)
            return false;
        const std::size_t rows = byteCount / s.rowBytes;
        BitSource bits(s, mStream, mBlock);
        std::int32_t endOfLine = s.endOfLine;
        bool whole = true;
        for (std::size_t y = 0; y < rows && whole; ++y) {
            unsigned char* row = buffer + y * s.rowBytes;
            RunList runs(s.current, s.capacity, mWidth);
            RowEnd end = RowEnd::Complete;
            switch (mMode) {
            case 1:
                end = skipEndOfLine(bits, endOfLine) ? decodeOneDimensional(bits, runs, mWidth) : RowEnd::EndOfData;
                break;
            case 2:
                if (!skipEndOfLine(bits, endOfLine) || !bits.fill(1)) {
                    end = RowEnd::EndOfData;
                } else {
                    const bool oneDimensional = bits.peek(1) != 0;
                    bits.drop(1);
                    end = oneDimensional ? decodeOneDimensional(bits, runs, mWidth)
                                         : decodeTwoDimensional(bits, runs, s.reference, s.referenceCount, mWidth);
                }
                break;
            case 3:
                end = decodeTwoDimensional(bits, runs, s.reference, s.referenceCount, mWidth);
                if (end == RowEnd::EndOfLine) {
                    // The first half of the end-of-block code: skip the rest of it, unchecked.
                    if (bits.fill(13))
                        bits.drop(13);
                    whole = false;
                }
                break;
            default: end = decodeOneDimensional(bits, runs, mWidth); break;
            }
            if (end == RowEnd::EndOfLine)
                endOfLine = 1;
            if (end == RowEnd::EndOfData)
                whole = false;
            runs.repair(mWidth);
            runs.fill(row, mWidth);
            if (mTwoDimensional) {
                std::size_t n = runs.count();
                s.current[n++] = 0; // the closing change the reference walk stops at
                s.referenceCount = n;
                std::swap(s.current, s.reference);
            } else if (mMode != 1 && end != RowEnd::EndOfData) {
                alignRow(bits);
            }
            ++mRowCount;
        }
        s.endOfLine = endOfLine;
        bits.store(s);
        return whole;
    }

    std::int32_t rowsDecoded() const override { return mRowCount; }

private:
    void resetReference()
    {
        DecoderState& s = *mState;
        if (!s.reference)
            return;
        s.reference[0] = mWidth;
        s.reference[1] = 0;
        s.referenceCount = 2;
    }

    // Mode 0 rows that start on a byte or 16-bit boundary, counted in the data's own bits: the
    // zeros made up past the end of the data would otherwise shift the last row.
    void alignRow(BitSource& bits) const
    {
        const int unit = (mOption & 0x10) ? 8 : (mOption & 0x100) ? 16 : 0;
        if (unit) {
            int skip = int((unit - bits.consumedBits() % unsigned(unit)) % unsigned(unit));
            const int now = std::min(skip, bits.held());
            bits.drop(now);
            skip -= now;
            if (skip > 0 && bits.fill(skip))
                bits.drop(skip);
        }
    }

    std::uint32_t mMode = 0;
    std::uint32_t mBitOrder = 0;
    std::uint32_t mOption = 0;
    std::uint32_t mWidth = 0;
    std::unique_ptr<DecoderState> mState;
    std::int32_t mRowCount = 0;
    Ivra::DataStreamInterface* mStream = nullptr; // borrowed
    DecodeBlockStream* mBlock = nullptr; // the same stream when it is a memory block
    bool mTwoDimensional = false;
};

} // namespace CCITT

CCITTDecoder* newCCITTDecoder()
{
    try {
        return new CCITT::Decoder();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
