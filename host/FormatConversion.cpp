/*
 * Converts raw pixel blocks between raster formats and splits packed 16-bit pixels into their
 * fields. FormatConversion picks a branch from the source and target formats, fills a new block
 * from hostBlock there or in a helper, and hands it back with its length in bytes. The count n it
 * receives is in source bytes, and each branch derives its own number of pixels or samples from
 * it. Some branches first reorder the caller's source buffer in place, so its contents can differ
 * after the call.
 */
#include <cstring>
#include <limits>
#include <new>

#include <Imath/half.h>

#include "host/HostReports.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

namespace {

// Zeroed: a block handed to the host holds no bytes from earlier use of its memory.
unsigned char* hostBlock(std::uint64_t bytes)
{
    // A request for zero bytes still allocates one, so an empty image gives a non-null block and a
    // null output stays the mark of a failed call.
    auto* block =
        static_cast<unsigned char*>(::operator new(bytes == 0 ? 1 : bytes, Objects::ObjModel::mDefaultAllocator));
    std::memset(block, 0, static_cast<std::size_t>(bytes == 0 ? 1 : bytes));
    return block;
}

// The index counts elements of T, not bytes: index 3 with a 16-bit T writes bytes 6 and 7. The
// copy goes through memcpy because out is a plain byte pointer, and a cast to T* would break the
// aliasing rules. The bytes land in the machine's own order.
template <class T> void put(unsigned char* out, std::uint64_t index, T value)
{
    std::memcpy(out + index * sizeof(T), &value, sizeof(T));
}

// Exchanges bytes 0 and 2 of each four-byte pixel in place, so a second call restores the block.
// One to three bytes left over at the end stay as they are.
void swapRedBlue(unsigned char* block, std::uint64_t bytes)
{
    for (std::uint64_t i = 0; i + 4 <= bytes; i += 4)
        std::swap(block[i], block[i + 2]);
}

// Levels are widened without scaling: 200 is stored as 200, not stretched over the 16-bit range.
unsigned char* grayToR16(const unsigned char* g, std::uint64_t n)
{
    unsigned char* out = hostBlock(2 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        put<std::uint16_t>(out, i, g[i]);
    return out;
}

// Multiplying by 65536 moves the level into the upper 16 bits and the addition repeats it in the
// lower ones, so both channels hold it unscaled: 200 becomes 0x00C800C8.
unsigned char* grayToR16G16(const unsigned char* g, std::uint64_t n)
{
    unsigned char* out = hostBlock(4 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        put<std::uint32_t>(out, i, static_cast<std::uint32_t>(g[i]) * 65536u + g[i]);
    return out;
}

unsigned char* grayToRgb(const unsigned char* g, std::uint64_t n)
{
    unsigned char* out = hostBlock(4 * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = g[i];
        out[4 * i + 3] = 255;
    }
    return out;
}

// The level is scaled to 0..31 and truncated, then repeated in the three color fields. With alpha
// the fields start at bits 0, 5 and 10 and 32768 sets the top bit: 128 gives c = 15 and the word
// 0xBDEF. Without alpha the middle field is six bits wide, and c * 64 puts c in its upper five.
unsigned char* grayToRgb16(const unsigned char* g, std::uint64_t n, bool alpha)
{
    unsigned char* out = hostBlock(2 * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint32_t>(g[i] / 255.0 * 31.0);
        const std::uint32_t v = alpha ? c + c * 32 + c * 1024 + 32768 : c + c * 64 + c * 2048;
        put<std::uint16_t>(out, i, static_cast<std::uint16_t>(v));
    }
    return out;
}

// Here n counts samples, not pixels. Alpha is scaled like the colors, so each source byte becomes
// one four-byte float in 0..1.
unsigned char* rgbToRgb32f(const unsigned char* b, std::uint64_t n)
{
    unsigned char* out = hostBlock(4 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        put<float>(out, i, static_cast<float>(b[i] / 255.0));
    return out;
}

unsigned char* rgbToRgb16f(const unsigned char* b, std::uint64_t n)
{
    unsigned char* out = hostBlock(2 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        put<std::uint16_t>(out, i, Imath::half(static_cast<float>(b[i] / 255.0)).bits());
    return out;
}

// Widens each sample, alpha included, and keeps its value, so the results stay within 0..255.
unsigned char* rgbToRgb16(const unsigned char* b, std::uint64_t n)
{
    unsigned char* out = hostBlock(2 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        put<std::uint16_t>(out, i, b[i]);
    return out;
}

// Unsigned 16-bit words (RGBA, or gray levels spread to opaque RGBA) to half or float RGBA of
// v / 65535.
unsigned char* words16ToFloatRgba(const unsigned char* source, std::uint64_t words, bool gray, bool half,
                                  std::uint64_t& outputBytes)
{
    // A gray word is a whole pixel, while RGBA takes four. Eight words are therefore eight gray
    // pixels or two RGBA pixels, and with half output they need 64 or 16 bytes. Words that do not
    // fill an RGBA pixel are dropped.
    const std::uint64_t pixels = gray ? words : words / 4;
    const std::uint64_t sampleBytes = half ? 2 : 4;
    outputBytes = pixels * 4 * sampleBytes;
    unsigned char* out = hostBlock(outputBytes);
    for (std::uint64_t i = 0; i < pixels; ++i)
        for (std::uint64_t c = 0; c < 4; ++c) {
            // The starting value is what makes gray pixels opaque: for c == 3 neither copy runs,
            // and 65535 / 65535 gives an alpha of 1.
            std::uint16_t w = 65535;
            if (!gray)
                std::memcpy(&w, source + 2 * (4 * i + c), 2);
            else if (c < 3)
                std::memcpy(&w, source + 2 * i, 2);
            const float v = static_cast<float>(w / 65535.0);
            if (half)
                put<std::uint16_t>(out, 4 * i + c, Imath::half(v).bits());
            else
                put<float>(out, 4 * i + c, v);
        }
    return out;
}

} // namespace

// Returns the raw field values without scaling them to 0..255. Layout 1 has three five-bit fields
// and a top alpha bit; layout 2 has a six-bit middle field and leaves alpha unwritten. Any other
// layout writes nothing, so callers must set the outputs beforehand. A channelOrder of 2 takes
// first from the high field: 0xFC00 in layout 1 then gives first 31, second 0, third 0 and alpha
// 1.
void unpackRgb5b(std::uint16_t pixel, std::uint8_t& first, std::uint8_t& second, std::uint8_t& third,
                 std::uint8_t& alpha, std::uint32_t layout, std::uint32_t channelOrder)
{
    if (layout == 1) {
        const auto low = static_cast<std::uint8_t>(pixel & 0x1f);
        const auto high = static_cast<std::uint8_t>((pixel >> 10) & 0x1f);
        second = static_cast<std::uint8_t>((pixel >> 5) & 0x1f);
        alpha = static_cast<std::uint8_t>(pixel >> 15);
        first = channelOrder == 2 ? high : low;
        third = channelOrder == 2 ? low : high;
    } else if (layout == 2) {
        const auto low = static_cast<std::uint8_t>(pixel & 0x1f);
        const auto high = static_cast<std::uint8_t>((pixel >> 11) & 0x1f);
        second = static_cast<std::uint8_t>((pixel >> 5) & 0x3f);
        first = channelOrder == 2 ? high : low;
        third = channelOrder == 2 ? low : high;
    }
}

bool IvraImageHandler::FormatConversion(_EFormat sourceFormat, std::uint64_t n, unsigned char* source,
                                        _EFormat targetFormat, unsigned char*& output, std::int64_t& outputBytes)
{
    // Cleared before any check, so a failed call leaves no stale pointer. outputBytes is written
    // only on success and means nothing after a false result.
    output = nullptr;
    // The limit on n also keeps the size products below, at most a small multiple of n, well
    // inside 64 bits. This refusal is silent, unlike that of an unsupported format pair.
    if (source == nullptr || n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    try {
        switch (sourceFormat) {
        case FormatL8:
            switch (targetFormat) {
            case FormatR16:
                output = grayToR16(source, n);
                outputBytes = static_cast<std::int64_t>(2 * n);
                return true;
            case FormatB5G5R5A1:
            case FormatR5G6B5:
                output = grayToRgb16(source, n, targetFormat == FormatB5G5R5A1);
                outputBytes = static_cast<std::int64_t>(2 * n);
                return true;
            case FormatR16G16:
                output = grayToR16G16(source, n);
                outputBytes = static_cast<std::int64_t>(4 * n);
                return true;
            case FormatR8G8B8A8:
            case FormatB8G8R8A8:
                output = grayToRgb(source, n);
                outputBytes = static_cast<std::int64_t>(4 * n);
                return true;
            default: break;
            }
            break;
        // The single value goes to the first channel, the next two become 0 and alpha, if present,
        // 1. Eight source bytes are two pixels, so the output takes 24 bytes without alpha and 32
        // with it. Other targets return false here without a report.
        case FormatR32F: {
            if (targetFormat != FormatR32G32B32F && targetFormat != FormatR32G32B32A32F)
                return false;
            const bool withAlpha = targetFormat == FormatR32G32B32A32F;
            const std::uint64_t floats = n / 4;
            const std::uint64_t per = withAlpha ? 4 : 3;
            output = hostBlock(floats * per * 4);
            for (std::uint64_t i = 0; i < floats; ++i) {
                float v;
                std::memcpy(&v, source + 4 * i, 4);
                put<float>(output, per * i, v);
                put<float>(output, per * i + 1, 0.0f);
                put<float>(output, per * i + 2, 0.0f);
                if (withAlpha)
                    put<float>(output, per * i + 3, 1.0f);
            }
            outputBytes = static_cast<std::int64_t>(floats * per * 4);
            return true;
        }
        case FormatR8G8B8A8:
        case FormatB8G8R8A8:
            if (sourceFormat == FormatR8G8B8A8 && targetFormat == FormatB5G5R5A1) {
                // After the swap p[0] is the former third byte and fills the lowest field. The
                // source bytes 255, 0, 0, 255 become 0, 0, 255, 255 and pack to 0xFC00.
                swapRedBlue(source, n);
                const std::uint64_t pixels = n / 4;
                output = hostBlock(2 * pixels);
                for (std::uint64_t i = 0; i < pixels; ++i) {
                    const unsigned char* p = source + 4 * i;
                    // Integer division truncates, so the alpha bit is set only for 255; 254
                    // already gives 0.
                    const std::uint32_t v = (p[0] * 31u / 255u) + ((p[1] * 31u / 255u) << 5) +
                                            ((p[2] * 31u / 255u) << 10) + ((p[3] / 255u) << 15);
                    put<std::uint16_t>(output, i, static_cast<std::uint16_t>(v));
                }
                outputBytes = static_cast<std::int64_t>(2 * pixels);
                return true;
            }
            if (targetFormat == FormatR16G16B16A16F || targetFormat == FormatR16G16B16A16 ||
                targetFormat == FormatR32G32B32A32F) {
                // The 16-bit and float targets are written in RGBA order, so BGRA input is
                // reordered first, again in the caller's buffer.
                if (sourceFormat == FormatB8G8R8A8)
                    swapRedBlue(source, n);
                if (targetFormat == FormatR16G16B16A16F) {
                    output = rgbToRgb16f(source, n);
                    outputBytes = static_cast<std::int64_t>(2 * n);
                } else if (targetFormat == FormatR16G16B16A16) {
                    output = rgbToRgb16(source, n);
                    outputBytes = static_cast<std::int64_t>(2 * n);
                } else {
                    output = rgbToRgb32f(source, n);
                    outputBytes = static_cast<std::int64_t>(4 * n);
                }
                return true;
            }
            break;
        case FormatR16:
        case FormatR16G16B16A16: {
            if (targetFormat != FormatR16G16B16A16F && targetFormat != FormatR32G32B32A32F)
                break;
            // n / 2 turns bytes into 16-bit words. The helper reports the length, since gray input
            // grows fourfold in samples and RGBA input does not.
            std::uint64_t bytes = 0;
            output = words16ToFloatRgba(source, n / 2, sourceFormat == FormatR16, targetFormat == FormatR16G16B16A16F,
                                        bytes);
            outputBytes = static_cast<std::int64_t>(bytes);
            return true;
        }
        case FormatR32G32B32A32F: {
            // The pixel size comes from the target format, and a size of zero or less leads to the
            // unsupported report at the end.
            const int per = AFormatConvertor::BytesPerPixel(targetFormat);
            if (per <= 0)
                break;
            const std::uint64_t pixels = n / 16;
            output = hostBlock(pixels * static_cast<std::uint64_t>(per));
            for (std::uint64_t i = 0; i < pixels; ++i) {
                vec4 c;
                std::memcpy(&c.x, source + 16 * i, 4);
                std::memcpy(&c.y, source + 16 * i + 4, 4);
                std::memcpy(&c.z, source + 16 * i + 8, 4);
                std::memcpy(&c.w, source + 16 * i + 12, 4);
                // A refused pixel abandons the whole conversion: the partly filled block is
                // released and output cleared, so the caller has nothing to free.
                if (!AFormatConvertor::FloatToFormat(c, targetFormat, output + i * static_cast<std::uint64_t>(per))) {
                    Objects::PelkDelete(output);
                    output = nullptr;
                    fail(u"Currently not supported");
                    return false;
                }
            }
            outputBytes = static_cast<std::int64_t>(pixels * static_cast<std::uint64_t>(per));
            return true;
        }
        default: break;
        }
    } catch (const std::bad_alloc&) {
        output = nullptr;
        return false;
    }
    fail(u"Currently not supported");
    return false;
}

} // namespace Pelk::Devices
