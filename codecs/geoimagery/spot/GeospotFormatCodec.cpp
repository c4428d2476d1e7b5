/*
 * Recognises raster products made of a raw sample file and a text header, starting from either of
 * the two. Both identification entry points meet in identifyProduct, which has locateProduct pair
 * the files, obtains the raster's size and lets a SpotHeader judge whether the described layout
 * fits that size. The header's verdict is the answer; no samples are decoded on the way. Apart
 * from that, the codec matches and supplies property names held as string resources.
 */
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"

#include <memory>
#include <string>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/spot/SpotHeader.h"
#include "codecs/geoimagery/spot/SpotProperties.h"
#include "codecs/geoimagery/spot/SpotReadFile.h"
#include "core/base/Exceptions.h"

namespace {

const Ivra::CodecTraits kSpotTraits{
    .extensions = {SpotResources::kExtensionBil, SpotResources::kExtensionBip, SpotResources::kExtensionBsq},
    .nameResource = SpotResources::kName,
    .descriptionResource = SpotResources::kDescription,
    .legalNoticeResource = SpotResources::kCopyright,
    .capabilities = 1,
    .codecCapabilities = Ivra::CodecTraits::bits({0}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
    .lateProbe = true,
    .multiFile = true};

// The extension is compared together with its dot, hence the length of four. Only A to Z are
// folded, so the result does not depend on the locale: ".HDR" and ".Hdr" both match.
bool isHeaderName(const std::u16string& path)
{
    const std::u16string ext = Ivra::splitFilePath(path).extension;
    if (ext.size() != 4)
        return false;
    const char16_t* hdr = u".hdr";
    for (std::size_t i = 0; i < 4; ++i) {
        char16_t c = ext[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != hdr[i])
            return false;
    }
    return true;
}

} // namespace

GeospotFormatCodec::GeospotFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,GeospotFormatCodec,IVRAVANTHEBUILD", kSpotTraits)
{
}

bool GeospotFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    if (!name)
        return false;
    // A text that fails to load is passed over, so the remaining names can still match.
    for (unsigned resource :
         {SpotResources::kCorrelationName, SpotResources::kLookupName, SpotResources::kPlanarName}) {
        Ivra::StringBuffer text;
        if (loadResource(resource, text) && Ivra::equalStringBuffersAnyNarrow(*name, text))
            return true;
    }
    return false;
}

bool GeospotFormatCodec::customPropertyName(std::int32_t index, Ivra::StringBuffer& out) const
{
    if (index == 0)
        return loadResource(SpotResources::kLookupName, out);
    if (index == 1)
        return loadResource(SpotResources::kPlanarName, out);
    return false;
}

bool GeospotFormatCodec::locateProduct(const SpotSideFileFinder& finder, const Ivra::FileSpecifier& named,
                                       Ivra::FileSpecifier& raster, Ivra::FileSpecifier& header)
{
    if (named.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    const std::u16string path = named.path().toUtf16();
    // A name that is not a header is taken as the raster whatever its extension; the presence of a
    // ".hdr" beside it decides.
    if (!isHeaderName(path)) {
        raster = named;
        return finder.find(named, u".hdr", header);
    }
    // A header names no file: its raster shares its name, with the layout as extension (or
    // ".flt", a float grid). Only those names are tried, so nothing outside the header's folder
    // is reached.
    header = named;
    std::string text;
    std::string layout;
    // An unreadable header, or one without LAYOUT, leaves the token empty and the search then
    // starts with "bil".
    if (readSpotTextFile(named, text))
        SpotHeader::findToken(text, "LAYOUT", layout);
    std::u16string first = u"bil";
    for (std::size_t i = 0; i < layout.size(); ++i)
        layout[i] = char(layout[i] >= 'A' && layout[i] <= 'Z' ? layout[i] - 'A' + 'a' : layout[i]);
    if (layout == "bip")
        first = u"bip";
    else if (layout == "bsq")
        first = u"bsq";
    const Ivra::PathParts parts = Ivra::splitFilePath(path);
    // The header's own layout goes first, so it wins when rasters of several layouts share the
    // name. For LAYOUT BSQ the order is bsq, bil, bip, bsq, flt; the repeated entry costs one more
    // lookup and changes nothing.
    for (const std::u16string& ext :
         {first, std::u16string(u"bil"), std::u16string(u"bip"), std::u16string(u"bsq"), std::u16string(u"flt")}) {
        std::u16string found;
        if (Ivra::SideFiles::findExisting(Ivra::makeCodecPath(u"", parts.folder, parts.name, u"." + ext), found)) {
            raster = Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(found), Ivra::FileSpecifier::kFilePath);
            return true;
        }
    }
    return false;
}

std::int32_t GeospotFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context)
{
    return identifyProduct(file, context, nullptr);
}

std::int32_t GeospotFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    return identifyProduct(probe.file(), context, &probe);
}

// The probe, when given, is of the named file: a raster that is that file is not opened again
// for its size.
std::int32_t GeospotFormatCodec::identifyProduct(const Ivra::FileSpecifier& file, CorrelationSearchContext* context,
                                                 const Ivra::FileProbe* probe)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().length() <= 1)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    const SpotSideFileFinder finder{this, context};
    Ivra::FileSpecifier raster, header;
    if (!locateProduct(finder, file, raster, header))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // An IVRAException raised while the raster is measured or the header parsed becomes a negative
    // answer and does not reach the caller.
    try {
        std::int64_t size = 0;
        // The probe's size belongs to the named file. When the caller named the header, the raster
        // is another file and has to be measured itself, or the layout would be checked against
        // the header's length.
        if (probe && probe->readable() && raster == file) {
            size = probe->status().size;
        } else {
            FormatStreamIo stream(raster);
            size = stream.seek(0, 1);
            stream.close();
        }
        if (size <= 0)
            return Ivra::IdentifyAnswer::kNotThisFormat;
        // The verdict goes out unconverted, so SpotHeader's verdict constants must keep the values
        // that callers of identify expect.
        return SpotHeader(finder, size, header, SpotHeader::isFloatGridFile(raster)).verdict();
    } catch (const Ivra::IVRAException&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}
