/*
 * Recognises TIFF files whose image description opens with a band list and works out which of
 * their directories can be served. isSupportedQBTiffDirectory holds the whole test for one
 * directory; listQBTiffDirectories applies it from directory 0 on and adds up the bands.
 * identifyStream answers from that list and QBTiffReadFile builds its frames from the same one, so
 * a change to the test alters both what is recognised and what is read. The property name methods
 * stand apart and work from the resource table.
 */
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"

#include <cstring>
#include <memory>

#include <tiffio.h>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/qbtiff/QBTiffReadFile.h"
#include "core/base/StringBuffer.h"

namespace {

const Ivra::CodecTraits kQBTiffTraits{.extensions = {23103, 23104},
                                      .nameResource = 23100,
                                      .descriptionResource = 23101,
                                      .legalNoticeResource = 23102,
                                      .internalResources = true,
                                      .capabilities = 1,
                                      .codecCapabilities = Ivra::CodecTraits::bits({0, 1, 2, 3, 4, 5}),
                                      .propertyKinds = Ivra::CodecTraits::bits({2, 3, 4, 5, 6}),
                                      .creates = true};

// The first 16 characters of a band-list description.
constexpr char kBandList[] = "{\n  bandList = \n";
// Leaves out the terminating zero: the array takes 17 bytes, the compared text 16.
constexpr std::size_t kBandListLength = sizeof kBandList - 1;

// Name resources of the generic property indices 0 .. 16 (0: no name).
constexpr unsigned kPropertyNames[17] = {0,     23171, 23133, 23147, 23149, 23161, 23139, 23145, 23151,
                                         23153, 23155, 23157, 23159, 0,     23175, 23180, 0};

} // namespace

bool isSupportedQBTiffDirectory(TIFF* tif, std::int32_t directory, bool reducedAllowed)
{
    // The tags below come from the handle's current directory, so the move must be made first. The
    // range check keeps a negative index from wrapping in the cast to tdir_t.
    if (!tif || directory < 0 || !TIFFSetDirectory(tif, tdir_t(directory)))
        return false;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return false;
    const auto [tiled, width, height, subfileType, bits, samples, photometric, sampleFormat, planar] =
        readTiffDirectoryTags(tif);
    if ((bits != 8 && bits != 16) || sampleFormat != SAMPLEFORMAT_UINT || samples < 3)
        return false;
    if (!reducedAllowed && (subfileType & FILETYPE_REDUCEDIMAGE) != 0)
        return false;
    if (photometric != PHOTOMETRIC_RGB || tiled || planar != PLANARCONFIG_SEPARATE)
        return false;
    const char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) != 1 || !description)
        return false;
    // The length is compared first so that memcmp stays within a description shorter than 16
    // characters.
    return std::strlen(description) >= kBandListLength && std::memcmp(description, kBandList, kBandListLength) == 0;
}

QBTiffDirectoryList listQBTiffDirectories(TIFF* tif)
{
    QBTiffDirectoryList list;
    for (std::int32_t d = 0; d < TiffFormatCodec::kMaxDirectories; ++d) {
        // The first failure ends the list: if 0 and 1 pass, 2 fails and 3 would pass, only 0 and 1
        // are listed.
        if (!isSupportedQBTiffDirectory(tif, d, true))
            break;
        const TiffDirectoryTags tags = readTiffDirectoryTags(tif);
        const std::uint16_t samples = tags.samples;
        const std::uint32_t subfileType = tags.subfileType;
        // Tested before adding, so a directory enters with all its bands or not at all: at 65534
        // frames, four more would make 65538 and the list ends.
        if (list.frames + samples > QBTiffFormatCodec::kMaxFrames)
            break;
        list.directories.push_back(d);
        list.samples.push_back(samples);
        list.frames += samples;
        // Stays set once a full image is met; a run of reduced images alone leaves it false.
        list.full |= (subfileType & FILETYPE_REDUCEDIMAGE) == 0;
    }
    return list;
}

QBTiffFormatCodec::QBTiffFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,5,108,0,007,QBTiffFormatCodec,IVRAVANTHEBUILD", kQBTiffTraits)
{
}

bool QBTiffFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    return namesPropertyCode(name, 2, 15, [this](std::int32_t index, const Ivra::StringBuffer& n) {
        Ivra::StringBuffer text;
        // An index without a name is turned away before any resource is loaded, so index 13, whose
        // table entry is 0, cannot match.
        return index != 13 && kPropertyNames[index] != 0 && loadResource(kPropertyNames[index], text) &&
               Ivra::equalStringBuffers(text, n);
    });
}

bool QBTiffFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& text) const
{
    if (index < 0 || index > 16)
        return false;
    // The result of the load is not passed on: true means that the index is in range, not that
    // text was set.
    if (kPropertyNames[index] != 0)
        loadResource(kPropertyNames[index], text);
    return true;
}

// Readable when the leading run of passing directories holds a full image: exactly the files
// a reader serves frames of.
std::int32_t QBTiffFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    std::unique_ptr<TiffHandle> handle = TiffHandle::openIfTiff(stream);
    if (!handle)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    const QBTiffDirectoryList list = listQBTiffDirectories(handle->tif());
    return list.full && list.frames > 0 ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}
