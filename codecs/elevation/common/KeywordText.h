#pragma once
// Keyword headers of the grid formats: keyword matching, splitting into tokens and numbers
// read the way the C library's atoi and atof read them, but whatever the locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ivra::KeywordText {

// 0 on a match. caseSensitive: a byte-wise comparison answering -1, 0 or 1. Otherwise 0 when
// a is a leading part of b (or b itself) ignoring ASCII case, 1 when not; an empty a matches
// anything, and a byte of 0x80 or above in either text gives 1.
int compareKeyword(std::string_view a, std::string_view b, bool caseSensitive);

// The index of the first entry for which compareKeyword(entry, key) is 0; -1 when none.
int findKeyword(const std::vector<std::string>& list, std::string_view key, bool caseSensitive);

// The tokens of text between any of the delimiter characters; empty tokens are dropped.
std::vector<std::string> tokenizeString(std::string_view text, std::string_view delimiters);

// The white space of isspace in the "C" locale.
constexpr bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The number at the start of text after white space, with an optional sign; the rest is
// ignored. False (and 0) when no digit starts there.
bool parseDoublePrefix(std::string_view text, double& out);
// The whole text (white space around it allowed) as one number, with a point or a single comma
// as the decimal mark; false (out unchanged) when anything else is there. A value past the
// range of a double gives an infinity, one too small 0.
bool parseWholeNumber(std::string_view text, double& out);
// The same for an integer; a value past the 32-bit range saturates.
bool parseIntPrefix(std::string_view text, std::int32_t& out);

// A real as a 32-bit integer: truncated toward zero, clamped to the range, NaN gives 0.
std::int32_t saturatingInt32(double v);

} // namespace Ivra::KeywordText
