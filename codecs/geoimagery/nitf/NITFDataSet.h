#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFExtensions.h"
#include "codecs/geoimagery/nitf/NITFFileHeader.h"
#include "codecs/geoimagery/nitf/NITFImageHeader.h"
#include "core/contracts/FileSpecifier.h"

class FormatStreamIo;
class NITFJ2K;

// An open NITF file: its file header with every segment's subheader, and the frames of its
// readable images. A frame is (image segment, band), band -1 for the composite colour frame of
// a colour-triplet image. A file that does not open, or whose header fails its checks, gives a
// data set without frames; nothing here throws for bad data.
class NITFDataSet {
public:
    // Opens the file for reading.
    explicit NITFDataSet(const Ivra::FileSpecifier& file);
    // Over a caller's stream, borrowed and open for reading. JPEG 2000 images are listed without
    // being opened (they need a path).
    explicit NITFDataSet(Ivra::SeekableDataStreamInterface& stream);
    ~NITFDataSet();
    NITFDataSet(const NITFDataSet&) = delete;
    NITFDataSet& operator=(const NITFDataSet&) = delete;

    const Ivra::FileSpecifier& fileSpecifier() const noexcept { return mFile; }
    // Null when the file could not be opened.
    const NITFFileHeader* fileHeader() const noexcept { return mHeader.get(); }
    bool isUsable() const noexcept { return mHeader && mHeader->isValid() && frameCount() > 0; }
    // Whether the header is valid with at least one image segment, readable or not.
    bool hasImageSegment() const noexcept;

    int frameCount() const noexcept { return int(mFrames.size()); }
    // Null for a frame out of range.
    NITFImageHeader* imageOfFrame(int frame) const noexcept;
    // -1 for a composite frame, -2 for a frame out of range.
    int bandOfFrame(int frame) const noexcept;
    int segmentOfFrame(int frame) const noexcept;
    // The first frame of an image segment, 0 when it has none.
    int frameOfSegment(int segment) const noexcept;
    // The segment indexes of the first n text segments, in file order.
    std::vector<int> textSegmentIndices(int n) const;
    NITFText* textOfSegment(int segment) const noexcept;
    // The text's data: 0 done, 2 for a null text or a read that falls short.
    int readTextData(const NITFText* text, std::vector<unsigned char>& out);

    // The extension readers of a frame's image.
    std::optional<NITFMetadataList> readUSE00A(int frame) const;
    std::optional<NITFMetadataList> readSTDIDC(int frame) const;
    bool readRPC00B(int frame, NITFRPCRecord& out) const;
    bool readICHIPB(int frame, NITFChipRecord& out) const;
    bool rpcCornerPosition(int frame, double& longitude, double& latitude, double& height) const;

    // An open JPEG 2000 view of a "C8" image, or null.
    std::unique_ptr<NITFJ2K> openJ2K(const NITFImageHeader& image) const;

    // The file's bytes, for the block and line readers.
    Ivra::ByteSource& source() noexcept { return *mSource; }
    bool hasSource() const noexcept { return mSource != nullptr; }

private:
    void build();

    Ivra::FileSpecifier mFile;
    std::unique_ptr<FormatStreamIo> mStream;
    std::unique_ptr<Ivra::ByteSource> mSource;
    std::unique_ptr<NITFFileHeader> mHeader;
    std::vector<std::pair<int, int>> mFrames; // (segment, band)
    bool mCanOpenJ2K = false;
};
