// libtiff, opened on first use. The TIFF codecs call libtiff's functions by their own names; the
// definitions below pass each call on to the library, which the module does not link: with the
// compression libraries it brings (Lerc, zstd, LZMA, JBIG, WebP, libdeflate) it took about a
// sixth of the start-up of every process that loads the module, TIFF files or not.
// A function the codecs start to use is added to the list and given its forwarder here.
#include "codecs/framework/contracts/CodecWarnings.h"
#include "core/base/Exceptions.h"
#include "platform/posix/LibraryOnDemand.h"

#include <tiffio.h>

#include <cstdarg>
#include <string>

namespace {

// The one list of names from which both the pointer members and their binding are generated, so
// the two cannot drift apart. A name must be declared in tiffio.h, because its pointer type is
// taken from there. TIFFGetField, TIFFGetFieldDefaulted and TIFFSetField are absent on purpose of
// their variable arguments: their forwarders use the TIFFV entries instead.
#define IVRA_LIBTIFF_FUNCTIONS(X)                                                                                      \
    X(TIFFClientOpenExt)                                                                                               \
    X(TIFFClientdata)                                                                                                  \
    X(TIFFClose)                                                                                                       \
    X(TIFFComputeStrip)                                                                                                \
    X(TIFFComputeTile)                                                                                                 \
    X(TIFFCurrentDirectory)                                                                                            \
    X(TIFFFieldDataType)                                                                                               \
    X(TIFFFieldIsAnonymous)                                                                                            \
    X(TIFFFieldPassCount)                                                                                              \
    X(TIFFFieldReadCount)                                                                                              \
    X(TIFFFieldSetGetCountSize)                                                                                        \
    X(TIFFFieldWriteCount)                                                                                             \
    X(TIFFFindField)                                                                                                   \
    X(TIFFFlush)                                                                                                       \
    X(TIFFGetReadProc)                                                                                                 \
    X(TIFFGetSeekProc)                                                                                                 \
    X(TIFFGetSizeProc)                                                                                                 \
    X(TIFFGetStrileByteCount)                                                                                          \
    X(TIFFGetStrileOffset)                                                                                             \
    X(TIFFIsByteSwapped)                                                                                               \
    X(TIFFIsCODECConfigured)                                                                                           \
    X(TIFFIsTiled)                                                                                                     \
    X(TIFFMergeFieldInfo)                                                                                              \
    X(TIFFNumberOfStrips)                                                                                              \
    X(TIFFNumberOfTiles)                                                                                               \
    X(TIFFOpenExt)                                                                                                     \
    X(TIFFOpenOptionsAlloc)                                                                                            \
    X(TIFFOpenOptionsFree)                                                                                             \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                              \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                                             \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                            \
    X(TIFFReadDirectory)                                                                                               \
    X(TIFFReadEncodedStrip)                                                                                            \
    X(TIFFReadEncodedTile)                                                                                             \
    X(TIFFReadRGBAStripExt)                                                                                            \
    X(TIFFReadRGBATileExt)                                                                                             \
    X(TIFFReadRawStrip)                                                                                                \
    X(TIFFReadScanline)                                                                                                \
    X(TIFFScanlineSize64)                                                                                              \
    X(TIFFSetDirectory)                                                                                                \
    X(TIFFSetTagExtender)                                                                                              \
    X(TIFFSwabArrayOfDouble)                                                                                           \
    X(TIFFSwabArrayOfLong)                                                                                             \
    X(TIFFSwabArrayOfShort)                                                                                            \
    X(TIFFSwabShort)                                                                                                   \
    X(TIFFTileRowSize64)                                                                                               \
    X(TIFFTileSize64)                                                                                                  \
    X(TIFFVGetField)                                                                                                   \
    X(TIFFVGetFieldDefaulted)                                                                                          \
    X(TIFFVSetField)                                                                                                   \
    X(TIFFWriteDirectory)                                                                                              \
    X(TIFFWriteEncodedStrip)                                                                                           \
    X(TIFFWriteEncodedTile)                                                                                            \
    X(TIFFWriteScanline)

// A table with one pointer per listed function, null until bind has run. Each member bears the
// name of the global function it stands for, so a forwarder that calls through the table reaches
// the library and not itself.
struct LibTiff {
// For TIFFClose this gives decltype(&::TIFFClose) TIFFClose = nullptr. The leading colons pick the
// global declaration rather than the member being declared.
#define IVRA_POINTER(name) decltype(&::name) name = nullptr;
    IVRA_LIBTIFF_FUNCTIONS(IVRA_POINTER)
#undef IVRA_POINTER

    template <class Bind> void bind(Bind&& bind)
    {
// Hands the binder the pointer itself, as something it can assign to, and its symbol name as text,
// such as "TIFFClose". Inside this method bind means the parameter, not the method.
#define IVRA_BIND(name) bind(name, #name);
        IVRA_LIBTIFF_FUNCTIONS(IVRA_BIND)
#undef IVRA_BIND
    }
};

// The library, or an error naming it and the cause (once opened, never an error). The cause is
// a codec warning too: a failed identify keeps only its answer.
const LibTiff& libtiff()
{
    // A local static is built on the first call, not when the module loads, and the language makes
    // that construction happen once even when threads race to it.
    static Ivra::LibraryOnDemand<LibTiff> library(IVRA_LIBTIFF_SONAME);
    if (const LibTiff* loaded = library.get())
        return *loaded;
    // The library name is joined to its neighbours by the compiler, so the macro has to be a
    // string literal.
    const std::string why = "TIFF: " IVRA_LIBTIFF_SONAME " cannot be opened: " + library.failure();
    Ivra::reportCodecWarning(why.c_str());
    // This leaves through the forwarder into the codec that called it. A call that takes an open
    // handle cannot end here, since the handle came from a library already loaded; calls without a
    // handle can.
    throw Ivra::IVRAException(why.c_str());
}

} // namespace

extern "C" {

// The signatures in this block must agree with tiffio.h, which declares the same C functions. The
// I/O procedures are kept in the handle and called with a2 long after this returns, so what a2
// refers to must last until the handle is closed.
TIFF* TIFFClientOpenExt(const char* a0, const char* a1, thandle_t a2, TIFFReadWriteProc a3, TIFFReadWriteProc a4,
                        TIFFSeekProc a5, TIFFCloseProc a6, TIFFSizeProc a7, TIFFMapFileProc a8, TIFFUnmapFileProc a9,
                        TIFFOpenOptions* a10)
{
    return libtiff().TIFFClientOpenExt(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

thandle_t TIFFClientdata(TIFF* a0) { return libtiff().TIFFClientdata(a0); }

// The handle is freed here and must not be used afterwards, nor must field pointers obtained from
// it.
void TIFFClose(TIFF* a0) { libtiff().TIFFClose(a0); }

// The sample a2 counts only when planes are stored separately. With 16 rows per strip, row 40 is
// in strip 2; with 10 strips per plane, sample 1 of that row is in strip 12.
uint32_t TIFFComputeStrip(TIFF* a0, uint32_t a1, uint16_t a2) { return libtiff().TIFFComputeStrip(a0, a1, a2); }

// The arguments are x, y, depth and sample. With 256 by 256 tiles, four across, the pixel at x 300
// and y 600 is in tile 2 * 4 + 1 = 9.
uint32_t TIFFComputeTile(TIFF* a0, uint32_t a1, uint32_t a2, uint32_t a3, uint16_t a4)
{
    return libtiff().TIFFComputeTile(a0, a1, a2, a3, a4);
}

tdir_t TIFFCurrentDirectory(TIFF* a0) { return libtiff().TIFFCurrentDirectory(a0); }

TIFFDataType TIFFFieldDataType(const TIFFField* a0) { return libtiff().TIFFFieldDataType(a0); }

int TIFFFieldIsAnonymous(const TIFFField* a0) { return libtiff().TIFFFieldIsAnonymous(a0); }

// Nonzero means that getting or setting the tag takes a count before the data pointer, so callers
// of the variable-argument functions must ask before they build the call.
int TIFFFieldPassCount(const TIFFField* a0) { return libtiff().TIFFFieldPassCount(a0); }

// A negative result is a marker for a variable or per-sample count, not a length, and must not be
// used to size a buffer.
int TIFFFieldReadCount(const TIFFField* a0) { return libtiff().TIFFFieldReadCount(a0); }

// The size in bytes of that count argument, 2 or 4, or 0 when there is none. A count variable of
// the wrong width would be overrun or half filled.
int TIFFFieldSetGetCountSize(const TIFFField* a0) { return libtiff().TIFFFieldSetGetCountSize(a0); }

int TIFFFieldWriteCount(const TIFFField* a0) { return libtiff().TIFFFieldWriteCount(a0); }

// Null when the tag is unknown to the handle, so test the result before passing it to the field
// queries above.
const TIFFField* TIFFFindField(TIFF* a0, uint32_t a1, TIFFDataType a2) { return libtiff().TIFFFindField(a0, a1, a2); }

int TIFFFlush(TIFF* a0) { return libtiff().TIFFFlush(a0); }

// Variable arguments cannot be handed on to another variable-argument function, so they go as a
// va_list to the TIFFV form. Nothing checks their types: the image width, for example, is stored
// through a uint32_t pointer. A result of 0 means the tag is not set.
int TIFFGetField(TIFF* tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    const int answer = libtiff().TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return answer;
}

// Differs from TIFFGetField for an absent tag that has a default: bits per sample, for example,
// then comes back as 1.
int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    const int answer = libtiff().TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return answer;
}

// This and the next two return the procedures the handle was opened with. They expect the value of
// TIFFClientdata as their first argument, not the TIFF handle.
TIFFReadWriteProc TIFFGetReadProc(TIFF* a0) { return libtiff().TIFFGetReadProc(a0); }

TIFFSeekProc TIFFGetSeekProc(TIFF* a0) { return libtiff().TIFFGetSeekProc(a0); }

TIFFSizeProc TIFFGetSizeProc(TIFF* a0) { return libtiff().TIFFGetSizeProc(a0); }

// Strips and tiles share one numbering here, so a1 is a strip or a tile index depending on
// TIFFIsTiled.
uint64_t TIFFGetStrileByteCount(TIFF* a0, uint32_t a1) { return libtiff().TIFFGetStrileByteCount(a0, a1); }

uint64_t TIFFGetStrileOffset(TIFF* a0, uint32_t a1) { return libtiff().TIFFGetStrileOffset(a0, a1); }

int TIFFIsByteSwapped(TIFF* a0) { return libtiff().TIFFIsByteSwapped(a0); }

// Needs no handle, so it may be the call that opens the library, and then a missing library gives
// an exception, not the answer 0.
int TIFFIsCODECConfigured(uint16_t a0) { return libtiff().TIFFIsCODECConfigured(a0); }

int TIFFIsTiled(TIFF* a0) { return libtiff().TIFFIsTiled(a0); }

// Here 0 is success, unlike most of libtiff's int results. The names in the field descriptions are
// kept by pointer, so they must outlive the handle.
int TIFFMergeFieldInfo(TIFF* a0, const TIFFFieldInfo* a1, uint32_t a2)
{
    return libtiff().TIFFMergeFieldInfo(a0, a1, a2);
}

// Separate planes are counted too: 1000 rows at 16 per strip make 63 strips, or 189 with three
// separate samples.
uint32_t TIFFNumberOfStrips(TIFF* a0) { return libtiff().TIFFNumberOfStrips(a0); }

uint32_t TIFFNumberOfTiles(TIFF* a0) { return libtiff().TIFFNumberOfTiles(a0); }

// Null signals failure. The options are copied into the handle, so they can be freed once this
// returns.
TIFF* TIFFOpenExt(const char* a0, const char* a1, TIFFOpenOptions* a2) { return libtiff().TIFFOpenExt(a0, a1, a2); }

// The caller owns the result and gives it back through TIFFOpenOptionsFree; it is null when memory
// runs out.
TIFFOpenOptions* TIFFOpenOptionsAlloc() { return libtiff().TIFFOpenOptionsAlloc(); }

void TIFFOpenOptionsFree(TIFFOpenOptions* a0) { libtiff().TIFFOpenOptionsFree(a0); }

// The handler belongs to handles opened with these options, and a2 is passed to it on each call,
// so it must live as long as those handles.
void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* a0, TIFFErrorHandlerExtR a1, void* a2)
{
    libtiff().TIFFOpenOptionsSetErrorHandlerExtR(a0, a1, a2);
}

// The limit applies to one allocation, not to their sum, and 0 means no limit.
void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* a0, tmsize_t a1)
{
    libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(a0, a1);
}

void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* a0, TIFFErrorHandlerExtR a1, void* a2)
{
    libtiff().TIFFOpenOptionsSetWarningHandlerExtR(a0, a1, a2);
}

// Moves to the next directory and replaces the current tags; 0 means either no further directory
// or a failed read.
int TIFFReadDirectory(TIFF* a0) { return libtiff().TIFFReadDirectory(a0); }

// A size a3 of -1 asks for the whole strip, so the buffer must then hold a full one. The result is
// the number of bytes decoded, or -1 on failure.
tmsize_t TIFFReadEncodedStrip(TIFF* a0, uint32_t a1, void* a2, tmsize_t a3)
{
    return libtiff().TIFFReadEncodedStrip(a0, a1, a2, a3);
}

tmsize_t TIFFReadEncodedTile(TIFF* a0, uint32_t a1, void* a2, tmsize_t a3)
{
    return libtiff().TIFFReadEncodedTile(a0, a1, a2, a3);
}

// The row a1 must be the first of a strip, and the pixels come bottom row first. A nonzero a3
// stops at the first decoding error.
int TIFFReadRGBAStripExt(TIFF* a0, uint32_t a1, uint32_t* a2, int a3)
{
    return libtiff().TIFFReadRGBAStripExt(a0, a1, a2, a3);
}

// Both a1 and a2 must lie on a tile boundary: with 256-pixel tiles, 512 is accepted and 300 is
// not.
int TIFFReadRGBATileExt(TIFF* a0, uint32_t a1, uint32_t a2, uint32_t* a3, int a4)
{
    return libtiff().TIFFReadRGBATileExt(a0, a1, a2, a3, a4);
}

// Gives the bytes as stored, still compressed, so the buffer is sized from the strip's byte count,
// not from its decoded size.
tmsize_t TIFFReadRawStrip(TIFF* a0, uint32_t a1, void* a2, tmsize_t a3)
{
    return libtiff().TIFFReadRawStrip(a0, a1, a2, a3);
}

// Rows of a compressed strip are best read in rising order, since going back means decoding the
// strip again from its start.
int TIFFReadScanline(TIFF* a0, void* a1, uint32_t a2, uint16_t a3)
{
    return libtiff().TIFFReadScanline(a0, a1, a2, a3);
}

uint64_t TIFFScanlineSize64(TIFF* a0) { return libtiff().TIFFScanlineSize64(a0); }

// Directories are numbered from 0. A result of 0 is failure, and the tags of the earlier directory
// must not be relied on.
int TIFFSetDirectory(TIFF* a0, tdir_t a1) { return libtiff().TIFFSetDirectory(a0, a1); }

// Values undergo the usual promotions: a float arrives as a double and a uint16_t as an int. For a
// tag that passes a count, the count comes before the pointer.
int TIFFSetField(TIFF* tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    const int answer = libtiff().TIFFVSetField(tif, tag, ap);
    va_end(ap);
    return answer;
}

// The extender is process-wide and runs for handles opened later. The returned previous one must
// be kept and called by the new one, or its tags are lost.
TIFFExtendProc TIFFSetTagExtender(TIFFExtendProc a0) { return libtiff().TIFFSetTagExtender(a0); }

// The swap functions work in place and count elements, not bytes. Swapping twice restores the
// data.
void TIFFSwabArrayOfDouble(double* a0, tmsize_t a1) { libtiff().TIFFSwabArrayOfDouble(a0, a1); }

void TIFFSwabArrayOfLong(uint32_t* a0, tmsize_t a1) { libtiff().TIFFSwabArrayOfLong(a0, a1); }

void TIFFSwabArrayOfShort(uint16_t* a0, tmsize_t a1) { libtiff().TIFFSwabArrayOfShort(a0, a1); }

// For example, 0x1234 becomes 0x3412.
void TIFFSwabShort(uint16_t* a0) { libtiff().TIFFSwabShort(a0); }

uint64_t TIFFTileRowSize64(TIFF* a0) { return libtiff().TIFFTileRowSize64(a0); }

// A 256 by 256 tile of three interleaved 8-bit samples has rows of 768 bytes and takes 196608 in
// all.
uint64_t TIFFTileSize64(TIFF* a0) { return libtiff().TIFFTileSize64(a0); }

// Ends the current directory and starts an empty one, so tags for a further image have to be set
// again.
int TIFFWriteDirectory(TIFF* a0) { return libtiff().TIFFWriteDirectory(a0); }

// When the file's byte order differs from the host's, the samples may be swapped inside a2, so the
// caller should not reuse the buffer as unchanged.
tmsize_t TIFFWriteEncodedStrip(TIFF* a0, uint32_t a1, void* a2, tmsize_t a3)
{
    return libtiff().TIFFWriteEncodedStrip(a0, a1, a2, a3);
}

// Tiles at the right and bottom edges are full-sized as well, so the caller pads them.
tmsize_t TIFFWriteEncodedTile(TIFF* a0, uint32_t a1, void* a2, tmsize_t a3)
{
    return libtiff().TIFFWriteEncodedTile(a0, a1, a2, a3);
}

int TIFFWriteScanline(TIFF* a0, void* a1, uint32_t a2, uint16_t a3)
{
    return libtiff().TIFFWriteScanline(a0, a1, a2, a3);
}

} // extern "C"
