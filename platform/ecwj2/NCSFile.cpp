/*
 * Opens JP2 files or segments of files and delivers a rectangle of them, scaled to a requested
 * size, one line at a time. Open reads the header and builds the channel plan; SetView picks the
 * resolution level, the components to decode and the strip height; the ReadLine methods then walk
 * down the view. A line outside the decoded strip makes decodeStrip start a fresh OpenJPEG decoder
 * for the next strip, so one strip of samples is held at a time. Palette and colour conversion
 * follow the decoding. The state sits in Impl, and SetView must succeed before a line is read.
 */
#include "platform/ecwj2/NCSFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include <openjpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/AllocationCap.h"
#include "platform/ecwj2/NCSChannels.h"
#include "platform/ecwj2/NCSGeo.h"
#include "platform/ecwj2/NCSHeader.h"

namespace {

std::atomic<bool> gInitialised{false};
// Defaults of 32 MiB for an ordinary strip and 256 MiB for one enlarged to save repeated decoding.
// They are shared by all files and read by SetView, so a change takes effect with the next view.
std::atomic<std::int64_t> gStripBudget{std::int64_t(32) << 20};
std::atomic<std::int64_t> gKeptBudget{std::int64_t(256) << 20};

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
struct CodecDeleter {
    void operator()(opj_codec_t* c) const noexcept { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const noexcept { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const noexcept { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// A window of an open file that OpenJPEG reads through its stream callbacks.
struct Window {
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Relative to offset, not to the start of the file.
    std::uint64_t position = 0;
};

// Seeks before each read because the FILE has one position, which other readers of the same handle
// move too. The value -1 is how OpenJPEG is told that the stream has ended or failed. A short read
// is fine: the position advances by what was delivered.
OPJ_SIZE_T windowRead(void* buffer, OPJ_SIZE_T size, void* data)
{
    auto* w = static_cast<Window*>(data);
    if (w->position >= w->length)
        return OPJ_SIZE_T(-1);
    const std::uint64_t n = std::min<std::uint64_t>(size, w->length - w->position);
    if (fseeko(w->file, off_t(w->offset + w->position), SEEK_SET) != 0)
        return OPJ_SIZE_T(-1);
    const std::size_t got = std::fread(buffer, 1, std::size_t(n), w->file);
    if (got == 0)
        return OPJ_SIZE_T(-1);
    w->position += got;
    return got;
}
// A skip may go past the end of the window, where the next read reports the end; a skip before its
// start is refused.
OPJ_OFF_T windowSkip(OPJ_OFF_T n, void* data)
{
    auto* w = static_cast<Window*>(data);
    if (n < 0 && std::uint64_t(-n) > w->position)
        return -1;
    w->position = std::uint64_t(std::int64_t(w->position) + n);
    return n;
}
// Unlike a skip, a seek past the end fails. Seeking exactly to the end is allowed.
OPJ_BOOL windowSeek(OPJ_OFF_T to, void* data)
{
    auto* w = static_cast<Window*>(data);
    if (to < 0 || std::uint64_t(to) > w->length)
        return OPJ_FALSE;
    w->position = std::uint64_t(to);
    return OPJ_TRUE;
}

// Messages of one codec object go to the text of the object that made it.
void onError(const char* msg, void* data)
{
    auto* text = static_cast<std::string*>(data);
    std::string m = msg ? msg : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    if (!text->empty())
        *text += "; ";
    *text += m;
}
void onWarning(const char* msg, void* data) { onError(msg, data); }
void onInfo(const char*, void*) {}

void setHandlers(opj_codec_t* codec, std::string* errors, std::string* warnings)
{
    opj_set_error_handler(codec, onError, errors);
    opj_set_warning_handler(codec, onWarning, warnings);
    opj_set_info_handler(codec, onInfo, nullptr);
}

// Divides by 2 to the power r and rounds up, the way JPEG 2000 maps canvas coordinates to a lower
// resolution: 1001 at r = 2 gives 1004 >> 2 = 251. The sum is made in 64 bits so that it cannot
// wrap for 32-bit coordinates.
std::uint32_t ceilShift(std::uint64_t v, std::uint32_t r)
{
    return std::uint32_t((v + (std::uint64_t(1) << r) - 1) >> r);
}

} // namespace

void NCSecwInit() { gInitialised.store(true); }
void NCSecwShutdown() { gInitialised.store(false); }
bool NCSecwIsInitialised() { return gInitialised.load(); }

struct CNCSFile::Impl {
    FilePtr file;
    std::string path;
    NCSHeader::Header header;
    NCSFileType type = NCS_FILE_UNKNOWN;
    NCSFileViewFileInfoEx info;
    std::string errors;
    std::string warnings;

    // The view.
    bool viewSet = false;
    // The plan's channel numbers in the order the caller wants them; repeats are allowed.
    std::vector<std::uint32_t> bands;
    std::uint32_t outWidth = 0, outHeight = 0;
    // Resolution levels dropped: each one halves the decoded width and height.
    std::uint32_t reduce = 0;
    // The view's rectangle in reduced canvas coordinates, [cx0, cx1) x [cy0, cy1).
    std::uint32_t cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;
    // The next view line to deliver. It advances only after a line has been delivered, so a failed
    // read can be repeated.
    std::uint32_t line = 0;
    // The planned strip height; decodeStrip may shorten a strip to end it on a tile row.
    std::uint32_t stripRows = 0;
    // The decoded strip: reduced canvas rows [stripY0, stripY1).
    ImagePtr strip;
    std::uint32_t stripY0 = 0, stripY1 = 0;
    // The decoder of one strip.
    struct Decoder {
        // Declared first so that it is destroyed last: the stream keeps a pointer to it. For the
        // same reason a Decoder must not move once startDecoder has run.
        Window window;
        CodecPtr codec;
        StreamPtr stream;
        ImagePtr image;
    };
    const opj_image_t* decoded() const { return strip.get(); }
    bool stripValid = false;
    NCSError startDecoder(Decoder& d);
    std::vector<std::uint32_t> columnOf; // reduced canvas column of each delivered column
    // The channels of the file, and the components the view decodes.
    NCSChannels::Plan plan;
    std::vector<std::uint32_t> decodeComponents;
    std::vector<std::uint32_t> stripIndex; // the decoded image's component of each code-stream component
    // Whether the view's bands are components unconverted; else one line of samples for
    // every channel of the plan that the view reads.
    bool direct = true;
    std::vector<bool> channelRead;
    // One row of outWidth samples for each channel of the plan, read or not, so that channel c
    // starts at c * outWidth.
    std::vector<std::int32_t> samples;
    std::vector<std::uint8_t> planes; // ReadLineRGBA's lines

    NCSError open(const char* path, std::uint64_t offset, std::uint64_t length, bool whole);

    // Returns the code it is given, so that a caller can record the reason and leave in one
    // statement.
    NCSError fail(NCSError e, const std::string& text)
    {
        errors = text;
        return e;
    }
    NCSError decodeStrip(std::uint32_t y0);
    // The reduced canvas row of the next line, its strip decoded.
    NCSError prepareLine(std::uint32_t& y);
    // The next line of every view band, converted by convert(sample, precision, signed).
    template <class Sample, class Convert> NCSError readLine(Sample** ppLines, Convert convert);
    // The 8-bit sample of view band b at reduced canvas (column index j, row y).
    const std::int32_t* rowOf(std::uint32_t band, std::uint32_t y, std::uint32_t& compX0, std::uint32_t& w,
                              std::uint32_t& dx) const;
};

CNCSFile::CNCSFile() : mImpl(std::make_unique<Impl>()) {}
CNCSFile::~CNCSFile() = default;

NCSError CNCSFile::Open(const char* path, bool bProgressive, bool bWrite)
{
    if (bProgressive || bWrite)
        return mImpl->fail(NCS_INVALID_PARAMETER, "progressive and write views are not offered");
    // The previous file is dropped before the new one is tried, so a failed Open leaves no file
    // usable.
    Close(true);
    return mImpl->open(path, 0, 0, true);
}

NCSError CNCSFile::OpenSegment(const char* path, std::uint64_t offset, std::uint64_t length)
{
    Close(true);
    return mImpl->open(path, offset, length, false);
}

// Shared by Open and OpenSegment. A length of 0, or one past the end of the file, means up to the
// end. The flag whole is passed to the channel plan, where it lets three components with a
// sub-sampled second one count as sYCC.
NCSError CNCSFile::Impl::open(const char* path, std::uint64_t offset, std::uint64_t length, bool whole)
{
    Impl& m = *this;
    NCSecwInit();
    if (!path || !*path)
        return m.fail(NCS_INVALID_PARAMETER, "no file name");
    m.file.reset(std::fopen(path, "rb"));
    if (!m.file)
        return m.fail(NCS_FILE_OPEN_FAILED, "the file cannot be opened");
    if (fseeko(m.file.get(), 0, SEEK_END) != 0)
        return m.fail(NCS_FILE_OPEN_FAILED, "the file cannot be read");
    const off_t size = ftello(m.file.get());
    if (size < 0 || std::uint64_t(size) < offset)
        return m.fail(NCS_FILE_INVALID, "the segment lies outside the file");
    const std::uint64_t available = std::uint64_t(size) - offset;
    if (length == 0 || length > available)
        length = available;
    std::FILE* f = m.file.get();
    // Gives the header reader positions relative to the segment and cuts reads at its end. It
    // holds the bare FILE pointer, so it must not be used after m.file is reset.
    NCSHeader::ReadAt read = [f, offset, length](std::uint64_t at, void* buffer, std::size_t n) -> std::size_t {
        if (at >= length)
            return 0;
        n = std::size_t(std::min<std::uint64_t>(n, length - at));
        if (fseeko(f, off_t(offset + at), SEEK_SET) != 0)
            return 0;
        return std::fread(buffer, 1, n, f);
    };
    const NCSHeader::Status s = NCSHeader::readHeader(read, length, m.header);
    // The kind is tested before the status, and the type is recorded although opening fails, so
    // that NCSFileTypeAt can still report an ECW file.
    if (m.header.kind == NCSHeader::Kind::kEcw) {
        m.type = NCS_FILE_ECW;
        return m.fail(NCS_FILE_NOT_SUPPORTED, "ECW decoding unavailable");
    }
    if (s != NCSHeader::Status::kOk) {
        m.file.reset();
        const NCSError e = s == NCSHeader::Status::kTooLarge        ? NCS_FILE_TOO_LARGE
                           : s == NCSHeader::Status::kNotThisFormat ? NCS_FILE_OPEN_FAILED
                                                                    : NCS_FILE_INVALID;
        return m.fail(e, m.header.problem.empty() ? NCSHeader::statusText(s) : m.header.problem);
    }
    std::string problem;
    if (!NCSChannels::plan(m.header, whole, m.plan, problem)) {
        m.file.reset();
        return m.fail(NCS_FILE_INVALID, problem);
    }
    // The header reader counted from the start of the segment, while the decoder's window seeks in
    // the whole file.
    m.header.codeStreamOffset += offset;
    // Set once the header and the plan are accepted. GetFileInfo and SetView take this value as
    // the sign of a usable file.
    m.type = NCS_FILE_JP2;
    m.path = path;

    NCSFileViewFileInfoEx& i = m.info;
    i = NCSFileViewFileInfoEx{};
    i.nSizeX = m.header.width;
    i.nSizeY = m.header.height;
    i.nBands = std::uint16_t(m.plan.channels.size());
    i.nResolutionLevels = m.header.resolutionLevels;
    // Bands are the plan's channels after conversion, not the code stream's components: one
    // palette component can give three bands.
    for (std::uint32_t c = 0; c < i.nBands; ++c) {
        const NCSChannels::Channel k = NCSChannels::delivered(m.plan, c);
        NCSFileBandInfo b;
        b.nBits = std::uint8_t(k.precision);
        b.bSigned = k.isSigned;
        i.pBands.push_back(b);
    }
    const NCSFileBandInfo& c0 = i.pBands.front();
    // The first band decides the cell type for the file: 12 unsigned bits give NCSCT_UINT16, 8
    // signed bits NCSCT_INT8.
    i.eCellType = c0.nBits > 8 ? (c0.bSigned ? NCSCT_INT16 : NCSCT_UINT16) : (c0.bSigned ? NCSCT_INT8 : NCSCT_UINT8);
    // Chosen from the band count alone; how many bands really are colour is in nColourBands.
    i.eColorSpace = i.nBands >= 3 ? NCSCS_sRGB : i.nBands == 1 ? NCSCS_GREYSCALE : NCSCS_MULTIBAND;
    i.nColourBands = std::uint16_t(m.plan.colourChannels);
    i.nAlphaBand = m.plan.alpha;
    i.bPremultipliedAlpha = m.plan.premultiplied;
    i.szColourRefusal = m.plan.refusal;
    NCSGeo::apply(m.header.geoTiff, m.header.gml, i);
    return NCS_SUCCESS;
}

// Leaves the header, the info and the error text in place, but with the type unknown GetFileInfo
// returns null and SetView refuses.
NCSError CNCSFile::Close(bool)
{
    Impl& m = *mImpl;
    m.strip.reset();
    m.stripValid = false;
    m.viewSet = false;
    m.file.reset();
    m.type = NCS_FILE_UNKNOWN;
    return NCS_SUCCESS;
}

NCSFileType CNCSFile::GetFileType() const { return mImpl->type; }

// The type can be known even when opening failed: an ECW file gives NCS_FILE_ECW together with
// NCS_FILE_NOT_SUPPORTED in error.
NCSFileType NCSFileTypeAt(const std::string& path, NCSError* error)
{
    CNCSFile f;
    const NCSError e = f.Open(path.c_str(), false, false);
    if (error)
        *error = e;
    return f.GetFileType();
}
// The pointer leads into this object, and the next successful open rewrites what it points to.
const NCSFileViewFileInfoEx* CNCSFile::GetFileInfo() const
{
    return mImpl->type == NCS_FILE_JP2 ? &mImpl->info : nullptr;
}
const std::string& CNCSFile::GetLastErrorText() const { return mImpl->errors; }

// At least 1, because SetView divides the budget by the bytes of a row after checking that a row
// fits.
void CNCSFile::SetStripBudget(std::int64_t bytes) { gStripBudget.store(std::max<std::int64_t>(bytes, 1)); }
std::int64_t CNCSFile::StripBudget() { return std::min(gStripBudget.load(), Ivra::allocationCap()); }
// A budget of 0 is allowed and turns off both ways in which SetView enlarges a strip beyond the
// ordinary budget.
void CNCSFile::SetKeptDecoderBudget(std::int64_t bytes) { gKeptBudget.store(std::max<std::int64_t>(bytes, 0)); }
std::int64_t CNCSFile::KeptDecoderBudget() { return std::min(gKeptBudget.load(), Ivra::allocationCap() / 2); }

NCSError CNCSFile::SetView(std::uint32_t nBands, const std::uint32_t* pBandList, std::uint32_t nWidth,
                           std::uint32_t nHeight, std::int32_t tlx, std::int32_t tly, std::int32_t brx,
                           std::int32_t bry)
{
    Impl& m = *mImpl;
    // The old view is given up before the new one is checked, so after a failed call no line can
    // be read until a later one succeeds.
    m.viewSet = false;
    m.strip.reset();
    m.stripValid = false;
    if (m.type != NCS_FILE_JP2)
        return m.fail(NCS_NOT_OPEN, "no JPEG 2000 file is open");
    const NCSHeader::Header& h = m.header;
    // Four bands at most: ReadLineRGBA has room for four line pointers.
    if (nBands == 0 || nBands > 4 || !pBandList || nWidth == 0 || nHeight == 0)
        return m.fail(NCS_INVALID_PARAMETER, "invalid view");
    for (std::uint32_t b = 0; b < nBands; ++b)
        if (pBandList[b] >= m.plan.channels.size())
            return m.fail(NCS_INVALID_PARAMETER, "invalid band in view");
    if (tlx < 0 || tly < 0 || brx < tlx || bry < tly || std::uint32_t(brx) >= h.width || std::uint32_t(bry) >= h.height)
        return m.fail(NCS_INVALID_PARAMETER, "view rectangle outside the image");
    // The bottom right corner belongs to the rectangle, hence the added 1: columns 0 to 999 are
    // 1000 columns.
    const std::uint64_t rw = std::uint64_t(brx - tlx) + 1, rh = std::uint64_t(bry - tly) + 1;
    // The coarsest level that still holds at least the view's size.
    std::uint32_t levels = h.resolutionLevels > 0 ? h.resolutionLevels : 1;
    std::uint32_t r = 0;
    const std::uint64_t X0 = std::uint64_t(h.x0) + std::uint32_t(tlx), Y0 = std::uint64_t(h.y0) + std::uint32_t(tly);
    // The rectangle's extent at level r (a small rectangle can vanish at a coarse level).
    auto extent = [](std::uint64_t from, std::uint64_t n, std::uint32_t level) {
        return ceilShift(from + n, level) - ceilShift(from, level);
    };
    // Goes one level coarser while both sides still cover the request. For 1000 columns from 0 and
    // a width of 300, level 1 has 500 and is taken, level 2 has 250 and is not, so the view is
    // scaled down from 500.
    while (r + 1 < levels && extent(X0, rw, r + 1) >= nWidth && extent(Y0, rh, r + 1) >= nHeight &&
           ceilShift(h.width, r + 1) > 0)
        ++r;
    // A nonzero size never shrinks to 0 when rounded up, so this loop acts just when the image is
    // narrower or lower than a component's sampling step. It then goes back to full resolution.
    for (const NCSHeader::Component& c : h.components)
        while (r > 0 && (ceilShift(h.width / c.dx, r) == 0 || ceilShift(h.height / c.dy, r) == 0))
            --r;
    m.reduce = r;
    // Both edges are rounded up, so that adjoining rectangles share no column and leave none out.
    // From column 5, 1000 columns at level 2 become [2, 252).
    m.cx0 = ceilShift(X0, r);
    m.cx1 = ceilShift(X0 + rw, r);
    m.cy0 = ceilShift(Y0, r);
    m.cy1 = ceilShift(Y0 + rh, r);
    if (m.cx1 <= m.cx0 || m.cy1 <= m.cy0)
        return m.fail(NCS_INVALID_PARAMETER, "empty view");
    const std::uint64_t regionColumns = m.cx1 - m.cx0, regionRows = m.cy1 - m.cy0;
    // One decoded row of every band must fit the strip budget.
    const std::int64_t rowBytes = Ivra::checkedProduct(std::int64_t(regionColumns), std::int64_t(nBands) * 4);
    const std::int64_t budget = StripBudget();
    if (rowBytes < 0 || rowBytes > budget || !Ivra::withinAllocationCap(Ivra::checkedProduct(nWidth, 4)))
        return m.fail(NCS_FILE_TOO_LARGE, "a line of the view exceeds the memory budget");
    // Worked for 10000 columns, 3 bands and the 32 MiB default: a row takes 120000 bytes, so 279
    // rows fit. With tile rows of 256 this becomes 256. With tile rows of 1024 a whole tile row
    // needs 122,880,000 bytes, which the default kept budget allows when the allocation cap does
    // not lower it, so the strip grows to 1024.
    std::uint64_t rows = std::uint64_t(budget / rowBytes);
    const std::uint64_t tileRows = std::max<std::uint64_t>(1, h.tileHeight >> r);
    if (rows > tileRows)
        rows = rows / tileRows * tileRows;
    else if (h.tilesDown > 1 && Ivra::checkedProduct(rowBytes, std::int64_t(tileRows)) <= KeptDecoderBudget())
        rows = tileRows; // a strip cuts no tile row that the budget for kept samples holds
    m.stripRows = std::uint32_t(std::clamp<std::uint64_t>(rows, 1, regionRows));
    m.bands.assign(pBandList, pBandList + nBands);
    // The components the bands need: a converted colour band needs all three colour channels.
    const NCSChannels::Plan& p = m.plan;
    // Bands 0 to 2 of a converted file each depend on all the channels of the conversion, four for
    // CMYK. A higher band is taken as stored and needs just itself.
    m.channelRead.assign(p.channels.size(), false);
    for (std::uint32_t b : m.bands) {
        m.channelRead[b] = true;
        if (b < 3)
            for (std::uint32_t c = 0; c < NCSChannels::convertedChannels(p); ++c)
                m.channelRead[c] = true;
    }
    m.decodeComponents.clear();
    for (std::size_t c = 0; c < p.channels.size(); ++c)
        if (m.channelRead[c])
            m.decodeComponents.push_back(p.channels[c].component);
    // Palette channels often share one component, so repeats are removed. The ascending order
    // matters too: startDecoder takes the front as the lowest component, and a partly decoded
    // image holds its components in this order.
    std::sort(m.decodeComponents.begin(), m.decodeComponents.end());
    m.decodeComponents.erase(std::unique(m.decodeComponents.begin(), m.decodeComponents.end()),
                             m.decodeComponents.end());
    // One tile whose samples at this level (four bytes each, of the components read) fit the
    // budget for samples held at once: the view is decoded in one call, each code-block once, by
    // the decoder's whole-tile path. Strips of one tile would decode again the code-blocks that
    // the wavelet filters of neighbouring strips share, or keep them all at about the same cost.
    std::int64_t kept = 0;
    for (std::uint32_t c : m.decodeComponents) {
        const NCSHeader::Component& k = h.components[c];
        const std::int64_t n = Ivra::checkedProduct(std::int64_t(ceilShift(h.width / k.dx + 1, r)),
                                                    std::int64_t(ceilShift(h.height / k.dy + 1, r)) * 4);
        // A negative value marks an overflow and stays negative through the remaining components,
        // so that the test below keeps the ordinary strips.
        kept = n < 0 || kept < 0 ? -1 : kept + n;
    }
    if (h.tilesAcross * h.tilesDown == 1 && m.stripRows < regionRows && kept >= 0 && kept <= KeptDecoderBudget())
        m.stripRows = std::uint32_t(regionRows);
    m.direct = p.identity;
    m.samples.clear();
    if (!m.direct) {
        const std::int64_t bytes = Ivra::checkedProduct(std::int64_t(p.channels.size()), std::int64_t(nWidth) * 4);
        if (!Ivra::withinAllocationCap(bytes))
            return m.fail(NCS_FILE_TOO_LARGE, "a line of the view exceeds the memory budget");
        // Allocated here, so that reading a line needs no allocation for converted samples.
        m.samples.resize(p.channels.size() * std::size_t(nWidth));
    }
    m.outWidth = nWidth;
    m.outHeight = nHeight;
    m.columnOf.resize(nWidth);
    // Picks one source column for each delivered one, without averaging. With 500 columns for a
    // width of 300, column 299 takes 299 * 500 / 300 = 498. A width above the source repeats
    // columns.
    for (std::uint32_t j = 0; j < nWidth; ++j)
        m.columnOf[j] = m.cx0 + std::uint32_t(std::uint64_t(j) * regionColumns / nWidth);
    // Nothing has been decoded yet; damage in the tile data shows up when lines are read.
    m.line = 0;
    m.viewSet = true;
    m.errors.clear();
    return NCS_SUCCESS;
}

// Builds a decoder from the start of the code stream up to the choice of components and
// resolution; decodeStrip adds the area and decodes. The order follows OpenJPEG: setup, then the
// stream, then the header, then the choices that depend on the header.
NCSError CNCSFile::Impl::startDecoder(Decoder& d)
{
    d.window = Window{file.get(), header.codeStreamOffset, header.codeStreamLength, 0};
    // The raw code stream codec, since the window covers the code stream without the JP2 boxes.
    // OpenJPEG thus applies no palette or colour boxes, which is left to the plan.
    d.codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
    if (!d.codec)
        return fail(NCS_DECODE_FAILED, "the decoder cannot be made");
    errors.clear();
    setHandlers(d.codec.get(), &errors, &warnings);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    if (!opj_setup_decoder(d.codec.get(), &p))
        return fail(NCS_DECODE_FAILED, errors);
    // No worker threads: the decoding runs on the calling thread.
    opj_codec_set_threads(d.codec.get(), 0);
    d.stream.reset(opj_stream_create(std::size_t(1) << 16, OPJ_TRUE));
    if (!d.stream)
        return fail(NCS_DECODE_FAILED, "the decoder stream cannot be made");
    opj_stream_set_user_data(d.stream.get(), &d.window, nullptr);
    // OpenJPEG compares the lengths stored in the code stream with the bytes left, so it has to
    // know the size of the window.
    opj_stream_set_user_data_length(d.stream.get(), d.window.length);
    opj_stream_set_read_function(d.stream.get(), windowRead);
    opj_stream_set_skip_function(d.stream.get(), windowSkip);
    opj_stream_set_seek_function(d.stream.get(), windowSeek);
    opj_image_t* raw = nullptr;
    if (!opj_read_header(d.stream.get(), d.codec.get(), &raw)) {
        opj_image_destroy(raw);
        return fail(NCS_DECODE_FAILED, errors.empty() ? "the header cannot be read" : errors);
    }
    d.image.reset(raw);
    std::vector<OPJ_UINT32> comps(decodeComponents.begin(), decodeComponents.end());
    // The inverse colour transform mixes the first three components, and the decoder runs it
    // only when it decodes every component: a view of any of the first three decodes them all.
    // Otherwise a subset leaves the rest out; the decoder then delivers only those, in order.
    const bool transformed = header.components.size() >= 3 && !comps.empty() && comps.front() < 3;
    // With four components, a view of band 3 alone decodes one component, found at index 0, so
    // stripIndex[3] is 0. A view of band 0 decodes all four and each index stays its own.
    const bool subset = !transformed && comps.size() < header.components.size();
    stripIndex.assign(header.components.size(), 0);
    for (std::size_t i = 0; i < header.components.size(); ++i)
        stripIndex[i] = std::uint32_t(i);
    if (subset)
        for (std::size_t i = 0; i < comps.size(); ++i)
            stripIndex[comps[i]] = std::uint32_t(i);
    // The reduction must be set before decodeStrip sets the area, because the component sizes
    // worked out there depend on it.
    if ((subset && !opj_set_decoded_components(d.codec.get(), OPJ_UINT32(comps.size()), comps.data(), OPJ_FALSE)) ||
        !opj_set_decoded_resolution_factor(d.codec.get(), reduce))
        return fail(NCS_DECODE_FAILED, errors);
    return NCS_SUCCESS;
}

// Decodes from row y0 of the reduced canvas down to a row it chooses itself, and replaces the
// current strip. On failure no strip is left, so the next read tries again.
NCSError CNCSFile::Impl::decodeStrip(std::uint32_t y0)
{
    // The old samples are freed before the new ones are made, which keeps the peak at one strip.
    strip.reset();
    stripValid = false;
    // The first strip of a view over several tile rows is one tile row: a file that fails in
    // its first tiles fails before a whole budget of samples is decoded.
    std::uint64_t rows = stripRows;
    if (y0 == cy0 && header.tilesDown > 1)
        rows = std::min<std::uint64_t>(rows, std::max<std::uint64_t>(1, header.tileHeight >> reduce));
    std::uint32_t y1 = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(y0) + rows, cy1));
    // A strip of a tiled file ends on the tile grid, so that the next one starts a tile row.
    if (header.tilesDown > 1 && y1 < cy1 && (std::uint64_t(y1) << reduce) > header.tileY0) {
        // For tiles 1000 rows high at full resolution, a strip from row 300 planned to 1300 is cut
        // at 1000. When the last boundary is not below y0, the strip lies inside one tile row and
        // keeps its planned end.
        const std::uint64_t k = ((std::uint64_t(y1) << reduce) - header.tileY0) / header.tileHeight;
        const std::uint32_t boundary = ceilShift(header.tileY0 + k * header.tileHeight, reduce);
        if (boundary > y0)
            y1 = boundary;
    }
    auto d = std::make_unique<Decoder>();
    if (const NCSError e = startDecoder(*d); e != NCS_SUCCESS)
        return e;
    // From here on, an empty text after a failure means that the decoder gave no reason.
    errors.clear();
    // The area on the full-resolution canvas.
    // Its start is moved back to the first sample of every sub-sampled component that covers
    // the first column and row.
    std::uint64_t sx0 = cx0, sy0 = y0;
    // A first column of 5 with a sampling step of 2 is covered by sample 2, which sits at column
    // 4, so the area has to start at 4.
    for (std::uint32_t c : decodeComponents) {
        const NCSHeader::Component& k = header.components[c];
        sx0 = std::min<std::uint64_t>(sx0, std::uint64_t(cx0 / k.dx) * k.dx);
        sy0 = std::min<std::uint64_t>(sy0, std::uint64_t(y0 / k.dy) * k.dy);
    }
    // Scaling back up can pass the image's edge, so the end is cut to it. The start is raised to
    // the image origin in the call below, as moving it back may have put it before that origin.
    const std::uint64_t ax0 = sx0 << reduce, ax1 = std::min<std::uint64_t>(std::uint64_t(cx1) << reduce,
                                                                           std::uint64_t(header.x0) + header.width);
    const std::uint64_t ay0 = sy0 << reduce, ay1 = std::min<std::uint64_t>(std::uint64_t(y1) << reduce,
                                                                           std::uint64_t(header.y0) + header.height);
    opj_image_t* image = d->image.get();
    if (!opj_set_decode_area(d->codec.get(), image, OPJ_INT32(std::max<std::uint64_t>(ax0, header.x0)),
                             OPJ_INT32(std::max<std::uint64_t>(ay0, header.y0)), OPJ_INT32(ax1), OPJ_INT32(ay1))) {
        return fail(NCS_DECODE_FAILED, errors.empty() ? "the area cannot be decoded" : errors);
    }
    if (!opj_decode(d->codec.get(), d->stream.get(), image) || !opj_end_decompress(d->codec.get(), d->stream.get())) {
        return fail(NCS_DECODE_FAILED, errors.empty() ? "the code stream cannot be decoded" : errors);
    }
    // rowOf limits its row to the range from 0 to h - 1 and the line loops do the same with the
    // width, which needs at least one row and one column.
    for (std::uint32_t b : decodeComponents) {
        const std::uint32_t k = stripIndex[b];
        if (k >= image->numcomps || !image->comps[k].data || image->comps[k].w == 0 || image->comps[k].h == 0) {
            return fail(NCS_DECODE_FAILED, "the decoder delivered no samples");
        }
    }
    // The image is taken out of the decoder, whose codec and stream are freed on return; the
    // samples do not depend on them.
    strip = std::move(d->image);
    stripValid = true;
    stripY0 = y0;
    stripY1 = y1;
    return NCS_SUCCESS;
}

// Finds one decoded row of 32-bit samples. Here band is a code stream component that the view
// decodes, and y a row of the reduced canvas. The caller gets the component's first column, its
// width and its sampling step to turn a canvas column into an index. The pointer is valid until
// the next strip is decoded.
const std::int32_t* CNCSFile::Impl::rowOf(std::uint32_t band, std::uint32_t y, std::uint32_t& compX0, std::uint32_t& w,
                                          std::uint32_t& dx) const
{
    const opj_image_comp_t& c = decoded()->comps[stripIndex[band]];
    const std::uint32_t dy = std::max<std::uint32_t>(c.dy, 1);
    // The decoder gives the component origin at full resolution, its size reduced.
    std::int64_t row = std::int64_t(y / dy) - std::int64_t(ceilShift(c.y0, reduce));
    // With a step of 2 and a component origin of 256, canvas row 700 is row 350 - 256 = 94. Rows
    // outside the strip take the nearest edge row.
    row = std::clamp<std::int64_t>(row, 0, std::int64_t(c.h) - 1);
    compX0 = std::uint32_t(ceilShift(c.x0, reduce));
    w = c.w;
    dx = std::max<std::uint32_t>(c.dx, 1);
    return c.data + std::size_t(row) * c.w;
}

namespace {

// A decoded sample as 8 bits: signed samples offset to unsigned, then scaled to the range.
inline std::uint8_t to8(std::int32_t v, std::uint32_t prec, bool sgnd)
{
    std::int64_t x = v;
    if (sgnd)
        x += std::int64_t(1) << (prec - 1);
    const std::int64_t max = (std::int64_t(1) << prec) - 1;
    x = std::clamp<std::int64_t>(x, 0, max);
    // More than 8 bits drop the low ones: 4095 at 12 bits gives 255. Fewer are stretched with
    // rounding: 7 at 4 bits gives (1785 + 7) / 15 = 119, and 1 at 1 bit gives 255.
    if (prec > 8)
        return std::uint8_t(x >> (prec - 8));
    if (prec < 8)
        return std::uint8_t((x * 255 + max / 2) / max);
    return std::uint8_t(x);
}

// A decoded sample as 16 bits, the same way.
inline std::uint16_t to16(std::int32_t v, std::uint32_t prec, bool sgnd)
{
    std::int64_t x = v;
    if (sgnd)
        x += std::int64_t(1) << (prec - 1);
    const std::int64_t max = (std::int64_t(1) << prec) - 1;
    x = std::clamp<std::int64_t>(x, 0, max);
    if (prec > 16)
        return std::uint16_t(x >> (prec - 16));
    // Stretching makes the highest value reach 65535: at 8 bits, 255 gives 65535 and 128 gives
    // 32896.
    if (prec < 16)
        return std::uint16_t((x * 65535 + max / 2) / max);
    return std::uint16_t(x);
}

// Red, green, blue and alpha runs (alpha 255 when there is none) of 8-bit samples, clamped to
// 0..255 as to8 does, interleaved.
void packRgba8(const std::int32_t* const* runs, bool alpha, std::uint8_t* out, std::uint32_t width)
{
    std::uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(255);
    // Handles four pixels at a time, with loads that need no alignment. For a width of 10 this
    // covers 8 pixels and the plain loop does the last 2; without SSE2 the plain loop does the
    // whole line.
    for (; j + 4 <= width; j += 4) {
        const auto at = [j](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)); };
        // Saturating packs clamp to 0..255: R0-3 G0-3 B0-3 A0-3, then two byte interleaves.
        const __m128i v = _mm_packus_epi16(_mm_packs_epi32(at(runs[0]), at(runs[1])),
                                           _mm_packs_epi32(at(runs[2]), alpha ? at(runs[3]) : opaque));
        // The first interleave gives R0 B0 R1 B1 and so on, then G0 A0 G1 A1; the second merges
        // those halves into R0 G0 B0 A0 R1 G1 B1 A1.
        const __m128i t = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::size_t(j)),
                         _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8)));
    }
#endif
    for (; j < width; ++j) {
        std::uint8_t* px = out + 4 * std::size_t(j);
        for (int c = 0; c < 3; ++c)
            px[c] = std::uint8_t(std::clamp(runs[c][j], 0, 255));
        px[3] = alpha ? std::uint8_t(std::clamp(runs[3][j], 0, 255)) : 255;
    }
}

} // namespace

// Leaves the line counter alone, so calling it twice for the same line gives the same row and
// decodes once. Rows never go up within a view, which is why one strip is enough.
NCSError CNCSFile::Impl::prepareLine(std::uint32_t& y)
{
    if (!viewSet)
        return fail(NCS_NOT_OPEN, "no view is set");
    if (line >= outHeight)
        return fail(NCS_INVALID_PARAMETER, "read past the end of the view");
    const std::uint64_t regionRows = cy1 - cy0;
    y = cy0 + std::uint32_t(std::uint64_t(line) * regionRows / outHeight);
    // The new strip starts at the row that is needed, so rows that the scaling passes over between
    // two strips are not asked for.
    if (!stripValid || y < stripY0 || y >= stripY1)
        return decodeStrip(y);
    return NCS_SUCCESS;
}

// Serves both sample sizes: Sample is the output type and convert is to8 or to16. The line counter
// moves on at the end of either path, after each band has been written.
template <class Sample, class Convert> NCSError CNCSFile::Impl::readLine(Sample** ppLines, Convert convert)
{
    Impl& m = *this;
    if (!m.viewSet)
        return m.fail(NCS_NOT_OPEN, "no view is set");
    if (!ppLines)
        return m.fail(NCS_INVALID_PARAMETER, "read past the end of the view");
    std::uint32_t y = 0;
    if (const NCSError e = m.prepareLine(y); e != NCS_SUCCESS)
        return e;
    for (std::size_t b = 0; b < m.bands.size(); ++b)
        if (!ppLines[b])
            return m.fail(NCS_INVALID_PARAMETER, "no line buffer");
    if (!m.direct) {
        // The channels the view reads, palette applied, colour converted, then each band.
        const NCSChannels::Plan& p = m.plan;
        for (std::size_t c = 0; c < p.channels.size(); ++c) {
            if (!m.channelRead[c])
                continue;
            const NCSChannels::Channel& k = p.channels[c];
            std::uint32_t x0, w, dx;
            const std::int32_t* row = m.rowOf(k.component, y, x0, w, dx);
            // This local hides the member of the same name; the view's line counter is m.line in
            // this method.
            std::int32_t* line = m.samples.data() + c * m.outWidth;
            for (std::uint32_t j = 0; j < m.outWidth; ++j) {
                std::int64_t col = std::int64_t(m.columnOf[j] / dx) - std::int64_t(x0);
                col = std::clamp<std::int64_t>(col, 0, std::int64_t(w) - 1);
                line[j] = NCSChannels::sampleOf(p, k, row[col]);
            }
        }
        // SetView marks channel 0 together with the other channels of the conversion, so this one
        // test shows that their rows are filled.
        if (p.colour != NCSChannels::Colour::kNone && m.channelRead[0])
            NCSChannels::toRgb(p, m.samples.data(), m.samples.data() + m.outWidth, m.samples.data() + 2 * m.outWidth,
                               p.colour == NCSChannels::Colour::kCmyk ? m.samples.data() + 3 * m.outWidth : nullptr,
                               m.outWidth);
        for (std::size_t b = 0; b < m.bands.size(); ++b) {
            // The precision after conversion, which can differ from that of the stored samples.
            const NCSChannels::Channel k = NCSChannels::delivered(p, m.bands[b]);
            const std::int32_t* line = m.samples.data() + std::size_t(m.bands[b]) * m.outWidth;
            Sample* out = ppLines[b];
            for (std::uint32_t j = 0; j < m.outWidth; ++j)
                out[j] = convert(line[j], k.precision, k.isSigned);
        }
        ++m.line;
        return NCS_SUCCESS;
    }
    for (std::size_t b = 0; b < m.bands.size(); ++b) {
        // On this path the plan is the identity, so a band number is also a component number.
        const std::uint32_t band = m.bands[b];
        const NCSHeader::Component& k = m.header.components[band];
        std::uint32_t x0, w, dx;
        const std::int32_t* row = m.rowOf(band, y, x0, w, dx);
        Sample* out = ppLines[b];
        // A full-size view of an unsampled component reads one run of the decoded row.
        const std::int64_t first = std::int64_t(m.columnOf[0]) - std::int64_t(x0);
        // A width equal to the region's makes the wanted columns consecutive. The limits on first
        // keep the run inside the row; otherwise the loop below clamps each column.
        if (dx == 1 && m.outWidth == m.cx1 - m.cx0 && first >= 0 && first + m.outWidth <= w) {
            const std::int32_t* in = row + first;
            for (std::uint32_t j = 0; j < m.outWidth; ++j)
                out[j] = convert(in[j], k.precision, k.isSigned);
            continue;
        }
        for (std::uint32_t j = 0; j < m.outWidth; ++j) {
            // With a step of 2, columns 10 and 11 both read sample 5, so a sub-sampled component
            // is widened by repetition.
            std::int64_t col = std::int64_t(m.columnOf[j] / dx) - std::int64_t(x0);
            col = std::clamp<std::int64_t>(col, 0, std::int64_t(w) - 1);
            out[j] = convert(row[col], k.precision, k.isSigned);
        }
    }
    ++m.line;
    return NCS_SUCCESS;
}

// The conversions as lambdas, so that the line loops inline them.
NCSError CNCSFile::ReadLineBIL(std::uint8_t** ppLines)
{
    return mImpl->readLine(ppLines, [](std::int32_t v, std::uint32_t p, bool s) { return to8(v, p, s); });
}

// Shares the line counter with the 8-bit overload and ReadLineRGBA, so mixed calls go on with the
// next line.
NCSError CNCSFile::ReadLineBIL(std::uint16_t** ppLines)
{
    return mImpl->readLine(ppLines, [](std::int32_t v, std::uint32_t p, bool s) { return to16(v, p, s); });
}

// Delivers one line of four bytes per pixel, taking the view's bands in their listed order as red,
// green, blue and alpha. A quick path packs decoded rows directly; other views go through
// ReadLineBIL.
NCSError CNCSFile::ReadLineRGBA(std::uint8_t* pRGBA)
{
    Impl& m = *mImpl;
    if (!m.viewSet)
        return m.fail(NCS_NOT_OPEN, "no view is set");
    if (!pRGBA)
        return m.fail(NCS_INVALID_PARAMETER, "no line buffer");
    const std::size_t n = m.bands.size();
    // Three or four unsampled 8-bit components of a full-size view: their decoded runs packed
    // straight into the line.
    if (m.direct && (n == 3 || n == 4)) {
        std::uint32_t y = 0;
        if (const NCSError e = m.prepareLine(y); e != NCS_SUCCESS)
            return e;
        const std::int32_t* runs[4] = {};
        bool packed = m.outWidth == m.cx1 - m.cx0;
        for (std::size_t b = 0; packed && b < n; ++b) {
            const NCSHeader::Component& k = m.header.components[m.bands[b]];
            std::uint32_t x0, w, dx;
            const std::int32_t* row = m.rowOf(m.bands[b], y, x0, w, dx);
            const std::int64_t first = std::int64_t(m.columnOf[0]) - std::int64_t(x0);
            // At 8 unsigned bits to8 does no more than clamp, which packRgba8 does too, so both
            // paths give the same bytes. One band that fails the test sends the whole line to the
            // general path.
            packed = k.precision == 8 && !k.isSigned && dx == 1 && first >= 0 && first + m.outWidth <= w;
            runs[b] = row + first;
        }
        if (packed) {
            packRgba8(runs, n == 4, pRGBA, m.outWidth);
            ++m.line;
            return NCS_SUCCESS;
        }
    }
    m.planes.resize(std::size_t(m.outWidth) * n);
    std::uint8_t* lines[4];
    for (std::size_t b = 0; b < n; ++b)
        lines[b] = m.planes.data() + b * m.outWidth;
    // prepareLine may already have run for this line; as the counter has not moved, the decoded
    // strip is used again.
    const NCSError e = ReadLineBIL(lines);
    if (e != NCS_SUCCESS)
        return e;
    for (std::uint32_t j = 0; j < m.outWidth; ++j) {
        std::uint8_t* px = pRGBA + std::size_t(j) * 4;
        px[0] = lines[0][j];
        // With one or two bands, the first fills red, green and blue, and a second is left out.
        // Alpha comes from a fourth band, else it is 255.
        px[1] = lines[n >= 3 ? 1 : 0][j];
        px[2] = lines[n >= 3 ? 2 : 0][j];
        px[3] = n >= 4 ? lines[3][j] : 255;
    }
    return NCS_SUCCESS;
}
