/*
 * Compares what DtedFormatCodec reads from a DTED cell with what GDAL reads from the same cell,
 * for several levels and places. The fixture sets up a scratch directory, and make() runs a Python
 * script there that leaves the cell, a dump of GDAL's samples and, on standard output, the size,
 * geotransform and void value. The test then goes through identify, openRead, openFrame and the
 * row iterator, checking samples first and georeference after.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/elevation/dted/DtedFormatCodec.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace {

namespace fs = std::filesystem;

// A cell GDAL wrote, and what GDAL reads from it.
struct GdalCell {
    std::string path;
    int width = 0, height = 0; // GDAL's raster: profiles across, posts down
    double gt[6] = {};
    double nodata = 0;
    std::vector<std::int16_t> grid; // rows north to south
};

struct Level {
    int level, lon, lat;
};

class DtedGdalTest : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart. The two level 0 parameters share this name
        // within one process; they run in turn, and TearDown removes the directory between them.
        dir = fs::path(::testing::TempDir()) /
              ("dted-gdal-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam().level));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    GdalCell make()
    {
        const Level& p = GetParam();
        const std::string prefix = (dir / "cell").string();
        const std::string script = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/elevation/dted/data/make_dted.py";
        const std::vector<unsigned char> out =
            codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + prefix + "' " + std::to_string(p.level) +
                                     " " + std::to_string(p.lon) + " " + std::to_string(p.lat));
        GdalCell c;
        // Extraction follows the script's print order. If the script prints nothing, width stays 0
        // and the test's first assertion stops it before any sample is indexed.
        std::istringstream in(std::string(out.begin(), out.end()));
        in >> c.width >> c.height;
        for (double& v : c.gt)
            in >> v;
        in >> c.nodata;
        c.path = prefix + ".dt" + std::to_string(p.level);
        const std::vector<unsigned char> raw = codectest::readFile(prefix + ".gdal");
        c.grid.resize(raw.size() / 2);
        // Copied without a byte swap, so the dump has to hold 16-bit samples in the host's byte
        // order.
        std::memcpy(c.grid.data(), raw.data(), c.grid.size() * 2);
        return c;
    }

    fs::path dir;
};

TEST_P(DtedGdalTest, ReadsWhatGdalReads)
{
    const GdalCell cell = make();
    ASSERT_GT(cell.width, 0) << "GDAL could not make the cell";
    ASSERT_EQ(cell.grid.size(), std::size_t(cell.width) * std::size_t(cell.height));

    DtedFormatCodec codec;
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(cell.path);
    ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    std::int32_t rows = 0, samples = 0;
    frame->dimensions(rows, samples);
    EXPECT_EQ(rows, cell.width);
    EXPECT_EQ(samples, cell.height);
    EXPECT_EQ(frame->orientation(), 6);

    // Stored row r is GDAL's column r; its sample k GDAL's row height - 1 - k.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    const std::vector<unsigned char> bytes = codectest::readAllRows(*it);
    ASSERT_EQ(bytes.size(), cell.grid.size() * 2);
    const auto* ours = reinterpret_cast<const std::int16_t*>(bytes.data());
    std::size_t mismatches = 0;
    // With width 3 and height 4, stored row 1, sample 0 pairs with grid index (4 - 1 - 0) * 3 + 1
    // = 10, the southernmost post of GDAL's column 1. Counting mismatches gives one failure
    // instead of one per post.
    for (int r = 0; r < cell.width; ++r)
        for (int k = 0; k < cell.height; ++k)
            mismatches +=
                ours[std::size_t(r) * cell.height + k] != cell.grid[std::size_t(cell.height - 1 - k) * cell.width + r];
    EXPECT_EQ(mismatches, 0u);

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> voidData(frame->propertyByKind(15));
    std::uint16_t v = 0;
    ASSERT_TRUE(dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(voidData.get())->getValueU16(v));
    // The property hands back 16 unsigned bits: -32767 arrives as 32769 and needs the signed cast
    // before it can equal GDAL's value.
    EXPECT_EQ(double(std::int16_t(v)), cell.nodata);

    // GDAL's geotransform gives the upper-left corner; ours is the lower-left one.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(7));
    const auto* corr = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(p.get());
    ASSERT_TRUE(corr);
    Ivra::Point3d origin;
    corr->getOrigin(origin);
    // Pixel-is-point: raster position (0, height) is the origin; GDAL's transform gives the
    // outer edge, half a spacing beyond the posts.
    EXPECT_NEAR(origin.x, cell.gt[0] + cell.gt[1] / 2, 1e-9);
    // The row step gt[5] is negative. With gt[3] = 10, gt[5] = -1 and height 10, the last post
    // lies at 0.5 and the expected origin at 10 - 10 - 0.5 = -0.5, one spacing below it.
    EXPECT_NEAR(origin.y, cell.gt[3] + cell.height * cell.gt[5] + cell.gt[5] / 2, 1e-9);
    EXPECT_NEAR(corr->getScale().x, cell.gt[1], 1e-12);
    EXPECT_NEAR(corr->getScale().y, -cell.gt[5], 1e-12);
    double rotation = 1;
    EXPECT_EQ(corr->getRotation(rotation), 0.0);
    int code = 0, units = 0;
    EXPECT_EQ(corr->getCoordinateSystemCode(code), 4326);
    EXPECT_EQ(corr->getUnits(units), Ivra::kUnitDegree);
    EXPECT_EQ(corr->getRasterSize(), std::make_pair(cell.width, cell.height));
    // GDAL calls the samples points.
    int rasterType = 0;
    corr->getRasterType(rasterType);
    EXPECT_EQ(rasterType, 2);
    fs::remove(cell.path + ".aux.xml"); // the translation's side file carries its source's "Area"
    EXPECT_EQ(codectest::gdalRead(cell.path).areaOrPoint, "Point");
}

// Latitude 55 lies in a zone where DTED spaces profiles wider than posts, so width and height
// differ there and swapped axes would show.
INSTANTIATE_TEST_SUITE_P(Levels, DtedGdalTest,
                         ::testing::Values(Level{0, -123, 45}, Level{0, 10, 55}, Level{1, 18, -34}, Level{2, 7, 45}),
                         [](const auto& info) {
                             // GoogleTest needs unique names without a minus sign, so the
                             // hemisphere becomes a word: level 1 at latitude -34 gives
                             // Level1South34.
                             const Level& l = info.param;
                             return "Level" + std::to_string(l.level) + (l.lat < 0 ? "South" : "North") +
                                    std::to_string(l.lat < 0 ? -l.lat : l.lat);
                         });

} // namespace
