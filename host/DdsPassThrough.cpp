/*
 * Passes DXT-compressed textures between files and the host without decoding them to pixels.
 * Reading walks the open descriptor's property set, fills an image description and copies the
 * stored blocks into memory of the host's allocator. Saving picks a codec by the path's extension,
 * opens the output, creates the frame and attaches first the texture kind and then the caller's
 * blocks as frame properties. Both directions find block support by casting to the
 * compressed-block interfaces, so no concrete codec is named. The read side works on mDescriptor
 * and the save side on mSession.
 */
#include <cstring>
#include <memory>

#include "codecs/framework/contracts/CompressedBlockInterfaces.h"
#include "core/contracts/FileSpecifier.h"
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

// Packs the first character into the lowest byte, so 'D','X','T','1' (0x44, 0x58, 0x54, 0x31)
// gives 0x31545844. Going through unsigned char keeps a negative char from spreading its sign bits
// over the other bytes; constexpr lets the result serve as a case label.
constexpr std::int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24));
}

Ivra::FileSpecifier specifierOf(const Objects::KString& path)
{
    // The size is in bytes and includes the terminator: a two-character path gives 2 * (2 + 1) =
    // 6.
    return Ivra::FileSpecifier(Ivra::StringBuffer(static_cast<std::int32_t>(2 * (path.Length() + 1)), path.ToChars(),
                                                  Ivra::StringBuffer::kWide),
                               Ivra::FileSpecifier::kFilePath);
}

// True when the path ends in one of the codec's extensions (letter case ignored).
bool pathHasExtensionOf(const Objects::KString& path, Ivra::ImageFormatCodec& codec)
{
    for (std::int32_t i = 0; i < codec.extensionCount(); ++i) {
        Ivra::StringBuffer text;
        if (!codec.extension(i, text))
            continue;
        const Objects::KString extension(text.toUtf16().c_str());
        // An empty extension has to be skipped, since a zero-length tail would equal it for every
        // path.
        if (extension.Length() > 0 && path.Right(extension.Length()).CompareNoCase(extension.ToChars()) == 0)
            return true;
    }
    return false;
}

// The first registered codec that writes compressed blocks and whose extension the path has, or
// null.
Ivra::ImageFormatCodec* blockCodecFor(Ivra::IVRASession* session, const Objects::KString& path)
{
    if (session == nullptr)
        return nullptr;
    for (std::int32_t i = 0; i < session->formatCodecCount(); ++i) {
        Ivra::ImageFormatCodec* codec = session->formatCodec(i);
        if (IvraImageHandler::compressedBlocksOf(codec) != nullptr && pathHasExtensionOf(path, *codec))
            return codec;
    }
    return nullptr;
}

} // namespace

// A null codec gives null, because dynamic_cast passes null through; callers may therefore hand in
// an unchecked pointer. The const_cast is needed because the interface is returned non-const.
Ivra::CompressedBlockCodecInterface* IvraImageHandler::compressedBlocksOf(const Ivra::ImageFormatCodec* codec)
{
    return dynamic_cast<Ivra::CompressedBlockCodecInterface*>(const_cast<Ivra::ImageFormatCodec*>(codec));
}

bool IvraImageHandler::passesBlocksThrough() const
{
    return mDescriptor != nullptr && compressedBlocksOf(mDescriptor->formatCodec()) != nullptr;
}

// Writes kind only when it returns true; for null or another sort of property the caller's value
// stays.
bool IvraImageHandler::textureKindOf(const Ivra::FormatCodecPropertyInterface* property, int& kind)
{
    const auto* type = dynamic_cast<const Ivra::TextureKindPropertyInterface*>(property);
    if (type == nullptr)
        return false;
    kind = type->textureKind();
    return true;
}

// The result says whether the property holds compressed blocks, not whether their code was
// recognised: an unknown code goes to fail() and leaves format unassigned.
bool IvraImageHandler::IsDXTnCompressed(const Ivra::FormatCodecPropertyInterface* property, _EFormat& format)
{
    const auto* encoded = dynamic_cast<const Ivra::CompressedBlocksPropertyInterface*>(property);
    if (encoded == nullptr)
        return false;
    switch (encoded->blockFourCC()) {
    case fourCC('D', 'X', 'T', '1'): format = FormatDXT1; break;
    case fourCC('D', 'X', 'T', '2'): format = FormatDXT2; break;
    case fourCC('D', 'X', 'T', '3'): format = FormatDXT3; break;
    case fourCC('D', 'X', 'T', '4'): format = FormatDXT4; break;
    case fourCC('D', 'X', 'T', '5'): format = FormatDXT5; break;
    default: fail(u"Should not be here!"); break;
    }
    return true;
}

// Needs an open mDescriptor, which is dereferenced unchecked. The caller owns the returned memory;
// null comes with bytes == 0.
unsigned char* IvraImageHandler::ReadCompressedDDS(ImageDescription& description, std::int64_t& bytes)
{
    bytes = 0;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(mDescriptor->propertySet());
    if (set == nullptr)
        return nullptr;
    unsigned char* block = nullptr;
    // Stays 1 until a cube kind property is met, so the block size below depends on that property
    // coming earlier in the set than the blocks.
    int faces = 1;
    for (set->reset(); !set->atEnd(); set->next()) {
        Ivra::FormatCodecPropertyInterface* property = set->current();
        int type = -1;
        if (textureKindOf(property, type)) {
            description.textureType = type == Ivra::TextureKind::kCube     ? TextureTypeCube
                                      : type == Ivra::TextureKind::kVolume ? TextureTypeVolume
                                                                           : TextureType2D;
            faces = type == Ivra::TextureKind::kCube ? 6 : 1;
        } else if (auto* encoded = dynamic_cast<Ivra::CompressedBlocksPropertyInterface*>(property)) {
            // Called for the format it writes; the cast above has already settled the result.
            IsDXTnCompressed(property, description.format);
            encoded->blockExtent(description.width, description.height, description.depth);
            const std::int64_t surface = encoded->surfaceBytes(0);
            unsigned char* stored = encoded->readBlocks(0);
            // If the set holds several block properties the last one wins: the earlier copy is
            // freed and bytes reset first, so a failed read cannot leave a stale pair.
            Objects::PelkDelete(block);
            block = nullptr;
            bytes = 0;
            if (stored != nullptr && surface > 0) {
                // The host frees its blocks with its own allocator.
                const std::int64_t total = surface * faces;
                // For a cube, surfaceBytes(0) is multiplied by six: a surface of 128 bytes makes a
                // copy of 768.
                block = static_cast<unsigned char*>(
                    ::operator new(static_cast<std::size_t>(total), Objects::ObjModel::mDefaultAllocator));
                std::memcpy(block, stored, static_cast<std::size_t>(total));
                bytes = total;
            }
            // The codec's buffer goes back through the property that supplied it, whether or not
            // it was copied.
            encoded->releaseBlocks(stored);
        }
    }
    // Runs after the loop so that a height of 1 overrides whatever kind the properties gave.
    if (description.height == 1)
        description.textureType = TextureType1D;
    return block;
}

void IvraImageHandler::setTextureKind(Ivra::FileWriteDescriptor& writer, Ivra::CompressedBlockCodecInterface& codec,
                                      _ETextureType textureType)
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
    // The property is owned here and destroyed on return, which is before saveCompressed writes
    // the output.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> property(codec.newTextureKindProperty(type));
    writer.setFrameProperty(property.get());
}

// Returns false before touching the file system when no registered codec fits the path. The
// folder, pixel and size checks all come before openOutput, so a rejected call does not open the
// output.
bool IvraImageHandler::saveCompressed(const Objects::KString& path, const ImageDescription& description,
                                      const void* pixels)
{
    Ivra::ImageFormatCodec* codec = blockCodecFor(mSession, path);
    if (codec == nullptr)
        return false;
    IFileHandler* files = Sys::FileHandler();
    files->NotifyPath(path);
    char16_t folder[260] = {};
    if (OS::wsplitpath(path.ToChars(), folder, 260) == -1) {
        warn(u"wrong file path");
        return false;
    }
    Objects::KString directory(folder);
    // A path without a folder part skips this step; otherwise the folder is created only if it is
    // absent.
    if (directory.Length() > 0 && !files->DirectoryExists(directory) && !files->CreateDirectory(directory)) {
        warn(u"fail to creat specified folder");
        return false;
    }
    if (pixels == nullptr || description.width < 1 || description.height < 1) {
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
    Ivra::CompressedBlockCodecInterface& blocks = *compressedBlocksOf(codec);
    setTextureKind(*writer, blocks, description.textureType);
    std::int32_t code = 0;
    switch (description.format) {
    case FormatDXT1: code = fourCC('D', 'X', 'T', '1'); break;
    case FormatDXT2: code = fourCC('D', 'X', 'T', '2'); break;
    case FormatDXT3: code = fourCC('D', 'X', 'T', '3'); break;
    case FormatDXT4: code = fourCC('D', 'X', 'T', '4'); break;
    case FormatDXT5: code = fourCC('D', 'X', 'T', '5'); break;
    default:
        fail(u"It should not be here!");
        code = fourCC('D', 'X', 'T', '1');
        break;
    }
    std::int32_t bytes = 0;
    // A positive size from the caller is taken as is. Otherwise it is computed from 4x4 blocks,
    // rounding partial ones up: 5 by 5 pixels give 2 * 2 = 4 blocks, 32 bytes for DXT1 at 8 bytes
    // a block or 64 for the others at 16.
    if (description.size > 0) {
        bytes = description.size;
    } else {
        const std::int64_t blocksX = std::max<std::int64_t>(1, (description.width + 3) / 4);
        const std::int64_t blocksY = std::max<std::int64_t>(1, (description.height + 3) / 4);
        bytes = static_cast<std::int32_t>(blocksX * blocksY * (description.format == FormatDXT1 ? 8 : 16));
    }
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> encoded(blocks.newCompressedBlocksProperty(
        code, description.width, description.height, 1, bytes, static_cast<unsigned char*>(const_cast<void*>(pixels))));
    writer->setFrameProperty(encoded.get());
    if (!writer->isFrameValid())
        return false;
    // The source is blank because the picture travels in the blocks property; it shares the
    // frame's size and data model. The encoded property must outlive this call, which its scope
    // ensures.
    return writeOutput(*writer, new Ivra::BlankSource(size, Ivra::PixelValue(model.pixelType()), model));
}

} // namespace Pelk::Devices
