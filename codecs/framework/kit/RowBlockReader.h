#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"

namespace Ivra {

// Uncompressed rows read from a source in blocks: once two requests come one row apart, the
// next miss reads a block of the rows that follow in that direction (up or down the file), so
// one read serves many rows. Requests that jump (a row in three sub-sampled, a narrow region)
// are read on their own, straight into the caller's buffer. Nothing outside [begin, end) is
// read. Each block read seeks first, so readers over one source can be interleaved.
class RowBlockReader {
public:
    static constexpr std::size_t kBlockBytes = 128 * 1024;

    // The source is borrowed and must outlive the reader.
    RowBlockReader(ByteSource& source, std::int64_t begin, std::int64_t end, std::size_t blockBytes = kBlockBytes);

    // Copies n bytes at offset into out; false when the source holds fewer of them.
    bool read(std::int64_t offset, std::size_t n, unsigned char* out);
    // Forgets the block (the next request starts afresh).
    void reset();

private:
    ByteSource* mSource; // borrowed
    std::int64_t mBegin;
    std::int64_t mEnd;
    std::size_t mBlockBytes;
    std::vector<unsigned char> mBlock; // allocated at the first block read
    std::int64_t mBlockAt = 0; // source offset of mBlock[0]
    std::size_t mBlockHeld = 0; // bytes of the block that arrived
    std::int64_t mLast = -1; // offset of the previous request
};

} // namespace Ivra
