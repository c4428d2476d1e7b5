/*
 * Presents ASCII elevation grids to the codec framework as 32-bit cells. The codec classifies a
 * stream by its header alone; a frame then takes its size and value kind from a dataset. Row
 * iterators and the frame's property set are built from that same dataset, which the frame and the
 * iterators hold by reference, so it has to outlive them. One no-data bit pattern from the dataset
 * serves the row filler, the transparency key and the void-data value, which keeps the three in
 * agreement.
 */
#include "codecs/elevation/arcasciigrid/AAIGridFormatCodec.h"

#include <cstring>

#include "codecs/elevation/common/KeywordText.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "core/base/Exceptions.h"

namespace {

// Extensions asc and grd.
const Ivra::CodecTraits kAAIGridTraits{
    .extensions = {21100, 21101},
    .nameResource = 21102,
    .descriptionResource = 21103,
    .legalNoticeResource = 21110,
    .internalResources = true,
    .codecCapabilities = Ivra::CodecTraits::bits({2, 6}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindTransparency, Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindSampleFormat}),
    .creates = false};

} // namespace

AAIGridFormatCodec::AAIGridFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,AAIGridFormatCodec,IVRAVANTHEBUILD", kAAIGridTraits)
{
}

std::int32_t AAIGridFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    AAIGridLayout layout;
    // Only kNotGrid turns the stream away; any other layout result counts as readable.
    return readAAIGridLayout(stream, layout) == AAIGridLayout::kNotGrid ? Ivra::IdentifyAnswer::kNotThisFormat
                                                                        : Ivra::IdentifyAnswer::kReadable;
}

AAIGridReadFileFrame::AAIGridReadFileFrame(AAIGridDataset& dataset, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, 0), mDataset(dataset)
{
    // Cells take 32 bits for both value kinds, which agrees with the iterator's row size of
    // columns * 4 bytes.
    mDescription =
        Ivra::FrameDescription::of(dataset.rows(), dataset.columns(), 0, 3, 32, dataset.valueKind() == 1 ? 4 : 6);
    Ivra::SideFileSet::ImageGeometry g;
    // The side files get a geometry marked as having no scale; the grid's own cell size is
    // published by the correlation property.
    g.hasScale = false;
    readSideFiles(g);
}

Ivra::RowIteratorInterface* AAIGridReadFileFrame::createRowIterator() { return new AAIGridRowIterator(mDataset); }

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> AAIGridReadFileFrame::ownPropertySet()
{
    return std::make_unique<AAIGridPropertySetIterator>(mDataset);
}

AAIGridRowIterator::AAIGridRowIterator(AAIGridDataset& dataset)
    : RowIteratorBase(dataset.rows(), dataset.columns(), dataset.columns() * 4), mDataset(dataset)
{
}

// A failed row ends in one of two ways: a recorded bad value becomes an exception with that text
// as its message, and otherwise the whole row is overwritten with no-data and a warning is raised.
void AAIGridRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mDataset.readRow(sourceRow, out))
        return;
    if (!mDataset.badValue().empty())
        throw Ivra::FormatCodecException(mDataset.badValue().c_str(), 8);
    const std::uint32_t noData = mDataset.noDataPattern();
    // The pattern is copied as raw bits, so the same loop serves integer and float grids. Three
    // columns are written at bytes 0, 4 and 8.
    for (std::int32_t c = 0; c < mDataset.columns(); ++c)
        std::memcpy(out + std::size_t(c) * 4, &noData, 4);
    Ivra::reportCodecWarning("ASCII grid rows missing or damaged: filled with the no-data value");
}

AAIGridCorrelationProperty::AAIGridCorrelationProperty(const AAIGridDataset& dataset)
{
    loadNameAndDescription(21104, 21105);
    const AAIGridHeader& h = dataset.header();
    origin = Ivra::Point3d(h.lowerLeftX, h.lowerLeftY, 0.0);
    // The single cell size of the header is used for both axes, so cells are square.
    scale = Ivra::Vector2d(h.cellSize, h.cellSize);
    verticalUnits = 1;
}

AAIGridTransparencyProperty::AAIGridTransparencyProperty(const AAIGridDataset& dataset) : FormatCodecTransparency(3)
{
    loadNameAndDescription(21108, 21109);
    firstFlag = true;
    access = 1;
    // This is the same pattern decodeRow writes into missing rows, so those cells match the
    // transparency key too.
    const std::uint32_t key = dataset.noDataPattern();
    setKeyValues32(1, &key);
}

AAIGridSampleFormatProperty::AAIGridSampleFormatProperty(const AAIGridDataset& dataset)
    : FormatCodecSampleFormatProperty(dataset.valueKind() == 1 ? 1 : 2)
{
    loadNameAndDescription(21106, 21107);
    firstFlag = true;
    access = 1;
}

AAIGridVoidDataProperty::AAIGridVoidDataProperty(const AAIGridDataset& dataset)
{
    loadNameAndDescription(21111, 21112);
    firstFlag = true;
    secondFlag = false;
    if (dataset.valueKind() == 1) {
        setDataType(2);
        setValueU32(dataset.noDataPattern());
    } else {
        setDataType(3);
        float f = 0.0f;
        const std::uint32_t bits = dataset.noDataPattern();
        // The pattern already holds a float's bits and must be reinterpreted, not converted:
        // 0xC61C3C00 becomes -9999.0.
        std::memcpy(&f, &bits, 4);
        setValueFloat(f);
    }
}

AAIGridPropertySetIterator::AAIGridPropertySetIterator(const AAIGridDataset& dataset)
{
    // An invalid dataset leaves the set empty, since the properties below are built from its
    // header and no-data values.
    if (!dataset.valid())
        return;
    const AAIGridCorrelationProperty correlation(dataset);
    const AAIGridTransparencyProperty transparency(dataset);
    const AAIGridSampleFormatProperty sampleFormat(dataset);
    const AAIGridVoidDataProperty voidData(dataset);
    addProperty(&correlation);
    addProperty(&transparency);
    addProperty(&sampleFormat);
    addProperty(&voidData);
}
