#pragma once

#include <cstdint>

#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

class PcxPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// The header's resolutions in dots per inch: whole numbers of 16 bits, inches only.
class PcxDensityProperty : public Ivra::FormatCodecDensity {
public:
    PcxDensityProperty(std::uint16_t x, std::uint16_t y);
    PcxDensityProperty* clone() const override { return new PcxDensityProperty(*this); }
    // Whole numbers in 0 .. 65535 only; anything else answers false and changes nothing.
    bool setDensity(double x, double y) override;
    bool setUnit(int u) override { return u == 2; }
    int getDensityCode() const override { return 1; }

    void values(std::uint16_t& x, std::uint16_t& y) const
    {
        x = mX;
        y = mY;
    }

private:
    std::uint16_t mX;
    std::uint16_t mY;
};
