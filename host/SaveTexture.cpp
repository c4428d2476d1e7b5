/*
 * Saves raw pixels or a ready image to a file whose format is picked by the path's extension. Raw
 * pixels are checked, reordered where needed and wrapped in an image, while compressed formats go
 * to saveCompressed. Uncompressed pixels and ready images meet in saveImage, which searches the
 * session's codecs, sets up a writer and leaves the verdict to openOutput and writeOutput.
 * Exceptions not handled on the way end in the public overloads as a warning and false.
 */
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/models/DataModel.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"
#include "host/SaveOutcome.h"

namespace Pelk::Devices {

namespace {

Ivra::FileSpecifier specifierOf(const Objects::KString& path)
{
    // The length is in bytes and includes the terminator: a path of 5 characters gives 2 * (5 + 1)
    // = 12.
    return Ivra::FileSpecifier(Ivra::StringBuffer(static_cast<std::int32_t>(2 * (path.Length() + 1)), path.ToChars(),
                                                  Ivra::StringBuffer::kWide),
                               Ivra::FileSpecifier::kFilePath);
}

} // namespace

bool IvraImageHandler::SaveTexture(const Objects::KString&) { return false; }

bool IvraImageHandler::SaveTexture(const Objects::KString& path, const ImageDescription& description,
                                   const void* pixels)
{
    beginSave();
    try {
        if (isCompressedFormat(description.format))
            return saveCompressed(path, description, pixels);
        return saveUncompressed(path, description, pixels);
    } catch (const std::exception&) {
        warn(u"fail to save image");
        return false;
    }
}

bool IvraImageHandler::saveUncompressed(const Objects::KString& path, const ImageDescription& description,
                                        const void* pixels)
{
    const int bpp = AFormatConvertor::BytesPerPixel(description.format);
    // A pitch may exceed the packed row but not fall short of it: 100 pixels of 4 bytes need at
    // least 400. The product is taken in 64 bits so that a huge width cannot wrap and pass.
    if (pixels == nullptr || description.width < 1 || description.height < 1 ||
        static_cast<std::int64_t>(description.pitch) < static_cast<std::int64_t>(bpp) * description.width) {
        warn(u"wrong size of image data");
        return false;
    }
    std::unique_ptr<Ivra::DataModel> model(FormatToDataModel(description.format));
    if (model == nullptr)
        return false;
    // The six faces of a cube are saved as one tall image, one below the other: faces of 256 by
    // 256 become 256 by 1536. The faces must therefore follow each other in memory at the same
    // pitch.
    const int faces = description.textureType == TextureTypeCube ? 6 : 1;
    const std::int64_t rows = static_cast<std::int64_t>(faces) * description.height;
    const std::int64_t bytes = rows * description.pitch;
    // The byte count is narrowed to int for the image below, hence the upper limit. A description
    // size of 0 or less means no size was given, and only that limit applies.
    if (bytes > 0x7fffffff || (description.size > 0 && bytes > description.size)) {
        warn(u"wrong size of image data");
        return false;
    }
    // Declared before the image so that it is destroyed after it, as the image may be built over
    // these bytes.
    std::vector<unsigned char> copy;
    void* data = const_cast<void*>(pixels);
    if (description.format == FormatB8G8R8A8 || description.format == FormatB8G8R8X8) {
        // The caller's pixels stay as they are.
        const auto* source = static_cast<const unsigned char*>(pixels);
        copy.assign(source, source + bytes);
        // Bytes 0 and 2 of each pixel change places, so B, G, R, A becomes R, G, B, A. Padding
        // past the width is copied but not swapped.
        for (std::int64_t r = 0; r < rows; ++r) {
            unsigned char* row = copy.data() + r * description.pitch;
            for (int x = 0; x < description.width; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        }
        data = copy.data();
    }
    std::unique_ptr<Ivra::Image> image;
    try {
        image = std::make_unique<Ivra::Image>(data, static_cast<int>(bytes), description.pitch,
                                              Ivra::Size(description.width, static_cast<int>(rows)), *model);
    } catch (const Ivra::ImageConstructionException&) {
        warn(u"fail to construct the image object");
        return false;
    }
    return saveImage(path, *image, description.textureType);
}

bool IvraImageHandler::SaveTexture(const Objects::KString& path, Ivra::Image& image, _ETextureType textureType)
{
    beginSave();
    try {
        return saveImage(path, image, textureType);
    } catch (const std::exception&) {
        warn(u"fail to save image");
        return false;
    }
}

bool IvraImageHandler::saveImage(const Objects::KString& path, Ivra::Image& image, _ETextureType textureType)
{
    char16_t extension[256] = {};
    if (OS::wsplitpath(path.ToChars(), nullptr, 0, nullptr, 0, nullptr, 0, extension, 256) != 0)
        return false;
    Objects::KString wanted(extension[0] == u'.' ? extension + 1 : extension);
    wanted = wanted.Lower();
    // The codecs are looked up through mSession, so it must be this handler's session that is
    // current. A path without an extension is turned away here too.
    if (mSession == nullptr || Ivra::IVRASession::current() != mSession || wanted.Length() == 0)
        return false;
    Ivra::DataModel* model = image->dataModel();
    if (model == nullptr)
        return false;
    const Ivra::Size size = image->size();
    // The first codec that both lists the extension and can write this model and size is taken. A
    // codec that knows the extension but not the pixel layout is passed over, so a later one may
    // still serve.
    for (std::int32_t c = 0; c < mSession->formatCodecCount(); ++c) {
        Ivra::ImageFormatCodec* codec = mSession->formatCodec(c);
        if (codec == nullptr)
            continue;
        for (std::int32_t e = 0; e < codec->extensionCount(); ++e) {
            Ivra::StringBuffer text;
            if (!codec->extension(e, text))
                continue;
            if (wanted.CompareNoCase(text.toUtf16().c_str()) != 0)
                continue;
            if (!codec->isWritable(*model, size.width, size.height))
                continue;
            std::unique_ptr<Ivra::FileWriteDescriptor> writer;
            try {
                writer = std::make_unique<Ivra::FileWriteDescriptor>(codec);
            } catch (const Ivra::FileDescriptorException&) {
                warn(u"fail to create a write descriptor");
                return false;
            } catch (const std::exception&) {
                warn(u"fail to save image");
                return false;
            }
            IFileHandler* files = Sys::FileHandler();
            files->NotifyPath(path);
            char16_t folder[260] = {};
            if (OS::wsplitpath(path.ToChars(), folder, 260) == -1) {
                warn(u"wrong file path");
                return false;
            }
            // The folder is created before openOutput, since the output file is to be placed in
            // it.
            files->CreateDirectory(Objects::KString(folder));
            Ivra::FileSpecifier file = specifierOf(path);
            if (!openOutput(*writer, file))
                return false;
            // The frame must exist before its properties can be read and set below.
            writer->createImageFrame(*model, size);
            if (std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set{writer->framePropertySet()}) {
                // Only properties with the first flag set are handed back to the writer; the
                // others stay as the frame has them.
                for (set->reset(); !set->atEnd(); set->next()) {
                    Ivra::FormatCodecPropertyInterface* property = set->current();
                    if (property != nullptr && property->isFirstFlagSet())
                        writer->setFrameProperty(property);
                }
            }
            // The property of kind 6 is written back whenever the frame has one, whatever its
            // flags say.
            if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> transparency{writer->framePropertyByKind(6)})
                writer->setFrameProperty(transparency.get());
            if (Ivra::CompressedBlockCodecInterface* blocks = compressedBlocksOf(codec))
                setTextureKind(*writer, *blocks, textureType);
            // The settings above can decide whether the frame is valid, so this is asked last. A
            // refusal moves the search on, and the next match gets a writer of its own.
            if (!writer->isFrameValid())
                continue;
            // A write that made no file is a failure, whatever the writer answered.
            Ivra::RowProviderInterface* rows = nullptr;
            try {
                // Reading is guarded apart from writing because no output error can explain a
                // failure here; the exception's text is reported instead.
                rows = image->read(size, Ivra::Offset(0, 0));
            } catch (const std::exception& e) {
                warn(u"fail to save image", e);
                return false;
            }
            return writeOutput(*writer, rows);
        }
    }
    // Reached when no codec accepted the extension, model, size and frame.
    return false;
}

} // namespace Pelk::Devices
