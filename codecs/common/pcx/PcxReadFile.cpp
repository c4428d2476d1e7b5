/*
 * Turns a parsed PCX layout into a frame. The frame constructor reads header and palette, stops
 * early on any status but kOk, and otherwise fills the description and reads the side files. The
 * file's admit then judges the frame by that stored status, and row iterators decode from the
 * frame's layout and source.
 */
#include "codecs/common/pcx/PcxReadFile.h"

#include <cstring>

#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/framework/kit/CodecErrors.h"

Ivra::ReadImageFileFrameInterface* PcxReadFile::admit(std::unique_ptr<PcxReadFileFrame> frame)
{
    switch (frame->status()) {
    // Ownership passes to the caller here; on the other paths the unique_ptr deletes the frame.
    case PcxLayout::kOk: return frame.release();
    case PcxLayout::kNotPcx: return nullptr;
    default: Ivra::CodecErrors::corrupt();
    }
}

PcxReadFileFrame::PcxReadFileFrame(const Ivra::StreamOrigin& origin) : OwnPropertyKindsFrame(origin, 1)
{
    mStatus = readPcxLayout(source(), mLayout);
    if (mStatus != PcxLayout::kOk)
        return;

    Ivra::FrameDescription& d = mDescription;
    d = Ivra::FrameDescription::of(mLayout.height, mLayout.width, mLayout.modelKind, mLayout.dataType,
                                   mLayout.reportedBits());
    d.setPalette(mLayout.paletteSize, mLayout.palette);
    // A file with entry 0 white and entry 1 black is described as 0 black, 1 white.
    if (mLayout.totalBits == 1 && mLayout.invertOneBit) {
        // Rows come inverted so that a set bit is the lighter colour: the palette follows.
        unsigned char t[3];
        std::memcpy(t, d.palette, 3);
        std::memcpy(d.palette, d.palette + 3, 3);
        std::memcpy(d.palette + 3, t, 3);
    }

    Ivra::SideFileSet::ImageGeometry g;
    // At 300 dots per inch a pixel is 1/300 wide; a zero resolution would divide by zero, so the
    // default scale stays.
    if (mLayout.xResolution != 0 && mLayout.yResolution != 0)
        g.scale = Ivra::Vector2d(1.0 / mLayout.xResolution, 1.0 / mLayout.yResolution);
    g.units = 6;
    readSideFiles(g);
}

Ivra::RowIteratorInterface* PcxReadFileFrame::createRowIterator() { return new PcxRowIterator(mLayout, source()); }

Ivra::FormatCodecPropertyInterface* PcxReadFileFrame::newDensity() const
{
    if (mLayout.xResolution == 0 || mLayout.yResolution == 0)
        return nullptr;
    return new PcxDensityProperty(mLayout.xResolution, mLayout.yResolution);
}

Ivra::FormatCodecPropertyInterface* PcxReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindDensity ? newDensity() : nullptr;
}

PcxRowIterator::PcxRowIterator(const PcxLayout& layout, Ivra::ByteSource& source)
    : AheadRowIterator(layout.height, layout.width, std::int32_t(layout.decodedRowBytes()), layout, source)
{
}
