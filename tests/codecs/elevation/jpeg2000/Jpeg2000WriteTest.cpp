// Our JPEG 2000 files read back exactly when lossless, close when lossy, and are read the same
// by opj_decompress and GDAL, georeferencing included.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/elevation/jpeg2000/Jpeg2000Properties.h"
#include "codecs/elevation/jpeg2000/Jpeg2000WriteFile.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "tests/codecs/elevation/jpeg2000/Jpeg2000TestFiles.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace {

using namespace j2ktest;

// The rows are in the layout handed to the writer, one vector a row, so an RGB row is 4 * w bytes
// long although only three of every four bytes are image data.
struct Image {
    int w = 0, h = 0;
    bool rgb = false;
    std::vector<std::vector<unsigned char>> rows; // gray: w bytes; RGB: 4 bytes a pixel
};

// Smooth gradients with some noise, so that lossy coding has something to keep; RGB rows carry
// a fourth byte that the writer must drop.
Image makeImage(int w, int h, bool rgb)
{
    Image im{w, h, rgb, {}};
    // A fixed start value makes the image the same on each run. The unsigned multiplication wraps
    // in a defined way, and the top four bits are used as noise of 0 to 15, since the low bits of
    // such a generator repeat quickly.
    unsigned state = 12345;
    for (int y = 0; y < h; ++y) {
        std::vector<unsigned char> row(std::size_t(w) * (rgb ? 4 : 1));
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = int(state >> 28);
            if (!rgb) {
                // The gradient wraps at 256, so wide images also have sharp edges: at x = 100 in
                // the first row, 300 becomes 44 before the noise.
                row[std::size_t(x)] = std::uint8_t((x * 3 + y * 2 + noise) & 0xFF);
            } else {
                unsigned char* p = row.data() + 4 * std::size_t(x);
                p[0] = std::uint8_t((x * 2 + noise) & 0xFF);
                p[1] = std::uint8_t((y * 3 + noise) & 0xFF);
                p[2] = std::uint8_t(((x + y) + 2 * noise) & 0xFF);
                // This byte changes from pixel to pixel, so a writer that mixed it into a channel,
                // or a reader that returned it instead of 255, would be caught.
                p[3] = std::uint8_t(x * 7 + y); // dropped
            }
        }
        im.rows.push_back(std::move(row));
    }
    return im;
}

// With both members left alone no property is set and the frame uses its defaults. The correlation
// is only borrowed and must live until writeImage returns.
struct WriteOptions {
    int compression = 0; // Jpeg2000Compression value
    const Jpeg2000Correlation* correlation = nullptr;
};

// Writes im to path through the codec; returns writeFrame's answer.
std::int32_t writeImage(const std::string& path, const Image& im, const WriteOptions& o = {})
{
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> file{codec.createWriteFile()};
    EXPECT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(path)));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame{file->createFrame()};
    // Height comes first here, unlike in most of the helpers of this test.
    frame->setDimensions(im.h, im.w);
    // Kind 1 is RGB and kind 3 is gray. The kind has to be set before the bits, which are checked
    // against it; bits set without a model are refused.
    frame->setModelKind(im.rgb ? 1 : 3);
    // RGB is announced as 32 bits because the rows carry four bytes a pixel, even though the file
    // will hold three channels.
    frame->setDataTypeBits(im.rgb ? 32 : 8);
    frame->setBitsPerPixel(im.rgb ? 32 : 8);
    // Value 0 is the lossless choice, which is also the default, so nothing needs to be set for
    // it.
    if (o.compression) {
        const Jpeg2000Compression c(o.compression);
        frame->setProperty(&c);
    }
    if (o.correlation)
        frame->setProperty(o.correlation);
    codectest::VectorRows rows(im.rows, im.w);
    return file->writeFrame(frame.get(), &rows);
}

// Our reader's rows of a file (gray: 1 byte a pixel; RGB: 4, the fourth 255).
std::vector<unsigned char> readBack(const std::string& path, int& bits)
{
    // The depth comes back through bits. For RGB it is 24 and does not describe the row layout, so
    // callers must step by four bytes.
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(path))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    bits = frame->bitsPerPixel();
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    return codectest::readAllRows(*it);
}

// The source samples, one a channel, without the dropped byte: w x h x (1 or 3).
std::vector<int> samplesOf(const Image& im)
{
    // The order is row, pixel, channel, the same as in Pnm::v, so the result can be compared
    // directly with what readPnm returns.
    std::vector<int> v;
    for (const auto& row : im.rows)
        for (int x = 0; x < im.w; ++x)
            for (int k = 0; k < (im.rgb ? 3 : 1); ++k)
                v.push_back(row[std::size_t(x) * (im.rgb ? 4 : 1) + std::size_t(k)]);
    return v;
}

std::vector<int> samplesOfRows(const std::vector<unsigned char>& rows, bool rgb)
{
    // Brings our reader's rows into the order of samplesOf by leaving out each fourth byte. The
    // loop condition accepts whole pixels only, so a short buffer gives a shorter vector, which
    // the comparison then reports, and no read past the end.
    std::vector<int> v;
    const std::size_t step = rgb ? 4 : 1;
    for (std::size_t i = 0; i + step <= rows.size(); i += step)
        for (std::size_t k = 0; k < (rgb ? 3u : 1u); ++k)
            v.push_back(rows[i + k]);
    return v;
}

struct RoundTrip {
    const char* name;
    int w, h;
    bool rgb;
};

// Each size runs as a separate test under its own name.
class Jpeg2000LosslessRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Ratio 1 is exact, by our reader and by opj_decompress; sizes cover one pixel, a tall narrow
// image across several tiles, and a last tile of one row.
TEST_P(Jpeg2000LosslessRoundTrip, ExactByOurReaderAndTheReferenceDecoder)
{
    const RoundTrip& k = GetParam();
    Scratch s;
    const Image im = makeImage(k.w, k.h, k.rgb);
    const std::string jp2 = s / "out.jp2";
    EXPECT_EQ(writeImage(jp2, im), 0);
    // The answer 0 does not prove that a file was written, since writeFrame also returns 0 for a
    // null frame without writing one; hence this separate check.
    ASSERT_TRUE(fs::exists(jp2));
    int bits = 0;
    const auto ours = readBack(jp2, bits);
    EXPECT_EQ(bits, k.rgb ? 24 : 8);
    const std::vector<int> source = samplesOf(im);
    EXPECT_EQ(samplesOfRows(ours, k.rgb), source);
    // samplesOfRows skips the fourth bytes, so they are checked here: they must be 255 and not the
    // values that the source carried.
    if (k.rgb) {
        for (std::size_t i = 3; i < ours.size(); i += 4)
            ASSERT_EQ(ours[i], 255);
    }

    // The second decoder guards against a writer and a reader that share the same mistake and so
    // agree with each other. The extension decides what opj_decompress writes.
    const std::string pnm = s / (k.rgb ? "ref.ppm" : "ref.pgm");
    ASSERT_TRUE(run("opj_decompress -i " + jp2 + " -o " + pnm));
    const Pnm ref = readPnm(pnm);
    EXPECT_EQ(ref.w, k.w);
    EXPECT_EQ(ref.h, k.h);
    EXPECT_EQ(ref.c, k.rgb ? 3 : 1);
    // The dimensions alone do not prove the sample order; this compares every sample with the
    // source, in the same interleaving.
    EXPECT_EQ(ref.v, source);
}

// The one-pixel images leave nothing to split into wavelet levels, 600 rows at a width of 7 reach
// over several tiles, and 257 rows leave a single row after the first 256.
INSTANTIATE_TEST_SUITE_P(Sizes, Jpeg2000LosslessRoundTrip,
                         ::testing::Values(RoundTrip{"Gray", 67, 45, false}, RoundTrip{"Rgb", 80, 61, true},
                                           RoundTrip{"OnePixel", 1, 1, false}, RoundTrip{"OnePixelRgb", 1, 1, true},
                                           RoundTrip{"TallNarrow", 7, 600, false},
                                           RoundTrip{"OneRowLastTile", 50, 257, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Peak signal-to-noise ratio in decibels for 8-bit samples; higher is closer. A mean squared error
// of 1 gives about 48.1, and one of 65 gives about 30. The first vector must not be empty, and the
// second must be at least as long.
double psnr(const std::vector<int>& a, const std::vector<int>& b)
{
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        se += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = se / double(a.size());
    // Equal inputs would divide by zero, so they get 99, above every limit used here.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Each lossy choice shrinks the file near its ratio and stays close to the source; our reader
// and opj_decompress agree exactly on the decoded samples.
TEST(Jpeg2000Write, LossyChoicesMeetTheirRatios)
{
    // value selects the entry of Jpeg2000Compression, ratio is what that entry stands for, and
    // minPsnr is the quality still accepted.
    struct Choice {
        int value, ratio;
        double minPsnr;
    };
    const Image im = makeImage(256, 192, true);
    // The raw size counts three bytes a pixel, 147,456 in all, because the fourth byte of the rows
    // never reaches the file.
    const double raw = 256.0 * 192 * 3;
    // The quality limit falls as the ratio grows: 38, 30 and 22 decibels allow mean squared errors
    // of about 10, 65 and 410.
    for (Choice c : {Choice{1, 4, 38}, Choice{2, 10, 30}, Choice{3, 25, 22}}) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio));
        Scratch s;
        const std::string jp2 = s / "lossy.jp2";
        EXPECT_EQ(writeImage(jp2, im, {c.value, nullptr}), 0);
        const double size = double(fs::file_size(jp2));
        // At ratio 4 the target is 36,864 bytes, so sizes between 18,432 and about 44,237 pass.
        // The upper limit leaves room for headers; the lower one catches a file squeezed harder
        // than was asked.
        EXPECT_LT(size, 1.2 * raw / c.ratio);
        EXPECT_GT(size, 0.5 * raw / c.ratio);
        int bits = 0;
        const std::vector<int> ours = samplesOfRows(readBack(jp2, bits), true);
        EXPECT_GT(psnr(samplesOf(im), ours), c.minPsnr);
        ASSERT_TRUE(run("opj_decompress -i " + jp2 + " -o " + s / "ref.ppm"));
        // Lossy samples differ from the source, so the two decoders are compared with each other,
        // and exactly: any difference in rounding or colour conversion would show.
        EXPECT_EQ(readPnm(s / "ref.ppm").v, ours);
    }
}

// A correlation written as a GeoJP2 box: GDAL reports the geotransform and EPSG code, and our
// reader gives back the same lower-left origin, scale and code.
TEST(Jpeg2000Write, GeoreferencingReachesGdalAndOurReader)
{
    // x and y are the lower-left corner, sx and sy the positive cell sizes, as the correlation
    // stores them.
    struct Geo {
        const char* name;
        double x, y, sx, sy;
        int units, epsg;
    };
    // The geographic case has different cell sizes in x and y, so swapped scales would be noticed;
    // the UTM case with 30 by 30 could not show that.
    const Geo cases[] = {
        {"utm", 500000, 4000000, 30, 30, 4, 32633},
        {"geographic", 10.5, 45.25, 0.001, 0.002, 25, 4326},
    };
    const int w = 40, h = 30;
    for (const Geo& g : cases) {
        SCOPED_TRACE(g.name);
        Jpeg2000Correlation c;
        c.setOrigin(Ivra::Point3d(g.x, g.y, 0));
        c.setScale(Ivra::Vector2d(g.sx, g.sy));
        c.setUnits(g.units);
        c.setCoordinateSystemCode(g.epsg);
        Scratch s;
        const std::string jp2 = s / "geo.jp2";
        // The leading 0 keeps the file lossless. c is passed by address and stays alive past the
        // call.
        EXPECT_EQ(writeImage(jp2, makeImage(w, h, false), {0, &c}), 0);

        const codectest::GdalRaster r = codectest::gdalRead(jp2);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        ASSERT_TRUE(r.hasGeoTransform);
        // In GDAL's geotransform, entries 0 and 3 are the left and top edges, 1 is the cell width
        // and 5 the cell height, negative because rows run downwards. The expected top edge is
        // 4000000 + 30 * 30 = 4000900, or 45.25 + 30 * 0.002 = 45.31.
        EXPECT_NEAR(r.geoTransform[0], g.x, 1e-9);
        EXPECT_NEAR(r.geoTransform[1], g.sx, 1e-12);
        EXPECT_NEAR(r.geoTransform[3], g.y + h * g.sy, 1e-9); // upper-left corner
        EXPECT_NEAR(r.geoTransform[5], -g.sy, 1e-12);
        EXPECT_EQ(r.epsg, g.epsg);

        // The file is now read back with our codec, which must undo the change of corner and sign
        // and arrive at the values that were set.
        Jpeg2000FormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(jp2))};
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p{frame->propertyByKind(Ivra::kPropertyKindCorrelation)};
        auto* back = dynamic_cast<Jpeg2000Correlation*>(p.get());
        ASSERT_NE(back, nullptr);
        Ivra::Point3d o;
        back->getOrigin(o);
        EXPECT_NEAR(o.x, g.x, 1e-9);
        EXPECT_NEAR(o.y, g.y, 1e-9);
        EXPECT_NEAR(back->getScale().x, g.sx, 1e-12);
        EXPECT_NEAR(back->getScale().y, g.sy, 1e-12);
        int units = 0, code = 0;
        EXPECT_EQ(back->getUnits(units), g.units);
        EXPECT_EQ(back->getCoordinateSystemCode(code), g.epsg);
    }
}

TEST(Jpeg2000Write, FrameRefusesWhatItCannotWrite)
{
    // A setting of 0 is skipped, which is how the first case reaches setBitsPerPixel without any
    // model.
    struct Setting {
        const char* name;
        int kind, dataTypeBits, bits; // 0: not set
        const char* message;
    };
    const Setting cases[] = {
        {"bits before the model", 0, 0, 24, "Invalid bits used per pixel"},
        {"palette model", 2, 0, 0, "Unsupported data model"},
        {"gray at 16 bits", 3, 0, 16, "Invalid bits used per pixel"},
        {"RGB at 8 bits", 1, 0, 8, "Invalid bits used per pixel"},
        {"gray in 32-bit pixels", 3, 32, 0, "Invalid bits used per pixel"},
        {"RGB in 8-bit samples", 1, 8, 0, "Invalid bits used per pixel"},
    };
    for (const Setting& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new frame, so that a setting accepted earlier cannot affect the next
        // one. No file is needed, because the setters do their checks on the frame alone.
        Jpeg2000WriteFileFrame frame(nullptr);
        try {
            // The order matters: the model comes first because the sizes are checked against it.
            // One of the calls must throw, so reaching the line after them is the failure.
            if (c.kind)
                frame.setModelKind(c.kind);
            if (c.dataTypeBits)
                frame.setDataTypeBits(c.dataTypeBits);
            if (c.bits)
                frame.setBitsPerPixel(c.bits);
            ADD_FAILURE() << "accepted";
        } catch (const Ivra::FormatCodecException& e) {
            // The whole text is compared, so changing a message in the writer means changing it
            // here as well.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Jpeg2000WriteFileFrame frame(nullptr);
    // Palettes have no place in this writer: the size and the entries are each refused, even with
    // no model set.
    EXPECT_THROW(frame.setPaletteSize(256), Ivra::FormatCodecException);
    const unsigned char palette[3] = {};
    EXPECT_THROW(frame.setPalette(palette), Ivra::FormatCodecException);

    Jpeg2000FormatCodec codec;
    // kind, dataType and bits go into the DataModel; the size is passed to isWritable separately,
    // because it can rule out an otherwise good model.
    struct Writable {
        std::uint32_t kind, dataType, bits;
        int w, h;
        bool writable;
    };
    // RGB passes at 24 and 32 bits with data type 3, gray only at 8 bits with data type 1. The
    // last two entries use a good model with a bad size: a width of 0, and a height of
    // 2,147,483,647.
    for (Writable k :
         {Writable{1, 3, 24, 10, 10, true}, Writable{1, 3, 32, 10, 10, true}, Writable{3, 1, 8, 10, 10, true},
          Writable{3, 1, 16, 10, 10, false}, Writable{1, 1, 24, 10, 10, false}, Writable{2, 1, 8, 10, 10, false},
          Writable{3, 1, 8, 0, 10, false}, Writable{3, 1, 8, 10, 0x7FFFFFFF, false}}) {
        const Ivra::DataModel model(k.kind, 0, k.dataType, k.bits);
        EXPECT_EQ(codec.isWritable(model, k.w, k.h), k.writable) << k.kind << " " << k.dataType << " " << k.bits;
    }
}

TEST(Jpeg2000Write, FileInformationFromTheProperties)
{
    // The frame is made without a file and nothing is written; fileInfo shows what the settings
    // would put into the header.
    Jpeg2000WriteFileFrame frame(nullptr);
    // These are 100 rows and 200 columns. The row count is needed later, to find the upper edge
    // from the lower one.
    frame.setDimensions(100, 200);
    frame.setModelKind(3);
    frame.setBitsPerPixel(8);
    // Without properties: lossless, RAW texts, metres, origin 0 and cell size 1, one gray band.
    NCSFileViewFileInfoEx info = frame.fileInfo();
    // A rate of 1 is the lossless setting, the same number that selectedRatio returns for choice
    // 0.
    EXPECT_EQ(info.nCompressionRate, 1);
    EXPECT_EQ(info.szDatum, "RAW");
    EXPECT_EQ(info.szProjection, "RAW");
    EXPECT_EQ(info.eCellSizeUnits, ECW_CELL_UNITS_METERS);
    EXPECT_EQ(info.fOriginX, 0);
    EXPECT_EQ(info.fOriginY, 0);
    EXPECT_EQ(info.fCellIncrementX, 1);
    EXPECT_EQ(info.fCellIncrementY, 1);
    EXPECT_FALSE(info.bGeoreferenced);
    // Fatal, because the first band is read just below and would not exist if the count were 0.
    ASSERT_EQ(info.nBands, 1);
    EXPECT_EQ(info.eColorSpace, NCSCS_GREYSCALE);
    EXPECT_EQ(info.pBands[0].szDesc, "Grayscale");

    // The reader's own text properties (kind 0) are taken; the compression choice 2 is ratio 10;
    // a correlation's lower-left origin becomes the file's upper-left one; feet are kept.
    const Jpeg2000StringProperty datum(Ivra::StringBuffer::fromUtf8("NAD83"), 0);
    // Kind 1 marks the projection text and kind 0 the datum text, so the two properties of the
    // same class do not overwrite each other.
    const Jpeg2000StringProperty projection(Ivra::StringBuffer::fromUtf8("UTM"), 1);
    const Jpeg2000Compression ten(2);
    Jpeg2000Correlation c;
    c.setOrigin(Ivra::Point3d(1000, 6000, 0));
    c.setScale(Ivra::Vector2d(30, 30));
    c.setUnits(7);
    // The list's type is written out because the four addresses have different types, from which
    // no common one could be deduced.
    for (const Ivra::FormatCodecPropertyInterface* p :
         std::initializer_list<const Ivra::FormatCodecPropertyInterface*>{&datum, &projection, &ten, &c})
        EXPECT_TRUE(frame.setProperty(p));
    info = frame.fileInfo();
    EXPECT_EQ(info.szDatum, "NAD83");
    EXPECT_EQ(info.szProjection, "UTM");
    EXPECT_EQ(info.nCompressionRate, 10);
    EXPECT_EQ(info.fOriginX, 1000);
    // The upper edge is 6000 + 100 * 30 = 9000. Had the 200 columns been used by mistake, the
    // result would be 12000.
    EXPECT_EQ(info.fOriginY, 9000);
    // The row step turns negative to go with the upper-left origin, while the default without a
    // correlation is +1.
    EXPECT_EQ(info.fCellIncrementY, -30);
    EXPECT_EQ(info.eCellSizeUnits, ECW_CELL_UNITS_FEET);
    EXPECT_TRUE(info.bGeoreferenced);

    // Clearing returns to the defaults.
    frame.resetProperties();
    // The info is fetched again, since the earlier one is a copy that does not follow the frame.
    info = frame.fileInfo();
    EXPECT_EQ(info.nCompressionRate, 1);
    EXPECT_EQ(info.szDatum, "RAW");
    EXPECT_FALSE(info.bGeoreferenced);

    // The offered properties: the default correlation and the lossless compression choice.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set{frame.propertySet()};
    // The positions are fixed: correlation at 0 and compression at 1. The pointers from propertyAt
    // belong to the set, so they are not wrapped or deleted, unlike the result of propertyByKind
    // below.
    ASSERT_EQ(set->getCount(), 2);
    EXPECT_NE(dynamic_cast<const Jpeg2000Correlation*>(set->propertyAt(0)), nullptr);
    auto* offered = dynamic_cast<const Jpeg2000Compression*>(set->propertyAt(1));
    ASSERT_NE(offered, nullptr);
    // The ratio is 1 again and not the 10 set above, because the properties were reset before the
    // set was requested.
    EXPECT_EQ(offered->selectedRatio(), 1);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byKind{frame.propertyByKind(Ivra::kPropertyKindCompression)};
    EXPECT_NE(dynamic_cast<Jpeg2000Compression*>(byKind.get()), nullptr);
    // A null name is allowed and simply finds nothing.
    EXPECT_EQ(frame.propertyByName(nullptr), nullptr);
}

TEST(Jpeg2000Write, WritesOnceAndLeavesNoFileOnFailure)
{
    Scratch s;
    const Image im = makeImage(20, 10, false);
    const std::string jp2 = s / "once.jp2";
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> file{codec.createWriteFile()};
    ASSERT_TRUE(file->setOutputFile(Ivra::FileSpecifier::fromPath(jp2)));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame{file->createFrame()};
    // The data type bits are not set here, which shows that the model and the bits per pixel are
    // enough to write.
    frame->setDimensions(im.h, im.w);
    frame->setModelKind(3);
    frame->setBitsPerPixel(8);
    codectest::VectorRows rows(im.rows, im.w);
    // A null frame writes nothing and does not use up the single write, as the next call still
    // produces the file.
    EXPECT_EQ(file->writeFrame(nullptr, &rows), 0);
    EXPECT_FALSE(fs::exists(jp2));
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 0);
    // The bytes are kept as the reference for the second attempt; the check for content makes sure
    // that the later comparison is not between two empty files.
    const auto first = codectest::readFile(jp2);
    ASSERT_FALSE(first.empty());
    // A second write, even of another image, leaves the file as it was.
    const Image other = makeImage(20, 10, false);
    // These rows are all 7, unlike the first image, so the file would change if they were written.
    // The second call still answers 0, so only the content can tell.
    codectest::VectorRows again(std::vector<std::vector<unsigned char>>(10, std::vector<unsigned char>(20, 7)), 20);
    EXPECT_EQ(file->writeFrame(frame.get(), &again), 0);
    EXPECT_EQ(codectest::readFile(jp2), first);

    // A folder that does not exist: the error leaves setOutputFile or writeFrame, no file is made.
    const std::string missing = s / "no/such/dir/x.jp2";
    // A new file object is needed, because the first one has already done its write.
    std::unique_ptr<Ivra::WriteImageFileInterface> bad{codec.createWriteFile()};
    bool threw = false;
    // The whole sequence is inside the try block, since the error may come when the path is set or
    // only when the frame is written. Either is accepted, and the flag afterwards makes sure that
    // one of them happened.
    try {
        bad->setOutputFile(Ivra::FileSpecifier::fromPath(missing));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> f{bad->createFrame()};
        f->setDimensions(im.h, im.w);
        f->setModelKind(3);
        f->setBitsPerPixel(8);
        codectest::VectorRows r(im.rows, im.w);
        bad->writeFrame(f.get(), &r);
    } catch (const Ivra::IVRAException&) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    // The error must not leave an empty or partial file behind at the requested path.
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
