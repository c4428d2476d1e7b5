/*
 * Builds raster files as byte vectors: a body, then records, then a 344-byte trailer whose entries
 * say where the records lie. The record functions return one fixed-size block each, FileBuilder
 * appends blocks and notes their offsets, and finish adds the trailer. Body numbers are
 * big-endian, those in records and the trailer little-endian. Values are not checked against each
 * other, so a test can write contradictory files.
 */
#pragma once
// RLC and IG4 files built field by field in the tests, for the hostile and edge cases the
// committed fixtures do not hold.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rastertest {

using Bytes = std::vector<unsigned char>;

// Writes the low n bytes of v, lowest first, and grows the buffer with zeros if needed. A negative
// 16-bit value such as -8 is stored as F8 FF.
inline void putLe(Bytes& b, std::size_t at, std::uint64_t v, int n)
{
    if (b.size() < at + std::size_t(n))
        b.resize(at + std::size_t(n));
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putDouble(Bytes& b, std::size_t at, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putLe(b, at, bits, 8);
}
inline void appendBe16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

struct Entry {
    int type;
    int records;
    std::uint32_t offset;
    std::uint32_t length;
};

// Twenty entries of 16 bytes from offset 24 end exactly at 344; further ones are dropped, though
// count is still written as given. The format code at 26 lies inside the first entry's slot, in
// bytes the entry loop leaves alone.
inline Bytes trailer(int formatCode, const std::vector<Entry>& entries, int count)
{
    Bytes t(344, 0);
    const unsigned char sig[8] = {0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    std::memcpy(t.data() + 8, sig, 8);
    putLe(t, 22, std::uint16_t(std::int16_t(count)), 2);
    putLe(t, 26, std::uint16_t(formatCode), 2);
    for (std::size_t i = 0; i < entries.size() && i < 20; ++i) {
        const std::size_t at = 24 + 16 * i;
        putLe(t, at, std::uint16_t(std::int16_t(entries[i].type)), 2);
        putLe(t, at + 6, std::uint16_t(std::int16_t(entries[i].records)), 2);
        putLe(t, at + 8, entries[i].offset, 4);
        putLe(t, at + 12, entries[i].length, 4);
    }
    return t;
}

// A body of rows of (s, e) pairs; height and width as given.
inline Bytes rlcBody(unsigned height, unsigned width,
                     const std::vector<std::vector<std::pair<unsigned, unsigned>>>& rows)
{
    Bytes b;
    appendBe16(b, height);
    appendBe16(b, width);
    for (const auto& row : rows) {
        appendBe16(b, unsigned(row.size()));
        for (auto [s, e] : row) {
            appendBe16(b, s);
            appendBe16(b, e);
        }
    }
    return b;
}

inline Bytes imageRecord(unsigned height, unsigned width, double x, double y, double pixel, double density,
                         double rotation, int quarterTurns, int foreground)
{
    Bytes r(208, 0);
    putLe(r, 4, height, 2);
    putLe(r, 6, width, 2);
    putDouble(r, 8, x);
    putDouble(r, 16, y);
    putDouble(r, 24, pixel);
    putDouble(r, 32, density);
    putDouble(r, 40, rotation);
    putLe(r, 52, std::uint16_t(std::int16_t(quarterTurns)), 2);
    putLe(r, 56, std::uint16_t(std::int16_t(foreground)), 2);
    return r;
}

inline Bytes referenceRecord(const std::string& name, bool terminated = true)
{
    Bytes r(200, 0);
    putDouble(r, 16, 1.0);
    // The name field runs from 56 to the record's end at 200, 144 bytes. A terminated name is cut
    // to 143 so that a zero remains; an unterminated one is filled up with x and has none.
    const std::size_t n = terminated ? std::min<std::size_t>(name.size(), 143) : 144;
    for (std::size_t i = 0; i < n; ++i)
        r[56 + i] = static_cast<unsigned char>(i < name.size() ? name[i] : 'x');
    return r;
}

inline Bytes editRecord(int shape, int mode, int points, std::vector<double> values)
{
    Bytes r(168, 0);
    r[0] = static_cast<unsigned char>(std::int8_t(shape));
    r[1] = static_cast<unsigned char>(mode);
    putLe(r, 2, std::uint16_t(std::int16_t(points)), 2);
    // Twenty doubles from offset 8 fill the 168 bytes, and more are ignored. The points field is
    // written as given, whatever the number of values.
    for (std::size_t k = 0; k < values.size() && k < 20; ++k)
        putDouble(r, 8 + 8 * k, values[k]);
    return r;
}

// Body, then each record (its entry gets the record's offset), then the trailer. Entries with a
// record of size 0 keep the offset and length they were given.
struct FileBuilder {
    Bytes data;
    std::vector<Entry> entries;
    // Lies outside the 16-bit range of the count field, so tests can still pass -1 or other false
    // counts.
    static constexpr int kAllEntries = -100000;

    explicit FileBuilder(Bytes body) : data(std::move(body)) {}
    FileBuilder& record(int type, const Bytes& payload, int records = 0)
    {
        // The offset is the data size before the payload is appended, so the entry must be made
        // first.
        entries.push_back({type, records, std::uint32_t(data.size()), std::uint32_t(payload.size())});
        data.insert(data.end(), payload.begin(), payload.end());
        return *this;
    }
    FileBuilder& entry(Entry e)
    {
        entries.push_back(e);
        return *this;
    }
    Bytes finish(int formatCode, int count = kAllEntries) const
    {
        Bytes out = data;
        const Bytes t = trailer(formatCode, entries, count == kAllEntries ? int(entries.size()) : count);
        out.insert(out.end(), t.begin(), t.end());
        return out;
    }
};

} // namespace rastertest
