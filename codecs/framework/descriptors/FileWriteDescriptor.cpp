/*
 * Writes one image through a codec. The handle forwards to a representation that holds the codec,
 * the write file it makes and the frame that write file makes. The order is: choose the output,
 * create the frame from a data model and size, offer properties to it, then write the rows.
 * Creating the frame again discards the previous one, and choosing a stream replaces the write
 * file and drops the frame. For the last step a row adapter turns the caller's row provider into
 * the iterator the writer reads from, keeping one row in memory.
 */
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

namespace {

[[noreturn]] void fail(const char* message) { throw FileDescriptorException(message, 4); }

} // namespace

// ---- row adapter -----------------------------------------------------------------------------

RowProviderToRowIterator::RowProviderToRowIterator(RowProviderInterface* provider) : mProvider(provider)
{
    // Without a provider the sizes stay 0 and no row buffer is allocated; fetch and dataModel test
    // for this too.
    if (!mProvider)
        return;
    const Size size = mProvider->getSize();
    mWidth = size.width;
    mHeight = size.height;
    const DataModel* model = mProvider->getDataModel();
    const std::int64_t bits = model ? DataModel::bitsOfDataType(model->dataType()) : 8;
    // Computed in 64 bits so a wide row cannot overflow before the cap below. A 10-pixel row at 1
    // bit gives (10 + 7) / 8 = 2 bytes; at 24 bits it gives 30.
    const std::int64_t bytes = (std::int64_t(std::max(mWidth, 0)) * bits + 7) / 8;
    mRowBytes = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, 0x7fffffff));
    // The provider writes whole rows, padding included, so the buffer takes the larger of its row
    // size and the unpadded one, and at least 8 bytes. Clearing it keeps readRow defined even if
    // no row is ever fetched.
    mRow.allocate(std::max<std::int64_t>({mProvider->getRowBytes(), bytes, 8}));
    std::memset(mRow.data(), 0, static_cast<std::size_t>(mRow.size()));
    mMonitor = getSession()->progressMonitor();
    // 250 rows give an interval of 2, so the monitor is asked on every third nextRow call.
    mInterval = mHeight >= 100 ? mHeight / 100 : 1;
}

RowProviderToRowIterator::~RowProviderToRowIterator() = default;

void RowProviderToRowIterator::fetch()
{
    // Once the provider has run out, the buffer keeps the last row, so the nextRow call that
    // follows the final row is harmless.
    if (mProvider && mProvider->getRowsRemaining() > 0)
        mProvider->getNextRow(mRow);
}

void RowProviderToRowIterator::begin()
{
    // Loads row 0, so the first readRow comes before any nextRow.
    mRowIndex = 0;
    fetch();
}

void RowProviderToRowIterator::readRow(DataBuffer& out)
{
    // Copies no more than the smaller of the unpadded row and the target; bytes of a larger target
    // beyond the row are left untouched.
    if (out.data())
        std::memcpy(out.data(), mRow.data(), static_cast<std::size_t>(std::min<std::int64_t>(mRowBytes, out.size())));
}

bool RowProviderToRowIterator::nextRow()
{
    ++mRowIndex;
    fetch();
    if (!mMonitor)
        return mContinue;
    // Between polls the monitor's last answer is repeated. The next row has already been fetched
    // by now, whatever the answer.
    if (++mCounter <= mInterval)
        return mContinue;
    mContinue = mMonitor->progress(mRowIndex, mHeight);
    mCounter = 0;
    return mContinue;
}

// The sizes and the last fetched row stay readable afterwards; only further fetching stops.
void RowProviderToRowIterator::end() { mProvider.reset(); }

DataModel* RowProviderToRowIterator::dataModel() { return mProvider ? mProvider->getDataModel() : nullptr; }

// ---- handle ----------------------------------------------------------------------------------

FileWriteDescriptor::FileWriteDescriptor(ImageFormatCodec* codec)
{
    // Held by a unique_ptr until the codec is set: if making the write file throws, this handle's
    // destructor does not run, and the representation would leak.
    auto rep = std::make_unique<FileWriteDescriptorImp>();
    rep->setFormatCodec(codec);
    mRep = rep.release();
}

FileWriteDescriptor::~FileWriteDescriptor() { delete mRep; }

FormatCodecPropertyInterface* FileWriteDescriptor::framePropertyByName(const StringBuffer& name)
{
    return mRep->framePropertyByName(name);
}

// ---- representation --------------------------------------------------------------------------

FileWriteDescriptorImp::~FileWriteDescriptorImp()
{
    mFrame.reset();
    mWriteFile.reset();
}

void FileWriteDescriptorImp::setFormatCodec(ImageFormatCodec* codec)
{
    // The frame was made by the old write file, so it goes before that file is replaced. The new
    // write file has not been given an output yet.
    mFrame.reset();
    mCodec = codec;
    mWriteFile.reset(codec ? codec->createWriteFile() : nullptr);
}

bool FileWriteDescriptorImp::setOutputFile(const FileSpecifier& file)
{
    if (file.path().isEmpty() || !mWriteFile || !mWriteFile->setOutputFile(file))
        return false;
    // Recorded only after the write file accepts it, so a refused file leaves the earlier name in
    // place for naming side files.
    mOutput = file;
    return true;
}

void FileWriteDescriptorImp::setOutputStream(DataStreamInterface* stream)
{
    mStream = stream;
    mStreamOutput = true;
    // The cast gives null for a null codec. Both the capability and the streaming interface are
    // required.
    auto* streaming = dynamic_cast<ImageFormatCodecStreamingInterface*>(mCodec);
    if (!mCodec || !mCodec->supportsCapability(kCodecCapabilityStreams) || !streaming)
        fail("FileWriteDescriptorImp::setOutputStream **Codec not compatible**");
    mFrame.reset();
    // Deletes the old write file before the new one is made; the next line alone would create the
    // new one first, and both would exist for a moment.
    mWriteFile.reset();
    mWriteFile.reset(streaming->createWriteFile(stream));
}

void FileWriteDescriptorImp::createImageFrame(const DataModel& model, Size size)
{
    // The old frame is gone even when the codec cannot write the model. That case returns without
    // an exception, so callers need isFrameValid to notice it.
    mFrame.reset();
    if (!mCodec || !mCodec->isWritable(model, size.width, size.height))
        return;
    if (mWriteFile)
        mFrame.reset(mWriteFile->createFrame());
    if (!mFrame)
        fail("FileWriteDescriptorImp::createImageFrame **Output file or stream not valid**");

    WriteImageFileFrameInterface& frame = *mFrame;
    frame.setModelKind(static_cast<std::int32_t>(model.modelKind()));
    // Height comes first here, unlike in Size.
    frame.setDimensions(size.height, size.width);
    frame.setDataTypeBits(static_cast<std::int32_t>(DataModel::bitsOfDataType(model.dataType())));
    frame.setBitsPerPixel(static_cast<std::int32_t>(model.bitsPerPixel()));
    // Signed and floating-point samples are told as a property (1 signed, 2 floating point): a
    // codec that stores the sample format takes it, the others refuse it.
    if (model.sampleFormat() == SampleFormat::kSigned || model.sampleFormat() == SampleFormat::kFloat32) {
        FormatCodecSampleFormatProperty sampleFormat(model.sampleFormat() == SampleFormat::kSigned ? 1 : 2);
        frame.setProperty(&sampleFormat);
    }

    if (model.modelKind() == ModelKind::kPalette) {
        // Overrides the value set above: a 4-bit palette model is announced as 8 bits per pixel,
        // while the data type bits stay as they were.
        if (model.bitsPerPixel() < 8)
            frame.setBitsPerPixel(8);
        const auto* palette = dynamic_cast<const RgbPaletteModel*>(&model);
        // A palette model of another class counts as having no entries and sets no palette. The
        // cap of 256 also keeps the alpha table below within bounds.
        const std::int32_t count = palette ? std::clamp(palette->entryCount(), 0, 256) : 0;
        if (count >= 1) {
            std::vector<std::uint32_t> entries(static_cast<std::size_t>(count));
            palette->getEntries(0, count, entries.data());
            std::vector<unsigned char> rgb(static_cast<std::size_t>(count) * 3);
            for (std::int32_t i = 0; i < count; ++i) {
                // The lowest byte comes first: entry 0x80332211 yields 0x11, 0x22, 0x33, and its
                // top byte 0x80 becomes the alpha value further down.
                rgb[i * 3 + 0] = static_cast<unsigned char>(entries[i]);
                rgb[i * 3 + 1] = static_cast<unsigned char>(entries[i] >> 8);
                rgb[i * 3 + 2] = static_cast<unsigned char>(entries[i] >> 16);
            }
            frame.setPaletteSize(count);
            frame.setPalette(rgb.data());
            // Entries that are not opaque travel as a transparency of palette indices, where the
            // codec takes one; a codec that cannot carry it keeps the colours.
            unsigned char alpha[256];
            // Indices past the last palette entry stay opaque.
            std::memset(alpha, 0xFF, sizeof alpha);
            bool translucent = false;
            for (std::int32_t i = 0; i < count; ++i) {
                alpha[i] = static_cast<unsigned char>(entries[i] >> 24);
                translucent = translucent || alpha[i] != 0xFF;
            }
            if (translucent) {
                FormatCodecTransparency transparency(1);
                transparency.setAlphaTableMode1(alpha);
                frame.setProperty(&transparency);
            }
        }
    }
}

bool FileWriteDescriptorImp::isFrameValid() { return mFrame && mFrame->isValid(); }

FormatCodecPropertySetIterator* FileWriteDescriptorImp::framePropertySet()
{
    return mFrame ? mFrame->propertySet() : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::framePropertyByName(StringBuffer name)
{
    return mFrame ? mFrame->propertyByName(&name) : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::framePropertyByKind(std::int32_t kind)
{
    return mFrame ? mFrame->propertyByKind(kind) : nullptr;
}

bool FileWriteDescriptorImp::setFrameProperty(const FormatCodecPropertyInterface* property)
{
    return mFrame && mFrame->setProperty(property);
}

bool FileWriteDescriptorImp::offerProperty(const FormatCodecPropertyInterface* property)
{
    if (!mFrame || !property)
        return false;
    if (!dynamic_cast<const FormatCodecExternalCorrelationInterface*>(property))
        return mFrame->setProperty(property);
    // A side-file correlation names the source's side file: offer a copy named after the output
    // instead, so the source's side files are never written.
    const PathParts output = splitFilePath(mOutput.path().toUtf16());
    if (mStreamOutput || mOutput.kind() != FileSpecifier::kFilePath || output.name.empty())
        return false;
    // The source's property is const and still belongs to the source, so only a clone is renamed.
    std::unique_ptr<FormatCodecPropertyInterface> copy(property->clone());
    auto* external = dynamic_cast<FormatCodecExternalCorrelationInterface*>(copy.get());
    external->setSideFileFolder(FileSpecifier(StringBuffer::fromUtf16(output.folder), FileSpecifier::kFilePath));
    external->setSideFileName(StringBuffer::fromUtf16(output.name));
    return mFrame->setProperty(copy.get());
}

bool FileWriteDescriptorImp::copyProperties(FileReadDescriptor& source)
{
    if (!mFrame)
        return false;
    std::unique_ptr<FormatCodecPropertySetIterator> set(source.propertySet());
    if (!set)
        return false;
    for (set->reset(); !set->atEnd(); set->next()) {
        const FormatCodecPropertyInterface* property = set->current();
        if (!property)
            continue;
        // Side-file correlations are skipped where the output has no file name to follow.
        if (dynamic_cast<const FormatCodecExternalCorrelationInterface*>(property) &&
            (mStreamOutput || mOutput.kind() != FileSpecifier::kFilePath ||
             splitFilePath(mOutput.path().toUtf16()).name.empty()))
            continue;
        // offerProperty also answers false for a side-file correlation without an output file
        // name. The skip above keeps that case from counting as a refusal, which would undo the
        // whole copy.
        if (!offerProperty(property)) {
            mFrame->resetProperties();
            return false;
        }
    }
    return true;
}

std::int32_t FileWriteDescriptorImp::writeImage(RowProviderInterface* rows)
{
    // Owned before the check, so the exception below still deletes the rows.
    std::unique_ptr<RowProviderInterface> owned(rows);
    if (!mFrame || !mWriteFile)
        fail("FileWriteDescriptorImp::writeImage **No image frame**");
    // The adapter now owns the rows and deletes them on leaving this function, even if the writer
    // throws or never calls end.
    RowProviderToRowIterator iterator(owned.release());
    return mWriteFile->writeFrame(mFrame.get(), &iterator);
}

} // namespace Ivra
