#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/document/rlc/RlcProperties.h"
#include "codecs/document/rlc/RlcRunData.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/StreamReadFrameBase.h"

class CorrelationSearchContext;

// An open RLC file or stream with its frames: frame 0 is the file's own image (its first image
// entry, when the trailer has one), then, in trailer order, further image entries and the
// references that resolved to RLC files beside it, at most 20 frames in all.
class RlcReadFile : public Ivra::ReadFileBase {
public:
    static constexpr std::int32_t kMaxFrames = 20;

    struct FrameSource {
        Ivra::FileSpecifier file; // the file that holds the frame's image
        std::int32_t entry = -1; // its trailer entry, -1 for none
        bool ownFile = true; // the image is this file's (or stream's) own
    };

    // context: asked for references that are not beside the file (may be null; borrowed).
    RlcReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles, CorrelationSearchContext* context);
    RlcReadFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~RlcReadFile() override;

    std::int32_t fileCount() override { return frameCount(); }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t index) override;
    const FrameSource* frameSource(std::int32_t index) const;

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    void fillTable(Ivra::ByteSource& own, bool resolveReferences);
    std::optional<Ivra::FileSpecifier> resolveReference(const std::string& name);

    CorrelationSearchContext* mContext = nullptr;
    std::vector<FrameSource> mTable;
};

// The file (or stream) name an RLC reference resolves to inside folder: the record's name cut to
// its last component ('\\', '/' and ':' separate), decoded as UTF-8 or else Latin-1, looked up as
// written, in lower case and in upper case. None for an empty name, "." or "..", or when no such
// regular file exists.
std::optional<std::string> findReferencedFile(const std::string& folder, const std::string& name);

// A bilevel frame of runs; its rows come from its own stream over the image's file, or from the
// reader's stream.
class RlcReadFileFrame : public Ivra::StreamReadFrameBase {
public:
    // A frame over a file: image is the file holding the frame's image, own the reader's file
    // (the trailer the properties come from).
    RlcReadFileFrame(const Ivra::FileSpecifier& image, const Ivra::FileSpecifier& own,
                     CorrelationPropertySetIterator* sideFiles, std::int32_t index, std::int32_t entry);
    // A frame over the reader's stream, which is also where the properties come from.
    RlcReadFileFrame(Ivra::SeekableDataStreamInterface* stream, std::int32_t index, std::int32_t entry);

    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    void describe();
    std::unique_ptr<RlcPropertySetIterator> ownProperties();

    Ivra::FileSpecifier mOwnFile;
    bool mOwnIsSource;
    std::int32_t mEntry;
};

// Rows of 1-bit pixels expanded from the runs, in file order.
class RlcRowIteratorUC_1_1 : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // source: the frame's, borrowed.
    RlcRowIteratorUC_1_1(Ivra::ByteSource& source, std::int32_t height, std::int32_t width);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    RlcRowDecoder mDecoder;
    bool mWarned = false;
};
