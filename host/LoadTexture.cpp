#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FlippedRowProvider.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbPaletteModel.h"
#include "filters/ScaleFactory.h"
#include "filters/XResampler.h"
#include "host/DisplayPipe.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"
#include "host/StaticBuffer.h"

namespace Pelk::Devices {

namespace {

constexpr std::int32_t kMitchell = 6;

// 16-bit integer RGB pixels without alpha made opaque for the host's conversions (the pipe has
// put them in the host format's channel order).
void makeRgb16iOpaque(unsigned char* block, std::uint64_t bytes, const Ivra::DataModel& model)
{
    if (model.bitsPerPixel() > 48)
        return;
    for (std::uint64_t i = 0; i + 8 <= bytes; i += 8)
        block[i + 6] = block[i + 7] = 0xFF;
}

// Host formats of 8-bit (or narrower) samples.
bool isEightBitFormat(_EFormat format)
{
    switch (format) {
    case FormatL8:
    case FormatOneChannel8A:
    case FormatOneChannel8B:
    case FormatR8G8B8A8:
    case FormatB8G8R8A8:
    case FormatB8G8R8X8:
    case FormatR8G8B8X8:
    case FormatB5G5R5A1:
    case FormatR5G6B5: return true;
    default: return false;
    }
}

// Half or float RGB rows for a half or float gray host format: the gray model takes RGB of its
// own sample, so rows of the other sample are widened or narrowed first.
bool isFloatRgbToFloatGray(const Ivra::DataModel* source, const Ivra::DataModel* target)
{
    if (source == nullptr || target == nullptr || Ivra::colorModelOf(source) == nullptr)
        return false;
    const std::uint32_t from = source->modelKind(), to = target->modelKind();
    return (from == Ivra::ModelKind::kRgb16f || from == Ivra::ModelKind::kRgb32f) &&
           (to == Ivra::ModelKind::kGray16f || to == Ivra::ModelKind::kGray32f);
}

// The host formats a frame of one half or float channel loads as (null for other frames).
const char16_t* formatsOfOneChannel(const Ivra::DataModel* source)
{
    if (source == nullptr)
        return nullptr;
    switch (source->modelKind()) {
    case Ivra::ModelKind::kGray16f:
        return u"a frame of one half-float channel loads as R16F, R16G16B16A16F, L8, OneChannel8A or OneChannel8B";
    case Ivra::ModelKind::kGray32f:
        return u"a frame of one float channel loads as R32F, R32G32B32A32F, L8, OneChannel8A or OneChannel8B";
    default: return nullptr;
    }
}

Ivra::RowProviderInterface* floatRgbToFloatGray(Ivra::ColorModelInterface* source, Ivra::DataModel& target,
                                                Ivra::RowProviderInterface* input)
{
    Ivra::RowProviderInterface* rows = input;
    if ((Ivra::dataModelOf(source)->modelKind() == Ivra::ModelKind::kRgb16f) !=
        (target.modelKind() == Ivra::ModelKind::kGray16f)) {
        std::unique_ptr<Ivra::DataModel> rgb;
        if (target.modelKind() == Ivra::ModelKind::kGray16f)
            rgb = std::make_unique<Ivra::RgbModel16f>(1, 1);
        else
            rgb = std::make_unique<Ivra::RgbModel32f>(1, 1);
        rows = source->createConverterTo(Ivra::colorModelOf(rgb.get()), rows);
    }
    Ivra::ColorModelInterface* rowModel = Ivra::colorModelOf(rows->getDataModel());
    return Ivra::colorModelOf(&target)->createConverterFrom(rowModel, rows);
}

// A block of the host allocator; freed unless released.
struct HostBlock {
    unsigned char* data = nullptr;
    ~HostBlock() { Objects::PelkDelete(data); }
    unsigned char* release()
    {
        unsigned char* d = data;
        data = nullptr;
        return d;
    }
};

struct DescDeleter {
    void operator()(ImageDesc* d) const { d->Delete(); }
};

// The step of a load a call belongs to: frame selection and the reading of the stored rows
// report two kinds of failure in their own words.
enum class LoadStep { kSelectFrame, kStoredRows, kLoad };

// Runs call and answers its result; an exception from it is reported in the host's words for
// its kind and step (with the library's message as detail where there is one) and answered
// with no result.
template <class Call> auto guarded(LoadStep step, Call&& call) -> std::optional<std::invoke_result_t<Call&>>
{
    try {
        return call();
    } catch (const Ivra::FileDescriptorException& e) {
        if (step == LoadStep::kSelectFrame)
            warn(u"Unsupported format encoding");
        else
            warn(u"unknown error", e);
    } catch (const Ivra::ImageConstructionException& e) {
        if (step == LoadStep::kStoredRows)
            warn(u"fail to construct the image object");
        else
            warn(u"unknown error", e);
    } catch (const Ivra::FormatCodecException& e) {
        warn(u"Unsupported format encoding", e);
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
    }
    return std::nullopt;
}

// A horizontal pass straight over 24-bit RGB rows reads them as stored, three bytes a pixel,
// and lays its output out in the order of an 8-bit RGB host format, so that neither the row
// iterator nor the display pipe moves the bytes again.
Ivra::RgbPassOptions firstPassFor(_EFormat format)
{
    Ivra::RgbPassOptions pass;
    pass.packedInput = true;
    const std::unique_ptr<Ivra::DataModel> wanted(IvraImageHandler::FormatToDataModel(format));
    if (wanted == nullptr)
        return pass;
    const Ivra::DataModel& model = *wanted;
    if (typeid(model) == typeid(Ivra::RgbModel))
        pass.outputOrder = model.channelOrder();
    return pass;
}

// How the decode of a texture's rows ended.
enum class DecodeEnd {
    kDone,
    kFailed, // reported; the descriptor stays open
    kNotSupported, // reported; the descriptor is dropped once the rows that read it are gone
};

DecodeEnd notSupported()
{
    warn(u"Currently not supported");
    return DecodeEnd::kNotSupported;
}

// The rows as they reach the display pipe.
struct HostRows {
    Ivra::DataModel* model = nullptr; // owned by the chain
    _EFormat format = FormatNone; // the host format of that model
    bool converted = false; // by the library, to the host format's model
};

} // namespace

// One texture load over the handler's open-file cache: open the frame, fit the texture to it,
// pass compressed blocks through or decode the rows, and report.
class IvraImageHandler::TextureLoad {
public:
    TextureLoad(IvraImageHandler& handler, ImageDescription& description, _EFormat format)
        : mHandler(handler), mDescription(description), mFormat(format)
    {
    }

    Objects::IMemoryWrapper<void>* run(const Objects::KString& path, int width, int height, int frame);

private:
    bool openFrame(const Objects::KString& path, int frame);
    void fitExtent(const ImageDesc& desc, int width, int height);
    bool passBlocksThrough();
    DecodeEnd decode();
    Ivra::RowProviderInterface* storedRows(int faces, const Ivra::RgbPassOptions& firstPass,
                                           std::unique_ptr<Ivra::Image>& image);
    bool toHostModel(std::unique_ptr<Ivra::RowProviderInterface>& chain, Ivra::DataModel* target, HostRows& rows);
    bool readRows(DisplayPipe& pipe);
    void allocateBlock(const std::vector<unsigned char>& firstRow);
    bool convertBlock(const HostRows& rows, int faces);
    void describeTexture();

    IvraImageHandler& mHandler;
    ImageDescription& mDescription;
    const _EFormat mFormat;
    int mWidth = 0;
    int mHeight = 0;
    _ETextureType mType = TextureType2D;
    HostBlock mBlock;
    std::int64_t mRowBytes = 0;
    std::int64_t mTotal = 0; // bytes of the rows read
    std::int64_t mPitch = 0;
    std::int64_t mSize = 0;
};

bool IvraImageHandler::HasTransparentChannel() const
{
    const Ivra::DataModel* model = mDescriptor != nullptr ? mDescriptor->dataModel() : nullptr;
    if (model == nullptr)
        return false;
    switch (model->modelKind()) {
    case Ivra::ModelKind::kRgb: return model->bitsPerPixel() == 32;
    case Ivra::ModelKind::kPalette: {
        if (model->bitsPerPixel() == 32)
            return true;
        // A palette whose entries carry alpha (a transparent index).
        const auto* palette = dynamic_cast<const Ivra::RgbPaletteModel*>(model);
        if (palette == nullptr)
            return false;
        for (int i = 0; i < palette->entryCount() && i < 256; ++i)
            if ((palette->entry(static_cast<std::uint8_t>(i)) >> 24) != 0xFF)
                return true;
        return false;
    }
    case Ivra::ModelKind::kRgb5b: return model->layoutCode() == 1;
    case Ivra::ModelKind::kRgb16i:
    case Ivra::ModelKind::kRgb16f:
    case Ivra::ModelKind::kRgb32f: return true;
    default: return false;
    }
}

bool IvraImageHandler::CanConvertedByIvra(Ivra::ColorModelInterface* source, Ivra::ColorModelInterface* target)
{
    if (source != nullptr && target != nullptr)
        return source->canConvertTo(target);
    warn(u"Currently not supported");
    return false;
}

Objects::IMemoryWrapper<void>* IvraImageHandler::LoadTexture(ImageDescription& description,
                                                             const Objects::KString& path, int width, int height, int,
                                                             _EFormat format, int frame)
{
    // The library's warnings come out after the load's own reports, whether it succeeded or not.
    const LibraryWarningReport warnings;
    const std::optional<Objects::IMemoryWrapper<void>*> texture = guarded(
        LoadStep::kLoad, [&] { return TextureLoad(*this, description, format).run(path, width, height, frame); });
    if (texture)
        return *texture;
    mDescriptor.reset();
    return nullptr;
}

Objects::IMemoryWrapper<void>* IvraImageHandler::TextureLoad::run(const Objects::KString& path, int width, int height,
                                                                  int frame)
{
    if (!openFrame(path, frame))
        return nullptr;
    // The descriptor stays open after the description: the rows are read from it right after.
    std::unique_ptr<ImageDesc, DescDeleter> desc(mHandler.GetImageDesc(path));
    if (desc == nullptr)
        return nullptr;
    fitExtent(*desc, width, height);
    if (!passBlocksThrough()) {
        const DecodeEnd end = decode();
        if (end == DecodeEnd::kNotSupported)
            mHandler.mDescriptor.reset();
        if (end != DecodeEnd::kDone)
            return nullptr;
    }
    describeTexture();
    mHandler.mDescriptor.reset();
    return new Objects::MemoryArrayWrapper<void, unsigned char>(mBlock.release());
}

bool IvraImageHandler::TextureLoad::openFrame(const Objects::KString& path, int frame)
{
    if (!mHandler.OpenFileSpecifier(path)) {
        warn(u"format is not supported");
        return false;
    }
    const std::optional<bool> selected =
        guarded(LoadStep::kSelectFrame, [&] { return mHandler.mDescriptor->selectFrame(frame); });
    // A frame that does not exist is not quietly replaced by frame 0.
    if (selected && !*selected)
        warn(u"Unsupported format encoding");
    return selected.value_or(false);
}

// The size asked for, at least 1 and at most the frame's; a single row makes a 1-D texture.
void IvraImageHandler::TextureLoad::fitExtent(const ImageDesc& desc, int width, int height)
{
    int w = width;
    int h = height;
    if (w < 1)
        w = 1;
    if (desc.width <= w)
        w = desc.width;
    if (h < 1)
        h = 1;
    if (desc.height <= h)
        h = desc.height;
    mWidth = w;
    mHeight = h;
    mType = h == 1 ? TextureType1D : TextureType2D;
}

// The codec's compressed blocks, taken as stored when they are the texture asked for. The
// texture type is the stored one either way.
bool IvraImageHandler::TextureLoad::passBlocksThrough()
{
    if (!mHandler.passesBlocksThrough())
        return false;
    ImageDescription local;
    local.textureType = TextureType2D;
    std::int64_t bytes = 0;
    mBlock.data = mHandler.ReadCompressedDDS(local, bytes);
    mType = local.textureType;
    if (local.width == mWidth && local.height == mHeight && local.format == mFormat && mBlock.data != nullptr)
        return true;
    Objects::PelkDelete(mBlock.release());
    return false;
}

// The frame's rows through the scale chain and the display pipe into the block, then the host's
// block conversion where the library did not convert them.
DecodeEnd IvraImageHandler::TextureLoad::decode()
{
    if (mType == TextureTypeCube)
        mHeight = mWidth;
    const int faces = mType == TextureTypeCube ? 6 : 1;
    const Ivra::RgbPassOptions firstPass = firstPassFor(mFormat);
    // What the stored rows read from when they come through an image: it goes after the chain
    // over them.
    std::unique_ptr<Ivra::Image> image;
    const std::optional<Ivra::RowProviderInterface*> rows =
        guarded(LoadStep::kStoredRows, [&] { return storedRows(faces, firstPass, image); });
    if (!rows)
        return DecodeEnd::kFailed;
    if (*rows == nullptr)
        return notSupported();
    Ivra::RowProviderInterface* scaled = Ivra::createScaleFilter(*rows, Ivra::Size(mWidth, faces * mHeight), kMitchell,
                                                                 true, false, false, nullptr, firstPass);
    if (scaled == nullptr) {
        delete *rows;
        return notSupported();
    }
    std::unique_ptr<Ivra::RowProviderInterface> chain(scaled);
    // The host format's model outlives the converters made to it.
    std::unique_ptr<Ivra::DataModel> target(FormatToDataModel(mFormat));
    HostRows host;
    if (!toHostModel(chain, target.get(), host))
        return DecodeEnd::kNotSupported;
    DisplayPipe pipe(chain.release(), mFormat);
    if (!pipe.connected() || !readRows(pipe))
        return notSupported();
    mDescription.hasAlpha = mHandler.HasTransparentChannel();
    mDescription.fullyTransparent = pipe.fullyTransparent();
    mDescription.partlyTransparent = pipe.partlyTransparent();
    mPitch = mRowBytes;
    if (!host.converted && !convertBlock(host, faces))
        return DecodeEnd::kNotSupported;
    mSize = mPitch * mHeight;
    return DecodeEnd::kDone;
}

// The scale chain reads rows top to bottom whatever the reduction. Rows that are only mirrored
// come in bands, re-read from the file or from a temporary copy of its stored rows. Other frames
// are scaled as stored (to the texture's size turned back when they are stored turned), and only
// that result is turned or mirrored, in a tiled image of the texture's size.
Ivra::RowProviderInterface* IvraImageHandler::TextureLoad::storedRows(int faces, const Ivra::RgbPassOptions& firstPass,
                                                                      std::unique_ptr<Ivra::Image>& image)
{
    Ivra::FileReadDescriptor& descriptor = *mHandler.mDescriptor;
    const std::int32_t orientation = descriptor.orientation();
    if (orientation == 0)
        return descriptor.createRowProvider();
    if (auto flipped = Ivra::FlippedRowProvider::create(descriptor, orientation))
        return flipped.release();
    if (faces != 1) {
        image = std::make_unique<Ivra::Image>(descriptor, 5);
        return (*image)->read((*image)->size(), Ivra::Offset(0, 0));
    }
    Ivra::RowProviderInterface* stored = descriptor.createRowProvider();
    if (stored == nullptr)
        return nullptr;
    const bool turned = orientation >= Ivra::Orientation::kLeftRightDown;
    Ivra::RowProviderInterface* scaled =
        Ivra::createScaleFilter(stored, turned ? Ivra::Size(mHeight, mWidth) : Ivra::Size(mWidth, mHeight), kMitchell,
                                true, false, false, nullptr, firstPass);
    if (scaled == nullptr) {
        delete stored;
        return nullptr;
    }
    image = std::make_unique<Ivra::Image>(scaled, orientation, 5);
    return (*image)->read((*image)->size(), Ivra::Offset(0, 0));
}

// Converts the chain to the host format's model where the library can: straight, through 8-bit
// rows for 16-bit integer ones, or through the other float RGB for float gray. Rows it leaves
// are converted by the host once in the block. False after the report for rows without a colour
// model or without a way to the host format.
bool IvraImageHandler::TextureLoad::toHostModel(std::unique_ptr<Ivra::RowProviderInterface>& chain,
                                                Ivra::DataModel* target, HostRows& rows)
{
    Ivra::DataModel* sourceModel = chain->getDataModel();
    Ivra::ColorModelInterface* sourceColour = Ivra::colorModelOf(sourceModel);
    Ivra::ColorModelInterface* targetColour = Ivra::colorModelOf(target);
    if (sourceColour == nullptr) {
        if (sourceModel != nullptr && sourceModel->modelKind() == Ivra::ModelKind::kPlain) {
            Sys::Warning(u"Currently not supported", u"a frame of samples without a colour model (such as 32-bit "
                                                     u"integers) loads in no host format");
            return false;
        }
        notSupported();
        return false;
    }
    // 16-bit integer rows reach the 8-bit host formats their model has no converter to through
    // 8-bit RGB or gray, as the 8-bit rows of a 16-bit PNG do.
    const std::uint32_t sourceKind = sourceModel->modelKind();
    if ((sourceKind == Ivra::ModelKind::kRgb16i || sourceKind == Ivra::ModelKind::kGray16i) &&
        isEightBitFormat(mFormat) && targetColour != nullptr && !sourceColour->canConvertTo(targetColour) &&
        !sourceModel->equals(*target)) {
        std::unique_ptr<Ivra::DataModel> eightBit;
        if (sourceKind == Ivra::ModelKind::kRgb16i)
            eightBit = std::make_unique<Ivra::RgbModel>(1, 1);
        else
            eightBit = std::make_unique<Ivra::RgbGrayModel>();
        chain.reset(sourceColour->createConverterTo(Ivra::colorModelOf(eightBit.get()), chain.release()));
        sourceModel = chain->getDataModel();
        sourceColour = Ivra::colorModelOf(sourceModel);
        if (sourceColour == nullptr || sourceModel->modelKind() == sourceKind) {
            notSupported();
            return false;
        }
    }
    rows.model = sourceModel;
    rows.format = DataModelToFormat(sourceModel);
    if (isFloatRgbToFloatGray(sourceModel, target)) {
        chain.reset(floatRgbToFloatGray(sourceColour, *target, chain.release()));
        rows.converted = true;
    } else if (CanConvertedByIvra(sourceColour, targetColour) || (target != nullptr && sourceModel->equals(*target))) {
        chain.reset(sourceColour->createConverterTo(targetColour, chain.release()));
        rows.converted = true;
    }
    return true;
}

// Reads every row of the pipe into the block. False, before any row is read, for rows that make
// no block the host can address.
bool IvraImageHandler::TextureLoad::readRows(DisplayPipe& pipe)
{
    mRowBytes = pipe.getRowBytes();
    const std::int64_t rowCount = pipe.getRowsRemaining();
    mTotal = mRowBytes * rowCount;
    if (mRowBytes <= 0 || mTotal > std::numeric_limits<std::int32_t>::max())
        return false;
    // The first row is decoded before the block is allocated and cleared: a file that fails at
    // its first decode costs no block.
    std::vector<unsigned char> firstRow;
    if (rowCount > 0) {
        firstRow.assign(static_cast<std::size_t>(mRowBytes), 0);
        StaticBuffer head(firstRow.data(), mRowBytes);
        pipe.getNextRow(head);
        head.reset();
    }
    allocateBlock(firstRow);
    StaticBuffer buffer(mBlock.data + firstRow.size(), mRowBytes);
    // The session's monitor hears of the rows delivered, about a hundred times a load; its answer
    // is not used, since a texture cut short is no texture.
    Ivra::ProgressMonitorInterface* monitor =
        mHandler.mSession != nullptr ? mHandler.mSession->progressMonitor() : nullptr;
    const int rowsTotal = static_cast<int>(rowCount);
    const int progressStep = rowsTotal > 100 ? rowsTotal / 100 : 1;
    int rowsSinceReport = firstRow.empty() ? 0 : 1;
    for (int row = firstRow.empty() ? 0 : 1; pipe.getRowsRemaining() > 0; ++row) {
        if (monitor != nullptr && ++rowsSinceReport > progressStep) {
            monitor->progress(row, rowsTotal);
            rowsSinceReport = 0;
        }
        pipe.getNextRow(buffer);
        buffer.advance(mRowBytes);
    }
    if (monitor != nullptr)
        monitor->progress(rowsTotal, rowsTotal);
    buffer.reset();
    return true;
}

// The block for the rows, holding the first row already read.
void IvraImageHandler::TextureLoad::allocateBlock(const std::vector<unsigned char>& firstRow)
{
    const std::size_t bytes = static_cast<std::size_t>(mTotal == 0 ? 1 : mTotal);
    mBlock.data = static_cast<unsigned char*>(::operator new(bytes, Objects::ObjModel::mDefaultAllocator));
    // The bytes past a row's last pixel up to the pitch are zero, not what memory held.
    std::memset(mBlock.data, 0, bytes);
    if (!firstRow.empty())
        std::memcpy(mBlock.data, firstRow.data(), firstRow.size());
}

// The host's conversion of the block from the rows' format; false after the report of the
// formats a one-channel frame loads as (no report for other frames).
bool IvraImageHandler::TextureLoad::convertBlock(const HostRows& rows, int faces)
{
    if (rows.model->modelKind() == Ivra::ModelKind::kRgb16i)
        makeRgb16iOpaque(mBlock.data, static_cast<std::uint64_t>(mTotal), *rows.model);
    unsigned char* convertedBlock = nullptr;
    std::int64_t convertedBytes = 0;
    // Every face is converted, not only the first.
    const std::uint64_t bytes = static_cast<std::uint64_t>(mRowBytes) * static_cast<std::uint64_t>(faces * mHeight);
    if (!FormatConversion(rows.format, bytes, mBlock.data, mFormat, convertedBlock, convertedBytes)) {
        if (const char16_t* formats = formatsOfOneChannel(rows.model))
            Sys::Warning(u"Currently not supported", formats);
        return false;
    }
    Objects::PelkDelete(mBlock.release());
    mBlock.data = convertedBlock;
    mPitch = convertedBytes / (faces * mHeight);
    return true;
}

void IvraImageHandler::TextureLoad::describeTexture()
{
    mDescription.width = mWidth;
    mDescription.height = mHeight;
    mDescription.depth = 1;
    mDescription.format = mFormat;
    mDescription.pitch = static_cast<int>(mPitch);
    mDescription.size = static_cast<int>(mSize);
    mDescription.textureType = mType;
    mDescription.valid = 1;
}

} // namespace Pelk::Devices
