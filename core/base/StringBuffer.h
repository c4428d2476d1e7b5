#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ivra {

// An owned byte string tagged with a text encoding. The length counts bytes, terminator
// included. Encodings: 0 eight-bit text, 1 UTF-8, 2 UTF-16 in char16_t (the form of paths and
// property texts), 3 sixteen-bit text that no conversion touches, 4 multibyte text. On this
// platform 0, 1 and 4 all hold UTF-8.
//
// Allocation failures never throw: the buffer is left empty (length 0, no block) instead.
class StringBuffer {
public:
    static constexpr std::uint32_t kEightBit = 0;
    static constexpr std::uint32_t kUtf8 = 1;
    static constexpr std::uint32_t kWide = 2;
    static constexpr std::uint32_t kRaw16 = 3;
    static constexpr std::uint32_t kMultibyte = 4;

    // Length 0, no block, encoding 0.
    StringBuffer() noexcept = default;
    // A block of length zero bytes.
    StringBuffer(std::int32_t length, std::uint32_t encoding) noexcept;
    // A block holding a copy of length bytes; bytes may be null (the block is then zeroed).
    StringBuffer(std::int32_t length, const void* bytes, std::uint32_t encoding) noexcept;
    StringBuffer(const StringBuffer& other) noexcept;
    StringBuffer(StringBuffer&& other) noexcept;
    virtual ~StringBuffer();

    // Self-assignment changes nothing; the new block is filled before the old one goes.
    StringBuffer& operator=(const StringBuffer& other) noexcept;
    StringBuffer& operator=(StringBuffer&& other) noexcept;

    // Equal when encodings and lengths match, both hold a block and all bytes match. Two
    // buffers without a block are not equal, even a buffer without a block to itself.
    bool operator==(const StringBuffer& other) const noexcept;
    bool operator!=(const StringBuffer& other) const noexcept { return !(*this == other); }

    // Byte length of a zero-terminated text, terminator included: 0, 1 and 4 count bytes + 1,
    // 2 and 3 count 2 x units + 2; other encodings give 0. The bounded form reads at most
    // maxBytes bytes and measures a text without a terminator in that range as if one
    // followed it (for text taken from files).
    static std::int32_t byteLengthOf(const void* text, std::uint32_t encoding) noexcept;
    static std::int32_t byteLengthOf(const void* text, std::uint32_t encoding, std::size_t maxBytes) noexcept;

    // Puts source's text, converted to the target encoding, into destination: see
    // convertText in core/base/TextConversion.h. Needs no session.
    static void convert(const StringBuffer& source, StringBuffer& destination, std::uint32_t encoding);

    static constexpr std::uint32_t wideCharEncoding() noexcept { return kWide; }

    // Building from and reading back as standard strings. fromUtf16 gives encoding 2,
    // fromUtf8 the given eight-bit encoding (1 by default); both add the terminator.
    static StringBuffer fromUtf16(std::u16string_view text);
    static StringBuffer fromUtf8(std::string_view text, std::uint32_t encoding = kUtf8);
    // The text up to its first terminator, converted as needed (invalid input becomes
    // U+FFFD). Encoding 3 is read as UTF-16. Other encodings give an empty string.
    std::string toUtf8() const;
    std::u16string toUtf16() const;

    virtual unsigned char* data() noexcept { return mData; }
    virtual const unsigned char* data() const noexcept { return mData; }
    virtual std::int32_t length() const noexcept { return mLength; }
    virtual std::uint32_t encoding() const noexcept { return mEncoding; }
    // Releases the old block, takes length and encoding, gets a new block and copies length
    // bytes from bytes; without bytes the block is zeroed for the caller to write.
    virtual StringBuffer& set(std::int32_t length, const void* bytes, std::uint32_t encoding) noexcept;
    // A copy of the other buffer's bytes, length and encoding; self-assignment changes nothing.
    virtual StringBuffer& assign(const StringBuffer& other) noexcept;
    // True when the length is below 1 or every byte is zero.
    virtual bool isEmpty() const noexcept;

private:
    void release() noexcept;
    // A block of length bytes (length <= 0 still gives a block); null when memory runs out.
    static unsigned char* allocateBlock(std::int32_t length) noexcept;

    std::int32_t mLength = 0;
    unsigned char* mData = nullptr; // owned
    std::uint32_t mEncoding = 0;
};

// An eight-bit text (encoding 0); the message type of every exception.
class AsciiStringBuffer : public StringBuffer {
public:
    // The empty text: length 1, one zero byte.
    AsciiStringBuffer() noexcept;
    explicit AsciiStringBuffer(const char* text) noexcept;
    explicit AsciiStringBuffer(std::string_view text) noexcept;

    using StringBuffer::assign;
    // The zero-terminated text, length strlen + 1, encoding 0; null gives the empty text.
    virtual AsciiStringBuffer& assign(const char* text) noexcept;
    AsciiStringBuffer& assign(std::string_view text) noexcept;
};

} // namespace Ivra
