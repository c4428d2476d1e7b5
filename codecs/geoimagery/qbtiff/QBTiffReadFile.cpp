/*
 * Turns the directory list of a file into a flat numbering of frames, one for each band. The
 * constructor opens the file only long enough to list it, and makeFrame later looks up the
 * directory and band of an index for a frame that opens the file again for itself.
 */
#include "codecs/geoimagery/qbtiff/QBTiffReadFile.h"

#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"
#include "codecs/geoimagery/qbtiff/QBTiffReadFileFrame.h"

QBTiffReadFile::QBTiffReadFile(QBTiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                               std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 0), mCodec(codec)
{
    std::unique_ptr<TiffHandle> handle = TiffHandle::openFile(file);
    if (!handle)
        return;
    const QBTiffDirectoryList list = listQBTiffDirectories(handle->tif());
    if (!list.full)
        return;
    mDirectories.reserve(std::size_t(list.frames));
    mBands.reserve(std::size_t(list.frames));
    // Both vectors are indexed by frame. With two directories of four bands, frame 5 is directory
    // 1, band 1.
    for (std::size_t k = 0; k < list.directories.size(); ++k)
        for (std::int32_t s = 0; s < list.samples[k]; ++s) {
            mDirectories.push_back(list.directories[k]);
            mBands.push_back(s);
        }
    setFrameCount(std::int32_t(mDirectories.size()));
}

Ivra::ReadImageFileFrameInterface* QBTiffReadFile::makeFrame(std::int32_t index)
{
    return new QBTiffReadFileFrame(mCodec, fileSpecifier(), sideFiles(), index, directoryOf(index), bandOf(index));
}
