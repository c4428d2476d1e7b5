/*
 * Compresses an image into a JP2 file with OpenJPEG and hands the finished bytes to a path or a
 * callback. SetFileInfo and either Open or OpenStream must come before Write, in any order. Write
 * pulls the image line by line through WriteReadLine, encodes it strip by strip into memory, adds
 * a georeferencing box when asked, and leaves the result in the shared Impl. Close then delivers
 * those bytes, so a named output file is not created before Close.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <openjpeg.h>

#include "core/base/AllocationCap.h"
#include "platform/ecwj2/NCSFile.h"
#include "platform/ecwj2/NCSGeo.h"

namespace {

// Rows of one written tile: the image goes out in full-width strips.
constexpr std::uint32_t kStripRows = 256;
// The most tiles a code stream numbers.
constexpr std::uint64_t kMaxTiles = 65535;

// The encoder's output as a growing buffer with its own write position. The two are separate
// because OpenJPEG goes back to fill in a box length once it is known.
struct ByteSink {
    std::vector<unsigned char> bytes;
    std::uint64_t position = 0;
};
// Overwrites what lies at the position and grows the buffer just for the part past its end: with
// 100 bytes held and position 96, a write of 8 gives 104 bytes. After a move past the end, resize
// fills the gap with zeros.
OPJ_SIZE_T sinkWrite(void* buffer, OPJ_SIZE_T n, void* data)
{
    auto* s = static_cast<ByteSink*>(data);
    if (s->position + n > s->bytes.size())
        s->bytes.resize(std::size_t(s->position + n));
    std::memcpy(s->bytes.data() + s->position, buffer, n);
    s->position += n;
    return n;
}
// A negative n moves back, but not before the first byte. The bytes are not touched here; the next
// write does any growing.
OPJ_OFF_T sinkSkip(OPJ_OFF_T n, void* data)
{
    auto* s = static_cast<ByteSink*>(data);
    if (n < 0 && std::uint64_t(-n) > s->position)
        return -1;
    s->position = std::uint64_t(std::int64_t(s->position) + n);
    return n;
}
OPJ_BOOL sinkSeek(OPJ_OFF_T to, void* data)
{
    if (to < 0)
        return OPJ_FALSE;
    static_cast<ByteSink*>(data)->position = std::uint64_t(to);
    return OPJ_TRUE;
}
// Joins the messages of one run into a single text, separated by "; ", with OpenJPEG's trailing
// newlines cut off.
void onMessage(const char* msg, void* data)
{
    auto* text = static_cast<std::string*>(data);
    std::string m = msg ? msg : "";
    while (!m.empty() && m.back() == '\n')
        m.pop_back();
    if (!text->empty())
        *text += "; ";
    *text += m;
}
void onInfo(const char*, void*) {}

std::uint32_t be32(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void putBe32(std::vector<unsigned char>& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(std::uint8_t(v >> s));
}

// Inserts a box before the code stream box of a JP2 file; false when the file has none.
bool insertBeforeCodeStream(std::vector<unsigned char>& file, const std::vector<unsigned char>& boxBytes)
{
    std::uint64_t at = 0;
    // Walks the top-level boxes, each starting with a 4-byte length and a 4-byte type.
    while (at + 8 <= file.size()) {
        std::uint64_t size = be32(file.data() + at);
        const std::uint32_t type = be32(file.data() + at + 4);
        // The type is tested before the length, so a code stream box is found even when its length
        // field holds 0 or 1, which the test below would refuse.
        if (type == 0x6A703263) { // jp2c
            file.insert(file.begin() + std::ptrdiff_t(at), boxBytes.begin(), boxBytes.end());
            return true;
        }
        // A length under 8 would not move past the box's own header, and one beyond the remaining
        // bytes would leave the file.
        if (size < 8 || size > file.size() - at)
            return false;
        at += size;
    }
    return false;
}

} // namespace

struct CNCSJP2FileView::Impl {
    NCSFileViewFileInfoEx info;
    bool haveInfo = false;
    bool open = false;
    std::string path;
    Sink sink;
    std::string errors;
    // The finished file, from the end of Write until Close delivers it.
    std::vector<unsigned char> output;
};

CNCSJP2FileView::CNCSJP2FileView() : mImpl(std::make_unique<Impl>()) {}
CNCSJP2FileView::~CNCSJP2FileView() = default;
const std::string& CNCSJP2FileView::GetLastErrorText() const { return mImpl->errors; }

NCSError CNCSJP2FileView::SetFileInfo(const NCSFileViewFileInfoEx& info)
{
    // The size limit keeps the later casts of width and tile height to int in range. A refused
    // description leaves an earlier accepted one in force.
    if (info.nSizeX == 0 || info.nSizeY == 0 || (info.nBands != 1 && info.nBands != 3) || info.nSizeX > 0x7FFFFFFEu ||
        info.nSizeY > 0x7FFFFFFEu) {
        mImpl->errors = "unsupported image for compression";
        return NCS_INVALID_PARAMETER;
    }
    mImpl->info = info;
    mImpl->haveInfo = true;
    return NCS_SUCCESS;
}

NCSError CNCSJP2FileView::Open(const char* path, bool bProgressive, bool bWrite)
{
    if (!path || !*path || bProgressive || !bWrite) {
        mImpl->errors = "invalid output";
        return NCS_INVALID_PARAMETER;
    }
    NCSecwInit();
    mImpl->path = path;
    // Close chooses the callback whenever one is set, so a path from Open counts only with the
    // callback cleared.
    mImpl->sink = nullptr;
    mImpl->open = true;
    return NCS_SUCCESS;
}

NCSError CNCSJP2FileView::OpenStream(Sink sink)
{
    if (!sink) {
        mImpl->errors = "invalid output";
        return NCS_INVALID_PARAMETER;
    }
    NCSecwInit();
    mImpl->path.clear();
    mImpl->sink = std::move(sink);
    mImpl->open = true;
    return NCS_SUCCESS;
}

NCSError CNCSJP2FileView::Write()
{
    Impl& m = *mImpl;
    if (!m.open || !m.haveInfo) {
        m.errors = "the compressor is not open";
        return NCS_NOT_OPEN;
    }
    const NCSFileViewFileInfoEx& info = m.info;
    const std::uint32_t w = info.nSizeX, h = info.nSizeY, nb = info.nBands;
    // Full-width tiles of kStripRows rows, taller when the tile count would pass its limit.
    const std::uint32_t tileRows =
        std::min(std::max(kStripRows, std::uint32_t((std::uint64_t(h) + kMaxTiles - 1) / kMaxTiles)), h);
    // Checked before anything is allocated: 4000 columns, 256 rows and 3 bands need 3,072,000
    // bytes.
    const std::int64_t stripBytes = Ivra::checkedProduct(Ivra::checkedProduct(w, tileRows), nb);
    if (!Ivra::withinAllocationCap(stripBytes)) {
        m.errors = "a strip of the image exceeds the memory budget";
        return NCS_FILE_TOO_LARGE;
    }
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // Rates 0 and 1 both mean lossless: no rate limit and the reversible wavelet. A rate of 20
    // asks for 20:1 with the irreversible one.
    const std::uint16_t rate = std::max<std::uint16_t>(info.nCompressionRate, 1);
    p.tcp_rates[0] = rate > 1 ? float(rate) : 0.0f;
    p.irreversible = rate > 1 ? 1 : 0;
    p.tcp_mct = nb == 3 ? 1 : 0;
    p.tile_size_on = OPJ_TRUE;
    p.cp_tx0 = p.cp_ty0 = 0;
    p.cp_tdx = int(w);
    p.cp_tdy = int(tileRows);
    // Adds resolutions while the shorter tile side still has a sample at the next one, up to 6. A
    // side of 5 gives 3 (5, 2, 1), a side of 256 gives 6.
    int levels = 1;
    while (levels < 6 && (std::min(w, tileRows) >> levels) >= 1)
        ++levels;
    p.numresolution = levels;
    // Precision 8 everywhere.
    std::vector<opj_image_cmptparm_t> cp(nb);
    for (auto& c : cp) {
        std::memset(&c, 0, sizeof c);
        c.dx = c.dy = 1;
        c.w = w;
        c.h = h;
        c.prec = 8;
        c.sgnd = 0;
    }
    // Makes the image description without sample planes, since the samples arrive through
    // opj_write_tile. The canvas bounds are therefore set by hand below.
    opj_image_t* image = opj_image_tile_create(nb, cp.data(), nb == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image) {
        m.errors = "the image cannot be made";
        return NCS_ENCODE_FAILED;
    }
    image->x0 = image->y0 = 0;
    image->x1 = w;
    image->y1 = h;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(std::size_t(1) << 20, OPJ_FALSE);
    ByteSink sink;
    // Cleared before the handlers are set, so that an empty text after a failure means OpenJPEG
    // gave no reason.
    m.errors.clear();
    std::string warnings;
    NCSError result = NCS_SUCCESS;
    if (!codec || !stream) {
        result = NCS_ENCODE_FAILED;
    } else {
        opj_set_error_handler(codec, onMessage, &m.errors);
        opj_set_warning_handler(codec, onMessage, &warnings);
        opj_set_info_handler(codec, onInfo, nullptr);
        opj_stream_set_user_data(stream, &sink, nullptr);
        opj_stream_set_write_function(stream, sinkWrite);
        opj_stream_set_skip_function(stream, sinkSkip);
        opj_stream_set_seek_function(stream, sinkSeek);
        if (!opj_setup_encoder(codec, &p, image) || !opj_start_compress(codec, image, stream))
            result = NCS_ENCODE_FAILED;
    }
    // Reused for each strip. Its size fits the tallest strip, and a shorter last one fills just
    // the front.
    std::vector<unsigned char> tile(static_cast<std::size_t>(stripBytes));
    std::vector<unsigned char> lineBytes(std::size_t(w) * nb);
    std::vector<std::uint8_t*> lines(nb);
    for (std::uint32_t b = 0; b < nb; ++b)
        lines[b] = lineBytes.data() + std::size_t(b) * w;
    for (std::uint32_t t = 0, y = 0; result == NCS_SUCCESS && y < h; ++t) {
        // With 600 rows and strips of 256, the strips have 256, 256 and 88 rows.
        const std::uint32_t rows = std::min(tileRows, h - y);
        for (std::uint32_t r = 0; r < rows && result == NCS_SUCCESS; ++r) {
            result = WriteReadLine(y + r, lines.data());
            // The tile is laid out band after band, using this strip's own row count. In a last
            // strip of 88 rows, row 2 of band 1 starts at (88 + 2) * w.
            for (std::uint32_t b = 0; b < nb; ++b)
                std::memcpy(tile.data() + (std::size_t(b) * rows + r) * w, lines[b], w);
        }
        if (result == NCS_SUCCESS &&
            !opj_write_tile(codec, t, tile.data(), OPJ_UINT32(std::size_t(w) * rows * nb), stream))
            result = NCS_ENCODE_FAILED;
        y += rows;
    }
    // Ending the compression still writes to the sink, so the bytes are complete only after this
    // call and the stream must live until then.
    if (result == NCS_SUCCESS && !opj_end_compress(codec, stream))
        result = NCS_ENCODE_FAILED;
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (result != NCS_SUCCESS) {
        if (m.errors.empty())
            m.errors = "the compression failed";
        return result;
    }
    // Georeferencing as a GeoJP2 box before the code stream.
    if (info.bGeoreferenced) {
        static const unsigned char uuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                               0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
        const std::vector<unsigned char> tiff = NCSGeo::makeGeoTiff(info);
        std::vector<unsigned char> boxBytes;
        // The box length counts its own 8-byte header and the 16-byte identifier as well as the
        // payload.
        putBe32(boxBytes, std::uint32_t(8 + 16 + tiff.size()));
        for (char c : {'u', 'u', 'i', 'd'})
            boxBytes.push_back(std::uint8_t(c));
        boxBytes.insert(boxBytes.end(), uuid, uuid + 16);
        boxBytes.insert(boxBytes.end(), tiff.begin(), tiff.end());
        if (!insertBeforeCodeStream(sink.bytes, boxBytes)) {
            m.errors = "the georeferencing box cannot be placed";
            return NCS_ENCODE_FAILED;
        }
    }
    m.output = std::move(sink.bytes);
    return NCS_SUCCESS;
}

NCSError CNCSJP2FileView::Close(bool)
{
    Impl& m = *mImpl;
    if (!m.open)
        return NCS_SUCCESS;
    // Cleared first, so that a second Close returns at once and delivers nothing again.
    m.open = false;
    if (m.output.empty())
        return NCS_SUCCESS;
    if (m.sink) {
        const bool taken = m.sink(m.output.data(), m.output.size());
        m.output.clear();
        m.sink = nullptr;
        if (!taken) {
            m.errors = "the output refused the file";
            return NCS_FILE_WRITE_FAILED;
        }
        return NCS_SUCCESS;
    }
    std::FILE* f = std::fopen(m.path.c_str(), "wb");
    if (!f) {
        m.errors = "the output file cannot be made";
        return NCS_FILE_WRITE_FAILED;
    }
    const bool ok = std::fwrite(m.output.data(), 1, m.output.size(), f) == m.output.size();
    // Closing flushes buffered bytes and can fail by itself, so its result counts as much as the
    // write's. Either failure removes the partial file.
    const bool closed = std::fclose(f) == 0;
    m.output.clear();
    if (!ok || !closed) {
        std::remove(m.path.c_str());
        m.errors = "the output file cannot be written";
        return NCS_FILE_WRITE_FAILED;
    }
    return NCS_SUCCESS;
}
