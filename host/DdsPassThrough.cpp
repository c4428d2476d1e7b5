#include <cstring>
#include <memory>

#include "codecs/common/dds/DDSProperties.h"
#include "codecs/framework/FileSpecifier.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "filters/BlankSource.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"
#include "host/SaveOutcome.h"

namespace Pelk::Devices {

namespace {

constexpr std::int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24));
}

Ivra::FileSpecifier specifierOf(const Objects::KString& path)
{
    return Ivra::FileSpecifier(Ivra::StringBuffer(static_cast<std::int32_t>(2 * (path.Length() + 1)),
                                                  path.ToChars(), Ivra::StringBuffer::kWide),
                               Ivra::FileSpecifier::kFilePath);
}

// The DDS codec registered with the session, or null.
Ivra::ImageFormatCodec* ddsCodecOf(Ivra::IVRASession* session)
{
    if (session == nullptr)
        return nullptr;
    for (std::int32_t i = 0; i < session->formatCodecCount(); ++i) {
        Ivra::ImageFormatCodec* codec = session->formatCodec(i);
        if (codec != nullptr && IvraImageHandler::isDdsCodecOf(codec))
            return codec;
    }
    return nullptr;
}

} // namespace

// The DDS codec is the one whose file extension is "dds".
bool IvraImageHandler::isDdsCodecOf(const Ivra::ImageFormatCodec* codec)
{
    auto* c = const_cast<Ivra::ImageFormatCodec*>(codec);
    if (c == nullptr)
        return false;
    for (std::int32_t i = 0; i < c->extensionCount(); ++i) {
        Ivra::StringBuffer text;
        if (c->extension(i, text) && Objects::KString(text.toUtf16().c_str()).CompareNoCase(u"dds") == 0)
            return true;
    }
    return false;
}

bool IvraImageHandler::isDdsCodec() const
{
    return mDescriptor != nullptr && isDdsCodecOf(mDescriptor->formatCodec());
}

bool IvraImageHandler::ddsImageType(const Ivra::FormatCodecPropertyInterface* property, int& imageType)
{
    const auto* type = dynamic_cast<const DDSImageTypeProperty*>(property);
    if (type == nullptr)
        return false;
    imageType = type->imageType;
    return true;
}

bool IvraImageHandler::IsDXTnCompressed(const Ivra::FormatCodecPropertyInterface* property, _EFormat& format)
{
    const auto* encoded = dynamic_cast<const DDSEncodedDataProperty*>(property);
    if (encoded == nullptr)
        return false;
    switch (encoded->fourCC) {
    case fourCC('D', 'X', 'T', '1'):
        format = FormatDXT1;
        break;
    case fourCC('D', 'X', 'T', '2'):
        format = FormatDXT2;
        break;
    case fourCC('D', 'X', 'T', '3'):
        format = FormatDXT3;
        break;
    case fourCC('D', 'X', 'T', '4'):
        format = FormatDXT4;
        break;
    case fourCC('D', 'X', 'T', '5'):
        format = FormatDXT5;
        break;
    default:
        fail(u"Should not be here!");
        break;
    }
    return true;
}

unsigned char* IvraImageHandler::ReadCompressedDDS(ImageDescription& description, std::int64_t& bytes)
{
    bytes = 0;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(mDescriptor->propertySet());
    if (set == nullptr)
        return nullptr;
    unsigned char* block = nullptr;
    int faces = 1;
    for (set->reset(); !set->atEnd(); set->next()) {
        Ivra::FormatCodecPropertyInterface* property = set->current();
        auto* custom = dynamic_cast<DDSCustomProperties*>(property);
        if (custom == nullptr)
            continue;
        if (custom->customPropertyType() == DDSCustomProperties::kImageType) {
            const int type = static_cast<DDSImageTypeProperty*>(custom)->imageType;
            description.textureType = type == 1 ? TextureTypeCube : type == 2 ? TextureTypeVolume : TextureType2D;
            faces = type == 1 ? 6 : 1;
        } else if (custom->customPropertyType() == DDSCustomProperties::kEncodedData) {
            auto* encoded = static_cast<DDSEncodedDataProperty*>(custom);
            IsDXTnCompressed(encoded, description.format);
            description.width = encoded->width;
            description.height = encoded->height;
            description.depth = encoded->depth;
            const std::int64_t surface = encoded->getSize(0);
            unsigned char* stored = encoded->getData(0);
            Objects::PelkDelete(block);
            block = nullptr;
            bytes = 0;
            if (stored != nullptr && surface > 0) {
                // The host frees its blocks with its own allocator.
                const std::int64_t total = surface * faces;
                block = static_cast<unsigned char*>(
                    ::operator new(static_cast<std::size_t>(total), Objects::ObjModel::mDefaultAllocator));
                std::memcpy(block, stored, static_cast<std::size_t>(total));
                bytes = total;
            }
            if (encoded->source != nullptr)
                DDSEncodedDataProperty::releaseData(stored);
        }
    }
    if (description.height == 1)
        description.textureType = TextureType1D;
    return block;
}

void IvraImageHandler::setDdsImageType(Ivra::FileWriteDescriptor& writer, _ETextureType textureType)
{
    int type = -1;
    if (textureType == TextureType1D || textureType == TextureType2D)
        type = 0;
    else if (textureType == TextureTypeCube)
        type = 1;
    else if (textureType == TextureTypeVolume)
        type = 2;
    if (type < 0) {
        fail(u"Currently not supported!");
        return;
    }
    DDSImageTypeProperty property(type);
    writer.setFrameProperty(&property);
}

bool IvraImageHandler::saveCompressed(const Objects::KString& path, const ImageDescription& description,
                                      const void* pixels)
{
    if (path.Right(3).Lower().CompareNoCase(u"dds") != 0)
        return false;
    IFileHandler* files = Sys::FileHandler();
    files->NotifyPath(path);
    char16_t folder[260] = {};
    if (OS::wsplitpath(path.ToChars(), folder, 260) == -1) {
        warn(u"wrong file path");
        return false;
    }
    Objects::KString directory(folder);
    if (directory.Length() > 0 && !files->DirectoryExists(directory) && !files->CreateDirectory(directory)) {
        warn(u"fail to creat specified folder");
        return false;
    }
    Ivra::ImageFormatCodec* codec = ddsCodecOf(mSession);
    if (codec == nullptr || pixels == nullptr || description.width < 1 || description.height < 1) {
        warn(u"fail to create a write descriptor");
        return false;
    }
    std::unique_ptr<Ivra::FileWriteDescriptor> writer;
    try {
        writer = std::make_unique<Ivra::FileWriteDescriptor>(codec);
    } catch (const Ivra::FileDescriptorException&) {
        warn(u"fail to create a write descriptor");
        return false;
    }
    if (!openOutput(*writer, specifierOf(path)))
        return false;
    Ivra::DataModel model(0, 3, 3, 32);
    const Ivra::Size size(description.width, description.height);
    writer->createImageFrame(model, size);
    setDdsImageType(*writer, description.textureType);
    DDSEncodedDataProperty encoded;
    encoded.data = static_cast<unsigned char*>(const_cast<void*>(pixels));
    encoded.width = description.width;
    encoded.height = description.height;
    encoded.depth = 1;
    switch (description.format) {
    case FormatDXT1:
        encoded.fourCC = fourCC('D', 'X', 'T', '1');
        break;
    case FormatDXT2:
        encoded.fourCC = fourCC('D', 'X', 'T', '2');
        break;
    case FormatDXT3:
        encoded.fourCC = fourCC('D', 'X', 'T', '3');
        break;
    case FormatDXT4:
        encoded.fourCC = fourCC('D', 'X', 'T', '4');
        break;
    case FormatDXT5:
        encoded.fourCC = fourCC('D', 'X', 'T', '5');
        break;
    default:
        fail(u"It should not be here!");
        encoded.fourCC = fourCC('D', 'X', 'T', '1');
        break;
    }
    if (description.size > 0) {
        encoded.size = description.size;
    } else {
        const std::int64_t blocksX = std::max<std::int64_t>(1, (description.width + 3) / 4);
        const std::int64_t blocksY = std::max<std::int64_t>(1, (description.height + 3) / 4);
        encoded.size = static_cast<std::int32_t>(blocksX * blocksY * (description.format == FormatDXT1 ? 8 : 16));
    }
    writer->setFrameProperty(&encoded);
    if (!writer->isFrameValid())
        return false;
    return writeOutput(*writer, new Ivra::BlankSource(size, Ivra::PixelValue(model.pixelType()), model));
}

} // namespace Pelk::Devices
