/*
 * Exercises the life of a CodecTable: the first count() builds it, release() empties one entry at
 * a time, a fully emptied table is built again by the next count(), and the destructor deletes
 * what is left. The table tests share four definitions whose codecs count themselves in gAlive,
 * while a release hook counts its calls in gBeforeRelease; the fixture zeroes both before each
 * test. The last two tests turn to the built-in tables and compare them with the declared and
 * ordered codec names.
 */
#include "codecs/tables/CodecTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "codecs/framework/support/TestCodec.h"
#include "codecs/tables/BuiltInCodecTables.h"

namespace {

using Ivra::CodecTable;
using Ivra::ImageFormatCodec;

int gAlive = 0;
int gBeforeRelease = 0;

// Each Tag gives a distinct type, so a dynamic_cast on an entry shows which definition it was
// built from.
template <int Tag> struct Counted : fwtest::TestCodec {
    Counted() { ++gAlive; }
    ~Counted() override { --gAlive; }
};

ImageFormatCodec* failing() noexcept { return nullptr; }
void noteRelease(ImageFormatCodec*) { ++gBeforeRelease; }

// The third definition yields no codec, so four entries give three living codecs. Only the second
// has a release hook, so gBeforeRelease moves for index 1 alone.
const std::array<CodecTable::Definition, 4> kDefinitions{{
    {3, &CodecTable::make<Counted<0>>, nullptr},
    {2, &CodecTable::make<Counted<1>>, &noteRelease},
    {7, &failing, nullptr},
    {0, &CodecTable::make<Counted<3>>, nullptr},
}};

class CodecTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        gAlive = 0;
        gBeforeRelease = 0;
    }
};

TEST_F(CodecTableTest, BuildsOnFirstCountInDefinitionOrder)
{
    CodecTable table(kDefinitions);
    EXPECT_FALSE(table.isBuilt());
    EXPECT_EQ(table.codecAt(0), nullptr) << "nothing before the first count";
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(gAlive, 3);
    EXPECT_NE(dynamic_cast<Counted<0>*>(table.codecAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<Counted<1>*>(table.codecAt(1)), nullptr);
    EXPECT_EQ(table.codecAt(2), nullptr) << "a codec that could not be made leaves its entry empty";
    EXPECT_NE(dynamic_cast<Counted<3>*>(table.codecAt(3)), nullptr);
    EXPECT_EQ(table.codecAt(4), nullptr);
    EXPECT_EQ(table.codecAt(-1), nullptr);
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(gAlive, 3) << "built once";
}

TEST_F(CodecTableTest, ReleaseEmptiesOneEntryAndKeepsTheCount)
{
    CodecTable table(kDefinitions);
    table.count();
    ImageFormatCodec* kept = table.codecAt(0);
    // The hook runs once and the codec is deleted: gAlive drops from 3 to 2 while count() stays 4.
    table.release(1);
    EXPECT_EQ(gBeforeRelease, 1);
    EXPECT_EQ(gAlive, 2);
    EXPECT_EQ(table.codecAt(1), nullptr);
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(table.codecAt(0), kept) << "a partly released table is not rebuilt";
    table.release(1); // already empty
    table.release(9); // no such entry
    EXPECT_EQ(gBeforeRelease, 1);
}

TEST_F(CodecTableTest, FullyReleasedTableIsBuiltAgain)
{
    CodecTable table(kDefinitions);
    const std::int32_t n = table.count();
    // This includes index 2, which was empty from the start, so releasing it must be harmless.
    for (std::int32_t i = 0; i < n; ++i)
        table.release(i);
    EXPECT_EQ(gAlive, 0);
    for (std::int32_t i = 0; i < n; ++i)
        EXPECT_EQ(table.codecAt(i), nullptr);
    // count() does the rebuilding; the codecAt() calls above found only empty entries and built
    // nothing.
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(gAlive, 3);
    EXPECT_NE(table.codecAt(3), nullptr);
}

TEST_F(CodecTableTest, DestroyingTheTableDeletesWhatIsLeft)
{
    {
        // The inner scope ends the table before gAlive is read; the codecs at 1 and 3 are still in
        // it then.
        CodecTable table(kDefinitions);
        table.count();
        table.release(0);
    }
    EXPECT_EQ(gAlive, 0);
}

TEST_F(CodecTableTest, BuiltInTablesAnswerConsistentlyWithTheCodecsThatExist)
{
    const std::int32_t one = FormatCodecTable::count();
    const std::int32_t two = InternalFormatCodecTable::count();
    // These are upper bounds, so a build with fewer codecs passes too.
    EXPECT_LE(one, 13);
    EXPECT_LE(two, 19);
    EXPECT_EQ(FormatCodecTable::codecAt(one), nullptr);
    EXPECT_EQ(InternalFormatCodecTable::get(two), nullptr);
    EXPECT_EQ(FormatCodecTable::count(), one);
}

} // namespace

namespace {

// Every codec a folder declares stands once in the lookup order, and the order names no codec
// that no folder declares (such a line would not compile: this checks the other way round).
TEST(BuiltInCodecTables, EveryDeclaredCodecStandsOnceInTheLookupOrder)
{
    std::vector<std::string_view> declared(declaredCodecNames().begin(), declaredCodecNames().end());
    std::vector<std::string_view> ordered(lookupOrderCodecNames().begin(), lookupOrderCodecNames().end());
    std::sort(declared.begin(), declared.end());
    std::sort(ordered.begin(), ordered.end());
    // Sorting puts equal names side by side, so adjacent_find sees any repeat. The comparison
    // after it then fails for a name found in only one of the lists.
    EXPECT_EQ(std::adjacent_find(ordered.begin(), ordered.end()), ordered.end()) << "a codec stands twice";
    EXPECT_EQ(declared, ordered);
    EXPECT_EQ(FormatCodecTable::count() + InternalFormatCodecTable::count(), std::int32_t(ordered.size()));
}

} // namespace
