/*
 * Checks that a raster file's trailer, and the records its entries point to, are measured against
 * the bytes really present and not taken at their word. Each test builds a file or block in memory
 * with the rastertest helpers, wraps it in a MemoryByteSource and hands it to one of the readers.
 * RasterTrailer::find yields the entry table, and an entry's offset then leads to an image,
 * reference or edit record. A refusal shows as an empty result, while a bad count inside a
 * readable block gives fewer items or none.
 */
#include <gtest/gtest.h>

#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/kit/ByteSource.h"
#include "tests/codecs/document/rlc/RasterFiles.h"
#include "tests/support/AllocationCapGuard.h"

namespace {

using rastertest::Bytes;
using rastertest::FileBuilder;

Bytes someBody() { return rastertest::rlcBody(1, 8, {{{0, 8}}}); }

TEST(RasterTrailerTest, FoundOnlyForItsOwnFormatCode)
{
    // The argument of finish is the format code written to the trailer. Both files hold the same
    // body and record, so that code alone decides which find call succeeds.
    const Bytes rlc = FileBuilder(someBody()).record(2, rastertest::imageRecord(1, 8, 0, 0, 1, 0, 0, 0, 1)).finish(2);
    const Bytes ig4 = FileBuilder(someBody()).record(2, rastertest::imageRecord(1, 8, 0, 0, 1, 0, 0, 0, 1)).finish(5);
    Ivra::MemoryByteSource a(rlc), b(ig4);
    EXPECT_TRUE(RasterTrailer::find(a, RasterFormatCode::kRlc));
    EXPECT_FALSE(RasterTrailer::find(a, RasterFormatCode::kIg4));
    EXPECT_TRUE(RasterTrailer::find(b, RasterFormatCode::kIg4));
    EXPECT_FALSE(RasterTrailer::find(b, RasterFormatCode::kRlc));

    Bytes broken = rlc;
    // The trailer is the last 344 bytes, so this is its byte 9. XOR with 1 changes the byte
    // whatever it held.
    broken[broken.size() - 344 + 9] ^= 1; // signature
    Ivra::MemoryByteSource c(broken);
    EXPECT_FALSE(RasterTrailer::find(c, RasterFormatCode::kRlc));

    const Bytes exact = rastertest::trailer(2, {}, 0); // 344 bytes: no room for a trailer
    Ivra::MemoryByteSource d(exact);
    EXPECT_FALSE(RasterTrailer::find(d, RasterFormatCode::kRlc));
}

TEST(RasterTrailerTest, EntryCountIsClampedToTheTable)
{
    FileBuilder f(someBody());
    // Twenty entries fill the table. The loop below stores a different count over the same
    // entries: 25 and 32767 are cut to 20, and -3 is taken as none.
    for (int i = 0; i < 20; ++i)
        f.entry({i == 0 ? 2 : 9, 0, 0, 0});
    struct Case {
        int count;
        std::size_t entries;
    } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {20, 20}, {25, 20}, {32767, 20}};
    for (const Case& c : cases) {
        const Bytes file = f.finish(2, c.count);
        Ivra::MemoryByteSource s(file);
        const auto t = RasterTrailer::find(s, RasterFormatCode::kRlc);
        ASSERT_TRUE(t) << c.count;
        EXPECT_EQ(t->entries.size(), c.entries) << c.count;
    }
}

TEST(RasterTrailerTest, RecordsOutsideTheFileAreRefused)
{
    // The fields hold different values, so two swapped offsets would show up. 0x1FF needs nine
    // bits and must come back whole.
    const Bytes rec = rastertest::imageRecord(3, 4, 1.5, -2.5, 0.25, 300, 45, -1, 0x1FF);
    FileBuilder f(someBody());
    f.record(2, rec);
    const Bytes file = f.finish(2);
    Ivra::MemoryByteSource s(file);
    const auto r = RasterImageRecord::read(s, f.entries[0].offset);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->height, 3);
    EXPECT_EQ(r->width, 4);
    EXPECT_EQ(r->x, 1.5);
    EXPECT_EQ(r->y, -2.5);
    EXPECT_EQ(r->pixelSize, 0.25);
    EXPECT_EQ(r->density, 300);
    EXPECT_EQ(r->rotationDegrees, 45);
    EXPECT_EQ(r->quarterTurns, -1);
    EXPECT_EQ(r->foreground, 0x1FF);
    EXPECT_FALSE(RasterImageRecord::read(s, std::uint32_t(file.size() - 100)));
    // Adding a record length above 16 to this offset in 32 bits wraps to a small number, so a
    // bounds check done in that width would let the read through.
    EXPECT_FALSE(RasterImageRecord::read(s, 0xFFFFFFF0u));
    EXPECT_FALSE(RasterReferenceRecord::read(s, 0xFFFFFFFFu));
    // A strip table takes 1032 bytes. Either 1000 are left, or, in a file shorter than that, the
    // subtraction wraps to an offset far past the end; no table fits in both cases.
    EXPECT_FALSE(RasterStripTable::read(s, std::uint32_t(file.size() - 1000)));
}

TEST(RasterTrailerTest, ReferenceNamesMustEndInsideTheirField)
{
    for (bool terminated : {true, false}) {
        FileBuilder f(someBody());
        f.record(4, rastertest::referenceRecord("sheet.rlc", terminated));
        const Bytes file = f.finish(2);
        Ivra::MemoryByteSource s(file);
        const auto r = RasterReferenceRecord::read(s, f.entries[0].offset);
        EXPECT_EQ(bool(r), terminated);
        if (r) {
            EXPECT_EQ(r->fileName, "sheet.rlc");
        }
    }
}

TEST(RasterTrailerTest, StripTablesOfMoreThan256StripsHoldNoOffsets)
{
    for (int count : {1, 256, 257, 0, -1}) {
        Bytes table(1032, 0);
        // The cast through int16_t turns -1 into 0xFFFF, the two bytes a file would hold for a
        // negative count.
        rastertest::putLe(table, 0, std::uint16_t(std::int16_t(count)), 2);
        rastertest::putLe(table, 2, 8, 2);
        for (int k = 0; k < 256; ++k)
            rastertest::putLe(table, 8 + 4 * std::size_t(k), std::uint32_t(100 + k), 4);
        Ivra::MemoryByteSource s(table);
        const auto t = RasterStripTable::read(s, 0);
        ASSERT_TRUE(t);
        // A count outside 1 to 256 does not fail the read: the table is returned with no offsets.
        // With 256 strips the last offset is 100 + 255 = 355.
        EXPECT_EQ(t->offsets.size(), count >= 1 && count <= 256 ? std::size_t(count) : 0u) << count;
        if (!t->offsets.empty()) {
            EXPECT_EQ(t->offsets.back(), std::uint32_t(100 + count - 1));
        }
    }
}

TEST(RasterTrailerTest, EditRecordsByModeShapeAndPointCount)
{
    std::vector<double> v(20);
    for (int k = 0; k < 20; ++k)
        v[std::size_t(k)] = k + 0.5;
    // Mode 4 sets the flag and mode 0 leaves it clear; modes 1 and 3 drop the record. Shapes 0 to
    // 4 can be kept, and shape 1 also needs 1 to 10 points, since 20 values hold ten x, y pairs.
    struct Case {
        int shape, mode, points;
        bool kept;
        bool flag;
    } cases[] = {
        {0, 4, 0, true, true},   {0, 0, 0, true, false},   {0, 1, 0, false, false},  {2, 3, 0, false, false},
        {1, 0, 10, true, false}, {1, 0, 11, false, false}, {1, 0, 0, false, false},  {1, 4, 1, true, true},
        {4, 0, 0, true, false},  {5, 0, 0, false, false},  {-1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const Bytes block = rastertest::editRecord(c.shape, c.mode, c.points, v);
        Ivra::MemoryByteSource s(block);
        const auto edits = readRasterEdits(s, {5, 1, 0, 168});
        ASSERT_TRUE(edits);
        ASSERT_EQ(edits->size(), c.kept ? 1u : 0u) << c.shape << " " << c.mode << " " << c.points;
        if (c.kept) {
            EXPECT_EQ((*edits)[0].flag, c.flag);
            EXPECT_EQ((*edits)[0].shape, c.shape);
            // The last of the 20 values, so the array was read to its end.
            EXPECT_EQ((*edits)[0].values[19], 19.5);
            if (c.shape == 1) {
                EXPECT_EQ((*edits)[0].pointCount, c.points);
            }
        }
    }
}

TEST(RasterTrailerTest, EditBlocksAreBoundedByTheFileAndTheirLength)
{
    Bytes block;
    for (int k = 0; k < 3; ++k) {
        const Bytes r = rastertest::editRecord(0, 0, 0, {double(k)});
        block.insert(block.end(), r.begin(), r.end());
    }
    Ivra::MemoryByteSource s(block);
    // A record takes 168 bytes, so three make 504, and 400 bytes hold two whole ones. In the row
    // with offset 168 and length 0xFFFFFFFF, a 32-bit sum would wrap to 167 and look as if it lay
    // inside the block.
    struct Case {
        std::int16_t records;
        std::uint32_t offset, length;
        int expected; // -1: refused
    } cases[] = {
        {3, 0, 504, 3},           {2, 0, 504, 2},
        {3, 0, 400, 2}, // shorter than its records: its whole records
        {32767, 0, 504, 3}, // a count far above what the block holds
        {-5, 0, 504, 0},          {3, 0, 505, -1}, // runs past the end of the file
        {3, 168, 0xFFFFFFFF, -1}, {1, 0xFFFFFF00, 168, -1},
    };
    // Room for the claimed 32767 records would take over 5 MB, far above this cap, so the reader
    // must size its storage by what the block can hold.
    codectest::AllocationCapGuard cap(4096);
    for (const Case& c : cases) {
        const auto edits = readRasterEdits(s, {5, c.records, c.offset, c.length});
        if (c.expected < 0) {
            EXPECT_FALSE(edits) << c.records << " " << c.length;
        } else {
            ASSERT_TRUE(edits);
            EXPECT_EQ(int(edits->size()), c.expected);
        }
    }
}

} // namespace
