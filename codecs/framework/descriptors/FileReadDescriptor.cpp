/*
 * Opens an image file or stream through its codec, selects one frame, builds the data model that
 * matches its pixels and makes row providers over it. FileReadDescriptor is the handle;
 * FileReadDescriptorImp does the work and holds the read file, frame, model and frame index.
 * Construction opens the read file and ends in selectFrame, which builds the model. Later calls
 * reach the frame through frame() or open(), which bring back a file that close() released. Row
 * providers pair an iterator of the frame with the model, and the scaled one adds scaling and
 * reorientation on top.
 */
#include "codecs/framework/descriptors/FileReadDescriptor.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

#include "core/contracts/DirectTileReadInterface.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/contracts/SubSamplingInterface.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel10.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/ReadRowProviderImp.h"
#include "filters/Scale.h"
#include "filters/ScaleFactory.h"

namespace Ivra {

namespace {

constexpr const char* kConstructMessage = "FileReadDescriptorImp::construct";
constexpr const char* kCopyMessage = "FileReadDescriptor::FileReadDescriptor";
constexpr std::int32_t kChannelOrderPropertyKind = 17;

[[noreturn]] void fail(const char* message, int code) { throw FileDescriptorException(message, code); }

// Keeps a region end within 32 bits. A start of 2147483000 with a length of 1000 ends at
// 2147483999, which becomes 2147483647 instead of wrapping to a negative value.
std::int32_t clampToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// One side of a scaled size: truncated toward zero, at least 1.
std::int32_t scaledSide(std::int32_t side, double scale)
{
    const double v = static_cast<double>(side) * scale;
    if (!(v >= 1.0))
        return 1; // also NaN
    // Tested before the cast, because converting a double outside the 32-bit range is undefined.
    // In the normal case 1001 at scale 0.25 gives 250.25 and so 250; 3 at 0.1 gives 0.3 and was
    // already raised to 1 above.
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

} // namespace

// ---- handle ----------------------------------------------------------------------------------

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file)
{
    // The representation stays in a unique_ptr until construct has succeeded. When construct
    // throws, the handle's destructor does not run, so a representation already stored in mRep
    // would leak. The other constructors follow the same order.
    auto rep = std::make_unique<FileReadDescriptorImp>();
    rep->construct(file, nullptr);
    mRep = rep.release();
}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec,
                                       CorrelationSearchContext* context)
{
    auto rep = std::make_unique<FileReadDescriptorImp>();
    rep->construct(file, codec, context);
    mRep = rep.release();
}

FileReadDescriptor::FileReadDescriptor(SeekableDataStreamInterface* stream, ImageFormatCodec* codec)
{
    auto rep = std::make_unique<FileReadDescriptorImp>();
    rep->constructFromStream(stream, codec);
    mRep = rep.release();
}

FileReadDescriptor::FileReadDescriptor(const FileReadDescriptor& other)
{
    // A copy needs a file it can open a second time, so a stream or another representation is
    // refused before anything is allocated.
    const auto* imp = dynamic_cast<const FileReadDescriptorImp*>(other.mRep);
    if (!imp || imp->isStreamSourced())
        fail(kCopyMessage, 3);
    auto rep = std::make_unique<FileReadDescriptorImp>();
    rep->constructCopy(*imp);
    mRep = rep.release();
}

FileReadDescriptor::~FileReadDescriptor() { delete mRep; }

FormatCodecPropertyInterface* FileReadDescriptor::propertyByName(const StringBuffer& name)
{
    return mRep->propertyByName(name);
}

std::int32_t FileReadDescriptor::identify(const FileSpecifier& file, ImageFormatCodec* codec)
{
    IVRASession* session = getSession();
    FileSpecifier local;
    // A description with one component is replaced by that component's file. If the component
    // cannot be resolved, local stays an empty specifier and the lookup runs on that.
    if (file.kind() == FileSpecifier::kXmlDescription) {
        if (session->countImageComponents(file) > 1) {
            local = file; // every codec answers 2 to a description
        } else {
            FileSpecifier component;
            int frame = 0;
            if (session->resolveImageComponent(file, 0, component, frame))
                local = component;
        }
    } else {
        local = file;
    }
    if (codec)
        return codec->identify(local, session->correlationSearchContext());
    ImageFormatCodec* found = nullptr;
    return session->findFormatCodec(local, found);
}

// ---- representation --------------------------------------------------------------------------

FileReadDescriptorImp::~FileReadDescriptorImp()
{
    // The frame was opened from the read file, so it has to be deleted first.
    mDataModel.reset();
    mSpecifier.reset();
    mFrame.reset();
    mReadFile.reset();
}

void FileReadDescriptorImp::construct(const FileSpecifier& file, CorrelationSearchContext* context)
{
    if (file.path().isEmpty())
        fail(kConstructMessage, 4);
    IVRASession* session = getSession();
    FileSpecifier local;
    if (file.kind() == FileSpecifier::kXmlDescription) {
        int frame = 0;
        // Component 0 serves only to find the codec. The description itself is passed on below, so
        // mSpecifier keeps it and specifierToOpen resolves it again at every opening.
        session->resolveImageComponent(file, 0, local, frame);
    } else {
        local = file;
    }
    ImageFormatCodec* codec = nullptr;
    session->findFormatCodec(local, codec);
    if (!codec)
        fail(kConstructMessage, 4);
    construct(file, codec, context);
}

void FileReadDescriptorImp::construct(const FileSpecifier& file, ImageFormatCodec* codec,
                                      CorrelationSearchContext* context)
{
    if (file.path().isEmpty())
        fail(kConstructMessage, 4);
    mSpecifier = std::make_unique<FileSpecifier>(file);
    mCodec = codec;
    if (!mCodec)
        fail(kConstructMessage, 0);
    if (!context)
        context = getSession()->correlationSearchContext();
    std::int32_t frame = 0;
    // Yields the file that is really opened and the frame inside it, while mSpecifier goes on
    // holding what the caller named.
    const FileSpecifier target = specifierToOpen(frame);
    mReadFile.reset(context ? mCodec->openReadWithContext(target, context) : mCodec->openRead(target));
    if (!mReadFile)
        fail(kConstructMessage, 0);
    // mFrameIndex is still -1 here, so even frame 0 counts as a new selection and gets its data
    // model built.
    selectFrame(frame);
}

void FileReadDescriptorImp::constructCopy(const FileReadDescriptorRep& otherRep)
{
    const auto* other = dynamic_cast<const FileReadDescriptorImp*>(&otherRep);
    if (!other || other->mStreamSourced || !other->mSpecifier)
        fail(kCopyMessage, 3);
    mSpecifier = std::make_unique<FileSpecifier>(*other->mSpecifier);
    mCodec = other->mCodec;
    mFrameIndex = other->mFrameIndex;
    // The frame is re-opened with the same index below, which does not rebuild the model.
    if (other->mDataModel)
        mDataModel.reset(other->mDataModel->clone());
    // When the other descriptor is closed or the codec returns nothing, mReadFile stays null and
    // the open() inside selectFrame opens the file from the copied specifier instead.
    if (other->mReadFile && mCodec)
        mReadFile.reset(mCodec->reopenRead(other->mReadFile.get()));
    // The index equals mFrameIndex already, so selectFrame opens the frame and returns before the
    // step that would discard the cloned model.
    selectFrame(mFrameIndex);
}

void FileReadDescriptorImp::constructFromStream(SeekableDataStreamInterface* stream, ImageFormatCodec* codec)
{
    mCodec = codec;
    // The cast accepts a null codec and then yields null, so the test below can cover a missing
    // codec, a missing capability and a missing interface together.
    auto* streaming = dynamic_cast<ImageFormatCodecStreamingInterface*>(codec);
    if (!codec || !codec->supportsCapability(kCodecCapabilityStreams) || !streaming)
        fail(kConstructMessage, 1);
    mReadFile.reset(streaming->openRead(stream));
    mStreamSourced = true;
    // A stream the codec cannot read fails here, as a file does, instead of leaving a descriptor
    // without a frame.
    if (!mReadFile)
        fail(kConstructMessage, 0);
    selectFrame(0);
}

// A description whose single component names frame 3 of a file gives that file and sets frame to
// 3. A description with several components, or one whose component cannot be resolved, is returned
// as it is with frame 0, like a plain file.
FileSpecifier FileReadDescriptorImp::specifierToOpen(std::int32_t& frame) const
{
    frame = 0;
    if (!mSpecifier)
        return FileSpecifier();
    if (mSpecifier->kind() == FileSpecifier::kXmlDescription) {
        IVRASession* session = getSession();
        if (session->countImageComponents(*mSpecifier) <= 1) {
            FileSpecifier component;
            int componentFrame = 0;
            if (session->resolveImageComponent(*mSpecifier, 0, component, componentFrame)) {
                frame = componentFrame;
                return component;
            }
        }
    }
    return *mSpecifier;
}

void FileReadDescriptorImp::openReadFile(CorrelationSearchContext* context)
{
    if (mReadFile || !mCodec || mStreamSourced || !mSpecifier)
        return; // a stream-sourced descriptor cannot be re-opened
    std::int32_t frame = 0;
    // The component's frame number is dropped here, since mFrameIndex already holds the selected
    // frame and open() uses that.
    const FileSpecifier target = specifierToOpen(frame);
    mReadFile.reset(context ? mCodec->openReadWithContext(target, context) : mCodec->openRead(target));
}

// Does only what is missing, so calling it again is harmless. Before the first selection
// mFrameIndex is -1 and just the read file is opened; failures leave the members null instead of
// throwing an exception of this class.
void FileReadDescriptorImp::open()
{
    if (!mReadFile)
        openReadFile(getSession()->correlationSearchContext());
    if (mReadFile && !mFrame && mFrameIndex >= 0)
        mFrame.reset(mReadFile->openFrame(mFrameIndex));
}

// mSpecifier, mCodec, mFrameIndex and the data model stay, so open() can return to the same frame
// and pointers from dataModel() remain valid. A stream-sourced descriptor has no specifier to open
// again and answers as one without a frame afterwards.
void FileReadDescriptorImp::close()
{
    mFrame.reset();
    mReadFile.reset();
}

// Null while no frame is selected or when the file or frame cannot be opened, so callers test it
// each time. The pointer lasts until close() or until another frame is selected.
ReadImageFileFrameInterface* FileReadDescriptorImp::frame()
{
    if (!mFrame)
        open();
    return mFrame.get();
}

// Gives the specifier as the caller named it: a description is not replaced by its component. It
// is empty for a stream.
void FileReadDescriptorImp::fileSpecifier(FileSpecifier& out) { out = mSpecifier ? *mSpecifier : FileSpecifier(); }

Size FileReadDescriptorImp::dimensions()
{
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return Size(0, 0);
    // The frame reports height first, while Size takes width first.
    std::int32_t height = 0, width = 0;
    f->dimensions(height, width);
    return Size(width, height);
}

std::int32_t FileReadDescriptorImp::orientation()
{
    ReadImageFileFrameInterface* f = frame();
    return f ? f->orientation() : 0;
}

Size FileReadDescriptorImp::orientedDimensions()
{
    const Size s = dimensions();
    const std::int32_t o = orientation();
    // A stored 640 by 480 frame with orientation 6 gives 480 by 640; with orientation 3 it stays
    // 640 by 480.
    return o >= 4 && o <= 7 ? Size(s.height, s.width) : s;
}

std::int32_t FileReadDescriptorImp::frameCount()
{
    if (!mFrame)
        open();
    return mReadFile ? mReadFile->frameCount() : 0;
}

// Opens first, because the range check needs the read file's frame count. The current index is
// answered without rebuilding the model, which constructCopy relies on.
bool FileReadDescriptorImp::selectFrame(std::int32_t index)
{
    if (!mFrame)
        open();
    if (!mReadFile || index < 0 || index >= mReadFile->frameCount())
        return false;
    if (index == mFrameIndex)
        return mFrame != nullptr;
    // The new frame is held apart until it is known to exist, so a failed opening leaves the old
    // frame, index and model in use.
    std::unique_ptr<ReadImageFileFrameInterface> selected(mReadFile->openFrame(index));
    if (!selected)
        return false;
    mFrame = std::move(selected);
    // Ends the life of the old model, so a pointer taken from dataModel() before this call must
    // not be used after it.
    mDataModel.reset();
    mFrameIndex = index;
    buildDataModel();
    return true;
}

// Needs mFrame to be set and mDataModel to be empty, as selectFrame leaves them. The frame's model
// kind picks the class, and its bit depth and channel order fill in the details.
void FileReadDescriptorImp::buildDataModel()
{
    ReadImageFileFrameInterface& f = *mFrame;
    std::int32_t order = 1;
    {
        std::unique_ptr<FormatCodecPropertyInterface> property(f.propertyByKind(kChannelOrderPropertyKind));
        const auto* channel = dynamic_cast<const FormatCodecChannelOrderProperty*>(property.get());
        if (channel && channel->getOrder() == 1)
            order = 2;
    }
    const std::int32_t bpp = f.bitsPerPixel();
    switch (static_cast<std::uint32_t>(f.modelKind())) {
    case ModelKind::kRgb: mDataModel = std::make_unique<RgbModel>(bpp != 24 ? 1 : 0, order); break;
    case ModelKind::kPalette: {
        // The limit of 256 matches the alpha table below. Both vectors get one entry more than
        // needed, so their data pointers are usable even for an empty palette.
        const std::int32_t count = std::clamp(f.paletteSize(), 0, 256);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(count) * 3 + 3, 0);
        if (count > 0)
            f.copyPalette(count, rgb.data());
        // A transparency of palette indices (mode 1) gives the entries their alpha.
        unsigned char alpha[256];
        std::memset(alpha, 0xFF, sizeof alpha);
        {
            std::unique_ptr<FormatCodecPropertyInterface> property(f.propertyByKind(kPropertyKindTransparency));
            const auto* transparency = dynamic_cast<const FormatCodecTransparency*>(property.get());
            // The table is made opaque again when the read fails, since the failed call may have
            // filled part of it.
            if (transparency && transparency->getMode() == 1 && !transparency->getAlphaTableMode1(alpha))
                std::memset(alpha, 0xFF, sizeof alpha);
        }
        std::vector<std::uint32_t> entries(static_cast<std::size_t>(count) + 1, 0);
        for (std::int32_t i = 0; i < count; ++i) {
            const unsigned char* p = &rgb[static_cast<std::size_t>(i) * 3];
            // Red goes into the lowest byte and alpha into the highest: 0x10, 0x20, 0x30 with
            // alpha 0xFF becomes 0xFF302010.
            entries[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                         std::uint32_t(alpha[i]) << 24;
        }
        mDataModel = std::make_unique<RgbPaletteModel>(bpp, count, entries.data());
        break;
    }
    case ModelKind::kGray: mDataModel = std::make_unique<RgbGrayModel>(); break;
    case ModelKind::kBitonal: mDataModel = std::make_unique<BitonalModel>(); break;
    case ModelKind::kRgb5b:
        if (f.colorSpaceCode() != static_cast<std::int32_t>(SampleFormat::kPacked5Bit))
            fail(kCopyMessage, 3); // the new frame stays selected, with no data model
        // Only the first layout can carry alpha, and only at 16 bits per pixel. Any other layout
        // code leaves the model null, and providerOver then makes no provider.
        if (f.layoutCode() == 1)
            mDataModel = std::make_unique<RgbModel5b>(bpp == 16 ? 1 : 0, order, 1);
        else if (f.layoutCode() == 2)
            mDataModel = std::make_unique<RgbModel5b>(0, order, 2);
        break;
    case ModelKind::kRgb10:
        // Alpha only in 32-bit pixels: 30-bit pixels have no alpha bits to read.
        mDataModel = std::make_unique<RgbModel10>(bpp > 30 ? 1 : 0, order);
        break;
    // Three 16-bit samples fill 48 bits, so a 64-bit pixel has room for alpha and a 48-bit one
    // does not. The 32-bit float case draws the same line at 96.
    case ModelKind::kRgb16i: mDataModel = std::make_unique<RgbModel16i>(bpp > 48 ? 1 : 0, order); break;
    case ModelKind::kRgb16f: mDataModel = std::make_unique<RgbModel16f>(bpp > 48 ? 1 : 0, order); break;
    case ModelKind::kRgb32f: mDataModel = std::make_unique<RgbModel32f>(bpp > 96 ? 1 : 0, order); break;
    case ModelKind::kGray16i: mDataModel = std::make_unique<RgbGrayModel16i>(); break;
    case ModelKind::kGray16f: mDataModel = std::make_unique<RgbGrayModel16f>(); break;
    case ModelKind::kGray32f: mDataModel = std::make_unique<RgbGrayModel32f>(); break;
    default:
        // A kind without a class of its own gets a plain model that carries the frame's colour
        // space, data type and bit depth unchanged.
        mDataModel =
            std::make_unique<DataModel>(ModelKind::kPlain, static_cast<std::uint32_t>(f.colorSpaceCode()),
                                        static_cast<std::uint32_t>(f.dataType()), static_cast<std::uint32_t>(bpp));
        break;
    }
}

// The order decides: a stream is reported without opening a frame, and a frame that offers both
// interfaces counts as sub-sampling. Without a frame both casts give null and the answer is rows.
std::int32_t FileReadDescriptorImp::accessKind()
{
    if (mStreamSourced)
        return DescriptorAccess::kStream;
    ReadImageFileFrameInterface* f = frame();
    if (dynamic_cast<SubSamplingInterface*>(f))
        return DescriptorAccess::kSubSampling;
    if (dynamic_cast<DirectTileReadInterface*>(f))
        return DescriptorAccess::kDirectTiles;
    return DescriptorAccess::kRows;
}

// Capabilities 0 and 4 are answered without a frame, so asking for them does not re-open a closed
// file.
bool FileReadDescriptorImp::hasCapability(std::int32_t capability)
{
    if (capability == 0)
        return true;
    if (capability == 4)
        return mCodec && mCodec->supportsProperty(5, nullptr);
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return false;
    switch (capability) {
    case 1: return f->supports(FrameCapability::kDirectTiles);
    case 2: return f->supports(FrameCapability::kSubSampling);
    case 3: return f->supports(FrameCapability::kRandomAccess);
    default: return false;
    }
}

FormatCodecPropertySetIterator* FileReadDescriptorImp::propertySet()
{
    ReadImageFileFrameInterface* f = frame();
    return f ? f->propertySet() : nullptr;
}

FormatCodecPropertyInterface* FileReadDescriptorImp::propertyByName(StringBuffer name)
{
    ReadImageFileFrameInterface* f = frame();
    return f ? f->propertyByName(&name) : nullptr;
}

FormatCodecPropertyInterface* FileReadDescriptorImp::propertyByKind(std::int32_t kind)
{
    ReadImageFileFrameInterface* f = frame();
    return f ? f->propertyByKind(kind) : nullptr;
}

std::int32_t FileReadDescriptorImp::fileCount()
{
    if (!mFrame)
        open();
    return mReadFile ? mReadFile->fileCount() : 0;
}

FileSpecifier FileReadDescriptorImp::fileSpecifierAt(std::int32_t index)
{
    if (!mFrame)
        open();
    return mReadFile ? mReadFile->fileSpecifierAt(index) : FileSpecifier();
}

// ---- row providers ---------------------------------------------------------------------------

RowProviderInterface* FileReadDescriptorImp::providerOver(RowIteratorInterface* iterator)
{
    std::unique_ptr<RowIteratorInterface> owned(iterator);
    if (!owned || !mDataModel)
        return nullptr;
    return new ReadRowProviderImp(owned.release(), *mDataModel);
}

RowProviderInterface* FileReadDescriptorImp::createRowProvider()
{
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return nullptr;
    return providerOver(f->createRowIterator());
}

RowProviderInterface* FileReadDescriptorImp::createSubRegionRowProvider(const Size& size, const Offset& origin)
{
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> iterator(f->createRowIterator());
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(iterator.get());
    if (!region)
        return nullptr;
    // The calls take row before column, and the end is inclusive. Origin x 10, y 20 with width
    // 100, height 50 runs from row 20, column 10 to row 69, column 109. The sums are made in 64
    // bits so that they cannot overflow before clamping.
    region->setRegionStart(origin.y, origin.x);
    region->setRegionEnd(clampToInt32(std::int64_t(origin.y) + size.height - 1),
                         clampToInt32(std::int64_t(origin.x) + size.width - 1));
    return providerOver(iterator.release());
}

RowProviderInterface* FileReadDescriptorImp::createSubSampledRowProvider(const Size& size, const Offset& origin,
                                                                         const Size& subSampling)
{
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> iterator(f->createRowIterator());
    // The iterator is still owned by the unique_ptr, so one that cannot sub-sample is deleted on
    // the early return.
    auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(iterator.get());
    if (!reduced)
        return nullptr;
    reduced->setSubSampling(subSampling);
    reduced->setRegionStart(origin.y, origin.x);
    reduced->setRegionEnd(clampToInt32(std::int64_t(origin.y) + size.height - 1),
                          clampToInt32(std::int64_t(origin.x) + size.width - 1));
    return providerOver(iterator.release());
}

// Lets the reader shrink the frame as far as it can and leaves the rest to a scaler. At each step
// rows owns the whole chain built so far, so an early return frees it.
RowProviderInterface* FileReadDescriptorImp::createScaledRowProvider(const double& scale, std::int32_t kernel)
{
    ReadImageFileFrameInterface* f = frame();
    if (!f)
        return nullptr;
    const Size stored = dimensions();
    const Size target(scaledSide(stored.width, scale), scaledSide(stored.height, scale));

    std::unique_ptr<RowProviderInterface> rows;
    bool scaled = false;
    Size delivered, subSampling;
    auto* reducer = dynamic_cast<SubSamplingInterface*>(f);
    if (reducer && reducer->chooseSubSampling(stored, target, delivered, subSampling)) {
        // For a stored 4000 by 3000 frame at scale 0.25 the target is 1000 by 750. A reader that
        // delivers exactly that needs no scaler; with any other delivered size its reduced rows
        // still go through one below.
        if (delivered == target) {
            rows.reset(createSubSampledRowProvider(stored, Offset(0, 0), target));
            scaled = true;
        } else {
            rows.reset(createSubSampledRowProvider(stored, Offset(0, 0), subSampling));
        }
        if (!rows)
            return nullptr;
    } else {
        rows.reset(createRowProvider());
        if (!rows)
            return nullptr;
    }

    if (!scaled) {
        if (kernel == 0) {
            rows.reset(new Scale(rows.release(), target));
        } else {
            RowProviderInterface* chain = createScaleFilter(rows.get(), target, kernel, true, false, false, nullptr);
            if (!chain)
                return nullptr; // the input stayed with us and goes with rows
            // Ownership is given up only now that the filter exists and holds the input. Calling
            // reset without this release would delete the rows the new chain reads from.
            rows.release();
            rows.reset(chain);
        }
    }

    // Reorientation comes last because the target was worked out from the stored sides, before any
    // exchange of width and height. Orientation 0 needs no filter.
    const std::int32_t o = f->orientation();
    if (o != 0)
        rows.reset(new ReorientFilter(rows.release(), o));
    return rows.release();
}

} // namespace Ivra
