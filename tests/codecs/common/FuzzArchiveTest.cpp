// The multi-file fuzz input: members unpack into a private folder, the first is read, and no
// name leaves the folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "fuzz/FuzzBody.h"

namespace {

// Builds one archive entry: a length byte, the name, four length bytes with the lowest first, then
// the data. A length of 1000 is written as E8 03 00 00. It is passed apart from the data so that a
// test can claim more than it supplies. Names are limited to 255 bytes.
std::vector<std::uint8_t> member(const std::string& name, const std::vector<std::uint8_t>& data, std::uint32_t length)
{
    std::vector<std::uint8_t> out{std::uint8_t(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(length >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> smallBmp()
{
    std::ifstream in(std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus/bmp/own-24bit.bmp", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A new codec and default options for each run. The tests expect 7 when the sample image is read
// and 0 when nothing is.
std::int64_t run(const std::vector<std::uint8_t>& archive)
{
    BmpFormatCodec codec;
    return ivrafuzz::fuzzArchive(codec, archive.data(), archive.size(), ivrafuzz::FuzzOptions{});
}

TEST(FuzzArchiveTest, TheFirstMemberIsReadBesideTheOthers)
{
    const std::vector<std::uint8_t> bmp = smallBmp();
    ASSERT_FALSE(bmp.empty());
    std::vector<std::uint8_t> archive = member("image.bmp", bmp, std::uint32_t(bmp.size()));
    const std::vector<std::uint8_t> side = member("image.bmp.aux", {1, 2, 3}, 3);
    archive.insert(archive.end(), side.begin(), side.end());
    EXPECT_EQ(run(archive), 7);
}

TEST(FuzzArchiveTest, NamesThatLeaveTheFolderOrRepeatEndTheArchive)
{
    const std::vector<std::uint8_t> bmp = smallBmp();
    // Removed first, so that a leftover from an earlier run cannot fail the check at the end.
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / "ivra-fuzz-escape.bmp";
    std::filesystem::remove(outside);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> archive;
    };
    // The first entry holds one byte, which is no image, and the second a readable one under the
    // same name. Had the second replaced the first, the run would answer 7 and not 0.
    std::vector<std::uint8_t> repeated = member("a.bmp", {0}, 1);
    const std::vector<std::uint8_t> again = member("a.bmp", bmp, std::uint32_t(bmp.size()));
    repeated.insert(repeated.end(), again.begin(), again.end());
    const Case cases[] = {
        {"parent", member("../ivra-fuzz-escape.bmp", bmp, std::uint32_t(bmp.size()))},
        {"dot-dot", member("..", bmp, std::uint32_t(bmp.size()))},
        {"slash", member("sub/x.bmp", bmp, std::uint32_t(bmp.size()))},
        {"empty name", member("", bmp, std::uint32_t(bmp.size()))},
        {"repeat keeps the first", repeated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.archive), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST(FuzzArchiveTest, ALengthPastTheInputIsCutToWhatIsThere)
{
    const std::vector<std::uint8_t> bmp = smallBmp();
    // The claimed length is far beyond the input, yet all the image's bytes are there and it still
    // reads. The next case has no data at all, so nothing can be read.
    EXPECT_EQ(run(member("image.bmp", bmp, 0xFFFFFFFFu)), 7);
    EXPECT_EQ(run(member("image.bmp", {}, 1000)), 0);
}

} // namespace
