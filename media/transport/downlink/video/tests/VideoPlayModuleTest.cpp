// The video half inside the downlink root: records of a stream the server
// has not listed yet wait; once listed the stream gets a manager (its
// playout) and a packet handler, frames reach the manager's decoder, gaps
// become resend requests; the stream set follows the server's list and the
// application's subscriptions; the resend budget follows the publishers'
// packet rate, the loss and the limits.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/thread/XThread.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"
#include "media/transport/downlink/video/VideoResendTrace.h"
#include "media/transport/playout/FrameBoundaryWrapper.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/VideoPlayModuleSetup.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/subscribe/SubscribeModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkVideoPayload.h"

using namespace dltest;
using orvane::testing::DeliveredEvent;
using protocol::media::PStreamData3;

namespace {

constexpr uint64_t kStream = uint64_t{9001} << 32 | 1;
constexpr uint64_t kOther = uint64_t{9002} << 32 | 7;
using StatusMap = std::map<uint64_t, std::map<uint16_t, uint32_t>>;

StatusMap videoStatus(std::initializer_list<uint64_t> ids) {
    StatusMap m;
    for (uint64_t id : ids) m[id] = {{3, 1}, {1, static_cast<uint32_t>(id >> 32)}};
    return m;
}

// One frame of count packets from firstSeq, into the given receiver.
template <class Sink>
void sendFrame(Sink&& sink, uint64_t stream, uint32_t frameId, uint32_t firstSeq, uint16_t count,
               std::initializer_list<uint16_t> lost = {}) {
    std::string payload = mediapeer::makeVideoFramePayload(frameId % 10 == 1, mediapeer::VideoCodecTag::H264,
                                                           1000 + 40 * frameId, 200u * count, frameId);
    for (uint16_t i = 0; i < count; ++i) {
        if (std::find(lost.begin(), lost.end(), i) != lost.end()) continue;
        auto* r = new PStreamData3();
        r->streamId = stream;
        r->seqNum = firstSeq + 2u * i;
        r->frameType = frameId % 10 == 1 ? 0 : 1;
        r->frameId = frameId;
        r->flags = 0x0101;
        r->extByte = 0xFF;  // the proxy holds the packets before this one
        r->frameNum = count;
        r->data = payload.substr(200u * i, 200);
        r->recv.localRecvTick = jitterenv::now();
        sink(r);
    }
}

class VideoPlayModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        play = makeVideoPlayModule(video);
        ASSERT_NE(video, nullptr);
    }
    void frame(uint32_t frameId, uint32_t firstSeq, uint16_t count, std::initializer_list<uint16_t> lost = {}) {
        sendFrame([&](PStreamData3* r) { play->onRecvPacket3(r, nullptr); }, kStream, frameId, firstSeq, count, lost);
    }

    Environment env;
    std::unique_ptr<PlayModuleImp> play;
    VideoPlayModule* video = nullptr;
};

// A packet's three questions of the play module, asked at once, answer as
// asked one by one: a stream without a manager, one listed and not taken by
// the application, one it subscribed.
TEST_F(VideoPlayModuleTest, APacketsQuestionsAtOnceAnswerAsOneByOne) {
    video->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    video->subscribeStreamByApp(kStream, true, false);
    for (uint64_t id : {kStream, kOther, uint64_t{77} << 32 | 1}) {
        const IVideoRecvModuleParent::StreamIntake in = video->streamIntake(id);
        EXPECT_EQ(in.managed, video->hasStreamManager(id)) << id;
        EXPECT_EQ(in.subscribed, in.managed && video->isStreamSubscribed(id)) << id;
        EXPECT_EQ(in.bitRate, in.subscribed ? video->getBitRate(id) : 0u) << id;
    }
    EXPECT_TRUE(video->streamIntake(kStream).subscribed);
    EXPECT_TRUE(video->streamIntake(kOther).managed);
    EXPECT_FALSE(video->streamIntake(kOther).subscribed);
    EXPECT_FALSE(video->streamIntake(uint64_t{77} << 32 | 1).managed);
}

TEST_F(VideoPlayModuleTest, HeldUntilListedThenAssembledAndGapsRequested) {
    AutoSubscribeStreams autoSubscribe;
    frame(1, 2, 2);
    EXPECT_EQ(video->framesAssembled(), 0u);
    EXPECT_EQ(video->recvModule().pendingPacketHolder().size(), 2u);

    video->updateStreamKey(kStream, "77_video-key");
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    EXPECT_TRUE(video->getStreamManager(kStream));
    EXPECT_EQ(video->framesAssembled(), 1u);

    // Live packets of a stream nobody subscribed are dropped.
    uint32_t invalid = video->recvModule().invalid();
    frame(7, 100, 1);
    EXPECT_EQ(video->recvModule().invalid(), invalid + 1);
    EXPECT_EQ(video->framesAssembled(), 1u);
    video->subscribeStreamByApp(kStream, true, false);

    frame(2, 6, 3, {1});  // seq 8 lost
    frame(3, 12, 1);
    EXPECT_EQ(video->framesAssembled(), 2u);
    advance(500);
    play->onTaskRun(testClock());
    auto naks = env.links.decoded<protocol::media::PLiveReSendStreamDataExtend>(mediaUri::PLiveReSendStreamDataExtend);
    ASSERT_FALSE(naks.empty());
    EXPECT_EQ(naks[0].seqs.count(8), 1u);
    EXPECT_EQ(naks[0].streamKeyOrGroupKey, "77_video-key");
    EXPECT_EQ(naks[0].streamid, kStream);

    video->deleteStreamIdsInLive({kStream});
    EXPECT_FALSE(video->getStreamManager(kStream));
    frame(4, 14, 1);
    EXPECT_EQ(video->framesAssembled(), 2u);  // held again, no handler
}

// The root answers for one played video stream, or a given one, from the
// video half's stream handlers; a stream it does not play has none.
TEST_F(VideoPlayModuleTest, TheRootNamesThePlayedVideoStreamsFromTheVideoHalf) {
    const uint64_t unknown = uint64_t{77} << 32 | 1;
    VideoStreamStatInfo info;
    EXPECT_FALSE(play->getOneVideoStream(info));
    EXPECT_FALSE(play->getVideoStream(kStream, info));
    video->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    video->updateStreamKey(kStream, "77_video-key");
    video->subscribeStreamByApp(kStream, true, false);
    ASSERT_TRUE(play->getVideoStream(kStream, info));
    EXPECT_EQ(info.streamId, kStream);
    EXPECT_EQ(info.speakerUid, 9001u);
    EXPECT_TRUE(info.appSubscribe);
    ASSERT_TRUE(play->getVideoStream(kOther, info));
    EXPECT_EQ(info.streamId, kOther);
    EXPECT_FALSE(info.appSubscribe);
    EXPECT_FALSE(play->getVideoStream(unknown, info));
    info = VideoStreamStatInfo();
    ASSERT_TRUE(play->getOneVideoStream(info));  // the first in stream-id order
    EXPECT_EQ(info.streamId, kStream);
    EXPECT_TRUE(info.appSubscribe);
}

// The engine's side of the downlink: where the bytes of the video data
// acknowledgements go (the uplink's bandwidth estimate counts them).
class AckBytesEngine : public IPlayModuleCallback {
public:
    void onDuplicatedUid(uint32_t) override {}
    void setIsSaveCallBack(bool) override {}
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override { acks.push_back({bytes, now}); }
    uint32_t getBaseLineUid() override { return 0; }
    bool isBandWidthEnough() override { return enough; }
    std::vector<std::pair<uint32_t, uint32_t>> acks;
    bool enough = true;
};

TEST(VideoDownlinkAckBytesTest, EachDataAcknowledgementsBytesReachTheEngine) {
    Environment env;
    FrameUtils::create();
    ConfigModule::create(nullptr);
    ConfigChangeMap changes;
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{94, 1u << 17}}, changes);  // acknowledged
    VideoPlayModule::install();
    AckBytesEngine engine;
    auto play = std::make_unique<PlayModuleImp>(&engine);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    video->subscribeStreamByApp(kStream, true, false);
    uint32_t sendStamp = 0;
    sendFrame(
        [&](PStreamData3* r) {
            r->sendTimestamp = sendStamp;  // the first packet asks for no acknowledgement
            sendStamp += 100;
            play->onRecvPacket3(r, nullptr);
        },
        kStream, 1, 2, 3);
    auto sent = env.links.sent(mediaUri::PLiveVideoStreamDataDownAck);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(engine.acks.size(), 2u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(engine.acks[i].first, sent[i].body.size() + 10);  // what the link sent, with its header
        EXPECT_EQ(engine.acks[i].second, testClock());
    }
    play.reset();
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    ConfigModule::release();
}

// A viewer who publishes video on an uplink the engine finds too narrow asks
// for a lost packet once, not twice: the second copy would cost the uplink
// what it lacks. Without video going out the uplink is never short.
TEST(VideoDownlinkAckBytesTest, TheUplinkIsShortOnlyWhilePublishingVideoOnTooLittleBandwidth) {
    Environment env;
    ConfigModule::create(nullptr);
    VideoPlayModule::install();
    // The row's own chat state in place of the environment's, which comes
    // back at the end (and goes with the environment).
    MediaChatState* const environments = MediaChatState::instance();
    MediaChatState chat;
    MediaChatState::setInstance(&chat);
    AckBytesEngine engine;
    auto play = std::make_unique<PlayModuleImp>(&engine);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    struct Row {
        bool uploading, enough, isShort;
    };
    for (Row r : {Row{false, true, false}, Row{false, false, false}, Row{true, true, false}, Row{true, false, true}}) {
        chat.setMediaUploading(false, r.uploading);
        engine.enough = r.enough;
        EXPECT_EQ(video->isUplinkBandwidthShort(), r.isShort) << r.uploading << " " << r.enough;
    }
    play.reset();
    MediaChatState::setInstance(environments);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    ConfigModule::release();
}

// The proxy link's statistics with a switch for its UDP receive time-out.
class SilentUdpLinks : public RecordingLinks {
public:
    struct General : AvpLinkStaticsGeneral {
        bool isUdpRecvTimeout() const override { return silent; }
        bool silent = false;
    };
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return &general; }
    General general;
};

TEST_F(VideoPlayModuleTest, NothingIsAskedAgainWhileTheUdpChannelIsSilent) {
    SilentUdpLinks links;
    LinkModule::setInstance(&links);
    video->updateStreamKey(kStream, "77_video-key");
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    video->subscribeStreamByApp(kStream, true, false);
    auto naks = [&] {
        return links.decoded<protocol::media::PLiveReSendStreamDataExtend>(mediaUri::PLiveReSendStreamDataExtend);
    };

    links.general.silent = true;
    frame(1, 2, 3, {1});  // seq 4 lost
    frame(2, 8, 1);
    for (int i = 0; i < 10; ++i) {
        advance(100);
        play->onTaskRun(testClock());
    }
    EXPECT_TRUE(naks().empty());

    // Once the channel speaks again the loss that waited is asked for.
    links.general.silent = false;
    for (int i = 0; i < 10 && naks().empty(); ++i) {
        advance(100);
        play->onTaskRun(testClock());
    }
    auto sent = naks();
    LinkModule::setInstance(&env.links);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].seqs.count(4), 1u);
}

// The proxy link's two channels, each with its round trips; the UDP one
// carries the data, the TCP one only while UDP is down.
class ChannelLinks : public RecordingLinks {
public:
    struct Channel : ILinkBase {
        explicit Channel(bool tcp) : tcp(tcp) {}
        bool isTcpLink() const override { return tcp; }
        void addRecvNum() override {}
        bool tcp;
    };
    ILinkBase* avpLinkBase(uint32_t channel) override { return channel == 0 ? &tcp : &udp; }
    bool isValidDataChannel(ILinkBase* link) override { return link == &udp || (link == &tcp && !udpReady); }
    void onAvpPingRtt(ILinkBase* link, uint32_t rtt, uint32_t) override { pings.push_back({link, rtt}); }
    Channel tcp{true}, udp{false};
    std::vector<std::pair<ILinkBase*, uint32_t>> pings;
};

// A pushed packet answering a pull measures a round trip of the channel it
// came on; the downlink's estimate takes it only from the channel that
// carries the data.
TEST_F(VideoPlayModuleTest, RoundTripsGoToTheirChannelAndOnlyTheDataChannelsToTheEstimate) {
    ChannelLinks links;
    LinkModule::setInstance(&links);
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    video->subscribeStreamByApp(kStream, true, false);
    auto handler = video->recvModule().getVideoPacketHandler(kStream);
    ASSERT_TRUE(handler);
    auto pushed = [&](uint32_t seq, ILinkBase& link) {
        handler->getVideoReceiver().getDownlinkSeqInfo().markFastAccessStamp(seq, jitterenv::now());
        advance(30);
        auto* r = new PStreamData3();
        r->streamId = kStream;
        r->seqNum = seq;
        r->frameId = 1;
        r->flags = 0x0101;
        r->frameNum = 4;
        r->recv.padding = 1;  // fast access
        r->recv.linkKind1 = link.isTcpLink() ? 1 : 0;
        r->recv.localRecvTick = jitterenv::now();
        play->onRecvPacket3(r, &link);
    };
    pushed(10, links.tcp);  // over TCP while UDP is up
    EXPECT_EQ(RTOCalculator::instance()->getSmoothRtt(), 0u);
    pushed(12, links.udp);
    const uint32_t smooth = RTOCalculator::instance()->getSmoothRtt();
    LinkModule::setInstance(&env.links);
    EXPECT_EQ(links.pings, (std::vector<std::pair<ILinkBase*, uint32_t>>{{&links.tcp, 30}, {&links.udp, 30}}));
    EXPECT_NE(smooth, 0u);
}

TEST_F(VideoPlayModuleTest, PushedFastAccessIsTakenInAndAcknowledged) {
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    video->subscribeStreamByApp(kStream, true, false);
    protocol::media::PLiveVideoFastAccess m;
    m.streamId = kStream;
    m.seqNum = 40;
    m.frameId = 20;
    m.frameType = 0;
    m.bitFlag = 0x0101;
    m.frameNum = 1;
    m.data = mediapeer::makeVideoFramePayload(true, mediapeer::VideoCodecTag::H264, 500, 300);
    for (uint32_t send : {8u, 16u}) {
        m.sendSeqNum = send;
        play->onLiveVideoFastAccess(&m, nullptr);
    }
    EXPECT_EQ(video->framesAssembled(), 1u);  // the second copy is a duplicate
    auto acks = env.links.decoded<protocol::media::PLiveVideoFastAccessAck>(mediaUri::PLiveVideoFastAccessAck);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].recvBitmap, 0u);
    EXPECT_EQ(acks[1].recvBitmap, 1u);
    EXPECT_EQ(acks[1].streamId, kStream);
}

TEST_F(VideoPlayModuleTest, TheRootAsksAndSwitchesTheVideoHalf) {
    ConfigModule::create(nullptr);
    EXPECT_EQ(play->getVideoStreamSize(), 0u);
    // The stream's decode thread takes a codec change when it starts; one
    // started after the switch below took this one before the check read it
    // (once on CI, under load). Its passes run only when asked here.
    mediaTrans::XThread::setPassesByCallerForTesting(true);
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    EXPECT_EQ(play->getVideoStreamSize(), 1u);
    EXPECT_FALSE(play->hasSubscribeStreams());
    EXPECT_TRUE(play->isStillInVideoFastAccessStatus());  // no normal key frame yet
    play->switchDecoderType();
    EXPECT_TRUE(video->getStreamManager(kStream)->getDecodeThread().isCodecChange());

    VideoConfig* vc = ConfigModule::instance()->video();
    vc->setSubscribeType(2);
    video->setFirstStreamsReady(true);
    play->prepareReopen();
    EXPECT_EQ(vc->getSubscribeType(), 1);
    EXPECT_FALSE(video->isFirstStreamsReady());
    play->onMediaDelete();
    mediaTrans::XThread::setPassesByCallerForTesting(false);
    ConfigModule::release();
}

// Switching the inner transport mode starts the video half again from
// nothing: every stream's playout stops, also one the subscription does not
// list, and the syncer forgets the streams it followed; the root's syncer
// follows every packet taken in until then.
TEST_F(VideoPlayModuleTest, SwitchingTheInnerTransportModeStopsEveryStreamAndTheSyncersFollowing) {
    video->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    video->subscribeStreamByApp(kStream, true, false);
    frame(1, 2, 3);
    LowLatencySyncManager& sync = play->mediaSyncer()->lowLatencyManager();
    ASSERT_NE(sync.getSyncer(kStream), nullptr);
    EXPECT_EQ(sync.getSyncer(kStream)->recvCount(), 3u);
    ASSERT_NE(sync.getSyncer(kOther), nullptr);

    play->switchInnerTransMode(1, true, true);
    EXPECT_FALSE(video->getStreamManager(kStream));
    EXPECT_FALSE(video->getStreamManager(kOther));
    EXPECT_FALSE(video->hasSubscribeByApp());
    EXPECT_EQ(sync.getSyncer(kStream), nullptr);
    EXPECT_EQ(sync.getSyncer(kOther), nullptr);
}

// A publisher's own round trip to his proxy reaches the buffers of his
// streams through the root: while his audio is lost and late, it is their
// round-trip floor; another publisher's streams do not take it.
TEST_F(VideoPlayModuleTest, APublishersRoundTripBecomesHisStreamsBufferFloor) {
    ConfigModule::create(nullptr);
    StatModuleImp::install();
    StatModule::create();
    struct Goes {
        ~Goes() {
            StatModule::release();
            StatModule::setFactory(nullptr);
            ConfigModule::release();
        }
    } goes;
    ConfigChangeMap changes;
    ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig({{16, 1u << 20}}, changes);
    video->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    lateAndLossyAudio(*StatModule::instance()->audio()->getAudioDLLossAnalyzer(), uint64_t{9001} << 32 | 2);
    lateAndLossyAudio(*StatModule::instance()->audio()->getAudioDLLossAnalyzer(), uint64_t{9002} << 32 | 2);
    auto monitor = [&](uint64_t id) -> JitterMonitor& {
        return video->getStreamManager(id)->getVideoStreamHolder()->getJitterBuffer().jitterMonitor();
    };
    video->setPacketLossStatus(true, 1);
    play->setSpeakerRtt(9001, 350);
    EXPECT_EQ(monitor(kStream).getMaxRtt(), 350u);
    EXPECT_EQ(monitor(kOther).getMaxRtt(), 0u);
}

// The module's requests and acknowledgements print through the protocol
// printer once a video play module exists: each by its own form, stream ids
// as their two halves where the form says so, containers with their sizes.
TEST_F(VideoPlayModuleTest, ItsRequestsAndAcknowledgementsHaveTheirPrintedForms) {
    using namespace protocol::media;
    PLiveVideoSimpStreamDataDownAck downAck;
    downAck.streamKeyOrGroupKey = "g1";
    downAck.streamId = kStream;
    downAck.streamIndex = 3;
    downAck.uid = 5000;
    downAck.appid = 77;
    downAck.seq = 41;
    downAck.sendTimestamp = 1234;
    downAck.pkgStep = 2;
    downAck.recvStatus = 5;
    downAck.stampc = 9;
    PLiveVideoSimpFastAccessAck fastAck;
    fastAck.appId = 77;
    fastAck.uid = 5000;
    fastAck.streamId = kStream;
    fastAck.streamIndex = 3;
    fastAck.sendSeq = 12;
    fastAck.recvBitmap = 6;
    PLiveReSendStreamDataExtend resend;
    resend.streamKeyOrGroupKey = "77_cam";
    resend.streamid = kStream;
    resend.stampc = 9;
    resend.seqs = {{10, 1}, {12, 2}};
    PLiveSimpReSendStreamData simpResend;
    simpResend.streamIndex = 3;
    simpResend.streamKeyOrGroupKey = "77_cam";
    simpResend.streamid = kStream;
    simpResend.stampc = 9;
    simpResend.seqs = {{10, 1}, {12, 2}};
    PLivePullStreamData pull;
    pull.streamKey = "77_cam";
    pull.seqs = {12, 10};
    const struct {
        uint32_t uri;
        const mediaSox::Marshallable& msg;
        std::string text;
    } cases[] = {
        {mediaUri::PLiveVideoSimpStreamDataDownAck, downAck,
         "PLiveVideoSimpStreamDataDownAck: streamId 9001-1 streamKeyOrGroupKey g1 streamIndex: 3 appid 77 uid 5000 "
         "seq 41 sendTimestamp: 1234 pkgStep 2 recvStatus 5 stampc 9"},
        {mediaUri::PLiveVideoSimpFastAccessAck, fastAck,
         "PLiveVideoSimpFastAccessAck: appid: 77 uid: 5000 streamId: " + std::to_string(kStream) +
             " streamIndex: 3 sendSeqNum: 12 prevSendSeqStatus: 6"},
        {mediaUri::PLiveReSendStreamDataExtend, resend,
         "PLiveReSendStreamDataExtend: 77_cam streamid 9001-1 stampc 9 seqs(2):{ 10:1 12:2 }"},
        {mediaUri::PLiveSimpReSendStreamData, simpResend,
         "PLiveSimpReSendStreamData:streamKeyOrGroupKey: 77_cam streamIndex 3 streamid 9001-1 stampc 9 "
         "seqs(2):{ 10:1 12:2 }"},
        {mediaUri::PLivePullStreamData, pull, "PLivePullStreamData: 77_cam seqs(2)[ 10 12 ]"},
    };
    for (const auto& c : cases) {
        StrStream ss;
        EXPECT_TRUE(ProtocolPrinter::protocolToString(c.uri, c.msg, ss)) << c.text;
        EXPECT_EQ(std::string(ss.str()),
                  "[P] " + std::to_string(c.uri >> 8) + "-" + std::to_string(c.uri & 255) + " " + c.text);
    }
}

TEST(VideoDownlinkInstallTest, OneCallMakesTheEnginesDownlinkWithTheVideoHalf) {
    Environment env;
    VideoPlayModule::install();
    std::unique_ptr<PlayModule> made(PlayModule::make(nullptr));
    auto* root = dynamic_cast<PlayModuleImp*>(made.get());
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<VideoPlayModule*>(root->videoPlay()), nullptr);
    made.reset();
    PlayModule::setFactory(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
}

TEST(VideoDownlinkStandInTest, GivesRecordsBack) {
    Environment env;
    PlayModuleImp play(nullptr);
    EXPECT_EQ(dynamic_cast<VideoPlayModule*>(play.videoPlay()), nullptr);
    play.onRecvPacket3(new PStreamData3(), nullptr);  // freed, not leaked
}

// ---------------------------------------------------------------- the module on its own

// The downlink root as the video module sees it, recording what it is told.
class RecordingConnector : public AudioVideoConnector {
public:
    RecordingConnector() : AudioVideoConnector(nullptr) {}
    bool onStartSubscribeVideo(uint32_t, uint64_t streamId) override {
        started.push_back(streamId);
        if (tie) tie(streamId);
        return true;
    }
    bool onStopSubscribeVideo(uint32_t, uint64_t streamId) override {
        stopped.push_back(streamId);
        if (untie) untie(streamId);
        return true;
    }
    std::vector<uint64_t> started, stopped;
    // What the connector does to the audio half besides: ties the stream's
    // speaker to it, or unties him.
    std::function<void(uint64_t)> tie, untie;
};

class RecordingRoot : public IPlayModuleParent {
public:
    void setIsSaveCallBack(bool) override {}
    void checkChattingStateOnDownload(bool a, bool b) override { chatting.push_back({a, b}); }
    void onDeleteAudioReceiver(uint64_t) override {}
    void checkInvalidDownlinkRtt(uint32_t, uint32_t) override {}
    void onDuplicatedUid(uint32_t) override {}
    ISubscribeModule* subscribe() override { return sub; }
    IAudioDownlink* audioPlay() override { return audio; }
    IVideoDownlink* videoPlay() override { return nullptr; }
    AudioVideoConnector* audioVideoConnector() override { return &connector; }
    uint32_t getBaseLineUid() override { return baseLine; }
    void onVideoStreamChange(const std::set<uint64_t>& ids, bool added) override { changes.push_back({ids, added}); }

    IAudioDownlink* audio = nullptr;
    ISubscribeModule* sub = nullptr;
    std::vector<std::pair<std::set<uint64_t>, bool>> changes;
    RecordingConnector connector;
    uint32_t baseLine = 9001;
    std::vector<std::pair<bool, bool>> chatting;
};

class LossStats : public IVideoDownlinkStats {
public:
    uint32_t getLatestDownlinkLossRate() override { return loss; }
    void setDecodeThreadJoinFail(bool) override { ++joinFails; }
    void onP2pRtt(uint64_t, uint64_t key, uint32_t r, uint32_t sum) override { pings.push_back({key, r, sum}); }
    bool hasDLStatics(uint64_t) override { return true; }
    void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                           uint32_t& rtt) override {
        ulSent = ulRecv = dlSent = dlRecv = 100;  // no loss when the loss is noticed
        rtt = 20;
    }
    void setLossReason(uint64_t, uint32_t r) override { lossReason = r; }
    void updateDownlinkLossInfo(uint32_t sent, uint32_t lost, uint32_t) override { dlSentLost = {sent, lost}; }
    uint32_t lossReason = 0;
    std::pair<uint32_t, uint32_t> dlSentLost;
    struct Ping {
        uint64_t key;
        uint32_t rtt, sum;
    };
    std::vector<Ping> pings;
    uint32_t loss = 0;
    uint32_t joinFails = 0;
};

class VideoStreamSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameUtils::create();
        ConfigModule::create(nullptr);
        module = std::make_unique<VideoPlayModule>(&root);
        module->setStats(&stats);
        module->setDecoderFactory(
            [this](uint64_t id) {
                auto* d = new TestVideoDecoder(renderThrough(module.get(), id));
                std::lock_guard<std::mutex> g(decodersLock);
                decoders.push_back(d);
                return d;
            },
            [this](IVideoDecoder* d) {
                std::lock_guard<std::mutex> g(decodersLock);
                decoders.erase(std::find(decoders.begin(), decoders.end(), d));
                delete d;
            });
    }
    void TearDown() override {
        module.reset();
        ConfigModule::release();
    }
    std::vector<DeliveredEvent> streamEvents(uint32_t status) {
        std::vector<DeliveredEvent> out;
        for (auto& e : env.engine.deliveredWithCode(QTransCallZQSdkLiveVideoStreamStatus::kCode)) {
            auto* s = static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(e.event.get());
            if (s->status == status) out.push_back(e);
        }
        return out;
    }

    // The stream keys are the subscription module's: its stream list names
    // the streams and a status notice gives them their ids.
    void listStreams(const std::map<std::string, uint64_t>& names) {
        subscription = std::make_unique<SubscribeModule>(&root);
        root.sub = subscription.get();
        QLiveStreamMap streams, none;
        QLiveGroupMap groups;
        protocol::media::PLiveNotifyStreamStatus status;
        for (auto& [name, id] : names) {
            streams[77].insert(QLiveStreamInfo{"", name, {{3, 1}}});
            status.streamKeyToId["77_" + name] = {id};
            status.status[id] = {{3, 1}};
        }
        subscription->setSubscribeInfo(none, groups, streams, groups);
        subscription->onLiveNotifyStreamStatus(status);
    }

    Environment env;
    RecordingRoot root;
    LossStats stats;
    std::unique_ptr<SubscribeModule> subscription;
    std::unique_ptr<VideoPlayModule> module;
    std::mutex decodersLock;
    std::vector<TestVideoDecoder*> decoders;
};

TEST_F(VideoStreamSetTest, ListedStreamsGetManagersAndArrivalNoticesAndLoseThemWhenDropped) {
    listStreams({{"cam", kStream}, {"screen", kOther}});
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    EXPECT_EQ(module->getVideoStreamSize(), 2u);
    EXPECT_TRUE(module->recvModule().getVideoPacketHandler(kStream));
    EXPECT_EQ(decoders.size(), 2u);
    EXPECT_EQ(root.chatting.size(), 2u);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return streamEvents(1).size() == 2; }));
    auto* arrived = static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(streamEvents(1)[0].event.get());
    EXPECT_EQ(arrived->appId, 77u);
    EXPECT_EQ(arrived->streamName, "cam");
    EXPECT_EQ(arrived->streamId, kStream);

    // The same list again announces nothing new and keeps the managers.
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    EXPECT_EQ(module->getVideoStreamSize(), 2u);
    EXPECT_EQ(decoders.size(), 2u);

    // Dropping one of two does not end the chatting state; the last does.
    root.chatting.clear();
    module->onStreamIdToStatusInLive(videoStatus({kOther}), {kStream}, {});
    EXPECT_FALSE(module->getStreamManager(kStream));
    EXPECT_FALSE(module->recvModule().getVideoPacketHandler(kStream));
    EXPECT_TRUE(root.chatting.empty());
    module->deleteStreamIdsInLive({kOther});
    ASSERT_EQ(root.chatting.size(), 1u);
    EXPECT_EQ(root.chatting[0], std::make_pair(false, false));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return streamEvents(3).size() == 2; }));
    EXPECT_TRUE(decoders.empty());  // managers destroyed, decoders given back
    EXPECT_EQ(module->stopStreamManagerCount(), 0u);
}

// A stream's statistics record comes and goes with its manager: made
// before the manager hands the record its frame rate, and dropped when the
// manager itself goes, not while someone still holds it.
TEST_F(VideoStreamSetTest, AStreamsStatisticsRecordLivesWithItsManager) {
    struct OrderStats : LossStats {
        std::vector<std::string> calls;
        void addStream(uint64_t id) override { calls.push_back("add " + std::to_string(id)); }
        void removeStream(uint64_t id) override { calls.push_back("remove " + std::to_string(id)); }
        void setFrameRate(uint64_t id, uint32_t) override { calls.push_back("rate " + std::to_string(id)); }
    } order;
    module->setStats(&order);
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    const std::string id = std::to_string(kStream);
    ASSERT_FALSE(order.calls.empty());
    EXPECT_EQ(order.calls.front(), "add " + id);
    EXPECT_EQ(std::count(order.calls.begin(), order.calls.end(), "add " + id), 1);
    comptr<VideoPlayHandler> held = module->getStreamManager(kStream);
    ASSERT_TRUE(held);
    order.calls.clear();
    module->deleteStreamIdsInLive({kStream});
    EXPECT_EQ(std::count(order.calls.begin(), order.calls.end(), "remove " + id), 0);
    held = comptr<VideoPlayHandler>();
    EXPECT_EQ(std::count(order.calls.begin(), order.calls.end(), "remove " + id), 1);
    module.reset();
}

// A stream's key is the one the subscription module knows; a key the video
// module was only told of answers nothing, and a stream without a known key
// gets no arrival notice.
TEST_F(VideoStreamSetTest, StreamKeysAreAnsweredByTheSubscriptionModuleAlone) {
    listStreams({{"cam", kStream}});
    module->updateStreamKey(kStream, "77_cam");
    module->updateStreamKey(kOther, "77_screen");
    std::string key;
    EXPECT_TRUE(module->getVideoStreamKeyByStreamId(kStream, key));
    EXPECT_EQ(key, "77_cam");
    key.clear();
    EXPECT_FALSE(module->getVideoStreamKeyByStreamId(kOther, key));
    EXPECT_EQ(key, "");
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    EXPECT_EQ(module->getVideoStreamSize(), 2u);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return !streamEvents(1).empty(); }));
    for (auto& e : streamEvents(1))
        EXPECT_EQ(static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(e.event.get())->streamId, kStream);
}

TEST_F(VideoStreamSetTest, ANoticeWithoutVideoStreamsChangesNothing) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    StatusMap audioOnly{{kOther, {{3, 0}}}};
    module->onStreamIdToStatusInLive(audioOnly, {kStream}, {kOther});
    EXPECT_TRUE(module->getStreamManager(kStream));
    EXPECT_FALSE(module->getStreamManager(kOther));
}

// A stream the server removed has no key left for its packets' answers,
// as it has no manager left to hold one.
TEST_F(VideoStreamSetTest, AStreamTheServerRemovedAnswersNoKey) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    module->updateStreamKey(kStream, "77_cam");
    std::string key;
    module->getStreamOrGroupKey(kStream, key);
    EXPECT_EQ(key, "77_cam");
    module->deleteStreamIdsInLive({kStream});
    module->getStreamOrGroupKey(kStream, key);
    EXPECT_EQ(key, "");
}

TEST_F(VideoStreamSetTest, NewStreamWithoutMetadataIsSkippedOthersAreMade) {
    StatusMap meta = videoStatus({kStream});
    module->onStreamIdToStatusInLive(meta, {}, {kStream, kOther});
    EXPECT_TRUE(module->getStreamManager(kStream));
    EXPECT_FALSE(module->getStreamManager(kOther));
}

TEST_F(VideoStreamSetTest, AStreamBothRemovedAndAddedIsMadeAnew) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    comptr<VideoPlayHandler> first = module->getStreamManager(kStream);
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {kStream}, {kStream});
    comptr<VideoPlayHandler> second = module->getStreamManager(kStream);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
}

TEST_F(VideoStreamSetTest, LossVerdictAskedOnlyOfAppSubscribedStreams) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    uint32_t result = 7;
    EXPECT_FALSE(module->checkSubscribedStreamsLossResult(result));
    EXPECT_EQ(result, 7u);
    module->subscribeStreamByApp(kOther, true, false);
    EXPECT_TRUE(module->checkSubscribedStreamsLossResult(result));
    EXPECT_EQ(result, 0u);  // no losses reported
}

// The statistics ask for the verdict on their own thread while the
// transport thread changes the stream set.
TEST_F(VideoStreamSetTest, LossVerdictIsAskedSafelyWhileTheStreamSetChanges) {
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> asked{0}, answered{0};
    std::thread statistics([&] {
        while (!stop) {
            uint32_t result = 0;
            if (module->checkSubscribedStreamsLossResult(result)) ++answered;
            ++asked;
        }
    });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return asked > 0; }));
    for (int i = 0; i < 20; ++i) {
        module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
        module->subscribeStreamByApp(kOther, true, false);
        uint32_t before = asked;
        EXPECT_TRUE(orvane::testing::waitUntil([&] { return asked > before + 1; }));
        module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {kStream, kOther}, {});
    }
    stop = true;
    statistics.join();
    EXPECT_GT(answered, 0u);  // some walks met the subscribed stream
    uint32_t result = 7;
    EXPECT_FALSE(module->checkSubscribedStreamsLossResult(result));
}

TEST_F(VideoStreamSetTest, ViewerDownlinkReportReachesTheStreamsLossAnalysis) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    PlayLossContext ctx;
    ctx.firstSeq = 10;
    ctx.lastSeq = 12;
    ctx.detectTime = testClock();
    module->getPacketHandler(kStream)->getVideoReceiver().getVideoLossAnalzyer().onPacketLoss(ctx);
    module->onDownlinkLossInfo(100, 60, 0);  // 40 % lost: taken into the waiting loss
    EXPECT_EQ(stats.dlSentLost, std::make_pair(100u, 40u));
    module->onDownlinkLossInfo(60, 100, 0);  // sent raised to received; the loss took its first report already
    EXPECT_EQ(stats.dlSentLost, std::make_pair(100u, 0u));
    advance(1000);
    module->onTimeout(1, testClock());
    EXPECT_EQ(stats.lossReason, 10u);  // viewer's huge downlink loss
}

TEST_F(VideoStreamSetTest, FastPlayHighQualityFansOutToEveryStream) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    module->enableMediaFastHighQualityMode(true);
    for (uint64_t id : {kStream, kOther})
        EXPECT_TRUE(
            module->getStreamManager(id)->getVideoStreamHolder()->getJitterBuffer().isFastPlayHightQualityMode());
}

TEST_F(VideoStreamSetTest, ApplicationSubscriptionTellsTheConnectorOnlyOnChange) {
    module->subscribeStreamByApp(kStream, true, false);  // no manager yet
    EXPECT_TRUE(root.connector.started.empty());
    EXPECT_FALSE(module->hasSubscribeByApp());

    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    module->subscribeStreamByApp(kStream, true, false);
    module->subscribeStreamByApp(kStream, true, false);
    EXPECT_EQ(root.connector.started, std::vector<uint64_t>{kStream});
    EXPECT_TRUE(module->hasSubscribeByApp());
    EXPECT_TRUE(module->hasSubscribeStreams());

    module->stopVideoPlayModule();
    EXPECT_EQ(root.connector.stopped, std::vector<uint64_t>{kStream});
    EXPECT_EQ(module->getVideoStreamSize(), 0u);
    EXPECT_FALSE(module->hasSubscribeByApp());
    EXPECT_FALSE(module->recvModule().getVideoPacketHandler(kStream));
}

// Stopping tells the root which streams went, each time, the empty set
// included when no stream was there.
TEST_F(VideoStreamSetTest, StoppingTellsTheRootWhichStreamsWentEvenWhenNone) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    root.changes.clear();
    module->stopVideoPlayModule();
    module->stopVideoPlayModule();
    using Change = std::pair<std::set<uint64_t>, bool>;
    EXPECT_EQ(root.changes, (std::vector<Change>{{{kStream}, false}, {{}, false}}));
}

TEST_F(VideoStreamSetTest, FramesGoToTheirStreamsManager) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    module->subscribeStreamByApp(kStream, true, false);
    // The decode thread stays still, so every frame handed over is still in
    // the holder to be counted (on a slow run it would otherwise take and
    // drop frames behind the gap meanwhile).
    module->getStreamManager(kStream)->stopThreads();
    uint32_t seq = 2;
    for (uint32_t f = 1; f <= 12; ++f) {
        sendFrame([&](PStreamData3* r) { module->onRecvPacket3(r, nullptr); }, kStream, f, seq, 3,
                  f == 5 ? std::initializer_list<uint16_t>{1} : std::initializer_list<uint16_t>{});
        seq += 6;
    }
    EXPECT_EQ(module->framesAssembled(), 11u);  // frame 5 waits for its packet
    // The stream manager's status lines read the receive-side texts through
    // its parent: a listed stream has them, an unknown one does not.
    IVideoPlayHandlerParent& parent = *module;
    EXPECT_FALSE(parent.dumpPacketSeqInfo(kStream).empty());
    EXPECT_TRUE(parent.dumpPacketSeqInfo(kStream + 99).empty());
    comptr<VideoPlayHandler> m = module->getStreamManager(kStream);
    VideoStreamHolder& holder = *m->getVideoStreamHolder();
    EXPECT_EQ(holder.rawCount() + holder.pendingCount() + holder.playedCount(), 11u);
    EXPECT_EQ(m->getFrameBoundary().getFrameFirstPacketSeq(2), 8u);
    EXPECT_EQ(module->getStreamManager(kOther)->getVideoStreamHolder()->rawCount(), 0u);
}

TEST_F(VideoStreamSetTest, SeiUserDataAndMixingLayoutsOfAShownFrameReachTheApplication) {
    std::vector<VideoExtraInfo> none;
    module->notifyVideoExtraInfo(none);  // nothing to say, nothing sent
    std::vector<VideoExtraInfo> infos{{42, "u42", std::string("\x01\x00\x02", 3)}, {43, "u43", "x"}};
    module->notifyVideoExtraInfo(infos);
    MixVideoExtraInfo layout;
    layout.uid = "u7";
    layout.width = 640;
    layout.height = 360;
    std::vector<MixVideoExtraInfo> layouts{layout};
    module->notifyMixVideoExtraInfo(7, layouts);
    auto sei = [&] { return env.engine.deliveredWithCode(QTransCallZQSdkVideoExtraInfo::kCode); };
    auto mix = [&] { return env.engine.deliveredWithCode(QTransCallZQSdkMixVideoExtraInfo::kCode); };
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sei().size() == 2 && mix().size() == 1; }));
    auto* first = static_cast<QTransCallZQSdkVideoExtraInfo*>(sei()[0].event.get());
    EXPECT_EQ(first->uid, 42u);
    EXPECT_EQ(first->text, "u42");
    EXPECT_EQ(first->data, std::string("\x01\x00\x02", 3));
    EXPECT_EQ(static_cast<QTransCallZQSdkVideoExtraInfo*>(sei()[1].event.get())->uid, 43u);
    auto* m = static_cast<QTransCallZQSdkMixVideoExtraInfo*>(mix()[0].event.get());
    EXPECT_EQ(m->uid, 7u);
    ASSERT_EQ(m->layouts.size(), 1u);
    EXPECT_EQ(m->layouts.front().uid, "u7");
    EXPECT_EQ(m->layouts.front().width, 640u);
    EXPECT_EQ(m->layouts.front().height, 360u);
}

TEST_F(VideoStreamSetTest, TheResendJitterReachesTheStreamsBuffer) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    JitterBuffer& jb = module->getStreamManager(kStream)->getVideoStreamHolder()->getJitterBuffer();
    // A new stream on a clean link expects no resends, so its buffer starts
    // without resend jitter.
    EXPECT_EQ(jb.getResendJitter(), 0u);
    module->onTimeout(1, testClock());
    // No statistics: no resends expected, so one round trip (80 ms without a
    // calculator) reaches the buffer.
    EXPECT_EQ(module->recvModule().getVideoPacketHandler(kStream)->getVideoReceiver().lastResendJitter(), 80u);
    EXPECT_EQ(jb.getResendJitter(), 80u);
}

TEST_F(VideoStreamSetTest, ADeletedAudioReceiverEndsItsVideosAvSync) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    JitterBuffer& jb = module->getStreamManager(kStream)->getVideoStreamHolder()->getJitterBuffer();
    JitterBuffer& other = module->getStreamManager(kOther)->getVideoStreamHolder()->getJitterBuffer();
    module->setAVSync(0, kStream, true);
    module->setAVSync(0, kOther, true);
    // The partner audio of one stream goes: only that stream stops waiting
    // for it; an unknown stream id changes nothing.
    module->onDeleteAudioReceiver(kStream);
    module->onDeleteAudioReceiver(12345);
    EXPECT_FALSE(jb.isAVSync());
    EXPECT_TRUE(other.isAVSync());
}

TEST_F(VideoStreamSetTest, StreamViewsExistOnlyWithBothHandlers) {
    EXPECT_FALSE(module->getStreamHandler(kStream));
    EXPECT_FALSE(module->getOneStreamHandler());
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    comptr<VideoStreamHandler> one = module->getOneStreamHandler();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->getStreamId(), kStream);
    comptr<VideoStreamHandler> byUid = module->getStreamHandlerByUid(9002);
    ASSERT_TRUE(byUid);
    EXPECT_EQ(byUid->getStreamId(), kOther);
    EXPECT_EQ(byUid->getSpeakerUid(), 9002u);
    std::map<uint64_t, comptr<VideoStreamHandler>> all;
    module->getStreamHandlers(all);
    EXPECT_EQ(all.size(), 2u);

    // A view keeps its stream's handlers alive after the stream went.
    module->deleteStreamIdsInLive({kOther});
    EXPECT_FALSE(module->getStreamHandlerByUid(9002));
    EXPECT_EQ(byUid->packetHandler().getStreamId(), kOther);
}

// A speaker with two streams: his view by uid pairs one stream's manager
// with that same stream's packets, whichever stream the manager is.
TEST_F(VideoStreamSetTest, AViewByUidHoldsOneStreamsManagerAndPackets) {
    constexpr uint64_t kOtherScreen = uint64_t{9002} << 32 | 3;  // below kOther
    module->onStreamIdToStatusInLive(videoStatus({kOtherScreen, kOther}), {}, {kOtherScreen, kOther});
    comptr<VideoStreamHandler> byUid = module->getStreamHandlerByUid(9002);
    ASSERT_TRUE(byUid);
    EXPECT_EQ(byUid->packetHandler().getStreamId(), byUid->getStreamId());
}

// A round trip given to a stream's view reaches the stream's own receiver,
// whose loss analysis weighs late reports by it.
TEST_F(VideoStreamSetTest, AViewsRoundTripsReachTheStreamsReceiver) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    comptr<VideoStreamHandler> v = module->getStreamHandler(kStream);
    ASSERT_TRUE(v);
    v->updateRttInfo(120, 30);
    EXPECT_EQ(module->recvModule().getVideoPacketHandler(kStream)->getVideoReceiver().speakerRtt(), 120u);
}

TEST_F(VideoStreamSetTest, ErrorTypeFromTheStreamStatistics) {
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    comptr<VideoStreamHandler> v = module->getStreamHandler(kStream);
    ASSERT_TRUE(v);
    std::map<uint32_t, uint32_t> stats, stats2;
    v->assambleStreamErrorType(stats, stats2);  // nothing known: items entered as 0
    for (uint32_t item : {300u, 301u, 347u, 310u, 524u, 523u}) EXPECT_EQ(stats.count(item), 1u) << item;
    for (uint32_t item : {320u, 302u}) EXPECT_EQ(stats2.count(item), 1u) << item;

    struct Row {
        uint32_t played, lost, discarded;
        bool lossBig, discardBig;
    };
    // The last row's rate (25 %) is a million losses: times 10000 it does
    // not fit 32 bits, and wrapped it would read as 3.5 per mille.
    for (Row r : {Row{90, 5, 5, false, false}, Row{70, 25, 5, true, false}, Row{70, 5, 25, false, true},
                  Row{3000000, 1000000, 0, true, false}}) {
        stats = {{300, r.played}, {301, r.lost}, {347, r.discarded}};
        stats2 = {{320, 1}};
        uint32_t type = v->assambleStreamErrorType(stats, stats2);
        EXPECT_EQ((type & StreamErrorChecker::kFrameLossRateBig) != 0, r.lossBig) << r.lost;
        EXPECT_EQ((type & StreamErrorChecker::kFrameDiscardRateBig) != 0, r.discardBig) << r.discarded;
    }
}

TEST_F(VideoStreamSetTest, PacketRateFromThePublishersMetadata) {
    EXPECT_EQ(module->getVideoPacketNum(), 15u);  // no publisher: bit rate 0, frame rate 0
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    module->getMetaDataHandler().handlePublisherMetaDataInLive(kStream, 2, {{2011, 1491200}, {2002, 25}});
    EXPECT_EQ(module->getVideoPacketNum(), 230u);
}

TEST_F(VideoStreamSetTest, ResendBudget) {
    EXPECT_EQ(module->getDownlinkResendLimit().limit20s(), 1000u);
    EXPECT_EQ(module->getDownlinkResendLimit().limit1s(), 100u);
    // 40 packets a second: bit rate 0, frame rate 35.
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    struct Row {
        uint32_t loss;
        bool vpLimit;
        uint32_t vp;
        uint32_t twenty, one;
    };
    for (Row r : {Row{1000, false, 0, 800, 80}, Row{7000, false, 0, 1000, 100}, Row{1000, true, 500, 500, 50},
                  Row{1000, true, 0, 0, 0}}) {
        ConfigChangeMap changes;
        ConfigModule::instance()->video()->proxy()->onLiveVideoConfig(
            {{65, r.vpLimit ? 1u << 31 : 0u}, {85, 1000}, {86, 100}}, changes);
        module->getMetaDataHandler().handlePublisherMetaDataInLive(kStream, 2, {{2011, 0}, {2002, 35}, {1011, r.vp}});
        stats.loss = r.loss;
        module->resetResendLimit();
        EXPECT_EQ(module->getDownlinkResendLimit().limit20s(), r.twenty) << r.loss << " " << r.vp;
        EXPECT_EQ(module->getDownlinkResendLimit().limit1s(), r.one) << r.loss << " " << r.vp;
    }
}

// The module makes the receive path's pools it finds missing and takes
// them away again; a round-trip sample is taken; the thirty-second resend
// line carries the limiter's own figures.
TEST_F(VideoStreamSetTest, ReceivePoolsRoundTripsAndTheResendLine) {
    using namespace protocol::media;
    const std::vector<std::pair<const char*, std::function<bool()>>> pools = {
        {"VideoFrameInfo", [] { return MemPacketPool<VideoFrameInfo>::m_pInstance != nullptr; }},
        {"PStreamData2", [] { return MemPacketPool<PStreamData2>::m_pInstance != nullptr; }},
        {"PStreamData3", [] { return MemPacketPool<PStreamData3>::m_pInstance != nullptr; }},
        {"PLiveVideoStreamDataDown", [] { return MemPacketPool<PLiveVideoStreamDataDown>::m_pInstance != nullptr; }},
        {"PLiveVideoFastAccess", [] { return MemPacketPool<PLiveVideoFastAccess>::m_pInstance != nullptr; }},
        {"PLiveVideoSimpStreamDataDown",
         [] { return MemPacketPool<PLiveVideoSimpStreamDataDown>::m_pInstance != nullptr; }},
        {"PLiveVideoSimpFastAccess", [] { return MemPacketPool<PLiveVideoSimpFastAccess>::m_pInstance != nullptr; }},
        {"FrameBoundary", [] { return MemPacketPool<FrameBoundary>::m_pInstance != nullptr; }},
        {"ResendTraceItem", [] { return MemPacketPool<ResendTraceItem>::m_pInstance != nullptr; }},
    };
    for (const auto& [name, exists] : pools) EXPECT_TRUE(exists()) << name;

    EXPECT_TRUE(module->checkInvalidDownlinkRtt(30, 1000));

    LogCapture log;
    module->onTimeout(30, 30000);
    EXPECT_TRUE(log.contains(" resend status totalBR 0 fps 0 resend 0 alive "));
    // The configured limits, then the limiter's budget, its counts and its excess.
    EXPECT_TRUE(log.contains(", limit 10000 -1 1000 100, distrb [0], exceed 0 0"));

    module.reset();
    for (const auto& [name, exists] : pools) EXPECT_FALSE(exists()) << name;
}

// The module takes all nine receive pools away when it goes, also those it
// found already made (one transport per process: whoever made them first,
// they end with the downlink).
TEST_F(VideoStreamSetTest, TheDownlinkTakesAwayEveryReceivePoolItFinds) {
    using namespace protocol::media;
    module.reset();
    MemPacketPool<PStreamData3>::m_pInstance = new MemPacketPool<PStreamData3>(2, 4);
    MemPacketPool<ResendTraceItem>::m_pInstance = new MemPacketPool<ResendTraceItem>(2, 4);
    auto* early = MemPacketPool<PStreamData3>::m_pInstance;
    module = std::make_unique<VideoPlayModule>(&root);
    EXPECT_EQ(MemPacketPool<PStreamData3>::m_pInstance, early);  // kept while the module runs
    module.reset();
    EXPECT_EQ(MemPacketPool<PStreamData3>::m_pInstance, nullptr);
    EXPECT_EQ(MemPacketPool<ResendTraceItem>::m_pInstance, nullptr);
    EXPECT_EQ(MemPacketPool<VideoFrameInfo>::m_pInstance, nullptr);
    // Whatever the code before left behind goes with the test.
    delete MemPacketPool<PStreamData3>::m_pInstance;
    MemPacketPool<PStreamData3>::m_pInstance = nullptr;
    delete MemPacketPool<ResendTraceItem>::m_pInstance;
    MemPacketPool<ResendTraceItem>::m_pInstance = nullptr;
}

// A change of the decoder's configuration keys (94, 136) reaches every
// stream's decoder with the choice they make; other keys do not.
TEST_F(VideoStreamSetTest, DecoderKeyChangesReachEveryStreamsDecoder) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    module->subscribeStreamByApp(kStream, true, false);
    module->subscribeStreamByApp(kOther, true, false);
    auto changesSeen = [&] {
        std::lock_guard<std::mutex> g(decodersLock);
        std::vector<std::vector<bool>> out;
        for (TestVideoDecoder* d : decoders) out.push_back(d->decoderChanges);
        return out;
    };
    ASSERT_EQ(changesSeen().size(), 2u);
    struct Row {
        ConfigKeyMap keys;
        std::vector<bool> seen;  // by each decoder, after the row
    };
    for (const Row& r :
         {Row{{{85, 900}}, {}}, Row{{{94, 1u << 9}, {136, 0}}, {true}}, Row{{{136, 0xFFFFFFFFu}}, {true, false}}}) {
        ConfigChangeMap changes;
        ConfigModule::instance()->video()->proxy()->onLiveVideoConfig(r.keys, changes);
        module->onVideoConfigChange(changes);
        for (const auto& seen : changesSeen()) EXPECT_EQ(seen, r.seen) << r.keys.begin()->first;
    }
}

TEST_F(VideoStreamSetTest, FastAccessInformationReachesTheManager) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    StatusMap status{{kStream, {{1005, 2}, {1006, 3000}, {1007, 100}, {1008, 180}, {1009, 1000}}},
                     {kOther, {{1006, 3000}}}};  // no mode: skipped
    module->setStreamFastAccessInfoInLive({kStream, kOther}, status);
    EXPECT_TRUE(module->getStreamManager(kStream)->isSubscribeRes());
    EXPECT_FALSE(module->getStreamManager(kOther)->isSubscribeRes());
}

// The fast-access keys read for a stream are left in the caller's map, 0
// where they were missing; a skipped stream's entry is not touched.
TEST_F(VideoStreamSetTest, FastAccessKeysReadAreAddedToTheCallersMap) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    StatusMap status{{kStream, {{1005, 1}, {1006, 3000}, {1009, 1000}}}, {kOther, {{1006, 3000}}}};
    module->setStreamFastAccessInfoInLive({kStream, kOther}, status);
    EXPECT_EQ(status[kStream],
              (std::map<uint16_t, uint32_t>{{1005, 1}, {1006, 3000}, {1007, 0}, {1008, 0}, {1009, 1000}, {1010, 0}}));
    EXPECT_EQ(status[kOther], (std::map<uint16_t, uint32_t>{{1006, 3000}}));
}

// The audio half with one speaker, whose pull handle is the real one.
class OneSpeakerAudio : public IAudioDownlink {
public:
    explicit OneSpeakerAudio(uint32_t uid) : uid(uid), handle(new AudioPullRecvHandle(nullptr, uid, true)) {}
    void updateAudioReceiverStreamIndex() override {}
    void deleteAudioReceiverByStreamid(uint64_t) override {}
    void addAudioReceiverByStreamId(uint64_t, uint32_t) override {}
    AudioStreamHandler* getAudioStreamHandler(uint32_t asked) override {
        ++lookups;
        if (asked != uid) return nullptr;
        auto* h = new AudioStreamHandler(handle);
        h->addRef();
        return h;
    }
    uint32_t uid;
    comptr<AudioPullRecvHandle> handle;
    int lookups = 0;
};

// Whether a stream plays its burst in high quality: with the server's switch
// on and an interval at least the configured one, the speaker's audio decides
// when he has audio; without, the interval must lie within 6 s of it.
TEST_F(VideoStreamSetTest, HighQualityFastPlayFollowsTheSpeakersAudioOrElseTheInterval) {
    ConfigChangeMap changes;
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{90, 1u << 20}}, changes);
    VideoConfig* vc = ConfigModule::instance()->video();
    ASSERT_TRUE(vc->isFastPlayHightQualityMode());
    const uint32_t configured = vc->getFastAccessInterval();
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    auto modeAfter = [&](uint32_t interval) {
        StatusMap status{{kStream, {{1005, 2}, {1006, interval}, {1009, 1000}}}};
        module->setStreamFastAccessInfoInLive({kStream}, status);
        return module->getStreamManager(kStream)
            ->getVideoStreamHolder()
            ->getJitterBuffer()
            .isFastPlayHightQualityMode();
    };
    // No audio half: the interval alone.
    EXPECT_TRUE(modeAfter(configured + 5999));
    EXPECT_FALSE(modeAfter(configured + 6000));
    EXPECT_FALSE(modeAfter(configured - 1));
    // The speaker's audio answers, whatever the interval says.
    OneSpeakerAudio audio(9001);
    root.audio = &audio;
    audio.handle->updateEnableFastPlayHighQualityMode(false);
    EXPECT_FALSE(modeAfter(configured + 1000));
    EXPECT_EQ(audio.lookups, 1);
    audio.handle->updateEnableFastPlayHighQualityMode(true);
    EXPECT_TRUE(modeAfter(configured + 1000));
    EXPECT_TRUE(modeAfter(configured + 7000));
    EXPECT_EQ(audio.lookups, 3);
    // Below the configured interval nobody is asked.
    EXPECT_FALSE(modeAfter(configured - 1));
    EXPECT_EQ(audio.lookups, 3);
    root.audio = nullptr;
}

// The audio half whose speaker is tied to a video stream by the connector.
class TiedSpeakerAudio : public IAudioDownlink {
public:
    TiedSpeakerAudio() : handle(new AudioPullRecvHandle(nullptr, 9001, true)) {}
    void updateAudioReceiverStreamIndex() override {}
    void deleteAudioReceiverByStreamid(uint64_t) override {}
    void addAudioReceiverByStreamId(uint64_t, uint32_t) override {}
    AudioStreamHandler* getAudioStreamHandler(uint32_t) override { return nullptr; }
    AudioStreamHandler* getSyncAudioStreamHandler(uint64_t videoStreamId) override {
        if (videoStreamId != tiedTo) return nullptr;
        auto* h = makeHandler();
        h->addRef();
        return h;
    }
    virtual AudioStreamHandler* makeHandler() { return new AudioStreamHandler(handle); }
    comptr<AudioPullRecvHandle> handle;
    uint64_t tiedTo = 0;
};

// The playout threads play with the audio the connector tied to the stream
// as soon as the subscription changed, not a second later: a stream just
// subscribed is synchronised with its speaker at once, and one unsubscribed
// no longer drives the audio the connector untied.
TEST_F(VideoStreamSetTest, TheStreamPlaysWithTheAudioTheConnectorTiedAtOnce) {
    TiedSpeakerAudio audio;
    root.audio = &audio;
    root.connector.tie = [&](uint64_t id) { audio.tiedTo = id; };
    root.connector.untie = [&](uint64_t) { audio.tiedTo = 0; };
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    comptr<VideoPlayHandler> m = module->getStreamManager(kStream);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getSyncAudioRecvHandler(), nullptr);
    module->subscribeStreamByApp(kStream, true, false);
    EXPECT_NE(m->getSyncAudioRecvHandler(), nullptr);
    module->subscribeStreamByApp(kStream, false, false);
    EXPECT_EQ(m->getSyncAudioRecvHandler(), nullptr);
    m = comptr<VideoPlayHandler>();
    module->stopVideoPlayModule();
    root.connector.tie = root.connector.untie = nullptr;
    root.audio = nullptr;
}

// ---------------------------------------------------------------- speakers and rendering

// The speaker's playout view whose sync step the test holds: the tick that
// reaches it waits there until the test lets it go.
class HeldSpeakerAudio : public TiedSpeakerAudio {
public:
    struct Held : AudioStreamHandler {
        Held(comptr<AudioPullRecvHandle> h, HeldSpeakerAudio& o) : AudioStreamHandler(std::move(h)), owner(o) {}
        void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) override {
            {
                std::unique_lock<std::mutex> l(owner.mu);
                if (owner.holding) {
                    owner.entered = true;
                    owner.cv.notify_all();
                    owner.cv.wait(l, [&] { return !owner.holding; });
                }
            }
            AudioStreamHandler::getJitterBufferInfo(out, now);
        }
        HeldSpeakerAudio& owner;
    };
    AudioStreamHandler* makeHandler() override { return new Held(handle, *this); }
    void release() {
        std::lock_guard<std::mutex> l(mu);
        holding = false;
        cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    bool holding = false;
    bool entered = false;
};

// The media task ticks the managers while the transport thread changes the
// set: a stream the server removes meanwhile is taken out, stopped and reset
// only once the tick has let go of the managers, so no tick runs on a
// manager that is being stopped.
TEST_F(VideoStreamSetTest, AStreamRemovedDuringATickGoesOnlyAfterTheTick) {
    HeldSpeakerAudio audio;
    root.audio = &audio;
    root.connector.tie = [&](uint64_t id) { audio.tiedTo = id; };
    root.connector.untie = [&](uint64_t) { audio.tiedTo = 0; };
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    module->subscribeStreamByApp(kStream, true, false);
    {
        std::lock_guard<std::mutex> l(audio.mu);
        audio.holding = true;
    }
    std::mutex orderLock;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(what);
    };
    std::thread task([&] {
        module->onTaskRun(1000);
        note("tick");
    });
    {
        std::unique_lock<std::mutex> l(audio.mu);
        ASSERT_TRUE(audio.cv.wait_for(l, std::chrono::seconds(5), [&] { return audio.entered; }));
    }
    std::atomic<bool> removed{false};
    std::thread transport([&] {
        module->deleteStreamIdsInLive({kOther});
        note("removed");
        removed = true;
    });
    // A removal that does not wait for the tick returns while it is held.
    orvane::testing::waitUntil([&] { return removed.load(); }, std::chrono::seconds(1));
    audio.release();
    task.join();
    transport.join();
    EXPECT_EQ(order, (std::vector<std::string>{"tick", "removed"}));
    EXPECT_FALSE(module->getStreamManager(kOther));
    module->stopVideoPlayModule();
    root.connector.tie = root.connector.untie = nullptr;
    root.audio = nullptr;
}

class PingStats : public AvpLinkStaticsGeneral {
public:
    uint32_t getPingRtt() const override { return 40; }
};
class LinksWithPing : public RecordingLinks {
public:
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return &stats; }
    PingStats stats;
};

TEST_F(VideoStreamSetTest, SpeakerTimeSyncSetsEveryListedStreamsBitRate) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    protocol::media::PLiveVideoSyncSpeakerTime m;
    m.uid = 9001;
    m.codeRate = 800;
    m.streamIds = {{kStream, 0}};
    m.streamStatus[kStream] = {{7, 1}};
    module->onLiveVideoSyncSpeakerTime(m);
    EXPECT_EQ(m.streamStatus[kStream][2005], 800000u);
    EXPECT_EQ(m.streamStatus[kStream][7], 1u);
    EXPECT_EQ(module->getMetaDataHandler().getPublisherCurBitRate(9001), 800000u);
    EXPECT_EQ(module->getMetaDataHandler().getPublisherCurBitRate(9002), 100000u);  // not listed: default

    m.streamIds = {{kOther, 0}};
    m.codeRate = 300;
    module->onLiveVideoSyncSpeakerTime(m);  // an entry is made for a stream without status
    EXPECT_EQ(m.streamStatus[kOther][2005], 300000u);
}

TEST_F(VideoStreamSetTest, PeerPingSplitsTheFirstHopAndSumsThePath) {
    LinksWithPing links;
    LinkModule::setInstance(&links);
    module->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    struct Row {
        uint8_t type;
        std::vector<uint32_t> hops;
        bool valid;
        uint32_t senderRtt, sum;
    };
    for (const Row& r : {Row{1, {0x00140032u, 7, 9}, true, 50, 97}, Row{1, {0x00140032u}, true, 40, 40},
                         Row{2, {1, 2}, false, 0, 0}, Row{1, {}, false, 0, 0}}) {
        protocol::media::PLiveP2PVideoPing ping;
        ping.uid = 9001;
        ping.streamId = kStream;
        ping.serial = 11;
        ping.measureType = r.type;
        ping.hops.resize(r.hops.size());
        for (size_t i = 0; i < r.hops.size(); ++i) ping.hops[i].value = r.hops[i];
        stats.pings.clear();
        module->onLiveP2pVideoPing(ping);
        ASSERT_EQ(stats.pings.size(), r.valid ? 1u : 0u);
        if (!r.valid) continue;
        EXPECT_EQ(stats.pings[0].key, (uint64_t{9001} << 32) | 11);
        EXPECT_EQ(stats.pings[0].rtt, 40u);
        EXPECT_EQ(stats.pings[0].sum, r.sum);
        EXPECT_EQ(module->recvModule().getVideoPacketHandler(kStream)->getVideoReceiver().speakerRtt(), r.senderRtt);
    }
    LinkModule::setInstance(&env.links);
}

TEST_F(VideoStreamSetTest, RenderNotesFeedTheBaseLineSpeakersStream) {
    UserInfo::instance()->setMediaJoined(true);
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    std::vector<VideoRenderNotify> notes(3);
    notes[0] = {.streamId = kStream, .pts = 1000, .renderStamp = 1030};
    notes[1] = {.streamId = kOther, .pts = 2000, .renderStamp = 2100};
    notes[2] = {
        .streamId = uint64_t{777} << 32, .pts = 3000, .renderStamp = 3005};  // unknown stream: skipped when choosing
    comptr<VideoPlayHandler> other = module->getStreamManager(kOther);
    comptr<VideoPlayHandler> base = module->getStreamManager(kStream);

    // The newest known note is of 9002, not the base line: nothing changes.
    module->notifrIvoduRenderEvent(notes);
    EXPECT_EQ(other->getLatestPts(), 0u);
    EXPECT_EQ(base->getLatestPts(), 0u);

    // With 9002 as the base line its stream takes the stamps and the deltas
    // of its note and of every older note.
    root.baseLine = 9002;
    module->getRenderStamp(notes);
    EXPECT_EQ(other->getLatestPts(), 2000u);
    EXPECT_EQ(other->getLatestRenderStamp(), 2100u);
    EXPECT_EQ(other->getDeltaPtsAndRender(testClock()), (100u + 30u) / 2);
    EXPECT_EQ(base->getLatestPts(), 0u);
    std::map<uint64_t, SyncRenderInfo> infos;
    module->getSyncRenderInfos(infos);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[kOther].captureStamp, 2000u);
    EXPECT_EQ(infos[kOther].renderStamp, 2000u + 65);

    // Outside the media room nothing is taken.
    UserInfo::instance()->setMediaJoined(false);
    notes = {{.streamId = kOther, .pts = 5000, .renderStamp = 5001}};
    module->getRenderStamp(notes);
    EXPECT_EQ(other->getLatestPts(), 2000u);
}

// A root without a decoder factory of its own takes each stream's decoder
// from the media engine through the bridge and hands it back there when the
// stream goes.
TEST_F(VideoStreamSetTest, WithoutAFactoryTheDecodersComeFromTheMediaEngine) {
    {
        VideoPlayModule bare(&root);
        bare.onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
        ASSERT_EQ(bare.getVideoStreamSize(), 2u);
        EXPECT_NE(bare.getStreamManager(kStream)->getDecoder(), nullptr);
        EXPECT_EQ(env.engine.liveDecoders(), 2);
        bare.onStreamIdToStatusInLive(videoStatus({kOther}), {kStream}, {});
        EXPECT_EQ(bare.getVideoStreamSize(), 1u);
        EXPECT_TRUE(orvane::testing::waitUntil([&] { return env.engine.liveDecoders() == 1; }));
    }
    EXPECT_EQ(env.engine.liveDecoders(), 0);
}

// Each render note reaches the decode thread of its stream: the decoder gives
// the frame's record back by pts; a shown frame is played and reaches the
// tracer (the stream's first render stamp), a dropped one is aborted. A note
// of an unknown stream reaches no stream.
TEST_F(VideoStreamSetTest, RenderNotesReachTheDecodeThreadOfTheirStream) {
    module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
    comptr<VideoPlayHandler> m = module->getStreamManager(kStream);
    m->stopThreads();
    m->setSubscribeStatus(true);
    auto* decoder = static_cast<TestVideoDecoder*>(m->getDecoder());
    for (uint32_t id = 1; id <= 3; ++id) {
        AVframe f;
        f.frameId = id;
        f.pts = 1000 + 40 * id;
        decoder->addPendingFrame(f);
    }
    std::vector<VideoRenderNotify> notes = {
        {.streamId = kStream, .pts = 1040, .renderStamp = 1070, .decodedStamp = 1060},
        {.streamId = kStream, .pts = 1080, .renderStamp = 1110, .discard = true},
        {.streamId = uint64_t{777} << 32, .pts = 1120, .renderStamp = 1150}};
    module->notifrIvoduRenderEvent(notes);
    const VideoStreamHolder& holder = *m->getVideoStreamHolder();
    EXPECT_EQ(holder.playedCount(), 1u);
    EXPECT_EQ(holder.abortedCount(), 1u);
    EXPECT_EQ(decoder->pendingCount(), 1u) << "the record of pts 1120 stays";
    EXPECT_EQ(m->getPlayTracer().getFirstFrameRenderStamp(), 1070u);
    const VideoStreamHolder& other = *module->getStreamManager(kOther)->getVideoStreamHolder();
    EXPECT_EQ(other.playedCount() + other.abortedCount(), 0u);
}

}  // namespace

namespace {

// The proxy link's relogin and proxy-switch flags, as the link module keeps them.
class ReloginLinks : public RecordingLinks {
public:
    bool isAvpRelogin() override { return relogin; }
    bool isAvpProxySwitch() override { return proxySwitch; }
    void setAvpRelogin(bool on) override { relogin = on; }
    void setAvpProxySwitch(bool on) override { proxySwitch = on; }
    bool relogin = false, proxySwitch = false;
};

// After the proxy link logged in again, the next stream list makes every
// subscribed stream subscribe once more (with subscribe type 1), its normal
// sequence range starting again; the link's flags are cleared. Before a
// relogin nothing happens, not even to the proxy-switch flag.
TEST_F(VideoStreamSetTest, AfterAProxyReloginTheSubscribedStreamsSubscribeAgain) {
    struct Case {
        const char* name;
        bool relogin;
        uint8_t subscribeType;
        bool rangeReset;  // the subscribed stream's normal range starts again
        bool flagsLeft;   // relogin and proxy-switch flags afterwards
    };
    const Case cases[] = {
        {"relogin, type 1", true, 1, true, false},
        {"relogin, type 0", true, 0, false, false},
        {"no relogin", false, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReloginLinks links;
        LinkModule::setInstance(&links);
        ConfigModule::instance()->video()->setSubscribeType(c.subscribeType);
        module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {kStream, kOther});
        module->subscribeStreamByApp(kStream, true, false);
        auto subscribed = module->recvModule().getVideoPacketHandler(kStream);
        auto other = module->recvModule().getVideoPacketHandler(kOther);
        ASSERT_TRUE(subscribed && other);
        for (uint32_t s : {100u, 102u}) {
            subscribed->getNormalSeqRange().add(s);
            other->getNormalSeqRange().add(s);
        }
        links.relogin = c.relogin;
        links.proxySwitch = true;

        module->onStreamIdToStatusInLive(videoStatus({kStream, kOther}), {}, {});
        EXPECT_EQ(subscribed->getNormalSeqRange().getSeqRecv(), c.rangeReset ? 0u : 2u);
        EXPECT_EQ(other->getNormalSeqRange().getSeqRecv(), 2u);  // not subscribed: untouched
        EXPECT_TRUE(module->getStreamManager(kStream)->hasSubscribe());
        EXPECT_FALSE(module->getStreamManager(kOther)->hasSubscribe());
        EXPECT_EQ(links.relogin, c.relogin && c.flagsLeft);
        EXPECT_EQ(links.proxySwitch, c.flagsLeft);

        module->stopVideoPlayModule();
        LinkModule::setInstance(&env.links);
    }
    ConfigModule::instance()->video()->setSubscribeType(0);
}

}  // namespace

namespace {

// The publisher's uplink packet counts (the speaker statistics the proxy
// relays) and its round trip (the first hop of its video ping) reach the
// viewer loss notifier of the stream's playout through the play module, so
// its verdict can name the publisher.
TEST_F(VideoPlayModuleTest, ThePublishersLossAndRoundTripReachTheViewerLossVerdict) {
    video->updateStreamKey(kStream, "77_video-key");
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    comptr<VideoPlayHandler> m = video->getStreamManager(kStream);
    ASSERT_TRUE(m);
    ViewerLossNotifier& notifier = m->getViewerLossNotifier();
    EXPECT_FALSE(notifier.isSpeakerHugeLossRate());

    play->onRecvSpeakerUplinkStatics(kStream, 1000, 700, 40);
    uint32_t sent = 1, received = 1;  // the worst rate reported, against none lost
    notifier.getSpeakerLossInfo(sent, received);
    EXPECT_EQ(sent, 1000u);
    EXPECT_EQ(received, 700u);
    EXPECT_TRUE(notifier.isSpeakerHugeLossRate());

    protocol::media::PLiveP2PVideoPing ping;
    ping.uid = 9001;
    ping.streamId = kStream;
    ping.serial = 2;
    ping.measureType = 1;
    protocol::media::PLiveMeasureValueType hop;
    hop.value = protocol::media::PLiveP2PVideoPing::packFirstHop(5, 900);
    ping.hops = {hop, hop};
    play->onLiveP2pVideoPing(ping);
    EXPECT_EQ(notifier.getPublisherMaxRtt(), 900u);
    EXPECT_TRUE(notifier.isSpeakerHugeRtt());
}

}  // namespace

namespace {

// The application's background and low-latency switches reach every
// stream and the video statistics, and a start without a proxy fetch marks
// the fetch time of the first-frame measurement.
TEST_F(VideoPlayModuleTest, BackgroundLowLatencyAndStartReachTheStreamsAndTheStatistics) {
    StatModuleImp::install();
    StatModule::create();
    auto* videoStats = dynamic_cast<VideoStaticsImp*>(StatModule::instance()->video());
    ASSERT_NE(videoStats, nullptr);
    VideoGlobalStatics* global = VideoGlobalStatics::instance();
    ASSERT_NE(global, nullptr);
    video->onStreamIdToStatusInLive(videoStatus({kStream, kStream + 1}), {}, {kStream, kStream + 1});

    video->onAppBackground(true);
    EXPECT_NE(global->getInBackGroundStamp(), 0u);
    EXPECT_NE(videoStats->errorChecker()->getErrorType() & VideoErrorCheckerImp::kInBackground, 0u);
    video->onAppBackground(false);
    EXPECT_EQ(global->getInBackGroundStamp(), 0u);

    LogCapture log;
    video->onSwitchAppLowLate(true);
    EXPECT_EQ(log.count("meet media auto lowlate switch.(normal >>> lowlate)"), 2u);

    FirstVideoStaticsImp* first = FirstVideoStaticsImp::get();
    ASSERT_NE(first, nullptr);
    video->startVideoPlayModule(false, true, 1);
    EXPECT_NE(first->proxyFetchStamp(), 0u);
    StatModule::release();
    StatModule::setFactory(nullptr);
}

// The downlink figures of the network quality grade: while a video stream
// is received its loss is the video link's (the proxy's sent counts against
// what arrived, averaged by the statistics, in 1/10000) turned to percent;
// without one the video link's loss does not count.
TEST_F(VideoPlayModuleTest, TheNetworkQualityCarriesTheVideoLinksDownlinkLoss) {
    StatModuleImp::install();
    StatModule::create();
    auto* videoStats = dynamic_cast<VideoStaticsImp*>(StatModule::instance()->video());
    ASSERT_NE(videoStats, nullptr);
    VideoLinkLossStaticsImp* link = videoStats->linkLossStatics();
    ASSERT_NE(link, nullptr);

    struct Row {
        std::vector<std::pair<uint32_t, uint32_t>> samples;  // sent, received
        uint32_t percent;
    };
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    for (const Row& r : {Row{{{200, 150}}, 25}, Row{{{1000, 900}, {1000, 700}}, 20}, Row{{{1000, 995}}, 0}}) {
        link->resetLossRate();
        for (auto [sent, recv] : r.samples) {
            advance(4000);  // apart enough for every sample to be taken
            link->onRecvViewerDownlinkStatics(sent, recv);
        }
        uint32_t loss = 99, rtt = 0, rttVar = 0;
        video->getStreamManager(kStream)->setSubscribeResponseStatus(false);
        play->getNetworkQualityStatics(loss, rtt, rttVar);
        EXPECT_EQ(loss, 0u) << "no video received";
        video->getStreamManager(kStream)->onSubscribeStream3(0, 0);
        play->getNetworkQualityStatics(loss, rtt, rttVar);
        EXPECT_EQ(loss, r.percent) << r.samples.size() << " samples";
    }
    StatModule::release();
    StatModule::setFactory(nullptr);
}

}  // namespace

namespace {

// Decoding that falls behind: a second and a half of frames waits for the
// decoder at once, so the stream's decode discard drops frames, and the
// media engine hears that decoding is slow (event 1035) from the stream's
// playout through the play module: not at the first drop, which arms the
// report, but at a drop 2 s or more after it.
TEST_F(VideoPlayModuleTest, FramesPilingUpBeforeTheDecoderRaiseDecodeSlow) {
    video->updateStreamKey(kStream, "77_video-key");
    video->onStreamIdToStatusInLive(videoStatus({kStream}), {}, {kStream});
    video->subscribeStreamByApp(kStream, true, false);
    // The event is not one the engine queues: it reads it on the spot.
    std::mutex mu;
    std::vector<QTransCallZQSdkDecodeSlow> seen;
    env.engine.setOnDeclined([&](IMediaEvent* e) {
        if (e->code != QTransCallZQSdkDecodeSlow::kCode) return;
        std::lock_guard<std::mutex> g(mu);
        seen.push_back(*static_cast<QTransCallZQSdkDecodeSlow*>(e));
    });
    auto slow = [&] {
        std::lock_guard<std::mutex> g(mu);
        return seen;
    };
    uint32_t frameId = 1, seq = 2;
    comptr<VideoPlayHandler> m = video->getStreamManager(kStream);
    ASSERT_TRUE(m);
    // Two seconds of frames arrive while the decode thread is held up, then
    // it runs again.
    auto backlog = [&] {
        m->stopThreads();
        for (int i = 0; i < 50; ++i, ++frameId, seq += 2) frame(frameId, seq, 1);
        advance(4000);
        play->onTaskRun(testClock());
        m->startThreads();
    };
    VideoStreamHolder& holder = *m->getVideoStreamHolder();
    backlog();
    // Frames 2 to 40 are dropped up to the next key frame; once that one is
    // decoded the first drop has been made.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return holder.getLastDecodedFrameId() >= 41; }));
    EXPECT_TRUE(slow().empty());
    backlog();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return !slow().empty(); }));
    QTransCallZQSdkDecodeSlow e = slow()[0];
    EXPECT_EQ(e.value1, 0u);
    EXPECT_EQ(e.value2, kStream);
    EXPECT_EQ(e.value4, m->getFrameRate());  // the publisher's frame rate the stream was made with
    m->stopThreads();
    env.engine.setOnDeclined(nullptr);
}

}  // namespace
