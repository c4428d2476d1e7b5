/*
 * Converts between UTF-8 and UTF-16 and applies that to tagged buffers. convertText picks the
 * direction from the source's tag and the target, takes the text up to its terminator with
 * narrowText or wideText, converts it into a local string and only then writes the destination
 * through setNarrow or setWide. The two converters share one escape scheme: a byte that is not
 * valid UTF-8 travels as a lone surrogate, which utf16ToUtf8 turns back into that byte.
 */
#include "core/base/TextConversion.h"

#include "core/base/StringBuffer.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A byte of ill-formed UTF-8 (0x80 to 0xFF) as the lone surrogate that converts back to it.
char16_t escaped(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }

// Above U+FFFF the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// which gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The UTF-8 text of a buffer of eight-bit encoding, up to its first zero byte.
std::string_view narrowText(const StringBuffer& b)
{
    // The returned view points into b's block, so it must be used up before a destination that may
    // be the same buffer is set.
    if (!b.data() || b.length() <= 0)
        return {};
    const char* p = reinterpret_cast<const char*>(b.data());
    const std::string_view all(p, static_cast<std::size_t>(b.length()));
    return all.substr(0, all.find('\0'));
}

// The UTF-16 units of a buffer of sixteen-bit encoding, up to its first zero unit; a trailing
// odd byte is an incomplete unit and becomes U+FFFD.
std::u16string wideText(const StringBuffer& b)
{
    std::u16string out;
    if (!b.data() || b.length() <= 0)
        return out;
    const std::size_t bytes = static_cast<std::size_t>(b.length());
    const unsigned char* p = b.data();
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t unit;
        std::memcpy(&unit, p + i, 2);
        if (unit == 0)
            return out;
        out.push_back(unit);
    }
    if (bytes % 2 != 0 && p[bytes - 1] != 0)
        out.push_back(static_cast<char16_t>(kReplacement));
    return out;
}

void setWide(StringBuffer& dst, const std::u16string& text)
{
    const std::size_t bytes = (text.size() + 1) * 2;
    // Too long for the length field: the destination ends with length 0 but keeps the requested
    // tag.
    if (bytes > static_cast<std::size_t>(INT32_MAX)) {
        dst.set(0, nullptr, StringBuffer::kWide);
        return;
    }
    dst.set(static_cast<std::int32_t>(bytes), nullptr, StringBuffer::kWide);
    if (dst.data())
        std::memcpy(dst.data(), text.data(), text.size() * 2); // terminator already zero
}

void setNarrow(StringBuffer& dst, const std::string& text, std::uint32_t encoding)
{
    const std::size_t bytes = text.size() + 1;
    if (bytes > static_cast<std::size_t>(INT32_MAX)) {
        dst.set(0, nullptr, encoding);
        return;
    }
    // set zeroes the block, so the byte after the copied text is the terminator.
    dst.set(static_cast<std::int32_t>(bytes), nullptr, encoding);
    if (dst.data())
        std::memcpy(dst.data(), text.data(), text.size());
}

bool isEightBit(std::uint32_t e)
{
    return e == StringBuffer::kEightBit || e == StringBuffer::kUtf8 || e == StringBuffer::kMultibyte;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: a byte yields at most one unit, and a four-byte sequence yields two.
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int need;
        // Bounds for the next byte only. Some lead bytes narrow them, so E0 80 fails at once and
        // both bytes are escaped singly.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (b == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence.
            out.push_back(escaped(b));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                valid = false;
                break;
            }
            const unsigned c = static_cast<unsigned char>(text[j]);
            if (c < lo || c > hi) {
                valid = false;
                break;
            }
            // Only the first byte after the lead has a narrowed range.
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Each byte of an ill-formed sequence read so far is kept as a lone surrogate; the byte
        // that broke it starts the next character.
        if (valid)
            appendUtf16(out, cp);
        else
            for (std::size_t k = i; k < j; ++k)
                out.push_back(escaped(static_cast<unsigned char>(text[k])));
        // j is at least i + 1, so the loop always advances. For E2 82 41 it stops at 41: two bytes
        // are escaped, then 'A' is read normally.
        i = j;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        // Pairs are tested before lone surrogates, because 0xDC80 to 0xDCFF can also be a low
        // half: D83D DC80 is U+1F480, not the byte 0x80.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u - 0xDC00)); // a byte kept from ill-formed UTF-8
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

void convertText(const StringBuffer& source, StringBuffer& destination, std::uint32_t target)
{
    if (source.isEmpty()) {
        // The source's encoding comes along, so the destination may not carry the target's tag.
        destination = source;
        return;
    }
    const std::uint32_t from = source.encoding();
    switch (target) {
    case StringBuffer::kEightBit:
    case StringBuffer::kMultibyte:
    case StringBuffer::kUtf8:
        if (from == StringBuffer::kWide) {
            // The text is held in a local string before the destination is touched, which lets
            // both buffers be the same one.
            const std::string text = utf16ToUtf8(wideText(source));
            setNarrow(destination, text,
                      target == StringBuffer::kUtf8 ? StringBuffer::kUtf8 : StringBuffer::kMultibyte);
        } else {
            destination = source;
        }
        return;
    case StringBuffer::kWide:
        if (isEightBit(from)) {
            const std::u16string text = utf8ToUtf16(narrowText(source));
            setWide(destination, text);
        } else {
            destination = source;
        }
        return;
    default: return;
    }
}

} // namespace Ivra
