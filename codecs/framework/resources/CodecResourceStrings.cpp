/*
 * Turns resource numbers into display text from a table sorted and checked for duplicates at
 * compile time, with a replaceable provider asked before it. Both public loaders run the same
 * lookup and differ in the provider they pass. The provider pointers are atomic, so installing and
 * looking up need no lock.
 */
#include "codecs/framework/resources/CodecResourceStrings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

namespace Ivra {

namespace {

struct Entry {
    unsigned number;
    const char16_t* text;
};

constexpr Entry kUnsorted[] = {
// Every codec folder's DisplayStrings.inc, gathered by the build.
#include "ivra_generated/DisplayStrings.inc"
};

constexpr std::array<Entry, std::size(kUnsorted)> sortedTable()
{
    std::array<Entry, std::size(kUnsorted)> table{};
    std::copy(std::begin(kUnsorted), std::end(kUnsorted), table.begin());
    std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return table;
}

constexpr std::array<Entry, std::size(kUnsorted)> kTable = sortedTable();

// Relies on the sort: equal numbers end up side by side, so comparing neighbours finds them.
// Numbers 7, 3, 7 become 3, 7, 7 and stop the build.
constexpr bool unique()
{
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (kTable[i - 1].number == kTable[i].number)
            return false;
    return true;
}
static_assert(unique(), "two display strings have one resource number");

std::atomic<PropertyStringProviderInterface*> gCodecProvider{nullptr};
std::atomic<PropertyStringProviderInterface*> gInternalProvider{nullptr};

bool lookUp(PropertyStringProviderInterface* provider, unsigned number, StringBuffer& out)
{
    // Separates a refusal from having no provider, since the two end differently when the table
    // lacks the number.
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
    const Entry* end = kTable.data() + kTable.size();
    const Entry* e =
        std::lower_bound(kTable.data(), end, number, [](const Entry& a, unsigned n) { return a.number < n; });
    // The search gives the first number not below the wanted one: among 3, 7, 9 a search for 8
    // lands on 9 and fails the comparison, and 10 lands on the end, which must not be read.
    return e != end && e->number == number ? e->text : nullptr;
}

bool LoadCodecResourceString(unsigned number, StringBuffer& out) { return lookUp(gCodecProvider.load(), number, out); }

bool LoadInternalCodecResourceString(unsigned number, StringBuffer& out)
{
    return lookUp(gInternalProvider.load(), number, out);
}

PropertyStringProviderInterface* setCodecStringProvider(PropertyStringProviderInterface* provider)
{
    // The swap is one atomic step, so of two concurrent installs one gets the other's provider
    // back. A lookup already running may still use the previous provider, so its owner must keep
    // it alive until such lookups have finished.
    return gCodecProvider.exchange(provider);
}

PropertyStringProviderInterface* setInternalCodecStringProvider(PropertyStringProviderInterface* provider)
{
    return gInternalProvider.exchange(provider);
}

} // namespace Ivra
