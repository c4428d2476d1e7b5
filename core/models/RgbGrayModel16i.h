#pragma once

#include "core/models/DeepModels.h"

namespace Ivra {

// 16-bit unsigned integer gray levels, 0 black to 65535 white. Converts to RgbModel16i and to 8-bit gray, and from
// RgbModel16i only.
class RgbGrayModel16i : public DeepGrayModel<Sample16i> {};

// Gray levels to 16-bit integer RGB of 48 bits per pixel (v, v, v, 65535) (target kind 7) or to 8-bit gray (v x 255 /
// 65535) (target kind 3).
class ConvertGray16iTo : public DeepGrayTo<Sample16i> {
public:
    using DeepGrayTo::DeepGrayTo;
};

// 16-bit integer RGB to 16-bit gray: trunc(0.299 R + 0.587 G + 0.114 B + 0.5).
class ConvertToGray16i : public DeepToGray<Sample16i> {
public:
    using DeepToGray::DeepToGray;
};

} // namespace Ivra
