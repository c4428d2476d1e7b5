#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Ivra {

class StringBuffer;

// The library's one UTF-8 / UTF-16 converter. Invalid input never stops a conversion and is
// never read past its end. Text that is not UTF-8 (a file name of another encoding, say) goes
// through losslessly, as Python's 'surrogateescape' carries it: each byte of an ill-formed
// UTF-8 sequence becomes the lone surrogate U+DC80 to U+DCFF, and such a lone surrogate
// becomes its byte again; any other unpaired surrogate becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Conversion between string-buffer encodings (0, 1 and 4 hold UTF-8 here, 2 UTF-16):
// - an empty source (StringBuffer::isEmpty) is copied unchanged;
// - target 0 or 4: a source of encoding 2 becomes UTF-8 text of encoding 4; others are copied;
// - target 1: a source of encoding 2 becomes UTF-8 of encoding 1; others are copied;
// - target 2: a source of encoding 0, 1 or 4 becomes UTF-16 of encoding 2; 2 and 3 are copied;
// - any other target (3 included) leaves the destination unchanged.
// Only the text before the source's first terminator (within its length) is converted, and
// the result is terminated. Source and destination may be the same buffer.
void convertText(const StringBuffer& source, StringBuffer& destination, std::uint32_t targetEncoding);

} // namespace Ivra
