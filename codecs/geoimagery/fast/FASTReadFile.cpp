/*
 * Serves a FAST product as a read file with one frame for each usable band. The read file finds
 * and parses the header into a data set, which its frames borrow along with the band list. A frame
 * opens its own band file and hands that stream to its row iterators, which compute where a row
 * lies and read it unconverted. Property questions build a fresh property set from the data set
 * each time.
 */
#include "codecs/geoimagery/fast/FASTReadFile.h"

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/geoimagery/fast/FASTNaming.h"
#include "codecs/geoimagery/fast/FASTProperties.h"
#include "core/base/Exceptions.h"

namespace {

constexpr const char* kCannotOpen = "This frame can't be opened.";

} // namespace

FASTReadFile::FASTReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file)
    : ReadFileBase(codec, file, nullptr, 0)
{
    Ivra::FileSpecifier header;
    if (!findFastHeaderFile(file, header))
        throw Ivra::IVRAException(kCannotOpen);
    // The verdict has to be checked before the frame count is taken, so a product that is not
    // readable never offers frames.
    mData = std::make_unique<FASTDataSet>(header);
    if (mData->verdict() != Ivra::IdentifyAnswer::kReadable)
        throw Ivra::IVRAException(kCannotOpen);
    setFrameCount(mData->usableCount());
}

FASTReadFile::~FASTReadFile() = default;

Ivra::FileSpecifier FASTReadFile::fileSpecifierAt(std::int32_t index)
{
    if (index == 0)
        return mData->headerFile();
    // File indexes run one ahead of band indexes because 0 is the header: with 3 usable bands,
    // index 3 gives usableBands()[2] and index 4 falls through to the empty path.
    if (index >= 1 && index <= frameCount())
        return mData->usableBands()[std::size_t(index - 1)].file;
    return Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(u""), Ivra::FileSpecifier::kFilePath);
}

Ivra::ReadImageFileFrameInterface* FASTReadFile::makeFrame(std::int32_t index)
{
    // The frame constructor reports a bad index or an unopenable band file by throwing; here that
    // becomes the null result. Other exception types pass through.
    try {
        return new FASTReadFileFrame(*mData, index);
    } catch (const Ivra::IVRAException&) {
        return nullptr;
    }
}

FASTReadFileFrame::FASTReadFileFrame(const FASTDataSet& data, std::int32_t usableIndex)
    : ReadFrameBase(nullptr, usableIndex), mData(data), mBand(usableIndex)
{
    // Must precede the indexing of usableBands() below.
    if (usableIndex < 0 || usableIndex >= data.usableCount())
        throw Ivra::IVRAException(kCannotOpen);
    mStream = openFastStream(data.usableBands()[std::size_t(usableIndex)].file);
    if (!mStream)
        throw Ivra::IVRAException(kCannotOpen);
    mDescription = Ivra::FrameDescription::of(data.adm().imageLines, data.adm().pixelsPerLine, 3, 1, 8);
}

// Defined here, where the stream type behind the unique_ptr is complete; the header only
// forward-declares it.
FASTReadFileFrame::~FASTReadFileFrame() = default;

Ivra::RowIteratorInterface* FASTReadFileFrame::createRowIterator()
{
    // The iterator keeps a reference to this frame's stream, so it must not be used after the
    // frame is gone.
    return new FASTRowIterator_8_8(*mStream, mDescription.height, mDescription.width, mData.adm().pixelsPerLine);
}

Ivra::FormatCodecPropertySetIterator* FASTReadFileFrame::propertySet()
{
    return buildFastPropertySet(mData, mBand).release();
}

Ivra::FormatCodecPropertyInterface* FASTReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    // The set lives only for this call, so a match is returned as a clone. The first property with
    // an equal name wins.
    const auto set = buildFastPropertySet(mData, mBand);
    if (!set)
        return nullptr;
    for (int i = 0; i < set->getCount(); ++i) {
        const Ivra::FormatCodecPropertyInterface* p = set->propertyAt(i);
        if (p && sameFastText(*p->getName(), *name))
            return p->clone();
    }
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* FASTReadFileFrame::propertyByKind(std::int32_t kind)
{
    const auto set = buildFastPropertySet(mData, mBand);
    return set ? Ivra::clonePropertyByKind(*set, kind) : nullptr;
}

FASTRowIterator_8_8::FASTRowIterator_8_8(InternalFormatStreamIo& stream, std::int32_t height, std::int32_t width,
                                         std::int32_t recordLength)
    : RowIteratorBase(height, width, width), mStream(stream), mRecordLength(recordLength)
{
}

void FASTRowIterator_8_8::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    // Widened before multiplying, since a large band passes 32 bits: 30000 bytes per line at row
    // 100000 is offset 3000000000. startColumn() then skips to the region's left edge.
    const std::int64_t offset = std::int64_t(mRecordLength) * sourceRow + startColumn();
    if (mStream.seek(offset, 0) != offset)
        fail();
    const int wanted = regionColumns();
    int total = 0;
    // A read may deliver fewer bytes than asked, so it continues where the last one stopped until
    // the region's width is filled.
    while (total < wanted) {
        int got = 0;
        mStream.read(wanted - total, out + total, got);
        if (got <= 0)
            fail();
        total += got;
    }
}
