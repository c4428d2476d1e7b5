#pragma once

// Horizontal kernel passes: output row n is input row n resampled to the target width with the
// weight table built at construction. Each pass is an image filter with one input, which it
// owns, and an XResampler, through which a vertical pass steps over input rows it does not need.

#include "core/base/DataBuffer.h"
#include "core/rows/ImageFilter.h"
#include "filters/ResampleEngines.h"

#include <cstdint>
#include <memory>

namespace Ivra {

class DataModel;
class PackedRgbRowProvider;
class PixelValue;

class XResampler {
public:
    XResampler() = default;
    virtual ~XResampler() = default;
    XResampler(const XResampler&) = delete;
    XResampler& operator=(const XResampler&) = delete;

    // Passes over the next input row: a row composer skips it without assembling it; any other
    // input reads it into the pass's own row buffer (`buffer` is not written).
    virtual void skipRow(DataBuffer& buffer);
    // Records the input that skipRow advances (not owned); true when it is a row composer.
    virtual bool setInput(RowProviderInterface* input);

protected:
    bool mInputIsComposer = false;
    RowProviderInterface* mSkipInput = nullptr; // borrowed: the pass's connected input
};

// Shared body of the nine classes: connection, weights and the row loop.
class KernelXPass : public ImageFilter, public XResampler {
public:
    ~KernelXPass() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override;
    // False as well when the pass has no weights (kernel outside 1 .. 6, or a 5-bit pass over
    // an input without a 5-bit model), so that no consumer pulls rows from it.
    bool isValid() override;
    void skipRow(DataBuffer& buffer) override;

    // The weight lists, one per output column (empty when the pass has no weights).
    const resample::HorizontalKernelPass* weights() const { return mPass.get(); }

protected:
    KernelXPass() = default;
    // Connects `input` under `required` (null: its own model), initialises to (targetWidth,
    // input height) with `outputModel` (null: the connected input's model) and sizes the row.
    // Throws ImageFilterException "No valid inputs" (1) when the input was refused.
    RowProviderInterface* connect(RowProviderInterface* input, std::int32_t targetWidth, const DataModel* required,
                                  const DataModel* outputModel);
    void buildWeights(resample::Pixels pixels, std::int32_t kernel, const resample::PixelParams& params);

    DataBuffer mInputRow;
    PackedRgbRowProvider* mPacked = nullptr; // borrowed: the input, when its packed rows are read
    std::int32_t mInputHeight = 0;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mTargetWidth = 0;
    std::int32_t mInputWidth = 0;
    std::unique_ptr<resample::HorizontalKernelPass> mPass;
    bool mValid = false;
};

// 1-bit rows in, 8-bit gray rows out (a set bit counts 255).
class BitonalXResampler final : public KernelXPass {
public:
    BitonalXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
    // A bitonal value becomes an 8-bit gray value (its byte is kept).
    void forwardToInputFilter(PixelValue& value) override;
};

class GrayXResampler final : public KernelXPass {
public:
    GrayXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
};

// Plain unsigned 16-bit samples, clamped to 0 .. 2^bits - 1.
class Data16XResampler final : public KernelXPass {
public:
    Data16XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
};

// Plain 32-bit float samples; `voidValue` (may be null) marks samples without data.
class Float32XResampler final : public KernelXPass {
public:
    Float32XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel,
                      const float* voidValue);
};

// How an RGBA pass may read a load chain's rows.
struct RgbPassOptions {
    // Read three-byte rows from an input that offers them (PackedRgbRowProvider over a plain
    // 8-bit RGB model), widening them in the pass: the output rows are the same bytes.
    bool packedInput = false;
    // With packed input, the channel order of the output (1 red first, 2 blue first; 0 the
    // input's): the pass lays the bytes out in that order and its model says so.
    std::uint32_t outputOrder = 0;
};

// 8-bit RGBA, every byte on its own. `alpha` does not change what the pass computes.
class RgbXResampler final : public KernelXPass {
public:
    RgbXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel, bool alpha = false,
                  const RgbPassOptions& options = {});
    // Whether the pass reads the input's three-byte rows.
    bool readsPacked() const { return mPacked != nullptr; }
};

class Rgb5bXResampler final : public KernelXPass {
public:
    Rgb5bXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel, bool alpha = false);
};

class RgbFloatXResampler final : public KernelXPass {
public:
    RgbFloatXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
};

class RgbHalfXResampler final : public KernelXPass {
public:
    RgbHalfXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
};

class RgbInt16XResampler final : public KernelXPass {
public:
    RgbInt16XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel);
};

// A DataBuffer laid over a row the caller owns.
class RowView final : public DataBuffer {
public:
    RowView() = default;
    void set(unsigned char* data, std::int64_t size) { setUnowned(size, data); }
    ~RowView() override { detach(); }
};

} // namespace Ivra
