// The audio downlink inside the running transport engine, against the media
// peer over loopback sockets: subscribe, stream status, a speaker's audio
// over UDP, and a 10 ms pull thread asking for his frames as the audio
// engine's render side does (request 63); losses repaired by NAK resends
// and by FEC.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/PendingPacketHolder.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/AvpLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoFastAccessHandler.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::AudioPublishOptions;
using orvane::testing::media::DownlinkPeer;
using orvane::testing::media::MediaProxy;

namespace {

constexpr uint32_t kUid = 7272;
constexpr uint32_t kSpeaker = 9191;
constexpr uint64_t kStream = static_cast<uint64_t>(kSpeaker) << 32 | 5;
constexpr uint32_t kIndex = 33;
constexpr uint32_t kAppId = 1777;

// The render side: one pull every 10 ms for the speaker. As a player does,
// a player-like thread keeps what it pulled in a play buffer that drains by
// 10 ms per step: it asks only when less than a frame is left, forces a
// pull only when the next step would run dry, and plays a frame faster (in
// two thirds of its time) while the engine asks it to accelerate.
class PullThread {
public:
    explicit PullThread(ITransEngine* engine, bool playerLike = false) : m_engine(engine), m_playerLike(playerLike) {
        m_thread = std::thread([this] { run(); });
    }
    ~PullThread() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<uint32_t> frames() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_frames;
    }
    size_t discarded() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_discarded;
    }
    // The longest pull and the number of pulls (for the log: the tests
    // count work, not time).
    long long longestPullUs() const { return m_longestUs.load(); }
    size_t count() const { return m_count.load(); }

private:
    bool pull(bool force, std::vector<uint8_t>& buffer, uint32_t& units) {
        AVframe f;
        f.data = buffer.data();
        f.dataSize = static_cast<uint32_t>(buffer.size());
        QZQSdkCallTransPullOneAudioFrame e;
        e.uid = kSpeaker;
        e.pullFlag = force;
        e.pullParam = m_buffered;
        e.accelerateDoneMs = m_acceleratedMs;
        e.frame = &f;
        const auto start = std::chrono::steady_clock::now();
        m_engine->call(&e);
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        m_longestUs = std::max<long long>(m_longestUs, took.count());
        ++m_count;
        if (f.mediaKind != 1) return false;
        units = f.frameUnits != 0 ? f.frameUnits : 20;
        if (e.accelerate) {
            m_acceleratedMs += units - units * 2 / 3;
            units = units * 2 / 3;
        } else {
            m_acceleratedMs = 0;
        }
        std::lock_guard<std::mutex> g(m_mu);
        m_frames.push_back(f.frameId);
        m_discarded += f.discardFlag != 0;
        return true;
    }
    void run() {
        std::vector<uint8_t> buffer(1024);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            uint32_t units = 0;
            if (!m_playerLike) {
                pull(true, buffer, units);
            } else {
                m_buffered = m_buffered >= 10 ? m_buffered - 10 : 0;
                if (m_buffered < 20 && (pull(false, buffer, units) || (m_buffered < 10 && pull(true, buffer, units))))
                    m_buffered += units;
            }
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }
    ITransEngine* m_engine;
    const bool m_playerLike;
    uint32_t m_buffered = 0;  // ms of pulled audio not yet played
    double m_acceleratedMs = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mu;
    std::vector<uint32_t> m_frames;
    size_t m_discarded = 0;
    std::atomic<long long> m_longestUs{0};
    std::atomic<size_t> m_count{0};
};

class DownlinkEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkModuleImp::install();
        PlayModuleImp::install();
        installMore();
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 41;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }));
        // The application names itself first, as the media engine does.
        QZQSdkCallTransLiveSetAppInfo app;
        app.appId = kAppId;
        engine->call(&app);
        ASSERT_TRUE(waitUntil([&] { return AppIdInfo::instance()->getAppId() == kAppId; }));
        appId = kAppId;
        groupKey = std::to_string(appId) + "_room-audio";
        peer.setStream(groupKey, kStream, kIndex);
    }
    void TearDown() override {
        peer.stopAudio();
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }
    // Further modules of a fixture, installed before the engine is made.
    virtual void installMore() {}
    void joinAndSubscribe() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }));
        QZQSdkCallTransLiveSetSubscribeInfo sub;
        sub.audienceGroups[appId].insert(QTransLiveGroupInfo{"room-audio", {}});
        engine->call(&sub);
        ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(groupKey) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return peer.streamIndexNotices() >= 1 && peer.hasClientUdp(); }));
    }
    AudioPublishOptions speaker(uint32_t packets) {
        AudioPublishOptions o;
        o.uid = kSpeaker;
        o.appId = appId;
        o.streamId = kStream;
        o.packets = packets;
        return o;
    }
    static void expectContiguous(const std::vector<uint32_t>& frames) {
        for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i], frames[i - 1] + 1) << "at " << i;
    }

    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    DownlinkPeer peer{proxy};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
    uint32_t appId = 0;
    std::string groupKey;
};

}  // namespace

TEST_F(DownlinkEngineTest, SubscribedAudioPlaysThroughTenMillisecondPulls) {
    joinAndSubscribe();
    ASSERT_TRUE(waitUntil([&] { return !media.deliveredWithCode(QTransCallZQSdkLiveSubscribeStatus::kCode).empty(); }));
    PullThread pulls(engine);
    auto o = speaker(150);
    o.firstSeq = 0xFFFFFF80u;  // passes through the wrap (and 0) on the way
    o.firstFrame = 40000;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return pulls.frames().size() >= 140; }, 10s));
    pulls.stop();
    auto frames = pulls.frames();
    expectContiguous(frames);
    EXPECT_EQ(pulls.discarded(), 0u);
    ASSERT_TRUE(waitUntil([&] {
        for (auto& d : media.deliveredWithCode(QTransCallZQSdkLiveAudioStreamStatus::kCode))
            if (static_cast<QTransCallZQSdkLiveAudioStreamStatus*>(d.event.get())->status == 2) return true;
        return false;
    }));
}

TEST_F(DownlinkEngineTest, LossesAreRepairedByNakResends) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(250);
    o.lossPercent = 10;
    o.reorderPercent = 5;
    o.duplicatePercent = 5;
    o.jitterMs = 15;
    o.seed = 7;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return pulls.frames().size() >= 240; }, 10s));
    pulls.stop();
    EXPECT_GT(peer.dropped(), 5u);
    EXPECT_GT(peer.naks(30092), 0u);  // the stream has an index: the compact NAK
    EXPECT_GE(peer.resends(), peer.dropped());
    expectContiguous(pulls.frames());
}

// The peer answers no NAK here, so only the parity can repair: every packet
// lost in a group that kept enough pieces is rebuilt and played. The
// receiver learns of a speaker's FEC with his first parity (after the first
// group), so that group's sources are unknown to it. A NAK names only
// packets that were lost: a parity that follows its group names nothing the
// receiver could still expect.
TEST_F(DownlinkEngineTest, FecGroupsRebuildLostPackets) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(200);
    o.fecGroup = 5;
    o.fecRedundant = 2;
    o.lossPercent = 8;
    o.seed = 11;
    o.answerNaks = false;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const std::set<uint32_t> dropped = peer.droppedSeqs();
    std::set<uint32_t> rebuildable;  // frame ids
    for (uint32_t g = 1; g < o.packets / o.fecGroup; ++g) {
        std::vector<uint32_t> lost;
        for (uint32_t k = 0; k < o.fecGroup; ++k) {
            uint32_t i = g * o.fecGroup + k;
            if (dropped.count(o.firstSeq + 2 * i) != 0) lost.push_back(o.firstFrame + i);
        }
        if (lost.size() <= o.fecRedundant) rebuildable.insert(lost.begin(), lost.end());
    }
    ASSERT_GT(rebuildable.size(), 3u);
    // Pulled until the newest rebuildable frame has had its turn.
    ASSERT_TRUE(
        waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() > *rebuildable.rbegin(); }, 10s));
    pulls.stop();
    auto* play = dynamic_cast<PlayModuleImp*>(engine->playDelegate());
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->audioModule()->intake()->fecReceiver()->recoveredCount(), rebuildable.size());
    const std::vector<uint32_t> frames = pulls.frames();
    const std::set<uint32_t> played(frames.begin(), frames.end());
    for (uint32_t id : rebuildable) EXPECT_EQ(played.count(id), 1u) << "frame " << id;
    for (uint32_t seq : peer.nakedSeqs()) EXPECT_EQ(dropped.count(seq), 1u) << "NAK of seq " << seq;
}

// A steady link (no added jitter, 100 ms round trip to the proxy) that
// loses a share of first sends: every lost packet comes back, by a resend or
// by the parity of its group. In the default mode every frame is played by
// a player that pulls as the render side does; in low latency the buffer
// keeps its minimum and does not wait a round trip for a resend, so a lost
// frame may be a hole there, but no frame that came in time is.
struct SteadyLoss {
    const char* name;
    uint32_t lossPercent;
    bool lowLatency;
    bool fec;
};

class SteadyLossTest : public DownlinkEngineTest, public ::testing::WithParamInterface<SteadyLoss> {};

TEST_P(SteadyLossTest, EveryRepairedFrameIsPlayed) {
    const SteadyLoss& c = GetParam();
    UserInfo::instance()->setLowLatencyModeAuto(c.lowLatency);
    joinAndSubscribe();
    PullThread pulls(engine, true);
    auto o = speaker(300);
    o.lossPercent = c.lossPercent;
    o.resendDelayMs = 100;
    o.seed = 5;
    if (c.fec) {
        o.fecGroup = 5;
        o.fecRedundant = 2;
    }
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t last = o.firstFrame + o.packets - 1;
    // Pulled until the last frame had its turn (or a while after the end).
    waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() >= last; }, 5s);
    pulls.stop();
    UserInfo::instance()->setLowLatencyModeAuto(false);
    EXPECT_GT(peer.dropped(), o.packets * c.lossPercent / 200);
    const std::vector<uint32_t> frames = pulls.frames();
    const std::set<uint32_t> played(frames.begin(), frames.end());
    // Counted from the first frame played (a packet lost before the first
    // that arrived is unknown to the receiver, and a start skips the frames
    // already late when playing begins), which is no later than the
    // stream's first loss that follows a frame that arrived.
    ASSERT_FALSE(played.empty());
    const std::set<uint32_t> dropped = peer.droppedSeqs();
    uint32_t firstLoss = 0;
    for (uint32_t seq : dropped) {
        const uint32_t id = o.firstFrame + (seq - o.firstSeq) / 2;
        if (id > o.firstFrame && dropped.count(seq - 2) == 0) {
            firstLoss = id;
            break;
        }
    }
    ASSERT_NE(firstLoss, 0u);
    EXPECT_LE(*played.begin(), firstLoss);
    const uint32_t first = *played.begin();
    std::vector<uint32_t> holes;
    for (uint32_t id = first; id <= last; ++id)
        if (played.count(id) == 0) holes.push_back(id);
    std::string list;
    for (uint32_t id : holes) list += " " + std::to_string(id);
    if (!c.lowLatency) {
        EXPECT_EQ(holes.size(), 0u) << "holes:" << list;
    } else {
        std::set<uint32_t> lost;
        for (uint32_t seq : dropped) lost.insert(o.firstFrame + (seq - o.firstSeq) / 2);
        for (uint32_t id : holes) EXPECT_EQ(lost.count(id), 1u) << "frame " << id << " came in time; holes:" << list;
    }
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SteadyLossTest,
    ::testing::Values(SteadyLoss{"Loss10Default", 10, false, false}, SteadyLoss{"Loss20Default", 20, false, false},
                      SteadyLoss{"Loss10LowLatency", 10, true, false}, SteadyLoss{"Loss20LowLatency", 20, true, false},
                      SteadyLoss{"Loss10DefaultFec", 10, false, true}, SteadyLoss{"Loss20DefaultFec", 20, false, true},
                      SteadyLoss{"Loss10LowLatencyFec", 10, true, true},
                      SteadyLoss{"Loss20LowLatencyFec", 20, true, true}),
    [](const ::testing::TestParamInfo<SteadyLoss>& i) { return std::string(i.param.name); });

TEST_F(DownlinkEngineTest, PacketSetsInTheSimpleFormPlay) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(120);
    o.simple = true;
    o.setSize = 3;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return pulls.frames().size() >= 110; }, 10s));
    pulls.stop();
    expectContiguous(pulls.frames());
}

// A jump of 2^30 in a speaker's frame ids: the loss check on the 10 ms pull
// path looks at no more ids than the discarded-id map holds (at most 3000),
// and the new numbering plays on.
TEST_F(DownlinkEngineTest, AFrameIdJumpDoesNotStallThePulls) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(200);
    o.firstFrame = 1000;
    o.frameJumpAfter = 80;
    o.frameJump = 1u << 30;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t last = 1000 + 199 + (1u << 30);
    ASSERT_TRUE(waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() == last; }, 10s));
    pulls.stop();
    auto* play = dynamic_cast<PlayModuleImp*>(engine->playDelegate());
    ASSERT_NE(play, nullptr);
    comptr<AudioPullRecvHandle> h = play->audioModule()->frameHandler()->getRecvHandler(kSpeaker);
    ASSERT_TRUE(h);
    EXPECT_LE(h->lossLookups(), 3000u);
    auto frames = pulls.frames();
    size_t newNumbering = 0;
    for (uint32_t id : frames) newNumbering += id >= (1u << 30);
    EXPECT_GE(newNumbering, 100u);
    std::printf("longest pull %lld us over %zu pulls\n", static_cast<long long>(pulls.longestPullUs()), pulls.count());
}

// A speaker whose numbering starts anew while the stream runs (he left and
// joined again, his client restarted): sequence numbers, frame ids or
// capture stamps jump far from where they were and stay there. After a
// second of the new numbering every frame of it plays.
struct AudioRenumbering {
    const char* name;
    bool seqRestarts;      // sequence numbers start again at 2 (else they continue)
    uint32_t frameShift;   // added to the ids that would have come next
    int32_t stampShiftMs;  // added to the stamps that would have come next (-501000: back to 1000)
};

class AudioRenumberingTest : public DownlinkEngineTest, public ::testing::WithParamInterface<AudioRenumbering> {};

TEST_P(AudioRenumberingTest, TheNewNumberingPlaysAfterASecond) {
    const AudioRenumbering& c = GetParam();
    joinAndSubscribe();
    PullThread pulls(engine);
    auto before = speaker(100);
    before.firstFrame = 100000;
    before.firstSeq = 50000;
    before.firstStamp = 500000;
    peer.startAudio(before);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() >= 100090; }, 10s));

    auto after = speaker(150);
    after.firstSeq = c.seqRestarts ? 2 : before.firstSeq + 2 * before.packets;
    after.firstFrame = before.firstFrame + before.packets + c.frameShift;
    after.firstStamp = before.firstStamp + before.intervalMs * before.packets + static_cast<uint32_t>(c.stampShiftMs);
    peer.startAudio(after);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t last = after.firstFrame + after.packets - 1;
    waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() == last; }, 5s);
    pulls.stop();
    const std::vector<uint32_t> frames = pulls.frames();
    const std::set<uint32_t> played(frames.begin(), frames.end());
    // The first second of the new numbering may go while the receiver
    // learns that it is one: 50 frames of 20 ms.
    std::vector<uint32_t> missing;
    for (uint32_t i = 50; i < after.packets; ++i)
        if (played.count(after.firstFrame + i) == 0) missing.push_back(i);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of the new numbering's frames after its first second "
                                 << "not played, the first at index " << (missing.empty() ? 0 : missing.front());
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, AudioRenumberingTest,
    ::testing::Values(AudioRenumbering{"NumbersRestartLower", true, static_cast<uint32_t>(-100099), -501000},
                      AudioRenumbering{"FrameIdsFiveThousandBack", false, static_cast<uint32_t>(-5000), 0},
                      AudioRenumbering{"FrameIdsTwoToTheThirtyBack", false, static_cast<uint32_t>(-(1 << 30)), 0},
                      AudioRenumbering{"StampsHundredSecondsAhead", false, 0, 100000},
                      AudioRenumbering{"StampsHundredSecondsBack", false, 0, -100000}),
    [](const ::testing::TestParamInfo<AudioRenumbering>& i) { return std::string(i.param.name); });

// One datagram of the speaker's stream far ahead in sequence (but with the
// next frame id and stamp), from the proxy's address: it is nobody's new
// numbering, and the speaker plays on without a hole.
TEST_F(DownlinkEngineTest, OneDatagramFarAheadInSequenceLosesNothing) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(250);
    o.firstFrame = 3000;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.sent() >= 100; }, 20s));
    const uint32_t i = static_cast<uint32_t>(peer.sent());
    peer.sendStrayAudio(o, o.firstSeq + 2 * i + 81904, o.firstFrame + i, o.firstStamp + o.intervalMs * i);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t last = o.firstFrame + o.packets - 1;
    waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() == last; }, 5s);
    pulls.stop();
    const std::vector<uint32_t> frames = pulls.frames();
    ASSERT_FALSE(frames.empty());
    const std::set<uint32_t> played(frames.begin(), frames.end());
    std::vector<uint32_t> holes;
    for (uint32_t id = *played.begin(); id <= last; ++id)
        if (played.count(id) == 0) holes.push_back(id);
    EXPECT_LT(*played.begin(), o.firstFrame + 100);
    EXPECT_TRUE(holes.empty()) << holes.size() << " frames not played, the first "
                               << (holes.empty() ? 0 : holes.front());
}

TEST_F(DownlinkEngineTest, AFastAccessBurstStartsPlayingBeforeTheLiveBufferFills) {
    joinAndSubscribe();
    PullThread pulls(engine);
    auto o = speaker(100);
    o.fastAccessPackets = 25;
    o.firstFrame = 1000;
    o.firstSeq = 3000;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return !pulls.frames().empty() && pulls.frames().back() >= 1095; }, 10s));
    pulls.stop();
    auto frames = pulls.frames();
    EXPECT_LT(frames.front(), 1000u);  // the burst played
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);
}

namespace {

constexpr uint32_t kPublisher = 5252;
constexpr uint64_t kVideoStream = uint64_t{kPublisher} << 32 | 3;

// A viewer with the real video downlink: the proxy sends it a stream over
// its UDP session, which a test decoder plays on the stream's decode thread.
class VideoDownlinkEngineTest : public DownlinkEngineTest {
protected:
    void installMore() override { VideoPlayModule::install(); }
    void SetUp() override {
        DownlinkEngineTest::SetUp();
        if (HasFatalFailure()) return;
        video = dynamic_cast<VideoPlayModule*>(static_cast<PlayModuleImp*>(engine->playDelegate())->videoPlay());
        ASSERT_NE(video, nullptr);
        video->setDecoderFactory(
            [this](uint64_t id) {
                auto* d = new TestVideoDecoder(renderThrough(video, id));
                decoder.store(d);
                return d;
            },
            [this](IVideoDecoder* d) {
                // A stream made anew has its decoder before the old one goes.
                TestVideoDecoder* current = static_cast<TestVideoDecoder*>(d);
                decoder.compare_exchange_strong(current, nullptr);
                delete d;
            });
        videoKey = std::to_string(appId) + "_cam";
        peer.setVideoStream(videoKey, kVideoStream, kPublisher);
    }
    void TearDown() override {
        publisher.stop();
        DownlinkEngineTest::TearDown();
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
    }
    size_t decodedFrames() {
        TestVideoDecoder* d = decoder.load();
        return d != nullptr ? d->decoded().size() : 0;
    }
    // Joined and watching the publisher's camera, his stream under way.
    void watch(uint32_t frames, const std::function<void(orvane::testing::media::VideoPublishOptions&)>& more = {}) {
        subscribeCamera();
        if (HasFatalFailure()) return;
        orvane::testing::media::VideoPublishOptions o = camera(frames);
        if (more) more(o);
        ASSERT_TRUE(publisher.startVideo(o));
    }
    // A minute of the camera at 5 % loss, watched until ten frames are
    // decoded and a loss has been asked for.
    void watchLossyUntilALossIsAsked() {
        watch(1500, [](orvane::testing::media::VideoPublishOptions& o) {
            o.lossPercent = 5;
            o.seed = 3;
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitUntil([&] { return decodedFrames() >= 10 && !publisher.naks().empty(); }, 20s));
    }
    // The camera's stream: 25 frames a second, two packets a frame.
    orvane::testing::media::VideoPublishOptions camera(uint32_t frames) {
        orvane::testing::media::VideoPublishOptions o;
        o.uid = kPublisher;
        o.appId = appId;
        o.streamId = kVideoStream;
        o.frames = frames;
        o.frameIntervalMs = 40;
        o.keyInterval = 25;
        o.packetsPerFrame = 2;
        return o;
    }
    // Joined and subscribed to the publisher's camera, the proxy knowing
    // the viewer's UDP session; nothing streams yet.
    void subscribeCamera() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }));
        QZQSdkCallTransLiveSetSubscribeInfo sub;
        sub.audienceStreams[appId].insert(QTransLiveStreamInfo{"", "cam", {{2, kPublisher}, {3, 1}}});
        engine->call(&sub);
        ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(videoKey) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->getStreamManager(kVideoStream)); }));
        ASSERT_TRUE(waitUntil([&] { return publisher.hasClientSession(); }));
    }
    // How often the application was told that the camera plays.
    size_t playStarts() {
        size_t n = 0;
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkLiveVideoStreamStatus::kCode)) {
            auto* e = static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(d.event.get());
            if (e->status == 2 && e->streamId == kVideoStream && e->streamName == "cam") ++n;
        }
        return n;
    }

    VideoPlayModule* video = nullptr;
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    std::string videoKey;
    orvane::testing::media::DownlinkVideoPublisher publisher{proxy};
};

// The engine stops while a stream decodes: the stream's decode thread asks
// the play module for the stream count on every pass without a frame, so
// it must have ended before the play module goes.
TEST_F(VideoDownlinkEngineTest, TheEngineStopsWhileAStreamDecodes) {
    QZQSdkCallTransNofiyJoinMeidaStatus join;
    join.joined = true;
    engine->call(&join);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }));
    QZQSdkCallTransLiveSetSubscribeInfo sub;
    sub.audienceStreams[appId].insert(QTransLiveStreamInfo{"", "cam", {{2, kPublisher}, {3, 1}}});
    engine->call(&sub);
    ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(videoKey) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->getStreamManager(kVideoStream)); }));
    ASSERT_TRUE(waitUntil([&] { return publisher.hasClientSession(); }));
    orvane::testing::media::VideoPublishOptions o;
    o.uid = kPublisher;
    o.appId = appId;
    o.streamId = kVideoStream;
    o.frames = 1500;  // a minute: still streaming when the engine stops
    o.frameIntervalMs = 40;
    o.keyInterval = 25;
    o.packetsPerFrame = 2;
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return decodedFrames() >= 10; }, 20s)) << decodedFrames() << " frames decoded";
    EXPECT_FALSE(publisher.videoDone());
    media.setTransport(nullptr);
    ITransEngine::releaseTransEngine();
    engine = nullptr;
    EXPECT_EQ(TransEngine::instance(), nullptr);
    EXPECT_EQ(decoder.load(), nullptr);  // the stream's decoder went with its play handler
}

// An A/B test holds the application's play-start notice back while it
// runs: the first picture is shown, the notice waits. When the server moves
// the test's start so that its hold is over, the transport's own run lets
// the notice go, once, while the stream plays on.
TEST_F(VideoDownlinkEngineTest, AHeldBackPlayStartGoesOutWhenTheTestsHoldIsOver) {
    ABTestConfig* ab = ConfigModule::instance()->abTest();
    ab->setConfig(10, 10);
    ab->setConfig(1, TimeUtils::readTick() + 3600000);  // the test starts in an hour: held until then
    watch(1500);
    ASSERT_FALSE(HasFatalFailure());
    comptr<VideoPlayHandler> handler = video->getStreamManager(kVideoStream);
    ASSERT_TRUE(handler);
    ASSERT_TRUE(waitUntil([&] { return handler->isPlayStartDeferred(); }, 20s));
    // Frames keep being shown while the notice is held.
    const size_t heldAt = decodedFrames();
    ASSERT_TRUE(waitUntil([&] { return decodedFrames() >= heldAt + 10; }, 20s));
    EXPECT_EQ(playStarts(), 0u);

    ab->setConfig(1, TimeUtils::readTick() - 1000);  // it started a second ago and holds 10 ms
    EXPECT_TRUE(waitUntil([&] { return playStarts() == 1; }, 10s));
    EXPECT_FALSE(handler->isPlayStartDeferred());
    const size_t releasedAt = decodedFrames();
    ASSERT_TRUE(waitUntil([&] { return decodedFrames() >= releasedAt + 10; }, 20s));
    EXPECT_EQ(playStarts(), 1u);
    ab->setConfig(10, 0);
    handler = comptr<VideoPlayHandler>();  // the stream goes with the engine
}

// A publisher whose frame numbering starts anew while his stream runs,
// the proxy's sequence numbers going on: his frame ids go back, or far
// ahead with the capture clock going back, at once or after a pause; or
// they simply pass through 2^32. After a second of each part of the
// stream every frame of it is decoded.
struct VideoRenumbering {
    const char* name;
    uint32_t firstFrame;     // of the stream's first part
    uint32_t secondFrame;    // of its second part
    int32_t captureShiftMs;  // added to the capture stamps that would have come next
    uint32_t pauseMs;        // between the parts
};

class VideoRenumberingTest : public VideoDownlinkEngineTest, public ::testing::WithParamInterface<VideoRenumbering> {
protected:
    // The frames of a part that were not decoded, from its second second on.
    std::vector<uint32_t> undecodedAfterASecond(uint32_t first, uint32_t frames) {
        std::set<uint32_t> ids;
        if (TestVideoDecoder* d = decoder.load())
            for (const auto& f : d->decoded()) ids.insert(f.frameId);
        std::vector<uint32_t> missing;
        for (uint32_t i = 25; i < frames; ++i)
            if (ids.count(first + i) == 0) missing.push_back(i);
        return missing;
    }
    bool decodedFrame(uint32_t id) {
        TestVideoDecoder* d = decoder.load();
        if (d == nullptr) return false;
        for (const auto& f : d->decoded())
            if (f.frameId == id) return true;
        return false;
    }
};

TEST_P(VideoRenumberingTest, EachPartIsDecodedAfterItsFirstSecond) {
    const VideoRenumbering& c = GetParam();
    constexpr uint32_t kFirstPart = 75, kSecondPart = 75, kFirstCapture = 50000;
    watch(kFirstPart, [&](orvane::testing::media::VideoPublishOptions& o) {
        o.firstFrame = c.firstFrame;
        o.firstCapture = kFirstCapture;
    });
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t firstLast = c.firstFrame + kFirstPart - 1;
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone() && decodedFrame(firstLast); }, 20s))
        << decodedFrames() << " frames decoded";
    std::vector<uint32_t> missing = undecodedAfterASecond(c.firstFrame, kFirstPart);
    EXPECT_TRUE(missing.empty()) << missing.size() << " frames of the first part not decoded, the first at index "
                                 << (missing.empty() ? 0 : missing.front());
    if (c.pauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));

    orvane::testing::media::VideoPublishOptions o = camera(kSecondPart);
    o.firstSeq = publisher.nextSeq();
    o.firstFrame = c.secondFrame;
    o.firstCapture =
        kFirstCapture + o.frameIntervalMs * kFirstPart + c.pauseMs + static_cast<uint32_t>(c.captureShiftMs);
    ASSERT_TRUE(publisher.startVideo(o));
    const uint32_t secondLast = c.secondFrame + kSecondPart - 1;
    waitUntil([&] { return publisher.videoDone() && decodedFrame(secondLast); }, 20s);
    missing = undecodedAfterASecond(c.secondFrame, kSecondPart);
    EXPECT_TRUE(missing.empty()) << missing.size() << " frames of the second part not decoded, the first at index "
                                 << (missing.empty() ? 0 : missing.front());
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, VideoRenumberingTest,
    ::testing::Values(VideoRenumbering{"FrameIdsBackToOne", 1000, 1, 0, 0},
                      VideoRenumbering{"FrameIdsFiveThousandBack", 10000, 10075 - 5000, 0, 0},
                      VideoRenumbering{"FrameIdsBackToOneAfterAPause", 1000, 1, 0, 11000},
                      VideoRenumbering{"FrameIdsFarAheadCaptureBack", 1000, 1075 + 100000, -3000, 0},
                      VideoRenumbering{"FrameIdsUpToTheTop", 0xFFFFFFFFu - 150, 0xFFFFFFFFu - 150 + 75, 0, 0}),
    [](const ::testing::TestParamInfo<VideoRenumbering>& i) { return std::string(i.param.name); });

// Complete one-packet frames 2^20 ids ahead of a live stream, at sequence
// numbers the stream itself is about to use, from the proxy's address:
// once, or every 800 ms. None is a new start of the numbering, and none
// takes the place of the stream's own packet: every frame of the stream
// after its first second is decoded.
class StrayVideoFrameTest : public VideoRenumberingTest {};

TEST_F(StrayVideoFrameTest, FramesFarAheadDoNotFreezeThePicture) {
    struct Case {
        const char* name;
        uint32_t strays;
    } cases[] = {{"one stray frame", 1}, {"a stray frame every 800 ms", 9}};
    subscribeCamera();
    ASSERT_FALSE(HasFatalFailure());
    uint32_t first = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr uint32_t kFrames = 200;
        orvane::testing::media::VideoPublishOptions o = camera(kFrames);
        o.firstFrame = first;
        o.firstSeq = publisher.nextSeq() == 0 ? 2 : publisher.nextSeq();
        o.firstCapture = 1000 + o.frameIntervalMs * first;
        ASSERT_TRUE(publisher.startVideo(o));
        ASSERT_TRUE(waitUntil([&] { return decodedFrame(first + 40); }, 20s)) << decodedFrames() << " frames decoded";
        for (uint32_t k = 0; k < c.strays; ++k) {
            if (k > 0) std::this_thread::sleep_for(800ms);
            orvane::testing::media::StrayVideoPacket stray;
            stray.seq = publisher.nextSeq() + 2;
            stray.frameId = first + (1u << 20) + k;
            stray.frameNum = 1;
            stray.framePayload = true;
            stray.captureStamp = o.firstCapture + o.frameIntervalMs * (stray.seq - o.firstSeq) / 4;
            ASSERT_TRUE(publisher.sendFromProxy(publisher.strayPacket(stray)));
        }
        waitUntil([&] { return publisher.videoDone() && decodedFrame(first + kFrames - 1); }, 20s);
        const std::vector<uint32_t> missing = undecodedAfterASecond(first, kFrames);
        EXPECT_TRUE(missing.empty()) << missing.size() << " of " << kFrames - 25
                                     << " frames after the first second not decoded, the first at index "
                                     << (missing.empty() ? 0 : missing.front());
        first += kFrames;
    }
}

// A datagram far ahead of a live lossy stream, from the proxy's own
// address or from a socket of someone else: the stream keeps decoding and
// its losses keep being asked for.
class StrayVideoDatagramTest : public VideoDownlinkEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StrayVideoDatagramTest, OneDatagramFarAheadDoesNotStopTheStream) {
    const bool fromProxy = GetParam();
    watchLossyUntilALossIsAsked();
    ASSERT_FALSE(HasFatalFailure());

    orvane::testing::media::StrayVideoPacket stray;
    stray.seq = publisher.nextSeq() + 81903;
    stray.frameId = 1u << 20;
    stray.frameNum = 2;
    const std::string bytes = publisher.strayPacket(stray);
    auto* avp = static_cast<LinkModuleImp*>(LinkModule::instance())->avpLinkModule()->getAvpLink();
    if (fromProxy) {
        ASSERT_TRUE(publisher.sendFromProxy(bytes));
    } else {
        sockaddr_in client{};
        ASSERT_TRUE(publisher.clientSession(client));
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        ::close(fd);
        ASSERT_TRUE(waitUntil([&] { return avp->foreignDatagrams() == 1; }));
    }
    const size_t decodedAt = decodedFrames();
    const size_t naksAt = publisher.naks().size();
    // A second of the stream's frames, and later losses asked for.
    EXPECT_TRUE(waitUntil([&] { return decodedFrames() >= decodedAt + 25; }, 20s))
        << decodedFrames() - decodedAt << " frames decoded after the stray";
    EXPECT_TRUE(waitUntil([&] { return publisher.naks().size() > naksAt; }, 20s));
    if (fromProxy) {
        EXPECT_EQ(avp->foreignDatagrams(), 0u);
    }
}

// A datagram from the proxy whose frame id and stamp fit the stream but whose
// sequence number lies far ahead: the stream's own packets behind it go on
// being taken in.
TEST_F(VideoDownlinkEngineTest, AnInLineFrameFarAheadInNumbersDoesNotStopTheStream) {
    watchLossyUntilALossIsAsked();
    ASSERT_FALSE(HasFatalFailure());
    orvane::testing::media::StrayVideoPacket stray;
    stray.seq = publisher.nextSeq() + 81903;
    stray.frameId = 1 + (publisher.nextSeq() - 2) / 4 + 2;
    stray.frameNum = 2;
    stray.captureStamp = 1000 + 40 * (stray.frameId - 1);
    ASSERT_TRUE(publisher.sendFromProxy(publisher.strayPacket(stray)));
    const size_t decodedAt = decodedFrames();
    EXPECT_TRUE(waitUntil([&] { return decodedFrames() >= decodedAt + 25; }, 20s))
        << decodedFrames() - decodedAt << " frames decoded after the stray";
}

INSTANTIATE_TEST_SUITE_P(FromProxyOrForeignSocket, StrayVideoDatagramTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "FromTheProxy" : "FromAnotherSocket";
                         });

// Under the sanitizers freed memory stays resident (quarantine, shadow), so
// resident memory tells nothing about what the stream holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Resident memory of this process, in bytes.
size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 200 000 packets of frames that never complete, from the proxy's address
// with numbers the stream accepts: frames announcing more packets than any
// frame has, or many frames each a packet short. What the stream holds
// stays bounded, and the unfinished frames go once they stop growing,
// although no frame was ever decoded.
TEST_F(VideoDownlinkEngineTest, NeverCompletingFramesHoldBoundedMemory) {
    struct Case {
        const char* name;
        uint16_t announced;
        uint32_t perFrame;  // packets sent of each frame
    } cases[] = {{"frames of 65535 packets", 65535, 50000}, {"frames a packet short", 1000, 999}};
    subscribeCamera();
    ASSERT_FALSE(HasFatalFailure());
    // The receive module makes the stream's packet handler on the transport
    // thread, after the stream manager.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->recvModule().getVideoPacketHandler(kVideoStream)); }));
    auto handler = video->recvModule().getVideoPacketHandler(kVideoStream);
    VideoPacketProcessor& frames = handler->getPacketProcessor();
    constexpr uint32_t kPackets = 200000;
    constexpr size_t kGrowthBound = 32u << 20;
    uint32_t seq = 2, frameId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = residentBytes();
        size_t peak = before;
        orvane::testing::media::StrayVideoPacket p;
        p.streamId = kVideoStream;
        p.uid = kPublisher;
        p.appId = appId;
        p.frameNum = c.announced;
        p.payloadBytes = 1000;
        // The transport takes each thousand in before the next goes (the
        // last one again until it is in: a datagram may be lost), so what
        // grows is what the stream holds, not the socket queue.
        auto caughtUp = [&] {
            return waitUntil(
                [&] {
                    if (handler->getSeqStatus().getMaxSeq() == p.seq) return true;
                    publisher.sendFromProxy(publisher.strayPacket(p));
                    return false;
                },
                20s, 5ms);
        };
        for (uint32_t i = 0; i < kPackets; ++i, seq += 2) {
            p.seq = seq;
            p.frameId = frameId + i / c.perFrame;
            ASSERT_TRUE(publisher.sendFromProxy(publisher.strayPacket(p)));
            if (i % 1000 == 999) {
                ASSERT_TRUE(caughtUp()) << i;
                if (i % 20000 == 19999) peak = std::max(peak, residentBytes());
            }
        }
        frameId += kPackets / c.perFrame + 1;
        peak = std::max(peak, residentBytes());
        EXPECT_LE(frames.heldBytes(), VideoPacketProcessor::kMaxHeldBytes);
        if (kResidentMemoryTells) {
            EXPECT_LT(peak - before, kGrowthBound) << (peak - before) / 1024 << " KiB more";
        }
        std::printf("%s: resident memory grew by %zu KiB\n", c.name, (peak - before) / 1024);
        // Nothing completes and nothing is decoded: the unfinished frames
        // stay, within their bounds, until a decoded frame passes them.
        EXPECT_LE(frames.pendingFrames(), VideoPacketProcessor::kMaxFrames);
    }
}

// 300 000 fast-access datagrams of stream ids nobody subscribed, from the
// proxy's address: each is acknowledged as pushed fast-access data is, and
// what the downlink keeps for unknown streams stays bounded. Between
// thousands a packet of the subscribed stream is acknowledged, which shows
// the transport has taken the thousand in.
TEST_F(VideoDownlinkEngineTest, DatagramsOfUnknownStreamsAreAcknowledgedButNotKept) {
    subscribeCamera();
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t ackUri = MediaProxy::avp(30119);
    VideoRecvModule& recv = video->recvModule();
    std::mutex acksLock;
    size_t knownAcks = 0, strangerAcks = 0;
    auto hook = proxy.addPacketHook(
        [&](const orvane::testing::media::Frame& f, bool, int, const orvane::testing::DatagramPeer*) {
            if (f.uri != ackUri) return;
            protocol::media::PLiveVideoFastAccessAck ack;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            ack.unmarshal(up);
            std::lock_guard<std::mutex> g(acksLock);
            ++(ack.streamId == kVideoStream ? knownAcks : strangerAcks);
        });
    auto acks = [&](size_t& n) {
        std::lock_guard<std::mutex> g(acksLock);
        return n;
    };
    orvane::testing::media::StrayVideoPacket known;
    known.streamId = kVideoStream;
    known.uid = kPublisher;
    known.appId = appId;
    known.fastAccess = true;
    known.frameNum = 2;
    orvane::testing::media::StrayVideoPacket stranger = known;
    constexpr uint32_t kPackets = 300000;
    const size_t before = residentBytes();
    size_t peak = before, syncs = 0, knownSent = 0;
    for (uint32_t i = 0; i < kPackets; ++i) {
        stranger.streamId = (uint64_t{70000 + i} << 32) | 3;
        stranger.uid = 70000 + i;
        stranger.seq = 2 + 2 * i;
        stranger.sendSeq = 8 * (i + 1);
        ASSERT_TRUE(publisher.sendFromProxy(publisher.strayPacket(stranger)));
        if (i % 2000 != 1999) continue;
        ++syncs;
        known.seq += 2;
        known.frameId = known.seq;
        known.sendSeq += 8;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (acks(knownAcks) >= syncs) return true;
                if (publisher.sendFromProxy(publisher.strayPacket(known))) ++knownSent;
                return false;
            },
            20s, 5ms))
            << i;
        if (i % 20000 == 19999) peak = std::max(peak, residentBytes());
    }
    proxy.removePacketHook(hook);
    // The unknown streams' pushes are acknowledged too (a flood of datagrams
    // loses many on the way, half of them here), the subscribed stream's at
    // most once for each of its packets sent.
    EXPECT_GT(acks(strangerAcks), 0u);
    EXPECT_LE(acks(strangerAcks), kPackets);
    EXPECT_LE(acks(knownAcks), knownSent);
    EXPECT_LE(recv.fastAccessHandler().streams(), VideoFastAccessHandler::kMaxStreams);
    // No automatic subscription (the default): none of them is held.
    EXPECT_EQ(recv.pendingPacketHolder().streams(), 0u);
    EXPECT_EQ(recv.pendingPacketHolder().heldBytes(), 0u);
    std::printf("resident memory grew by %zu KiB\n", (peak - before) / 1024);
    if (kResidentMemoryTells) {
        EXPECT_LT(peak - before, size_t{32} << 20) << (peak - before) / 1024 << " KiB more";
    }
}

// The proxy says in its login answer that it takes video messages by
// stream index, the server enables the compact video protocol, and the
// stream status names the camera's index: the video downlink asks for its
// losses in the compact form, naming the index.
TEST_F(VideoDownlinkEngineTest, LossesOfAnIndexedStreamAreAskedForInTheCompactForm) {
    ConfigChangeMap changes;
    ConfigModule::instance()->global()->proxy()->onLiveGlobalConfig({{106, 1}}, changes);
    peer.setVideoStream(videoKey, kVideoStream, kPublisher, 41);
    watch(1500, [](orvane::testing::media::VideoPublishOptions& o) {
        o.lossPercent = 8;
        o.seed = 5;
    });
    ASSERT_FALSE(HasFatalFailure());
    peer.pushStreamStatus();
    // Requests made before the index was known may still be under way: from
    // the first compact one on, every request is compact.
    const uint32_t compactUri = MediaProxy::avp(30233);
    size_t first = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto naks = publisher.naks();
            for (size_t i = 0; i < naks.size(); ++i)
                if (naks[i].uri == compactUri) {
                    first = i;
                    return true;
                }
            return false;
        },
        20s))
        << "no request named the stream by its index";
    ASSERT_TRUE(waitUntil([&] { return publisher.naks().size() >= first + 4; }, 20s));
    auto naks = publisher.naks();
    for (size_t i = first; i < naks.size(); ++i) EXPECT_EQ(naks[i].uri, compactUri) << "request " << i;
    // A lost packet is asked for as long as the stream's buffer keeps its
    // frame, not for ever.
    EXPECT_LT(video->getSaveAliveTime(kVideoStream), 60000u);
}

}  // namespace

namespace {

// The downlink root as the engine makes it, with a way for the test to look
// at the syncer on the transport thread, where the syncer lives.
class ProbedPlayModule : public PlayModuleImp {
public:
    using PlayModuleImp::PlayModuleImp;
    static PlayModule* make(IPlayModuleCallback* callback) { return new ProbedPlayModule(callback); }
    // The streams' decode threads call the root until they end: they end
    // before this object turns back into its base.
    ~ProbedPlayModule() override { videoPlay()->stopDecodeThreads(); }

    void onTransRun(uint32_t now) override {
        PlayModuleImp::onTransRun(now);
        std::vector<std::function<void()>> probes;
        {
            std::lock_guard<std::mutex> g(m_mu);
            probes.swap(m_probes);
        }
        for (auto& p : probes) p();
    }
    // Runs f on the transport thread; false when it did not run in time.
    bool onTransportThread(std::function<void()> f) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_probes.push_back([f = std::move(f), done] {
                f();
                done->store(true);
            });
        }
        return waitUntil([&] { return done->load(); }, 10s);
    }

private:
    std::mutex m_mu;
    std::vector<std::function<void()>> m_probes;
};

class InnerTransModeSwitchTest : public VideoDownlinkEngineTest {
protected:
    void installMore() override {
        VideoDownlinkEngineTest::installMore();
        PlayModule::setFactory(&ProbedPlayModule::make);
    }
    ProbedPlayModule& root() { return *static_cast<ProbedPlayModule*>(engine->playDelegate()); }
    // How many of the stream's packets the syncer counted since it took the
    // stream on; -1 when it does not follow the stream.
    int64_t syncerPackets() {
        int64_t n = -2;
        EXPECT_TRUE(root().onTransportThread([&] {
            LowLatencySyncer* s = root().mediaSyncer()->lowLatencyManager().getSyncer(kVideoStream);
            n = s != nullptr ? s->recvCount() : -1;
        }));
        return n;
    }
};

}  // namespace

// The application turns low latency on while the client is in CDN mode: the
// transport goes back to its own proxies and the downlink starts again from
// nothing. The camera's playout is stopped and made anew once the stream is
// listed again, and the syncer, which followed the old stream's packets,
// follows the new playout from its first packet; the stream plays again.
TEST_F(InnerTransModeSwitchTest, SwitchingTheInnerTransportModeRestartsTheVideoAndTheSyncer) {
    watch(50);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone() && decodedFrames() >= 40; }, 20s)) << decodedFrames();
    const int64_t counted = syncerPackets();
    EXPECT_GE(counted, 100) << "the syncer follows the stream's packets";
    comptr<VideoPlayHandler> before = video->getStreamManager(kVideoStream);
    ASSERT_TRUE(before);

    ConfigModule::instance()->video()->updateInnerTransMode(2);
    QZQSdkCallTransSetAppConfig lowLate;
    lowLate.configKey = 344;
    lowLate.configValue = 1;
    engine->call(&lowLate);
    ASSERT_TRUE(waitUntil(
        [&] {
            comptr<VideoPlayHandler> now = video->getStreamManager(kVideoStream);
            return now && now.get() != before.get();
        },
        20s))
        << "the stream's playout is made anew";
    EXPECT_FALSE(ConfigModule::instance()->video()->isCdnProxyMode());
    EXPECT_LT(syncerPackets(), counted) << "the syncer counts the new playout's packets only";
    before = comptr<VideoPlayHandler>();

    ASSERT_TRUE(waitUntil([&] { return publisher.hasClientSession(); }));
    orvane::testing::media::VideoPublishOptions o = camera(100);
    o.firstFrame = 51;
    o.firstSeq = 10000;
    ASSERT_TRUE(publisher.startVideo(o));
    EXPECT_TRUE(waitUntil([&] { return decodedFrames() >= 10; }, 20s)) << decodedFrames() << " frames after the switch";
    EXPECT_GT(syncerPackets(), 0);
}
