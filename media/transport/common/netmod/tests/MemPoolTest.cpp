#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/transport/common/netmod/MemPool.h"
#include "media/transport/common/netmod/NetMod.h"

using namespace mediaNetMod;

namespace {
class PacketPoolTest : public ::testing::Test {
protected:
    void TearDown() override { MemPool::Release(); }
};
}  // namespace

TEST_F(PacketPoolTest, SizeClassByLength) {
    struct Case {
        size_t length;
        uint64_t capacity;
        uint32_t sizeClass;
    } cases[] = {{0, 256, Packet::kClass256},     {255, 256, Packet::kClass256},   {256, 512, Packet::kClass512},
                 {511, 512, Packet::kClass512},   {512, 1504, Packet::kClass1504}, {1503, 1504, Packet::kClass1504},
                 {1504, 1505, Packet::kUnpooled}, {5000, 5001, Packet::kUnpooled}};
    for (const auto& c : cases) {
        std::vector<char> bytes(c.length, 'x');
        Packet* p = PacketAlloc(bytes.data(), bytes.size());
        EXPECT_EQ(p->m_capacity, c.capacity) << c.length;
        EXPECT_EQ(p->m_sizeClass, c.sizeClass) << c.length;
        EXPECT_EQ(p->m_length, c.length);
        EXPECT_EQ(p->m_offset, 0u);
        if (c.length != 0) {
            EXPECT_EQ(std::memcmp(p->m_data, bytes.data(), c.length), 0);
        }
        PacketRelease(p);
    }
    Packet* empty = PacketAlloc(nullptr, 100);
    EXPECT_EQ(empty->m_length, 0u);
    PacketRelease(empty);
    PacketRelease(nullptr);
}

TEST_F(PacketPoolTest, ReleasedPacketGoesToTheBackReset) {
    MemPool* pool = MemPool::Instance();
    EXPECT_EQ(pool->freeCount(256), 600u);
    Packet* p = pool->newPacket("abc", 3);
    p->m_tick = 77;
    p->m_offset = 2;
    EXPECT_EQ(pool->freeCount(256), 599u);
    pool->freePacket(p);
    EXPECT_EQ(pool->freeCount(256), 600u);
    EXPECT_EQ(p->m_length, 0u);
    EXPECT_EQ(p->m_tick, 0u);
    EXPECT_EQ(p->m_offset, 0u);
    // First in, first out: the returned packet is the last one handed out again.
    std::vector<Packet*> taken;
    for (int i = 0; i < 599; ++i) {
        taken.push_back(pool->newPacket(nullptr, 10));
        EXPECT_NE(taken.back(), p);
    }
    EXPECT_EQ(pool->newPacket(nullptr, 10), p);
    taken.push_back(p);
    // The 256 class is empty now: small requests fall back to the 512 class.
    Packet* fallback = pool->newPacket(nullptr, 10);
    EXPECT_EQ(fallback->m_capacity, 512u);
    taken.push_back(fallback);
    for (Packet* t : taken) pool->freePacket(t);
    EXPECT_EQ(pool->freeCount(256), 600u);
    EXPECT_EQ(pool->freeCount(512), 600u);
}
