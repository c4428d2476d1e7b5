/*
 * Checks the mapping between raster formats and data models in both directions. A table drives
 * each format to a model, compares the model's kind and channel order, and maps it back, where
 * several formats may end in one. The remaining tests cover formats without a model, and models or
 * null that have no matching round trip.
 */
#include <memory>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "core/models/BitonalModel.h"
#include "core/models/DataModel.h"
#include "host/IvraImageHandler.h"

using namespace Pelk::Devices;

struct RoundTrip {
    _EFormat format;
    // Differs from format where the way back merges formats: both BGRA forms and RGBX return as
    // R8G8B8A8, and the two one-channel 8-bit formats return as L8.
    _EFormat back;
    std::uint32_t kind;
    std::uint32_t channelOrder;
};

class FormatMappingTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FormatMappingTest, MapsToModelAndBack)
{
    const RoundTrip& c = GetParam();
    HostTest::ReportCapture reports;
    // The caller owns the returned model, so it is held in a unique_ptr. The reverse mapping below
    // merely borrows it.
    std::unique_ptr<Ivra::DataModel> model(IvraImageHandler::FormatToDataModel(c.format));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->modelKind(), c.kind);
    EXPECT_EQ(model->channelOrder(), c.channelOrder);
    EXPECT_EQ(IvraImageHandler::DataModelToFormat(model.get()), c.back);
    EXPECT_TRUE(reports.reports().empty());
}

// Kind 5 stands for both packed 16-bit formats, yet each returns as itself. For 8-bit BGRA the
// order 2 is kept in the model but is not reflected in the format that comes back.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatMappingTest,
    ::testing::Values(RoundTrip{FormatB8G8R8A8, FormatR8G8B8A8, 1, 2}, RoundTrip{FormatB8G8R8X8, FormatR8G8B8A8, 1, 2},
                      RoundTrip{FormatR8G8B8X8, FormatR8G8B8A8, 1, 1}, RoundTrip{FormatR8G8B8A8, FormatR8G8B8A8, 1, 1},
                      RoundTrip{FormatOneChannel8A, FormatL8, 3, 1}, RoundTrip{FormatOneChannel8B, FormatL8, 3, 1},
                      RoundTrip{FormatB5G5R5A1, FormatB5G5R5A1, 5, 2}, RoundTrip{FormatR5G6B5, FormatR5G6B5, 5, 1},
                      RoundTrip{FormatR16F, FormatR16F, 11, 0}, RoundTrip{FormatR16, FormatR16, 10, 0},
                      RoundTrip{FormatR32F, FormatR32F, 12, 0}, RoundTrip{FormatR10G10B10A2, FormatR10G10B10A2, 6, 1},
                      RoundTrip{FormatR16G16B16A16F, FormatR16G16B16A16F, 8, 1},
                      RoundTrip{FormatR16G16B16A16, FormatR16G16B16A16, 7, 1},
                      RoundTrip{FormatR32G32B32A32F, FormatR32G32B32A32F, 9, 1}));

TEST(FormatToDataModelTest, UnmappedFormatsReportAndAnswerNull)
{
    for (_EFormat format : {FormatDXT1, FormatDXT5, FormatR16G16, FormatR32G32B32F, FormatNone}) {
        // A new capture for each format, so the count of one report belongs to this format and not
        // to an earlier pass. R16G16 and R32G32B32F are refused here even though FormatConversion
        // can produce both.
        HostTest::ReportCapture reports;
        EXPECT_EQ(IvraImageHandler::FormatToDataModel(format), nullptr);
        ASSERT_EQ(reports.reports().size(), 1u);
        EXPECT_EQ(reports.reports()[0].kind, 0);
        EXPECT_EQ(reports.reports()[0].text, u"Raster format not supported");
        EXPECT_TRUE(reports.reports()[0].detailNull);
    }
}

TEST(DataModelToFormatTest, BitonalIsLuminanceAndNullIsNone)
{
    Ivra::BitonalModel bitonal;
    EXPECT_EQ(IvraImageHandler::DataModelToFormat(&bitonal), FormatL8);
    EXPECT_EQ(IvraImageHandler::DataModelToFormat(nullptr), FormatNone);
    // A plain base-class model matches no format and gives FormatNone, the same answer as null.
    Ivra::DataModel plain(0, 3, 3, 32);
    EXPECT_EQ(IvraImageHandler::DataModelToFormat(&plain), FormatNone);
}
