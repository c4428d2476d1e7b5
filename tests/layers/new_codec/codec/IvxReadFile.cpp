/*
 * Checks the 12-byte header once, when the frame is built, then reads each row by its offset in
 * the frame's source. The row iterator relies on that check and holds no pixels of its own.
 */
#include "codecs/common/ivx/IvxReadFile.h"

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr std::int64_t kHeaderBytes = 12;

} // namespace

IvxReadFileFrame::IvxReadFileFrame(const Ivra::StreamOrigin& origin) : StreamReadFrameBase(origin, 0)
{
    unsigned char head[kHeaderBytes];
    if (source().readAt(0, head, sizeof head) != sizeof head)
        Ivra::CodecErrors::corrupt();
    Ivra::ByteReader r(head, sizeof head);
    r.skip(4);
    const std::uint32_t width = r.u32le();
    const std::uint32_t height = r.u32le();
    // Both sizes are cast to std::int32_t below, hence the upper limit. A 5 x 3 image needs 5 * 3
    // + 12 = 27 bytes: 26 are refused, while extra bytes at the end pass.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
        Ivra::checkedMulAdd(width, height, kHeaderBytes) > source().size())
        Ivra::CodecErrors::corrupt();
    mDescription = Ivra::FrameDescription::of(std::int32_t(height), std::int32_t(width), 3, 1, 8);
    readSideFiles({.hasScale = false});
}

Ivra::RowIteratorInterface* IvxReadFileFrame::createRowIterator()
{
    return new IvxRowIterator(mDescription.height, mDescription.width, source());
}

IvxRowIterator::IvxRowIterator(std::int32_t height, std::int32_t width, Ivra::ByteSource& source)
    : RowIteratorBase(height, width, width), mSource(source), mWidth(width)
{
}

void IvxRowIterator::decodeRow(std::int32_t row, unsigned char* out)
{
    // Widening row first keeps the product in 64 bits. Row 2 of a 5-wide image starts at 12 + 2 *
    // 5 = 22.
    if (mSource.readAt(kHeaderBytes + std::int64_t(row) * mWidth, out, std::size_t(mWidth)) != std::size_t(mWidth))
        Ivra::CodecErrors::corrupt();
}
