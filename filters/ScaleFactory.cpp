/*
 * Turns a resize request into a chain of row providers. The input's model is reduced to a few
 * plain numbers, planScale decides from them and the sizes which stages to run, and a loop then
 * builds each stage around the one before it. The last stage is returned, so the caller reads the
 * resized rows from the end of the chain.
 */
#include "filters/ScaleFactory.h"

#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/Scale.h"
#include "filters/ScalePlan.h"
#include "filters/XResampler.h"
#include "filters/YResampler.h"

#include <new>

namespace Ivra {

namespace {

// Only the Rgba8 pass uses the options, only Rgba8 and Rgb5b the alpha flag, and only Float32 the
// void value. The nothrow form turns a failed allocation into null, which the caller tests for;
// exceptions thrown by a constructor still pass through.
RowProviderInterface* makeX(PassFamily family, RowProviderInterface* in, std::int32_t width, std::int32_t kernel,
                            bool alpha, const float* voidValue, const RgbPassOptions& options)
{
    switch (family) {
    case PassFamily::Gray8: return new (std::nothrow) GrayXResampler(in, width, kernel);
    case PassFamily::Rgba8: return new (std::nothrow) RgbXResampler(in, width, kernel, alpha, options);
    case PassFamily::Bitonal: return new (std::nothrow) BitonalXResampler(in, width, kernel);
    case PassFamily::Data16: return new (std::nothrow) Data16XResampler(in, width, kernel);
    case PassFamily::Float32: return new (std::nothrow) Float32XResampler(in, width, kernel, voidValue);
    case PassFamily::Rgb5b: return new (std::nothrow) Rgb5bXResampler(in, width, kernel, alpha);
    case PassFamily::Int16: return new (std::nothrow) RgbInt16XResampler(in, width, kernel);
    case PassFamily::Half: return new (std::nothrow) RgbHalfXResampler(in, width, kernel);
    case PassFamily::Float: return new (std::nothrow) RgbFloatXResampler(in, width, kernel);
    case PassFamily::None: break;
    }
    return nullptr;
}

RowProviderInterface* makeY(PassFamily family, RowProviderInterface* in, std::int32_t height, std::int32_t kernel,
                            bool alpha, const float* voidValue)
{
    switch (family) {
    case PassFamily::Gray8:
    // Bitonal data shares the gray vertical pass; planScale puts any horizontal bitonal pass ahead
    // of it.
    case PassFamily::Bitonal: return new (std::nothrow) GrayYResampler(in, height, kernel);
    case PassFamily::Rgba8: return new (std::nothrow) RgbYResampler(in, height, kernel, alpha);
    case PassFamily::Data16: return new (std::nothrow) Data16YResampler(in, height, kernel);
    case PassFamily::Float32: return new (std::nothrow) Float32YResampler(in, height, kernel, voidValue);
    case PassFamily::Rgb5b: return new (std::nothrow) Rgb5bYResampler(in, height, kernel, alpha);
    case PassFamily::Int16: return new (std::nothrow) RgbInt16YResampler(in, height, kernel);
    case PassFamily::Half: return new (std::nothrow) RgbHalfYResampler(in, height, kernel);
    case PassFamily::Float: return new (std::nothrow) RgbFloatYResampler(in, height, kernel);
    case PassFamily::None: break;
    }
    return nullptr;
}

} // namespace

RowProviderInterface* createScaleFilter(RowProviderInterface* input, const Size& target, std::int32_t kernel,
                                        bool staged, bool alpha, bool keepModel, const float* voidValue)
{
    return createScaleFilter(input, target, kernel, staged, alpha, keepModel, voidValue, RgbPassOptions{});
}

RowProviderInterface* createScaleFilter(RowProviderInterface* input, const Size& target, std::int32_t kernel,
                                        bool staged, bool alpha, bool, const float* voidValue,
                                        const RgbPassOptions& firstPass)
{
    if (input == nullptr) {
        return nullptr;
    }
    const DataModel* model = input->getDataModel();
    ScaleModelInfo info;
    info.kind = static_cast<std::int32_t>(model->modelKind());
    info.dataType = static_cast<std::int32_t>(model->dataType());
    info.sampleFormat = static_cast<std::int32_t>(model->sampleFormat());
    // passFamilyOf reads partialAlpha for kind 3 alone, so the flag changes nothing for other
    // kinds.
    if (const auto* gray = dynamic_cast<const RgbGrayModel*>(model)) {
        info.partialAlpha = gray->hasAlpha();
    }
    const Size source = input->getSize();
    const ScalePlan plan = planScale(source.width, source.height, target.width, target.height, kernel, staged, alpha,
                                     info, voidValue != nullptr);
    // The input comes back unwrapped and still belongs to the caller, so the result can be the
    // very pointer that was passed in.
    if (plan.result == ScalePlan::Result::Input) {
        return input;
    }
    // No stage has been built at this point, so the input has not been taken over.
    if (plan.result == ScalePlan::Result::Null) {
        return nullptr;
    }
    // Without a caller's void value every float sample is data: a default of 0 would drop every
    // sea-level sample of an elevation grid.
    const float* floatVoid = voidValue;
    // Gray with partial alpha through the RGB passes is built without the alpha flag.
    const bool passAlpha = info.kind == static_cast<std::int32_t>(ModelKind::kGray) ? false : alpha;
    RowProviderInterface* current = input;
    // With a nonzero kernel and no staging, a 1000 x 800 gray image reduced to 500 x 400 gets an
    // XPass of width 500 and then a YPass of height 400: the returned vertical filter reads the
    // horizontal one, which reads the input.
    for (const ScaleStage& stage : plan.stages) {
        RowProviderInterface* next = nullptr;
        switch (stage.kind) {
        case ScaleStage::Kind::Point: next = new (std::nothrow) Scale(current, Size(stage.width, stage.height)); break;
        case ScaleStage::Kind::XPass:
            // current equals input only until the first stage is built, so a horizontal pass
            // behind a point or vertical stage gets default options.
            next = makeX(plan.family, current, stage.width, kernel, passAlpha, floatVoid,
                         current == input ? firstPass : RgbPassOptions{});
            break;
        case ScaleStage::Kind::YPass:
            next = makeY(plan.family, current, stage.height, kernel, passAlpha, floatVoid);
            break;
        }
        if (next == nullptr) {
            // Allocation failed before the stage took `current` over.
            if (current != input) {
                delete current;
            }
            return nullptr;
        }
        current = next;
    }
    return current;
}

} // namespace Ivra
