// The wavelet-file layer: views at any size and over any rectangle deliver what opj_decompress
// decodes (sampled at the nearest source position), lines come in every form, bad headers and
// bad calls are refused, and an embedded code stream reads the same as the file it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ecwj2/NCSFile.h"
#include "platform/ecwj2/NCSHeader.h"
#include "tests/codecs/elevation/jpeg2000/Jpeg2000TestFiles.h"
#include "tests/codecs/support/CodecFiles.h"

namespace {

using namespace j2ktest;

// Both divide by 8, so the three halvings that four resolution levels allow come out whole: 96,
// 48, 24, 12.
constexpr int kW = 96, kH = 64;

// Samples are pixel-interleaved, row by row. The step along x grows with the band (5, 7, 9), so
// swapped bands give wrong values. For band 0, x = 2, y = 1 and max 255: (10 + 3 + 2) * 37 = 555,
// and 555 % 256 = 43.
std::vector<int> samples(int w, int h, int c, int max)
{
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k)
                v.push_back(((x * (5 + 2 * k) + y * 3 + (x * y) % 7) * 37) % (max + 1));
    return v;
}

// A lossless code stream of kW x kH with four resolution levels, and the reference decodes at
// reduction 0, 1 and 2.
struct Fixture {
    Scratch s;
    std::string j2k;
    // Indexed by reduction: 96 x 64, 48 x 32 and 24 x 16 pixels.
    std::vector<Pnm> levels;
    // Failures are reported with EXPECT because the fatal ASSERT forms return from the function,
    // which a constructor does not allow. The extension picks the container: j2k for a bare code
    // stream, jp2 for the boxed file.
    Fixture(int c, int bits, const std::string& ext = "j2k")
    {
        const std::string src = s / (c == 1 ? "in.pgm" : "in.ppm");
        writePnm(src, kW, kH, c, bits, samples(kW, kH, c, (1 << bits) - 1));
        j2k = s / ("image." + ext);
        // Tiles of 32 x 32 split the image into 3 x 2, so full views have to join several tiles in
        // each line.
        EXPECT_TRUE(run("opj_compress -i " + src + " -o " + j2k + " -n 4 -t 32,32"));
        for (int r = 0; r < 3; ++r) {
            const std::string out = s / (std::to_string(r) + (c == 1 ? ".pgm" : ".ppm"));
            EXPECT_TRUE(run("opj_decompress -i " + j2k + " -o " + out + " -r " + std::to_string(r)));
            levels.push_back(readPnm(out));
        }
    }
};

TEST(NCSFile, ViewsAtAnySizeSampleTheReferenceDecode)
{
    Fixture f(1, 8);
    struct View {
        const char* name;
        int tlx, tly, brx, bry; // inclusive
        std::uint32_t w, h;
        // The deepest reduction that still has at least the requested size. 60 x 50 exceeds the 48
        // x 32 half, so it samples level 0; 37 x 23 fits in the half but not in the 24 x 16
        // quarter, so it samples level 1.
        int level; // the reference decode it samples
    };
    const View cases[] = {
        {"full", 0, 0, kW - 1, kH - 1, kW, kH, 0},
        {"half", 0, 0, kW - 1, kH - 1, kW / 2, kH / 2, 1},
        {"quarter", 0, 0, kW - 1, kH - 1, kW / 4, kH / 4, 2},
        {"odd size above half", 0, 0, kW - 1, kH - 1, 60, 50, 0},
        {"odd size below half", 0, 0, kW - 1, kH - 1, 37, 23, 1},
        {"region at full size", 10, 5, 57, 40, 48, 36, 0},
        {"region halved", 8, 4, 71, 51, 32, 24, 1},
        {"one pixel", 95, 63, 95, 63, 1, 1, 0},
    };
    CNCSFile file;
    ASSERT_EQ(file.Open(f.j2k.c_str(), false, false), NCS_SUCCESS);
    ASSERT_EQ(file.GetFileType(), NCS_FILE_JP2);
    EXPECT_EQ(file.GetFileInfo()->nSizeX, std::uint32_t(kW));
    EXPECT_EQ(file.GetFileInfo()->nResolutionLevels, 4u);
    // One open file serves all the views in turn, so each SetView must also discard the line
    // position left by the view before.
    for (const View& v : cases) {
        SCOPED_TRACE(v.name);
        const std::uint32_t band = 0;
        ASSERT_EQ(file.SetView(1, &band, v.w, v.h, v.tlx, v.tly, v.brx, v.bry), NCS_SUCCESS);
        const Pnm& ref = f.levels[std::size_t(v.level)];
        const int scale = 1 << v.level;
        // The rectangle at the reference's level, and the nearest source of each delivered pixel.
        const int x0 = (v.tlx + scale - 1) / scale, x1 = (v.brx + 1 + scale - 1) / scale;
        // Corners are inclusive, so one is added to the far edge before dividing, and both edges
        // round up. For "region halved", y runs from (4 + 1) / 2 = 2 to (51 + 1 + 1) / 2 = 26,
        // which gives the 24 lines asked for.
        const int y0 = (v.tly + scale - 1) / scale, y1 = (v.bry + 1 + scale - 1) / scale;
        std::vector<std::uint8_t> line(v.w);
        std::uint8_t* lines[1] = {line.data()};
        int bad = 0;
        for (std::uint32_t i = 0; i < v.h; ++i) {
            ASSERT_EQ(file.ReadLineBIL(lines), NCS_SUCCESS) << file.GetLastErrorText();
            const int y = y0 + int(std::uint64_t(i) * std::uint64_t(y1 - y0) / v.h);
            for (std::uint32_t j = 0; j < v.w; ++j) {
                const int x = x0 + int(std::uint64_t(j) * std::uint64_t(x1 - x0) / v.w);
                // Mismatches are counted and checked once per view, which keeps a broken decode
                // from printing thousands of failures.
                bad += line[j] != ref.v[std::size_t(y) * std::size_t(ref.w) + std::size_t(x)];
            }
        }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(file.ReadLineBIL(lines), NCS_INVALID_PARAMETER); // past the last line
    }
}

TEST(NCSFile, LineFormsAndBandLists)
{
    Fixture rgb(3, 8, "jp2");
    CNCSFile file;
    ASSERT_EQ(file.Open(rgb.j2k.c_str(), false, false), NCS_SUCCESS);
    const Pnm& ref = rgb.levels[0];
    // Packed RGBA: the fourth byte 255 for three bands.
    const std::uint32_t all[3] = {0, 1, 2};
    ASSERT_EQ(file.SetView(3, all, kW, kH, 0, 0, kW - 1, kH - 1), NCS_SUCCESS);
    std::vector<std::uint8_t> rgba(std::size_t(kW) * 4);
    int bad = 0;
    for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(file.ReadLineRGBA(rgba.data()), NCS_SUCCESS);
        for (int x = 0; x < kW; ++x) {
            // The reference is pixel-interleaved with three samples per pixel, the line with four.
            // Band 1 of pixel 2 in row 1 is rgba[9] against ref.v[(96 + 2) * 3 + 1] = ref.v[295].
            for (int k = 0; k < 3; ++k)
                bad += rgba[std::size_t(x) * 4 + std::size_t(k)] !=
                       ref.v[(std::size_t(y) * kW + std::size_t(x)) * 3 + std::size_t(k)];
            bad += rgba[std::size_t(x) * 4 + 3] != 255;
        }
    }
    EXPECT_EQ(bad, 0);
    // One band picked out of three, in a band-interleaved line.
    const std::uint32_t blue = 2;
    // A new view on the open file restarts at its first line, although the view before was read to
    // its end.
    ASSERT_EQ(file.SetView(1, &blue, kW, kH, 0, 0, kW - 1, kH - 1), NCS_SUCCESS);
    std::vector<std::uint8_t> line(kW);
    // The band-interleaved form takes one line pointer for each band of the view, not of the file,
    // so a single entry is enough here.
    std::uint8_t* lines[1] = {line.data()};
    // Each read overwrites line, so after three reads it holds row 2, the row compared below.
    for (int y = 0; y < 3; ++y)
        ASSERT_EQ(file.ReadLineBIL(lines), NCS_SUCCESS);
    for (int x = 0; x < kW; ++x)
        ASSERT_EQ(line[std::size_t(x)], ref.v[(std::size_t(2) * kW + std::size_t(x)) * 3 + 2]);

    // 12-bit samples as 16-bit lines: scaled to the full 16-bit range.
    Fixture deep(1, 12);
    CNCSFile d;
    ASSERT_EQ(d.Open(deep.j2k.c_str(), false, false), NCS_SUCCESS);
    EXPECT_EQ(d.GetFileInfo()->eCellType, NCSCT_UINT16);
    const std::uint32_t band = 0;
    ASSERT_EQ(d.SetView(1, &band, kW, kH, 0, 0, kW - 1, kH - 1), NCS_SUCCESS);
    std::vector<std::uint16_t> wide(kW);
    std::uint16_t* wideLines[1] = {wide.data()};
    bad = 0;
    for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(d.ReadLineBIL(wideLines), NCS_SUCCESS);
        for (int x = 0; x < kW; ++x) {
            const int s = deep.levels[0].v[std::size_t(y) * kW + std::size_t(x)];
            // Rounds s * 65535 / 4095 to the nearest integer, 2047 being half the divisor. 0 stays
            // 0, 2048 becomes 32776 and 4095 becomes 65535; the largest product, 268365825, still
            // fits an int.
            bad += wide[std::size_t(x)] != (s * 65535 + 2047) / 4095;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(NCSFile, BadCallsAreRefused)
{
    Fixture f(1, 8);
    CNCSFile file;
    std::vector<std::uint8_t> line(kW);
    std::uint8_t* lines[1] = {line.data()};
    const std::uint32_t band = 0, missing = 1;
    // Calls made before any Open must report the missing file, even though their arguments are in
    // order.
    EXPECT_EQ(file.SetView(1, &band, 10, 10, 0, 0, 9, 9), NCS_NOT_OPEN);
    EXPECT_EQ(file.ReadLineBIL(lines), NCS_NOT_OPEN);
    // Either flag set to true is refused. The plain Open that follows on the same object shows
    // that a refused one leaves it usable.
    EXPECT_EQ(file.Open(f.j2k.c_str(), true, false), NCS_INVALID_PARAMETER);
    EXPECT_EQ(file.Open(f.j2k.c_str(), false, true), NCS_INVALID_PARAMETER);
    ASSERT_EQ(file.Open(f.j2k.c_str(), false, false), NCS_SUCCESS);
    EXPECT_EQ(file.ReadLineBIL(lines), NCS_NOT_OPEN); // no view yet
    struct Bad {
        const char* name;
        std::uint32_t bands;
        const std::uint32_t* list;
        std::uint32_t w, h;
        int tlx, tly, brx, bry;
    };
    // Starts from a 10 x 10 view over 0..9 and spoils one thing per case. Corners are inclusive,
    // so the last valid column is kW - 1 = 95 and kW itself is already outside.
    const Bad cases[] = {
        {"no band", 0, &band, 10, 10, 0, 0, 9, 9},
        {"band beyond the components", 1, &missing, 10, 10, 0, 0, 9, 9},
        {"no band list", 1, nullptr, 10, 10, 0, 0, 9, 9},
        {"zero width", 1, &band, 0, 10, 0, 0, 9, 9},
        {"negative corner", 1, &band, 10, 10, -1, 0, 9, 9},
        {"past the right edge", 1, &band, 10, 10, 0, 0, kW, 9},
        {"reversed rectangle", 1, &band, 10, 10, 20, 0, 9, 9},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(file.SetView(b.bands, b.list, b.w, b.h, b.tlx, b.tly, b.brx, b.bry), NCS_INVALID_PARAMETER);
        EXPECT_FALSE(file.GetLastErrorText().empty());
    }
    // A line wider than the budget allows is refused before decoding.
    const std::int64_t budget = CNCSFile::StripBudget();
    CNCSFile::SetStripBudget(16);
    // A line of 96 samples cannot fit a budget of 16. EXPECT rather than ASSERT lets the test go
    // on to restore the budget when this check fails.
    EXPECT_EQ(file.SetView(1, &band, kW, kH, 0, 0, kW - 1, kH - 1), NCS_FILE_TOO_LARGE);
    CNCSFile::SetStripBudget(budget);
    EXPECT_EQ(file.Close(true), NCS_SUCCESS);
    // Closing drops the file information, so a pointer obtained earlier must not be relied on
    // after it. The same object then takes another Open.
    EXPECT_EQ(file.GetFileInfo(), nullptr);
    EXPECT_EQ(file.Open((f.s / "missing.j2k").c_str(), false, false), NCS_FILE_OPEN_FAILED);
}

// A JP2 file: the signature box, a file-type box, the given boxes.
std::vector<unsigned char> jp2(const std::vector<std::vector<unsigned char>>& boxes)
{
    // The two lengths, 12 and 20, include the boxes' own headers, so the first box passed in
    // starts at byte 32.
    std::vector<unsigned char> b = {0,   0,   0,   12,  'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0,   0,   0,   20,
                                    'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0,    0,    0,    0,    'j', 'p', '2', ' '};
    for (const auto& x : boxes)
        b.insert(b.end(), x.begin(), x.end());
    return b;
}

// The length is written as given, high byte first, and is not compared with the payload; that is
// how the tests make boxes that lie about their size. A truthful value is 8 for the header plus
// the payload.
std::vector<unsigned char> boxOf(const char* type, std::uint32_t length, std::vector<unsigned char> payload)
{
    std::vector<unsigned char> b = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                    std::uint8_t(length),       std::uint8_t(type[0]),      std::uint8_t(type[1]),
                                    std::uint8_t(type[2]),      std::uint8_t(type[3])};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

TEST(NCSHeader, RefusesBrokenBoxesAndMarkers)
{
    using NCSHeader::Status;
    std::vector<unsigned char> ihdrZero(14, 0);
    // The inner box is 8 + 14 = 22 bytes and the outer one 8 + 22 = 30. Both lengths are right, so
    // the zeroed image size is what has to be refused.
    const std::vector<unsigned char> jp2h = boxOf("jp2h", 8 + 22, boxOf("ihdr", 22, ihdrZero));
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        Status status;
    };
    // The expected status separates bytes that run out from bytes that contradict themselves.
    // Length 5000 in a 42-byte file is truncated, while length 4, less than the 8-byte box header,
    // is corrupt. In the last case the marker announces 0x29 = 41 bytes and the file ends after
    // three of them.
    const Case cases[] = {
        {"not a JPEG 2000 file", std::vector<unsigned char>(40, 'x'), Status::kNotThisFormat},
        {"signature only", jp2({}), Status::kTruncated},
        {"box longer than the file", jp2({boxOf("jp2c", 5000, {0xFF, 0x4F})}), Status::kTruncated},
        {"box length below its header", jp2({boxOf("jp2c", 4, {0xFF, 0x4F})}), Status::kCorrupt},
        {"image header of zero size", jp2({jp2h}), Status::kCorrupt},
        {"code stream cut in its size marker", {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00}, Status::kTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NCSHeader::ReadAt read = [&c](std::uint64_t at, void* out, std::size_t n) -> std::size_t {
            // Reads at or past the end give 0, and this test must come first: otherwise the
            // subtraction below would wrap to a huge size. A read across the end gives only the
            // bytes left.
            if (at >= c.bytes.size())
                return 0;
            n = std::min<std::size_t>(n, c.bytes.size() - std::size_t(at));
            std::memcpy(out, c.bytes.data() + at, n);
            return n;
        };
        NCSHeader::Header h;
        EXPECT_EQ(NCSHeader::readHeader(read, c.bytes.size(), h), c.status);
        // The same bytes then go through a real file. Here only failure and a non-empty message
        // are required, not a particular error code.
        codectest::TempFile file(c.bytes, ".jp2");
        CNCSFile f;
        EXPECT_NE(f.Open(file.path.c_str(), false, false), NCS_SUCCESS);
        EXPECT_FALSE(f.GetLastErrorText().empty());
    }
}

TEST(NCSFile, SegmentAtAnOffsetReadsAsTheWholeFile)
{
    Fixture f(1, 8);
    const auto stream = codectest::readFile(f.j2k);
    // Other bytes stand on both sides of the stream, 100 before and 77 after, so the offset has to
    // be honoured for the stream to be found.
    std::vector<unsigned char> wrapped(100, 0xAB);
    wrapped.insert(wrapped.end(), stream.begin(), stream.end());
    wrapped.insert(wrapped.end(), 77, 0xCD);
    codectest::TempFile container(wrapped, ".bin");

    // Returns the lines read before the first failure, or nothing if the view is refused. A
    // complete read gives 96 * 64 = 6144 bytes, so a shorter result tells the caller that a line
    // failed.
    auto readAll = [](CNCSFile& file) {
        const std::uint32_t band = 0;
        std::vector<std::uint8_t> all, line(kW);
        std::uint8_t* lines[1] = {line.data()};
        if (file.SetView(1, &band, kW, kH, 0, 0, kW - 1, kH - 1) != NCS_SUCCESS)
            return all;
        for (int y = 0; y < kH && file.ReadLineBIL(lines) == NCS_SUCCESS; ++y)
            all.insert(all.end(), line.begin(), line.end());
        return all;
    };
    std::vector<std::uint8_t> expected;
    for (int v : f.levels[0].v)
        expected.push_back(std::uint8_t(v));

    CNCSFile segment;
    // The length is that of the stream alone, so the 77 bytes behind it lie outside the segment.
    ASSERT_EQ(segment.OpenSegment(container.path.c_str(), 100, stream.size()), NCS_SUCCESS)
        << segment.GetLastErrorText();
    EXPECT_EQ(readAll(segment), expected);
    // The file itself is not a code stream; an offset past its end is refused.
    CNCSFile whole;
    EXPECT_NE(whole.Open(container.path.c_str(), false, false), NCS_SUCCESS);
    EXPECT_EQ(whole.OpenSegment(container.path.c_str(), wrapped.size() + 1, 0), NCS_FILE_INVALID);
    // A segment cut inside its tiles opens (the header is whole) and fails at the line read.
    CNCSFile cut;
    ASSERT_EQ(cut.OpenSegment(container.path.c_str(), 100, stream.size() / 2), NCS_SUCCESS);
    EXPECT_LT(readAll(cut).size(), expected.size());
    EXPECT_FALSE(cut.GetLastErrorText().empty());
}

// A refused description must leave the view unopened, so the Write that follows reports
// NCS_NOT_OPEN instead of producing a file.
TEST(NCSCompress, RefusesWhatItCannotWrite)
{
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::uint16_t bands;
    };
    // Each case has one unusable value: a zero side, or a band count of two or four.
    for (const Case& c : {Case{"zero width", 0, 10, 1}, Case{"zero height", 10, 0, 1}, Case{"two bands", 10, 10, 2},
                          Case{"four bands", 10, 10, 4}}) {
        SCOPED_TRACE(c.name);
        // Supplies the line callback and does nothing in it. A new view is made for each case, so
        // no case inherits state from the one before.
        struct Null : CNCSJP2FileView {
            NCSError WriteReadLine(std::uint32_t, std::uint8_t**) override { return NCS_SUCCESS; }
        } view;
        NCSFileViewFileInfoEx info;
        info.nSizeX = c.w;
        info.nSizeY = c.h;
        info.nBands = c.bands;
        EXPECT_EQ(view.SetFileInfo(info), NCS_INVALID_PARAMETER);
        EXPECT_EQ(view.Write(), NCS_NOT_OPEN);
    }
}

} // namespace
