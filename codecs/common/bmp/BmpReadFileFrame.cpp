#include "codecs/common/bmp/BmpReadFileFrame.h"

#include "codecs/common/bmp/BmpProperties.h"
#include "codecs/common/bmp/BmpRLERowIterator.h"
#include "codecs/common/bmp/BmpRowIterators.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"

BmpReadFileFrame::BmpReadFileFrame(const Ivra::StreamOrigin& origin) : OwnPropertyKindsFrame(origin, 1)
{
    if (readBmpLayout(*stream(), mLayout) != BmpLayout::kOk)
        Ivra::CodecErrors::corrupt();
    // One read of the pixel data when the header declares alpha, stopping at the first pixel
    // that uses it: a file with alpha 0 everywhere is opaque.
    setBmpAlphaInUse(mLayout, bmpAlphaInUse(*stream(), mLayout));

    Ivra::FrameDescription& d = mDescription;
    d = Ivra::FrameDescription::of(mLayout.height, mLayout.width, mLayout.modelKind, mLayout.dataType,
                                   mLayout.reportedBits, mLayout.colorSpaceCode);
    d.layoutCode = mLayout.layoutCode;
    // Run-length rows come in stored order, uncompressed ones last stored row first: either
    // way a top-down file and a bottom-up one come in opposite orders.
    d.orientation = mLayout.runLength() == mLayout.topDown ? 0 : 2;
    d.setPalette(mLayout.paletteCount, mLayout.palette);

    // Tell the side files the image's size and scale before they are read.
    Ivra::SideFileSet::ImageGeometry g;
    g.rows = mLayout.height;
    g.columns = mLayout.width;
    if (mLayout.xResolution > 0) {
        const double y = mLayout.yResolution > 0 ? mLayout.yResolution : mLayout.xResolution;
        g.scale = Ivra::Vector2d(1.0 / mLayout.xResolution, 1.0 / y);
        g.units = 4;
    }
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

bool BmpReadFileFrame::supports(std::int32_t capability)
{
    if (capability == Ivra::FrameCapability::kSequentialRows)
        return true;
    if (capability == Ivra::FrameCapability::kRandomAccess)
        return !mLayout.runLength() && !mLayout.topDown;
    return false;
}

Ivra::RowIteratorInterface* BmpReadFileFrame::createRowIterator()
{
    if (mLayout.runLength())
        return new BmpRLERowIterator(stream(), mLayout);
    if (mLayout.maskedPixels)
        return new BmpRowIterator_masked(source(), mLayout);
    switch (mLayout.fileBits) {
    case 1:
        if (mLayout.expandOneBit)
            return new BmpRowIterator_1_8(source(), mLayout);
        return new BmpRowIterator_1_1(source(), mLayout);
    case 4: return new BmpRowIterator_4_8(source(), mLayout);
    case 8: return new BmpRowIterator_8_8(source(), mLayout);
    case 16: return new BmpRowIterator_16_16(source(), mLayout);
    case 24: return new BmpRowIterator_24_32(source(), mLayout);
    case 32: return new BmpRowIterator_32_32(source(), mLayout);
    default: return nullptr;
    }
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::newDensity() const
{
    if (!(mLayout.xResolution > 0))
        return nullptr;
    return new BmpDensityProperty(mLayout.xResolution / 100.0, mLayout.yResolution / 100.0);
}

Ivra::FormatCodecPropertyInterface* BmpReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    switch (kind) {
    case Ivra::kPropertyKindDensity: return newDensity();
    case Ivra::kPropertyKindChannelOrder: return new BmpChannelOrderProperty(mLayout.layoutCode != 0 ? 1 : 0);
    default: return nullptr;
    }
}
