#include "codecs/common/psd/PsdReadFile.h"

#include <cstring>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/models/DataModel.h"

namespace {

constexpr std::int16_t kTransparency = -1;

std::int32_t channelWithId(const PsdLayerRecord& layer, std::int16_t id)
{
    for (std::size_t i = 0; i < layer.channels.size(); ++i)
        if (layer.channels[i].id == id)
            return std::int32_t(i);
    return -1;
}

} // namespace

PsdReadFile::PsdReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles)), mStream(std::make_unique<InternalFormatStreamIo>(file))
{
    if (mDocument.parse(*mStream) != PsdDocument::kOk)
        Ivra::CodecErrors::corrupt();
    setFrameCount(mDocument.layerCount() + 1);
}

PsdReadFile::~PsdReadFile() = default;

Ivra::ReadImageFileFrameInterface* PsdReadFile::makeFrame(std::int32_t index)
{
    return new PsdReadFileFrame(mDocument, index, sideFiles());
}

PsdFrameModel PsdFrameModel::of(const PsdHeader& h)
{
    PsdFrameModel m;
    const bool sixteen = h.depth == 16;
    if (h.depth != 8 && !sixteen)
        return m;
    if (h.colorMode == 1 && h.channelCount >= 1 && h.channelCount <= 2) {
        m.modelKind = std::int32_t(sixteen ? Ivra::ModelKind::kGray16i : Ivra::ModelKind::kGray);
        m.dataType = std::int32_t(sixteen ? Ivra::DataType::k16Bit : Ivra::DataType::k8Bit);
        m.bitsPerPixel = sixteen ? 16 : 8;
    } else if (h.colorMode == 3 && h.channelCount >= 3 && h.channelCount <= 4) {
        m.modelKind = std::int32_t(sixteen ? Ivra::ModelKind::kRgb16i : Ivra::ModelKind::kRgb);
        m.dataType = std::int32_t(sixteen ? Ivra::DataType::k64Bit : Ivra::DataType::k32Bit);
        m.bitsPerPixel = sixteen ? 64 : 32;
        m.color = true;
    }
    return m;
}

PsdReadFileFrame::PsdReadFileFrame(const PsdDocument& document, std::int32_t index,
                                   CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index), mDocument(document), mLayer(index - 1),
      mModel(PsdFrameModel::of(document.header()))
{
    Ivra::FrameDescription& d = mDescription;
    if (const PsdLayerRecord* layer = document.layer(mLayer)) {
        d.height = layer->height;
        d.width = layer->width;
    } else {
        d.height = std::int32_t(document.header().height);
        d.width = std::int32_t(document.header().width);
    }
    d.modelKind = mModel.modelKind;
    d.dataType = mModel.dataType;
    d.bitsPerPixel = mModel.bitsPerPixel;
    d.colorSpaceCode = 3;
    d.layoutCode = 0;

    Ivra::SideFileSet::ImageGeometry g;
    const float h = document.horizontalResolution();
    const float v = document.verticalResolution();
    if (h > 0.0f) {
        g.scale = Ivra::Vector2d(1.0 / h, 1.0 / (v > 0.0f ? v : h));
        g.units = 4;
    }
    readSideFiles(g);
}

Ivra::RowIteratorInterface* PsdReadFileFrame::createRowIterator()
{
    if (mModel.modelKind == 0 || mDescription.height < 1 || mDescription.width < 1)
        return nullptr;
    return new PsdRowIterator(mDocument, mLayer, mDescription.height, mDescription.width, mModel.color);
}

PsdRowIterator::PsdRowIterator(const PsdDocument& document, std::int32_t layer, std::int32_t rows,
                               std::int32_t columns, bool color)
    : RowIteratorBase(rows, columns,
                      std::int32_t(std::int64_t(columns) * document.sampleBytes() * (color ? 4 : 1))),
      mDocument(document), mLayer(layer), mColumns(columns), mRows(rows), mSampleBytes(document.sampleBytes()),
      mPixelBytes(document.sampleBytes() * (color ? 4 : 1))
{
}

void PsdRowIterator::onBegin()
{
    if (!mPixels.empty())
        return; // decoded by an earlier pass
    if (mLayer < 0)
        decodeMerged();
    else
        decodeLayer();
}

void PsdRowIterator::decodeMerged()
{
    const std::int64_t plane = Ivra::checkedProduct(mColumns * mRows, mSampleBytes);
    const std::int64_t planes = Ivra::checkedProduct(plane, 4);
    if (!Ivra::withinAllocationCap(planes))
        fail();
    std::vector<unsigned char> block(static_cast<std::size_t>(planes));
    if (!mDocument.decodeMergedPlanes(block.data(), planes))
        fail();
    if (mPixelBytes == mSampleBytes) {
        block.resize(std::size_t(plane));
        mPixels = std::move(block);
        return;
    }
    mPixels.resize(std::size_t(planes));
    const std::int64_t pixels = mColumns * mRows;
    const std::size_t s = std::size_t(mSampleBytes);
    for (std::int64_t k = 0; k < pixels; ++k)
        for (int c = 0; c < 4; ++c)
            std::memcpy(&mPixels[std::size_t(k * mPixelBytes) + c * s], &block[std::size_t(c * plane + k * mSampleBytes)], s);
}

void PsdRowIterator::decodeLayer()
{
    const PsdLayerRecord* layer = mDocument.layer(mLayer);
    if (!layer)
        fail();
    const std::int64_t plane = Ivra::checkedProduct(mColumns * mRows, mSampleBytes);
    const std::int64_t total = Ivra::checkedProduct(plane, mPixelBytes / mSampleBytes);
    if (!Ivra::withinAllocationCap(total) || !Ivra::withinAllocationCap(plane))
        fail();
    // Channels by id: 0, 1, 2 the colours (0 the gray level), -1 transparency; user masks and
    // extra channels are not shown.
    const int colours = mPixelBytes / mSampleBytes == 4 ? 3 : 1;
    std::vector<unsigned char> planeBuffer(static_cast<std::size_t>(plane));
    if (colours == 1) {
        mPixels.resize(std::size_t(plane));
        if (!mDocument.decodeLayerChannel(mLayer, channelWithId(*layer, 0), mPixels.data(), plane))
            fail();
        return;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(total));
    const std::int64_t count = mColumns * mRows;
    const std::size_t s = std::size_t(mSampleBytes);
    for (int c = 0; c < 4; ++c) {
        const std::int32_t index = channelWithId(*layer, c < 3 ? std::int16_t(c) : kTransparency);
        if (index < 0 && c == 3) {
            std::memset(planeBuffer.data(), 0xFF, planeBuffer.size()); // no transparency: opaque
        } else if (!mDocument.decodeLayerChannel(mLayer, index, planeBuffer.data(), plane)) {
            fail();
        }
        for (std::int64_t k = 0; k < count; ++k)
            std::memcpy(&pixels[std::size_t(k * mPixelBytes) + c * s], &planeBuffer[std::size_t(k * mSampleBytes)], s);
    }
    mPixels = std::move(pixels);
}

void PsdRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    const unsigned char* row = mPixels.data() + std::size_t(std::int64_t(sourceRow) * mColumns * mPixelBytes);
    const std::size_t p = std::size_t(mPixelBytes);
    if (!subSampled()) {
        std::memcpy(out, row + std::size_t(startColumn()) * p, std::size_t(regionColumns()) * p);
        return;
    }
    for (std::int32_t x = 0; x < width(); ++x)
        std::memcpy(out + std::size_t(x) * p, row + std::size_t(sourceColumn(x)) * p, p);
}
