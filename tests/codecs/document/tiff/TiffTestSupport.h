#pragma once
// TIFF files made at test time by independent tools, and libtiff's own RGBA decode of them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/support/CodecFiles.h"

namespace tifftest {

// A folder of its own for the files one test suite makes; removed with the object.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tiff-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Runs a shell command in the folder; true when it exited with 0.
inline bool run(const ScratchFolder& folder, const std::string& command)
{
    const std::string line = "cd '" + folder.path.string() + "' && (" + command + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// libtiff's RGBA decode of a directory in stored row order (the raster asked in the file's own
// orientation, so nothing is flipped): R, G, B, A bytes.
inline std::vector<unsigned char> libtiffRgba(const std::string& path, int directory, std::uint32_t& width,
                                              std::uint32_t& height)
{
    std::vector<unsigned char> out;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return out;
    if (TIFFSetDirectory(tif, tdir_t(directory))) {
        std::uint16_t orientation = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        std::vector<std::uint32_t> raster(std::size_t(width) * height);
        if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), orientation, 1)) {
            for (std::uint32_t v : raster) {
                out.push_back(std::uint8_t(TIFFGetR(v)));
                out.push_back(std::uint8_t(TIFFGetG(v)));
                out.push_back(std::uint8_t(TIFFGetB(v)));
                out.push_back(std::uint8_t(TIFFGetA(v)));
            }
        }
    }
    TIFFClose(tif);
    return out;
}

// Our frame's rows as R, G, B, A bytes (bitonal 1 = white, gray replicated, palette looked up).
inline std::vector<unsigned char> frameRgba(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    std::vector<unsigned char> out;
    if (!it)
        return out;
    const std::vector<unsigned char> rows = codectest::readAllRows(*it);
    std::int32_t h = 0, w = 0;
    frame.dimensions(h, w);
    unsigned char palette[256 * 3] = {};
    frame.copyPalette(frame.paletteSize(), palette);
    const std::size_t rowBytes = std::size_t(it->rowBytes());
    for (std::int32_t y = 0; y < h; ++y) {
        const unsigned char* row = rows.data() + std::size_t(y) * rowBytes;
        for (std::int32_t x = 0; x < w; ++x) {
            unsigned char px[4] = {0, 0, 0, 255};
            switch (frame.modelKind()) {
            case 4: {
                const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
                px[0] = px[1] = px[2] = white ? 255 : 0;
                break;
            }
            case 3: px[0] = px[1] = px[2] = row[x]; break;
            case 2:
                for (int c = 0; c < 3; ++c)
                    px[c] = palette[3 * row[x] + c];
                break;
            case 1:
                for (int c = 0; c < 4; ++c)
                    px[c] = row[4 * x + c];
                break;
            default: return {};
            }
            out.insert(out.end(), px, px + 4);
        }
    }
    return out;
}

inline std::unique_ptr<Ivra::ReadImageFileInterface> openTiff(TiffFormatCodec& codec, const std::string& path)
{
    return std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
}

} // namespace tifftest
