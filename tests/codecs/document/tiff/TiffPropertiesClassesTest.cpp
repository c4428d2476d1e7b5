// The TIFF property classes: offered compressions, the setters' rules, deep copies, and each
// property's tags written through libtiff and read back with TIFFGetField and tiffdump.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "tests/codecs/document/tiff/TiffPropertiesTestSupport.h"

using namespace tiffprops;

namespace {

// Exercises the TIFF property objects in two ways: by direct calls that need no file, and by
// writing them into small scratch files that are opened again. In the write tests a factory makes
// the property, writeTiff sets the tags of the image shape, lets the property write its own, and
// only then stores the pixels, so a property may still change the layout. Small helpers build
// shapes and strip or tile settings for the tables, and the tables hold the expected codes, tag
// values and dump texts.
std::vector<int> offeredCodes(const TiffCompression& c)
{
    std::vector<int> codes;
    // Codes are gathered in the order of the offer, so the comparisons also pin the position of
    // each choice. The cast is to a reference and throws if an offered item has another type,
    // which fails the test.
    for (int i = 0; i < c.getCount(); ++i)
        codes.push_back(dynamic_cast<const TiffCompressionType&>(*c.getProperty(i)).code());
    return codes;
}

// One image shape with the exact offer, in order, that it gets when the last constructor argument
// is false. Each list starts with code 0, which the insertion for the LZW run relies on.
struct OfferCase {
    const char* name;
    int pixelBits, photometric, samples;
    std::vector<int> withoutLzw;
};

TEST(TiffPropertiesClasses, CompressionOffersFollowTheImageShape)
{
    // Codes 1 to 4 appear only for the one-bit image, and 7 only for gray8 and rgb24. The last row
    // has 16 bits a pixel like gray16, but spread over two 8-bit samples, and so gets 6 as well.
    const OfferCase cases[] = {
        {"bitonal", 1, 0, 1, {0, 4, 3, 1, 2, 6, 8}},
        {"gray8", 8, 1, 1, {0, 7, 6, 8}},
        {"gray16", 16, 1, 1, {0, 8}},
        {"rgb24", 24, 2, 3, {0, 7, 6, 8}},
        {"palette8", 8, 3, 1, {0, 6, 8}},
        // libtiff's JPEG coder refuses 4-bit samples: no JPEG for them.
        {"gray4", 4, 1, 1, {0, 6, 8}},
        {"gray16x2", 16, 1, 2, {0, 6, 8}},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offeredCodes(TiffCompression(c.pixelBits, c.photometric, c.samples, 0, false, false)), c.withoutLzw);
        std::vector<int> withLzw = c.withoutLzw;
        // LZW, code 5, belongs directly behind code 0 and moves the rest up: {0, 8} of gray16
        // becomes {0, 5, 8}.
        withLzw.insert(withLzw.begin() + 1, 5);
        EXPECT_EQ(offeredCodes(TiffCompression(c.pixelBits, c.photometric, c.samples, 0, false, true)), withLzw);
    }
}

TEST(TiffPropertiesClasses, CompressionSelectsTheCurrentCodeOrNone)
{
    TiffCompression g4(1, 0, 1, kTiffCompressGroup4, false, true);
    EXPECT_EQ(g4.selectedCode(), kTiffCompressGroup4);
    // With LZW the bitonal offer is 0, 5, 4, 3, 1, 2, 6, 8, so code 4 sits at index 2.
    EXPECT_EQ(g4.getSelectedIndex(), 2);
    // Palette images are offered 0, 5, 6 and 8 only. A starting code outside the offer gives no
    // selection at all, reported as -1 for both index and code, rather than falling back to the
    // first entry.
    TiffCompression jpegOnPalette(8, 3, 1, kTiffCompressJpeg, false, true);
    EXPECT_EQ(jpegOnPalette.getSelectedIndex(), -1);
    EXPECT_EQ(jpegOnPalette.selectedCode(), -1);
    // Without a selection write has to answer false before it uses the handle, so null is enough
    // here.
    EXPECT_FALSE(jpegOnPalette.write(nullptr));
    // selectCode keeps to the same offer as the constructor: JPEG is refused for the palette
    // image, while Deflate is taken and ends the unselected state.
    EXPECT_FALSE(jpegOnPalette.selectCode(kTiffCompressJpeg));
    EXPECT_TRUE(jpegOnPalette.selectCode(kTiffCompressDeflate));
    EXPECT_EQ(jpegOnPalette.selectedCode(), kTiffCompressDeflate);
}

TEST(TiffPropertiesClasses, CompressionTagOfEachCode)
{
    // The index is the code and the value its TIFF tag. Codes 1 and 2 share tag value 2, so the
    // tag alone cannot tell them apart.
    const int expected[] = {1, 2, 2, 3, 4, 5, 32773, 7, 8};
    for (int code = 0; code < 9; ++code)
        EXPECT_EQ(tiffCompressionTag(code), expected[code]) << code;
    // Reading back is not a plain inverse. Tag 2 gives code 1, so a file written with code 2 reads
    // as 1; 32771 is what gives code 2. Both Deflate tags, 8 and 32946, give code 8, and 34712,
    // which has no code here, gives 0.
    const std::pair<int, int> fromTag[] = {{1, 0}, {2, 1}, {32771, 2}, {3, 3},     {4, 4},    {5, 5},
                                           {7, 7}, {8, 8}, {32773, 6}, {32946, 8}, {34712, 0}};
    for (auto [tag, code] : fromTag)
        EXPECT_EQ(tiffCompressionCode(tag), code) << tag;
}

TEST(TiffPropertiesClasses, DataOrganizationTileAndOrganisationRules)
{
    // Organization 0 is one strip, 1 is tiles and 2 is strips. The second argument is the step
    // that tile sides must be multiples of.
    TiffDataOrganization org(2, 16);
    EXPECT_TRUE(org.setTileSize(32, 32));
    EXPECT_FALSE(org.setTileSize(24, 24)); // not a multiple of the step
    EXPECT_FALSE(org.setTileSize(32, 64)); // not square
    // Zero is square and a multiple of 16, so it passes both other rules and needs a refusal of
    // its own.
    EXPECT_FALSE(org.setTileSize(0, 0));
    int w = 0, h = 0;
    // The three refused calls must leave the last accepted size, 32 x 32, untouched.
    org.getTileSize(w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    // With a step of 1 even 32 x 32 is refused, although it is square and a multiple of the step.
    TiffDataOrganization stepOne(2, 1);
    EXPECT_FALSE(stepOne.setTileSize(32, 32));

    EXPECT_TRUE(org.setOrganization(1));
    // Withdrawing the offer of the current organization does not change it: 1 stays set, but can
    // no longer be asked for.
    org.setOffered(1, false);
    EXPECT_FALSE(org.setOrganization(1));
    EXPECT_EQ(org.getOrganization(), 1);
    // The result tells whether the value changed, so false covers a refusal as well as a call that
    // asks for the current value.
    EXPECT_TRUE(org.setOrganization(0));
    EXPECT_FALSE(org.setOrganization(0)); // already one strip
    // 2 now fails because its offer is withdrawn, and 3 because it is not one of the
    // organizations.
    org.setOffered(2, false);
    EXPECT_FALSE(org.setOrganization(2));
    EXPECT_FALSE(org.setOrganization(3));
}

TEST(TiffPropertiesClasses, TextKeepsEightBitValuesOnly)
{
    TiffText artist(kTiffIndexArtist, "Ann");
    // Every character of this text would fit in eight bits. It is refused for the encoding of the
    // buffer, not for its content, and the old value has to survive the refusal.
    EXPECT_FALSE(artist.setValue(Ivra::StringBuffer::fromUtf16(u"Bob")));
    Ivra::StringBuffer value;
    artist.getValue(value);
    EXPECT_EQ(value.toUtf8(), "Ann");
    // A buffer with encoding 1 counts as eight-bit text too, and its bytes above 0x7F must come
    // back unchanged.
    EXPECT_TRUE(artist.setValue(Ivra::StringBuffer::fromUtf8("Caf\xC3\xA9", 1)));
    artist.getValue(value);
    EXPECT_EQ(value.toUtf8(), "Caf\xC3\xA9");

    // The kind's default text, as eight-bit text.
    TiffText byteOrder(kTiffIndexByteOrder);
    byteOrder.getValue(value);
    EXPECT_EQ(value.encoding(), 0u);
    EXPECT_EQ(value.toUtf8(), "Byte order of this machine");
    // This kind has no TIFF tag, which tagOfKind reports as 0. There is nothing to write, so write
    // answers false without needing a handle.
    EXPECT_EQ(TiffText::tagOfKind(kTiffIndexByteOrder), 0);
    EXPECT_FALSE(TiffText(kTiffIndexByteOrder).write(nullptr));
}

TEST(TiffPropertiesClasses, CopiesOwnTheirValues)
{
    auto tag = std::make_unique<TiffPrivateTag>(40000, TIFF_SHORT);
    const std::uint16_t values[3] = {7, 8, 9};
    ASSERT_TRUE(tag->setData(values, 3));
    std::unique_ptr<TiffPrivateTag> copy(tag->clone());
    // The original is destroyed before the copy is read. A clone that shared its storage would be
    // left with freed memory, so keep this order in each of the three blocks.
    tag.reset();
    std::uint16_t out[3] = {};
    ASSERT_TRUE(copy->copyData(out));
    EXPECT_EQ(out[2], 9);
    // A tag that was never given data has nothing to copy and says so with false.
    EXPECT_FALSE(TiffPrivateTag(40001, TIFF_LONG).copyData(out));
    EXPECT_FALSE(TiffPrivateTag(40001, 13).setData(values, 1)); // IFD: no value size

    auto curve = std::make_unique<TiffGrayResponseCurve>();
    curve->setCurve({100, 200}, 100);
    std::unique_ptr<TiffGrayResponseCurve> curveCopy(curve->clone());
    curve.reset();
    // curve() returns the stored integers divided by the unit: 100 / 100 is 1.0 and 200 / 100 is
    // 2.0. Both are exact as float, so plain equality works.
    EXPECT_EQ(curveCopy->curve(), (std::vector<float>{1.0f, 2.0f}));

    auto page = std::make_unique<TiffPageInformation>("Doc", nullptr, 3, 9, 0.0, 1.5);
    std::unique_ptr<TiffPageInformation> pageCopy(page->clone());
    page.reset();
    Ivra::StringBuffer name;
    ASSERT_TRUE(pageCopy->documentName(name));
    EXPECT_EQ(name.toUtf8(), "Doc");
    int number = 0, count = 0;
    EXPECT_TRUE(pageCopy->pageNumber(number, count));
    EXPECT_EQ(count, 9);
    double x = -1, y = -1;
    // The x given above is 0.0, and the pair still counts as a known position.
    EXPECT_TRUE(pageCopy->position(x, y));
    EXPECT_EQ(y, 1.5);
}

TEST(TiffPropertiesClasses, VoidDataTypesAndText)
{
    TiffVoidDataProperty p;
    EXPECT_FALSE(p.setDataType(4));
    EXPECT_FALSE(p.setDataType(0));
    // The refused types 4 and 0 leave the property without a type, and its text is then empty.
    EXPECT_EQ(p.valueText(), "");
    ASSERT_TRUE(p.setDataType(1));
    // The value is passed as raw 16 bits, here 0x8000. Sign is only a matter of how the text is
    // made: signed samples give -32768, and after setUnsignedSamples the same bits give 32768.
    p.setValueU16(std::uint16_t(std::int16_t(-32768)));
    EXPECT_EQ(p.valueText(), "-32768");
    p.setUnsignedSamples(true);
    EXPECT_EQ(p.valueText(), "32768");
    ASSERT_TRUE(p.setDataType(3));
    // Small values keep their digits; the text is the shortest that reads back exactly.
    for (float v : {-9999.0f, 1e-10f, 0.1f, -3.4028235e38f}) {
        p.setValueFloat(v);
        const std::string text = p.valueText();
        // The comparison is exact because a reader finds no-data pixels by equality; a digit too
        // few would give a neighbouring float. The list includes the lowest finite float.
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    }
}

TEST(TiffPropertiesClasses, PrivateTagNames)
{
    struct Case {
        const char* text;
        std::uint32_t encoding;
        int tag; // -1: not a name
    };
    // The number is exactly five digits, padded with zeros, so 7 is written 00007. The refused
    // rows break one rule at a time: four digits, six digits, a letter, encoding 1, a lower-case
    // p, and an empty text.
    const Case cases[] = {
        {"$TIFF_Private_Tag#33535", 0, 33535}, {"$TIFF_Private_Tag#00007", 0, 7},
        {"$TIFF_Private_Tag#3353", 0, -1},     {"$TIFF_Private_Tag#335350", 0, -1},
        {"$TIFF_Private_Tag#3a535", 0, -1},    {"$TIFF_Private_Tag#33535", 1, -1},
        {"$TIFF_private_Tag#33535", 0, -1},    {"", 0, -1},
    };
    for (const Case& c : cases) {
        int tag = -1;
        const bool is = isPrivateTagName(Ivra::StringBuffer::fromUtf8(c.text, c.encoding), &tag);
        EXPECT_EQ(is, c.tag >= 0) << c.text;
        // The number is checked only for accepted names; what a refused name leaves in it is not
        // fixed by this test.
        if (c.tag >= 0) {
            EXPECT_EQ(tag, c.tag) << c.text;
        }
    }
    // The same characters as the first accepted row, refused because the buffer is UTF-16.
    EXPECT_FALSE(isPrivateTagName(Ivra::StringBuffer::fromUtf16(u"$TIFF_Private_Tag#33535")));
    EXPECT_EQ(privateTagName(42113), "$TIFF_Private_Tag#42113");
    EXPECT_EQ(privateTagName(7), "$TIFF_Private_Tag#00007");
}

// ---- tags written through libtiff ----

struct WriteCase {
    const char* name;
    ImageShape shape;
    // A factory instead of an object, so each property is made inside the loop, under the trace
    // name of its case.
    std::function<std::unique_ptr<TiffProperty>()> make;
    bool written;
    // Checks on the file read back with libtiff, and the tiffdump lines of tags.
    std::function<void(TIFF*)> check;
    // Tag number and a piece of its tiffdump line, where 1<8> means one value, 8. An empty text
    // means that the tag must not be in the file.
    std::vector<std::pair<int, std::string>> dump;
};

// TIFFGetField stores through an untyped pointer, so T must be exactly the type libtiff uses for
// the tag: 16 bits for compression, 32 for rows per strip, float for resolution, a char pointer
// for text. An absent tag fails the check and yields a zero value, and the test goes on.
template <class T> T field(TIFF* tif, std::uint32_t tag)
{
    T v{};
    EXPECT_EQ(TIFFGetField(tif, tag, &v), 1) << tag;
    return v;
}

// Height comes first because the strip cases depend on it; the width stays at the default of 16.
ImageShape shape(std::uint32_t height, std::uint16_t bits = 8, std::uint16_t samples = 1,
                 std::uint16_t photometric = PHOTOMETRIC_MINISBLACK)
{
    ImageShape s;
    s.height = height;
    s.bitsPerSample = bits;
    s.samplesPerPixel = samples;
    s.photometric = photometric;
    return s;
}

// Zero for rows or tile leaves that setting as the class made it. The step of 16 admits the tile
// sizes 16 and 32 used below.
std::unique_ptr<TiffProperty> organization(int o, int rows, int tile)
{
    auto p = std::make_unique<TiffDataOrganization>(o, 16);
    if (rows > 0)
        p->setRowsPerStrip(rows);
    if (tile > 0)
        p->setTileSize(tile, tile);
    return p;
}

TEST(TiffPropertiesClasses, EachPropertyWritesItsTags)
{
    // libtiff's message handlers are global to the process. This object puts the former ones back
    // when the test ends, also when an ASSERT returns early.
    QuietLibtiff quiet;
    const WriteCase cases[] = {
        {"compression choice 2",
         shape(16, 1, 1, 0),
         [] {
             // The selection starts at code 0, so the 2 found in the file can only come from
             // selectCode.
             auto c = std::make_unique<TiffCompression>(1, 0, 1, 0, true, false);
             c->selectCode(kTiffCompressHuffmanAlt);
             return c;
         },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_COMPRESSION), 2); },
         {{259, "1<2>"}}},
        {"compression deflate",
         shape(16),
         [] { return std::make_unique<TiffCompression>(8, 1, 1, kTiffCompressDeflate, true, false); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_COMPRESSION), 8); },
         {{259, "1<8>"}}},
        {"density in centimetres",
         shape(16),
         [] {
             auto d = std::make_unique<TiffDensity>(1.0, 1.0, 2);
             d->setDensity(118.5, 59.25);
             // The stored tag is not simply the unit plus one: unit 1 is written as 3,
             // centimetres, and unit 0 in the next case as 1, no unit.
             d->setUnit(1);
             return d;
         },
         true,
         [](TIFF* t) {
             EXPECT_EQ(field<float>(t, TIFFTAG_XRESOLUTION), 118.5f);
             EXPECT_EQ(field<float>(t, TIFFTAG_YRESOLUTION), 59.25f);
             EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_RESOLUTIONUNIT), RESUNIT_CENTIMETER);
         },
         {{296, "1<3>"}, {282, "1<118.5>"}}},
        {"density without unit",
         shape(16),
         [] {
             auto d = std::make_unique<TiffDensity>(72.0, 72.0, 2);
             d->setUnit(0);
             return d;
         },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_RESOLUTIONUNIT), RESUNIT_NONE); },
         {{296, "1<1>"}}},
        {"reduced image",
         shape(16),
         [] { return std::make_unique<TiffAssociation>(0); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint32_t>(t, TIFFTAG_SUBFILETYPE), 1u); },
         {{254, "1<1>"}}},
        {"full image writes nothing",
         shape(16),
         [] { return std::make_unique<TiffAssociation>(1); },
         false,
         [](TIFF* t) {
             std::uint32_t v = 0;
             // TIFFGetField answers 0 for a tag that is not in the file; TIFFGetFieldDefaulted
             // would supply the default and hide the difference.
             EXPECT_EQ(TIFFGetField(t, TIFFTAG_SUBFILETYPE, &v), 0);
         },
         {{254, ""}}},
        {"transparency",
         shape(16, 8, 3, PHOTOMETRIC_RGB),
         [] { return std::make_unique<TiffTransparency>(); },
         true,
         [](TIFF* t) {
             // The shape asks for 3 samples and the property raises that to 4. This has to happen
             // before the pixels, since writeTiff takes the row size from libtiff afterwards.
             EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL), 4);
             std::uint16_t n = 0;
             std::uint16_t* types = nullptr;
             // libtiff hands out a count and a pointer to its own array, valid while the handle is
             // open. The count is asserted before the first element is read.
             ASSERT_EQ(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &types), 1);
             ASSERT_EQ(n, 1);
             EXPECT_EQ(types[0], EXTRASAMPLE_UNASSALPHA);
         },
         {{338, "1<2>"}, {277, "1<4>"}}},
        {"min is white",
         shape(16, 8, 1, PHOTOMETRIC_MINISBLACK),
         [] { return std::make_unique<TiffPhotometricInterpretation>(0); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_PHOTOMETRIC), 0); },
         {{262, "1<0>"}}},
        {"fill order lsb first",
         shape(16, 1),
         [] { return std::make_unique<TiffFillOrder>(1); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_FILLORDER), 2); },
         {{266, "1<2>"}}},
        {"artist",
         shape(16),
         [] { return std::make_unique<TiffText>(kTiffIndexArtist, "Jane Roe"); },
         true,
         [](TIFF* t) { EXPECT_STREQ(field<const char*>(t, TIFFTAG_ARTIST), "Jane Roe"); },
         {{315, "<Jane Roe\\0>"}}},
        {"copyright",
         shape(16),
         [] { return std::make_unique<TiffText>(kTiffIndexCopyright, "(c) 2026"); },
         true,
         [](TIFF* t) { EXPECT_STREQ(field<const char*>(t, TIFFTAG_COPYRIGHT), "(c) 2026"); },
         {{33432, "(c) 2026"}}},
        {"sample range",
         shape(16),
         [] { return std::make_unique<TiffSampleRange>(3, 200); },
         true,
         [](TIFF* t) {
             EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_MINSAMPLEVALUE), 3);
             EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_MAXSAMPLEVALUE), 200);
         },
         {{280, "1<3>"}, {281, "1<200>"}}},
        {"signed samples",
         shape(16, 16),
         [] { return std::make_unique<TiffSampleFormatProperty>(1); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint16_t>(t, TIFFTAG_SAMPLEFORMAT), SAMPLEFORMAT_INT); },
         {{339, "1<2>"}}},
        {"one strip",
         shape(40),
         [] { return organization(0, 0, 0); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint32_t>(t, TIFFTAG_ROWSPERSTRIP), 40u); },
         {{278, "1<40>"}}},
        {"strips limited to the image",
         shape(40),
         [] { return organization(2, 100, 0); },
         true,
         [](TIFF* t) { EXPECT_EQ(field<std::uint32_t>(t, TIFFTAG_ROWSPERSTRIP), 40u); },
         {{278, "1<40>"}}},
        {"strips of 5",
         shape(40),
         [] { return organization(2, 5, 0); },
         true,
         [](TIFF* t) { EXPECT_EQ(TIFFNumberOfStrips(t), 8u); },
         {{278, "1<5>"}}},
        {"tiles of 32",
         shape(40),
         [] { return organization(1, 0, 32); },
         true,
         [](TIFF* t) {
             // writeTiff asks the same question after the property has written, and so stores
             // tiles: the 16 x 40 image takes two of 32 x 32.
             EXPECT_TRUE(TIFFIsTiled(t));
             EXPECT_EQ(field<std::uint32_t>(t, TIFFTAG_TILEWIDTH), 32u);
             EXPECT_EQ(field<std::uint32_t>(t, TIFFTAG_TILELENGTH), 32u);
         },
         {{322, "1<32>"}, {323, "1<32>"}}},
        {"private shorts",
         shape(16),
         [] {
             auto p = std::make_unique<TiffPrivateTag>(40000, TIFF_SHORT);
             // 65535 is the top of the SHORT range and would come back as -1 if the values were
             // treated as signed.
             const std::uint16_t v[3] = {1, 2, 65535};
             p->setData(v, 3);
             return p;
         },
         true,
         [](TIFF* t) {
             // Looked up by its name here and by its number in the next case, so both forms of
             // readPrivateTag are used.
             std::unique_ptr<TiffPrivateTag> back = readPrivateTag(t, privateTagNameBuffer(40000));
             ASSERT_NE(back, nullptr);
             EXPECT_EQ(back->fieldType(), TIFF_SHORT);
             ASSERT_EQ(back->count(), 3u);
             std::uint16_t v[3] = {};
             back->copyData(v);
             EXPECT_EQ(v[2], 65535);
         },
         {{40000, "SHORT (3) 3<1 2 65535>"}}},
        {"private doubles",
         shape(16),
         [] {
             auto p = std::make_unique<TiffPrivateTag>(50000, TIFF_DOUBLE);
             // -1e300 lies far outside the range of float, so a detour through single precision
             // would show.
             const double v[2] = {0.5, -1e300};
             p->setData(v, 2);
             return p;
         },
         true,
         [](TIFF* t) {
             std::unique_ptr<TiffPrivateTag> back = readPrivateTag(t, 50000);
             ASSERT_NE(back, nullptr);
             double v[2] = {};
             ASSERT_TRUE(back->copyData(v));
             EXPECT_EQ(v[1], -1e300);
         },
         {{50000, "DOUBLE (12) 2<"}}},
        {"no-data float",
         shape(16, 32),
         [] {
             auto p = std::make_unique<TiffVoidDataProperty>();
             p->setDataType(3);
             p->setValueFloat(-9999.0f);
             return p;
         },
         true,
         [](TIFF* t) {
             std::unique_ptr<TiffPrivateTag> back = readPrivateTag(t, 42113);
             ASSERT_NE(back, nullptr);
             EXPECT_EQ(back->fieldType(), TIFF_ASCII);
             // Reading the bytes as a C string works because the terminating zero is part of the
             // value: -9999 has five characters and a count of 6.
             EXPECT_STREQ(reinterpret_cast<const char*>(back->bytes().data()), "-9999");
         },
         {{42113, "ASCII (2) 6<-9999\\0>"}}},
        {"no-data int16",
         shape(16, 16),
         [] {
             auto p = std::make_unique<TiffVoidDataProperty>();
             p->setDataType(1);
             // The bits are 0xFFFF. Samples are taken as signed unless set otherwise, so the text
             // is -1, three bytes with its zero.
             p->setValueU16(std::uint16_t(std::int16_t(-1)));
             return p;
         },
         true,
         [](TIFF*) {},
         {{42113, "ASCII (2) 3<-1\\0>"}}},
        {"empty no-data writes nothing",
         shape(16),
         [] { return std::make_unique<TiffVoidDataProperty>(); },
         false,
         [](TIFF*) {},
         {{42113, ""}}},
        {"gray response curve writes nothing",
         shape(16),
         [] {
             auto c = std::make_unique<TiffGrayResponseCurve>();
             // Even a full curve, 256 entries for 8-bit samples, leaves no tag 291, and write
             // reports false.
             c->setCurve(std::vector<std::uint16_t>(256, 5), 100);
             return c;
         },
         false,
         [](TIFF*) {},
         {{291, ""}}},
    };
    ScratchDir dir;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one file name. Opening for writing empties the old file, and the read
        // handle of the previous case is closed by then.
        const std::string path = dir.file("w.tif");
        const std::unique_ptr<TiffProperty> property = c.make();
        // writeTiff gives up when the callback answers false. Comparing with the expected result
        // lets cases that write no tag go on and still produce a complete image to inspect.
        ASSERT_TRUE(writeTiff(path, c.shape, [&](TIFF* t) { return property->write(t) == c.written; }));
        TiffHandle tif = openRead(path);
        ASSERT_TRUE(tif);
        // An ASSERT inside check only leaves that function, so the dump lines below are compared
        // in any case.
        c.check(tif.get());
        for (const auto& [tag, text] : c.dump) {
            const std::string line = tiffdumpLine(path, tag);
            if (text.empty())
                EXPECT_EQ(line, "") << tag;
            else
                EXPECT_NE(line.find(text), std::string::npos) << line;
        }
    }
}

TEST(TiffPropertiesClasses, JpegStripsHoldWholeBlockRows)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    struct Case {
        int rows;
        std::uint16_t photometric;
        std::uint16_t samples;
        std::uint32_t expected;
    };
    // 4 becomes 8 (16 for YCbCr); an image shorter than that is one strip.
    const Case cases[] = {{4, PHOTOMETRIC_MINISBLACK, 1, 8},
                          {9, PHOTOMETRIC_MINISBLACK, 1, 16},
                          {4, PHOTOMETRIC_YCBCR, 3, 16},
                          {64, PHOTOMETRIC_MINISBLACK, 1, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::string path = dir.file("j.tif");
        ImageShape s = shape(40, 8, c.samples, c.photometric);
        ASSERT_TRUE(writeTiff(path, s, [&](TIFF* t) {
            // Compression goes first because the rounding depends on it: uncompressed strips of 5
            // rows stay at 5 in the table test above.
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            // The mode is a pseudo-tag of the JPEG coder and is known only once that compression
            // is set. It lets the rows be handed over as RGB while the file holds YCbCr.
            if (c.photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            return organization(2, c.rows, 0)->write(t);
        }));
        TiffHandle tif = openRead(path);
        ASSERT_TRUE(tif);
        // 9 rows rise to 16, the next multiple of 8, while 64 exceeds the image height and ends at
        // 40.
        EXPECT_EQ(field<std::uint32_t>(tif.get(), TIFFTAG_ROWSPERSTRIP), c.expected);
    }
}

TEST(TiffPropertiesClasses, StripsAreRefusedOnATiledHandle)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    ASSERT_TRUE(writeTiff(dir.file("t.tif"), shape(32), [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // The tile tags have already made the handle tiled, so writing strips must answer false.
        // The tile write then runs on the same handle and must still succeed.
        return !organization(2, 4, 0)->write(t) && organization(1, 0, 16)->write(t);
    }));
}

} // namespace
