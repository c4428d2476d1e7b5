/*
 * Decides which TIFF directories this codec can read, answers identification and creates the
 * readers and writers. Identification opens a libtiff handle on the stream, then walks its
 * directories; tiffDirectoryFrames reads the layout tags of the current one and returns how many
 * frames it yields. The walk moves the handle's current directory, which is the state these
 * functions share. The LZW flags fixed in the constructor decide whether LZW directories count as
 * readable.
 */
#include "codecs/document/tiff/TiffFormatCodec.h"

#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/document/tiff/TiffRowIterators.h"

#include <cstring>
#include <memory>

#include <tiffio.h>

#include "codecs/document/tiff/TiffReadFile.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/document/tiff/TiffWriteFile.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geotiff/GeoTIFFUtils.h"
#include "core/base/StringBuffer.h"
#include "core/base/AllocationCap.h"
#include "core/models/DataModel.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"

namespace {

const Ivra::CodecTraits kTiffTraits{.extensions = {14103, 14104},
                                    .nameResource = 14100,
                                    .descriptionResource = 14101,
                                    .legalNoticeResource = 14102,
                                    .capabilities = 17,
                                    .codecCapabilities = Ivra::CodecTraits::bits({0, 1, 2, 3, 4, 5, 6}),
                                    .propertyKinds = Ivra::CodecTraits::bits({2, 3, 4, 5, 6}),
                                    .formatTag = "TIFF"};

// The first 16 characters of a band-list description (planar multi-band files of another codec).
constexpr char kBandList[] = "{\n  bandList = \n";

} // namespace

// Width and height are read without defaults, so a missing tag leaves 0, which tiffDirectoryFrames
// rejects. libtiff writes through untyped pointers, so each field's integer size must match what
// libtiff stores for that tag.
TiffDirectoryTags readTiffDirectoryTags(TIFF* tif)
{
    TiffDirectoryTags t;
    t.tiled = TIFFIsTiled(tif) != 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &t.subfileType);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric))
        t.photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    return t;
}

// Runs a chain of tests, each returning 0 for a directory that cannot be read. What survives
// yields one frame, or one per sample for multi-sample gray data. It leaves the current directory
// in place, so the caller does the stepping.
std::int32_t tiffDirectoryFrames(TIFF* tif, bool relaxed, bool lzwAllowed, bool& stop)
{
    stop = false;
    if (!tif)
        return 0;
    std::uint16_t compression = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG || (compression == COMPRESSION_LZW && !lzwAllowed))
        return 0;
    // A compression this libtiff cannot decode is no readable directory.
    if (!TIFFIsCODECConfigured(compression))
        return 0;

    // The names bind to the struct's members by position, so reordering TiffDirectoryTags would
    // silently swap values here.
    auto [tiled, width, height, subfile, bits, samples, photometric, sampleFormat, planar] = readTiffDirectoryTags(tif);
    if (sampleFormat == SAMPLEFORMAT_VOID)
        sampleFormat = SAMPLEFORMAT_UINT;
    // The upper limit keeps both sizes within a signed 32-bit integer; isWritableModel uses the
    // same limit.
    if (width == 0 || height == 0 || width > 0x7FFFFFFEu || height > 0x7FFFFFFEu)
        return 0;

    // Only planar files with several samples are checked for the band list, and three 8-bit
    // samples are exempt because they form an ordinary planar RGB image.
    if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
        char* description = nullptr;
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description &&
            std::strncmp(description, kBandList, 16) == 0 && !(samples == 3 && bits == 8)) {
            stop = true;
            return 0;
        }
    }
    // Multi-sample files with this Software text are kept only when they are gray, or 8-bit RGB
    // with 3 or 4 samples.
    if (samples > 1) {
        char* software = nullptr;
        if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software &&
            std::strstr(software, "Copyright 1991 - 1999 by ERDAS, Inc") &&
            !(photometric <= 1 || (photometric == 2 && (samples == 3 || samples == 4) && bits == 8)))
            return 0;
    }

    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Also keeps samples - extraCount below from going negative.
    if (extraCount > samples)
        return 0;

    bool largeStrip = false;
    if (!tiled) {
        std::uint32_t rows = height;
        if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows))
            rows = height;
        // The single-strip marker (2^32 - 1) and any count above the height mean one strip.
        if (rows == 0 || rows > height)
            rows = height;
        // Gray samples become separate frames, so one sample's bits count as the pixel; otherwise
        // all samples but the extra ones do. An RGBA directory with one extra sample gives 8 * 3 =
        // 24 bits.
        const std::int64_t pixelBits =
            photometric <= 1 ? std::int64_t(bits) : std::int64_t(bits) * (samples - extraCount);
        const std::int64_t rowBytes = Ivra::DataModel::rowBytes(width, std::uint32_t(tiffDataTypeOfBits(pixelBits)));
        // The limit is 536,870,912 bytes for one unpacked strip. A 24-bit strip 20000 pixels wide
        // and 10000 rows high needs about 600,000,000 bytes and counts as large.
        largeStrip = Ivra::checkedProduct(rowBytes, rows) > 0x20000000;
    }

    // The strict pass drops reduced-resolution directories. A subfile type with all bits set is
    // not read as flags; the older tag decides instead.
    if (!relaxed) {
        if (subfile == 0xFFFFFFFFu) {
            std::uint16_t oldType = 0;
            if (TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &oldType) && oldType == OFILETYPE_REDUCEDIMAGE)
                return 0;
        } else if (subfile & FILETYPE_REDUCEDIMAGE) {
            return 0;
        }
    }

    if (bits >= 2 && bits <= 7 && (samples != 1 || extraCount != 0))
        return 0;
    // Photometric 4 is a transparency mask, not an image, and values above 6 are not handled.
    if (photometric > 6 || photometric == 4)
        return 0;

    // Accepted layouts are one sample of 1 to 16 bits unsigned, 16 bits signed or 32 bits signed
    // or float; three or four 8-bit samples in colour; and several 8-bit or 16-bit gray samples.
    bool shape = false;
    if (samples == 1)
        shape = (bits >= 1 && bits <= 16 && sampleFormat == SAMPLEFORMAT_UINT) ||
                (bits == 16 && sampleFormat == SAMPLEFORMAT_INT) ||
                (bits == 32 && (sampleFormat == SAMPLEFORMAT_INT || sampleFormat == SAMPLEFORMAT_IEEEFP));
    else if ((samples == 3 || samples == 4) && photometric > 1)
        shape = bits == 8 && sampleFormat == SAMPLEFORMAT_UINT;
    else if (photometric <= 1)
        shape = (bits == 8 || bits == 16) && sampleFormat == SAMPLEFORMAT_UINT;
    if (!shape)
        return 0;
    // Palette indices come one sample a pixel.
    if (photometric == PHOTOMETRIC_PALETTE && samples != 1)
        return 0;

    // Tiles accept fewer depths than strips: 16-bit, float and 2 to 7-bit samples are refused.
    if (tiled && (bits == 16 || sampleFormat == SAMPLEFORMAT_IEEEFP || (bits >= 2 && bits <= 7)))
        return 0;

    // A gray directory with five 8-bit samples yields five frames; an RGB one yields a single
    // frame.
    std::int32_t frames = photometric <= 1 && samples > 1 && (bits == 8 || bits == 16) ? samples : 1;
    // Large strips pass only as uncompressed or PackBits RGB, or as bilevel data that is
    // uncompressed or fax coded.
    if (largeStrip) {
        const bool rawRgb =
            photometric == PHOTOMETRIC_RGB && (compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS);
        const bool bilevel = bits == 1 && compression >= COMPRESSION_NONE && compression <= COMPRESSION_CCITTFAX4;
        if (!rawRgb && !bilevel)
            return 0;
        frames = 1;
    }
    return frames;
}

// Makes a strict pass first and a relaxed one only if that found nothing, so a file holding
// nothing but reduced-resolution images is still readable. A stop in the strict pass outweighs
// frames already counted.
std::int32_t identifyTiffDirectories(TIFF* tif, bool lzwAllowed)
{
    if (!tif)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // Needs 64 bits: 65536 directories of 65535 samples each would exceed a 32-bit count.
    std::int64_t total = 0;
    bool stop = false;
    for (int pass = 0; pass < 2 && total == 0 && !stop; ++pass) {
        const bool relaxed = pass == 1;
        if (!TIFFSetDirectory(tif, 0))
            break;
        for (std::int32_t d = 0; d < TiffFormatCodec::kMaxDirectories; ++d) {
            bool dirStop = false;
            const std::int32_t n = tiffDirectoryFrames(tif, relaxed, lzwAllowed, dirStop);
            if (n > 0)
                total += n;
            else if (dirStop && !relaxed) {
                stop = true;
                break;
            }
            // A false result means no further directory could be read, which ends the pass but
            // keeps the frames counted so far.
            if (!TIFFReadDirectory(tif))
                break;
        }
    }
    if (stop)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return total > 0 ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kUnsupportedVariant;
}

// Reading needs level 1 or more, but writing needs exactly 2, so level 3 would read LZW without
// writing it.
TiffFormatCodec::TiffFormatCodec(std::int32_t lzwSupportLevel) noexcept
    : FileReadingCodec(",6,0,1,5,108,0,007,TiffFormatCodec,IVRAVANTHEBUILD", kTiffTraits),
      mLzwRead(lzwSupportLevel >= 1), mLzwWrite(lzwSupportLevel == 2)
{
}

bool TiffFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    return namesPropertyCode(name, 2, 15, [this](std::int32_t i, const Ivra::StringBuffer& n) {
        Ivra::StringBuffer text;
        // Compression is left out here because it is not a generic property, and an index without
        // a name resource can match nothing.
        return i != kTiffIndexCompression && tiffPropertyNameNumber(i) != 0 &&
               loadResource(tiffPropertyNameNumber(i), text) && Ivra::equalStringBuffers(n, text);
    });
}

// True means only that the index is in range; for an index without a name resource, text stays as
// it was.
bool TiffFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& text) const
{
    if (index < 0 || index > 16)
        return false;
    if (tiffPropertyNameNumber(index) != 0)
        loadResource(tiffPropertyNameNumber(index), text);
    return true;
}

// The three codes must match one row of the table together; values taken from different rows do
// not combine.
bool TiffFormatCodec::isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t colorSpace,
                                      std::int32_t width, std::int32_t height) noexcept
{
    if (width < 1 || width > 0x7FFFFFFE || height < 1 || height > 0x7FFFFFFE)
        return false;
    struct Row {
        std::int32_t kind, dataType, colorSpace;
    };
    static constexpr Row kRows[] = {{4, 0, 3}, {3, 1, 3}, {2, 1, 3}, {1, 3, 3},
                                    {0, 2, 3}, {0, 3, 6}, {0, 2, 4}, {0, 3, 4}};
    for (const Row& r : kRows)
        if (r.kind == kind && r.dataType == dataType && r.colorSpace == colorSpace)
            return true;
    return false;
}

bool TiffFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    return isWritableModel(std::int32_t(model.modelKind()), std::int32_t(model.dataType()),
                           std::int32_t(model.sampleFormat()), width, height);
}

std::int32_t TiffFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // The handle must outlive the directory walk, since identifyTiffDirectories only borrows its
    // TIFF pointer.
    std::unique_ptr<TiffHandle> handle = TiffHandle::openIfTiff(stream);
    return handle ? identifyTiffDirectories(handle->tif(), mLzwRead) : Ivra::IdentifyAnswer::kNotThisFormat;
}

Ivra::ReadImageFileInterface* TiffFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    if (!stream)
        return nullptr;
    return new TiffReadFile(this, stream);
}

// Files only: libtiff seeks back over what it wrote, and a caller's stream cannot be replaced
// safely when a write fails.
Ivra::WriteImageFileInterface* TiffFormatCodec::createWriteFile() { return new TiffWriteFile(this); }

// A null stream gives the same file writer as the overload without arguments.
Ivra::WriteImageFileInterface* TiffFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    return stream ? nullptr : new TiffWriteFile(this);
}

Ivra::ImageFormatCodec* makeTiffFormatCodec() noexcept
{
    constexpr std::int32_t kBuiltInLzwSupportLevel = 2;
    // Since the function is noexcept, an allocation failure has to become null here or it would
    // end the program.
    try {
        return new TiffFormatCodec(kBuiltInLzwSupportLevel);
    } catch (...) {
        return nullptr;
    }
}

void releaseTiffFormatCodec(Ivra::ImageFormatCodec*) { Ivra::releaseGeoTiffTables(); }
