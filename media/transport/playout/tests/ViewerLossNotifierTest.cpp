#include <gtest/gtest.h>

#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/ViewerLossNotifier.h"

namespace {

uint32_t g_now = 0;
uint32_t readNow() { return g_now; }

struct Handler : IViewerLossSource {
    uint32_t subscribed = 100000;
    uint64_t getStreamId() const override { return (7ull << 32) | 1; }
    uint32_t getAppSubscribeStamp() const override { return subscribed; }
};

class ViewerLossNotifierTest : public ::testing::Test {
protected:
    ViewerLossNotifierTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&readNow);
        g_now = 100000;
    }
    ~ViewerLossNotifierTest() override { jitterenv::setTickSource(nullptr); }
    Handler handler;
    ViewerLossNotifier n{&handler};
};

TEST_F(ViewerLossNotifierTest, NothingRenderedVerdicts) {
    EXPECT_EQ(n.getLossNotifyResult(true, 104000), 0u);  // 4 s after subscribing: given time
    EXPECT_EQ(n.getLossNotifyResult(true, 106000), 4u);
    EXPECT_EQ(n.getLossNotifyResult(false, 106000), 2u);
    protocol::media::PLiveVideoBroadcast2 b;
    b.intData[207] = 89;
    n.onLiveVideoBroadcast2(b);
    EXPECT_EQ(n.getLossNotifyResult(true, 106000), 1u);
}

TEST_F(ViewerLossNotifierTest, RenderedVerdicts) {
    n.addRenderFrameCount();
    n.updateSenseQualityStat5s(5, 900);
    EXPECT_EQ(n.getLossNotifyResult(true, 106000), 0u);
    n.updateSenseQualityStat5s(9, 1200);
    EXPECT_EQ(n.getLossNotifyResult(true, 106000), 3u);
    EXPECT_EQ(n.getLossNotifyResult(false, 106000), 3u);
    n.resetLossInfo();
    n.addRenderFrameCount();
    EXPECT_EQ(n.getLossNotifyResult(true, 106000), 0u);
}

TEST_F(ViewerLossNotifierTest, PublisherStatus) {
    protocol::media::PLiveVideoBroadcast2 b;
    b.intData[208] = 5;  // background times do not count
    n.onLiveVideoBroadcast2(b);
    EXPECT_TRUE(n.isPublisherStatusOk(110000));
    EXPECT_FALSE(n.isPublisherStatusOk(110001));  // stale after 10 s
    const struct {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        bool ok;
    } losses[] = {{{{100, 84}, {50, 10}}, false},
                  {{{100, 85}}, true},
                  {{{100, 90}, {200, 170}}, true},
                  // Counts whose cross products pass 2^32: 80 % received is
                  // still the worse pair and makes the publisher not fine.
                  {{{100000, 90000}, {200000, 160000}}, false}};
    for (const auto& c : losses) {
        ViewerLossNotifier v(&handler);
        for (auto [s, r] : c.pairs) v.updateSpeakerLossInfo(s, r);
        EXPECT_EQ(v.isPublisherStatusOk(g_now), c.ok);
    }
    ViewerLossNotifier r(&handler);
    for (uint32_t rtt : {700u, 850u, 600u}) r.updateSpeakerRtt(rtt);
    EXPECT_FALSE(r.isPublisherStatusOk(g_now));
    r.updateSpeakerRtt(500);
    EXPECT_TRUE(r.isPublisherStatusOk(g_now));
    uint32_t sent = 80, received = 80;
    ViewerLossNotifier w(&handler);
    w.updateSpeakerLossInfo(100, 90);
    w.updateSpeakerLossInfo(200, 170);
    w.getSpeakerLossInfo(sent, received);
    EXPECT_EQ(sent, 200u);
    EXPECT_EQ(received, 170u);
}

}  // namespace
