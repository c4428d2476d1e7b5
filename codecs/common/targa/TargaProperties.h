#pragma once

#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

class TargaPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// The pixels carry their own alpha (transparency mode 0). Readers hand it out for frames of 32 bits
// per pixel; writers take it to store the alpha of 32-bit rows.
class TargaTransparency : public Ivra::FormatCodecTransparency {
public:
    TargaTransparency();
    TargaTransparency* clone() const override { return new TargaTransparency(); }
};
