#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct tiff TIFF;

namespace Ivra {
class FileSpecifier;
class SeekableDataStreamInterface;
} // namespace Ivra

// One libtiff handle over a file path or a caller's seekable stream. Every handle has its own
// error and warning handlers (they keep the first error text; libtiff prints nothing) and a cap
// on libtiff's single allocations tied to the project allocation cap. The caller's stream is
// never closed.
class TiffHandle {
public:
    ~TiffHandle();
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    // Null when the path is not a kind-0 file or libtiff does not open it as TIFF.
    static std::unique_ptr<TiffHandle> openFile(const Ivra::FileSpecifier& file);
    // Over a stream open for reading (borrowed, must outlive the handle); null when refused.
    static std::unique_ptr<TiffHandle> openStream(Ivra::SeekableDataStreamInterface* stream);
    // Over a stream at the start of a file, for identification: null unless its first four
    // bytes are a TIFF or BigTIFF header and libtiff opens it.
    static std::unique_ptr<TiffHandle> openIfTiff(Ivra::SeekableDataStreamInterface& stream);
    // A new TIFF written into a stream open for writing that also reads back what it wrote
    // (borrowed, must outlive the handle); bigTiff writes 64-bit offsets. Null when refused.
    static std::unique_ptr<TiffHandle> createInStream(Ivra::SeekableDataStreamInterface* stream, bool bigTiff);
    // A handle for writing whose bytes go nowhere: a directory to set tags in and ask about.
    static std::unique_ptr<TiffHandle> createScratch();

    TIFF* tif() const noexcept { return mTif; }
    // Bytes of the file or stream.
    std::int64_t size() const noexcept { return mSize; }
    // The first error libtiff reported on this handle (empty when none), and clears it.
    std::string takeError();
    bool hadError() const noexcept { return !mError.empty(); }
    // A handle made by createInStream writes nothing more (after a failed directory, so that
    // closing the handle leaves what was written before).
    void seal() noexcept { mSealed = true; }

private:
    TiffHandle() = default;
    bool finishOpen(TIFF* tif);

    TIFF* mTif = nullptr;
    std::int64_t mSize = 0;
    std::uint64_t mScratchPosition = 0; // the scratch handle's write position
    std::uint64_t mScratchSize = 0;
    Ivra::SeekableDataStreamInterface* mStream = nullptr; // createInStream's (borrowed)
    bool mSealed = false;
    std::string mError;
    int mErrors = 0;
    int mWarnings = 0;

    friend struct TiffHandleAccess;
    friend struct TiffScratchAccess;
    friend struct TiffOutputAccess;
};

// Whether the first bytes are a TIFF or BigTIFF header (either byte order).
bool looksLikeTiffHeader(const unsigned char* bytes, std::size_t count) noexcept;
