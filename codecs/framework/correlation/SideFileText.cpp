/*
 * Reads and prints numbers through the charconv functions, which ignore the locale, and steps
 * through lines either by moving a pointer within the text or by copying out one line at a time.
 */
#include "codecs/framework/correlation/SideFileText.h"

#include <charconv>
#include <cmath>

namespace Ivra::SideFileText {

bool readNumber(const char*& p, const char* end, double& out)
{
    const char* q = p;
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    // from_chars takes no leading plus, so it is skipped here. "+-5" must be refused, or the rest
    // would read as -5.
    if (q < end && *q == '+') {
        ++q;
        if (q < end && *q == '-')
            return false;
    }
    double value = 0.0;
    const auto result = std::from_chars(q, end, value, std::chars_format::general);
    // 1e400 fails as out of range, while inf and nan, which from_chars accepts, fail the finite
    // test.
    if (result.ec != std::errc() || result.ptr == q || !std::isfinite(value))
        return false;
    out = value;
    p = result.ptr;
    return true;
}

bool leadingNumber(const char* p, const char* end, double& out) { return readNumber(p, end, out); }

const char* skipToNextLine(const char* p, const char* end)
{
    if (!p || p >= end)
        return nullptr;
    const char* brk = nullptr;
    for (const char* q = p; q < end; ++q)
        if (*q == '\n') {
            brk = q;
            break;
        }
    if (!brk)
        for (const char* q = p; q < end; ++q)
            if (*q == '\r') {
                brk = q;
                break;
            }
    if (!brk)
        return nullptr;
    // Blank lines are passed over as well, and a break that closes the text yields end, not null.
    while (brk < end && (*brk == '\r' || *brk == '\n'))
        ++brk;
    return brk;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    if (mPosition >= mText.size())
        return false;
    while (mPosition < mText.size()) {
        const char c = mText[mPosition++];
        if (c == '\n')
            break;
        // A lone CR does not split a line: the characters around it are joined.
        if (c != '\r')
            line.push_back(c);
    }
    return true;
}

bool appendFixed(std::string& out, double value, int width, int precision)
{
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc() || result.ptr == buffer)
        return false;
    // The value 2 at width 37 with 14 decimals takes 16 characters and gets 21 spaces in front. A
    // longer number is kept whole.
    const std::size_t length = std::size_t(result.ptr - buffer);
    if (length < std::size_t(width))
        out.append(std::size_t(width) - length, ' ');
    out.append(buffer, length);
    return true;
}

} // namespace Ivra::SideFileText
