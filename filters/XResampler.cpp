/*
 * Resizes rows horizontally, giving one output row for one input row. A constructor chooses the
 * data model it asks of the input, connects the input, and then builds the weight table, which
 * needs the widths recorded while connecting. From then on getNextRow and skipRow advance the same
 * input and the same count, so a vertical pass may mix the two in row order. An unusable kernel
 * does not throw: the pass stays invalid, and getNextRow still consumes input rows but leaves the
 * output row untouched.
 */
#include "filters/XResampler.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/rows/PackedRgbRows.h"
#include "core/rows/RowProviderInterface.h"

#include <algorithm>
#include <typeinfo>

namespace Ivra {

using resample::PixelParams;
using resample::Pixels;

void XResampler::skipRow(DataBuffer& buffer)
{
    // Until setInput has run there is no input to advance, and the call does nothing.
    if (mSkipInput == nullptr) {
        return;
    }
    // The flag comes from the same cast in setInput, so the cast below cannot give null.
    if (mInputIsComposer) {
        dynamic_cast<RowComposer*>(mSkipInput)->skipRow();
    } else {
        mSkipInput->getNextRow(buffer);
    }
}

bool XResampler::setInput(RowProviderInterface* input)
{
    mSkipInput = input;
    mInputIsComposer = dynamic_cast<RowComposer*>(input) != nullptr;
    return mInputIsComposer;
}

KernelXPass::~KernelXPass() = default;

// The provider returned can differ from `input`, because a converter may have been put between.
// Size and row bytes are therefore asked of getInput(0) and not of the argument.
RowProviderInterface* KernelXPass::connect(RowProviderInterface* input, std::int32_t targetWidth,
                                           const DataModel* required, const DataModel* outputModel)
{
    mTargetWidth = targetWidth;
    adoptInput(input, required);
    RowProviderInterface* in = getInput(0); // "No valid inputs" when refused
    const Size size = in->getSize();
    mInputWidth = size.width;
    mInputHeight = size.height;
    if (outputModel != nullptr) {
        init(Size(targetWidth, size.height), *outputModel);
    } else {
        init(Size(targetWidth, size.height));
    }
    mInputRow.allocate(in->getRowBytes());
    return in;
}

// Call after the input is connected: both widths must already be set. skipRow is pointed at the
// connected input, the one getNextRow reads, so skipped and read rows come from a single sequence.
void KernelXPass::buildWeights(Pixels pixels, std::int32_t kernel, const PixelParams& params)
{
    mPass = std::make_unique<resample::HorizontalKernelPass>(pixels, kernel, mInputWidth, mTargetWidth, params);
    setInput(getInput(0));
    mValid = mPass->valid();
}

// The input row is taken even when the pass is invalid, which keeps the input in step with
// mRowsDelivered. Unlike skipRow, nothing here stops at the last row, so the caller has to watch
// getRowsRemaining().
void KernelXPass::getNextRow(DataBuffer& row)
{
    if (mPacked != nullptr) {
        mPacked->getNextPackedRow(mInputRow);
        if (mValid) {
            mPass->runPacked(mInputRow.data(), row.data());
        }
    } else {
        getInput(0)->getNextRow(mInputRow);
        if (mValid) {
            mPass->run(mInputRow.data(), row.data());
        }
    }
    ++mRowsDelivered;
}

// Skipped rows count as delivered: with 100 input rows, 30 read and 10 skipped leave 60.
std::int32_t KernelXPass::getRowsRemaining() { return mInputHeight - mRowsDelivered; }

bool KernelXPass::isValid() { return mValid && ImageFilter::isValid(); }

void KernelXPass::skipRow(DataBuffer&)
{
    if (mRowsDelivered >= mInputHeight) {
        return;
    }
    // The caller's buffer is sized for this pass's output, which may be narrower than an
    // input row, so a skipped row is read into the pass's own buffer.
    if (mPacked != nullptr) {
        // Packed rows have no skip call here, so the row is fetched in its packed form and
        // dropped.
        mPacked->getNextPackedRow(mInputRow);
    } else {
        XResampler::skipRow(mInputRow);
    }
    ++mRowsDelivered;
}

namespace {

// Throws the refused-connection error when the connected model is not of the wanted kind.
void requireKind(RowProviderInterface* in, std::uint32_t kind)
{
    if (in->getDataModel()->modelKind() != kind) {
        throw ImageFilterException("No valid inputs", 1);
    }
}

} // namespace

// Repeats the steps of connect() by hand, because the output model depends on the input once it is
// connected.
BitonalXResampler::BitonalXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    const BitonalModel bitonal;
    RgbGrayModel gray;
    // The output model is built before init; it needs the connected input's alpha of black.
    adoptInput(input, &bitonal);
    RowProviderInterface* in = getInput(0);
    // Null when the connected model is not a gray one; every level then stays opaque.
    const auto* source = dynamic_cast<const RgbGrayModel*>(in->getDataModel());
    for (int level = 0; level < 256; ++level) {
        gray.setAlphaOf(static_cast<std::uint8_t>(level), 255);
    }
    // Just an alpha of exactly 0 on black carries over. The gray levels that arise from mixing
    // black and white stay at 255, so a transparent black does not make them transparent.
    if (source != nullptr && source->alphaOf(0) == 0) {
        gray.setAlphaOf(0, 0);
    }
    const Size size = in->getSize();
    mTargetWidth = targetWidth;
    mInputWidth = size.width;
    mInputHeight = size.height;
    init(Size(targetWidth, size.height), gray);
    mInputRow.allocate(in->getRowBytes());
    buildWeights(Pixels::Bitonal, kernel, {});
}

// The type is changed after the base call, so the base class still handles the value as bitonal,
// while the caller gets a type that fits this pass's gray rows.
void BitonalXResampler::forwardToInputFilter(PixelValue& value)
{
    ImageFilter::forwardToInputFilter(value);
    if (value.pixelType == PixelType::kBitonal) {
        value.pixelType = PixelType::kGray8;
    }
}

GrayXResampler::GrayXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    const RgbGrayModel gray;
    connect(input, targetWidth, &gray, nullptr);
    buildWeights(Pixels::Gray8, kernel, {});
}

Data16XResampler::Data16XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    connect(input, targetWidth, nullptr, nullptr);
    PixelParams p;
    const std::uint32_t bits = getDataModel()->bitsPerPixel();
    p.lowest = 0;
    // With 12 bits the limit is (1 << 12) - 1 = 4095. A depth of 0 would give a limit of 0 and
    // flatten every sample, so it takes the full range, as do 16 bits and more.
    p.highest = bits >= 16 || bits == 0 ? 65535 : static_cast<std::int32_t>((1u << bits) - 1);
    buildWeights(Pixels::Data16, kernel, p);
}

Float32XResampler::Float32XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel,
                                     const float* voidValue)
{
    connect(input, targetWidth, nullptr, nullptr);
    PixelParams p;
    p.hasVoid = voidValue != nullptr;
    // The value is copied, so the pointer need not outlive the constructor. hasVoid decides
    // whether it counts, which lets 0.0 be a real no-data value.
    p.voidValue = voidValue != nullptr ? static_cast<double>(*voidValue) : 0.0;
    buildWeights(Pixels::Float32, kernel, p);
}

namespace {

// The packed rows of `input` and their stored order, when the pass may read them: a provider
// that offers them over the plain 8-bit RGB model (which the pass connects without a converter).
PackedRgbRowProvider* packedRowsOf(RowProviderInterface* input, PackedRgbOrder& order)
{
    // A null input passes through the cast as null and is turned down below.
    auto* packed = dynamic_cast<PackedRgbRowProvider*>(input);
    const DataModel* model = input != nullptr ? input->getDataModel() : nullptr;
    // The typeid test wants RgbModel itself, so a model derived from it is refused. The stored
    // order is asked for last, once the other conditions hold.
    if (packed == nullptr || model == nullptr || typeid(*model) != typeid(RgbModel) || !packed->packedRgbOrder(order)) {
        return nullptr;
    }
    return packed;
}

} // namespace

RgbXResampler::RgbXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel, bool,
                             const RgbPassOptions& options)
{
    const RgbModel rgb;
    PackedRgbOrder stored = PackedRgbOrder::kRedFirst;
    PackedRgbRowProvider* packed = options.packedInput ? packedRowsOf(input, stored) : nullptr;
    std::unique_ptr<RgbModel> reordered;
    std::uint32_t order = 1;
    if (packed != nullptr) {
        // The output model must be settled before connect(), which initialises the pass with it,
        // so the order is read from the input as given.
        const DataModel* model = input->getDataModel();
        order = model->channelOrder();
        const std::uint32_t wanted = options.outputOrder;
        // With 0, or with the order the input already has, `reordered` stays null and the output
        // keeps the connected input's model.
        if ((wanted == 1 || wanted == 2) && wanted != order) {
            order = wanted;
            reordered =
                std::make_unique<RgbModel>(model->bitsPerPixel() == 24 ? 0 : 1, static_cast<std::int32_t>(order));
        }
    }
    RowProviderInterface* in = connect(input, targetWidth, &rgb, reordered.get());
    buildWeights(Pixels::Rgba8, kernel, {});
    // The packed interface belongs to `input`. If connect() placed another provider in front, the
    // rows have to come from that one, unpacked.
    if (packed == nullptr || in != input) {
        return;
    }
    // Stored red first and output red first, or both blue first: the bytes keep their places.
    const bool swap = (stored == PackedRgbOrder::kRedFirst) != (order == 1);
    // Stored blue first with output order 1 compares false with true, so swap is true; stored red
    // first with order 1 gives false. mPacked is set only once the engine accepts packed rows, as
    // getNextRow chooses its path by it.
    if (mPass->readPacked(swap)) {
        mPacked = packed;
        // Replaces the buffer sized in connect(). A width of 1000 needs at least 3000 bytes plus
        // the slack, and the widening to 64 bits keeps the product from overflowing.
        const std::int64_t bytes = std::max<std::int64_t>(
            in->getRowBytes(), 3 * static_cast<std::int64_t>(mInputWidth) + resample::kPackedSlack);
        mInputRow.allocate(bytes);
    }
}

Rgb5bXResampler::Rgb5bXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel, bool)
{
    const RgbModel5b fallback(1, 1, 1);
    // An input that already has a 5-bit model is connected as it is, keeping its layout and
    // channel order; any other is asked for the fallback.
    const bool own =
        input != nullptr && input->getDataModel() != nullptr && input->getDataModel()->modelKind() == ModelKind::kRgb5b;
    RowProviderInterface* in = connect(input, targetWidth, own ? nullptr : &fallback, nullptr);
    const DataModel* m = in->getDataModel();
    if (m->modelKind() != ModelKind::kRgb5b) {
        return; // no weights: the pass reports itself invalid
    }
    PixelParams p;
    // Both values are read from the connected model, since it may be the input's own or the
    // fallback.
    p.layout = static_cast<std::int32_t>(m->layoutCode());
    p.channelOrder = static_cast<std::int32_t>(m->channelOrder());
    buildWeights(Pixels::Rgb5b, kernel, p);
}

RgbFloatXResampler::RgbFloatXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    const RgbModel32f model(128);
    RowProviderInterface* in = connect(input, targetWidth, &model, nullptr);
    // A wrong model throws out of the constructor here, where the 5-bit pass would merely be
    // invalid.
    requireKind(in, ModelKind::kRgb32f);
    buildWeights(Pixels::RgbaFloat, kernel, {});
}

RgbHalfXResampler::RgbHalfXResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    const RgbModel16f model(64);
    // An input already in half floats keeps its own model instead of being asked for the one built
    // above.
    const bool own = input != nullptr && input->getDataModel() != nullptr &&
                     input->getDataModel()->modelKind() == ModelKind::kRgb16f;
    RowProviderInterface* in = connect(input, targetWidth, own ? nullptr : &model, nullptr);
    requireKind(in, ModelKind::kRgb16f);
    buildWeights(Pixels::RgbaHalf, kernel, {});
}

RgbInt16XResampler::RgbInt16XResampler(RowProviderInterface* input, std::int32_t targetWidth, std::int32_t kernel)
{
    const RgbModel16i model(64);
    RowProviderInterface* in = connect(input, targetWidth, &model, nullptr);
    requireKind(in, ModelKind::kRgb16i);
    buildWeights(Pixels::RgbaInt16, kernel, {});
}

} // namespace Ivra
