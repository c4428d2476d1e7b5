// Fuzz entry of the NITF codec: identify, open, every frame's rows and its first whole blocks.
#include <algorithm>
#include <vector>

#include "codecs/geoimagery/nitf/NITFFormatCodec.h"
#include "core/contracts/DirectTileReadInterface.h"
#include "fuzz/FuzzTarget.h"

namespace {

// Up to 16 blocks of the frame's block grid, read whole (8 bytes a pixel covers every layout).
void readBlocks(Ivra::ReadImageFileFrameInterface& frame, std::int32_t)
{
    auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(&frame);
    if (!tiles)
        return;
    const std::int32_t edge = tiles->tileSize(0);
    if (edge < 1 || edge > 1024)
        return;
    std::vector<unsigned char> buffer(std::size_t(edge) * std::size_t(edge) * 8);
    for (int i = 0; i < 16; ++i)
        tiles->readTile(i / 4, i % 4, buffer.data());
}

} // namespace

IVRA_FUZZ_TARGET(nitf, ivrafuzz::runCodec<NITFFormatCodec>, .allocationCap = std::int64_t(16) << 20,
                 .onFrame = readBlocks)
