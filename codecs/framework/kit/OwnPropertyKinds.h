#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/kit/StreamReadFrameBase.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

namespace Ivra {

// A property kind a read frame makes itself, and the codec resource number of its name
// (0: the property is not found by name).
struct OwnPropertyKind {
    std::int32_t kind;
    unsigned nameResource = 0;
};

// A read frame whose own properties are made one at a time by ownPropertyByKind (null: the
// frame has none of that kind). Kinds lists them in the order its property sets hold them; the
// sets are SetIterator's. The set and the answer by name follow from ownPropertyByKind, the one
// property hook such a frame overrides.
template <class SetIterator, OwnPropertyKind... Kinds> class OwnPropertyKindsFrame : public StreamReadFrameBase {
public:
    using StreamReadFrameBase::StreamReadFrameBase;

protected:
    std::unique_ptr<FormatCodecPropertySetIterator> newPropertySet() final { return std::make_unique<SetIterator>(); }
    void addOwnProperties(FormatCodecPropertySetIterator& set) final
    {
        for (const OwnPropertyKind& k : kKinds)
            if (std::unique_ptr<FormatCodecPropertyInterface> p{ownPropertyByKind(k.kind)})
                set.addProperty(p.get());
    }
    FormatCodecPropertyInterface* ownPropertyByName(const StringBuffer* name) final
    {
        for (const OwnPropertyKind& k : kKinds)
            if (k.nameResource != 0 && nameIsResource(name, k.nameResource))
                return ownPropertyByKind(k.kind);
        return nullptr;
    }

private:
    static constexpr OwnPropertyKind kKinds[] = {Kinds...};
};

} // namespace Ivra
