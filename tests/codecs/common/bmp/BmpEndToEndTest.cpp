#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BmpTestSupport.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/tables/BuiltInCodecTables.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"

namespace {

// Rows through the session's lookup and the read descriptor, reoriented by the frame's orientation
// as the host does, so every file comes top row first.
std::vector<unsigned char> descriptorRgb(Ivra::FileReadDescriptor& d)
{
    std::unique_ptr<Ivra::RowProviderInterface> rows(new Ivra::ReorientFilter(d.createRowProvider(), d.orientation()));
    const Ivra::Size size = rows->getSize();
    const auto kind = d.dataModel()->modelKind();
    Ivra::DataBuffer buffer(rows->getRowBytes());
    std::vector<unsigned char> rgb;
    while (rows->getRowsRemaining() > 0) {
        rows->getNextRow(buffer);
        for (int x = 0; x < size.width; ++x) {
            if (kind == Ivra::ModelKind::kRgb)
                rgb.insert(rgb.end(), buffer.data() + 4 * x, buffer.data() + 4 * x + 3);
            else
                rgb.insert(rgb.end(), 3, buffer.data()[x]);
        }
    }
    return rgb;
}

class BmpEndToEndTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        Ivra::destroySession();
        mSession = Ivra::createSession(Ivra::FileSpecifier::fromPath(::testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        for (int i = 0; i < FormatCodecTable::count(); ++i)
            if (auto* c = FormatCodecTable::codecAt(i))
                mSession->registerFormatCodec(c);
    }
    void TearDown() override { Ivra::destroySession(); }

    Ivra::IVRASession* mSession = nullptr;
};

TEST_P(BmpEndToEndTest, FoundByLookupReadTopRowFirstAndSavedAgain)
{
    const std::string name = GetParam();
    const auto expected = bmptest::readFile(bmptest::fixturePath(name + ".rgb"));
    Ivra::FileReadDescriptor in(Ivra::FileSpecifier::fromPath(bmptest::fixturePath(name + ".bmp")));
    ASSERT_NE(dynamic_cast<BmpFormatCodec*>(in.formatCodec()), nullptr);
    EXPECT_EQ(descriptorRgb(in), expected);

    const std::string saved = ::testing::TempDir() + "bmp-e2e-" + name + ".bmp";
    {
        Ivra::FileWriteDescriptor out(in.formatCodec());
        ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
        out.createImageFrame(*in.dataModel(), in.dimensions());
        // Takes the rows over.
        EXPECT_NE(out.writeImage(new Ivra::ReorientFilter(in.createRowProvider(), in.orientation())), 0);
    }
    Ivra::FileReadDescriptor again(Ivra::FileSpecifier::fromPath(saved));
    EXPECT_EQ(descriptorRgb(again), expected);
}

// Rgb and gray files in both row orders, uncompressed and run-length.
INSTANTIATE_TEST_SUITE_P(Files, BmpEndToEndTest,
                         ::testing::Values("pil-24bit", "pil-32bit", "own-24bit-topdown", "pil-8bit-gray",
                                           "own-4bit-gray", "own-4bit-gray-topdown"),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

} // namespace
