// The downlink feeding the real audio statistics: what the intake, the
// receivers and the pull handles count while a speaker's audio arrives with
// gaps, FEC repairs and unusable packets, and the play module's own no-audio
// diagnosis, armed and run through the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/AudioReceiver.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioFlowStatics.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/subscribe/SubscribeMsgs.h"

using namespace dltest;

namespace {

constexpr uint32_t kSpeaker = 5151;
constexpr uint64_t kStream = static_cast<uint64_t>(kSpeaker) << 32 | 5;
constexpr uint32_t kIndex = 23;

// The media engine's side for the diagnosis results, which the test engine
// declines to keep; everything else goes on to it.
struct DiagnosisSink : ITransEngineCallBack {
    int32_t notify(IMediaEvent* e) override {
        if (e->code != QTransCallZQSdkAudioDiagnose::kCode) return next->notify(e);
        std::lock_guard<std::mutex> g(mu);
        results.push_back(static_cast<QTransCallZQSdkAudioDiagnose*>(e)->results);
        return 0;
    }
    int32_t invoke(IMediaEvent* e) override { return next->invoke(e); }
    ITransEngineCallBack* next = nullptr;
    std::mutex mu;
    std::vector<std::map<uint8_t, uint32_t>> results;
};

// The statistics are in place before the downlink is built, as in the
// engine, so the play module gets its diagnosis.
class DownlinkStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink.next = &env.engine;
        BridgeModule::release();
        BridgeModule::create(nullptr, &sink);
        AudioGlobalStaticsImp::setClock(&testClock);
        stats = std::make_unique<AudioGlobalStaticsImp>();
        AudioGlobalStatics::setInstance(stats.get());
        AudioDLStaticsMgr::setInstance(&registry);
        play = std::make_unique<PlayModuleImp>(nullptr);
        buffer.resize(1024);
    }
    void TearDown() override {
        play.reset();
        AudioDLStaticsMgr::setInstance(nullptr);
        AudioGlobalStatics::setInstance(nullptr);
        stats.reset();
        AudioGlobalStaticsImp::setClock(nullptr);
    }

    void subscribeAndStart() {
        QLiveStreamMap none;
        QLiveGroupMap groups{{kAppId, {QLiveloginGroupInfo{"g1", {}}}}};
        QLiveGroupMap noGroups;
        play->setSubscribeInfo(none, noGroups, none, groups);
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_g1"] = {kStream};
        s.status[kStream] = {{3, 2}, {1012, kIndex}};
        play->onLiveNotifyStreamStatus(s);
    }
    void send(uint32_t seq, uint32_t codec = TestCodec::kId) {
        auto m = streamData(kSpeaker, kStream, seq, seq * 10, chatOf(1, seq / 2, 1, codec));
        play->onLiveAudioStreamDataDown(m, testClock());
    }
    // Packets every 20 ms (skipping `lost`), two 10 ms pulls per packet;
    // the ids of the frames handed out.
    std::vector<uint32_t> stream(uint32_t firstSeq, uint32_t packets, const std::set<uint32_t>& lost = {}) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < packets; ++i) {
            uint32_t seq = firstSeq + 2 * i;
            if (lost.count(seq) == 0) send(seq);
            for (int k = 0; k < 2; ++k) {
                advance(10);
                play->onTaskRun(testClock());
                AVframe f;
                f.data = buffer.data();
                f.dataSize = static_cast<uint32_t>(buffer.size());
                bool accelerate = false;
                play->onPullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, f);
                if (f.mediaKind == 1) ids.push_back(f.frameId);
            }
        }
        return ids;
    }
    std::vector<std::map<uint8_t, uint32_t>> diagnoses() {
        std::lock_guard<std::mutex> g(sink.mu);
        return sink.results;
    }
    void tick() {
        advance(1000);
        play->onTimeout(++ticks, testClock());
    }

    DiagnosisSink sink;
    Environment env;
    AudioDLStaticsMgrImp registry;
    std::unique_ptr<AudioGlobalStaticsImp> stats;
    std::unique_ptr<PlayModuleImp> play;
    std::vector<uint8_t> buffer;
    uint32_t ticks = 0;
};

}  // namespace

TEST_F(DownlinkStatisticsTest, ReceivedPacketsStampTheLastReceiveAndFramesLostInTheNetworkAreRuns) {
    const uint32_t created = stats->getLastRecvAudioStamp();
    EXPECT_EQ(created, testClock());  // nothing received yet: the creation tick
    subscribeAndStart();
    stream(1000, 40);
    advance(7);
    const uint32_t lastArrival = testClock();
    send(1080);
    EXPECT_EQ(stats->getLastRecvAudioStamp(), lastArrival);
    auto c = stats->recvCounts();
    EXPECT_EQ(c.packets, 41u);
    EXPECT_EQ(c.invalid, 0u);
    EXPECT_EQ(c.lost, 0u);
    EXPECT_TRUE(c.runs.empty());

    // Three packets in a row never arrive (nobody answers the NAKs), later
    // a single one: the pulls play past both gaps.
    auto ids = stream(1082, 80, {1090, 1092, 1094, 1120});
    ASSERT_FALSE(ids.empty());
    ASSERT_GT(ids.back(), 1120u / 2);
    c = stats->recvCounts();
    EXPECT_EQ(c.packets, 41u + 76u);
    EXPECT_EQ(c.lost, 4u);
    EXPECT_EQ(c.runs, (std::map<uint32_t, uint32_t>{{0, 1}, {2, 1}}));  // one run of 1, one of 3
}

// Frames the pulls hand out reach the speaker's statistics with their
// capture stamps and play times, and the jitter buffer's receive-jitter
// samples feed its jitter average (packets arriving unevenly here).
TEST_F(DownlinkStatisticsTest, PlayedFramesAndReceiveJitterReachTheSpeakersStatistics) {
    subscribeAndStart();
    std::vector<uint32_t> played;
    for (uint32_t i = 0; i < 60; ++i) {
        const uint32_t seq = 3000 + 2 * i;
        // Every fourth packet is held back and arrives with the next one.
        if (i % 4 != 1) {
            if (i % 4 == 2) send(seq - 2);
            send(seq);
        }
        for (int k = 0; k < 2; ++k) {
            advance(10);
            play->onTaskRun(testClock());
            AVframe f;
            f.data = buffer.data();
            f.dataSize = static_cast<uint32_t>(buffer.size());
            bool accelerate = false;
            play->onPullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, f);
            if (f.mediaKind == 1 && f.discardFlag == 0) played.push_back(f.frameId);
        }
    }
    ASSERT_FALSE(played.empty());
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    std::map<uint32_t, uint32_t> capToPlay;
    speaker->getCaptoPlayStamps(capToPlay);
    std::set<uint32_t> captures;
    for (uint32_t id : played) captures.insert(id * 20);  // frame id = seq / 2, capture = seq * 10
    std::set<uint32_t> keys;
    for (const auto& [capture, playTime] : capToPlay) keys.insert(capture);
    EXPECT_EQ(keys, captures);
    EXPECT_GT(speaker->getAudioAvgJitter(), 0u);
}

// Two speakers whose audio reaches this viewer with different transport
// round trips, as their statistics measure them: the root's syncer reads
// each speaker's delays from his statistics and, in its six-second cycle
// with the room-wide sync on, raises the quicker speaker's buffer target
// towards the slower one by the smoothed gap, and leaves the slower alone.
TEST_F(DownlinkStatisticsTest, TheSyncerRaisesTheQuickerSpeakerTowardsTheSlowerByTheirMeasuredDelays) {
    ScopedConfigModule config;
    config.liveAudio({{16, 1u << 3}});
    ASSERT_TRUE(ConfigModule::instance()->audio()->proxy()->isConfigEnableMultiSync());

    constexpr uint32_t quick = kSpeaker, slow = kSpeaker + 1;
    constexpr uint64_t slowStream = static_cast<uint64_t>(slow) << 32 | 6;
    QLiveStreamMap none;
    QLiveGroupMap groups{{kAppId, {QLiveloginGroupInfo{"g1", {}}}}};
    QLiveGroupMap noGroups;
    play->setSubscribeInfo(none, noGroups, none, groups);
    protocol::media::PLiveNotifyStreamStatus status;
    status.streamKeyToId["77_g1"] = {kStream, slowStream};
    status.status[kStream] = {{3, 2}, {1012, kIndex}};
    status.status[slowStream] = {{3, 2}, {1012, kIndex + 1}};
    play->onLiveNotifyStreamStatus(status);

    const std::map<uint32_t, uint32_t> roundTrip{{quick, 100}, {slow, 1300}};
    const std::map<uint32_t, uint64_t> streamOf{{quick, kStream}, {slow, slowStream}};
    const MediaSyncData& data = play->mediaSyncer()->syncData();
    bool cycled = false;
    for (uint32_t i = 0; i < 600 && !cycled; ++i) {  // 12 s of 20 ms packets at most
        const uint32_t seq = 4000 + 2 * i;
        for (auto [uid, id] : streamOf) {
            auto m = streamData(uid, id, seq, seq * 10, chatOf(1, seq / 2, 1, TestCodec::kId));
            play->onLiveAudioStreamDataDown(m, testClock());
        }
        for (int k = 0; k < 2; ++k) {
            advance(10);
            play->onTaskRun(testClock());
            for (auto [uid, id] : streamOf) {
                AVframe f;
                f.data = buffer.data();
                f.dataSize = static_cast<uint32_t>(buffer.size());
                bool accelerate = false;
                play->onPullOneAudioFrame(uid, true, 0, accelerate, 0, f);
            }
        }
        if (i % 50 != 49) continue;
        // Once a second: each speaker's ping round trip, the statistics'
        // tick, then the root's.
        for (auto [uid, rtt] : roundTrip) registry.getDLStaticsRef(uid)->addTotalAudioRttValue(rtt);
        registry.onTimeout(++ticks, testClock());
        play->onTimeout(ticks, testClock());
        cycled = data.audioStates.count(quick) != 0 && data.audioStates.at(quick).syncAdd != 0;
    }
    ASSERT_TRUE(cycled) << "no cycle raised the quicker speaker";
    ASSERT_EQ(data.audioStates.count(slow), 1u);
    const MediaDelayState& q = data.audioStates.at(quick);
    const MediaDelayState& w = data.audioStates.at(slow);
    EXPECT_EQ(q.totalRtt, 100u);
    EXPECT_EQ(w.totalRtt, 1300u);
    ASSERT_NE(q.playDelay, 0u);
    ASSERT_NE(w.playDelay, 0u);
    EXPECT_EQ(data.maxTotalDelayUid, slow);
    EXPECT_EQ(w.syncAdd, 0u) << "the slowest speaker is the room's measure";
    // The quicker one's gap to the room's largest total delay, smoothed by
    // his ready play time.
    const uint32_t gap = data.maxTotalDelay - static_cast<uint32_t>(data.targetDecrease) - (q.totalRtt + q.playDelay);
    ASSERT_GT(gap, 100u);
    const uint32_t r = q.readyPlayTime;
    const uint32_t add = r < 150
                             ? (gap > 999 || r == 0 ? std::min<uint32_t>(static_cast<uint32_t>(gap * 0.8), 1000) : 0)
                             : std::min(r, gap) / 4;
    EXPECT_EQ(q.syncAdd, add) << "gap " << gap << " ready " << r;
    // The quicker speaker's buffer was asked for the raised target.
    JitterBufferInfo now;
    play->audioModule()->frameHandler()->getRecvHandler(quick)->getJitterBuffer()->getJitterBufferInfo(now,
                                                                                                       testClock());
    EXPECT_EQ(now.decodeDelta, q.info.decodeDelta);
}

// The speaker's own statistics count what its receiver took in: packets
// with their payload, frames parsed and packets that gave none,
// duplicates, sequence gaps and the NAKs asking for them, packets that came
// after being asked for, RS-FEC pieces and repairs, and on the tick the
// codec settings received.
TEST_F(DownlinkStatisticsTest, TheSpeakersOwnStatisticsCountWhatItsReceiverTookIn) {
    subscribeAndStart();
    stream(2000, 10);
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->getSpeakerUid(), kSpeaker);
    auto r = speaker->receiveCounts();
    EXPECT_EQ(r.packets, 10u);
    EXPECT_EQ(r.frames, 10u);
    EXPECT_EQ(r.dup, 0u);
    EXPECT_EQ(r.parseFail, 0u);
    const uint32_t bytes = r.withPayload;

    send(2006);  // again
    r = speaker->receiveCounts();
    EXPECT_EQ(r.packets, 11u);
    EXPECT_EQ(r.dup, 1u);
    EXPECT_EQ(r.frames, 10u);

    // A voice payload that announces a frame and carries none.
    protocol::media::VoiceChatEx empty;
    empty.segmentSeq = 1;
    empty.frameCount = 1;
    empty.codecType = static_cast<uint16_t>(TestCodec::kId);
    empty.frameSeq = 2020 / 2;
    auto bad = streamData(kSpeaker, kStream, 2020, 20200, empty.toString());
    play->onLiveAudioStreamDataDown(bad, testClock());
    r = speaker->receiveCounts();
    EXPECT_EQ(r.packets, 12u);
    EXPECT_EQ(r.parseFail, 1u);
    EXPECT_EQ(r.frames, 10u);

    // Two packets missing: two gaps, asked for until the NAKs went out;
    // one of them then arrives.
    stream(2022, 4, {2024, 2026});
    r = speaker->receiveCounts();
    EXPECT_EQ(r.loss, 2u);
    EXPECT_EQ(r.validNak, 0u);
    for (int i = 0; i < 100 && speaker->receiveCounts().nakReported < 2; ++i) {
        advance(10);
        play->onTaskRun(testClock());
    }
    EXPECT_GE(speaker->receiveCounts().nakReported, 2u);
    send(2024);
    r = speaker->receiveCounts();
    EXPECT_EQ(r.validNak, 1u);
    EXPECT_EQ(r.frames, 10u + 2u + 1u);
    EXPECT_GT(r.withPayload, bytes);

    // An RS-FEC group of four with one piece, one packet rebuilt.
    std::vector<std::string> sources;
    for (uint32_t s = 2040; s < 2048; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    play->onLiveAudioRSFecData(fecGroup(kSpeaker, 9, sources, 2040, 1)[0], testClock());
    stream(2040, 4, {2044});
    EXPECT_EQ(speaker->rsFecCounts().packets, 1u);
    EXPECT_EQ(speaker->rsFecCounts().recovered, 1u);
    EXPECT_EQ(speaker->rsFecCounts().failed, 0u);

    // The tick hands over the codec settings the receiver sees.
    speaker->setCodecType(0);
    speaker->setFrameNumInPacket(0);
    speaker->setFrameDuration(0);
    tick();
    EXPECT_EQ(speaker->getCodecType(), static_cast<uint32_t>(TestCodec::kId));
    EXPECT_EQ(speaker->getFrameNumInPacket(), 1u);
    EXPECT_EQ(speaker->getFrameDuration(), TestCodec::kFrameMs);
}

// The speaker's pull handle feeds its statistics: frames played, frames
// lost in the network, a frame that came too late to play, and the audio
// handed out by a pull the engine did not force.
TEST_F(DownlinkStatisticsTest, TheSpeakersOwnStatisticsCountWhatItsPullsPlayed) {
    subscribeAndStart();
    comptr<AudioDLStaticsImp> speaker;
    auto ids = stream(3000, 40, {3020, 3022, 3024});
    speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    ASSERT_FALSE(ids.empty());
    ASSERT_GT(ids.back(), 3024u / 2);
    send(3022);  // its turn has passed
    AVframe f;
    f.data = buffer.data();
    f.dataSize = static_cast<uint32_t>(buffer.size());
    bool accelerate = false;
    play->onPullOneAudioFrame(kSpeaker, false, 0, accelerate, 0, f);  // not forced
    // Before the statistics' first second: every frame that arrived in
    // time went into the jitter buffer, one came late, three never came,
    // and the first pulls found nothing yet.
    EXPECT_EQ(speaker->getActiveRecvCount() + speaker->getInActiveRecvCount(), 37u);
    EXPECT_EQ(speaker->getActiveAudioNetLateCount() + speaker->getInactiveAudioNetLateCount(), 1u);
    EXPECT_EQ(speaker->getNetLossFrameCount(), 3u);
    EXPECT_GE(speaker->getPlayEmptyCount(), 1u);
    EXPECT_GE(speaker->getPlayerFetchTime(), 10u);
    tick();
    registry.onTimeout(ticks, testClock());                                          // the statistics root's second
    EXPECT_EQ(speaker->getActiveRecvCount() + speaker->getNetLossFrameCount(), 0u);  // folded
    EXPECT_EQ(speaker->get20sPlayCount(), static_cast<uint32_t>(ids.size()));
    EXPECT_EQ(speaker->get20sLateCount(), 1u);
    EXPECT_GE(speaker->get20sSysPlayTime(), 10u);
    // Three of the frames were lost in the network.
    const uint32_t rate = speaker->get20sNetlossRate();
    EXPECT_GT(rate, 0u);
    EXPECT_LE(rate, 3u * 10000u / (static_cast<uint32_t>(ids.size()) + 3u));
}

// Every frame that reaches its play turn counts as played for the session
// (the speaking check and the minute's report read it), also one of a
// speaker the application silenced; the speaker's own play count holds only
// the frames the engine got.
TEST_F(DownlinkStatisticsTest, EveryFrameAtItsPlayTurnCountsForTheSessionOnlyHandedOnesForTheSpeaker) {
    struct Case {
        bool silenced;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.silenced ? "silenced" : "heard");
        TearDown();
        SetUp();
        subscribeAndStart();
        if (c.silenced) play->onAppMuteAudioByUid(kSpeaker, true);
        const auto ids = stream(3000, 40);
        comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
        ASSERT_TRUE(speaker);
        const uint32_t skipped = speaker->getMissAsMuteCount();
        if (c.silenced) {
            EXPECT_TRUE(ids.empty());
            ASSERT_GT(skipped, 0u);
        } else {
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(skipped, 0u);
        }
        EXPECT_EQ(stats->speakerStatList().playCnt(kSpeaker), static_cast<uint32_t>(ids.size()) + skipped);
        EXPECT_EQ(speaker->getAudioPlayCount(), static_cast<uint32_t>(ids.size()));
    }
}

TEST_F(DownlinkStatisticsTest, FecRepairsAndGroupsLostUnrepairedAreCounted) {
    subscribeAndStart();
    stream(4000, 40);
    // A group of four with one piece: 4084 is lost and rebuilt.
    std::vector<std::string> sources;
    for (uint32_t s = 4080; s < 4088; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    auto pieces = fecGroup(kSpeaker, 9, sources, 4080, 1);
    play->onLiveAudioRSFecData(pieces[0], testClock());
    auto ids = stream(4080, 30, {4084});
    EXPECT_NE(std::find(ids.begin(), ids.end(), 4084u / 2), ids.end());
    auto c = stats->recvCounts();
    EXPECT_EQ(c.fecRecv, 1u);
    EXPECT_EQ(c.fecRecovered, 1u);
    EXPECT_EQ(c.fecFail, 0u);
    EXPECT_EQ(c.lost, 0u);

    // The next group loses two packets against one piece: it cannot be
    // rebuilt, and is counted lost once its group id comes back for a new
    // group.
    sources.clear();
    for (uint32_t s = 4140; s < 4148; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    pieces = fecGroup(kSpeaker, 10, sources, 4140, 1);
    play->onLiveAudioRSFecData(pieces[0], testClock());
    stream(4140, 10, {4140, 4142});
    c = stats->recvCounts();
    EXPECT_EQ(c.fecRecovered, 1u);
    EXPECT_EQ(c.fecFail, 0u);
    sources.clear();
    for (uint32_t s = 4160; s < 4168; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    pieces = fecGroup(kSpeaker, 10, sources, 4160, 1);
    play->onLiveAudioRSFecData(pieces[0], testClock());
    c = stats->recvCounts();
    EXPECT_EQ(c.fecRecv, 3u);
    EXPECT_EQ(c.fecFail, 1u);
}

// Packets found missing without a later packet of the stream showing the
// gap are losses of the speaker too: those of an FEC group past the newest
// packet, and those between the end of a fast-access start and the first
// normal packet.
TEST_F(DownlinkStatisticsTest, PacketsMissingByAnFecGroupOrAtTheFastAccessEndCountAsLosses) {
    subscribeAndStart();
    stream(7000, 10);  // 7000 ... 7018
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    ASSERT_EQ(speaker->receiveCounts().loss, 0u);

    // A group of four (7020 ... 7026) of which only the parity came.
    std::vector<std::string> sources;
    for (uint32_t s = 7020; s < 7028; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    play->onLiveAudioRSFecData(fecGroup(kSpeaker, 11, sources, 7020, 1)[0], testClock());
    EXPECT_EQ(speaker->receiveCounts().loss, 4u);

    // A fast-access start that stopped at 6900: 200 ms on, the next normal
    // packet finds 6902 ... 6998 missing.
    IAudioResendPolicy* policy = nullptr;
    play->audioModule()->intake()->withReceiver(kSpeaker,
                                                [&](AudioReceiver& r) { policy = r.getAudioDownlinkResender(); });
    ASSERT_NE(policy, nullptr);
    policy->recvAudio(6900, false, testClock(), true);
    advance(200);
    send(7028);
    EXPECT_EQ(policy->maxFastSeq(), 6998u);
    EXPECT_EQ(speaker->receiveCounts().loss, 4u + 49u);
}

TEST_F(DownlinkStatisticsTest, UnusablePacketsAreCountedInvalid) {
    subscribeAndStart();
    stream(6000, 20);
    ASSERT_EQ(stats->recvCounts().invalid, 0u);
    // Each path of the simplified forms with a stream index nobody
    // announced.
    struct Case {
        const char* what;
        std::function<void()> deliver;
    };
    const uint32_t unknown = kIndex + 100;
    const Case cases[] = {
        {"stream data",
         [&] {
             protocol::media::PLiveAudioSimpStreamDataDown m;
             m.streamIndex = unknown;
             m.seq = 6100;
             m.chat = chatOf(1, 3050, 1);
             play->onLiveAudioSimpStreamDataDown(m, testClock());
         }},
        {"fast access",
         [&] {
             protocol::media::PLiveAudioSimpFastAccess m;
             m.streamIndex = unknown;
             m.seq = 6100;
             m.chat = chatOf(1, 3050, 1);
             play->onLiveAudioSimpFastAccess(m, testClock());
         }},
        {"RS-FEC",
         [&] {
             protocol::media::PLiveAudioSimpRSFecData m;
             m.streamIndex = unknown;
             m.firstSeq = 6100;
             m.oriBlkCnt = 4;
             m.rddBlkCnt = 1;
             m.curBlkId = 4;
             m.seqStep = 2;
             m.fecData = std::string(16, '\0');
             play->onLiveAudioSimpRSFecData(m, testClock());
         }},
    };
    uint32_t expected = 0;
    for (const Case& c : cases) {
        c.deliver();
        EXPECT_EQ(stats->recvCounts().invalid, ++expected) << c.what;
    }
    // Packets of another codec do not belong to the session until enough
    // came in a row: each one dropped meanwhile is invalid, and never
    // counted as received.
    const uint32_t received = stats->recvCounts().packets;
    for (uint32_t i = 0; i < 10; ++i) send(6040 + 2 * i, 12);
    auto c = stats->recvCounts();
    EXPECT_EQ(c.invalid, expected + 10);
    EXPECT_EQ(c.packets, received + 10);  // they reached the receiver before its session check
}

TEST_F(DownlinkStatisticsTest, AnArmedDiagnosisRunsOnceOnTheNextTickWithoutSpeakers) {
    tick();
    tick();
    EXPECT_TRUE(diagnoses().empty());  // nobody asked
    play->audioModule()->onAudioDiagnose(0);
    tick();
    ASSERT_EQ(diagnoses().size(), 1u);
    // No speaker to judge: the finding comes from local state alone and
    // names no speaker. Not muted, the device started, a proxy and a link:
    // nothing was received; nothing captured either.
    EXPECT_EQ(diagnoses()[0], (std::map<uint8_t, uint32_t>{{0, 0}, {1, 0}, {2, 11}, {3, 1}, {4, 0}, {5, 0}}));
    tick();  // disarmed after its run
    EXPECT_EQ(diagnoses().size(), 1u);
    play->audioModule()->onAudioDiagnose(1);
    tick();
    ASSERT_EQ(diagnoses().size(), 2u);
    EXPECT_EQ(diagnoses()[1].at(1), 1u);
    EXPECT_EQ(diagnoses()[1].at(2), 0u);  // bad audio needs a speaker's figures
}

TEST_F(DownlinkStatisticsTest, WhileASpeakerIsReceivedTheDiagnosisWaitsAndLeavingWithoutOneRunsIt) {
    subscribeAndStart();
    stream(8000, 5);
    play->audioModule()->onAudioDiagnose(0);
    // The speaker's own diagnosis is armed with the same request.
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->getSpeakerUid(), kSpeaker);
    EXPECT_EQ(speaker->diagnose().armedKind(), 0);
    tick();  // a receiver exists: the speakerless diagnosis does not run
    EXPECT_TRUE(diagnoses().empty());
    play->audioModule()->onAudioDiagnose(2);  // the later request wins
    speaker = comptr<AudioDLStaticsImp>();
    play->audioModule()->onMediaDelete();
    play->onLeaveMedia();
    auto all = diagnoses();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at(0), 0u);
    EXPECT_EQ(all[0].at(2), 1u);  // noise or echo
}

// The audio leave-time reports go out once, from the play module's leave;
// the global statistics' own leave step only brings the link state up to
// date.
TEST_F(DownlinkStatisticsTest, LeavingMediaSendsTheAudioLeaveReportsOnce) {
    subscribeAndStart();
    stream(8000, 5);
    LogCapture log;
    stats->prepareGlobalStatics(testClock(), true);
    EXPECT_EQ(log.count("send audio 60s static inlive"), 0u);
    play->onLeaveMedia();
    EXPECT_EQ(log.count("AudioPlayModule sendLeaveStatics"), 1u);
    EXPECT_EQ(log.count("send audio 60s static inlive"), 1u);
}

// The application's request comes through the downlink's seam, from a
// thread of its own: every speaker's diagnosis and the session's own are
// armed with its kind, and the session's runs as soon as nobody is heard.
TEST_F(DownlinkStatisticsTest, TheApplicationsDiagnosisRequestReachesEverySpeakerAndTheSession) {
    subscribeAndStart();
    stream(8000, 5);
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->diagnose().armedKind(), -1);
    PlayModule& seam = *play;
    std::thread app([&] { seam.onAudioDiagnose(1); });
    app.join();
    EXPECT_EQ(speaker->diagnose().armedKind(), 1);
    tick();
    EXPECT_TRUE(diagnoses().empty());  // a speaker is received
    speaker = comptr<AudioDLStaticsImp>();
    play->audioModule()->onMediaDelete();
    tick();
    auto all = diagnoses();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at(0), 0u);  // no speaker named
    EXPECT_EQ(all[0].at(1), 1u);  // bad audio, as asked
}

// Switching the fast high-quality play mode on marks the first-audio
// measurement; switching it off leaves the mark (it says the measurement
// ran in that mode at some point).
// The flow statistics count the bytes of each speaker as one flow. The
// entries of a simplified fast-access set name their speaker only once
// their stream index is resolved: they are counted under him, not as a
// second flow of uid 0 beside his normal packets.
TEST_F(DownlinkStatisticsTest, ASpeakersSimplifiedFastAccessSetCountsAsHisOneFlow) {
    subscribeAndStart();
    protocol::media::PLiveAudioPacketSet normal;
    normal.voices.push_back(wholePacket(streamData(kSpeaker, kStream, 200, 2000, chatOf(1, 100, 1))));
    play->onLiveAudioPacketSet(normal, testClock());
    protocol::media::PLiveAudioSimpFastAccessSet fast;
    for (uint32_t seq = 100; seq < 106; seq += 2) {
        protocol::media::PLiveAudioSimpFastAccess m;
        m.seq = seq;
        m.capTimeStamp = seq * 10;
        m.chat = chatOf(1, seq / 2, 1);
        m.streamIndex = kIndex;
        fast.voices.push_back(mediaCore::Sender::protoToString(30204u << 8 | 8, m));
    }
    play->onLiveAudioSimpFastAccessSet(fast, testClock());
    std::map<uint32_t, uint32_t> info;
    static_cast<AudioFlowStaticsImp*>(stats->getAudioFlowStatics())->getStaticsInfo(info);
    EXPECT_GT(info[450], 0u);  // bytes while one flow was active
    EXPECT_EQ(info[451], 0u);  // none while two were
}

TEST_F(DownlinkStatisticsTest, TheFastHighQualityModeMarksTheFirstAudioMeasurement) {
    FirstAudioStaticsImp first;
    FirstAudioStatics::setInstance(&first);
    subscribeAndStart();
    stream(8000, 5);
    play->audioModule()->enableMediaFastHighQualityMode(false);
    EXPECT_FALSE(first.isMediaFastHighPlayMode());
    play->audioModule()->enableMediaFastHighQualityMode(true);
    EXPECT_TRUE(first.isMediaFastHighPlayMode());
    play->audioModule()->enableMediaFastHighQualityMode(false);
    EXPECT_TRUE(first.isMediaFastHighPlayMode());
    FirstAudioStatics::setInstance(nullptr);
}

TEST_F(DownlinkStatisticsTest, BackgroundLowLatencyAndMediaDeletionReachTheStatistics) {
    subscribeAndStart();
    stream(9000, 5);
    comptr<AudioDLStaticsImp> speaker = registry.getFirstDLStatics();
    ASSERT_TRUE(speaker);
    auto hasError = [&](uint32_t code) {
        for (uint32_t e : stats->errors())
            if (e == code) return true;
        return false;
    };
    play->audioModule()->onAppBackground(true);
    EXPECT_TRUE(hasError(30));
    EXPECT_TRUE(speaker->inBackground());
    play->audioModule()->onAppBackground(false);
    EXPECT_FALSE(speaker->inBackground());
    EXPECT_FALSE(speaker->lowLateChanged());
    play->audioModule()->onSwitchAppLowLate(true);
    EXPECT_TRUE(speaker->lowLateChanged());
    EXPECT_FALSE(hasError(31));
    play->audioModule()->onMediaDelete();
    EXPECT_TRUE(hasError(31));
    EXPECT_FALSE(registry.getFirstDLStatics());  // every speaker's record went with the media
}

namespace {

// The audio downlink loss analyser of the statistics module as the play
// module feeds it: every live packet taken in tells how late it came (a
// packet 40 ms behind its neighbours is timed), and a speaker who goes
// silent for good is retired with the loss runs and delays kept for him.
// The whole statistics module, which makes and owns the audio statistics
// the downlink reports to.
// The engine's face as the statistics reach the play module through it.
struct PlayOnlyEngine : ITransEngineExtend {
    PlayModule* playDelegate() override { return play; }
    PublishModule* publishDelegate() override { return nullptr; }
    StatusHandler* statusHandler() override { return nullptr; }
    PlayModule* play = nullptr;
};

class DownlinkStatModuleTest : public DownlinkStatisticsTest {
protected:
    void SetUp() override {
        StatModuleImp::install();
        StatModule::create();
        play = std::make_unique<PlayModuleImp>(nullptr);
        engine.play = play.get();
        ITransEngineExtend::setInstance(&engine);
        buffer.resize(1024);
    }
    void TearDown() override {
        ITransEngineExtend::setInstance(nullptr);
        play.reset();
        StatModule::release();
        StatModule::setFactory(nullptr);
    }
    PlayOnlyEngine engine;
};

// The downlink's network quality as the publish root grades it: the loss
// in percent. While a video is received it is the video link's, which the
// link keeps in 1/10000 (200 sent, 190 received: 500), so 5.
TEST_F(DownlinkStatModuleTest, TheNetworkQualityGivesTheVideoLinksLossInPercent) {
    struct Watching : IVideoDownlink {
        bool hasSubscribed() override { return true; }
    };
    play->setVideoPlay(std::make_unique<Watching>());
    auto* video = static_cast<VideoStaticsImp*>(StatModule::instance()->video());
    ASSERT_NE(video, nullptr);
    video->linkLossStatics()->onRecvViewerDownlinkStatics(200, 190);
    ASSERT_EQ(video->linkLossStatics()->getLossRate(), 500u);
    uint32_t loss = 0, rtt = 0, rttVar = 0;
    play->getNetworkQualityStatics(loss, rtt, rttVar);
    EXPECT_EQ(loss, 5u);
}

// Leaving ends the first-access measurement: its report goes out while the
// speakers are still there, so it names the audio stream that was played.
TEST_F(DownlinkStatModuleTest, TheFirstAccessReportOnLeavingNamesTheSpeakersStream) {
    play->onJoinMedia();
    subscribeAndStart();
    stream(4000, 40);
    ASSERT_EQ(play->audioModule()->intake()->getAudioReceiverSize(), 1u);
    LogCapture log;
    play->onLeaveMedia();
    std::vector<std::string> reports;
    for (const auto& [level, line] : log.lines())
        if (line.find("mob access stat: ") != std::string::npos && line.find("mobilefirstaccess") != std::string::npos)
            reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&aid=" + std::to_string(kStream) + "&"), std::string::npos) << reports[0];
}

TEST_F(DownlinkStatModuleTest, TheLossAnalyserTimesLatePacketsAndForgetsARetiredSpeakersLossRuns) {
    AudioDLLossAnalyzer* analyser = StatModule::instance()->audio()->getAudioDLLossAnalyzer();
    ASSERT_NE(analyser, nullptr);
    subscribeAndStart();

    // One packet every 20 ms, its capture stamp 10 ms a sequence step; seq
    // 10 arrives after 12 and 14. The analyser takes one sample a second,
    // at the first packet out of order after it: seq 248 skips 246.
    std::vector<uint32_t> order{2, 4, 6, 8, 12, 14, 10};
    for (uint32_t seq = 16; seq <= 244; seq += 2) order.push_back(seq);
    order.push_back(248);
    const uint32_t sentAt = testClock();
    for (uint32_t seq : order) {
        const uint32_t due = sentAt + (seq == 10 ? 140 : seq * 10);
        while (testClock() < due) advance(10);
        send(seq);
    }
    EXPECT_EQ(analyser->getMaxAudioRecvDelay(kSpeaker, testClock()), 40u);

    // The link side (the proxy's protocol handler) finds two packets lost
    // in a row.
    analyser->onRecvNormalPacket(kStream, 2, 2, testClock(), false);
    analyser->onRecvNormalPacket(kStream, 8, 8, testClock(), false);
    uint32_t permille = 0, runs = 0;
    analyser->getAudioContLossStatus(kSpeaker, testClock(), permille, runs);
    EXPECT_EQ(runs, 1u);

    // Nothing more from him: after 10 s the receiver is retired, and with it
    // the delays timed for him (still within their 30 s window).
    for (int i = 0; i < 12; ++i) tick();
    analyser->getAudioContLossStatus(kSpeaker, testClock(), permille, runs);
    EXPECT_EQ(runs, 0u);
    EXPECT_EQ(analyser->getMaxAudioRecvDelay(kSpeaker, testClock()), 0u);
}

// A burst of round trips far above the recent ones is taken as a real
// change once it persists; the loss analyser then hears the round trip
// that settled it, once, not every glitch that led up to it.
TEST_F(DownlinkStatModuleTest, AnAcceptedBurstOfRoundTripsReachesTheLossAnalyserOnce) {
    play->checkInvalidDownlinkRtt(100, testClock());
    for (uint32_t i = 0; i < 11; ++i) {
        advance(400);
        play->checkInvalidDownlinkRtt(2000 - 100 * i, testClock());
    }
    EXPECT_GT(RTOCalculator::instance()->getSmoothRtt(), 100u) << "the burst was taken";
    env.links.clear();
    advance(600);
    play->onTaskRun(testClock());
    auto reports = env.links.decoded<protocol::media::PLiveDownLinkStatus>(mediaUri::PLiveDownLinkStatus);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rtt, 1000u);
}

// A packet of the normal form that FEC rebuilt comes in long after its
// slot and says nothing of the link's delay: it is not timed as a late
// arrival.
TEST_F(DownlinkStatModuleTest, ARebuiltPacketIsNotTimedAsALateArrival) {
    AudioDLLossAnalyzer* analyser = StatModule::instance()->audio()->getAudioDLLossAnalyzer();
    ASSERT_NE(analyser, nullptr);
    subscribeAndStart();
    auto groupOf = [&](uint32_t first, uint8_t id) {
        std::vector<std::string> sources;
        for (uint32_t s = first; s < first + 8; s += 2)
            sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
        return fecGroup(kSpeaker, id, sources, first, 1)[0];
    };
    stream(4000, 20);
    auto first = groupOf(4040, 9);  // whole: opens the speaker's FEC queue
    play->onLiveAudioRSFecData(first, testClock());
    stream(4040, 20);
    // 4084 is lost; the piece that rebuilds it comes 240 ms after its slot.
    auto late = groupOf(4080, 10);
    stream(4080, 14, {4084});
    play->onLiveAudioRSFecData(late, testClock());
    stream(4108, 50);
    // More than a second on, 4210 comes 40 ms late past the gap of 4208.
    advance(20);
    advance(40);
    send(4210);
    EXPECT_EQ(analyser->getMaxAudioRecvDelay(kSpeaker, testClock()), 40u);
}

}  // namespace

namespace {

// With buffers adjusted by the round trip, a speaker whose audio is lost
// and late while the loss status is on gets the larger recent round trip as
// his buffer's floor: his own to his proxy (through the root, as his ping
// reports it) or this viewer's. A speaker the analyser finds neither lossy
// nor late gets none, and round trips older than 15 s count for nothing.
TEST_F(DownlinkStatModuleTest, ALossyLateSpeakerGetsTheRecentRoundTripAsHisBuffersFloor) {
    ScopedConfigModule config;
    config.liveAudio({{16, 1u << 20}});
    subscribeAndStart();
    send(2);
    comptr<AudioPullRecvHandle> handle = play->audioModule()->frameHandler()->getRecvHandler(kSpeaker);
    ASSERT_TRUE(handle);
    JitterMonitor& monitor = handle->getJitterBuffer()->jitterMonitor();
    JitterMonitor onTime(kSpeaker + 1, false, 100, 0);

    lateAndLossyAudio(*StatModule::instance()->audio()->getAudioDLLossAnalyzer(), kStream);
    play->setSpeakerRtt(kSpeaker, 350);
    play->audioModule()->setViewerRtt(90);
    onTime.setSpeakerRtt(350);
    EXPECT_EQ(monitor.getMaxRtt(), 0u) << "no loss status yet";

    play->audioModule()->setPacketLossStatus(true, 1);
    onTime.setPacketLossStatus(true, 1);
    EXPECT_EQ(monitor.getMaxRtt(), 350u);
    EXPECT_EQ(onTime.getMaxRtt(), 0u);

    advance(16000);
    play->audioModule()->setPacketLossStatus(true, 1);
    play->audioModule()->setViewerRtt(120);
    EXPECT_EQ(monitor.getMaxRtt(), 120u) << "the speaker's round trip is old";
}

// The loss analyser's one-second check reaches the play module through the
// engine: a speaker whose audio comes in lost runs then gets the round trip
// as his jitter buffer's floor without anybody calling the player directly.
TEST_F(DownlinkStatModuleTest, TheSecondsLossCheckReachesThePlayModulesJitterBuffers) {
    ConfigModule::create(nullptr);
    struct Engine : ITransEngineExtend {
        PlayModule* play = nullptr;
        PlayModule* playDelegate() override { return play; }
        PublishModule* publishDelegate() override { return nullptr; }
        StatusHandler* statusHandler() override { return nullptr; }
    } engine;
    engine.play = play.get();
    ITransEngineExtend::setInstance(&engine);
    struct Goes {
        ~Goes() {
            ITransEngineExtend::setInstance(nullptr);
            ConfigModule::release();
        }
    } goes;
    ConfigChangeMap changes;
    ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig({{16, 1u << 20}}, changes);
    subscribeAndStart();
    send(2);
    comptr<AudioPullRecvHandle> handle = play->audioModule()->frameHandler()->getRecvHandler(kSpeaker);
    ASSERT_TRUE(handle);
    JitterMonitor& monitor = handle->getJitterBuffer()->jitterMonitor();

    lateAndLossyAudio(*StatModule::instance()->audio()->getAudioDLLossAnalyzer(), kStream);
    play->setSpeakerRtt(kSpeaker, 350);
    EXPECT_EQ(monitor.getMaxRtt(), 0u) << "no loss status yet";
    StatModule::instance()->audio()->onTimeout(1, testClock());
    EXPECT_EQ(monitor.getMaxRtt(), 350u);
}

// The resend side asks the statistics' loss analysers: once the link has
// lost four packets in a row the receiver also waits for the packet after
// each one that arrives, and while the uplink loses packets every resend
// request goes out twice.
TEST_F(DownlinkStatModuleTest, ResendRequestsFollowTheLossAnalysersOfTheStatistics) {
    subscribeAndStart();
    AudioStatics* audio = StatModule::instance()->audio();
    AudioDLLossAnalyzer* down = audio->getAudioDLLossAnalyzer();
    down->onLinkRtt(100, testClock());
    down->onRecvNormalPacket(kStream, 100, 100, testClock(), false);
    down->onRecvNormalPacket(kStream, 110, 110, testClock(), false);  // 102 to 108 lost
    ASSERT_EQ(down->getMaxContDownlinkLoss1Min(), 4u);
    audio->getAudioULLossAnalyzer()->onRecvNormalAck({100, 104}, testClock());  // 102 lost on the way up
    env.links.clear();

    send(2);
    send(4);
    AudioReceiver* r = nullptr;
    play->audioModule()->intake()->withReceiver(kSpeaker, [&](AudioReceiver& x) { r = &x; });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getAudioDownlinkResender()->itemSeqs(), (std::vector<uint32_t>{6}));
    send(10);  // 6 and 8 missing: asked for at once
    auto naks = env.links.decoded<protocol::media::PLiveAudioSimpNak>(protocol::media::kUriAudioSimpNak);
    ASSERT_EQ(naks.size(), 2u);
    EXPECT_EQ(naks[0].baseSeq, 6u);
    EXPECT_EQ(naks[1].nakSeqnum, naks[0].nakSeqnum);
}

// Each second the audio statistics take their turn before the list of
// muted speakers and the player: on a tick that closes the statistics'
// minute and is a thirtieth one, the minute's line comes first.
TEST_F(DownlinkStatModuleTest, TheSecondTickRunsTheAudioStatisticsBeforeTheMuteList) {
    LogCapture log;
    play->onAppMuteAudioByUid(kSpeaker, true);
    advance(1000);
    play->onTimeout(1, testClock());
    advance(60000);
    play->onTimeout(30, testClock());
    const auto lines = log.lines();
    const auto at = [&](const std::string& needle) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const auto& l) { return l.second.find(needle) != std::string::npos; });
    };
    const auto minute = at("send audio 60s static inlive");
    const auto muted = at("show ignore uid");
    ASSERT_NE(minute, lines.end());
    ASSERT_NE(muted, lines.end());
    EXPECT_LT(minute - lines.begin(), muted - lines.begin());
}
}  // namespace

// A session reset starts the speaker's pull handle over, and his play
// figures with it: what was measured of the old session is not reported
// as the new one's.
TEST_F(DownlinkStatisticsTest, AResetPullHandleStartsTheSpeakersPlayFiguresOver) {
    subscribeAndStart();
    ASSERT_FALSE(stream(9000, 50).empty());
    comptr<AudioDLStaticsImp> speaker = registry.getDLStaticsRef(kSpeaker);
    ASSERT_TRUE(speaker);
    std::map<uint32_t, uint32_t> stamps;
    speaker->getCaptoPlayStamps(stamps);
    EXPECT_FALSE(stamps.empty());
    ASSERT_FALSE(stream(9100, 50).empty());
    ASSERT_TRUE(
        play->audioModule()->intake()->withReceiver(kSpeaker, [](AudioReceiver& r) { r.resetAudioReceiver(); }));
    stamps.clear();
    speaker->getCaptoPlayStamps(stamps);
    EXPECT_TRUE(stamps.empty());
    EXPECT_EQ(speaker->rgetPlayDelay(), 0u);
}
