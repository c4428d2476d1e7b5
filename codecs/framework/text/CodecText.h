#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/StringBuffer.h"

namespace Ivra {

// Paths: '/' separates folders; there are no drive letters.
struct PathParts {
    std::u16string drive; // always empty here
    std::u16string folder; // up to and including the last '/'
    std::u16string name; // up to the last '.' after the folder
    std::u16string extension; // from that '.', the dot included
};
PathParts splitFilePath(std::u16string_view path);
// drive, folder (a '/' added when it does not end in one), name and extension (a '.' added
// when missing); empty parts are left out.
std::u16string makeCodecPath(std::u16string_view drive, std::u16string_view folder, std::u16string_view name,
                             std::u16string_view extension);

// The equality of property texts: two eight-bit texts (encodings 0 and 4, in any pairing)
// or two wide texts (encoding 2) are compared up to their terminators; any other pairing
// (1 or 3 included) is unequal. A buffer without data reads as the empty text.
bool equalStringBuffers(const StringBuffer& a, const StringBuffer& b);
// The same with encoding 1 counted as eight-bit text too (0, 1 and 4 in any pairing).
bool equalStringBuffersAnyNarrow(const StringBuffer& a, const StringBuffer& b);

// The first character after the next line break that is neither CR nor LF; breaks are the
// LFs, or the CRs when the text holds no LF at all. Null without a break (or for null).
const char* skipToNextLine(const char* text);

// ASCII case folding, whatever the locale; other bytes stay as they are.
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// Whether two texts are equal but for the case of their ASCII letters.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

// Copies the next line (up to LF, CRs dropped) into line, which holds capacity bytes; a
// longer line is cut to capacity - 1 characters. The cursor moves past the LF, or to the
// terminator. False, line empty, for a null cursor or one at the terminator.
bool readLine(const char*& cursor, char* line, std::size_t capacity);

// Reverses the byte order of a fixed-layout record in place, by the layout of that index
// (0 to 19): codes s (16-bit), l (32-bit), d (64-bit), c (byte skipped), each after an
// optional count, and "( ... )" groups applied count times. Nothing is touched past
// recordBytes. An index without a layout does nothing. Index 2 is the 208-byte record of
// version 1 resource side files.
void swapRecord(void* record, std::size_t recordBytes, int layoutIndex);
// The bytes a layout covers; 0 for an index without one.
std::size_t recordLayoutBytes(int layoutIndex);

} // namespace Ivra
