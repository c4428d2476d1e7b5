#pragma once

#include <memory>

#include "core/paging/DelayLoadPageSystem.h"

namespace Ivra {

class DirectTileReadInterface;
class ReadImageFileFrameInterface;

// Keeps a source frame open for as long as a page set reads from it (the set's copy of the
// image's read descriptor); destroying it closes the file.
class FrameOwner {
public:
    virtual ~FrameOwner() = default;
};

// Delay-load source over a read frame whose row iterators offer sub-region reads.
class FrameDelayLoadSource final : public DelayLoadSource {
public:
    // The frame is borrowed from the owner, which is taken over (may be null).
    FrameDelayLoadSource(ReadImageFileFrameInterface* frame, std::unique_ptr<FrameOwner> owner);
    ~FrameDelayLoadSource() override;
    // Null when the frame's iterator cannot be restricted to a region.
    std::unique_ptr<RegionRowPass> createRegionPass() override;

private:
    ReadImageFileFrameInterface* mFrame; // borrowed from mOwner
    std::unique_ptr<FrameOwner> mOwner;
};

// Direct-read source over a frame's square-tile interface.
class FrameDirectTileSource final : public DirectTileSource {
public:
    FrameDirectTileSource(DirectTileReadInterface* reader, std::unique_ptr<FrameOwner> owner);
    ~FrameDirectTileSource() override;
    std::uint32_t squareTileSize(std::uint32_t wantedEdge) override;
    bool readTile(std::int32_t tileRow, std::int32_t tileColumn, void* buffer) override;

private:
    DirectTileReadInterface* mReader; // borrowed from mOwner
    std::unique_ptr<FrameOwner> mOwner;
};

} // namespace Ivra
