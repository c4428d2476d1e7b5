#include "codecs/document/cals/CalsReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/document/cals/CalsProperties.h"
#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

constexpr std::int64_t kHeaderBytes = std::int64_t(CalsHeader::kBlockSize);

std::int32_t rowBytesOf(std::int32_t width) { return std::int32_t((std::int64_t(width) + 7) / 8); }

} // namespace

// The code bytes after the header as the decoder's stream: a buffered reader of its own, so
// that each pass keeps its position whatever else reads the file.
class CalsRowIterator::CodeStream : public Ivra::DataStreamInterface {
public:
    explicit CodeStream(Ivra::ByteSource& source) : mInput(source, kHeaderBytes, source.size()) {}

    void read(int count, void* buffer, int& bytesRead) override
    {
        const std::size_t n =
            count > 0 && buffer ? mInput.read(static_cast<unsigned char*>(buffer), std::size_t(count)) : 0;
        bytesRead = n > 0 ? int(n) : -1;
    }
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { return mode == 1; }
    bool rewind() override
    {
        mInput.rewind();
        return true;
    }
    bool close() override { return true; }

private:
    Ivra::ByteInput mInput;
};

CalsReadFileFrame::CalsReadFileFrame(const Ivra::StreamOrigin& origin) : StreamReadFrameBase(origin, 0)
{
    // A short header leaves the rest of the block at its defaults.
    source().readAt(0, mHeader.block(), CalsHeader::kBlockSize);
    std::int32_t width = 0, height = 0;
    mHeader.pelCount(width, height);
    std::int32_t a = 0, b = 0;
    mHeader.orientation(a, b);

    // Every row takes at least one bit of code, and a row and the decoder's run storage for the
    // width must fit the allocation cap.
    const std::int64_t codeBytes = std::max<std::int64_t>(source().size() - kHeaderBytes, 0);
    mSizesFit = width >= 1 && height >= 1 && std::int64_t(height) <= codeBytes * 8 &&
                Ivra::withinAllocationCap(rowBytesOf(width));
    if (mSizesFit) {
        std::unique_ptr<CCITTDecoder> probe(newCCITTDecoder());
        mSizesFit = probe && probe->setup(3, 1, 0, std::uint32_t(width));
    }
    if (!mSizesFit)
        return;

    mDescription = Ivra::FrameDescription::of(height, width, 4, 0, 1);
    mDescription.orientation = orientationOf(a, b);
    readSideFiles();
}

std::int32_t CalsReadFileFrame::orientationOf(std::int32_t a, std::int32_t b) noexcept
{
    // a: the direction of the pixels along a row, b: the direction in which rows follow each
    // other, counted from a; both counter-clockwise, (0, 270) the usual left to right, top down.
    // The pixel direction depends on a alone, b only chooses which way the rows advance.
    const bool b90 = b == 90;
    switch (a) {
    case 0: return b90 ? 2 : 0; // rows left to right; upwards or downwards
    case 90: return b90 ? 7 : 6; // columns bottom up; leftwards or rightwards
    case 180: return b90 ? 1 : 3; // rows right to left; downwards or upwards
    case 270: return b90 ? 4 : 5; // columns top down; rightwards or leftwards
    default: return 0;
    }
}

Ivra::RowIteratorInterface* CalsReadFileFrame::createRowIterator()
{
    return new CalsRowIterator(source(), mDescription.width, mDescription.height);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> CalsReadFileFrame::newPropertySet()
{
    return std::make_unique<CalsPropertySetIterator>(8);
}

void CalsReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    std::unique_ptr<CalsPropertySetIterator> own = CalsProperties::build(mHeader, false, false);
    for (int i = 0; i < own->getCount(); ++i)
        set.addProperty(own->propertyAt(i));
}

Ivra::FormatCodecPropertyInterface* CalsReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindDensity ? CalsDensityProperty::byKind(mHeader.density()).release() : nullptr;
}

Ivra::FormatCodecPropertyInterface* CalsReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    return CalsProperties::byName(mHeader, name);
}

Ivra::ReadImageFileFrameInterface* CalsReadFile::admit(std::unique_ptr<CalsReadFileFrame> frame)
{
    if (!frame->sizesFit())
        Ivra::CodecErrors::corrupt();
    return frame.release();
}

CalsRowIterator::CalsRowIterator(Ivra::ByteSource& source, std::int32_t width, std::int32_t height)
    : RowIteratorBase(height, width, rowBytesOf(width)), mSource(source), mWidth(width)
{
}

CalsRowIterator::~CalsRowIterator() = default;

void CalsRowIterator::onBegin()
{
    mDataEnded = false;
    mRow.assign(std::size_t(rowBytes()), 0);
    mCodes = std::make_unique<CodeStream>(mSource);
    mDecoder.reset(newCCITTDecoder());
    if (!mDecoder || !mDecoder->setup(3, 1, 0, std::uint32_t(mWidth)))
        fail();
    mDecoder->begin(mCodes.get());
    decodeNext();
}

void CalsRowIterator::decodeNext()
{
    // Code data that ended (or met its end-of-block code) before this row: the image is short.
    if (mDataEnded)
        fail();
    if (!mDecoder->decodeRow(mRow.data(), mRow.size()))
        mDataEnded = true;
    // The decoder's 1 is black; rows here hold 1 for white, pad bits 0.
    for (unsigned char& byte : mRow)
        byte = static_cast<unsigned char>(~byte);
    if (const int pad = mWidth % 8)
        mRow.back() &= static_cast<unsigned char>(0xFF << (8 - pad));
}

void CalsRowIterator::advance(std::int32_t) { decodeNext(); }

bool CalsRowIterator::nextRow()
{
    try {
        return RowIteratorBase::nextRow();
    } catch (const Ivra::IVRAException&) {
        return false;
    }
}

void CalsRowIterator::decodeRow(std::int32_t, unsigned char* out) { std::memcpy(out, mRow.data(), mRow.size()); }

void CalsRowIterator::onEnd()
{
    mDecoder.reset();
    mCodes.reset();
    mRow.clear();
    mRow.shrink_to_fit();
}
