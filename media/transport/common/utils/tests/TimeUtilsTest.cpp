#include <gtest/gtest.h>

#include <ctime>

#include "media/transport/common/utils/TimeUtils.h"

TEST(TimeUtilsTest, SingletonLifecycle) {
    TimeUtils::release();
    EXPECT_EQ(TimeUtils::instance(), nullptr);
    TimeUtils::create();
    TimeUtils* first = TimeUtils::instance();
    ASSERT_NE(first, nullptr);
    TimeUtils::create();
    EXPECT_EQ(TimeUtils::instance(), first);
    TimeUtils::release();
    EXPECT_EQ(TimeUtils::instance(), nullptr);
}

TEST(TimeUtilsTest, TickMatchesMonotonicClockAndIsCached) {
    TimeUtils::create();
    TimeUtils* t = TimeUtils::instance();
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    uint32_t tick = t->getTickCount();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    uint32_t lo = static_cast<uint32_t>(before.tv_sec) * 1000u + static_cast<uint32_t>(before.tv_nsec / 1000000);
    uint32_t hi = static_cast<uint32_t>(after.tv_sec) * 1000u + static_cast<uint32_t>(after.tv_nsec / 1000000);
    EXPECT_TRUE(TimeUtils::isAtOrAfter(tick, lo));
    EXPECT_TRUE(TimeUtils::isAtOrAfter(hi, tick));
    EXPECT_EQ(t->getLocalTickCount(), tick);
    EXPECT_NEAR(static_cast<double>(t->getUnixTime()), static_cast<double>(std::time(nullptr)), 1.0);
    TimeUtils::release();
}

namespace {
uint32_t g_setTick = 0;
uint32_t setTick() { return g_setTick; }
}  // namespace

// A set source feeds the static reading, the instance's reading and its
// cached value alike, and clearing it gives the monotonic clock back.
TEST(TimeUtilsTest, SetTickSourceFeedsEveryReadingUntilCleared) {
    TimeUtils::create();
    TimeUtils* t = TimeUtils::instance();
    g_setTick = 0xFFFFFF00u;
    TimeUtils::setTickSourceForTesting(&setTick);
    EXPECT_EQ(TimeUtils::readTick(), 0xFFFFFF00u);
    g_setTick += 0x200;
    EXPECT_EQ(t->getTickCount(), 0x100u);
    EXPECT_EQ(t->getLocalTickCount(), 0x100u);
    TimeUtils::setTickSourceForTesting(nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t mono = static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
    EXPECT_TRUE(TimeUtils::isAtOrAfter(t->getTickCount(), mono));
    TimeUtils::release();
}

TEST(TimeUtilsTest, WrapAwareOrder) {
    EXPECT_TRUE(TimeUtils::isAtOrAfter(0x00000010u, 0xFFFFFFF0u));
    EXPECT_FALSE(TimeUtils::isAtOrAfter(0xFFFFFFF0u, 0x00000010u));
    EXPECT_TRUE(TimeUtils::isAtOrAfter(5, 5));
}
