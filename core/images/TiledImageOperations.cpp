// Operations of a constructed tiled image: setters, contexts, reading, pasting, blending,
// clearing and the release of its source; and the steps its writes share with static images.

#include "core/images/TiledImageOperations.h"

#include <algorithm>
#include <memory>

#include "core/images/ImageSourceFile.h"
#include "core/platform/SessionServices.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageContext.h"
#include "core/images/RowComposer.h"
#include "core/images/TiledImage.h"
#include "core/images/TiledImageDecomposer.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/rows/RowProviderInterface.h"
#include "core/rows/InputClipFilter.h"
#include "core/rows/KeyColorMapper.h"

namespace Ivra {

// Takes ownership of rows and hands back a provider whose model matches imageModel: the same one
// when the models already agree, otherwise a converter that has taken it over. The source's colour
// model is asked first for a converter, the image's second. Failures throw ImageException code 1
// with the caller's message.
RowProviderInterface* convertRowsToModel(RowProviderInterface* rows, DataModel& imageModel, const char* message)
{
    // Holds the provider so that each throw below deletes it; callers must not touch rows again
    // after the call.
    std::unique_ptr<RowProviderInterface> owned(rows);
    DataModel* sourceModel = owned->getDataModel();
    if (sourceModel == nullptr)
        throw ImageException(message, 1);
    // Equal models skip the converter, so matching rows pass through unwrapped.
    if (!sourceModel->notEquals(imageModel))
        return owned.release();
    ColorModelInterface* from = colorModelOf(sourceModel);
    ColorModelInterface* to = colorModelOf(&imageModel);
    if (from == nullptr || to == nullptr)
        throw ImageException(message, 1);
    // The create operations take the input over on every path once they are called.
    if (from->canConvertTo(to))
        return from->createConverterTo(to, owned.release());
    if (to->canConvertFrom(from))
        return to->createConverterFrom(from, owned.release());
    throw ImageException(message, 1);
}

// Takes ownership of rows. Rows that fit entirely come back as they are with origin untouched;
// partly outside, they come back behind a clip filter with origin moved to the visible part;
// wholly outside, the result is null, which callers must test before use.
RowProviderInterface* clipRowsToImage(RowProviderInterface* rows, const Size& imageSize, Offset& origin,
                                      int orientation)
{
    std::unique_ptr<RowProviderInterface> owned(rows);
    if (orientation < 0 || orientation > 7)
        orientation = 0;
    // The provider's own frame: its pixels run along frame x, its rows along frame y. Orientations
    // 4 to 7 lay rows as image columns; mirrored axes are measured from the far side.
    const bool exchanged = orientation >= 4;
    // Orientation 6, for example, lays rows as image columns filled from the bottom: frame x is
    // then image y measured from the bottom edge, and frame y is image x measured from the left.
    const bool reversedX = exchanged ? (orientation == 6 || orientation == 7) : (orientation == 1 || orientation == 3);
    const bool reversedY = exchanged ? (orientation == 5 || orientation == 7) : (orientation == 2 || orientation == 3);
    // 64-bit values keep the sums and differences below from overflowing when an origin or size is
    // near the 32-bit limits.
    const std::int64_t fw = exchanged ? imageSize.height : imageSize.width;
    const std::int64_t fh = exchanged ? imageSize.width : imageSize.height;
    const std::int64_t a = exchanged ? origin.y : origin.x;
    const std::int64_t b = exchanged ? origin.x : origin.y;
    const Size size = owned->getSize();
    const std::int64_t w = size.width;
    const std::int64_t h = size.height;
    // Worked case: image width 100, orientation 1, rows 30 wide at origin.x -10. The frame
    // position is 100 + 10 - 30 = 80, so the provider's last 10 pixels, at frame 100 to 109, fall
    // outside the image.
    const std::int64_t fx = reversedX ? fw - a - w : a;
    const std::int64_t fy = reversedY ? fh - b - h : b;
    if (fx >= 0 && fy >= 0 && fx + w <= fw && fy + h <= fh)
        return owned.release();
    // Far edges are exclusive here: fx + w equal to 0 means the rows end just before the image,
    // and fx equal to fw means they start just after it.
    if (w < 1 || h < 1 || fx >= fw || fy >= fh || fx + w <= 0 || fy + h <= 0)
        return nullptr; // nothing lands inside; the provider is deleted
    const auto i32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX - 1));
    };
    // IntRect corners are inclusive, hence the -1 on each far edge: 30 pixels at 80 cover 80 to
    // 109.
    const IntRect bounds(0, 0, i32(fw - 1), i32(fh - 1));
    IntRect region(i32(fx), i32(fy), i32(fx + w - 1), i32(fy + h - 1));
    // The filter takes over the provider, and owned must then hold the filter, so that an invalid
    // clip deletes the whole chain.
    auto* clip = new InputClipFilter(bounds, owned.release(), region);
    owned.reset(clip);
    if (!clip->isValid())
        return nullptr;
    // Turns the clipped frame position back into an image origin, the inverse of the mapping
    // above. In the worked case the region is 80 to 99 and 20 wide, so na is 100 - 80 - 20 = 0:
    // the visible part starts at the image's left edge.
    const Size part = region.size();
    const std::int64_t na = reversedX ? fw - region.x0 - part.width : region.x0;
    const std::int64_t nb = reversedY ? fh - region.y0 - part.height : region.y0;
    origin = exchanged ? Offset(i32(nb), i32(na)) : Offset(i32(na), i32(nb));
    return owned.release();
}

// Takes ownership of rows and returns them in the result, possibly wrapped, along with the key and
// whether transparency applies. With transparent set, the rows must carry a data model; paste and
// blend ensure this by running convertRowsToModel first.
PasteTransparency choosePasteTransparency(RowProviderInterface* rows, bool transparent, const PixelValue& clearColour,
                                          bool staticRules)
{
    std::unique_ptr<RowProviderInterface> owned(rows);
    PasteTransparency t;
    t.key = staticRules ? clearColour : PixelValue(0);
    t.transparent = false;
    if (transparent) {
        DataModel* model = owned->getDataModel();
        const std::uint32_t kind = model->modelKind();
        // RGB rows of another depth than 32 bits have no alpha byte and are pasted opaque even
        // when transparency was asked for.
        if (kind == ModelKind::kRgb) {
            // The alpha channel decides: a zero alpha byte is transparent.
            t.transparent = model->bitsPerPixel() == 32;
        } else if (kind == ModelKind::kBitonal && !staticRules) {
            t.transparent = true; // 0 bits are transparent
        } else if (hasTransparency(*model)) {
            // The mapper takes over the provider and supplies the key itself, so the key chosen at
            // the top is replaced and t.rows becomes the mapper.
            auto* mapper = new KeyColorMapper(owned.release());
            owned.reset(mapper);
            t.key = mapper->getKeyColor();
            t.transparent = true;
        }
    }
    t.rows = owned.release();
    return t;
}

// Changes just the stored colour; no tile is written here. The colour must have the pixel type of
// the image's model, so an image without a model refuses it as well.
void TiledImage::setClearColor(PixelValue colour)
{
    if (mDataModel == nullptr || colour.pixelType != mDataModel->pixelType())
        throw ImageException("TiledImage::setClearColor", 4);
    mClearColour = colour;
}

// Accepts a model of the same data type only, since the stored tiles are not converted. A model
// that differs from the file's also makes read() use the tiles instead of the file.
void TiledImage::setDataModel(const DataModel& model)
{
    if (mDataModel == nullptr || !model.isDataType(mDataModel->dataType()))
        throw ImageException("TiledImage::setDataModel", 1);
    // Cloned before the old model is deleted, because the argument may be the image's own model
    // and a failing clone must leave the old one in place.
    DataModel* clone = model.clone();
    delete mDataModel;
    mDataModel = clone;
}

// Answers whether locking is off after the call, not whether the request was met: once frozen, a
// request to turn it off while it is on changes nothing and returns false.
bool TiledImage::disableTileLocking(bool off)
{
    if (!mLockingFrozen)
        mTileLocking = !off;
    return !mTileLocking;
}

ImageContextRep* TiledImage::createContext(int accessMode, const Size& size, const Offset& origin, int cachedTiles)
{
    // The end is the last pixel inside the region, which is why equality with the image size is
    // refused: 10 pixels at 90 end at 99 and fit a width of 100.
    const Offset end = rectEndFromOriginAndSize(origin, size);
    if (!mConstructed || size.width < 1 || size.height < 1 || origin.x < 0 || origin.y < 0 || end.x >= mSize.width ||
        end.y >= mSize.height)
        throw ImageException("Image::createContext: Region Out Of Bounds", 0);
    auto* context = new ThreadSafeContextImp(this, size, origin, accessMode, cachedTiles);
    mContexts.lock();
    // Stored as an ImageContextRep pointer because the loops below cast entries back to exactly
    // that type. The index returned becomes the id that removeContext() expects.
    const std::int32_t id = mContexts.add(static_cast<ImageContextRep*>(context));
    mContexts.unlock();
    context->setId(id);
    return context;
}

// Takes the context out of the list without deleting it.
void TiledImage::removeContext(int contextId)
{
    mContexts.lock();
    mContexts.removeAt(contextId);
    mContexts.unlock();
}

void TiledImage::deleteContexts()
{
    // A context's destructor empties its own entry; walk by index so that none is missed.
    for (std::int32_t i = 0; i < mContexts.size(); ++i) {
        auto* context = static_cast<ImageContextRep*>(mContexts.entry(i));
        if (context == nullptr)
            continue;
        delete context;
        mContexts.removeAt(i);
    }
}

void TiledImage::flushWriteContexts()
{
    ReactorListLock hold(mContexts); // another thread may add or remove a context meanwhile
    for (std::int32_t i = 0; i < mContexts.size(); ++i) {
        // Entries that are null or of another context class give null here and are skipped, as are
        // read-only contexts.
        auto* context = dynamic_cast<ThreadSafeContextImp*>(static_cast<ImageContextRep*>(mContexts.entry(i)));
        if (context != nullptr && context->isWritable())
            context->flush();
    }
}

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin, int orientation)
{
    const Offset end = rectEndFromOriginAndSize(origin, size);
    if (!mConstructed || size.width < 1 || size.height < 1 || origin.x < 0 || origin.y < 0 || end.x >= mSize.width ||
        end.y >= mSize.height)
        throw ImageException("Image::read: Region Out Of Bounds", 0);
    // Must come before the tests below: pixels still held by a write context belong in the result,
    // and writing them back marks the image modified, which rules out the file path.
    flushWriteContexts();
    // An unchanged image of a frame that reads reduced resolutions is read from the file,
    // unless its tiles are the frame's own square tiles, or its model was replaced since.
    if (orientation == 0 && !mModified && mSourceDescriptor != nullptr) {
        ImageSourceFile* file = mSourceDescriptor;
        DataModel* fileModel = file->fileDataModel();
        if (fileModel != nullptr && !fileModel->notEquals(*mDataModel) && file->fileCapability(2) &&
            (!file->fileCapability(1) || dynamic_cast<DirectReadPagingSystem*>(mPagingSystem) == nullptr)) {
            // A null answer is not an error; the region is then read from the tiles.
            if (RowProviderInterface* rows = file->readRegion(size, origin))
                return rows;
        }
    }
    return createImageRowProvider(this, size, origin, orientation);
}

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin) { return read(size, origin, 0); }

void TiledImage::paste(RowProviderInterface* provider, const Offset& at, bool transparent)
{
    std::unique_ptr<RowProviderInterface> rows(provider);
    // Pending context pixels go to the tiles first. Flushed later, they would overwrite the pasted
    // rows with older tile contents.
    flushWriteContexts();
    if (mDataModel == nullptr)
        throw ImageException("TiledImage::paste", 1);
    Offset origin = at;
    // Each helper takes the provider over through release(), so rows is empty while it runs and a
    // throw inside cannot delete the provider twice.
    rows.reset(convertRowsToModel(rows.release(), *mDataModel, "TiledImage::paste"));
    rows.reset(clipRowsToImage(rows.release(), mSize, origin, 0));
    if (!rows)
        return;
    const PasteTransparency t = choosePasteTransparency(rows.release(), transparent, mClearColour, false);
    // The decomposer owns t.rows from here and deletes them.
    TiledImageTopDownRowDecomposer decomposer(this, t.rows, &origin, 0, t.transparent, t.key);
    decomposer.decompose();
    mModified = true;
}

void TiledImage::blend(RowProviderInterface* provider, const Offset& at, int opacity, bool transparent)
{
    std::unique_ptr<RowProviderInterface> rows(provider);
    // Blending needs an RGB image; others are refused before any context is flushed, and the
    // provider is deleted.
    if (mDataModel == nullptr || mDataModel->modelKind() != ModelKind::kRgb)
        throw ImageException("TiledImage:blend", 3);
    flushWriteContexts();
    Offset origin = at;
    rows.reset(convertRowsToModel(rows.release(), *mDataModel, "TiledImage::paste"));
    rows.reset(clipRowsToImage(rows.release(), mSize, origin, 0));
    if (!rows)
        return;
    const PasteTransparency t = choosePasteTransparency(rows.release(), transparent, mClearColour, false);
    TiledImageTopDownRowDecomposer decomposer(this, t.rows, &origin, 0, opacity, t.transparent, t.key);
    decomposer.decompose();
    mModified = true;
}

void TiledImage::pasteOriented(RowProviderInterface* provider, const Offset& at, int orientation)
{
    std::unique_ptr<RowProviderInterface> rows(provider);
    // A code outside 0 to 7 drops the provider silently, so the fallback to orientation 0 in
    // clipRowsToImage() is not reached from here.
    if (orientation < 0 || orientation > 7)
        return;
    flushWriteContexts();
    if (mDataModel == nullptr)
        throw ImageException("TiledImage::paste", 1);
    Offset origin = at;
    rows.reset(convertRowsToModel(rows.release(), *mDataModel, "TiledImage::paste"));
    rows.reset(clipRowsToImage(rows.release(), mSize, origin, orientation));
    if (!rows)
        return;
    // Transparency is off, so each pixel is written, whatever its alpha or key.
    decomposeOriented(this, rows.release(), origin, orientation, false, mClearColour);
    mModified = true;
}

void TiledImage::pasteColumns(RowProviderInterface* provider, const Offset& at)
{
    std::unique_ptr<RowProviderInterface> rows(provider);
    flushWriteContexts();
    if (mDataModel == nullptr)
        throw ImageException("TiledImage::paste", 1);
    Offset origin = at;
    rows.reset(convertRowsToModel(rows.release(), *mDataModel, "TiledImage::paste"));
    // Provider rows become image columns, each filled from the bottom (orientation 6).
    rows.reset(clipRowsToImage(rows.release(), mSize, origin, 6));
    if (!rows)
        return;
    // Column code 3 fills from the bottom and must stay paired with orientation 6 in the clip
    // above; otherwise the clipped origin would be measured from the wrong edge.
    TiledImageLeftRightColumnDecomposer decomposer(this, rows.release(), &origin, 3, false, mClearColour);
    decomposer.decompose();
    mModified = true;
}

void TiledImage::clear()
{
    mModified = true;
    // Flushed before the tiles are blanked, so that older context pixels do not reappear in a
    // cleared tile.
    flushWriteContexts();
    int rows = 0;
    int columns = 0;
    tileCount(rows, columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const TileIndex index(r, c);
            // Locks are taken tile by tile, so a concurrent reader may see an image that is partly
            // cleared.
            TileRecord* record = lockTileForWrite(index);
            try {
                mGrid.storeTileAt(index, nullptr);
            } catch (...) {
                // Without this release, a failed store would leave the tile locked and block later
                // users of it.
                unlockTileWrite(record);
                throw;
            }
            unlockTileWrite(record);
        }
    }
}

// Closes the source file and detaches the tiles for each tiled image of the session with this
// image's source identity, so copies give the file up together.
void TiledImage::releaseSourceFile()
{
    SessionServices* session = currentSessionServices();
    // Without a session there is no list to search for copies, so this image alone is handled.
    if (session == nullptr) {
        if (mSourceDescriptor != nullptr)
            mSourceDescriptor->close();
        detachFromSource();
        return;
    }
    bool self = false;
    session->lockImages();
    // Unlocks the session's images on every exit, including an exception from a detach in the
    // loop.
    struct Unlock {
        SessionServices* s;
        ~Unlock() { s->unlockImages(); }
    } unlock{session};
    for (std::int32_t i = 0; i < session->imageCount(); ++i) {
        auto* tiled = dynamic_cast<TiledImage*>(session->image(i));
        if (tiled != nullptr && tiled->mSourceIdentity == mSourceIdentity) {
            self = self || tiled == this;
            // The copy drops its file and frame and opens them again when next used.
            if (tiled->mSourceDescriptor != nullptr)
                tiled->mSourceDescriptor->close();
            // Can follow the close because the paging sources keep their own opening of the file,
            // separate from the descriptor's.
            tiled->detachFromSource();
        }
    }
    // An image missing from the session's list was not met in the loop and is handled here, still
    // under the image lock.
    if (!self) {
        if (mSourceDescriptor != nullptr)
            mSourceDescriptor->close();
        detachFromSource();
    }
}

void TiledImage::detachFromSource()
{
    // Flushing first gives tiles with pending changes their own pages, so the move below need not
    // fetch them from the source.
    flushWriteContexts();
    mGrid.moveTilesFromSource();
}

} // namespace Ivra
