// The send budget in a chat under send flow control, where the send-side
// controller's rate is the whole budget (video, its resends and audio) and
// the low-latency rate never goes below the encoder's minimum: the budget the
// bandwidth manager hands the send-flow monitor, and frames of an encoder
// held at its minimum going through the flow-control policy under steady
// loss; and resends while the monitor knows no bandwidth yet. Virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct MonitorParent : public IPublishModuleParent {
    SendFlowMonitor monitor;
    void notifyForwardConfig() override {}
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>&) override {}
    void sendUserBroadCastData(const std::map<uint16_t, uint32_t>&, const std::map<uint32_t, std::string>&) override {}
    void sendUserBroadCastDataUdp(const std::map<uint16_t, uint32_t>&,
                                  const std::map<uint32_t, std::string>&) override {}
    uint64_t getAudioPublishStreamId() override { return 0; }
    std::string getAudioPublishStreamName() override { return {}; }
    void onDuplicatedUid(uint32_t) override {}
    VideoInteractor* getVideoInteractor() override { return nullptr; }
    SendFlowMonitor* getSendFlowMonitor() override { return &monitor; }
};

// A publisher whose sender, flow statistics, bandwidth manager and
// send-flow monitor are the real ones.
struct FloorHost : public Host {
    MonitorParent root;
    FECStatistics fec{this};
    BandWidthManager bwm{this};
    VideoSender sender{this};
    IPublishModuleParent* parent() override { return &root; }
    FECStatistics* getFecStatistics() override { return &fec; }
    BandWidthManager* getBandWidthManager() override { return &bwm; }
    VideoSender* getVideoSender() override { return &sender; }
};

constexpr uint32_t kMin = 250000, kMax = 500000;  // the encoder's range, bits per second

struct FlowCtrlFloorTest : public ::testing::Test {
    uplink_test::World world;
    FloorHost host;
    uint32_t now = 100000;
    void SetUp() override {
        // Send flow control, the send-side controller's estimate (mode 2).
        world.videoKeys({{94, 1}, {90, 1u << 16}, {206, 2}});
        chatting(true);
        prepare(host);
    }
    static void prepare(FloorHost& h) {
        h.info.getLiveStream().setStreamId(0x1122334455ull);
        uint32_t cur = kMax;
        h.bwm.setBitRateLevel(kMin, kMax, cur);
        h.sender.createVideoSendPolicy();
        h.sender.reset();
    }
    void chatting(bool on) {
        world.chat.setMediaUploading(false, on);
        world.chat.setMediaDownLive(false, on);
    }
    // n one-second cycles in which resends and FEC were `share` of what
    // video sent.
    // n one-second cycles of video flow (bytes per second) of which resends
    // and FEC were `share`.
    static void videoFlows(FloorHost& h, uint32_t n, double share, uint32_t bytes = 30000) {
        for (uint32_t i = 0; i < n; ++i) {
            h.fec.addNormalSendFlow(static_cast<uint32_t>(bytes * (1 - share)));
            h.fec.addResendFlow(static_cast<uint32_t>(bytes * share));
            h.fec.calcFlows();
        }
    }
    // The budget the monitor holds after the controller reported `from`
    // and then `to`, bits per second.
    static uint32_t budgetAfter(FloorHost& h, uint32_t from, uint32_t to) {
        h.bwm.OnNetworkChanged(from, 0, 50);
        h.bwm.OnNetworkChanged(to, 0, 50);
        return h.root.monitor.getBandWidth() * 8;
    }
    VideoFlowCtrlSendPolicy* policy() {
        return dynamic_cast<VideoFlowCtrlSendPolicy*>(host.sender.getVideoSendPolicy());
    }
};

// In a chat the low-latency rate never falls below the encoder's minimum:
// the budget the monitor holds is that minimum, and the estimator's video
// share of it is what the minimum leaves after the 50 kbit/s audio reserve
// and the 5 % margin, whatever the resends take or the encoder makes.
TEST_F(FlowCtrlFloorTest, InAChatTheLowLatencyRateIsHeldAtTheEncodersMinimum) {
    struct Case {
        const char* what;
        bool chat;
        double share;
        uint32_t from, to, budget;
        uint32_t encoder = kMin, videoBytes = 30000;  // the encoder's rate, and what video sent a second
    };
    const Case cases[] = {
        {"no resends yet", true, 0.0, 600000, 200000, kMin},
        {"10 % of video resent", true, 0.1, 600000, 200000, kMin},
        {"most of video resent", true, 0.7, 600000, 200000, kMin},
        {"the encoder makes more than its minimum", true, 0.1, 600000, 200000, kMin, kMin, 320000 / 8 * 10 / 9},
        {"the encoder above its minimum", true, 0.1, 600000, 200000, kMin, kMax, 500000 / 8 * 10 / 9},
        // A narrow link above the minimum: the budget is the controller's rate.
        {"narrow link above the minimum", true, 0.1, 600000, 400000, 400000},
        // Outside a chat the budget follows the controller below the
        // encoder's minimum, and the up-flow queue drops what does not fit.
        {"no chat, narrow link", false, 0.1, 600000, 150000, 150000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloorHost h;
        prepare(h);
        h.bitRate = c.encoder;
        chatting(c.chat);
        videoFlows(h, 3, c.share, c.videoBytes);
        EXPECT_EQ(budgetAfter(h, c.from, c.to) / 8, c.budget / 8);  // the monitor holds bytes per second
    }
    chatting(true);
    videoFlows(host, 3, 0.1);
    budgetAfter(host, 600000, 200000);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), static_cast<uint32_t>((kMin - 50000) * 0.95f));
}

// An encoder held at its minimum (250 kbit/s, a 3-packet frame every 70 ms)
// through the flow-control policy for 20 s, while one packet in ten is lost
// and resent 60 ms after it left; the controller's rate lies below the
// minimum all along, so the budget is the minimum itself.
TEST_F(FlowCtrlFloorTest, UnderTenPercentLossAtTheMinimumTheQueueGivesUpWholeFramesOnly) {
    ASSERT_NE(policy(), nullptr);
    host.bitRate = kMin;
    host.bwm.OnNetworkChanged(600000, 0, 50);
    host.bwm.OnNetworkChanged(200000, 26, 50);
    std::map<uint32_t, uint32_t> handedAt;   // seq -> when its frame was handed over
    std::map<uint32_t, uint32_t> resendAt;   // lost seq -> when it is resent
    std::multimap<uint32_t, uint32_t> acks;  // when -> seq
    uint32_t seq = 2, frameId = 1, worstWait = 0, sent = 0, frames = 0;
    const uint32_t start = now;
    for (; now - start < 20000; now += 10) {
        if ((now - start) % 70 == 0) {
            VideoPacketList l = makeFrame(frameId++, seq, 3, now, 0, 730);  // 250 kbit/s
            for (uint32_t i = 0; i < 3; ++i) handedAt[seq + 2 * i] = now;
            seq += 6;
            host.sender.pushVideoToSendQueue(l, now);
            ++frames;
        }
        for (auto it = resendAt.begin(); it != resendAt.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            std::lock_guard<std::recursive_mutex> g(host.sender.mutex());
            host.sender.doActiveUplinkResend(it->first, 1, now);
            it = resendAt.erase(it);
        }
        host.sender.onTaskRun(now);
        for (const SentVideo& p : sentVideo(world.links)) {
            auto h = handedAt.find(p.seq);
            if (h == handedAt.end()) {  // a resend: it gets through
                acks.emplace(now + 40, p.seq);
                continue;
            }
            worstWait = std::max(worstWait, now - h->second);
            handedAt.erase(h);
            ++sent;
            if ((p.seq / 2) % 10 == 0)
                resendAt[p.seq] = now + 60;
            else
                acks.emplace(now + 40, p.seq);
        }
        world.links.clear();
        for (auto it = acks.begin(); it != acks.end() && it->first <= now; it = acks.erase(it))
            host.sender.onLiveRecvVideoAck(it->second, 0, 0, 1, now);
        if ((now - start) % 1000 == 0) {
            host.fec.calcFlows();
            host.bwm.OnNetworkChanged(200000, 26, 50);                   // the controller holds below the minimum
            host.sender.onTimeout(2 * ((now - start) / 1000) + 1, now);  // odd: no summary, which clears the counters
        }
    }
    // The budget is the minimum itself, audio reserve and resends included,
    // so the encoder's minimum does not fit beside them: the up-flow queue
    // gives up whole frames (some 11 % here), and every packet is either
    // sent or given up with its frame; what goes leaves within a few frame
    // intervals.
    const uint32_t deleted = policy()->upFlowQueue()->deleteCount();
    EXPECT_EQ(deleted % 3, 0u) << "a frame was given up in part";
    EXPECT_GE(sent + deleted + 6, frames * 3);
    EXPECT_LT(deleted, frames * 3 / 5);
    EXPECT_LE(worstWait, 250u) << "a frame waited behind resends";
}

// With the monitor deciding resends (opt-resend, as the client ships key 94)
// and no bandwidth known yet, or ever where the estimate mode gives none, a
// lost packet is still resent: the monitor refuses every resend without a
// bandwidth, so nothing lost would be repaired.
TEST_F(FlowCtrlFloorTest, WithoutABandwidthALostPacketIsStillResent) {
    world.videoKeys({{94, 1 | 8}, {90, 1u << 16}, {206, 2}});  // flow control, opt-resend
    host.sender.createVideoSendPolicy();
    host.sender.reset();
    ASSERT_EQ(host.root.monitor.getBandWidth(), 0u);
    VideoPacketList l = makeFrame(1, 2, 2, now);
    host.sender.pushVideoToSendQueue(l, now);
    host.sender.onTaskRun(now);
    host.sender.onLiveRecvVideoAck(4, 0, 0, 1, now + 40);  // 2 is lost
    world.links.clear();
    uint32_t resends = 0;
    for (uint32_t t = now + 10; t < now + 1000; t += 10) {
        host.sender.onTaskRun(t);
        for (const SentVideo& p : sentVideo(world.links)) resends += p.seq == 2 ? 1 : 0;
        world.links.clear();
    }
    EXPECT_GE(resends, 1u);
}

}  // namespace

namespace {

// The ten-second summary carries the up-flow queue's and the send-flow
// monitor's own summaries, and taking the monitor's empties its record of
// the seconds since the last one, which otherwise grows by one every second.
TEST_F(FlowCtrlFloorTest, TheTenSecondSummaryCarriesTheQueueAndMonitorTextsAndEmptiesTheMonitorsRecord) {
    for (uint32_t tick = 1; tick <= 9; ++tick) {
        host.root.monitor.addSendFlow(1250, now, false);
        host.root.monitor.onTimeOut(tick, now);
        policy()->onTimeout(tick, now);
        now += 1000;
    }
    EXPECT_EQ(host.root.monitor.pastFlowCount(), 9u);
    EXPECT_FALSE(world.logs.has("VideoSendPolicy policyType"));
    policy()->onTimeout(10, now);
    EXPECT_EQ(host.root.monitor.pastFlowCount(), 0u);
    const char* pieces[] = {
        "VideoSendPolicy policyType ",
        " sendCount 0 (0 0 0 0) sendFlow 0 (0 0 0 0) kbps now ",
        " flowQueueInfo (curQueSize 0 inCnt 0 outCnt 0 delCnt 0 minDelay 0 avgDelay 0 maxDelay 0 isSvcStream 0 "
        "m_svcDelEnhancePacketCount 0) monitorInfo (lastSendFlow ",
        " pastFlows 9 [",
        "cycleLogInfo() VideoUpFlowQueue cycle log, sendCount 0 ",
        "IFramePktSize 0 PFramePktSize 0 BFramePktSize 0",
    };
    for (const char* p : pieces) EXPECT_TRUE(world.logs.has(p)) << p;
}

}  // namespace
