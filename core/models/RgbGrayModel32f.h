#pragma once

#include "core/models/DeepModels.h"

namespace Ivra {

// Float gray levels, 0.0 black to 1.0 white; larger values are allowed. Converts to RgbModel32f and to 8-bit gray, and
// from RgbModel32f only.
class RgbGrayModel32f : public DeepGrayModel<Sample32f> {};

// Gray levels to float RGB of 96 bits per pixel (f, f, f, 1.0) (target kind 9) or to 8-bit gray (trunc(level x 255),
// clamped) (target kind 3).
class ConvertGray32fTo : public DeepGrayTo<Sample32f> {
public:
    using DeepGrayTo::DeepGrayTo;
};

// Float RGB to float gray: float(0.299 R + 0.587 G + 0.114 B); values above 1.0 are kept.
class ConvertToGray32f : public DeepToGray<Sample32f> {
public:
    using DeepToGray::DeepToGray;
};

} // namespace Ivra
