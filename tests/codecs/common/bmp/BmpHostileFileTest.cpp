/*
 * Runs damaged BMP files through identify, openRead, openFrame and the row reader, and checks at
 * which step each is turned down. openRead must succeed for all of them; a file that identify does
 * not answer with 0 throws at openFrame, and the others either deliver rows or throw while rows
 * are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BmpTestSupport.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/Exceptions.h"

namespace {

// For an identify answer other than 0 the last field is not looked at.
struct HostileCase {
    const char* name;
    int identify;
    bool readsCleanly; // when identified as readable: all rows come, or the read throws
};

// Made by fixtures/make_hostile.py; each breaks what its name says.
const HostileCase kHostile[] = {
    {"hostile-colors-used-1000", 0, true},    {"hostile-rle8-overlong-run", 0, true},
    {"hostile-rle4-overlong-block", 0, true}, {"hostile-rle8-truncated-block", 0, false},
    {"hostile-rle8-delta-past-end", 0, true}, {"hostile-bomb-65535", 1, false},
    {"hostile-width-negative", 3, false},     {"hostile-offset-past-end", 3, false},
    {"hostile-header-size-huge", 3, false},   {"hostile-rows-past-end", 3, false},
};

class BmpHostileFileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BmpHostileFileTest, GivesAClearAnswer)
{
    const HostileCase& c = GetParam();
    const auto spec = Ivra::FileSpecifier::fromPath(bmptest::fixturePath(std::string(c.name) + ".bmp"));
    BmpFormatCodec codec;
    EXPECT_EQ(codec.identify(spec, nullptr), c.identify);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    ASSERT_TRUE(file);
    if (c.identify != 0) {
        // Wrapped in a unique_ptr, so a frame returned against expectation is still freed.
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file->openFrame(0)),
                     Ivra::FormatCodecException);
        return;
    }
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    // Holds even where the header claims 1000 colours.
    EXPECT_LE(frame->paletteSize(), 256);
    if (c.readsCleanly)
        EXPECT_FALSE(bmptest::frameToRgb(*frame).empty());
    else
        EXPECT_THROW(bmptest::frameToRgb(*frame), Ivra::FormatCodecException);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpHostileFileTest, ::testing::ValuesIn(kHostile), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            n += *p;
    return n;
});

} // namespace
