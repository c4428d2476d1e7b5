/*
 * Gives an image handle its representation and ties that to the session. The constructors that
 * build a representation create it empty, let it construct itself under a guard, and register it
 * only once that has succeeded. A handle made from a null pointer gets a null representation, so
 * mRep is set after construction in either case. Destruction goes the other way round: unregister,
 * then delete.
 */
#include "core/images/Image.h"

#include <memory>

#include "core/platform/SessionServices.h"
#include "core/base/Exceptions.h"
#include "core/images/TiledImage.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

int NullImageImp::tileCount(int& tileRows, int& tileColumns)
{
    tileRows = 0;
    tileColumns = 0;
    return 0;
}

// The provider is taken over although nothing is pasted, so the caller must not use it afterwards.
void NullImageImp::paste(RowProviderInterface* rows, const Offset&, bool) { delete rows; }

void NullImageImp::blend(RowProviderInterface* rows, const Offset&, int, bool) { delete rows; }

void NullImageImp::pasteColumns(RowProviderInterface* rows, const Offset&) { delete rows; }

namespace {

// Deletes the representation when its construct form throws, so a failed handle leaks nothing.
template <class Construct> ImageRep* constructOrRelease(ImageImp* rep, Construct construct)
{
    // The guard owns rep while construct runs. Failure shows only as an exception; the result of
    // construct is not looked at.
    std::unique_ptr<ImageImp> guard(rep);
    construct(*rep);
    return guard.release();
}

} // namespace

Image::Image(ImageSourceFile& descriptor, int tileSizeMode)
{
    mRep = constructOrRelease(new TiledImage(), [&](ImageImp& r) { r.construct(descriptor, tileSizeMode); });
    registerRep();
}

Image::Image(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode)
{
    mRep =
        constructOrRelease(new TiledImage(), [&](ImageImp& r) { r.construct(size, model, clearColour, tileSizeMode); });
    registerRep();
}

Image::Image(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model)
{
    mRep = constructOrRelease(newStaticImage(),
                              [&](ImageImp& r) { r.construct(buffer, bufferBytes, rowStride, size, model); });
    registerRep();
}

Image::Image(RowProviderInterface* rows, int orientation, int tileSizeMode)
{
    // Holds the provider in case creating the TiledImage throws. Once construct is called,
    // ownership has passed to the representation.
    std::unique_ptr<RowProviderInterface> owned(rows);
    auto* image = new TiledImage();
    mRep = constructOrRelease(image, [&](ImageImp& r) { r.construct(owned.release(), orientation, tileSizeMode); });
    registerRep();
}

Image::Image(ImageImp* rep) : mRep(rep ? rep : new NullImageImp()) { registerRep(); }

Image::~Image()
{
    if (!mRep)
        return;
    // Without a current session there is nothing to unregister from, and the representation is
    // still deleted.
    if (SessionServices* session = currentSessionServices())
        session->unregisterImage(mRep);
    delete mRep;
}

void Image::registerRep() { sessionServices()->registerImage(mRep); }

void Image::paste(RowProviderInterface* rows, const Offset& origin, bool transparent)
{
    if (dynamic_cast<NullImageImp*>(mRep))
        throw ImageException("Attempted access of a non-constructed image", 5);
    mRep->paste(rows, origin, transparent);
}

} // namespace Ivra
