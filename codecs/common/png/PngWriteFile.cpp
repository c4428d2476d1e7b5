/*
 * Encodes one frame as a PNG. The setters collect model, depth, palette and properties; prepare
 * turns them into the header and chunk plan the encoder gets, and writeRows then pulls rows from
 * the iterator into the encoder. prepare has to succeed before writeRows, which relies on the
 * colour type and depth it recorded. Non-interlaced images stream one row at a time, while
 * interlaced ones are first gathered in memory. PngWriteFile connects these two steps to the
 * generic write template.
 */
#include <algorithm>
#include <cstring>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

constexpr int kGray = 0;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
constexpr int kRgbAlpha = 6;

// PNG palette depths are 1, 2, 4 and 8.
int paletteDepth(int bitsPerPixel)
{
    // Rounds up to the next depth PNG allows: 3 gives 4, 5 gives 8, and zero or less gives 1.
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

PngWriteFileFrame::PngWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : WriteFrameOf(std::move(correlations)), mProperties(std::make_unique<PngPropertySetIterator>())
{
    mEncoder = std::make_unique<PngEncoder>();
    // A failed create() is not reported here; the null encoder makes prepare return false.
    if (!mEncoder->create())
        mEncoder.reset();
}

PngWriteFileFrame::~PngWriteFileFrame() = default;

void PngWriteFileFrame::setModelKind(std::int32_t kind)
{
    switch (kind) {
    // Uses the depth set so far; setBitsPerPixel corrects the choice if the depth arrives later,
    // so the two setters work in either order.
    case Ivra::ModelKind::kRgb: mColorType = mBitsPerPixel == 32 ? kRgbAlpha : kRgb; break;
    case Ivra::ModelKind::kPalette: mColorType = kPalette; break;
    case Ivra::ModelKind::kGray:
    case Ivra::ModelKind::kBitonal: mColorType = kGray; break;
    default: break;
    }
    // Properties were accepted for the old colour type, so they are dropped, also when kind is
    // unknown. Hand them in after the model kind.
    resetProperties();
}

void PngWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    mBitsPerPixel = bits;
    // Only RGB frames (or frames without a model yet) take their colour type from the depth.
    if (mColorType == -1 || mColorType == kRgb || mColorType == kRgbAlpha) {
        if (bits == 32)
            mColorType = kRgbAlpha;
        else if (bits == 24)
            mColorType = kRgb;
    }
}

// Has to come before setPalette, which copies this many entries; -5 becomes 0 and 300 becomes 256.
void PngWriteFileFrame::setPaletteSize(std::int32_t count) { mPaletteCount = std::clamp(count, 0, 256); }

void PngWriteFileFrame::setPalette(const unsigned char* rgb)
{
    // rgb must hold three bytes for each of the mPaletteCount entries; null keeps the palette as
    // it is.
    if (rgb != nullptr && mPaletteCount > 0)
        std::memcpy(mPalette, rgb, std::size_t(mPaletteCount) * 3);
}

void PngWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    pngAddWritableProperties(mColorType, set);
}

Ivra::FormatCodecPropertyInterface* PngWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return pngWritePropertyByName(mColorType, *name);
}

Ivra::FormatCodecPropertyInterface* PngWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return pngWritePropertyByKind(mColorType, kind);
}

bool PngWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    if (!pngAcceptsProperty(mColorType, *property))
        return false;
    mProperties->addProperty(property);
    return true;
}

void PngWriteFileFrame::resetProperties()
{
    mProperties = std::make_unique<PngPropertySetIterator>();
    clearHandedIn();
}

bool PngWriteFileFrame::isValid() { return mColorType != -1 && dataTypeBits() >= 1 && width() >= 1 && height() >= 1; }

bool PngWriteFileFrame::prepare()
{
    if (!mEncoder || !isValid())
        return false;
    int colorType = mColorType;
    int bits = mBitsPerPixel;
    int depth = bits > 7 ? 8 : bits;
    // Grey is written at 1 or 8 bits and RGB at 8, so a 4-bit grey frame gets depth 8; a palette
    // keeps the small depths.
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
        // The first transparency property decides and ends the loop. A 32-bit frame keeps its
        // alpha if that property has mode 0; with another mode, or no such property, it is written
        // as plain RGB.
        for (int i = 0; i < mProperties->getCount(); ++i) {
            auto* p = mProperties->propertyAt(i);
            auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(p);
            if (p->getKind() == Ivra::kPropertyKindTransparency && t != nullptr) {
                if (t->getMode() == 0 && mBitsPerPixel == 32) {
                    colorType = kRgbAlpha;
                    bits = 32;
                }
                break;
            }
        }
    }
    mWrittenColorType = colorType;
    mWrittenDepth = depth;

    // Built after the loop above, because the properties are planned against the colour type that
    // is written, not the one that was set.
    PngWriteTarget target{colorType, depth, colorType == kPalette ? mPaletteCount : 0};
    PngChunkPlan plan;
    for (int i = 0; i < mProperties->getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = mProperties->propertyAt(i);
        if (auto* custom = dynamic_cast<const PngCustomProperty*>(p)) {
            custom->writeTo(plan, target);
            continue;
        }
        switch (p->getKind()) {
        case Ivra::kPropertyKindCompression:
        case Ivra::kPropertyKindDensity:
        case Ivra::kPropertyKindTransparency:
        case Ivra::kPropertyKindColor: pngPlanStandardProperty(*p, target, plan); break;
        default: break;
        }
    }
    return mEncoder->setHeader(std::uint32_t(mWidth), std::uint32_t(mHeight), depth, colorType,
                               pngWantsInterlacing(*mProperties), mPalette, target.paletteCount, &plan);
}

bool PngWriteFileFrame::writeRows(Ivra::DataStreamInterface* stream, Ivra::RowIteratorInterface* rows)
{
    // The least a row buffer must hold. RGB counts four bytes a pixel even for a file without
    // alpha: at width 100 that is 400, against 13 for one-bit grey and 100 for other grey or
    // palette rows.
    std::int64_t needed = 0;
    if (mWrittenColorType == kRgb || mWrittenColorType == kRgbAlpha)
        needed = std::int64_t(mWidth) * 4;
    else if (mWrittenDepth == 1 && mWrittenColorType == kGray)
        needed = (std::int64_t(mWidth) + 7) / 8;
    else
        needed = mWidth;
    // The larger of the two sizes, so the buffer is long enough for the iterator that fills it and
    // for the encoder that reads it.
    std::int64_t rowBytes = std::max<std::int64_t>(rows->rowBytes(), needed);
    if (!mEncoder->start(stream))
        return false;

    if (mEncoder->passes() > 1) {
        // Every pass needs every row: the image is held in memory.
        const std::int64_t bytes = Ivra::checkedProduct(rowBytes, mHeight);
        if (!Ivra::withinAllocationCap(bytes))
            return false;
        std::vector<unsigned char> image(std::size_t(bytes), 0);
        std::vector<unsigned char*> table(static_cast<std::size_t>(mHeight), nullptr);
        Ivra::DataBuffer row(rowBytes);
        std::memset(row.data(), 0, std::size_t(rowBytes));
        rows->begin();
        for (std::int32_t y = 0; y < mHeight; ++y) {
            table[std::size_t(y)] = image.data() + std::size_t(y) * std::size_t(rowBytes);
            rows->readRow(row);
            std::memcpy(table[std::size_t(y)], row.data(), std::size_t(rowBytes));
            // nextRow is not called after the last row, so a false answer means the rows ran out
            // early: with height 3 it is called twice.
            if (y + 1 < mHeight && !rows->nextRow()) {
                // Pairs with begin() on this early way out too.
                rows->end();
                return false;
            }
        }
        rows->end();
        for (int pass = 0; pass < mEncoder->passes(); ++pass)
            if (!mEncoder->writeAllRows(table.data(), std::uint32_t(mHeight)))
                return false;
    } else {
        Ivra::DataBuffer row(rowBytes);
        std::memset(row.data(), 0, std::size_t(rowBytes));
        rows->begin();
        for (std::int32_t y = 0; y < mHeight; ++y) {
            rows->readRow(row);
            if (!mEncoder->writeRow(row.data()) || (y + 1 < mHeight && !rows->nextRow())) {
                rows->end();
                return false;
            }
        }
        rows->end();
    }
    return mEncoder->finish();
}

// ---- write file

namespace {

// Rows are taken for the frame's size, whatever the iterator's; the caller's stream is written
// as it is.
Ivra::WritePolicy pngWritePolicy()
{
    Ivra::WritePolicy p;
    p.quietRefusals = true;
    p.invalidFrame = [] { Ivra::CodecErrors::corrupt(); };
    p.checksEmptyRows = false;
    p.checksFrameSize = false;
    p.opensCallerStream = false;
    p.outputErrorsPass = true;
    p.writtenAnswer = 0;
    p.noOutputAnswer = -1;
    p.failureThrows = true;
    return p;
}

} // namespace

PngWriteFile::PngWriteFile(PngFormatCodec* codec, Ivra::DataStreamInterface* stream)
    : WriteFileTemplate(codec, stream, pngWritePolicy())
{
}

// The iterator plays no part here: the header is built from the frame's own size.
bool PngWriteFile::prepare(PngWriteFileFrame& frame, Ivra::RowIteratorInterface&) { return frame.prepare(); }

bool PngWriteFile::encode(Ivra::DataStreamInterface& out, PngWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    return frame.writeRows(&out, &rows);
}
