/*
 * Checks the PSD codec from identification through to pixels, on good, shortened and edited files.
 * Each good file goes through identify, openRead, openFrame and createRowIterator, and its rows
 * are turned into plain RGBA and compared with a reference file for that frame. Frame 0 is the
 * merged image and layer n is frame n + 1, a numbering the case table, the reference file names
 * and the damage tests share. Damage to the file's structure has to be refused by identify and
 * openRead, while damage inside pixel data has to surface only when rows are read. The edits are
 * made at byte offsets in own-rgb8.psd, so replacing that fixture means working those offsets out
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/common/psd/PsdFormatCodec.h"
#include "codecs/common/psd/PsdReadFile.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/base/DataBuffer.h"
#include "tests/codecs/support/CodecFiles.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"
#include "core/rows/PackedRgbRows.h"

namespace {

using codectest::readFile;

// Fixes the suffix to .psd and leaves the rest to the shared helper of the same name, whose path
// member the tests hand to the codec.
struct TempFile : codectest::TempFile {
    explicit TempFile(const std::vector<unsigned char>& bytes) : codectest::TempFile(bytes, ".psd") {}
};

std::vector<unsigned char> readAll(Ivra::RowIteratorInterface& it) { return codectest::readAllRows(it); }

// Builds the path from the source directory set at build time, so the tests do not depend on the
// working directory.
std::string fixture(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/psd/fixtures/" + name;
}

// A frame's pixels as big-endian 16-bit or 8-bit RGBA, as the reference files hold them.
std::vector<unsigned char> asReference(const std::vector<unsigned char>& rows, bool color, bool sixteen)
{
    std::vector<unsigned char> out;
    const std::size_t sample = sixteen ? 2 : 1;
    const std::size_t pixel = sample * (color ? 4 : 1);
    // A trailing part of a pixel is left out of the result, so rows of an odd length show up later
    // as a size mismatch with the reference.
    for (std::size_t k = 0; k + pixel <= rows.size(); k += pixel) {
        // Gray is spread to four samples: the same source sample is read for c = 0, 1 and 2, and
        // the fourth is set opaque. An 8-bit gray 0x40 becomes 40 40 40 FF.
        for (int c = 0; c < 4; ++c) {
            std::uint16_t v;
            const std::size_t at = k + (color ? c * sample : 0);
            if (!color && c == 3)
                v = sixteen ? 0xFFFF : 0xFF;
            else if (sixteen)
                std::memcpy(&v, &rows[at], 2);
            else
                v = rows[at];
            // The rows hold 16-bit samples in the machine's own byte order, hence the memcpy into
            // v above; shifting then writes the high byte first on any machine. A sample of 0x1234
            // goes out as 12 34.
            if (sixteen) {
                out.push_back(std::uint8_t(v >> 8));
                out.push_back(std::uint8_t(v));
            } else {
                out.push_back(std::uint8_t(v));
            }
        }
    }
    return out;
}

// One fixture with what the reader must say about it. The frame count includes the merged image,
// so three frames mean two layers.
struct PsdCase {
    // Stem of the file names: own-rgb8 stands for own-rgb8.psd and the references own-rgb8.0.rgba,
    // own-rgb8.1.rgba and so on, with .rgba16 for 16-bit cases.
    const char* name;
    int frames;
    bool color;
    bool sixteen;
    bool mergedAlphaMatted; // the reference shows the merged alpha removed from a white matte
    // Indexed by frame number, so the string needs at least as many characters as there are
    // frames. In "nyn" only frame 1, the first layer, has transparency.
    const char* alpha; // per frame: 'y' where it has a transparency channel (RGB only)
};

// Made by fixtures/make_fixtures.sh; references decoded by ImageMagick (own files: the pixels
// written, checked there against ImageMagick and Pillow).
const PsdCase kCases[] = {
    {"own-rgb8", 3, true, false, false, "nyn"},
    {"own-rgb16", 3, true, true, false, "nyn"},
    {"own-rgba8-rle", 1, true, false, false, "y"},
    {"own-rgba16-rle", 1, true, true, false, "y"},
    {"own-rgb8-zip", 1, true, false, false, "n"},
    {"own-rgb16-zip", 1, true, true, false, "n"},
    {"own-rgb8-zippred", 1, true, false, false, "n"},
    {"own-rgb16-zippred", 1, true, true, false, "n"},
    {"own-gray8", 2, false, false, false, "nn"},
    {"own-gray16", 2, false, true, false, "nn"},
    {"own-gray8-zippred", 2, false, false, false, "nn"},
    {"own-gray16-zippred", 2, false, true, false, "nn"},
    {"im-rgb8-layers", 3, true, false, true, "yny"},
    {"im-rgb16-layers", 3, true, true, true, "yny"},
    {"im-rgb8-zip", 2, true, false, true, "yn"},
    {"im-gray8-layers", 2, false, false, false, "nn"},
    // Run-length rows padded past their width; layer 0 larger than the document.
    {"own-rgb8-padded-rle", 3, true, false, false, "nyn"},
};

class PsdReadTest : public testing::TestWithParam<PsdCase> {};

TEST_P(PsdReadTest, EveryFrameMatchesTheIndependentDecode)
{
    const PsdCase& c = GetParam();
    const auto spec = Ivra::FileSpecifier::fromPath(fixture(std::string(c.name) + ".psd"));
    PsdFormatCodec codec;
    ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
    // Identification through an already opened probe must give the same answer as identification
    // by path.
    Ivra::FileProbe probe(spec);
    EXPECT_EQ(codec.identifyFromProbe(probe, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), c.frames);
    // Frame numbers run from 0 to frames - 1; asking for one past the last gives null, not an
    // exception.
    EXPECT_EQ(file->openFrame(c.frames), nullptr);
    for (int f = 0; f < c.frames; ++f) {
        SCOPED_TRACE(f);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(f));
        ASSERT_TRUE(frame);
        // Expected kinds: 1 for 8-bit RGB, 7 for 16-bit RGB, 3 for 8-bit gray and 10 for 16-bit
        // gray.
        EXPECT_EQ(frame->modelKind(), c.color ? (c.sixteen ? 7 : 1) : (c.sixteen ? 10 : 3));
        // RGB frames without a transparency channel have no alpha (their rows still carry four
        // samples a pixel, the fourth opaque).
        EXPECT_EQ(frame->bitsPerPixel(), (c.sixteen ? 16 : 8) * (c.color ? (c.alpha[f] == 'y' ? 4 : 3) : 1));
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        ASSERT_TRUE(it);
        // RGB rows take four samples a pixel even where bitsPerPixel counts three. An RGB frame 11
        // pixels wide has rows of 44 bytes at 8 bits and 88 at 16, so the buffer size must come
        // from rowBytes and not from bitsPerPixel.
        EXPECT_EQ(it->rowBytes(), w * (c.sixteen ? 2 : 1) * (c.color ? 4 : 1));
        const std::vector<unsigned char> rows = readAll(*it);
        std::vector<unsigned char> mine = asReference(rows, c.color, c.sixteen);
        std::vector<unsigned char> theirs =
            readFile(fixture(std::string(c.name) + "." + std::to_string(f) + (c.sixteen ? ".rgba16" : ".rgba")));
        // Has to stop the test on a mismatch, because the loop below indexes both buffers with the
        // same k.
        ASSERT_EQ(mine.size(), theirs.size());
        const std::size_t sample = c.sixteen ? 2 : 1;
        // Differing pixels are counted and checked once, so a badly wrong frame gives one failure
        // with a number instead of one failure for each pixel.
        std::size_t differences = 0;
        for (std::size_t k = 0; k < mine.size(); k += 4 * sample) {
            // A matted merged image only agrees where it is opaque; gray frames have no alpha.
            const bool opaque = mine[k + 3 * sample] == 0xFF && (!c.sixteen || mine[k + 3 * sample + 1] == 0xFF);
            if (f == 0 && c.mergedAlphaMatted && !opaque)
                continue;
            // For gray the fourth sample was made up by asReference, so only the first three are
            // compared.
            const std::size_t compared = (c.color ? 4 : 3) * sample;
            differences += std::memcmp(&mine[k], &theirs[k], compared) != 0;
        }
        EXPECT_EQ(differences, 0u);

        // 8-bit RGB frames without alpha also hand their rows over packed, red first: the
        // reference's colours, over the whole frame and over a region.
        std::unique_ptr<Ivra::RowIteratorInterface> packedPass(frame->createRowIterator());
        // The cast must succeed for every frame, including those that cannot pack; whether packed
        // rows are on offer is told by the result of packedRgbOrder alone.
        auto* packed = dynamic_cast<Ivra::PackedRgbRowSource*>(packedPass.get());
        ASSERT_TRUE(packed);
        // Starts at the wrong value on purpose: if packedRgbOrder returned true without setting
        // the order, the red-first check below would fail.
        Ivra::PackedRgbOrder order = Ivra::PackedRgbOrder::kBlueFirst;
        const bool packs = packed->packedRgbOrder(order);
        EXPECT_EQ(packs, c.color && !c.sixteen && c.alpha[f] == 'n');
        if (packs) {
            EXPECT_EQ(order, Ivra::PackedRgbOrder::kRedFirst);
            std::vector<unsigned char> rgb, rgbCrop;
            for (std::size_t k = 0; k + 4 <= theirs.size(); k += 4) {
                rgb.insert(rgb.end(), &theirs[k], &theirs[k] + 3);
                // Turns the byte offset into a position. With w = 11 and k = 100 the pixel index
                // is 25, which is column 3 of row 2.
                const std::size_t x = k / 4 % std::size_t(w), y = k / 4 / std::size_t(w);
                // Keeps rows 1 to h - 2 and columns 2 to w - 2, both ends included, to match the
                // region set below.
                if (y >= 1 && y + 1 < std::size_t(h) && x >= 2 && x + 1 < std::size_t(w))
                    rgbCrop.insert(rgbCrop.end(), &theirs[k], &theirs[k] + 3);
            }
            EXPECT_EQ(codectest::readAllPackedRows(*packedPass), rgb);
            auto* packedRegion = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(packedPass.get());
            ASSERT_TRUE(packedRegion);
            // The region is set on an iterator that has already made a full pass, so this also
            // checks that the same iterator can be read again with new bounds. Row comes first,
            // then column, and the end position belongs to the region.
            packedRegion->setRegionStart(1, 2);
            packedRegion->setRegionEnd(h - 2, w - 2);
            EXPECT_EQ(codectest::readAllPackedRows(*packedPass), rgbCrop);
        }

        // A second iterator is an independent pass; a region delivers the crop.
        std::unique_ptr<Ivra::RowIteratorInterface> again(frame->createRowIterator());
        EXPECT_EQ(readAll(*again), rows);
        auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(again.get());
        ASSERT_TRUE(region);
        region->setRegionStart(1, 2);
        region->setRegionEnd(h - 2, w - 2);
        const std::vector<unsigned char> crop = readAll(*again);
        const std::size_t pixel = sample * (c.color ? 4 : 1);
        // Cropped rows are still spaced a full row apart in what readAll returns; only their first
        // w - 3 pixels belong to the region. Indexing the crop by its own width would compare the
        // wrong bytes from the second row on.
        const std::size_t rowBytes = std::size_t(w) * pixel;
        // The comparison loop reads h - 2 rows out of the crop, so a wrong height must end the
        // test here.
        ASSERT_EQ(again->height(), h - 2);
        for (int y = 0; y < h - 2; ++y)
            EXPECT_EQ(
                std::memcmp(&crop[y * rowBytes], &rows[(y + 1) * rowBytes + 2 * pixel], std::size_t(w - 3) * pixel), 0);
    }
}

// A shortened file may be refused at once or may still parse, depending on where the cut falls,
// and both outcomes are accepted. What is not accepted is a full set of rows with no error.
TEST_P(PsdReadTest, TruncatedCopiesFailInsteadOfInventingPixels)
{
    const PsdCase& c = GetParam();
    const std::vector<unsigned char> bytes = readFile(fixture(std::string(c.name) + ".psd"));
    PsdFormatCodec codec;
    // The first two cuts scale with the file and land late in it; 20 bytes end inside the 26-byte
    // header and 40 shortly after it.
    for (std::size_t cut : {bytes.size() * 2 / 3, bytes.size() * 9 / 10, std::size_t(40), std::size_t(20)}) {
        SCOPED_TRACE(cut);
        TempFile t(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
        const auto spec = Ivra::FileSpecifier::fromPath(t.path);
        const std::int32_t answer = codec.identify(spec, nullptr);
        Ivra::FileProbe probe(spec);
        EXPECT_EQ(codec.identifyFromProbe(probe, nullptr), answer);
        if (answer != Ivra::IdentifyAnswer::kReadable) {
            EXPECT_TRUE(answer == Ivra::IdentifyAnswer::kUnreadable || answer == Ivra::IdentifyAnswer::kNotThisFormat);
            // The result is wrapped in a unique_ptr so that a file returned where an exception was
            // expected is still freed.
            EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(spec)), Ivra::IVRAException);
            continue;
        }
        // The sections fit, so the merged image is what is cut: its rows must fail.
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        EXPECT_THROW(readAll(*it), Ivra::FormatCodecException);
    }
}

// GoogleTest allows only letters, digits and underscores in parameter names, so own-rgb8-zip is
// listed as own_rgb8_zip.
INSTANTIATE_TEST_SUITE_P(Fixtures, PsdReadTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-')
            ch = '_';
    return n;
});

// These files are identified as readable and do open, so callers must look for model kind 0 or a
// null iterator before asking for rows.
TEST(PsdFormatCodecTest, ModesItDoesNotReadAreDescribedWithoutRows)
{
    PsdFormatCodec codec;
    for (const char* name : {"own-cmyk8.psd", "own-indexed8.psd", "own-bitmap1.psd"}) {
        SCOPED_TRACE(name);
        const auto spec = Ivra::FileSpecifier::fromPath(fixture(name));
        ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        EXPECT_EQ(frame->modelKind(), 0);
        EXPECT_EQ(frame->createRowIterator(), nullptr);
    }
}

TEST(PsdFormatCodecTest, ConstantAnswers)
{
    PsdFormatCodec codec;
    EXPECT_EQ(codec.extensionCount(), 1);
    Ivra::StringBuffer ext;
    ASSERT_TRUE(codec.extension(0, ext));
    Ivra::StringBuffer expected;
    // The expected text is loaded from the codec's string resource instead of being spelled out
    // here, so the test follows the resource if it changes.
    Ivra::LoadCodecResourceString(27100, expected);
    EXPECT_TRUE(ext == expected);
    EXPECT_FALSE(codec.supportsCapability(0));
    EXPECT_FALSE(codec.isLateProbe());
    EXPECT_EQ(codec.capabilities(), 17);
    EXPECT_EQ(codec.createWriteFile(), nullptr);
}

TEST(PsdFormatCodecTest, ResolutionAndPaddedResourcesAreRead)
{
    const auto spec = Ivra::FileSpecifier::fromPath(fixture("own-rgb8.psd"));
    PsdFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    // The document is reached through the concrete class, so the cast relies on openRead returning
    // a PsdReadFile. The reference d belongs to file and must not be used after it is gone.
    const PsdDocument& d = static_cast<PsdReadFile&>(*file).document();
    EXPECT_FLOAT_EQ(d.horizontalResolution(), 72.0f);
    EXPECT_FLOAT_EQ(d.verticalResolution(), 72.0f);
    // Negative layer count in the file: two records; layer 1 at its own place and size.
    ASSERT_EQ(d.layerCount(), 2);
    // The layer starts one row above the document's top edge, so its position has to be read as a
    // signed number.
    EXPECT_EQ(d.layer(1)->top, -1);
    EXPECT_EQ(d.layer(1)->width, 11);
    EXPECT_EQ(d.layer(1)->height, 5);
}

// Edits of a good document at the offsets of its fields, each breaking what its name says.
struct Damage {
    const char* what;
    std::size_t offset; // into own-rgb8.psd
    std::vector<unsigned char> bytes;
    // Answer expected from identify: 2 where the signature or version is changed, 3 where both are
    // intact but a length, count or size cannot hold.
    int identify;
};

// own-rgb8.psd: header 26, colour-mode length at 26, resources length at 30 (50 bytes of
// blocks), layer and mask length at 84, layer info length at 88, layer count at 92, the first
// record at 94 (its channel count at 110, the first channel length at 114).
const Damage kDamage[] = {
    {"version 2", 4, {0, 2}, 2},
    {"signature", 0, {'8', 'B', 'P', 'X'}, 2},
    {"colour-mode data past the end", 26, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
    {"resources past the end", 30, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
    {"layer section past the end", 84, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
    {"layer info longer than its section", 88, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
    {"more layers than records", 92, {0x7F, 0xFF}, 3},
    {"channel count beyond the record", 110, {0xFF, 0xFF}, 3},
    {"channel data past the section", 114, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
    {"width past 2^31", 18, {0xFF, 0xFF, 0xFF, 0xFF}, 3},
};

class PsdDamageTest : public testing::TestWithParam<Damage> {};

TEST_P(PsdDamageTest, IsRefusedAtIdentification)
{
    const Damage& d = GetParam();
    std::vector<unsigned char> bytes = readFile(fixture("own-rgb8.psd"));
    // The edit furthest into the file covers bytes 114 to 117, so this bound keeps all of them
    // inside the buffer.
    ASSERT_GT(bytes.size(), 120u);
    // FF FE is the layer count -2 as a big-endian 16-bit number. If the fixture is rebuilt with
    // another layout, the test stops here instead of damaging some unrelated field.
    ASSERT_EQ(std::memcmp(&bytes[92], "\xFF\xFE", 2), 0); // the layout the offsets assume
    // Bytes are overwritten in place, so the file keeps its length and only the edited field
    // changes.
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + long(d.offset));
    TempFile t(bytes);
    PsdFormatCodec codec;
    const auto spec = Ivra::FileSpecifier::fromPath(t.path);
    EXPECT_EQ(codec.identify(spec, nullptr), d.identify);
    EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(spec)), Ivra::IVRAException);
}

INSTANTIATE_TEST_SUITE_P(Edits, PsdDamageTest, testing::ValuesIn(kDamage));

// Damaged channel data: the document parses, the frame's rows fail.
TEST(PsdFormatCodecTest, DamagedChannelDataFailsTheRows)
{
    const std::vector<unsigned char> good = readFile(fixture("own-rgb8.psd"));
    // Holds a copy of the parsed document, because the file object and the temporary file both end
    // with the block below. Its offsets stay right for the edited copies, since the edits do not
    // move any bytes.
    PsdDocument probe;
    {
        TempFile t(good);
        // Offsets of the layer channels come from the parse.
        std::unique_ptr<Ivra::ReadImageFileInterface> f(
            PsdFormatCodec().openRead(Ivra::FileSpecifier::fromPath(t.path)));
        probe = static_cast<PsdReadFile&>(*f).document();
    }
    struct Edit {
        // The position at counts from the start of the channel's data, not of the file. Position 0
        // is the two-byte compression code and position 2 the first byte after it, which is a row
        // byte count for RLE and the stream header for ZIP.
        int layer, channel, at;
        std::vector<unsigned char> bytes;
    };
    // Layer 0 channels: raw, RLE, ZIP, ZIP predicted (ids -1, 0, 1, 2).
    const Edit edits[] = {
        {0, 0, 0, {0, 9}}, // unknown compression
        {0, 1, 2, {0x7F, 0xFF}}, // row byte count past the channel
        {0, 2, 4, {0xDE, 0xAD, 0xBE}}, // damaged deflate data
        {0, 3, 2, {0x00, 0x00, 0x00}}, // damaged deflate header
    };
    for (const Edit& e : edits) {
        // The channel number alone tells the edits apart, as they all go to layer 0 and each uses
        // a different channel.
        SCOPED_TRACE(e.channel);
        std::vector<unsigned char> bytes = good;
        const std::size_t at = std::size_t(probe.layer(e.layer)->channels[std::size_t(e.channel)].offset) + e.at;
        std::copy(e.bytes.begin(), e.bytes.end(), bytes.begin() + long(at));
        TempFile t(bytes);
        PsdFormatCodec codec;
        const auto spec = Ivra::FileSpecifier::fromPath(t.path);
        // Identification still succeeds because the structure is intact; bad channel contents are
        // found only when they are decoded.
        ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        // Frame 0 is the merged image, so layer 0 is opened as frame 1.
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(e.layer + 1));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        EXPECT_THROW(readAll(*it), Ivra::FormatCodecException);
        // The merged image is untouched.
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> merged(file->openFrame(0));
        // Read from the same open file after the layer has failed, so an error in one frame must
        // not spoil the reading of another.
        std::unique_ptr<Ivra::RowIteratorInterface> rows(merged->createRowIterator());
        EXPECT_NO_THROW(readAll(*rows));
    }
}

} // namespace
