#include "codecs/tables/BuiltInCodecTables.h"

#include <array>


#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/gif/GifFormatCodec.h"
#include "codecs/common/exr/ExrFormatCodec.h"
#include "codecs/common/flic/FlicFormatCodec.h"
#include "codecs/common/hdr/HdrFormatCodec.h"
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/pcx/PcxFormatCodec.h"
#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/common/targa/TargaFormatCodec.h"
#include "codecs/common/pict/PictFormatCodec.h"
#include "codecs/document/ig4/Ig4FormatCodec.h"
#include "codecs/document/rlc/RlcFormatCodec.h"
#include "codecs/common/psd/PsdFormatCodec.h"
#include "codecs/elevation/arcasciigrid/AAIGridFormatCodec.h"
#include "codecs/elevation/arcbinarygrid/BAIGridFormatCodec.h"
#include "codecs/elevation/doq/DoqFormatCodec.h"
#include "codecs/elevation/ecw/EcwFormatCodec.h"
#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/elevation/dem/DemFormatCodec.h"
#include "codecs/elevation/dted/DtedFormatCodec.h"
#include "codecs/geoimagery/nitf/NITFFormatCodec.h"
#include "codecs/elevation/mrsid/MrSidFormatCodec.h"
#include "codecs/document/cals/CalsFormatCodec.h"
#include "codecs/geoimagery/fast/FASTFormatCodec.h"
#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/geotiff/GeoTIFFUtils.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/tables/CodecTable.h"
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"

using Ivra::CodecTable;

namespace {

// The built-in LZW support level: LZW is read and written.
constexpr std::int32_t kLzwSupportLevel = 2;

Ivra::ImageFormatCodec* makeTiffCodec() noexcept
{
    try {
        return new TiffFormatCodec(kLzwSupportLevel);
    } catch (...) {
        return nullptr;
    }
}

// libgeotiff's coordinate-system caches are dropped before the codec goes.
void releaseTiffCodec(Ivra::ImageFormatCodec*) { Ivra::releaseGeoTiffTables(); }

// Table 1, in lookup order: BMP (3), TIFF (2, with lzwSupportLevel), CALS (4), SPOT (5),
// IG4 (6), PICT (7), RLC (8), Targa (9), PNG (1), JPEG/JFIF (0), PCX (10), FLIC (11) and, when
// lzwSupportLevel is not 0, GIF (12). A codec joins the table by adding its entry here, in its
// place: {id, &CodecTable::make<Codec>, beforeRelease or nullptr}.
const CodecTable::Definition kTable1[] = {
    {3, &CodecTable::make<BmpFormatCodec>, nullptr},
    {2, &makeTiffCodec, &releaseTiffCodec},
    {4, &CodecTable::make<CalsFormatCodec>, nullptr},
    {5, &CodecTable::make<GeospotFormatCodec>, nullptr},
    {6, &CodecTable::make<Ig4FormatCodec>, nullptr},
    {7, &CodecTable::make<PictFormatCodec>, nullptr},
    {8, &CodecTable::make<RlcFormatCodec>, nullptr},
    {9, &CodecTable::make<TargaFormatCodec>, nullptr},
    {1, &CodecTable::make<PngFormatCodec>, nullptr},
    {0, &CodecTable::make<JfifFormatCodec>, nullptr},
    {10, &CodecTable::make<PcxFormatCodec>, nullptr},
    {11, &CodecTable::make<FlicFormatCodec>, nullptr},
    {12, &CodecTable::make<GifFormatCodec>, nullptr}, // lzwSupportLevel is the built-in 2
};

// Table 2, in lookup order: ECW (3), MrSID (0), DOQ (1), DEM (2), JPEG 2000 (4), DTED (5),
// ArcInfo ASCII grid (6), ArcInfo binary grid (7), QBTiff (8), NITF (9), FAST (10), EXR (11),
// PSD (12), DDS (13), HDR (14).
const CodecTable::Definition kTable2[] = {
    {3, &CodecTable::make<EcwFormatCodec>, nullptr},
    {0, &CodecTable::make<MrSidFormatCodec>, nullptr},
    {1, &CodecTable::make<DoqFormatCodec>, nullptr},
    {2, &CodecTable::make<DemFormatCodec>, nullptr},
    {4, &CodecTable::make<Jpeg2000FormatCodec>, nullptr},
    {5, &CodecTable::make<DtedFormatCodec>, nullptr},
    {6, &CodecTable::make<AAIGridFormatCodec>, nullptr},
    {7, &CodecTable::make<BAIGridFormatCodec>, nullptr},
    {8, &CodecTable::make<QBTiffFormatCodec>, nullptr},
    {9, &CodecTable::make<NITFFormatCodec>, nullptr},
    {10, &CodecTable::make<FASTFormatCodec>, nullptr},
    {11, &CodecTable::make<EXRFormatCodec>, nullptr},
    {12, &CodecTable::make<PsdFormatCodec>, nullptr},
    {13, &CodecTable::make<DDSFormatCodec>, nullptr},
    {14, &CodecTable::make<HDRFormatCodec>, nullptr},
};

CodecTable& table1()
{
    static CodecTable table{kTable1};
    return table;
}

CodecTable& table2()
{
    static CodecTable table{kTable2};
    return table;
}

} // namespace

std::int32_t FormatCodecTable::count() { return table1().count(); }
Ivra::ImageFormatCodec* FormatCodecTable::codecAt(std::int32_t index) { return table1().codecAt(index); }
void FormatCodecTable::release(std::int32_t index) { table1().release(index); }
void FormatCodecTable::setStringProvider(Ivra::PropertyStringProviderInterface* provider)
{
    Ivra::setCodecStringProvider(provider);
}

std::int32_t InternalFormatCodecTable::count() { return table2().count(); }
Ivra::ImageFormatCodec* InternalFormatCodecTable::get(std::int32_t index) { return table2().codecAt(index); }
void InternalFormatCodecTable::release(std::int32_t index) { table2().release(index); }
void InternalFormatCodecTable::setStringProvider(Ivra::PropertyStringProviderInterface* provider)
{
    Ivra::setInternalCodecStringProvider(provider);
}
