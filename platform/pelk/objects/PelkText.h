#pragma once

#include <string>
#include <string_view>

#define PELK_TEXT_API __attribute__((visibility("default")))

// UTF-16 and UTF-8 conversions of the host stand-in (ill-formed input becomes U+FFFD).
namespace Pelk::Text {

PELK_TEXT_API std::string toUtf8(std::u16string_view text);
PELK_TEXT_API std::u16string toUtf16(std::string_view text);

} // namespace Pelk::Text
