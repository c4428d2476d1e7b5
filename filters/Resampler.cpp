/*
 * Turns one axis of a resize into weighted source taps. For each destination index a window is
 * laid around its centre in source coordinates, and the chosen kernel's evaluate weighs the source
 * positions inside it. buildContributions does this for a whole axis and computeContributions for
 * a single index, both through fillList. The tap-count functions bound the entries an index can
 * need, so callers can size the pool before any list is filled.
 */
#include "filters/Resampler.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Ivra {

namespace {

// Contributions of destination index i into out[0 .. capacity - 1]; returns the count.
std::int32_t fillList(const Resampler& kernel, std::int32_t sourceSize, std::int32_t i, double scale, double halfWidth,
                      double inverseScale, Contribution* out, std::int32_t capacity)
{
    if (sourceSize < 1 || capacity < 1) {
        return 0;
    }
    // Pixel centres: destination i covers source [i / scale, (i + 1) / scale).
    const double centre = (static_cast<double>(i) + 0.5) / scale - 0.5;
    // Truncation goes towards zero, so a positive left edge may admit one position outside the
    // kernel, which then weighs zero and is dropped. Halving with the triangle kernel, i = 0 gives
    // centre 0.5 and half width 2, hence positions -1 to 2 with weights 0.125, 0.375, 0.375,
    // 0.125.
    const auto left = static_cast<std::int64_t>(std::trunc(centre - halfWidth));
    const auto right = static_cast<std::int64_t>(std::trunc(centre + halfWidth));
    const bool reducing = scale < 1.0;
    std::int32_t count = 0;
    for (std::int64_t j = left; j <= right && count < capacity; ++j) {
        float weight;
        if (reducing) {
            // Dividing the distance stretches the kernel over more source pixels; dividing the
            // result too keeps the weights' sum near one. The value is narrowed to float before
            // that division, which affects the last bits.
            const double v = kernel.evaluate((centre - static_cast<double>(j)) / inverseScale);
            weight = static_cast<float>(static_cast<double>(static_cast<float>(v)) / inverseScale);
        } else {
            weight = static_cast<float>(kernel.evaluate(centre - static_cast<double>(j)));
        }
        // Skipped zeros use no capacity, so a list may be shorter than its bound, or empty.
        if (weight == 0.0f) {
            continue;
        }
        out[count].weight = weight;
        out[count].pixel = mirrorPosition(j, sourceSize);
        ++count;
    }
    return count;
}

// Upper bound on the taps of one window: a half width of 1.5 gives t = 2 and so 5.
std::int32_t oddBound(double halfWidth)
{
    const double t = std::trunc(halfWidth + 1.0);
    // Keeps 2t + 1 inside i32 for absurd ratios; the passes then fail to allocate.
    constexpr double kMax = (std::numeric_limits<std::int32_t>::max() - 1) / 2;
    // Written as a negated comparison so that a NaN takes this branch too.
    if (!(t < kMax)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return 2 * static_cast<std::int32_t>(t) + 1;
}

double sinc(double u)
{
    if (u == 0.0) {
        return 1.0;
    }
    const double x = std::numbers::pi * u;
    return std::sin(x) / x;
}

} // namespace

// Lists are packed end to end in pool and point into it, so pool must outlive them. Each fill may
// write up to taps entries, so destinationSize * taps entries always suffice.
void Resampler::buildContributions(double& scale, std::int32_t sourceSize, std::int32_t destinationSize,
                                   ContributionList* lists, Contribution* pool)
{
    const double support = getSupport();
    const HalfWidth hw = resamplerHalfWidth(support, sourceSize, scale);
    const std::int32_t taps = tapCountForSupport(support, scale);
    Contribution* next = pool;
    for (std::int32_t i = 0; i < destinationSize; ++i) {
        lists[i].first = next;
        lists[i].count = fillList(*this, sourceSize, i, scale, hw.halfWidth, hw.inverseScale, next, taps);
        next += lists[i].count;
    }
}

double TriangleResampler::evaluate(double x) const
{
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
}

double CubicResampler::evaluate(double x) const
{
    const double a = std::fabs(x);
    return a < 1.0 ? 2.0 * a * a * a - 3.0 * a * a + 1.0 : 0.0;
}

double BellResampler::evaluate(double x) const
{
    const double a = std::fabs(x);
    // Both pieces give 0.5 at a = 0.5, so the curve has no step there.
    if (a < 0.5) {
        return 0.75 - a * a;
    }
    if (a < 1.5) {
        const double d = a - 1.5;
        return 0.5 * d * d;
    }
    return 0.0;
}

double BSplineResampler::evaluate(double x) const
{
    // The peak is 2/3 rather than 1, so this kernel smooths even at scale 1.
    const double a = std::fabs(x);
    if (a < 1.0) {
        return 0.5 * a * a * a - a * a + 2.0 / 3.0;
    }
    if (a < 2.0) {
        const double d = 2.0 - a;
        return d * d * d / 6.0;
    }
    return 0.0;
}

double Lanczos3Resampler::evaluate(double x) const
{
    const double a = std::fabs(x);
    return a < 3.0 ? sinc(a) * sinc(a / 3.0) : 0.0;
}

double MitchellResampler::evaluate(double x) const
{
    const double a = std::fabs(x);
    const double a2 = a * a;
    const double a3 = a2 * a;
    // The pieces meet at 1/18 when a = 1; the outer one dips below zero, so sums can overshoot the
    // source range.
    if (a < 1.0) {
        return (7.0 * a3 - 12.0 * a2 + 16.0 / 3.0) / 6.0;
    }
    if (a < 2.0) {
        return (-7.0 / 3.0 * a3 + 12.0 * a2 - 20.0 * a + 32.0 / 3.0) / 6.0;
    }
    return 0.0;
}

std::unique_ptr<Resampler> createResampler(std::int32_t kernel, double epsilon)
{
    switch (kernel) {
    case 1: return std::make_unique<TriangleResampler>(epsilon);
    case 2: return std::make_unique<CubicResampler>(epsilon);
    case 3: return std::make_unique<BellResampler>(epsilon);
    case 4: return std::make_unique<BSplineResampler>(epsilon);
    case 5: return std::make_unique<Lanczos3Resampler>(epsilon);
    case 6: return std::make_unique<MitchellResampler>(epsilon);
    default: return nullptr;
    }
}

// Has to agree with getSupport of the class createResampler makes for the same number, since pools
// are sized from here and filled from there.
double resamplerSupport(std::int32_t kernel)
{
    switch (kernel) {
    case 1:
    case 2: return 1.0;
    case 3: return 1.5;
    case 4:
    case 6: return 2.0;
    default: return 3.0;
    }
}

std::int32_t tapCountForSupport(double support, double scale)
{
    return oddBound(scale >= 1.0 ? support : support / scale);
}

std::int32_t resamplerTapCount(std::int32_t sourceSize, std::int32_t destinationSize, std::int32_t kernel)
{
    const double r = static_cast<double>(destinationSize) / static_cast<double>(sourceSize);
    return tapCountForSupport(resamplerSupport(kernel), r);
}

HalfWidth resamplerHalfWidth(double support, std::int32_t sourceSize, double scale)
{
    // A source smaller than the support narrows the window: 2 pixels under support 3 give 2, or 4
    // at scale 0.5.
    const double w0 = static_cast<double>(sourceSize) <= support ? static_cast<double>(sourceSize) : support;
    if (scale < 1.0) {
        return {w0 / scale, 1.0 / scale};
    }
    return {w0, 1.0};
}

void computeContributions(const Resampler* kernel, std::int32_t sourceSize, std::int32_t destinationIndex,
                          const double* inverseScale, const double* scale, const double* halfWidth, Contribution* pool,
                          std::int32_t* count)
{
    // halfWidth arrives already scaled, so pool needs room for oddBound of it: 15 entries for 6.
    const double f = *scale < 1.0 ? *inverseScale : 1.0;
    *count = fillList(*kernel, sourceSize, destinationIndex, *scale, *halfWidth, f, pool, oddBound(*halfWidth));
}

} // namespace Ivra
