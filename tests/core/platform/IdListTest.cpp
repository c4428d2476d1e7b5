/*
 * Pins how IdList hands out ids: they start at 1, removed ids are reused last in, first out, and
 * only then does a new number appear. Lookups by id are kept apart from at(), which counts back
 * from the newest entry. The entries are just addresses into a static array and are never read.
 */
#include "core/platform/IdList.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Ivra::IdList;

int objects[8];
void* p(int i) { return &objects[i]; }

TEST(IdListTest, IdsStartAtOneAndARemovedIdComesBack)
{
    IdList list;
    EXPECT_EQ(list.add(p(0)), 1);
    EXPECT_EQ(list.remove(1), p(0));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.add(p(1)), 1);
    EXPECT_EQ(list.find(1), p(1));
}

TEST(IdListTest, MostRecentlyRemovedIdComesBackFirst)
{
    IdList list;
    for (int i = 0; i < 4; ++i)
        list.add(p(i));
    EXPECT_EQ(list.remove(2), p(1));
    EXPECT_EQ(list.remove(4), p(3));
    EXPECT_EQ(list.add(p(5)), 4);
    EXPECT_EQ(list.add(p(6)), 2);
    // Both freed ids, 4 and then 2, are used up, so the next one is new.
    EXPECT_EQ(list.add(p(7)), 5);
    EXPECT_EQ(list.count(), 5);
}

TEST(IdListTest, UnknownIdsGiveNullAndChangeNothing)
{
    IdList list;
    list.add(p(0));
    EXPECT_EQ(list.find(7), nullptr);
    EXPECT_EQ(list.remove(7), nullptr);
    EXPECT_EQ(list.remove(0), nullptr);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.remove(1), p(0));
    EXPECT_EQ(list.remove(1), nullptr); // removed twice
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.add(p(2)), 1);
    // The failed second removal must not free id 1 twice, or this add would return 1 again.
    EXPECT_EQ(list.add(p(3)), 2);
}

TEST(IdListTest, AtCountsFromTheMostRecentlyAdded)
{
    IdList list;
    for (int i = 0; i < 3; ++i)
        list.add(p(i));
    EXPECT_EQ(list.at(0), p(2));
    EXPECT_EQ(list.at(2), p(0));
    EXPECT_EQ(list.at(3), nullptr);
    list.remove(2);
    EXPECT_EQ(list.at(1), p(0));
}

TEST(IdListTest, LockIsRecursiveAndExcludesOtherThreads)
{
    IdList list;
    list.lock();
    list.lock();
    list.unlock();
    bool added = false;
    std::thread other([&] {
        list.lock();
        list.add(p(0));
        added = true;
        list.unlock();
    });
    // The other thread cannot get in while this one still holds the lock once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A plain bool is enough here: it is written under the lock and read either while this thread
    // holds that lock or after the join.
    EXPECT_FALSE(added);
    list.unlock();
    other.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(list.count(), 1);
}

} // namespace
