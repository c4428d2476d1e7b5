#pragma once

#include <cstdint>

#include "core/base/Exceptions.h"

namespace Ivra {

// Codes of TemporaryFilePagingSystemException (the session maps them to FileIOException).
inline constexpr std::int32_t kPagingFileNotCreated = 0; // the paging file could not be made
inline constexpr std::int32_t kPagingNoFreeSpace = 1; // the disk lacks room for the limit
inline constexpr std::int32_t kPagingBadLocation = 2; // no usable location was given

// Codes of SystemException thrown by the paging systems.
inline constexpr std::int32_t kPagingInvalidHandle = 3; // a set or page handle out of range
inline constexpr std::int32_t kPagingIoFailed = 4; // a read or write of a page failed
inline constexpr std::int32_t kPagingNoRoom = 5; // no page volume can hold a page
inline constexpr std::int32_t kPagingNoMemory = 6; // no strip buffer could be made

// A paging file that cannot be created. Caught by the session, which reports FileIOException
// "Unable to create temporary file".
class TemporaryFilePagingSystemException : public IVRAException {
public:
    TemporaryFilePagingSystemException(const char* message, int code) noexcept : IVRAException(message), mCode(code) {}
    virtual int getErrorCode() const noexcept { return mCode; }

private:
    int mCode;
};

// Throws SystemException by value.
[[noreturn]] void throwPagingSystemError(const char* message, std::int32_t code);

} // namespace Ivra
