/*
 * Lists the directories of a TIFF file or stream once, on construction, and maps frame indexes
 * onto them. The constructors open a temporary handle for listDirectories, which fills two
 * parallel vectors and sets the frame count; slot later searches them for makeFrame. Frames open
 * handles of their own.
 */
#include "codecs/document/tiff/TiffReadFile.h"

#include <tiffio.h>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/document/tiff/TiffReadFileFrame.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"

TiffReadFile::TiffReadFile(TiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 0), mCodec(codec)
{
    std::unique_ptr<TiffHandle> handle = TiffHandle::openFile(file);
    listDirectories(handle.get());
}

TiffReadFile::TiffReadFile(TiffFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : ReadFileBase(codec, stream, 0), mCodec(codec)
{
    if (stream && stream->open(1)) {
        std::unique_ptr<TiffHandle> handle = TiffHandle::openStream(stream);
        listDirectories(handle.get());
    }
}

TiffReadFile::~TiffReadFile() = default;

void TiffReadFile::listDirectories(TiffHandle* handle)
{
    if (!handle || !TIFFSetDirectory(handle->tif(), 0))
        return;
    std::int64_t frames = 0;
    const bool lzw = mCodec && mCodec->lzwReadAllowed();
    // The limit ends the walk even when the directory chain does not.
    for (std::int32_t d = 0; d < TiffFormatCodec::kMaxDirectories; ++d) {
        bool stop = false;
        const std::int32_t n = tiffDirectoryFrames(handle->tif(), true, lzw, stop);
        // A directory without frames is left out, but d still advances, so stored numbers remain
        // libtiff's own. The sum must fit the 32-bit frame count.
        if (n > 0 && frames + n <= 0x7FFFFFFF) {
            mDirectories.push_back(d);
            mFrameCounts.push_back(n);
            frames += n;
        }
        if (!TIFFReadDirectory(handle->tif()))
            break;
    }
    setFrameCount(std::int32_t(frames));
}

TiffReadFile::FrameSlot TiffReadFile::slot(std::int32_t index) const
{
    FrameSlot s;
    std::int32_t before = 0;
    // With frame counts 1, 3, 1, index 2 falls in the second directory: band 2 - 1 = 1, multiBand
    // true.
    for (std::size_t k = 0; k < mDirectories.size(); ++k) {
        if (index < before + mFrameCounts[k]) {
            s.directory = mDirectories[k];
            s.band = index - before;
            s.multiBand = mFrameCounts[k] > 1;
            return s;
        }
        before += mFrameCounts[k];
    }
    return s;
}

Ivra::ReadImageFileFrameInterface* TiffReadFile::makeFrame(std::int32_t index)
{
    const FrameSlot s = slot(index);
    if (onStream())
        return new TiffReadFileFrame(mCodec, stream(), index, s.directory, s.band, s.multiBand);
    return new TiffReadFileFrame(mCodec, fileSpecifier(), sideFiles(), index, s.directory, s.band, s.multiBand);
}
