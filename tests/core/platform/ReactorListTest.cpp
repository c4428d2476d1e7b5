/*
 * Pins the slot behaviour of ReactorList: an id is an index, removal leaves a null hole so that
 * other ids stay valid, and adding fills holes before the list grows. count() and at() see live
 * entries only, while size() and entry() work on slots, holes included. Fixed cases cover the
 * edges, then a long pseudo-random run compares the list with a plain vector.
 */
#include "core/platform/ReactorList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ivra::ReactorList;

int objects[8];
void* p(int i) { return &objects[i]; }

TEST(ReactorListTest, IdsAreIndicesAndAHoleIsReused)
{
    ReactorList list;
    EXPECT_EQ(list.add(p(0)), 0);
    EXPECT_EQ(list.add(p(1)), 1);
    EXPECT_EQ(list.add(p(2)), 2);
    list.removeAt(1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.add(p(3)), 1);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.entry(1), p(3));
}

TEST(ReactorListTest, LastFreedHoleFirstThenFirstHole)
{
    ReactorList list;
    for (int i = 0; i < 3; ++i)
        list.add(p(i));
    list.remove(p(0));
    list.remove(p(2));
    // Slot 2 was freed last and is reused first; slot 0 is then found as the remaining hole.
    EXPECT_EQ(list.add(p(4)), 2);
    EXPECT_EQ(list.add(p(5)), 0);
    // No hole left: appended.
    EXPECT_EQ(list.add(p(6)), 3);
    EXPECT_EQ(list.size(), 4);
}

TEST(ReactorListTest, AtSkipsHoles)
{
    ReactorList list;
    for (int i = 0; i < 3; ++i)
        list.add(p(i));
    list.removeAt(1);
    EXPECT_EQ(list.at(0), p(0));
    // Index 1 now means the second live entry, which sits in slot 2.
    EXPECT_EQ(list.at(1), p(2));
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

TEST(ReactorListTest, RepeatedOrInvalidRemovalsKeepTheCountRight)
{
    ReactorList list;
    list.add(p(0));
    list.add(p(1));
    list.removeAt(0);
    list.removeAt(0); // already a hole
    list.remove(p(0)); // no longer present
    list.remove(nullptr); // holes are not matched
    list.removeAt(5); // out of range
    list.removeAt(-1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), p(1));
    EXPECT_EQ(list.at(1), nullptr);
    // Null marks a hole, so it cannot be stored as an entry and the add is refused with -1.
    EXPECT_EQ(list.add(nullptr), -1);
    EXPECT_EQ(list.count(), 1);
    // The hole is still handed out once.
    EXPECT_EQ(list.add(p(2)), 0);
    EXPECT_EQ(list.add(p(3)), 2);
}

TEST(ReactorListTest, RemoveTakesTheFirstEqualEntry)
{
    ReactorList list;
    list.add(p(0));
    list.add(p(1));
    list.add(p(0));
    list.remove(p(0));
    EXPECT_EQ(list.entry(0), nullptr);
    // The same pointer may be stored twice; removal by pointer clears just the lowest slot holding
    // it.
    EXPECT_EQ(list.entry(2), p(0));
}

TEST(ReactorListTest, LockWithoutMutexDoesNothing)
{
    ReactorList list;
    list.lock();
    list.lock();
    list.unlock();
    {
        Ivra::ReactorListLock hold(list);
        hold.release();
    }
    EXPECT_EQ(list.mutex(), nullptr);
}

TEST(ReactorListTest, RandomAddsAndRemovesMatchAModel)
{
    // Against a plain model: ids stay with their entries and live entries come out in order.
    ReactorList list;
    std::vector<void*> model;
    unsigned seed = 12345;
    for (int step = 0; step < 2000; ++step) {
        // Unsigned arithmetic wraps, so each run sees the same sequence. Choices use shifted bits
        // because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        const int live = list.count();
        if (live > 0 && (seed >> 16) % 3 == 0) {
            const int n = static_cast<int>((seed >> 8) % live);
            void* victim = list.at(n);
            int id = -1;
            // With only eight objects, a pointer may be live in several slots, and this loop
            // settles on the last of them. Any of them would do, as list and model then drop the
            // same id.
            for (std::size_t i = 0; i < model.size(); ++i)
                if (model[i] == victim)
                    id = static_cast<int>(i);
            ASSERT_GE(id, 0);
            list.removeAt(id);
            model[id] = nullptr;
        } else {
            void* object = p(step % 8);
            const int id = list.add(object);
            ASSERT_GE(id, 0);
            // An id equal to the model's size means the list grew; a smaller one must name a hole.
            if (id == static_cast<int>(model.size()))
                model.push_back(object);
            else {
                ASSERT_LT(id, static_cast<int>(model.size()));
                ASSERT_EQ(model[id], nullptr) << "id of a live entry handed out again";
                model[id] = object;
            }
        }
        std::vector<void*> liveModel;
        for (void* e : model)
            if (e)
                liveModel.push_back(e);
        ASSERT_EQ(list.count(), static_cast<int>(liveModel.size()));
        // The model without its holes lines up with at(), and every seventh live entry is compared
        // at each step.
        for (std::size_t i = 0; i < liveModel.size(); i += 7)
            ASSERT_EQ(list.at(static_cast<int>(i)), liveModel[i]);
    }
}

} // namespace
