#pragma once

#include <cstdint>

// The error texts codecs share, each raised by one helper so that every codec throws the same
// message and code. All throw Ivra::FormatCodecException by value.
namespace Ivra::CodecErrors {

// "Corrupt image file": a short read, a size that does not fit the file, a decoder failure.
// Code 8 for most codecs; a codec whose format fixes another code passes it.
[[noreturn]] void corrupt(std::int32_t code = 8);

// The write preconditions, in the order WriteFileTemplate checks them.
[[noreturn]] void nullParameter(); // "NULL parameter", 0
[[noreturn]] void invalidFrameAttributes(); // "Invalid Frame Attributes", 0
[[noreturn]] void requiredPropertiesNotSet(); // "Required Properties Not Set", 1
[[noreturn]] void invalidRowIteratorDimensions(); // "Invalid RowIterator dimensions", 2
[[noreturn]] void rowIteratorMismatch(); // "RowIterator-Set Parameters mismatch", 3
[[noreturn]] void parametersSetMismatch(); // "Parameters Set mismatch", 4
// "<format> does not support multiple frames", 5; format is the short name ("BMP", "DDS").
[[noreturn]] void multipleFrames(const char* format);

} // namespace Ivra::CodecErrors
