#pragma once

#include <cstdint>

#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"
#include "core/models/PixelValue.h"

namespace Ivra {

class DataModel;
class ImageContextRep;
class ImageSourceFile;
class ImageReactorInterface;
class RowProviderInterface;

// Orientation codes of construction from rows and of reading (rows top to bottom, pixels left
// to right; mirrored; bottom up; both; and four ways of taking image columns as rows).
namespace Orientation {
inline constexpr int kTopDown = 0;
inline constexpr int kTopDownMirrored = 1;
inline constexpr int kBottomUp = 2;
inline constexpr int kBottomUpMirrored = 3;
inline constexpr int kLeftRightDown = 4; // columns left to right, each read top down
inline constexpr int kRightLeftDown = 5; // columns right to left, each read top down
inline constexpr int kLeftRightUp = 6; // columns left to right, each read bottom up
inline constexpr int kRightLeftUp = 7; // columns right to left, each read bottom up
} // namespace Orientation

// Tile-size modes: a class 0 to 4 (64 to 1024 pixels a side), or the automatic choice.
namespace TileSizeMode {
inline constexpr int kAutomatic = 5;
inline constexpr int kAutomaticToo = 6;
} // namespace TileSizeMode

// The abstract image representation held by an Image handle: a tiled image (tiles paged to a
// swap file) or a static image over a caller's buffer. A construct form that the implementation
// does not offer does nothing and answers null; an offered form answers the representation.
class ImageRep {
public:
    virtual ~ImageRep() = default;

    // Tiled image of the descriptor's current frame.
    virtual ImageRep* construct(ImageSourceFile& descriptor, int tileSizeMode) = 0;
    // Tiled image filled from rows in one of eight orientations; takes over the provider.
    virtual ImageRep* construct(RowProviderInterface* rows, int orientation, int tileSizeMode) = 0;
    // Static image over a caller's buffer (not owned).
    virtual ImageRep* construct(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model) = 0;
    // Blank tiled image.
    virtual ImageRep* construct(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode) = 0;
    // Tiled image sharing the tiles of another tiled image until either writes.
    virtual ImageRep* construct(ImageRep& source) = 0;

    virtual bool isSameImage(ImageRep& other) = 0;
    virtual const Size& size() = 0;
    // Tiles down and across; returns their product.
    virtual int tileCount(int& tileRows, int& tileColumns) = 0;
    virtual Size tileSize() = 0;
    // The image's own model (owned by the image).
    virtual DataModel* dataModel() = 0;
    // The image's own copy of the descriptor it was read from, or null.
    virtual ImageSourceFile* sourceDescriptor() = 0;
    // What unwritten pixels read as.
    virtual const PixelValue& clearColor() = 0;
    // ImageException code 4 when the pixel type is not the model's.
    virtual void setClearColor(PixelValue colour) = 0;
    virtual bool isConstructed() = 0;
    virtual bool isModified() = 0;
    virtual bool isStatic() = 0;
    // The model becomes a clone of the argument; ImageException code 1 for another data type.
    virtual void setDataModel(const DataModel& model) = 0;
    // Access mode 1 is read-write, anything else read-only. The caller owns the context.
    virtual ImageContextRep* createContext(int accessMode, const Size& size, const Offset& origin, int cachedTiles) = 0;
    // A new row provider over the region in one of the eight orientations; the caller owns it.
    virtual RowProviderInterface* read(const Size& size, const Offset& origin, int orientation) = 0;
    virtual RowProviderInterface* read(const Size& size, const Offset& origin) = 0;
    virtual void clear() = 0;
    // Each of these takes over the provider.
    virtual void paste(RowProviderInterface* rows, const Offset& origin, bool transparent) = 0;
    virtual void blend(RowProviderInterface* rows, const Offset& origin, int opacity, bool transparent) = 0;
    // Observers of changed tiles; not owned.
    virtual void addReactor(ImageReactorInterface* reactor) = 0;
    virtual void removeReactor(ImageReactorInterface* reactor) = 0;
    // Switches per-tile locking off (true) or on (false) unless frozen; answers whether it is off.
    virtual bool disableTileLocking(bool off) = 0;
};

// Common base of the tiled and the static image. Lives in session memory.
class ImageImp : public ImageRep, public HeapOperators {
public:
    // The session id (0 until registered).
    virtual int id() = 0;
    virtual void setId(int id) = 0;
    // Forgets a context that is being destroyed; called by the context itself.
    virtual void removeContext(int contextId) = 0;
    // Writes provider row i into image column i from the origin; takes over the provider.
    virtual void pasteColumns(RowProviderInterface* rows, const Offset& origin) = 0;
};

// Told by a tiled image of every tile written back, while the image holds its reactor list's
// mutex (so a reactor must not add or remove reactors of the same image).
class ImageReactorInterface {
public:
    virtual ~ImageReactorInterface() = default;
    virtual void notify(int /*tileRow*/, int /*tileColumn*/) {}
};

} // namespace Ivra
