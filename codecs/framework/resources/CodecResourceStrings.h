#pragma once

#include "core/base/StringBuffer.h"

namespace Ivra {

// A source of codec display strings that the lookups ask first (the host installs one).
class PropertyStringProviderInterface {
public:
    virtual ~PropertyStringProviderInterface() = default;
    // Fills out with the text of the number (any encoding) and answers true, or answers false.
    // modulePath is the (empty, wide) path of the resource module.
    virtual bool getString(const StringBuffer& modulePath, unsigned number, StringBuffer& out) = 0;
};

// The display string of a resource number. The installed provider answers first; when it
// answers true, its text is the result. Otherwise the built-in table answers: a number it
// holds gives its text (wide, encoding 2) and true. A number it does not hold gives, after a
// provider's false, the provider's text and false; without a provider, the empty wide text
// and true (the answer of a resource module that lacks the number).
//
// LoadCodecResourceString serves the first codec table and the framework,
// LoadInternalCodecResourceString the second codec table; each has its own provider.
bool LoadCodecResourceString(unsigned number, StringBuffer& out);
bool LoadInternalCodecResourceString(unsigned number, StringBuffer& out);

// Installs a provider (not owned), or uninstalls with null; answers the previous one.
PropertyStringProviderInterface* setCodecStringProvider(PropertyStringProviderInterface* provider);
PropertyStringProviderInterface* setInternalCodecStringProvider(PropertyStringProviderInterface* provider);

// The built-in text of a number; null when the table has none.
const char16_t* builtInCodecString(unsigned number);

} // namespace Ivra
