#pragma once

#include <cstdint>

namespace Ivra {

// Optional second base of a read frame that answers capability 1: its stored square tiles are
// read one by one.
class DirectTileReadInterface {
public:
    virtual ~DirectTileReadInterface() = default;
    // Edge in pixels of the frame's square tiles, 0 when they are not square. The argument (a
    // wanted edge) is ignored by the codecs.
    virtual std::int32_t tileSize(std::int32_t wanted) = 0;
    // Fills the buffer with the whole tile at (tileRow, tileColumn) of the tile grid: tileSize()
    // rows of the frame's row bytes for that width. False when the tile cannot be read; the
    // buffer is then zero-filled.
    virtual bool readTile(std::int32_t tileRow, std::int32_t tileColumn, unsigned char* buffer) = 0;
};

} // namespace Ivra
