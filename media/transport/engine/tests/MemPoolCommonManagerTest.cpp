#include "media/transport/engine/MemPoolCommonManager.h"

#include <gtest/gtest.h>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/records/ResendItem.h"

namespace {

struct PoolRow {
    const char* name;
    const void* pool;
    uint32_t type, free, max;
};

template <class T>
PoolRow row(const char* name) {
    MemPacketPool<T>* p = MemPacketPool<T>::m_pInstance;
    if (p == nullptr) return {name, nullptr, 0, 0, 0};
    return {name, p, p->type(), p->freeCount(), p->maxCount()};
}

// The four shared pools in the order they are made.
std::vector<PoolRow> sharedPools() {
    return {row<ResendItem>("resend records"), row<StrStream>("log text builders"),
            row<QAudioUploadData>("audio upload records"), row<QVideoRenderInfo>("render notices")};
}

}  // namespace

TEST(MemPoolCommonManagerTest, CommonManagerCreatesStrStreamPool) {
    MemPoolCommonManager::create();
    auto* pool = MemPacketPool<StrStream>::m_pInstance;
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->freeCount(), 200u);
    EXPECT_EQ(pool->maxCount(), 600u);
    StrStream* s = pool->getPacket();
    *s << "text";
    pool->pushPacket(s);
    EXPECT_TRUE(pool->getPacket() == s && s->empty());
    pool->pushPacket(s);
    MemPoolCommonManager::release();
    EXPECT_EQ(MemPacketPool<StrStream>::m_pInstance, nullptr);
    EXPECT_EQ(MemPoolMonitor::getInstance(), nullptr);
}

// Resend records, text builders, audio upload records and render notices get
// the type numbers 1 to 4 in that order, 200 made and at most 600 kept each;
// all four go before the monitor, which a watching monitor shows: it would
// report every object still recorded when it went.
TEST(MemPoolCommonManagerTest, TheFourSharedPoolsAreMadeInOrderAndGoBeforeTheMonitor) {
    LogCapture log;
    MemPoolMonitor::create(true);  // kept by the manager: it watches the pools
    MemPoolCommonManager::create();
    ASSERT_NE(MemPoolMonitor::getInstance(), nullptr);
    EXPECT_EQ(MemPoolMonitor::getInstance()->liveObjects(), 800u);
    uint32_t type = 0;
    for (const PoolRow& r : sharedPools()) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.pool, nullptr);
        EXPECT_EQ(r.type, ++type);
        EXPECT_EQ(r.free, 200u);
        EXPECT_EQ(r.max, 600u);
    }
    MemPoolCommonManager::release();
    for (const PoolRow& r : sharedPools()) EXPECT_EQ(r.pool, nullptr) << r.name;
    EXPECT_EQ(MemPoolMonitor::getInstance(), nullptr);
    EXPECT_FALSE(log.contains("memPoolMonitor no delete")) << "a pool outlived the monitor";
}

// A pool that exists already is kept; the others are still made after it.
TEST(MemPoolCommonManagerTest, APoolThatExistsIsKept) {
    MemPoolMonitor::create(false);
    auto* own = new MemPacketPool<StrStream>(3, 10);
    MemPacketPool<StrStream>::m_pInstance = own;
    MemPoolCommonManager::create();
    EXPECT_EQ(MemPacketPool<StrStream>::m_pInstance, own);
    EXPECT_EQ(own->freeCount(), 3u);
    EXPECT_NE(MemPacketPool<ResendItem>::m_pInstance, nullptr);
    EXPECT_NE(MemPacketPool<QVideoRenderInfo>::m_pInstance, nullptr);
    MemPoolCommonManager::release();
    EXPECT_EQ(MemPacketPool<StrStream>::m_pInstance, nullptr);
}
