#include <cstring>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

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
constexpr std::size_t kCompressionByte = 26;
constexpr std::size_t kFilterByte = 27;

[[noreturn]] void raiseCorrupt() { throw Ivra::FormatCodecException("Corrupt image file", 8); }

std::int32_t modelKindOf(int colorType, int bitDepth)
{
    switch (colorType) {
    case kGray: return bitDepth == 1 ? kModelBitonal : kModelGray;
    case kGrayAlpha: return kModelGray;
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

std::int64_t rowBytesOf(PngRowLayout layout, std::uint32_t width)
{
    switch (layout) {
    case PngRowLayout::kBitonal: return (std::int64_t(width) + 7) / 8;
    case PngRowLayout::kRgba8: return std::int64_t(width) * 4;
    default: return std::int64_t(width);
    }
}

bool loadText(Ivra::StringBuffer& out, unsigned number) { return Ivra::LoadCodecResourceString(number, out); }

} // namespace

// ---- codec

PngFormatCodec::PngFormatCodec() noexcept : ImageFormatCodec(",6,0,1,1,108,0,007,PngFormatCodec,IVRAVANTHEBUILD") {}

bool PngFormatCodec::supportsCapability(std::int32_t capability)
{
    return capability == 0 || capability == Ivra::kCodecCapabilityStreams;
}

bool PngFormatCodec::supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name)
{
    switch (kind) {
    case Ivra::kPropertyKindCompression:
    case Ivra::kPropertyKindDensity:
    case Ivra::kPropertyKindTransparency:
    case Ivra::kPropertyKindCorrelation:
    case Ivra::kPropertyKindColor: return true;
    case Ivra::kPropertyKindGeneric: {
        if (name == nullptr)
            return false;
        Ivra::StringBuffer text;
        for (int i = 0; i < PngPropertyIndex::kCount; ++i)
            if (propertyName(i, text) && Ivra::equalStringBuffers(text, *name))
                return true;
        return false;
    }
    default: return false;
    }
}

bool PngFormatCodec::extension(std::int32_t, Ivra::StringBuffer& out) { return loadText(out, 11102); }
bool PngFormatCodec::formatName(Ivra::StringBuffer& out) { return loadText(out, 11100); }
bool PngFormatCodec::formatDescription(Ivra::StringBuffer& out) { return loadText(out, 11101); }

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

std::int32_t PngFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    using namespace Ivra::IdentifyAnswer;
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().length() <= 1)
        return kNotThisFormat;
    try {
        FormatStreamIo stream(file);
        unsigned char head[kHeadBytes] = {};
        int got = 0;
        stream.read(int(kHeadBytes), head, got);
        if (got < 8 || !isPngSignature(head, 8))
            return kNotThisFormat;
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
    } catch (const std::exception&) {
        return kNotThisFormat;
    }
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
    auto correlations = std::make_unique<CorrelationPropertySetIterator>(false, this, file, context);
    if (correlations->getCount() == 0)
        correlations.reset();
    auto reader = std::make_unique<PngReadFile>(this, file, correlations.release());
    return reader.release();
}

Ivra::ReadImageFileInterface* PngFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    if (stream == nullptr)
        return nullptr;
    auto reader = std::make_unique<PngReadFile>(this, stream);
    return reader.release();
}

Ivra::WriteImageFileInterface* PngFormatCodec::createWriteFile() { return new PngWriteFile(this); }

Ivra::WriteImageFileInterface* PngFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    return new PngWriteFile(this, stream);
}

// ---- read file

PngReadFile::PngReadFile(PngFormatCodec* codec, const Ivra::FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : codec_(codec), specifier_(file), correlations_(correlations)
{
    ownStream_ = std::make_unique<FormatStreamIo>(file);
    share_.stream = ownStream_.get();
    start_ = 0;
    readHeader();
}

PngReadFile::PngReadFile(PngFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream) : codec_(codec)
{
    share_.stream = stream;
    start_ = stream->seek(0, 2);
    if (start_ < 0)
        start_ = 0;
    readHeader();
}

PngReadFile::~PngReadFile() = default;

Ivra::ImageFormatCodec* PngReadFile::formatCodec() { return codec_; }

void PngReadFile::readHeader()
{
    auto decoder = std::make_unique<PngDecoder>(&share_, start_);
    if (!decoder->create() || !decoder->readInfo())
        raiseCorrupt();
    info_.width = decoder->width;
    info_.height = decoder->height;
    info_.bitDepth = decoder->bitDepth;
    info_.colorType = decoder->colorType;
    info_.interlaceType = decoder->interlaceType;
    info_.channels = decoder->channels;
    info_.modelKind = modelKindOf(info_.colorType, info_.bitDepth);
    decoder->chunks(info_.chunks);
    if (info_.colorType == kPalette)
        palette_ = decoder->palette();
}

Ivra::ReadImageFileFrameInterface* PngReadFile::openFrame(std::int32_t index)
{
    if (index != 0)
        return nullptr;
    auto frame = std::make_unique<PngReadFileFrame0>(this, info_, palette_, correlations_.get());
    if (correlations_) {
        for (int i = 0; i < correlations_->getCount(); ++i) {
            auto* side = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(correlations_->propertyAt(i));
            if (side == nullptr)
                continue;
            side->setImageSize(std::int32_t(info_.height), std::int32_t(info_.width));
            side->readSideFile();
        }
    }
    return frame.release();
}

// ---- frame

PngReadFileFrame0::PngReadFileFrame0(PngReadFile* file, const PngFrameInfo& info, std::vector<unsigned char> palette,
                                     CorrelationPropertySetIterator* correlations)
    : file_(file), info_(info), palette_(std::move(palette)), correlations_(correlations)
{
}

void PngReadFileFrame0::dimensions(std::int32_t& height, std::int32_t& width)
{
    height = std::int32_t(info_.height);
    width = std::int32_t(info_.width);
}

std::int32_t PngReadFileFrame0::dataType()
{
    switch (info_.modelKind) {
    case kModelBitonal: return 0;
    case kModelRgb: return 3;
    default: return 1;
    }
}

std::int32_t PngReadFileFrame0::bitsPerPixel()
{
    switch (info_.modelKind) {
    case kModelBitonal: return 1;
    case kModelGray: return 8;
    case kModelPalette: return info_.bitDepth < 8 ? info_.bitDepth : 8;
    default:
        // Rows of an RGB file with a key colour carry the key as alpha.
        return info_.channels == 4 || (info_.colorType == kRgb && info_.chunks.hasTrns) ? 32 : 24;
    }
}

void PngReadFileFrame0::copyPalette(std::int32_t count, unsigned char* rgb)
{
    std::int32_t n = std::min(count, paletteSize());
    if (n > 0 && rgb != nullptr)
        std::memcpy(rgb, palette_.data(), std::size_t(n) * 3);
}

Ivra::RowIteratorInterface* PngReadFileFrame0::createRowIterator()
{
    if (info_.interlaceType != 0)
        return new PngInterlacedRowIterator(file_, info_);
    return new PngRowIterator(file_, info_);
}

Ivra::FormatCodecPropertySetIterator* PngReadFileFrame0::propertySet()
{
    return pngReadPropertySet(info_, correlations_);
}

Ivra::FormatCodecPropertyInterface* PngReadFileFrame0::propertyByName(const Ivra::StringBuffer* name)
{
    return name != nullptr ? pngReadPropertyByName(info_, *name) : nullptr;
}

Ivra::FormatCodecPropertyInterface* PngReadFileFrame0::propertyByKind(std::int32_t kind)
{
    return pngReadPropertyByKind(info_, kind, correlations_);
}

// ---- rows

PngRowIterator::PngRowIterator(PngReadFile* file, const PngFrameInfo& info)
    : file_(file), info_(info), layout_(layoutOf(info.modelKind)), rowBytes_(rowBytesOf(layout_, info.width))
{
}

PngRowIterator::~PngRowIterator() = default;

void PngRowIterator::fail()
{
    failed_ = true;
    decoder_.reset();
    raiseCorrupt();
}

void PngRowIterator::checkUsable() const
{
    if (failed_)
        raiseCorrupt();
}

void PngRowIterator::startDecoder()
{
    decoder_ = std::make_unique<PngDecoder>(file_->streamShare(), file_->startPosition());
    if (!decoder_->create() || !decoder_->readInfo() || decoder_->width != info_.width ||
        decoder_->height != info_.height || decoder_->colorType != info_.colorType ||
        decoder_->bitDepth != info_.bitDepth || !decoder_->startRows(layout_, rowBytes_))
        fail();
}

const unsigned char* PngRowIterator::currentRow() const { return row_.data(); }

void PngRowIterator::begin()
{
    checkUsable();
    startDecoder();
    row_.assign(std::size_t(rowBytes_), 0);
    current_ = 0;
    if (!decoder_->readRow(row_.data()))
        fail();
}

bool PngRowIterator::nextRow()
{
    checkUsable();
    if (!decoder_)
        raiseCorrupt();
    ++current_;
    if (current_ < info_.height && !decoder_->readRow(row_.data()))
        fail();
    return true;
}

void PngRowIterator::readRow(Ivra::DataBuffer& out)
{
    checkUsable();
    if (!decoder_ || out.data() == nullptr || current_ >= info_.height)
        raiseCorrupt();
    std::memcpy(out.data(), currentRow(), std::size_t(rowBytes_));
}

void PngRowIterator::end() { decoder_.reset(); }

PngInterlacedRowIterator::PngInterlacedRowIterator(PngReadFile* file, const PngFrameInfo& info)
    : PngRowIterator(file, info)
{
}

void PngInterlacedRowIterator::begin()
{
    checkUsable();
    const std::int64_t bytes = Ivra::checkedProduct(rowBytes_, std::int64_t(info_.height));
    if (!Ivra::withinAllocationCap(bytes))
        raiseCorrupt();
    startDecoder();
    image_.assign(std::size_t(bytes), 0);
    rowPointers_.resize(info_.height);
    for (std::uint32_t y = 0; y < info_.height; ++y)
        rowPointers_[y] = image_.data() + std::size_t(y) * std::size_t(rowBytes_);
    for (int pass = 0; pass < decoder_->passes(); ++pass)
        if (!decoder_->readAllRows(rowPointers_.data()))
            fail();
    current_ = 0;
}

bool PngInterlacedRowIterator::nextRow()
{
    checkUsable();
    ++current_;
    return true;
}

void PngInterlacedRowIterator::readRow(Ivra::DataBuffer& out)
{
    checkUsable();
    if (image_.empty() || out.data() == nullptr || current_ >= info_.height)
        raiseCorrupt();
    std::memcpy(out.data(), image_.data() + std::size_t(current_) * std::size_t(rowBytes_), std::size_t(rowBytes_));
}

void PngInterlacedRowIterator::end()
{
    rowPointers_.clear();
    decoder_.reset();
}
