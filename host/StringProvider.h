#pragma once

#include <cstddef>

#include "codecs/framework/resources/CodecResourceStrings.h"

namespace Pelk::Devices {

// Answers the twelve resource numbers of the common file extensions, and nothing else.
class StringProvider final : public Ivra::PropertyStringProviderInterface {
public:
    struct Entry {
        unsigned number;
        const char16_t* text;
    };

    StringProvider() noexcept;
    // The first entry of the number: its text with the terminator (encoding 2) and true;
    // otherwise the empty wide text (2 bytes) and false.
    bool getString(const Ivra::StringBuffer& modulePath, unsigned number, Ivra::StringBuffer& out) override;

private:
    const Entry* mTable;
    std::size_t mCount;
};

} // namespace Pelk::Devices
