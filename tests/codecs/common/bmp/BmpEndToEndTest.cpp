/*
 * Takes BMP files through the whole chain: session lookup picks the codec, a read descriptor
 * delivers rows, and a write descriptor saves them to a new file that is read back. Both readings
 * are turned into plain RGB bytes, top row first, and compared with the same stored .rgb file.
 * Lookup depends on SetUp, which creates the session and registers the table's codecs before a
 * descriptor is made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BmpTestSupport.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/tables/BuiltInCodecTables.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

namespace {

// Rows through the session's lookup and the read descriptor, reoriented by the frame's orientation
// as the host does, so every file comes top row first.
std::vector<unsigned char> descriptorRgb(Ivra::FileReadDescriptor& d)
{
    std::unique_ptr<Ivra::RowProviderInterface> rows(new Ivra::ReorientFilter(d.createRowProvider(), d.orientation()));
    const Ivra::Size size = rows->getSize();
    const auto kind = d.dataModel()->modelKind();
    Ivra::DataBuffer buffer(rows->getRowBytes());
    // Sized for every value a one-byte index can have and filled with zero, so an index past a
    // short palette gives black and not a read out of range.
    std::vector<std::uint32_t> entries(256, 0);
    // The count is capped at 256, the room in entries.
    if (auto* palette = dynamic_cast<const Ivra::RgbPaletteModel*>(d.dataModel()))
        palette->getEntries(0, std::min(palette->entryCount(), 256), entries.data());
    std::vector<unsigned char> rgb;
    while (rows->getRowsRemaining() > 0) {
        rows->getNextRow(buffer);
        for (int x = 0; x < size.width; ++x) {
            const unsigned char* p = buffer.data();
            if (kind == Ivra::ModelKind::kRgb) {
                // RGB rows hold four bytes for a pixel; the fourth is dropped.
                rgb.insert(rgb.end(), p + 4 * x, p + 4 * x + 3);
            } else if (kind == Ivra::ModelKind::kPalette) {
                // An entry holds red in its low byte: 0x00332211 gives 11, 22, 33.
                const std::uint32_t e = entries[p[x]];
                rgb.insert(rgb.end(), {static_cast<unsigned char>(e), static_cast<unsigned char>(e >> 8),
                                       static_cast<unsigned char>(e >> 16)});
            } else if (kind == Ivra::ModelKind::kBitonal) {
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit is
                // white.
                rgb.insert(rgb.end(), 3, ((p[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0);
            } else {
                // Remaining kinds are taken as one gray byte for a pixel, repeated for the three
                // channels.
                rgb.insert(rgb.end(), 3, p[x]);
            }
        }
    }
    return rgb;
}

class BmpEndToEndTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        Ivra::destroySession();
        mSession = Ivra::createSession(Ivra::FileSpecifier::fromPath(::testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        // Empty slots of the table are skipped.
        for (int i = 0; i < FormatCodecTable::count(); ++i)
            if (auto* c = FormatCodecTable::codecAt(i))
                mSession->registerFormatCodec(c);
    }
    void TearDown() override { Ivra::destroySession(); }

    // Not owned here; TearDown ends the session through destroySession.
    Ivra::IVRASession* mSession = nullptr;
};

TEST_P(BmpEndToEndTest, FoundByLookupReadTopRowFirstAndSavedAgain)
{
    const std::string name = GetParam();
    const auto expected = bmptest::readFile(bmptest::fixturePath(name + ".rgb"));
    // The descriptor is given a path and no codec, so the cast below checks which codec the lookup
    // chose.
    Ivra::FileReadDescriptor in(Ivra::FileSpecifier::fromPath(bmptest::fixturePath(name + ".bmp")));
    ASSERT_NE(dynamic_cast<BmpFormatCodec*>(in.formatCodec()), nullptr);
    EXPECT_EQ(descriptorRgb(in), expected);

    // The case name is part of the file name, so cases do not overwrite each other's output.
    const std::string saved = ::testing::TempDir() + "bmp-e2e-" + name + ".bmp";
    {
        // The inner scope destroys the writer before the saved file is opened for reading.
        Ivra::FileWriteDescriptor out(in.formatCodec());
        ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
        // The frame takes its colour model and size from the input. The rows come from a second
        // provider, because descriptorRgb has read the first to its end.
        out.createImageFrame(*in.dataModel(), in.dimensions());
        // Takes the rows over.
        EXPECT_NE(out.writeImage(new Ivra::ReorientFilter(in.createRowProvider(), in.orientation())), 0);
    }
    Ivra::FileReadDescriptor again(Ivra::FileSpecifier::fromPath(saved));
    EXPECT_EQ(descriptorRgb(again), expected);
}

// Rgb, gray, palette and bitonal files in both row orders, uncompressed and run-length.
INSTANTIATE_TEST_SUITE_P(Files, BmpEndToEndTest,
                         ::testing::Values("pil-24bit", "pil-32bit", "own-24bit-topdown", "pil-8bit-gray",
                                           "own-4bit-gray", "own-4bit-gray-topdown", "pil-8bit-palette",
                                           "own-8bit-topdown", "own-4bit", "magick-rle8", "own-rle8-delta",
                                           "own-rle4-delta", "pil-1bit", "own-1bit-colors"),
                         [](const auto& info) {
                             // gtest does not accept hyphens in test names, so pil-8bit-gray
                             // becomes pil8bitgray. Names must stay distinct without them.
                             std::string n;
                             for (const char* p = info.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

} // namespace
