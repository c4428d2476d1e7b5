/*
 * Checks a single tile record apart from any image: its blank flag, its share count and the
 * allocator its memory comes from. The allocator lives as long as the session, so records must be
 * deleted before the fixture stops.
 */
#include <gtest/gtest.h>

#include "core/base/DataBuffer.h"
#include "core/images/TileRecord.h"
#include "ImagesTestSupport.h"

using namespace Ivra;

namespace {

class TileRecordTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }
    ImagesTest::SessionFixture fixture;
};

TEST_F(TileRecordTest, NewRecordIsBlankAndSharedRecordStaysBlank)
{
    auto* record = new TileRecord(TileIndex(0x12345, 7));
    EXPECT_TRUE(record->isBlank());
    EXPECT_EQ(record->shareCount(), 1);
    EXPECT_EQ(record->index(), TileIndex(0x2345, 7)); // the low 16 bits
    record->addShare();
    // With two holders the request to clear the blank flag is ignored. It takes effect once the
    // count is back to 1.
    record->setBlank(false);
    EXPECT_TRUE(record->isBlank());
    EXPECT_EQ(record->dropShare(), 1);
    record->setBlank(false);
    EXPECT_FALSE(record->isBlank());
    EXPECT_EQ(record->dropShare(), 0);
    EXPECT_EQ(record->dropShare(), 0); // never below 0
    delete record;
}

TEST_F(TileRecordTest, BlankRecordLoadsNothing)
{
    TileRecord record(1, 2);
    DataBuffer buffer(16);
    std::memset(buffer.data(), 0xab, 16);
    EXPECT_FALSE(record.loadInto(buffer));
    EXPECT_EQ(buffer.data()[0], 0xab);
}

TEST_F(TileRecordTest, NextSessionMakesANewAllocator)
{
    delete new TileRecord(0, 0);
    FixedBlockAllocatorInterface* first = tileRecordAllocator();
    ASSERT_NE(first, nullptr);
    fixture.stop();
    EXPECT_EQ(tileRecordAllocator(), nullptr);
    // TearDown() stops the session again, so the test has to leave one running.
    fixture.start();
    auto* record = new TileRecord(0, 0);
    EXPECT_NE(tileRecordAllocator(), nullptr);
    delete record;
}

} // namespace
