#pragma once

#include <string>
#include <string_view>

#define PELK_TEXT_API __attribute__((visibility("default")))

// UTF-16 and UTF-8 conversions of the host stand-in. Bytes that are not UTF-8 go through
// losslessly: each becomes the lone surrogate U+DC80 to U+DCFF and converts back to itself; any
// other unpaired surrogate becomes U+FFFD.
namespace Pelk::Text {

PELK_TEXT_API std::string toUtf8(std::u16string_view text);
PELK_TEXT_API std::u16string toUtf16(std::string_view text);

} // namespace Pelk::Text
