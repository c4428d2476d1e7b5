#pragma once

#include <memory>

#include "core/base/Geometry.h"

namespace Ivra {

class DataModel;
class DelayLoadSource;
class DirectTileSource;
class RowProviderInterface;

// What construction of a tiled image from a file needs of the read descriptor's current frame.
// The descriptor side implements it; the sources it makes each keep their own opening of the
// file and frame (a FrameOwner inside FrameDelayLoadSource / FrameDirectTileSource).
class TiledImageFileSource {
public:
    // Capability codes: the frame reads square tiles directly, reads reduced resolutions, re-reads
    // any row cheaply.
    static constexpr int kSquareTiles = 1;
    static constexpr int kReducedResolution = 2;
    static constexpr int kCheapRows = 3;

    virtual ~TiledImageFileSource() = default;
    virtual Size size() = 0;
    // Borrowed; the image clones it.
    virtual DataModel& dataModel() = 0;
    // The frame's orientation code 0 to 7.
    virtual int orientation() = 0;
    virtual bool hasCapability(int capability) = 0;
    // Opened on a data stream, which cannot be opened a second time.
    virtual bool openedOnStream() = 0;
    // A new provider of the frame's rows, owned by the caller.
    virtual RowProviderInterface* createRowProvider() = 0;
    // Sources over a new opening of the same file and frame; null when the frame offers none.
    virtual std::unique_ptr<DirectTileSource> createDirectTileSource() = 0;
    virtual std::unique_ptr<DelayLoadSource> createDelayLoadSource() = 0;
};

} // namespace Ivra
