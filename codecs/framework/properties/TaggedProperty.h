#pragma once

#include <cstdint>
#include <utility>

namespace Ivra {

// The codec's own number a property carries beside its framework base; the codec finds its
// properties again by a cast to its marker. Marker is the codec's marker class (each codec's
// marker a type of its own), which names the number for its callers.
template <class Marker, class Id = std::uint32_t> class PropertyMarker {
public:
    explicit PropertyMarker(Id id) noexcept : mMarkerId(id) {}
    virtual ~PropertyMarker() = default;

protected:
    Id markerId() const noexcept { return mMarkerId; }

private:
    Id mMarkerId;
};

// As a TaggedProperty's Scope: the scope word is the constructor argument after the first flag,
// and a word of 0 or less keeps the base's.
inline constexpr int kScopeFromCaller = 0;

// A framework property class Base that also carries a codec's own id through the codec's tag
// class Tag (constructed from the id): name and description loaded from the codec resources at
// construction, the first flag as given, and the access and scope words of the codec.
template <class Base, class Tag, int Access, int Scope = 1> class TaggedProperty : public Base, public Tag {
public:
    template <class... Args>
    requires(Scope != kScopeFromCaller)
        TaggedProperty(unsigned nameId, unsigned descriptionId, std::uint32_t id, bool first, Args&&... args)
        : Base(std::forward<Args>(args)...), Tag(id)
    {
        setWords(nameId, descriptionId, first, Scope);
    }
    template <class... Args>
    requires(Scope == kScopeFromCaller)
        TaggedProperty(unsigned nameId, unsigned descriptionId, std::uint32_t id, bool first, int scope, Args&&... args)
        : Base(std::forward<Args>(args)...), Tag(id)
    {
        setWords(nameId, descriptionId, first, scope);
    }
    TaggedProperty* clone() const override { return new TaggedProperty(*this); }

private:
    void setWords(unsigned nameId, unsigned descriptionId, bool first, int scope)
    {
        this->loadNameAndDescription(nameId, descriptionId);
        this->firstFlag = first;
        this->access = Access;
        if (scope > 0)
            this->scope = scope;
    }
};

} // namespace Ivra
