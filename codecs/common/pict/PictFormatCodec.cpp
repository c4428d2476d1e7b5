/*
 * Identifies QuickDraw picture files and delivers their contents as one frame of rows. A stream is
 * read whole into memory and handed to PictPicture, which parses it; the same parse answers
 * identification and builds the frame, so the two agree on what is readable. The frame owns the
 * parsed picture, and its row iterators borrow it, so the frame must outlive them.
 */
#include "codecs/common/pict/PictFormatCodec.h"

#include <algorithm>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

// The two extension ids are repeated in extension(), so a change here needs the same change there.
const Ivra::CodecTraits kPictTraits{.extensions = {10103, 10104},
                                    .nameResource = 10100,
                                    .descriptionResource = 10101,
                                    .codecCapabilities = Ivra::CodecTraits::bits({0}),
                                    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation})};

} // namespace

PictFormatCodec::PictFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,PictFormatCodec,IVRAVANTHEBUILD", kPictTraits)
{
}

bool PictFormatCodec::extension(std::int32_t index, Ivra::StringBuffer& out)
{
    return Ivra::LoadCodecResourceString(index == 0 ? 10103 : 10104, out);
}

// Runs the cheap header test, then a full parse of a copy of the bytes. The numeric values of
// PictPicture::Status serve directly as identification answers, so the enum must not be
// renumbered.
std::int32_t PictFormatCodec::identifyBytes(const unsigned char* data, std::int64_t size)
{
    if (PictPicture::checkHeader(data, size, size) != PictPicture::kSupported)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    PictPicture picture;
    return std::int32_t(picture.load(std::vector<unsigned char>(data, data + size)));
}

bool PictFormatCodec::readWholeFile(const Ivra::FileSpecifier& file, std::vector<unsigned char>& out, bool onlyPictures)
{
    FormatStreamIo stream(file);
    return readWholeStream(stream, out, onlyPictures);
}

bool PictFormatCodec::readWholeStream(Ivra::SeekableDataStreamInterface& stream, std::vector<unsigned char>& out,
                                      bool onlyPictures)
{
    // The position after seeking to the end is the file size; the second argument 1 counts from
    // the end and 0 from the start.
    const std::int64_t size = stream.seek(0, 1);
    if (size < 0 || !Ivra::withinAllocationCap(size) || stream.seek(0, 0) != 0)
        return false;
    if (onlyPictures) {
        // The header test first, so that a large file of another format is not read whole.
        unsigned char head[1024];
        int got = 0;
        stream.read(int(sizeof head), head, got);
        // A file shorter than 1024 bytes stops here, because the header test needs the full block.
        if (got != int(sizeof head) || PictPicture::checkHeader(head, got, size) != PictPicture::kSupported ||
            stream.seek(0, 0) != 0)
            return false;
    }
    out.resize(std::size_t(size));
    std::int64_t done = 0;
    // A read may deliver less than asked, so the loop continues from what has arrived. Requests
    // stop at 16 MiB, which keeps the count within int.
    while (done < size) {
        int got = 0;
        stream.read(int(std::min<std::int64_t>(size - done, std::int64_t(1) << 24)), out.data() + done, got);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// The header test reads 1 KiB first, so that a large file of another format is not read whole.
std::int32_t PictFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    std::vector<unsigned char> bytes;
    // A failed read, a size over the cap and a failed header test all give the same answer.
    if (!readWholeStream(stream, bytes, true))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return identifyBytes(bytes.data(), std::int64_t(bytes.size()));
}

Ivra::ReadImageFileFrameInterface* PictReadFile::makeFrame(std::int32_t)
{
    std::vector<unsigned char> bytes;
    if (!PictFormatCodec::readWholeFile(fileSpecifier(), bytes))
        Ivra::CodecErrors::corrupt();
    auto picture = std::make_unique<PictPicture>();
    // A picture that parses but cannot be drawn is refused here just like a damaged one.
    if (picture->load(std::move(bytes)) != PictPicture::kSupported)
        Ivra::CodecErrors::corrupt();
    return new PictReadFileFrame(std::move(picture), sideFiles());
}

PictReadFileFrame::PictReadFileFrame(std::unique_ptr<PictPicture> picture, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, 1), mPicture(std::move(picture))
{
    // Depth 8 gives one index byte a pixel, and otherwise each pixel takes four bytes holding 24
    // bits of colour: a row 100 pixels wide has 100 or 400 bytes. PictRowIterator computes its row
    // size by the same rule.
    const bool indexes = mPicture->depth() == 8;
    mDescription = Ivra::FrameDescription::of(mPicture->height(), mPicture->width(),
                                              std::int32_t(indexes ? Ivra::ModelKind::kPalette : Ivra::ModelKind::kRgb),
                                              std::int32_t(indexes ? Ivra::DataType::k8Bit : Ivra::DataType::k32Bit),
                                              indexes ? 8 : 24);
    mDescription.setPalette(indexes ? mPicture->paletteCount() : 0, mPicture->palette());
    readSideFiles({.hasScale = false});
}

Ivra::RowIteratorInterface* PictReadFileFrame::createRowIterator() { return new PictRowIterator(*mPicture); }

PictRowIterator::PictRowIterator(PictPicture& picture)
    : RowIteratorBase(picture.height(), picture.width(), picture.depth() == 8 ? picture.width() : picture.width() * 4),
      mPicture(picture)
{
}
