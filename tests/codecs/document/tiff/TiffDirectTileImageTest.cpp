// A tiled TIFF larger than the memory budget builds a tiled image over its own tiles (the direct
// read paging system); rows read back from the image equal the frame's rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TiffTestSupport.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/rows/RowProviderInterface.h"

namespace {

TEST(TiffDirectTileImageTest, TiledFileBeyondTheBudgetIsReadThroughItsTiles)
{
    tifftest::ScratchFolder folder;
    // 2600 x 2600 RGB (26 MB as 32-bit pixels) in 256-pixel tiles, the tile size of the image.
    ASSERT_TRUE(tifftest::run(folder, "convert -size 2600x2600 -seed 2 plasma: -depth 8 -compress none g.tif && "
                                      "tiffcp -c lzw:2 -t -w 256 -l 256 g.tif big.tif && rm g.tif"));
    const std::string path = folder / "big.tif";
    Ivra::IVRASession* session = Ivra::createSession(Ivra::FileSpecifier::fromPath(folder.path.string()), 0);
    ASSERT_NE(session, nullptr);
    session->setMemoryLimit(4096);
    {
        TiffFormatCodec codec(2);
        Ivra::FileReadDescriptor descriptor(Ivra::FileSpecifier::fromPath(path), &codec);
        Ivra::Image image(descriptor, 5);
        auto* tiled = dynamic_cast<Ivra::TiledImage*>(image.rep());
        ASSERT_NE(tiled, nullptr);
        Ivra::PagingSystemInterface* system = nullptr;
        Ivra::PageSetHandle set = Ivra::kNullPageSetHandle;
        tiled->pagingInfo(system, set);
        EXPECT_EQ(system, session->directReadPagingSystem());

        // Rows across a tile boundary and the cut last tile column, against the frame's rows.
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
        ASSERT_NE(region, nullptr);
        region->setRegionStart(250, 2300);
        region->setRegionEnd(262, 2599);
        const std::vector<unsigned char> all = codectest::readAllRows(*region);
        std::vector<unsigned char> expected;
        for (std::size_t at = 0; at < all.size(); at += std::size_t(region->rowBytes()))
            expected.insert(expected.end(), all.begin() + std::ptrdiff_t(at),
                            all.begin() + std::ptrdiff_t(at + 300 * 4));
        std::unique_ptr<Ivra::RowProviderInterface> rows(image->read(Ivra::Size(300, 13), Ivra::Offset(2300, 250)));
        ASSERT_NE(rows, nullptr);
        Ivra::DataBuffer row(rows->getRowBytes());
        std::vector<unsigned char> got;
        while (rows->getRowsRemaining() > 0) {
            rows->getNextRow(row);
            got.insert(got.end(), row.data(), row.data() + 300 * 4);
        }
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
    session->setMemoryLimit(0);
    Ivra::destroySession();
}

} // namespace
