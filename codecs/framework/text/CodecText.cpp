/*
 * Splits and joins UTF-16 paths, compares text buffers by encoding, steps through lines of C text
 * and reverses the bytes of fixed-layout records. The functions keep no state between calls;
 * readLine holds its position in the caller's cursor. swapRecord and recordLayoutBytes both run a
 * LayoutWalker over a string from kLayouts, the first on the record's bytes and the second without
 * any, so swapping and measuring follow the same rules.
 */
#include "codecs/framework/text/CodecText.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

PathParts splitFilePath(std::u16string_view path)
{
    PathParts parts;
    const std::size_t slash = path.rfind(u'/');
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const std::u16string_view rest = path.substr(nameStart);
    // The dot is searched after the last slash only, so a dot in a folder name does not count.
    // "/a/b.tar.gz" gives "/a/", "b.tar" and ".gz"; "/a/.fst" gives an empty name and the
    // extension ".fst".
    const std::size_t dot = rest.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        parts.name = rest;
    } else {
        parts.name = rest.substr(0, dot);
        parts.extension = rest.substr(dot);
    }
    return parts;
}

std::u16string makeCodecPath(std::u16string_view drive, std::u16string_view folder, std::u16string_view name,
                             std::u16string_view extension)
{
    std::u16string out(drive);
    if (!folder.empty()) {
        out += folder;
        if (folder.back() != u'/')
            out += u'/';
    }
    out += name;
    if (!extension.empty()) {
        if (extension.front() != u'.')
            out += u'.';
        out += extension;
    }
    return out;
}

namespace {

bool isEightBit(std::uint32_t e) { return e == StringBuffer::kEightBit || e == StringBuffer::kMultibyte; }
bool isAnyNarrow(std::uint32_t e) { return isEightBit(e) || e == StringBuffer::kUtf8; }

// The text ends at the first zero byte or at length(), whichever comes first, so a terminator is
// not required.
std::string_view eightBitText(const StringBuffer& b)
{
    if (!b.data() || b.length() <= 0)
        return {};
    const std::string_view all(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.length()));
    return all.substr(0, all.find('\0'));
}

} // namespace

bool equalStringBuffers(const StringBuffer& a, const StringBuffer& b)
{
    if (isEightBit(a.encoding()) && isEightBit(b.encoding()))
        return eightBitText(a) == eightBitText(b);
    if (a.encoding() == StringBuffer::kWide && b.encoding() == StringBuffer::kWide)
        return a.toUtf16() == b.toUtf16();
    return false;
}

bool equalStringBuffersAnyNarrow(const StringBuffer& a, const StringBuffer& b)
{
    if (isAnyNarrow(a.encoding()) && isAnyNarrow(b.encoding()))
        return eightBitText(a) == eightBitText(b);
    if (a.encoding() == StringBuffer::kWide && b.encoding() == StringBuffer::kWide)
        return a.toUtf16() == b.toUtf16();
    return false;
}

const char* skipToNextLine(const char* text)
{
    if (!text)
        return nullptr;
    const char* brk = std::strchr(text, '\n');
    // CR counts only when no LF follows anywhere: "a\rb\nc" leads to "c", not to "b".
    if (!brk)
        brk = std::strchr(text, '\r');
    if (!brk)
        return nullptr;
    const char* p = brk + 1;
    while (*p == '\r' || *p == '\n')
        ++p;
    return p;
}

bool readLine(const char*& cursor, char* line, std::size_t capacity)
{
    if (!line || capacity == 0)
        return false;
    // Clears the old text up to its first zero byte, so line must hold initialized bytes on entry.
    for (std::size_t i = 0; i < capacity && line[i] != 0; ++i)
        line[i] = 0;
    if (!cursor || *cursor == 0)
        return false;
    std::size_t n = 0;
    const char* p = cursor;
    for (; *p != 0 && *p != '\n'; ++p) {
        // One byte stays reserved for the terminator. Characters that do not fit are still stepped
        // over, so the next call starts at the next line and not at the cut-off rest.
        if (*p != '\r' && n + 1 < capacity)
            line[n++] = *p;
    }
    line[n] = 0;
    cursor = *p == '\n' ? p + 1 : p;
    return true;
}

namespace {

// Index 2 covers four shorts, 8 bytes, then one group of 16 + 16 + 8 + 12 + 4 + 144 = 200 bytes,
// 208 together. Entries without an initializer are null.
const char* const kLayouts[20] = {nullptr, nullptr, "ssss(2d2ddssssssl144c)"};

// Walks the layout from pos; with bytes null it only measures. Stops at ')' of the current
// group, at an unknown code, at the layout's end or at the record's end.
struct LayoutWalker {
    const char* layout;
    unsigned char* bytes;
    std::size_t limit;
    std::size_t cursor = 0;
    bool stopped = false;

    // pos indexes the layout text while cursor counts record bytes. Returns the position after the
    // ')' that closes the current group; a ')' at depth 0 closes nothing and stops the walk.
    std::size_t walk(std::size_t pos, int depth)
    {
        while (!stopped && layout[pos] != 0) {
            std::size_t count = 1;
            if (layout[pos] >= '0' && layout[pos] <= '9') {
                count = 0;
                while (layout[pos] >= '0' && layout[pos] <= '9')
                    count = count * 10 + static_cast<std::size_t>(layout[pos++] - '0');
            }
            const char code = layout[pos];
            if (code == ')') {
                if (depth > 0)
                    return pos + 1;
                stopped = true;
                break;
            }
            if (code == '(') {
                std::size_t end = pos + 1;
                // Each round rereads the same layout text while cursor moves on, so "2(sl)"
                // handles s, l, s, l.
                for (std::size_t k = 0; k < count && !stopped; ++k)
                    end = walk(pos + 1, depth + 1);
                // With a count of 0 no round ran to find the group's end, so it is looked up
                // without moving cursor.
                if (count == 0)
                    end = skipGroup(pos + 1);
                pos = end;
                continue;
            }
            std::size_t width;
            switch (code) {
            case 's': width = 2; break;
            case 'l': width = 4; break;
            case 'd': width = 8; break;
            case 'c': width = 1; break;
            default: stopped = true; continue;
            }
            for (std::size_t k = 0; k < count; ++k) {
                // A field that would cross the limit is left whole and unswapped, and ends the
                // walk at all depths.
                if (cursor + width > limit) {
                    stopped = true;
                    break;
                }
                if (bytes && code != 'c')
                    std::reverse(bytes + cursor, bytes + cursor + width);
                cursor += width;
            }
            ++pos;
        }
        return pos;
    }

    std::size_t skipGroup(std::size_t pos) const
    {
        int depth = 1;
        for (; layout[pos] != 0; ++pos) {
            if (layout[pos] == '(')
                ++depth;
            else if (layout[pos] == ')' && --depth == 0)
                return pos + 1;
        }
        return pos;
    }
};

} // namespace

void swapRecord(void* record, std::size_t recordBytes, int layoutIndex)
{
    if (!record || layoutIndex < 0 || layoutIndex >= 20 || !kLayouts[layoutIndex])
        return;
    LayoutWalker w{kLayouts[layoutIndex], static_cast<unsigned char*>(record), recordBytes};
    w.walk(0, 0);
}

std::size_t recordLayoutBytes(int layoutIndex)
{
    if (layoutIndex < 0 || layoutIndex >= 20 || !kLayouts[layoutIndex])
        return 0;
    // The largest size_t serves as the limit, so only the layout itself ends the measuring.
    LayoutWalker w{kLayouts[layoutIndex], nullptr, static_cast<std::size_t>(-1)};
    w.walk(0, 0);
    return w.cursor;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    return true;
}

} // namespace Ivra
