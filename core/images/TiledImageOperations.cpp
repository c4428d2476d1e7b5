// Placeholder operations of a constructed tiled image, to be replaced by the full set.
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/images/TiledImageDecomposer.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

namespace {

[[noreturn]] void unavailable(const char* operation)
{
    throw ImageException(operation, 5);
}

} // namespace

void TiledImage::setClearColor(PixelValue) { unavailable("TiledImage::setClearColor"); }
void TiledImage::setDataModel(const DataModel&) { unavailable("TiledImage::setDataModel"); }
bool TiledImage::disableTileLocking(bool off)
{
    if (!mLockingFrozen)
        mTileLocking = !off;
    return !mTileLocking;
}
ImageContextRep* TiledImage::createContext(int, const Size&, const Offset&, int) { unavailable("Image::createContext"); }
void TiledImage::removeContext(int contextId)
{
    mContexts.lock();
    mContexts.removeAt(contextId);
    mContexts.unlock();
}
RowProviderInterface* TiledImage::read(const Size&, const Offset&, int) { unavailable("Image::read"); }
RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin) { return read(size, origin, 0); }
void TiledImage::clear() { unavailable("TiledImage::clear"); }
void TiledImage::paste(RowProviderInterface* rows, const Offset&, bool)
{
    delete rows;
    unavailable("TiledImage::paste");
}
void TiledImage::blend(RowProviderInterface* rows, const Offset&, int, bool)
{
    delete rows;
    unavailable("TiledImage::blend");
}
void TiledImage::pasteOriented(RowProviderInterface* rows, const Offset& origin, int orientation)
{
    decomposeOriented(this, rows, origin, orientation, false, mClearColour);
}
void TiledImage::pasteColumns(RowProviderInterface* rows, const Offset&)
{
    delete rows;
    unavailable("TiledImage::paste");
}
void TiledImage::releaseSourceFile() {}
void TiledImage::detachFromSource() { mGrid.moveTilesFromSource(); }
void TiledImage::flushWriteContexts() {}
void TiledImage::deleteContexts() {}

ImageImp* newStaticImage() { unavailable("StaticImage::construct"); }

} // namespace Ivra
