// The bandwidth manager's estimate modes 1 to 3 on one scripted link whose
// capacity steps from 2 Mbit/s to 500 kbit/s and back: the encoder sends at
// the target it was last given, the link serves at its capacity behind a
// 300-ms queue (what does not fit is lost), every packet that gets through
// is acknowledged 40 ms after it left the queue with the capacity as the
// proxy's bandwidth figure, and the one-second tick runs the estimators.
// The target must come under the new capacity within two of the 4-second
// cycles, must not collapse while it is down, and must climb again once the
// capacity is back. The encoder sends each frame's packets together, a
// frame every 70 ms. The BBR mode measures only what is sent: without the
// flow-control policy's padding its delivery samples never rise above the
// encoder's own rate, so it comes down like the others but is not asked to
// climb again.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct LinkHost : public Host {
    VideoSender sender{this};
    FECStatistics fec{this};
    BandWidthManager bwm{this};
    FECStatistics* getFecStatistics() override { return &fec; }
    BandWidthManager* getBandWidthManager() override { return &bwm; }
    VideoSender* getVideoSender() override { return &sender; }
    void switchCodeRate(uint32_t b) override { bitRate = b; }
};

struct ScriptedModeLink {
    LinkHost& host;
    uint32_t capacity = 2000000;  // bits per second
    uint32_t now = 100000;        // ms
    uint32_t seq = 0;
    uint32_t ticks = 0;
    uint64_t linkFreeUs = 0;
    uint64_t creditBytes = 0;
    struct Pending {
        uint32_t seq, stamp, ackAt;
    };
    std::deque<Pending> pending;
    uint64_t deliveredBytes = 0;

    // Runs for ms and returns the target at the end of every second.
    std::vector<uint32_t> run(uint32_t ms) {
        std::vector<uint32_t> targets;
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            // A frame every 70 ms, its packets sent together as the
            // upload path hands them over.
            if (now % 70 == 0) creditBytes += uint64_t{host.bitRate} * 70 / 1000 / 8;
            for (; creditBytes >= 1000; creditBytes -= 1000, seq += 2) {
                host.bwm.onSendVideoPacket(now, seq, 1000, false);
                uint64_t nowUs = uint64_t{now} * 1000;
                uint64_t start = std::max(nowUs, linkFreeUs);
                if (start - nowUs > 300000) continue;
                linkFreeUs = start + uint64_t{1000} * 8 * 1000000 / capacity;
                pending.push_back({seq, now, static_cast<uint32_t>((linkFreeUs + 40000) / 1000)});
            }
            while (!pending.empty() && pending.front().ackAt <= now) {
                Pending p = pending.front();
                pending.pop_front();
                deliveredBytes += 1000;
                host.bwm.onRecvStreamDataAck(capacity / 1000, 0, now - p.stamp, now, p.seq, p.stamp, 0, 0, 1);
            }
            if (now % 1000 == 0) {
                host.fec.calcFlows();
                host.bwm.onTimeout(++ticks, now);
                host.sender.onTimeout(ticks, now);
                host.bwm.checkCurrentCodeRate(now);
                targets.push_back(host.bitRate);
            }
        }
        return targets;
    }
};

struct ModeCase {
    uint32_t mode;
    uint32_t key206;
    uint32_t upWithin;  // seconds run once the capacity is back
    uint32_t upTarget;  // the target reached by then (0: none asked)
};

class ModeScriptedLinkTest : public ::testing::TestWithParam<ModeCase> {
protected:
    uplink_test::World world;
};

TEST_P(ModeScriptedLinkTest, TheTargetFollowsTheCapacityDownAndBackUp) {
    const ModeCase c = GetParam();
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, c.key206}});
    world.config.app()->setAppConfig(314, 1);  // the transport controls the code rate
    LinkHost host;
    host.bitRate = 1000000;
    host.bwm.init();
    host.bwm.setBitRateLevel(100000, 3000000, host.bitRate);
    host.bwm.reset();
    ScriptedModeLink link{host, 2000000, 100000, 0, 0, 0, 0, {}, 0};

    auto high = link.run(20000);
    for (uint32_t t : high) EXPECT_LE(t, 2000000u) << "mode " << c.mode;
    EXPECT_GE(high.back(), 1000000u) << "mode " << c.mode;

    link.capacity = 500000;
    auto low = link.run(20000);
    // Two 4-second cycles to come down, then it stays under the capacity.
    for (size_t s = 8; s < low.size(); ++s) EXPECT_LE(low[s], 500000u) << "mode " << c.mode << " second " << s;
    EXPECT_GE(low.back(), 200000u) << "mode " << c.mode << ": not collapsed";

    link.capacity = 2000000;
    auto back = link.run(c.upWithin * 1000);
    EXPECT_GE(back.back(), c.upTarget) << "mode " << c.mode;
    for (uint32_t t : back) EXPECT_LE(t, 2000000u) << "mode " << c.mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeScriptedLinkTest,
                         ::testing::Values(ModeCase{1, 0, 40, 1000000}, ModeCase{2, 2, 20, 1000000},
                                           ModeCase{3, 64, 20, 0}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                             return "Mode" + std::to_string(i.param.mode);
                         });

}  // namespace
