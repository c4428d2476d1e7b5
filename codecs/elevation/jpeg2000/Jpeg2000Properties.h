#pragma once

#include <cstdint>
#include <string>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

struct NCSFileViewFileInfoEx;

// The georeferencing of a JPEG 2000 file: origin at the lower-left corner, cell sizes, units,
// EPSG code of its georeferencing box and the datum / projection description.
class Jpeg2000Correlation : public Ivra::FormatCodecGeoCorrelation {
public:
    // The default correlation: origin 0, scale 1, no units, valid, access 2, no name.
    Jpeg2000Correlation();
    explicit Jpeg2000Correlation(const NCSFileViewFileInfoEx& info);
    Jpeg2000Correlation* clone() const override { return new Jpeg2000Correlation(*this); }
    bool hasCoordinateSystem() const override { return !mDescription.empty(); }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override;
    const std::string& descriptionText() const { return mDescription; }
    std::int32_t imageHeight() const { return mHeight; }
    std::int32_t imageWidth() const { return mWidth; }

private:
    std::string mDescription;
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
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
class Jpeg2000CompressionType : public Ivra::FormatCodecPropertyInterface {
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

class Jpeg2000PropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
};
