/*
 * Makes, deletes and pastes between library images for the handler. Both CreateImage overloads
 * first turn the host format into a data model, and answer null when there is none or the image
 * cannot be constructed. The caller owns the returned image and gives it back through
 * DestroyImage.
 */
#include <cstring>
#include <exception>
#include <memory>

#include "core/images/Image.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

Ivra::Image* IvraImageHandler::CreateImage(int width, int height, _EFormat format)
{
    std::unique_ptr<Ivra::DataModel> model(FormatToDataModel(format));
    if (model == nullptr)
        return nullptr;
    try {
        return new Ivra::Image(Ivra::Size(width, height), *model, Ivra::PixelValue(model->pixelType()), 5);
    } catch (const std::exception&) {
        return nullptr;
    }
}

Ivra::Image* IvraImageHandler::CreateImage(void* pixels, int bytes, int pitch, int width, int height, _EFormat format)
{
    std::unique_ptr<Ivra::DataModel> model(FormatToDataModel(format));
    if (model == nullptr || pixels == nullptr)
        return nullptr;
    // The swap writes into the caller's block, so it runs only when all rows fit: width 3 and
    // height 2 with a pitch of 16 pass the row test, 16 >= 12, and need 32 bytes. The 64-bit
    // arithmetic keeps the product from overflowing.
    if ((format == FormatB8G8R8A8 || format == FormatB8G8R8X8) && width > 0 && height > 0 &&
        static_cast<std::int64_t>(pitch) >= 4LL * width && static_cast<std::int64_t>(pitch) * height <= bytes) {
        auto* p = static_cast<unsigned char*>(pixels);
        for (int r = 0; r < height; ++r) {
            unsigned char* row = p + static_cast<std::int64_t>(r) * pitch;
            // Pixel 1 lies in bytes 4 to 7, of which 4 and 6 change places.
            for (int x = 0; x < width; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        }
    }
    try {
        return new Ivra::Image(pixels, bytes, pitch, Ivra::Size(width, height), *model);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void IvraImageHandler::DestroyImage(Ivra::Image* image) { delete image; }

void IvraImageHandler::Paste(const Ivra::Image& source, Ivra::Image& destination, int sourceX, int sourceY, int width,
                             int height, int destinationX, int destinationY)
{
    try {
        Ivra::RowProviderInterface* rows = source->read(Ivra::Size(width, height), Ivra::Offset(sourceX, sourceY));
        destination.paste(rows, Ivra::Offset(destinationX, destinationY), false);
    } catch (const std::exception&) {
        // A region outside the source pastes nothing.
    }
}

} // namespace Pelk::Devices
