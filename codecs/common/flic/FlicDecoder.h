#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include <cstdint>
#include <vector>

namespace Ivra {
class SeekableDataStreamInterface;
}

// The 128-byte header of an FLI (0xAF11) or FLC (0xAF12) animation.
struct FlicHeader {
    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kNotFlic = Ivra::IdentifyAnswer::kNotThisFormat,
        kCorrupt = Ivra::IdentifyAnswer::kUnreadable
    };
    std::int64_t fileSize = 0;
    std::int32_t frames = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Reads and checks the header (stream open for reading): a size the allocation cap allows.
FlicHeader::Status readFlicHeader(Ivra::SeekableDataStreamInterface& stream, FlicHeader& out);

// The frame chunks the file holds, at most the header's count, stepping over the chunks from
// offset 128 by their sizes as advanceFlic does (a chunk cut by the file's end counts). Reads
// only chunk headers.
std::int32_t countFlicFrames(Ivra::SeekableDataStreamInterface& stream, const FlicHeader& header);

// Where a walk over the frames stands: the image and palette after `frame`, and the offset of the
// chunk that follows it. A new cursor stands before the first chunk, over a black image (made
// when the first chunk draws or the first frame begins).
struct FlicCursor {
    std::int64_t offset = 128;
    std::int32_t frame = -1;
    std::vector<unsigned char> pixels;
    unsigned char palette[256 * 3] = {};
    // A chunk drawn so far was cut by the file's end or held less than it declared.
    bool damaged = false;
};

// Moves the cursor on to frame `index` (not before the cursor's frame): each frame drawn over
// the one before. Damaged chunks are clipped to the image, the palette and their own bytes.
// False when the file holds fewer frames.
bool advanceFlic(Ivra::SeekableDataStreamInterface& stream, const FlicHeader& header, std::int32_t index,
                 FlicCursor& cursor);
