#include <algorithm>
#include <cstring>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

constexpr int kGray = 0;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
constexpr int kRgbAlpha = 6;

[[noreturn]] void raiseCorrupt() { throw Ivra::FormatCodecException("Corrupt image file", 8); }

// PNG palette depths are 1, 2, 4 and 8.
int paletteDepth(int bitsPerPixel)
{
    if (bitsPerPixel <= 1)
        return 1;
    if (bitsPerPixel <= 2)
        return 2;
    if (bitsPerPixel <= 4)
        return 4;
    return 8;
}

} // namespace

// ---- frame

PngWriteFileFrame::PngWriteFileFrame(CorrelationPropertySetIterator* correlations)
    : properties_(std::make_unique<PngPropertySetIterator>()), correlations_(correlations)
{
    encoder_ = std::make_unique<PngEncoder>();
    if (!encoder_->create())
        encoder_.reset();
}

PngWriteFileFrame::~PngWriteFileFrame() = default;

void PngWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    height_ = height;
    width_ = width;
}

void PngWriteFileFrame::setModelKind(std::int32_t kind)
{
    switch (kind) {
    case 1: colorType_ = bitsPerPixel_ == 32 ? kRgbAlpha : kRgb; break;
    case 2: colorType_ = kPalette; break;
    case 3:
    case 4: colorType_ = kGray; break;
    default: break;
    }
    properties_ = std::make_unique<PngPropertySetIterator>();
}

void PngWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    bitsPerPixel_ = bits;
    // Only RGB frames (or frames without a model yet) take their colour type from the depth.
    if (colorType_ == -1 || colorType_ == kRgb || colorType_ == kRgbAlpha) {
        if (bits == 32)
            colorType_ = kRgbAlpha;
        else if (bits == 24)
            colorType_ = kRgb;
    }
}

void PngWriteFileFrame::setPaletteSize(std::int32_t count) { paletteCount_ = std::clamp(count, 0, 256); }

void PngWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (rgb != nullptr && paletteCount_ > 0)
        std::memcpy(palette_, rgb, std::size_t(paletteCount_) * 3);
}

Ivra::FormatCodecPropertySetIterator* PngWriteFileFrame::propertySet()
{
    return pngWritablePropertySet(colorType_, correlations_.get());
}

Ivra::FormatCodecPropertyInterface* PngWriteFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    return name != nullptr ? pngWritePropertyByName(colorType_, *name) : nullptr;
}

Ivra::FormatCodecPropertyInterface* PngWriteFileFrame::propertyByKind(std::int32_t kind)
{
    return pngWritePropertyByKind(colorType_, kind, correlations_.get());
}

bool PngWriteFileFrame::setProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    if (property == nullptr || !pngAcceptsProperty(colorType_, *property))
        return false;
    properties_->addProperty(property);
    return true;
}

void PngWriteFileFrame::resetProperties() { properties_ = std::make_unique<PngPropertySetIterator>(); }

bool PngWriteFileFrame::isValid()
{
    return colorType_ != -1 && dataTypeBits_ >= 1 && width_ >= 1 && height_ >= 1;
}

bool PngWriteFileFrame::prepare()
{
    if (!encoder_ || !isValid())
        return false;
    int colorType = colorType_;
    int bits = bitsPerPixel_;
    int depth = bits > 7 ? 8 : bits;
    if (colorType == kPalette)
        depth = paletteDepth(bits);
    else if (colorType == kGray)
        depth = bits == 1 ? 1 : 8;
    else
        depth = 8;
    if (colorType == kRgb || colorType == kRgbAlpha) {
        // An alpha channel is written only when a transparency property asks for one.
        colorType = kRgb;
        bits = 24;
        for (int i = 0; i < properties_->getCount(); ++i) {
            auto* p = properties_->propertyAt(i);
            auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(p);
            if (p->getKind() == Ivra::kPropertyKindTransparency && t != nullptr) {
                if (t->getMode() == 0 && bitsPerPixel_ == 32) {
                    colorType = kRgbAlpha;
                    bits = 32;
                }
                break;
            }
        }
    }
    writtenColorType_ = colorType;
    writtenDepth_ = depth;

    PngWriteTarget target{colorType, depth, colorType == kPalette ? paletteCount_ : 0};
    PngChunkPlan plan;
    for (int i = 0; i < properties_->getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = properties_->propertyAt(i);
        if (auto* custom = dynamic_cast<const PngCustomProperty*>(p)) {
            custom->writeTo(plan, target);
            continue;
        }
        switch (p->getKind()) {
        case Ivra::kPropertyKindCompression:
        case Ivra::kPropertyKindDensity:
        case Ivra::kPropertyKindTransparency:
        case Ivra::kPropertyKindColor: pngPlanStandardProperty(*p, target, plan); break;
        case Ivra::kPropertyKindCorrelation:
            if (auto* side = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(p); side != nullptr && side->isValid()) {
                side->setImageSize(height_, width_);
                side->setImageBitsPerPixel(bitsPerPixel_);
                side->writeSideFile();
            }
            break;
        default: break;
        }
    }
    return encoder_->setHeader(std::uint32_t(width_), std::uint32_t(height_), depth, colorType,
                               pngWantsInterlacing(*properties_), palette_, target.paletteCount, &plan);
}

bool PngWriteFileFrame::writeRows(Ivra::DataStreamInterface* stream, Ivra::RowIteratorInterface* rows)
{
    std::int64_t needed = 0;
    if (writtenColorType_ == kRgb || writtenColorType_ == kRgbAlpha)
        needed = std::int64_t(width_) * 4;
    else if (writtenDepth_ == 1 && writtenColorType_ == kGray)
        needed = (std::int64_t(width_) + 7) / 8;
    else
        needed = width_;
    std::int64_t rowBytes = std::max<std::int64_t>(rows->rowBytes(), needed);
    if (!encoder_->start(stream))
        return false;

    if (encoder_->passes() > 1) {
        // Every pass needs every row: the image is held in memory.
        std::int64_t bytes = rowBytes * height_;
        if (!Ivra::withinAllocationCap(bytes))
            return false;
        std::vector<unsigned char> image(std::size_t(bytes), 0);
        std::vector<unsigned char*> table(static_cast<std::size_t>(height_), nullptr);
        Ivra::DataBuffer row(rowBytes);
        std::memset(row.data(), 0, std::size_t(rowBytes));
        rows->begin();
        for (std::int32_t y = 0; y < height_; ++y) {
            table[std::size_t(y)] = image.data() + std::size_t(y) * std::size_t(rowBytes);
            rows->readRow(row);
            std::memcpy(table[std::size_t(y)], row.data(), std::size_t(rowBytes));
            if (y + 1 < height_ && !rows->nextRow()) {
                rows->end();
                return false;
            }
        }
        rows->end();
        for (int pass = 0; pass < encoder_->passes(); ++pass)
            if (!encoder_->writeAllRows(table.data(), std::uint32_t(height_)))
                return false;
    } else {
        Ivra::DataBuffer row(rowBytes);
        std::memset(row.data(), 0, std::size_t(rowBytes));
        rows->begin();
        for (std::int32_t y = 0; y < height_; ++y) {
            rows->readRow(row);
            if (!encoder_->writeRow(row.data()) || (y + 1 < height_ && !rows->nextRow())) {
                rows->end();
                return false;
            }
        }
        rows->end();
    }
    return encoder_->finish();
}

// ---- write file

PngWriteFile::PngWriteFile(PngFormatCodec* codec) : WriteImageFileBase(codec) {}

PngWriteFile::PngWriteFile(PngFormatCodec* codec, Ivra::DataStreamInterface* stream)
    : WriteImageFileBase(codec), stream_(stream)
{
}

Ivra::WriteImageFileFrameInterface* PngWriteFile::createFrame()
{
    auto correlations = std::make_unique<CorrelationPropertySetIterator>(true, formatCodec(), fileSpecifier(), nullptr);
    return new PngWriteFileFrame(correlations.release());
}

std::int32_t PngWriteFile::writeFrame(Ivra::WriteImageFileFrameInterface* frame, Ivra::RowIteratorInterface* rows)
{
    auto* png = dynamic_cast<PngWriteFileFrame*>(frame);
    if (png == nullptr || rows == nullptr || written_)
        return 0;
    if (!png->prepare())
        raiseCorrupt();
    if (stream_ != nullptr) {
        if (!png->writeRows(stream_, rows))
            raiseCorrupt();
        written_ = true;
        return 0;
    }
    SafeOutputFile output(fileSpecifier());
    if (!png->writeRows(&output.stream(), rows) || !output.commit())
        raiseCorrupt();
    written_ = true;
    return 0;
}
