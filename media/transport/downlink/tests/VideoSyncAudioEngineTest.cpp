// A publisher's camera and microphone inside the running transport engine,
// against the media peer over loopback sockets, with the statistics module
// that measures what the viewer sees: the proxy sends the video stream over
// the client's UDP session and the speaker's audio beside it, a 10 ms pull
// thread plays the audio as the audio engine's render side does, and the
// connector ties the audio to the video. Then the network stalls for a
// while and the stream comes back late: with frames lost in the stall both
// streams' buffers are raised at once, so the audio keeps lip sync with the
// video that now needs more; without a loss, nothing is forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "testing/WaitUntil.h"
#include "testing/analytics_peer/AnalyticsPeer.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::AudioPublishOptions;
using orvane::testing::media::DownlinkPeer;
using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::MediaProxy;
using orvane::testing::media::VideoPublishOptions;

namespace {

constexpr uint32_t kUid = 7474;
constexpr uint32_t kPublisher = 6161;
constexpr uint64_t kAudioStream = uint64_t{kPublisher} << 32 | 1;
constexpr uint64_t kVideoStream = uint64_t{kPublisher} << 32 | 3;
constexpr uint32_t kFrameMs = 40;

// The render side: one pull of the publisher's audio every 10 ms.
class PullThread {
public:
    explicit PullThread(ITransEngine* engine) : m_engine(engine) {
        m_thread = std::thread([this] { run(); });
    }
    ~PullThread() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    size_t frames() const { return m_frames.load(); }

private:
    void run() {
        std::vector<uint8_t> buffer(1024);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            AVframe f;
            f.data = buffer.data();
            f.dataSize = static_cast<uint32_t>(buffer.size());
            QZQSdkCallTransPullOneAudioFrame e;
            e.uid = kPublisher;
            e.pullFlag = true;
            e.frame = &f;
            m_engine->call(&e);
            if (f.mediaKind == 1) ++m_frames;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }
    ITransEngine* m_engine;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_frames{0};
    std::thread m_thread;
};

class VideoSyncAudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ASSERT_TRUE(analytics.start());
        // The statistics reports go to the loopback analytics peer.
        StatvoHostSettings hosts;
        hosts.shortHost = "127.0.0.1:" + std::to_string(analytics.port());
        hosts.longHost = hosts.regionalHost = "127.0.0.1";
        hosts.longPort = analytics.port();
        StatvoHostSettings::set(hosts);
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkModuleImp::install();
        VideoPlayModule::install();
        StatModuleImp::install();
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 41;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }));
        appId = AppIdInfo::instance()->getAppId();
        play = dynamic_cast<PlayModuleImp*>(engine->playDelegate());
        ASSERT_NE(play, nullptr);
        video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
        ASSERT_NE(video, nullptr);
        video->setDecoderFactory(
            [this](uint64_t id) {
                auto* d = new TestVideoDecoder(renderThrough(video, id));
                decoder.store(d);
                return d;
            },
            [this](IVideoDecoder* d) {
                decoder.store(nullptr);
                delete d;
            });
        audioKey = std::to_string(appId) + "_room-audio";
        videoKey = std::to_string(appId) + "_cam";
        peer.setStream(audioKey, kAudioStream, 21);
        peer.setVideoStream(videoKey, kVideoStream, kPublisher);
    }
    void TearDown() override {
        pulls.reset();
        publisher.stop();
        peer.stopAudio();
        manager = comptr<VideoPlayHandler>();
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
        StatModule::setFactory(nullptr);
        ApLinkSettings::set(ApLinkSettings());
        StatvoHostSettings::set(StatvoHostSettings());
        analytics.stop();
        proxy.stop();
        ap.stop();
    }

    // Joined, with the room's audio and the publisher's camera subscribed;
    // his voice plays and the connector has tied it to his video.
    void joinHearAndWatch() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }));
        QZQSdkCallTransLiveSetSubscribeInfo sub;
        sub.audienceGroups[appId].insert(QTransLiveGroupInfo{"room-audio", {}});
        sub.audienceStreams[appId].insert(QTransLiveStreamInfo{"", "cam", {{2, kPublisher}, {3, 1}}});
        engine->call(&sub);
        ASSERT_TRUE(waitUntil([&] {
            auto keys = peer.subscribedKeys();
            return keys.count(audioKey) == 1 && keys.count(videoKey) == 1;
        }));
        ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->getStreamManager(kVideoStream)); }));
        manager = video->getStreamManager(kVideoStream);
        ASSERT_TRUE(waitUntil([&] { return peer.hasClientUdp() && publisher.hasClientSession(); }));

        AudioPublishOptions voice;
        voice.uid = kPublisher;
        voice.appId = appId;
        voice.streamId = kAudioStream;
        peer.startAudio(voice);  // until stopped
        pulls = std::make_unique<PullThread>(engine);
        ASSERT_TRUE(waitUntil([&] { return pulls->frames() >= 50; }, 20s)) << pulls->frames() << " audio frames";
        ASSERT_TRUE(waitUntil([&] { return audioIsTiedToVideo(); }, 10s));
        // The stream keeps the audio it plays with (asked once a second).
        ASSERT_TRUE(waitUntil([&] { return manager->getSyncAudioRecvHandler() != nullptr; }, 10s));
    }
    bool audioIsTiedToVideo() {
        AudioStreamHandler* h = play->audioModule()->getSyncAudioStreamHandler(kVideoStream);
        if (h == nullptr) return false;
        bool tied = h->getSpeakerUid() == kPublisher;
        h->release();
        return tied;
    }

    // Frames [first, first + count) at 25 frames a second. Capture stamps
    // follow the frame ids, so frames sent after a stall carry the stamps
    // they were captured with, not the time they left.
    VideoPublishOptions segment(uint32_t first, uint32_t count, uint32_t firstSeq) const {
        VideoPublishOptions o;
        o.uid = kPublisher;
        o.appId = appId;
        o.streamId = kVideoStream;
        o.firstFrame = first;
        o.frames = count;
        o.firstSeq = firstSeq;
        o.frameIntervalMs = kFrameMs;
        o.keyInterval = 25;
        o.packetsPerFrame = 3;
        return o;
    }
    uint32_t nextSeq() const {
        uint32_t last = 0;
        for (const auto& [id, seqs] : publisher.frames())
            for (uint32_t s : seqs) last = std::max(last, s);
        return last + 2;
    }
    size_t decodedFrames() {
        TestVideoDecoder* d = decoder.load();
        return d != nullptr ? d->decoded().size() : 0;
    }
    bool decodedFrame(uint32_t atLeast) {
        TestVideoDecoder* d = decoder.load();
        if (d == nullptr) return false;
        for (const auto& f : d->decoded())
            if (f.frameId >= atLeast) return true;
        return false;
    }
    // What the jitter buffers of the publisher's audio (`tag` "[audioJitter]")
    // or video ("[videoJitter]") were raised by, by force: their own lines,
    // tagged with the speaker, end in the amount added.
    // The forced raises of the publisher's buffer of that tag, leaving out
    // those the media syncer asked for when it first lines the audio up
    // with the video (its own line names the buffer's delta it started from).
    std::vector<uint32_t> forcedRaises(const std::string& tag) {
        std::vector<uint32_t> out;
        const std::string who = " " + std::to_string(kPublisher) + " force increase decodeDelta: ";
        const std::string synced = " " + std::to_string(kPublisher) + " pure audio sync state (",
                          syncedPaired = " " + std::to_string(kPublisher) + " multi audio sync state (";
        const auto lines = media.logLines();
        std::set<std::string> syncerFrom;
        for (const auto& l : lines)
            for (const std::string* s : {&synced, &syncedPaired})
                if (auto at = l.find(*s); at != std::string::npos && l.find("[mMediaSync]") != std::string::npos)
                    syncerFrom.insert(l.substr(at + s->size(), l.find("->", at) - at - s->size()));
        for (const auto& l : lines) {
            auto at = l.find(who);
            if (at == std::string::npos || l.find(tag) == std::string::npos) continue;
            const size_t from = at + who.size();
            if (syncerFrom.count(l.substr(from, l.find("->", from) - from)) != 0) continue;
            auto eq = l.find(" = ", at);
            if (eq != std::string::npos) out.push_back(static_cast<uint32_t>(std::stoul(l.substr(eq + 3))));
        }
        return out;
    }

    // A second and a half of stream; a stall of `stallMs`, after which the
    // next two seconds arrive that much late; then, still late, the rest of
    // the stream with `lostFrames` frames before it that never reached the
    // proxy.
    void playWithStall(uint32_t stallMs, uint32_t lostFrames) {
        ASSERT_TRUE(publisher.startVideo(segment(1, 40, 2)));
        ASSERT_TRUE(waitUntil([&] { return publisher.videoDone() && decodedFrame(35); }, 20s))
            << decodedFrames() << " frames decoded";
        const uint32_t stalledAt = TimeUtils::readTick();
        ASSERT_TRUE(waitUntil([&] { return TimeUtils::readTick() - stalledAt >= stallMs; }, 10s));
        ASSERT_TRUE(publisher.startVideo(segment(41, 50, nextSeq())));
        ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
        const uint32_t resumeAt = 91 + lostFrames;
        ASSERT_TRUE(publisher.startVideo(segment(resumeAt, 50, nextSeq())));
        ASSERT_TRUE(waitUntil([&] { return publisher.videoDone() && decodedFrame(resumeAt + 45); }, 20s))
            << decodedFrames() << " frames decoded";
    }

    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::AnalyticsPeer analytics{{"", "", ""}};
    DownlinkPeer peer{proxy};
    DownlinkVideoPublisher publisher{proxy};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
    PlayModuleImp* play = nullptr;
    VideoPlayModule* video = nullptr;
    comptr<VideoPlayHandler> manager;
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    std::unique_ptr<PullThread> pulls;
    uint32_t appId = 0;
    std::string audioKey, videoKey;
};

// After a stall the stream arrives more than two seconds late, and then
// frames are lost: the video's buffer does not cover the delay yet, and the
// publisher's audio, synchronised with it, is raised by the same amount.
TEST_F(VideoSyncAudioEngineTest, VideoLostInAStallRaisesTheSynchronisedAudiosBuffer) {
    joinHearAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(forcedRaises("[audioJitter]").empty());
    playWithStall(2500, 10);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return !forcedRaises("[audioJitter]").empty(); }, 10s));
    EXPECT_NE(manager->getLastForceIncrease(), 0u);
    // Both buffers went up once, together, by what the video fell short of
    // the delay: more than half a second, at most four.
    const auto audio = forcedRaises("[audioJitter]");
    const auto video = forcedRaises("[videoJitter]");
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(audio[0], video[0]);
    EXPECT_GE(audio[0], 500u);
    EXPECT_LE(audio[0], 4000u);
}

// The same stall without a lost frame: the late stream plays on, and
// nothing forces either buffer up.
TEST_F(VideoSyncAudioEngineTest, AStallWithoutLossForcesNothing) {
    joinHearAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    playWithStall(2500, 0);
    ASSERT_FALSE(HasFatalFailure());
    // Every frame of the stream was shown: the stall cost none.
    EXPECT_EQ(media.logCount("loss VideoFrames"), 0u);
    EXPECT_TRUE(forcedRaises("[audioJitter]").empty());
    EXPECT_TRUE(forcedRaises("[videoJitter]").empty());
    EXPECT_EQ(manager->getLastForceIncrease(), 0u);
}

// The video's receiver works out the stream's resend reserve once a second
// and hands it to the video's buffer and to the publisher's audio played in
// sync with it, so the audio keeps as much in hand as the video.
TEST_F(VideoSyncAudioEngineTest, TheSynchronisedAudioKeepsTheVideosResendReserve) {
    joinHearAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    auto audioReserve = [&] {
        AudioStreamHandler* h = play->audioModule()->getSyncAudioStreamHandler(kVideoStream);
        if (h == nullptr) return 0u;
        uint32_t r = h->getResendJitter();
        h->release();
        return r;
    };
    ASSERT_TRUE(publisher.startVideo(segment(1, 50, 2)));
    ASSERT_TRUE(
        waitUntil([&] { return manager->getVideoStreamHolder()->getJitterBuffer().getResendJitter() != 0; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return audioReserve() != 0; }, 5s));
    EXPECT_LE(audioReserve(), 30000u);
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
}

}  // namespace

namespace {

// The media engine reports how long each decode call took (request 9, with
// no application id of its own); the transport keeps the largest of the own
// application's for the viewer report. Other kinds and other applications'
// delays are not kept.
TEST_F(VideoSyncAudioEngineTest, TheOwnApplicationsDecodeDelayReachesTheViewerReport) {
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    ASSERT_NE(global, nullptr);
    auto reported = [&] {
        std::map<uint32_t, uint32_t> values;
        global->assembleViewerStatics(values, 20, false, TimeUtils::readTick());
        return values[346];
    };
    struct Row {
        uint32_t kind, appId, delayMs, kept;
    };
    for (Row r :
         {Row{1, 0, 12, 12}, Row{1, 0, 9, 12}, Row{1, appId, 31, 31}, Row{1, appId + 1, 80, 31}, Row{2, 0, 90, 31}}) {
        QZQSdkCallTransSetDecodeDelay e;
        e.kind = r.kind;
        e.appId = r.appId;
        e.delayMs = r.delayMs;
        e.streamId = kVideoStream;
        engine->call(&e);
        EXPECT_EQ(reported(), r.kept) << r.kind << " " << r.appId << " " << r.delayMs;
    }
}

}  // namespace
