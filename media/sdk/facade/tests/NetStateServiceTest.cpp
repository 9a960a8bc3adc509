// Connectivity reaches the media engine as its network state code: the
// status table, a watch that reports each change once even when started
// twice, and the engine's network-type event when the machine goes offline.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <atomic>

#include "media/sdk/bridge/ZQNetStateService.h"
#include "media/transport/engine/ITransEngine.h"

using namespace facade_test;

namespace {

struct FakeInterfaces {
    std::atomic<bool> online{true};
    platform::Reachability::Source source() {
        return [this] {
            std::vector<platform::NetworkInterface> list;
            if (online) {
                platform::NetworkInterface eth;
                eth.name = "eth0";
                eth.up = eth.running = true;
                eth.family = AF_INET;
                eth.address = "10.0.0.5";
                list.push_back(eth);
            }
            return list;
        };
    }
};

TEST(NetStateCodes, MonitorStatusToEngineCode) {
    const std::vector<std::pair<int64_t, uint32_t>> rows = {{0, 2}, {1, 0}, {2, 1},   {3, 3},
                                                            {4, 4}, {5, 5}, {6, 127}, {-1, 127}};
    for (const auto& [status, code] : rows)
        EXPECT_EQ(ZQNetStateService::reachabilityStatus2NetState(status), code) << status;
    EXPECT_EQ(ZQNetStateService::getIMSI(), 0u);
}

TEST(NetStateWatch, ASecondStartKeepsOneReportPerChange) {
    FakeInterfaces fake;
    auto service = std::make_shared<ZQNetStateService>(fake.source(), false, std::chrono::milliseconds(20));
    EXPECT_EQ(service->getNetState(), 0u);
    service->start();
    service->start();
    // The first report is the state at start.
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return service->reports() >= 1; }, kLong));
    fake.online = false;
    EXPECT_EQ(service->getNetState(), 2u);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return service->reports() >= 2; }, kLong));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(service->reports(), 2u);
    service->stop();
    service->stop();  // harmless
    EXPECT_FALSE(service->isStarted());
}

class FacadeOffline : public FacadeTest {
protected:
    void SetUp() override {
        VoltaneEngine::setNetworkSourceForTesting(fake.source(), false);
        FacadeTest::SetUp();
    }
    void TearDown() override {
        FacadeTest::TearDown();
        VoltaneEngine::setNetworkSourceForTesting(nullptr, false);
    }
    FakeInterfaces fake;
};

TEST_F(FacadeOffline, LosingTheNetworkReachesTheEngineAndTheDelegate) {
    ASSERT_TRUE(orvane::testing::waitUntil([] { return ITransEngine::instance() != nullptr; }, kLong));
    ASSERT_TRUE(platform::drainMainQueueUntil([] { return ITransEngine::instance()->getNetState() == 0; }, kLong));
    recorder->ignoredPrefixes.clear();
    fake.online = false;
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("netType:1") == 1; }, kLong));
    EXPECT_EQ(ITransEngine::instance()->getNetState(), 2u);
    fake.online = true;
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("netType:3") >= 1; }, kLong));
}

}  // namespace
