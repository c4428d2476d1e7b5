#pragma once

// How a resize is carried out: the point-sampling stages and kernel passes of a scale chain,
// decided from the sizes, the kernel and the input's data model. The scale factory builds
// the filters of a plan; the plan itself is plain data so that the decisions can be tested.

#include <cstdint>
#include <vector>

namespace Ivra {

// The pass classes a data model gets.
enum class PassFamily {
    None, // no kernel passes for this model
    Gray8, // GrayXResampler, GrayYResampler
    Rgba8, // RgbXResampler, RgbYResampler
    Bitonal, // BitonalXResampler, GrayYResampler
    Data16, // Data16XResampler, Data16YResampler
    Float32, // Float32XResampler, Float32YResampler
    Rgb5b, // Rgb5bXResampler, Rgb5bYResampler
    Int16, // RgbInt16XResampler, RgbInt16YResampler
    Half, // RgbHalfXResampler, RgbHalfYResampler
    Float, // RgbFloatXResampler, RgbFloatYResampler
};

struct ScaleModelInfo {
    std::int32_t kind = 0; // model kind
    std::int32_t dataType = 1; // data type
    std::int32_t sampleFormat = 3; // sample format
    bool partialAlpha = false; // 8-bit gray: some alpha-table entry is not 255
};

PassFamily passFamilyOf(const ScaleModelInfo& model, bool alpha);

struct ScaleStage {
    enum class Kind { Point, XPass, YPass };
    Kind kind;
    std::int32_t width; // output size of the stage
    std::int32_t height;
};

struct ScalePlan {
    enum class Result {
        Input, // no resize needed: the input itself
        Chain, // the stages, in order, over the input
        Null, // not possible for this model
    };
    Result result = Result::Null;
    PassFamily family = PassFamily::None;
    std::vector<ScaleStage> stages;
};

// sw x sh to tw x th (all at least 1). hasVoid: the caller gave a no-data value.
ScalePlan planScale(std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, std::int32_t kernel,
                    bool staged, bool alpha, const ScaleModelInfo& model, bool hasVoid);

} // namespace Ivra
