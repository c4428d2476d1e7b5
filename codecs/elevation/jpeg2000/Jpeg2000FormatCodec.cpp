/*
 * Recognises JPEG 2000 files and delivers their pixels as grey, RGB or RGBA rows. The codec
 * identifies a file by its path or by probe bytes; makeFrame then builds a frame that opens the
 * file through the wavelet-file layer, picks the bands to deliver and keeps the georeferencing
 * texts. Row iterators set a view on the frame's one open file and read it line by line. As the
 * file holds one view at a time, the frame's mViewOwner records whose view it is, and an iterator
 * that finds another there sets its own again before it reads.
 */
#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "codecs/elevation/jpeg2000/Jpeg2000Properties.h"
#include "codecs/elevation/jpeg2000/Jpeg2000WriteFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "platform/ecwj2/NCSFile.h"
#include "platform/ecwj2/NCSHeader.h"

namespace {

const Ivra::CodecTraits kJpeg2000Traits{
    .extensions = {17102, 17103},
    .nameResource = 17100,
    .descriptionResource = 17101,
    .legalNoticeResource = 17110,
    .internalResources = true,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({0, 1}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindCompression, Ivra::kPropertyKindText}),
    .formatTag = "JPEG 2000"};

// "RAW", in any letter case, stands for an absent datum or projection; the writer stores the same
// word when it has no text.
bool isRaw(const std::string& text) { return strcasecmp(text.c_str(), "RAW") == 0; }

// Bytes the session's probe and identification read of a header at most.
constexpr std::size_t kProbeBytes = 1 << 16;

// Code 8 is the general failure; callers pass 9 for a file that cannot be opened and 10 for
// colours or sizes the layer refuses.
[[noreturn]] void raise(const std::string& text, std::int32_t code = 8)
{
    throw Ivra::FormatCodecException(text.c_str(), code);
}

} // namespace

Jpeg2000FormatCodec::Jpeg2000FormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,Jpeg2000FormatCodec,IVRAVANTHEBUILD", kJpeg2000Traits)
{
}

std::int32_t Jpeg2000FormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    NCSError e = NCS_SUCCESS;
    // Both the type and the error must agree: a JP2 type reported together with an error still
    // counts as not this format.
    const bool ok = NCSFileTypeAt(file.path().toUtf8(), &e) == NCS_FILE_JP2 && e == NCS_SUCCESS;
    return ok ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

std::int32_t Jpeg2000FormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    std::vector<unsigned char> bytes(kProbeBytes);
    int got = 0;
    stream.read(int(bytes.size()), bytes.data(), got);
    // An empty or failed read leaves nothing to judge, and the check also keeps a negative count
    // out of the resize below.
    if (got <= 0)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    bytes.resize(std::size_t(got));
    NCSHeader::ReadAt read = [&bytes](std::uint64_t at, void* out, std::size_t n) -> std::size_t {
        // This test must come before the subtraction below, which is unsigned and would wrap for
        // an offset past the end. With 65536 bytes held, a request for 10 at offset 65530 yields
        // 6.
        if (at >= bytes.size())
            return 0;
        n = std::min<std::size_t>(n, bytes.size() - std::size_t(at));
        std::memcpy(out, bytes.data() + at, n);
        return n;
    };
    NCSHeader::Header h;
    // The probe's length is passed as the whole size, so a header that runs on past it comes back
    // as truncated rather than broken.
    const NCSHeader::Status s = NCSHeader::readHeader(read, bytes.size(), h);
    // A header longer than the probe is judged by the signature alone; the open checks it all.
    const bool jpeg2000 = h.kind == NCSHeader::Kind::kJ2k || h.kind == NCSHeader::Kind::kJp2;
    // Truncation is forgiven only when the probe came back full. A header of 70000 bytes fills all
    // 65536 and passes; a 500-byte stream that ends inside its header is refused.
    if (jpeg2000 && (s == NCSHeader::Status::kOk || (s == NCSHeader::Status::kTruncated && got == int(kProbeBytes))))
        return Ivra::IdentifyAnswer::kReadable;
    return Ivra::IdentifyAnswer::kNotThisFormat;
}

bool Jpeg2000FormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    // The write frame's own rule decides, so this answer cannot drift from what the writer states
    // as writable.
    return Jpeg2000WriteFileFrame::isWritableModel(std::int32_t(model.modelKind()), std::int32_t(model.dataType()),
                                                   std::int32_t(model.bitsPerPixel()), width, height);
}

Ivra::WriteImageFileInterface* Jpeg2000FormatCodec::createWriteFile() { return new Jpeg2000WriteFile(this); }

// The index is ignored: whatever is asked for, the result is a frame on the same file.
Ivra::ReadImageFileFrameInterface* Jpeg2000ReadFile::makeFrame(std::int32_t)
{
    return new Jpeg2000ReadFileFrame(fileSpecifier(), sideFiles());
}

Jpeg2000ReadFileFrame::Jpeg2000ReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, 0), mFile(std::make_unique<CNCSFile>())
{
    const std::string path = file.path().toUtf8();
    const NCSError e = mFile->Open(path.c_str(), false, false);
    // A failed open ends the construction here, since the file info read below exists only for an
    // open file.
    if (e != NCS_SUCCESS)
        raise("JPEG 2000: " + mFile->GetLastErrorText(), e == NCS_FILE_OPEN_FAILED ? 9 : 8);
    const NCSFileViewFileInfoEx& info = *mFile->GetFileInfo();
    if (!info.szColourRefusal.empty())
        raise("JPEG 2000: " + info.szColourRefusal, 10);
    mBands = info.nBands;
    // Grey or RGB bands, and the opacity band as alpha: a grey + alpha file is delivered as
    // RGBA.
    const std::int32_t alpha = info.nAlphaBand;
    // The order of this list is the order of channels in a delivered row, with alpha last. RGB
    // with alpha in band 3 gives {0, 1, 2, 3}; grey with alpha in band 1 gives {0, 1}. Any other
    // number of colour bands leaves the list empty.
    mBandList.clear();
    if (info.nColourBands == 1)
        mBandList.push_back(0);
    else if (info.nColourBands == 3)
        mBandList = {0, 1, 2};
    // Alpha is added only to a known colour layout, so a file with two colour bands stays without
    // a list even if it has alpha.
    if (!mBandList.empty() && alpha >= 0)
        mBandList.push_back(std::uint32_t(alpha));
    const auto h = std::int32_t(info.nSizeY), w = std::int32_t(info.nSizeX);
    Ivra::FrameDescription& d = mDescription;
    // The bit depth chosen here selects the iterator in createRowIterator; the last branch
    // describes a frame for which no iterator is made.
    if (mBandList.size() == 1)
        d = Ivra::FrameDescription::of(h, w, 3, 1, 8);
    else if (mBandList.size() == 3)
        d = Ivra::FrameDescription::of(h, w, 1, 3, 24);
    else if (!mBandList.empty())
        d = Ivra::FrameDescription::of(h, w, 1, 3, 32);
    else
        d = Ivra::FrameDescription::of(h, w, 0, 4, 64);
    // Without a datum there is no correlation either, even when the file info carries an origin
    // and cell sizes. The projection text below is kept independently.
    if (!isRaw(info.szDatum)) {
        mCorrelation = std::make_unique<Jpeg2000Correlation>(info);
        mDatum = std::make_unique<Jpeg2000StringProperty>(Ivra::StringBuffer::fromUtf8(info.szDatum), 0);
    }
    if (!isRaw(info.szProjection))
        mProjection = std::make_unique<Jpeg2000StringProperty>(Ivra::StringBuffer::fromUtf8(info.szProjection), 1);
    readSideFiles();
}

Jpeg2000ReadFileFrame::~Jpeg2000ReadFileFrame()
{
    if (mFile)
        mFile->Close(true);
}

bool Jpeg2000ReadFileFrame::supports(std::int32_t capability)
{
    return capability == Ivra::FrameCapability::kSequentialRows || capability == Ivra::FrameCapability::kRandomAccess ||
           capability == Ivra::FrameCapability::kSubSampling;
}

Ivra::RowIteratorInterface* Jpeg2000ReadFileFrame::createRowIterator()
{
    // The iterators borrow the open file and the address of mViewOwner, so both must stay in place
    // while an iterator lives. A 24-bit frame still delivers four bytes a pixel.
    switch (mDescription.bitsPerPixel) {
    case 8: return new Jpeg2000RowIteratorUC_8_8(mFile.get(), &mViewOwner, mDescription.height, mDescription.width);
    case 24: return new Jpeg2000RowIteratorUC_24_32(mFile.get(), &mViewOwner, mDescription.height, mDescription.width);
    case 32:
        return new Jpeg2000RowIteratorUC(mFile.get(), &mViewOwner, mDescription.height, mDescription.width, mBandList);
    default: return nullptr;
    }
}

bool Jpeg2000ReadFileFrame::chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested,
                                              Ivra::Size& delivered, Ivra::Size& subSampling)
{
    // Both sides must shrink. From 1000 x 800, a request for 500 x 400 is granted as it is, while
    // 500 x 800 falls back to the full 1000 x 800.
    const bool smaller = requested.width < source.width && requested.height < source.height;
    delivered = smaller ? requested : source;
    subSampling = delivered;
    return true;
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> Jpeg2000ReadFileFrame::newPropertySet()
{
    return std::make_unique<Jpeg2000PropertySetIterator>();
}

void Jpeg2000ReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (mCorrelation && mCorrelation->isValid())
        set.addProperty(mCorrelation.get());
    if (mDatum)
        set.addProperty(mDatum.get());
    if (mProjection)
        set.addProperty(mProjection.get());
}

Ivra::FormatCodecPropertyInterface* Jpeg2000ReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Hands out a copy, so the frame keeps its own correlation. Datum and projection share a
    // generic kind and are reached through the property set instead.
    if (kind == Ivra::kPropertyKindCorrelation && mCorrelation && mCorrelation->isValid())
        return mCorrelation->clone();
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* Jpeg2000ReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    // Only the side files are searched by name.
    return ReadFrameBase::propertyByName(name);
}

// The band count is taken before the list is moved from, which relies on mBands being declared
// ahead of mBandList.
Jpeg2000RowIteratorUC::Jpeg2000RowIteratorUC(CNCSFile* file, const void** viewOwner, std::int32_t height,
                                             std::int32_t width, std::vector<std::uint32_t> bands)
    : RowIteratorBase(height, width, bands.size() == 1 ? width : 4 * width), mFile(file), mViewOwner(viewOwner),
      mBands(std::uint32_t(bands.size())), mBandList(std::move(bands))
{
}

void Jpeg2000RowIteratorUC::setView()
{
    // The layer scales the chosen source region to width() by height(), so subsampling needs no
    // work in this class. Ownership is recorded only after success; a failed call leaves the
    // former owner's mark.
    const NCSError e = mFile->SetView(mBands, mBandList.data(), std::uint32_t(width()), std::uint32_t(height()),
                                      startColumn(), startRow(), endColumn(), endRow());
    if (e != NCS_SUCCESS)
        raise("JPEG 2000: " + mFile->GetLastErrorText(), e == NCS_FILE_TOO_LARGE ? 10 : 8);
    *mViewOwner = this;
}

void Jpeg2000RowIteratorUC::onBegin()
{
    // The row size is worked out again from the width in force at the start, which may differ from
    // the one given to the constructor.
    setRowBytes(mBands == 1 ? width() : 4 * width());
    setView();
}

void Jpeg2000RowIteratorUC::decodeRow(std::int32_t, unsigned char* out)
{
    auto read = [&](unsigned char* line) {
        NCSError e;
        if (mBands == 1 || mBands == 3) {
            e = mBands == 1 ? mFile->ReadLineBIL(&line) : mFile->ReadLineRGBA(line);
        } else {
            // Grey or RGB with alpha: one plane a band, then interleaved.
            const std::size_t w = std::size_t(width());
            // Planes lie end to end: at width 100 with two bands, grey starts at 0 and alpha at
            // 100. The size is the same for each row, so the buffer is allocated once per width.
            mPlanes.resize(w * mBands);
            unsigned char* planes[4] = {mPlanes.data(), mPlanes.data() + w, mPlanes.data() + 2 * w,
                                        mPlanes.data() + 3 * (mBands == 4 ? w : 0)};
            e = mFile->ReadLineBIL(planes);
            // Alpha is the last plane. With two bands, g and b both point at plane 0, which
            // repeats grey in all three colour channels.
            const unsigned char* a = planes[mBands - 1];
            const unsigned char* g = planes[mBands == 4 ? 1 : 0];
            const unsigned char* b = planes[mBands == 4 ? 2 : 0];
            for (std::size_t x = 0; e == NCS_SUCCESS && x < w; ++x) {
                line[4 * x] = planes[0][x];
                line[4 * x + 1] = g[x];
                line[4 * x + 2] = b[x];
                line[4 * x + 3] = a[x];
            }
        }
        if (e != NCS_SUCCESS)
            raise("JPEG 2000: " + mFile->GetLastErrorText()); // the base latches the failure
    };
    if (*mViewOwner != this) {
        // Another iterator of the frame moved the file's view: set ours again and pass over the
        // rows already delivered.
        setView();
        // The skipped rows are decoded into out and overwritten by the wanted one. After 5
        // delivered rows, 5 are reread before the sixth, so iterators that take turns row by row
        // cost time that grows with the square of the height.
        for (std::int32_t r = 0; r < deliveredRow(); ++r)
            read(out);
    }
    read(out);
}
