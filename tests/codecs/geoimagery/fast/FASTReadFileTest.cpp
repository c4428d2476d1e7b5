/*
 * Checks reading: which files of a product open it, the frames and rows it then gives, and what
 * happens when band files are missing, short, deleted or cut. Pixels are compared with the
 * generator's formula and with GDAL's reading of the same files. A file gives frames, a frame
 * gives row iterators, and rows are read by begin and readRow, with nextRow before each further
 * row. Tests that damage files work on a copy, so the shared products stay whole. The last test
 * goes through the session and the framework's reader instead of calling the codec directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "codecs/geoimagery/fast/FASTReadFile.h"
#include "core/base/Exceptions.h"
#include "core/rows/RowProviderInterface.h"
#include "tests/codecs/geoimagery/fast/FastTestProducts.h"
#include "tests/codecs/support/GdalOracle.h"

namespace {

using fasttest::Products;
namespace fs = std::filesystem;

using FramePtr = std::unique_ptr<Ivra::ReadImageFileFrameInterface>;
using IteratorPtr = std::unique_ptr<Ivra::RowIteratorInterface>;

// The whole band at list place k of a width x height product, as make_fast.py wrote it.
std::vector<unsigned char> generated(int k, int height, int width)
{
    // Row by row, one byte per pixel, in the order in which the rows helper collects them, so the
    // two vectors can be compared whole.
    std::vector<unsigned char> out;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            out.push_back(fasttest::pixel(k, r, c));
    return out;
}

std::string pathOf(const Ivra::FileSpecifier& file) { return file.path().toUtf8(); }

// A product, the file name the caller opens, the header it must lead to and the number of frames
// expected. The opened name may be a band, a text file or the header itself.
struct NamedFile {
    const char* product;
    const char* file;
    const char* header;
    int frames;
};

class FASTOpenTest : public ::testing::TestWithParam<NamedFile> {};

TEST_P(FASTOpenTest, AnyFileOfTheProductOpensItWithEveryUsableBand)
{
    const NamedFile& c = GetParam();
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec(c.product, c.file));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->formatCodec(), &codec);
    // The file keeps the name it was opened with, even where that is a band; the header is entry 0
    // of its file list. Each frame adds one band file, so nine with 9 frames lists 10 files.
    EXPECT_EQ(pathOf(file->fileSpecifier()), Products::get().path(c.product, c.file));
    EXPECT_EQ(file->frameCount(), c.frames);
    EXPECT_EQ(file->fileCount(), c.frames + 1);
    EXPECT_EQ(pathOf(file->fileSpecifierAt(0)), Products::get().path(c.product, c.header));
}

INSTANTIATE_TEST_SUITE_P(Names, FASTOpenTest,
                         ::testing::Values(NamedFile{"utm", "L71abc_HRF.FST", "L71abc_HRF.FST", 3},
                                           NamedFile{"utm", "L71abc_B20.FST", "L71abc_HRF.FST", 3},
                                           NamedFile{"utm", "L71abc_B10.tif", "L71abc_HRF.FST", 3},
                                           NamedFile{"pan", "scene_MTL.txt", "scene_HPN.FST", 1},
                                           NamedFile{"thermal", "scene_B62.FST", "scene_HTM.FST", 2},
                                           NamedFile{"swap", "L71xyz_B20.FST", "L72xyz_HRF.FST", 1},
                                           NamedFile{"lowerext", "scene_B10.FST", "scene_HRF.fst", 1},
                                           NamedFile{"nine", "scene_HRF.FST", "scene_HRF.FST", 9}));

TEST(FASTReadFileTest, UnreadableProductsDoNotOpen)
{
    FASTFormatCodec codec;
    // Opening must give null for these, not throw. With utm the name alone decides: b10 is in the
    // wrong case, and an MTL name leads to a pan header, as it does in the pan product above,
    // while utm has its header under HRF.
    for (const auto& [product, file] : std::vector<std::pair<std::string, std::string>>{{"short2", "scene_HRF.FST"},
                                                                                        {"nofiles", "scene_HRF.FST"},
                                                                                        {"escape", "scene_HRF.FST"},
                                                                                        {"landsat5", "scene_HRF.FST"},
                                                                                        {"big", "scene_HRF.FST"},
                                                                                        {"utm", "L71abc_b10.FST"},
                                                                                        {"utm", "L71abc_MTL.txt"},
                                                                                        {"utm", "absent_B10.FST"}})
        EXPECT_EQ(fasttest::open(codec, Products::get().spec(product, file)), nullptr) << product << "/" << file;
    EXPECT_EQ(fasttest::open(codec, Ivra::FileSpecifier()), nullptr);
}

TEST(FASTReadFileTest, ConstructionNamesTheFailure)
{
    FASTFormatCodec codec;
    try {
        // Constructing the file directly throws, where fasttest::open gives null for the same
        // product. FAIL returns from the test if nothing is thrown, and an exception of an
        // unrelated class would pass the catch and fail the test too.
        FASTReadFile file(&codec, Products::get().spec("short2", "scene_HRF.FST"));
        FAIL() << "a product with a short band file opened";
    } catch (const Ivra::IVRAException& e) {
        EXPECT_STREQ(e.what(), "This frame can't be opened.");
    }
}

TEST(FASTReadFileTest, FramesAreEightBitGrayBandsWithTheGeneratedPixels)
{
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec("utm", "L71abc_HRF.FST"));
    ASSERT_NE(file, nullptr);
    for (int k = 0; k < file->frameCount(); ++k) {
        FramePtr frame(file->openFrame(k));
        ASSERT_NE(frame, nullptr);
        std::int32_t height = 0, width = 0;
        frame->dimensions(height, width);
        EXPECT_EQ(height, 23);
        EXPECT_EQ(width, 37);
        EXPECT_EQ(frame->modelKind(), 3);
        EXPECT_EQ(frame->dataType(), 1);
        EXPECT_EQ(frame->bitsPerPixel(), 8);
        EXPECT_EQ(frame->colorSpaceCode(), 3);
        EXPECT_EQ(frame->layoutCode(), 0);
        EXPECT_EQ(frame->orientation(), 0);
        EXPECT_EQ(frame->paletteSize(), 0);
        EXPECT_TRUE(frame->supports(0));
        EXPECT_TRUE(frame->supports(2));
        EXPECT_FALSE(frame->supports(1));
        EXPECT_FALSE(frame->supports(3));
        IteratorPtr it(frame->createRowIterator());
        ASSERT_NE(it, nullptr);
        // One byte per pixel and no padding: 37 columns give 37 bytes.
        EXPECT_EQ(it->rowBytes(), 37);
        EXPECT_EQ(fasttest::rows(*it), generated(k, 23, 37)) << "band " << k;
        // A second pass reads the same.
        EXPECT_EQ(fasttest::rows(*it), generated(k, 23, 37)) << "band " << k;
    }
    // Frames count from 0, so 3 is the first index past the three bands; both it and -1 must give
    // null rather than throw.
    EXPECT_EQ(FramePtr(file->openFrame(3)), nullptr);
    EXPECT_EQ(FramePtr(file->openFrame(-1)), nullptr);
}

TEST(FASTReadFileTest, RegionRowsStartAtTheirRowAndColumn)
{
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec("utm", "L71abc_HRF.FST"));
    ASSERT_NE(file, nullptr);
    FramePtr frame(file->openFrame(1));
    IteratorPtr it(frame->createRowIterator());
    // A second view of the same iterator, which the owning pointer still frees.
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_NE(region, nullptr);
    region->setRegionStart(3, 10);
    region->setRegionEnd(6, 20);
    // Both ends are inclusive and the row comes first: rows 3 to 6 are 6 - 3 + 1 = 4, columns 10
    // to 20 are 11.
    EXPECT_EQ(region->height(), 4);
    EXPECT_EQ(region->width(), 11);
    std::vector<unsigned char> crop;
    for (int r = 3; r <= 6; ++r)
        for (int c = 10; c <= 20; ++c)
            crop.push_back(fasttest::pixel(1, r, c));
    EXPECT_EQ(fasttest::rows(*region), crop);

    // Ends past the raster are clamped to its last row and column.
    region->setRegionStart(20, 30);
    // Until this call the old end (6, 20) lies before the new start, so setting a start past the
    // end must be accepted for the moment. With the end clamped, 3 rows of 7 columns remain.
    region->setRegionEnd(1000, 1000);
    std::int32_t row = 0, column = 0;
    region->regionEnd(row, column);
    EXPECT_EQ(row, 22);
    EXPECT_EQ(column, 36);
    crop.clear();
    for (int r = 20; r <= 22; ++r)
        for (int c = 30; c <= 36; ++c)
            crop.push_back(fasttest::pixel(1, r, c));
    EXPECT_EQ(fasttest::rows(*region), crop);
}

TEST(FASTReadFileTest, IteratorsOfOneFrameReadTheirOwnRowsInTurn)
{
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec("utm", "L71abc_HRF.FST"));
    FramePtr frame(file->openFrame(2));
    IteratorPtr a(frame->createRowIterator());
    IteratorPtr b(frame->createRowIterator());
    // Only the start is moved, so this iterator runs from row 10, column 5 on. It is moved before
    // the buffers below are sized from rowBytes.
    dynamic_cast<Ivra::SubRegionRowIteratorInterface&>(*b).setRegionStart(10, 5);
    Ivra::DataBuffer rowA(a->rowBytes()), rowB(b->rowBytes());
    a->begin();
    b->begin();
    for (int y = 0; y < 5; ++y) {
        // After begin the iterator already stands on its first row, so nextRow is called only from
        // the second row on.
        if (y > 0) {
            a->nextRow();
            b->nextRow();
        }
        a->readRow(rowA);
        b->readRow(rowB);
        // The reads alternate between the iterators. If reading through one moved the position of
        // the other, these first pixels would come from the wrong row.
        EXPECT_EQ(rowA.data()[0], fasttest::pixel(2, y, 0)) << y;
        EXPECT_EQ(rowB.data()[0], fasttest::pixel(2, 10 + y, 5)) << y;
    }
}

TEST(FASTReadFileTest, MissingBandLeavesOneFrameAndAnEmptyThirdFile)
{
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec("missing2", "scene_B10.FST"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frameCount(), 1);
    // The header and the one band found; the missing band gets no entry.
    EXPECT_EQ(file->fileCount(), 2);
    EXPECT_EQ(pathOf(file->fileSpecifierAt(1)), Products::get().path("missing2", "scene_B10.FST"));
    // Index 2 is just past the two entries. An index outside the list gives an empty path of the
    // file-path kind, not an error.
    for (int index : {2, -1, 99}) {
        const Ivra::FileSpecifier none = file->fileSpecifierAt(index);
        EXPECT_EQ(none.kind(), Ivra::FileSpecifier::kFilePath) << index;
        EXPECT_EQ(pathOf(none), "") << index;
    }
}

TEST(FASTReadFileTest, BandFileDeletedAfterOpeningGivesNoFrame)
{
    IvraTest::TempFolder folder;
    Products::get().copyTo("utm", folder.path());
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, folder.spec("L71abc_HRF.FST"));
    ASSERT_NE(file, nullptr);
    // The list of bands is settled at opening, so frame 1 still has its place, but its file can no
    // longer be opened. Frame 0 is not affected.
    fs::remove(folder.path() / "L71abc_B20.FST");
    EXPECT_EQ(FramePtr(file->openFrame(1)), nullptr);
    EXPECT_NE(FramePtr(file->openFrame(0)), nullptr);
}

TEST(FASTReadFileTest, BandFileCutAfterOpeningFailsTheRowInsteadOfPadding)
{
    IvraTest::TempFolder folder;
    Products::get().copyTo("utm", folder.path());
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, folder.spec("L71abc_HRF.FST"));
    ASSERT_NE(file, nullptr);
    FramePtr frame(file->openFrame(0));
    ASSERT_NE(frame, nullptr);
    // Leaves 375 bytes: ten full rows of 37 and 5 bytes of the eleventh. The cut comes after the
    // frame is open, so it can only be noticed while rows are read.
    fs::resize_file(folder.path() / "L71abc_B10.FST", 37 * 10 + 5);
    IteratorPtr it(frame->createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int y = 0; y < 10; ++y) {
        if (y > 0)
            it->nextRow();
        it->readRow(row);
    }
    // Moving to the incomplete row must work; it is reading it that has to throw.
    it->nextRow();
    EXPECT_THROW(it->readRow(row), Ivra::IVRAException);
    // The iterator stays failed.
    EXPECT_THROW(it->nextRow(), Ivra::IVRAException);
}

TEST(FASTReadFileTest, ReopenGivesAnIndependentFile)
{
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec("utm", "L71abc_B30.FST"));
    ASSERT_NE(file, nullptr);
    // reopenRead takes the open file and hands back a new one that the caller owns. The first was
    // opened through the third band's name, and the new one must still list all three frames.
    std::unique_ptr<Ivra::ReadImageFileInterface> again(codec.reopenRead(file.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), file.get());
    EXPECT_EQ(again->frameCount(), 3);
    FramePtr frame(again->openFrame(2));
    IteratorPtr it(frame->createRowIterator());
    EXPECT_EQ(fasttest::rows(*it), generated(2, 23, 37));
}

// GDAL's FAST driver reads the same products: its bands must equal our frames.
class FASTGdalPixelsTest : public ::testing::TestWithParam<NamedFile> {};

TEST_P(FASTGdalPixelsTest, FramesEqualGdalsBands)
{
    const NamedFile& c = GetParam();
    const codectest::GdalRaster gdal = codectest::gdalRead(Products::get().path(c.product, c.header));
    ASSERT_TRUE(gdal.valid) << "GDAL did not open " << c.product;
    EXPECT_EQ(gdal.driver, "FAST");
    FASTFormatCodec codec;
    const auto file = fasttest::open(codec, Products::get().spec(c.product, c.file));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->frameCount(), c.frames);
    // GDAL reads at most seven of the nine bands a header may list.
    ASSERT_GE(gdal.bands, 1);
    ASSERT_LE(gdal.bands, c.frames);
    // Only the bands GDAL offers are compared; frames beyond them are not checked here.
    for (int band = 0; band < gdal.bands; ++band) {
        FramePtr frame(file->openFrame(band));
        std::int32_t height = 0, width = 0;
        frame->dimensions(height, width);
        ASSERT_EQ(width, gdal.width);
        ASSERT_EQ(height, gdal.height);
        IteratorPtr it(frame->createRowIterator());
        const std::vector<unsigned char> ours = fasttest::rows(*it);
        std::size_t differing = 0;
        // The rows lie one after the other in ours: with width 37, row 2 and column 5 are at 2 *
        // 37 + 5 = 79. Differences are counted so that a bad band gives one message instead of one
        // per pixel.
        for (int r = 0; r < height; ++r)
            for (int col = 0; col < width; ++col)
                differing += ours[std::size_t(r * width + col)] != gdal.at(band, r, col);
        EXPECT_EQ(differing, 0u) << c.product << " band " << band;
    }
}

INSTANTIATE_TEST_SUITE_P(Products, FASTGdalPixelsTest,
                         ::testing::Values(NamedFile{"utm", "L71abc_B10.FST", "L71abc_HRF.FST", 3},
                                           NamedFile{"crlf", "L71abc_HRF.FST", "L71abc_HRF.FST", 3},
                                           NamedFile{"thermal", "scene_B61.FST", "scene_HTM.FST", 2},
                                           NamedFile{"pan", "scene_B80.FST", "scene_HPN.FST", 1},
                                           // Names in the bands' own fields, not the first ones.
                                           NamedFile{"panlast", "scene_B80.FST", "scene_HPN.FST", 1},
                                           NamedFile{"thermalown", "scene_B62.FST", "scene_HTM.FST", 2},
                                           // A full pan line; a name found by its label alone.
                                           NamedFile{"panwide", "L72014032_03220010623_B80.FST",
                                                     "L72014032_03220010623_HPN.FST", 1},
                                           NamedFile{"panlabel", "scene_HPN.FST", "scene_HPN.FST", 1},
                                           NamedFile{"nine", "scene_HRF.FST", "scene_HRF.FST", 9},
                                           NamedFile{"slack", "scene_HRF.FST", "scene_HRF.FST", 1}));

TEST(FASTSessionTest, LookupFindsTheCodecFromABandFileAfterEveryOtherCodec)
{
    IvraTest::TempFolder swap;
    Ivra::IVRASession* session = Ivra::createSession(Ivra::FileSpecifier::fromPath(swap.path().string()), 0);
    ASSERT_NE(session, nullptr);
    // The codecs of both tables are registered, so FAST has to be picked from among all of them,
    // also for a name ending in .tif.
    for (std::int32_t i = 0; i < FormatCodecTable::count(); ++i)
        session->registerFormatCodec(FormatCodecTable::codecAt(i));
    for (std::int32_t i = 0; i < InternalFormatCodecTable::count(); ++i)
        session->registerFormatCodec(InternalFormatCodecTable::get(i));
    for (const char* name : {"L71abc_B20.FST", "L71abc_HRF.FST", "L71abc_B10.tif"}) {
        Ivra::ImageFormatCodec* found = nullptr;
        EXPECT_EQ(session->findFormatCodec(Products::get().spec("utm", name), found), 0) << name;
        EXPECT_NE(dynamic_cast<FASTFormatCodec*>(found), nullptr) << name;
    }
    {
        // The framework's read of the third band, the codec found by the session.
        Ivra::FileReadDescriptor descriptor(Products::get().spec("utm", "L71abc_B10.FST"));
        // The descriptor is given only the file; the codec must come from the session created
        // above. The inner block ends the descriptor and the provider before destroySession is
        // called.
        EXPECT_EQ(descriptor.frameCount(), 3);
        ASSERT_TRUE(descriptor.selectFrame(2));
        std::unique_ptr<Ivra::RowProviderInterface> provider(descriptor.createRowProvider());
        ASSERT_NE(provider, nullptr);
        Ivra::DataBuffer row(provider->getRowBytes());
        std::vector<unsigned char> all;
        while (provider->getRowsRemaining() > 0) {
            provider->getNextRow(row);
            // Just the 37 pixel bytes of each row are kept, so a longer row buffer would not
            // disturb the comparison.
            all.insert(all.end(), row.data(), row.data() + 37);
        }
        EXPECT_EQ(all, generated(2, 23, 37));
    }
    Ivra::destroySession();
}

} // namespace
