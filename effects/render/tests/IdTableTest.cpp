// The id table: ids from one, freed ids handed out again, and a remove that
// cannot grow its free stack. A program of its own, as it replaces the
// allocator to make one allocation fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "effects/render/CachedPtrList.h"

using namespace SaffraFilter;

namespace {
// Set by a test to make the next allocation on its thread fail.
thread_local bool failNextAllocation = false;
}  // namespace

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Out of line: the compiler would otherwise see free() meet new's pointers.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(CachedPtrListTest, IdsStartAtOneAndFreedIdsComeBackLastFirst) {
    int items[6];
    CachedPtrList<int*> list;
    EXPECT_EQ(list.add(&items[0]), 1u);
    EXPECT_EQ(list.add(&items[1]), 2u);
    EXPECT_EQ(list.add(&items[2]), 3u);
    list.remove(2);
    list.remove(1);
    list.remove(1);  // already free: nothing
    list.remove(0);
    list.remove(9);
    EXPECT_EQ(list.get(1), nullptr);
    EXPECT_EQ(list.add(&items[3]), 1u);
    EXPECT_EQ(list.add(&items[4]), 2u);
    EXPECT_EQ(list.add(&items[5]), 4u);
    EXPECT_EQ(list.get(1), &items[3]);
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_EQ(list.get(5), nullptr);
}

// A remove whose free stack cannot grow leaves the list as it was: the item
// still under its id, and the id freed by the next remove and handed out again.
TEST(CachedPtrListTest, ARemoveThatCannotGrowTheFreeStackChangesNothing) {
    int items[4];
    CachedPtrList<int*> list;
    for (int i = 0; i < 3; ++i) list.add(&items[i]);
    failNextAllocation = true;
    EXPECT_THROW(list.remove(2), std::bad_alloc);
    failNextAllocation = false;
    EXPECT_EQ(list.get(2), &items[1]);
    list.remove(2);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(list.add(&items[3]), 2u);
    EXPECT_EQ(list.slotCount(), 3u);
}

}  // namespace
