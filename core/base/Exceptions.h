#pragma once

#include <cstdint>
#include <exception>

#include "core/base/StringBuffer.h"

namespace Ivra {

// Root of the library's exceptions: a message (a copy of the text given, encoding included).
// Thrown by value, caught by const reference. Also a std::exception, whose what() is the
// message as UTF-8.
class IVRAException : public std::exception {
public:
    // Empty message (length 0, no data).
    IVRAException() noexcept = default;
    explicit IVRAException(const StringBuffer& message) noexcept { mMessage.assign(message); }
    explicit IVRAException(const char* message) noexcept : mMessage(AsciiStringBuffer(message)) {}
    IVRAException(const IVRAException&) noexcept = default;
    IVRAException& operator=(const IVRAException&) noexcept = default;
    ~IVRAException() override = default;

    virtual const StringBuffer& getMessage() const noexcept { return mMessage; }
    // The message text (UTF-8; "" for a message in a sixteen-bit encoding).
    const char* what() const noexcept override;

private:
    StringBuffer mMessage;
};

// Each derived exception adds an integer code; the throwing code gives its meaning.
#define IVRA_CODED_EXCEPTION(Name)                                                                                     \
    class Name : public IVRAException {                                                                                \
    public:                                                                                                            \
        Name(const StringBuffer& message, int code) noexcept : IVRAException(message), mCode(code) {}                  \
        Name(const char* message, int code) noexcept : IVRAException(message), mCode(code) {}                          \
        virtual int getErrorCode() const noexcept { return mCode; }                                                    \
                                                                                                                       \
    private:                                                                                                           \
        int mCode;                                                                                                     \
    }

// Failures of codecs and the codec framework.
IVRA_CODED_EXCEPTION(FormatCodecException);
// Temporary-file and side-file failures.
IVRA_CODED_EXCEPTION(FileIOException);
// A missing session and misuse of session settings.
IVRA_CODED_EXCEPTION(IVRASettingsException);
// Paging volume failures.
IVRA_CODED_EXCEPTION(SystemException);
// Failures of file read and write descriptors.
IVRA_CODED_EXCEPTION(FileDescriptorException);
// Failed construction of tiled and static images (codes 0 to 7).
IVRA_CODED_EXCEPTION(ImageConstructionException);
// Failed image operations (codes 0 to 5).
IVRA_CODED_EXCEPTION(ImageException);
// Failed access through image contexts (codes 0 to 3).
IVRA_CODED_EXCEPTION(ImageContextException);
// Misuse of filters (codes 0, 1, 3, 4).
IVRA_CODED_EXCEPTION(ImageFilterException);
// Bad palette ranges.
IVRA_CODED_EXCEPTION(RgbPaletteModelException);

#undef IVRA_CODED_EXCEPTION

} // namespace Ivra
