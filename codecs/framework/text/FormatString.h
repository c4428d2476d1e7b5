#pragma once

#include <string>

#include "core/base/StringBuffer.h"

namespace Ivra {

// A positional message formatter over UTF-16 text. A placeholder is "%" and the argument
// number, optionally followed by a printf conversion between two exclamation marks
// ("%1!s! of %2!d!"); without one it formats as "%s". Conversions: s (and S) for texts;
// d, i, u, x, X, o and c for numbers; flags "-+ #0", a width and a precision; length
// modifiers are accepted and ignored. Results are limited to 127 characters.
class FormatString {
public:
    FormatString() = default;
    virtual ~FormatString() = default;

    // When the pattern holds data, replaces the text by a copy of it (as UTF-16; an empty
    // pattern leaves no text). Answers whether a text is held.
    bool setFormat(const StringBuffer& pattern);
    // Replaces the first placeholder of argument index (from 1) by the formatted value.
    // False, text unchanged, when there is no such placeholder or the value does not fit.
    // The placeholder of argument 1 also matches the start of "%10".
    bool setArgument(unsigned index, unsigned value);
    bool setArgument(unsigned index, const StringBuffer& text);
    // The text as wide text (encoding 2); false when there is none.
    bool getText(StringBuffer& out) const;

private:
    struct Placeholder {
        std::size_t start;
        std::size_t length;
        std::u16string conversion; // without the leading '%'
    };
    bool findPlaceholder(unsigned index, Placeholder& found) const;
    bool replace(const Placeholder& p, const std::u16string& value);

    std::u16string mText;
    bool mHasText = false;
};

// printf-style formatting of one value by a conversion (without '%'); false when the
// conversion is not understood or the result exceeds maxChars characters.
bool formatConversion(const std::u16string& conversion, unsigned value, std::size_t maxChars, std::u16string& out);
bool formatConversion(const std::u16string& conversion, const std::u16string& text, std::size_t maxChars,
                      std::u16string& out);

} // namespace Ivra
