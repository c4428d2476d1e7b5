// Products written by GDAL (and re-laid out by data/make_spot.py) read with the samples,
// colour table and georeferencing GDAL reads from the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace {

// One product and one test case. All fields go to make_spot.py as separate words, in the order of
// their declaration.
struct Product {
    // Also becomes the test's name, so it has to be unique in the table and free of punctuation.
    const char* name;
    int bands;
    const char* type; // Byte, UInt16, Int16
    const char* layout;
    const char* order; // I or M
    const char* geo; // none, ullr, world
    bool palette;
};

std::ostream& operator<<(std::ostream& os, const Product& p) { return os << p.name; }

class SpotGdalTest : public ::testing::TestWithParam<Product> {
protected:
    struct Made {
        std::string raster;
        // Stays empty when the script reports a count of 0.
        std::vector<std::array<int, 3>> colours; // GDAL's colour table
    };

    // Runs the script and parses its output: the raster's path, a count, then that many triples of
    // numbers. The path is read up to the first blank, so the folder's path must not contain one.
    Made make(const IvraTest::TempFolder& folder)
    {
        const Product& p = GetParam();
        const std::string script = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/geoimagery/spot/data/make_spot.py";
        const std::vector<unsigned char> out =
            codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + folder.path().string() + "' " + p.name +
                                     " " + std::to_string(p.bands) + " " + p.type + " " + p.layout + " " + p.order +
                                     " " + p.geo + " " + (p.palette ? "1" : "0"));
        std::istringstream in(std::string(out.begin(), out.end()));
        Made m;
        // If the script prints nothing, the path stays empty and the count 0, so the loop does not
        // run and the caller's check on the path fails the test.
        int count = 0;
        in >> m.raster >> count;
        for (int i = 0; i < count; ++i) {
            std::array<int, 3> c{};
            in >> c[0] >> c[1] >> c[2];
            m.colours.push_back(c);
        }
        return m;
    }
};

// UInt16 and Int16 both take two bytes, so everything but "Byte" gives 2.
int sampleBytes(const Product& p) { return std::string(p.type) == "Byte" ? 1 : 2; }

// Reads a sample from the codec's rows, low byte first whatever order the file has, so for "M"
// products the codec must already have swapped them. Bytes FE FF give 65534 as UInt16 and -2 as
// Int16. A double holds each of these values exactly.
double storedSample(const unsigned char* s, const Product& p)
{
    const std::string type = p.type;
    if (type == "Byte")
        return s[0];
    const std::uint16_t v = std::uint16_t(s[0] | (s[1] << 8));
    return type == "Int16" ? double(std::int16_t(v)) : double(v);
}

// Checks one product in three steps: each band against GDAL's, then frame 0 of an 8-bit product,
// then the correlation against the geotransform.
TEST_P(SpotGdalTest, SamplesAndGeoreferencingMatchGdal)
{
    const Product& p = GetParam();
    IvraTest::TempFolder folder;
    const Made made = make(folder);
    ASSERT_FALSE(made.raster.empty());
    const codectest::GdalRaster gdal = codectest::gdalRead(made.raster);
    ASSERT_TRUE(gdal.valid);
    ASSERT_EQ(gdal.bands, p.bands);

    GeospotFormatCodec codec;
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(made.raster);
    ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    ASSERT_TRUE(file);
    const bool eightBit = sampleBytes(p) == 1;
    // An 8-bit product with three bands or a palette has an extra composite frame in front: 1 + 3
    // = 4 or 1 + 1 = 2. 8-bit grey has its one band alone, and 16-bit products have one frame a
    // band.
    const int expectedFrames = eightBit ? (p.bands == 3 ? 4 : p.palette ? 2 : 1) : p.bands;
    ASSERT_EQ(file->frameCount(), expectedFrames);
    // The count is 2 for all products of the table, whatever their georeferencing or palette.
    EXPECT_EQ(file->fileCount(), 2);

    // Every band frame against GDAL's band.
    const int firstBand = eightBit && expectedFrames > 1 ? 1 : 0;
    for (int b = 0; b < p.bands; ++b) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(firstBand + b));
        ASSERT_TRUE(frame);
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        ASSERT_EQ(h, gdal.height);
        ASSERT_EQ(w, gdal.width);
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_TRUE(rows);
        const std::vector<unsigned char> all = codectest::readAllRows(*rows);
        const int n = sampleBytes(p);
        // Rows are packed without padding; the index below would leave the buffer if this did not
        // hold.
        ASSERT_EQ(all.size(), std::size_t(h) * std::size_t(w) * std::size_t(n));
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mismatches += storedSample(&all[(std::size_t(y) * w + x) * n], p) != gdal.at(b, y, x);
        EXPECT_EQ(mismatches, 0) << "band " << b;
    }

    // The composite of an 8-bit product.
    if (eightBit) {
        // For 8-bit grey this is the band already compared above, so neither branch below applies
        // to it.
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame);
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_TRUE(rows);
        const std::vector<unsigned char> all = codectest::readAllRows(*rows);
        const std::size_t pixels = std::size_t(gdal.width) * std::size_t(gdal.height);
        if (p.bands == 3) {
            ASSERT_EQ(frame->modelKind(), 1);
            // Four bytes a pixel although the file has three bands; the fourth is filled by the
            // codec.
            ASSERT_EQ(all.size(), pixels * 4);
            int mismatches = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                // Turns the running pixel number back into row and column: at width 10, pixel 23
                // is row 2, column 3.
                const int y = int(i / std::size_t(gdal.width)), x = int(i % std::size_t(gdal.width));
                for (int c = 0; c < 3; ++c)
                    mismatches += all[i * 4 + std::size_t(c)] != gdal.at(c, y, x);
                // The file has no fourth band, so this byte is the constant 255 in every pixel.
                mismatches += all[i * 4 + 3] != 255;
            }
            EXPECT_EQ(mismatches, 0);
        } else if (p.palette) {
            ASSERT_EQ(frame->modelKind(), 2);
            ASSERT_EQ(frame->paletteSize(), 256);
            // 256 entries of three bytes, cleared first so that entries the codec does not fill
            // have a known value.
            unsigned char palette[768] = {};
            frame->copyPalette(256, palette);
            // Keeps the loop below from indexing past a shorter table.
            ASSERT_EQ(made.colours.size(), 256u);
            int mismatches = 0;
            for (std::size_t i = 0; i < 256; ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    mismatches += palette[i * 3 + c] != made.colours[i][c];
            EXPECT_EQ(mismatches, 0) << "palette entries differ from GDAL's colour table";
            ASSERT_EQ(all.size(), pixels);
            // The rows carry palette indices and not colours, so they are compared with GDAL's raw
            // samples. The ASSERT ends the test at the first difference.
            for (std::size_t i = 0; i < pixels; ++i)
                ASSERT_EQ(all[i], gdal.samples[i]) << i;
        }
    }

    // Georeferencing: the correlation's lower-left corner and pixel extent against GDAL's
    // geotransform (upper-left corner, negative row step).
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> property(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
    auto* correlation = dynamic_cast<Ivra::FormatCodecCorrelation*>(property.get());
    // A correlation is expected even for products without georeferencing; only its numbers are
    // left unchecked for them.
    ASSERT_TRUE(correlation);
    // The field is a char pointer, so it is wrapped in a string; a plain comparison would compare
    // addresses.
    if (std::string(p.geo) != "none") {
        ASSERT_TRUE(gdal.hasGeoTransform);
        const auto& gt = gdal.geoTransform;
        Ivra::Point3d origin;
        correlation->getOrigin(origin);
        EXPECT_DOUBLE_EQ(origin.x, gt[0]);
        // GDAL's origin is the top edge. With a top of 500, 10 rows and a step of -2 the lower
        // edge is 500 - 20 = 480.
        EXPECT_DOUBLE_EQ(origin.y, gt[3] + gdal.height * gt[5]);
        const Ivra::Vector2d size = correlation->getPixelSize();
        const Ivra::Vector2d scale = correlation->getScale();
        // Only the product of pixel size and scale is fixed, so the codec may split the extent
        // between them in any way.
        EXPECT_DOUBLE_EQ(size.x * scale.x, gt[1]);
        // The row step is negative in these files, while the correlation's extent is positive.
        EXPECT_DOUBLE_EQ(size.y * scale.y, -gt[5]);
        double rotation = -1;
        correlation->getRotation(rotation);
        EXPECT_EQ(rotation, 0.0);
    }
}

// Between them the rows cover the three layouts, both byte orders and the three kinds of
// georeferencing, though not every combination. A new row needs values that make_spot.py accepts.
const Product kProducts[] = {
    {"bil8x3", 3, "Byte", "bil", "I", "ullr", false},      {"bip8x3", 3, "Byte", "bip", "I", "world", false},
    {"bsq8x3", 3, "Byte", "bsq", "I", "ullr", false},      {"bil8pal", 1, "Byte", "bil", "I", "none", true},
    {"bsq8pal", 1, "Byte", "bsq", "I", "ullr", true},      {"bil8gray", 1, "Byte", "bil", "I", "world", false},
    {"bilu16", 1, "UInt16", "bil", "I", "ullr", false},    {"bilu16be", 1, "UInt16", "bil", "M", "ullr", false},
    {"bips16x3", 3, "Int16", "bip", "I", "ullr", false},   {"bips16x3be", 3, "Int16", "bip", "M", "world", false},
    {"bsqs16x3be", 3, "Int16", "bsq", "M", "ullr", false}, {"bsqu16x3", 3, "UInt16", "bsq", "I", "none", false},
};

INSTANTIATE_TEST_SUITE_P(GdalProducts, SpotGdalTest, ::testing::ValuesIn(kProducts),
                         [](const auto& info) { return std::string(info.param.name); });

// Float grid and typed headers, byte by byte: the sample type GDAL gives them (32-bit floats
// for a ".flt" raster or the grid keywords without NBITS; PIXELTYPE FLOAT and SIGNEDINT), the
// samples and the georeferencing from the grid keywords or ULXMAP / XDIM; a type that cannot
// be read correctly is refused.
TEST(SpotHeaderTypes, SamplesAndGeoreferencingAsGdalReadsThem)
{
    // Each payload holds six samples, enough for the 3 by 2 grid that all headers below describe.
    std::vector<unsigned char> floatsLittle, floatsBig, ints32, ints16Big;
    const float floats[6] = {71.34f, -5.5f, 1000.25f, 3.0f, 4.0f, 5.0f};
    for (float f : floats) {
        // Taking the bits as an integer lets the shifts pick bytes by value, whatever the host's
        // order: 3.0f is 0x40400000, so it is written as 00 00 40 40 and as 40 40 00 00.
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int b = 0; b < 4; ++b) {
            floatsLittle.push_back(static_cast<unsigned char>(u >> (8 * b)));
            floatsBig.push_back(static_cast<unsigned char>(u >> (24 - 8 * b)));
        }
    }
    // -40000 does not fit in 16 bits, so a reader that takes too few bytes is caught. The unsigned
    // case uses the same bytes, where -1 has to read as 4294967295.
    for (std::int32_t v : {-1, 2, 3, -40000, 5, 6})
        for (int b = 0; b < 4; ++b)
            ints32.push_back(static_cast<unsigned char>(std::uint32_t(v) >> (8 * b)));
    // High byte first: -400 is 0xFE70 and is written as FE 70.
    for (std::int16_t v : {-1, 2, 3, -400, 5, 6}) {
        ints16Big.push_back(static_cast<unsigned char>(std::uint16_t(v) >> 8));
        ints16Big.push_back(static_cast<unsigned char>(v));
    }
    // Gives the outer corner of the lower-left cell. The other georeferenced headers describe the
    // same place by cell centres: 100 + 0.25 = 100.25 across, and for the top row 200 + 2 * 0.5 -
    // 0.25 = 200.75.
    const std::string grid = "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nNODATA_value -9999\n";
    struct Case {
        const char* name;
        const char* extension;
        std::string header;
        // Points to one of the vectors above, which have to stay unchanged while the cases run.
        const std::vector<unsigned char>* data;
        // Expected from identify(): 0 is readable, 1 is the refusal of a sample type that cannot
        // be read.
        int answer;
        int colourSpace; // 6 float, 4 signed, 3 unsigned
        bool georeferenced;
    };
    const Case cases[] = {
        {"float grid", ".flt", grid + "byteorder LSBFIRST\n", &floatsLittle, 0, 6, true},
        {"float grid big-endian from centre", ".flt",
         "ncols 3\nnrows 2\nxllcenter 100.25\nyllcenter 200.25\ncellsize 0.5\nbyteorder MSBFIRST\n", &floatsBig, 0, 6,
         true},
        {"grid keywords over a .bil", ".bil", grid + "byteorder LSBFIRST\n", &floatsLittle, 0, 6, true},
        {"grid keywords with 32 bits", ".bil", grid + "byteorder LSBFIRST\nNBITS 32\n", &ints32, 0, 4, true},
        {"pixel type float", ".bil",
         "NROWS 2\nNCOLS 3\nNBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\nULXMAP 100.25\nULYMAP 200.75\nXDIM 0.5\nYDIM 0.5\n",
         &floatsLittle, 0, 6, true},
        {"32 bits unsigned", ".bil", "NROWS 2\nNCOLS 3\nNBITS 32\nBYTEORDER I\n", &ints32, 0, 3, false},
        {"signed 32 bits", ".bil", "NROWS 2\nNCOLS 3\nNBITS 32\nPIXELTYPE SIGNEDINT\nBYTEORDER I\n", &ints32, 0, 4,
         false},
        {"signed 16 bits big-endian", ".bil", "NROWS 2\nNCOLS 3\nNBITS 16\nPIXELTYPE SIGNEDINT\nBYTEORDER M\n",
         &ints16Big, 0, 4, false},
        {"float of 16 bits", ".bil", "NROWS 2\nNCOLS 3\nNBITS 16\nPIXELTYPE FLOAT\nBYTEORDER I\n", &ints16Big, 1, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IvraTest::TempFolder folder;
        // The raster's base name has to stay "grid", because the header is always written as
        // grid.hdr beside it.
        const std::string raster = (folder.path() / (std::string("grid") + c.extension)).string();
        {
            // The block closes both streams, so raster and header are complete on disk before the
            // codec and GDAL open them. Binary mode keeps the bytes unaltered.
            std::ofstream out(raster, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.data->data()), std::streamsize(c.data->size()));
            std::ofstream hdr((folder.path() / "grid.hdr").string(), std::ios::binary);
            hdr << c.header;
        }
        GeospotFormatCodec codec;
        const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(raster);
        // An ASSERT leaves the whole test, so a wrong answer here also skips the cases that
        // follow.
        ASSERT_EQ(codec.identify(spec, nullptr), c.answer);
        if (c.answer != 0)
            continue;
        const codectest::GdalRaster gdal = codectest::gdalRead(raster);
        ASSERT_TRUE(gdal.valid);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        ASSERT_TRUE(file);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->colorSpaceCode(), c.colourSpace);
        // The header's no-data value, in the samples' type, where GDAL reports one.
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> noData(frame->propertyByKind(Ivra::kPropertyKindVoidData));
        const auto* voidData = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(noData.get());
        // The property has to be there exactly when GDAL reports a no-data value, so one that is
        // missing and one that is made up both fail.
        EXPECT_EQ(voidData != nullptr, gdal.hasNoData);
        if (voidData) {
            float f = 0;
            std::uint32_t u = 0;
            // The value is asked as a float first, then as 32 bits. For signed samples those bits
            // are reinterpreted: 4294957297 is -9999. Any other type is reported as a failure.
            if (voidData->getValueFloat(f))
                EXPECT_EQ(double(f), gdal.noData);
            else if (voidData->getValueU32(u))
                EXPECT_EQ(c.colourSpace == 4 ? double(std::int32_t(u)) : double(u), gdal.noData);
            else
                ADD_FAILURE() << "no-data value of data type " << voidData->getDataType();
        }
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        const std::vector<unsigned char> all = codectest::readAllRows(*rows);
        // 2 or 4 bytes, taken from the frame and not from the case, so the size check below also
        // tests the reported depth.
        const std::size_t n = std::size_t(frame->bitsPerPixel() / 8);
        ASSERT_EQ(all.size(), 6 * n);
        for (std::size_t i = 0; i < 6; ++i) {
            const unsigned char* at = &all[i * n];
            double ours = 0;
            // The samples are copied out in the host's own order, for big-endian files too, so the
            // codec has to have swapped those. The colour space then decides between float, signed
            // and unsigned.
            if (n == 2) {
                std::int16_t v;
                std::memcpy(&v, at, 2);
                ours = c.colourSpace == 4 ? double(v) : double(std::uint16_t(v));
            } else if (c.colourSpace == 6) {
                float v;
                std::memcpy(&v, at, 4);
                ours = v;
            } else {
                std::int32_t v;
                std::memcpy(&v, at, 4);
                ours = c.colourSpace == 4 ? double(v) : double(std::uint32_t(v));
            }
            // float and the integer types used here widen to double without loss, so an exact
            // comparison is right even for 71.34f.
            EXPECT_EQ(ours, gdal.samples[i]) << i;
        }
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> property(
            frame->propertyByKind(Ivra::kPropertyKindCorrelation));
        auto* correlation = dynamic_cast<Ivra::FormatCodecCorrelation*>(property.get());
        ASSERT_TRUE(correlation);
        if (!c.georeferenced)
            continue;
        const auto& gt = gdal.geoTransform;
        Ivra::Point3d origin;
        correlation->getOrigin(origin);
        EXPECT_DOUBLE_EQ(origin.x, gt[0]);
        // For this grid the top edge is 201, and 201 + 2 * -0.5 gives 200, the yllcorner of the
        // header.
        EXPECT_DOUBLE_EQ(origin.y, gt[3] + gdal.height * gt[5]);
        EXPECT_DOUBLE_EQ(correlation->getPixelSize().x * correlation->getScale().x, gt[1]);
        EXPECT_DOUBLE_EQ(correlation->getPixelSize().y * correlation->getScale().y, -gt[5]);
    }
}

} // namespace
