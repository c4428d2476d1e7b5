/*
 * Serves the first image of a GIF as rows of palette indices. The frame reads the layout once, and
 * its iterators borrow the image and the source from it. An iterator decodes into mRow in onBegin
 * and advance, while decodeRow only copies that row out and leaves the decoder where it is.
 */
#include "codecs/common/gif/GifReadFile.h"

#include <cstring>

#include "codecs/common/gif/GifProperties.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/kit/CodecErrors.h"

GifReadFileFrame::GifReadFileFrame(const Ivra::StreamOrigin& origin) : OwnPropertyKindsFrame(origin, 1)
{
    if (readGifLayout(source(), mLayout, 1) != GifLayout::kOk || mLayout.images.empty())
        Ivra::CodecErrors::corrupt();
    const GifImage& im = image();

    mDescription = Ivra::FrameDescription::palette8(im.height, im.width);
    // Without any colour table every index shows white.
    mDescription.setPalette(im.colourCount > 0 ? im.colourCount : 256, im.palette);
    readSideFiles({.hasScale = false});
}

Ivra::RowIteratorInterface* GifReadFileFrame::createRowIterator() { return new GifRowIterator(image(), source()); }

Ivra::FormatCodecPropertyInterface* GifReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // An image without a transparent index has no such property, although the class lists the
    // kind; null tells the caller so.
    if (kind == Ivra::kPropertyKindTransparency && image().transparentIndex >= 0)
        return new GifTransparency(image().transparentIndex);
    return nullptr;
}

GifRowIterator::GifRowIterator(const GifImage& image, Ivra::ByteSource& source)
    : RowIteratorBase(image.height, image.width, image.width), mDecoder(image, source), mRow(image.width)
{
}

void GifRowIterator::onBegin()
{
    mWarned = false;
    // Must precede readRow, which for an image that is not interlaced continues from wherever the
    // decoder stands.
    mDecoder.restart();
    mDecoder.readRow(0, mRow.data());
    warnWhenCut();
}

void GifRowIterator::advance(std::int32_t row)
{
    mDecoder.readRow(row, mRow.data());
    warnWhenCut();
}

void GifRowIterator::warnWhenCut()
{
    // cutShort stays true until the next restart, so without mWarned every later row would repeat
    // the warning.
    if (mWarned || !mDecoder.cutShort())
        return;
    mWarned = true;
    Ivra::reportCodecWarning(mDecoder.dataEnded()
                                 ? "GIF image data end before the image is complete: the missing pixels are index 255"
                                 : "GIF end code before the image is complete: the missing pixels are index 255");
}

// The row number is ignored: mRow holds whatever onBegin or advance decoded last.
void GifRowIterator::decodeRow(std::int32_t, unsigned char* out) { std::memcpy(out, mRow.data(), mRow.size()); }
