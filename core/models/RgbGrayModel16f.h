#pragma once

#include "core/models/DeepModels.h"

namespace Ivra {

// Half-float gray levels, 0.0 black to 1.0 white; larger values are allowed. Converts to RgbModel16f and to 8-bit gray,
// and from RgbModel16f only.
class RgbGrayModel16f : public DeepGrayModel<Sample16f> {};

// Gray levels to half-float RGB of 48 bits per pixel (h, h, h, 1.0) (target kind 8) or to 8-bit gray (trunc(level x
// 255), clamped) (target kind 3).
class ConvertGray16fTo : public DeepGrayTo<Sample16f> {
public:
    using DeepGrayTo::DeepGrayTo;
};

// Half-float RGB to half gray: half(float(0.299 R + 0.587 G + 0.114 B)); values above 1.0 are kept.
class ConvertToGray16f : public DeepToGray<Sample16f> {
public:
    using DeepToGray::DeepToGray;
};

} // namespace Ivra
