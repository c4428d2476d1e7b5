#pragma once
// The properties of a FAST band frame: the scene's georeferencing and the header fields.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"

class FASTDataSet;

// Property numbers 1 .. 27; the codec's property questions name them by number.
namespace FastPropertyNumber {
inline constexpr int kBandType = 1, kBandFilename = 2, kReqId = 3, kLocationFirst = 4, kAcquisitionDate = 5,
                     kLookAngle = 6, kLocationLast = 7, kProductType = 8, kProductSize = 9, kTypeOfProcessing = 10,
                     kResampling = 11, kBias = 12, kGain = 13, kMapProjectionType = 14, kEllipsoid = 15, kDatum = 16,
                     kUSGSParams = 17, kZoneNum = 18, kCenterPixelNumber = 19, kCenterLineNumber = 20, kOffset = 21,
                     kOrientationAngle = 22, kSunElevationAngle = 23, kSunAzimuthAngle = 24, kCorrelation = 25,
                     kRadiometry = 26, kSampleFormat = 27;
} // namespace FastPropertyNumber

// The name resource of a property number (0 for a number without one).
unsigned fastPropertyNameId(int number);
// Whether a name equals the text of one of the property numbers 1 and 3 .. 27 (the texts are
// compared as characters, whatever their encodings).
bool isFastPropertyName(const Ivra::StringBuffer& name);
// Text equality across encodings.
bool sameFastText(const Ivra::StringBuffer& a, const Ivra::StringBuffer& b);

// The number that ties a property to the codec's property questions.
class FASTCustomProperty : public Ivra::PropertyMarker<FASTCustomProperty, int> {
public:
    using PropertyMarker::PropertyMarker;
    int propertyNumber() const noexcept { return markerId(); }
};

// A framework property with its name and description resources, number, first flag, access 1
// and scope 1.
template <class Base> using FASTPropertyOf = Ivra::TaggedProperty<Base, FASTCustomProperty, 1>;

using FASTStringProperty = FASTPropertyOf<Ivra::FormatCodecStringProperty>;
using FASTIntProperty = FASTPropertyOf<Ivra::FormatCodecIntProperty>;
using FASTDoubleProperty = FASTPropertyOf<Ivra::FormatCodecDoubleProperty>;
using FASTDateProperty = FASTPropertyOf<Ivra::FormatCodecDateProperty>;
using FASTChoiceProperty = FASTPropertyOf<Ivra::FormatCodecExclusivePropertySetInterface>;

// A choice of a choice set: a name only.
using FASTVoidProperty = FASTPropertyOf<Ivra::FormatCodecVoidProperty>;

// The 15 projection parameters as the header writes them.
class FASTUSGSParams : public Ivra::FormatCodecPropertyInterface, public FASTCustomProperty {
public:
    explicit FASTUSGSParams(const std::array<std::string, 15>& parameters);
    FASTUSGSParams* clone() const override { return new FASTUSGSParams(*this); }
    const std::array<std::string, 15>& parameters() const noexcept { return mParameters; }

private:
    std::array<std::string, 15> mParameters;
};

// Unsigned integer samples.
class FASTSampleFormat : public FASTPropertyOf<Ivra::FormatCodecSampleFormatProperty> {
public:
    FASTSampleFormat();
    FASTSampleFormat* clone() const override { return new FASTSampleFormat(*this); }
};

// The scene in metres: the lower-left point of the geometric record as the origin, turned by
// the angle of the bottom edge for scenes that are not map oriented. The header's corner points
// are pixel centres, so the raster type is 2 (pixel is point).
class FASTCorrelation : public FASTPropertyOf<Ivra::FormatCodecGeoCorrelation> {
public:
    FASTCorrelation(const FASTDataSet& data, std::int32_t usableIndex);
    FASTCorrelation* clone() const override { return new FASTCorrelation(*this); }

    bool hasCoordinateSystem() const override { return true; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mCoordinateSystem; }

private:
    Ivra::StringBuffer mCoordinateSystem;
};

class FASTPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The property set of a usable band (caller owns); null for an index outside the usable bands.
std::unique_ptr<FASTPropertySetIterator> buildFastPropertySet(const FASTDataSet& data, std::int32_t usableIndex);
