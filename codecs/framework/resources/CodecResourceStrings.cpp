#include "codecs/framework/resources/CodecResourceStrings.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace Ivra {

namespace {

struct Entry {
    unsigned number;
    const char16_t* text;
};

constexpr Entry kTable[] = {
#include "codecs/framework/resources/CodecResourceTable.inc"
};

constexpr bool sortedUnique()
{
    for (std::size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].number >= kTable[i].number)
            return false;
    return true;
}
static_assert(sortedUnique(), "the resource table must be sorted by number without repeats");

std::atomic<PropertyStringProviderInterface*> gCodecProvider{nullptr};
std::atomic<PropertyStringProviderInterface*> gInternalProvider{nullptr};

bool lookUp(PropertyStringProviderInterface* provider, unsigned number, StringBuffer& out)
{
    bool providerDeclined = false;
    if (provider) {
        const StringBuffer modulePath = StringBuffer::fromUtf16(u"");
        if (provider->getString(modulePath, number, out))
            return true;
        providerDeclined = true;
    }
    if (const char16_t* text = builtInCodecString(number)) {
        out = StringBuffer::fromUtf16(text);
        return true;
    }
    if (providerDeclined)
        return false;
    out = StringBuffer::fromUtf16(u"");
    return true;
}

} // namespace

const char16_t* builtInCodecString(unsigned number)
{
    const Entry* end = std::end(kTable);
    const Entry* e = std::lower_bound(std::begin(kTable), end, number,
                                      [](const Entry& a, unsigned n) { return a.number < n; });
    return e != end && e->number == number ? e->text : nullptr;
}

bool LoadCodecResourceString(unsigned number, StringBuffer& out) { return lookUp(gCodecProvider.load(), number, out); }

bool LoadInternalCodecResourceString(unsigned number, StringBuffer& out)
{
    return lookUp(gInternalProvider.load(), number, out);
}

PropertyStringProviderInterface* setCodecStringProvider(PropertyStringProviderInterface* provider)
{
    return gCodecProvider.exchange(provider);
}

PropertyStringProviderInterface* setInternalCodecStringProvider(PropertyStringProviderInterface* provider)
{
    return gInternalProvider.exchange(provider);
}

} // namespace Ivra
