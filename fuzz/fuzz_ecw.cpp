// Fuzz entry of the ECW codec: the input as a .ecw file is identified and opened; an ECW header
// is recognised and refused, anything else is not claimed.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "codecs/elevation/ecw/EcwFormatCodec.h"
#include "core/base/Exceptions.h"
#include "fuzz/FuzzTarget.h"

namespace {

std::int64_t runEcw(const std::uint8_t* data, std::size_t size, const ivrafuzz::FuzzOptions& options)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ivra-fuzz-" + std::to_string(::getpid()) + ".ecw")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::int64_t rows = 0;
    EcwFormatCodec codec;
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
    codec.identify(spec, nullptr);
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        if (file)
            rows = ivrafuzz::readEveryFrame(*file, options);
    } catch (const Ivra::IVRAException&) {
    }
    std::filesystem::remove(path);
    return rows;
}

} // namespace

IVRA_FUZZ_TARGET(ecw, runEcw, .viaStream = false, .deliversRows = false)
