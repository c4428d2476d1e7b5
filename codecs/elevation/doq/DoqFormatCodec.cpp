/*
 * Turns a DOQ file into a single frame of gray or RGB-plus-255 rows. DoqReadFile opens the stream
 * and keeps it; the frame's constructor parses the header through DoqHeaderReader and settles
 * size, pixel type and data offset. createRowIterator picks an iterator from those values, and
 * that iterator reads from the same borrowed stream, so the read file must outlive its frames and
 * their iterators. Property calls parse the header again on that stream and move its position,
 * which is why readFileRow seeks before every read.
 */
#include "codecs/elevation/doq/DoqFormatCodec.h"

#include <cstring>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

// The order is the property numbering: entry i belongs to number i + 1, the number given to the
// Doq property constructors. 16149 is second here and the primary datum is built with number 2, so
// both sides must change together.
constexpr unsigned kGenericNameIds[DoqFormatCodec::kGenericNames] = {
    16115, 16149, 16151, 16173, 16171, 16175, 16121, 16183, 16145,
    16137, 16139, 16141, 16147, 16143, 16135, 16155, 16157,
};

// Extensions doq, nes, nws, ses, sws.
const Ivra::CodecTraits kDoqTraits{.extensions = {16103, 16104, 16105, 16106, 16107},
                                   .nameResource = 16100,
                                   .descriptionResource = 16101,
                                   .legalNoticeResource = 16102,
                                   .internalResources = true,
                                   .codecCapabilities = Ivra::CodecTraits::bits({0, 2, 3}),
                                   .propertyKinds = Ivra::CodecTraits::bits({2, 3, 4, 5, 6})};

} // namespace

DoqFormatCodec::DoqFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,1,108,0,007,DoqFormatCodec,IVRAVANTHEBUILD", kDoqTraits)
{
}

bool DoqFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    Ivra::StringBuffer text;
    return namesPropertyCode(name, 1, kGenericNames, [&](std::int32_t i, const Ivra::StringBuffer& n) {
        return propertyName(i, text) && Ivra::equalStringBuffersAnyNarrow(n, text);
    });
}

bool DoqFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& out)
{
    // Numbers start at 1: index 1 reads entry 0 and index 17 reads entry 16. Index 0 or 18 is
    // refused before the array is touched, and out keeps its content.
    if (index < 1 || index > kGenericNames)
        return false;
    Ivra::LoadInternalCodecResourceString(kGenericNameIds[index - 1], out);
    return true;
}

std::int32_t DoqFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // The presence of the required keywords decides, not their values. A file with an unusable
    // size is still readable here and later gives a frame without a row iterator.
    DoqHeaderReader header(stream);
    return header.isValidHeader() ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

DoqReadFile::DoqReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 1)
{
    // A failed open does not reach the caller as an exception: the object exists without a stream,
    // its frame count is 0 and makeFrame returns null. A file of another kind ends the same way.
    if (file.kind() == 0) {
        try {
            mStream = std::make_unique<InternalFormatStreamIo>(file);
        } catch (const Ivra::IVRAException&) {
            mStream.reset();
        }
    }
    if (!mStream)
        setFrameCount(0);
}

DoqReadFile::~DoqReadFile() = default;

Ivra::ReadImageFileFrameInterface* DoqReadFile::makeFrame(std::int32_t index)
{
    if (!mStream || formatCodec()->identify(fileSpecifier(), nullptr) != Ivra::IdentifyAnswer::kReadable)
        return nullptr;
    return new DoqReadFileFrame(*mStream, index, sideFiles());
}

DoqReadFileFrame::DoqReadFileFrame(Ivra::SeekableDataStreamInterface& stream, std::int32_t index,
                                   CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index), mStream(stream)
{
    Ivra::FrameDescription& d = mDescription;
    d = Ivra::FrameDescription::of(0, 0, 0, 0, 0, 3);
    DoqHeaderReader h(stream);
    int samples = 0, lines = 0, content = 0;
    // isValidHeader has to run first, because it stores the header length that dataOffset needs
    // below.
    if (h.isValidHeader() && h.readTwoInts(DoqHeaderReader::kSamplesAndLines, samples, lines)) {
        // A size the file cannot describe is no size at all.
        if (samples >= 1 && lines >= 1 && Ivra::withinAllocationCap(Ivra::checkedProduct(samples, 4))) {
            d.width = samples;
            d.height = lines;
        }
        if (d.width > 0 && h.readInt(DoqHeaderReader::kBitsPerPixel, mBits) && h.bandContent(content) &&
            h.bandOrganization(mOrganization)) {
            if (mBits == 8)
                d.dataType = 1;
            // content is the OR of the band flags: 1 alone is gray, 2 + 4 + 8 = 14 is full RGB.
            // Another mix, such as red alone (2), leaves modelKind and bitsPerPixel as they were
            // set at the start.
            if (content == 1) {
                d.modelKind = 3;
                d.bitsPerPixel = 8;
            } else if (content == (2 | 4 | 8)) {
                d.modelKind = 1;
                d.dataType = 3;
                d.bitsPerPixel = 32;
            }
            mDataOffset = h.dataOffset();
        }
    }
    Ivra::SideFileSet::ImageGeometry g;
    g.hasScale = false;
    readSideFiles(g);
}

Ivra::RowIteratorInterface* DoqReadFileFrame::createRowIterator()
{
    const Ivra::FrameDescription& d = mDescription;
    if (d.width < 1 || d.height < 1)
        return nullptr;
    // mOrganization is not tested for gray, since a single band has the same byte layout in each
    // organization; RGB below accepts only code 1.
    if (d.modelKind == Ivra::ModelKind::kGray && mBits == 8)
        return new DoqRowIteratorGray(mStream, d.height, d.width, mDataOffset);
    if (d.modelKind == Ivra::ModelKind::kRgb && mOrganization == 1 && mBits == 8)
        return new DoqRowIteratorRgbPixelInterleaved(mStream, d.height, d.width, mDataOffset);
    return nullptr;
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DoqReadFileFrame::newPropertySet()
{
    return buildDoqPropertySet(&mStream);
}

Ivra::FormatCodecPropertyInterface* DoqReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return Ivra::clonePropertyByKind(*buildDoqPropertySet(&mStream), kind);
}

Ivra::FormatCodecPropertyInterface* DoqReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    // The set is owned here and dies on return, so the match is handed out as a clone. The first
    // property with an equal name wins.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    for (int i = 0; i < set->getCount(); ++i) {
        const Ivra::FormatCodecPropertyInterface* p = set->propertyAt(i);
        if (p->getName() && Ivra::equalStringBuffersAnyNarrow(*p->getName(), *name))
            return p->clone();
    }
    return nullptr;
}

DoqRowIterator::DoqRowIterator(Ivra::SeekableDataStreamInterface& stream, std::int32_t height, std::int32_t width,
                               std::int64_t dataOffset, std::int32_t filePixelBytes, std::int32_t deliveredPixelBytes)
    : RowIteratorBase(height, width, width * deliveredPixelBytes), mStream(stream), mDataOffset(dataOffset),
      mLineBytes(std::int64_t(width) * filePixelBytes), mFilePixel(filePixelBytes)
{
}

bool DoqRowIterator::readFileRow(std::int32_t sourceRow, unsigned char* out)
{
    // Rows are packed without padding, and the arithmetic is 64-bit for large files. With a data
    // offset of 5000, 100 RGB columns, row 2 and start column 10 the result is 5000 + 600 + 30 =
    // 5630.
    const std::int64_t offset =
        mDataOffset + std::int64_t(sourceRow) * mLineBytes + std::int64_t(startColumn()) * mFilePixel;
    const int bytes = regionColumns() * mFilePixel;
    int got = 0;
    if (mStream.seek(offset, 0) == offset)
        mStream.read(bytes, out, got);
    got = std::max(got, 0);
    if (got == bytes)
        return true;
    // A failed seek leaves got at 0 and so blanks the whole row. The decodeRow callers ignore the
    // false result, so decoding goes on with black pixels.
    std::memset(out + got, 0, std::size_t(bytes - got));
    Ivra::reportCodecWarning("DOQ image data end before the last row: missing pixels are black");
    return false;
}

DoqRowIteratorGray::DoqRowIteratorGray(Ivra::SeekableDataStreamInterface& stream, std::int32_t height,
                                       std::int32_t width, std::int64_t dataOffset)
    : DoqRowIterator(stream, height, width, dataOffset, 1, 1)
{
}

void DoqRowIteratorGray::decodeRow(std::int32_t sourceRow, unsigned char* out) { readFileRow(sourceRow, out); }

DoqRowIteratorRgbPixelInterleaved::DoqRowIteratorRgbPixelInterleaved(Ivra::SeekableDataStreamInterface& stream,
                                                                     std::int32_t height, std::int32_t width,
                                                                     std::int64_t dataOffset)
    : DoqRowIterator(stream, height, width, dataOffset, 3, 4)
{
}

void DoqRowIteratorRgbPixelInterleaved::onBegin() { mRead.assign(std::size_t(regionColumns()) * 3, 0); }

void DoqRowIteratorRgbPixelInterleaved::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    // The buffer exists only between onBegin and onEnd; outside that span out is left untouched.
    if (mRead.empty())
        return;
    readFileRow(sourceRow, mRead.data());
    const unsigned char* p = mRead.data();
    for (std::int32_t x = 0; x < regionColumns(); ++x, p += 3, out += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 255;
    }
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void DoqRowIteratorRgbPixelInterleaved::onEnd() { std::vector<unsigned char>().swap(mRead); }
