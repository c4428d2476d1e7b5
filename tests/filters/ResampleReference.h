#pragma once

// Independent reference for the resize tests: the photographic test image and a
// straightforward double-precision separable Mitchell (B = C = 1/3) resize.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ResampleReference {

// ---- test image ----

struct Photo {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel
};

inline Photo loadRose()
{
    Photo p;
    std::ifstream in(std::string(IVRA_SOURCE_DIR) + "/tests/filters/data/rose3x.ppm",
                     std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    EXPECT_EQ(magic, "P6");
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    EXPECT_TRUE(in.good());
    return p;
}

// An image of `channels` double samples a pixel.
struct Plane {
    int width = 0, height = 0, channels = 1;
    std::vector<double> v;
    double& at(int x, int y, int c) { return v[(static_cast<size_t>(y) * width + x) * channels + c]; }
    double at(int x, int y, int c) const
    {
        return v[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// ---- independent separable Mitchell (B = C = 1/3), double precision ----

inline double mitchell(double x)
{
    const double B = 1.0 / 3.0, C = 1.0 / 3.0;
    x = std::fabs(x);
    if (x < 1) {
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    }
    if (x < 2) {
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                (8 * B + 24 * C)) / 6;
    }
    return 0;
}

inline int reflect(int j, int n)
{
    if (j < 0) {
        j = -j;
    }
    if (j >= n) {
        j = 2 * n - 1 - j;
    }
    return std::clamp(j, 0, n - 1);
}

// Weights of output index i: centre i x src / dst; a reduction widens the kernel by src / dst
// and lowers it to keep its area.
inline std::vector<std::pair<int, double>> taps(int i, int src, int dst)
{
    const double scale = static_cast<double>(dst) / src;
    const double stretch = scale < 1 ? scale : 1.0;
    const double c = i / scale;
    const double reach = 2.0 / stretch;
    std::vector<std::pair<int, double>> out;
    for (int j = static_cast<int>(std::floor(c - reach)) - 1; j <= static_cast<int>(std::ceil(c + reach)) + 1; ++j) {
        const double w = mitchell((c - j) * stretch) * stretch;
        if (w != 0) {
            out.push_back({reflect(j, src), w});
        }
    }
    return out;
}

// One axis; `post` quantises each result as the pass stores it; `rangeClamp` limits each value
// to its samples' range (the float pass's rule).
inline Plane resampleAxis(const Plane& in, int newSize, bool horizontal,
                   const std::function<double(double, int)>& post, bool rangeClamp = false)
{
    Plane out = in;
    (horizontal ? out.width : out.height) = newSize;
    out.v.assign(static_cast<size_t>(out.width) * out.height * out.channels, 0.0);
    const int src = horizontal ? in.width : in.height;
    for (int i = 0; i < newSize; ++i) {
        const auto t = taps(i, src, newSize);
        const int other = horizontal ? in.height : in.width;
        for (int o = 0; o < other; ++o) {
            for (int c = 0; c < in.channels; ++c) {
                double s = 0, lo = 1e300, hi = -1e300;
                for (auto [j, w] : t) {
                    const double v = horizontal ? in.at(j, o, c) : in.at(o, j, c);
                    s += w * v;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                if (rangeClamp) {
                    s = std::clamp(s, lo, hi);
                }
                (horizontal ? out.at(i, o, c) : out.at(o, i, c)) = post(s, c);
            }
        }
    }
    return out;
}


} // namespace ResampleReference
