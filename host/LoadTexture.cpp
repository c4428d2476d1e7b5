#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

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

// 16-bit integer RGB pixels in red-first order with their alpha, or opaque: what the host's
// conversions read.
void normaliseRgb16i(unsigned char* block, std::uint64_t bytes, const Ivra::DataModel& model)
{
    const bool blueFirst = model.channelOrder() == 2;
    const bool opaque = model.bitsPerPixel() <= 48;
    if (!blueFirst && !opaque)
        return;
    for (std::uint64_t i = 0; i + 8 <= bytes; i += 8) {
        unsigned char* p = block + i;
        if (blueFirst) {
            std::swap(p[0], p[4]);
            std::swap(p[1], p[5]);
        }
        if (opaque)
            p[6] = p[7] = 0xFF;
    }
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
    case FormatR5G6B5:
        return true;
    default:
        return false;
    }
}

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

} // namespace

bool IvraImageHandler::HasTransparentChannel() const
{
    const Ivra::DataModel* model = mDescriptor != nullptr ? mDescriptor->dataModel() : nullptr;
    if (model == nullptr)
        return false;
    switch (model->modelKind()) {
    case 1:
        return model->bitsPerPixel() == 32;
    case 2: {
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
    case 5:
        return model->layoutCode() == 1;
    case 7:
    case 8:
    case 9:
        return true;
    default:
        return false;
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
                                                             const Objects::KString& path, int width, int height,
                                                             int, _EFormat format, int frame)
{
    // The library's warnings come out after the load's own reports, whether it succeeded or not.
    Ivra::CodecWarningScope warnings;
    struct ReportWarnings {
        const Ivra::CodecWarningScope& scope;
        ~ReportWarnings()
        {
            try {
                for (const std::string& text : scope.warnings()) {
                    const std::u16string detail = Text::toUtf16(text);
                    Sys::Warning(u"library warning", detail.c_str());
                }
            } catch (...) {
                // No exception leaves the load.
            }
        }
    } report{warnings};
    try {
        return loadTexture(description, path, width, height, format, frame);
    } catch (const Ivra::FormatCodecException& e) {
        warn(u"Unsupported format encoding", e);
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
    }
    delete mDescriptor;
    mDescriptor = nullptr;
    return nullptr;
}

Objects::IMemoryWrapper<void>* IvraImageHandler::loadTexture(ImageDescription& description,
                                                             const Objects::KString& path, int width, int height,
                                                             _EFormat format, int frame)
{
    if (!OpenFileSpecifier(path)) {
        warn(u"format is not supported");
        return nullptr;
    }
    try {
        if (!mDescriptor->selectFrame(frame)) {
            // A frame that does not exist is not quietly replaced by frame 0.
            warn(u"Unsupported format encoding");
            return nullptr;
        }
    } catch (const Ivra::FileDescriptorException&) {
        warn(u"Unsupported format encoding");
        return nullptr;
    } catch (const Ivra::FormatCodecException& e) {
        warn(u"Unsupported format encoding", e);
        return nullptr;
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
        return nullptr;
    }
    // The descriptor stays open after the description: the rows are read from it right after.
    mDescribingForLoad = true;
    std::unique_ptr<ImageDesc, DescDeleter> desc;
    try {
        desc.reset(GetImageDesc(path));
    } catch (...) {
        mDescribingForLoad = false;
        throw;
    }
    mDescribingForLoad = false;
    if (desc == nullptr)
        return nullptr;
    _ETextureType type = TextureType2D;
    int w = width;
    int h = height;
    if (w < 1)
        w = 1;
    if (desc->width <= w)
        w = desc->width;
    if (h < 1)
        h = 1;
    if (desc->height <= h)
        h = desc->height;
    if (h == 1)
        type = TextureType1D;

    HostBlock block;
    std::int64_t pitch = 0;
    std::int64_t size = 0;
    bool passedThrough = false;
    if (passesBlocksThrough()) {
        ImageDescription local;
        local.textureType = TextureType2D;
        std::int64_t bytes = 0;
        block.data = ReadCompressedDDS(local, bytes);
        type = local.textureType;
        if (local.width == w && local.height == h && local.format == format && block.data != nullptr) {
            passedThrough = true;
        } else {
            Objects::PelkDelete(block.release());
        }
    }

    if (!passedThrough) {
        if (type == TextureTypeCube)
            h = w;
        const int faces = type == TextureTypeCube ? 6 : 1;
        // A failure below drops the descriptor only after the pipe, the filters and the image
        // that read from it are gone (destroyed in reverse order, this one last).
        struct DropDescriptor {
            IvraImageHandler* handler;
            bool armed = false;
            ~DropDescriptor()
            {
                if (armed) {
                    delete handler->mDescriptor;
                    handler->mDescriptor = nullptr;
                }
            }
        } drop{this};
        // A horizontal pass straight over 24-bit RGB rows reads them as stored, three bytes a
        // pixel, and lays its output out in the order of an 8-bit RGB host format, so that
        // neither the row iterator nor the display pipe moves the bytes again.
        Ivra::RgbPassOptions firstPass;
        firstPass.packedInput = true;
        {
            std::unique_ptr<Ivra::DataModel> wanted(FormatToDataModel(format));
            if (wanted != nullptr && typeid(*wanted) == typeid(Ivra::RgbModel))
                firstPass.outputOrder = wanted->channelOrder();
        }
        std::unique_ptr<Ivra::Image> image;
        Ivra::RowProviderInterface* rows = nullptr;
        try {
            // The scale chain reads rows top to bottom whatever the reduction. Rows that are only
            // mirrored come in bands, re-read from the file or from a temporary copy of its stored
            // rows. Other frames are scaled as stored (to the texture's size turned back when they
            // are stored turned), and only that result is turned or mirrored, in a tiled image of
            // the texture's size.
            const std::int32_t orientation = mDescriptor->orientation();
            if (orientation == 0) {
                rows = mDescriptor->createRowProvider();
            } else if (auto flipped = Ivra::FlippedRowProvider::create(*mDescriptor, orientation)) {
                rows = flipped.release();
            } else if (faces == 1) {
                if (Ivra::RowProviderInterface* stored = mDescriptor->createRowProvider()) {
                    const bool turned = orientation >= Ivra::Orientation::kLeftRightDown;
                    Ivra::RowProviderInterface* scaled =
                        Ivra::createScaleFilter(stored, turned ? Ivra::Size(h, w) : Ivra::Size(w, h), kMitchell,
                                                true, false, false, nullptr, firstPass);
                    if (scaled == nullptr)
                        delete stored;
                    else {
                        image = std::make_unique<Ivra::Image>(scaled, orientation, 5);
                        rows = (*image)->read((*image)->size(), Ivra::Offset(0, 0));
                    }
                }
            } else {
                image = std::make_unique<Ivra::Image>(*mDescriptor, 5);
                rows = (*image)->read((*image)->size(), Ivra::Offset(0, 0));
            }
        } catch (const Ivra::ImageConstructionException&) {
            warn(u"fail to construct the image object");
            return nullptr;
        } catch (const Ivra::FormatCodecException& e) {
            warn(u"Unsupported format encoding", e);
            return nullptr;
        } catch (const std::exception& e) {
            warn(u"unknown error", e);
            return nullptr;
        }
        auto notSupported = [&]() -> Objects::IMemoryWrapper<void>* {
            drop.armed = true;
            warn(u"Currently not supported");
            return nullptr;
        };
        if (rows == nullptr)
            return notSupported();
        Ivra::RowProviderInterface* chain = Ivra::createScaleFilter(rows, Ivra::Size(w, faces * h), kMitchell,
                                                                    true, false, false, nullptr, firstPass);
        if (chain == nullptr) {
            delete rows;
            return notSupported();
        }
        std::unique_ptr<Ivra::RowProviderInterface> owned(chain);
        std::unique_ptr<Ivra::DataModel> target(FormatToDataModel(format));
        Ivra::DataModel* sourceModel = chain->getDataModel();
        Ivra::ColorModelInterface* sourceColour = Ivra::colorModelOf(sourceModel);
        Ivra::ColorModelInterface* targetColour = Ivra::colorModelOf(target.get());
        if (sourceColour == nullptr)
            return notSupported();
        // 16-bit integer rows reach the 8-bit host formats their model has no converter to
        // through 8-bit RGB or gray, as the 8-bit rows of a 16-bit PNG do.
        const std::uint32_t sourceKind = sourceModel->modelKind();
        if ((sourceKind == 7 || sourceKind == 10) && isEightBitFormat(format) && targetColour != nullptr &&
            !sourceColour->canConvertTo(targetColour) && !sourceModel->equals(*target)) {
            std::unique_ptr<Ivra::DataModel> eightBit;
            if (sourceKind == 7)
                eightBit = std::make_unique<Ivra::RgbModel>(1, 1);
            else
                eightBit = std::make_unique<Ivra::RgbGrayModel>();
            chain = sourceColour->createConverterTo(Ivra::colorModelOf(eightBit.get()), owned.release());
            owned.reset(chain);
            sourceModel = chain->getDataModel();
            sourceColour = Ivra::colorModelOf(sourceModel);
            if (sourceColour == nullptr || sourceModel->modelKind() == sourceKind)
                return notSupported();
        }
        const _EFormat sourceFormat = DataModelToFormat(sourceModel);
        bool converted = false;
        if (CanConvertedByIvra(sourceColour, targetColour) || (target != nullptr && sourceModel->equals(*target))) {
            chain = sourceColour->createConverterTo(targetColour, owned.release());
            owned.reset(chain);
            converted = true;
        }
        DisplayPipe pipeObject(owned.release(), format);
        DisplayPipe* pipe = &pipeObject;
        if (!pipe->connected())
            return notSupported();
        const std::int64_t rowBytes = pipe->getRowBytes();
        const std::int64_t rowCount = pipe->getRowsRemaining();
        const std::int64_t total = rowBytes * rowCount;
        if (rowBytes <= 0 || total > std::numeric_limits<std::int32_t>::max())
            return notSupported();
        block.data = static_cast<unsigned char*>(
            ::operator new(static_cast<std::size_t>(total == 0 ? 1 : total), Objects::ObjModel::mDefaultAllocator));
        // The bytes past a row's last pixel up to the pitch are zero, not what memory held.
        std::memset(block.data, 0, static_cast<std::size_t>(total == 0 ? 1 : total));
        StaticBuffer buffer(block.data, rowBytes);
        // The session's monitor hears of the rows delivered, about a hundred times a load; its
        // answer is not used, since a texture cut short is no texture.
        Ivra::ProgressMonitorInterface* monitor = mSession != nullptr ? mSession->progressMonitor() : nullptr;
        const int rowsTotal = static_cast<int>(rowCount);
        const int progressStep = rowsTotal > 100 ? rowsTotal / 100 : 1;
        int rowsSinceReport = 0;
        for (int row = 0; pipe->getRowsRemaining() > 0; ++row) {
            if (monitor != nullptr && ++rowsSinceReport > progressStep) {
                monitor->progress(row, rowsTotal);
                rowsSinceReport = 0;
            }
            pipe->getNextRow(buffer);
            buffer.advance(rowBytes);
        }
        if (monitor != nullptr)
            monitor->progress(rowsTotal, rowsTotal);
        buffer.reset();
        description.hasAlpha = HasTransparentChannel();
        description.fullyTransparent = pipe->fullyTransparent();
        description.partlyTransparent = pipe->partlyTransparent();
        pitch = rowBytes;
        if (!converted) {
            if (sourceModel->modelKind() == 7)
                normaliseRgb16i(block.data, static_cast<std::uint64_t>(total), *sourceModel);
            unsigned char* convertedBlock = nullptr;
            std::int64_t convertedBytes = 0;
            // Every face is converted, not only the first.
            const std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(faces * h);
            if (!FormatConversion(sourceFormat, bytes, block.data, format, convertedBlock, convertedBytes)) {
                drop.armed = true;
                return nullptr;
            }
            Objects::PelkDelete(block.release());
            block.data = convertedBlock;
            pitch = convertedBytes / (faces * h);
        }
        size = pitch * h;
    }

    description.width = w;
    description.height = h;
    description.depth = 1;
    description.format = format;
    description.pitch = static_cast<int>(pitch);
    description.size = static_cast<int>(size);
    description.textureType = type;
    description.valid = 1;
    delete mDescriptor;
    mDescriptor = nullptr;
    return new Objects::MemoryArrayWrapper<void, unsigned char>(block.release());
}

} // namespace Pelk::Devices
