/*
 * Reads Radiance images and hands them out as rows of four floats a pixel. The frame parses the
 * header, then keeps the layout and the open stream, which its row iterators share. An iterator
 * decodes the whole image to three floats a pixel in onBegin, decodeRow widens one row of that
 * buffer, and onEnd frees it.
 */
#include "codecs/common/hdr/HdrFormatCodec.h"

#include <cstring>
#include <memory>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"

namespace {

const Ivra::CodecTraits kHdrTraits{.extensions = {29100, 29101},
                                   .nameResource = 29102,
                                   .descriptionResource = 29103,
                                   .legalNoticeResource = 29104,
                                   .internalResources = true,
                                   .codecCapabilities = Ivra::CodecTraits::bits({2}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindChannelOrder})};

} // namespace

HDRFormatCodec::HDRFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,1,yyyy,xxxx,HDRFormatCodec,IVRAVANTHEBUILD", kHdrTraits)
{
}

std::int32_t HDRFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    HdrLayout layout;
    return readHdrLayout(stream, layout); // the statuses are the answers
}

Ivra::ReadImageFileFrameInterface* HDRReadFile::makeFrame(std::int32_t)
{
    return new HDRReadFileFrame(fileSpecifier(), sideFiles());
}

HDRReadFileFrame::HDRReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, 0), mStream(std::make_shared<InternalFormatStreamIo>(file))
{
    // The statuses are not told apart here: an XYZE or column-major file, which identifyStream
    // answers with its own status, ends in the same error as a damaged one.
    if (readHdrLayout(*mStream, mLayout) != HdrLayout::kOk)
        Ivra::CodecErrors::corrupt();
    mDescription = Ivra::FrameDescription::of(mLayout.height, mLayout.width, 9, 5, 96, 6);
    // The decode keeps the scanlines in file order, and this code reports how they lie, for
    // example 2 for a "+Y +X" file.
    mDescription.orientation = mLayout.orientation;
    readSideFiles();
}

Ivra::RowIteratorInterface* HDRReadFileFrame::createRowIterator() { return new HDRRowIterator(mStream, mLayout); }

void HDRReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    HdrChannelOrderProperty order(0);
    set.addProperty(&order);
}

Ivra::FormatCodecPropertyInterface* HDRReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Order 0 matches the property that addOwnProperties puts into the set, so the two must change
    // together.
    return kind == Ivra::kPropertyKindChannelOrder ? new HdrChannelOrderProperty(0) : nullptr;
}

// A row takes 16 bytes a pixel, so 100 pixels make 1600. The iterator holds its own layout copy
// and a share of the stream, which keeps the stream alive.
HDRRowIterator::HDRRowIterator(std::shared_ptr<InternalFormatStreamIo> stream, const HdrLayout& layout)
    : RowIteratorBase(layout.height, layout.width, std::int32_t(layout.width) * 16), mStream(std::move(stream)),
      mLayout(layout)
{
}

void HDRRowIterator::onBegin()
{
    // Emptied first so that a failure before decoding starts cannot leave the pixels of an earlier
    // pass; decodeRow takes an empty image as a failed one.
    mImage.clear();
    // decodeHdrPixels seeks to the end of the header itself, so the position another iterator left
    // behind does not matter.
    if (mStream->seek(0, 0) != 0 || !decodeHdrPixels(*mStream, mLayout, mImage))
        fail();
}

void HDRRowIterator::decodeRow(std::int32_t row, unsigned char* out)
{
    if (mImage.empty())
        fail();
    // Widened before multiplying, so large images do not overflow 32 bits. Row 2 of an image 100
    // pixels wide starts at float 2 × 100 × 3 = 600.
    const float* src = mImage.data() + std::size_t(row) * std::size_t(mLayout.width) * 3;
    float pixel[4] = {0, 0, 0, 1.0f};
    for (std::int32_t x = 0; x < mLayout.width; ++x, src += 3, out += 16) {
        // Only the first three floats are replaced, so the alpha of 1.0 set before the loop goes
        // out with each pixel. Copying bytes also asks no float alignment of out.
        std::memcpy(pixel, src, 12);
        std::memcpy(out, pixel, 16);
    }
}

// Swapping with an empty vector gives the memory back, where clear would keep the capacity. Rows
// can be decoded again only after another onBegin.
void HDRRowIterator::onEnd() { std::vector<float>().swap(mImage); }

HdrChannelOrderProperty::HdrChannelOrderProperty(int order) : FormatCodecChannelOrderProperty(0, order)
{
    loadNameAndDescription(29105, 29106);
}
