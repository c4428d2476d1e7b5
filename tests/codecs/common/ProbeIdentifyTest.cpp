// Identification from the session's probe answers as identification from the file, for every
// fixture and seed of the four codecs and their truncations, and reads the file again only when
// a header reaches past the probe's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/common/exr/ExrFormatCodec.h"
#include "codecs/common/flic/FlicFormatCodec.h"
#include "codecs/common/hdr/HdrFormatCodec.h"
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/support/PathLog.h"
#include "codecs/framework/support/TempFolder.h"
#include "core/base/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using Ivra::FileProbe;

// Binary mode keeps the bytes untranslated. A file that cannot be opened gives an empty vector
// instead of an error, because the iterator over a failed stream is at its end at once.
std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built from iterators, so zero bytes inside an image survive.
std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One codec under test. The factory runs in SetUp, so each test gets a fresh codec, and the
// extension is the one its files are written under, whatever they were called in their folder.
struct CodecCase {
    const char* name;
    std::function<std::unique_ptr<Ivra::ImageFormatCodec>()> make;
    std::vector<const char*> folders; // below the source folder
    const char* extension;
};

// gtest finds this by argument lookup when it prints the parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// An identification that throws (the session skips that codec) answers -1 here.
template <class F> std::int32_t answerOrThrown(F&& identify)
{
    // Both ways of identifying go through here, so a throw from both counts as agreement, while a
    // throw from just one shows up as -1 against the other's answer. An exception of an unrelated
    // type is not caught and fails the test.
    try {
        return identify();
    } catch (const Ivra::IVRAException&) {
        return -1;
    }
}

// The list is a static inside the function, so it is built at the first call and is ready whenever
// gtest asks for the parameters, whatever the order in which globals are initialised.
const std::vector<CodecCase>& codecCases()
{
    static const std::vector<CodecCase> cases = {
        {"bmp",
         [] { return std::make_unique<BmpFormatCodec>(); },
         {"fuzz/corpus/bmp", "tests/codecs/common/bmp/fixtures"},
         ".bmp"},
        {"png",
         [] { return std::make_unique<PngFormatCodec>(); },
         {"fuzz/corpus/png", "tests/codecs/common/png/data"},
         ".png"},
        {"jpeg",
         [] { return std::make_unique<JfifFormatCodec>(); },
         {"fuzz/corpus/jpeg", "tests/codecs/common/jpeg/data"},
         ".jpg"},
        {"dds",
         [] { return std::make_unique<DDSFormatCodec>(); },
         {"fuzz/corpus/dds", "tests/codecs/common/dds/data"},
         ".dds"},
        {"exr", [] { return std::make_unique<EXRFormatCodec>(); }, {"fuzz/corpus/exr"}, ".exr"},
        {"hdr",
         [] { return std::make_unique<HDRFormatCodec>(); },
         {"fuzz/corpus/hdr", "tests/codecs/common/hdr/data"},
         ".hdr"},
        {"flic", [] { return std::make_unique<FlicFormatCodec>(); }, {"fuzz/corpus/flic"}, ".flc"},
    };
    return cases;
}

class ProbeIdentifyTest : public testing::TestWithParam<CodecCase> {
protected:
    // A session may be left over from an earlier test, so it is dropped first. If the new one
    // cannot be made, the ASSERT leaves SetUp before the codec exists, and gtest skips the test
    // body.
    void SetUp() override
    {
        Ivra::destroySession();
        ASSERT_NE(Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0), nullptr);
        mCodec = GetParam().make();
    }
    void TearDown() override
    {
        // The codec goes before the session it worked in.
        mCodec.reset();
        Ivra::destroySession();
    }

    // The answer from a file and from its probe must agree; the probe path opens the file only
    // when the probe did not hold all of it.
    void expectSameAnswer(const std::string& name, const std::vector<unsigned char>& bytes, const std::string& origin)
    {
        mFolder.write(name, text(bytes));
        const Ivra::FileSpecifier file = mFolder.spec(name);
        const std::int32_t fromFile = answerOrThrown([&] { return mCodec->identify(file, nullptr); });
        // The probe is built before the log, so opens made while it is being built stay out of the
        // count; what is counted comes from identifyFromProbe.
        const FileProbe probe(file);
        IvraTest::PathLog log;
        const std::int32_t fromProbe = answerOrThrown([&] { return mCodec->identifyFromProbe(probe, nullptr); });
        EXPECT_EQ(fromProbe, fromFile) << origin << " (" << bytes.size() << " bytes)";
        // For a file larger than the probe nothing is asked about opens here; LongHeaderTest
        // counts them for such files.
        if (probe.wholeFile()) {
            EXPECT_EQ(log.opens(mFolder.file(name)), 0) << origin << ": the probe held the whole file";
        }
        ++mCompared;
    }

    IvraTest::TempFolder mFolder;
    // One codec serves all files of a test, so state left behind by one identification would show
    // in the next.
    std::unique_ptr<Ivra::ImageFormatCodec> mCodec;
    // Counts comparisons, so that a test whose folders yield no files cannot pass.
    int mCompared = 0;
};

TEST_P(ProbeIdentifyTest, EveryFixtureAndTruncationAnswersAsFromTheFile)
{
    const CodecCase& c = GetParam();
    for (const char* folder : c.folders) {
        for (const auto& entry : fs::directory_iterator(fs::path(IVRA_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            // Scripts and notes beside the images are left out. Other files that are not images
            // may go through, since the test asks for equal answers and not for a readable file.
            if (ext == ".py" || ext == ".sh" || ext == ".md" || ext == ".txt" || !entry.is_regular_file())
                continue;
            const std::vector<unsigned char> bytes = readFile(entry.path());
            // Fractions of the length and fixed short lengths are both tried. A 100-byte file is
            // compared at 100, 50, 12, 60, 8 and 0 bytes; 130 is skipped.
            for (const std::size_t keep : {bytes.size(), bytes.size() / 2, bytes.size() / 8, std::size_t(130),
                                           std::size_t(60), std::size_t(8), std::size_t(0)}) {
                // Without this the end iterator below would lie past the last byte.
                if (keep > bytes.size())
                    continue;
                expectSameAnswer(std::string("f") + c.extension,
                                 std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)),
                                 entry.path().filename().string());
            }
        }
    }
    // One file gives at most seven comparisons, so passing takes at least three files: 3 * 7 = 21.
    EXPECT_GT(mCompared, 20);
}

TEST_P(ProbeIdentifyTest, AMissingFileOrAFolderIsNotThisFormat)
{
    // Building a probe on a missing file must not throw. For the folder no fixed answer is asked,
    // just the one that identify gives for the same path.
    const FileProbe missing(mFolder.spec("missing.x"));
    EXPECT_EQ(mCodec->identifyFromProbe(missing, nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
    const FileProbe folder(Ivra::FileSpecifier::fromPath(mFolder.path().string()));
    EXPECT_EQ(mCodec->identifyFromProbe(folder, nullptr), mCodec->identify(folder.file(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ProbeIdentifyTest, testing::ValuesIn(codecCases()),
                         [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// ---- headers longer than the probe --------------------------------------------------------

std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0)
{
    // Inverting on entry and again on return gives the CRC that PNG uses, and lets an earlier
    // result be passed in as crc to carry on over further bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The subtraction makes a mask from the low bit: 1 gives all ones and applies the
        // polynomial, 0 gives zero and leaves just the shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig32(std::vector<unsigned char>& out, std::uint32_t v)
{
    // Most significant byte first, as PNG stores its integers: 30000 is 0x7530 and is appended as
    // 00 00 75 30.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// A PNG with a private ancillary chunk of `length` bytes between IHDR and the image data.
std::vector<unsigned char> pngWithLongChunk(const std::vector<unsigned char>& png, std::uint32_t length)
{
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, CRC 4. The input must
    // hold at least these 33 bytes, with IHDR as its first chunk.
    constexpr std::size_t kAfterHeader = 8 + 25;
    std::vector<unsigned char> chunk;
    putBig32(chunk, length);
    // The CRC covers type and data but not the length field, so the place where the type starts is
    // kept for it.
    const std::size_t typeAt = chunk.size();
    // The case of the letters carries meaning: a lowercase first letter marks the chunk as
    // ancillary, so a reader that does not know it may skip it.
    for (const char ch : std::string("prVt"))
        chunk.push_back(static_cast<unsigned char>(ch));
    for (std::uint32_t i = 0; i < length; ++i)
        chunk.push_back(static_cast<unsigned char>(i * 7));
    putBig32(chunk, crc32(chunk.data() + typeAt, chunk.size() - typeAt));
    std::vector<unsigned char> out(png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

// A JPEG with comment segments of `total` bytes right after its start marker.
std::vector<unsigned char> jpegWithLongComments(const std::vector<unsigned char>& jpeg, std::size_t total)
{
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
    while (total > 0) {
        // A segment's length field has 16 bits and counts its own two bytes, so a payload may not
        // pass 65533. A total of 65000 is split into 60000 and 5000.
        const std::size_t payload = std::min<std::size_t>(total, 60000);
        out.push_back(0xFF);
        out.push_back(0xFE);
        // High byte first: a payload of 60000 stores 60002, which is EA 62.
        out.push_back(static_cast<unsigned char>((payload + 2) >> 8));
        out.push_back(static_cast<unsigned char>((payload + 2) & 0xFF));
        // Letters alone, so no 0xFF in the payload can be taken for a marker.
        for (std::size_t i = 0; i < payload; ++i)
            out.push_back(static_cast<unsigned char>('a' + i % 26));
        total -= payload;
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

class LongHeaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        Ivra::destroySession();
        ASSERT_NE(Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0), nullptr);
    }
    void TearDown() override { Ivra::destroySession(); }

    // Answer from the probe, and the opens the probe path needed.
    std::int32_t probeAnswer(Ivra::ImageFormatCodec& codec, const std::string& name, int& opens)
    {
        // As in expectSameAnswer, the probe comes before the log. An exception from the codec is
        // not turned into -1 here but ends the test as a failure.
        const FileProbe probe(mFolder.spec(name));
        IvraTest::PathLog log;
        const std::int32_t answer = codec.identifyFromProbe(probe, nullptr);
        opens = log.opens(mFolder.file(name));
        return answer;
    }

    IvraTest::TempFolder mFolder;
};

TEST_F(LongHeaderTest, APngWhoseChunksPassTheProbeIsReadFromTheFile)
{
    PngFormatCodec codec;
    const auto base = readFile(fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/png/data/rgb8.png");
    // The base image must be readable by itself, or the answers for the files made from it would
    // prove nothing.
    ASSERT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(IVRA_SOURCE_DIR "/tests/codecs/common/png/data/rgb8.png"),
                             nullptr),
              0);
    // The chunk's data alone is longer than the probe's bytes, so the chunks behind it can be
    // reached just through the file.
    const auto longer = pngWithLongChunk(base, std::uint32_t(FileProbe::kHeadBytes + 1000));
    mFolder.write("long.png", text(longer));
    int opens = 0;
    EXPECT_EQ(probeAnswer(codec, "long.png", opens), 0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(codec.identify(mFolder.spec("long.png"), nullptr), 0);

    // The same chunk with the image data cut off: the file's own answer, not the probe's.
    const std::vector<unsigned char> cut(longer.begin(), longer.begin() + std::ptrdiff_t(FileProbe::kHeadBytes + 2000));
    // The long chunk ends at 33 + 12 + kHeadBytes + 1000, which is 955 bytes before the cut, so it
    // is whole and still ends past the probe.
    mFolder.write("cut.png", text(cut));
    EXPECT_EQ(probeAnswer(codec, "cut.png", opens), codec.identify(mFolder.spec("cut.png"), nullptr));

    // A chunk that ends inside the probe needs no second read.
    mFolder.write("short.png", text(pngWithLongChunk(base, 30000)));
    EXPECT_EQ(probeAnswer(codec, "short.png", opens), 0);
    EXPECT_EQ(opens, 0);
}

TEST_F(LongHeaderTest, AJpegWhoseMarkersPassTheProbeIsReadFromTheFile)
{
    JfifFormatCodec codec;
    const auto base = readFile(fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/jpeg/data/baseline.jpg");
    // The total counts payload bytes alone, so with the segment headers the comments pass the
    // probe's end by more than 5000 bytes.
    mFolder.write("long.jpg", text(jpegWithLongComments(base, FileProbe::kHeadBytes + 5000)));
    int opens = 0;
    EXPECT_EQ(probeAnswer(codec, "long.jpg", opens), 0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(codec.identify(mFolder.spec("long.jpg"), nullptr), 0);

    mFolder.write("short.jpg", text(jpegWithLongComments(base, 20000)));
    EXPECT_EQ(probeAnswer(codec, "short.jpg", opens), 0);
    EXPECT_EQ(opens, 0);
}

TEST_F(LongHeaderTest, ADdsSurfaceOpensItsFileOnce)
{
    const fs::path source = fs::path(IVRA_SOURCE_DIR) / "fuzz/corpus/dds";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(source)) {
        const std::string path = entry.path().string();
        // A new log for each seed, made before the open so that the first one counts. The result
        // of open is not looked at: an unreadable seed has to keep to the limit too.
        IvraTest::PathLog log;
        DDSSurfaceFile surface;
        surface.open(Ivra::FileSpecifier::fromPath(path));
        EXPECT_LE(log.opens(path), 1) << path;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
