#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"
#include "core/images/ImageSourceFile.h"

class CorrelationSearchContext;

namespace Ivra {

class DataModel;
class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class ReadImageFileFrameInterface;
class ReadImageFileInterface;
class RowIteratorInterface;
class RowProviderInterface;
class SeekableDataStreamInterface;
class StringBuffer;

// The representation behind a FileReadDescriptor. Lives in session memory.
class FileReadDescriptorRep : public HeapOperators {
public:
    virtual void constructCopy(const FileReadDescriptorRep& other) = 0;
    virtual void constructFromStream(SeekableDataStreamInterface* stream, ImageFormatCodec* codec) = 0;
    virtual void construct(const FileSpecifier& file, ImageFormatCodec* codec, CorrelationSearchContext* context) = 0;
    virtual void construct(const FileSpecifier& file, CorrelationSearchContext* context) = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual void fileSpecifier(FileSpecifier& out) = 0;
    virtual Size dimensions() = 0;
    virtual std::int32_t orientation() = 0;
    virtual Size orientedDimensions() = 0;
    virtual DataModel* dataModel() = 0;
    virtual ImageFormatCodec* formatCodec() = 0;
    virtual std::int32_t frameCount() = 0;
    virtual std::int32_t frameIndex() = 0;
    virtual bool selectFrame(std::int32_t index) = 0;
    virtual std::int32_t accessKind() = 0;
    virtual FormatCodecPropertySetIterator* propertySet() = 0;
    virtual FormatCodecPropertyInterface* propertyByName(StringBuffer name) = 0;
    virtual FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) = 0;
    virtual RowProviderInterface* createRowProvider() = 0;
    virtual RowProviderInterface* createScaledRowProvider(const double& scale, std::int32_t kernel) = 0;
    virtual std::int32_t fileCount() = 0;
    virtual FileSpecifier fileSpecifierAt(std::int32_t index) = 0;
    virtual ~FileReadDescriptorRep() = default;
};

// The reading handle of one image file or stream: the codec, its read file, the selected frame
// and the data model built for that frame. Everything that needs the frame re-opens the file
// when it was closed. A session must exist.
class FileReadDescriptorImp final : public FileReadDescriptorRep {
public:
    FileReadDescriptorImp() = default;
    FileReadDescriptorImp(const FileReadDescriptorImp&) = delete;
    FileReadDescriptorImp& operator=(const FileReadDescriptorImp&) = delete;
    // Deletes the data model, the specifier copy, the frame and then the read file.
    ~FileReadDescriptorImp() override;

    // Takes the other's specifier, codec, frame index and data model; a held read file is
    // re-opened independently. FileDescriptorException "FileReadDescriptor::FileReadDescriptor"
    // code 3 for another representation or a stream-sourced one.
    void constructCopy(const FileReadDescriptorRep& other) override;
    // The codec must read streams (capability 6), else FileDescriptorException
    // "FileReadDescriptorImp::construct" code 1; a stream it cannot read gives code 0. The
    // stream stays the caller's.
    void constructFromStream(SeekableDataStreamInterface* stream, ImageFormatCodec* codec) override;
    // Empty path: code 4; null codec or a file the codec cannot open: code 0. A null context is
    // the session's. Selects the frame an XML description names (frame 0 otherwise).
    void construct(const FileSpecifier& file, ImageFormatCodec* codec, CorrelationSearchContext* context) override;
    // Finds the codec through the session; code 4 for an empty path or when none is found.
    void construct(const FileSpecifier& file, CorrelationSearchContext* context) override;
    // Re-opens what close released (the read file, then the selected frame).
    void open() override;
    // Deletes the frame, then the read file; keeps what is needed to re-open.
    void close() override;
    void fileSpecifier(FileSpecifier& out) override;
    // The stored size (width, height); (0, 0) without a frame.
    Size dimensions() override;
    std::int32_t orientation() override;
    // Width and height exchanged for orientations 4 to 7.
    Size orientedDimensions() override;
    // Owned by the descriptor; kept across close; may be null.
    DataModel* dataModel() override { return mDataModel.get(); }
    ImageFormatCodec* formatCodec() override { return mCodec; }
    std::int32_t frameCount() override;
    std::int32_t frameIndex() override { return mFrameIndex; }
    // False, changing nothing, for an index out of range or a frame the codec cannot open.
    bool selectFrame(std::int32_t index) override;
    std::int32_t accessKind() override;
    FormatCodecPropertySetIterator* propertySet() override;
    FormatCodecPropertyInterface* propertyByName(StringBuffer name) override;
    FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;
    // The whole frame at full resolution (caller owns); null without a frame or data model.
    RowProviderInterface* createRowProvider() override;
    // The whole frame scaled by the factor (each side truncated, at least 1) and brought to
    // normal orientation; kernel 0 point-samples, 1 to 6 the kernels of the scale factory. Null
    // when a needed reader or scaler could not be made.
    RowProviderInterface* createScaledRowProvider(const double& scale, std::int32_t kernel) override;
    std::int32_t fileCount() override;
    FileSpecifier fileSpecifierAt(std::int32_t index) override;

    // 0 always; 1 square tiles (frame capability 1); 2 reduced resolution (frame capability 3);
    // 3 random rows (frame capability 2); 4 the codec handles properties of kind 5.
    bool hasCapability(std::int32_t capability);
    // Opens on demand; owned by the descriptor.
    ReadImageFileFrameInterface* frame();
    bool isStreamSourced() const noexcept { return mStreamSourced; }
    // A region (size, origin) of the frame; the frame's iterator clamps it into the frame. Null
    // when the frame's iterators cannot be restricted.
    RowProviderInterface* createSubRegionRowProvider(const Size& size, const Offset& origin);
    // The region delivered at the sub-sampling size.
    RowProviderInterface* createSubSampledRowProvider(const Size& size, const Offset& origin, const Size& subSampling);

private:
    // The specifier to open and its frame: component 0 of a one-component XML description.
    FileSpecifier specifierToOpen(std::int32_t& frame) const;
    void openReadFile(CorrelationSearchContext* context);
    void buildDataModel();
    RowProviderInterface* providerOver(RowIteratorInterface* iterator);

    std::unique_ptr<FileSpecifier> mSpecifier; // null for a stream-sourced descriptor
    ImageFormatCodec* mCodec = nullptr; // borrowed: the tables own codecs
    std::unique_ptr<ReadImageFileInterface> mReadFile; // null while closed
    std::unique_ptr<ReadImageFileFrameInterface> mFrame; // null while closed or unselected
    std::unique_ptr<DataModel> mDataModel;
    std::int32_t mFrameIndex = -1;
    bool mStreamSourced = false;
};

// Handle over a FileReadDescriptorRep; an image is built from it and keeps a copy of it as its
// ImageSourceFile.
class FileReadDescriptor : public ImageSourceFile {
public:
    // Finds the codec through the session and opens the file (FileReadDescriptorImp::construct).
    explicit FileReadDescriptor(const FileSpecifier& file);
    // With a given codec and context (null: the session's).
    FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec, CorrelationSearchContext* context = nullptr);
    // Over a stream the caller keeps; the codec must read streams.
    FileReadDescriptor(SeekableDataStreamInterface* stream, ImageFormatCodec* codec);
    // An independent reader of the same file and frame.
    FileReadDescriptor(const FileReadDescriptor& other);
    FileReadDescriptor& operator=(const FileReadDescriptor&) = delete;
    ~FileReadDescriptor() override;

    // Identifies through the given codec, or through the session's lookup when codec is null.
    // An XML description with one component stands for that component's file; with several it
    // answers 2.
    static std::int32_t identify(const FileSpecifier& file, ImageFormatCodec* codec);

    void close() override { mRep->close(); }
    ImageFormatCodec* formatCodec() { return mRep->formatCodec(); }
    std::int32_t frameCount() { return mRep->frameCount(); }
    std::int32_t frameIndex() { return mRep->frameIndex(); }
    bool selectFrame(std::int32_t index) { return mRep->selectFrame(index); }
    std::int32_t accessKind() override { return mRep->accessKind(); }
    void dimensions(Size& out) { out = mRep->dimensions(); }
    Size dimensions() { return mRep->dimensions(); }
    Size orientedDimensions() { return mRep->orientedDimensions(); }
    std::int32_t orientation() { return mRep->orientation(); }
    DataModel* dataModel() { return mRep->dataModel(); }
    void fileSpecifier(FileSpecifier& out) { mRep->fileSpecifier(out); }
    FormatCodecPropertySetIterator* propertySet() { return mRep->propertySet(); }
    FormatCodecPropertyInterface* propertyByName(const StringBuffer& name);
    FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) { return mRep->propertyByKind(kind); }
    RowProviderInterface* createRowProvider() { return mRep->createRowProvider(); }
    RowProviderInterface* createScaledRowProvider(const double& scale, std::int32_t kernel)
    {
        return mRep->createScaledRowProvider(scale, kernel);
    }
    std::int32_t fileCount() { return mRep->fileCount(); }
    FileSpecifier fileSpecifierAt(std::int32_t index) { return mRep->fileSpecifierAt(index); }

    FileReadDescriptorRep* rep() const noexcept { return mRep; }

    // The image's side. The frame source, a region read and the file's model need a
    // FileReadDescriptorImp; another representation answers none.
    std::unique_ptr<TiledImageFileSource> frameSource() override;
    std::unique_ptr<ImageSourceFile> openCopy() override;
    DataModel* fileDataModel() override;
    bool fileCapability(int capability) override;
    RowProviderInterface* readRegion(const Size& size, const Offset& origin) override;

private:
    FileReadDescriptorRep* mRep; // owned
};

} // namespace Ivra
