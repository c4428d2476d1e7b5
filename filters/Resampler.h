#pragma once

#include <cstdint>
#include <memory>

namespace Ivra {

// One weighted source sample of a destination index.
struct Contribution {
    float weight; // never exactly zero
    std::int32_t pixel; // source index, already folded into 0 .. source size - 1
};

// The contributions of one destination index; `first` points into a pass's pool.
struct ContributionList {
    Contribution* first;
    std::int32_t count;
};

// Reconstruction kernel. Weight tables are built by the (non-virtual in practice)
// base operations from `getSupport` and `evaluate`.
class Resampler {
public:
    explicit Resampler(double epsilon = 0.0) : mEpsilon(epsilon) {}
    virtual ~Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    virtual double getSupport() const = 0;
    // Kernel value at the signed distance x.
    virtual double evaluate(double x) const = 0;
    // Fills one list per destination index. `lists` holds destinationSize entries, `pool`
    // destinationSize x resamplerTapCount entries; lists are packed into the pool in order.
    // scale = destinationSize / sourceSize.
    virtual void buildContributions(double& scale, std::int32_t sourceSize, std::int32_t destinationSize,
                                    ContributionList* lists, Contribution* pool);
    virtual double getEpsilon() const { return mEpsilon; }

private:
    double mEpsilon;
};

class TriangleResampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 1.0; }
    double evaluate(double x) const override;
};

class CubicResampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 1.0; }
    double evaluate(double x) const override;
};

class BellResampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 1.5; }
    double evaluate(double x) const override;
};

class BSplineResampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 2.0; }
    double evaluate(double x) const override;
};

class Lanczos3Resampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 3.0; }
    double evaluate(double x) const override;
};

// Mitchell-Netravali cubic with B = C = 1/3.
class MitchellResampler final : public Resampler {
public:
    using Resampler::Resampler;
    double getSupport() const override { return 2.0; }
    double evaluate(double x) const override;
};

// Kernel numbers: 1 Triangle, 2 Cubic, 3 Bell, 4 BSpline, 5 Lanczos3, 6 Mitchell.
// Any other number gives null.
std::unique_ptr<Resampler> createResampler(std::int32_t kernel, double epsilon = 0.0);

// Support radius by kernel number; 3.0 for numbers outside 1 .. 6.
double resamplerSupport(std::int32_t kernel);

// Upper bound of the contributions of one destination index.
std::int32_t resamplerTapCount(std::int32_t sourceSize, std::int32_t destinationSize, std::int32_t kernel);

// Tap count from a support radius and the ratio destination / source.
std::int32_t tapCountForSupport(double support, double scale);

// Half width of a pass (in source pixels) and the inverse scale (1 / scale, or 1 when enlarging).
struct HalfWidth {
    double halfWidth;
    double inverseScale;
};
HalfWidth resamplerHalfWidth(double support, std::int32_t sourceSize, double scale);

// The list of one destination index, written to the start of `pool`; its length goes to `count`.
// `pool` must hold 2 x trunc(halfWidth + 1) + 1 entries. `inverseScale` is read only when
// scale < 1.
void computeContributions(const Resampler* kernel, std::int32_t sourceSize, std::int32_t destinationIndex,
                          const double* inverseScale, const double* scale, const double* halfWidth, Contribution* pool,
                          std::int32_t* count);

// Position j folded into 0 .. n - 1: -j below, 2n - 1 - j above, then clamped so that
// sources narrower than the kernel's reach stay inside the row.
inline std::int32_t mirrorPosition(std::int64_t j, std::int32_t n)
{
    if (j < 0) {
        j = -j;
    }
    if (j >= n) {
        j = 2 * static_cast<std::int64_t>(n) - 1 - j;
    }
    if (j < 0) {
        j = 0;
    }
    if (j >= n) {
        j = n - 1;
    }
    return static_cast<std::int32_t>(j);
}

} // namespace Ivra
