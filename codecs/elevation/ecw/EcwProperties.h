#pragma once

#include <cstdint>
#include <string>

#include "codecs/elevation/common/FileViewCorrelation.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

// The georeferencing of an ECW file: origin at the lower-left corner, cell sizes, metres or
// feet (every other unit, degrees included, is unknown), and "datum projection" as the
// coordinate-system description ("Unknown" for an empty text).
class EcwCorrelation : public FileViewCorrelation<Ivra::FormatCodecCorrelation> {
public:
    explicit EcwCorrelation(const NCSFileViewFileInfoEx& info);
    EcwCorrelation* clone() const override { return new EcwCorrelation(*this); }
    bool hasCoordinateSystem() const override { return true; }
};

class EcwPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};
