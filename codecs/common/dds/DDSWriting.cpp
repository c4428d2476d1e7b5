/*
 * Writes a DDS file in two steps: prepare settles the whole output in memory and encode then sends
 * it to the stream. A frame of the plain model kind passes DXT blocks through from a property; for
 * other kinds the rows are read, packed and put in the channel order that the header's masks
 * declare. Both routes leave a finished header and a data pointer in mPending, which encode takes
 * away, so each encode needs its own successful prepare. The tables that give the header its pixel
 * format also give the row route its pixel size, which keeps the two in step.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "codecs/common/dds/DDSBlockDecoder.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

using Surface = DDSSurfaceFile;

// The masks apply to the pixel read as a little-endian integer. In the row for code 8, red 0xF800
// is bits 11 to 15, green 0x7E0 bits 5 to 10 and blue 0x1F bits 0 to 4. A luminance row keeps its
// grey mask in red, and an alpha of 0 means the header gets no alpha flag.
struct HeaderRow {
    std::int32_t code;
    bool luminance;
    std::int32_t bits;
    std::uint32_t red, green, blue, alpha;
};

// Uncompressed pixel formats the writer declares, first match by format code.
constexpr HeaderRow kHeaderRows[] = {
    {7, false, 8, 0xE0, 0x1C, 0x3, 0},
    {8, false, 16, 0xF800, 0x7E0, 0x1F, 0},
    {0, false, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {2, false, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {5, false, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {9, false, 16, 0xF00, 0xF0, 0xF, 0},
    {10, false, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {12, false, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {11, false, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {6, false, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {15, false, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {16, false, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {17, false, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {1, true, 8, 0xF, 0, 0, 0xF0},
    {3, true, 16, 0xFF, 0, 0, 0xFF00},
    {13, true, 8, 0xFF, 0, 0, 0},
    {14, true, 16, 0xFFFF, 0, 0, 0},
};

// These formats have no masks: build stores the fourCC number in their place. bytesPerPixel serves
// only to size rows, so 100 columns of code 20 take 800 bytes.
struct FourCCCode {
    std::int32_t code;
    std::uint32_t fourCC;
    std::int32_t bytesPerPixel;
};

// Formats declared by a FourCC. One 16-bit float channel (code 18) is FourCC 111 (R16F).
constexpr FourCCCode kFourCCCodes[] = {
    {20, 36, 8}, {21, 113, 8}, {22, 116, 16}, {23, 115, 8}, {24, 114, 4}, {28, 112, 4}, {18, 111, 2},
};

// Format code written for a frame's model kind; -1 for kinds not written.
std::int32_t formatCodeOfKind(std::int32_t kind, std::int32_t bitsPerPixel)
{
    // Only kRgb looks at bitsPerPixel. Both of its codes take four bytes a pixel, so even the
    // 24-bit case needs rows with four bytes per pixel.
    switch (kind) {
    // Rows arrive R, G, B, A and are stored B, G, R, A: the layout every DDS reader knows
    // (some take any 32-bit file as that one). 24-bit RGB has a filler byte, not alpha.
    case Ivra::ModelKind::kRgb: return bitsPerPixel == 24 ? 12 : 6;
    case Ivra::ModelKind::kGray: return 13;
    // A starting value: prepare changes it to 8 when the rows' model has layout code 2.
    case Ivra::ModelKind::kRgb5b: return 0;
    case Ivra::ModelKind::kRgb16i: return 20;
    case Ivra::ModelKind::kRgb16f: return 21;
    case Ivra::ModelKind::kRgb32f: return 22;
    case Ivra::ModelKind::kGray16i: return 14;
    case Ivra::ModelKind::kGray16f: return 18;
    case Ivra::ModelKind::kGray32f: return 24;
    default: return 0;
    }
}

// No code stands in both tables, so the search order does not matter. The 0 for an unknown code
// makes the packed row size 0, which prepare rejects.
std::int32_t bytesPerPixelOf(std::int32_t code)
{
    for (const HeaderRow& row : kHeaderRows)
        if (row.code == code)
            return row.bits / 8;
    for (const FourCCCode& f : kFourCCCodes)
        if (f.code == code)
            return f.bytesPerPixel;
    return 0;
}

// Stores the value low byte first whatever the host's byte order: 0x20000 becomes 00 00 02 00.
// There is no bounds check, so offset must leave four bytes inside the header.
void put32(unsigned char* header, int offset, std::uint32_t v)
{
    header[offset] = static_cast<unsigned char>(v);
    header[offset + 1] = static_cast<unsigned char>(v >> 8);
    header[offset + 2] = static_cast<unsigned char>(v >> 16);
    header[offset + 3] = static_cast<unsigned char>(v >> 24);
}

// Pending blocks come from new[] here or from the encoded-data property; both are freed through
// releaseBlock, which uses delete[].
struct BlockDeleter {
    void operator()(unsigned char* p) const noexcept { DDSSurfaceFile::releaseBlock(p); }
};

} // namespace

// Frame

DDSWriteFileFrame::DDSWriteFileFrame()
    : WriteFrameBase(nullptr), mProperties(std::make_unique<DDSFormatCodecPropertySetIterator>())
{
}

DDSWriteFileFrame::~DDSWriteFileFrame() = default;

// Hands out a fresh set, separate from the mProperties that this frame itself keeps and that
// prepare reads.
std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DDSWriteFileFrame::newPropertySet()
{
    return std::make_unique<DDSFormatCodecPropertySetIterator>();
}

void DDSWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    for (int i = 0; i < mProperties->getCount(); ++i)
        set.addProperty(mProperties->propertyAt(i));
}

bool DDSWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    mProperties->addProperty(property);
    return true;
}

// Header

void DDSHeaderWriter::build(std::int32_t imageType, std::int32_t formatCode, std::int32_t width, std::int32_t height,
                            std::int32_t depth, std::int32_t mipCount, std::int64_t dataSize, std::int32_t rowBytes)
{
    // Clearing first lets the same object be built again, and leaves zero in every field that is
    // not set below, including the pixel format of a code in neither table.
    std::memset(mHeader, 0, sizeof mHeader);
    mDataSize = dataSize;
    // The bits for the caps, height and width fields. More are added as optional fields are
    // filled, so the flags are stored only once pitch, depth and mip count are settled.
    std::uint32_t flags = 0x1 | 0x2 | 0x4;
    put32(mHeader, Surface::kSize, 124);
    put32(mHeader, Surface::kHeight, static_cast<std::uint32_t>(height));
    put32(mHeader, Surface::kWidth, static_cast<std::uint32_t>(width));
    const bool compressed = isDXTFormat(formatCode);
    // Pitch and linear size share one field, and the flag tells a reader which it holds. A
    // rowBytes of 0 leaves both the field and its flag unset.
    if (compressed) {
        flags |= Surface::kFlagLinearSize;
        put32(mHeader, Surface::kPitch, static_cast<std::uint32_t>(dataSize));
    } else if (rowBytes != 0) {
        flags |= Surface::kFlagPitch;
        put32(mHeader, Surface::kPitch, static_cast<std::uint32_t>(rowBytes));
    }
    if (depth != 1) {
        flags |= Surface::kFlagDepth;
        put32(mHeader, Surface::kDepth, static_cast<std::uint32_t>(depth));
    }
    if (mipCount != 1) {
        flags |= Surface::kFlagMipCount;
        put32(mHeader, Surface::kMipMapCount, static_cast<std::uint32_t>(mipCount));
    }
    flags |= 0x1000;
    put32(mHeader, Surface::kFlags, flags);
    put32(mHeader, Surface::kPixelFormatSize, 32);
    if (compressed) {
        // For DXT formats the format code is itself the FourCC, so no table is needed.
        put32(mHeader, Surface::kFourCC, static_cast<std::uint32_t>(formatCode));
        put32(mHeader, Surface::kPixelFlags, Surface::kPixelFourCC);
    } else {
        bool found = false;
        for (const HeaderRow& row : kHeaderRows) {
            if (row.code != formatCode)
                continue;
            std::uint32_t pixelFlags = row.luminance ? Surface::kPixelLuminance : Surface::kPixelRgb;
            if (row.alpha != 0)
                pixelFlags |= Surface::kPixelAlpha;
            put32(mHeader, Surface::kPixelFlags, pixelFlags);
            put32(mHeader, Surface::kBitCount, static_cast<std::uint32_t>(row.bits));
            put32(mHeader, Surface::kRedMask, row.red);
            put32(mHeader, Surface::kGreenMask, row.green);
            put32(mHeader, Surface::kBlueMask, row.blue);
            put32(mHeader, Surface::kAlphaMask, row.alpha);
            found = true;
            break;
        }
        for (const FourCCCode& f : kFourCCCodes) {
            if (found || f.code != formatCode)
                continue;
            put32(mHeader, Surface::kFourCC, f.fourCC);
            put32(mHeader, Surface::kPixelFlags, Surface::kPixelFourCC);
            found = true;
        }
    }
    std::uint32_t caps1 = 0x1000;
    if (flags & Surface::kFlagMipCount)
        caps1 |= 0x400000;
    std::uint32_t caps2 = 0;
    if (imageType == 1) {
        caps1 |= 0x8;
        // 0xFE00 is the cube-map bit 0x200 plus the six face bits 0x400 to 0x8000: all faces are
        // declared present, so the data must hold six.
        caps2 |= 0xFE00;
    } else if (imageType == 2) {
        caps1 |= 0x8;
        caps2 |= Surface::kCaps2Volume;
    }
    put32(mHeader, Surface::kCaps1, caps1);
    put32(mHeader, Surface::kCaps2, caps2);
    mBuilt = true;
}

// Call this after build, which clears the header and puts the whole data size in this field. For a
// cube map of 32768 bytes a face, build stores 196608 and this puts back 32768.
void DDSHeaderWriter::setLinearSize(std::uint32_t bytes) { put32(mHeader, Surface::kPitch, bytes); }

bool DDSHeaderWriter::write(Ivra::DataStreamInterface& stream, const unsigned char* data) const
{
    // Empty data may come with a null pointer. A false from a later stream call can leave part of
    // the file already written.
    if (!mBuilt || (mDataSize > 0 && !data))
        return false;
    const unsigned char magic[4] = {'D', 'D', 'S', ' '};
    if (!stream.write(4, magic) || !stream.write(int(sizeof mHeader), mHeader))
        return false;
    // The stream writes at most 2^31 - 1 bytes a call.
    for (std::int64_t done = 0; done < mDataSize;) {
        // With parts of at most 1 GiB the cast to int cannot overflow; 2.5 GiB goes out as 1, 1
        // and 0.5 GiB.
        const int part = int(std::min<std::int64_t>(mDataSize - done, std::int64_t(1) << 30));
        if (!stream.write(part, data + done))
            return false;
        done += part;
    }
    return true;
}

// Write file

// What prepare made for encode: the header and the data it declares.
struct DDSWriteFile::Pending {
    DDSHeaderWriter header;
    std::unique_ptr<unsigned char[], BlockDeleter> owned; // null for a caller's block
    const unsigned char* data = nullptr;
};

DDSWriteFile::DDSWriteFile(Ivra::ImageFormatCodec* codec) : WriteFileTemplate(codec) {}

// Defined here because destroying mPending needs the complete Pending type.
DDSWriteFile::~DDSWriteFile() = default;

bool DDSWriteFile::prepare(DDSWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    // Dropping the earlier result first means that a prepare that fails leaves encode nothing
    // stale to write.
    mPending.reset();
    if (fileSpecifier().kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    const std::int32_t rowCount = rows.height(), columns = rows.width();

    DDSFormatCodecPropertySetIterator& properties = frame.properties();
    std::int32_t imageType = 0, surfaces = 1;
    // The image type is looked for at index 0 only. If another property is there, the file is
    // written as a single two-dimensional surface.
    if (auto* type = dynamic_cast<DDSImageTypeProperty*>(properties.propertyAt(0))) {
        imageType = type->imageType;
        if (imageType == 1)
            surfaces = 6;
    }

    auto pending = std::make_unique<Pending>();
    if (frame.modelKind() == Ivra::ModelKind::kPlain) {
        DDSEncodedDataProperty* encoded = nullptr;
        for (int i = 0; i < properties.getCount() && !encoded; ++i)
            encoded = dynamic_cast<DDSEncodedDataProperty*>(properties.propertyAt(i));
        // The lines below dereference encoded, so they rely on this error call not returning.
        if (!encoded || !isDXTFormat(encoded->fourCC) || encoded->width <= 0 || encoded->height <= 0)
            Ivra::CodecErrors::requiredPropertiesNotSet();
        const std::int64_t size = encoded->getSize(0);
        // The data must hold at least the blocks the header declares.
        const std::int64_t declared = dxtSurfaceBytes(encoded->width, encoded->height, encoded->fourCC);
        if (declared < 0 || size < declared)
            Ivra::CodecErrors::requiredPropertiesNotSet();
        // size counts as one surface, so for a cube map the block must hold six times that, faces
        // one after another.
        const std::int64_t total = Ivra::checkedProduct(size, surfaces);
        if (total < 0)
            return false;
        // Over a read file the property hands out a new block, which is ours to free; a
        // caller's block stays the caller's.
        unsigned char* data = encoded->getData(0);
        // Ownership is taken before the null check, so later exits free the block. A caller's
        // block is only pointed to and must live until encode has finished.
        if (encoded->source)
            pending->owned.reset(data);
        if (!data)
            return false;
        pending->data = data;
        // One surface's size goes in the linear-size field; the data holds every surface.
        pending->header.build(imageType, encoded->fourCC, encoded->width, encoded->height,
                              encoded->depth < 1 ? 1 : encoded->depth, 1, total, 0);
        pending->header.setLinearSize(static_cast<std::uint32_t>(size));
        mPending = std::move(pending);
        return true;
    }

    std::int32_t code = formatCodeOfKind(frame.modelKind(), frame.bitsPerPixelSet());
    // 5-bit rows: the rows' model tells 5:6:5 from 1:5:5:5, and where red lies. The file holds
    // red in the high field, as the masks of both declare.
    bool swapFiveBitFields = false;
    int highShift = 10;
    if (frame.modelKind() == Ivra::ModelKind::kRgb5b) {
        auto* adapter = dynamic_cast<Ivra::RowProviderToRowIterator*>(&rows);
        if (const Ivra::DataModel* model = adapter ? adapter->dataModel() : nullptr) {
            if (model->layoutCode() == 2) {
                code = 8;
                highShift = 11;
            }
            swapFiveBitFields = model->channelOrder() == 1;
        }
    }
    const std::int64_t pixelBytes = bytesPerPixelOf(code);
    const std::int64_t inBytes = rows.rowBytes();
    const std::int64_t packed = Ivra::checkedProduct(pixelBytes, columns);
    // A cube map's rows hold its six faces stacked, +X first.
    if (rowCount % surfaces != 0 || packed <= 0 || inBytes < packed)
        Ivra::CodecErrors::invalidRowIteratorDimensions();
    const std::int32_t faceRows = rowCount / surfaces;
    const std::int64_t total = Ivra::checkedProduct(packed, rowCount);
    // The header takes the row size as a 32-bit signed value, hence the limit on packed.
    if (total < 0 || !Ivra::withinAllocationCap(total) || packed > 0x7fffffff)
        return false;
    pending->owned.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(total)]);
    Ivra::DataBuffer row(inBytes);
    if (!pending->owned || !row.data())
        return false;
    unsigned char* data = pending->owned.get();
    const bool swapRedBlue = code == 6 || code == 12;
    rows.begin();
    for (std::int32_t r = 0; r < rowCount; ++r) {
        // begin already stands on the first row, so nextRow is called only from the second on. end
        // is called on this early exit too, to match begin.
        if (r > 0 && !rows.nextRow()) {
            rows.end();
            return false;
        }
        rows.readRow(row);
        unsigned char* target = data + r * packed;
        std::memcpy(target, row.data(), static_cast<std::size_t>(packed));
        // Codes 6 and 12 have red in mask 0xFF0000, the third byte in memory, so bytes 10 20 30 40
        // become 30 20 10 40.
        if (swapRedBlue)
            for (std::int64_t x = 0; x < packed; x += 4)
                std::swap(target[x], target[x + 2]);
        if (swapFiveBitFields) {
            for (std::int64_t x = 0; x < packed; x += 2) {
                const unsigned v = target[x] | (unsigned(target[x + 1]) << 8);
                // keep holds the bits outside the two outer 5-bit fields: green, plus the top bit
                // in 1:5:5:5. With highShift 10, 0x801F keeps 0x8000, its low field moves up to
                // 0x7C00, and the result is 0xFC00.
                const unsigned keep = v & ~(0x1Fu | (0x1Fu << highShift));
                const unsigned w = keep | ((v & 0x1F) << highShift) | ((v >> highShift) & 0x1F);
                target[x] = static_cast<unsigned char>(w);
                target[x + 1] = static_cast<unsigned char>(w >> 8);
            }
        }
    }
    rows.end();
    pending->data = data;
    // The height declared is that of one face, while total covers all the rows.
    pending->header.build(imageType, code, columns, faceRows, 1, 1, total, static_cast<std::int32_t>(packed));
    mPending = std::move(pending);
    return true;
}

bool DDSWriteFile::encode(Ivra::DataStreamInterface& out, DDSWriteFileFrame&, Ivra::RowIteratorInterface&)
{
    // Moving the result into a local frees it on return, whether or not the write succeeds, and
    // makes a second encode without a new prepare return false.
    const std::unique_ptr<Pending> pending = std::move(mPending);
    return pending && pending->header.write(out, pending->data);
}
