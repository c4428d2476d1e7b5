/*
 * Matches header keywords and converts their text to numbers without consulting the locale. The
 * number readers share numberStart, which strips leading white space and one sign; each caller
 * then rejects a second sign and applies the first one itself. findKeyword rests on
 * compareKeyword, so the order of its list decides between entries that match the same key.
 */
#include "codecs/elevation/common/KeywordText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Ivra::KeywordText {

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The text after leading white space and an optional '+' (from_chars takes only '-').
std::string_view numberStart(std::string_view text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    // Set on each call, so a caller never sees a sign left from earlier text. For "  -12" the
    // result is "12" with negative true.
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr(i);
}

} // namespace

int compareKeyword(std::string_view a, std::string_view b, bool caseSensitive)
{
    if (caseSensitive) {
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // This test also bounds the loop below, which indexes b by positions of a. The relation is
    // one-sided: "ncol" matches "NCOLS", but "NCOLS" does not match "ncol".
    if (a.size() > b.size())
        return 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80 || lower(ca) != lower(cb))
            return 1;
    }
    return 0;
}

int findKeyword(const std::vector<std::string>& list, std::string_view key, bool caseSensitive)
{
    // The list entry is the leading part and key the full word, so without case an entry "n"
    // placed before "nrows" takes the key "nrows". An empty entry takes any key.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (compareKeyword(list[i], key, caseSensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> tokenizeString(std::string_view text, std::string_view delimiters)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(delimiters, start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            tokens.emplace_back(text.substr(start, stop - start));
        // Without a further delimiter stop is text.size(), so start passes the end and the loop
        // finishes. In "a,,b" the second comma gives stop == start, and no token is added.
        start = stop + 1;
    }
    return tokens;
}

bool parseDoublePrefix(std::string_view text, double& out)
{
    bool negative = false;
    const std::string_view s = numberStart(text, negative);
    // from_chars accepts a '-' of its own, so without this test "--5" would be read as 5.
    if (s.empty() || s[0] == '-' || s[0] == '+') {
        out = 0.0;
        return false;
    }
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        out = 0.0;
        return false;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Like strtod: too large gives infinity, too small gives 0.
        const bool big = s.find_first_of("eE") == std::string_view::npos || s[s.find_first_of("eE") + 1] != '-';
        v = big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    out = negative ? -v : v;
    return true;
}

bool parseWholeNumber(std::string_view text, double& out)
{
    // Trailing white space must go first, because the number has to end exactly where the text
    // ends.
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    bool negative = false;
    std::string_view s = numberStart(text, negative);
    if (s.empty() || s.size() > 500 || s[0] == '-' || s[0] == '+')
        return false;
    std::string copy(s);
    const std::size_t comma = copy.find(',');
    if (comma != std::string::npos) {
        // The comma must be the sole mark: "1,5" is read as 1.5, while "1,2,3" and "1,234.5" are
        // refused.
        if (copy.find_first_of(",.", comma + 1) != std::string::npos || copy.find('.') != std::string::npos)
            return false;
        copy[comma] = '.';
    }
    double v = 0.0;
    const auto r = std::from_chars(copy.data(), copy.data() + copy.size(), v, std::chars_format::general);
    // Stopping short of the end means other text follows, as in "12 m". A number out of range
    // still moves ptr past its digits, so it passes on to the next test.
    if (r.ptr != copy.data() + copy.size() || r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        const std::size_t e = copy.find_first_of("eE");
        v = e == std::string::npos || copy[e + 1] != '-' ? std::numeric_limits<double>::infinity() : 0.0;
    }
    out = negative ? -v : v;
    return true;
}

bool parseIntPrefix(std::string_view text, std::int32_t& out)
{
    bool negative = false;
    const std::string_view s = numberStart(text, negative);
    std::size_t digits = 0;
    std::int64_t v = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        // Growth stops once v exceeds 2^32, which keeps the product within 64 bits while the
        // remaining digits are still counted. "-99999999999" stops at 9999999999 and is clamped to
        // -2147483648.
        if (v <= std::int64_t(1) << 32)
            v = v * 10 + (s[digits] - '0');
        ++digits;
    }
    if (negative)
        v = -v;
    out = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
    return digits > 0;
}

std::int32_t saturatingInt32(double v)
{
    // NaN fails both comparisons below, and casting it or an out-of-range real to an integer is
    // undefined, so these cases are settled before the cast.
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

} // namespace Ivra::KeywordText
