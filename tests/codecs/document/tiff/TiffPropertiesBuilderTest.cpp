// Directories as property sets: files made with libtiff and with independent tools (tiffset,
// tiffcp, ImageMagick, GDAL), the write-mode proposals, private tags and the ZQK record.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "tests/codecs/document/tiff/TiffPropertiesTestSupport.h"

using namespace tiffprops;

namespace {

// Tries each known property class in turn and returns the name of the first that matches, so the
// order counts if one class derives from another. Null fails each cast and ends as "other", like
// an unknown class. Colour and text names carry their role or kind, as in "color2" and "text9",
// because several of them can sit in one set and the expected lists must tell them apart.
std::string describe(const Ivra::FormatCodecPropertyInterface* p)
{
    if (dynamic_cast<const TiffDensity*>(p))
        return "density";
    if (dynamic_cast<const TiffTransparency*>(p))
        return "transparency";
    if (dynamic_cast<const TiffPhotometricInterpretation*>(p))
        return "photometric";
    if (const auto* c = dynamic_cast<const Ivra::FormatCodecColorProperty*>(p))
        return "color" + std::to_string(c->getColorRole());
    if (dynamic_cast<const TiffCompression*>(p))
        return "compression";
    if (dynamic_cast<const TiffDataOrganization*>(p))
        return "organization";
    if (dynamic_cast<const TiffFillOrder*>(p))
        return "fillorder";
    if (const auto* t = dynamic_cast<const TiffText*>(p))
        return "text" + std::to_string(t->textKind());
    if (dynamic_cast<const TiffGrayResponseCurve*>(p))
        return "grayresponse";
    if (dynamic_cast<const TiffSampleRange*>(p))
        return "samplerange";
    if (dynamic_cast<const TiffSampleFormatProperty*>(p))
        return "sampleformat";
    if (dynamic_cast<const TiffVoidDataProperty*>(p))
        return "nodata";
    if (dynamic_cast<const TiffPageInformation*>(p))
        return "page";
    if (dynamic_cast<const TiffAssociation*>(p))
        return "association";
    return "other";
}

// Keeps the order of the set and any repeats, so comparing the result with a literal list checks
// order and count as well as presence.
std::vector<std::string> members(const Ivra::FormatCodecPropertySetIterator& set)
{
    std::vector<std::string> names;
    for (int i = 0; i < set.getCount(); ++i)
        names.push_back(describe(set.propertyAt(i)));
    return names;
}

// Returns the first member that casts to T, or null when none does. The tests use the pointer only
// while the set it came from is alive, and some of them expect the null.
template <class T> const T* find(const Ivra::FormatCodecPropertySetIterator& set)
{
    for (int i = 0; i < set.getCount(); ++i)
        if (const auto* p = dynamic_cast<const T*>(set.propertyAt(i)))
            return p;
    return nullptr;
}

// The handle is local, so the returned set is used after the file is closed and must not depend on
// it. A file that won't open records a test failure and gives a default-constructed set, which
// lets callers dereference the result without a null check.
std::unique_ptr<TiffFormatCodecPropertySetIterator> readSet(const std::string& path)
{
    TiffHandle tif = openRead(path);
    EXPECT_TRUE(tif) << path;
    if (!tif)
        return std::make_unique<TiffFormatCodecPropertySetIterator>();
    // The last argument is what differs from the call in writeSet: false here for reading, true
    // there for the writable properties.
    return buildTiffPropertySet(tif.get(), true, false);
}

// Sets only these five fields; the others keep the defaults of ImageShape.
ImageShape shape(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                 std::uint16_t photometric)
{
    ImageShape s;
    s.width = width;
    s.height = height;
    s.bitsPerSample = bits;
    s.samplesPerPixel = samples;
    s.photometric = photometric;
    return s;
}

// A write handle with the fields a writer sets before it asks for the writable properties.
std::unique_ptr<TiffFormatCodecPropertySetIterator> writeSet(const ScratchDir& dir, const ImageShape& s,
                                                             std::uint16_t compression = COMPRESSION_NONE)
{
    // Mode "w" truncates, so repeated calls can share one name in the scratch folder. No pixel
    // data is written; the handle exists only to carry the fields.
    TiffHandle tif(TIFFOpen(dir.file("out.tif").c_str(), "w"));
    EXPECT_TRUE(tif);
    TIFF* t = tif.get();
    // The fields must be on the handle before the set is built, because the proposals follow from
    // them: the organisation cases below expect other strip rows and tile sizes as width, depth,
    // sample count or compression change.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    return buildTiffPropertySet(t, true, true);
}

TEST(TiffPropertiesBuilder, ReadModeMembersOfAGrayDirectory)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    // A null callback adds no further tags, so the set reflects just the shape and whatever
    // writeTiff sets for it.
    ASSERT_TRUE(writeTiff(dir.file("g.tif"), shape(16, 16, 8, 1, PHOTOMETRIC_MINISBLACK), nullptr));
    // No density is expected here, in contrast to the ImageMagick file below, which has a
    // resolution.
    const std::vector<std::string> plain = {"photometric", "compression", "organization", "sampleformat",
                                            "association"};
    EXPECT_EQ(members(*readSet(dir.file("g.tif"))), plain);

    // ImageMagick's own writer with a density: density comes first.
    const std::string dense = dir.file("d.tif");
    // The echo runs only if convert succeeds, so comparing the output with "ok" checks the exit
    // status too. The two densities differ so that swapped axes would show.
    ASSERT_EQ(commandOutput("/usr/bin/convert -size 16x16 xc:gray50 -depth 8 -type Grayscale -compress none "
                            "-units PixelsPerCentimeter -density 118x59 " +
                            quoted(dense) + " && echo ok"),
              "ok\n");
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set = readSet(dense);
    std::vector<std::string> names = members(*set);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "density");
    const TiffDensity* density = find<TiffDensity>(*set);
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    // The tolerance allows for rounding on the way through the resolution fields of the file,
    // which hold fractions.
    EXPECT_NEAR(x, 118.0, 1e-3);
    EXPECT_NEAR(y, 59.0, 1e-3);
    // Starts at a value that is not expected, so a getUnit that leaves its argument alone fails.
    int unit = -1;
    density->getUnit(unit);
    // The property has its own unit numbers: pixels per centimetre is 1 here, while the resolution
    // unit tag in TIFF uses 3 for it.
    EXPECT_EQ(unit, 1);
}

TEST(TiffPropertiesBuilder, WriteModeListForRgb)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set = writeSet(dir, shape(64, 64, 8, 3, PHOTOMETRIC_RGB));
    // The whole list is compared, so a property that is added, dropped or moved in the builder
    // needs a change here. There is no photometric entry for RGB, and text5 follows text12 just as
    // in the read order checked in TextsFromTiffset.
    const std::vector<std::string> expected = {
        "density", "transparency", "compression", "organization", "text3",        "text4",  "text8",      "text9",
        "text10",  "text11",       "text12",      "text5",        "sampleformat", "nodata", "association"};
    EXPECT_EQ(members(*set), expected);

    const TiffCompression* compression = find<TiffCompression>(*set);
    ASSERT_NE(compression, nullptr);
    std::vector<int> codes;
    for (int i = 0; i < compression->getCount(); ++i)
        codes.push_back(dynamic_cast<const TiffCompressionType&>(*compression->getProperty(i)).code());
    // Order matters as well as content. The fax codes 3 and 4, which appear below for bitonal
    // files, are not offered for 8-bit RGB.
    EXPECT_EQ(codes, (std::vector<int>{0, 5, 7, 6, 8}));
    // The handle was given COMPRESSION_NONE, which is 1 in libtiff; the property reports it as 0,
    // so its codes are not always the tag values.
    EXPECT_EQ(compression->selectedCode(), 0);

    const TiffDataOrganization* org = find<TiffDataOrganization>(*set);
    ASSERT_NE(org, nullptr);
    int w = 0, h = 0;
    org->getTileSize(w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    const TiffAssociation* association = find<TiffAssociation>(*set);
    ASSERT_NE(association, nullptr);
    // Nothing set a subfile type on this handle, and write mode answers 3, a value none of the
    // read cases below expects.
    EXPECT_EQ(association->getAssociation(), 3);
    const TiffVoidDataProperty* noData = find<TiffVoidDataProperty>(*set);
    ASSERT_NE(noData, nullptr);
    // In write mode the property is there although it holds no value yet, and type 0 marks that
    // state. When reading, a file without the value is expected to have no such property.
    EXPECT_EQ(noData->getDataType(), 0);
    const TiffDensity* density = find<TiffDensity>(*set);
    double x = 0, y = 0;
    density->getDensity(x, y);
    // The default density of a fresh write handle is exactly 1 on both axes, so no tolerance is
    // needed.
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
}

TEST(TiffPropertiesBuilder, WriteModeOrganisationProposals)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    struct Case {
        const char* name;
        ImageShape shape;
        std::uint16_t compression;
        // Index of the proposed layout: 0 is a single strip, 1 tiles, 2 several strips. The read
        // cases further down show the same numbers for files with tiles and strips.
        int organization;
        // The rows that fit in 8192 bytes, at least 1. A gray row of 100 bytes gives 8192 / 100 =
        // 81, which leaves 13 strips for 1000 rows and is kept. A row of 64 bytes gives 128, more
        // than the whole image of 64 rows, so the value falls back to 1.
        int defaultRows;
        int tileEdge; // -1: none
        // Indexed by the same layout numbers as organization, so offered[0] is the single strip.
        bool offered[3];
    };
    // Tile edges shrink as pixels grow: 512 for 1 bit, 256 for 8-bit gray and 128 for 8-bit RGB,
    // with none for the 16-bit case. The g4 case still offers a single strip although its raw size
    // is 5000 x 4000 = 20,000,000 bytes, so the withdrawal seen for the large gray images does not
    // apply to it.
    const Case cases[] = {
        // 8192 / 3000 bytes a row.
        {"rgb 1000 x 600", shape(1000, 600, 8, 3, PHOTOMETRIC_RGB), 1, 1, 2, 128, {true, true, true}},
        // 128 rows a strip would leave fewer than 3 strips.
        {"small gray", shape(64, 64, 8, 1, 1), 1, 0, 1, 256, {true, true, true}},
        {"narrow gray", shape(100, 1000, 8, 1, 1), 1, 0, 81, 256, {true, true, true}},
        // 10 MiB and more as one strip: the single strip is withdrawn.
        {"large gray", shape(4096, 4096, 8, 1, 1), 1, 1, 2, 256, {false, true, true}},
        {"large gray 16-bit", shape(4096, 4096, 16, 1, 1), 1, 2, 1, -1, {false, false, true}},
        {"large bitonal g4", shape(40000, 4000, 1, 1, 0), 4, 1, 1, 512, {true, true, true}},
        {"jpeg short image", shape(64, 100, 8, 1, 1), 7, 0, 1, 256, {true, true, false}},
        {"wide rows", shape(8192, 20, 8, 1, 1), 1, 0, 1, 256, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the same output name again; the handle of the previous one was closed
        // when writeSet returned.
        std::unique_ptr<TiffFormatCodecPropertySetIterator> set = writeSet(dir, c.shape, c.compression);
        const TiffDataOrganization* org = find<TiffDataOrganization>(*set);
        ASSERT_NE(org, nullptr);
        EXPECT_EQ(org->getOrganization(), c.organization);
        int rows = 0;
        org->getRowsPerStrip(rows);
        // JPEG codes blocks of 8 rows, so a strip cannot sensibly be lower than that. The short
        // JPEG image has a table value of 1, and max(1, 8) makes the expected count 8.
        EXPECT_EQ(rows, c.compression == 7 ? std::max(c.defaultRows, 8) : c.defaultRows);
        int w = 0, h = 0;
        org->getTileSize(w, h);
        // For the case without tiles, getTileSize must write -1 itself, since w starts at 0.
        EXPECT_EQ(w, c.tileEdge);
        for (int o = 0; o < 3; ++o)
            EXPECT_EQ(org->isOffered(o), c.offered[o]) << o;
    }
}

TEST(TiffPropertiesBuilder, TextsFromTiffset)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    const std::string path = dir.file("t.tif");
    ASSERT_TRUE(writeTiff(path, shape(16, 16, 8, 1, 1), nullptr));
    // Keyed by TIFF tag number, while byKind below holds the same texts under the kind numbers of
    // the property. Tag 315 pairs with kind 3 and tag 270 with kind 9, for example.
    const std::pair<int, const char*> texts[] = {
        {315, "An Artist"}, {33432, "Some Rights"}, {316, "host-7"},   {270, "A picture"},
        {271, "Maker"},     {272, "Model 9"},       {305, "Tool 1.0"}, {306, "2026:12:26 10:00:00"}};
    // Each run edits the same file in place, so the texts add up and all eight are present when it
    // is read. A failed run stops the test and names its tag.
    for (const auto& [tag, text] : texts)
        ASSERT_EQ(commandOutput("/usr/bin/tiffset -s " + std::to_string(tag) + " " + quoted(text) + " " + quoted(path) +
                                " && echo ok"),
                  "ok\n")
            << tag;
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set = readSet(path);
    const std::pair<int, const char*> byKind[] = {
        {3, "An Artist"}, {4, "Some Rights"}, {8, "host-7"},    {9, "A picture"},
        {10, "Maker"},    {11, "Model 9"},    {12, "Tool 1.0"}, {5, "2026:12:26 10:00:00"}};
    std::vector<std::string> names = members(*set);
    std::vector<std::string> textNames;
    for (const std::string& n : names)
        if (n.rfind("text", 0) == 0)
            textNames.push_back(n);
    // The order comes from the builder and not from the tag numbers: a TIFF directory is sorted by
    // tag, so 270 (text9) would otherwise come before 315 (text3).
    EXPECT_EQ(textNames,
              (std::vector<std::string>{"text3", "text4", "text8", "text9", "text10", "text11", "text12", "text5"}));
    for (const auto& [kind, text] : byKind) {
        // Without this flag a kind missing from the set would skip every check in the loop and
        // pass.
        bool seen = false;
        for (int i = 0; i < set->getCount(); ++i) {
            const auto* t = dynamic_cast<const TiffText*>(set->propertyAt(i));
            if (t == nullptr || t->textKind() != kind)
                continue;
            Ivra::StringBuffer value;
            t->getValue(value);
            EXPECT_EQ(value.toUtf8(), text) << kind;
            seen = true;
        }
        EXPECT_TRUE(seen) << kind;
    }
}

TEST(TiffPropertiesBuilder, NoDataFromGdal)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    const std::string source = dir.file("src.tif");
    ASSERT_TRUE(writeTiff(source, shape(8, 8, 8, 1, 1), nullptr));
    struct Case {
        const char* type;
        const char* noData;
        // Type 1 is read through the 16-bit getter, 2 through the 32-bit one and 3 as a float.
        // Byte samples are expected as type 1 and Float64 samples as type 3, so the type does not
        // give the sample size of the file.
        int dataType; // 0: no property
        double value;
        bool unsignedSamples = false;
    };
    // Unsigned samples carry GDAL's value as well (GDAL reads it for every sample format).
    const Case cases[] = {
        {"Int16", "-32768", 1, -32768},      {"Int32", "-2000000000", 2, -2000000000},
        {"Float32", "-9999.5", 3, -9999.5},  {"Float32", "1e-10", 3, 1e-10},
        {"UInt16", "65535", 1, 65535, true}, {"Byte", "0", 1, 0, true},
        {"Byte", "255", 1, 255, true},       {"UInt32", "4000000000", 2, 4000000000.0, true},
        {"Float64", "-9999", 3, -9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.noData);
        // Named by type alone, so cases of the same type write over each other's file. That works
        // because each is read before the next one runs.
        const std::string path = dir.file(std::string("nd-") + c.type + ".tif");
        ASSERT_EQ(commandOutput(std::string("/usr/bin/gdal_translate -q -ot ") + c.type + " -a_nodata " + c.noData +
                                " " + quoted(source) + " " + quoted(path) + " && echo ok"),
                  "ok\n");
        std::unique_ptr<TiffFormatCodecPropertySetIterator> set = readSet(path);
        const TiffVoidDataProperty* noData = find<TiffVoidDataProperty>(*set);
        if (c.dataType == 0) {
            EXPECT_EQ(noData, nullptr);
            continue;
        }
        ASSERT_NE(noData, nullptr);
        EXPECT_EQ(noData->getDataType(), c.dataType);
        EXPECT_EQ(noData->hasUnsignedSamples(), c.unsignedSamples);
        if (c.dataType == 1) {
            std::uint16_t v = 0;
            noData->getValueU16(v);
            // The getter returns the bare 16 bits, and the sign comes from the sample format. For
            // Int16, -32768 arrives as 32768 and the cast turns it back; for UInt16, 65535 must
            // stay as it is, since the cast would make it -1.
            EXPECT_EQ(c.unsignedSamples ? double(v) : double(std::int16_t(v)), c.value);
        } else if (c.dataType == 2) {
            std::uint32_t v = 0;
            noData->getValueU32(v);
            // The same rule with 32 bits: -2000000000 arrives as 2294967296 and needs the cast,
            // while 4000000000 is above the signed maximum and must not get it.
            EXPECT_EQ(c.unsignedSamples ? double(v) : double(std::int32_t(v)), c.value);
        } else {
            float v = 0;
            noData->getValueFloat(v);
            // 1e-10 has no exact binary form, so the expected double is rounded to float first to
            // match what the property holds.
            EXPECT_EQ(v, float(c.value));
        }
        // What we write back reads the same in GDAL.
        const std::string copy = dir.file(std::string("back-") + c.type + ".tif");
        // The copy takes its depth from the property type, so a Byte source is written back with
        // 16 bits and a Float64 source with 32.
        ASSERT_TRUE(writeTiff(copy, shape(8, 8, c.dataType == 1 ? 16 : 32, 1, 1), [&](TIFF* t) {
            // GDAL reports the value according to the sample type, so the format has to match the
            // sign and kind of the value or the comparison below would be of different things.
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                         c.dataType == 3     ? SAMPLEFORMAT_IEEEFP
                         : c.unsignedSamples ? SAMPLEFORMAT_UINT
                                             : SAMPLEFORMAT_INT);
            return noData->write(t);
        }));
        const std::string info = commandOutput("/usr/bin/gdalinfo " + quoted(copy) + " 2>/dev/null");
        const std::size_t at = info.find("NoData Value=");
        ASSERT_NE(at, std::string::npos) << info;
        // 13 is the length of "NoData Value=", so parsing starts right at the number, and strtod
        // stops at the first character that is not part of it.
        const double read = std::strtod(info.c_str() + at + 13, nullptr);
        // The value passed through a float on the way, so both sides are rounded to float before
        // they are compared. Integers up to 32 bits fit a double exactly and are compared as they
        // are.
        if (c.dataType == 3)
            EXPECT_EQ(float(read), float(c.value));
        else
            EXPECT_EQ(read, c.value);
    }
}

TEST(TiffPropertiesBuilder, TagsSetWithLibtiff)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    // Set adds tags to the file while it is written and may be null; check then looks at the set
    // read back from it. Both travel with the shape so that one loop can run unrelated cases.
    struct Case {
        const char* name;
        ImageShape shape;
        std::function<bool(TIFF*)> set;
        std::function<void(const Ivra::FormatCodecPropertySetIterator&)> check;
    };
    // Gives -1 when the set has no association, which differs from the values expected below and
    // so fails with a readable number.
    const auto association = [](const Ivra::FormatCodecPropertySetIterator& s) {
        const TiffAssociation* a = find<TiffAssociation>(s);
        return a != nullptr ? a->getAssociation() : -1;
    };
    // The subfile type is a bit mask: 1 is a reduced image, 2 a page and 4 a mask. They are
    // expected as 0, 1 and 2. The value 6 has both the page and the mask bit and gives 1, so the
    // page bit wins, and 0 is treated as a page as well.
    const Case cases[] = {
        {"subfile 1", shape(8, 8, 8, 1, 1), [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SUBFILETYPE, 1) == 1; },
         [&](const auto& s) { EXPECT_EQ(association(s), 0); }},
        {"subfile 4", shape(8, 8, 8, 1, 1), [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SUBFILETYPE, 4) == 1; },
         [&](const auto& s) { EXPECT_EQ(association(s), 2); }},
        {"subfile 6", shape(8, 8, 8, 1, 1), [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SUBFILETYPE, 6) == 1; },
         [&](const auto& s) { EXPECT_EQ(association(s), 1); }},
        {"subfile 0", shape(8, 8, 8, 1, 1), [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0) == 1; },
         [&](const auto& s) { EXPECT_EQ(association(s), 1); }},
        {"sample range", shape(8, 8, 8, 1, 1),
         [](TIFF* t) {
             return TIFFSetField(t, TIFFTAG_MINSAMPLEVALUE, 10) == 1 &&
                    TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, 90) == 1;
         },
         [](const auto& s) {
             const TiffSampleRange* r = find<TiffSampleRange>(s);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->minimum(), 10);
             EXPECT_EQ(r->maximum(), 90);
         }},
        {"page information", shape(8, 8, 8, 1, 1),
         [](TIFF* t) {
             return TIFFSetField(t, TIFFTAG_DOCUMENTNAME, "Letters") == 1 &&
                    TIFFSetField(t, TIFFTAG_PAGENUMBER, 2, 7) == 1 && TIFFSetField(t, TIFFTAG_XPOSITION, 1.25) == 1 &&
                    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, 2) == 1;
         },
         [](const auto& s) {
             const TiffPageInformation* p = find<TiffPageInformation>(s);
             ASSERT_NE(p, nullptr);
             Ivra::StringBuffer text;
             ASSERT_TRUE(p->documentName(text));
             EXPECT_EQ(text.toUtf8(), "Letters");
             // No page name was set, yet the call is expected to succeed and give an empty text.
             // The buffer still held "Letters", so this also shows that it is overwritten.
             ASSERT_TRUE(p->pageName(text));
             EXPECT_EQ(text.toUtf8(), "");
             int page = 0, count = 0;
             EXPECT_TRUE(p->pageNumber(page, count));
             EXPECT_EQ(page, 2);
             EXPECT_EQ(count, 7);
             double x = 0, y = 0;
             // Only the x position was written; the missing y is reported as 0 and does not make
             // the call fail.
             EXPECT_TRUE(p->position(x, y));
             EXPECT_EQ(x, 1.25);
             EXPECT_EQ(y, 0.0);
         }},
        {"unassociated alpha", shape(8, 8, 8, 4, PHOTOMETRIC_RGB),
         [](TIFF* t) {
             // Four samples in an RGB image leave one beyond the three colours, and this array
             // says what that one is. Unassociated alpha gives a transparency property; the next
             // case shows that associated alpha does not.
             const std::uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
             return TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types) == 1;
         },
         [](const auto& s) { EXPECT_NE(find<TiffTransparency>(s), nullptr); }},
        {"associated alpha", shape(8, 8, 8, 4, PHOTOMETRIC_RGB),
         [](TIFF* t) {
             const std::uint16_t types[1] = {EXTRASAMPLE_ASSOCALPHA};
             return TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types) == 1;
         },
         [](const auto& s) { EXPECT_EQ(find<TiffTransparency>(s), nullptr); }},
        {"plain rgb", shape(8, 8, 8, 3, PHOTOMETRIC_RGB), nullptr,
         [](const auto& s) {
             EXPECT_EQ(find<TiffTransparency>(s), nullptr);
             EXPECT_EQ(find<TiffPhotometricInterpretation>(s), nullptr);
         }},
        {"bitonal palette", shape(8, 8, 1, 1, PHOTOMETRIC_PALETTE), nullptr,
         [](const auto& s) {
             std::vector<std::uint32_t> words;
             for (int i = 0; i < s.getCount(); ++i)
                 if (const auto* c = dynamic_cast<const Ivra::FormatCodecColorProperty*>(s.propertyAt(i))) {
                     Ivra::PixelValue v;
                     c->getColor(v);
                     words.push_back(v.get<std::uint32_t>());
                 }
             // Entry 0 black (background), entry 1 white (foreground): 16-bit entries give
             // their high byte.
             EXPECT_EQ(words, (std::vector<std::uint32_t>{0x000000FFu, 0xFFFFFFFFu}));
             // The background colour also has to be the first member of the whole set, ahead of
             // the compression and the rest.
             EXPECT_EQ(describe(s.propertyAt(0)), "color2");
         }},
        {"float samples", shape(8, 8, 32, 1, 1),
         [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) == 1; },
         [](const auto& s) {
             const TiffSampleFormatProperty* f = find<TiffSampleFormatProperty>(s);
             ASSERT_NE(f, nullptr);
             // The property counts from zero: IEEE floating point is 3 in the TIFF tag and 2 here.
             EXPECT_EQ(f->getSampleFormat(), 2);
         }},
        {"complex samples", shape(8, 8, 32, 1, 1),
         [](TIFF* t) { return TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_COMPLEXINT) == 1; },
         [](const auto& s) { EXPECT_EQ(find<TiffSampleFormatProperty>(s), nullptr); }},
        {"read tiles", shape(40, 40, 8, 1, 1),
         [](TIFF* t) {
             // Width and height differ so that swapped values would show. Both are multiples of
             // 16, as TIFF requires of tiles.
             return TIFFSetField(t, TIFFTAG_TILEWIDTH, 32) == 1 && TIFFSetField(t, TIFFTAG_TILELENGTH, 16) == 1;
         },
         [](const auto& s) {
             const TiffDataOrganization* o = find<TiffDataOrganization>(s);
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->getOrganization(), 1);
             int w = 0, h = 0;
             o->getTileSize(w, h);
             EXPECT_EQ(w, 32);
             EXPECT_EQ(h, 16);
         }},
        {"read strips", shape(8, 40, 8, 1, 1), [](TIFF* t) { return TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 6) == 1; },
         [](const auto& s) {
             const TiffDataOrganization* o = find<TiffDataOrganization>(s);
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->getOrganization(), 2);
             int rows = 0;
             o->getRowsPerStrip(rows);
             EXPECT_EQ(rows, 6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("s.tif");
        ASSERT_TRUE(writeTiff(path, c.shape, c.set));
        // The temporary set lives until the call returns, long enough for the check. An ASSERT
        // inside a check leaves only that function, so the remaining cases still run.
        c.check(*readSet(path));
    }
}

TEST(TiffPropertiesBuilder, CompressionAndFillOrderFromTiffcp)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    const std::string source = dir.file("bw.tif");
    ASSERT_TRUE(writeTiff(source, shape(64, 32, 1, 1, PHOTOMETRIC_MINISWHITE), nullptr));
    struct Case {
        const char* options;
        int code;
        int fillChoice;
        int organization;
    };
    // The single-strip source keeps layout 0 unless an option changes it: -r 8 cuts the 32 rows
    // into four strips, and -t makes tiles. Only the lsb2msb case is expected to select fill
    // choice 1.
    const Case cases[] = {
        {"-c g4", 4, 0, 0},       {"-c g3 -f lsb2msb", 3, 1, 0},
        {"-c lzw -r 8", 5, 0, 2}, {"-c packbits -t -w 16 -l 16", 6, 0, 1},
        {"-c zip", 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = dir.file("cp.tif");
        ASSERT_EQ(commandOutput(std::string("/usr/bin/tiffcp ") + c.options + " " + quoted(source) + " " +
                                quoted(path) + " && echo ok"),
                  "ok\n");
        std::unique_ptr<TiffFormatCodecPropertySetIterator> set = readSet(path);
        const TiffCompression* compression = find<TiffCompression>(*set);
        ASSERT_NE(compression, nullptr);
        EXPECT_EQ(compression->selectedCode(), c.code);
        const TiffFillOrder* fill = find<TiffFillOrder>(*set);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->getSelectedIndex(), c.fillChoice);
        EXPECT_EQ(find<TiffDataOrganization>(*set)->getOrganization(), c.organization);
        const TiffPhotometricInterpretation* photometric = find<TiffPhotometricInterpretation>(*set);
        ASSERT_NE(photometric, nullptr);
        // The source was written as min-is-white, and tiffcp keeps that, so index 0 of the
        // property stands for it.
        EXPECT_EQ(photometric->getSelectedIndex(), 0);
    }
}

// ---- private tags and the ZQK record ----

struct ZqkRecord {
    std::uint16_t entryTag = 14; // 14: 264-byte record, values at 8; 18: 256 bytes, values at 0
    // In order: origin x, origin y, pixel size and a divisor for the scale. The record test
    // expects a scale of 2.0 from 0.5, that is 1 / 0.5. All four are exact in binary, so the tests
    // can compare with plain equality.
    double values[4] = {500000.25, 4200000.5, 2.5, 0.5};
};

// The ZQK block at the tail: entries first (an unrelated one, then each record's), then the records.
std::function<std::vector<unsigned char>(std::uint32_t)> zqkBlock(bool big, std::vector<ZqkRecord> records,
                                                                  std::uint32_t truncateTo = 0)
{
    // Captures by value because the closure is called after zqkBlock has returned. The argument is
    // the position of the block in the file, which the offsets inside it have to include.
    return [=](std::uint32_t at) {
        ByteWriter w(big);
        const std::uint16_t entries = std::uint16_t(records.size() + 1);
        w.u16(entries);
        // Records start after the 2-byte count and the 12-byte entries. With one record there are
        // two entries, so the first record lies at 2 + 24 = 26 bytes into the block.
        std::uint32_t recordAt = at + 2 + 12 * entries;
        w.u16(3);
        w.u16(4);
        w.u32(1);
        w.u32(12345);
        for (const ZqkRecord& r : records) {
            w.u16(r.entryTag);
            w.u16(7);
            // The size is above 4 bytes, so by TIFF rules the last field of the entry is an offset
            // to the data and not the data itself.
            w.u32(r.entryTag == 14 ? 264 : 256);
            w.u32(recordAt);
            recordAt += r.entryTag == 14 ? 264 : 256;
        }
        for (const ZqkRecord& r : records) {
            const std::size_t start = w.bytes.size();
            if (r.entryTag == 14)
                w.zeros(8);
            for (double v : r.values)
                w.f64(v);
            // Fills the record up to its declared size: 264 - 8 - 32 or 256 - 32, which is 224
            // bytes either way. The offsets written above rely on this exact length.
            w.zeros((r.entryTag == 14 ? 264 : 256) - (w.bytes.size() - start));
        }
        // Cuts the finished block without touching the counts and offsets in it, so they go on
        // promising data that the file no longer has.
        if (truncateTo > 0 && truncateTo < w.bytes.size())
            w.bytes.resize(truncateTo);
        return w.bytes;
    };
}

// The final true makes the builder put the position of the tail into the value. The "offset 0"
// case below has the same entry without it, and its value stays 0.
RawEntry zqkTag() { return RawEntry{33535, TIFF_LONG, 1, {0}, true}; }

// Writes the bytes, opens them through libtiff and returns the correlation, or null if there is
// none. The result outlives the handle, which closes on return.
std::unique_ptr<TiffZqkCorrelation> zqkOf(const ScratchDir& dir, const std::vector<unsigned char>& bytes)
{
    const std::string path = dir.file("zqk.tif");
    writeBytes(path, bytes);
    TiffHandle tif = openRead(path);
    EXPECT_TRUE(tif);
    return tif ? readZqkCorrelation(tif.get()) : nullptr;
}

TEST(TiffPropertiesZqk, RecordBecomesTheCorrelationInBothByteOrders)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    // The same flag goes to the file and to the block, since the record has to be in the byte
    // order of the file that holds it.
    for (bool big : {false, true})
        for (std::uint16_t entryTag : {std::uint16_t(14), std::uint16_t(18)}) {
            SCOPED_TRACE(std::string(big ? "MM " : "II ") + std::to_string(entryTag));
            ZqkRecord r;
            r.entryTag = entryTag;
            std::unique_ptr<TiffZqkCorrelation> c = zqkOf(dir, buildRawTiff(big, {zqkTag()}, zqkBlock(big, {r})));
            ASSERT_NE(c, nullptr);
            Ivra::Point3d origin;
            c->getOrigin(origin);
            EXPECT_EQ(origin.x, 500000.25);
            EXPECT_EQ(origin.y, 4200000.5);
            // The record has no height, so z is expected to be 0.
            EXPECT_EQ(origin.z, 0.0);
            EXPECT_EQ(c->getPixelSize().x, 2.5);
            // One value in the record serves both axes, for the pixel size as for the scale below.
            EXPECT_EQ(c->getPixelSize().y, 2.5);
            EXPECT_EQ(c->getScale().x, 2.0);
            EXPECT_EQ(c->getScale().y, 2.0);
            int units = 0;
            c->getUnits(units);
            EXPECT_EQ(units, 6);
            EXPECT_TRUE(c->isValid());
            EXPECT_EQ(c->getKind(), Ivra::kPropertyKindCorrelation);
        }
}

TEST(TiffPropertiesZqk, MalformedRecordsGiveNone)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    ZqkRecord good;
    ZqkRecord zeroScale;
    // The scale comes from dividing by this value, so zero can't give a usable correlation.
    zeroScale.values[3] = 0.0;
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        std::function<std::vector<unsigned char>(std::uint32_t)> tail;
    };
    // Each case departs from a readable file in one respect. In the short record the 8 leading
    // bytes and the four values, 40 bytes in all, are still within the 100 that remain, so the
    // refusal rests on the declared 264 bytes not being whole.
    const Case cases[] = {
        {"no tag", {}, zqkBlock(false, {good})},
        {"offset 0", {RawEntry{33535, TIFF_LONG, 1, {0}}}, zqkBlock(false, {good})},
        {"offset past the file", {RawEntry{33535, TIFF_LONG, 1, {0x7FFFFFF0}}}, nullptr},
        {"tag as SHORT", {RawEntry{33535, TIFF_SHORT, 1, {0}, true}}, zqkBlock(false, {good})},
        {"tag with two values", {RawEntry{33535, TIFF_LONG, 2, {0, 0}, true}}, zqkBlock(false, {good})},
        // The record is cut 100 bytes into its 264.
        {"short record", {zqkTag()}, zqkBlock(false, {good}, 2 + 24 + 100)},
        // The entry table is cut inside its second entry.
        {"short entry table", {zqkTag()}, zqkBlock(false, {good}, 2 + 12 + 6)},
        {"zero scale", {zqkTag()}, zqkBlock(false, {zeroScale})},
        {"no record entry", {zqkTag()}, zqkBlock(false, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zqkOf(dir, buildRawTiff(false, c.entries, c.tail)), nullptr);
    }
}

TEST(TiffPropertiesZqk, EntryCountBeyondTheFileIsRefused)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    // The count has to be checked against the size of the file before the entries are read, as
    // only 30 bytes follow it.
    auto tail = [](std::uint32_t) {
        ByteWriter w(false);
        w.u16(60000); // 720000 bytes of entries that are not there
        w.zeros(30);
        return w.bytes;
    };
    EXPECT_EQ(zqkOf(dir, buildRawTiff(false, {zqkTag()}, tail)), nullptr);
}

TEST(TiffPropertiesZqk, ShortRecordIsSkippedForALaterOne)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    ZqkRecord second;
    second.entryTag = 18;
    second.values[0] = 7.0;
    // The first record entry points past the end of the file; the second is whole.
    auto tail = [&](std::uint32_t at) {
        // Built only for its record; the count, entries and offsets in front are dropped because
        // they describe another layout.
        std::vector<unsigned char> bytes = zqkBlock(false, {second})(at);
        ByteWriter w(false);
        w.u16(2);
        w.u16(14);
        w.u16(7);
        w.u32(264);
        w.u32(at + 1000000);
        std::vector<unsigned char> out = w.bytes;
        // The second entry and the record as zqkBlock laid them out, shifted by one entry.
        ByteWriter e(false);
        e.u16(18);
        e.u16(7);
        e.u32(256);
        // The record follows the count and two entries, 2 + 24 = 26 bytes into the block.
        e.u32(at + 2 + 24);
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        // A record of tag 18 is 256 bytes and comes last in the block, so these are exactly its
        // bytes.
        out.insert(out.end(), bytes.end() - 256, bytes.end());
        return out;
    };
    std::unique_ptr<TiffZqkCorrelation> c = zqkOf(dir, buildRawTiff(false, {zqkTag()}, tail));
    ASSERT_NE(c, nullptr);
    Ivra::Point3d origin;
    c->getOrigin(origin);
    // 7.0 is set only in the second record, so this shows that the search went on after the first
    // one failed.
    EXPECT_EQ(origin.x, 7.0);
}

TEST(TiffPropertiesPrivateTags, ValuesPastTheFileAreNotRead)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    // 1000 LONG values whose offset leaves only a few bytes in the file.
    const std::string path = dir.file("p.tif");
    // The entry promises 1000 x 4 = 4000 bytes but only two values, 8 bytes, are supplied.
    writeBytes(path, buildRawTiff(false, {RawEntry{40000, TIFF_LONG, 1000, {1, 2}}}, nullptr));
    TiffHandle tif = openRead(path);
    ASSERT_TRUE(tif);
    std::unique_ptr<TiffPrivateTag> tag = readPrivateTag(tif.get(), 40000);
    // libtiff may keep nothing; whatever it keeps is whole.
    if (tag != nullptr) {
        // A LONG has 4 bytes, so the count and the stored bytes must agree even if libtiff
        // shortened the value.
        EXPECT_EQ(tag->bytes().size(), std::size_t(tag->count()) * 4);
    }
    EXPECT_EQ(readPrivateTag(tif.get(), 40001), nullptr);
    // Known standard tags are not private tags.
    EXPECT_EQ(readPrivateTag(tif.get(), TIFFTAG_IMAGEWIDTH), nullptr);
    // The name has to end with the digits; a trailing character must not be ignored and read as
    // tag 40000.
    EXPECT_EQ(readPrivateTag(tif.get(), Ivra::StringBuffer::fromUtf8("$TIFF_Private_Tag#40000x", 0)), nullptr);
}

TEST(TiffPropertiesPrivateTags, ReadByNameInBothByteOrders)
{
    QuietLibtiff quiet;
    ScratchDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const std::string path = dir.file("n.tif");
        // Three SHORT values need 6 bytes, more than fit in the entry, so they are read through an
        // offset. 258 is 0x0102 and would come out as 513 if the bytes were not swapped, while
        // 65535 looks the same either way.
        writeBytes(path, buildRawTiff(big, {RawEntry{40000, TIFF_SHORT, 3, {1, 258, 65535}}}, nullptr));
        TiffHandle tif = openRead(path);
        ASSERT_TRUE(tif);
        std::unique_ptr<TiffPrivateTag> tag = readPrivateTag(tif.get(), privateTagNameBuffer(40000));
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->fieldType(), TIFF_SHORT);
        // Must stop the test on a mismatch, because copyData below gets an array with room for
        // just three values.
        ASSERT_EQ(tag->count(), 3u);
        std::uint16_t v[3] = {};
        tag->copyData(v);
        EXPECT_EQ(v[1], 258);
        EXPECT_EQ(v[2], 65535);
    }
}

} // namespace
