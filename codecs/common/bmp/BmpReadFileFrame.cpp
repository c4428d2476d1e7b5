#include "codecs/common/bmp/BmpReadFileFrame.h"

#include <algorithm>
#include <cstring>

#include "codecs/common/bmp/BmpProperties.h"
#include "codecs/common/bmp/BmpRLERowIterator.h"
#include "codecs/common/bmp/BmpRowIterators.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"

BmpReadFileFrame::BmpReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : mOwnedStream(std::make_unique<FormatStreamIo>(file)), mStream(mOwnedStream.get()),
      mCorrelations(correlations), mFile(file)
{
    construct();
}

BmpReadFileFrame::BmpReadFileFrame(Ivra::SeekableDataStreamInterface* stream) : mStream(stream)
{
    if (!mStream)
        throw Ivra::FormatCodecException("NULL parameter", 0);
    construct();
}

BmpReadFileFrame::~BmpReadFileFrame() = default;

void BmpReadFileFrame::construct()
{
    if (readBmpLayout(*mStream, mLayout) != BmpLayout::kOk)
        throw Ivra::FormatCodecException("Corrupt image file", 8);

    // Tell the side files the image's size and scale before they are read.
    if (!mCorrelations)
        return;
    for (int i = 0; i < mCorrelations->getCount(); ++i) {
        auto* side = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(mCorrelations->propertyAt(i));
        if (!side)
            continue;
        side->setImageSize(mLayout.height, mLayout.width);
        if (mLayout.xResolution > 0) {
            const double y = mLayout.yResolution > 0 ? mLayout.yResolution : mLayout.xResolution;
            side->setScale(Ivra::Vector2d(1.0 / mLayout.xResolution, 1.0 / y));
            side->setUnits(4);
        } else {
            side->setScale(Ivra::Vector2d(1.0, 1.0));
            side->setUnits(0);
        }
        side->readSideFile();
    }
}

bool BmpReadFileFrame::supports(std::int32_t capability)
{
    if (capability == Ivra::FrameCapability::kSequentialRows)
        return true;
    if (capability == Ivra::FrameCapability::kRandomAccess)
        return !mLayout.runLength() && !mLayout.topDown;
    return false;
}

void BmpReadFileFrame::dimensions(std::int32_t& height, std::int32_t& width)
{
    height = mLayout.height;
    width = mLayout.width;
}

std::int32_t BmpReadFileFrame::orientation()
{
    // Run-length rows come in stored order, uncompressed ones last stored row first: either
    // way a top-down file and a bottom-up one come in opposite orders.
    if (mLayout.runLength())
        return mLayout.topDown ? 0 : 2;
    return mLayout.topDown ? 2 : 0;
}

void BmpReadFileFrame::copyPalette(std::int32_t count, unsigned char* rgb)
{
    if (!rgb || count <= 0)
        return;
    std::memcpy(rgb, mLayout.palette, std::size_t(std::min(count, mLayout.paletteCount)) * 3);
}

Ivra::RowIteratorInterface* BmpReadFileFrame::createRowIterator()
{
    if (mLayout.runLength())
        return new BmpRLERowIterator(mStream, mLayout);
    switch (mLayout.fileBits) {
    case 1:
        if (mLayout.expandOneBit)
            return new BmpRowIterator_1_8(mStream, mLayout);
        return new BmpRowIterator_1_1(mStream, mLayout);
    case 4: return new BmpRowIterator_4_8(mStream, mLayout);
    case 8: return new BmpRowIterator_8_8(mStream, mLayout);
    case 16: return new BmpRowIterator_16_16(mStream, mLayout);
    case 24: return new BmpRowIterator_24_32(mStream, mLayout);
    case 32: return new BmpRowIterator_32_32(mStream, mLayout);
    default: return nullptr;
    }
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::newDensity() const
{
    if (!(mLayout.xResolution > 0))
        return nullptr;
    return new BmpDensityProperty(mLayout.xResolution / 100.0, mLayout.yResolution / 100.0);
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::firstValidCorrelationClone() const
{
    if (!mCorrelations)
        return nullptr;
    for (int i = 0; i < mCorrelations->getCount(); ++i) {
        auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i));
        if (c && c->isValid())
            return c->clone();
    }
    return nullptr;
}

Ivra::FormatCodecPropertySetIterator* BmpReadFileFrame::propertySet()
{
    auto set = std::make_unique<BmpPropertySetIterator>();
    if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> d{newDensity()})
        set->addProperty(d.get());
    BmpChannelOrderProperty order(mLayout.layoutCode != 0 ? 1 : 0);
    set->addProperty(&order);
    if (mCorrelations) {
        for (int i = 0; i < mCorrelations->getCount(); ++i) {
            auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i));
            if (c && c->isValid())
                set->addProperty(c);
        }
    }
    return set.release();
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    Ivra::StringBuffer densityName;
    if (!name || !Ivra::LoadCodecResourceString(106, densityName) || !(*name == densityName))
        return nullptr;
    return newDensity();
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::propertyByKind(std::int32_t kind)
{
    switch (kind) {
    case Ivra::kPropertyKindDensity: return newDensity();
    case Ivra::kPropertyKindChannelOrder: return new BmpChannelOrderProperty(mLayout.layoutCode != 0 ? 1 : 0);
    case Ivra::kPropertyKindCorrelation: return firstValidCorrelationClone();
    default: return nullptr;
    }
}
