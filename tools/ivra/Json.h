#pragma once
// A small JSON writer for `ivra info --json`: one object, keys in the order written.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace ivra_tool {

// The text as a JSON string, quotes included. Bytes that are not valid UTF-8 become U+FFFD, so
// any file name gives valid JSON.
inline std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            char esc[8];
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: std::snprintf(esc, sizeof esc, "\\u%04x", c); out += esc;
            }
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // Length and range of a UTF-8 sequence; anything else is replaced.
            std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            bool ok = n != 0 && i + n <= text.size();
            std::uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
            for (std::size_t k = 1; ok && k < n; ++k) {
                const auto d = static_cast<unsigned char>(text[i + k]);
                ok = (d & 0xc0) == 0x80;
                cp = cp << 6 | (d & 0x3f);
            }
            ok = ok && !(n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) &&
                 !(n == 4 && (cp < 0x10000 || cp > 0x10ffff));
            if (ok) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                out += "\xef\xbf\xbd";
                ++i;
            }
        }
    }
    out += '"';
    return out;
}

// A number as JSON; NaN and infinities (which JSON has not) become null.
inline std::string jsonNumber(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

} // namespace ivra_tool
