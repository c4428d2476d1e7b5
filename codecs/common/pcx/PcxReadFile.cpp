#include "codecs/common/pcx/PcxReadFile.h"

#include <cstring>

#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"

Ivra::ReadImageFileFrameInterface* PcxReadFile::makeFrame(std::int32_t)
{
    std::unique_ptr<PcxReadFileFrame> frame;
    if (onStream())
        frame = std::make_unique<PcxReadFileFrame>(stream());
    else
        frame = std::make_unique<PcxReadFileFrame>(fileSpecifier(), sideFiles());
    switch (frame->status()) {
    case PcxLayout::kOk: return frame.release();
    case PcxLayout::kNotPcx: return nullptr;
    default: Ivra::CodecErrors::corrupt();
    }
}

PcxReadFileFrame::PcxReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : ReadFrameBase(correlations, 1), mOwnedStream(std::make_unique<FormatStreamIo>(file)),
      mStream(mOwnedStream.get())
{
    construct();
}

PcxReadFileFrame::PcxReadFileFrame(Ivra::SeekableDataStreamInterface* stream) : ReadFrameBase(nullptr, 1), mStream(stream)
{
    if (!mStream)
        Ivra::CodecErrors::nullParameter();
    construct();
}

PcxReadFileFrame::~PcxReadFileFrame() = default;

void PcxReadFileFrame::construct()
{
    mSource = std::make_unique<Ivra::StreamByteSource>(*mStream);
    mStatus = readPcxLayout(*mSource, mLayout);
    if (mStatus != PcxLayout::kOk)
        return;

    Ivra::FrameDescription& d = mDescription;
    d.height = mLayout.height;
    d.width = mLayout.width;
    d.modelKind = mLayout.modelKind;
    d.dataType = mLayout.dataType;
    d.bitsPerPixel = mLayout.reportedBits();
    d.colorSpaceCode = 3;
    d.layoutCode = 0;
    d.orientation = 0;
    d.paletteCount = mLayout.paletteSize;
    std::memcpy(d.palette, mLayout.palette, sizeof d.palette);
    if (mLayout.totalBits == 1 && mLayout.invertOneBit) {
        // Rows come inverted so that a set bit is the lighter colour: the palette follows.
        unsigned char t[3];
        std::memcpy(t, d.palette, 3);
        std::memcpy(d.palette, d.palette + 3, 3);
        std::memcpy(d.palette + 3, t, 3);
    }

    Ivra::SideFileSet::ImageGeometry g;
    g.rows = d.height;
    g.columns = d.width;
    if (mLayout.xResolution != 0 && mLayout.yResolution != 0)
        g.scale = Ivra::Vector2d(1.0 / mLayout.xResolution, 1.0 / mLayout.yResolution);
    g.units = 6;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

Ivra::RowIteratorInterface* PcxReadFileFrame::createRowIterator() { return new PcxRowIterator(mLayout, *mSource); }

Ivra::FormatCodecPropertyInterface* PcxReadFileFrame::newDensity() const
{
    if (mLayout.xResolution == 0 || mLayout.yResolution == 0)
        return nullptr;
    return new PcxDensityProperty(mLayout.xResolution, mLayout.yResolution);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> PcxReadFileFrame::newPropertySet()
{
    return std::make_unique<PcxPropertySetIterator>();
}

void PcxReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> d{newDensity()})
        set.addProperty(d.get());
}

Ivra::FormatCodecPropertyInterface* PcxReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindDensity ? newDensity() : nullptr;
}

Ivra::FormatCodecPropertyInterface* PcxReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return nameIsResource(name, 8103) ? newDensity() : nullptr;
}

PcxRowIterator::PcxRowIterator(const PcxLayout& layout, Ivra::ByteSource& source)
    : RowIteratorBase(layout.height, layout.width, std::int32_t(layout.decodedRowBytes())), mDecoder(layout, source),
      mRow(std::size_t(layout.decodedRowBytes()))
{
}

void PcxRowIterator::onBegin()
{
    mDecoder.restart();
    mDecoder.decodeRow(mRow.data());
}

void PcxRowIterator::advance(std::int32_t) { mDecoder.decodeRow(mRow.data()); }

void PcxRowIterator::decodeRow(std::int32_t, unsigned char* out) { std::memcpy(out, mRow.data(), mRow.size()); }
