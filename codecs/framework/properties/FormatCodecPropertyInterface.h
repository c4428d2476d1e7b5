#pragma once

#include "core/base/StringBuffer.h"

namespace Ivra {

// What a property describes; frames look properties up by it.
enum FormatCodecPropertyKind : int {
    kPropertyKindGeneric = 0,
    kPropertyKindText = 1,
    kPropertyKindCompression = 2,
    kPropertyKindDensity = 3,
    kPropertyKindDataOrganization = 4,
    kPropertyKindAssociation = 5,
    kPropertyKindTransparency = 6,
    kPropertyKindCorrelation = 7,
    kPropertyKindColor = 8,
    kPropertyKindLatLon = 12,
    kPropertyKindPoint = 13,
    kPropertyKindSampleFormat = 14,
    kPropertyKindVoidData = 15,
    kPropertyKindCorrelationSet = 16,
    kPropertyKindChannelOrder = 17,
};

// Which accessor family a property offers.
enum FormatCodecPropertyValueType : int {
    kValueTypeOpaque = 0,
    kValueTypeNone = 1,
    kValueTypeBoolean = 2,
    kValueTypeInteger = 3,
    kValueTypeDouble = 4,
    kValueTypeString = 5,
    kValueTypeInclusiveSet = 6,
    kValueTypeExclusiveSet = 7,
    kValueTypeDate = 8,
    kValueTypeStructured = 9,
};

// Access: -1 not stated, 1 reported by readers only, 2 reported by readers and accepted by
// writers, 3 writer options only.
//
// Base of every codec property. Properties travel as clones: each container and each caller that
// receives one owns its own copy and deletes it through the virtual destructor.
class FormatCodecPropertyInterface {
public:
    FormatCodecPropertyInterface() = default;
    FormatCodecPropertyInterface(const FormatCodecPropertyInterface& other) = default;
    FormatCodecPropertyInterface& operator=(const FormatCodecPropertyInterface&) = delete;
    virtual ~FormatCodecPropertyInterface() = default;

    // A new property of the same concrete class with the same state, owned by the caller.
    virtual FormatCodecPropertyInterface* clone() const = 0;
    virtual int getKind() const { return kind; }
    virtual int getValueType() const { return valueType; }
    virtual bool isFirstFlagSet() const { return firstFlag; }
    virtual bool isSecondFlagSet() const { return secondFlag; }
    // Owned by the property, valid while it lives.
    virtual const StringBuffer* getDescription() const { return &description; }
    virtual const StringBuffer* getName() const { return &name; }
    virtual int getAccess() const { return access; }
    virtual int getScope() const { return scope; }

protected:
    // Loads the name and the description from the codec resource strings; a missing number leaves
    // the text empty.
    void loadNameAndDescription(unsigned nameNumber, unsigned descriptionNumber);

    int kind = 0;
    int valueType = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    StringBuffer name;
    StringBuffer description;
    int access = -1;
    int scope = -1;
};

} // namespace Ivra
