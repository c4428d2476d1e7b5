#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"

class DtedDataSet;

// Which DTED value a property holds: 1 .. 36 header values, 37 members of choice sets,
// 38 transparency, 39 correlation, 40 sample format, 41 void data.
class DtedProperty : public Ivra::PropertyMarker<DtedProperty> {
public:
    using PropertyMarker::PropertyMarker;
    std::uint32_t dtedId() const { return markerId(); }
};

// A framework property carrying its DTED id; name and description are the resources nameId and
// nameId + 1 (descriptionId when given).
template <class Base> using DtedPropertyOf = Ivra::TaggedProperty<Base, DtedProperty, 1>;

using DtedStringProperty = DtedPropertyOf<Ivra::FormatCodecStringProperty>;
using DtedIntProperty = DtedPropertyOf<Ivra::FormatCodecIntProperty>;
using DtedDoubleProperty = DtedPropertyOf<Ivra::FormatCodecDoubleProperty>;
using DtedBooleanProperty = DtedPropertyOf<Ivra::FormatCodecBooleanProperty>;
using DtedDateProperty = DtedPropertyOf<Ivra::FormatCodecDateProperty>;
using DtedPointProperty = DtedPropertyOf<Ivra::FormatCodecPointProperty>;
using DtedLatLonProperty = DtedPropertyOf<Ivra::FormatCodecLatLonProperty>;
using DtedExclusivePropertySet = DtedPropertyOf<Ivra::FormatCodecExclusivePropertySetInterface>;
using DtedSampleFormatBase = DtedPropertyOf<Ivra::FormatCodecSampleFormatProperty>;

// A member of a choice set: a name only.
using DtedVoidProperty = DtedPropertyOf<Ivra::FormatCodecVoidProperty>;

// Void elevations (-32767) as the one transparent key.
class DtedTransparency : public DtedPropertyOf<Ivra::FormatCodecTransparency> {
public:
    DtedTransparency();
    DtedTransparency* clone() const override { return new DtedTransparency(*this); }
};

// The no-data value: 16-bit 0x8001, the void elevation -32767.
class DtedVoidData : public DtedPropertyOf<Ivra::FormatCodecVoidDataProperty> {
public:
    DtedVoidData();
    DtedVoidData* clone() const override { return new DtedVoidData(*this); }
};

// Sample format code c (1: signed elevations).
class DtedSampleFormat : public DtedSampleFormatBase {
public:
    explicit DtedSampleFormat(int code);
    DtedSampleFormat* clone() const override { return new DtedSampleFormat(*this); }
};

// Geographic georeferencing of a cell: degrees, metres above the vertical datum.
class DtedCorrelation : public DtedPropertyOf<Ivra::FormatCodecGeoCorrelation> {
public:
    DtedCorrelation();
    DtedCorrelation* clone() const override { return new DtedCorrelation(*this); }

    bool hasCoordinateSystem() const override { return mHasCoordinateSystem; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mCoordinateSystem; }
    void setCoordinateSystem(const Ivra::StringBuffer& text);

private:
    Ivra::StringBuffer mCoordinateSystem;
    bool mHasCoordinateSystem = false;
};

class DtedPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The name resource of DTED ids 1 .. 36 (0 for any other id); the description is the next one.
unsigned dtedPropertyNameId(std::uint32_t dtedId);
// Whether name is the name text of one of the header properties (ids 1 .. 36).
bool isDtedPropertyName(const Ivra::StringBuffer* name);

// The frame's properties: the header values, transparency, void data, sample format and, when
// the data set is valid, the correlation.
std::unique_ptr<DtedPropertySetIterator> buildDtedPropertySet(const DtedDataSet& data);
// The cell's georeferencing; null for an invalid data set.
std::unique_ptr<DtedCorrelation> buildDtedCorrelation(const DtedDataSet& data);
