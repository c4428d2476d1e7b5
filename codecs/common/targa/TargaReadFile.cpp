#include "codecs/common/targa/TargaReadFile.h"

#include <cstring>

#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"

Ivra::ReadImageFileFrameInterface* TargaReadFile::makeFrame(std::int32_t)
{
    if (onStream())
        return new TargaReadFileFrame(stream());
    return new TargaReadFileFrame(fileSpecifier(), sideFiles());
}

TargaReadFileFrame::TargaReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : ReadFrameBase(correlations, 0), mOwnedStream(std::make_unique<FormatStreamIo>(file)),
      mStream(mOwnedStream.get())
{
    construct();
}

TargaReadFileFrame::TargaReadFileFrame(Ivra::SeekableDataStreamInterface* stream)
    : ReadFrameBase(nullptr, 0), mStream(stream)
{
    if (!mStream)
        Ivra::CodecErrors::nullParameter();
    construct();
}

TargaReadFileFrame::~TargaReadFileFrame() = default;

void TargaReadFileFrame::construct()
{
    mSource = std::make_unique<Ivra::StreamByteSource>(*mStream);
    if (readTargaLayout(*mSource, mLayout) != TargaLayout::kOk)
        Ivra::CodecErrors::corrupt();
    if (mLayout.hasAlpha && mLayout.depth == 16)
        mLayout.hasAlpha = TargaRowDecoder::anyAlphaBitSet(mLayout, *mSource);

    Ivra::FrameDescription& d = mDescription;
    d.height = mLayout.height();
    d.width = mLayout.width();
    d.modelKind = mLayout.kind;
    d.dataType = mLayout.kind == TargaLayout::kTrueColour ? 3 : 1;
    d.bitsPerPixel = mLayout.reportedBits();
    d.colorSpaceCode = 3;
    d.layoutCode = 0;
    d.orientation = mLayout.orientationCode();
    d.paletteCount = mLayout.paletteCount;
    std::memcpy(d.palette, mLayout.palette, sizeof d.palette);

    Ivra::SideFileSet::ImageGeometry g;
    g.rows = d.height;
    g.columns = d.width;
    g.units = 4;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

Ivra::RowIteratorInterface* TargaReadFileFrame::createRowIterator()
{
    return new TargaRowIterator(mLayout, *mSource);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> TargaReadFileFrame::newPropertySet()
{
    return std::make_unique<TargaPropertySetIterator>();
}

void TargaReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (mDescription.bitsPerPixel == 32) {
        TargaTransparency t;
        set.addProperty(&t);
    }
}

Ivra::FormatCodecPropertyInterface* TargaReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindTransparency && mDescription.bitsPerPixel == 32)
        return new TargaTransparency();
    return nullptr;
}

TargaRowIterator::TargaRowIterator(const TargaLayout& layout, Ivra::ByteSource& source)
    : RowIteratorBase(layout.height(), layout.width(), std::int32_t(layout.decodedRowBytes())),
      mDecoder(layout, source), mRow(std::size_t(layout.decodedRowBytes()))
{
}

void TargaRowIterator::onBegin()
{
    mDecoder.restart();
    mDecoder.decodeRow(mRow.data());
}

void TargaRowIterator::advance(std::int32_t) { mDecoder.decodeRow(mRow.data()); }

void TargaRowIterator::decodeRow(std::int32_t, unsigned char* out) { std::memcpy(out, mRow.data(), mRow.size()); }
