/*
 * Presents a FLIC animation as a series of 8-bit palette images, built on the functions of
 * FlicDecoder. FlicReadFile checks the header and counts the frames when it is made, then keeps
 * one cursor that its frames share. A FlicReadFileFrame gets its image from frameImage on
 * construction and copies it, and FlicRowIterator serves rows from that copy. Asking for frames in
 * rising order continues the walk, while going back starts it again at the first chunk.
 */
#include "codecs/common/flic/FlicFormatCodec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

const Ivra::CodecTraits kFlicTraits{.extensions = {3103, 3104},
                                    .nameResource = 3100,
                                    .descriptionResource = 3101,
                                    .codecCapabilities = Ivra::CodecTraits::bits({0})};

} // namespace

FlicFormatCodec::FlicFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,FlicFormatCodec,IVRAVANTHEBUILD", kFlicTraits)
{
}

std::int32_t FlicFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    FlicHeader header;
    return readFlicHeader(stream, header); // the statuses are the answers
}

bool FlicFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t, std::int32_t)
{
    return model.dataType() == 1;
}

FlicReadFile::FlicReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 0)
{
    FormatStreamIo stream(file);
    mReadable = readFlicHeader(stream, mHeader) == FlicHeader::kOk;
    if (mReadable)
        mFramesHeld = countFlicFrames(stream, mHeader);
    // A header without a frame chunk holds no image: refused before a canvas is made.
    if (mFramesHeld == 0) {
        // Also reached with an unreadable header, because mFramesHeld then keeps its initial 0.
        mReadable = false;
        Ivra::CodecErrors::corrupt();
    }
    setFrameCount(mFramesHeld);
}

const FlicCursor& FlicReadFile::frameImage(std::int32_t index)
{
    // Once a failed walk has set mFramesPresent, later requests beyond it are refused without
    // reading the file again.
    if (!mReadable || (mFramesPresent >= 0 && index >= mFramesPresent))
        Ivra::CodecErrors::corrupt();
    // Frames build on one another, so there is no stepping back: with the cursor at 5, a request
    // for 3 decodes 0 to 3 again, while a request for 7 draws only 6 and 7.
    if (index < mCursor.frame || mCursor.frame < -1)
        mCursor = FlicCursor{};
    FormatStreamIo stream(fileSpecifier());
    const bool found = advanceFlic(stream, mHeader, index, mCursor);
    if (!found) {
        // A walk that stopped after frame 4 found five frames, so an index of 5 or more is refused
        // from now on. The cursor is reset so that a later request for an earlier frame starts
        // from a clean image.
        mFramesPresent = std::max(mCursor.frame + 1, 0);
        mCursor = FlicCursor{};
        Ivra::CodecErrors::corrupt();
    }
    // The flag stays set until the cursor is reset, so frames drawn over a damaged one report it
    // too.
    if (mCursor.damaged)
        Ivra::reportCodecWarning("FLIC frame data cut short or damaged: the frame shows what the file holds");
    if (mFramesHeld < mHeader.frames) {
        const std::string text = "FLIC file holds " + std::to_string(mFramesHeld) + " of the " +
                                 std::to_string(mHeader.frames) + " frames its header declares";
        Ivra::reportCodecWarning(text.c_str());
    }
    return mCursor;
}

Ivra::ReadImageFileFrameInterface* FlicReadFile::makeFrame(std::int32_t index)
{
    return new FlicReadFileFrame(*this, index, sideFiles());
}

FlicReadFileFrame::FlicReadFileFrame(FlicReadFile& file, std::int32_t index, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index)
{
    const FlicCursor& image = file.frameImage(index);
    // A copy is needed: the cursor belongs to the file, and the next frameImage call may draw over
    // it.
    mPixels = image.pixels;
    mDescription = Ivra::FrameDescription::palette8(file.header().height, file.header().width);
    mDescription.setPalette(256, image.palette);
}

Ivra::RowIteratorInterface* FlicReadFileFrame::createRowIterator()
{
    return new FlicRowIterator(mPixels, mDescription.height, mDescription.width);
}

FlicRowIterator::FlicRowIterator(const std::vector<unsigned char>& pixels, std::int32_t height, std::int32_t width)
    : RowIteratorBase(height, width, width), mPixels(pixels), mWidth(width)
{
}

void FlicRowIterator::decodeRow(std::int32_t row, unsigned char* out)
{
    // The factors are widened first, since the product of two 16-bit sizes can exceed a 32-bit
    // int.
    std::memcpy(out, mPixels.data() + std::size_t(row) * std::size_t(mWidth), std::size_t(mWidth));
}
