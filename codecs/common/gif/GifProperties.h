#pragma once

#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

class GifPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// The transparent colour index of a graphic control extension: an alpha table over the 256
// palette indices (mode 1), 255 everywhere except 0 at the index.
class GifTransparency : public Ivra::FormatCodecTransparency {
public:
    explicit GifTransparency(int transparentIndex);
    GifTransparency* clone() const override { return new GifTransparency(*this); }
};
