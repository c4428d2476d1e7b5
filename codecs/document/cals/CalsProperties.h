#pragma once

#include <cstdint>
#include <memory>

#include "codecs/document/cals/CalsHeader.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

class CalsPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    explicit CalsPropertySetIterator(int capacity) : FormatCodecPropertySetIterator(capacity) {}
};

// One free-text header record: a 128-byte 8-bit value, named after the record's keyword
// ("srcdocid:", ...). Its copies keep the class, so a property set's member can be handed back
// to a writer.
class CalsStringProperty : public Ivra::FormatCodecStringProperty {
public:
    // text: 128 bytes, the default and the value.
    explicit CalsStringProperty(const unsigned char* text);
    CalsStringProperty* clone() const override { return new CalsStringProperty(*this); }
    // An 8-bit text (encodings 0, 1, 4) of more than its terminator replaces the value; anything
    // else keeps it. Answers whether the value holds data.
    bool setValue(const Ivra::StringBuffer& text) override;

    // The record (its keyword as the name) with that value text.
    static std::unique_ptr<CalsStringProperty> forRecord(CalsHeader::Record record, const std::string& value);
};

// The "rdensty:" record: the same whole number of pixels per inch across and down.
class CalsDensityProperty : public Ivra::FormatCodecDensity {
public:
    explicit CalsDensityProperty(std::int32_t density);
    CalsDensityProperty* clone() const override { return new CalsDensityProperty(*this); }
    // Only x equal to y and a whole number the record's four digits hold (1 .. 9999).
    bool setDensity(double x, double y) override;
    // Inches (unit 2) only; nothing is stored.
    bool setUnit(int u) override { return u == 2; }
    int getDensityCode() const override { return 0; }

    std::int32_t density() const noexcept { return mDensity; }
    // The header's number, as read (not range-checked: a reader reports what the file says).
    void setHeaderDensity(std::int32_t density);
    // Named "rdensty:" and flagged, as a member of the frame's property set.
    void useRecordName();

    // The header's density as the set member, and as propertyByKind answers it.
    static std::unique_ptr<CalsDensityProperty> member(std::int32_t density);
    static std::unique_ptr<CalsDensityProperty> byKind(std::int32_t density);

private:
    std::int32_t mDensity;
};

// A switch the writer stores and publishes; the written file does not depend on it.
class CalsCompatabilityProperty : public Ivra::FormatCodecBooleanProperty {
public:
    explicit CalsCompatabilityProperty(bool value);
    CalsCompatabilityProperty* clone() const override { return new CalsCompatabilityProperty(*this); }
};

namespace CalsProperties {

// The header's records as a property set: the seven texts, the density and, for a write frame,
// the compatibility switch.
std::unique_ptr<CalsPropertySetIterator> build(const CalsHeader& header, bool forWriting, bool compatibility);
// The text or density property of that keyword (colon included), or null for another name.
Ivra::FormatCodecPropertyInterface* byName(const CalsHeader& header, const Ivra::StringBuffer* name);

} // namespace CalsProperties
