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
    std::ifstream in(std::string(IVRA_SOURCE_DIR) + "/tests/filters/data/rose3x.ppm", std::ios::binary);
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
    double at(int x, int y, int c) const { return v[(static_cast<size_t>(y) * width + x) * channels + c]; }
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
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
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

// Weights of output index i: centre (i + 0.5) x src / dst - 0.5 (pixel centres); a reduction widens the kernel by src /
// dst and lowers it to keep its area.
inline std::vector<std::pair<int, double>> taps(int i, int src, int dst)
{
    const double scale = static_cast<double>(dst) / src;
    const double stretch = scale < 1 ? scale : 1.0;
    const double c = (i + 0.5) / scale - 0.5;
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
inline Plane resampleAxis(const Plane& in, int newSize, bool horizontal, const std::function<double(double, int)>& post,
                          bool rangeClamp = false)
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

// The reference run twice, each quantiser nudged to break rounding ties one way: a pass may break
// a tie (a sum within `width` x max(1, |sum|) of a half level) either way.
struct TieSpan {
    Plane low, high;
    // How far `have` lies outside the two tie breaks at (x, y, c); 0 between them.
    double distance(double have, int x, int y, int c) const
    {
        const double a = std::min(low.at(x, y, c), high.at(x, y, c));
        const double b = std::max(low.at(x, y, c), high.at(x, y, c));
        return have < a ? a - have : have > b ? have - b : 0.0;
    }
};

using Quantiser = std::function<double(double, int)>;

inline TieSpan tieSpan(const std::function<Plane(const Quantiser&)>& run, const Quantiser& quantise,
                       double width = 1e-6)
{
    auto nudged = [&quantise](double d) {
        return Quantiser([&quantise, d](double s, int c) { return quantise(s + d * std::max(1.0, std::fabs(s)), c); });
    };
    return {run(nudged(-width)), run(nudged(width))};
}

// Both axes, x first.
inline TieSpan tieSpan(const Plane& src, int width, int height, const Quantiser& quantise, bool rangeClamp,
                       double tie = 1e-6)
{
    return tieSpan(
        [&](const Quantiser& q) {
            return resampleAxis(resampleAxis(src, width, true, q, rangeClamp), height, false, q, rangeClamp);
        },
        quantise, tie);
}

} // namespace ResampleReference
