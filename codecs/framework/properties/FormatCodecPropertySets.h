#pragma once
// Property containers. Every container owns clones of what it is given and deletes them.

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"

#include <memory>
#include <vector>

namespace Ivra {

class FormatCodecCorrelation;

namespace detail {

// Owned property slots with the growth rule of the containers: capacity grows by 10.
class PropertySlots {
public:
    PropertySlots() = default;
    explicit PropertySlots(int capacity);
    PropertySlots(const PropertySlots& other);
    PropertySlots& operator=(const PropertySlots&) = delete;

    int count() const { return mCount; }
    int capacity() const { return int(mSlots.size()); }
    // Null outside 0..count-1.
    FormatCodecPropertyInterface* at(int i) const;
    void set(int i, const FormatCodecPropertyInterface* p);
    void add(const FormatCodecPropertyInterface* p);

private:
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> mSlots;
    int mCount = 0;
};

} // namespace detail

// A property holding a list of properties that all apply. clone is left to subclasses.
class FormatCodecInclusivePropertySetInterface : public FormatCodecPropertyInterface {
public:
    FormatCodecInclusivePropertySetInterface();
    explicit FormatCodecInclusivePropertySetInterface(int capacity);
    FormatCodecInclusivePropertySetInterface(const FormatCodecInclusivePropertySetInterface& other);

    virtual int getCount() const { return members.count(); }
    // The member itself (not a copy), or null when i is not below the count.
    virtual FormatCodecPropertyInterface* getProperty(int i) const { return members.at(i); }

    // Stores a clone of p at i (0 <= i <= count, i below the capacity), deleting the member there;
    // appends when i equals the count. The caller keeps p.
    void setProperty(int i, const FormatCodecPropertyInterface* p) { members.set(i, p); }
    // Appends a clone of p. The caller keeps p.
    void addProperty(const FormatCodecPropertyInterface* p) { members.add(p); }
    int getCapacity() const { return members.capacity(); }

protected:
    detail::PropertySlots members;
};

// A list of choices of which one is selected. clone is left to subclasses.
class FormatCodecExclusivePropertySetInterface : public FormatCodecInclusivePropertySetInterface {
public:
    FormatCodecExclusivePropertySetInterface();
    explicit FormatCodecExclusivePropertySetInterface(int capacity);
    FormatCodecExclusivePropertySetInterface(const FormatCodecExclusivePropertySetInterface& other) = default;

    virtual int getDefaultIndex() const { return defaultIndex; }
    virtual int getSelectedIndex() const { return selectedIndex; }
    virtual void setSelectedIndex(int i) { selectedIndex = i; }

protected:
    int defaultIndex = 0;
    int selectedIndex = 0;
};

// A set of correlations (kind 16). clone is left to subclasses.
class FormatCodecCorrelationSet : public FormatCodecInclusivePropertySetInterface {
public:
    FormatCodecCorrelationSet();
    explicit FormatCodecCorrelationSet(int capacity);
    FormatCodecCorrelationSet(const FormatCodecCorrelationSet& other) = default;

    // The member at i as a correlation, or null when there is none or it is not a correlation.
    virtual FormatCodecCorrelation* getCorrelation(int i) const;
};

// A cursor over an owned list of property copies; frames hand one out from their property set.
class FormatCodecPropertySetIterator {
public:
    FormatCodecPropertySetIterator() = default;
    explicit FormatCodecPropertySetIterator(int capacity) : members(capacity) {}
    // Copies the members; the copy starts at index 0.
    FormatCodecPropertySetIterator(const FormatCodecPropertySetIterator& other) : members(other.members) {}
    FormatCodecPropertySetIterator& operator=(const FormatCodecPropertySetIterator&) = delete;
    virtual ~FormatCodecPropertySetIterator() = default;

    virtual void reset() { index = 0; }
    // Advances unless at the end; answers the index.
    virtual int next();
    virtual bool atEnd() const { return index >= members.count(); }
    virtual int getCount() const { return members.count(); }
    // The first member of that kind (not a copy), or null. The index does not move.
    virtual FormatCodecPropertyInterface* findByKind(int kind) const;
    // The member at the index (not a copy, valid while the iterator lives), or null at the end.
    virtual FormatCodecPropertyInterface* current() const { return members.at(index); }
    virtual void doneWithCurrent() {}

    void setProperty(int i, const FormatCodecPropertyInterface* p) { members.set(i, p); }
    void addProperty(const FormatCodecPropertyInterface* p) { members.add(p); }
    int getCapacity() const { return members.capacity(); }
    int getIndex() const { return index; }
    // The member at i (not a copy), or null outside 0..count-1; the index does not move.
    FormatCodecPropertyInterface* propertyAt(int i) const { return members.at(i); }

protected:
    detail::PropertySlots members;
    int index = 0;
};

// The lookups that frames build on their property set: a clone (owned by the caller) of the first
// member with that name (compared by equalStringBuffers) or kind, or null. The cursor is kept.
FormatCodecPropertyInterface* clonePropertyByName(const FormatCodecPropertySetIterator& set, const StringBuffer& name);
FormatCodecPropertyInterface* clonePropertyByKind(const FormatCodecPropertySetIterator& set, int kind);
// Null-safe forms over a set built for the call (null: nothing, or null).
FormatCodecPropertyInterface* clonePropertyByName(const FormatCodecPropertySetIterator* set, const StringBuffer& name);
FormatCodecPropertyInterface* clonePropertyByKind(const FormatCodecPropertySetIterator* set, int kind);
// Adds a copy of every member of from (may be null) to set.
void addPropertiesOf(FormatCodecPropertySetIterator& set, const FormatCodecPropertySetIterator* from);

} // namespace Ivra
