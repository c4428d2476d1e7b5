// The road of a codec library's warning to the host: the innermost scope of the thread keeps it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"
#include "tests/codecs/support/TightMemory.h"

namespace {

TEST(CodecWarnings, TheInnermostScopeKeepsDistinctTextsAndCountsAll)
{
    Ivra::reportCodecWarning("before any scope"); // dropped
    Ivra::CodecWarningScope outer;
    Ivra::reportCodecWarning("Premature end of JPEG file");
    {
        Ivra::CodecWarningScope inner;
        Ivra::reportCodecWarning("Corrupt JPEG data: 3 extraneous bytes");
        Ivra::reportCodecWarning("Corrupt JPEG data: 3 extraneous bytes");
        Ivra::reportCodecWarning(nullptr);
        EXPECT_EQ(inner.warnings(), std::vector<std::string>{"Corrupt JPEG data: 3 extraneous bytes"});
        EXPECT_EQ(inner.count(), 2u);
    }
    for (int i = 0; i < 20; ++i)
        Ivra::reportCodecWarning(("warning " + std::to_string(i)).c_str());
    EXPECT_EQ(outer.warnings().size(), Ivra::CodecWarningScope::kKept);
    EXPECT_EQ(outer.warnings().front(), "Premature end of JPEG file");
    EXPECT_EQ(outer.count(), 21u);

    // Another thread's warnings never reach this thread's scope.
    std::thread([] { Ivra::reportCodecWarning("elsewhere"); }).join();
    EXPECT_EQ(outer.count(), 21u);
}

} // namespace

// Damaged files that still decode load, and the host reports the codec library's warning.
namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;
using Pelk::Objects::KString;

KString wide(const fs::path& p) { return KString(Pelk::Text::toUtf16(p.string()).c_str()); }

std::vector<unsigned char> fixtureBytes(const char* relative)
{
    std::ifstream in(fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common" / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A tEXt chunk with a wrong CRC after IHDR: libpng drops the chunk with a warning.
std::vector<unsigned char> withBadAncillaryCrc(std::vector<unsigned char> png)
{
    const unsigned char chunk[] = {0, 0, 0, 5, 't', 'E', 'X', 't', 'k', 0, 'v', 'a', 'l', 0, 0, 0, 0};
    png.insert(png.begin() + 33, std::begin(chunk), std::end(chunk));
    return png;
}

std::vector<unsigned char> firstHalf(std::vector<unsigned char> bytes)
{
    bytes.resize(bytes.size() / 2);
    return bytes;
}

struct DamagedCase {
    const char* name;
    std::vector<unsigned char> bytes;
    const char16_t* warning;
};

TEST(CodecWarnings, DamagedFilesThatDecodeLoadWithTheLibraryWarning)
{
    const fs::path dir = fs::temp_directory_path() / ("ivra-codec-warnings-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<DamagedCase> cases = {
        {"cut.jpg", firstHalf(fixtureBytes("jpeg/data/baseline.jpg")), u"Premature end of JPEG file"},
        {"crc.png", withBadAncillaryCrc(fixtureBytes("png/data/rgb8.png")), u"tEXt: CRC error"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 40u);
        const fs::path file = dir / c.name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        IvraImageHandler handler(wide(dir), 0);
        HostTest::ReportCapture reports;
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), 16, 16, 1, FormatB8G8R8A8, 0);
        ASSERT_NE(block, nullptr);
        block->Delete();
        bool found = false;
        for (const HostTest::ReportCapture::Report& r : reports.reports()) {
            EXPECT_EQ(r.kind, 0) << std::string(r.text.begin(), r.text.end());
            found |= r.text == u"library warning" && r.detail == c.warning;
        }
        EXPECT_TRUE(found);
    }
    std::error_code e;
    fs::remove_all(dir, e);
}

// A load the codec refuses keeps the host's text and carries the codec's reason as detail.
TEST(CodecWarnings, ARefusedLoadCarriesTheCodecsReason)
{
    const fs::path dir = fs::temp_directory_path() / ("ivra-codec-refusal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // SOI, a progressive SOF of 65000 x 65000 x 4 and a scan header: its coefficients alone
    // need about 34 GB.
    std::string bytes("\xFF\xD8\xFF\xC2", 4);
    bytes += std::string("\x00\x14\x08\xFD\xE8\xFD\xE8\x04\x01\x11\x00\x02\x11\x00\x03\x11\x00\x04\x11\x00", 20);
    bytes += std::string("\xFF\xDA\x00\x0E\x04\x01\x00\x02\x00\x03\x00\x04\x00\x00\x00\x00", 16);
    const fs::path file = dir / "huge-progressive.jpg";
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // A machine with 4 GiB free, whatever this one has.
    const codectest::TightMemory tight(std::uint64_t(4) << 30);
    IvraImageHandler handler(wide(dir), 0);
    HostTest::ReportCapture reports;
    ImageDescription d;
    EXPECT_EQ(handler.LoadTexture(d, wide(file), 16, 16, 1, FormatB8G8R8A8, 0), nullptr);
    bool found = false;
    for (const HostTest::ReportCapture::Report& r : reports.reports()) {
        found |= r.text == u"Unsupported format encoding!" && r.detail == u"image too large for available memory";
    }
    EXPECT_TRUE(found);
    std::error_code e;
    fs::remove_all(dir, e);
}

} // namespace
