#include "codecs/common/gif/GifReadFile.h"

#include <cstring>

#include "codecs/common/gif/GifProperties.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"

Ivra::ReadImageFileFrameInterface* GifReadFile::makeFrame(std::int32_t)
{
    if (onStream())
        return new GifReadFileFrame(stream());
    return new GifReadFileFrame(fileSpecifier(), sideFiles());
}

GifReadFileFrame::GifReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : ReadFrameBase(correlations, 1), mOwnedStream(std::make_unique<FormatStreamIo>(file)),
      mStream(mOwnedStream.get())
{
    construct();
}

GifReadFileFrame::GifReadFileFrame(Ivra::SeekableDataStreamInterface* stream) : ReadFrameBase(nullptr, 1), mStream(stream)
{
    if (!mStream)
        Ivra::CodecErrors::nullParameter();
    construct();
}

GifReadFileFrame::~GifReadFileFrame() = default;

void GifReadFileFrame::construct()
{
    mSource = std::make_unique<Ivra::StreamByteSource>(*mStream);
    if (readGifLayout(*mSource, mLayout, 1) != GifLayout::kOk || mLayout.images.empty())
        Ivra::CodecErrors::corrupt();
    const GifImage& im = image();

    Ivra::FrameDescription& d = mDescription;
    d.height = im.height;
    d.width = im.width;
    d.modelKind = 2;
    d.dataType = 1;
    d.bitsPerPixel = 8;
    d.colorSpaceCode = 3;
    d.layoutCode = 0;
    d.orientation = 0;
    // Without any colour table every index shows white.
    d.paletteCount = im.colourCount > 0 ? im.colourCount : 256;
    std::memcpy(d.palette, im.palette, sizeof d.palette);

    Ivra::SideFileSet::ImageGeometry g;
    g.rows = d.height;
    g.columns = d.width;
    g.hasScale = false;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

Ivra::RowIteratorInterface* GifReadFileFrame::createRowIterator() { return new GifRowIterator(image(), *mSource); }

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> GifReadFileFrame::newPropertySet()
{
    return std::make_unique<GifPropertySetIterator>();
}

void GifReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (image().transparentIndex >= 0) {
        GifTransparency t(image().transparentIndex);
        set.addProperty(&t);
    }
}

Ivra::FormatCodecPropertyInterface* GifReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindTransparency && image().transparentIndex >= 0)
        return new GifTransparency(image().transparentIndex);
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* GifReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return nameIsResource(name, 5104) ? ownPropertyByKind(Ivra::kPropertyKindTransparency) : nullptr;
}

GifRowIterator::GifRowIterator(const GifImage& image, Ivra::ByteSource& source)
    : RowIteratorBase(image.height, image.width, image.width), mDecoder(image, source), mRow(image.width)
{
}

void GifRowIterator::onBegin()
{
    mDecoder.restart();
    mDecoder.readRow(0, mRow.data());
}

void GifRowIterator::advance(std::int32_t row) { mDecoder.readRow(row, mRow.data()); }

void GifRowIterator::decodeRow(std::int32_t, unsigned char* out) { std::memcpy(out, mRow.data(), mRow.size()); }
