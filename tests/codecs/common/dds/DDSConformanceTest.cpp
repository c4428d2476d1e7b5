// Fixtures come from ImageMagick and from a small encoder (data/make_fixtures.py); every
// reference is ImageMagick's decode. Every level against its reference, a second pass and a region
// are rows of the conformance table (ConformanceRows.inc); here are sub-sampling, truncation and
// writing. DXT levels are held to the same exactness as uncompressed
// ones: ImageMagick's decoder truncates its palette and alpha interpolation as ours does, so no
// rounding tolerance is needed (kDxtTolerance 0; raise it only for a decoder that rounds).

#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/framework/support/TempFolder.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDxtTolerance = 0;

using Bytes = std::vector<unsigned char>;

std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/dds/data/" + name;
}

// A file that cannot be opened gives an empty result rather than an error, so a missing fixture
// shows up later as a size mismatch or a failed open.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// width and height are those of one face at the top level. frames counts the mip levels, and
// surfaces the faces that are stacked vertically in a frame, 6 for a cube map.
struct Fixture {
    const char* name;
    int width, height, frames, surfaces;
    bool dxt;
};

std::ostream& operator<<(std::ostream& os, const Fixture& f) { return os << f.name; }

// Every delivered row of an iterator, packed.
Bytes readRows(Ivra::RowIteratorInterface& rows, int pixelBytes)
{
    Bytes out;
    // The row size is taken once, here, so a sub-sampling must be set on the iterator before it is
    // passed in.
    Ivra::DataBuffer buffer(rows.rowBytes());
    rows.begin();
    for (int r = 0; r < rows.height(); ++r) {
        // nextRow runs between rows, not after the last one, so the iterator is never moved past
        // its end.
        if (r > 0)
            rows.nextRow();
        rows.readRow(buffer);
        // Copies just the pixel bytes, so that anything rowBytes counts beyond them stays out of
        // the comparison.
        out.insert(out.end(), buffer.data(), buffer.data() + rows.width() * pixelBytes);
    }
    rows.end();
    return out;
}

Bytes readFrame(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame.createRowIterator());
    return readRows(*rows, frame.bitsPerPixel() / 8);
}

int maxDifference(const Bytes& a, const Bytes& b)
{
    // Two bytes differ by at most 255, so 1000 cannot be mistaken for a difference within a
    // tolerance.
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

class DDSConformanceTest : public testing::TestWithParam<Fixture> {
protected:
    Ivra::FileSpecifier spec() const { return Ivra::FileSpecifier::fromPath(dataPath(GetParam().name)); }
    // Reference of one level: all its faces stacked.
    Bytes reference(int level) const
    {
        // The .rgba file holds the levels from largest to smallest, four bytes a pixel. For a 64 x
        // 32 fixture level 0 takes 64 * 32 * 4 = 8192 bytes, so level 1 starts at 8192 and is 32 *
        // 16 * 4 = 2048 bytes long. The loop ends only when it meets the level, which must
        // therefore exist in the file.
        const Fixture& f = GetParam();
        const Bytes all = readFile(dataPath(std::string(f.name) + ".rgba"));
        std::size_t offset = 0;
        for (int l = 0;; ++l) {
            // A side stops shrinking at 1: at level 6 of 64 x 32 the height shifts to 0 but still
            // counts as one row.
            const std::size_t size =
                std::size_t(std::max(1, f.width >> l)) * std::max(1, f.height >> l) * 4 * f.surfaces;
            if (l == level)
                return Bytes(all.begin() + std::ptrdiff_t(offset), all.begin() + std::ptrdiff_t(offset + size));
            offset += size;
        }
    }
    DDSFormatCodec codec;
};

// Asks frame 0 for a quarter of its size and checks that its row iterator then delivers the pixels
// of the matching mip level, not scaled ones.
TEST_P(DDSConformanceTest, SubSampledReadDeliversTheChosenLevel)
{
    const Fixture& f = GetParam();
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    auto* sub = dynamic_cast<Ivra::SubSamplingInterface*>(frame.get());
    ASSERT_TRUE(sub && frame->supports(3));
    const Ivra::Size source(f.width, f.height * f.surfaces);
    Ivra::Size delivered, coarser;
    ASSERT_TRUE(sub->chooseSubSampling(source, Ivra::Size(f.width / 4, f.height * f.surfaces / 4), delivered, coarser));
    // A quarter of the size is level 2, or the smallest level the file has.
    const int level = std::min(2, f.frames - 1);
    // The height is clamped for a single face before the faces are stacked. A 16 x 16 cube map at
    // level 2 is therefore 4 x 24, and a single-level 37 x 29 file stays 37 x 29.
    const Ivra::Size expected(std::max(1, f.width >> level), std::max(1, f.height >> level) * f.surfaces);
    // Both answers are the same level, because the request either matches a level exactly or lies
    // below the smallest one.
    EXPECT_EQ(coarser, expected);
    EXPECT_EQ(delivered, expected);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    auto* rows = dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get());
    ASSERT_TRUE(rows);
    // Must come before the size queries: width and height then describe the chosen level, and
    // readRows sizes its buffer and loop from them.
    rows->setSubSampling(coarser);
    EXPECT_EQ(rows->width(), coarser.width);
    EXPECT_EQ(rows->height(), coarser.height);
    EXPECT_LE(maxDifference(readRows(*rows, 4), reference(level)), f.dxt ? kDxtTolerance : 0);
}

// A shortened file has two acceptable outcomes: identify answers 3, or it answers 0 and reading
// one of the levels throws.
TEST_P(DDSConformanceTest, TruncatedCopyFailsInsteadOfSucceeding)
{
    IvraTest::TempFolder folder;
    const Bytes whole = readFile(dataPath(GetParam().name));
    // 140 bytes leave 12 after the 128-byte header. One byte less than the whole cuts into the end
    // of the data, which in a file with mips belongs to the smallest level.
    for (std::size_t keep : {whole.size() * 2 / 3, whole.size() - 1, std::size_t(140)}) {
        writeFile(folder.file("cut.dds"), Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        const Ivra::FileSpecifier cut = folder.spec("cut.dds");
        const int answer = codec.identify(cut, nullptr);
        if (answer != 0) {
            EXPECT_EQ(answer, 3) << keep;
            continue;
        }
        // The top level is there: some lower level must fail to read.
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(cut));
        bool failed = false;
        // Goes through the levels from the largest down and stops at the first failure, since in a
        // cut file the leading levels may still be complete.
        for (int level = 0; level < file->frameCount() && !failed; ++level) {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(level));
            try {
                readFrame(*frame);
            } catch (const Ivra::FormatCodecException& e) {
                EXPECT_EQ(e.getErrorCode(), 8);
                EXPECT_STREQ(e.what(), "NULL data");
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << keep;
    }
}

// Writes frame 0 to a new file and compares pixels, not file bytes, so the stored format may
// differ from that of the source.
TEST_P(DDSConformanceTest, WrittenFileReadsBackEqual)
{
    IvraTest::TempFolder folder;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    const Bytes original = readFrame(*frame);

    std::unique_ptr<Ivra::WriteImageFileInterface> out(codec.createWriteFile());
    ASSERT_TRUE(out->setOutputFile(folder.spec("out.dds")));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> wframe(out->createFrame());
    wframe->setModelKind(1);
    wframe->setBitsPerPixel(32);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame->propertySet());
    wframe->setProperty(props->propertyAt(0)); // the image type: cube maps stay cube maps
    // A fresh iterator is handed over, as the one behind original has already been run to its end.
    // The test itself calls neither begin nor end on it.
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_EQ(out->writeFrame(wframe.get(), rows.get()), 1);

    std::unique_ptr<Ivra::ReadImageFileInterface> back(codec.openRead(folder.spec("out.dds")));
    ASSERT_TRUE(back);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> backFrame(back->openFrame(0));
    EXPECT_EQ(readFrame(*backFrame), original);

    // An independent reader agrees (ImageMagick reads cube faces as images one after another).
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick not installed";
    // The quotes keep a path with spaces in one argument. A depth of 8 gives one byte a channel,
    // matching the four-byte pixels in original.
    const std::string command =
        "convert '" + folder.file("out.dds") + "' -depth 8 rgba:'" + folder.file("im.rgba") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes decoded = readFile(folder.file("im.rgba"));
    EXPECT_EQ(decoded, original);
}

// The level counts follow from halving the longer side down to 1: 64 gives 7 levels and 16 gives
// 5. The partial cube map stops after 2.
INSTANTIATE_TEST_SUITE_P(Fixtures, DDSConformanceTest,
                         testing::Values(Fixture{"im-none-64x32-mips.dds", 64, 32, 7, 1, false},
                                         Fixture{"im-dxt1-37x29.dds", 37, 29, 1, 1, true},
                                         Fixture{"im-dxt1-64x32-mips.dds", 64, 32, 7, 1, true},
                                         Fixture{"im-dxt5-64x32-mips.dds", 64, 32, 7, 1, true},
                                         Fixture{"im-dxt5-37x29.dds", 37, 29, 1, 1, true},
                                         Fixture{"py-dxt1a-37x29.dds", 37, 29, 1, 1, true},
                                         Fixture{"py-dxt3-64x32-mips.dds", 64, 32, 7, 1, true},
                                         Fixture{"py-cube-dxt1-16-mips.dds", 16, 16, 5, 6, true},
                                         Fixture{"py-cube-argb-partial.dds", 8, 8, 2, 6, false}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique. "im-dxt1-37x29.dds" becomes
                             // "imdxt137x29".
                             std::string n;
                             for (const char* c = info.param.name; *c && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     n += *c;
                             return n;
                         });

} // namespace
