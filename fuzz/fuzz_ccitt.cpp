// Fuzz entry of the fax coder. The first four bytes choose the run: width (1 to 5000, two bytes),
// flags (mode in bits 0-1, most significant bit first in bit 2, 0x10 in bit 3, 0x100 in bit 4,
// the encoder round trip in bit 5) and rows (1 to 64). The rest is a code stream, decoded as one
// block and again one row per call through a stream; with bit 5 it is also taken as rows that
// the encoder codes and the decoder must give back exactly.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/document/ccitt/CCITTEncoder.h"
#include "core/base/Exceptions.h"
#include "fuzz/FuzzTarget.h"
#include "tests/support/AllocationCapGuard.h"

namespace {

std::int64_t runCCITT(const std::uint8_t* data, std::size_t size, const ivrafuzz::FuzzOptions& options)
{
    if (size < 4)
        return 0;
    codectest::AllocationCapGuard cap(options.allocationCap);
    const std::uint32_t width = 1 + (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8) % 5000;
    const std::uint8_t flags = data[2];
    const std::uint32_t height = 1 + data[3] % 64;
    const std::uint32_t mode = flags & 3;
    const std::uint32_t bitOrder = (flags >> 2) & 1;
    const std::uint32_t option = ((flags & 0x08) ? 0x10 : 0) | ((flags & 0x10) ? 0x100 : 0);
    const std::uint8_t* code = data + 4;
    const std::size_t codeSize = size - 4;
    const std::size_t rowBytes = (width + 7) / 8;

    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    if (!decoder || !decoder->setup(mode, bitOrder, option, width))
        return 0;
    std::int64_t rows = 0;
    std::vector<unsigned char> out(rowBytes * height);
    try {
        decoder->decodeBlock(code, codeSize, out.data(), out.size());
        rows += decoder->rowsDecoded();
    } catch (const Ivra::IVRAException&) {
    }
    try {
        DecodeBlockStream stream(code, codeSize);
        stream.open(1);
        decoder->begin(&stream);
        for (std::uint32_t y = 0; y < height; ++y)
            if (!decoder->decodeRow(out.data() + y * rowBytes, rowBytes))
                break;
    } catch (const Ivra::IVRAException&) {
    }

    if (flags & 0x20) {
        // The code bytes as rows: coded and decoded again, they must come back.
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(height, codeSize / rowBytes));
        if (n == 0)
            return rows;
        std::vector<unsigned char> page(code, code + std::size_t(n) * rowBytes);
        if (width % 8)
            for (std::uint32_t y = 0; y < n; ++y)
                page[y * rowBytes + rowBytes - 1] &= static_cast<unsigned char>(0xFF00u >> (width % 8));
        const std::uint32_t encoderMode = mode == 0 ? 1 : mode;
        std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
        if (!encoder || !encoder->setup(encoderMode, bitOrder, 0, width))
            return rows;
        std::vector<unsigned char> coded(std::size_t(n) * (2 * width + 16) + 64);
        std::size_t produced = 0;
        if (!encoder->encodeAll(page.data(), page.size(), coded.data(), coded.size(), produced))
            throw std::logic_error("the encoder overflowed a buffer sized for the worst case");
        std::vector<unsigned char> back(page.size(), 0);
        decoder->setup(encoderMode, bitOrder, 0, width);
        decoder->decodeBlock(coded.data(), produced, back.data(), back.size());
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t i = y * rowBytes + x / 8;
                const unsigned mask = 0x80u >> (x % 8);
                if ((page[i] & mask) != (back[i] & mask))
                    throw std::logic_error("the coder's round trip changed a pixel");
            }
        rows += n;
    }
    return rows;
}

} // namespace

IVRA_FUZZ_TARGET(ccitt, runCCITT, .allocationCap = std::int64_t(16) << 20)
