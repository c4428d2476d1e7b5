#include "codecs/common/hdr/HdrLayout.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/AllocationCap.h"

namespace {

// Bytes of a stream in blocks, for the header and scanline readers (the kit's ByteInput takes a
// ByteSource of known size; these read a stream to its end); get() answers -1 at the end.
class ScanlineBytes {
public:
    explicit ScanlineBytes(Ivra::SeekableDataStreamInterface& s) : mStream(s) {}

    int get()
    {
        if (mPos == mEnd && !refill())
            return -1;
        ++mConsumed;
        return mBlock[mPos++];
    }
    // Reads n bytes; false when the data ends first.
    bool read(unsigned char* out, std::size_t n)
    {
        while (n > 0) {
            if (mPos == mEnd && !refill())
                return false;
            const std::size_t k = std::min(n, mEnd - mPos);
            std::memcpy(out, mBlock + mPos, k);
            mPos += k;
            mConsumed += std::int64_t(k);
            out += k;
            n -= k;
        }
        return true;
    }
    void unget()
    {
        --mPos;
        --mConsumed;
    }
    std::int64_t consumed() const { return mConsumed; }

private:
    bool refill()
    {
        int got = 0;
        mStream.read(int(sizeof mBlock), mBlock, got);
        if (got <= 0)
            return false;
        mPos = 0;
        mEnd = std::size_t(got);
        return true;
    }

    Ivra::SeekableDataStreamInterface& mStream;
    unsigned char mBlock[16384];
    std::size_t mPos = 0;
    std::size_t mEnd = 0;
    std::int64_t mConsumed = 0;
};

constexpr std::size_t kLineLimit = 512;

// A number as sscanf's "%ld" reads it (leading blanks, an optional sign), into 1 .. INT32_MAX.
bool scanCount(std::string_view& s, std::int32_t& out)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (ec != std::errc() || v <= 0 || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = std::int32_t(v);
    s.remove_prefix(std::size_t(end - s.data()));
    return true;
}

// Matches blanks, then the literal (a sign and an axis letter).
bool scanLiteral(std::string_view& s, const char* literal)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    const std::size_t n = std::strlen(literal);
    if (s.substr(0, n) != literal)
        return false;
    s.remove_prefix(n);
    return true;
}

struct ResolutionForm {
    const char* first;
    const char* second;
    bool yFirst;
    std::int32_t orientation; // -1: recognised, not read
};

// Row-major forms are read (codes as the frame reports them); column-major ones are refused.
constexpr ResolutionForm kForms[] = {
    {"-Y", "+X", true, 0},   {"-Y", "-X", true, 1},   {"+Y", "-X", true, 3},   {"+Y", "+X", true, 2},
    {"-X", "-Y", false, -1}, {"+X", "-Y", false, -1}, {"+X", "+Y", false, -1}, {"-X", "+Y", false, -1},
};

bool startsWith(const char* line, std::size_t n, std::string_view prefix)
{
    return n >= prefix.size() && std::string_view(line, prefix.size()) == prefix;
}

} // namespace

HdrLayout::Status readHdrLayout(Ivra::SeekableDataStreamInterface& stream, HdrLayout& l)
{
    l = HdrLayout{};
    l.fileSize = stream.seek(0, 1);
    if (stream.seek(0, 0) != 0)
        return HdrLayout::kNotHdr;
    ScanlineBytes in(stream);

    // The signature line: "#?" and up to 16 bytes.
    char first[16];
    std::size_t n = 0;
    while (n < sizeof first) {
        const int c = in.get();
        if (c < 0)
            return HdrLayout::kNotHdr;
        if (c == '\n')
            break;
        first[n++] = char(c);
    }
    if (n < 2 || first[0] != '#' || first[1] != '?')
        return HdrLayout::kNotHdr;

    // Header lines up to the empty line that ends them.
    bool unsupported = false;
    char line[kLineLimit];
    n = 0;
    bool lineStarted = false; // a byte was read in this step since the last newline
    bool anyByte = false;
    for (;;) {
        const int c = in.get();
        if (c < 0)
            return HdrLayout::kCorrupt;
        if (c == '\n') {
            if (anyByte && !lineStarted)
                break; // a newline right after another: the empty line
            anyByte = true;
            lineStarted = false;
            if (startsWith(line, n, "FORMAT=32-bit_rle_xyze")) {
                unsupported = true;
            } else if (startsWith(line, n, "PIXASPECT=")) {
                std::int64_t v = 0;
                const auto [p, ec] = std::from_chars(line + 10, line + n, v);
                if (ec == std::errc() && v > 0 && v <= std::numeric_limits<std::int32_t>::max())
                    l.pixelAspect = std::int32_t(v);
            }
            n = 0;
            continue;
        }
        anyByte = true;
        lineStarted = true;
        if (n + 1 >= kLineLimit)
            return HdrLayout::kCorrupt;
        line[n++] = char(c);
    }

    // The resolution line.
    n = 0;
    for (;;) {
        const int c = in.get();
        if (c < 0)
            return HdrLayout::kCorrupt;
        if (c == '\n')
            break;
        if (n + 1 >= kLineLimit)
            return HdrLayout::kCorrupt;
        line[n++] = char(c);
    }
    l.headerLength = in.consumed();
    const ResolutionForm* found = nullptr;
    std::int32_t a = 0, b = 0;
    for (const ResolutionForm& f : kForms) {
        std::string_view s(line, n);
        if (scanLiteral(s, f.first) && scanCount(s, a) && scanLiteral(s, f.second) && scanCount(s, b)) {
            found = &f;
            break;
        }
    }
    if (!found)
        return HdrLayout::kCorrupt;
    l.height = found->yFirst ? a : b;
    l.width = found->yFirst ? b : a;
    if (unsupported || found->orientation < 0)
        return HdrLayout::kUnsupported;
    l.orientation = found->orientation;

    // Every scanline holds at least one four-byte pixel; the decoded image must fit the cap.
    const std::int64_t pixels = l.fileSize - l.headerLength;
    const std::int64_t minimum = Ivra::checkedProduct(l.height, 4);
    const std::int64_t decoded = Ivra::checkedProduct(Ivra::checkedProduct(l.width, l.height), 12);
    if (minimum < 0 || minimum > pixels || !Ivra::withinAllocationCap(decoded))
        return HdrLayout::kCorrupt;
    return HdrLayout::kOk;
}

namespace {

// 2^(e - 136) of every exponent byte, computed as the decode defines it (in double, then float).
struct ExponentScales {
    float scale[256];
    ExponentScales()
    {
        for (int e = 0; e < 256; ++e)
            scale[e] = float(std::ldexp(1.0, e - 136));
    }
};

} // namespace

void rgbeToFloat(const unsigned char p[4], float* rgb)
{
    static const ExponentScales kScales;
    if (p[3] == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const float f = kScales.scale[p[3]];
    rgb[0] = (float(p[0]) + 0.5f) * f;
    rgb[1] = (float(p[1]) + 0.5f) * f;
    rgb[2] = (float(p[2]) + 0.5f) * f;
}

namespace {

// n pixels in the old form from x on: plain pixels and (1, 1, 1, e) run markers, which repeat
// the previous pixel (black at the start of a scanline) e << shift times.
bool readOldForm(ScanlineBytes& in, unsigned char* line, std::int32_t width, std::int32_t x)
{
    int shift = 0;
    while (x < width) {
        unsigned char p[4];
        if (!in.read(p, 4))
            return false;
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
            const std::int64_t count = shift < 32 ? std::int64_t(p[3]) << shift : std::int64_t(width);
            unsigned char previous[4] = {0, 0, 0, 0};
            if (x > 0)
                std::memcpy(previous, line + 4 * std::size_t(x - 1), 4);
            for (std::int64_t i = 0; i < count && x < width; ++i, ++x)
                std::memcpy(line + 4 * std::size_t(x), previous, 4);
            shift += 8;
        } else {
            std::memcpy(line + 4 * std::size_t(x), p, 4);
            ++x;
            shift = 0;
        }
    }
    return true;
}

bool readScanline(ScanlineBytes& in, unsigned char* line, std::int32_t width)
{
    if (width < 8 || width > 32767)
        return readOldForm(in, line, width, 0);
    const int b0 = in.get();
    if (b0 < 0)
        return false;
    if (b0 != 2) {
        in.unget();
        return readOldForm(in, line, width, 0);
    }
    unsigned char rest[3];
    if (!in.read(rest, 3))
        return false;
    if (rest[0] != 2 || (rest[1] & 0x80)) {
        line[0] = 2;
        std::memcpy(line + 1, rest, 3);
        return readOldForm(in, line, width, 1);
    }
    // The new form: each component run-length coded on its own.
    for (int c = 0; c < 4; ++c) {
        std::int32_t x = 0;
        while (x < width) {
            const int count = in.get();
            if (count < 0)
                return false;
            if (count > 128) {
                const int value = in.get();
                if (value < 0)
                    return false;
                for (int i = 0; i < count - 128 && x < width; ++i, ++x)
                    line[4 * std::size_t(x) + c] = std::uint8_t(value);
            } else {
                for (int i = 0; i < count; ++i) {
                    const int value = in.get();
                    if (value < 0)
                        return false;
                    if (x < width)
                        line[4 * std::size_t(x++) + c] = std::uint8_t(value);
                }
            }
        }
    }
    return true;
}

} // namespace

bool decodeHdrPixels(Ivra::SeekableDataStreamInterface& stream, const HdrLayout& l, std::vector<float>& out)
{
    const std::int64_t floats = Ivra::checkedProduct(Ivra::checkedProduct(l.width, l.height), 3);
    if (floats < 0 || !Ivra::withinAllocationCap(Ivra::checkedProduct(floats, 4)) ||
        stream.seek(l.headerLength, 0) != l.headerLength)
        return false;
    out.assign(std::size_t(floats), 0.0f);
    std::vector<unsigned char> line(std::size_t(l.width) * 4);
    ScanlineBytes in(stream);
    float* dst = out.data();
    for (std::int32_t y = 0; y < l.height; ++y) {
        if (!readScanline(in, line.data(), l.width)) {
            out.clear();
            return false;
        }
        for (std::int32_t x = 0; x < l.width; ++x, dst += 3)
            rgbeToFloat(line.data() + 4 * std::size_t(x), dst);
    }
    return true;
}
