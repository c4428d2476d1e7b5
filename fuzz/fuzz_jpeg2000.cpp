// Fuzz entry of the JPEG 2000 codec (code streams and JP2 files): the input as a file is
// identified and every frame read in full, then at a quarter of its size and over a region.
#include <algorithm>
#include <memory>

#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/Exceptions.h"
#include "fuzz/FuzzTarget.h"

namespace {

void reducedAndRegion(Ivra::ReadImageFileFrameInterface& frame, std::int32_t)
{
    std::int32_t height = 0, width = 0;
    frame.dimensions(height, width);
    if (height < 1 || width < 1 || std::int64_t(height) * width > (std::int64_t(1) << 22))
        return;
    for (int pass = 0; pass < 2; ++pass) {
        try {
            std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
            if (!it)
                return;
            if (pass == 0) {
                if (auto* sub = dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get()))
                    sub->setSubSampling(Ivra::Size{std::max(1, width / 4), std::max(1, height / 4)});
            } else if (auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get())) {
                region->setRegionStart(height / 3, width / 3);
                region->setRegionEnd(height - 1, width - 1);
            }
            Ivra::DataBuffer row(std::max(it->rowBytes(), 1));
            it->begin();
            for (std::int32_t y = 0; y < it->height(); ++y) {
                if (y > 0 && !it->nextRow())
                    break;
                it->readRow(row);
            }
            it->end();
        } catch (const Ivra::IVRAException&) {
        }
    }
}

} // namespace

IVRA_FUZZ_TARGET(jpeg2000, ivrafuzz::runCodec<Jpeg2000FormatCodec>, .viaStream = false,
                 .maxPixels = std::int64_t(1) << 22, .onFrame = reducedAndRegion)
