/*
 * Checks how image scaling is planned and which pass family a pixel model gets, without touching
 * any pixels. Each table row gives planScale a source size, a target size, a kernel and a model;
 * describe then flattens the returned plan into text, so that one string comparison covers the
 * kind, size and order of its stages. A plan that is a chain must also end at exactly the target
 * size. A separate test calls passFamilyOf directly, and its results explain why some rows of the
 * table end in "null". The tests share only the constant models.
 */
#include "filters/ScalePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ivra::ScaleModelInfo;
using Ivra::ScalePlan;
using Ivra::ScaleStage;

// "P 21x21, Y 21x200, X 200x200" style description of a plan.
std::string describe(const ScalePlan& plan)
{
    // Input and Null are turned into words before the stages are looked at; any other result is
    // printed as its list of stages. A point stage of 21x1000 followed by an X pass to 100x1000
    // reads "P 21x1000, X 100x1000".
    if (plan.result == ScalePlan::Result::Input) {
        return "input";
    }
    if (plan.result == ScalePlan::Result::Null) {
        return "null";
    }
    std::string s;
    for (const auto& st : plan.stages) {
        if (!s.empty()) {
            s += ", ";
        }
        // Whatever is neither Point nor XPass prints as Y, so a further stage kind would need its
        // own letter here to be told apart.
        s += st.kind == ScaleStage::Kind::Point ? "P " : st.kind == ScaleStage::Kind::XPass ? "X " : "Y ";
        s += std::to_string(st.width) + "x" + std::to_string(st.height);
    }
    return s;
}

const ScaleModelInfo kRgb{1, 3, 3, false};
const ScaleModelInfo kGray{3, 1, 3, false};
const ScaleModelInfo kBitonal{4, 0, 3, false};
// Kind 10 has no pass family, so a plan with this model succeeds only where point sampling alone
// reaches the target: 1000x1000 to 500x500 works, to 500x300 is null.
const ScaleModelInfo kGray16i{10, 2, 3, false};
const ScaleModelInfo kPlainFloat{0, 3, 6, false};

// The rows below fill this by position, so reordering the members would silently swap sizes that
// share the type int.
struct PlanCase {
    const char* name;
    int sw, sh, tw, th, kernel;
    ScaleModelInfo model;
    bool hasVoid;
    std::string expected;
};

class ScalePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ScalePlanTest, BuildsTheExpectedStages)
{
    const PlanCase c = GetParam();
    const auto plan = Ivra::planScale(c.sw, c.sh, c.tw, c.th, c.kernel, true, false, c.model, c.hasVoid);
    EXPECT_EQ(describe(plan), c.expected) << c.name;
    // Only a chain is checked for its last stage, because back() on an empty stage list is
    // undefined.
    if (plan.result == ScalePlan::Result::Chain) {
        EXPECT_EQ(plan.stages.back().width, c.tw);
        EXPECT_EQ(plan.stages.back().height, c.th);
    }
}

// Ratios are target over source, taken per axis. 100/1000 = 0.1 goes straight to the kernel
// passes, 100/4000 = 0.025 is first halved to 2000, and 100/8000 = 0.0125 is quartered to the same
// 2000. Reductions run X before Y, enlargements Y before X. With kernel 6, an axis of 1, 10 or 20
// that needs a pass is first point sampled up to 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalePlanTest,
    ::testing::Values(
        PlanCase{"same size", 300, 200, 300, 200, 6, kRgb, false, "input"},
        PlanCase{"same size kernel 0", 300, 200, 300, 200, 0, kRgb, false, "input"},
        PlanCase{"half is point sampled", 1000, 800, 500, 400, 6, kRgb, false, "P 500x400"},
        PlanCase{"strong reduction halves first", 4000, 3000, 250, 200, 6, kRgb, false,
                 "P 2000x1500, X 250x1500, Y 250x200"},
        PlanCase{"small source enlarged", 20, 20, 400, 400, 6, kRgb, false, "P 21x21, Y 21x200, X 200x200, P 400x400"},
        PlanCase{"small source small target", 20, 20, 64, 64, 6, kRgb, false, "P 64x64"},
        PlanCase{"small change", 1000, 800, 980, 790, 6, kRgb, false, "P 980x790"},
        PlanCase{"kernel 0", 1000, 800, 123, 4567, 0, kRgb, false, "P 123x4567"},
        PlanCase{"ratio 0.38 is not point sampled", 1000, 1000, 380, 380, 6, kRgb, false, "X 380x1000, Y 380x380"},
        PlanCase{"ratio 1.5 is not point sampled", 1000, 1000, 1500, 1500, 6, kRgb, false, "Y 1000x1500, X 1500x1500"},
        PlanCase{"ratio 0.1 is not halved", 1000, 1000, 100, 100, 6, kRgb, false, "X 100x1000, Y 100x100"},
        PlanCase{"ratio 0.025 is halved once", 4000, 4000, 100, 100, 6, kRgb, false,
                 "P 2000x2000, X 100x2000, Y 100x100"},
        PlanCase{"below 0.025 is quartered", 8000, 8000, 100, 100, 6, kRgb, false,
                 "P 2000x2000, X 100x2000, Y 100x100"},
        PlanCase{"ratio 15 keeps the pass target", 100, 100, 1500, 1500, 6, kRgb, false, "Y 100x1500, X 1500x1500"},
        PlanCase{"bitonal half gets kernel passes", 1000, 1000, 500, 500, 6, kBitonal, false, "X 500x1000, Y 500x500"},
        PlanCase{"gray half is point sampled", 1000, 1000, 500, 500, 6, kGray, false, "P 500x500"},
        PlanCase{"16-bit gray needing passes", 1000, 1000, 500, 300, 6, kGray16i, false, "null"},
        PlanCase{"16-bit gray point sampled", 1000, 1000, 500, 500, 6, kGray16i, false, "P 500x500"},
        PlanCase{"void value with float data", 1000, 1000, 250, 250, 6, kPlainFloat, true, "X 250x1000, Y 250x250"},
        PlanCase{"void value with another model", 1000, 1000, 250, 250, 6, kRgb, true, "null"},
        PlanCase{"only the point-sampled axis changes", 1000, 1000, 500, 100, 6, kRgb, false, "P 500x1000, Y 500x100"},
        // Axes too small for the kernel are staged on their own.
        PlanCase{"tall thin source", 1, 1000, 100, 1000, 6, kRgb, false, "P 21x1000, X 100x1000"},
        PlanCase{"short wide source", 200, 10, 200, 150, 6, kRgb, false, "P 200x21, Y 200x150"}));

TEST(ScalePlanTest, PassFamiliesFollowTheModel)
{
    using Ivra::PassFamily;
    EXPECT_EQ(Ivra::passFamilyOf({0, 1, 3, false}, false), PassFamily::None);
    EXPECT_EQ(Ivra::passFamilyOf({0, 2, 3, false}, false), PassFamily::Data16);
    EXPECT_EQ(Ivra::passFamilyOf({0, 2, 4, false}, false), PassFamily::None);
    EXPECT_EQ(Ivra::passFamilyOf({0, 3, 6, false}, false), PassFamily::Float32);
    EXPECT_EQ(Ivra::passFamilyOf({2, 1, 3, false}, false), PassFamily::Rgba8);
    // The last argument matters for kind 3 only together with the model's own flag: both true give
    // Rgba8, either one alone stays Gray8.
    EXPECT_EQ(Ivra::passFamilyOf({3, 1, 3, true}, false), PassFamily::Gray8);
    EXPECT_EQ(Ivra::passFamilyOf({3, 1, 3, true}, true), PassFamily::Rgba8);
    EXPECT_EQ(Ivra::passFamilyOf({3, 1, 3, false}, true), PassFamily::Gray8);
    EXPECT_EQ(Ivra::passFamilyOf({5, 2, 7, false}, false), PassFamily::Rgb5b);
    EXPECT_EQ(Ivra::passFamilyOf({6, 3, 3, false}, false), PassFamily::None);
    EXPECT_EQ(Ivra::passFamilyOf({7, 4, 3, false}, false), PassFamily::Int16);
    EXPECT_EQ(Ivra::passFamilyOf({8, 4, 5, false}, false), PassFamily::Half);
    EXPECT_EQ(Ivra::passFamilyOf({9, 5, 3, false}, false), PassFamily::Float);
    // These kinds get no family even with the values 2 and 3, which give Data16 for kind 0.
    for (int kind : {10, 11, 12}) {
        EXPECT_EQ(Ivra::passFamilyOf({kind, 2, 3, false}, false), PassFamily::None);
    }
}

} // namespace
