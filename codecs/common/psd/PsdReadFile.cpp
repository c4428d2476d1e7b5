/*
 * Turns a parsed document into frames and rows of interleaved pixels. Opening parses the file
 * once; frame 0 then shows the merged image and frame i shows layer i - 1, so a layer index of -1
 * stands for the merged image throughout. A frame settles its size, model and scale when it is
 * built, but no samples are decoded until a row iterator begins. The iterator then decodes every
 * plane it needs into one block, plane after plane, and each row is interleaved from that block.
 */
#include "codecs/common/psd/PsdReadFile.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
// Tells only that the compiler can build single functions for SSSE3; whether the processor has it
// is asked at run time by hasSsse3().
#define IVRA_PSD_SSSE3 1
#else
#define IVRA_PSD_SSSE3 0
#endif

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/LargeBlock.h"
#include "core/models/DataModel.h"

namespace {

constexpr std::int16_t kTransparency = -1;

// Answers the position in the layer's list, which is what decodeLayerChannel takes, not the id.
// With duplicate ids the first one wins; -1 means the layer has no such channel.
std::int32_t channelWithId(const PsdLayerRecord& layer, std::int16_t id)
{
    for (std::size_t i = 0; i < layer.channels.size(); ++i)
        if (layer.channels[i].id == id)
            return std::int32_t(i);
    return -1;
}

} // namespace

PsdReadFile::PsdReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles)), mStream(std::make_unique<InternalFormatStreamIo>(file))
{
    // The stream is opened before this and kept as a member, because the document borrows it for
    // the later plane decoding.
    if (mDocument.parse(*mStream) != PsdDocument::kOk)
        Ivra::CodecErrors::corrupt();
    // The merged image comes on top of the layers: a document with 3 layers has 4 frames, one
    // without layers still has 1.
    setFrameCount(mDocument.layerCount() + 1);
}

PsdReadFile::~PsdReadFile() = default;

Ivra::ReadImageFileFrameInterface* PsdReadFile::makeFrame(std::int32_t index)
{
    return new PsdReadFileFrame(mDocument, index, sideFiles());
}

// Judges by the document header alone, for layers too; only alpha comes from the frame. A
// combination that is not handled returns the model with its defaults, and createRowIterator gives
// no rows for the plain kind.
PsdFrameModel PsdFrameModel::of(const PsdHeader& h, bool alpha)
{
    PsdFrameModel m;
    const bool sixteen = h.depth == 16;
    if (h.depth != 8 && !sixteen)
        return m;
    // A second channel is accepted but not shown: alpha is not set here, and the iterator decodes
    // a single plane for gray.
    if (h.colorMode == 1 && h.channelCount >= 1 && h.channelCount <= 2) {
        m.modelKind = std::int32_t(sixteen ? Ivra::ModelKind::kGray16i : Ivra::ModelKind::kGray);
        m.dataType = std::int32_t(sixteen ? Ivra::DataType::k16Bit : Ivra::DataType::k8Bit);
        m.bitsPerPixel = sixteen ? 16 : 8;
    } else if (h.colorMode == 3 && h.channelCount >= 3 && h.channelCount <= 4) {
        m.modelKind = std::int32_t(sixteen ? Ivra::ModelKind::kRgb16i : Ivra::ModelKind::kRgb);
        // The data type covers the stored pixel of four samples, 32 or 64 bits, while bitsPerPixel
        // counts the meaningful ones: 8-bit RGB without alpha is 24 bits in a 32-bit pixel.
        m.dataType = std::int32_t(sixteen ? Ivra::DataType::k64Bit : Ivra::DataType::k32Bit);
        // Rows always hold four samples a pixel; without alpha the fourth is opaque.
        m.bitsPerPixel = (sixteen ? 16 : 8) * (alpha ? 4 : 3);
        m.color = true;
        m.alpha = alpha;
    }
    return m;
}

namespace {

// Alpha of a frame: a fourth channel of the merged image, or a layer's transparency channel.
bool frameHasAlpha(const PsdDocument& document, std::int32_t layer)
{
    // For the merged image the index is -1, layer() answers null and the header's channel count
    // decides instead.
    if (const PsdLayerRecord* l = document.layer(layer))
        return channelWithId(*l, kTransparency) >= 0;
    return document.header().channelCount >= 4;
}

// Interleaving of n pixels from planes (the planes' samples start at their first pixel).
void interleave8(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
                 unsigned char* out, std::int64_t n)
{
    // Shared by both loops: the scalar loop goes on at the pixel where the vector loop stopped.
    std::int64_t x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    for (; x + 16 <= n; x += 16) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i va = a ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)) : opaque;
        // Two rounds of unpacking: bytes first pair up as r0 g0 r1 g1 and b0 a0 b1 a1, then the
        // 16-bit pairs interleave to r0 g0 b0 a0 r1 g1 b1 a1. The low halves hold pixels 0 to 7
        // and the high halves 8 to 15, so the four stores must keep this order.
        const __m128i rgLow = _mm_unpacklo_epi8(vr, vg), rgHigh = _mm_unpackhi_epi8(vr, vg);
        const __m128i baLow = _mm_unpacklo_epi8(vb, va), baHigh = _mm_unpackhi_epi8(vb, va);
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(rgLow, baLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLow, baLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
    }
#endif
    // Takes the last n % 16 pixels, or all of them without SSE2. The single-pixel calls of
    // subsampled rows come straight here.
    for (; x < n; ++x) {
        out[4 * x] = r[x];
        out[4 * x + 1] = g[x];
        out[4 * x + 2] = b[x];
        out[4 * x + 3] = a ? a[x] : 0xFF;
    }
}

#if IVRA_PSD_SSSE3
// For each of the three 16-byte blocks of 16 packed pixels and each channel: the pixel whose
// channel sample lands on each byte of the block, or -128 (a zero byte) for the other channels.
struct PackedShuffles {
    signed char index[3][3][16];
};

constexpr PackedShuffles makePackedShuffles()
{
    PackedShuffles s{};
    for (int block = 0; block < 3; ++block)
        for (int channel = 0; channel < 3; ++channel)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * block + j;
                // Byte `at` of the 48 belongs to channel at % 3 of pixel at / 3. Block 1, j 0 is
                // byte 16: channel 1 (green) of pixel 5, so green gets 5 there while red and blue
                // get -128.
                s.index[block][channel][j] = at % 3 == channel ? static_cast<signed char>(at / 3) : -128;
            }
    return s;
}

constexpr PackedShuffles kPackedShuffles = makePackedShuffles();

// Sixteen pixels a step into 48 bytes; answers how many pixels it packed (a multiple of 16).
__attribute__((target("ssse3"))) std::int64_t interleavePackedSsse3(const unsigned char* r, const unsigned char* g,
                                                                    const unsigned char* b, unsigned char* out,
                                                                    std::int64_t n)
{
    __m128i shuffle[3][3];
    for (int block = 0; block < 3; ++block)
        for (int channel = 0; channel < 3; ++channel)
            shuffle[block][channel] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackedShuffles.index[block][channel]));
    std::int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        __m128i* o = reinterpret_cast<__m128i*>(out + 3 * x);
        // The byte shuffle writes zero where an index has its high bit set, as -128 has. Each
        // output byte thus comes from just one channel, and OR merges the three without mixing
        // them.
        for (int block = 0; block < 3; ++block)
            _mm_storeu_si128(o + block, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vr, shuffle[block][0]),
                                                                  _mm_shuffle_epi8(vg, shuffle[block][1])),
                                                     _mm_shuffle_epi8(vb, shuffle[block][2])));
    }
    return x;
}

bool hasSsse3()
{
    // Asked on first use, not while the library's constructors run (the processor's features
    // may not be read yet then).
    static const bool has = [] {
        // Needed before the feature query in case this runs ahead of the runtime's own setup. The
        // static makes the query happen once, also with several threads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

// Three bytes a pixel, red first. Past the vector steps four bytes are stored a pixel, the next
// pixel overwriting the fourth: out holds one byte past the last pixel.
void interleavePacked(const unsigned char* r, const unsigned char* g, const unsigned char* b, unsigned char* out,
                      std::int64_t n)
{
#if IVRA_PSD_SSSE3
    // The SSSE3 function may run only behind this check, since its instructions fault on a
    // processor without them. For n = 20 it packs 16 pixels; the planes then advance by 16, out by
    // 48, and 4 pixels are left for the loop below.
    if (hasSsse3()) {
        const std::int64_t done = interleavePackedSsse3(r, g, b, out, n);
        r += done;
        g += done;
        b += done;
        out += 3 * done;
        n -= done;
    }
#endif
    // Little-endian order puts the lowest byte, red, first in memory. Pixels must go in ascending
    // order, because each store also writes a zero over the first byte of the next pixel.
    if constexpr (std::endian::native == std::endian::little) {
        for (std::int64_t x = 0; x < n; ++x) {
            const std::uint32_t v = std::uint32_t(r[x]) | std::uint32_t(g[x]) << 8 | std::uint32_t(b[x]) << 16;
            std::memcpy(out + 3 * x, &v, 4);
        }
        return;
    }
    // On big-endian machines the bytes are stored singly, so nothing past the last pixel is
    // written.
    for (std::int64_t x = 0; x < n; ++x) {
        out[3 * x] = r[x];
        out[3 * x + 1] = g[x];
        out[3 * x + 2] = b[x];
    }
}

// 16-bit native samples, four a pixel.
void interleave16(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
                  unsigned char* out, std::int64_t n)
{
    // Counts pixels, not bytes: a plane advances by 2 bytes a pixel and the output by 8.
    std::int64_t x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    for (; x + 8 <= n; x += 8) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2 * x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 2 * x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
        const __m128i va = a ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x)) : opaque;
        const __m128i rgLow = _mm_unpacklo_epi16(vr, vg), rgHigh = _mm_unpackhi_epi16(vr, vg);
        const __m128i baLow = _mm_unpacklo_epi16(vb, va), baHigh = _mm_unpackhi_epi16(vb, va);
        __m128i* o = reinterpret_cast<__m128i*>(out + 8 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi32(rgLow, baLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(rgLow, baLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(rgHigh, baHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(rgHigh, baHigh));
    }
#endif
    const unsigned char* planes[4] = {r, g, b, a};
    static const unsigned char kOpaque[2] = {0xFF, 0xFF};
    // A null alpha plane reads from kOpaque, giving 0xFFFF. Copying with memcpy asks no alignment
    // of the planes or the output.
    for (; x < n; ++x)
        for (int c = 0; c < 4; ++c)
            std::memcpy(out + 8 * x + 2 * c, planes[c] ? planes[c] + 2 * x : kOpaque, 2);
}

} // namespace

// Releases the block that onBegin gets from allocateLargeBlock; the two must stay a matching pair.
void PsdRowIterator::FreePlanes::operator()(unsigned char* p) const noexcept { std::free(p); }

PsdReadFileFrame::PsdReadFileFrame(const PsdDocument& document, std::int32_t index,
                                   CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index), mDocument(document), mLayer(index - 1),
      mModel(PsdFrameModel::of(document.header(), frameHasAlpha(document, index - 1)))
{
    Ivra::FrameDescription& d = mDescription;
    // A layer frame has the size of the layer's own rectangle, which can differ from the
    // document's and can be empty.
    if (const PsdLayerRecord* layer = document.layer(mLayer)) {
        d.height = layer->height;
        d.width = layer->width;
    } else {
        d.height = std::int32_t(document.header().height);
        d.width = std::int32_t(document.header().width);
    }
    d.modelKind = mModel.modelKind;
    d.dataType = mModel.dataType;
    d.bitsPerPixel = mModel.bitsPerPixel;
    d.colorSpaceCode = 3;
    d.layoutCode = 0;

    Ivra::SideFileSet::ImageGeometry g;
    const float h = document.horizontalResolution();
    const float v = document.verticalResolution();
    // The scale is the inverse of the resolution: 300 pixels per unit gives 1/300 unit a pixel. A
    // missing vertical value falls back to the horizontal one, and without a horizontal one the
    // geometry keeps its defaults, so nothing is divided by zero.
    if (h > 0.0f) {
        g.scale = Ivra::Vector2d(1.0 / h, 1.0 / (v > 0.0f ? v : h));
        g.units = 4;
    }
    readSideFiles(g);
}

Ivra::RowIteratorInterface* PsdReadFileFrame::createRowIterator()
{
    // Null means a frame that is described but has no rows: an unhandled depth or colour mode, or
    // an empty layer.
    if (mModel.modelKind == Ivra::ModelKind::kPlain || mDescription.height < 1 || mDescription.width < 1)
        return nullptr;
    return new PsdRowIterator(mDocument, mLayer, mDescription.height, mDescription.width, mModel);
}

// A colour row takes four samples a pixel even without alpha: 100 columns of 16-bit RGB make 800
// bytes. mPlaneBytes is the size of one plane and also the distance between planes in the block.
PsdRowIterator::PsdRowIterator(const PsdDocument& document, std::int32_t layer, std::int32_t rows, std::int32_t columns,
                               const PsdFrameModel& model)
    : RowIteratorBase(rows, columns,
                      std::int32_t(std::int64_t(columns) * document.sampleBytes() * (model.color ? 4 : 1))),
      mDocument(document), mLayer(layer), mColumns(columns), mSampleBytes(document.sampleBytes()), mColor(model.color),
      mAlpha(model.alpha), mPlaneBytes(Ivra::checkedProduct(std::int64_t(columns) * rows, document.sampleBytes()))
{
}

bool PsdRowIterator::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kRedFirst;
    return packs();
}

// decodeRow looks at mPackedRead to choose between three and four samples a pixel, so the scope
// object has to exist before readRow and last until it returns.
void PsdRowIterator::readPackedRow(Ivra::DataBuffer& row)
{
    if (!packs())
        fail();
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

void PsdRowIterator::onBegin()
{
    // A nonzero plane count marks a finished decode. It is set as the last step, and decodeRow
    // refuses to work while it is 0.
    if (mPlaneCount > 0)
        return; // decoded by an earlier pass
    const int planes = mColor ? (mAlpha ? 4 : 3) : 1;
    const std::int64_t total = Ivra::checkedProduct(mPlaneBytes, planes);
    // Checked before allocating, since the sizes come from the file. An 8-bit RGB frame of 1000 ×
    // 500 with alpha needs 4 planes of 500,000 bytes, 2,000,000 in all.
    if (mPlaneBytes < 0 || !Ivra::withinAllocationCap(total))
        fail();
    mPlanes.reset(Ivra::allocateLargeBlock(std::size_t(total)));
    if (!mPlanes)
        throw std::bad_alloc();
    if (!(mLayer < 0 ? decodeMerged(planes) : decodeLayer(planes))) {
        // Drops the partly filled block first, so that no half-decoded planes stay behind after
        // the failure.
        mPlanes.reset();
        fail();
    }
    mPlaneCount = planes;
}

bool PsdRowIterator::decodeMerged(int planes)
{
    // Passing mPlaneBytes as the stride leaves no gaps, the same layout decodeLayer writes.
    return mDocument.decodeMergedPlanes(mPlanes.get(), mPlaneBytes, planes);
}

bool PsdRowIterator::decodeLayer(int planes)
{
    const PsdLayerRecord* layer = mDocument.layer(mLayer);
    if (!layer)
        return false;
    // Channels by id: 0, 1, 2 the colours (0 the gray level), -1 transparency; user masks and
    // extra channels are not shown.
    for (int c = 0; c < planes; ++c) {
        // Plane 3 is the transparency channel whatever its place in the file. For a missing colour
        // channel the index is -1, which decodeLayerChannel refuses, so the whole frame fails
        // instead of showing an unfilled plane.
        const std::int32_t index = channelWithId(*layer, c < 3 ? std::int16_t(c) : kTransparency);
        if (!mDocument.decodeLayerChannel(mLayer, index, mPlanes.get() + c * mPlaneBytes, mPlaneBytes))
            return false;
    }
    return true;
}

void PsdRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mPlaneCount == 0)
        fail();
    const std::size_t s = std::size_t(mSampleBytes);
    // Rows lie without padding: row 2 of a 100-column, 16-bit plane starts at sample 200, byte
    // 400.
    const unsigned char* row = mPlanes.get() + std::size_t(std::int64_t(sourceRow) * mColumns) * s;
    if (!mColor) {
        // Without subsampling the wanted columns are adjacent and go in one copy; otherwise
        // sourceColumn picks each sample.
        if (!subSampled()) {
            std::memcpy(out, row + std::size_t(startColumn()) * s, std::size_t(regionColumns()) * s);
            return;
        }
        for (std::int32_t x = 0; x < width(); ++x)
            std::memcpy(out + std::size_t(x) * s, row + std::size_t(sourceColumn(x)) * s, s);
        return;
    }
    const std::size_t plane = std::size_t(mPlaneBytes);
    // All planes have the same size, so one row offset serves them all, each a further plane size
    // on.
    const unsigned char* r = row;
    const unsigned char* g = row + plane;
    const unsigned char* b = row + 2 * plane;
    const unsigned char* a = mAlpha ? row + 3 * plane : nullptr;
    // Output bytes a pixel: 3 packed, otherwise 4 for 8-bit and 8 for 16-bit samples. The packed
    // form reads one-byte samples, so packs() must hold only for 8-bit colour.
    const std::size_t pixel = mPackedRead ? 3 : 4 * s;
    // Writes n adjacent source pixels from the given column on; the offset is in bytes and applies
    // to every plane.
    auto put = [&](unsigned char* to, std::int64_t column, std::int64_t n) {
        const std::size_t at = std::size_t(column) * s;
        if (mPackedRead)
            interleavePacked(r + at, g + at, b + at, to, n);
        else if (s == 1)
            interleave8(r + at, g + at, b + at, a ? a + at : nullptr, to, n);
        else
            interleave16(r + at, g + at, b + at, a ? a + at : nullptr, to, n);
    };
    if (!subSampled()) {
        put(out, startColumn(), regionColumns());
        return;
    }
    // Left to right matters for packed rows: each one-pixel call may write a fourth byte, which
    // the next pixel then overwrites.
    for (std::int32_t x = 0; x < width(); ++x)
        put(out + std::size_t(x) * pixel, sourceColumn(x), 1);
}
