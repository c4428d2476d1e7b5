/*
 * Turns a JPEG-compressed image block into rows of samples. JPEGBlockLines::open looks the block
 * up, checks it against the image header and starts libjpeg on a bounded window of the source;
 * readLine then hands out rows from top to bottom and closes the decoder behind the last one.
 * JPEGFrameBlockLines drives one such reader, or three for a band-sequential composite, and puts
 * the bands in red, green, blue order. The whole-block functions are loops over these two readers.
 * An open reader keeps referring to the data set's source, which must outlive it.
 */
#include "codecs/geoimagery/nitf/NITFJPEG.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "codecs/geoimagery/nitf/NITFBlocks.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "core/base/AllocationCap.h"

namespace nitfread {

namespace {

// The numeric order matters: JPEGFrameBlockLines::open merges its parts' results with std::max, so
// one missing band (1) outranks the bands that opened (0).
constexpr int kDone = 0, kMissing = 1, kFailed = 2;

// Natural (row by row) order.
// clang-format off
constexpr std::uint8_t kDefaultTables[5][64] = {
    {
        8, 72, 72, 72, 78, 89, 106, 129,
        72, 72, 72, 74, 81, 93, 111, 135,
        72, 72, 76, 84, 94, 108, 128, 155,
        72, 74, 84, 99, 116, 136, 160, 193,
        78, 81, 94, 116, 145, 177, 213, 255,
        89, 93, 108, 136, 177, 228, 255, 255,
        106, 111, 128, 160, 213, 255, 255, 255,
        129, 135, 155, 193, 255, 255, 255, 255,
    },
    // Row 5, column 5 is 73, half of the first table's 145 as along the rest of the diagonal.
    {
        8, 36, 36, 36, 39, 45, 53, 65,
        36, 36, 36, 37, 41, 47, 56, 68,
        36, 36, 38, 42, 47, 54, 64, 78,
        36, 37, 42, 50, 59, 69, 81, 98,
        39, 41, 47, 59, 73, 89, 108, 130,
        45, 47, 54, 69, 89, 115, 144, 178,
        53, 56, 64, 81, 108, 144, 190, 243,
        65, 68, 78, 98, 130, 178, 243, 255,
    },
    {
        8, 10, 10, 10, 11, 13, 15, 18,
        10, 10, 10, 10, 11, 13, 16, 19,
        10, 10, 11, 12, 13, 15, 18, 22,
        10, 10, 12, 14, 16, 19, 23, 27,
        11, 11, 13, 16, 21, 25, 30, 36,
        13, 13, 15, 19, 25, 32, 40, 50,
        15, 16, 18, 23, 30, 40, 53, 68,
        18, 19, 22, 27, 36, 50, 68, 91,
    },
    {
        8, 7, 7, 7, 8, 9, 11, 13,
        7, 7, 7, 7, 8, 9, 11, 14,
        7, 7, 8, 8, 9, 11, 13, 16,
        7, 7, 8, 10, 12, 14, 16, 20,
        8, 8, 9, 12, 15, 18, 22, 26,
        9, 9, 11, 14, 18, 23, 29, 36,
        11, 11, 13, 16, 22, 29, 38, 49,
        13, 14, 16, 20, 26, 36, 49, 65,
    },
    {
        4, 4, 4, 4, 4, 5, 6, 7,
        4, 4, 4, 4, 5, 5, 6, 8,
        4, 4, 4, 5, 5, 6, 7, 9,
        4, 4, 5, 6, 6, 8, 9, 11,
        4, 5, 5, 6, 8, 10, 12, 14,
        5, 5, 6, 8, 10, 13, 16, 20,
        6, 6, 7, 9, 12, 16, 21, 27,
        7, 8, 9, 11, 14, 20, 27, 36,
    },
};
// clang-format on

// The standard's example luminance tables (DC and AC).
constexpr std::uint8_t kDcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The length must equal the sum of kDcBits, which counts the codes of each length from 1 to 16
// (entry 0 is unused): 1 + 5 + 6 * 1 = 12.
constexpr std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kAcBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// As with the DC pair, the 162 values are the sum of the counts in kAcBits; changing one array
// without the other breaks the code table libjpeg derives.
constexpr std::uint8_t kAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The bytes of one block's stream: from its start to the end of the segment's data, read from
// the source kReadBytes at a time (a block's stream is a few of the decoder's reads long).
class SegmentStream final : public Ivra::DataStreamInterface {
public:
    static constexpr std::size_t kReadBytes = 8192;

    // Nothing is read here: mAt and mHeld start equal, so the first read() triggers the first
    // refill. The source is held by reference.
    SegmentStream(Ivra::ByteSource& source, std::uint64_t begin, std::uint64_t end)
        : mSource(source), mPosition(begin), mEnd(end)
    {
    }
    // Copies across as many refills as needed and reports a short count once the window or the
    // source runs out. On a fresh stream a request for 10000 bytes takes 8192 from the first
    // refill and 1808 from the second, leaving mAt at 1808. A negative count reads nothing.
    void read(int count, void* buffer, int& bytesRead) override
    {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        const std::size_t want = std::size_t(std::max(count, 0));
        while (done < want) {
            if (mAt == mHeld && !refill())
                break;
            const std::size_t n = std::min(want - done, mHeld - mAt);
            std::memcpy(out + done, mBuffer.data() + mAt, n);
            mAt += n;
            done += n;
        }
        bytesRead = int(done);
    }
    // The stream goes forward through one window, so writing and rewinding are refused, while
    // opening and closing have nothing to do and report success.
    bool write(int, const void*) override { return false; }
    bool open(int) override { return true; }
    bool rewind() override { return false; }
    bool close() override { return true; }

private:
    // Call it with the buffer drained, since it overwrites whatever is held. It returns false at
    // the end of the window and also when the source delivers nothing.
    bool refill()
    {
        // The comparison keeps the unsigned subtraction from wrapping when the position is at or
        // past the end.
        const std::uint64_t left = mEnd > mPosition ? mEnd - mPosition : 0;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kReadBytes));
        if (mBuffer.empty())
            mBuffer.resize(kReadBytes);
        const std::size_t got = n ? mSource.readAt(std::int64_t(mPosition), mBuffer.data(), n) : 0;
        // Advance by what arrived, not by what was asked for, so that a short read continues at
        // the right byte next time.
        mPosition += got;
        mAt = 0;
        mHeld = got;
        return got > 0;
    }

    Ivra::ByteSource& mSource;
    std::uint64_t mPosition; // of the source's next byte after the buffer
    std::uint64_t mEnd;
    std::vector<unsigned char> mBuffer;
    // The unread bytes are those from mAt up to mHeld; equal values mean the buffer is drained.
    std::size_t mAt = 0, mHeld = 0;
};

// Fills the table slots the stream's header left empty, so it has to run after jpeg_read_header
// and before jpeg_start_decompress. Every empty slot gets the same table, whichever slot a
// component refers to. With table 0 nothing is installed, the Huffman tables included. The memory
// comes from the decompressor's own pool and goes away with it.
void installDefaultTables(j_decompress_ptr cinfo, int table)
{
    const std::uint8_t* q = defaultJPEGTable(table);
    if (!q)
        return;
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
        if (cinfo->quant_tbl_ptrs[i])
            continue;
        JQUANT_TBL* t = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(cinfo));
        // Both sides are in natural order, so no zigzag mapping is needed.
        for (int k = 0; k < DCTSIZE2; ++k)
            t->quantval[k] = q[k];
        t->sent_table = TRUE;
        cinfo->quant_tbl_ptrs[i] = t;
    }
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (!cinfo->dc_huff_tbl_ptrs[i]) {
            JHUFF_TBL* t = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
            std::memcpy(t->bits, kDcBits, sizeof kDcBits);
            std::memcpy(t->huffval, kDcValues, sizeof kDcValues);
            t->sent_table = TRUE;
            cinfo->dc_huff_tbl_ptrs[i] = t;
        }
        if (!cinfo->ac_huff_tbl_ptrs[i]) {
            JHUFF_TBL* t = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
            std::memcpy(t->bits, kAcBits, sizeof kAcBits);
            std::memcpy(t->huffval, kAcValues, sizeof kAcValues);
            t->sent_table = TRUE;
            cinfo->ac_huff_tbl_ptrs[i] = t;
        }
    }
}

// Owns one libjpeg decompressor. cinfo keeps a pointer to the error manager beside it, so the
// object must stay at one address.
struct Decoder {
    jpeg_decompress_struct cinfo;
    JfifErrorManager error;
    // Set once jpeg_create_decompress has returned, so that the destructor does not hand libjpeg a
    // structure it never initialised.
    bool created = false;
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

} // namespace

const std::uint8_t* defaultJPEGTable(int n) { return n >= 1 && n <= 5 ? kDefaultTables[n - 1] : nullptr; }

// Takes the number after the dot, or the whole text if there is no dot: "00.2" gives 2, while
// "00.7" is out of range and gives 0, as does text without a number. Parsing stops at the first
// character that is not a digit, so trailing blanks do no harm.
int defaultJPEGTableOf(const NITFImageHeader& image)
{
    const std::string& comrat = image.comrat;
    const std::size_t dot = comrat.find('.');
    const std::string digits = dot == std::string::npos ? comrat : comrat.substr(dot + 1);
    int q = 0;
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    // std::from_chars does not skip leading blanks itself.
    while (begin < end && *begin == ' ')
        ++begin;
    if (std::from_chars(begin, end, q).ec != std::errc())
        return 0;
    return q >= 1 && q <= 5 ? q : 0;
}

// Everything one open block needs. The decoder points into the stream, so the stream is declared
// first and destroyed last. Being held by pointer, the State stays in place when a JPEGBlockLines
// is moved.
struct JPEGBlockLines::State {
    SegmentStream stream;
    Decoder d;
    std::vector<unsigned char> line;
    int nppbh = 0;
    int components = 1;
    // Offset of the wanted component within a pixel; it matters when wholeStream is false.
    int pick = 0;
    // True when decoded rows go straight to the caller, false when one component is picked out of
    // them by way of the line buffer.
    bool wholeStream = true;
    State(Ivra::ByteSource& source, std::uint64_t begin, std::uint64_t end) : stream(source, begin, end) {}
};

// Defaulted here because destroying or moving the unique_ptr needs State to be complete.
JPEGBlockLines::JPEGBlockLines() = default;
JPEGBlockLines::~JPEGBlockLines() = default;
JPEGBlockLines::JPEGBlockLines(JPEGBlockLines&&) noexcept = default;
JPEGBlockLines& JPEGBlockLines::operator=(JPEGBlockLines&&) noexcept = default;

// Closes any earlier block first, then prepares the new one in a local State that becomes mState
// after the last check, so each early return leaves nothing open.
int JPEGBlockLines::open(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
                         bool storedColour)
{
    mState.reset();
    mLeft = 0;
    if (!data.hasSource() || !image.isValid() || !image.isJPEG() || image.nppbh < 1 || image.nppbv < 1)
        return kFailed;
    if (blockColumn < 0 || blockColumn >= image.nbpr || blockRow < 0 || blockRow >= image.nbpc || band < -1 ||
        band >= image.nbands)
        return kFailed;
    // Band-sequential images have one stream per band, so band -1 names no single stream there. In
    // the other modes all bands share a stream, found under band 0.
    const bool sequential = image.imode == 'S';
    if (sequential && band < 0)
        return kFailed;
    const std::uint64_t entry = image.blockOffset(sequential ? band : 0, blockRow, blockColumn);
    // Both markers must be tested before the range check below, which would report a missing block
    // as a failure.
    if (entry == kNITFMissingBlock || entry == 0xFFFFFFFFu)
        return kMissing;
    // The stream's own length is not known here, so the window runs to the end of the segment and
    // the decoder stops where the image is complete.
    const std::uint64_t end = image.dataOffset + image.dataLength;
    if (entry < image.dataOffset || entry >= end)
        return kFailed;
    // One component a stream for a single band or band-sequential blocks; every band's
    // component in one stream otherwise.
    const int components = (image.nbands == 1 || sequential) ? 1 : image.nbands;
    // Computed in 64 bits, then checked for the whole block: 1024 x 1024 with 3 components gives
    // 3072 bytes a line and 3145728 in all.
    const std::int64_t lineBytes = std::int64_t(image.nppbh) * components;
    if (!Ivra::withinAllocationCap(Ivra::checkedProduct(lineBytes, image.nppbv)))
        return kFailed;
    auto state = std::make_unique<State>(data.source(), entry, end);
    State* p = state.get();
    p->nppbh = image.nppbh;
    p->components = components;
    p->pick = band < 0 ? 0 : band;
    p->wholeStream = components == 1 || band < 0;
    if (!p->wholeStream)
        p->line.resize(static_cast<std::size_t>(lineBytes));
    const int table = defaultJPEGTableOf(image);
    jfifInitErrorManager(p->d.error);
    // Must precede jpeg_create_decompress, which can already report errors through it.
    p->d.cinfo.err = &p->d.error.pub;
    if (!jfifGuarded(p->d.error, [p] {
            jpeg_create_decompress(&p->d.cinfo);
            p->d.created = true;
            // The memory manager exists once the decompressor has been created, so the limit
            // cannot be set earlier.
            p->d.cinfo.mem->max_memory_to_use = static_cast<long>(Ivra::allocationCap());
            jfifUseStreamSource(&p->d.cinfo, &p->stream);
            jpeg_read_header(&p->d.cinfo, TRUE);
        }))
        return kFailed;
    // Blocks are baseline streams of the block's size with the image's components.
    if (p->d.cinfo.progressive_mode || p->d.cinfo.image_width != JDIMENSION(image.nppbh) ||
        p->d.cinfo.image_height != JDIMENSION(image.nppbv) || p->d.cinfo.num_components != components)
        return kFailed;
    // The header read chooses the default output colour space, so the override belongs between it
    // and the start of decompression. Equal stored and output spaces mean no conversion.
    if (storedColour && p->d.cinfo.jpeg_color_space == JCS_YCbCr)
        p->d.cinfo.out_color_space = JCS_YCbCr;
    if (!jfifGuarded(p->d.error, [p, table] {
            installDefaultTables(&p->d.cinfo, table);
            jpeg_start_decompress(&p->d.cinfo);
        }))
        return kFailed;
    // These sizes decide how many bytes libjpeg writes per row, and the row buffers are sized from
    // the image header, so the two must agree.
    if (p->d.cinfo.output_width != JDIMENSION(image.nppbh) || p->d.cinfo.output_height != JDIMENSION(image.nppbv) ||
        p->d.cinfo.output_components != components)
        return kFailed;
    mState = std::move(state);
    mLeft = image.nppbv;
    return kDone;
}

// Decodes the next row into out, directly or through the line buffer, and ends the stream after
// the last one.
bool JPEGBlockLines::readLine(unsigned char* out)
{
    if (!mState || mLeft <= 0)
        return false;
    State* p = mState.get();
    const bool last = mLeft == 1;
    --mLeft;
    unsigned char* line = p->wholeStream ? out : p->line.data();
    if (!jfifGuarded(p->d.error, [p, line] {
            JSAMPROW rows[1] = {line};
            jpeg_read_scanlines(&p->d.cinfo, rows, 1);
        })) {
        // The library fails while decoding, before it writes the line.
        std::memset(out, 0, std::size_t(p->nppbh) * std::size_t(p->wholeStream ? p->components : 1));
        mState.reset();
        return false;
    }
    // Keeps every step-th byte: with 3 components and pick 1, the output takes bytes 1, 4, 7 and
    // so on.
    if (!p->wholeStream) {
        const unsigned char* __restrict from = p->line.data() + p->pick;
        unsigned char* __restrict to = out;
        const std::size_t step = std::size_t(p->components);
        for (int x = 0; x < p->nppbh; ++x)
            to[x] = from[std::size_t(x) * step];
    }
    if (!last)
        return true;
    // Finishing can fail after the last row has been delivered, in which case the result is false
    // although out holds that row.
    const bool ok = jfifGuarded(p->d.error, [p] { jpeg_finish_decompress(&p->d.cinfo); });
    mState.reset();
    return ok;
}

int decodeJPEGBlock(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
                    unsigned char* out, bool storedColour)
{
    if (!out)
        return kFailed;
    JPEGBlockLines lines;
    const int r = lines.open(data, image, blockColumn, blockRow, band, storedColour);
    if (r != kDone)
        return r;
    // Must match what readLine writes per row, as it sets the row spacing in out: one byte a pixel
    // for a single band, nbands bytes for band -1 of a shared stream.
    const int components = (image.nbands == 1 || image.imode == 'S' || band >= 0) ? 1 : image.nbands;
    const std::size_t lineBytes = std::size_t(image.nppbh) * std::size_t(components);
    for (int y = 0; y < image.nppbv; ++y)
        if (!lines.readLine(out + std::size_t(y) * lineBytes))
            return kFailed;
    return kDone;
}

// A band frame is passed on to one reader. A composite picks its path from the block mode and from
// the order of its colour bands.
int JPEGFrameBlockLines::open(NITFDataSet& data, int frame, int blockColumn, int blockRow)
{
    mParts.clear();
    mImage = data.imageOfFrame(frame);
    const int band = data.bandOfFrame(frame);
    if (!mImage || !mImage->isValid() || !mImage->isJPEG() || band < -1)
        return kFailed;
    mComposite = band < 0;
    if (!mComposite) {
        mParts.resize(1);
        return mParts[0].open(data, *mImage, blockColumn, blockRow, band);
    }
    if (!mImage->hasColourTriplet())
        return kFailed;
    // mBands[k] is the stored band that supplies output channel k; the identity order lets a
    // shared stream skip the reordering.
    mImage->colourBands(mBands);
    mInOrder = mBands[0] == 0 && mBands[1] == 1 && mBands[2] == 2;
    mSequential = mImage->imode == 'S';
    mYCbCr = mImage->isYCbCr();
    if (!mSequential) {
        // One stream of three components: reordered when the bands are tagged out of order. The
        // decoder converts a YCbCr stream taking its components as Y, Cb, Cr: YCbCr601 bands
        // stored in another order are taken as stored, reordered, then converted.
        mParts.resize(1);
        mLine.resize(3 * std::size_t(mImage->nppbh));
        return mParts[0].open(data, *mImage, blockColumn, blockRow, -1, mYCbCr && !mInOrder);
    }
    // Three one-component streams, which the decoder does not convert.
    mParts.resize(3);
    mLine.resize(3 * std::size_t(mImage->nppbh));
    int result = kDone;
    for (int k = 0; k < 3; ++k) {
        const int r = mParts[std::size_t(k)].open(data, *mImage, blockColumn, blockRow, mBands[k]);
        // A failed band closes the whole frame, whereas a missing one leaves its own part closed
        // and the others readable.
        if (r == kFailed) {
            mParts.clear();
            return kFailed;
        }
        result = std::max(result, r);
    }
    return result;
}

bool JPEGFrameBlockLines::readLine(unsigned char* out)
{
    if (mParts.empty())
        return false;
    if (!mComposite)
        return mParts[0].readLine(out);
    const std::size_t n = std::size_t(mImage->nppbh);
    bool ok = true;
    if (!mSequential) {
        if (mInOrder)
            return mParts[0].readLine(out);
        ok = mParts[0].readLine(mLine.data());
        const unsigned char* __restrict line = mLine.data();
        unsigned char* __restrict to = out;
        const std::size_t b0 = std::size_t(mBands[0]), b1 = std::size_t(mBands[1]), b2 = std::size_t(mBands[2]);
        for (std::size_t i = 0; i < n; ++i) {
            // With mBands {2, 1, 0} a stored pixel 10, 20, 30 comes out as 30, 20, 10.
            to[3 * i] = line[3 * i + b0];
            to[3 * i + 1] = line[3 * i + b1];
            to[3 * i + 2] = line[3 * i + b2];
        }
    } else {
        // A missing band's stream leaves its plane zero.
        std::fill(mLine.begin(), mLine.end(), 0);
        // The call stands before "&& ok" so that the remaining streams still advance after one has
        // failed; otherwise the bands would drift apart by a line. Plane k starts at k * n.
        for (std::size_t k = 0; k < 3; ++k)
            if (mParts[k].isOpen())
                ok = mParts[k].readLine(mLine.data() + k * n) && ok;
        const unsigned char* __restrict line = mLine.data();
        unsigned char* __restrict to = out;
        for (std::size_t i = 0; i < n; ++i) {
            to[3 * i] = line[i];
            to[3 * i + 1] = line[n + i];
            to[3 * i + 2] = line[2 * n + i];
        }
    }
    // Runs after the reordering because the conversion expects Y, Cb, Cr order. A shared stream
    // already in order returned above, its conversion left to the decoder.
    if (mYCbCr)
        ycbcrToRgb(out, n, 3);
    return ok;
}

int readJPEGBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out)
{
    if (!out)
        return kFailed;
    JPEGFrameBlockLines lines;
    const int r = lines.open(data, frame, blockColumn, blockRow);
    // With one of three bands missing, the result is 1 but the frame is open, so the rest is
    // decoded and 1 is still returned at the end. With nothing open, out is left untouched.
    if (r == kFailed || (r == kMissing && !lines.isOpen()))
        return r;
    const std::size_t lineBytes = std::size_t(lines.lineBytes());
    const NITFImageHeader& image = *data.imageOfFrame(frame);
    for (int y = 0; y < image.nppbv; ++y)
        if (!lines.readLine(out + std::size_t(y) * lineBytes))
            return kFailed;
    return r;
}

} // namespace nitfread
