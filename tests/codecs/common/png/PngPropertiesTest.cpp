/*
 * Checks how PNG properties are read, looked up, offered for writing and stored again. Reading
 * tests open a fixture and inspect the typed properties of its frame, by position, by kind or by
 * resource name. Writing tests pass properties to writeWith, which makes a 4 by 4 image in the
 * temporary directory, and then judge the file by reading it back or by the report of the external
 * pngcheck program. Model kinds are 1 for RGB, 2 for palette and 3 for grey throughout, and the
 * kind decides which properties a frame accepts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "codecs/common/png/PngTestSupport.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"

using pngtest::fixture;

namespace {

// Keeps a file and its frame alive together. Members are destroyed in reverse order, so the frame
// goes before the file it was opened from, and swapping the two fields would reverse that.
struct Opened {
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
};

Opened open(PngFormatCodec& codec, const std::string& path)
{
    Opened o;
    o.file.reset(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
    o.frame.reset(o.file->openFrame(0));
    return o;
}

Ivra::StringBuffer resource(unsigned number)
{
    Ivra::StringBuffer text;
    Ivra::LoadCodecResourceString(number, text);
    return text;
}

// A null pointer or a property of another type gives a marker string, so a failed lookup shows up
// as a text mismatch and not as a crash.
std::string textOf(const Ivra::FormatCodecPropertyInterface* p)
{
    auto* t = dynamic_cast<const PngText*>(p);
    if (t == nullptr)
        return "<not text>";
    Ivra::StringBuffer v;
    t->getValue(v);
    return v.toUtf8();
}

std::string tempPath(const std::string& name)
{
    // The process id keeps test programs running side by side from overwriting each other's files.
    // Within one process the same name gives the same path, so a test that reuses a name
    // overwrites its earlier file.
    return (std::filesystem::temp_directory_path() / ("pngprops-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Writes a small image of the model with the properties; answers the written path.
std::string writeWith(PngFormatCodec& codec, const std::string& name, std::int32_t kind, std::int32_t bits,
                      const std::vector<const Ivra::FormatCodecPropertyInterface*>& properties, int paletteEntries = 0)
{
    std::string path = tempPath(name);
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    writer->setOutputFile(Ivra::FileSpecifier::fromPath(path));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    // The model kind is set before the properties because setProperty accepts or refuses them
    // according to it.
    frame->setModelKind(kind);
    frame->setDimensions(4, 4);
    frame->setDataTypeBits(8);
    frame->setBitsPerPixel(bits);
    // With 0 entries the vector is empty and its data pointer may be null, which is why the size
    // is announced before the palette is handed over.
    std::vector<unsigned char> palette(std::size_t(paletteEntries) * 3, 7);
    frame->setPaletteSize(paletteEntries);
    frame->setPalette(palette.data());
    for (auto* p : properties)
        EXPECT_TRUE(frame->setProperty(p));
    // RGB rows are supplied with four bytes per pixel although the frame is declared with 24 bits,
    // so 4 pixels take 16 bytes. Grey and palette rows take one byte per pixel, which makes 4.
    std::int32_t rowBytes = kind == 1 ? 16 : 4;
    // Every sample is 1. In a palette image that is index 1, so callers writing kind 2 must ask
    // for at least two palette entries.
    pngtest::MemoryRows rows(
        std::vector<std::vector<unsigned char>>(4, std::vector<unsigned char>(std::size_t(rowBytes), 1)), 4);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
    return path;
}

// Runs pngcheck through the shell and returns all it prints, with error output merged in so that
// complaints are seen too. The program must be on the search path, and the result is empty if the
// pipe cannot be opened.
std::string pngcheck(const std::string& path)
{
    std::string out;
    if (FILE* p = popen(("pngcheck -v '" + path + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    return out;
}

} // namespace

TEST(PngPropertiesTest, ReadSetHoldsChunksInOrderWithTextIndexes)
{
    PngFormatCodec codec;
    Opened o = open(codec, fixture("gray8.png"));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o.frame->propertySet());
    // The positions used below are fixed, so a set of another size ends the test here. Pointers
    // from propertyAt are borrowed from the set and are not freed by the test, unlike the results
    // of propertyByKind and propertyByName.
    ASSERT_EQ(set->getCount(), 8);
    // Transparency, gamma, density, background, significant bits, then the texts in file order.
    auto* t = dynamic_cast<PngTransparency*>(set->propertyAt(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getMode(), 2);
    EXPECT_EQ(t->getAccess(), -1);
    unsigned char table[256];
    ASSERT_TRUE(t->getAlphaTableMode2(table));
    // The loop keeps the last index whose alpha is 0, and -1 would mean that no grey level is
    // transparent.
    int zero = -1;
    for (int i = 0; i < 256; ++i)
        if (table[i] == 0)
            zero = i;
    // The fixture's grey key is the sample of pixel (2, 1): (14 + 5 + 0 + 2) % 256 = 21.
    EXPECT_EQ(zero, 21);
    auto* gamma = dynamic_cast<PngGamma*>(set->propertyAt(1));
    ASSERT_NE(gamma, nullptr);
    double g = 0;
    gamma->getValue(g);
    // PNG stores gamma as an integer in units of 1/100000, so a stored 45455 reads as 0.45455.
    EXPECT_NEAR(g, 0.45455, 1e-9);
    auto* density = dynamic_cast<PngDensity*>(set->propertyAt(2));
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    int unit = 0;
    density->getDensity(x, y);
    density->getUnit(unit);
    // Unit 1 is pixels per centimetre: PNG stores whole pixels per metre, and 2835 / 100 gives
    // 28.35.
    EXPECT_DOUBLE_EQ(x, 28.35);
    EXPECT_EQ(unit, 1);
    auto* background = dynamic_cast<PngBackground*>(set->propertyAt(3));
    ASSERT_NE(background, nullptr);
    Ivra::PixelValue color;
    background->getColor(color);
    EXPECT_EQ(color.pixelType, Ivra::PixelType::kGray8);
    EXPECT_EQ(color.get<std::uint8_t>(), 85);
    auto* bits = dynamic_cast<PngGraySignificantBits*>(set->propertyAt(4));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->getValue(), 8);
    auto* author = dynamic_cast<PngText*>(set->propertyAt(5));
    auto* comment = dynamic_cast<PngText*>(set->propertyAt(6));
    auto* unlisted = dynamic_cast<PngText*>(set->propertyAt(7));
    ASSERT_TRUE(author && comment && unlisted);
    EXPECT_EQ(author->index(), 6);
    EXPECT_EQ(textOf(author), "Test author");
    EXPECT_EQ(comment->index(), 14);
    EXPECT_EQ(textOf(comment), "A compressed comment");
    // A keyword that has no index of its own is filed under index 15.
    EXPECT_EQ(unlisted->index(), 15);
    EXPECT_EQ(textOf(unlisted), "Goes to the title");
}

TEST(PngPropertiesTest, TransparencyModesFollowTheColourType)
{
    PngFormatCodec codec;
    {
        // Each block opens another fixture, and its frame and file are released at the closing
        // brace. Together with the grey fixture of the previous test they cover transparency modes
        // 0 to 3.
        Opened o = open(codec, fixture("palette4.png"));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByKind(6));
        auto* t = dynamic_cast<PngTransparency*>(p.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getMode(), 1);
        unsigned char table[256];
        ASSERT_TRUE(t->getAlphaTableMode1(table));
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[1], 128);
        EXPECT_EQ(table[2], 255);
        // The table has 256 entries whatever the size of the palette, and those without a stored
        // alpha must read as fully opaque.
        for (int i = 3; i < 256; ++i)
            ASSERT_EQ(table[i], 255);
    }
    {
        Opened o = open(codec, fixture("rgba8.png"));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByKind(6));
        auto* t = dynamic_cast<PngTransparency*>(p.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getMode(), 0);
    }
    {
        Opened o = open(codec, fixture("plain-rgb8.png"));
        // An image without transparency answers null by kind and by name, not a property with an
        // opaque default.
        EXPECT_EQ(o.frame->propertyByKind(6), nullptr);
        Ivra::StringBuffer name = resource(PngPropertyName::kTransparency);
        EXPECT_EQ(o.frame->propertyByName(&name), nullptr);
        EXPECT_EQ(o.frame->propertyByKind(3), nullptr);
    }
    {
        Opened o = open(codec, fixture("rgb16.png"));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByKind(6));
        auto* t = dynamic_cast<PngTransparency*>(p.get());
        ASSERT_NE(t, nullptr);
        // A 16-bit RGB image with a colour key reports mode 3, with a single key colour.
        EXPECT_EQ(t->getMode(), 3);
        EXPECT_EQ(t->getCount(), 1);
    }
}

TEST(PngPropertiesTest, LookupsByNameFindChunksAndTexts)
{
    PngFormatCodec codec;
    Opened o = open(codec, fixture("chunks-rgb8.png"));
    // Lookups by name compare resource text, so the test takes the name from the same resource:
    // nameNumber turns a property index into the resource number, and resource loads its string.
    Ivra::StringBuffer source = resource(PngPropertyIndex::nameNumber(13));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByName(&source));
    EXPECT_EQ(textOf(p.get()), "A scanner");
    Ivra::StringBuffer srgbName = resource(PngPropertyIndex::nameNumber(PngPropertyIndex::kSrgb));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> srgb(o.frame->propertyByName(&srgbName));
    ASSERT_NE(dynamic_cast<PngSRGB*>(srgb.get()), nullptr);
    EXPECT_EQ(dynamic_cast<PngSRGB*>(srgb.get())->intent(), 2);
    Ivra::StringBuffer offsetName = resource(PngPropertyIndex::nameNumber(PngPropertyIndex::kPageOffset));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> offset(o.frame->propertyByName(&offsetName));
    auto* off = dynamic_cast<PngPageOffset*>(offset.get());
    ASSERT_NE(off, nullptr);
    // The page offset is made of separate properties reached by position: integers at 0 and 1, and
    // an enumeration at 2 that answers with its selected index.
    EXPECT_EQ(dynamic_cast<Ivra::FormatCodecIntProperty*>(off->getProperty(0))->getValue(), 17);
    EXPECT_EQ(dynamic_cast<Ivra::FormatCodecIntProperty*>(off->getProperty(1))->getValue(), 23);
    EXPECT_EQ(dynamic_cast<PngEnumProperty*>(off->getProperty(2))->getSelectedIndex(), 1);
    Ivra::StringBuffer scaleName = resource(PngPropertyIndex::nameNumber(PngPropertyIndex::kScale));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> scale(o.frame->propertyByName(&scaleName));
    auto* s = dynamic_cast<PngScale*>(scale.get());
    ASSERT_NE(s, nullptr);
    double w = 0;
    dynamic_cast<Ivra::FormatCodecDoubleProperty*>(s->getProperty(0))->getValue(w);
    EXPECT_DOUBLE_EQ(w, 0.5);
    Ivra::StringBuffer warning = resource(PngPropertyIndex::nameNumber(12));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> warn(o.frame->propertyByName(&warning));
    EXPECT_EQ(textOf(warn.get()), "Careful");
    Ivra::StringBuffer author = resource(PngPropertyIndex::nameNumber(6));
    // A text that the file does not hold gives null, not an empty text property, even though its
    // name is a known one.
    EXPECT_EQ(o.frame->propertyByName(&author), nullptr);
    Ivra::StringBuffer interlacing = resource(PngPropertyIndex::nameNumber(16));
    EXPECT_EQ(o.frame->propertyByName(&interlacing), nullptr);
}

TEST(PngPropertiesTest, WritingFrameListsAndRefusesByColourType)
{
    PngFormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(1);
    PngGraySignificantBits bits;
    PngHistogram histogram;
    // Three refusals follow: a property that does not suit an RGB frame, a null pointer, and a
    // property that is not one of the PNG types. Each must return false and not throw.
    EXPECT_FALSE(frame->setProperty(&bits));
    EXPECT_FALSE(frame->setProperty(nullptr));
    Ivra::FormatCodecIntProperty foreign(0, 1, 0);
    EXPECT_FALSE(frame->setProperty(&foreign));
    frame->setModelKind(2);
    EXPECT_TRUE(frame->setProperty(&histogram));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> compression(frame->propertyByKind(2));
    ASSERT_NE(dynamic_cast<PngCompression*>(compression.get()), nullptr);
    // No compression was set on this frame, so the property comes from the frame's defaults, with
    // level 6.
    EXPECT_EQ(dynamic_cast<PngCompression*>(compression.get())->level(), 6);
    Ivra::StringBuffer name = resource(PngPropertyName::kCompression);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(frame->propertyByName(&name));
    ASSERT_NE(dynamic_cast<PngCompression*>(byName.get()), nullptr);
    // The list is built for the model kind in force at the time of the call, so one frame can be
    // switched between kinds and asked again.
    frame->setModelKind(3);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> gray(frame->propertySet());
    frame->setModelKind(1);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> rgb(frame->propertySet());
    // The grey list has the significant-bits entry that the RGB list lacks.
    EXPECT_EQ(gray->getCount(), rgb->getCount() + 1);
}

TEST(PngPropertiesTest, WholeWritableListIsWritten)
{
    // Default scale (no unit) and histogram (no frequencies) must not break the write.
    PngFormatCodec codec;
    for (std::int32_t kind : {1, 2, 3}) {
        std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
        frame->setModelKind(kind);
        // This frame serves only to produce the list of what may be written. The pointers
        // collected from it are used by another frame inside writeWith, so the list has to outlive
        // that call.
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> list(frame->propertySet());
        std::vector<const Ivra::FormatCodecPropertyInterface*> all;
        for (int i = 0; i < list->getCount(); ++i)
            if (list->propertyAt(i)->getKind() != Ivra::kPropertyKindCorrelation)
                all.push_back(list->propertyAt(i));
        // The histogram is added by hand and for palette images only, the kind for which
        // setProperty accepts it.
        PngHistogram histogram;
        if (kind == 2)
            all.push_back(&histogram);
        // The palette case asks for 4 entries, enough for the pixel index 1 that writeWith uses.
        std::string path =
            writeWith(codec, "list" + std::to_string(kind) + ".png", kind, kind == 1 ? 24 : 8, all, kind == 2 ? 4 : 0);
        std::string report = pngcheck(path);
        EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
        std::filesystem::remove(path);
    }
}

TEST(PngPropertiesTest, DensityIsWrittenInPixelsPerMetreOrAsRatio)
{
    PngFormatCodec codec;
    struct Case {
        double x, y;
        int unit;
        std::uint32_t px, py;
        int pngUnit;
    } cases[] = {{72, 72, 2, 2834, 2834, 1}, {28.35, 10, 1, 2835, 1000, 1}, {1, 2, 0, 1000, 2000, 0}};
    // Unit 2 is per inch: 72 / 0.0254 is about 2834.6 and is stored as 2834, cut and not rounded.
    // Unit 1 is per centimetre, so 10 becomes 1000 per metre. Unit 0 has no physical size, and the
    // ratio 1 to 2 is stored as 1000 to 2000.
    for (const Case& c : cases) {
        PngDensity d;
        d.setDensity(c.x, c.y);
        d.setUnit(c.unit);
        std::string path = writeWith(codec, "density.png", 3, 8, {&d});
        Opened o = open(codec, path);
        std::string report = pngcheck(path);
        std::string expected =
            std::to_string(c.px) + "x" + std::to_string(c.py) + (c.pngUnit == 1 ? " pixels/meter" : " pixels/unit");
        EXPECT_NE(report.find(expected), std::string::npos) << report;
        std::filesystem::remove(path);
    }
}

TEST(PngPropertiesTest, ReadPropertiesWriteBackUnchanged)
{
    PngFormatCodec codec;
    struct Case {
        const char* file;
        std::int32_t kind;
        std::int32_t bits;
        int entries;
    } cases[] = {{"gray8.png", 3, 8, 0}, {"rgb8.png", 1, 24, 0}, {"palette8.png", 2, 8, 6}};
    for (const Case& c : cases) {
        Opened in = open(codec, fixture(c.file));
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(in.frame->propertySet());
        // These pointers belong to the set, which stays alive until the end of the loop body and
        // so outlasts the write.
        std::vector<const Ivra::FormatCodecPropertyInterface*> props;
        for (int i = 0; i < set->getCount(); ++i)
            props.push_back(set->propertyAt(i));
        std::string path = writeWith(codec, std::string("back-") + c.file, c.kind, c.bits, props, c.entries);
        Opened out = open(codec, path);
        for (int kind : {6, 8, 3}) {
            std::unique_ptr<Ivra::FormatCodecPropertyInterface> a(in.frame->propertyByKind(kind));
            std::unique_ptr<Ivra::FormatCodecPropertyInterface> b(out.frame->propertyByKind(kind));
            // Presence must match on both sides. This also ensures that b is not null wherever a
            // is used below.
            ASSERT_EQ(a == nullptr, b == nullptr) << c.file << " kind " << kind;
            if (auto* ta = dynamic_cast<PngTransparency*>(a.get())) {
                auto* tb = dynamic_cast<PngTransparency*>(b.get());
                EXPECT_EQ(ta->getMode(), tb->getMode());
                // Both buffers start as zeros, so bytes that a getter does not fill compare equal
                // over the full 256.
                unsigned char x[256] = {}, y[256] = {};
                // The getter has to fit the mode, as the key colour, the palette alphas and the
                // grey alphas are separate forms of the data.
                if (ta->getMode() == 3) {
                    ta->getKeyValues24(x);
                    tb->getKeyValues24(y);
                } else if (ta->getMode() == 1) {
                    ta->getAlphaTableMode1(x);
                    tb->getAlphaTableMode1(y);
                } else {
                    ta->getAlphaTableMode2(x);
                    tb->getAlphaTableMode2(y);
                }
                EXPECT_EQ(0, std::memcmp(x, y, 256)) << c.file;
            }
            if (auto* ba = dynamic_cast<PngBackground*>(a.get())) {
                Ivra::PixelValue va, vb;
                ba->getColor(va);
                dynamic_cast<PngBackground*>(b.get())->getColor(vb);
                EXPECT_EQ(va.pixelType, vb.pixelType);
                EXPECT_EQ(va.get<std::uint32_t>(), vb.get<std::uint32_t>()) << c.file;
            }
        }
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> back(out.frame->propertySet());
        // Equal counts show that no property was lost and none was added, including the kinds not
        // compared one by one above.
        EXPECT_EQ(back->getCount(), set->getCount()) << c.file;
        std::filesystem::remove(path);
    }
}

TEST(PngPropertiesTest, SignificantBitsOfFourAndDefaultTextsWriteNoChunk)
{
    PngFormatCodec codec;
    PngGraySignificantBits four;
    // A value of 4 must leave the sBIT chunk out, while the 6 used further down must write it. The
    // text without a value is likewise left out, and the one holding Me is stored as a zTXt chunk.
    four.setValue(4);
    PngText empty(1, 4096, 0);
    std::string path = writeWith(codec, "sbit.png", 3, 8, {&four, &empty});
    std::string report = pngcheck(path);
    EXPECT_EQ(report.find("sBIT"), std::string::npos) << report;
    EXPECT_EQ(report.find("zTXt"), std::string::npos) << report;
    std::filesystem::remove(path);
    PngGraySignificantBits six;
    six.setValue(6);
    PngText author(1, 4096, 0);
    author.setValue(Ivra::StringBuffer::fromUtf8("Me", 0));
    path = writeWith(codec, "sbit6.png", 3, 8, {&six, &author});
    report = pngcheck(path);
    EXPECT_NE(report.find("sBIT"), std::string::npos) << report;
    EXPECT_NE(report.find("zTXt"), std::string::npos) << report;
    Opened o = open(codec, path);
    // The author text was built without being given index 6, yet after reading it must be found
    // under the name that belongs to that index.
    Ivra::StringBuffer name = resource(PngPropertyIndex::nameNumber(6));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> back(o.frame->propertyByName(&name));
    EXPECT_EQ(textOf(back.get()), "Me");
    std::filesystem::remove(path);
}

TEST(PngPropertiesTest, SampleScalingRoundTripsEveryEightBitValue)
{
    // Depths of 8 and 16 are tried with all 256 eight-bit values. A lower depth can represent
    // fewer, so depth 2 starts from its four samples 0 to 3 and expands each to eight bits first.
    // Going down to the depth and up again must then return the same eight-bit value.
    for (int depth : {1, 2, 4, 8, 16})
        for (std::uint32_t v = 0; v < (depth >= 8 ? 256u : (1u << depth)); ++v) {
            std::uint32_t eight = depth >= 8 ? v : pngSampleTo8(v, depth);
            ASSERT_EQ(pngSampleTo8(pngSampleFrom8(eight, depth), depth), eight) << depth << " " << v;
        }
}
