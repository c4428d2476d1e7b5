/*
 * Presents an ArcInfo binary grid coverage as a readable image with one frame. Detection works on
 * paths and the files beside them, so a bare stream is refused. The read file, the frame and the
 * row iterator all work on one BAIGridDataset, whose data class fixes the pixel layout, the
 * transparency key and the no-data value together; a change to one of these switches has to be
 * matched in the others. Pixels flow from the dataset through the row iterator, while the metadata
 * is gathered once, when the property set iterator is constructed.
 */
#include "codecs/elevation/arcbinarygrid/BAIGridFormatCodec.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"

namespace {

constexpr unsigned kUnknownProjection = 22124;

// Extension adf.
const Ivra::CodecTraits kBAIGridTraits{
    .extensions = {22100},
    .nameResource = 22101,
    .descriptionResource = 22102,
    .legalNoticeResource = 22109,
    .internalResources = true,
    .codecCapabilities = Ivra::CodecTraits::bits({2, 6}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindTransparency, Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindSampleFormat}),
    .multiFile = true,
    .creates = false};

// The order must match the statistics array in BAIGridPropertySetIterator: minimum, maximum, mean,
// standard deviation. Each description is the resource one above its name, so 22110 is paired with
// 22111, and the values here step by two.
constexpr unsigned kStatisticNames[] = {22110, 22112, 22114, 22116};

} // namespace

BAIGridFormatCodec::BAIGridFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,BAIGridFormatCodec,IVRAVANTHEBUILD", kBAIGridTraits)
{
}

std::int32_t BAIGridFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    // Unsuitable paths are turned away before the coverage test goes looking for member files.
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return isBAIGridCoverage(file) ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

// baiGridFolder changes a path only when it names an .adf file. "dem/hdr.adf" becomes "dem" and
// goes on to identify, while a readable "dem/photo.tif" comes back unchanged and is rejected. A
// folder also comes back unchanged, so it is the readable() test that lets it through.
std::int32_t BAIGridFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    // A coverage is named by its folder or by one of its .adf members: another regular file is
    // not one, and its name is not taken for a folder.
    if (probe.readable() && baiGridFolder(probe.file().path().toUtf8()) == probe.file().path().toUtf8())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return identify(probe.file(), context);
}

std::int32_t BAIGridFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface&)
{
    return Ivra::IdentifyAnswer::kNotThisFormat;
}

// Compares against the same resources that name the statistic properties, so the two stay in step
// when a name changes.
bool BAIGridFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    for (unsigned resource : kStatisticNames)
        if (Ivra::ReadFrameBase::nameIsResource(name, resource))
            return true;
    return false;
}

std::int32_t BAIGridReadFile::fileCount() { return dataSet()->valid() ? dataSet()->componentFileCount() : 0; }

Ivra::FileSpecifier BAIGridReadFile::fileSpecifierAt(std::int32_t index)
{
    return dataSet()->valid() ? dataSet()->componentFile(index) : Ivra::FileSpecifier();
}

BAIGridReadFileFrame::BAIGridReadFileFrame(BAIGridDataset& dataset, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, 0), mDataset(dataset)
{
    const std::int32_t h = dataset.rows();
    const std::int32_t w = dataset.columns();
    // The sample layout must agree with the cell size readRow writes: 1 byte for class 1, 2 for
    // class 2, 4 for classes 3 and 4.
    switch (dataset.dataClass()) {
    case 1: // unsigned bytes
        // colourTable() is null when the colour count is zero, so a grid without colours takes the
        // plain 8-bit layout.
        if (dataset.colourTable()) {
            mDescription = Ivra::FrameDescription::of(h, w, 2, 1, 8, 3);
            mDescription.setPalette(dataset.colourCount(), dataset.colourTable());
        } else {
            mDescription = Ivra::FrameDescription::of(h, w, 3, 1, 8, 3);
        }
        break;
    case 2: mDescription = Ivra::FrameDescription::of(h, w, 0, 2, 16, 4); break;
    case 3: mDescription = Ivra::FrameDescription::of(h, w, 0, 3, 32, 4); break;
    // Float cells share the 32-bit size of class 3; only the last argument, 6 instead of 4, tells
    // the two apart.
    default: mDescription = Ivra::FrameDescription::of(h, w, 0, 3, 32, 6); break;
    }
    Ivra::SideFileSet::ImageGeometry g;
    g.hasScale = false;
    readSideFiles(g);
}

// Iterators borrow the dataset and share the single tile row it keeps decoded, so it must outlive
// them and they are not independent of each other.
Ivra::RowIteratorInterface* BAIGridReadFileFrame::createRowIterator() { return new BAIGridRowIterator(mDataset); }

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> BAIGridReadFileFrame::ownPropertySet()
{
    return std::make_unique<BAIGridPropertySetIterator>(mDataset);
}

BAIGridRowIterator::BAIGridRowIterator(BAIGridDataset& dataset)
    : RowIteratorBase(dataset.rows(), dataset.columns(), std::int32_t(dataset.rowBytes())), mDataset(dataset)
{
}

void BAIGridRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mDataset.readRow(sourceRow, out))
        return;
    // The row has already been filled with no-data where needed; what remains is to warn once per
    // tile row. With tiles 4 rows high, failures in rows 0 to 3 give one warning and row 4 gives
    // the next. Only the last reported tile row is remembered, so returning to an earlier damaged
    // one warns again.
    const std::int32_t tileRow = sourceRow / mDataset.tileHeight();
    if (tileRow == mReportedTileRow)
        return;
    mReportedTileRow = tileRow;
    Ivra::reportCodecWarning("Binary grid tiles missing or damaged: their cells are filled with the no-data value");
}

BAIGridCorrelationProperty::BAIGridCorrelationProperty(const BAIGridDataset& dataset)
{
    loadNameAndDescription(22103, 22104);
    if (!dataset.valid())
        return;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    dataset.bounds(minX, minY, maxX, maxY);
    // The origin is the lower-left corner of the bounds, not the top-left corner of the first row.
    origin = Ivra::Point3d(minX, minY, 0.0);
    scale = Ivra::Vector2d(dataset.cellWidth(), dataset.cellHeight());
    rasterType = 1;
    rasterSize = {dataset.columns(), dataset.rows()};
    // Without projection information the position and scale still stand, but no coordinate system
    // is reported.
    const BAIGridProjectionInfo* prj = dataset.projectionInfo();
    if (!prj)
        return;
    mHasCoordinateSystem = true;
    // The codes for NAD83 and NAD27 are swapped between prj.adf and the coordinate-system helpers:
    // 1 becomes 2 and 2 becomes 1. Codes 3 to 6 pass unchanged and anything else becomes 0.
    const int datum = prj->datum == 1 ? 2 : prj->datum == 2 ? 1 : prj->datum >= 3 && prj->datum <= 6 ? prj->datum : 0;
    // Only geographic, UTM and SPCS are kept. Albers, code 4, becomes 0 and so ends in the
    // unknown-projection branch.
    const int projection = prj->projection >= 1 && prj->projection <= 3 ? prj->projection : 0;
    if (projection == 1) {
        Ivra::describeCoordinateSystemKindGeneric(mCoordinateSystem, datum);
    } else if ((projection == 2 || projection == 3) && prj->zoneGiven) {
        Ivra::describeZonedCoordinateSystem(mCoordinateSystem, datum, projection, prj->zone);
    } else {
        // A projection not listed here, or a zoned one without its zone: projected coordinates
        // of an unknown projection, never latitude and longitude.
        Ivra::StringBuffer datumText, kind;
        // The datum is still named when its text is available; otherwise the unknown-projection
        // text stands alone.
        Ivra::LoadCodecResourceString(Ivra::coordinateSystemKindStringId(datum), datumText);
        Ivra::LoadCodecResourceString(kUnknownProjection, kind);
        if (datumText.isEmpty())
            mCoordinateSystem = kind;
        else
            Ivra::formatTwoPartMessage(datumText, kind, mCoordinateSystem);
    }
    units = prj->units == 1 ? Ivra::kUnitMetre : prj->units == 2 ? Ivra::kUnitDegree : Ivra::kUnitUnknown;
    verticalUnits = 0;
}

// The mode given to the base must match the setter used below: 1 for a palette table, 2 for an
// 8-bit table without palette, 3 for key values.
BAIGridTransparencyProperty::BAIGridTransparencyProperty(const BAIGridDataset& dataset)
    : FormatCodecTransparency(dataset.dataClass() == 1 ? (dataset.colourTable() ? 1 : 2) : 3)
{
    loadNameAndDescription(22107, 22108);
    firstFlag = true;
    access = 1;
    if (!dataset.valid())
        return;
    switch (dataset.dataClass()) {
    case 1: {
        // No-data cells are 255: that entry alone is transparent.
        unsigned char table[256];
        std::memset(table, 255, sizeof table);
        table[255] = 0;
        if (dataset.colourTable())
            setAlphaTableMode1(table);
        else
            setAlphaTableMode2(table);
        break;
    }
    case 2: {
        // This is the bit pattern of -32768 in a signed 16-bit cell.
        const std::uint16_t key = 0x8000;
        setKeyValues16(1, &key);
        break;
    }
    case 3: {
        const std::int32_t key = BAIGridDataset::kNoDataCell;
        setKeyValues32(1, &key);
        break;
    }
    default: {
        const float f = -FLT_MAX;
        std::uint32_t key = 0;
        // The key is the float's bit pattern, 0xFF7FFFFF, so the bytes are copied; a numeric
        // conversion would give a different key.
        std::memcpy(&key, &f, 4);
        setKeyValues32(1, &key);
        break;
    }
    }
}

// Class 1 sets no value here; 8-bit grids mark no-data through entry 255 of the transparency table
// instead.
BAIGridVoidDataProperty::BAIGridVoidDataProperty(const BAIGridDataset& dataset)
{
    loadNameAndDescription(22118, 22119);
    firstFlag = true;
    secondFlag = false;
    if (!dataset.valid())
        return;
    switch (dataset.dataClass()) {
    case 2:
        setDataType(1);
        setValueU16(0x8000);
        break;
    case 3:
        setDataType(2);
        // The cast keeps the bits: -2147483647 becomes 0x80000001.
        setValueU32(std::uint32_t(BAIGridDataset::kNoDataCell));
        break;
    case 4:
        setDataType(3);
        setValueFloat(-FLT_MAX);
        break;
    default: break;
    }
}

// The choice follows the cell type, not the data class, so integer grids of every width report 1
// and float grids 2.
BAIGridSampleFormatProperty::BAIGridSampleFormatProperty(const BAIGridDataset& dataset)
    : FormatCodecSampleFormatProperty(dataset.floatCells() ? 2 : 1)
{
    loadNameAndDescription(22105, 22106);
    firstFlag = true;
    access = 1;
}

BAIGridStatisticProperty::BAIGridStatisticProperty(double value, unsigned nameResource, unsigned descriptionResource)
    : FormatCodecDoubleProperty(value, value, value)
{
    loadNameAndDescription(nameResource, descriptionResource);
    firstFlag = true;
    access = 1;
    scope = 1;
    setValue(value);
}

BAIGridBooleanProperty::BAIGridBooleanProperty(bool value, unsigned nameResource, unsigned descriptionResource)
    : FormatCodecBooleanProperty(value)
{
    loadNameAndDescription(nameResource, descriptionResource);
    firstFlag = false;
    secondFlag = false;
    access = 1;
    scope = 1;
    setValue(value);
}

BAIGridInclusivePropertySet::BAIGridInclusivePropertySet(unsigned nameResource, unsigned descriptionResource)
{
    loadNameAndDescription(nameResource, descriptionResource);
    firstFlag = false;
    secondFlag = false;
    access = 1;
    scope = 1;
}

// Name and description arrive as text because they come from the coverage's data, not from string
// resources.
BAIGridStringProperty::BAIGridStringProperty(const Ivra::StringBuffer& value, const Ivra::StringBuffer& nameText,
                                             const Ivra::StringBuffer& descriptionText)
    : FormatCodecStringProperty(value, value.length())
{
    name = nameText;
    description = descriptionText;
    firstFlag = false;
    secondFlag = false;
    access = 1;
    scope = 1;
}

BAIGridPropertySetIterator::BAIGridPropertySetIterator(const BAIGridDataset& dataset)
{
    if (!dataset.valid())
        return;
    const BAIGridCorrelationProperty correlation(dataset);
    addProperty(&correlation);
    const BAIGridTransparencyProperty transparency(dataset);
    addProperty(&transparency);
    if (dataset.dataClass() != 1) {
        const BAIGridVoidDataProperty voidData(dataset);
        addProperty(&voidData);
    }
    const BAIGridSampleFormatProperty sampleFormat(dataset);
    addProperty(&sampleFormat);
    const double statistics[] = {dataset.minimum(), dataset.maximum(), dataset.mean(), dataset.standardDeviation()};
    for (int i = 0; i < 4; ++i) {
        const BAIGridStatisticProperty p(statistics[i], kStatisticNames[i], kStatisticNames[i] + 1);
        addProperty(&p);
    }
    // The value descriptions depend on the colour map as well: when it was not read, neither the
    // flag nor any description is added.
    if (!dataset.colourMapRead())
        return;
    const BAIGridBooleanProperty flag(true, 22120, 22121);
    addProperty(&flag);
    if (dataset.valueDescriptions().empty())
        return;
    // The set is filled before it is added, so that it already holds every description at that
    // point.
    BAIGridInclusivePropertySet descriptions(22122, 22123);
    for (const auto& [code, text] : dataset.valueDescriptions()) {
        // The value code serves as both name and description, and the text it stands for is the
        // property's value.
        const Ivra::StringBuffer codeText = Ivra::StringBuffer::fromUtf8(code);
        const BAIGridStringProperty p(Ivra::StringBuffer::fromUtf8(text), codeText, codeText);
        descriptions.addProperty(&p);
    }
    addProperty(&descriptions);
}
