/*
 * Declares the typed properties, nested property lists and coordinate correlations that describe
 * one DOQ frame. Each single-value class pairs a framework property with DoqProperty, so a holder
 * reads the value through the one base and the DOQ number through the other. Composite values such
 * as the quadrangle or the state list derive from DoqPropertyList and receive their parts as
 * constructor arguments. buildDoqPropertySet is the entry point: it takes a stream and hands back
 * the whole set, which the caller owns.
 */
#pragma once
// The properties a DOQ frame publishes from its keyword header, and their builder.

#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/doq/DoqHeaderReader.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"

namespace Ivra {
// A forward declaration is enough because the builder takes just a pointer; code that calls the
// stream's methods needs its full header.
class SeekableDataStreamInterface;
}

// The DOQ number of a property: 1 to 17 for the top-level ones (the codec's generic property
// names), 18 for those nested in another.
class DoqProperty : public Ivra::PropertyMarker<DoqProperty, int> {
public:
    // One past the top-level range, so comparing numbers is enough to tell a nested property from
    // a top-level one.
    static constexpr int kNested = 18;
    using PropertyMarker::PropertyMarker;
    // The number is kept by the marker base, so this class adds no state of its own.
    int doqNumber() const noexcept { return markerId(); }
};

class DoqStringProperty : public Ivra::FormatCodecStringProperty, public DoqProperty {
public:
    DoqStringProperty(const std::string& text, unsigned nameId, unsigned descriptionId, int number, bool firstFlag);
    // The copy is a new heap object that the caller must delete. Returning the derived type spares
    // callers a cast, and the other clone methods here follow the same pattern.
    DoqStringProperty* clone() const override { return new DoqStringProperty(*this); }
};

class DoqIntProperty : public Ivra::FormatCodecIntProperty, public DoqProperty {
public:
    DoqIntProperty(int value, unsigned nameId, unsigned descriptionId, int number);
    DoqIntProperty* clone() const override { return new DoqIntProperty(*this); }
};

class DoqDoubleProperty : public Ivra::FormatCodecDoubleProperty, public DoqProperty {
public:
    DoqDoubleProperty(double value, unsigned nameId, unsigned descriptionId, int number);
    DoqDoubleProperty* clone() const override { return new DoqDoubleProperty(*this); }
};

class DoqDateProperty : public Ivra::FormatCodecDateProperty, public DoqProperty {
public:
    // The two constructors differ by one argument. Leaving any one out of this longer form can
    // still compile as the year-and-month form, because int converts silently to unsigned.
    DoqDateProperty(int year, int month, int day, unsigned nameId, unsigned descriptionId, int number);
    // Year-and-month precision.
    DoqDateProperty(int year, int month, unsigned nameId, unsigned descriptionId, int number);
    DoqDateProperty* clone() const override { return new DoqDateProperty(*this); }
};

// A corner as latitude and longitude; not set when an angle is out of range.
class DoqInternalLatLong : public Ivra::FormatCodecLatLonProperty, public DoqProperty {
public:
    DoqInternalLatLong(int latDegrees, unsigned latMinutes, double latSeconds, int lonDegrees, unsigned lonMinutes,
                       double lonSeconds, unsigned nameId, unsigned descriptionId, int number);
    DoqInternalLatLong* clone() const override { return new DoqInternalLatLong(*this); }
};

class DoqCoordinatePair : public Ivra::FormatCodecPointProperty, public DoqProperty {
public:
    DoqCoordinatePair(double x, double y, unsigned nameId, unsigned descriptionId, int number);
    DoqCoordinatePair* clone() const override { return new DoqCoordinatePair(*this); }
};

// A list of member properties.
class DoqPropertyList : public Ivra::FormatCodecInclusivePropertySetInterface, public DoqProperty {
public:
    // This class has no clone of its own; the lists derived from it below supply one each. A class
    // derived further must override clone again, or its copies are cut down to the parent type.
    DoqPropertyList(unsigned nameId, unsigned descriptionId, int number, bool firstFlag);
};

// Minutes are unsigned, so a negative angle cannot carry its sign there.
struct DoqAngle {
    int degrees = 0;
    unsigned minutes = 0;
    double seconds = 0.0;
};

class DoqQuadrangle : public DoqPropertyList {
public:
    // The quadrant is left out when empty.
    DoqQuadrangle(const std::string& name, const std::string& quadrant, const DoqAngle& north, const DoqAngle& south,
                  const DoqAngle& east, const DoqAngle& west, const DoqHeaderReader::Date& date);
    DoqQuadrangle* clone() const override { return new DoqQuadrangle(*this); }
};

class DoqStateList : public DoqPropertyList {
public:
    // The nation list takes the same argument type, so passing the wrong vector compiles without
    // complaint.
    explicit DoqStateList(const std::vector<std::string>& states);
    DoqStateList* clone() const override { return new DoqStateList(*this); }
};

class DoqNationList : public DoqPropertyList {
public:
    explicit DoqNationList(const std::vector<std::string>& nations);
    DoqNationList* clone() const override { return new DoqNationList(*this); }
};

class DoqImageId : public DoqPropertyList {
public:
    DoqImageId(const std::string& id, const DoqHeaderReader::Date& date);
    DoqImageId* clone() const override { return new DoqImageId(*this); }
};

class DoqImageIdList : public DoqPropertyList {
public:
    // Takes no ids or dates; the derived DoqInternalImageIdList receives them.
    DoqImageIdList();
    DoqImageIdList* clone() const override { return new DoqImageIdList(*this); }
};

// max(ids, dates) entries; the last id or date repeats when its list is shorter.
class DoqInternalImageIdList : public DoqImageIdList {
public:
    // Three ids with one date give three entries sharing that date; two ids with three dates also
    // give three, the last two sharing the second id.
    DoqInternalImageIdList(const std::vector<std::string>& ids, const std::vector<DoqHeaderReader::Date>& dates);
    DoqInternalImageIdList* clone() const override { return new DoqInternalImageIdList(*this); }
};

class DoqDatum : public DoqPropertyList {
public:
    DoqDatum(unsigned nameId, unsigned descriptionId, int number);
    DoqDatum* clone() const override { return new DoqDatum(*this); }
};

// A datum's text, origin and four quad corners (north-west, north-east, south-east, south-west).
class DoqInternalDatum : public DoqDatum {
public:
    // The array argument is really a pointer to rows of two: the compiler checks the row width but
    // not the count, so the caller must supply all five rows.
    DoqInternalDatum(const std::string& text, const double xy[5][2], unsigned nameId, unsigned descriptionId,
                     int number);
    DoqInternalDatum* clone() const override { return new DoqInternalDatum(*this); }
};

class DoqCorrelation : public Ivra::FormatCodecCorrelation {
public:
    explicit DoqCorrelation(bool primary);
    DoqCorrelation* clone() const override { return new DoqCorrelation(*this); }

    bool hasCoordinateSystem() const override { return mHasCoordinateSystem; }
    // Copies the text out even when no system is set, so ask hasCoordinateSystem first.
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mDescription; }
    void setCoordinateSystem(const Ivra::StringBuffer& text);
    bool isPrimary() const noexcept { return mPrimary; }

private:
    Ivra::StringBuffer mDescription;
    bool mHasCoordinateSystem = false;
    // Has no default value, so the constructor must set it.
    bool mPrimary;
};

class DoqCorrelationSet : public Ivra::FormatCodecCorrelationSet {
public:
    DoqCorrelationSet();
    DoqCorrelationSet* clone() const override { return new DoqCorrelationSet(*this); }
};

class DoqPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// The coordinate-system text of a datum text, a system text and a zone.
Ivra::StringBuffer describeDoqCoordinateSystem(const std::string& datum, const std::string& system, int zone);

// Every property the header gives; an empty set without a stream.
std::unique_ptr<DoqPropertySetIterator> buildDoqPropertySet(Ivra::SeekableDataStreamInterface* stream);
