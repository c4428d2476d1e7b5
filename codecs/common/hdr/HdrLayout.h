#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include <cstdint>
#include <vector>

namespace Ivra {
class SeekableDataStreamInterface;
}

// What the text header of a Radiance RGBE file says, checked against the file's size.
struct HdrLayout {
    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kUnsupported =
            Ivra::IdentifyAnswer::kUnsupportedVariant, // an RGBE file this reader does not decode (XYZE, column-major)
        kNotHdr = Ivra::IdentifyAnswer::kNotThisFormat,
        kCorrupt = Ivra::IdentifyAnswer::kUnreadable, // a header that ends early or sizes the file cannot hold
    };

    std::int32_t width = 0;
    std::int32_t height = 0;
    // 0 rows top down, 1 pixels right to left, 2 rows bottom up, 3 both (the frame's codes).
    std::int32_t orientation = 0;
    std::int32_t pixelAspect = 1; // kept, not used
    std::int64_t headerLength = 0; // the pixels start here
    std::int64_t fileSize = 0;
};

// Parses the header from the start of the stream (open for reading). Never throws for bad data;
// stream failures of the IVRAException family pass.
HdrLayout::Status readHdrLayout(Ivra::SeekableDataStreamInterface& stream, HdrLayout& out);

// Decodes every scanline into width × height × 3 floats (red, green, blue), in stored order.
// False when the data ends early or a scanline is damaged.
bool decodeHdrPixels(Ivra::SeekableDataStreamInterface& stream, const HdrLayout& layout, std::vector<float>& out);

// One RGBE pixel as three floats; exponent 0 is black.
void rgbeToFloat(const unsigned char rgbe[4], float* rgb);
