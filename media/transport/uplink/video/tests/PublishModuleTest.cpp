// The video publish module under the uplink root: start and stop with their
// announcements, the upload path's gates, acknowledgements and their
// round-trip filter, code-rate control, the refused speaker configuration
// and the low-delay hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <type_traits>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/bridge/RequestPools.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/video/ActiveResendHelper.h"
#include "media/transport/uplink/video/ChannelMetaDataManager.h"
#include "media/transport/uplink/video/PublishMetaDataHandler.h"
#include "media/transport/uplink/video/VideoForwardManager.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadPreparer.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace protocol::media;
using uplink_test::World;

namespace {

using video_test::readMsg;

QVideoUploadData* frameOf(uint32_t type, uint32_t bytes, uint32_t appId = World::kAppId) {
    static QVideoUploadData f;
    f = QVideoUploadData();
    f.appId = appId;
    f.frameType = type;
    f.length = bytes;
    f.data = AVUtils::allocBuffer(bytes, false, 0);
    return &f;
}

struct Rig {
    World w;
    PublishModuleImp root{nullptr};
    VideoPublishModule& video = *root.videoPublishModule();

    Rig() {
        w.videoKeys({{94, 0}});
        w.config.app()->setAppConfig(314, 1);  // the transport controls the code rate
        root.init();
    }
    void start() {
        QLiveStartVideoPublish q;
        q.appId = 0;
        q.streamName = "cam";
        q.configs = {{3, 1}, {4, 600}, {11, 25}, {12, 640}, {13, 360}};
        q.groups = {"g1"};
        root.startPublishVideoInLive(&q);
    }
    void accept(uint32_t status = 200, uint8_t auth = 0) {
        PLiveStartPublishRes res;
        res.streamKey = "77_cam";
        res.status = status;
        res.authStatus = auth;
        root.onLiveStartPublishRes(res);
    }
    size_t sentVideo() { return w.links.count(mediaUri::PLiveVideoStreamDataUp); }
};

TEST(VideoPublish, StartAnnouncesTheStreamAndStopEndsIt) {
    Rig r;
    r.start();
    ASSERT_TRUE(r.video.isPublishingVideo());
    uint64_t id = r.video.getStreamId();
    EXPECT_EQ(id >> 32, World::kUid);
    EXPECT_EQ(AppIdInfo::instance()->getUploadStreamId(), id);
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveStartPublish), 1u);
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveNotifyPublishStatus), 1u);
    auto cfgs = r.w.links.of(mediaUri::PSpeakerStreamConfig);
    ASSERT_EQ(cfgs.size(), 1u);
    auto cfg = readMsg<PSpeakerStreamConfig>(cfgs[0].body());
    EXPECT_EQ(cfg.streamId, id);
    EXPECT_EQ(cfg.metaInfo.metaDatas[54], 1u);      // version 1
    EXPECT_EQ(cfg.metaInfo.metaDatas[7], 600000u);  // notified bit rate
    EXPECT_EQ(cfg.metaInfo.metaDatas[11], 640u * 65536 + 360);
    EXPECT_EQ(cfg.metaInfo.metaDatas[17], 0xFFFFFFFFu);  // a default key as the handler has it
    // An unchanged configuration keeps its version; a new frame rate raises it.
    r.accept();
    r.video.sendSpeakerStreamConfig();
    EXPECT_EQ(readMsg<PSpeakerStreamConfig>(r.w.links.of(mediaUri::PSpeakerStreamConfig).back().body())
                  .metaInfo.metaDatas[54],
              1u);
    QUpdateEncoderInfo enc;
    enc.frameRate = 15;
    enc.width = 640;
    enc.height = 360;
    r.root.onUpdateEncoderInfo(&enc);
    r.video.sendSpeakerStreamConfig();
    EXPECT_EQ(readMsg<PSpeakerStreamConfig>(r.w.links.of(mediaUri::PSpeakerStreamConfig).back().body())
                  .metaInfo.metaDatas[54],
              2u);
    r.root.stopPublishVideoInLive();
    EXPECT_FALSE(r.video.isPublishingVideo());
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveStopPublishStream), 1u);
    EXPECT_EQ(AppIdInfo::instance()->getUploadStreamId(), 0xFFFFFFFFFFFFFFFFull);
}

// The bridge makes the pool of frame records before the uplink exists; the
// four pools the uplink shares go with the module all the same (the bridge's
// included), its own packet pools too. The bridge then takes and gives back
// records one by one, and its own release afterwards finds nothing to free.
TEST(VideoPublish, TheModuleFreesTheSharedPoolsAndTheBridgeGoesOnWithout) {
    World w;
    w.videoKeys({{94, 0}});
    struct Pool {
        const char* name;
        std::function<const void*()> instance;
        std::function<void()> destroy;
    };
    auto pool = [](const char* name, auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return Pool{name, [] { return static_cast<const void*>(MemPacketPool<T>::m_pInstance); },
                    [] { uplink_pools::destroy<T>(); }};
    };
    const Pool all[] = {
        pool("frame records", static_cast<QVideoUploadData*>(nullptr)),
        pool("stream data", static_cast<PLiveVideoStreamDataUp*>(nullptr)),
        pool("compact stream data", static_cast<PLiveVideoSimpStreamDataUp*>(nullptr)),
        pool("parity records", static_cast<VideoRSFECData*>(nullptr)),
        pool("packets", static_cast<VideoUpPacket*>(nullptr)),
        pool("compact parity", static_cast<PLiveVideoSimpRSFECData*>(nullptr)),
    };
    for (const Pool& p : all) p.destroy();  // whatever an earlier module left
    request_pools::create();                // as the engine's bridge does first
    ASSERT_NE(MemPacketPool<QVideoUploadData>::m_pInstance, nullptr);
    QVideoUploadData* held = request_pools::take<QVideoUploadData>();  // a record out of the pool
    {
        PublishModuleImp root{nullptr};
        root.init();
        for (const Pool& p : all) EXPECT_NE(p.instance(), nullptr) << p.name;
    }
    for (const Pool& p : all) EXPECT_EQ(p.instance(), nullptr) << p.name;
    // Without the pool the bridge's records are plain allocations.
    request_pools::giveBack(held);
    QVideoUploadData* next = request_pools::take<QVideoUploadData>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->requestCode, QVideoUploadData::kCode);
    request_pools::giveBack(next);
    request_pools::release();
    EXPECT_EQ(MemPacketPool<QVideoUploadData>::m_pInstance, nullptr);
}

// A frame flow control drops is reported with the type its numbers were
// reserved as: an I frame as the P frame it travels as (log line and the
// P-frame drop count), an IDR or B frame as itself.
TEST(VideoPublish, AFrameFlowControlDropsIsReportedWithTheTypeItTravelsAs) {
    struct Drops : VideoGlobalStatics {
        std::vector<bool> pFrames;
        void onFlowQueueDropFrame(bool isP) override { pFrames.push_back(isP); }
    } drops;
    VideoGlobalStatics::setInstance(&drops);
    Rig r;
    r.start();
    struct Row {
        uint32_t type, reported;
        bool p;
    };
    for (const Row& row : {Row{0, 1, true}, Row{4, 4, false}, Row{1, 1, true}, Row{2, 2, false}}) {
        drops.pFrames.clear();
        QVideoUploadData* f = frameOf(row.type, 2000);
        const uint32_t first = r.video.getVideoUploadPrepare()->getNextSeq();
        r.video.statFrameDiscardForFlowCtrl(f, 5000);
        AVUtils::freeBuffer(f->data);  // the buffer stays with the caller
        EXPECT_TRUE(r.w.logs.has("frameType " + std::to_string(row.reported) + " packetSeqRange[" +
                                 std::to_string(first) + " " + std::to_string(first + 4) + "]."))
            << row.type;
        EXPECT_EQ(drops.pFrames, std::vector<bool>{row.p}) << row.type;
    }
    VideoGlobalStatics::setInstance(nullptr);
}

TEST(VideoPublish, TheSpeakerConfigurationCarriesTheChannelsAndLeavingForgetsThem) {
    Rig r;
    r.start();
    EXPECT_TRUE(r.w.logs.has("channelIds[] server config"));
    // A server level without a bit rate is always announced.
    r.video.getChannelMetaDataManager()->setTranscodeLevelIdToConfig(World::kAppId, {{1, {101, 0, 0, 0, 0, 0, false}}});
    r.video.sendSpeakerStreamConfig();
    auto cfg = readMsg<PSpeakerStreamConfig>(r.w.links.of(mediaUri::PSpeakerStreamConfig).back().body());
    ASSERT_EQ(cfg.channelConfigs.count(101), 1u);
    EXPECT_EQ(cfg.channelConfigs[101].configs.count(800005), 1u);
    EXPECT_EQ(cfg.metaInfo.metaDatas[54], 2u) << "a new channel is a new version";
    EXPECT_TRUE(r.w.logs.has("channelIds[101 ] server config"));
    r.video.onLeaveChannel();
    std::map<uint32_t, TransCodeConfig> levels;
    r.video.getChannelMetaDataManager()->getTranscodeLevelIdToConfig(World::kAppId, levels);
    EXPECT_TRUE(levels.empty());
}

// The comparison takes the last configuration's version (key 54) into the
// new one, 0 when the last has none; a last configuration without a version
// therefore differs from every new one. The channels must match as well.
TEST(VideoPublish, SpeakerConfigurationsCompareWithTheLastsVersion) {
    using Meta = std::map<uint16_t, uint32_t>;
    struct Row {
        Meta a, b;
        bool same;
        uint32_t version;  // a's key 54 afterwards
    };
    const Row rows[] = {
        {{}, {}, false, 0},
        {{{7, 1}}, {{7, 1}}, false, 0},
        {{{7, 1}, {54, 9}}, {{7, 1}}, false, 0},
        {{{7, 1}}, {{7, 1}, {54, 0}}, true, 0},
        {{{7, 1}}, {{7, 1}, {54, 5}}, true, 5},
        {{{7, 1}, {54, 9}}, {{7, 1}, {54, 5}}, true, 5},
        {{{7, 1}}, {{7, 2}}, false, 0},
        {{{7, 1}, {60, 1}}, {{7, 1}, {54, 5}}, false, 5},
        {{{7, 1}}, {{7, 1}, {60, 1}, {54, 5}}, false, 5},
        {{{7, 1}}, {{8, 1}, {54, 5}}, false, 5},
        {{{7, 1}}, {{7, 2}, {54, 5}}, false, 5},
    };
    for (const Row& row : rows) {
        PSpeakerStreamConfig a, b;
        a.metaInfo.metaDatas = row.a;
        b.metaInfo.metaDatas = row.b;
        EXPECT_EQ(VideoPublishModule::compareSpeakerConfig(a, b), row.same) << ::testing::PrintToString(row.a);
        EXPECT_EQ(a.metaInfo.metaDatas.at(54), row.version);
    }
    PSpeakerStreamConfig a, b;
    b.metaInfo.metaDatas[54] = 3;
    a.channelConfigs[101].configs[800005] = "x";
    EXPECT_FALSE(VideoPublishModule::compareSpeakerConfig(a, b));
    b.channelConfigs[101].configs[800005] = "x";
    EXPECT_TRUE(VideoPublishModule::compareSpeakerConfig(a, b));
}

TEST(VideoPublish, RefusalsReportTheirCodeAndOtherKeysAreIgnored) {
    Rig r;
    r.start();
    r.w.engine.clear();
    r.video.onLiveRecvPublishStatus("77_other", 404, 0, true, 0xFFFFFFFFu);
    EXPECT_TRUE(r.w.engine.of(2001).empty());
    r.accept(404, 0);
    r.accept(200, 1);
    EXPECT_EQ(r.w.engine.of(2001), (std::vector<std::string>{"cam 2", "cam 3"}));
    EXPECT_FALSE(r.video.isReady());
    r.accept(200, 0);
    EXPECT_TRUE(r.video.isReady());
}

TEST(VideoPublish, FramesWaitForTheFirstKeyFrameAndForeignOnesAreDropped) {
    Rig r;
    r.start();
    r.root.sendPacketInfo(frameOf(1, 3000));       // P before the first key frame
    r.root.sendPacketInfo(frameOf(0, 3000, 999));  // foreign app id
    r.root.onTaskRun(uplink::tickCount());
    EXPECT_EQ(r.sentVideo(), 0u);
    r.root.sendPacketInfo(frameOf(0, 3000));  // 3000 / 932 + 1 = 4 packets
    r.root.sendPacketInfo(frameOf(1, 900));   // 1 packet
    for (int i = 0; i < 30; ++i) r.root.onTaskRun(uplink::tickCount() + 10 * i);
    ASSERT_GE(r.sentVideo(), 5u);
    auto first = readMsg<PLiveVideoStreamDataUp>(r.w.links.of(mediaUri::PLiveVideoStreamDataUp)[0].body());
    EXPECT_EQ(first.flags, video_flags::kFirstPacket);
    EXPECT_EQ(first.frameNum, 4u);
    EXPECT_EQ(first.data.size(), 750u);
    EXPECT_EQ(first.streamId, r.video.getStreamId());
}

TEST(VideoPublish, WithoutALinkTheFirstKeyFrameStartsAWaitAndIsReleased) {
    Rig r;
    r.w.links.udpReady = false;
    r.w.links.tcpReady = false;
    r.start();
    r.root.sendPacketInfo(frameOf(0, 2000));
    EXPECT_EQ(VideoIFrameWaiter::instance()->reason(), kWaitChannelNotReady);
    EXPECT_TRUE(r.w.engine.of(1045).empty());  // nothing asked while no channel
    r.w.links.udpReady = true;
    r.root.sendPacketInfo(frameOf(1, 2000));  // discarded, but now the key frame is asked for
    EXPECT_EQ(r.w.engine.of(1045).size(), 1u);
    r.root.sendPacketInfo(frameOf(0, 2000));
    EXPECT_EQ(VideoIFrameWaiter::instance()->reason(), kWaitNone);
    r.root.onTaskRun(uplink::tickCount());
    EXPECT_GE(r.sentVideo(), 1u);
}

// Until the first key frame every other frame is released unsent, and no
// key frame is asked of the encoder for it: the stream starts with the
// encoder's next key frame.
TEST(VideoPublish, AStartWithoutAKeyFrameWaitsForTheEncodersNextOne) {
    struct Case {
        const char* name;
        std::string before;  // frames handed in before the publish starts (K key, P other)
        std::string after;   // and after it
        size_t firstSent;    // index in `after` of the first frame sent, npos for none
    };
    const Case cases[] = {
        {"the key frame comes first", "", "KPPP", 0},
        {"the key frame came before the start", "KPP", "PPPKPP", 3},
        {"no key frame yet", "", "PPPPP", std::string::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        auto hand = [&](char f) { r.root.sendPacketInfo(frameOf(f == 'K' ? 4 : 1, 900)); };
        for (char f : c.before) hand(f);
        r.start();
        r.w.engine.clear();
        size_t firstSent = std::string::npos;
        for (size_t i = 0; i < c.after.size(); ++i) {
            hand(c.after[i]);
            r.root.onTaskRun(uplink::tickCount());
            if (firstSent == std::string::npos && r.sentVideo() > 0) firstSent = i;
        }
        EXPECT_TRUE(r.w.engine.of(1045).empty());
        EXPECT_EQ(firstSent, c.firstSent);
        EXPECT_EQ(VideoIFrameWaiter::instance()->reason(), kWaitNone);
    }
}

// Frames come on the media task's thread while the transport's thread stops
// and starts the stream. The two share the mark of the stream's first frame
// and, once a key frame opens the stream, the bit-rate estimator's switch
// stamp (the thread sanitizer watches both).
TEST(VideoPublish, FramesMayArriveWhileTheStreamStopsAndStartsAgain) {
    struct Case {
        const char* name;
        uint32_t keyEvery;  // every n-th frame a key frame; 0: none
    };
    for (const Case& c : {Case{"no key frame: nothing is packetised", 0}, Case{"a key frame every fifth", 5}}) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.start();
        std::atomic<bool> done{false};
        std::atomic<uint32_t> handed{0};
        std::thread media([&] {
            QVideoUploadData f;
            while (!done || handed < 100) {
                f = QVideoUploadData();
                f.appId = World::kAppId;
                f.frameType = c.keyEvery != 0 && handed % c.keyEvery == 0 ? 4 : 1;
                f.length = 2000;
                f.data = AVUtils::allocBuffer(2000, false, 0);
                r.video.sendPacketInfo(&f);
                EXPECT_EQ(f.data, nullptr);  // released or packetised on every path
                r.root.onTaskRun(uplink::tickCount());
                ++handed;
            }
        });
        for (int i = 0; i < 50; ++i) {
            r.root.stopPublishVideoInLive();
            EXPECT_FALSE(r.video.isPublishingVideo());
            EXPECT_EQ(AppIdInfo::instance()->getUploadStreamId(), 0xFFFFFFFFFFFFFFFFull);
            r.start();
            EXPECT_EQ(r.video.getStreamId() >> 32, World::kUid);
            // Some frames of every stream come while it is published.
            for (uint32_t h = handed; handed < h + 2 * std::max(c.keyEvery, 1u);) std::this_thread::yield();
        }
        done = true;
        media.join();
        EXPECT_TRUE(r.video.isPublishingVideo());
        EXPECT_EQ(r.w.links.count(mediaUri::PLiveStopPublishStream), 50u);
        if (c.keyEvery == 0)
            EXPECT_EQ(r.sentVideo(), 0u);
        else
            EXPECT_GT(r.sentVideo(), 0u);
    }
}

TEST(VideoPublish, AcknowledgementsReleasePacketsAndFeedTheRoundTrip) {
    Rig r;
    r.start();
    r.root.sendPacketInfo(frameOf(0, 1000));  // 2 packets, 50 ms apart
    r.root.onTaskRun(uplink::tickCount() + 60);
    auto sent = r.w.links.of(mediaUri::PLiveVideoStreamDataUp);
    ASSERT_EQ(sent.size(), 2u);
    auto p1 = readMsg<PLiveVideoStreamDataUp>(sent[1].body());
    PLiveVideoStreamDataAck ack;
    ack.streamId = r.video.getStreamId();
    ack.seqNum = p1.seqNum;
    ack.stampc = uplink::localTickCount() - 80;
    ack.recvStats = 1;
    ack.pkgStep = 1;
    r.w.engine.clear();
    r.root.onLiveStreamDataAck(ack);
    EXPECT_EQ(r.video.getVideoSender()->resendMapSize(), 0u);
    EXPECT_EQ(r.video.getVideoSender()->getSmoothRtt(), 80u);
    EXPECT_EQ(r.w.engine.of(2001), (std::vector<std::string>{"cam 0"}));  // once
    r.root.onLiveStreamDataAck(ack);
    EXPECT_EQ(r.w.engine.of(2001).size(), 1u);
    ack.streamId = 5;  // another stream: dropped
    ack.stampc = uplink::localTickCount() - 20;
    r.root.onLiveStreamDataAck(ack);
    EXPECT_EQ(r.video.getVideoSender()->getSmoothRtt(), 80u);
}

// The opt-resend switch without send flow control: no bandwidth ever reaches
// the send-flow monitor, whose budget refuses every resend without one. A
// packet no acknowledgement names is still resent at its time-out.
TEST(VideoPublish, WithOptResendButNoFlowControlALostPacketIsStillResent) {
    Rig r;
    r.w.videoKeys({{94, 8}});
    r.start();
    r.root.sendPacketInfo(frameOf(0, 900));  // 1 packet
    uint32_t t = uplink::tickCount();
    r.root.onTaskRun(t);
    ASSERT_EQ(r.sentVideo(), 1u);
    for (uint32_t step = 1; step <= 40; ++step) r.root.onTaskRun(t + 10 * step);
    auto sent = video_test::sentVideo(r.w.links);
    ASSERT_GE(sent.size(), 2u) << "resent after its time-out";
    EXPECT_EQ(sent[1].seq, sent[0].seq);
    EXPECT_NE(sent[1].flags & video_flags::kResent, 0);
}

TEST(VideoPublish, JumpingRoundTripsAreHeldUntilElevenArriveWithinFiveSeconds) {
    Rig r;
    r.start();
    VideoSender* s = r.video.getVideoSender();
    uint32_t now = 100000;
    r.video.checkInvalidUplinkRtt(100, now);
    uint32_t srtt = s->getSmoothRtt();
    r.video.checkInvalidUplinkRtt(501, now);  // above 5 × 100: held
    EXPECT_EQ(s->getSmoothRtt(), srtt);
    r.video.checkInvalidUplinkRtt(500, now);  // valid
    EXPECT_GT(s->getSmoothRtt(), srtt);
    srtt = s->getSmoothRtt();
    for (int i = 0; i < 9; ++i) r.video.checkInvalidUplinkRtt(3000, now + 100 * i);  // beyond 500 + 500
    EXPECT_EQ(s->getSmoothRtt(), srtt);
    r.video.checkInvalidUplinkRtt(3000, now + 1000);  // the eleventh releases all
    EXPECT_GT(s->getSmoothRtt(), srtt);
}

TEST(VideoPublish, SwitchingTheCodeRateTellsTheEncoderEachTime) {
    Rig r;
    r.start();
    r.w.engine.clear();
    r.video.switchCodeRate(450000);
    r.video.switchCodeRate(450000);
    EXPECT_EQ(r.w.engine.of(1024).size(), 2u);
    EXPECT_EQ(r.w.engine.of(1024)[0], "0 450");
    EXPECT_EQ(r.w.engine.of(1025).size(), 2u);
    EXPECT_EQ(r.video.getBitRate(), 450000u);
    EXPECT_EQ(r.video.getInitialBitRate(0, 1000), 450u);  // the detected rate is below 700
    EXPECT_EQ(r.video.getInitialBitRate(1, 800), 400u);
}

TEST(VideoPublish, EveryRefusedSpeakerConfigurationIsAnsweredAtOnce) {
    Rig r;
    r.start();
    PSpeakerStreamConfigRes res;
    res.streamId = r.video.getStreamId();
    res.pubStatus = 500;
    const size_t before = r.w.links.count(mediaUri::PSpeakerStreamConfig);
    // However long the proxy keeps refusing, each refusal brings one new
    // send at once, with no tick between them.
    for (size_t refusal = 1; refusal <= 12; ++refusal) {
        r.root.onSpeakerStreamCfgsRes(res);
        EXPECT_EQ(r.w.links.count(mediaUri::PSpeakerStreamConfig), before + refusal) << refusal;
        EXPECT_FALSE(r.video.isReady());
    }
    // An acceptance makes the module ready and is not answered.
    res.pubStatus = 200;
    r.root.onSpeakerStreamCfgsRes(res);
    EXPECT_EQ(r.w.links.count(mediaUri::PSpeakerStreamConfig), before + 12);
    EXPECT_TRUE(r.video.isReady());
}

TEST(VideoPublish, TheLowDelayModeEndsTenSecondsAfterTheChat) {
    Rig r;
    r.root.updateVideoChattingState(true);
    EXPECT_EQ(r.w.engine.of(1046).size(), 1u);
    uint32_t t = uplink::tickCount();
    r.root.updateVideoChattingState(false);
    r.video.onTimeout(1, t + 9990);
    EXPECT_EQ(r.w.engine.of(1046).size(), 1u);
    r.video.onTimeout(2, t + 10000 + 20);
    EXPECT_EQ(r.w.engine.of(1046).size(), 2u);
}

// The clock wraps to 0 every 49.7 days; a chat that ends in that very
// millisecond must still hand the encoder back to the normal mode, although
// a hold start of 0 otherwise means no hold.
TEST(VideoPublish, AChatEndingAtTickZeroStillReturnsToNormal) {
    Rig r;
    r.root.updateVideoChattingState(true);
    TimeUtils::setTickSourceForTesting([]() -> uint32_t { return 0; });
    r.root.updateVideoChattingState(false);
    TimeUtils::setTickSourceForTesting(nullptr);
    r.video.onTimeout(1, 10000 + 20);
    EXPECT_EQ(r.w.engine.of(1046).size(), 2u) << "the low-delay mode ends ten seconds after the chat";
}

}  // namespace

namespace {

struct PtsEngine : public ITransEngineCallBack {
    std::vector<uint32_t> values;
    int32_t invoke(IMediaEvent*) override { return 0; }
    int32_t notify(IMediaEvent* e) override {
        if (e->code == QTransCallZQSdkPublisherPtsAdjustVal::kCode)
            values.push_back(static_cast<QTransCallZQSdkPublisherPtsAdjustVal*>(e)->adjustValue);
        return 0;
    }
};

TEST(VideoPublishConfig, ChangedBitsDecideWhatReacts) {
    Rig r;
    size_t sendNum = r.w.logs.count("update video send num");
    r.root.onVideoConfigChange({{65, {8, 8}}});  // added, no bit changed
    EXPECT_EQ(r.w.logs.count("update video send num"), sendNum);
    r.root.onVideoConfigChange({{65, {0, 8}}});
    EXPECT_GT(r.w.logs.count("update video send num"), sendNum);
    size_t control = r.w.logs.count("updateCodeRateControl max");
    r.root.onVideoConfigChange({{98, {100, 200}}});  // not publishing: nothing
    EXPECT_EQ(r.w.logs.count("updateCodeRateControl max"), control);
    r.root.onVideoConfigChange({{49, {0, 800}}});  // recomputed even so
    EXPECT_EQ(r.w.logs.count("updateCodeRateControl max"), control + 1);
    r.start();
    control = r.w.logs.count("onCodeRateControlChange");
    r.root.onVideoConfigChange({{98, {100, 200}}});
    EXPECT_EQ(r.w.logs.count("onCodeRateControlChange"), control + 1);  // once per change
    r.root.onAppConfigUpdate(313, 1);
    EXPECT_EQ(r.w.logs.count("onCodeRateControlChange"), control + 1);
    r.root.onAppConfigUpdate(311, 900);
    EXPECT_EQ(r.w.logs.count("onCodeRateControlChange"), control + 2);
    size_t policy = r.w.logs.count("sendPolcyType changed");
    r.root.onVideoConfigChange({{94, {0, 1}}});
    EXPECT_EQ(r.w.logs.count("sendPolcyType changed"), policy + 1);
}

TEST(VideoPublishConfig, StampAdjustmentsFollowTheCaptureAndThePhoneMaker) {
    Rig r;
    PtsEngine engine;
    BridgeModule bridge{nullptr, &engine};
    BridgeModule::setInstance(&bridge);
    UserInfo::instance()->setPhoneInfo("OPPO Find X");
    r.root.onVideoConfigChange({{145, {0x00050000u, 0xFFFB0000u}}});
    ASSERT_EQ(engine.values.size(), 1u);
    EXPECT_EQ(engine.values[0], 0xFFFFFFFBu);               // -5
    r.root.onVideoConfigChange({{433, {0, 0x00070000u}}});  // camera: the screen key is ignored
    EXPECT_EQ(engine.values.size(), 1u);
    r.w.config.app()->setAppConfig(345, 1);  // screen capture
    r.root.onVideoConfigChange({{145, {0, 0x00070000u}}});
    EXPECT_EQ(engine.values.size(), 1u);
    UserInfo::instance()->setPhoneInfo("HUAWEI P40");
    r.root.onVideoConfigChange({{434, {0x00030001u, 0x00030002u}}});  // lower half only
    ASSERT_EQ(engine.values.size(), 2u);
    EXPECT_EQ(engine.values[1], 3u);
    BridgeModule::setInstance(&r.w.bridge);
}

TEST(VideoPublishConfig, APublishConfigurationReloadsTheParameters) {
    Rig r;
    r.start();
    r.accept();
    size_t notify = r.w.links.count(mediaUri::PLiveNotifyPublishStatus);
    std::map<uint32_t, uint32_t> cfg{{4, 500}, {11, 20}, {12, 1280}, {13, 720}};
    r.root.setPublishConfig(0, "cam", cfg);
    EXPECT_EQ(r.video.getBitRate(), 500000u);
    EXPECT_EQ(r.video.getFrameRate(), 20u);
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveNotifyPublishStatus), notify + 1);
}

}  // namespace

namespace {

TEST(VideoPublishBroadcast, GoesOutEveryFiveSecondsWithTheFrameAndRateKeys) {
    Rig r;
    r.start();
    r.video.getMetaDataHandler()->setMyExtraBrocadcastData({{5, 55}, {205, 1}}, {{7, "x"}});
    uint32_t t = uplink::tickCount();
    r.video.onTimeout(1, t);
    r.video.onTimeout(2, t + 4999);
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveVideoBroadcast2), 0u);
    r.video.onTimeout(3, t + 5000);
    auto sent = r.w.links.of(mediaUri::PLiveVideoBroadcast2);
    ASSERT_EQ(sent.size(), 1u);
    auto b = readMsg<PLiveVideoBroadcast2>(sent[0].body());
    EXPECT_EQ(b.streamId, r.video.getStreamId());
    EXPECT_EQ(b.intData[5], 55u);                   // the application's key
    EXPECT_EQ(b.intData[205], 640u * 65536 + 360);  // the module's value wins
    EXPECT_EQ(b.intData[207], 100u);                // nothing given up
    EXPECT_EQ(b.strData[7], "x");
}

}  // namespace

namespace {

TEST(VideoPublishReports, TheP2pPingGoesEveryThirdSecondWithClampedValues) {
    Rig r;
    r.w.links.stats.pingRtt = 70000;
    r.start();
    uint32_t t = uplink::tickCount();
    r.video.onTimeout(4, t);
    EXPECT_EQ(r.w.links.count(mediaUri::PLiveP2PVideoPing), 0u);
    r.video.onTimeout(3, t + 1);
    auto pings = r.w.links.of(mediaUri::PLiveP2PVideoPing);
    ASSERT_EQ(pings.size(), 1u);
    auto p = readMsg<PLiveP2PVideoPing>(pings[0].body());
    EXPECT_EQ(p.serial, 1u);
    ASSERT_EQ(p.hops.size(), 1u);
    EXPECT_EQ(p.hops[0].value & 0xFFFFu, 65535u);  // the round trip, clamped
    EXPECT_EQ(p.hops[0].value >> 16, 150u);        // transport jitter: the first RTO
    EXPECT_TRUE(r.w.logs.has("send live p2pVideoPing to VideoProxy, rtt 65535, rttDelta 150"));
    // Resend jitter: the larger of RTO + jitter and jitter with the redundancy share.
    r.w.videoKeys({{94, 0}, {113, 50}});
    EXPECT_EQ(r.video.resendJitter(), 300u);
    r.w.videoKeys({{94, 0}, {113, 150}});
    EXPECT_EQ(r.video.resendJitter(), 375u);
}

}  // namespace

namespace {

TEST(VideoPublishReports, TheSpeakerQualityRecordCarriesTheStreamAndItsHealth) {
    Rig r;
    r.start();
    r.accept();
    std::map<uint32_t, uint32_t> extra;
    PLiveQualityStatistics stats;
    r.video.preparVideoSpeakerQualityData(extra, stats, false, uplink::tickCount());
    EXPECT_EQ(stats.first[100], 100u);  // nothing judged unacknowledged
    EXPECT_EQ(stats.second[4], 0u);
    EXPECT_EQ(stats.second[6], r.video.getBitRate());
    EXPECT_EQ(stats.second[102], 640u * 65536 + 360);
    EXPECT_EQ(stats.second[76], 600u);
    EXPECT_EQ(stats.second[101], 25u);
    EXPECT_EQ(stats.second[128], 640u * 65536 + 360);
    EXPECT_EQ(stats.second[111], 0u);
    EXPECT_EQ(extra.count(915), 1u);
    mediaSox::Buffer b;
    mediaSox::Pack p(b);
    stats.marshal(p);
    auto back = readMsg<PLiveQualityStatistics>(std::string(p.data(), p.size()));
    EXPECT_EQ(back.second, stats.second);
}

}  // namespace

namespace {

// The configured bit rate, frame rate and resolution go out as the stream's
// configuration holds them: an absent value is all ones, not 0.
TEST(VideoPublishReports, TheSpeakerQualityRecordCarriesAbsentConfigAsAllOnes) {
    Rig r;
    r.start();
    r.accept();
    std::map<uint32_t, uint32_t> none;
    r.video.setPublishConfig(World::kAppId, "", none);
    std::map<uint32_t, uint32_t> extra;
    PLiveQualityStatistics stats;
    r.video.preparVideoSpeakerQualityData(extra, stats, false, uplink::tickCount());
    EXPECT_EQ(stats.second[76], 0xFFFFFFFFu);
    EXPECT_EQ(stats.second[101], 0xFFFFFFFFu);
    EXPECT_EQ(stats.second[128], uint32_t(0xFFFFFFFFu * 65536u + 0xFFFFFFFFu));
}

TEST(VideoPublishReports, TheRtmpStateGoesOutOnlyWhenKnownAndWhilePublishing) {
    Rig r;
    r.video.sendNotifyRtmpStream();  // not publishing
    r.start();
    r.video.sendNotifyRtmpStream();  // the state is not known yet
    EXPECT_EQ(r.w.links.count(mediaUri::PRTMPNotifyStream), 0u);
    AppIdInfo::instance()->setRtmpStream(true, {{"cdn", "a"}});
    r.video.sendNotifyRtmpStream();
    auto sent = r.w.links.of(mediaUri::PRTMPNotifyStream);
    ASSERT_EQ(sent.size(), 1u);
    auto m = readMsg<PRTMPNotifyStream>(sent[0].body());
    EXPECT_EQ(m.uid, World::kUid);
    EXPECT_EQ(m.sid, World::kSid);
    EXPECT_EQ(m.subSid, World::kSubSid);
    EXPECT_EQ(m.rtmpStatus, 1u);
    EXPECT_EQ(m.cdn["cdn"], "a");
}

}  // namespace

namespace {

struct RenderCallback : public IPublishModuleCallback {
    std::map<uint64_t, SyncRenderInfo> infos;
    void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>&) override {}
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) override { out = infos; }
    void getPlayNetworkQualityStatics(uint32_t&, uint32_t&, uint32_t&) override {}
    void onDuplicatedUid(uint32_t) override {}
};

TEST(VideoPublishReports, SpeakerTimeAfterSyncAndUserToServerForTheBaseLineStream) {
    World w;
    w.videoKeys({{94, 0}});
    TimeSyncImp::create();
    RenderCallback cb;
    PublishModuleImp root(&cb);
    root.init();
    VideoPublishModule& video = *root.videoPublishModule();
    QLiveStartVideoPublish q;
    q.streamName = "cam";
    q.configs = {{4, 600}};
    root.startPublishVideoInLive(&q);
    uint32_t t = uplink::tickCount();
    video.sendSpeakerTimeInfo(3, t);  // no time sync yet
    EXPECT_EQ(w.links.count(mediaUri::PLiveVideoSyncSpeakerTime), 0u);
    TimeSyncImp::instance()->setNtpInfoByUid(World::kUid, 111, 222, t);
    video.sendSpeakerTimeInfo(4, t);  // not a third second
    video.sendSpeakerTimeInfo(6, t);
    auto st = w.links.of(mediaUri::PLiveVideoSyncSpeakerTime);
    ASSERT_EQ(st.size(), 1u);
    auto m = readMsg<PLiveVideoSyncSpeakerTime>(st[0].body());
    EXPECT_EQ(m.localTime, 111u);
    EXPECT_EQ(m.osTime, 222u);
    EXPECT_EQ(m.metaDatas[223], 0u);  // no acknowledgement yet: not alive
    EXPECT_EQ(m.streamName, "cam");
    EXPECT_TRUE(w.logs.has("video not alive"));
    // The base-line uid of the stand-in interactor is 0: streams of uid 0
    // with both values set go out twice (video, then audio).
    cb.infos[uint64_t{0} << 32 | 5] = SyncRenderInfo{700, 900, 0};
    cb.infos[uint64_t{9} << 32 | 5] = SyncRenderInfo{700, 900, 0};  // another uid: skipped
    cb.infos[uint64_t{0} << 32 | 6] = SyncRenderInfo{0, 900, 0};    // no position: skipped
    video.cycleSendUser2ServerData(t);
    auto u = w.links.of(mediaUri::PLiveUser2ServerData);
    ASSERT_EQ(u.size(), 2u);
    auto first = readMsg<PLiveUser2ServerData>(u[0].body());
    EXPECT_EQ(first.streamId, video.getStreamId());
    EXPECT_EQ(first.user2ServerDataUint[1], 700u);
    EXPECT_EQ(first.user2ServerDataUint[2], 900u);
    video.cycleSendUser2ServerData(t + 2999);  // within 3 s: nothing
    EXPECT_EQ(w.links.count(mediaUri::PLiveUser2ServerData), 2u);
    root.stopPublishVideoInLive();
    // A stream published again soon after reports in its first cycle.
    root.startPublishVideoInLive(&q);
    video.cycleSendUser2ServerData(t + 1000);
    EXPECT_EQ(w.links.count(mediaUri::PLiveUser2ServerData), 4u);
    root.stopPublishVideoInLive();
    TimeSyncImp::release();
}

}  // namespace

namespace {

struct ForwardRig : Rig {
    VideoForwardManager& f = *video.getVideoForwardManager();
    void enable(bool on) { w.videoKeys({{94, 0}, {90, on ? 1u << 26 : 0u}}); }
    PSidForwardConfig lastSent() {
        return readMsg<PSidForwardConfig>(w.links.of(mediaUri::PSidForwardConfig).back().body());
    }
};

TEST(VideoForward, TargetsAreCheckedAndReportedToTheApplication) {
    ForwardRig r;
    r.enable(false);
    EXPECT_FALSE(r.f.setForward(77, 1, 0));               // sub sid 0: invalid
    EXPECT_FALSE(r.f.setForward(77, 1, World::kSubSid));  // our own sub-channel: invalid
    EXPECT_FALSE(r.f.setForward(77, 1, 9));               // forwarding switched off: made, but 4
    r.enable(true);
    EXPECT_TRUE(r.f.setForward(77, 2, 10));
    EXPECT_FALSE(r.f.setForward(77, 2, 10));  // already there
    EXPECT_EQ(r.w.engine.of(1044),
              (std::vector<std::string>{"77 0 0 3", "77 0 5 3", "77 0 9 4", "77 0 10 0", "77 0 10 0"}));
    auto targets = r.f.forwards();
    ASSERT_EQ(targets.size(), 2u);
    uint64_t a = targets.at("77_1_9").streamId, b = targets.at("77_2_10").streamId;
    EXPECT_NE(a, b);
    EXPECT_EQ(a >> 32, World::kUid);
    EXPECT_FALSE(r.f.checkStreamId(a));
    EXPECT_TRUE(r.f.isNeedDel(77, 1, 9, 1));
    EXPECT_FALSE(r.f.isNeedDel(77, 1, 9, 0));
    EXPECT_TRUE(r.f.isSidForwarding());
    r.w.engine.clear();
    r.f.notifyNotSupportForward();
    EXPECT_EQ(r.w.engine.of(1044), (std::vector<std::string>{"77 0 9 4", "77 0 10 4"}));
    EXPECT_TRUE(r.f.delForward(77, 1, 9));
    EXPECT_FALSE(r.f.delForward(77, 1, 9));
    r.f.setChannelMetaDataByApp(77, 2, 10, {{5, {{80, 1}}}});
    EXPECT_TRUE(r.f.delForward(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(r.f.isNeedForward());
    EXPECT_TRUE(r.w.logs.has("[forwardCfg] resetVideoForwardConfig forwardSize=1, metaDataSize=1"));
}

TEST(VideoForward, StreamIdsSkipTheUploadStreamAndEveryTarget) {
    ForwardRig r;
    r.enable(true);
    // Make the clock's next candidates collide with the upload stream id.
    uint32_t t = TimeUtils::instance()->getTickCount();
    AppIdInfo::instance()->setUploadStreamId(uint64_t{World::kUid} << 32 | t);
    std::set<uint64_t> ids{AppIdInfo::instance()->getUploadStreamId()};
    for (uint32_t sub = 20; sub < 30; ++sub) {
        r.f.setForward(77, 1, sub);
        ids.insert(r.f.forwards().at("77_1_" + std::to_string(sub)).streamId);
    }
    EXPECT_EQ(ids.size(), 11u) << "no two targets share an id and none is the upload stream's";
}

// A start's stream id is the uid over the tick count, one more when the
// last start took that id in the same millisecond; forward targets made at
// that tick do not move it (the product makes none). Targets whose ids are
// drawn after a start keep clear of the stream's id. A stop leaves the id
// all ones.
TEST(VideoForward, AStartsStreamIdIsTheUidAndTheTickOneMoreInTheSameMillisecond) {
    ForwardRig r;
    r.enable(true);
    constexpr uint32_t kTick = 4000000;
    const uint64_t base = uint64_t{World::kUid} << 32 | kTick;
    TimeUtils::setTickSourceForTesting([]() -> uint32_t { return kTick; });
    for (uint32_t sub = 20; sub < 23; ++sub) r.f.setForward(77, 1, sub);
    r.start();
    const uint64_t first = r.video.getStreamId();
    r.root.stopPublishVideoInLive();
    const uint64_t stopped = AppIdInfo::instance()->getUploadStreamId();
    r.start();
    const uint64_t second = r.video.getStreamId();
    TimeUtils::setTickSourceForTesting(nullptr);
    EXPECT_EQ(first, base);
    EXPECT_EQ(stopped, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(second, base + 1);
    EXPECT_EQ(AppIdInfo::instance()->getUploadStreamId(), second);
    for (const auto& [key, target] : r.f.forwards()) {
        EXPECT_NE(target.streamId, second) << key;
        EXPECT_EQ(target.streamId >> 32, World::kUid) << key;
    }
}

// A stop ends the stream before it lets go of the forward targets: the
// I-frame wait is reset and the stream marked stopped first, and only with
// the stream's other state do the targets lose their stream ids.
TEST(VideoForward, AStopResetsTheTargetsStreamIdsAfterTheStreamHasStopped) {
    ForwardRig r;
    r.enable(true);
    r.f.setForward(77, 2, 10);
    r.start();
    {
        std::lock_guard<std::mutex> g(r.w.logs.mu);
        r.w.logs.lines.clear();
    }
    r.root.stopPublishVideoInLive();
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(r.w.logs.mu);
        lines = r.w.logs.lines;
    }
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    const int waiter = at("[IFrameWaiter] resetVIFrameWaiter.");
    const int targets = at("[forwardCfg] rseset streamid");
    ASSERT_GE(waiter, 0);
    ASSERT_GE(targets, 0);
    EXPECT_LT(waiter, targets);
    for (const auto& [key, target] : r.f.forwards()) EXPECT_EQ(target.streamId, 0xFFFFFFFFFFFFFFFFull) << key;
}

TEST(VideoForward, TheConfigurationGoesOutWithVersionsThatRiseOnlyOnChange) {
    ForwardRig r;
    r.enable(true);
    r.f.setForward(77, 2, 10);
    r.f.setForward(77, 3, 11);
    r.start();
    auto cfg = r.lastSent();  // the start sends it
    ASSERT_EQ(cfg.targets.size(), 2u);
    EXPECT_EQ(cfg.appId, World::kAppId);
    EXPECT_EQ(cfg.uid, World::kUid);
    EXPECT_EQ(cfg.flag, 1u);
    const PSpeakerStreamConfig& spk = cfg.targets.at(10).speakerStreamConfig;
    EXPECT_EQ(cfg.targets.at(10).sid, 2u);
    EXPECT_EQ(spk.subSid, 10u);
    EXPECT_EQ(spk.streamId, r.f.forwards().at("77_2_10").streamId);
    EXPECT_EQ(spk.metaInfo.metaDatas.at(54), 1u);
    EXPECT_EQ(spk.metaInfo.metaDatas.at(7), 600000u) << "the stream's own metadata";
    // Unchanged: versions stay.
    r.video.notifyForwardConfig();
    cfg = r.lastSent();
    EXPECT_EQ(cfg.targets.at(10).speakerStreamConfig.metaInfo.metaDatas.at(54), 1u);
    EXPECT_EQ(cfg.targets.at(11).speakerStreamConfig.metaInfo.metaDatas.at(54), 1u);
    // Channel metadata for one target changes only that target.
    r.f.setChannelMetaDataByApp(77, 3, 11, {{300, {{80, 4}}}});
    r.video.notifyForwardConfig();
    cfg = r.lastSent();
    EXPECT_EQ(cfg.targets.at(10).speakerStreamConfig.metaInfo.metaDatas.at(54), 1u);
    EXPECT_EQ(cfg.targets.at(11).speakerStreamConfig.metaInfo.metaDatas.at(54), 2u);
    EXPECT_EQ(cfg.targets.at(11).speakerStreamConfig.channelConfigs.count(300), 1u);
    EXPECT_TRUE(r.w.logs.has("[forwardCfg] set channel config, key 77_3_11 channels target sid:3 spksid:11"));
    // The stop form: the header with no targets.
    r.f.sendForwardCfgToVp(true);
    cfg = r.lastSent();
    EXPECT_TRUE(cfg.targets.empty());
    EXPECT_EQ(cfg.streamId, AppIdInfo::instance()->getUploadStreamId());
    // Stopping the publish forgets the versions and the ids: the next start is version 1 again.
    uint64_t before = r.f.forwards().at("77_2_10").streamId;
    r.root.stopPublishVideoInLive();
    EXPECT_EQ(r.f.forwards().at("77_2_10").streamId, VideoForwardManager::kNoStream);
    EXPECT_TRUE(r.f.lastForwardConfig().targets.empty());
    size_t sent = r.w.links.count(mediaUri::PSidForwardConfig);
    r.video.notifyForwardConfig();
    EXPECT_EQ(r.w.links.count(mediaUri::PSidForwardConfig), sent) << "not while stopped";
    r.start();
    cfg = r.lastSent();
    EXPECT_EQ(cfg.targets.at(10).speakerStreamConfig.metaInfo.metaDatas.at(54), 1u);
    EXPECT_NE(cfg.targets.at(10).speakerStreamConfig.streamId, VideoForwardManager::kNoStream);
    (void)before;
}

TEST(VideoForward, TheProxyAnswerReachesTheTargetOfItsStreamOnce) {
    ForwardRig r;
    r.enable(true);
    r.start();
    r.f.setForward(77, 2, 10);
    uint64_t id = r.f.forwards().at("77_2_10").streamId;
    // The target's id is drawn after the upload stream's, from the same uid
    // and clock, and keeps clear of it.
    EXPECT_NE(id, AppIdInfo::instance()->getUploadStreamId());
    r.w.engine.clear();
    PSpeakerStreamConfigRes res;
    res.streamId = id;
    res.subSid = 10;
    res.publishId = 6;
    struct Case {
        uint32_t status;
        uint8_t auth;
        size_t events;
        const char* last;
    };
    for (Case c : {Case{200, 0, 1, "77 6 10 0"}, Case{200, 0, 1, "77 6 10 0"},  // a repeat says nothing
                   Case{200, 1, 2, "77 6 10 2"}, Case{403, 0, 3, "77 6 10 1"}}) {
        res.pubStatus = c.status;
        res.auth = c.auth;
        r.root.onSpeakerStreamCfgsRes(res);
        auto ev = r.w.engine.of(1044);
        ASSERT_EQ(ev.size(), c.events);
        EXPECT_EQ(ev.back(), c.last);
    }
    EXPECT_TRUE(r.video.isPublishingVideo()) << "a forward answer does not touch the own stream";
}

}  // namespace
