#pragma once

#include <cstdint>

#include "codecs/framework/contracts/CodecAnswers.h"

namespace Ivra {

// The API version a codec was built against.
class FormatCodecApiVersionInterface {
public:
    virtual ~FormatCodecApiVersionInterface() = default;
    virtual std::int32_t majorVersion() const = 0;
    virtual std::int32_t minorVersion() const = 0;
};

// The version of this build: 6, 0. One constant object per codec.
class FormatCodecApiVersion : public FormatCodecApiVersionInterface {
public:
    constexpr FormatCodecApiVersion() = default;
    std::int32_t majorVersion() const override { return kCodecApiMajorVersion; }
    std::int32_t minorVersion() const override { return kCodecApiMinorVersion; }
};

} // namespace Ivra
