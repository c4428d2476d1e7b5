/*
 * Exercises the GIF codec through its public interfaces: a stream is opened as a file, the file
 * gives a frame, and the frame gives row iterators, properties and a palette. Input comes from
 * stored files and from small GIFs assembled byte by byte with smallGif and pack4. Damage shows at
 * different stages: a stream that cannot seek fails in openRead, bad structure in openFrame, and
 * bad LZW codes while rows are read. The streams are declared before the files that read from them
 * and so outlive them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/gif/GifFormatCodec.h"
#include "codecs/common/gif/GifProperties.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/support/MemoryStream.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fixture(const char* name) { return bytefixtures::readFile(bytefixtures::dataPath("gif", name)); }

// A 4 by 2 screen with a 2-entry global table and one image whose index 1 is transparent.
Bytes smallGif(std::uint16_t left, std::uint16_t top, std::uint16_t w, std::uint16_t h, const Bytes& lzw,
               int minCode = 3)
{
    // Flags 0x80 mean a global table of two entries, here black and white. Header and table take
    // 19 bytes, and the graphic control block brings the total to 27.
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // graphic control: transparent index 1
    g.insert(g.end(), {0x21, 0xF9, 4, 1, 0, 0, 1, 0});
    // Positions and sizes go low byte first: 60000 is written as 0x60, 0xEA. The data form a
    // single sub-block, so lzw may hold at most 255 bytes.
    g.insert(g.end(), {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(w),
                       uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, uint8_t(minCode), uint8_t(lzw.size())});
    g.insert(g.end(), lzw.begin(), lzw.end());
    g.insert(g.end(), {0, 0x3B});
    return g;
}

// Codes of 4 bits (minimum code size 3: clear 8, end 9), least significant first.
Bytes pack4(const std::vector<int>& codes)
{
    // Two codes share a byte, the earlier in the low half: 8, 3, 5, 9 become 0x38, 0x95. The
    // seventh code after a clear is the last one read with 4 bits, so longer lists would not
    // decode as written.
    Bytes out((codes.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < codes.size(); ++i)
        out[i / 2] |= uint8_t(codes[i] << (i % 2 ? 4 : 0));
    return out;
}

std::vector<Bytes> readAll(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame.createRowIterator());
    Ivra::DataBuffer buffer(rows->rowBytes());
    std::vector<Bytes> out;
    // begin comes before the first row and nextRow between rows. Each call makes its own iterator
    // and so starts a new pass.
    rows->begin();
    for (int y = 0; y < rows->height(); ++y) {
        if (y > 0)
            rows->nextRow();
        rows->readRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + rows->rowBytes());
    }
    rows->end();
    return out;
}

} // namespace

TEST(GifFormatCodecTest, OneFrameWithTheFirstImageItsTableAndItsTransparency)
{
    GifFormatCodec codec;
    codectest::MemoryStream stream(fixture("hand-local-table.gif"));
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frameCount(), 1);
    // openFrame counts from 0, so 1 is already past the end, while frameIndex answers 1 for this
    // same frame.
    EXPECT_EQ(file->openFrame(1), nullptr);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameIndex(), 1);
    EXPECT_EQ(frame->modelKind(), 2);
    EXPECT_EQ(frame->bitsPerPixel(), 8);
    // An image without a transparent index has no transparency property at all.
    EXPECT_EQ(frame->propertyByKind(Ivra::kPropertyKindTransparency), nullptr);

    // A local table of 16 entries is the one in force over a global one of 256.
    Bytes local = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x87, 0, 0};
    // The global table is filled with 9, so a colour taken from it by mistake cannot look like the
    // local table's 15.
    local.resize(local.size() + 768, 9);
    // Flags 0x83 mark a local table of 2 to the power 3 + 1 = 16 entries.
    local.insert(local.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x83});
    for (int i = 0; i < 16; ++i)
        local.insert(local.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    const Bytes data = pack4({8, 3, 5, 9});
    local.insert(local.end(), {3, uint8_t(data.size())});
    local.insert(local.end(), data.begin(), data.end());
    local.insert(local.end(), {0, 0x3B});
    codectest::MemoryStream localStream(local);
    std::unique_ptr<Ivra::ReadImageFileInterface> localFile(codec.openRead(&localStream));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> localFrame(localFile->openFrame(0));
    ASSERT_NE(localFrame, nullptr);
    EXPECT_EQ(localFrame->paletteSize(), 16);
    unsigned char rgb[3 * 16];
    localFrame->copyPalette(16, rgb);
    // Blue of entry 5 is 3 * 5 = 15.
    EXPECT_EQ(rgb[3 * 5 + 2], 15);
    EXPECT_EQ(readAll(*localFrame), (std::vector<Bytes>{{3, 5}}));

    // Further images of an animation are not offered as frames.
    codectest::MemoryStream animated(fixture("pil-animated.gif"));
    file.reset(codec.openRead(&animated));
    EXPECT_EQ(file->frameCount(), 1);

    codectest::MemoryStream transparent(fixture("pil-transparent.gif"));
    file.reset(codec.openRead(&transparent));
    frame.reset(file->openFrame(0));
    // The caller owns the property it gets back, hence the unique_ptr.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> t(frame->propertyByKind(Ivra::kPropertyKindTransparency));
    auto* gt = dynamic_cast<GifTransparency*>(t.get());
    ASSERT_NE(gt, nullptr);
    EXPECT_EQ(gt->getMode(), 1);
    unsigned char table[256];
    ASSERT_TRUE(gt->getAlphaTableMode1(table));
    // Index 5 is the file's transparent one and gets alpha 0; the rest stay opaque.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], i == 5 ? 0 : 255) << i;
    Ivra::StringBuffer name;
    ASSERT_TRUE(Ivra::LoadCodecResourceString(5104, name));
    // The same property must be found by the name stored in the string resources.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(frame->propertyByName(&name));
    EXPECT_NE(dynamic_cast<GifTransparency*>(byName.get()), nullptr);
    EXPECT_FALSE(codec.supportsProperty(6, nullptr));
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    EXPECT_FALSE(codec.canCreate(Ivra::FileSpecifier::fromPath("/tmp/x.gif")));
}

// The image's offsets on the logical screen are not used: an image outside the screen is read at
// its own size, from its own data.
TEST(GifFormatCodecTest, ImageOutsideTheScreenIsReadAtItsOwnSize)
{
    GifFormatCodec codec;
    // Six pixels between clear and end fill the 3 by 2 image. The end code is the seventh after
    // the clear and so still has 4 bits.
    const Bytes g = smallGif(60000, 60000, 3, 2, pack4({8, 1, 1, 0, 0, 1, 0, 9}));
    codectest::MemoryStream stream(g);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_NE(frame, nullptr);
    std::int32_t h = 0, w = 0;
    // Height comes first in this call, width second.
    frame->dimensions(h, w);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(readAll(*frame), (std::vector<Bytes>{{1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(readAll(*frame), (std::vector<Bytes>{{1, 1, 0}, {0, 1, 0}})) << "every iterator is a new pass";
}

TEST(GifFormatCodecTest, HostileDataFailAndLatchTheIterator)
{
    GifFormatCodec codec;
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"a code beyond the table", smallGif(0, 0, 4, 2, pack4({8, 1, 15, 15, 15, 9}))},
        {"a first code that is no character", smallGif(0, 0, 4, 2, pack4({8, 12, 1, 9}))},
    };
    // After the clear and code 1 the next free entry is 10, so 15 lies beyond the table; 12
    // straight after a clear has no string before it.
    for (const Case& c : cases) {
        codectest::MemoryStream stream(c.file);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_NE(frame, nullptr) << c.what;
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        Ivra::DataBuffer buffer(rows->rowBytes());
        // The test leaves open which call throws, as long as one does before both rows are read.
        bool threw = false;
        try {
            rows->begin();
            rows->readRow(buffer);
            rows->nextRow();
            rows->readRow(buffer);
        } catch (const Ivra::FormatCodecException&) {
            threw = true;
        }
        EXPECT_TRUE(threw) << c.what;
        // A failed iterator must keep failing on later reads and not hand out a row.
        EXPECT_THROW(rows->readRow(buffer), Ivra::FormatCodecException) << c.what;
    }
    // A minimum code size of 12 and a file cut before its image give no frame.
    const Bytes whole = smallGif(0, 0, 4, 2, {});
    // Byte 30 falls inside the image descriptor, which starts at byte 27. Both files still open;
    // asking for the frame is what throws.
    for (const Bytes& f : {smallGif(0, 0, 4, 2, pack4({8, 9}), 12), Bytes(whole.begin(), whole.begin() + 30)}) {
        codectest::MemoryStream stream(f);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
        // The unique_ptr frees the frame should one be returned against expectation.
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file->openFrame(0)),
                     Ivra::FormatCodecException);
    }
    // A stream that cannot seek is refused.
    struct Plain : Ivra::DataStreamInterface {
        void read(int, void*, int& n) override { n = -1; }
        bool write(int, const void*) override { return false; }
        bool open(int) override { return true; }
        bool rewind() override { return true; }
        bool close() override { return true; }
    } plain;
    EXPECT_THROW(codec.openRead(static_cast<Ivra::DataStreamInterface*>(&plain)), Ivra::IVRAException);
}
