/*
 * Answers a write frame's property queries from two sources: the codec's own properties, through
 * virtual hooks, and the side-file set. By default the own-property hooks each read a fresh set
 * from ownPropertySet, so a codec may override that one alone. Correlations accepted by
 * setProperty go into a separate set, which the queries here do not consult.
 */
#include "codecs/framework/kit/WriteFrameBase.h"

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "core/base/Exceptions.h"

namespace Ivra {

WriteFrameBase::WriteFrameBase(std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : mSideFiles(std::move(sideFiles)), mHandedIn(std::make_unique<FormatCodecPropertySetIterator>())
{
}

void WriteFrameBase::setPaletteSize(std::int32_t) { throw FormatCodecException("Invalid parameter", 6); }

void WriteFrameBase::setPalette(const unsigned char*) { throw FormatCodecException("Invalid parameter", 6); }

// Replaced by an empty set, not by null, because handedIn() dereferences the pointer.
void WriteFrameBase::clearHandedIn() { mHandedIn = std::make_unique<FormatCodecPropertySetIterator>(); }

WriteFrameBase::~WriteFrameBase() = default;

std::unique_ptr<FormatCodecPropertySetIterator> WriteFrameBase::newPropertySet()
{
    return std::make_unique<FormatCodecPropertySetIterator>();
}

std::unique_ptr<FormatCodecPropertySetIterator> WriteFrameBase::ownPropertySet() { return nullptr; }

void WriteFrameBase::addOwnProperties(FormatCodecPropertySetIterator& set)
{
    addPropertiesOf(set, ownPropertySet().get());
}

FormatCodecPropertyInterface* WriteFrameBase::ownPropertyByKind(std::int32_t kind)
{
    // The temporary set dies with this statement, so the result has to be a clone.
    return clonePropertyByKind(ownPropertySet().get(), kind);
}

FormatCodecPropertyInterface* WriteFrameBase::ownPropertyByName(const StringBuffer* name)
{
    return name ? clonePropertyByName(ownPropertySet().get(), *name) : nullptr;
}

FormatCodecPropertySetIterator* WriteFrameBase::propertySet()
{
    std::unique_ptr<FormatCodecPropertySetIterator> set = newPropertySet();
    addOwnProperties(*set);
    SideFileSet::addAllMembers(*set, mSideFiles.get());
    // The raw pointer hands the set over to the caller.
    return set.release();
}

FormatCodecPropertyInterface* WriteFrameBase::propertyByName(const StringBuffer* name)
{
    // Unlike the lookup by kind, this one does not fall back to the side-file set.
    return name ? ownPropertyByName(name) : nullptr;
}

FormatCodecPropertyInterface* WriteFrameBase::propertyByKind(std::int32_t kind)
{
    if (FormatCodecPropertyInterface* own = ownPropertyByKind(kind))
        return own;
    if (kind == kPropertyKindCorrelation)
        return SideFileSet::firstClone(mSideFiles.get());
    return nullptr;
}

bool WriteFrameBase::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    // A property the codec takes does not reach the handed-in set, even when it is a correlation.
    if (setOwnProperty(property))
        return true;
    auto* c = dynamic_cast<const FormatCodecCorrelation*>(property);
    if (!c || !c->isValid())
        return false;
    mHandedIn->addProperty(c);
    return true;
}

} // namespace Ivra
