/*
 * Connects libtiff to file paths and seekable streams, and wraps each opened TIFF in a TiffHandle
 * that closes it again. Each factory makes the handle first, binds it into the open options as the
 * receiver of errors and warnings, and then opens libtiff. Handles that read a stream give libtiff
 * the stream itself as client data; output and scratch handles give it the TiffHandle, whose
 * fields the callbacks consult. Because libtiff may call back while opening and while closing,
 * those fields must be ready before the open and alive until the close returns.
 */
#include "codecs/document/tiff/TiffStreamGlue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include <tiffio.h>

#include "codecs/framework/streams/DataStreamInterface.h"
#include "codecs/geotiff/GeoTIFFUtils.h"
#include "codecs/framework/kit/CodecBase.h"
#include "core/base/AllocationCap.h"
#include "core/base/StringBuffer.h"
#include "core/contracts/FileSpecifier.h"

struct TiffHandleAccess {
    static void note(TiffHandle* h, bool error, const char* module, const char* fmt, va_list ap)
    {
        if (!h)
            return;
        if (!error) {
            ++h->mWarnings;
            return;
        }
        // A later error raises the count but leaves the first text alone until takeError empties
        // it.
        ++h->mErrors;
        if (!h->mError.empty())
            return;
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        h->mError = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
};

namespace {

// Whence codes of the stream: 0 from the start, 1 from the end, 2 from the current position.
constexpr int kFromStart = 0;
constexpr int kFromEnd = 1;
constexpr int kFromCurrent = 2;

// The cast from void* is only valid because openStream passes a pointer of exactly this interface
// type as client data.
Ivra::SeekableDataStreamInterface* streamOf(thandle_t h) { return static_cast<Ivra::SeekableDataStreamInterface*>(h); }

tmsize_t streamRead(thandle_t h, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    tmsize_t total = 0;
    // The stream counts in int, so a large request goes out in pieces of at most 1 << 30 bytes:
    // 2.5 GiB takes three reads. A short piece ends the loop, and libtiff sees the smaller total.
    while (total < size) {
        const int chunk = int(std::min<tmsize_t>(size - total, 1 << 30));
        int got = 0;
        streamOf(h)->read(chunk, out + total, got);
        if (got <= 0)
            break;
        total += got;
        if (got < chunk)
            break;
    }
    return total;
}

tmsize_t streamWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t streamSeek(thandle_t h, toff_t offset, int whence)
{
    // The stream numbers end as 1 and current as 2, which is not the order of the C constants, so
    // whence is translated rather than passed on.
    int origin = kFromStart;
    if (whence == SEEK_CUR)
        origin = kFromCurrent;
    else if (whence == SEEK_END)
        origin = kFromEnd;
    // The stream takes signed offsets; a larger value would turn negative in the cast.
    if (offset > toff_t(std::numeric_limits<std::int64_t>::max()))
        return toff_t(-1);
    const std::int64_t at = streamOf(h)->seek(std::int64_t(offset), origin);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

// The stream stays the caller's: libtiff's close leaves it open.
int streamClose(thandle_t) { return 0; }

// Measures by seeking to the end, then puts the position back, since libtiff does not expect
// asking for the size to move it.
toff_t streamSize(thandle_t h)
{
    Ivra::SeekableDataStreamInterface* s = streamOf(h);
    const std::int64_t here = s->seek(0, kFromCurrent);
    const std::int64_t end = s->seek(0, kFromEnd);
    s->seek(here, kFromStart);
    return end < 0 ? 0 : toff_t(end);
}

// Answering 0 tells libtiff that no mapping is available, so it goes through the read callback.
int streamMap(thandle_t, void** base, toff_t* size)
{
    *base = nullptr;
    *size = 0;
    return 0;
}

void streamUnmap(thandle_t, void*, toff_t) {}

// The scratch handle: writes are counted, never kept; reads find nothing.
tmsize_t scratchRead(thandle_t, void*, tmsize_t) { return 0; }
int scratchClose(thandle_t) { return 0; }

// A nonzero return marks the message as handled, which keeps libtiff from passing it on to its
// global handlers.
int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    TiffHandleAccess::note(static_cast<TiffHandle*>(user), true, module, fmt, ap);
    return 1;
}

int onWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    TiffHandleAccess::note(static_cast<TiffHandle*>(user), false, module, fmt, ap);
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The handle's address is stored as the handlers' user data, so the handle has to exist before
// this call and outlive the TIFF. The options themselves are only needed until the open returns.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> optionsFor(TiffHandle* handle)
{
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> o(TIFFOpenOptionsAlloc());
    if (!o)
        return o;
    TIFFOpenOptionsSetErrorHandlerExtR(o.get(), &onError, handle);
    TIFFOpenOptionsSetWarningHandlerExtR(o.get(), &onWarning, handle);
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(Ivra::allocationCap()));
    return o;
}

} // namespace

// Little-endian files start I, I, 42, 0 and big-endian ones M, M, 0, 42; 43 in place of 42 marks
// BigTIFF. Fewer than 4 bytes is no match.
bool looksLikeTiffHeader(const unsigned char* b, std::size_t n) noexcept
{
    if (n < 4)
        return false;
    const bool little = b[0] == 'I' && b[1] == 'I' && b[3] == 0 && (b[2] == 42 || b[2] == 43);
    const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return little || big;
}

// The close can still write through the callbacks, so it runs here in the body, while mStream,
// mSealed and mError are alive.
TiffHandle::~TiffHandle()
{
    if (mTif)
        TIFFClose(mTif);
}

// Asks for the size through libtiff's own size callback, so paths and streams share one way. A
// null tif leaves the handle empty and answers false.
bool TiffHandle::finishOpen(TIFF* tif)
{
    mTif = tif;
    if (!mTif)
        return false;
    mSize = std::int64_t(TIFFGetSizeProc(mTif)(TIFFClientdata(mTif)));
    return true;
}

std::unique_ptr<TiffHandle> TiffHandle::openFile(const Ivra::FileSpecifier& file)
{
    if (!Ivra::CodecBase::isProbeablePath(file))
        return nullptr;
    // Comes before the open, because opening for reading already loads the first directory.
    Ivra::registerGeoTiffTags();
    std::unique_ptr<TiffHandle> h(new TiffHandle());
    auto options = optionsFor(h.get());
    if (!options)
        return nullptr;
    const std::string path = file.path().toUtf8();
    // "rm": read-only and not mapped, so that what a load holds is only what it reads.
    if (!h->finishOpen(TIFFOpenExt(path.c_str(), "rm", options.get())))
        return nullptr;
    return h;
}

std::unique_ptr<TiffHandle> TiffHandle::openIfTiff(Ivra::SeekableDataStreamInterface& stream)
{
    unsigned char header[4] = {};
    int got = 0;
    stream.read(4, header, got);
    if (got != 4 || !looksLikeTiffHeader(header, 4))
        return nullptr;
    // The four bytes read above need no undoing: openStream seeks back to the start.
    return openStream(&stream);
}

std::unique_ptr<TiffHandle> TiffHandle::openStream(Ivra::SeekableDataStreamInterface* stream)
{
    if (!stream)
        return nullptr;
    Ivra::registerGeoTiffTags();
    std::unique_ptr<TiffHandle> h(new TiffHandle());
    auto options = optionsFor(h.get());
    if (!options)
        return nullptr;
    stream->seek(0, kFromStart);
    TIFF* tif = TIFFClientOpenExt("TIFF_STREAM", "rm", stream, &streamRead, &streamWrite, &streamSeek, &streamClose,
                                  &streamSize, &streamMap, &streamUnmap, options.get());
    if (!h->finishOpen(tif))
        return nullptr;
    return h;
}

// Keeps only a position and a high-water mark for the bytes libtiff believes it wrote. Writing 8
// bytes, seeking to 4 and writing 2 leaves position 6 and size 8.
struct TiffScratchAccess {
    static tmsize_t write(thandle_t h, void*, tmsize_t size)
    {
        auto* t = static_cast<TiffHandle*>(h);
        if (size < 0)
            return -1;
        t->mScratchPosition += std::uint64_t(size);
        t->mScratchSize = std::max(t->mScratchSize, t->mScratchPosition);
        return size;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence)
    {
        auto* t = static_cast<TiffHandle*>(h);
        std::uint64_t base = whence == SEEK_CUR ? t->mScratchPosition : whence == SEEK_END ? t->mScratchSize : 0;
        t->mScratchPosition = base + offset;
        return t->mScratchPosition;
    }
    static toff_t size(thandle_t h) { return static_cast<TiffHandle*>(h)->mScratchSize; }
};

// The output handle: the stream is the handle's, and a sealed handle writes nothing.
struct TiffOutputAccess {
    static TiffHandle* of(thandle_t h) { return static_cast<TiffHandle*>(h); }
    static tmsize_t read(thandle_t h, void* buffer, tmsize_t size) { return streamRead(of(h)->mStream, buffer, size); }
    static tmsize_t write(thandle_t h, void* buffer, tmsize_t size)
    {
        // Once sealed, each write fails, including those libtiff makes while closing.
        if (size < 0 || of(h)->mSealed)
            return -1;
        const auto* in = static_cast<const unsigned char*>(buffer);
        tmsize_t total = 0;
        while (total < size) {
            const int chunk = int(std::min<tmsize_t>(size - total, 1 << 30));
            if (!of(h)->mStream->write(chunk, in + total))
                return -1;
            total += chunk;
        }
        return total;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence) { return streamSeek(of(h)->mStream, offset, whence); }
    static toff_t size(thandle_t h) { return streamSize(of(h)->mStream); }
};

std::unique_ptr<TiffHandle> TiffHandle::createInStream(Ivra::SeekableDataStreamInterface* stream, bool bigTiff)
{
    if (!stream)
        return nullptr;
    Ivra::registerGeoTiffTags();
    std::unique_ptr<TiffHandle> h(new TiffHandle());
    auto options = optionsFor(h.get());
    if (!options)
        return nullptr;
    // Must be set before the open: creating a TIFF writes its header at once, through
    // TiffOutputAccess::write.
    h->mStream = stream;
    TIFF* tif = TIFFClientOpenExt("TIFF_STREAM", bigTiff ? "w8" : "w", h.get(), &TiffOutputAccess::read,
                                  &TiffOutputAccess::write, &TiffOutputAccess::seek, &streamClose,
                                  &TiffOutputAccess::size, &streamMap, &streamUnmap, options.get());
    if (!tif)
        return nullptr;
    h->mTif = tif;
    return h;
}

std::unique_ptr<TiffHandle> TiffHandle::createScratch()
{
    Ivra::registerGeoTiffTags();
    std::unique_ptr<TiffHandle> h(new TiffHandle());
    auto options = optionsFor(h.get());
    if (!options)
        return nullptr;
    TIFF* tif = TIFFClientOpenExt("TIFF_SCRATCH", "w", h.get(), &scratchRead, &TiffScratchAccess::write,
                                  &TiffScratchAccess::seek, &scratchClose, &TiffScratchAccess::size, &streamMap,
                                  &streamUnmap, options.get());
    if (!tif)
        return nullptr;
    h->mTif = tif;
    return h;
}

std::string TiffHandle::takeError()
{
    // Swapping leaves mError empty, so hadError turns false and the next error is recorded again.
    std::string e;
    e.swap(mError);
    return e;
}
