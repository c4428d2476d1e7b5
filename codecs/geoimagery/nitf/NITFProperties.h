#pragma once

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
#include "codecs/geoimagery/nitf/NITFExtensions.h"

class NITFDataSet;

// Which NITF value a property holds (its id: 1 .. 44, see propertyNameOf).
class NITFProperty : public Ivra::PropertyMarker<NITFProperty, int> {
public:
    using PropertyMarker::PropertyMarker;
    int propertyId() const { return markerId(); }
};

// A framework property with its NITF id, name and description resources, first flag and
// scope (0 or less: the base's); access 1.
template <class Base> using NITFPropertyOf = Ivra::TaggedProperty<Base, NITFProperty, 1, Ivra::kScopeFromCaller>;

// Text; flag word 1 for the text of a text segment.
class NITFStringProperty : public NITFPropertyOf<Ivra::FormatCodecStringProperty> {
public:
    NITFStringProperty(unsigned nameId, int id, bool firstFlag, int scope, const std::string& text, int flagWord = 0);
    NITFStringProperty* clone() const override { return new NITFStringProperty(*this); }
    std::string text() const;
};

using NITFIntBase = NITFPropertyOf<Ivra::FormatCodecIntProperty>;
class NITFIntProperty : public NITFIntBase {
public:
    NITFIntProperty(unsigned nameId, int id, bool firstFlag, int scope, int value)
        : NITFIntBase(nameId, nameId + 1, id, firstFlag, scope, value, value, value)
    {
    }
    NITFIntProperty* clone() const override { return new NITFIntProperty(*this); }
};

using NITFDoubleBase = NITFPropertyOf<Ivra::FormatCodecDoubleProperty>;
class NITFDoubleProperty : public NITFDoubleBase {
public:
    NITFDoubleProperty(unsigned nameId, int id, bool firstFlag, int scope, double value)
        : NITFDoubleBase(nameId, nameId + 1, id, firstFlag, scope, value, value, value)
    {
    }
    NITFDoubleProperty* clone() const override { return new NITFDoubleProperty(*this); }
};

// A date and time text with its parts: century, year, month, day, hour, minute, second
// (all 0 when the text is shorter than 14 characters).
class NITFDateTimeProperty : public Ivra::FormatCodecPropertyInterface, public NITFProperty {
public:
    // nitf20Layout: the text is DDHHMMSSZMONYY (NITF 2.0), else CCYYMMDDhhmmss.
    NITFDateTimeProperty(unsigned nameId, int id, bool firstFlag, int scope, const std::string& text,
                         bool nitf20Layout);
    NITFDateTimeProperty* clone() const override { return new NITFDateTimeProperty(*this); }
    const std::string& text() const { return mText; }
    // century, year, month, day, hour, minute, second
    const std::array<int, 7>& parts() const { return mParts; }

private:
    std::string mText;
    std::array<int, 7> mParts{};
};

// A colour as bytes (first, second, third, 255) of a 32-bit pixel value. The file background
// colour is a generic (kind 0) property with an id; the lookup colours of 1-bit images are
// colour properties (kind 8) without one.
class NITFFileColorProperty : public NITFPropertyOf<Ivra::FormatCodecColorProperty> {
public:
    NITFFileColorProperty(unsigned nameId, int id, const unsigned char rgb[3], int modelWord);
    NITFFileColorProperty* clone() const override { return new NITFFileColorProperty(*this); }
};
class NITFColorProperty : public Ivra::FormatCodecColorProperty {
public:
    NITFColorProperty(unsigned nameId, const unsigned char rgb[3], int modelWord);
    NITFColorProperty* clone() const override { return new NITFColorProperty(*this); }
};

using NITFPointBase = NITFPropertyOf<Ivra::FormatCodecPointProperty>;
class NITFPointProperty : public NITFPointBase {
public:
    NITFPointProperty(unsigned nameId, int id, double x, double y)
        : NITFPointBase(nameId, nameId + 1, id, true, 1, x, y)
    {
    }
    NITFPointProperty* clone() const override { return new NITFPointProperty(*this); }
};

using NITFExclusivePropertySet = NITFPropertyOf<Ivra::FormatCodecExclusivePropertySetInterface>;

// A member of a choice set: a name only.
using NITFVoidProperty = NITFPropertyOf<Ivra::FormatCodecVoidProperty>;

// The frame an image is attached to (association type 3).
using NITFAttachmentBase = NITFPropertyOf<Ivra::FormatCodecAssociation>;
class NITFAttachmentLevel : public NITFAttachmentBase {
public:
    explicit NITFAttachmentLevel(int frame) : NITFAttachmentBase(24152, 24153, 30, true, 1, 3, frame) {}
    NITFAttachmentLevel* clone() const override { return new NITFAttachmentLevel(*this); }
};

// The pad pixel value.
class NITFVoidData : public Ivra::FormatCodecVoidDataProperty, public NITFProperty {
public:
    NITFVoidData();
    NITFVoidData* clone() const override { return new NITFVoidData(*this); }
};

class NITFSampleFormat : public Ivra::FormatCodecSampleFormatProperty, public NITFProperty {
public:
    explicit NITFSampleFormat(int code);
    NITFSampleFormat* clone() const override { return new NITFSampleFormat(*this); }
};

struct NITFUSE00ARecord {
    int angleToNorth = 0;
    double meanGsd = 0;
    int dynamicRange = 0;
    double obliquityAngle = 0, rollAngle = 0;
    int referenceCount = 0, revisionNumber = 0, segmentCount = 0, maxLinesPerSegment = 0;
    double sunElevation = 0, sunAzimuth = 0;
};

struct NITFSTDIDCRecord {
    std::string acquisitionDate, mission, pass;
    int operationNumber = 0;
    std::string startSegment;
    int reproductionNumber = 0;
    std::string replayRegen;
    int startColumn = 0, startRow = 0;
    std::string endSegment;
    int endColumn = 0, endRow = 0;
    std::string country;
    int wac = 0;
    std::string location;
};

// An extension's record as a property (value type 0, access 1, scope 1).
template <class Record> class NITFRecordProperty : public Ivra::FormatCodecPropertyInterface, public NITFProperty {
public:
    NITFRecordProperty(unsigned nameId, int id, const Record& record) : NITFProperty(id), mRecord(record)
    {
        loadNameAndDescription(nameId, nameId + 1);
        valueType = Ivra::kValueTypeOpaque;
        access = 1;
        scope = 1;
    }
    NITFRecordProperty* clone() const override { return new NITFRecordProperty(*this); }
    const Record& record() const { return mRecord; }

private:
    Record mRecord;
};
using NITFRPC00BProperty = NITFRecordProperty<NITFRPCRecord>;
using NITFUSE00AProperty = NITFRecordProperty<NITFUSE00ARecord>;
using NITFSTDIDCProperty = NITFRecordProperty<NITFSTDIDCRecord>;
using NITFICHIPBProperty = NITFRecordProperty<NITFChipRecord>;

// The georeferencing of an image: from IGEOLO (id 40) or from the RPC00B model (id 41).
class NITFCorrelation : public NITFPropertyOf<Ivra::FormatCodecGeoCorrelation> {
public:
    NITFCorrelation(unsigned nameId = 24112, unsigned descriptionId = 24113, int id = 40);
    NITFCorrelation* clone() const override { return new NITFCorrelation(*this); }

    bool hasCoordinateSystem() const override { return true; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mCoordinateSystem; }
    void setCoordinateSystem(const Ivra::StringBuffer& text) { mCoordinateSystem = text; }

private:
    Ivra::StringBuffer mCoordinateSystem;
};

class NITFCorrelationSet : public Ivra::FormatCodecCorrelationSet {
public:
    NITFCorrelationSet();
    NITFCorrelationSet* clone() const override { return new NITFCorrelationSet(*this); }
};

class NITFPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The name resource of a property id (0 for ids without a name).
unsigned nitfPropertyNameId(int id);
// Whether name is the name text of one of the ids 1-8, 12-21, 23-32 or 44.
bool isNITFPropertyName(const Ivra::StringBuffer* name);

// A frame's property set, in order; null when the frame has no image. Reads the extensions
// and the text segments again on every call.
std::unique_ptr<NITFPropertySetIterator> buildNITFPropertySet(NITFDataSet& data, int frame);
