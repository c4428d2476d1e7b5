#pragma once

// Vertical kernel passes: output row n is a weighted sum of the input rows around n x input
// height / target height. The pass keeps the most recent input rows in a ring, reads each input
// row once, in order, and steps a horizontal pass over rows no output row needs.

#include "core/rows/ImageFilter.h"
#include "filters/ResampleEngines.h"

#include <cstdint>
#include <memory>

namespace Ivra {

class DataBuffer;
class DataModel;

class KernelYPass : public ImageFilter {
public:
    ~KernelYPass() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
    // False as well when the pass could not be built (no kernel, or a 5-bit pass over an input
    // without a 5-bit model).
    bool isValid() override;

    std::int32_t ringSize() const { return mPass ? mPass->ringSize() : 0; }

protected:
    class Feed;

    KernelYPass();
    // Connects `input` under `required` (null: its own model), initialises to (input width,
    // targetHeight), builds the ring and reads the first rows. Throws ImageFilterException
    // "No valid inputs" (1) when the input was refused.
    RowProviderInterface* connect(RowProviderInterface* input, std::int32_t targetHeight, const DataModel* required);
    void build(resample::Pixels pixels, std::int32_t kernel, const resample::PixelParams& params);

    std::int32_t mTargetHeight = 0;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mInputHeight = 0;
    std::int32_t mInputWidth = 0;
    std::unique_ptr<Feed> mFeed;
    std::unique_ptr<resample::VerticalKernelPass> mPass;
    bool mValid = false;
};

class GrayYResampler final : public KernelYPass {
public:
    GrayYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel);
};

class Data16YResampler final : public KernelYPass {
public:
    Data16YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel);
};

class Float32YResampler final : public KernelYPass {
public:
    Float32YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel,
                      const float* voidValue);
};

class RgbYResampler final : public KernelYPass {
public:
    RgbYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel, bool alpha = false);
};

// Over an input without a 5-bit model nothing is computed and the pass reports itself invalid
// (the input is still owned and deleted with the pass).
class Rgb5bYResampler final : public KernelYPass {
public:
    Rgb5bYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel, bool alpha = false);
};

class RgbFloatYResampler final : public KernelYPass {
public:
    RgbFloatYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel);
};

// Sums are clamped to the largest half magnitude, as in the horizontal pass, so values above
// 1.0 survive.
class RgbHalfYResampler final : public KernelYPass {
public:
    RgbHalfYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel);
};

class RgbInt16YResampler final : public KernelYPass {
public:
    RgbInt16YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel);
};

} // namespace Ivra
