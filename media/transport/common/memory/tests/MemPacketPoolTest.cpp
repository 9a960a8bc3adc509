#include <gtest/gtest.h>

#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"

namespace {

// Counts constructions and live objects so allocation is visible.
struct Item {
    static inline int constructed = 0;
    static inline int live = 0;
    int value = 0;
    Item() {
        ++constructed;
        ++live;
    }
    Item(const Item& o) : value(o.value) { ++live; }
    Item& operator=(const Item& o) {
        value = o.value;
        return *this;
    }
    ~Item() { --live; }
};

class MemPacketPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        Item::constructed = 0;
        Item::live = 0;
    }
};

}  // namespace

TEST_F(MemPacketPoolTest, MakesMinInAdvanceAndServesThemWithoutAllocating) {
    MemPacketPool<Item> pool(200, 600);
    EXPECT_EQ(pool.freeCount(), 200u);
    EXPECT_EQ(Item::constructed, 200);
    std::vector<Item*> taken;
    for (int i = 0; i < 200; ++i) taken.push_back(pool.getPacket());
    EXPECT_EQ(Item::constructed, 200);
    EXPECT_EQ(pool.freeCount(), 0u);
    // Empty: a new object, the free count stays 0.
    Item* extra = pool.getPacket();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(Item::constructed, 201);
    EXPECT_EQ(pool.freeCount(), 0u);
    extra->value = 9;
    pool.pushPacket(extra);
    EXPECT_EQ(pool.freeCount(), 1u);
    Item* again = pool.getPacket();
    EXPECT_EQ(again, extra);
    EXPECT_EQ(again->value, 0);  // reset to its default state
    taken.push_back(again);
    for (Item* p : taken) pool.pushPacket(p);
    EXPECT_EQ(pool.freeCount(), 201u);
}

TEST_F(MemPacketPoolTest, KeepsAtMostMaxFreeAndDeletesTheRest) {
    struct Case {
        uint32_t max;
        uint32_t kept;
    } cases[] = {{600, 600}, {5000, 2000}};
    for (const auto& c : cases) {
        Item::live = 0;
        {
            MemPacketPool<Item> pool(0, c.max);
            std::vector<Item*> out;
            for (uint32_t i = 0; i < c.kept + 5; ++i) out.push_back(pool.getPacket());
            for (Item* p : out) pool.pushPacket(p);
            EXPECT_EQ(pool.freeCount(), c.kept);
            EXPECT_EQ(Item::live, static_cast<int>(c.kept));
            pool.pushPacket(nullptr);
            EXPECT_EQ(pool.freeCount(), c.kept);
        }
        EXPECT_EQ(Item::live, 0);
    }
}

TEST_F(MemPacketPoolTest, DeferredInitAndDeInit) {
    MemPacketPool<Item> pool(10, 20, true);
    EXPECT_EQ(pool.freeCount(), 0u);
    pool.init();
    EXPECT_EQ(pool.freeCount(), 10u);
    pool.deInit();
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(Item::live, 0);
}

TEST_F(MemPacketPoolTest, MonitorTracksObjectsAndReportsMisuse) {
    LogCapture cap;
    MemPoolMonitor::create(true);
    MemPoolMonitor* m = MemPoolMonitor::getInstance();
    {
        MemPacketPool<Item> pool(3, 10);
        EXPECT_EQ(pool.type(), 1u);
        EXPECT_EQ(m->liveObjects(), 3u);
        Item* p = pool.getPacket();
        m->newObj(pool.type(), reinterpret_cast<uintptr_t>(p));
        EXPECT_TRUE(cap.contains("memPoolMonitor double create 1"));
        m->deleteObj(pool.type(), 12345);
        EXPECT_TRUE(cap.contains("memPoolMonitor double delete 1 12345"));
        m->deleteObj(7, reinterpret_cast<uintptr_t>(p));
        EXPECT_TRUE(cap.contains("wrong delete 7"));
        EXPECT_EQ(m->liveObjects(), 3u);
        pool.pushPacket(p);
    }
    EXPECT_EQ(m->liveObjects(), 0u);
    // A leaked object is reported when the monitor goes.
    m->newObj(4, 0x1000);
    MemPoolMonitor::release();
    EXPECT_TRUE(cap.contains("memPoolMonitor no delete 4 1"));
}
