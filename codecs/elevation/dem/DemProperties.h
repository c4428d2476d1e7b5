#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"

class DEMDataSet;

// The DEM id a DEM property carries: 1 to 31 header values, 32 choice members, 33 transparency,
// 34 correlation, 35 sample format, 36 association, 37 void data.
class DemProperty : public Ivra::PropertyMarker<DemProperty> {
public:
    using PropertyMarker::PropertyMarker;
    std::uint32_t demId() const noexcept { return markerId(); }
};

enum DemPropertyId : std::uint32_t {
    kDemIdHeaderText = 1,
    kDemIdCorner = 4,
    kDemIdProcessCode = 5,
    kDemIdSectional = 6,
    kDemIdOrigin = 7,
    kDemIdLevel = 8,
    kDemIdReferenceSystem = 9,
    kDemIdZone = 10,
    kDemIdGroundUnits = 11,
    kDemIdElevationUnits = 12,
    kDemIdCorner0 = 13,
    kDemIdMinimum = 17,
    kDemIdMaximum = 18,
    kDemIdAngle = 19,
    kDemIdAccuracy = 20,
    kDemIdResolution = 21,
    kDemIdZResolution = 22,
    kDemIdProfiles = 23,
    kDemIdSourceDate = 24,
    kDemIdInspectionDate = 25,
    kDemIdSuspectVoid = 26,
    kDemIdVerticalDatum = 27,
    kDemIdHorizontalDatum = 28,
    kDemIdEdition = 29,
    kDemIdPercentVoid = 30,
    kDemIdDatumShift = 31,
    kDemIdMember = 32,
    kDemIdTransparency = 33,
    kDemIdCorrelation = 34,
    kDemIdSampleFormat = 35,
    kDemIdAssociation = 36,
    kDemIdVoidData = 37,
};

// Name and description resources of the header properties 1 to 31.
unsigned demNameResource(std::uint32_t id);

// A framework property class with its DEM id, name and description loaded from resources,
// the first flag as given and the access and scope words (2 and 1 for the header values).
template <class Base> using DemTypedProperty = Ivra::TaggedProperty<Base, DemProperty, 2>;

using DemStringProperty = DemTypedProperty<Ivra::FormatCodecStringProperty>;
using DemIntProperty = DemTypedProperty<Ivra::FormatCodecIntProperty>;
using DemDoubleProperty = DemTypedProperty<Ivra::FormatCodecDoubleProperty>;
using DemBooleanProperty = DemTypedProperty<Ivra::FormatCodecBooleanProperty>;
using DemDateProperty = DemTypedProperty<Ivra::FormatCodecDateProperty>;
using DemPointProperty = DemTypedProperty<Ivra::FormatCodecPointProperty>;
using DemLatLonProperty = DemTypedProperty<Ivra::FormatCodecLatLonProperty>;

class DemExclusivePropertySet : public Ivra::FormatCodecExclusivePropertySetInterface, public DemProperty {
public:
    // Members: their name resources, all with the same description; selected is clamped into
    // the members (a file code outside them selects nothing: -1).
    DemExclusivePropertySet(unsigned nameId, unsigned descriptionId, std::uint32_t id, bool first,
                            std::initializer_list<unsigned> members, unsigned memberDescription, bool membersFirst,
                            int selected);
    DemExclusivePropertySet* clone() const override { return new DemExclusivePropertySet(*this); }
};

// A choice member: no value; access 1.
using DemVoidProperty = Ivra::TaggedProperty<Ivra::FormatCodecVoidProperty, DemProperty, 1>;

// Elevation frame: the float void value is the transparent key.
class DemTransparency : public Ivra::FormatCodecTransparency, public DemProperty {
public:
    DemTransparency();
    DemTransparency* clone() const override { return new DemTransparency(*this); }
};

// Grey frame: grey 0 (void) transparent, every other grey opaque.
class DemVizTransparency : public Ivra::FormatCodecTransparency, public DemProperty {
public:
    explicit DemVizTransparency(int mode);
    DemVizTransparency* clone() const override { return new DemVizTransparency(*this); }
};

class DemVoidData : public Ivra::FormatCodecVoidDataProperty, public DemProperty {
public:
    DemVoidData();
    DemVoidData* clone() const override { return new DemVoidData(*this); }
    // Only float (3) is accepted.
    bool setDataType(int type) override;
};

class DemSampleFormat : public Ivra::FormatCodecSampleFormatProperty, public DemProperty {
public:
    explicit DemSampleFormat(int code);
    DemSampleFormat* clone() const override { return new DemSampleFormat(*this); }
};

class DemAssociation : public Ivra::FormatCodecAssociation, public DemProperty {
public:
    DemAssociation();
    DemAssociation* clone() const override { return new DemAssociation(*this); }
};

// The georeferencing of a DEM: origin at the lower-left cell edge, scale the resolution, units
// of the ground system, and a short coordinate-system text.
class DemCorrelation : public Ivra::FormatCodecGeoCorrelation, public DemProperty {
public:
    DemCorrelation();
    DemCorrelation* clone() const override { return new DemCorrelation(*this); }

    bool hasCoordinateSystem() const override { return true; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override;
    void setCoordinateSystemText(const std::string& text) { mText = text; }

private:
    std::string mText;
};

class DemPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// Coordinate systems of the header: EPSG codes of (DEM horizontal datum 1-6, reference system,
// zone), 0 when none is known; and the inverse for the writer.
std::int32_t demEpsgCode(std::int32_t horizontalDatum, std::int32_t referenceSystem, std::int32_t zone);
bool demSystemFromEpsg(std::int32_t code, std::int32_t& horizontalDatum, std::int32_t& referenceSystem,
                       std::int32_t& zone);
// Vertical coordinate systems: DEM vertical datum 2 (NGVD 29) and 3 (NAVD 88); 0 or false otherwise.
std::int32_t demVerticalCode(std::int32_t verticalDatum);
bool demVerticalDatumFromCode(std::int32_t code, std::int32_t& verticalDatum);

std::unique_ptr<DemPropertySetIterator> buildDemPropertySet(DEMDataSet& data, std::int32_t frameIndex);
std::unique_ptr<DemPropertySetIterator> buildDemWriteTemplate();
std::unique_ptr<DemCorrelation> buildDemCorrelation(DEMDataSet& data);
// Whether name is the name of one of the header properties 1 to 31.
bool isDemPropertyName(const Ivra::StringBuffer* name);
