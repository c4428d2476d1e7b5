/*
 * Raises the codecs' shared errors, each as a FormatCodecException with a fixed text. Codes alone
 * do not tell them apart: nullParameter and invalidFrameAttributes both use 0.
 */
#include "codecs/framework/kit/CodecErrors.h"

#include <string>

#include "core/base/Exceptions.h"

namespace Ivra::CodecErrors {

void corrupt(std::int32_t code) { throw FormatCodecException("Corrupt image file", code); }
void nullParameter() { throw FormatCodecException("NULL parameter", 0); }
void invalidFrameAttributes() { throw FormatCodecException("Invalid Frame Attributes", 0); }
void requiredPropertiesNotSet() { throw FormatCodecException("Required Properties Not Set", 1); }
void invalidRowIteratorDimensions() { throw FormatCodecException("Invalid RowIterator dimensions", 2); }
void rowIteratorMismatch() { throw FormatCodecException("RowIterator-Set Parameters mismatch", 3); }
void parametersSetMismatch() { throw FormatCodecException("Parameters Set mismatch", 4); }

void multipleFrames(const char* format)
{
    // "BMP" gives "BMP does not support multiple frames"; a null format gives "This format does
    // not support multiple frames".
    const std::string text = std::string(format ? format : "This format") + " does not support multiple frames";
    throw FormatCodecException(text.c_str(), 5);
}

} // namespace Ivra::CodecErrors
