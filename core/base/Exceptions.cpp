/*
 * Exposes the message's stored bytes as a C string without copying them.
 */
#include "core/base/Exceptions.h"

namespace Ivra {

const char* IVRAException::what() const noexcept
{
    const std::uint32_t e = mMessage.encoding();
    const bool eightBit = e == StringBuffer::kEightBit || e == StringBuffer::kUtf8 || e == StringBuffer::kMultibyte;
    const unsigned char* p = mMessage.data();
    // Callers read up to a terminator, so the last stored byte must be 0.
    if (!eightBit || !p || mMessage.length() <= 0 || p[mMessage.length() - 1] != 0)
        return "";
    return reinterpret_cast<const char*>(p);
}

} // namespace Ivra
