// Colour spaces, palettes and channel definitions: code streams written by opj_compress, in JP2
// boxes written byte by byte where no tool writes them, decode as opj_decompress decodes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "core/base/Exceptions.h"
#include "platform/ecwj2/NCSFile.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/elevation/jpeg2000/Jpeg2000TestFiles.h"

namespace {

using namespace j2ktest;

// Planar 8-bit samples of components sub-sampled by (dx, dy): smooth ramps with a little noise,
// so that colour conversions see every range.
Bytes planes(int w, int h, const std::vector<std::pair<int, int>>& sub, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a seed, and taking % 9 avoids the library's
    // own distributions, so the samples are the same on every platform.
    std::mt19937 g(seed);
    Bytes b;
    for (std::size_t k = 0; k < sub.size(); ++k) {
        // Sizes round up, as JPEG 2000 sizes its components: 37 x 25 sub-sampled by 2 x 2 gives 19
        // x 13.
        const int cw = (w + sub[k].first - 1) / sub[k].first, ch = (h + sub[k].second - 1) / sub[k].second;
        // Component 0 stays below 256 (at most 36 + 199 + 8), but later ones start 60 higher each
        // and may wrap through the mask, which adds sharp edges to the ramps.
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                b.push_back(
                    std::uint8_t((x * (37 + 20 * int(k)) / cw + y * 200 / ch + int(k) * 60 + int(g() % 9)) & 255));
    }
    return b;
}

// The sample format part of the -F option, unsigned with one step pair per component: k420 gives
// "u@1x1:2x2:2x2".
std::string subsamplingText(const std::vector<std::pair<int, int>>& sub)
{
    std::string t = "u@";
    for (std::size_t k = 0; k < sub.size(); ++k)
        t += (k ? ":" : "") + std::to_string(sub[k].first) + "x" + std::to_string(sub[k].second);
    return t;
}

// What our codec delivers for a file. Rows have one byte per pixel at 8 bits and four at 24 and 32
// bits.
struct Ours {
    int bits = 0;
    int w = 0, h = 0;
    std::vector<unsigned char> rows;
};

// The locals are destroyed in reverse order, so the iterator goes before its frame, the frame
// before the file and the file before the codec.
Ours readOurs(const std::string& path)
{
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(path))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    Ours o;
    o.bits = frame->bitsPerPixel();
    // Without an iterator the size stays 0 x 0, which the caller's size check reports as a
    // failure.
    if (!it)
        return o;
    o.w = it->width();
    o.h = it->height();
    o.rows = codectest::readAllRows(*it);
    return o;
}

// Either the tool writes the whole JP2 file, or it writes a bare code stream and the test wraps
// its own header boxes around it.
enum class Wrap { kToolJp2, kBoxes };

struct Case {
    const char* name;
    int w, h;
    std::vector<std::pair<int, int>> sub; // per component
    // With "-mct 0" the encoder leaves out its transform across the first three components. Cases
    // whose samples are not plain RGB need this, so that the boxes alone decide what the
    // components mean.
    const char* options; // opj_compress options
    Wrap wrap;
    // Read only with Wrap::kBoxes.
    std::vector<Bytes> boxes; // the header boxes after the image header box
    int bits; // our bits per pixel
    // 0 asks for equal samples; the CIELab cases allow 2.
    int tolerance; // of an 8-bit sample
    // Sycc420OddStrips sets 1,332 bytes, which is 444 for each of 3 rows. The second strip then
    // starts at row 3, while the chroma row it needs covers rows 2 and 3. The field comes last so
    // that other cases can omit it.
    std::int64_t stripBudget = 0; // bytes of a decoded strip, 0: the default
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Jpeg2000Colour : public ::testing::TestWithParam<Case> {};

// Makes raw planes, compresses them, and decodes the one file twice, with opj_decompress and with
// our codec. The tool's samples are then brought to our 8-bit channel layout and compared pixel by
// pixel.
TEST_P(Jpeg2000Colour, DeliversWhatTheReferenceDecoderWrites)
{
    const Case& k = GetParam();
    Scratch s;
    writeBytes(s / "in.raw", planes(k.w, k.h, k.sub, 3));
    // Raw input has no header, so the option must describe it fully: Sycc420OddSize gives "-F
    // 37,25,3,8,u@1x1:2x2:2x2".
    const std::string format = "-F " + std::to_string(k.w) + "," + std::to_string(k.h) + "," +
                               std::to_string(k.sub.size()) + ",8," + subsamplingText(k.sub);
    const std::string file = s / "image.jp2";
    if (k.wrap == Wrap::kToolJp2) {
        ASSERT_TRUE(run("opj_compress -i " + s / "in.raw" + " -o " + file + " " + format + " " + k.options));
    } else {
        // The / that joins folder and name binds tighter than +, so each path is complete before
        // it enters the command.
        ASSERT_TRUE(run("opj_compress -i " + s / "in.raw" + " -o " + s / "cs.j2k" + " " + format + " " + k.options));
        writeBytes(file, jp2Around(readBytes(s / "cs.j2k"), std::uint32_t(k.w), std::uint32_t(k.h),
                                   std::uint32_t(k.sub.size()), k.boxes));
    }
    ASSERT_TRUE(run("opj_decompress -i " + file + " -o " + s / "out.pnm"));
    const Pnm tool = readPnm(s / "out.pnm");
    // The loop below indexes the tool's samples by the size of the case, so a different size has
    // to stop the test here.
    ASSERT_EQ(tool.w, k.w);
    ASSERT_EQ(tool.h, k.h);

    // The budget is static and shared with the other tests, so the old value is kept and set again
    // once the rows are read.
    const std::int64_t budget = CNCSFile::StripBudget();
    if (k.stripBudget > 0)
        CNCSFile::SetStripBudget(k.stripBudget);
    const Ours ours = readOurs(file);
    CNCSFile::SetStripBudget(budget);
    ASSERT_EQ(ours.bits, k.bits);
    ASSERT_EQ(ours.w, k.w);
    ASSERT_EQ(ours.h, k.h);
    // A 24-bit image still uses four bytes per pixel, so 37 x 25 pixels make 3,700 bytes.
    const int step = ours.bits == 8 ? 1 : 4;
    ASSERT_EQ(ours.rows.size(), std::size_t(k.w) * std::size_t(k.h) * std::size_t(step));
    // The tool's channels as ours: grey, grey + alpha, RGB, RGBA.
    std::size_t bad = 0;
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(k.w) * std::size_t(k.h); ++i) {
        int expect[4];
        const int* t = tool.v.data() + i * std::size_t(tool.c);
        // Samples deeper than 8 bits keep their high byte: 0x1234 becomes 0x12.
        auto at8 = [&](int v) { return tool.max > 255 ? v >> 8 : v; };
        switch (tool.c) {
        // Only the first entry is set, which is all that is compared when step is 1.
        case 1: expect[0] = at8(t[0]); break;
        // Grey with alpha is delivered as 32-bit colour, with the grey value repeated in the three
        // colour channels.
        case 2: expect[0] = expect[1] = expect[2] = at8(t[0]), expect[3] = at8(t[1]); break;
        // Where the file has no alpha, the fourth byte has to be opaque.
        case 3: expect[0] = at8(t[0]), expect[1] = at8(t[1]), expect[2] = at8(t[2]), expect[3] = 255; break;
        default:
            for (int c = 0; c < 4; ++c)
                expect[c] = at8(t[c]);
        }
        for (int c = 0; c < step; ++c) {
            const int d = std::abs(int(ours.rows[i * std::size_t(step) + std::size_t(c)]) - expect[c]);
            worst = std::max(worst, d);
            bad += d > k.tolerance;
        }
    }
    EXPECT_EQ(bad, 0u) << "largest difference " << worst;
}

const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k420 = {{1, 1}, {2, 2}, {2, 2}};
const std::vector<std::pair<int, int>> k422 = {{1, 1}, {2, 1}, {2, 1}};

// The last argument turns the case names into test names, so they must be unique and free of
// spaces and punctuation. Each cdef entry is channel, type (0 colour, 1 opacity) and the colour it
// belongs to, counted from 1, with 0 for the whole image. In BgrWithAlphaFirst, {1, 0, 3} makes
// channel 1 the blue one, and {0, 1, 0} makes channel 0 the alpha.
INSTANTIATE_TEST_SUITE_P(
    Files, Jpeg2000Colour,
    ::testing::Values(
        // opj_compress marks sub-sampled three-component files sYCC itself.
        Case{"Sycc420", 38, 26, k420, "-n 2", Wrap::kToolJp2, {}, 24, 0},
        Case{"Sycc420OddSize", 37, 25, k420, "-n 2", Wrap::kToolJp2, {}, 24, 0},
        // Strips of 3 rows: strips start on odd rows, inside a chroma row.
        Case{"Sycc420OddStrips", 37, 25, k420, "-n 2", Wrap::kToolJp2, {}, 24, 0, 37 * 3 * 4 * 3},
        Case{"Sycc422", 40, 20, k422, "-n 2", Wrap::kToolJp2, {}, 24, 0},
        Case{"Sycc444", 40, 20, k444, "-n 2 -mct 0", Wrap::kBoxes, {colr(18)}, 24, 0},
        Case{"Esycc444", 40, 20, k444, "-n 2 -mct 0", Wrap::kBoxes, {colr(24)}, 24, 0},
        // Stored Cr, Cb, Y: the definitions put Y first.
        Case{"SyccStoredCrCbY",
             40,
             20,
             k444,
             "-n 2 -mct 0",
             Wrap::kBoxes,
             {colr(18), cdef({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}})},
             24,
             0},
        Case{"BgrWithAlphaFirst",
             30,
             18,
             {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
             "-n 2 -mct 0",
             Wrap::kBoxes,
             {colr(16), cdef({{0, 1, 0}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
             32,
             0},
        Case{"RgbaWithoutDefinitions",
             30,
             18,
             {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
             "-n 2 -mct 0",
             Wrap::kBoxes,
             {colr(16)},
             32,
             0},
        Case{"GreyAlpha",
             30,
             18,
             {{1, 1}, {1, 1}},
             "-n 2",
             Wrap::kBoxes,
             {colr(17), cdef({{0, 0, 1}, {1, 1, 0}})},
             32,
             0},
        Case{"GreyAlphaWithoutDefinitions", 30, 18, {{1, 1}, {1, 1}}, "-n 2", Wrap::kBoxes, {colr(17)}, 32, 0},
        Case{"Palette",
             30,
             18,
             {{1, 1}},
             "-n 2",
             Wrap::kBoxes,
             {colr(16), pclrAndCmap({{0, 255, 10}, {40, 200, 90}, {250, 3, 128}, {7, 7, 7}, {128, 64, 32}})},
             24,
             0},
        // L, a, b over their ranges (100, 170, 200) with offsets 0, 128, 96 (8 bits), D50.
        Case{"CieLab",
             40,
             20,
             k444,
             "-n 2 -mct 0",
             Wrap::kBoxes,
             {colr(14, {100, 0, 170, 128, 200, 96, 0x00443530})},
             24,
             2},
        Case{"Cmyk", 30, 18, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, "-n 2 -mct 0", Wrap::kBoxes, {colr(12)}, 24, 0},
        Case{"CmykAndAlpha",
             30,
             18,
             {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
             "-n 2 -mct 0",
             Wrap::kBoxes,
             {colr(12)},
             32,
             0},
        Case{"CieLabDefaults", 40, 20, k444, "-n 2 -mct 0", Wrap::kBoxes, {colr(14)}, 24, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour spaces without a conversion to RGB are refused at the open, by name, never delivered as
// RGB; so is a component mapping that names a component the code stream lacks.
TEST(Jpeg2000ColourFiles, ColourSpacesWithoutAConversionAreRefusedByName)
{
    Scratch s;
    const int w = 20, h = 12;
    writeBytes(s / "in.raw", planes(w, h, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 5));
    // The numbers after -F repeat w, h and the four planes written above and must change with
    // them.
    ASSERT_TRUE(run("opj_compress -i " + s / "in.raw" + " -o " + s / "cs.j2k -F 20,12,4,8,u -n 2 -mct 0"));
    // All the cases share this one code stream and differ only in their boxes, so a refusal comes
    // from the boxes.
    const Bytes cs = readBytes(s / "cs.j2k");
    struct Refused {
        const char* name;
        std::vector<Bytes> boxes;
        // Text the message must contain; null accepts any message that is not empty.
        const char* words;
    };
    const Refused cases[] = {
        {"CIEJab", {colr(19)}, "CIEJab"},
        {"YCbCr(1)", {colr(1)}, "YCbCr(1)"},
        {"e-sRGB", {colr(20)}, "e-sRGB"},
        {"unknown", {colr(77)}, "77"},
        {"mapping past the components", {pclrAndCmap({{1, 2, 3}})}, nullptr},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(r.name);
        // A copy, because the cases are const and one of them is altered below.
        std::vector<Bytes> boxes = r.boxes;
        if (std::string(r.name) == "mapping past the components") {
            // Channel 1 of the mapping names component 9.
            Bytes& b = boxes[0];
            // A mapping entry has 4 bytes: two for the component, one for the type, one for the
            // palette column. With three entries at the end, channel 1 starts 8 bytes from the end
            // and the low byte of its component is 7 from it. The code stream has only components
            // 0 to 3.
            b[b.size() - 7] = 9;
        }
        codectest::TempFile f(jp2Around(cs, w, h, 4, boxes), ".jp2");
        Jpeg2000FormatCodec codec;
        std::string message;
        // Both calls are inside the block, so the refusal may come from opening the file or the
        // frame.
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(f.spec())};
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
        } catch (const Ivra::FormatCodecException& e) {
            message = e.what();
        }
        // The message is still empty if nothing was thrown, so this also catches a file that
        // opened.
        ASSERT_FALSE(message.empty()) << "opened";
        if (r.words) {
            EXPECT_NE(message.find(r.words), std::string::npos) << message;
        }
    }
}

} // namespace
