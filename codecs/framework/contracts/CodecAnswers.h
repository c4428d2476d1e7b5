#pragma once

#include <cstdint>

// Forward declaration of the optional side-file search helper a session may hold; it is
// passed unread to identifications and opens.
class CorrelationSearchContext;

namespace Ivra {

// Answers of ImageFormatCodec::identify.
namespace IdentifyAnswer {
inline constexpr std::int32_t kReadable = 0; // the codec reads this file
inline constexpr std::int32_t kUnsupportedVariant = 1; // this format, a variant the codec cannot read
inline constexpr std::int32_t kNotThisFormat = 2; // also for anything that is not a file path
inline constexpr std::int32_t kUnreadable = 3; // this format, truncated or damaged
} // namespace IdentifyAnswer

// Codec capability asked with ImageFormatCodec::supportsCapability: reads and writes through data
// streams (ImageFormatCodecStreamingInterface is a second base).
inline constexpr std::int32_t kCodecCapabilityStreams = 6;

// The API version every codec is built against; the session accepts only this major version.
inline constexpr std::int32_t kCodecApiMajorVersion = 6;
inline constexpr std::int32_t kCodecApiMinorVersion = 0;

} // namespace Ivra
