#pragma once

#include <cstdint>
#include <string>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

struct NCSFileViewFileInfoEx;

// The georeferencing of an ECW file: origin at the lower-left corner, cell sizes, metres or
// feet (every other unit, degrees included, is unknown), and "datum projection" as the
// coordinate-system description ("Unknown" for an empty text).
class EcwCorrelation : public Ivra::FormatCodecCorrelation {
public:
    explicit EcwCorrelation(const NCSFileViewFileInfoEx& info);
    EcwCorrelation* clone() const override { return new EcwCorrelation(*this); }
    bool hasCoordinateSystem() const override { return true; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override;
    const std::string& descriptionText() const { return mDescription; }
    std::int32_t imageHeight() const { return mHeight; }
    std::int32_t imageWidth() const { return mWidth; }

private:
    std::string mDescription;
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
};

class EcwPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
};
