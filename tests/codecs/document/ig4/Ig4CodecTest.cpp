/*
 * Tests the IG4 reader in two ways: fixture files are compared with libtiff's decode of matching
 * TIFFs, and files built in memory cover the trailer, the strip table and damaged codes. The codec
 * opens a file, the file opens a frame, and the frame's row iterator gives packed rows of (width +
 * 7) / 8 bytes; Opened performs the first two steps for the tests. withStrips makes layouts over
 * zero bytes, for tests that do not compare pixels, while encodedImage codes real strips and keeps
 * the rows expected back.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/document/ccitt/CCITTEncoder.h"
#include "codecs/document/ig4/Ig4FormatCodec.h"
#include "codecs/document/ig4/Ig4Properties.h"
#include "codecs/document/ig4/Ig4ReadFile.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/Exceptions.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/models/PixelValue.h"
#include "tests/codecs/document/rlc/RasterFiles.h"
#include "tests/codecs/support/CodecFiles.h"

namespace {

using rastertest::Bytes;
using rastertest::FileBuilder;

const std::string kData = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/document/ig4/data/";

// Every strip of a TIFF as libtiff decodes it, one after another.
std::vector<unsigned char> libtiffRows(const std::string& path)
{
    std::vector<unsigned char> all;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // A TIFF that does not open gives no rows, and one with a bad strip gives only the rows before
    // it; the caller's size check catches both.
    if (!tif)
        return all;
    const tmsize_t stripSize = TIFFStripSize(tif);
    std::vector<unsigned char> strip(static_cast<std::size_t>(stripSize));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), stripSize);
        if (got < 0)
            break;
        // Only the decoded bytes are kept, because the last strip can be short: page has 100 rows
        // in strips of 16, so its seventh strip gives 4 rows of 26 bytes, 104 bytes in a buffer of
        // 416.
        all.insert(all.end(), strip.begin(), strip.begin() + got);
    }
    TIFFClose(tif);
    return all;
}

// Members are destroyed in reverse order, so the frame goes before its file and the file before
// the codec. Keep the declarations in this order.
struct Opened {
    Ig4FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;

    explicit Opened(const Ivra::FileSpecifier& spec)
    {
        file.reset(codec.openRead(spec));
        // The frame stays null when the codec returns no file, so checking frame alone covers both
        // steps. An exception from openFrame passes on to the test.
        if (file)
            frame.reset(file->openFrame(0));
    }
};

std::vector<unsigned char> rowsOf(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    return codectest::readAllRows(*it);
}

TEST(Ig4FixtureTest, StripsCodedByLibtiffReadBitExact)
{
    struct Case {
        const char* name;
        int height, width, rowsPerStrip, strips;
    } cases[] = {{"page", 100, 203, 16, 7}, {"noise", 40, 1728, 8, 5}};
    // The strip count is the height over the rows per strip, rounded up: 100 / 16 gives 7, with 4
    // rows in the last strip, and 40 / 8 gives exactly 5.
    for (const Case& c : cases) {
        Opened o(Ivra::FileSpecifier::fromPath(kData + c.name + ".ig4"));
        ASSERT_TRUE(o.frame) << c.name;
        EXPECT_EQ(o.file->frameCount(), 1);
        std::int32_t h = 0, w = 0;
        o.frame->dimensions(h, w);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(o.frame->modelKind(), 4);
        EXPECT_EQ(o.frame->bitsPerPixel(), 1);
        auto* frame = dynamic_cast<Ig4ReadFileFrame*>(o.frame.get());
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->strips().usable);
        EXPECT_EQ(frame->strips().rowsPerStrip, c.rowsPerStrip);
        EXPECT_EQ(int(frame->strips().sizes.size()), c.strips);
        const std::vector<unsigned char> expected = libtiffRows(kData + c.name + "_g4.tif");
        // Checks libtiff's side first, 100 x 26 = 2600 bytes for page and 40 x 216 = 8640 for
        // noise, so that a missing or broken TIFF is not reported as a wrong decode.
        ASSERT_EQ(expected.size(), std::size_t(c.height) * std::size_t((c.width + 7) / 8));
        EXPECT_EQ(rowsOf(*o.frame), expected) << c.name;
        // rowsOf makes a new iterator on the same frame, so nothing the first pass left behind may
        // change the rows.
        EXPECT_EQ(rowsOf(*o.frame), expected) << c.name << ", second pass";
    }
}

Ivra::Point3d originOf(const Ivra::FormatCodecCorrelation& c)
{
    Ivra::Point3d o;
    c.getOrigin(o);
    return o;
}

TEST(Ig4FixtureTest, EveryImageAndEditEntryBecomesProperties)
{
    Opened o(Ivra::FileSpecifier::fromPath(kData + "page.ig4"));
    ASSERT_TRUE(o.frame);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o.frame->propertySet());
    // Each of the two images gives three properties in a row: correlation, density and colour. The
    // edit list sits between them, so the images start at 0 and 4, the edits are at 3, and the
    // total is 3 + 1 + 3.
    ASSERT_EQ(set->getCount(), 7);
    struct Image {
        int at;
        double x, y, pixel, scale, density;
        unsigned char colour;
    } images[] = {{0, 10, 20, 2, 1.0 / 300, 300, 1}, {4, 30, 40, 1, 1, 0, 2}};
    // The expected scale is one over the density, 1/300 for 300, but 1 where the density is 0. The
    // pixel size is a separate value and does not enter the scale.
    for (const Image& i : images) {
        auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(set->propertyAt(i.at));
        ASSERT_TRUE(c) << i.at;
        EXPECT_EQ(originOf(*c).x, i.x); // rotation and quarter turns are not applied
        EXPECT_EQ(originOf(*c).y, i.y);
        EXPECT_DOUBLE_EQ(c->getScale().x, i.scale);
        EXPECT_EQ(c->getPixelSize().x, i.pixel);
        // Starts at 1, so a call that merely handed its argument back would not pass for a
        // rotation of 0.
        double rotation = 1;
        EXPECT_EQ(c->getRotation(rotation), 0.0);
        int units = 0;
        c->getUnits(units);
        EXPECT_EQ(units, 6);
        auto* density = dynamic_cast<Ig4Density*>(set->propertyAt(i.at + 1));
        ASSERT_TRUE(density);
        double dx = 0, dy = 0;
        density->getDensity(dx, dy);
        EXPECT_EQ(dx, i.density);
        auto* colour = dynamic_cast<Ig4ForegroundColor*>(set->propertyAt(i.at + 2));
        ASSERT_TRUE(colour);
        Ivra::PixelValue value;
        colour->getColor(value);
        EXPECT_EQ(value.pixelType, Ivra::PixelType::kBitonal);
        EXPECT_EQ(value.data()[0], i.colour);
    }
    auto* edits = dynamic_cast<Ig4RasterEdits*>(set->propertyAt(3));
    ASSERT_TRUE(edits);
    EXPECT_EQ(edits->code(), 2);
    ASSERT_EQ(edits->getCount(), 2);
    auto* rectangle = dynamic_cast<Ig4RectangleEdit*>(edits->getProperty(0));
    auto* donut = dynamic_cast<Ig4DonutEdit*>(edits->getProperty(1));
    ASSERT_TRUE(rectangle && donut);
    EXPECT_TRUE(rectangle->flag());
    EXPECT_EQ(rectangle->code(), 3);
    EXPECT_EQ(rectangle->value(2), 3.0);
    EXPECT_FALSE(donut->flag());
    EXPECT_EQ(donut->code(), 6);
    EXPECT_EQ(donut->centre().y, 6.0);
    EXPECT_EQ(donut->value(1), 8.0);
    EXPECT_EQ(donut->getScope(), -1); // the base's scope, where RLC edits say 1

    EXPECT_TRUE(o.codec.supportsProperty(Ivra::kPropertyKindGeneric, edits->getName()));
    // The caller owns what propertyByName and propertyByKind return, hence the unique_ptr; the
    // pointers from propertyAt above are not deleted here.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(o.frame->propertyByName(edits->getName()));
    EXPECT_TRUE(dynamic_cast<Ig4RasterEdits*>(byName.get()));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byKind(o.frame->propertyByKind(Ivra::kPropertyKindColor));
    EXPECT_TRUE(dynamic_cast<Ig4ForegroundColor*>(byKind.get()));
}

TEST(Ig4IdentifyTest, TheTrailerAloneDecides)
{
    const Bytes body = {0, 1, 0, 8, 9, 9, 9, 9};
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t answer;
    } cases[] = {
        {"IG4 trailer over anything", FileBuilder(body).finish(5), Ivra::IdentifyAnswer::kReadable},
        {"RLC trailer", FileBuilder(body).finish(2), Ivra::IdentifyAnswer::kNotThisFormat},
        {"no trailer", Bytes(400, 0), Ivra::IdentifyAnswer::kNotThisFormat},
        {"too short", Bytes{0, 1}, Ivra::IdentifyAnswer::kNotThisFormat},
    };
    Ig4FormatCodec codec;
    // Each file gets the .ig4 extension, so the name cannot explain a refusal. The first two
    // differ only in the trailer's format code, 5 against 2. The 400 zero bytes are long enough
    // for a 344-byte trailer but have no signature, and the two-byte file has no room for one.
    for (const Case& c : cases) {
        const codectest::TempFile file(c.file, ".ig4");
        EXPECT_EQ(codec.identify(file.spec(), nullptr), c.answer) << c.what;
    }
}

// A strip table entry and an end entry over a file whose strips are at the given offsets.
Bytes withStrips(std::uint32_t height, int rowsPerStrip, const std::vector<std::uint32_t>& offsets, std::int64_t end,
                 std::size_t fileBytes, int count = -1)
{
    // The file opens with height and width as big-endian 16-bit numbers. Only the low width byte
    // is set, so these images are 16 pixels wide.
    Bytes data(fileBytes, 0);
    data[0] = std::uint8_t(height >> 8);
    data[1] = std::uint8_t(height);
    data[3] = 16;
    // An 8-byte head and 256 offsets of 4 bytes make 1032, so a strip count of 300 claims more
    // offsets than the table can hold.
    Bytes table(1032, 0);
    // A negative count stands for the real number of offsets. Other values, 0 included, are
    // written as given, so the table can contradict its own contents.
    rastertest::putLe(table, 0, std::uint16_t(std::int16_t(count < 0 ? int(offsets.size()) : count)), 2);
    rastertest::putLe(table, 2, std::uint16_t(std::int16_t(rowsPerStrip)), 2);
    for (std::size_t k = 0; k < offsets.size(); ++k)
        rastertest::putLe(table, 8 + 4 * k, offsets[k], 4);
    FileBuilder f(data);
    f.record(3, table);
    // The end entry has offset 0 and the data end as its length. A negative end leaves the entry
    // out.
    if (end >= 0)
        f.entry({1, 0, 0, std::uint32_t(end)});
    return f.finish(5);
}

TEST(Ig4StripLayoutTest, SizesFromOffsetsAndTheDataEnd)
{
    const Bytes file = withStrips(20, 8, {1000, 1500, 2100}, 2600, 3000);
    Ivra::MemoryByteSource s(file);
    const Ig4StripLayout layout = Ig4StripLayout::read(s, 20);
    ASSERT_TRUE(layout.usable);
    // Each size is the distance to the next offset, and the last one runs to the end entry: 1500 -
    // 1000, 2100 - 1500, 2600 - 2100. Three strips of 8 cover 24 rows, enough for the 20 asked
    // for.
    EXPECT_EQ(layout.sizes, (std::vector<std::uint32_t>{500, 600, 500}));

    // Without an end entry the data runs to the trailer.
    const Bytes open = withStrips(20, 8, {1000, 1500, 2100}, -1, 3000);
    Ivra::MemoryByteSource t(open);
    const Ig4StripLayout toTrailer = Ig4StripLayout::read(t, 20);
    ASSERT_TRUE(toTrailer.usable);
    // The file is 3000 + 1032 + 344 = 4376 bytes, so the last strip is 4376 - 344 - 2100 = 1932
    // long. That includes the strip table record, which lies between the data and the trailer.
    EXPECT_EQ(toTrailer.sizes.back(), std::uint32_t(open.size() - 344 - 2100));
}

TEST(Ig4StripLayoutTest, UnusableLayoutsFailTheirRows)
{
    // The withStrips cases each change one argument of the layout that is usable in the test
    // above; a height of 25, for one, is more than the 24 rows of three strips. In the last case
    // offset plus length passes 32 bits and would wrap to 1016.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"rows per strip 0", withStrips(20, 0, {1000, 1500, 2100}, 2600, 3000)},
        {"rows per strip negative", withStrips(20, -8, {1000, 1500, 2100}, 2600, 3000)},
        {"strips short of the height", withStrips(25, 8, {1000, 1500, 2100}, 2600, 3000)},
        {"decreasing offsets", withStrips(20, 8, {1000, 900, 2100}, 2600, 3000)},
        {"equal offsets", withStrips(20, 8, {1000, 1000, 2100}, 2600, 3000)},
        {"end before the last strip", withStrips(20, 8, {1000, 1500, 2100}, 2000, 3000)},
        {"end past the file", withStrips(20, 8, {1000, 1500, 2100}, 0x7FFFFFFF, 3000)},
        {"offset inside the size fields", withStrips(20, 8, {2, 1500, 2100}, 2600, 3000)},
        {"strip count 0", withStrips(20, 8, {1000, 1500, 2100}, 2600, 3000, 0)},
        {"strip count 300", withStrips(20, 8, {1000, 1500, 2100}, 2600, 3000, 300)},
        {"no strip table", FileBuilder(Bytes{0, 20, 0, 16}).entry({1, 0, 0, 4}).finish(5)},
        {"strip table outside the file", FileBuilder(Bytes{0, 20, 0, 16}).entry({3, 0, 0xFFFFFFF0u, 1032}).finish(5)},
    };
    for (const Case& c : cases) {
        const codectest::TempFile file(c.file, ".ig4");
        Opened o(file.spec());
        // A bad layout must not stop the frame from opening or the iterator from being made and
        // giving its row size. The exception is due only once rows are asked for, in begin or
        // readRow.
        ASSERT_TRUE(o.frame) << c.what;
        std::unique_ptr<Ivra::RowIteratorInterface> it(o.frame->createRowIterator());
        ASSERT_TRUE(it);
        Ivra::DataBuffer row(it->rowBytes());
        EXPECT_THROW(
            {
                it->begin();
                it->readRow(row);
            },
            Ivra::IVRAException)
            << c.what;
    }
}

// Group 4 strips of our encoder (least significant bit first), one distinct pattern per strip.
struct StripImage {
    int height, width, rowsPerStrip;
    std::vector<unsigned char> rows;
    Bytes file;
};

StripImage encodedImage(int height, int width, int rowsPerStrip, bool garbleSecond = false, bool cutThird = false)
{
    StripImage img{height, width, rowsPerStrip, {}, {}};
    const std::size_t rowBytes = std::size_t((width + 7) / 8);
    std::mt19937 rnd(5);
    img.rows.resize(rowBytes * std::size_t(height));
    // The AND of two draws sets about one bit in four. The standard fixes this engine's sequence,
    // so seed 5 gives the same image on each run.
    for (auto& b : img.rows)
        b = static_cast<unsigned char>(rnd() & rnd());
    // Clears the unused low bits of each row's last byte, so that whole bytes can be compared.
    // Width 37 uses 5 bits of that byte and gives 0xF8; width 40 gives 0xFF.
    const unsigned padMask = static_cast<unsigned char>(0xFF << ((8 - width % 8) % 8));
    for (int y = 0; y < height; ++y)
        img.rows[std::size_t(y) * rowBytes + rowBytes - 1] &= static_cast<unsigned char>(padMask);
    Bytes data = {std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width)};
    std::vector<std::uint32_t> offsets;
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(3, 0, 0, std::uint32_t(width));
    for (int first = 0; first < height; first += rowsPerStrip) {
        const int n = std::min(rowsPerStrip, height - first);
        std::vector<unsigned char> coded(rowBytes * std::size_t(n) * 4 + 64);
        std::size_t produced = 0;
        encoder->encodeAll(img.rows.data() + std::size_t(first) * rowBytes, rowBytes * std::size_t(n), coded.data(),
                           coded.size(), produced);
        coded.resize(produced);
        // The garbled strip keeps its length, so the offsets stay in order and the layout usable;
        // the failure then comes from the codes alone.
        if (garbleSecond && first == rowsPerStrip)
            std::fill(coded.begin(), coded.end(), 0x40); // 0000001 0...: an extension code, not decoded
        if (cutThird && first == 2 * rowsPerStrip) {
            // the end-of-block code after the strip's first row: the rest of the strip is white
            std::vector<unsigned char> one(coded.size());
            std::size_t got = 0;
            encoder->encodeAll(img.rows.data() + std::size_t(first) * rowBytes, rowBytes, one.data(), one.size(), got);
            one.resize(got);
            coded = one;
            // The expected rows change along with the code: with strips of 8 rows, row 16 keeps
            // its pixels and rows 17 to 23 become white.
            std::fill(img.rows.begin() + std::ptrdiff_t((first + 1) * rowBytes),
                      img.rows.begin() + std::ptrdiff_t((first + n) * rowBytes), 0);
        }
        // Taken after any garbling or cutting and before the append, so the offsets match the
        // bytes stored. The first strip starts at 4, just after the size fields.
        offsets.push_back(std::uint32_t(data.size()));
        data.insert(data.end(), coded.begin(), coded.end());
    }
    const std::uint32_t end = std::uint32_t(data.size());
    Bytes table(1032, 0);
    rastertest::putLe(table, 0, offsets.size(), 2);
    rastertest::putLe(table, 2, std::uint16_t(rowsPerStrip), 2);
    for (std::size_t k = 0; k < offsets.size(); ++k)
        rastertest::putLe(table, 8 + 4 * k, offsets[k], 4);
    img.file = FileBuilder(data).entry({1, 0, 0, end}).record(3, table).finish(5);
    return img;
}

TEST(Ig4RowsTest, StripsDecodeWhereTheirRowsAre)
{
    // Three strips of 8 rows for 20 rows: the last strip holds 4; rows read out of turn still
    // come from their own strip.
    const StripImage img = encodedImage(20, 37, 8);
    const codectest::TempFile file(img.file, ".ig4");
    Opened o(file.spec());
    ASSERT_TRUE(o.frame);
    EXPECT_EQ(rowsOf(*o.frame), img.rows);

    const std::size_t rowBytes = 5;
    std::unique_ptr<Ivra::RowIteratorInterface> it(o.frame->createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int y = 0; y < 20; ++y) {
        if (y > 0)
            it->nextRow();
        // The iterator steps over the other rows without reading them. Row 9 is the second row of
        // the second strip and row 19 the last of the short third one, so the first strip is never
        // asked for.
        if (y != 19 && y != 9)
            continue;
        it->readRow(row);
        EXPECT_EQ(std::vector<unsigned char>(row.data(), row.data() + rowBytes),
                  std::vector<unsigned char>(img.rows.begin() + std::ptrdiff_t(y * rowBytes),
                                             img.rows.begin() + std::ptrdiff_t((y + 1) * rowBytes)))
            << y;
    }
}

TEST(Ig4RowsTest, BadCodesRaiseAndAnEarlyEndOfBlockDoesNot)
{
    {
        const StripImage img = encodedImage(24, 40, 8, false, true);
        const codectest::TempFile file(img.file, ".ig4");
        Opened o(file.spec());
        EXPECT_EQ(rowsOf(*o.frame), img.rows);
    }
    {
        const StripImage img = encodedImage(24, 40, 8, true, false);
        const codectest::TempFile file(img.file, ".ig4");
        Opened o(file.spec());
        std::unique_ptr<Ivra::RowIteratorInterface> it(o.frame->createRowIterator());
        EXPECT_THROW(codectest::readAllRows(*it), Ivra::IVRAException);
    }
}

TEST(Ig4CodecTest, ConstantAnswersAndFilesWithoutSize)
{
    Ig4FormatCodec codec;
    EXPECT_FALSE(codec.isMultiFileFormat());
    EXPECT_TRUE(codec.supportsCapability(0));
    EXPECT_FALSE(codec.supportsCapability(4));
    Ivra::StringBuffer ext;
    ASSERT_TRUE(codec.extension(0, ext));
    EXPECT_EQ(ext.toUtf8(), "ig4");
    Ivra::ImageFormatCodec* base = &codec;
    EXPECT_FALSE(dynamic_cast<Ivra::ImageFormatCodecStreamingInterface*>(base));

    // Height 0 and width 8: the file itself still opens, and the error comes from openFrame(0).
    const codectest::TempFile zero(FileBuilder(Bytes{0, 0, 0, 8}).finish(5), ".ig4");
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(zero.spec()));
    ASSERT_TRUE(read);
    EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(read->openFrame(0)), Ivra::IVRAException);
    // An index past the single frame gives null, not an exception.
    EXPECT_FALSE(read->openFrame(1));
}

} // namespace
