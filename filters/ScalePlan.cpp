/*
 * Works out the stages of a resize from sizes and model numbers alone, without touching pixels. In
 * planScale, cw and ch track the size reached so far, iw and ih the size wanted before the kernel
 * passes, and px and py the size those passes produce. Point stages come first where staging asks
 * for them, then at most one kernel pass per axis, then a closing point stage if the passes stop
 * short of the target.
 */
#include "filters/ScalePlan.h"

#include "core/models/DataModel.h"
#include "filters/Resampler.h"

#include <cmath>
#include <cstdlib>

namespace Ivra {

PassFamily passFamilyOf(const ScaleModelInfo& model, bool alpha)
{
    switch (model.kind) {
    case 0:
        // Plain 1-bit and 8-bit data has no colour model to convert to gray; it is refused
        // rather than failing inside the first pass.
        if (model.dataType == 2 && model.sampleFormat == 3) {
            return PassFamily::Data16;
        }
        if (model.dataType == 3 && model.sampleFormat == 6) {
            return PassFamily::Float32;
        }
        return PassFamily::None;
    case 1:
    case 2: return PassFamily::Rgba8;
    case 3: return alpha && model.partialAlpha ? PassFamily::Rgba8 : PassFamily::Gray8;
    case 4: return PassFamily::Bitonal;
    case 5: return PassFamily::Rgb5b;
    case 7: return PassFamily::Int16;
    case 8: return PassFamily::Half;
    case 9: return PassFamily::Float;
    default: return PassFamily::None;
    }
}

ScalePlan planScale(std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, std::int32_t kernel,
                    bool staged, bool alpha, const ScaleModelInfo& model, bool hasVoid)
{
    using Kind = ScaleStage::Kind;
    ScalePlan plan;
    if (hasVoid && !(model.kind == ModelKind::kPlain && model.sampleFormat == 6 && model.dataType == 3)) {
        return plan;
    }
    if (sw == tw && sh == th) {
        plan.result = ScalePlan::Result::Input;
        return plan;
    }
    plan.result = ScalePlan::Result::Chain;
    auto pointTo = [&](std::int32_t w, std::int32_t h) { plan.stages.push_back({Kind::Point, w, h}); };
    std::int32_t cw = sw, ch = sh;

    if (staged && kernel != 0) {
        const double dx = std::abs(static_cast<double>(tw) - sw) / sw;
        const double dy = std::abs(static_cast<double>(th) - sh) / sh;
        if (dx < 0.1 && dy < 0.1) {
            pointTo(tw, th);
            return plan;
        }
        // Held in 64 bits so that the products below cannot overflow. A tap count of 9 on a source
        // 20 wide gives 27 > 20, so cw becomes 27 if both target sides are at least 100.
        const std::int64_t tX = resamplerTapCount(sw, tw, kernel);
        const std::int64_t tY = resamplerTapCount(sh, th, kernel);
        if (3 * tX > sw || 3 * tY > sh) {
            if (tw < 100 || th < 100) {
                pointTo(tw, th);
                return plan;
            }
            // Each axis too small for the kernel is point-sampled up to three times its tap
            // count; the other axis keeps its size, so neither axis ends below its kernel.
            cw = 3 * tX > sw ? static_cast<std::int32_t>(3 * tX) : sw;
            ch = 3 * tY > sh ? static_cast<std::int32_t>(3 * tY) : sh;
            pointTo(cw, ch);
        }
    }
    if (kernel == 0) {
        pointTo(tw, th);
        return plan;
    }

    const double rx = static_cast<double>(tw) / cw;
    const double ry = static_cast<double>(th) / ch;
    std::int32_t iw = cw, ih = ch, px = tw, py = th;
    if (staged) {
        // Between 0.38 and 1.5 point sampling finishes the axis. Below 0.1 it first halves the
        // size, below 0.025 it quarters it: 4000 to 80 is a ratio of 0.02, so the kernel pass
        // starts from 1000. Above 15 the pass stops at half the target, the only rule that also
        // applies to bitonal data.
        auto stageAxis = [&](double r, std::int32_t t, std::int32_t& stage, std::int32_t& pass) {
            if (model.kind != ModelKind::kBitonal) {
                if (r > 0.38 && r < 1.5) {
                    stage = t;
                } else if (r < 0.1) {
                    stage /= 2;
                    if (r < 0.025) {
                        stage /= 2;
                    }
                }
            }
            if (r > 15) {
                pass = t / 2;
            }
        };
        stageAxis(rx, tw, iw, px);
        stageAxis(ry, th, ih, py);
    }
    if (iw != cw || ih != ch) {
        pointTo(iw, ih);
        cw = iw;
        ch = ih;
        if (iw == tw && ih == th) {
            return plan;
        }
    }

    // The family is looked up only now, so plans made of point stages alone also work for models
    // without kernel passes. For a refused model the stages queued so far are dropped.
    plan.family = passFamilyOf(model, alpha);
    if (plan.family == PassFamily::None) {
        plan.stages.clear();
        plan.result = ScalePlan::Result::Null;
        return plan;
    }
    // An axis already brought to its pass target by point sampling gets no kernel pass.
    const bool xPass = cw != px;
    const bool yPass = ch != py;
    // When the width grows, the vertical pass runs first on the narrower rows: 100 x 1000 to 400 x
    // 500 is filtered vertically at width 100, not 400.
    const bool yFirst = yPass && cw < px && plan.family != PassFamily::Bitonal;
    if (yFirst) {
        plan.stages.push_back({Kind::YPass, cw, py});
        if (xPass) {
            plan.stages.push_back({Kind::XPass, px, py});
        }
    } else {
        if (xPass) {
            plan.stages.push_back({Kind::XPass, px, ch});
        }
        if (yPass) {
            plan.stages.push_back({Kind::YPass, xPass ? px : cw, py});
        }
    }
    // This also makes up for the rounding in t / 2: a target of 2001 gets a pass to 1000 and is
    // then sampled to 2001.
    if (px != tw || py != th) {
        pointTo(tw, th);
    }
    return plan;
}

} // namespace Ivra
