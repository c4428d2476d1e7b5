/*
 * Resizes images vertically: the kernel engine pulls input rows through a Feed and combines them
 * into output rows. A constructor connects the input, then build() makes the feed and the engine
 * and primes it, so input rows are already consumed before the first getNextRow. After that the
 * input belongs to the pass alone, since a row read elsewhere would shift the rows that follow.
 * mRowsDelivered counts output rows and is also the row number given to the engine.
 */
#include "filters/YResampler.h"

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/XResampler.h"

namespace Ivra {

using resample::PixelParams;
using resample::Pixels;

// Rows of the connected input, and skips through a horizontal pass when it is one.
class KernelYPass::Feed final : public resample::RowFeed {
public:
    // The cast goes sideways, from the row provider to the XResampler base of the same object, and
    // gives null when the input is not a horizontal pass.
    Feed(RowProviderInterface* input, std::int64_t rowBytes)
        : mInput(input), mSkip(dynamic_cast<XResampler*>(input)), mRowBytes(rowBytes)
    {
    }
    // The view is laid over the engine's memory, so the input writes straight into it; `data` must
    // have room for mRowBytes.
    void readRow(std::uint8_t* data) override
    {
        mView.set(data, mRowBytes);
        mInput->getNextRow(mView);
    }
    // `scratch` needs room for a whole row as well, because an input without a skip call is read
    // in full and its row dropped. Either way exactly one input row is used up, which keeps the
    // later rows in place.
    void skipRow(std::uint8_t* scratch) override
    {
        mView.set(scratch, mRowBytes);
        if (mSkip != nullptr) {
            mSkip->skipRow(mView);
        } else {
            mInput->getNextRow(mView);
        }
    }

private:
    RowProviderInterface* mInput; // borrowed: the pass's connected input
    XResampler* mSkip;
    std::int64_t mRowBytes;
    RowView mView;
};

// Constructor and destructor are defined here because the unique_ptr to Feed needs the complete
// class, which the header only declares.
KernelYPass::KernelYPass() = default;
KernelYPass::~KernelYPass() = default;

// The width passes through unchanged and only the height is new. Sizes come from getInput(0),
// which may be a converter in front of `input`.
RowProviderInterface* KernelYPass::connect(RowProviderInterface* input, std::int32_t targetHeight,
                                           const DataModel* required)
{
    mTargetHeight = targetHeight;
    adoptInput(input, required);
    RowProviderInterface* in = getInput(0);
    const Size size = in->getSize();
    mInputWidth = size.width;
    mInputHeight = size.height;
    init(Size(size.width, targetHeight));
    return in;
}

// Needs connect() first, for the sizes. With an unusable kernel it returns before any input row is
// read; mPass stays set, so ringSize() still asks the engine while isValid() is false.
void KernelYPass::build(Pixels pixels, std::int32_t kernel, const PixelParams& params)
{
    RowProviderInterface* in = getInput(0);
    const std::int64_t rowBytes = in->getRowBytes();
    mFeed = std::make_unique<Feed>(in, rowBytes);
    mPass = std::make_unique<resample::VerticalKernelPass>(pixels, kernel, mInputHeight, mTargetHeight, mInputWidth,
                                                           static_cast<std::size_t>(rowBytes), params);
    if (!mPass->valid()) {
        return;
    }
    // Must come before the first next() call, and it reads from the input at once, inside the
    // constructor.
    mPass->prime(*mFeed);
    mValid = true;
}

void KernelYPass::getNextRow(DataBuffer& row)
{
    // An invalid pass, or a call past the last row, leaves `row` as it was. The count still rises,
    // so an eleventh call on a target of 10 rows makes getRowsRemaining() answer -1.
    if (mValid && mRowsDelivered < mTargetHeight) {
        mPass->next(*mFeed, mRowsDelivered, row.data());
    }
    ++mRowsDelivered;
}

// Counts output rows, whatever the input height: 1000 rows reduced to 250 start at 250.
std::int32_t KernelYPass::getRowsRemaining() { return mTargetHeight - mRowsDelivered; }

bool KernelYPass::isValid() { return mValid && ImageFilter::isValid(); }

namespace {

void requireKind(RowProviderInterface* in, std::uint32_t kind)
{
    if (in->getDataModel()->modelKind() != kind) {
        throw ImageFilterException("No valid inputs", 1);
    }
}

} // namespace

GrayYResampler::GrayYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel)
{
    const RgbGrayModel gray;
    connect(input, targetHeight, &gray);
    build(Pixels::Gray8, kernel, {});
}

Data16YResampler::Data16YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel)
{
    connect(input, targetHeight, nullptr);
    PixelParams p;
    const std::uint32_t bits = getDataModel()->bitsPerPixel();
    // With 10 bits the limit is 1023; 0 bits, or 16 and more, give 65535, so the shift stays below
    // 16.
    p.highest = bits >= 16 || bits == 0 ? 65535 : static_cast<std::int32_t>((1u << bits) - 1);
    build(Pixels::Data16, kernel, p);
}

Float32YResampler::Float32YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel,
                                     const float* voidValue)
{
    connect(input, targetHeight, nullptr);
    PixelParams p;
    // A flag of its own tells "no value given" from a no-data value of 0.0.
    p.hasVoid = voidValue != nullptr;
    p.voidValue = voidValue != nullptr ? static_cast<double>(*voidValue) : 0.0;
    build(Pixels::Float32, kernel, p);
}

RgbYResampler::RgbYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel, bool)
{
    const RgbModel rgb;
    connect(input, targetHeight, &rgb);
    build(Pixels::Rgba8, kernel, {});
}

Rgb5bYResampler::Rgb5bYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel, bool)
{
    const bool is5b =
        input != nullptr && input->getDataModel() != nullptr && input->getDataModel()->modelKind() == ModelKind::kRgb5b;
    // There is no fallback model here, unlike in the horizontal 5-bit pass. Since connect() is not
    // reached, the target height stays 0 and getRowsRemaining() answers 0.
    if (!is5b) {
        // Taken over so that it is deleted with the pass; the pass stays uninitialised.
        adoptInput(input);
        return;
    }
    RowProviderInterface* in = connect(input, targetHeight, nullptr);
    PixelParams p;
    p.layout = static_cast<std::int32_t>(in->getDataModel()->layoutCode());
    p.channelOrder = static_cast<std::int32_t>(in->getDataModel()->channelOrder());
    build(Pixels::Rgb5b, kernel, p);
}

RgbFloatYResampler::RgbFloatYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel)
{
    const RgbModel32f model(128);
    // The kind is checked before build(), so a wrong model throws before priming reads any rows.
    requireKind(connect(input, targetHeight, &model), ModelKind::kRgb32f);
    build(Pixels::RgbaFloat, kernel, {});
}

RgbHalfYResampler::RgbHalfYResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel)
{
    const RgbModel16f model(64);
    const bool own = input != nullptr && input->getDataModel() != nullptr &&
                     input->getDataModel()->modelKind() == ModelKind::kRgb16f;
    // A half-float input keeps its own model; any other is asked for the one built above.
    requireKind(connect(input, targetHeight, own ? nullptr : &model), ModelKind::kRgb16f);
    build(Pixels::RgbaHalf, kernel, {});
}

RgbInt16YResampler::RgbInt16YResampler(RowProviderInterface* input, std::int32_t targetHeight, std::int32_t kernel)
{
    const RgbModel16i model(64);
    requireKind(connect(input, targetHeight, &model), ModelKind::kRgb16i);
    build(Pixels::RgbaInt16, kernel, {});
}

} // namespace Ivra
