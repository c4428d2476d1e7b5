#pragma once

#include "platform/pelk/devices/PelkDevices.h"

namespace Pelk::Devices {

// Reports of the host layer: a fixed text and no detail.
inline void warn(const char16_t* text)
{
    Sys::Warning(text, nullptr);
}

inline void fail(const char16_t* text)
{
    Sys::Error(text, nullptr);
}

} // namespace Pelk::Devices
