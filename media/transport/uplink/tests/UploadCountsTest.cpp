// What the uplink tells the real audio statistics: the upload resender
// about the packets it keeps (evictions and give-ups as failures, resends by
// kind, resends missed under the flow limit, keyed and unkeyed apart, and
// the publish delay of every acknowledged packet); the root about the
// application going to the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"

using protocol::media::PLiveAudioStreamDataUp;
using uplink_test::World;

namespace {

struct Rig {
    World w;
    AudioGlobalStaticsImp stats;  // outlives the uplink, which counts into it until it stops
    PublishModuleImp root{nullptr};
    AudioUploadResender& r = *root.audioPublishModule()->getAudioUploader()->getAudioUploadResender();

    Rig() { AudioGlobalStatics::setInstance(&stats); }
    void push(uint32_t seq, uint32_t now, bool key = true, uint32_t capture = 0) {
        auto* p = uplink_pools::take<PLiveAudioStreamDataUp>();
        p->seq = seq;
        p->hasVoice = key ? 1 : 0;
        p->capTimeStamp = capture;
        r.pushMergeLinkAudioInLive(p, now);
    }
    void ack(uint32_t cumulative, uint32_t now) {
        std::set<uint32_t> acked;
        r.onVoiceAck(cumulative, std::list<protocol::media::PLiveSeqSegment>{}, acked, now, 0, false);
    }
};

struct Expected {
    uint32_t failRemoved = 0, failTimedOut = 0, resends = 0, timeoutResends = 0;
    uint32_t missedKeyed = 0, missedUnkeyed = 0, publishDelay = 0, maxPublishDelay = 0;
};

}  // namespace

TEST(UploadCounts, TheResendersEventsReachTheUploadWindow) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
        Expected expect;
    };
    const Case cases[] = {
        {"the oldest of 401 outstanding packets is evicted",
         [](Rig& g) {
             for (uint32_t i = 1; i <= 401; ++i) g.push(2 * i, 0);
         },
         {.failRemoved = 1}},
        {"a packet sent twice and too old is given up",
         [](Rig& g) {
             g.push(2, 0);
             g.r.onTaskRun(150);  // resent on its time-out
             g.r.onTaskRun(200);
             g.r.onTaskRun(301);  // past the 300-ms give-up time
         },
         {.failTimedOut = 1, .resends = 1, .timeoutResends = 1}},
        {"under the flow limit with key-only upload the queued copies are missed, unkeyed first",
         [](Rig& g) {
             g.w.audioKeys({{16, 1u << 5}, {19, 50}});  // key-only upload, 50 kbps audio limit
             g.r.checkResendSetting(0);
             for (uint32_t i = 1; i <= 60; ++i) g.push(2 * i, 0, i % 2 == 0);
             g.r.checkResend(150);
             g.r.smoothResendAudio(150, true);
             g.r.smoothResendAudio(160, true);  // 30 resends: beyond the floor of 25
             g.root.addSendFlow(100000, 165, true);
             g.r.smoothResendAudio(170, true);
         },
         {.resends = 30, .timeoutResends = 30, .missedKeyed = 15, .missedUnkeyed = 15}},
        {"acknowledged packets carry the delay from capture to the acknowledgement",
         [](Rig& g) {
             g.push(2, 0, true, 900);
             g.push(4, 0, true, 940);
             g.ack(4, 1000);
         },
         {.publishDelay = 80, .maxPublishDelay = 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig g;
        c.run(g);
        const AudioUploadWindow w = g.stats.takeUploadWindow();
        EXPECT_EQ(w.failRemoved, c.expect.failRemoved);
        EXPECT_EQ(w.failTimedOut, c.expect.failTimedOut);
        EXPECT_EQ(w.resends, c.expect.resends);
        EXPECT_EQ(w.resendKinds[3], c.expect.timeoutResends);
        EXPECT_EQ(w.missResend[0], c.expect.missedKeyed);
        EXPECT_EQ(w.missResend[1], c.expect.missedUnkeyed);
        EXPECT_EQ(w.publishDelay, c.expect.publishDelay);
        EXPECT_EQ(w.maxPublishDelay, c.expect.maxPublishDelay);
    }
}

TEST(UploadCounts, GoingToTheBackgroundIsAnAudioErrorAndReachesEverySpeaker) {
    Rig g;
    AudioDLStaticsMgrImp speakers;
    AudioDLStaticsMgr::setInstance(&speakers);
    speakers.createAudioUser(9);
    g.root.onAppBackground(true);
    const std::vector<uint32_t> errors = g.stats.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 30u), 1);
    ASSERT_TRUE(speakers.getDLStaticsRef(9));
    EXPECT_TRUE(speakers.getDLStaticsRef(9)->inBackground());
    g.root.onAppBackground(false);
    EXPECT_FALSE(speakers.getDLStaticsRef(9)->inBackground());
    AudioDLStaticsMgr::setInstance(nullptr);
}
