/*
 * Turns the segment list of a parsed NITF header into a flat list of frames and answers queries
 * through it. Both constructors wrap a stream in a byte source and run build, which attaches
 * parsed images and texts to their segments and records a (segment, band) pair per frame. Frames
 * name segments by index, so a frame lookup goes from mFrames into mHeader->segments. The
 * extension readers resolve the frame's image first and then hand it to the matching free
 * function.
 */
#include "codecs/geoimagery/nitf/NITFDataSet.h"

#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/geoimagery/nitf/NITFJ2K.h"
#include "core/base/Exceptions.h"

NITFDataSet::NITFDataSet(const Ivra::FileSpecifier& file) : mFile(file)
{
    // Each early return leaves mHeader null and mFrames empty, so the frame queries give their
    // out-of-range answers.
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().isEmpty())
        return;
    try {
        mStream = std::make_unique<InternalFormatStreamIo>(file);
    } catch (const Ivra::IVRAException&) {
        return;
    }
    if (!mStream->open(1))
        return;
    mSource = std::make_unique<Ivra::StreamByteSource>(*mStream);
    mCanOpenJ2K = true;
    build();
}

NITFDataSet::NITFDataSet(Ivra::SeekableDataStreamInterface& stream)
{
    mSource = std::make_unique<Ivra::StreamByteSource>(stream);
    build();
}

NITFDataSet::~NITFDataSet()
{
    // The byte source was made over the stream, so it goes before the stream is closed. A borrowed
    // stream leaves mStream null and is not closed here.
    mHeader.reset();
    mSource.reset();
    if (mStream)
        mStream->close();
}

void NITFDataSet::build()
{
    mHeader = std::make_unique<NITFFileHeader>(*mSource);
    if (!mHeader->isValid())
        return;
    std::vector<NITFSegmentInfo>& segments = mHeader->segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].type != NITFSegmentInfo::kImage)
            continue;
        auto image = std::make_unique<NITFImageHeader>(*mHeader, *mSource, int(i));
        if (!image->isValid() || !image->isReadable())
            continue;
        // A JPEG 2000 stream the wavelet layer cannot open gives no frame.
        if (image->isJ2K() && mCanOpenJ2K) {
            // openJ2K gives null without mCanOpenJ2K, so that flag is tested first; otherwise the
            // JPEG 2000 images of a caller's stream would all be dropped.
            std::unique_ptr<NITFJ2K> probe = openJ2K(*image);
            if (!probe)
                continue;
            probe->close(true);
        }
        // A colour triplet in segment 0 and a 3-band image in segment 1 give the frames (0, -1),
        // (1, 0), (1, 1), (1, 2).
        if (image->hasColourTriplet()) {
            mFrames.emplace_back(int(i), -1);
        } else {
            for (int b = 0; b < image->nbands; ++b)
                mFrames.emplace_back(int(i), b);
        }
        // A segment skipped above keeps a null image and owns no frame.
        segments[i].image = std::move(image);
    }
    // Texts are parsed only when there is a frame, so without one textOfSegment gives null even
    // for a text segment.
    if (mFrames.empty())
        return;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].type != NITFSegmentInfo::kText)
            continue;
        auto text = std::make_unique<NITFText>(*mHeader, *mSource, int(i));
        if (text->isValid())
            segments[i].text = std::move(text);
    }
}

bool NITFDataSet::hasImageSegment() const noexcept
{
    return mHeader && mHeader->isValid() && mHeader->countSegments(NITFSegmentInfo::kImage) > 0;
}

NITFImageHeader* NITFDataSet::imageOfFrame(int frame) const noexcept
{
    if (frame < 0 || frame >= frameCount())
        return nullptr;
    // Only build fills mFrames, and only from a valid header, so a frame in range implies that
    // mHeader and the segment's image exist.
    const int segment = mFrames[std::size_t(frame)].first;
    return mHeader->segments[std::size_t(segment)].image.get();
}

int NITFDataSet::bandOfFrame(int frame) const noexcept
{
    if (frame < 0 || frame >= frameCount())
        return -2;
    return mFrames[std::size_t(frame)].second;
}

int NITFDataSet::segmentOfFrame(int frame) const noexcept
{
    if (frame < 0 || frame >= frameCount())
        return -1;
    return mFrames[std::size_t(frame)].first;
}

int NITFDataSet::frameOfSegment(int segment) const noexcept
{
    for (std::size_t f = 0; f < mFrames.size(); ++f)
        if (mFrames[f].first == segment)
            return int(f);
    return 0;
}

std::vector<int> NITFDataSet::textSegmentIndices(int n) const
{
    std::vector<int> out;
    if (!mHeader)
        return out;
    // A text segment is listed even when its subheader did not parse, so textOfSegment can still
    // give null for an index returned here.
    for (std::size_t i = 0; i < mHeader->segments.size() && int(out.size()) < n; ++i)
        if (mHeader->segments[i].type == NITFSegmentInfo::kText)
            out.push_back(int(i));
    return out;
}

NITFText* NITFDataSet::textOfSegment(int segment) const noexcept
{
    if (!mHeader || segment < 0 || std::size_t(segment) >= mHeader->segments.size())
        return nullptr;
    return mHeader->segments[std::size_t(segment)].text.get();
}

int NITFDataSet::readTextData(const NITFText* text, std::vector<unsigned char>& out)
{
    if (!text || !mSource)
        return 2;
    // A failed read leaves out empty, while a null text returns above with out untouched.
    return nitfReadExact(*mSource, text->dataOffset, std::size_t(text->dataLength), out) ? 0 : 2;
}

std::optional<NITFMetadataList> NITFDataSet::readUSE00A(int frame) const
{
    const NITFImageHeader* image = imageOfFrame(frame);
    return image ? nitfReadUSE00A(*image) : std::nullopt;
}

std::optional<NITFMetadataList> NITFDataSet::readSTDIDC(int frame) const
{
    const NITFImageHeader* image = imageOfFrame(frame);
    return image ? nitfReadSTDIDC(*image) : std::nullopt;
}

bool NITFDataSet::readRPC00B(int frame, NITFRPCRecord& out) const
{
    const NITFImageHeader* image = imageOfFrame(frame);
    return image && nitfReadRPC00B(*image, out);
}

bool NITFDataSet::readICHIPB(int frame, NITFChipRecord& out) const
{
    const NITFImageHeader* image = imageOfFrame(frame);
    return image && nitfReadICHIPB(*image, out);
}

bool NITFDataSet::rpcCornerPosition(int frame, double& longitude, double& latitude, double& height) const
{
    const NITFImageHeader* image = imageOfFrame(frame);
    return image && nitfRpcCornerPosition(*image, longitude, latitude, height);
}

std::unique_ptr<NITFJ2K> NITFDataSet::openJ2K(const NITFImageHeader& image) const
{
    // The first block's offset serves as the start of the embedded stream in the file, so an image
    // with no blocks or a missing first block has nothing to open.
    if (!mCanOpenJ2K || !image.isValid() || !image.isJ2K() || image.blockOffsets.empty() ||
        image.blockOffsets[0] == kNITFMissingBlock)
        return nullptr;
    auto j2k = std::make_unique<NITFJ2K>();
    if (j2k->openSegment(mFile, image.blockOffsets[0], image.dataLength) != NCS_SUCCESS ||
        j2k->GetFileType() != NCS_FILE_JP2) {
        j2k->close(true);
        return nullptr;
    }
    return j2k;
}
