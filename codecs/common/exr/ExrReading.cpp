#include "codecs/common/exr/ExrFormatCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <ImfTiledRgbaFile.h>
#include <ImfVersion.h>

#include "codecs/common/exr/ExrProperties.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/LargeBlock.h"
#include "core/base/Exceptions.h"

namespace {

// The library's input over one of our streams. A short read throws the library's own error,
// which the entry points translate.
class ExrIStream final : public Imf::IStream {
public:
    ExrIStream(Ivra::SeekableDataStreamInterface& stream, const char* name) : IStream(name), mStream(stream)
    {
        mSize = mStream.seek(0, 1);
        mStream.seek(0, 0);
    }

    bool read(char c[], int n) override
    {
        int done = 0;
        while (done < n) {
            int got = 0;
            mStream.read(n - done, c + done, got);
            if (got <= 0)
                throw IEX_NAMESPACE::InputExc("Unexpected end of file.");
            done += got;
        }
        mPosition += n;
        return mPosition < mSize;
    }
    uint64_t tellg() override { return std::uint64_t(mPosition); }
    void seekg(uint64_t pos) override
    {
        if (pos > std::uint64_t(mSize) || mStream.seek(std::int64_t(pos), 0) != std::int64_t(pos))
            throw IEX_NAMESPACE::InputExc("Seek past the end of the file.");
        mPosition = std::int64_t(pos);
    }
    std::int64_t size() const { return mSize; }

private:
    Ivra::SeekableDataStreamInterface& mStream;
    std::int64_t mSize = 0;
    std::int64_t mPosition = 0;
};

// A file stream and the library's input over it.
struct ExrSource {
    explicit ExrSource(const Ivra::FileSpecifier& file) : stream(file), input(stream, "exr") {}
    InternalFormatStreamIo stream;
    ExrIStream input;
};

// Every library and allocation failure becomes "Corrupt image file"; our own errors pass.
template <class F> auto translated(F&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const Ivra::IVRAException&) {
        throw;
    } catch (...) {
        Ivra::CodecErrors::corrupt();
    }
}

int threads()
{
    static std::once_flag once;
    std::call_once(once, [] { Imf::setGlobalThreadCount(0); });
    return Imf::globalThreadCount();
}

bool isRgbaChannel(const char* name)
{
    static const char* const kNames[] = {"R", "G", "B", "A", "Y", "RY", "BY"};
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// The statuses are the identification answers.
enum HeaderStatus {
    kHeaderOk = Ivra::IdentifyAnswer::kReadable,
    kHeaderUnsupported = Ivra::IdentifyAnswer::kUnsupportedVariant,
    kHeaderNotExr = Ivra::IdentifyAnswer::kNotThisFormat,
    kHeaderCorrupt = Ivra::IdentifyAnswer::kUnreadable,
};

// Walks one attribute list from the input's position as the library reads it, to just past its
// end. The library allocates what a value states (an unknown type's size, a string's or a string
// list member's length, a preview's pixels, an id manifest's compressed bytes) before reading
// it, so each must lie within the file. Values of fixed size are read at that size whatever the
// file states (a stated size below it is refused), a channel list up to its empty name, a float
// list in whole floats, and an id manifest as an eight-byte field followed by its stated size
// less four: the walk follows the same bytes. `empty` tells whether the list had no attribute.
bool walkAttributes(ExrIStream& in, bool& empty)
{
    struct Fixed {
        const char* type;
        int bytes;
    };
    static constexpr Fixed kFixed[] = {
        {"box2f", 16},
        {"box2i", 16},
        {"compression", 1},
        {"chromaticities", 32},
        {"deepImageState", 1},
        {"double", 8},
        {"envmap", 1},
        {"float", 4},
        {"int", 4},
        {"keycode", 28},
        {"lineOrder", 1},
        {"m33d", 72},
        {"m33f", 36},
        {"m44d", 128},
        {"m44f", 64},
        {"rational", 8},
        {"tiledesc", 9},
        {"timecode", 8},
        {"v2d", 16},
        {"v2f", 8},
        {"v2i", 8},
        {"v3d", 24},
        {"v3f", 12},
        {"v3i", 12},
    };
    const auto left = [&in] { return in.size() - std::int64_t(in.tellg()); };
    const auto skip = [&in, &left](std::int64_t bytes) {
        if (bytes < 0 || bytes > left())
            return false;
        in.seekg(in.tellg() + std::uint64_t(bytes));
        return true;
    };
    const auto readInt = [&in] {
        unsigned char b[4];
        in.read(reinterpret_cast<char*>(b), 4);
        return std::int64_t(std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[3]) << 24));
    };
    // Up to 255 characters and the terminator, as the library reads a name.
    const auto readName = [&in](std::string& name) {
        name.clear();
        char c = 0;
        for (int length = 0; length <= 255; ++length) {
            in.read(&c, 1);
            if (c == 0)
                return true;
            name += c;
        }
        return false;
    };
    std::string name, type;
    empty = true;
    for (;;) {
        if (!readName(name))
            return false;
        if (name.empty())
            break;
        empty = false;
        if (!readName(type))
            return false;
        const std::int64_t size = readInt();
        if (size < 0)
            return false;
        const Fixed* fixed = nullptr;
        for (const Fixed& f : kFixed)
            if (type == f.type)
                fixed = &f;
        bool fits = true;
        if (fixed != nullptr) {
            fits = size >= fixed->bytes && skip(fixed->bytes);
        } else if (type == "chlist") {
            std::string channel;
            for (;;) {
                if (!readName(channel))
                    return false;
                if (channel.empty())
                    break;
                if (!skip(16))
                    return false;
            }
        } else if (type == "preview") {
            if (size < 8 || left() < 8)
                return false;
            const std::int64_t w = std::uint32_t(readInt()), h = std::uint32_t(readInt());
            fits = skip(Ivra::checkedProduct(Ivra::checkedProduct(w, h), 4));
        } else if (type == "stringvector") {
            for (std::int64_t read = 0; fits && read < size;) {
                if (left() < 4)
                    return false;
                const std::int64_t length = readInt();
                fits = skip(length);
                read += 4 + length;
            }
        } else if (type == "floatvector") {
            fits = skip(size / 4 * 4);
        } else if (type == "idmanifest") {
            // The uncompressed size as eight bytes, then stated size - 4 compressed bytes.
            fits = size >= 8 && skip(8) && skip(size - 4);
        } else {
            fits = skip(size); // string and unknown types
        }
        if (!fits)
            return false;
    }
    return true;
}

// How many bytes of a block's decoded data one byte of the file can become at most, by
// compression (generous: a flat image compresses far better than a photograph).
std::int64_t largestExpansion(Imf::Compression c)
{
    switch (c) {
    case Imf::NO_COMPRESSION: return 1;
    case Imf::RLE_COMPRESSION: return 128;
    case Imf::B44_COMPRESSION: return 3;
    case Imf::B44A_COMPRESSION: return 11;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 2048;
    case Imf::PIZ_COMPRESSION: return std::int64_t(1) << 16;
    default: return std::int64_t(1) << 18; // DWAA, DWAB and any later method
    }
}

int linesPerBlock(Imf::Compression c)
{
    switch (c) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
    }
}

// The header of the part that is read: sizes within the cap; the library's block buffer (the
// bytes of a line over all channels times the lines of a block, or a tile) and the decoded
// image within the cap and within what the file's bytes can decode to; a chunk table the file
// can hold. `left` is what the file holds past the headers; `chunks` answers the part's chunk
// count.
HeaderStatus checkSizes(const Imf::Header& header, std::int64_t left, std::int64_t& chunks)
{
    const Imath::Box2i& dw = header.dataWindow();
    const std::int64_t w = std::int64_t(dw.max.x) - dw.min.x + 1;
    const std::int64_t h = std::int64_t(dw.max.y) - dw.min.y + 1;
    if (w < 1 || h < 1 || w > 0x7fffffff || h > 0x7fffffff)
        return kHeaderCorrupt;
    const std::int64_t pixels = Ivra::checkedProduct(w, h);
    if (!Ivra::withinAllocationCap(Ivra::checkedProduct(pixels, 8)))
        return kHeaderCorrupt;
    std::int64_t pixelBytes = 0, lineBytes = 0, imageBytes = 0;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
        const std::int64_t size = c.channel().type == Imf::HALF ? 2 : 4;
        const std::int64_t xs = std::max(c.channel().xSampling, 1), ys = std::max(c.channel().ySampling, 1);
        const std::int64_t columns = (w + xs - 1) / xs;
        pixelBytes = Ivra::checkedSum(pixelBytes, size);
        lineBytes = Ivra::checkedMulAdd(columns, size, lineBytes);
        imageBytes = Ivra::checkedMulAdd(Ivra::checkedProduct(columns, size), (h + ys - 1) / ys, imageBytes);
    }
    const std::int64_t decodable = Ivra::checkedProduct(left, largestExpansion(header.compression()));
    std::int64_t blockBytes = 0;
    if (header.hasTileDescription()) {
        const Imf::TileDescription& t = header.tileDescription();
        if (t.xSize < 1 || t.ySize < 1)
            return kHeaderCorrupt;
        blockBytes = Ivra::checkedProduct(Ivra::checkedProduct(std::int64_t(t.xSize), t.ySize),
                                          std::max<std::int64_t>(pixelBytes, 8));
        chunks = Ivra::checkedProduct((w + t.xSize - 1) / t.xSize, (h + t.ySize - 1) / t.ySize);
        // A tile needs no more bytes than the image holds.
        blockBytes = std::min(blockBytes, std::max<std::int64_t>(imageBytes, 8));
    } else {
        const int lines = linesPerBlock(header.compression());
        blockBytes = Ivra::checkedProduct(lineBytes, lines);
        chunks = (h + lines - 1) / lines;
    }
    if (pixelBytes < 0 || lineBytes < 0 || imageBytes < 0 || blockBytes < 0 || chunks < 0)
        return kHeaderCorrupt;
    if (!Ivra::withinAllocationCap(blockBytes) || !Ivra::withinAllocationCap(imageBytes))
        return kHeaderCorrupt;
    if (decodable >= 0 && (blockBytes > decodable || imageBytes > decodable))
        return kHeaderCorrupt;
    return kHeaderOk;
}

// Reads and checks the header from the start of the input as the library reads it: every
// attribute within the file, the first part's sizes (above), chunk tables the file can hold. A file of
// several parts is read as its first part. The library's own checks run too.
HeaderStatus checkHeader(ExrIStream& in, Imf::Header& header)
{
    unsigned char magic[4];
    if (in.size() < 8)
        return kHeaderNotExr;
    in.read(reinterpret_cast<char*>(magic), 4);
    if (magic[0] != 0x76 || magic[1] != 0x2F || magic[2] != 0x31 || magic[3] != 0x01)
        return kHeaderNotExr;
    unsigned char v[4];
    in.read(reinterpret_cast<char*>(v), 4);
    const int version = int(v[0]) | int(v[1]) << 8 | int(v[2]) << 16 | int(v[3]) << 24;
    if (Imf::getVersion(version) != 2 || !Imf::supportsFlags(Imf::getFlags(version)))
        return kHeaderUnsupported;
    const bool multiPart = Imf::isMultiPart(version);
    if (Imf::isNonImage(version) && !multiPart)
        return kHeaderUnsupported;
    std::vector<Imf::Header> parts;
    try {
        const std::uint64_t start = in.tellg();
        // One list, or for several parts one list a part and an empty list after the last.
        int count = 0;
        for (;;) {
            bool empty = false;
            if (!walkAttributes(in, empty))
                return kHeaderCorrupt;
            if (empty) {
                if (count == 0)
                    return kHeaderCorrupt;
                break;
            }
            ++count;
            if (!multiPart)
                break;
        }
        in.seekg(start);
        for (int i = 0; i < count; ++i) {
            Imf::Header part;
            int headerVersion = version;
            part.readFrom(in, headerVersion);
            parts.push_back(std::move(part));
        }
        if (multiPart) {
            char end = 0;
            in.read(&end, 1);
        }
        Imf::Header& first = parts.front();
        if (multiPart) {
            if (!first.hasType() || Imf::isDeepData(first.type()))
                return kHeaderUnsupported;
        } else if (first.hasType()) {
            // The type of a single-part image follows its version field, as the library has it.
            first.setType(Imf::isTiled(version) ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        }
        for (Imf::Header& part : parts)
            part.sanityCheck(multiPart ? part.hasTileDescription() : Imf::isTiled(version), multiPart);
        header = first;
    } catch (...) {
        return kHeaderCorrupt;
    }
    std::int64_t left = in.size() - std::int64_t(in.tellg());
    std::int64_t chunks = 0;
    const HeaderStatus sizes = checkSizes(header, left, chunks);
    if (sizes != kHeaderOk)
        return sizes;
    std::int64_t tables = chunks;
    if (multiPart) {
        // Every part's table is read; the first must hold at least the chunks of its first level.
        tables = 0;
        for (const Imf::Header& part : parts) {
            if (!part.hasChunkCount() || part.chunkCount() < 0)
                return kHeaderCorrupt;
            tables = Ivra::checkedSum(tables, part.chunkCount());
        }
        if (parts.front().chunkCount() < chunks)
            return kHeaderCorrupt;
    }
    // Each chunk has an eight-byte table entry and a header of its own.
    if (tables < 0 || Ivra::checkedProduct(tables, 16) > left)
        return kHeaderCorrupt;
    return kHeaderOk;
}

const Ivra::CodecTraits kExrTraits{.extensions = {26100},
                                   .nameResource = 26102,
                                   .descriptionResource = 26103,
                                   .legalNoticeResource = 26110,
                                   .internalResources = true,
                                   .codecCapabilities = Ivra::CodecTraits::bits({2}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation})};

// A level choice for a ratio over n levels: the first level and the second (one finer).
void chooseLevels(double ratio, int n, int& first, int& second)
{
    for (int i = 0; i < n; ++i) {
        const double f = std::ldexp(1.0, i);
        if (f == ratio) {
            first = second = i;
            return;
        }
        if (f > ratio) {
            first = i;
            second = i - 1;
            return;
        }
    }
    first = second = n - 1;
}

} // namespace

// The open file: the header as the library read it and an input for the channel frames.
struct ExrFileState {
    explicit ExrFileState(const Ivra::FileSpecifier& f) : file(f), source(f)
    {
        Imf::Header checked;
        if (checkHeader(source.input, checked) != kHeaderOk)
            Ivra::CodecErrors::corrupt();
        source.input.seekg(0);
        input = std::make_unique<Imf::InputFile>(source.input, threads());
        const Imf::Header& h = input->header();
        tiled = h.hasTileDescription();
        if (tiled) {
            tiledSource = std::make_unique<ExrSource>(f);
            tiledInput = std::make_unique<Imf::TiledRgbaInputFile>(tiledSource->input, threads());
        }
        for (auto c = h.channels().begin(); c != h.channels().end(); ++c) {
            if (isRgbaChannel(c.name())) {
                hasRgba = true;
                hasAlpha = hasAlpha || std::strcmp(c.name(), "A") == 0;
            } else
                others.emplace_back(c.name(), c.channel());
        }
        const Imath::Box2i& dw = h.dataWindow();
        width = dw.max.x - dw.min.x + 1;
        height = dw.max.y - dw.min.y + 1;
    }

    std::int32_t frameCount() const { return std::int32_t(others.size()) + (hasRgba ? 1 : 0); }

    Ivra::FileSpecifier file;
    ExrSource source;
    std::unique_ptr<Imf::InputFile> input;
    std::unique_ptr<ExrSource> tiledSource;
    std::unique_ptr<Imf::TiledRgbaInputFile> tiledInput; // levels of a tiled file
    bool tiled = false;
    bool hasRgba = false;
    bool hasAlpha = false; // an "A" channel: else the library's alpha of 1.0 carries nothing
    std::vector<std::pair<std::string, Imf::Channel>> others;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

namespace {

// The RGBA image, decoded whole at begin (a tiled file: the level the sub-sampling names, when
// one has exactly that size). Rows are four halfs a pixel: red, green, blue, alpha.
class EXRRowIteratorRGBA final : public Ivra::RowIteratorBase<Ivra::SubSamplingRowIteratorInterface> {
public:
    EXRRowIteratorRGBA(const Ivra::FileSpecifier& file, bool tiled, std::int32_t height, std::int32_t width)
        : RowIteratorBase(height, width, width * 8), mFile(file), mTiled(tiled)
    {
    }

protected:
    void onBegin() override
    {
        translated([&] { decode(); });
    }

    void decodeRow(std::int32_t sourceRow, unsigned char* out) override
    {
        if (mLevelRows > 0) {
            // A whole level at the sub-sampled size: delivered row and column are the level's.
            std::memcpy(out, &mImage[std::size_t(deliveredRow()) * std::size_t(mRowLength)], std::size_t(width()) * 8);
            return;
        }
        const Imf::Rgba* row = &mImage[std::size_t(sourceRow) * std::size_t(mRowLength)];
        if (!subSampled()) {
            std::memcpy(out, row + startColumn(), std::size_t(width()) * 8);
            return;
        }
        for (std::int32_t x = 0; x < width(); ++x)
            std::memcpy(out + 8 * std::size_t(x), row + sourceColumn(x), 8);
    }

    void onEnd() override { mImage.reset(); }

private:
    // The image pointer that the library offsets by the window's corner, computed as an address.
    static Imf::Rgba* shifted(Imf::Rgba* image, const Imath::Box2i& window, std::int64_t rowLength)
    {
        const std::int64_t offset = std::int64_t(window.min.y) * rowLength + window.min.x;
        return reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::uintptr_t>(image) -
                                            std::uintptr_t(offset * std::int64_t(sizeof(Imf::Rgba))));
    }

    void allocate(std::int64_t columns, std::int64_t rows)
    {
        const std::int64_t bytes = Ivra::checkedProduct(Ivra::checkedProduct(columns, rows), 8);
        if (!Ivra::withinAllocationCap(bytes))
            fail();
        // Not cleared: the library writes every pixel of the window (or the read fails).
        mImage.reset();
        mImage.reset(reinterpret_cast<Imf::Rgba*>(Ivra::allocateLargeBlock(std::size_t(bytes))));
        if (!mImage)
            throw std::bad_alloc();
        mRowLength = columns;
    }

    void decode()
    {
        mLevelRows = 0;
        mSource = std::make_unique<ExrSource>(mFile);
        if (!mTiled) {
            Imf::RgbaInputFile in(mSource->input, threads());
            const Imath::Box2i dw = in.dataWindow();
            allocate(std::int64_t(dw.max.x) - dw.min.x + 1, std::int64_t(dw.max.y) - dw.min.y + 1);
            in.setFrameBuffer(shifted(mImage.get(), dw, mRowLength), 1, std::size_t(mRowLength));
            in.readPixels(dw.min.y, dw.max.y);
            return;
        }
        Imf::TiledRgbaInputFile in(mSource->input, threads());
        int lx = 0, ly = 0;
        bool found = !subSampled();
        if (subSampled() && regionRows() == frameHeight() && regionColumns() == frameWidth()) {
            int fx = -1, fy = -1;
            for (int i = 0; i < in.numXLevels() && fx < 0; ++i)
                if (in.levelWidth(i) == width())
                    fx = i;
            for (int i = 0; i < in.numYLevels() && fy < 0; ++i)
                if (in.levelHeight(i) == height())
                    fy = i;
            const bool ripmap = in.levelMode() == Imf::RIPMAP_LEVELS;
            if (fx >= 0 && fy >= 0 && (ripmap || fx == fy)) {
                lx = fx;
                ly = fy;
                found = true;
            }
        }
        if (!found) {
            lx = ly = 0; // no level of that size: level 0, sampled by the base
        }
        const Imath::Box2i window = in.dataWindowForLevel(lx, ly);
        allocate(std::int64_t(window.max.x) - window.min.x + 1, std::int64_t(window.max.y) - window.min.y + 1);
        in.setFrameBuffer(shifted(mImage.get(), window, mRowLength), 1, std::size_t(mRowLength));
        in.readTiles(0, in.numXTiles(lx) - 1, 0, in.numYTiles(ly) - 1, lx, ly);
        if (subSampled() && found)
            mLevelRows = window.max.y - window.min.y + 1;
    }

    Ivra::FileSpecifier mFile;
    bool mTiled;
    std::unique_ptr<ExrSource> mSource;
    std::unique_ptr<Imf::Rgba[], Ivra::LargeBlockFree> mImage; // Imf::Rgba: trivial, written by the library
    std::int64_t mRowLength = 0;
    std::int32_t mLevelRows = 0;
};

// One channel as stored (32-bit unsigned, half or float), decoded whole at begin through the
// read file's input.
class EXRChannelRowIterator final : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    EXRChannelRowIterator(Imf::InputFile& input, std::string name, Imf::PixelType type, std::int32_t height,
                          std::int32_t width)
        : RowIteratorBase(height, width, width * (type == Imf::HALF ? 2 : 4)), mInput(input), mName(std::move(name)),
          mType(type), mSize(type == Imf::HALF ? 2 : 4)
    {
    }

protected:
    void onBegin() override
    {
        translated([&] {
            const Imath::Box2i dw = mInput.header().dataWindow();
            const std::int64_t columns = std::int64_t(dw.max.x) - dw.min.x + 1;
            const std::int64_t rows = std::int64_t(dw.max.y) - dw.min.y + 1;
            const std::int64_t bytes = Ivra::checkedProduct(Ivra::checkedProduct(columns, rows), mSize);
            if (!Ivra::withinAllocationCap(bytes))
                fail();
            mImage.assign(std::size_t(bytes), 0);
            Imf::FrameBuffer buffer;
            buffer.insert(mName.c_str(), Imf::Slice::Make(mType, mImage.data(), dw, std::size_t(mSize),
                                                          std::size_t(columns * mSize), 1, 1, 0.0));
            mInput.setFrameBuffer(buffer);
            mInput.readPixels(dw.min.y, dw.max.y);
            mColumns = columns;
        });
    }
    void decodeRow(std::int32_t row, unsigned char* out) override
    {
        std::memcpy(out, &mImage[std::size_t(row) * std::size_t(mColumns * mSize)], std::size_t(mColumns * mSize));
    }
    void onEnd() override { std::vector<unsigned char>().swap(mImage); }

private:
    Imf::InputFile& mInput; // the read file's
    std::string mName;
    Imf::PixelType mType;
    std::int64_t mSize;
    std::int64_t mColumns = 0;
    std::vector<unsigned char> mImage;
};

} // namespace

EXRFormatCodec::EXRFormatCodec() noexcept : CodecBase(",6,0,1,1,yyyy,xxxx,EXRFormatCodec,IVRAVANTHEBUILD", kExrTraits)
{
}

std::int32_t EXRFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    try {
        ExrIStream in(stream, "exr");
        Imf::Header header;
        return checkHeader(in, header);
    } catch (const Ivra::IVRAException&) {
        throw;
    } catch (...) {
        // The header ends early (or reaches past a probe's bytes).
        return Ivra::IdentifyAnswer::kUnreadable;
    }
}

Ivra::ReadImageFileInterface* EXRFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext* context)
{
    return translated([&] { return new EXRReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context)); });
}

Ivra::ReadImageFileInterface* EXRFormatCodec::reopenRead(const Ivra::ReadImageFileInterface* file)
{
    auto* exr = dynamic_cast<const EXRReadFile*>(file);
    if (!exr)
        return nullptr;
    return openRead(const_cast<EXRReadFile*>(exr)->fileSpecifier());
}

EXRReadFile::EXRReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 0)
{
    mState = translated([&] { return std::make_unique<ExrFileState>(file); });
    setFrameCount(mState->frameCount());
}

EXRReadFile::~EXRReadFile() = default;

Ivra::ReadImageFileFrameInterface* EXRReadFile::makeFrame(std::int32_t index)
{
    return translated([&] { return new EXRReadFileFrame(*mState, index, sideFiles()); });
}

EXRReadFileFrame::EXRReadFileFrame(ExrFileState& state, std::int32_t index, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, index), mState(state)
{
    Ivra::FrameDescription& d = mDescription;
    d.height = state.height;
    d.width = state.width;
    // Lines are placed by their y whatever the order they were stored in: always top down.
    d.orientation = 0;
    const std::int32_t other = state.hasRgba ? index - 1 : index;
    if (other < 0) {
        d.modelKind = 8;
        d.dataType = 4;
        // Without alpha the fourth half of each pixel is padding: 48 bits of colour.
        d.bitsPerPixel = state.hasAlpha ? 64 : 48;
        d.colorSpaceCode = 5;
    } else {
        const auto& [name, channel] = state.others.at(std::size_t(other));
        mChannel = name;
        mPixelType = int(channel.type);
        mSampled = channel.xSampling != 1 || channel.ySampling != 1;
        // Half and float channels are gray of their sample, so that they load as the gray
        // formats of that sample and as 8-bit gray; 32-bit integers have no such model.
        switch (channel.type) {
        case Imf::UINT:
            d.modelKind = 0;
            d.dataType = 3;
            d.bitsPerPixel = 32;
            d.colorSpaceCode = 3;
            break;
        case Imf::HALF:
            d.modelKind = 11;
            d.dataType = 2;
            d.bitsPerPixel = 16;
            d.colorSpaceCode = 5;
            break;
        default:
            d.modelKind = 12;
            d.dataType = 3;
            d.bitsPerPixel = 32;
            d.colorSpaceCode = 6;
            break;
        }
    }
    readSideFiles();
}

bool EXRReadFileFrame::supports(std::int32_t capability)
{
    if (capability == Ivra::FrameCapability::kSequentialRows)
        return true;
    if (capability == Ivra::FrameCapability::kSubSampling && isRgba() && mState.tiled) {
        const Imf::LevelMode m = mState.input->header().tileDescription().mode;
        return m == Imf::MIPMAP_LEVELS || m == Imf::RIPMAP_LEVELS;
    }
    return false;
}

bool EXRReadFileFrame::hasSquareTiles(std::int32_t count, const std::int32_t* sizes)
{
    if (!mState.tiled || !sizes)
        return false;
    const Imf::TileDescription& t = mState.input->header().tileDescription();
    if (t.xSize != t.ySize)
        return false;
    for (std::int32_t i = 0; i < count; ++i)
        if (sizes[i] > 0 && unsigned(sizes[i]) == t.xSize)
            return true;
    return false;
}

Ivra::RowIteratorInterface* EXRReadFileFrame::createRowIterator()
{
    if (isRgba())
        return new EXRRowIteratorRGBA(mState.file, mState.tiled, mState.height, mState.width);
    if (mSampled)
        return nullptr;
    return new EXRChannelRowIterator(*mState.input, mChannel, Imf::PixelType(mPixelType), mState.height, mState.width);
}

bool EXRReadFileFrame::chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                                         Ivra::Size& subSampling)
{
    delivered = source;
    subSampling = source;
    if (!mState.tiledInput || !isRgba() || !(requested.width < source.width && requested.height < source.height))
        return true;
    return translated([&] {
        Imf::TiledRgbaInputFile& t = *mState.tiledInput;
        const double rx = double(source.width) / std::max(requested.width, 1);
        const double ry = double(source.height) / std::max(requested.height, 1);
        if (t.levelMode() == Imf::MIPMAP_LEVELS) {
            int a = 0, b = 0;
            chooseLevels(std::min(rx, ry), t.numXLevels(), a, b);
            b = std::max(b, 0);
            delivered = Ivra::Size(t.levelWidth(a), t.levelHeight(a));
            subSampling = Ivra::Size(t.levelWidth(b), t.levelHeight(b));
        } else if (t.levelMode() == Imf::RIPMAP_LEVELS) {
            int ax = 0, bx = 0, ay = 0, by = 0;
            chooseLevels(rx, t.numXLevels(), ax, bx);
            chooseLevels(ry, t.numYLevels(), ay, by);
            bx = std::max(bx, 0);
            by = std::max(by, 0);
            delivered = Ivra::Size(t.levelWidth(ax), t.levelHeight(ay));
            subSampling = Ivra::Size(t.levelWidth(bx), t.levelHeight(by));
        }
        return true;
    });
}

void EXRReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const Imf::Header& h = mState.input->header();
    if (isRgba()) {
        if (const auto* c = h.findTypedAttribute<Imf::ChromaticitiesAttribute>("chromaticities")) {
            const Imf::Chromaticities& v = c->value();
            const float points[8] = {v.red.x, v.red.y, v.green.x, v.green.y, v.blue.x, v.blue.y, v.white.x, v.white.y};
            EXRChromaticities p(points);
            set.addProperty(&p);
        }
        int type = 0;
        if (const auto* e = h.findTypedAttribute<Imf::EnvmapAttribute>("envmap"))
            type = e->value() == Imf::ENVMAP_CUBE ? 1 : 2;
        EXRFrameType t(type);
        set.addProperty(&t);
        EXRFrameUsage u(1);
        set.addProperty(&u);
    } else {
        EXRFrameType t(3);
        set.addProperty(&t);
        EXRFrameUsage u(mChannel == "Z" ? 2 : 0);
        set.addProperty(&u);
        EXRFrameName n(mChannel);
        set.addProperty(&n);
    }
    const Imath::Box2i& w = h.displayWindow();
    EXRDisplayWindow window(w.min.x, w.min.y, w.max.x, w.max.y);
    set.addProperty(&window);
    ExrChannelOrderProperty order(0);
    set.addProperty(&order);
}

Ivra::FormatCodecPropertyInterface* EXRReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Rows hold red first: the same order the property set reports.
    return kind == Ivra::kPropertyKindChannelOrder ? new ExrChannelOrderProperty(0) : nullptr;
}
