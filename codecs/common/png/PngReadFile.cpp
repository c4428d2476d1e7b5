/*
 * Recognises PNG streams, parses their header and delivers their pixels row by row. PngReadFile
 * parses the header once, when it is constructed, and the frame and row iterators work from copies
 * of that result. An iterator starts its own decoder at the same start position and fails if the
 * header no longer agrees with its copy. Sequential images are decoded as the caller moves through
 * them, one row at a time in file order; Adam7 images are decoded whole at the beginning and
 * served from memory. The decoders of one file read through the same shared stream.
 */
#include <algorithm>
#include <cstring>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/platform/AvailableMemory.h"

namespace {

constexpr int kGray = 0;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
constexpr int kGrayAlpha = 4;

constexpr std::int32_t kModelRgb = 1;
constexpr std::int32_t kModelPalette = 2;
constexpr std::int32_t kModelGray = 3;
constexpr std::int32_t kModelBitonal = 4;

// IHDR fields of a file: signature (8), chunk length and type (8), then the 13 data bytes.
constexpr std::size_t kHeadBytes = 33;
// The chunk data starts at byte 16; width and height take 8 bytes, bit depth and colour type one
// each, so the compression method is at 16 + 10 = 26 and the filter method follows at 27.
constexpr std::size_t kCompressionByte = 26;
constexpr std::size_t kFilterByte = 27;

// Grey files that carry transparency (an alpha channel or a tRNS key) are delivered as RGBA so
// that the alpha reaches the texture.
std::int32_t modelKindOf(int colorType, int bitDepth, bool hasTrns)
{
    switch (colorType) {
    case kGray:
        if (hasTrns)
            return kModelRgb;
        // Just one-bit grey stays packed. Grey of 2, 4 or 16 bits becomes kModelGray, which
        // layoutOf turns into one byte a pixel.
        return bitDepth == 1 ? kModelBitonal : kModelGray;
    case kPalette: return kModelPalette;
    default: return kModelRgb;
    }
}

PngRowLayout layoutOf(std::int32_t modelKind)
{
    switch (modelKind) {
    case kModelBitonal: return PngRowLayout::kBitonal;
    case kModelGray: return PngRowLayout::kGray8;
    case kModelPalette: return PngRowLayout::kPalette8;
    default: return PngRowLayout::kRgba8;
    }
}

// RGB rows without a key are read as libpng stores them and widened here: the library's filler
// costs more than the decode's own last step. Adam7 images keep the filler (libpng writes their
// rows straight into the image).
bool readsPacked(const PngFrameInfo& info)
{
    return info.colorType == kRgb && !info.chunks.hasTrns && info.interlaceType == 0;
}

// R, G, B to R, G, B, 255. Four bytes are loaded a pixel, so `in` has one byte past the last
// pixel; out may not overlap it.
void widenRgb(const unsigned char* __restrict in, unsigned char* __restrict out, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t v;
        // With width 2 the loads cover bytes 0 to 3 and 3 to 6, so byte 6 is read though the
        // pixels end at 5. memcpy keeps the load valid at addresses that are not a multiple of 4.
        std::memcpy(&v, in + 3 * std::size_t(x), 4);
        // Bytes 10 20 30 99 (hex) load as 0x99302010; the mask leaves 0x00302010 and the OR gives
        // 0xFF302010, which is stored as 10 20 30 FF.
        v = (v & 0x00FFFFFFu) | 0xFF000000u; // little-endian: the fourth byte is the last
        std::memcpy(out + 4 * std::size_t(x), &v, 4);
    }
}

// The width is widened to 64 bits before the arithmetic, so a large one cannot wrap. A bitonal row
// rounds up to whole bytes: width 9 gives (9 + 7) / 8 = 2.
std::int64_t rowBytesOf(PngRowLayout layout, std::uint32_t width)
{
    switch (layout) {
    case PngRowLayout::kBitonal: return (std::int64_t(width) + 7) / 8;
    case PngRowLayout::kRgba8: return std::int64_t(width) * 4;
    case PngRowLayout::kRgb8: return std::int64_t(width) * 3;
    default: return std::int64_t(width);
    }
}

const Ivra::CodecTraits kPngTraits{
    .extensions = {11102},
    .nameResource = 11100,
    .descriptionResource = 11101,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCompression, Ivra::kPropertyKindDensity,
                                              Ivra::kPropertyKindTransparency, Ivra::kPropertyKindCorrelation,
                                              Ivra::kPropertyKindColor}),
    .formatTag = "PNG"};

} // namespace

// ---- codec

PngFormatCodec::PngFormatCodec() noexcept : CodecBase(",6,0,1,1,108,0,007,PngFormatCodec,IVRAVANTHEBUILD", kPngTraits)
{
}

bool PngFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    Ivra::StringBuffer text;
    return namesPropertyCode(name, 0, PngPropertyIndex::kCount - 1, [&](std::int32_t i, const Ivra::StringBuffer& n) {
        return propertyName(i, text) && Ivra::equalStringBuffers(text, n);
    });
}

bool PngFormatCodec::legalNotice(Ivra::StringBuffer& out)
{
    const char* notice = pngLibraryNotice();
    out.set(std::int32_t(std::strlen(notice) + 1), notice, 0);
    return true;
}

bool PngFormatCodec::supportsPropertyIndex(std::int32_t index) const
{
    return index >= 0 && index < PngPropertyIndex::kCount;
}

bool PngFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& name) const
{
    if (!supportsPropertyIndex(index))
        return false;
    Ivra::LoadCodecResourceString(PngPropertyIndex::nameNumber(index), name);
    return true;
}

std::int32_t PngFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    using namespace Ivra::IdentifyAnswer;
    unsigned char head[kHeadBytes] = {};
    int got = 0;
    stream.read(int(kHeadBytes), head, got);
    if (got < 8 || !isPngSignature(head, 8))
        return kNotThisFormat;
    // Checked before libpng sees the file, so that an unknown compression or filter method gets
    // its own answer instead of the kUnreadable that a rejected header gives. The test needs all
    // 33 bytes; with fewer the decision is left to the decoder.
    if (std::size_t(got) == kHeadBytes && std::memcmp(head + 12, "IHDR", 4) == 0 &&
        (head[kCompressionByte] != 0 || head[kFilterByte] != 0))
        return kUnsupportedVariant;
    PngStreamShare share;
    share.stream = &stream;
    PngDecoder decoder(&share, 0);
    if (!decoder.create())
        return kNotThisFormat;
    // A header libpng rejects, or a file that ends before the image data.
    return decoder.readInfo() ? kReadable : kUnreadable;
}

bool PngFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    std::uint32_t kind = model.modelKind();
    return width >= 1 && height >= 1 && kind >= 1 && kind <= 4;
}

Ivra::ReadImageFileInterface* PngFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext* context)
{
    // Stream-sourced files (kind 1) have no path to open again.
    if (file.kind() != Ivra::FileSpecifier::kFilePath)
        return nullptr;
    return new PngReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context));
}

Ivra::ReadImageFileInterface* PngFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    if (stream == nullptr)
        return nullptr;
    return new PngReadFile(this, stream);
}

Ivra::WriteImageFileInterface* PngFormatCodec::createWriteFile() { return new PngWriteFile(this, nullptr); }

Ivra::WriteImageFileInterface* PngFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    return new PngWriteFile(this, stream);
}

// ---- read file

PngReadFile::PngReadFile(PngFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : ReadFileBase(codec, file, std::move(correlations))
{
    // mShare keeps a bare pointer, so mOwnStream has to hold the stream for as long as decoders
    // use the share.
    mOwnStream = std::make_unique<FormatStreamIo>(file);
    mShare.stream = mOwnStream.get();
    mStart = 0;
    readHeader();
}

PngReadFile::PngReadFile(PngFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : ReadFileBase(codec, stream, 1, false)
{
    mShare.stream = stream;
    // A PNG may begin partway into the caller's stream: the position the seek reports is kept as
    // the start for the decoders, and a negative answer becomes 0.
    mStart = std::max<std::int64_t>(stream->seek(0, 2), 0);
    readHeader();
}

PngReadFile::~PngReadFile() = default;

// Parses with a decoder that lives for this call and keeps just the values. The lines after the
// test depend on corrupt() not returning.
void PngReadFile::readHeader()
{
    PngDecoder decoder(&mShare, mStart);
    if (!decoder.create() || !decoder.readInfo())
        Ivra::CodecErrors::corrupt();
    mInfo.width = decoder.width;
    mInfo.height = decoder.height;
    mInfo.bitDepth = decoder.bitDepth;
    mInfo.colorType = decoder.colorType;
    mInfo.interlaceType = decoder.interlaceType;
    mInfo.channels = decoder.channels;
    decoder.chunks(mInfo.chunks);
    // Needs hasTrns, so the chunks have to be collected first: grey without a key is kModelGray or
    // kModelBitonal, with one it is kModelRgb.
    mInfo.modelKind = modelKindOf(mInfo.colorType, mInfo.bitDepth, mInfo.chunks.hasTrns);
    // Other colour types leave mPalette empty, and the frame then reports a palette of zero
    // entries, even if an RGB file carries a suggested palette.
    if (mInfo.colorType == kPalette)
        mPalette = decoder.palette();
}

Ivra::ReadImageFileFrameInterface* PngReadFile::makeFrame(std::int32_t)
{
    // The frame index is ignored, as a PNG holds one image. The unique_ptr frees the frame should
    // the side file step throw; ownership passes to the caller at release().
    auto frame = std::make_unique<PngReadFileFrame0>(this, mInfo, mPalette, sideFiles());
    Ivra::SideFileSet::ImageGeometry geometry;
    geometry.rows = std::int32_t(mInfo.height);
    geometry.columns = std::int32_t(mInfo.width);
    geometry.hasScale = false;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), geometry);
    return frame.release();
}

// ---- frame

namespace {

std::int32_t dataTypeOf(std::int32_t modelKind)
{
    switch (modelKind) {
    case kModelBitonal: return 0;
    case kModelRgb: return 3;
    default: return 1;
    }
}

// Describes the file's pixels, not the delivered rows: a 4-bit palette image reports 4 but is
// delivered at one byte a pixel, and plain RGB reports 24 but is normally widened to four bytes.
std::int32_t bitsPerPixelOf(const PngFrameInfo& info)
{
    switch (info.modelKind) {
    case kModelBitonal: return 1;
    case kModelGray: return 8;
    case kModelPalette: return info.bitDepth < 8 ? info.bitDepth : 8;
    default:
        // Only RGB without a key colour has no alpha: keys become alpha, grey + alpha keeps its own.
        return info.colorType == kRgb && !info.chunks.hasTrns ? 24 : 32;
    }
}

} // namespace

PngReadFileFrame0::PngReadFileFrame0(PngReadFile* file, const PngFrameInfo& info,
                                     const std::vector<unsigned char>& palette,
                                     CorrelationPropertySetIterator* correlations)
    : ReadFrameBase(correlations), mFile(file), mInfo(info)
{
    mDescription = Ivra::FrameDescription::of(std::int32_t(mInfo.height), std::int32_t(mInfo.width), mInfo.modelKind,
                                              dataTypeOf(mInfo.modelKind), bitsPerPixelOf(mInfo));
    // Three bytes make an entry, so 48 bytes give 16 entries. The cap of 256 keeps the copy below
    // at 768 bytes or less.
    mDescription.paletteCount = std::int32_t(std::min<std::size_t>(palette.size() / 3, 256));
    if (mDescription.paletteCount > 0)
        std::memcpy(mDescription.palette, palette.data(), std::size_t(mDescription.paletteCount) * 3);
}

Ivra::RowIteratorInterface* PngReadFileFrame0::createRowIterator()
{
    if (mInfo.interlaceType != 0)
        return new PngInterlacedRowIterator(mFile, mInfo);
    return new PngRowIterator(mFile, mInfo);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> PngReadFileFrame0::newPropertySet()
{
    return std::make_unique<PngPropertySetIterator>();
}

void PngReadFileFrame0::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    pngAddReadProperties(mInfo, set);
}

Ivra::FormatCodecPropertyInterface* PngReadFileFrame0::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return pngReadPropertyByName(mInfo, *name);
}

Ivra::FormatCodecPropertyInterface* PngReadFileFrame0::ownPropertyByKind(std::int32_t kind)
{
    return pngReadPropertyByKind(mInfo, kind);
}

// ---- rows

PngRowIterator::PngRowIterator(PngReadFile* file, const PngFrameInfo& info)
    : RowIteratorBase(std::int32_t(info.height), std::int32_t(info.width),
                      std::int32_t(rowBytesOf(layoutOf(info.modelKind), info.width))),
      mFile(file), mInfo(info), mLayout(layoutOf(info.modelKind))
{
}

PngRowIterator::~PngRowIterator() = default;

// Dropping the decoder first makes a later advance or decodeRow fail at its null test instead of
// going on with a decoder in an error state.
void PngRowIterator::failDecoding()
{
    mDecoder.reset();
    fail();
}

// Parses the header again and compares it with mInfo, because the row buffers are sized from
// mInfo: a stream that changed since opening could otherwise yield rows longer than they hold.
void PngRowIterator::startDecoder()
{
    mDecoder = std::make_unique<PngDecoder>(mFile->streamShare(), mFile->startPosition());
    if (!mDecoder->create() || !mDecoder->readInfo() || mDecoder->width != mInfo.width ||
        mDecoder->height != mInfo.height || mDecoder->colorType != mInfo.colorType ||
        mDecoder->bitDepth != mInfo.bitDepth)
        failDecoding();
    const PngRowLayout read = widens() ? PngRowLayout::kRgb8 : mLayout;
    if (!mDecoder->startRows(read, rowBytesOf(read, mInfo.width)))
        failDecoding();
}

// The current row is decoded when it is read, straight into the caller's buffer; a row passed
// over without a read is decoded into our own. A row lives only where it was delivered, so a
// second read of it is refused.
void PngRowIterator::onBegin()
{
    startDecoder();
    // Sized for delivered rows, so for widened RGB it has room to spare: at width 100 it has 400
    // bytes, the packed row fills 300, and widenRgb reads byte 300 as well.
    mRow.assign(std::size_t(rowBytes()), 0);
    mRowPending = true;
}

bool PngRowIterator::widens() const { return mLayout == PngRowLayout::kRgba8 && readsPacked(mInfo); }

void PngRowIterator::advance(std::int32_t)
{
    // libpng decodes rows strictly in order. If row 0 was read and row 1 is passed over, the move
    // to row 2 decodes row 1 into mRow; without that the next read would deliver row 1 as row 2.
    if (!mDecoder || (mRowPending && !mDecoder->readRow(mRow.data())))
        failDecoding();
    mRowPending = true;
}

void PngRowIterator::decodeRow(std::int32_t, unsigned char* out)
{
    if (!mDecoder || !mRowPending)
        fail();
    mRowPending = false;
    // libpng keeps the destination's bits past the last pixel of a packed row: they are zero.
    if (mLayout == PngRowLayout::kBitonal)
        out[rowBytes() - 1] = 0;
    // Set while readPackedRow runs: the three-byte row goes straight into the caller's buffer,
    // with no alpha added.
    if (widens() && mPackedRead) {
        if (!mDecoder->readRow(out))
            failDecoding();
        return;
    }
    if (widens()) {
        // Three-byte rows land in our own row (a quarter of it spare) and are widened into out.
        if (!mDecoder->readRow(mRow.data()))
            failDecoding();
        widenRgb(mRow.data(), out, mInfo.width);
        return;
    }
    if (!mDecoder->readRow(out))
        failDecoding();
}

void PngRowIterator::onEnd() { mDecoder.reset(); }

bool PngRowIterator::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kRedFirst;
    return widens();
}

void PngRowIterator::readPackedRow(Ivra::DataBuffer& row)
{
    if (!widens())
        fail();
    // Marks the read as packed for the lifetime of this object, so that decodeRow, reached through
    // readRow, skips the widening. A flag left set would hand three-byte rows to the next ordinary
    // read.
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

PngInterlacedRowIterator::PngInterlacedRowIterator(PngReadFile* file, const PngFrameInfo& info)
    : PngRowIterator(file, info)
{
}

void PngInterlacedRowIterator::onBegin()
{
    // Adam7 needs the whole image; sequential files stream one row at a time.
    const std::int64_t bytes = Ivra::checkedProduct(std::int64_t(rowBytes()), std::int64_t(mInfo.height));
    if (!Ivra::fitsAvailableMemory(bytes))
        throw Ivra::FormatCodecException(Ivra::kImageTooLargeForMemory, 8);
    startDecoder();
    mImage.assign(std::size_t(bytes), 0);
    mRowPointers.resize(mInfo.height);
    for (std::uint32_t y = 0; y < mInfo.height; ++y)
        mRowPointers[y] = mImage.data() + std::size_t(y) * std::size_t(rowBytes());
    // Each Adam7 pass fills in some of the pixels, so the passes have to run over the same rows
    // with earlier results left in place.
    for (int pass = 0; pass < mDecoder->passes(); ++pass)
        if (!mDecoder->readAllRows(mRowPointers.data()))
            failDecoding();
    mDecoder.reset();
}

void PngInterlacedRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mImage.empty())
        fail();
    // Copies by index and leaves mRowPending alone, so this function does not itself refuse a
    // second read of a row.
    std::memcpy(out, mImage.data() + std::size_t(sourceRow) * std::size_t(rowBytes()), std::size_t(rowBytes()));
}

void PngInterlacedRowIterator::onEnd()
{
    mRowPointers.clear();
    mImage.clear();
    // clear() keeps the capacity; the shrink asks for the memory of the whole image back.
    mImage.shrink_to_fit();
    mDecoder.reset();
}
