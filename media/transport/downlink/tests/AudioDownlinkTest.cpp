// The downlink as the engine drives it: a group subscription, the proxy's
// stream status, a speaker's audio packets and the 10 ms pulls of the
// render side; losses repaired by NAK resends and FEC; wraps, codec
// switches and stream-status notices.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/downlink/AudioReceiver.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/downlink/DownlinkResendLimit.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/subscribe/SubscribeMsgs.h"
#include "testing/WaitUntil.h"

using namespace dltest;
using orvane::testing::waitUntil;

namespace {

constexpr uint32_t kSpeaker = 4242;
constexpr uint64_t kStream = static_cast<uint64_t>(kSpeaker) << 32 | 3;
constexpr uint32_t kIndex = 17;

struct Pulled {
    uint32_t frameId = 0;
    bool discarded = false;
};

class AudioDownlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        play = std::make_unique<PlayModuleImp>(nullptr);
        buffer.resize(1024);
    }
    void TearDown() override { play.reset(); }

    void subscribeGroup() {
        QLiveStreamMap none;
        QLiveGroupMap groups{{kAppId, {QLiveloginGroupInfo{"g1", {}}}}};
        QLiveGroupMap noGroups;
        play->setSubscribeInfo(none, noGroups, none, groups);
    }
    void pushStatus(uint64_t id, uint32_t index = kIndex) {
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_g1"] = {id};
        s.status[id] = {{3, 2}, {1012, index}};
        play->onLiveNotifyStreamStatus(s);
    }
    // One packet of one 20 ms frame; frame id = seq / 2.
    void send(uint32_t seq, uint32_t codec = TestCodec::kId) {
        auto m = streamData(kSpeaker, kStream, seq, seq * 10, chatOf(1, seq / 2, 1, codec));
        play->onLiveAudioStreamDataDown(m, testClock());
    }
    bool pull(Pulled& out) {
        AVframe f;
        f.data = buffer.data();
        f.dataSize = static_cast<uint32_t>(buffer.size());
        bool accelerate = false;
        play->onPullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, f);
        if (f.mediaKind != 1) return false;
        out.frameId = f.frameId;
        out.discarded = f.discardFlag != 0;
        return true;
    }
    // Packets every 20 ms (skipping `lost`), two pulls per packet.
    std::vector<Pulled> stream(uint32_t firstSeq, uint32_t packets, const std::set<uint32_t>& lost = {}) {
        std::vector<Pulled> got;
        for (uint32_t i = 0; i < packets; ++i) {
            uint32_t seq = firstSeq + 2 * i;
            if (lost.count(seq) == 0) send(seq);
            for (int k = 0; k < 2; ++k) {
                advance(10);
                play->onTaskRun(testClock());
                Pulled p;
                if (pull(p)) got.push_back(p);
            }
        }
        return got;
    }
    AudioReceiver* receiver() {
        AudioReceiver* r = nullptr;
        play->audioModule()->intake()->withReceiver(kSpeaker, [&](AudioReceiver& x) { r = &x; });
        return r;
    }
    size_t audioStatusEvents(uint32_t status) {
        size_t n = 0;
        for (auto& d : env.engine.deliveredWithCode(QTransCallZQSdkLiveAudioStreamStatus::kCode))
            n += static_cast<QTransCallZQSdkLiveAudioStreamStatus*>(d.event.get())->status == status;
        return n;
    }

    Environment env;
    std::unique_ptr<PlayModuleImp> play;
    std::vector<uint8_t> buffer;
};

// Frames came out in order, each once, and every gap is a discarded frame.
void expectInOrder(const std::vector<Pulled>& got) {
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].frameId, got[i - 1].frameId + 1) << "at " << i;
}

}  // namespace

TEST_F(AudioDownlinkTest, SubscriptionStatusAudioAndPullsInOrder) {
    subscribeGroup();
    auto subs = env.links.decoded<protocol::media::PLiveSubscribe>(protocol::media::PLiveSubscribe::kUri);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].subscribe, 1u);
    ASSERT_EQ(subs[0].groupKeyCfg.count("77_g1"), 1u);
    EXPECT_EQ(subs[0].groupKeyCfg["77_g1"][1005], 1u);  // audio fast access asked for
    pushStatus(kStream);
    ASSERT_NE(receiver(), nullptr);
    EXPECT_EQ(receiver()->getStreamIndex(), kIndex);
    auto idx = env.links.decoded<protocol::media::PLiveNotifyRecvStreamIndex>(
        protocol::media::PLiveNotifyRecvStreamIndex::kUri);
    // The stream table announces the index first, naming no app (no stream
    // of its own carries the id); the group's notice names the group's app.
    ASSERT_EQ(idx.size(), 2u);
    EXPECT_EQ(idx[0].streamAppId, 0u);
    EXPECT_EQ(idx[1].streamId, kStream);
    EXPECT_EQ(idx[1].streamAppId, kAppId);

    auto got = stream(1000, 150);
    ASSERT_GT(got.size(), 100u);
    EXPECT_EQ(got.front().frameId, 500u);
    expectInOrder(got);
    for (auto& p : got) EXPECT_FALSE(p.discarded);
    // Announced once seen and started.
    ASSERT_TRUE(waitUntil([&] { return audioStatusEvents(2) == 1; }));
    EXPECT_EQ(audioStatusEvents(1), 1u);
    EXPECT_EQ(env.links.sent(protocol::media::kUriAudioSimpNak).size(), 0u);  // nothing was lost
}

TEST_F(AudioDownlinkTest, ALostPacketIsAskedForAndPlaysWhenItsResendArrives) {
    subscribeGroup();
    pushStatus(kStream);
    auto got = stream(2000, 40);
    // 2080 and 2082 go missing: two in a row are asked for at once.
    got = stream(2080, 2, {2080, 2082});
    auto more = stream(2084, 1);
    auto naks = env.links.decoded<protocol::media::PLiveAudioSimpNak>(protocol::media::kUriAudioSimpNak);
    ASSERT_GE(naks.size(), 1u);
    EXPECT_EQ(naks[0].streamIndex, kIndex);
    EXPECT_EQ(naks[0].baseSeq, 2080u);
    EXPECT_EQ(naks[0].seqMask, 0x3u);
    EXPECT_EQ(naks[0].maxSeq, 0xFFFFFFFFu);
    // The resends arrive; everything plays in order with nothing lost.
    send(2080);
    send(2082);
    auto rest = stream(2086, 60);
    std::vector<Pulled> all = got;
    all.insert(all.end(), more.begin(), more.end());
    all.insert(all.end(), rest.begin(), rest.end());
    expectInOrder(all);
    for (auto& p : all) EXPECT_FALSE(p.discarded);
}

TEST_F(AudioDownlinkTest, ASingleLossIsAskedForAgainEveryTimeOutUntilItArrives) {
    subscribeGroup();
    pushStatus(kStream);
    stream(3000, 40);
    env.links.clear();
    stream(3080, 30, {3080});
    auto naks = env.links.decoded<protocol::media::PLiveAudioSimpNak>(protocol::media::kUriAudioSimpNak);
    ASSERT_GE(naks.size(), 2u);  // re-requested after each time-out
    for (auto& n : naks) {
        EXPECT_EQ(n.baseSeq, 3080u);
        EXPECT_EQ(n.seqMask, 1u);
    }
    EXPECT_LT(naks[0].nakSeqnum, naks[1].nakSeqnum);
}

TEST_F(AudioDownlinkTest, FecRebuildsALostPacketOfAGroup) {
    subscribeGroup();
    pushStatus(kStream);
    stream(4000, 40);
    // Group of 4 packets 4080..4086; the FEC piece comes first, 4084 is lost.
    std::vector<std::string> sources;
    for (uint32_t s = 4080; s < 4088; s += 2)
        sources.push_back(wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1))));
    auto pieces = fecGroup(kSpeaker, 9, sources, 4080, 1);
    play->onLiveAudioRSFecData(pieces[0], testClock());
    auto got = stream(4080, 30, {4084});
    expectInOrder(got);
    for (auto& p : got) EXPECT_FALSE(p.discarded);
    bool sawLost = false;
    for (auto& p : got) sawLost |= p.frameId == 2042;
    EXPECT_TRUE(sawLost);
}

TEST_F(AudioDownlinkTest, SequenceNumbersWrapPastTheTopWithoutASessionReset) {
    subscribeGroup();
    pushStatus(kStream);
    const uint32_t first = 0xFFFFFF00u;
    std::vector<Pulled> got;
    for (uint32_t i = 0; i < 200; ++i) {
        uint32_t seq = first + 2 * i;
        auto m = streamData(kSpeaker, kStream, seq, 5000 + 20 * i, chatOf(1, 9000 + i, 1));
        play->onLiveAudioStreamDataDown(m, testClock());
        for (int k = 0; k < 2; ++k) {
            advance(10);
            play->onTaskRun(testClock());
            Pulled p;
            if (pull(p)) got.push_back(p);
        }
    }
    ASSERT_GT(got.size(), 150u);
    expectInOrder(got);
    EXPECT_GT(got.back().frameId, 9000u + 128);  // played past the wrap (seq 0 is at i = 128)
    EXPECT_EQ(env.links.sent(protocol::media::kUriAudioSimpNak).size(), 0u);
}

TEST_F(AudioDownlinkTest, ACodecSwitchCostsFiftyPacketsThenTheSessionFollows) {
    subscribeGroup();
    pushStatus(kStream);
    stream(6000, 30);
    AudioReceiver* r = receiver();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getCodecType(), TestCodec::kId);
    // A packet of another codec is dropped until 50 of them came in a row.
    for (uint32_t i = 0; i < 49; ++i) send(6060 + 2 * i, 12);
    EXPECT_EQ(r->getSeqChecker()->codec(), TestCodec::kId);
    send(6060 + 98, 12);  // the fiftieth resets the session
    send(6060 + 100, 12);
    EXPECT_EQ(r->getSeqChecker()->codec(), 12);
    EXPECT_EQ(r->getCodecType(), 12);
}

TEST_F(AudioDownlinkTest, StreamStatusNoticesStartContributorsAndStop) {
    subscribeGroup();
    pushStatus(kStream);
    auto m = streamData(kSpeaker, kStream, 1000, 10000, chatOf(1, 500, 1));
    m.flag = protocol::media::PLiveAudioStreamData::kFlagFromUids;
    m.fromUids = {8, 7};
    play->onLiveAudioStreamDataDown(m, testClock());
    m.seq = 1002;
    m.capTimeStamp += 20;
    m.fromUids = {7, 8, 9};
    play->onLiveAudioStreamDataDown(m, testClock());
    ASSERT_TRUE(waitUntil([&] { return audioStatusEvents(4) == 1; }));
    // The stream id changes: the old receiver stops.
    pushStatus(kStream + 1);
    ASSERT_TRUE(waitUntil([&] { return audioStatusEvents(3) == 1; }));
    auto n = streamData(kSpeaker, kStream + 1, 2000, 30000, chatOf(2, 1000, 1));
    play->onLiveAudioStreamDataDown(n, testClock());
    ASSERT_TRUE(waitUntil([&] { return audioStatusEvents(2) == 2; }));
}

TEST_F(AudioDownlinkTest, AudioOfAStreamTheSubscriptionDroppedCreatesNoReceiver) {
    subscribeGroup();
    pushStatus(kStream);
    // The application drops the group: its stream id is no longer valid.
    QLiveStreamMap none;
    QLiveGroupMap empty;
    play->setSubscribeInfo(none, empty, none, empty);
    play->audioModule()->intake()->deleteAllAudioReceiver();
    send(1000);
    EXPECT_EQ(receiver(), nullptr);
    // An id never reported by the server is taken.
    auto m = streamData(99, 99ull << 32 | 1, 1000, 100, chatOf(1, 1, 1));
    play->onLiveAudioStreamDataDown(m, testClock());
    bool made = play->audioModule()->intake()->withReceiver(99, [](AudioReceiver&) {});
    EXPECT_TRUE(made);
}

TEST_F(AudioDownlinkTest, MutedSpeakersAreConsumedButNotHandedOut) {
    subscribeGroup();
    pushStatus(kStream);
    play->onAppMuteAudioByUid(kSpeaker, true);
    auto got = stream(7000, 80);
    EXPECT_TRUE(got.empty());
    play->onAppMuteAudioByUid(kSpeaker, false);
    got = stream(7160, 40);
    EXPECT_FALSE(got.empty());
    expectInOrder(got);
}

namespace {
// A video half that knows some streams (for lip sync) and nothing else.
struct KnownVideo : IVideoDownlink {
    std::set<uint64_t> streams;
    bool getStreamSyncInfo(uint64_t id, uint32_t& minBuffer, bool& hq) override {
        minBuffer = 600;
        hq = false;
        return streams.count(id) != 0;
    }
};
}  // namespace

TEST_F(AudioDownlinkTest, TheConnectorTiesASpeakersAudioToHisFirstVideoStream) {
    auto video = std::make_unique<KnownVideo>();
    const uint64_t v1 = static_cast<uint64_t>(kSpeaker) << 32 | 10, v2 = static_cast<uint64_t>(kSpeaker) << 32 | 11;
    video->streams = {v1, v2};
    play->setVideoPlay(std::move(video));
    AudioVideoConnector* c = play->audioVideoConnector();
    // Subscribed before the speaker's audio exists: tied when it comes.
    EXPECT_FALSE(c->onStartSubscribeVideo(kAppId, v1));
    EXPECT_TRUE(c->hasVideoSpeaker());
    subscribeGroup();
    pushStatus(kStream);
    auto sync = [&] { return play->audioModule()->frameHandler()->getRecvHandler(kSpeaker)->getSyncVideoStreamId(); };
    EXPECT_EQ(sync(), v1);
    EXPECT_FALSE(c->onStartSubscribeVideo(kAppId, v2));  // the first stays
    EXPECT_EQ(sync(), v1);
    EXPECT_TRUE(c->onStopSubscribeVideo(kAppId, v1));  // untied and tied to the second
    EXPECT_EQ(sync(), v2);
    // Audio of a speaker with video still plays in order.
    auto got = stream(8000, 120);
    ASSERT_GT(got.size(), 60u);
    expectInOrder(got);
    // Another application's stream is recorded but never tied.
    EXPECT_FALSE(c->onStartSubscribeVideo(kAppId + 1, static_cast<uint64_t>(kSpeaker + 1) << 32 | 1));
    c->resetAudioVideoConnector();
    EXPECT_FALSE(c->hasVideoSpeaker());
}

namespace {

// One broadcast packet of one frame from a speaker, for the sub-channels
// listed and the roles the flags open.
protocol::media::PLiveBroadcastAudio broadcastVoice(uint32_t speaker, std::vector<uint32_t> subSids, uint32_t flags) {
    protocol::media::PLiveBroadcastAudio b;
    b.uid = speaker;
    b.seq = 100;
    b.streamId = static_cast<uint64_t>(speaker) << 32 | 1;
    std::string frame = TestCodec::frame(3);
    b.chat = std::string("\0\0\x63\0", 4) + static_cast<char>(frame.size()) + '\0' + frame;
    b.roleMask = flags;
    b.subSids = std::move(subSids);
    return b;
}

}  // namespace

TEST_F(AudioDownlinkTest, BroadcastVoicePlaysOnlyForListedSubChannelsAndRoles) {
    struct Case {
        uint32_t role;
        uint32_t flags;
        bool plays;
    };
    const Case cases[] = {{1, 0x01, true},   {400, 0, true},     {25, 0x10, true},  {26, 0x10, false},
                          {66, 0x08, true},  {88, 0x08, true},   {67, 0x08, false}, {66, 0x04, false},
                          {100, 0x04, true}, {100, 0x08, false}, {150, 0x02, true}, {149, 0x02, false},
                          {25, 0x02, false}, {7, 0, false},      {7, 0x1E, true}};
    UserInfo::instance()->setSubSid(55);
    uint32_t speaker = 9000;
    for (const Case& c : cases) {
        UserInfo::instance()->setSessUInfo(kOwnUid, 55, c.role);
        auto b = broadcastVoice(++speaker, {54, 55}, c.flags);
        play->onLiveBroadcastVoice(b, testClock());
        bool made = play->audioModule()->intake()->withReceiver(speaker, [](AudioReceiver&) {});
        EXPECT_EQ(made, c.plays) << c.role << " " << c.flags;
    }
    // A list without this client's sub-channel plays nothing.
    UserInfo::instance()->setSessUInfo(kOwnUid, 55, 400);
    protocol::media::PLiveBroadcastAudio b;
    b.uid = 8000;
    b.seq = 100;
    b.chat = std::string("\0\0\x63\0\0\0", 6);
    b.subSids = {54};
    play->onLiveBroadcastVoice(b, testClock());
    EXPECT_FALSE(play->audioModule()->intake()->withReceiver(8000, [](AudioReceiver&) {}));
}

// A broadcast without a sub-channel list keeps the last list's decision
// for ten seconds after that list; later ones are refused until a list
// names this client's sub-channel again.
TEST_F(AudioDownlinkTest, BroadcastVoiceWithoutAListKeepsTheLastDecisionForTenSeconds) {
    UserInfo::instance()->setSubSid(55);
    UserInfo::instance()->setSessUInfo(kOwnUid, 55, 400);
    uint32_t speaker = 7000;
    auto plays = [&](std::vector<uint32_t> subSids) {
        auto b = broadcastVoice(++speaker, std::move(subSids), 0);
        play->onLiveBroadcastVoice(b, testClock());
        return play->audioModule()->intake()->withReceiver(speaker, [](AudioReceiver&) {});
    };
    EXPECT_FALSE(plays({}));  // no list seen yet
    EXPECT_TRUE(plays({55}));
    advance(10000);
    EXPECT_TRUE(plays({}));  // ten seconds after the list
    advance(1);
    EXPECT_FALSE(plays({}));  // beyond: the decision is dropped
    EXPECT_FALSE(plays({}));
    EXPECT_TRUE(plays({54, 55}));
}

// The highest sequence number of a stream-data set is found across the wrap
// of the 32-bit numbers.
TEST_F(AudioDownlinkTest, APacketSetsHighestSequenceIsFoundAcrossTheWrap) {
    subscribeGroup();
    pushStatus(kStream);
    struct Row {
        std::vector<uint32_t> seqs;
        uint32_t highest;
    };
    for (const Row& r : {Row{{0xFFFFFFFEu, 2u}, 2u}, Row{{2u, 0xFFFFFFFEu}, 2u}, Row{{10u, 14u, 12u}, 14u},
                         Row{{0x7FFFFFF0u, 0x80000010u}, 0x80000010u}}) {
        protocol::media::PLiveAudioPacketSet set;
        for (uint32_t seq : r.seqs)
            set.voices.push_back(mediaCore::Sender::protoToString(
                30059u << 8 | 8, streamData(kSpeaker, kStream, seq, seq * 10, chatOf(1, seq / 2, 1))));
        play->onLiveAudioPacketSet(set, testClock());
        EXPECT_EQ(play->audioModule()->intake()->lastSetMaxSeq(), r.highest) << r.seqs.front();
    }
}

TEST_F(AudioDownlinkTest, AFastAccessBurstPlaysAtOnceAndHandsOverToNormalFrames) {
    subscribeGroup();
    pushStatus(kStream);
    // The proxy's burst of the last 400 ms, all at once.
    const uint32_t now0 = testClock();
    for (uint32_t i = 0; i < 20; ++i) {
        protocol::media::PLiveAudioFastAccess f;
        f.seq = 100 + 2 * i;
        f.capTimeStamp = now0 - 400 + 20 * i;
        f.appid = kAppId;
        f.uid = kSpeaker;
        f.streamId = kStream;
        f.chat = chatOf(1, 50 + i, 1);
        f.firstFastStamp = now0 - 400;
        f.lastFastStamp = now0 - 20;
        play->onLiveAudioFastAccess(f, testClock());
    }
    std::vector<Pulled> got;
    bool playedBeforeNormal = false;
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t seq = 140 + 2 * i;
        auto m = streamData(kSpeaker, kStream, seq, now0 + 20 * i, chatOf(1, 70 + i, 1));
        play->onLiveAudioStreamDataDown(m, testClock());
        for (int k = 0; k < 2; ++k) {
            advance(10);
            play->onTaskRun(testClock());
            Pulled p;
            if (pull(p)) {
                got.push_back(p);
                if (i < 5) playedBeforeNormal = true;
            }
        }
    }
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(playedBeforeNormal);  // the burst did not wait for a normal buffer
    EXPECT_LT(got.front().frameId, 70u);
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].frameId, got[i - 1].frameId);
    EXPECT_GT(got.back().frameId, 140u);
}

TEST_F(AudioDownlinkTest, LowLatencyPlaysInOrderWithASmallBuffer) {
    UserInfo::instance()->setAppLowLate(true);
    play->onSwitchAppLowLate(true);
    subscribeGroup();
    pushStatus(kStream);
    auto got = stream(9000, 300);
    UserInfo::instance()->setAppLowLate(false);
    ASSERT_GT(got.size(), 250u);
    // Playing starts within a few packets: the low-latency buffer is small.
    EXPECT_LT(got.front().frameId, 4500u + 10);
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].frameId, got[i - 1].frameId);
}

TEST_F(AudioDownlinkTest, ASilentSpeakerIsRetiredAfterTenSeconds) {
    subscribeGroup();
    pushStatus(kStream);
    stream(5000, 20);
    play->onTimeout(1, testClock());
    ASSERT_NE(receiver(), nullptr);
    advance(9980);  // the last packet came 20 ms before
    play->onTimeout(2, testClock());
    ASSERT_NE(receiver(), nullptr);  // exactly 10 s is not yet silence
    advance(1);
    play->onTimeout(3, testClock());
    EXPECT_EQ(receiver(), nullptr);
    EXPECT_FALSE(play->audioModule()->frameHandler()->isINLiveRecvHandler(kSpeaker));
    ASSERT_TRUE(waitUntil([&] { return audioStatusEvents(3) == 1; }));
}

TEST_F(AudioDownlinkTest, MutingByStringUidTakesEffectOnceTheSpeakerMapsToIt) {
    std::string alice = "alice";
    play->onAppMuteAudioByStringUid(alice, true);
    EXPECT_FALSE(play->audioModule()->isIgnoreSpeakerVoice(kSpeaker));
    play->onRecvUserMsgData(kSpeaker, {}, {{kSpeaker, "alice"}});
    EXPECT_TRUE(play->audioModule()->isIgnoreSpeakerVoice(kSpeaker));
    play->onAppMuteAudioByStringUid(alice, false);  // lifts the mute it brought in
    EXPECT_FALSE(play->audioModule()->isIgnoreSpeakerVoice(kSpeaker));
    play->onAppMuteAllAudio(true);
    EXPECT_TRUE(play->audioModule()->isIgnoreSpeakerVoice(kSpeaker + 1));
    play->onAppMuteAllAudio(false);
    EXPECT_FALSE(play->audioModule()->isIgnoreSpeakerVoice(kSpeaker + 1));
}

namespace {
// A video half that notes what the audio half holds when its turn comes: at
// each of its second ticks how many speakers' audio receivers, at a switch
// of the low-latency mode how many raw frames the speaker's handle.
struct WatchingVideo : IVideoDownlink {
    explicit WatchingVideo(PlayModuleImp& root) : root(root) {}
    void onTimeout(uint32_t, uint32_t) override {
        receiversSeen.push_back(root.audioModule()->intake()->getAudioReceiverSize());
    }
    void onSwitchAppLowLate(bool) override {
        comptr<AudioPullRecvHandle> h = root.audioModule()->frameHandler()->getRecvHandler(kSpeaker);
        rawFramesSeen.push_back(h ? static_cast<int>(h->rawFrameCount()) : -1);
    }
    PlayModuleImp& root;
    std::vector<uint32_t> receiversSeen;
    std::vector<int> rawFramesSeen;
};

// Puts a watching video half in place of the root's and subscribes the speaker.
WatchingVideo* watchVideoOfSubscribedSpeaker(PlayModuleImp& play, const std::function<void()>& subscribe) {
    auto video = std::make_unique<WatchingVideo>(play);
    WatchingVideo* watcher = video.get();
    play.setVideoPlay(std::move(video));
    subscribe();
    return watcher;
}
}  // namespace

// The second tick reaches the video half before the audio half: a speaker
// silent for longer than the audio's receive time-out is still there when
// the video's turn comes, and gone once the audio's turn has dropped him.
TEST_F(AudioDownlinkTest, TheSecondTickReachesVideoBeforeAudio) {
    WatchingVideo* watcher = watchVideoOfSubscribedSpeaker(*play, [&] {
        subscribeGroup();
        pushStatus(kStream);
    });
    stream(9000, 10);
    ASSERT_EQ(play->audioModule()->intake()->getAudioReceiverSize(), 1u);
    advance(10001 + 20);  // past the audio's 10 s without a packet
    play->onTimeout(1, testClock());
    ASSERT_EQ(watcher->receiversSeen.size(), 1u);
    EXPECT_EQ(watcher->receiversSeen[0], 1u) << "the video's turn came after the audio's";
    EXPECT_EQ(play->audioModule()->intake()->getAudioReceiverSize(), 0u);
}

namespace {
// What the root does around its two halves, in the order it happens: the
// video half notes its lifecycle and mode calls with how many speakers the
// audio half still holds; the global statistics note the audio half's start
// and its delete, and every change of conversation.
struct Journal {
    std::vector<std::string> lines;
};
struct JournalingVideo : IVideoDownlink {
    JournalingVideo(PlayModuleImp& root, Journal& j) : root(root), journal(j) {}
    void note(const std::string& what) {
        journal.lines.push_back(what + " with " + std::to_string(root.audioModule()->intake()->getAudioReceiverSize()) +
                                " speakers");
    }
    void onJoinMedia() override { note("video join"); }
    void onLeaveMedia() override { note("video leave"); }
    void onMediaDelete() override { note("video delete"); }
    void enableMediaFastHighQualityMode(bool on) override { note(on ? "video fast HQ on" : "video fast HQ off"); }
    void onVideoConfigChange(const ConfigChangeMap&) override { note("video config"); }
    PlayModuleImp& root;
    Journal& journal;
};
struct JournalingGlobal : AudioGlobalStatics {
    explicit JournalingGlobal(Journal& j) : journal(j) {}
    void startFirstStatics(uint32_t) override { journal.lines.push_back("audio start"); }
    void addAudioGlobalError(uint32_t code) override { journal.lines.push_back("audio error " + std::to_string(code)); }
    void onNotifyConversationChanged() override { journal.lines.push_back("conversation changed"); }
    void prepareGlobalStatics(uint32_t stamp, bool leaving) override {
        journal.lines.push_back("audio prepare at " + std::to_string(stamp) + (leaving ? " leaving" : ""));
    }
    Journal& journal;
};
// The journaling global statistics in place for a test's length.
struct JournalingGlobalInPlace {
    explicit JournalingGlobalInPlace(Journal& j) : global(j) { AudioGlobalStatics::setInstance(&global); }
    ~JournalingGlobalInPlace() { AudioGlobalStatics::setInstance(nullptr); }
    JournalingGlobal global;
};
}  // namespace

// Each second the audio half first brings the global statistics' link
// checks up to the tick, before its speakers' statistics take their turn.
TEST_F(AudioDownlinkTest, TheSecondTickPreparesTheGlobalStatisticsFirst) {
    Journal journal;
    JournalingGlobalInPlace global(journal);
    advance(1000);
    const uint32_t now = testClock();
    play->onTimeout(1, now);
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines.front(), "audio prepare at " + std::to_string(now));
}

// Join, leave and delete reach the audio half first and the video half
// after it; a chatting change is told to the global statistics; with the
// fast-play high-quality mode off in the configuration, any video change
// turns it off in the video half too, before the video half reads the keys.
TEST_F(AudioDownlinkTest, TheRootCallsItsHalvesInOrderAndTellsTheirModes) {
    Journal journal;
    JournalingGlobalInPlace global(journal);
    ScopedConfigModule config;
    play->setVideoPlay(std::make_unique<JournalingVideo>(*play, journal));

    play->onJoinMedia();
    subscribeGroup();
    pushStatus(kStream);
    stream(7000, 4);
    play->onLeaveMedia();
    stream(7100, 4);
    play->onMediaDelete();
    play->updateAudioChattingState(true, false);
    ConfigChangeMap changes;
    ASSERT_TRUE(ConfigModule::instance()->video()->isFastPlayHightQualityMode());
    play->onVideoConfigChange({{136, {0, 1}}});
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{90, 0}}, changes);
    ASSERT_FALSE(ConfigModule::instance()->video()->isFastPlayHightQualityMode());
    play->onVideoConfigChange({{136, {1, 0}}});

    EXPECT_EQ(journal.lines, (std::vector<std::string>{
                                 "audio start",
                                 "video join with 0 speakers",
                                 "video leave with 0 speakers",
                                 "audio error 31",
                                 "video delete with 0 speakers",
                                 "conversation changed",
                                 "video config with 0 speakers",
                                 "video fast HQ off with 0 speakers",
                                 "video config with 0 speakers",
                             }));
}

// A switch of the application's low-latency mode reaches the audio half
// first: by the video half's turn every speaker's audio was started afresh.
TEST_F(AudioDownlinkTest, TheLowLatencySwitchReachesAudioBeforeVideo) {
    WatchingVideo* watcher = watchVideoOfSubscribedSpeaker(*play, [&] {
        subscribeGroup();
        pushStatus(kStream);
    });
    for (uint32_t i = 0; i < 4; ++i) send(7000 + 2 * i);  // held, none pulled yet
    comptr<AudioPullRecvHandle> h = play->audioModule()->frameHandler()->getRecvHandler(kSpeaker);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->rawFrameCount(), 4u);
    play->onSwitchAppLowLate(false);
    ASSERT_EQ(watcher->rawFramesSeen.size(), 1u);
    EXPECT_EQ(watcher->rawFramesSeen[0], 0) << "the video's turn came before the audio's";
}

// On the FLV transport no audio resend is asked for: the receiver's second
// tick leaves its resend limit's count alone; on merged links it takes it.
TEST_F(AudioDownlinkTest, TheResendLimitsSecondIsTakenOnlyOffTheFlvTransport) {
    RuntimeStatus status;
    RuntimeStatus::setInstance(&status);
    struct StatusGoes {
        ~StatusGoes() { RuntimeStatus::setInstance(nullptr); }
    } statusGoes;
    subscribeGroup();
    pushStatus(kStream);
    stream(7000, 4);
    AudioReceiver* r = receiver();
    ASSERT_NE(r, nullptr);
    DownlinkResendLimit* limit = r->getDownlinkResendLimit();
    limit->regetOneSecondMaxResendTimes();
    status.updateMediaTransMode(0);
    ASSERT_TRUE(status.isFlvMode());
    limit->addResendCount();
    r->onTimeout(1, testClock());
    EXPECT_EQ(limit->regetOneSecondMaxResendTimes(), 0u);
    status.updateMediaTransMode(2);
    limit->addResendCount();
    r->onTimeout(2, testClock());
    EXPECT_GT(limit->regetOneSecondMaxResendTimes(), 0u);
}

// The first normal frame of a speaker's handle that goes to playback ends
// the audio link's fast access: once per handle life, again after a reset.
TEST_F(AudioDownlinkTest, TheFirstNormalFramePlayedEndsTheLinksFastAccessOncePerHandle) {
    subscribeGroup();
    pushStatus(kStream);
    ASSERT_FALSE(stream(7000, 40).empty());
    EXPECT_EQ(env.links.firstNormalFrames.load(), 1);
    ASSERT_FALSE(stream(7080, 40).empty());
    EXPECT_EQ(env.links.firstNormalFrames.load(), 1);
    ASSERT_NE(receiver(), nullptr);
    receiver()->resetAudioReceiver();
    ASSERT_FALSE(stream(7160, 40).empty());
    EXPECT_EQ(env.links.firstNormalFrames.load(), 2);
}

// What the statistics and the engine ask of the root is answered by the half
// that owns it: the audio half's speakers and switches, the subscription's
// keys, the connector's video speakers; a subscription of its own it never
// has.
TEST_F(AudioDownlinkTest, TheRootAnswersEachQuestionFromTheHalfThatOwnsIt) {
    auto video = std::make_unique<KnownVideo>();
    const uint64_t v1 = static_cast<uint64_t>(kSpeaker) << 32 | 10;
    video->streams = {v1};
    play->setVideoPlay(std::move(video));
    EXPECT_EQ(play->getOneAudioStream(), nullptr);
    EXPECT_EQ(play->getAudioStreamId(kSpeaker), 0u);
    EXPECT_FALSE(play->hasVideoSpeaker());
    EXPECT_FALSE(play->hasSyncVideo(kSpeaker));

    subscribeGroup();
    pushStatus(kStream);
    play->audioVideoConnector()->onStartSubscribeVideo(kAppId, v1);
    stream(7000, 10);

    EXPECT_EQ(play->getAudioStreamId(kSpeaker), kStream);
    EXPECT_EQ(play->getAudioStreamId(kSpeaker + 1), 0u);
    IAudioStreamHandler* one = play->getOneAudioStream();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getSyncVideoStreamId(), v1);  // the speaker's, tied to his video
    one->release();
    EXPECT_TRUE(play->hasVideoSpeaker());
    EXPECT_TRUE(play->hasSyncVideo(kSpeaker));
    EXPECT_FALSE(play->hasSyncVideo(kSpeaker + 1));

    // Subscribed through its group: a group key, no stream key.
    std::string key = "kept";
    play->getAudioGroupKey(kStream, key);
    EXPECT_EQ(key, "77_g1");
    key = "kept";
    play->getAudioStreamKey(kStream, key);
    EXPECT_EQ(key, "kept");
    play->getAudioGroupKey(kStream + 1, key);
    EXPECT_EQ(key, "kept");

    EXPECT_EQ(play->getAudioDownlinkRTO(), RTOCalculator::instance()->getDownlinkRTO());
    EXPECT_EQ(play->getAudioAccelerateDuration(kSpeaker + 1), 0u);
    for (bool on : {true, false}) {
        play->onAppMuteAudioByUid(kSpeaker, on);
        EXPECT_EQ(play->isIgnoreSpeakerVoice(kSpeaker), on);
        EXPECT_FALSE(play->isIgnoreSpeakerVoice(kSpeaker + 1));
        play->setEnableCheckSum(on);
        EXPECT_EQ(play->isEnableAudioPacketCheckSum(), on);
    }
    EXPECT_FALSE(play->isSubscribed());
}

// The engine's notice of a duplicated uid without a reason takes back every
// subscription at the proxy.
TEST_F(AudioDownlinkTest, ADuplicatedUidWithoutReasonTakesBackEverySubscription) {
    subscribeGroup();
    const size_t sent = env.links.sent(protocol::media::PLiveSubscribe::kUri).size();
    play->onDuplicatedUid();
    auto subs = env.links.decoded<protocol::media::PLiveSubscribe>(protocol::media::PLiveSubscribe::kUri);
    ASSERT_EQ(subs.size(), sent + 1);
    EXPECT_EQ(subs.back().subscribe, 0u);
    EXPECT_EQ(subs.back().groupKeyCfg.count("77_g1"), 1u);
}

namespace {
// A video half that notes the viewer round trips and play-start releases
// that reach it.
struct RttVideo : IVideoDownlink {
    void setViewerRtt(uint32_t rtt) override { rtts.push_back(rtt); }
    void onCallBackPlayStart() override { ++playStarts; }
    std::vector<uint32_t> rtts;
    int playStarts = 0;
};
}  // namespace

// A viewer round trip from a request is the audio half's alone; the second
// tick gives both halves the downlink time-out. The held-back play starts
// are the video half's to let go.
TEST_F(AudioDownlinkTest, AViewerRoundTripFromARequestReachesOnlyTheAudioHalf) {
    auto video = std::make_unique<RttVideo>();
    RttVideo* watcher = video.get();
    play->setVideoPlay(std::move(video));
    play->setViewerRtt(123);
    EXPECT_TRUE(watcher->rtts.empty());
    play->onTimeout(1, testClock());
    EXPECT_EQ(watcher->rtts, std::vector<uint32_t>{RTOCalculator::instance()->getDownlinkRTO()});
    play->onCallBackPlayStart();
    EXPECT_EQ(watcher->playStarts, 1);
}

namespace {
// A video half that notes the downlink round-trip samples the root lets through.
struct SampleVideo : IVideoDownlink {
    bool checkInvalidDownlinkRtt(uint32_t rtt, uint32_t) override {
        samples.push_back(rtt);
        return true;
    }
    std::vector<uint32_t> samples;
};
}  // namespace

// A round-trip sample above ten minutes never reaches the calculator or the
// halves; ten minutes exactly does.
TEST_F(AudioDownlinkTest, ADownlinkRoundTripAboveTenMinutesIsDropped) {
    auto video = std::make_unique<SampleVideo>();
    SampleVideo* watcher = video.get();
    play->setVideoPlay(std::move(video));
    play->checkInvalidDownlinkRtt(600001, testClock());
    EXPECT_TRUE(watcher->samples.empty());
    play->checkInvalidDownlinkRtt(600000, testClock());
    EXPECT_EQ(watcher->samples, std::vector<uint32_t>{600000});
}

// A speaker's time-sync pair is taken only when keys 10 and 11 both carry a
// non-zero value.
TEST_F(AudioDownlinkTest, ASpeakersTimeSyncNeedsBothKeysNonZero) {
    TimeSyncImp::create();
    struct Row {
        std::map<uint16_t, uint32_t> info;
        bool taken;
    };
    const Row rows[] = {
        {{{10, 5000}}, false},
        {{{10, 5000}, {11, 0}}, false},
        {{{10, 0}, {11, 7000}}, false},
        {{{10, 5000}, {12, 7000}}, false},
        {{{10, 5000}, {11, 7000}}, true},
    };
    uint32_t uid = 9000;
    for (const Row& r : rows) {
        ++uid;
        play->onRecvUserMsgData(uid, r.info, {});
        uint32_t local = 0, os = 0;
        TimeSyncImp::instance()->getNtpInfoByUid(uid, local, os);
        EXPECT_EQ(TimeSyncImp::instance()->isFinishSync(uid), r.taken) << uid;
        EXPECT_EQ(local, r.taken ? 5000u : 0u) << uid;
        EXPECT_EQ(os, r.taken ? 7000u : 0u) << uid;
    }
    TimeSyncImp::release();
}
