#include "codecs/framework/kit/RowBlockReader.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

RowBlockReader::RowBlockReader(ByteSource& source, std::int64_t begin, std::int64_t end, std::size_t blockBytes)
    : mSource(&source), mBegin(std::max<std::int64_t>(begin, 0)), mEnd(std::min(end, source.size())),
      mBlockBytes(blockBytes)
{
}

void RowBlockReader::reset()
{
    mBlockHeld = 0;
    mLast = -1;
}

bool RowBlockReader::read(std::int64_t offset, std::size_t n, unsigned char* out)
{
    if (n == 0)
        return true;
    if (offset < mBegin || offset >= mEnd || std::int64_t(n) > mEnd - offset)
        return false;
    const std::int64_t last = mLast;
    mLast = offset;
    if (offset >= mBlockAt && offset + std::int64_t(n) <= mBlockAt + std::int64_t(mBlockHeld)) {
        std::memcpy(out, mBlock.data() + (offset - mBlockAt), n);
        return true;
    }
    // A block pays only for rows one step apart whose bytes the steps mostly cover.
    const std::int64_t step = last < 0 ? 0 : offset - last;
    const std::int64_t distance = step < 0 ? -step : step;
    if (distance == 0 || distance > 2 * std::int64_t(n) || 2 * n > mBlockBytes)
        return mSource->readAt(offset, out, n) == n;
    // Down the file the block begins at this row; up the file it ends with this row.
    const auto size = std::int64_t(mBlockBytes);
    const std::int64_t from = step > 0 ? offset : std::max(mBegin, offset + std::int64_t(n) - size);
    const std::int64_t to = std::min(mEnd, from + size);
    mBlock.resize(mBlockBytes);
    mBlockAt = from;
    mBlockHeld = mSource->readAt(from, mBlock.data(), std::size_t(to - from));
    if (offset + std::int64_t(n) > mBlockAt + std::int64_t(mBlockHeld))
        return false;
    std::memcpy(out, mBlock.data() + (offset - mBlockAt), n);
    return true;
}

} // namespace Ivra
