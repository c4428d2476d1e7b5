#pragma once
// The OpenEXR library's own RGBA reading of a file's level 0: the oracle of the EXR tests.

#include <cstddef>
#include <string>
#include <vector>

#include <ImfRgbaFile.h>

namespace exrtest {

inline std::vector<Imf::Rgba> libraryRgba(const std::string& path)
{
    Imf::RgbaInputFile in(path.c_str(), 0);
    const Imath::Box2i dw = in.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    in.setFrameBuffer(px.data() - (std::ptrdiff_t(dw.min.y) * w + dw.min.x), 1, std::size_t(w));
    in.readPixels(dw.min.y, dw.max.y);
    return px;
}

} // namespace exrtest
