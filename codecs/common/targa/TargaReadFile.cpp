#include "codecs/common/targa/TargaReadFile.h"

#include <cstring>

#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/kit/CodecErrors.h"

TargaReadFileFrame::TargaReadFileFrame(const Ivra::StreamOrigin& origin) : OwnPropertyKindsFrame(origin, 0)
{
    if (readTargaLayout(source(), mLayout) != TargaLayout::kOk)
        Ivra::CodecErrors::corrupt();
    if (mLayout.hasAlpha && mLayout.depth == 16)
        mLayout.hasAlpha = TargaRowDecoder::anyAlphaBitSet(mLayout, source());

    mDescription = Ivra::FrameDescription::of(mLayout.height(), mLayout.width(), mLayout.kind,
                                              mLayout.kind == TargaLayout::kTrueColour ? 3 : 1, mLayout.reportedBits());
    mDescription.orientation = mLayout.orientationCode();
    mDescription.setPalette(mLayout.paletteCount, mLayout.palette);
    readSideFiles({.units = 4});
}

Ivra::RowIteratorInterface* TargaReadFileFrame::createRowIterator()
{
    return new TargaRowIterator(mLayout, source());
}

Ivra::FormatCodecPropertyInterface* TargaReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindTransparency && mDescription.bitsPerPixel == 32)
        return new TargaTransparency();
    return nullptr;
}

TargaRowIterator::TargaRowIterator(const TargaLayout& layout, Ivra::ByteSource& source)
    : AheadRowIterator(layout.height(), layout.width(), std::int32_t(layout.decodedRowBytes()), layout, source)
{
}
