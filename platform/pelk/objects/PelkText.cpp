/*
 * Translates text between UTF-16 and UTF-8 one character at a time. Each direction works out a
 * code point first and then writes it in the other encoding, with append holding the UTF-8 writing
 * rules. Neither function reports an error: ill-formed input is mapped to lone surrogates or a
 * replacement character, so the two must agree on that mapping.
 */
#include "platform/pelk/objects/PelkText.h"

#include <cstdint>

namespace Pelk::Text {

namespace {

void append(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000) {
            // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600. The extra step of i skips the low half.
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xdc80 && c < 0xdd00) {
            out += static_cast<char>(c - 0xdc00); // a byte kept from ill-formed UTF-8
            continue;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        append(out, c);
    }
    return out;
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xdc00 + b; // a byte that starts no character is kept as a lone surrogate
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 1) {
            c = b;
        } else if (n > 1 && i + n <= text.size()) {
            // The shift leaves just the payload bits of the lead byte: E2 82 AC has n = 3, so c
            // starts as 2 and ends as 0x20AC.
            c = b & (0x7f >> n);
            bool ok = true;
            for (std::size_t k = 1; k < n; ++k) {
                auto t = static_cast<unsigned char>(text[i + k]);
                if ((t & 0xc0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (t & 0x3f);
            }
            static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            // Overlong forms, surrogates and values past U+10FFFF are refused although their bytes
            // have the right shape. C0 80 decodes to 0, below the minimum 0x80, so C0 alone is
            // kept and 80 is examined next.
            if (!ok || c < kMin[n] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) {
                c = 0xdc00 + b;
                n = 1;
            }
        } else {
            n = 1;
        }
        i += n;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace Pelk::Text
