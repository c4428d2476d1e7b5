/*
 * Reads JPEG fixtures through the read descriptor, compares their rows with a reference decode,
 * saves them through the write descriptor and reads the result back. The descriptors are given
 * only a path, so the codecs must be registered with the session before one is built. The first
 * read has to match exactly, while the saved copy, having been compressed again, is held to a mean
 * difference.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/tables/BuiltInCodecTables.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"
#include "tests/codecs/common/jpeg/JfifTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"

using namespace jfiftest;

namespace {

// The pixels of every row (rows may be padded past them).
std::vector<unsigned char> providerRows(Ivra::FileReadDescriptor& d)
{
    std::unique_ptr<Ivra::RowProviderInterface> rows(d.createRowProvider());
    Ivra::DataBuffer buffer(rows->getRowBytes());
    // An 8-bit model takes one byte a pixel and any other is taken as four, so ten pixels give 10
    // or 40 bytes. Copying only these leaves out the row padding, whose content is not compared.
    const std::size_t pixelBytes = std::size_t(d.dimensions().width) * (d.dataModel()->bitsPerPixel() == 8 ? 1 : 4);
    std::vector<unsigned char> all;
    while (rows->getRowsRemaining() > 0) {
        rows->getNextRow(buffer);
        all.insert(all.end(), buffer.data(), buffer.data() + pixelBytes);
    }
    return all;
}

class JfifEndToEndTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Clears a session left by an earlier test, so that the codecs below are registered with a
        // fresh one.
        Ivra::destroySession();
        mSession = Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        // A table slot may be null and is then skipped.
        for (int i = 0; i < FormatCodecTable::count(); ++i)
            if (auto* c = FormatCodecTable::codecAt(i))
                mSession->registerFormatCodec(c);
    }
    void TearDown() override { Ivra::destroySession(); }

    Ivra::IVRASession* mSession = nullptr;
    IvraTest::TempFolder mFolder;
};

TEST_P(JfifEndToEndTest, FoundByLookupReadThroughTheDescriptorAndSavedAgain)
{
    const std::string path = fixture(GetParam());
    const OracleImage reference = oracle(readBytes(path));
    Ivra::FileReadDescriptor in(Ivra::FileSpecifier::fromPath(path));
    // No codec was named, so this shows that the lookup itself picked the JPEG one.
    ASSERT_NE(dynamic_cast<JfifFormatCodec*>(in.formatCodec()), nullptr);
    const std::vector<unsigned char> expected = expectedRows(reference);
    ASSERT_EQ(providerRows(in), expected);

    // The inner scope destroys the write descriptor before the file is opened again for reading.
    const std::string saved = mFolder.file("saved.jpg");
    {
        Ivra::FileWriteDescriptor out(in.formatCodec());
        ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
        out.createImageFrame(*in.dataModel(), in.dimensions());
        // Asks for a second row provider, since the first was read to its end by the comparison
        // above.
        out.writeImage(in.createRowProvider());
    }
    Ivra::FileReadDescriptor again(Ivra::FileSpecifier::fromPath(saved));
    const std::vector<unsigned char> back = providerRows(again);
    ASSERT_EQ(back.size(), expected.size());
    double total = 0;
    for (std::size_t i = 0; i < back.size(); ++i)
        total += std::abs(int(back[i]) - int(expected[i]));
    // One more generation at the default quality; a swapped or shifted channel would be far off.
    EXPECT_LT(total / double(back.size()), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Files, JfifEndToEndTest,
                         testing::Values("baseline.jpg", "progressive.jpg", "gray.jpg", "cmyk.jpg"),
                         [](const auto& info) {
                             // Test names may not contain a dot, so baseline.jpg becomes baseline.
                             const std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
