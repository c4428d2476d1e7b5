#pragma once
// Locale-free number reading and printing for side-file text. Every pointer range is [p, end).

#include <string>
#include <string_view>

namespace Ivra::SideFileText {

// Skips blanks (space, tab) and reads a decimal number with an optional sign; false when none
// stands there or it is not finite. On success p moves past the number.
bool readNumber(const char*& p, const char* end, double& out);
// The number at the start of a line (after blanks); p is not moved.
bool leadingNumber(const char* p, const char* end, double& out);

// The first character after the next line break run (CR and LF in any mix), looking for an LF
// first and, when the text has none, for a CR; null when there is no line break.
const char* skipToNextLine(const char* p, const char* end);

// Splits text into lines at LF, dropping CR characters; the last line needs no LF.
class LineReader {
public:
    explicit LineReader(std::string_view text) : mText(text) {}
    bool next(std::string& line);

private:
    std::string_view mText;
    std::size_t mPosition = 0;
};

// Appends value with `precision` decimals, right-aligned in `width` characters.
bool appendFixed(std::string& out, double value, int width, int precision);

} // namespace Ivra::SideFileText
