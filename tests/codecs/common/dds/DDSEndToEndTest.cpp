// DDS files found by the session's lookup over codec table 2, read through the file read
// descriptor, saved through the write descriptor and read again.

#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSTestFiles.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/support/TempFolder.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ddstest;

namespace {

std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/dds/data/" + name;
}

// Drains a new row provider until no rows remain. Four bytes a pixel are assumed, so this suits
// RGBA images alone.
Bytes descriptorRows(Ivra::FileReadDescriptor& d)
{
    std::unique_ptr<Ivra::RowProviderInterface> rows(d.createRowProvider());
    const Ivra::Size size = rows->getSize();
    Ivra::DataBuffer buffer(rows->getRowBytes());
    Bytes out;
    while (rows->getRowsRemaining() > 0) {
        rows->getNextRow(buffer);
        out.insert(out.end(), buffer.data(), buffer.data() + size.width * 4);
    }
    return out;
}

// Here height covers the whole frame with its stacked faces: the 16 x 16 cube map is listed as 16
// x 96.
struct File {
    const char* name;
    int width, height;
};

class DDSEndToEndTest : public testing::TestWithParam<File> {
protected:
    // The session is global, so one left by an earlier test is ended first. The codecs must be
    // registered before a test opens a file, because the read descriptor is given just a path and
    // finds its codec by lookup. Empty table slots are skipped.
    void SetUp() override
    {
        Ivra::destroySession();
        mSession = Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        for (int i = 0; i < InternalFormatCodecTable::count(); ++i)
            if (auto* c = InternalFormatCodecTable::get(i))
                mSession->registerFormatCodec(c);
    }
    void TearDown() override { Ivra::destroySession(); }

    Ivra::IVRASession* mSession = nullptr;
};

TEST_P(DDSEndToEndTest, FoundByLookupReadAndSavedAgain)
{
    const File& f = GetParam();
    // The top level of the ImageMagick reference, all faces.
    const Bytes all = load(dataPath(std::string(f.name) + ".rgba"));
    // The reference holds the lower levels too; the first width * height * 4 bytes are the top
    // one, 16 * 96 * 4 = 6144 for the cube map.
    const Bytes expected(all.begin(), all.begin() + std::ptrdiff_t(f.width) * f.height * 4);

    Ivra::FileReadDescriptor in(Ivra::FileSpecifier::fromPath(dataPath(f.name)));
    // Makes sure that the lookup chose the DDS codec, which comparing pixels alone would not
    // prove.
    ASSERT_NE(dynamic_cast<DDSFormatCodec*>(in.formatCodec()), nullptr);
    EXPECT_EQ(in.dimensions(), Ivra::Size(f.width, f.height));
    EXPECT_EQ(in.dataModel()->modelKind(), Ivra::ModelKind::kRgb);
    EXPECT_EQ(descriptorRows(in), expected);

    IvraTest::TempFolder folder;
    {
        Ivra::FileWriteDescriptor out(in.formatCodec());
        ASSERT_TRUE(out.setOutputFile(folder.spec("saved.dds")));
        out.createImageFrame(*in.dataModel(), in.dimensions());
        EXPECT_NE(out.writeImage(in.createRowProvider()), 0);
    }
    // Opened by path again, so the saved file must also be recognised by the lookup.
    Ivra::FileReadDescriptor again(folder.spec("saved.dds"));
    EXPECT_EQ(descriptorRows(again), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, DDSEndToEndTest,
                         testing::Values(File{"im-none-64x32-mips.dds", 64, 32}, File{"im-dxt1-37x29.dds", 37, 29},
                                         File{"im-dxt5-64x32-mips.dds", 64, 32}, File{"py-dxt1a-37x29.dds", 37, 29},
                                         File{"py-dxt3-64x32-mips.dds", 64, 32},
                                         File{"py-cube-dxt1-16-mips.dds", 16, 96}),
                         [](const auto& info) {
                             // Keeps the letters and digits before the first dot, since GoogleTest
                             // rejects dashes in test names.
                             std::string n;
                             for (const char* p = info.param.name; *p && *p != '.'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

} // namespace
