#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"

namespace Ivra {

class DataModel;
class DataStreamInterface;
class FileReadDescriptor;
class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class ProgressMonitorInterface;
class RowProviderInterface;
class StringBuffer;
class WriteImageFileFrameInterface;
class WriteImageFileInterface;

// Presents a pull-model row provider to a codec writer as a row iterator, and asks the session's
// progress monitor (if any) every interval + 1 rows whether to go on (interval: height / 100 from
// 100 rows, else 1). Rows are handed over without the library's padding.
class RowProviderToRowIterator final : public RowIteratorInterface {
public:
    // Takes the provider over.
    explicit RowProviderToRowIterator(RowProviderInterface* provider);
    ~RowProviderToRowIterator() override;

    // (width x bits of the data type + 7) / 8.
    std::int32_t rowBytes() override { return mRowBytes; }
    void readRow(DataBuffer& out) override;
    // False once the monitor asked to stop.
    bool nextRow() override;
    std::int32_t height() override { return mHeight; }
    std::int32_t width() override { return mWidth; }
    void begin() override;
    // Deletes the provider.
    void end() override;
    // The rows' data model (null once end deleted the provider): what the frame's model kind and
    // bits leave open, such as a 5-bit model's layout and channel order.
    DataModel* dataModel();

private:
    void fetch();

    std::unique_ptr<RowProviderInterface> mProvider;
    DataBuffer mRow;
    std::int32_t mRowBytes = 0;
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
    std::int32_t mRowIndex = 0;
    ProgressMonitorInterface* mMonitor = nullptr; // borrowed from the session
    std::int32_t mInterval = 1;
    std::int32_t mCounter = 0;
    bool mContinue = true;
};

// The representation behind a FileWriteDescriptor. Lives in session memory.
class FileWriteDescriptorRep : public HeapOperators {
public:
    virtual ~FileWriteDescriptorRep() = default;
    virtual void setFormatCodec(ImageFormatCodec* codec) = 0;
    virtual ImageFormatCodec* formatCodec() = 0;
    virtual void fileSpecifier(FileSpecifier& out) = 0;
    virtual bool setOutputFile(const FileSpecifier& file) = 0;
    virtual void setOutputStream(DataStreamInterface* stream) = 0;
    virtual void createImageFrame(const DataModel& model, Size size) = 0;
    virtual bool isFrameValid() = 0;
    virtual FormatCodecPropertySetIterator* framePropertySet() = 0;
    virtual FormatCodecPropertyInterface* framePropertyByName(StringBuffer name) = 0;
    virtual FormatCodecPropertyInterface* framePropertyByKind(std::int32_t kind) = 0;
    virtual bool setFrameProperty(const FormatCodecPropertyInterface* property) = 0;
    virtual bool copyProperties(FileReadDescriptor& source) = 0;
    virtual std::int32_t writeImage(RowProviderInterface* rows) = 0;
};

// Writes one image through a codec: its write file, the output, the frame description, the
// frame's properties and the rows.
class FileWriteDescriptorImp final : public FileWriteDescriptorRep {
public:
    FileWriteDescriptorImp() = default;
    FileWriteDescriptorImp(const FileWriteDescriptorImp&) = delete;
    FileWriteDescriptorImp& operator=(const FileWriteDescriptorImp&) = delete;
    // Deletes the frame, then the write file.
    ~FileWriteDescriptorImp() override;

    // Takes the codec and makes its write file (none for a codec that does not write).
    void setFormatCodec(ImageFormatCodec* codec) override;
    ImageFormatCodec* formatCodec() override { return mCodec; }
    void fileSpecifier(FileSpecifier& out) override { out = mOutput; }
    // False for an empty path, without a write file, or when the write file refuses it.
    bool setOutputFile(const FileSpecifier& file) override;
    // The stream stays the caller's. FileDescriptorException "FileWriteDescriptorImp::
    // setOutputStream **Codec not compatible**" code 4 when the codec cannot write streams.
    void setOutputStream(DataStreamInterface* stream) override;
    // Replaces the frame: none when the codec cannot write the model at that size;
    // FileDescriptorException "... **Output file or stream not valid**" code 4 without a write
    // file or frame. The codec's setter exceptions pass through (the frame stays).
    void createImageFrame(const DataModel& model, Size size) override;
    bool isFrameValid() override;
    FormatCodecPropertySetIterator* framePropertySet() override;
    FormatCodecPropertyInterface* framePropertyByName(StringBuffer name) override;
    FormatCodecPropertyInterface* framePropertyByKind(std::int32_t kind) override;
    bool setFrameProperty(const FormatCodecPropertyInterface* property) override;
    // Offers each of the source's properties to the frame; at the first refusal the frame's
    // properties are reset and the answer is false. Side-file correlations are offered renamed
    // after the output file (never the source's side files), and not at all for a stream output.
    bool copyProperties(FileReadDescriptor& source) override;
    // Offers one property to the frame as copyProperties does (a side-file correlation renamed
    // after the output, refused for a stream output); false without a frame or when refused.
    bool offerProperty(const FormatCodecPropertyInterface* property);
    // Takes the rows over; the writer's answer, unchanged. Without a frame the rows are deleted
    // and FileDescriptorException "FileWriteDescriptorImp::writeImage **No image frame**" code 4
    // is thrown.
    std::int32_t writeImage(RowProviderInterface* rows) override;

private:
    ImageFormatCodec* mCodec = nullptr; // borrowed
    FileSpecifier mOutput;
    DataStreamInterface* mStream = nullptr; // borrowed
    std::unique_ptr<WriteImageFileInterface> mWriteFile;
    std::unique_ptr<WriteImageFileFrameInterface> mFrame;
    bool mStreamOutput = false;
};

// Handle over a FileWriteDescriptorRep.
class FileWriteDescriptor {
public:
    explicit FileWriteDescriptor(ImageFormatCodec* codec);
    FileWriteDescriptor(const FileWriteDescriptor&) = delete;
    FileWriteDescriptor& operator=(const FileWriteDescriptor&) = delete;
    virtual ~FileWriteDescriptor();

    bool setOutputFile(const FileSpecifier& file) { return mRep->setOutputFile(file); }
    void setOutputStream(DataStreamInterface* stream) { mRep->setOutputStream(stream); }
    void createImageFrame(const DataModel& model, Size size) { mRep->createImageFrame(model, size); }
    bool isFrameValid() { return mRep->isFrameValid(); }
    FormatCodecPropertySetIterator* framePropertySet() { return mRep->framePropertySet(); }
    FormatCodecPropertyInterface* framePropertyByName(const StringBuffer& name);
    FormatCodecPropertyInterface* framePropertyByKind(std::int32_t kind) { return mRep->framePropertyByKind(kind); }
    bool setFrameProperty(const FormatCodecPropertyInterface* property) { return mRep->setFrameProperty(property); }
    bool copyProperties(FileReadDescriptor& source) { return mRep->copyProperties(source); }
    std::int32_t writeImage(RowProviderInterface* rows) { return mRep->writeImage(rows); }
    ImageFormatCodec* formatCodec() { return mRep->formatCodec(); }

    FileWriteDescriptorRep* rep() const noexcept { return mRep; }

private:
    FileWriteDescriptorRep* mRep; // owned
};

} // namespace Ivra
