/*
 * Reads, writes and clears an image whose pixels lie in one block of caller memory. A successful
 * construct must come first: it checks the block against size and stride and keeps a clone of the
 * data model. Pasted and blended rows go through prepare, which converts them to that model and
 * clips them to the image, and are then copied row by row into the block. pasteColumns converts
 * too but works out its own limits, and reading is left to a row provider over the same memory.
 * The paste and blend methods take over the provider they are given.
 */
#include "core/images/StaticImage.h"

#include <algorithm>
#include <memory>

#include "core/platform/SessionServices.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/ImageContext.h"
#include "core/images/RowComposer.h"
#include "core/images/TiledImageOperations.h"
#include "core/models/DataModel.h"
#include "core/rows/PixelCopier.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

namespace {

// Answers null when there is no current session or when the session has no monitor, so callers
// test the result before they report.
ProgressMonitorInterface* sessionMonitor()
{
    SessionServices* session = currentSessionServices();
    return session != nullptr ? session->progressMonitor() : nullptr;
}

// Sums in 64 bits, so an origin near the 32-bit limit cannot wrap round and pass. A region may
// touch the edge: in an image 100 wide, origin 60 with width 40 gives 100 and passes, while width
// 41 fails.
bool regionInside(const Size& image, const Size& size, const Offset& origin)
{
    if (size.width < 1 || size.height < 1 || origin.x < 0 || origin.y < 0)
        return false;
    return std::int64_t{origin.x} + size.width <= image.width && std::int64_t{origin.y} + size.height <= image.height;
}

// Copies one provider row into a destination row at pixel x, the whole row or each valid span.
void copyRow(PixelCopier& copier, RowProviderInterface& rows, unsigned char* destination, std::int32_t x,
             const unsigned char* source, std::int32_t width, bool spans)
{
    if (!spans) {
        copier.copy(destination, x, source, 0, width);
        return;
    }
    // No valid range means that nothing of this row is to be drawn, and the destination keeps its
    // pixels.
    if (rows.getValidRangeCount() < 1)
        return;
    std::int32_t first = 0;
    std::int32_t count = 0;
    while (rows.getValidRange(first, count)) {
        // Cuts the span to the row: first -2 with count 5 in a width of 10 gives from 0 and to 3,
        // so three pixels land at x. Source and destination both move by from, which keeps the
        // pixels in step.
        const std::int32_t from = std::max(first, 0);
        const std::int32_t to = std::min(first + count, width);
        if (to > from)
            copier.copy(destination, x + from, source, from, to - from);
        // An empty range ends the loop as well, whatever getValidRange answered.
        if (count <= 0)
            break;
    }
}

} // namespace

StaticBuffer::StaticBuffer(void* data, std::int64_t size) noexcept
{
    setUnowned(size, static_cast<unsigned char*>(data));
}

// Lets go of the memory before the base destructor runs, since the block belongs to the caller.
StaticBuffer::~StaticBuffer() { detach(); }

StaticImage::StaticImage() = default;

StaticImage::~StaticImage()
{
    // Contexts should be gone first; any left behind stop touching this image.
    for (std::int32_t i = 0; i < mContexts.size(); ++i)
        if (auto* context = static_cast<ImageContextRep*>(mContexts.entry(i)))
            if (auto* imp = dynamic_cast<ThreadSafeContextImp*>(context))
                imp->imageGone();
    delete mDataModel;
}

ImageRep* StaticImage::construct(ImageSourceFile&, int) { return nullptr; }

ImageRep* StaticImage::construct(RowProviderInterface*, int, int) { return nullptr; }

ImageRep* StaticImage::construct(const Size&, DataModel&, PixelValue, int) { return nullptr; }

ImageRep* StaticImage::construct(ImageRep&) { return nullptr; }

// All checks come before the first member changes, so a call they refuse leaves the image as it
// was.
ImageRep* StaticImage::construct(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model)
{
    if (buffer == nullptr)
        throw ImageConstructionException("TiledImage::construct", 7);
    if (size.width < 1 || size.height < 1)
        throw ImageConstructionException("TiledImage::construct", 2);
    const std::int64_t bits = DataModel::bitsOfDataType(model.dataType());
    // The smallest stride is the row's bits rounded up to bytes: 10 pixels of 1 bit need (10 + 7)
    // / 8 = 2 bytes. Anything beyond that is accepted as padding.
    if (std::int64_t{rowStride} < (bits * size.width + 7) / 8)
        throw ImageConstructionException(
            "TiledImage::construct:: The set row stride is insufficient for a row of data.", 6);
    // The last row needs its full stride too, which lets paste write a provider row of up to one
    // stride into any image row.
    if (std::int64_t{bufferBytes} < std::int64_t{size.height} * rowStride)
        throw ImageConstructionException("TiledImage::construct:: Allocated buffer is too small for the image", 5);
    // Clones before deleting, because the model passed in may be the one this image already holds.
    DataModel* clone = model.clone();
    delete mDataModel;
    mDataModel = clone;
    mBuffer = static_cast<unsigned char*>(buffer);
    mSize = size;
    mRowStride = rowStride;
    mClearColour = PixelValue(mDataModel->pixelType());
    mClearColour.clear();
    return this;
}

bool StaticImage::isSameImage(ImageRep& other)
{
    // Registered images never share an id, so equal ids mean the same object; comparing the
    // objects also keeps unregistered images (id 0 all of them) apart.
    return &other == this;
}

int StaticImage::tileCount(int& tileRows, int& tileColumns)
{
    tileRows = 1;
    tileColumns = 1;
    return 1;
}

// The single tile spans the padding too. Its width is the stride in whole pixels, so 32 bytes at
// 24 bits give 256 / 24 = 10. Before construct there is no model and the stride is 0, which gives
// width 0.
Size StaticImage::tileSize()
{
    const std::int64_t bits = mDataModel != nullptr ? DataModel::bitsOfDataType(mDataModel->dataType()) : 8;
    return Size(static_cast<std::int32_t>(std::int64_t{mRowStride} * 8 / bits), mSize.height);
}

void StaticImage::setClearColor(PixelValue colour)
{
    // clear writes this colour as pixels and the paste methods pass it on when they choose
    // transparency, so its pixel type must be that of the model.
    if (mDataModel == nullptr || colour.pixelType != mDataModel->pixelType())
        throw ImageException("StaticImage::setClearColor", 4);
    mClearColour = colour;
}

void StaticImage::setDataModel(const DataModel& model)
{
    // The pixels are left as they are, so a new model is accepted only if it goes with the data
    // type already in the buffer.
    if (mDataModel == nullptr || !model.isDataType(mDataModel->dataType()))
        throw ImageException("StaticImage::setDataModel", 1);
    DataModel* clone = model.clone();
    delete mDataModel;
    mDataModel = clone;
}

ImageContextRep* StaticImage::createContext(int accessMode, const Size& size, const Offset& origin, int cachedTiles)
{
    if (mBuffer == nullptr || !regionInside(mSize, size, origin))
        throw ImageException("Image::createContext: Region Out Of Bounds", 0);
    auto* context = new ThreadSafeContextImp(this, size, origin, accessMode, cachedTiles);
    // The destructor casts list entries back to ImageContextRep*, so the pointer is stored as
    // exactly that type. The number that add returns becomes the context's id, which is what
    // removeContext expects.
    const std::int32_t id = mContexts.add(static_cast<ImageContextRep*>(context));
    context->setId(id);
    return context;
}

std::int32_t StaticImage::contextCount() const { return mContexts.count(); }

void StaticImage::removeContext(int contextId) { mContexts.removeAt(contextId); }

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin, int orientation)
{
    if (mBuffer == nullptr || !regionInside(mSize, size, origin))
        throw ImageException("Image::read: Region Out Of Bounds", 0);
    return createImageRowProvider(this, size, origin, orientation);
}

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin) { return read(size, origin, 0); }

void StaticImage::addReactor(ImageReactorInterface*) { throw ImageException("StaticImage::addReactor", 2); }

void StaticImage::removeReactor(ImageReactorInterface*) { throw ImageException("StaticImage::removeReactor", 2); }

// Takes over rows and deletes them itself when there is no model. The result can be null, which
// callers treat as nothing to draw. origin goes on by reference, so callers must place the rows by
// its value after the call.
RowProviderInterface* StaticImage::prepare(RowProviderInterface* rows, const char* message, Offset& origin)
{
    if (mDataModel == nullptr) {
        delete rows;
        throw ImageException(message, 1);
    }
    rows = convertRowsToModel(rows, *mDataModel, message);
    return clipRowsToImage(rows, mSize, origin, 0);
}

void StaticImage::paste(RowProviderInterface* provider, const Offset& at, bool transparent)
{
    Offset origin = at;
    std::unique_ptr<RowProviderInterface> rows(prepare(provider, "StaticImage::paste", origin));
    if (!rows)
        return;
    // Ownership leaves rows for the call and comes back through t.rows, the provider to read from
    // now on. t also holds the key whose address the copier is given; it is declared first and so
    // outlives the copier.
    PasteTransparency t = choosePasteTransparency(rows.release(), transparent, mClearColour, true);
    rows.reset(t.rows);

    const std::int32_t total = rows->getRowsRemaining();
    // Thins out the reports of long pastes. With 250 rows step is 2, and as the counter has to
    // exceed it, every third row reports, the first at i = 2.
    const std::int32_t step = total > 100 ? total / 100 : 1;
    ProgressMonitorInterface* monitor = sessionMonitor();
    const std::int32_t width = rows->getSize().width;
    const bool spans = rows->hasClippedRows();
    unsigned char* destination = mBuffer + std::int64_t{origin.y} * mRowStride;
    // The provider may write straight into the image only when its row replaces a whole image row:
    // no clipped spans, no transparency, no shift in x and equal widths. Its row bytes must also
    // fit the stride, or the write would run into the next row.
    const bool direct = !spans && !t.transparent && origin.x == 0 && mRowStride % 8 == 0 && width == mSize.width &&
                        rows->getRowBytes() <= mRowStride;

    std::unique_ptr<PixelCopier> copier;
    DataBuffer row;
    if (!direct) {
        copier.reset(createPixelCopier(static_cast<std::int32_t>(mDataModel->dataType()), t.transparent, &t.key));
        if (!copier)
            throw ImageException("StaticImage::paste", 1);
        row.allocate(rows->getRowBytes());
    }
    std::int32_t counter = 0;
    bool stopped = false;
    // Checks the provider as well as the count, so one that runs out early ends the loop.
    for (std::int32_t i = 0; i < total && rows->getRowsRemaining() > 0; ++i) {
        if (direct) {
            StaticBuffer into(destination, rows->getRowBytes());
            rows->getNextRow(into);
        } else {
            rows->getNextRow(row);
            copyRow(*copier, *rows, destination, origin.x, row.data(), width, spans);
        }
        destination += mRowStride;
        if (monitor != nullptr && ++counter > step) {
            counter = 0;
            // A false answer stops the paste. Rows already written stay, and the closing report is
            // left out.
            if (!monitor->progress(i, total)) {
                stopped = true;
                break;
            }
        }
    }
    if (monitor != nullptr && !stopped)
        monitor->progress(total, total);
}

void StaticImage::blend(RowProviderInterface* provider, const Offset& at, int opacity, bool transparent)
{
    // Owns the provider before the model is checked, so that it is freed when the model is
    // refused.
    std::unique_ptr<RowProviderInterface> owned(provider);
    if (mDataModel == nullptr || mDataModel->modelKind() != ModelKind::kRgb)
        throw ImageException("StaticImage:blend", 3);
    Offset origin = at;
    std::unique_ptr<RowProviderInterface> rows(prepare(owned.release(), "StaticImage::blend", origin));
    if (!rows)
        return;
    PasteTransparency t = choosePasteTransparency(rows.release(), transparent, mClearColour, true);
    rows.reset(t.rows);
    std::unique_ptr<PixelCopier> blender(createBlender(opacity, t.transparent, &t.key));
    if (!blender)
        throw ImageException("StaticImage::blend", 1);

    const std::int32_t total = rows->getRowsRemaining();
    ProgressMonitorInterface* monitor = sessionMonitor();
    const std::int32_t width = rows->getSize().width;
    const bool spans = rows->hasClippedRows();
    unsigned char* destination = mBuffer + std::int64_t{origin.y} * mRowStride;
    // Blending has no direct path: each row is fetched into this buffer and then combined with the
    // image row by the blender. Progress is reported for every row here, not thinned out as in
    // paste.
    DataBuffer row(rows->getRowBytes());
    bool stopped = false;
    for (std::int32_t i = 0; i < total && rows->getRowsRemaining() > 0; ++i) {
        rows->getNextRow(row);
        copyRow(*blender, *rows, destination, origin.x, row.data(), width, spans);
        destination += mRowStride;
        if (monitor != nullptr && !monitor->progress(i, total)) {
            stopped = true;
            break;
        }
    }
    if (monitor != nullptr && !stopped)
        monitor->progress(total, total);
}

// The rows do not pass through prepare, so the limits are worked out below. There is no
// transparency and no progress report.
void StaticImage::pasteColumns(RowProviderInterface* provider, const Offset&)
{
    std::unique_ptr<RowProviderInterface> rows(provider);
    if (mDataModel == nullptr)
        throw ImageException("StaticImage::paste", 1);
    rows.reset(convertRowsToModel(rows.release(), *mDataModel, "StaticImage::paste"));
    const std::int32_t dataType = static_cast<std::int32_t>(mDataModel->dataType());
    std::unique_ptr<PixelColumnCopier> copier(createPixelColumnCopier(dataType, 3));
    if (!copier)
        throw ImageException("StaticImage::paste", 1);
    const std::int64_t bits = DataModel::bitsOfDataType(mDataModel->dataType());
    const auto pixelsPerRow = static_cast<std::int32_t>(std::int64_t{mRowStride} * 8 / bits);
    // Nothing is written outside the image: rows past its width and pixels past its height
    // are dropped.
    const std::int32_t count = std::min(rows->getSize().width, mSize.height);
    // The axes are swapped: for an image 100 wide and 50 high, a provider of 120 rows with 80
    // pixels each gives count 50 and columns 100.
    const std::int32_t columns = std::min(rows->getRowsRemaining(), mSize.width);
    const bool spans = rows->hasClippedRows();
    DataBuffer row(rows->getRowBytes());
    for (std::int32_t i = 0; i < columns && rows->getRowsRemaining() > 0; ++i) {
        rows->getNextRow(row);
        // Selects the image column first; the copy calls below pass the start of the buffer and a
        // position along that column.
        copier->setColumn(pixelsPerRow, i);
        if (!spans) {
            copier->copy(mBuffer, 0, row.data(), 0, count);
            continue;
        }
        if (rows->getValidRangeCount() < 1)
            continue;
        std::int32_t first = 0;
        std::int32_t n = 0;
        while (rows->getValidRange(first, n)) {
            const std::int32_t from = std::max(first, 0);
            const std::int32_t to = std::min(first + n, count);
            if (to > from)
                copier->copy(mBuffer, from, row.data(), from, to - from);
            if (n <= 0)
                break;
        }
    }
}

// Does nothing before construct. Only the image's width is filled in each row, so padding bytes at
// the row ends are not part of the request.
void StaticImage::clear()
{
    if (mBuffer == nullptr || mDataModel == nullptr)
        return;
    std::unique_ptr<PixelCopier> copier(
        createPixelCopier(static_cast<std::int32_t>(mDataModel->dataType()), false, &mClearColour));
    if (!copier)
        return;
    for (std::int32_t y = 0; y < mSize.height; ++y)
        copier->fill(mBuffer + std::int64_t{y} * mRowStride, 0, mClearColour, mSize.width);
}

// The new image has no buffer and no model; construct must succeed on it before it can be read or
// pasted to.
ImageImp* newStaticImage() { return new StaticImage(); }

} // namespace Ivra
