#pragma once

#include <cstdint>
#include <string>

#include "codecs/elevation/common/FileViewCorrelation.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// The georeferencing of a JPEG 2000 file: origin at the lower-left corner, cell sizes, units,
// EPSG code of its georeferencing box and the datum / projection description.
class Jpeg2000Correlation : public FileViewCorrelation<Ivra::FormatCodecGeoCorrelation> {
public:
    // The default correlation: origin 0, scale 1, no units, valid, access 2, no name.
    Jpeg2000Correlation();
    explicit Jpeg2000Correlation(const NCSFileViewFileInfoEx& info);
    Jpeg2000Correlation* clone() const override { return new Jpeg2000Correlation(*this); }
    bool hasCoordinateSystem() const override { return !mDescription.empty(); }
};

// The datum (selector 0) or projection (selector 1) text of a file.
class Jpeg2000StringProperty : public Ivra::FormatCodecStringProperty {
public:
    Jpeg2000StringProperty(const Ivra::StringBuffer& text, std::int32_t selector);
    Jpeg2000StringProperty* clone() const override { return new Jpeg2000StringProperty(*this); }
    std::int32_t selector() const { return mSelector; }

private:
    std::int32_t mSelector;
};

// One compression choice: 0 lossless, 1 to 3 the ratios 4, 10 and 25.
class Jpeg2000CompressionType : public Ivra::FormatCodecVoidProperty {
public:
    explicit Jpeg2000CompressionType(std::int32_t value);
    Jpeg2000CompressionType* clone() const override { return new Jpeg2000CompressionType(*this); }
    std::int32_t value() const { return mValue; }

private:
    std::int32_t mValue;
};

class Jpeg2000Compression : public Ivra::FormatCodecExclusivePropertySetInterface {
public:
    explicit Jpeg2000Compression(std::int32_t value);
    Jpeg2000Compression* clone() const override { return new Jpeg2000Compression(*this); }
    std::int32_t valueAt(std::int32_t index) const;
    bool selectByValue(std::int32_t value);
    // The ratio the writer applies for the selected choice (1 lossless, 4, 10, 25).
    std::int32_t selectedRatio() const;
};

class Jpeg2000PropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};
