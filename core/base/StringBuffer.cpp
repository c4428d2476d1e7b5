/*
 * Keeps an owned byte block with its length and encoding tag, and moves text between it and
 * standard strings. A length above 0 is stored only together with a block, so a positive length
 * means that the block exists; a failed allocation shows as length 0 and null data. set does the
 * copying for most writers, and release leaves the length to its caller. toUtf16 decodes by the
 * tag, while convert and, for narrow text, toUtf8 go through convertText. AsciiStringBuffer builds
 * a terminated copy first and passes it to set.
 */
#include "core/base/StringBuffer.h"

#include <cstring>
#include <new>

#include "core/base/TextConversion.h"

namespace Ivra {

unsigned char* StringBuffer::allocateBlock(std::int32_t length) noexcept
{
    // At least one byte is requested, so a buffer of length 0 can hold a block and null means only
    // that memory ran out.
    const std::size_t bytes = length > 0 ? static_cast<std::size_t>(length) : 1;
    return new (std::nothrow) unsigned char[bytes];
}

StringBuffer::StringBuffer(std::int32_t length, std::uint32_t encoding) noexcept
    : StringBuffer(length, nullptr, encoding)
{
}

// Runs set on an object whose block is still null, so the release inside it deletes nothing. A
// virtual call in a constructor reaches StringBuffer::set even while a derived object is being
// built.
StringBuffer::StringBuffer(std::int32_t length, const void* bytes, std::uint32_t encoding) noexcept
    : mEncoding(encoding)
{
    set(length, bytes, encoding);
}

StringBuffer::StringBuffer(const StringBuffer& other) noexcept : mEncoding(other.mEncoding)
{
    if (!other.mData)
        return;
    mData = allocateBlock(other.mLength);
    if (!mData)
        return;
    if (other.mLength > 0)
        std::memcpy(mData, other.mData, static_cast<std::size_t>(other.mLength));
    // Set last: after a failed allocation the length stays 0 beside the null block.
    mLength = other.mLength;
}

StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : mLength(other.mLength), mData(other.mData), mEncoding(other.mEncoding)
{
    // The source keeps its encoding but no longer owns the block, so only one destructor deletes
    // it.
    other.mLength = 0;
    other.mData = nullptr;
}

StringBuffer::~StringBuffer() { release(); }

// Leaves mLength as it was; a caller that keeps using the object must set it next, or it would
// describe a block that is gone.
void StringBuffer::release() noexcept
{
    delete[] mData;
    mData = nullptr;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) noexcept
{
    if (this == &other)
        return *this;
    unsigned char* block = nullptr;
    std::int32_t length = 0;
    if (other.mData) {
        block = allocateBlock(other.mLength);
        if (block) {
            if (other.mLength > 0)
                std::memcpy(block, other.mData, static_cast<std::size_t>(other.mLength));
            length = other.mLength;
        }
    }
    // Reached after a failed allocation too: the old text is dropped all the same, and the buffer
    // ends empty with the other's encoding.
    release();
    mData = block;
    mLength = length;
    mEncoding = other.mEncoding;
    return *this;
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    mData = other.mData;
    mLength = other.mLength;
    mEncoding = other.mEncoding;
    other.mData = nullptr;
    other.mLength = 0;
    return *this;
}

bool StringBuffer::operator==(const StringBuffer& other) const noexcept
{
    if (mEncoding != other.mEncoding || mLength != other.mLength || !mData || !other.mData)
        return false;
    return mLength <= 0 || std::memcmp(mData, other.mData, static_cast<std::size_t>(mLength)) == 0;
}

std::int32_t StringBuffer::byteLengthOf(const void* text, std::uint32_t encoding) noexcept
{
    // Two below INT32_MAX leaves room for the terminator, so the returned length still fits.
    return byteLengthOf(text, encoding, static_cast<std::size_t>(INT32_MAX) - 2);
}

std::int32_t StringBuffer::byteLengthOf(const void* text, std::uint32_t encoding, std::size_t maxBytes) noexcept
{
    if (!text)
        return 0;
    if (maxBytes > static_cast<std::size_t>(INT32_MAX) - 2)
        maxBytes = static_cast<std::size_t>(INT32_MAX) - 2;
    const unsigned char* p = static_cast<const unsigned char*>(text);
    switch (encoding) {
    case kEightBit:
    case kUtf8:
    case kMultibyte: {
        // Multibyte text is UTF-8 on this platform: its byte count is its length.
        std::size_t n = 0;
        while (n < maxBytes && p[n] != 0)
            ++n;
        return static_cast<std::int32_t>(n + 1);
    }
    case kWide:
    case kRaw16: {
        std::size_t units = 0;
        // A unit ends the text only when both its bytes are zero, so 41 00 counts as a character.
        // Reading bytes needs no alignment. With maxBytes 5 at most two units are read, which
        // gives 2 x 2 + 2 = 6.
        while ((units + 1) * 2 <= maxBytes && (p[units * 2] | p[units * 2 + 1]) != 0)
            ++units;
        return static_cast<std::int32_t>(units * 2 + 2);
    }
    default: return 0;
    }
}

void StringBuffer::convert(const StringBuffer& source, StringBuffer& destination, std::uint32_t encoding)
{
    convertText(source, destination, encoding);
}

StringBuffer StringBuffer::fromUtf16(std::u16string_view text)
{
    StringBuffer b;
    const std::size_t bytes = (text.size() + 1) * 2;
    // A text too long for the length field gives a default buffer, tagged encoding 0; a failed
    // allocation below keeps kWide.
    if (bytes > static_cast<std::size_t>(INT32_MAX))
        return b;
    // Null bytes make set zero the block, and the copy then leaves the last unit as terminator:
    // two characters take 6 bytes, of which 4 are overwritten.
    b.set(static_cast<std::int32_t>(bytes), nullptr, kWide);
    if (b.mData)
        std::memcpy(b.mData, text.data(), text.size() * 2);
    return b;
}

StringBuffer StringBuffer::fromUtf8(std::string_view text, std::uint32_t encoding)
{
    StringBuffer b;
    const std::size_t bytes = text.size() + 1;
    if (bytes > static_cast<std::size_t>(INT32_MAX))
        return b;
    b.set(static_cast<std::int32_t>(bytes), nullptr, encoding);
    if (b.mData)
        std::memcpy(b.mData, text.data(), text.size());
    return b;
}

std::string StringBuffer::toUtf8() const
{
    switch (mEncoding) {
    case kEightBit:
    case kUtf8:
    case kMultibyte: {
        StringBuffer wide;
        // A source of zero bytes is copied with its narrow tag, so wide is not always of encoding
        // 2. toUtf16 goes by the tag and returns an empty string then.
        convertText(*this, wide, kWide);
        // Round trip through UTF-16 so that invalid bytes come out as U+FFFD.
        return utf16ToUtf8(wide.toUtf16());
    }
    case kWide:
    case kRaw16: {
        return utf16ToUtf8(toUtf16());
    }
    default: return {};
    }
}

std::u16string StringBuffer::toUtf16() const
{
    switch (mEncoding) {
    case kEightBit:
    case kUtf8:
    case kMultibyte: {
        if (!mData || mLength <= 0)
            return {};
        const std::string_view all(reinterpret_cast<const char*>(mData), static_cast<std::size_t>(mLength));
        // Without a zero byte find gives npos, and substr keeps the whole length.
        return utf8ToUtf16(all.substr(0, all.find('\0')));
    }
    case kWide:
    case kRaw16: {
        std::u16string out;
        if (!mData || mLength <= 0)
            return out;
        const std::size_t bytes = static_cast<std::size_t>(mLength);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            char16_t unit;
            std::memcpy(&unit, mData + i, 2);
            if (unit == 0)
                return out;
            out.push_back(unit);
        }
        // Five bytes hold two units and one stray byte, which becomes U+FFFD unless it is zero.
        if (bytes % 2 != 0 && mData[bytes - 1] != 0)
            out.push_back(u'\uFFFD');
        return out;
    }
    default: return {};
    }
}

StringBuffer& StringBuffer::set(std::int32_t length, const void* bytes, std::uint32_t encoding) noexcept
{
    // The new block is filled before the old one goes, so bytes may point into this buffer.
    unsigned char* block = allocateBlock(length);
    const std::int32_t kept = block && length > 0 ? length : 0;
    if (kept > 0) {
        if (bytes)
            std::memcpy(block, bytes, static_cast<std::size_t>(kept));
        else
            std::memset(block, 0, static_cast<std::size_t>(kept));
    }
    release();
    mData = block;
    mLength = kept;
    mEncoding = encoding;
    return *this;
}

StringBuffer& StringBuffer::assign(const StringBuffer& other) noexcept
{
    if (this == &other)
        return *this;
    // set would give a block even for length 0. Staying without one matters to operator==, which
    // never matches a buffer that has no block.
    if (!other.mData) {
        release();
        mLength = 0;
        mEncoding = other.mEncoding;
        return *this;
    }
    return set(other.mLength, other.mData, other.mEncoding);
}

bool StringBuffer::isEmpty() const noexcept
{
    if (mLength < 1 || !mData)
        return true;
    // Looks beyond the first terminator: the bytes 00 41 are not empty, although their text is.
    for (std::int32_t i = 0; i < mLength; ++i)
        if (mData[i] != 0)
            return false;
    return true;
}

AsciiStringBuffer::AsciiStringBuffer() noexcept { assign(std::string_view()); }

AsciiStringBuffer::AsciiStringBuffer(const char* text) noexcept { assign(text); }

AsciiStringBuffer::AsciiStringBuffer(std::string_view text) noexcept { assign(text); }

AsciiStringBuffer& AsciiStringBuffer::assign(const char* text) noexcept
{
    return assign(text ? std::string_view(text) : std::string_view());
}

AsciiStringBuffer& AsciiStringBuffer::assign(std::string_view text) noexcept
{
    // The terminator must fit in the length as well. The failure paths end with length 0, unlike
    // the empty text, whose length is 1.
    if (text.size() + 1 > static_cast<std::size_t>(INT32_MAX)) {
        set(0, nullptr, kEightBit);
        return *this;
    }
    // One zero byte more than the text; the new block is filled before the old one goes.
    unsigned char* block = new (std::nothrow) unsigned char[text.size() + 1];
    if (!block) {
        set(0, nullptr, kEightBit);
        return *this;
    }
    if (!text.empty())
        std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    set(static_cast<std::int32_t>(text.size() + 1), block, kEightBit);
    // set has made its own copy, so this temporary block is still owned here.
    delete[] block;
    return *this;
}

} // namespace Ivra
