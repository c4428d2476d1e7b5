// Main headers the reference decoder reads (markers without a length, headers longer than the
// session's probe) are identified and decode as it decodes them; small files it refuses, or whose
// declared sizes their bytes cannot hold, are refused at the open, before any decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/base/Exceptions.h"
#include "platform/ecwj2/NCSFile.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/elevation/jpeg2000/Jpeg2000TestFiles.h"

namespace {

using namespace j2ktest;

Bytes fromBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos)
            continue; // padding
        acc = acc << 6 | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
    }
    return out;
}

// A grey code stream from opj_compress, and where its COD marker starts (the first marker after
// the image size marker).
Bytes grayStream(const Scratch& s, int w, int h, const std::string& options = "-n 3")
{
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.push_back((x * 7 + y * 3) & 255);
    writePnm(s / "in.pgm", w, h, 1, 8, v);
    EXPECT_TRUE(run("opj_compress -i " + s / "in.pgm" + " -o " + s / "cs.j2k " + options));
    return readBytes(s / "cs.j2k");
}

std::size_t afterSiz(const Bytes& b) { return 4 + (std::size_t(b[4]) << 8 | b[5]); }

std::vector<unsigned char> readRows(const std::string& path)
{
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(path))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    return codectest::readAllRows(*it);
}

TEST(Jpeg2000Header, MarkersWithoutLengthAndLongHeadersAreIdentifiedAndDecoded)
{
    Scratch s;
    const Bytes cs = grayStream(s, 40, 30);
    const std::size_t at = afterSiz(cs);
    struct Variant {
        const char* name;
        Bytes inserted;
    };
    Bytes comments;
    for (int k = 0; k < 2; ++k) { // two comment markers of 60,000 bytes: the header passes 64 KiB
        Bytes c = {0xFF, 0x64};
        put16(c, 60004);
        put16(c, 1);
        c.insert(c.end(), 60000, 'x');
        comments.insert(comments.end(), c.begin(), c.end());
    }
    const Variant cases[] = {
        {"reserved marker 0xFF30", {0xFF, 0x30}},
        {"reserved markers 0xFF3F twice", {0xFF, 0x3F, 0xFF, 0x3F}},
        {"main header past the probe", comments},
    };
    for (const Variant& v : cases) {
        SCOPED_TRACE(v.name);
        Bytes b = cs;
        b.insert(b.begin() + std::ptrdiff_t(at), v.inserted.begin(), v.inserted.end());
        const std::string path = s / "variant.j2k";
        writeBytes(path, b);
        ASSERT_TRUE(run("opj_decompress -i " + path + " -o " + s / "out.pgm"));
        const Pnm tool = readPnm(s / "out.pgm");
        Jpeg2000FormatCodec codec;
        const auto spec = Ivra::FileSpecifier::fromPath(path);
        EXPECT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
        Ivra::FileProbe probe(spec);
        EXPECT_EQ(codec.identifyFromProbe(probe, nullptr), Ivra::IdentifyAnswer::kReadable);
        const auto rows = readRows(path);
        ASSERT_EQ(rows.size(), tool.v.size());
        std::size_t bad = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            bad += rows[i] != tool.v[i];
        EXPECT_EQ(bad, 0u);
    }
}

// Each file is refused by CNCSFile::Open, so no strip is ever decoded (the reference decoder
// refuses each too, the last only after it has made its 13,109 tile records: 150 MB).
TEST(Jpeg2000Header, SmallFilesDeclaringHugeImagesAreRefusedAtTheOpen)
{
    Scratch s;
    // 182 bytes: a JP2 declaring 1 x 267,780,098 with 33-bit samples, its image header box 20 x 20.
    const Bytes precision33 = fromBase64(
        "AAAADGpQICANCocKAAAAFGZ0eXBVcDIgAAAAAGpwMiAAAAAtanAyaAAAABZpaGRyAAAAFAAAABQAAwcHAAAAAAAPY29scgEAAAAAABAAAAAA"
        "anAyY/9P/1EALwAAAAAAAf/2AAEAAAAA7////wAAAALwAAEAAAAAAAAAAAAAAyABAYACAQ8CAf9SAAwAAAABABwFAwAB/1wABECA/5AACgAA"
        "AAAAGAAB/5PP/BAQFABcr4CA/9k=");
    // opj_compress streams cut 200 bytes into their first tile-part: one whole (its tile-part
    // length runs past the end), one with its height set to 2,097,304 (13,109 tiles of 203 x 160)
    // and the tile-part length 0 (to the end of the stream).
    const Bytes one = grayStream(s, 203, 160);
    std::size_t sot = afterSiz(one);
    while (!(one[sot] == 0xFF && one[sot + 1] == 0x90))
        sot += 2 + (std::size_t(one[sot + 2]) << 8 | one[sot + 3]);
    ASSERT_GT(one.size(), sot + 400);
    const Bytes cut(one.begin(), one.begin() + std::ptrdiff_t(sot + 200));
    Bytes tall = cut;
    tall[12] = 0x00, tall[13] = 0x20, tall[14] = 0x00, tall[15] = 0x98; // Ysiz
    for (std::size_t i = 0; i < 4; ++i)
        tall[sot + 6 + i] = 0; // Psot
    Bytes wide = grayStream(s, 40, 30);
    wide[42] = 0x1F; // component 0 has 32 bits
    struct Hostile {
        const char* name;
        Bytes bytes;
        const char* ext;
        const char* words;
    };
    const Hostile cases[] = {
        {"33-bit samples, image header box of another size", precision33, ".jp2", "33 bits"},
        {"32-bit samples", wide, ".j2k", "32 bits"},
        {"first tile-part past the stream", cut, ".j2k", "tile-part"},
        {"13,109 tiles in a few hundred bytes", tall, ".j2k", "13109 tiles"},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        codectest::TempFile f(h.bytes, h.ext);
        EXPECT_FALSE(run("opj_decompress -i " + f.path + " -o " + s / "ref.pgm"));
        CNCSFile file;
        EXPECT_NE(file.Open(f.path.c_str(), false, false), NCS_SUCCESS);
        EXPECT_NE(file.GetLastErrorText().find(h.words), std::string::npos) << file.GetLastErrorText();
        Jpeg2000FormatCodec codec;
        EXPECT_EQ(codec.identify(f.spec(), nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
        std::unique_ptr<Ivra::ReadImageFileInterface> rf{codec.openRead(f.spec())};
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>{rf->openFrame(0)}, Ivra::FormatCodecException);
    }
}

} // namespace
