/*
 * Resizes raw pixel buffers for the host and computes the average color of an image. Resize picks
 * between a plain copy, a crop or zero-pad anchored at the top-left corner, and a resample that
 * pulls scaled rows one at a time from a library filter. A successful result is one block from the
 * host's default allocator, handed over in a wrapper, with its row pitch returned through
 * targetPitch. GetAverageColor works apart from that path: it averages each color channel in
 * linear light, through a lookup table built once and shared by later calls.
 */
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/rows/RowProviderInterface.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/models/DataModel.h"
#include "filters/ScaleFactory.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

namespace {

// A size of zero or less becomes 1 byte, so an empty image still gets a block of its own.
unsigned char* hostBlock(std::int64_t bytes)
{
    return static_cast<unsigned char*>(
        ::operator new(static_cast<std::size_t>(bytes <= 0 ? 1 : bytes), Objects::ObjModel::mDefaultAllocator));
}

// Owns a block while it is being filled, so an early return or an exception frees it. Do not copy
// one: both copies would free the same block.
struct HostBlock {
    unsigned char* data = nullptr;
    ~HostBlock() { Objects::PelkDelete(data); }
    // Clears data so that the destructor no longer frees the block its new owner holds.
    unsigned char* release()
    {
        unsigned char* d = data;
        data = nullptr;
        return d;
    }
};

// The largest int. Sizes are worked out in 64 bits and held against this before they are narrowed
// to the int pitch and byte counts.
constexpr std::int64_t kMaxBlock = 0x7fffffff;

} // namespace

// Null means no result, and targetPitch is written only once the block is filled. The catch also
// covers what resample throws outside its own try blocks, such as a failed allocation of its
// padded copy.
Objects::IMemoryWrapper<void>* IvraImageHandler::Resize(_EResizeMethod method, const void* pixels, int bytes, int pitch,
                                                        const Objects::_int3& size, _EFormat format,
                                                        _ETextureType textureType, const Objects::_int3& targetSize,
                                                        int& targetPitch, _EImageFilterType filter)
{
    try {
        switch (method) {
        // Takes the bytes as they are: format and both sizes play no part, and the pitch is passed
        // through.
        case ResizeCopy: {
            if (pixels == nullptr || bytes < 0)
                return nullptr;
            HostBlock block;
            block.data = hostBlock(bytes);
            std::memcpy(block.data, pixels, static_cast<std::size_t>(bytes));
            targetPitch = pitch;
            return new Objects::MemoryArrayWrapper<void, unsigned char>(block.release());
        }
        case ResizeCropPad: {
            // Output rows are tightly packed. At 4 bytes per pixel, a source pitch of 400 and a
            // target width of 150 give an outPitch of 600: 400 bytes are copied per row and 200
            // stay zero. A target width of 64 copies only the first 256.
            const std::int64_t b = AFormatConvertor::BytesPerPixel(format);
            const std::int64_t outPitch = b * targetSize.x;
            const std::int64_t total = outPitch * targetSize.y;
            if (pixels == nullptr || pitch <= 0 || bytes < 0 || targetSize.x < 0 || targetSize.y < 0 ||
                total > kMaxBlock)
                return nullptr;
            HostBlock block;
            block.data = hostBlock(total);
            // Rows and columns beyond the source keep this zero fill.
            std::memset(block.data, 0, static_cast<std::size_t>(total));
            // Counts whole rows only; a partial last row is dropped. The check above has already
            // ruled out a zero pitch.
            const std::int64_t sourceRows = bytes / pitch;
            const std::int64_t rows = sourceRows < targetSize.y ? sourceRows : targetSize.y;
            // Never more than a source row holds.
            const std::int64_t copy = outPitch < pitch ? outPitch : pitch;
            for (std::int64_t i = 0; i < rows; ++i)
                std::memcpy(block.data + i * outPitch, static_cast<const unsigned char*>(pixels) + i * pitch,
                            static_cast<std::size_t>(copy));
            targetPitch = static_cast<int>(outPitch);
            return new Objects::MemoryArrayWrapper<void, unsigned char>(block.release());
        }
        case ResizeResample:
            return resample(pixels, bytes, pitch, size, format, textureType, targetSize, targetPitch, filter);
        default: fail(u"wrong resize method!"); return nullptr;
        }
    } catch (const std::exception&) {
        warn(u"invalid input parameter");
        return nullptr;
    }
}

Objects::IMemoryWrapper<void>* IvraImageHandler::resample(const void* pixels, int bytes, int pitch,
                                                          const Objects::_int3& size, _EFormat format,
                                                          _ETextureType textureType, const Objects::_int3& targetSize,
                                                          int& targetPitch, _EImageFilterType filter)
{
    if (textureType != TextureType1D && textureType != TextureType2D) {
        warn(u"Texture type not supported");
        return nullptr;
    }
    std::unique_ptr<Ivra::DataModel> model(FormatToDataModel(format));
    if (model == nullptr) {
        warn(u"Raster format not supported");
        return nullptr;
    }
    if (pixels == nullptr || size.x < 1 || size.y < 1 || pitch <= 0 || targetSize.x < 1 || targetSize.y < 1)
        return nullptr;
    const std::int64_t b = AFormatConvertor::BytesPerPixel(format);
    if (pitch < b * size.x)
        return nullptr;
    // The last row must be present at its full pitch too, since the padded copy below reads pitch
    // bytes from each row.
    if (static_cast<std::int64_t>(pitch) * size.y > bytes) {
        warn(u"invalid input parameter");
        return nullptr;
    }
    const unsigned char* source = static_cast<const unsigned char*>(pixels);
    std::int64_t workPitch = pitch;
    std::int64_t workBytes = bytes;
    // Declared before image, so the buffer outlives the image built over it.
    std::vector<unsigned char> padded;
    // Source rows whose pitch is not a multiple of 4 are copied into rows that are: a pitch of 30
    // becomes 32.
    const bool packed = pitch % 4 != 0;
    if (packed) {
        workPitch = (static_cast<std::int64_t>(pitch) + 3) / 4 * 4;
        workBytes = workPitch * size.y;
        if (workBytes > kMaxBlock)
            return nullptr;
        padded.assign(static_cast<std::size_t>(workBytes), 0);
        for (int r = 0; r < size.y; ++r)
            std::memcpy(padded.data() + r * workPitch, source + static_cast<std::int64_t>(r) * pitch,
                        static_cast<std::size_t>(pitch));
        source = padded.data();
    }
    const std::int64_t rowPixelsBytes = b * targetSize.x;
    // The output follows the source's layout. With 3 bytes per pixel and a target width of 5, a
    // packed source gives rows of 15 bytes, any other gives 16.
    const std::int64_t outPitch = packed ? rowPixelsBytes : (rowPixelsBytes + 3) / 4 * 4;
    const std::int64_t total = outPitch * targetSize.y;
    if (total > kMaxBlock || workBytes > kMaxBlock)
        return nullptr;
    std::unique_ptr<Ivra::Image> image;
    try {
        image = std::make_unique<Ivra::Image>(const_cast<unsigned char*>(source), static_cast<int>(workBytes),
                                              static_cast<int>(workPitch), Ivra::Size(size.x, size.y), *model);
    } catch (const std::exception&) {
        warn(u"invalid input parameter");
        return nullptr;
    }
    std::int32_t kernel = 0;
    if (filter == FilterPoint) {
        kernel = 0;
    } else if (filter == FilterMitchell) {
        kernel = 6;
    } else {
        warn(u"invalid input parameter");
        return nullptr;
    }
    // Declared after image, so on an early exit the chain goes before the image its rows come
    // from.
    std::unique_ptr<Ivra::RowProviderInterface> chain;
    try {
        Ivra::RowProviderInterface* rows = (*image)->read((*image)->size(), Ivra::Offset(0, 0));
        if (rows == nullptr)
            return nullptr;
        Ivra::RowProviderInterface* scaled =
            Ivra::createScaleFilter(rows, Ivra::Size(targetSize.x, targetSize.y), kernel, true, false, false, nullptr);
        if (scaled == nullptr) {
            // Without a filter to take them over, the rows still have to be freed here.
            delete rows;
            return nullptr;
        }
        chain.reset(scaled);
        HostBlock block;
        block.data = hostBlock(total);
        std::memset(block.data, 0, static_cast<std::size_t>(total));
        // The library pads rows to 8 bytes, wider than the host's rows: each row goes through a
        // buffer of its own and only its pixels reach the block.
        Ivra::DataBuffer row(chain->getRowBytes());
        // The smaller of the two, so the copy neither reads past the row buffer nor writes past
        // the row's pixels.
        const std::int64_t copy = rowPixelsBytes < chain->getRowBytes() ? rowPixelsBytes : chain->getRowBytes();
        // Stops at the block's last row, or earlier if the chain runs out; rows not delivered stay
        // zero.
        for (std::int64_t r = 0; r < targetSize.y && chain->getRowsRemaining() > 0; ++r) {
            chain->getNextRow(row);
            std::memcpy(block.data + r * outPitch, row.data(), static_cast<std::size_t>(copy));
        }
        chain.reset();
        image.reset();
        targetPitch = static_cast<int>(outPitch);
        return new Objects::MemoryArrayWrapper<void, unsigned char>(block.release());
    } catch (const std::exception&) {
        warn(u"invalid input parameter");
        return nullptr;
    }
}

namespace {

// L(b) = floor(4095 x sRGB decode of b / 255).
const std::uint32_t* linearTable()
{
    // Built on the first call; the language makes that initialization thread-safe. Byte 10 takes
    // the linear branch and gives 12, byte 128 the power branch and gives 883.
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (int b = 0; b < 256; ++b) {
            const double c = b / 255.0;
            const double s = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[b] = static_cast<std::uint32_t>(std::floor(4095.0 * s));
        }
        return t;
    }();
    return table.data();
}

// Averages one channel, found at offset within each stride bytes. Width and height must be at
// least 1, as both are divisors.
float channelAverage(const unsigned char* pixels, int width, int height, int pitch, int stride, int offset)
{
    const std::uint32_t* L = linearTable();
    float average;
    // Up to this many pixels a 32-bit sum cannot overflow: 1048576 x 4095 = 4293918720, just under
    // 2^32. Raising the limit or the table's range would break that.
    if (static_cast<std::int64_t>(width) * height <= 1048576) {
        std::uint32_t sum = 0;
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = pixels + static_cast<std::int64_t>(y) * pitch;
            for (int x = 0; x < width; ++x)
                sum += L[row[static_cast<std::int64_t>(x) * stride + offset]];
        }
        average = static_cast<float>(sum) / static_cast<float>(static_cast<double>(width) * height * 4095.0);
    } else {
        std::uint64_t sum = 0;
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = pixels + static_cast<std::int64_t>(y) * pitch;
            std::uint64_t rowSum = 0;
            for (int x = 0; x < width; ++x)
                rowSum += L[row[static_cast<std::int64_t>(x) * stride + offset]];
            // Larger images add up row means rounded to the nearest whole number, so a mean of
            // 883.6 counts as 884. The divisor below therefore holds the height but not the width.
            sum += static_cast<std::uint64_t>(static_cast<float>(rowSum) / static_cast<float>(width) + 0.5f);
        }
        average = static_cast<float>(sum) / static_cast<float>(static_cast<double>(height) * 4095.0);
    }
    // Back to display values by a plain power, not the exact inverse of the table's curve: a
    // uniform image of byte 128 gives about 0.498, where 128 / 255 is 0.502.
    return std::pow(average, 0.4545f);
}

} // namespace

// Unsupported input returns the default-constructed vec4. The fourth component is never assigned,
// and the fourth byte of a pixel is not read.
vec4 IvraImageHandler::GetAverageColor(const ImageDescription& description, const void* pixels)
{
    vec4 answer;
    if (description.textureType != TextureType2D || pixels == nullptr || description.width < 1 ||
        description.height < 1)
        return answer;
    const auto* p = static_cast<const unsigned char*>(pixels);
    switch (description.format) {
    case FormatL8:
        if (description.pitch < description.width)
            return answer;
        answer.x = answer.y = answer.z =
            channelAverage(p, description.width, description.height, description.pitch, 1, 0);
        return answer;
    case FormatR8G8B8A8:
    case FormatB8G8R8A8:
        // The 64-bit product keeps a large width from overflowing. A negative pitch fails here as
        // well.
        if (static_cast<std::int64_t>(description.pitch) < 4LL * description.width)
            return answer;
        answer.x = channelAverage(p, description.width, description.height, description.pitch, 4, 0);
        answer.y = channelAverage(p, description.width, description.height, description.pitch, 4, 1);
        answer.z = channelAverage(p, description.width, description.height, description.pitch, 4, 2);
        // Channels were read in memory order, so for this format x holds blue until the swap puts
        // red first.
        if (description.format == FormatB8G8R8A8)
            std::swap(answer.x, answer.z);
        return answer;
    default: return answer;
    }
}

} // namespace Pelk::Devices
