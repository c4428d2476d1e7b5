#pragma once

#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

class BmpPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// Pixels per centimetre; centimetres are the only unit it takes.
class BmpDensityProperty : public Ivra::FormatCodecDensity {
public:
    BmpDensityProperty(double x, double y);
    BmpDensityProperty* clone() const override { return new BmpDensityProperty(*this); }
    bool setUnit(int u) override;
    int getDensityCode() const override { return 3; }
};

// order 1: the rows hold their colour channels in reversed order.
class BmpChannelOrderProperty : public Ivra::FormatCodecChannelOrderProperty {
public:
    explicit BmpChannelOrderProperty(int order);
    BmpChannelOrderProperty* clone() const override { return new BmpChannelOrderProperty(*this); }
};
