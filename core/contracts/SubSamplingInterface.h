#pragma once

#include "core/base/Geometry.h"

namespace Ivra {

// Optional second base of a read frame that answers capability 3: reduced-resolution reads.
class SubSamplingInterface {
public:
    virtual ~SubSamplingInterface() = default;
    // True when the frame proposes a reduced read of a source region of size `source` for the
    // `requested` size: when `delivered` equals `requested`, an iterator set to the requested
    // size delivers exactly that; otherwise the caller sets the iterator to `subSampling` and
    // scales from there. False when no reduced read applies. Sizes are (width, height).
    virtual bool chooseSubSampling(const Size& source, const Size& requested, Size& delivered, Size& subSampling) = 0;
};

} // namespace Ivra
