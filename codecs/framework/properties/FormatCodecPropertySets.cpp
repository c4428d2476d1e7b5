/*
 * Gives the property containers their storage and lookups. Sets and iterators both keep their
 * members in a PropertySlots, which clones what is handed in and hands out bare pointers to those
 * clones, so such a pointer lasts only as long as the member stays in its container. The set
 * constructors stamp the value type, scope, kind and access that describe the set itself. The free
 * functions walk an iterator by position instead of through its cursor, so a lookup does not
 * disturb a caller in mid-walk.
 */
#include "codecs/framework/properties/FormatCodecPropertySets.h"

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/text/CodecText.h"

#include <climits>

namespace Ivra {

namespace detail {

namespace {
constexpr int kGrowth = 10;
}

PropertySlots::PropertySlots(int capacity)
{
    // Only empty slots are made here and the count stays 0, so a set with capacity 5 still reads
    // as empty.
    if (capacity > 0)
        mSlots.resize(std::size_t(capacity));
}

PropertySlots::PropertySlots(const PropertySlots& other) : mSlots(other.mSlots.size()), mCount(other.mCount)
{
    // Each member is cloned so that both containers can delete their own, and the unused slots are
    // kept so that the capacity matches too.
    for (std::size_t i = 0; i < other.mSlots.size(); ++i)
        if (other.mSlots[i])
            mSlots[i].reset(other.mSlots[i]->clone());
}

FormatCodecPropertyInterface* PropertySlots::at(int i) const
{
    if (i < 0 || i >= mCount)
        return nullptr;
    return mSlots[std::size_t(i)].get();
}

void PropertySlots::set(int i, const FormatCodecPropertyInterface* p)
{
    // Refusing an i above the count keeps the filled slots contiguous: with 2 members and capacity
    // 5, positions 0 to 2 are accepted and 3 is not.
    if (!p || i < 0 || i >= capacity() || i > mCount)
        return;
    // The clone is made before reset deletes the old member, so p may be that very member.
    mSlots[std::size_t(i)].reset(p->clone());
    if (i == mCount)
        ++mCount;
}

void PropertySlots::add(const FormatCodecPropertyInterface* p)
{
    if (!p || mCount == INT_MAX)
        return;
    // Cloning before the slots are touched leaves the container unchanged if clone throws.
    std::unique_ptr<FormatCodecPropertyInterface> copy(p->clone());
    if (mCount >= capacity())
        mSlots.resize(std::size_t(capacity()) + kGrowth);
    mSlots[std::size_t(mCount)] = std::move(copy);
    ++mCount;
}

} // namespace detail

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface()
{
    valueType = kValueTypeInclusiveSet;
    scope = 1;
}

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface(int capacity) : members(capacity)
{
    valueType = kValueTypeInclusiveSet;
    scope = 1;
}

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface(
    const FormatCodecInclusivePropertySetInterface& other)
    : FormatCodecPropertyInterface(other), members(other.members)
{
}

FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface()
{
    valueType = kValueTypeExclusiveSet;
}

FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface(int capacity)
    : FormatCodecInclusivePropertySetInterface(capacity)
{
    // The base constructor has already stored the inclusive value type, so this assignment has to
    // follow it.
    valueType = kValueTypeExclusiveSet;
}

FormatCodecCorrelationSet::FormatCodecCorrelationSet()
{
    kind = kPropertyKindCorrelationSet;
    access = 1;
}

FormatCodecCorrelationSet::FormatCodecCorrelationSet(int capacity) : FormatCodecInclusivePropertySetInterface(capacity)
{
    kind = kPropertyKindCorrelationSet;
    access = 1;
}

FormatCodecCorrelation* FormatCodecCorrelationSet::getCorrelation(int i) const
{
    return dynamic_cast<FormatCodecCorrelation*>(members.at(i));
}

int FormatCodecPropertySetIterator::next()
{
    // The index stops at the count: with 3 members, repeated calls from the start answer 1, 2, 3,
    // 3.
    if (index < members.count())
        ++index;
    return index;
}

FormatCodecPropertyInterface* FormatCodecPropertySetIterator::findByKind(int kind) const
{
    for (int i = 0; i < members.count(); ++i) {
        FormatCodecPropertyInterface* p = members.at(i);
        if (p && p->getKind() == kind)
            return p;
    }
    return nullptr;
}

FormatCodecPropertyInterface* clonePropertyByName(const FormatCodecPropertySetIterator& set, const StringBuffer& name)
{
    for (int i = 0; i < set.getCount(); ++i) {
        const FormatCodecPropertyInterface* p = set.propertyAt(i);
        if (p && p->getName() && equalStringBuffers(*p->getName(), name))
            return p->clone();
    }
    return nullptr;
}

void addPropertiesOf(FormatCodecPropertySetIterator& set, const FormatCodecPropertySetIterator* from)
{
    for (int i = 0; from && i < from->getCount(); ++i)
        set.addProperty(from->propertyAt(i));
}

FormatCodecPropertyInterface* clonePropertyByName(const FormatCodecPropertySetIterator* set, const StringBuffer& name)
{
    return set ? clonePropertyByName(*set, name) : nullptr;
}

FormatCodecPropertyInterface* clonePropertyByKind(const FormatCodecPropertySetIterator* set, int kind)
{
    return set ? clonePropertyByKind(*set, kind) : nullptr;
}

FormatCodecPropertyInterface* clonePropertyByKind(const FormatCodecPropertySetIterator& set, int kind)
{
    const FormatCodecPropertyInterface* p = set.findByKind(kind);
    return p ? p->clone() : nullptr;
}

} // namespace Ivra
