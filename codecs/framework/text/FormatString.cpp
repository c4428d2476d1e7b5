/*
 * Fills the numbered placeholders of a UTF-16 message one at a time. setFormat stores the pattern,
 * and each setArgument finds its placeholder, formats the value with formatConversion and splices
 * the result into the same mText that getText hands out. No copy of the pattern is kept, so later
 * calls also search text inserted earlier, the order of calls matters, and a pattern must be set
 * again before it is filled anew. Both formatConversion overloads parse into a Directive and
 * finish in pad, which applies the width and the length limit.
 */
#include "codecs/framework/text/FormatString.h"

#include <charconv>

namespace Ivra {

namespace {

constexpr std::size_t kPlaceholderLimit = 127;
constexpr std::size_t kValueLimit = 127;

struct Directive {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
    char16_t type = 0;
};

// Refusing values above 100000 keeps the multiplication from overflowing and bounds the padding.
// Having no digits is a success with value 0, so ".d" means precision 0.
bool parseNumber(const std::u16string& s, std::size_t& i, std::size_t& value)
{
    value = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        value = value * 10 + (s[i] - u'0');
        if (value > 100000)
            return false;
        ++i;
    }
    return true;
}

bool parseDirective(const std::u16string& c, Directive& dir)
{
    std::size_t i = 0;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "08d" is the zero flag
    // with width 8.
    for (; i < c.size(); ++i) {
        const char16_t f = c[i];
        if (f == u'-')
            dir.left = true;
        else if (f == u'+')
            dir.plus = true;
        else if (f == u' ')
            dir.space = true;
        else if (f == u'#')
            dir.alternate = true;
        else if (f == u'0')
            dir.zero = true;
        else
            break;
    }
    if (!parseNumber(c, i, dir.width))
        return false;
    if (i < c.size() && c[i] == u'.') {
        ++i;
        dir.hasPrecision = true;
        if (!parseNumber(c, i, dir.precision))
            return false;
    }
    while (i < c.size() && (c[i] == u'l' || c[i] == u'h' || c[i] == u'w' || c[i] == u'L'))
        ++i;
    // Exactly one character, the type, must remain: "5d" passes, while "5" and "dx" fail.
    if (i + 1 != c.size())
        return false;
    dir.type = c[i];
    return true;
}

// Spaces go before the sign and zeros after it: -42 with "6d" gives "   -42", with "06d" "-00042".
// Left alignment wins over the zero flag, and a precision turns zero filling off.
bool pad(const Directive& dir, std::u16string body, std::u16string prefix, bool numeric, std::size_t maxChars,
         std::u16string& out)
{
    const std::size_t length = prefix.size() + body.size();
    if (length < dir.width) {
        const std::size_t fill = dir.width - length;
        if (dir.left)
            body.append(fill, u' ');
        else if (numeric && dir.zero && !dir.hasPrecision)
            body.insert(0, fill, u'0');
        else
            prefix.insert(0, fill, u' ');
    }
    out = prefix + body;
    return out.size() <= maxChars;
}

} // namespace

bool formatConversion(const std::u16string& conversion, unsigned value, std::size_t maxChars, std::u16string& out)
{
    Directive dir;
    if (!parseDirective(conversion, dir))
        return false;
    std::u16string prefix;
    std::uint64_t magnitude = value;
    int base = 10;
    bool upper = false;
    switch (dir.type) {
    case u'd':
    case u'i': {
        // The bits are read as signed, so 4294967295 prints as -1. Widening to 64 bits lets the
        // smallest 32-bit value be negated without overflow.
        const std::int64_t v = static_cast<std::int32_t>(value);
        if (v < 0)
            prefix = u"-";
        else if (dir.plus)
            prefix = u"+";
        else if (dir.space)
            prefix = u" ";
        magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
        break;
    }
    case u'u':
    case u's':
    case u'S':
        // A number given to a text placeholder prints as an unsigned decimal.
        break;
    case u'x':
        base = 16;
        if (dir.alternate && value != 0)
            prefix = u"0x";
        break;
    case u'X':
        base = 16;
        upper = true;
        if (dir.alternate && value != 0)
            prefix = u"0X";
        break;
    case u'o': base = 8; break;
    case u'c': {
        // Only the low 16 bits are kept, as a single UTF-16 unit; precision has no effect.
        std::u16string body(1, static_cast<char16_t>(value));
        return pad(dir, body, u"", false, maxChars, out);
    }
    default: return false;
    }
    char digits[32];
    auto r = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::u16string body;
    for (char* p = digits; p < r.ptr; ++p)
        body.push_back(static_cast<char16_t>(upper && *p >= 'a' ? *p - 'a' + 'A' : *p));
    // Precision is the least number of digits: 7 with ".3d" gives "007", and 0 with ".0d" gives no
    // digits.
    if (dir.hasPrecision) {
        if (dir.precision == 0 && magnitude == 0)
            body.clear();
        else if (body.size() < dir.precision)
            body.insert(0, dir.precision - body.size(), u'0');
    }
    // Runs after the precision step, whose zeros may already satisfy it: 8 with "#o" and with
    // "#.3o" both give "010".
    if (base == 8 && dir.alternate && (body.empty() || body[0] != u'0'))
        body.insert(0, 1, u'0');
    return pad(dir, body, prefix, true, maxChars, out);
}

bool formatConversion(const std::u16string& conversion, const std::u16string& text, std::size_t maxChars,
                      std::u16string& out)
{
    Directive dir;
    if (!parseDirective(conversion, dir) || (dir.type != u's' && dir.type != u'S'))
        return false;
    std::u16string body = dir.hasPrecision && dir.precision < text.size() ? text.substr(0, dir.precision) : text;
    return pad(dir, body, u"", false, maxChars, out);
}

bool FormatString::setFormat(const StringBuffer& pattern)
{
    if (pattern.data()) {
        mText = pattern.toUtf16();
        mHasText = !mText.empty();
    }
    return mHasText;
}

bool FormatString::findPlaceholder(unsigned index, Placeholder& found) const
{
    if (!mHasText || index == 0)
        return false;
    const std::u16string digits = [index] {
        std::u16string d;
        for (char c : std::to_string(index))
            d.push_back(static_cast<char16_t>(c));
        return d;
    }();
    const std::u16string key = u"%" + digits;
    const std::size_t at = mText.find(key);
    if (at == std::u16string::npos)
        return false;
    const std::size_t after = at + key.size();
    found.start = at;
    // For "%1!04d!" at the start of the text, after is 2 and close is 6, so length is 7 and the
    // conversion is "04d". An opening '!' without a closing one is a failure, not a plain "%1".
    if (after >= mText.size() || mText[after] != u'!') {
        found.length = key.size();
        found.conversion = u"s";
        return true;
    }
    const std::size_t close = mText.find(u'!', after + 1);
    if (close == std::u16string::npos)
        return false;
    found.length = close + 1 - at;
    found.conversion = mText.substr(after + 1, close - after - 1);
    return found.length <= kPlaceholderLimit;
}

bool FormatString::replace(const Placeholder& p, const std::u16string& value)
{
    mText = mText.substr(0, p.start) + value + mText.substr(p.start + p.length);
    return true;
}

bool FormatString::setArgument(unsigned index, unsigned value)
{
    Placeholder p;
    std::u16string formatted;
    // formatted may be filled even when the conversion answers false, so mText is touched only
    // after success.
    if (!findPlaceholder(index, p) || !formatConversion(p.conversion, value, kValueLimit, formatted))
        return false;
    return replace(p, formatted);
}

bool FormatString::setArgument(unsigned index, const StringBuffer& text)
{
    Placeholder p;
    std::u16string formatted;
    if (!findPlaceholder(index, p))
        return false;
    // The limit follows the text's own length() instead of kValueLimit, so a width that pads the
    // result beyond it makes the call fail.
    const std::size_t limit = text.length() > 0 ? static_cast<std::size_t>(text.length()) : 0;
    if (!formatConversion(p.conversion, text.toUtf16(), limit, formatted))
        return false;
    return replace(p, formatted);
}

bool FormatString::getText(StringBuffer& out) const
{
    if (!mHasText)
        return false;
    out = StringBuffer::fromUtf16(mText);
    return true;
}

} // namespace Ivra
