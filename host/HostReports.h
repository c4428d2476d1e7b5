#pragma once

#include <exception>
#include <string>

#include "codecs/framework/contracts/CodecWarnings.h"

#include "platform/pelk/devices/PelkDevices.h"
#include "platform/pelk/objects/PelkText.h"

namespace Pelk::Devices {

// Reports of the host layer: a fixed text and no detail.
inline void warn(const char16_t* text) { Sys::Warning(text, nullptr); }

// A fixed text whose detail is the library's own message (none when it has no text).
inline void warn(const char16_t* text, const std::exception& cause)
{
    const char* message = cause.what();
    if (message == nullptr || *message == '\0') {
        Sys::Warning(text, nullptr);
        return;
    }
    const std::u16string detail = Text::toUtf16(message);
    Sys::Warning(text, detail.c_str());
}

inline void fail(const char16_t* text) { Sys::Error(text, nullptr); }

// For its lifetime, gathers the library's warnings (Ivra::CodecWarningScope) and reports each
// as "library warning" when it ends, after the reports the work made itself.
class LibraryWarningReport {
public:
    LibraryWarningReport() = default;
    LibraryWarningReport(const LibraryWarningReport&) = delete;
    LibraryWarningReport& operator=(const LibraryWarningReport&) = delete;
    ~LibraryWarningReport()
    {
        try {
            for (const std::string& text : mScope.warnings()) {
                const std::u16string detail = Text::toUtf16(text);
                Sys::Warning(u"library warning", detail.c_str());
            }
        } catch (...) {
            // No exception leaves the host layer.
        }
    }

private:
    Ivra::CodecWarningScope mScope;
};

} // namespace Pelk::Devices
