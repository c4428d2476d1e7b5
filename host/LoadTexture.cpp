#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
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
    case FormatR5G6B5:
        return true;
    default:
        return false;
    }
}

// Half or float RGB rows for a half or float gray host format: the gray model takes RGB of its
// own sample, so rows of the other sample are widened or narrowed first.
bool isFloatRgbToFloatGray(const Ivra::DataModel* source, const Ivra::DataModel* target)
{
    if (source == nullptr || target == nullptr || Ivra::colorModelOf(source) == nullptr)
        return false;
    const std::uint32_t from = source->modelKind(), to = target->modelKind();
    return (from == 8 || from == 9) && (to == 11 || to == 12);
}

// The host formats a frame of one half or float channel loads as (null for other frames).
const char16_t* formatsOfOneChannel(const Ivra::DataModel* source)
{
    if (source == nullptr)
        return nullptr;
    switch (source->modelKind()) {
    case 11: return u"a frame of one half-float channel loads as R16F, R16G16B16A16F, L8, OneChannel8A or OneChannel8B";
    case 12: return u"a frame of one float channel loads as R32F, R32G32B32A32F, L8, OneChannel8A or OneChannel8B";
    default: return nullptr;
    }
}

Ivra::RowProviderInterface* floatRgbToFloatGray(Ivra::ColorModelInterface* source, Ivra::DataModel& target,
                                                Ivra::RowProviderInterface* input)
{
    Ivra::RowProviderInterface* rows = input;
    if ((Ivra::dataModelOf(source)->modelKind() == 8) != (target.modelKind() == 11)) {
        std::unique_ptr<Ivra::DataModel> rgb;
        if (target.modelKind() == 11)
            rgb = std::make_unique<Ivra::RgbModel16f>(1, 1);
        else
            rgb = std::make_unique<Ivra::RgbModel32f>(1, 1);
        rows = source->createConverterTo(Ivra::colorModelOf(rgb.get()), rows);
    }
    Ivra::ColorModelInterface* rowModel = Ivra::colorModelOf(rows->getDataModel());
    return Ivra::colorModelOf(&target)->createConverterFrom(rowModel, rows);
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
    const LibraryWarningReport warnings;
    try {
        return loadTexture(description, path, width, height, format, frame);
    } catch (const Ivra::FormatCodecException& e) {
        warn(u"Unsupported format encoding", e);
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
    }
    mDescriptor.reset();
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
    std::unique_ptr<ImageDesc, DescDeleter> desc(GetImageDesc(path));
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
                    handler->mDescriptor.reset();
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
        if (sourceColour == nullptr) {
            if (sourceModel != nullptr && sourceModel->modelKind() == 0) {
                drop.armed = true;
                Sys::Warning(u"Currently not supported", u"a frame of samples without a colour model (such as 32-bit "
                                                         u"integers) loads in no host format");
                return nullptr;
            }
            return notSupported();
        }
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
        if (isFloatRgbToFloatGray(sourceModel, target.get())) {
            chain = floatRgbToFloatGray(sourceColour, *target, owned.release());
            owned.reset(chain);
            converted = true;
        } else if (CanConvertedByIvra(sourceColour, targetColour) ||
                   (target != nullptr && sourceModel->equals(*target))) {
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
        // The first row is decoded before the block is allocated and cleared: a file that
        // fails at its first decode costs no block.
        std::vector<unsigned char> firstRow;
        if (rowCount > 0) {
            firstRow.assign(static_cast<std::size_t>(rowBytes), 0);
            StaticBuffer head(firstRow.data(), rowBytes);
            pipe->getNextRow(head);
            head.reset();
        }
        block.data = static_cast<unsigned char*>(
            ::operator new(static_cast<std::size_t>(total == 0 ? 1 : total), Objects::ObjModel::mDefaultAllocator));
        // The bytes past a row's last pixel up to the pitch are zero, not what memory held.
        std::memset(block.data, 0, static_cast<std::size_t>(total == 0 ? 1 : total));
        if (!firstRow.empty())
            std::memcpy(block.data, firstRow.data(), firstRow.size());
        StaticBuffer buffer(block.data + firstRow.size(), rowBytes);
        // The session's monitor hears of the rows delivered, about a hundred times a load; its
        // answer is not used, since a texture cut short is no texture.
        Ivra::ProgressMonitorInterface* monitor = mSession != nullptr ? mSession->progressMonitor() : nullptr;
        const int rowsTotal = static_cast<int>(rowCount);
        const int progressStep = rowsTotal > 100 ? rowsTotal / 100 : 1;
        int rowsSinceReport = firstRow.empty() ? 0 : 1;
        for (int row = firstRow.empty() ? 0 : 1; pipe->getRowsRemaining() > 0; ++row) {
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
                makeRgb16iOpaque(block.data, static_cast<std::uint64_t>(total), *sourceModel);
            unsigned char* convertedBlock = nullptr;
            std::int64_t convertedBytes = 0;
            // Every face is converted, not only the first.
            const std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(faces * h);
            if (!FormatConversion(sourceFormat, bytes, block.data, format, convertedBlock, convertedBytes)) {
                drop.armed = true;
                if (const char16_t* formats = formatsOfOneChannel(sourceModel))
                    Sys::Warning(u"Currently not supported", formats);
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
    mDescriptor.reset();
    return new Objects::MemoryArrayWrapper<void, unsigned char>(block.release());
}

} // namespace Pelk::Devices
