#pragma once
// Private to the JPEG decoding sources (this codec's, and codecs with JPEG-coded blocks): libjpeg
// types, the jump-based error exit and the guarded library calls. Only .cpp files include it.

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/common/jpeg/JfifFormatCodec.h"

// A library error exit jumps back to the guarded call that is running; warnings go to
// Ivra::reportCodecWarning, never to standard error.
struct JfifErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jfifInitErrorManager(JfifErrorManager& error) noexcept;

// Runs f (library calls only: no C++ object with a destructor may live in its frame) and answers
// false when the library took its error exit. The library state is then only fit for destroying.
template <class F> bool jfifGuarded(JfifErrorManager& error, F&& f) noexcept
{
    if (setjmp(error.jump))
        return false;
    f();
    return true;
}

// A decompressor with its own error manager and scan-limiting progress monitor.
struct JfifDecoder {
    jpeg_decompress_struct cinfo;
    JfifErrorManager error;
    jpeg_progress_mgr progress;
    bool created = false;
};

// Throws FormatCodecException "Corrupt image file" (8).
[[noreturn]] void jfifThrowCorrupt();
