#pragma once

#include <cstdint>
#include <utility>

namespace Ivra {

// A framework property class Base that also carries a codec's own id through the codec's tag
// class Tag (constructed from the id): name and description loaded from the codec resources at
// construction, the first flag as given, and the access and scope words of the codec.
template <class Base, class Tag, int Access, int Scope = 1>
class TaggedProperty : public Base, public Tag {
public:
    template <class... Args>
    TaggedProperty(unsigned nameId, unsigned descriptionId, std::uint32_t id, bool first, Args&&... args)
        : Base(std::forward<Args>(args)...), Tag(id)
    {
        this->loadNameAndDescription(nameId, descriptionId);
        this->firstFlag = first;
        this->access = Access;
        this->scope = Scope;
    }
    TaggedProperty* clone() const override { return new TaggedProperty(*this); }
};

} // namespace Ivra
