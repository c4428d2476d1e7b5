/*
 * Wraps libpng's read and write calls so that library errors come back as false instead of jumps.
 * A decoder goes through create, optionally skipSignature, then readInfo, startRows and one round
 * of row reads per pass; an encoder goes through create, setHeader, start, the rows and finish.
 * libpng moves its bytes through the handlers below, which call fetch or put on the object
 * registered with the structure. Several decoders may read one stream: the shared record tells
 * which of them moved it last, and a decoder that finds another name there seeks back to its own
 * position first.
 */
#include "codecs/common/png/PngLibrary.h"

#include <png.h>

#include <climits>
#include <cstring>

#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/streams/DataStreamInterface.h"

// Functions below that set a jump point (setjmp) hold only trivially destructible locals: a
// libpng error jumps back into them over libpng's frames and ours, and answers false.

namespace {

png_structp asPng(void* p) { return static_cast<png_structp>(p); }
png_infop asInfo(void* p) { return static_cast<png_infop>(p); }

// libpng calls this for errors; it must not return into the library.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings (bad ancillary chunks, values the library refuses) go to whoever loads the file.
void onWarning(png_structp, png_const_charp message) { Ivra::reportCodecWarning(message); }

// libpng knows no partial reads: a normal return means that all length bytes are in data. A
// failure therefore has to go to png_error, which reaches onError and jumps to the setjmp of the
// member that made the libpng call.
void onRead(png_structp png, png_bytep data, size_t length)
{
    auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
    if (!self->fetch(data, length))
        png_error(png, "read failed");
}

void onWrite(png_structp png, png_bytep data, size_t length)
{
    auto* self = static_cast<PngEncoder*>(png_get_io_ptr(png));
    if (!self->put(data, length))
        png_error(png, "write failed");
}

// Nothing is buffered on this side, since put hands bytes straight to the stream. The function
// still has to exist: with a null flush handler libpng falls back to its own, which treats the io
// pointer as a FILE.
void onFlush(png_structp) {}

// Has to run before the first chunk is read. The byte cap is the same one checkChunks applies to
// declared lengths before libpng sees them.
void applyLimits(png_structp png)
{
    png_set_user_limits(png, PngLimits::kMaxDimension, PngLimits::kMaxDimension);
    png_set_chunk_cache_max(png, PngLimits::kMaxCachedChunks);
    png_set_chunk_malloc_max(png, PngLimits::kMaxChunkBytes);
}

} // namespace

const char* pngLibraryVersion() noexcept { return PNG_LIBPNG_VER_STRING; }

const char* pngLibraryNotice() noexcept { return png_get_copyright(nullptr); }

// Compares a prefix when fewer than 8 bytes are given: with count 4 only four signature bytes are
// checked, so true then means that the data may still turn out not to be a PNG. A count of 0
// answers false, and a count of 20 is cut to 8.
bool isPngSignature(const unsigned char* bytes, std::size_t count) noexcept
{
    if (count > 8)
        count = 8;
    return count > 0 && png_sig_cmp(bytes, 0, count) == 0;
}

// ---- reading

PngDecoder::PngDecoder(PngStreamShare* share, std::int64_t start) noexcept : mShare(share), mPosition(start) {}

PngDecoder::~PngDecoder()
{
    if (mPng != nullptr) {
        png_structp png = asPng(mPng);
        png_infop info = asInfo(mInfo);
        // mInfo is still null when create stopped halfway; the read structure is then freed alone.
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    // Without this, a later decoder placed at the same address would pass for the last user and
    // read without seeking to its own position.
    if (mShare != nullptr && mShare->lastUser == this)
        mShare->lastUser = nullptr;
}

bool PngDecoder::create() noexcept
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png == nullptr)
        return false;
    // Stored before the info structure is made, so that the destructor frees it when the next step
    // fails.
    mPng = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
        return false;
    mInfo = info;
    applyLimits(png);
    png_set_read_fn(png, this, onRead);
    return true;
}

void PngDecoder::skipSignature() noexcept
{
    // Belongs between create and readInfo. libpng then expects the first chunk right at the start
    // position, and checkChunks follows the flag to do the same.
    png_set_sig_bytes(asPng(mPng), 8);
    mSignatureSkipped = true;
}

// mPosition, not the stream's own position, decides where this decoder reads. Consecutive reads by
// one decoder need no seek, which holds only while everyone who moves the stream also changes
// lastUser.
bool PngDecoder::fetch(unsigned char* data, std::size_t length) noexcept
{
    if (mShare == nullptr || mShare->stream == nullptr)
        return false;
    try {
        if (mShare->lastUser != this) {
            if (mShare->stream->seek(mPosition, 0) != mPosition)
                return false;
            mShare->lastUser = this;
        }
        while (length > 0) {
            // The stream takes an int count, so a larger request is split: 3,000,000,000 bytes
            // become a read of 2,147,483,647 and one of 852,516,353.
            int want = length > std::size_t(INT_MAX) ? INT_MAX : int(length);
            int got = -1;
            mShare->stream->read(want, data, got);
            if (got != want)
                return false;
            mPosition += got;
            data += got;
            length -= std::size_t(got);
        }
        return true;
    } catch (...) {
        // An exception cannot travel through libpng; the read becomes the library's error.
        mShare->lastUser = nullptr;
        // With lastUser cleared the next fetch seeks again, because an exception leaves the
        // stream's place unknown.
        return false;
    }
}

// Walks the chunk headers only, 8 bytes each, and jumps over data and CRC. mPosition stays as it
// was, so libpng afterwards starts reading where it would have without the walk.
bool PngDecoder::checkChunks() noexcept
{
    // libpng allocates an ancillary chunk's declared length before reading it, so every chunk
    // before the image data must fit both the cap and the bytes the stream holds.
    if (mShare == nullptr || mShare->stream == nullptr)
        return false;
    Ivra::SeekableDataStreamInterface* stream = mShare->stream;
    // The walk moves the stream without fetch knowing; clearing the last user makes the next fetch
    // seek to mPosition.
    mShare->lastUser = nullptr;
    try {
        std::int64_t end = stream->seek(0, 1);
        // A skipped signature means the start position is already at the first chunk. Otherwise,
        // for a start of 0, the first header is at 8, and an IHDR with 13 data bytes moves the
        // walk by 12 + 13 to 33.
        std::int64_t at = mPosition + (mSignatureSkipped ? 0 : 8);
        while (at + 8 <= end) {
            if (stream->seek(at, 0) != at)
                return false;
            unsigned char head[8];
            int got = -1;
            stream->read(8, head, got);
            if (got != 8)
                return false;
            // Chunk lengths are big-endian: 00 00 01 2C gives 256 + 44 = 300. The bytes are
            // widened to unsigned before the shift because a promoted int could overflow when
            // shifted by 24.
            std::uint32_t length =
                std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 | std::uint32_t(head[2]) << 8 | head[3];
            if (length > 0x7FFFFFFFu)
                return false;
            // Tested before the size cap, so image data may be longer than kMaxChunkBytes.
            if (std::memcmp(head + 4, "IDAT", 4) == 0)
                return true;
            // The 12 bytes are the length, type and CRC around the data. The sum is done in 64
            // bits, so a length near 2^31 cannot wrap it.
            if (length > PngLimits::kMaxChunkBytes || at + 12 + std::int64_t(length) > end)
                return false;
            at += 12 + std::int64_t(length);
        }
        // No image data: libpng reports what is missing.
        return true;
    } catch (...) {
        return false;
    }
}

// The header fields are filled only after png_read_info has come back; when the answer is false
// they keep their earlier values.
bool PngDecoder::readInfo() noexcept
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    if (png == nullptr || info == nullptr || !checkChunks())
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    width = w;
    height = h;
    bitDepth = depth;
    colorType = color;
    interlaceType = interlace;
    channels = png_get_channels(png, info);
    return true;
}

// Starts from an empty PngChunkInfo, so nothing from an earlier call remains. The getters answer 0
// for an absent chunk, which leaves its flag false. The pointers they hand out lead into memory of
// the info structure, hence the copies.
void PngDecoder::chunks(PngChunkInfo& out) const
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    out = PngChunkInfo{};
    if (png == nullptr || info == nullptr)
        return;

    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p key = nullptr;
    // tRNS comes in two forms: a list of alphas for palette images, or a single key colour at the
    // file's own sample depth for grey and RGB.
    if (png_get_tRNS(png, info, &alpha, &count, &key) != 0) {
        out.hasTrns = true;
        if (colorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr && count > 0)
            out.trnsAlpha.assign(alpha, alpha + count);
        if (key != nullptr) {
            out.trnsGray = key->gray;
            out.trnsRed = key->red;
            out.trnsGreen = key->green;
            out.trnsBlue = key->blue;
        }
    }
    double gamma = 0.0;
    if (png_get_gAMA(png, info, &gamma) != 0) {
        out.hasGamma = true;
        out.gamma = gamma;
    }
    png_uint_32 px = 0, py = 0;
    // Shared by pHYs, sCAL and oFFs; each uses it only right after its own getter succeeded.
    int unit = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit) != 0) {
        out.hasPhys = true;
        out.physX = px;
        out.physY = py;
        out.physUnit = unit;
    }
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
        out.hasBackground = true;
        out.backgroundIndex = background->index;
        out.backgroundGray = background->gray;
        out.backgroundRed = background->red;
        out.backgroundGreen = background->green;
        out.backgroundBlue = background->blue;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        out.hasSrgb = true;
        out.srgbIntent = intent;
    }
    double sw = 0.0, sh = 0.0;
    if (png_get_sCAL(png, info, &unit, &sw, &sh) != 0) {
        out.hasScal = true;
        out.scalUnit = unit;
        out.scalWidth = sw;
        out.scalHeight = sh;
    }
    png_int_32 ox = 0, oy = 0;
    if (png_get_oFFs(png, info, &ox, &oy, &unit) != 0) {
        out.hasOffs = true;
        out.offsX = ox;
        out.offsY = oy;
        out.offsUnit = unit;
    }
    png_color_8p bits = nullptr;
    if (png_get_sBIT(png, info, &bits) != 0 && bits != nullptr) {
        out.hasSbit = true;
        out.sbitGray = bits->gray;
    }
    png_uint_16p hist = nullptr;
    // Only the presence is kept, not the counts.
    out.hasHist = png_get_hIST(png, info, &hist) != 0;
    png_textp text = nullptr;
    int texts = 0;
    if (png_get_text(png, info, &text, &texts) > 0 && text != nullptr) {
        for (int i = 0; i < texts; ++i) {
            PngChunkInfo::Text t;
            t.keyword = text[i].key != nullptr ? text[i].key : "";
            // libpng keeps the length of iTXt texts (compression 1 and 2) in a separate field from
            // that of tEXt and zTXt.
            std::size_t length = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
            if (text[i].text != nullptr)
                t.text.assign(text[i].text, length);
            t.compression = text[i].compression;
            out.texts.push_back(std::move(t));
        }
    }
}

std::vector<unsigned char> PngDecoder::palette() const
{
    std::vector<unsigned char> out;
    png_colorp colors = nullptr;
    int count = 0;
    if (mPng != nullptr && png_get_PLTE(asPng(mPng), asInfo(mInfo), &colors, &count) != 0 && colors != nullptr) {
        if (count > 256)
            count = 256;
        out.resize(std::size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            out[std::size_t(i) * 3] = colors[i].red;
            out[std::size_t(i) * 3 + 1] = colors[i].green;
            out[std::size_t(i) * 3 + 2] = colors[i].blue;
        }
    }
    return out;
}

// Call once, after readInfo and before the first row, since the choices depend on the header
// fields. A png_error raised in here jumps to the setjmp of this same function, so an unsuitable
// layout answers false just like a library failure.
bool PngDecoder::startRows(PngRowLayout layout, std::int64_t expectedRowBytes) noexcept
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    if (png == nullptr || info == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    // No layout delivers more than 8 bits a sample. The high byte is kept, so 0x12FF becomes 0x12,
    // which agrees with pngSampleTo8.
    if (bitDepth == 16)
        png_set_strip_16(png);
    const bool gray = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && layout != PngRowLayout::kRgba8)
        png_set_strip_alpha(png);
    switch (layout) {
    case PngRowLayout::kRgba8:
        // A key colour becomes an alpha channel (grey keys compared at the file's depth, before
        // any scaling); pixels without alpha get an opaque fourth byte. Grey is copied to red,
        // green and blue.
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
            png_set_tRNS_to_alpha(png);
        else if (colorType != PNG_COLOR_TYPE_GRAY_ALPHA && colorType != PNG_COLOR_TYPE_RGB_ALPHA)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        if (gray)
            png_set_gray_to_rgb(png);
        break;
    case PngRowLayout::kRgb8:
        if (colorType != PNG_COLOR_TYPE_RGB || png_get_valid(png, info, PNG_INFO_tRNS) != 0)
            png_error(png, "no three-byte rows");
        break;
    case PngRowLayout::kPalette8:
        // On reading, packing spreads samples out: a row of 10 pixels at 4 bits takes 5 bytes in
        // the file and 10 bytes here, one index each.
        if (bitDepth < 8)
            png_set_packing(png);
        break;
    case PngRowLayout::kGray8:
        // Scales the samples without turning a grey tRNS into an alpha channel.
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PngRowLayout::kBitonal: break;
    }
    // Has to precede png_read_update_info, which works out the rows from the transforms asked for
    // so far. Adam7 gives 7 passes.
    mPasses = interlaceType != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    // libpng will write this many bytes into each row buffer, so a size the caller did not count
    // on is refused before any row is read. Ten pixels take 2 bytes as kBitonal and 40 as kRgba8.
    if (std::int64_t(png_get_rowbytes(png, info)) != expectedRowBytes)
        png_error(png, "unexpected row size");
    return true;
}

// Rows come in order, and an interlaced image needs the whole set passes() times. A pass fills in
// only its own pixels, so a row must get the same buffer, with its contents kept, in each pass.
bool PngDecoder::readRow(unsigned char* row) noexcept
{
    png_structp png = asPng(mPng);
    if (png == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool PngDecoder::readAllRows(unsigned char** rows) noexcept
{
    png_structp png = asPng(mPng);
    if (png == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Needs height row pointers.
    png_read_rows(png, rows, nullptr, height);
    return true;
}

// ---- writing

PngEncoder::~PngEncoder()
{
    if (mPng != nullptr) {
        png_structp png = asPng(mPng);
        png_infop info = asInfo(mInfo);
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
}

bool PngEncoder::create() noexcept
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png == nullptr)
        return false;
    mPng = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
        return false;
    mInfo = info;
    return true;
}

// After one failed write later calls refuse at once, so nothing lands behind the gap. The flag is
// not cleared again, which ties an encoder to a single output.
bool PngEncoder::put(const unsigned char* data, std::size_t length) noexcept
{
    if (mStream == nullptr || mStreamFailed)
        return false;
    try {
        while (length > 0) {
            int n = length > std::size_t(INT_MAX) ? INT_MAX : int(length);
            if (!mStream->write(n, data)) {
                mStreamFailed = true;
                return false;
            }
            data += n;
            length -= std::size_t(n);
        }
        return true;
    } catch (...) {
        // An exception cannot travel through libpng; the write becomes the library's error.
        mStreamFailed = true;
        return false;
    }
}

// Only fills libpng's structures; no byte reaches the stream before start. The colour type and
// depth are remembered because start picks its row transforms by them.
bool PngEncoder::setHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, bool interlaced,
                           const unsigned char* palette, int paletteCount, const PngChunkPlan* plan) noexcept
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    if (png == nullptr || info == nullptr)
        return false;
    const int count = paletteCount < 0 ? 0 : paletteCount > 256 ? 256 : paletteCount;
    if (setjmp(png_jmpbuf(png)))
        return false;
    mColorType = colorType;
    mBitDepth = bitDepth;
    png_set_IHDR(png, info, width, height, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color colors[256];
        for (int i = 0; i < count; ++i) {
            colors[i].red = palette[i * 3];
            colors[i].green = palette[i * 3 + 1];
            colors[i].blue = palette[i * 3 + 2];
        }
        png_set_PLTE(png, info, colors, count);
        // png_set_hIST takes no length and reads one entry per palette colour, so the sizes must
        // agree and the palette must already be set.
        if (plan != nullptr && !plan->histogram.empty() && int(plan->histogram.size()) == count)
            png_set_hIST(png, info, plan->histogram.data());
    }
    if (plan == nullptr)
        return true;
    if (plan->compressionLevel >= 0)
        png_set_compression_level(png, plan->compressionLevel);
    if (plan->hasGamma)
        png_set_gAMA(png, info, plan->gamma);
    // This call also stores the gAMA and cHRM values that belong to sRGB, so with both flags set
    // the plan's own gamma is replaced.
    if (plan->hasSrgb)
        png_set_sRGB_gAMA_and_cHRM(png, info, plan->srgbIntent);
    if (plan->hasScal)
        png_set_sCAL(png, info, plan->scalUnit, plan->scalWidth, plan->scalHeight);
    if (plan->hasOffs)
        png_set_oFFs(png, info, plan->offsX, plan->offsY, plan->offsUnit);
    if (plan->hasSbit) {
        png_color_8 bits{};
        bits.gray = plan->sbitGray;
        png_set_sBIT(png, info, &bits);
    }
    if (plan->hasPhys)
        png_set_pHYs(png, info, plan->physX, plan->physY, plan->physUnit);
    if (plan->hasTrns) {
        png_color_16 key{};
        key.gray = plan->trnsGray;
        key.red = plan->trnsRed;
        key.green = plan->trnsGreen;
        key.blue = plan->trnsBlue;
        // A palette image takes the alpha list and gets no tRNS when the list is empty; other
        // colour types take the one key.
        if (colorType == PNG_COLOR_TYPE_PALETTE && !plan->trnsAlpha.empty())
            png_set_tRNS(png, info, plan->trnsAlpha.data(), int(plan->trnsAlpha.size()), nullptr);
        else if (colorType != PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, nullptr, 1, &key);
    }
    if (plan->hasBackground) {
        png_color_16 background{};
        background.index = plan->backgroundIndex;
        background.gray = plan->backgroundGray;
        background.red = plan->backgroundRed;
        background.green = plan->backgroundGreen;
        background.blue = plan->backgroundBlue;
        png_set_bKGD(png, info, &background);
    }
    for (std::size_t i = 0; i < plan->texts.size(); ++i) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_zTXt;
        text.key = const_cast<char*>(plan->texts[i].keyword.c_str());
        text.text = const_cast<char*>(plan->texts[i].text.c_str());
        text.text_length = plan->texts[i].text.size();
        // libpng copies keyword and text here, so the plan need not outlive the call.
        png_set_text(png, info, &text, 1);
    }
    return true;
}

bool PngEncoder::start(Ivra::DataStreamInterface* stream) noexcept
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    if (png == nullptr || info == nullptr)
        return false;
    mStream = stream;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, this, onWrite, onFlush);
    png_write_info(png, info);
    // The transforms read the header written above.
    if (mColorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    else if (mColorType == PNG_COLOR_TYPE_PALETTE && mBitDepth < 8)
        png_set_packing(png);
    // With Adam7 the caller hands over all rows 7 times; libpng picks the pixels of the current
    // pass itself.
    mPasses = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    return true;
}

bool PngEncoder::writeRow(const unsigned char* row) noexcept
{
    png_structp png = asPng(mPng);
    if (png == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool PngEncoder::writeAllRows(unsigned char** rows, std::uint32_t count) noexcept
{
    png_structp png = asPng(mPng);
    if (png == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_rows(png, rows, count);
    return true;
}

bool PngEncoder::finish() noexcept
{
    png_structp png = asPng(mPng);
    png_infop info = asInfo(mInfo);
    if (png == nullptr || info == nullptr)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_flush(png);
    png_write_end(png, info);
    // The flag lasts across calls, so a write refused during an earlier row still makes the result
    // false.
    return !mStreamFailed;
}
