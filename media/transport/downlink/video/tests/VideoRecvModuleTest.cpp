// The receive module's notices and acknowledgements: the bandwidth-estimate
// notice rides with every acknowledgement until the proxy confirms, then
// repeats every 30 s; switched off, one notice says so; the status step
// follows the bit rate; the compact acknowledgement names only the index.
#include <gtest/gtest.h>

#include "media/transport/common/utils/TimeSyncImp.h"

#include <array>
#include <map>
#include <initializer_list>
#include <set>
#include <vector>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/SEIUtility.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/downlink/video/tests/OpenLinkParent.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"

using namespace protocol::media;

namespace {

constexpr uint64_t kStream = uint64_t{77} << 32 | 2;

class Parent : public OpenLinkParent {
public:
    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t tick() override { return now; }
    uint32_t ownUid() override { return 9; }
    uint32_t appId() override { return 3; }
    void getStreamOrGroupKey(uint64_t, std::string& out) override { out = "key"; }
    uint32_t getSaveAliveTime(uint64_t) override { return 2000; }
    uint32_t getBitRate(uint64_t) override { return bitRate; }
    void processVideoFrame(AVframe& frame, uint32_t, uint8_t) override {
        seiOfFrames.push_back(frame.seiData);
        if (FrameUtils* fu = FrameUtils::instance()) fu->releaseAVframe(frame);
    }
    std::vector<std::string> seiOfFrames;  // the SEI string of every completed frame
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        mediaSox::Buffer b;
        mediaSox::Pack p(b);
        msg.marshal(p);
        sent.push_back({uri, std::string(p.data(), p.size())});
        return static_cast<uint32_t>(p.size());
    }
    bool hasStreamManager(uint64_t id) override { return withoutPlayHandler.count(id) == 0; }
    bool isStreamSubscribed(uint64_t id) override { return unsubscribed.count(id) == 0; }
    std::set<uint64_t> withoutPlayHandler, unsubscribed;
    uint32_t getDownlinkRTO() override { return 80; }
    uint32_t getDevRttVar() override { return 20; }
    void onDownlinkRttSample(uint32_t rtt, uint32_t, bool tcp) override {
        samples.push_back(rtt);
        sampleOverTcp.push_back(tcp);
    }
    std::vector<bool> sampleOverTcp;
    bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& app, uint32_t& uid, uint64_t& id) override {
        if (index != 6) return false;
        app = 3;
        uid = 77;
        id = kStream;
        return true;
    }

    size_t count(uint32_t uri) const {
        size_t n = 0;
        for (const auto& s : sent) n += s.first == uri;
        return n;
    }
    template <class M>
    M last(uint32_t uri) const {
        M m;
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->first != uri) continue;
            mediaSox::Unpack up(it->second.data(), it->second.size());
            m.unmarshal(up);
            break;
        }
        return m;
    }
    void setConfig(const ConfigKeyMap& keys) {
        ConfigChangeMap changes;
        config.onLiveVideoConfig(keys, changes);
    }

    VideoProxyConfig config;
    uint32_t now = 5000;
    void statRecvPacketDelay(uint64_t, uint32_t seq, uint32_t delay) override { delays.push_back({seq, delay}); }
    void updateStreamSource(uint64_t id, uint8_t source) override { sources.push_back({id, source}); }
    void statRecvVideoPacket(uint64_t, uint32_t seq, uint32_t) override { flowSeqs.push_back(seq); }
    void statRecvNormalVideoPacket(uint64_t, uint32_t seq) override { normalSeqs.push_back(seq); }
    std::vector<uint32_t> flowSeqs, normalSeqs;         // new packets; those in the stream's own order
    std::vector<std::pair<uint64_t, uint8_t>> sources;  // stream, source, as told
    std::vector<std::pair<uint32_t, uint32_t>> delays;  // seq, transport delay
    uint32_t bitRate = 0;
    std::vector<std::pair<uint32_t, std::string>> sent;
    std::vector<uint32_t> samples;  // round trips handed to the link's estimate
};

PStreamData3* packet(uint32_t seq, uint32_t sendTs, uint32_t index = 0) {
    auto* p = new PStreamData3();
    p->streamId = kStream;
    p->seqNum = seq;
    p->frameNum = 2;
    p->flags = 0x0101;
    p->sendTimestamp = sendTs;
    p->streamIndex = index;
    return p;
}

TEST(VideoRecvModuleTest, BandwidthNoticeUntilConfirmedThenEveryThirtySeconds) {
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);

    module.onRecvPacket3(packet(10, 0), false);  // no send stamp: no acknowledgement
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 0u);
    module.onRecvPacket3(packet(12, 111), false);
    module.onRecvPacket3(packet(14, 112), false);
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 2u);
    EXPECT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 2u);
    auto n = parent.last<PLiveNotifyAVPDlBweStatus>(mediaUri::PLiveNotifyAVPDlBweStatus);
    EXPECT_EQ(n.enableDownLinkBwe, 1u);
    EXPECT_EQ(n.appid, 3u);

    PLiveNotifyAVPDlBweStatusRes res;
    res.status = 1;
    module.onLiveNotifyAVPDlBweStatusRes(res);
    module.onRecvPacket3(packet(16, 113), false);
    EXPECT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 2u);
    parent.now += 30000;
    module.onTimeout(1, parent.now);
    EXPECT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 2u);
    parent.now += 1;
    module.onTimeout(2, parent.now);
    EXPECT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 3u);

    parent.setConfig({});  // switched off: one notice saying so, no acknowledgements
    module.onRecvPacket3(packet(18, 114), false);
    EXPECT_EQ(parent.last<PLiveNotifyAVPDlBweStatus>(mediaUri::PLiveNotifyAVPDlBweStatus).enableDownLinkBwe, 0u);
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 3u);
}

// The 30-s notice repeats the proxy's last answer, with the switch on or
// off, once more than 30 s have passed since the last notice; a last notice
// that seems to lie ahead (the tick went back) holds it.
TEST(VideoRecvModuleTest, TheThirtySecondNoticeRepeatsTheProxysLastAnswer) {
    struct Row {
        bool enabled, switchOn;
        uint32_t since;
        int expected;  // the notice's status, -1 for none
    };
    for (Row r : {Row{false, true, 30001, 0}, Row{true, false, 30001, 1}, Row{true, true, 30001, 1},
                  Row{false, false, 30001, 0}, Row{true, true, 30000, -1}, Row{true, true, 0x7FFFFFFE, 1},
                  Row{true, true, 0x7FFFFFFF, -1}, Row{false, true, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << r.enabled << r.switchOn << " " << r.since);
        Parent parent;
        if (r.switchOn) parent.setConfig({{94, 1u << 17}});
        VideoRecvModule module(&parent);
        PLiveNotifyAVPDlBweStatusRes res;
        res.status = r.enabled ? 1 : 0;
        module.onLiveNotifyAVPDlBweStatusRes(res);
        module.sendAVPDlBweNotify(!r.enabled);
        parent.now += r.since;
        module.onTimeout(1, parent.now);
        if (r.expected < 0) {
            EXPECT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 1u);
            continue;
        }
        ASSERT_EQ(parent.count(mediaUri::PLiveNotifyAVPDlBweStatus), 2u);
        auto n = parent.last<PLiveNotifyAVPDlBweStatus>(mediaUri::PLiveNotifyAVPDlBweStatus);
        EXPECT_EQ(n.enableDownLinkBwe, static_cast<uint32_t>(r.expected));
        EXPECT_EQ(n.timestamp, parent.now);
    }
}

TEST(VideoRecvModuleTest, AcknowledgementStepAndCompactForm) {
    const std::pair<uint32_t, uint8_t> steps[] = {{0, 0},      {1, 1},        {200000, 1},
                                                  {200001, 2}, {2008000, 11}, {2008001, 16}};
    for (auto [rate, step] : steps) EXPECT_EQ(VideoRecvModule::getPkgStepByBitRate(rate), step) << rate;

    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    parent.bitRate = 400000;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    module.onRecvPacket3(packet(100, 1), false);
    module.onRecvPacket3(packet(104, 2), false);
    module.onRecvPacket3(packet(108, 3), false);
    auto ack = parent.last<PLiveVideoStreamDataDownAck>(mediaUri::PLiveVideoStreamDataDownAck);
    EXPECT_EQ(ack.pkgStep, 2);
    EXPECT_EQ(ack.recvStatus, 0b11u);  // 104 and 100, two steps of 2 packets apart
    EXPECT_EQ(ack.sendTimestamp, 3u);
    EXPECT_EQ(ack.streamKeyOrGroupKey, "key");

    module.onRecvPacket3(packet(112, 4, 6), false);
    auto simp = parent.last<PLiveVideoSimpStreamDataDownAck>(mediaUri::PLiveVideoSimpStreamDataDownAck);
    EXPECT_EQ(simp.streamIndex, 6u);
    EXPECT_TRUE(simp.streamKeyOrGroupKey.empty());
    EXPECT_EQ(simp.getMarshalFlag() & 0x01B, 0);
    EXPECT_EQ(simp.seq, 112u);
}

TEST(VideoRecvModuleTest, CompactStreamDataIsMappedByIndexAndUnknownIndexesDropped) {
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    PLiveVideoSimpStreamDataDown m;
    m.streamIndex = 6;
    m.seqNum = 40;
    m.frameNum = 1;
    m.flags = 0x0101;
    m.sendTimestamp = 9;
    m.data = std::string(300, 'x');
    module.onLiveVideoSimpStreamDataDown(m, false);
    EXPECT_EQ(m.streamId, kStream);  // the message learns the mapping
    EXPECT_EQ(m.uid, 77u);
    EXPECT_TRUE(handler->getSeqStatus().hasProperty(40, SeqStatus::kReceived));
    EXPECT_EQ(parent.last<PLiveVideoSimpStreamDataDownAck>(mediaUri::PLiveVideoSimpStreamDataDownAck).seq, 40u);

    m.streamIndex = 7;  // maps to nothing
    m.seqNum = 42;
    module.onLiveVideoSimpStreamDataDown(m, false);
    EXPECT_FALSE(handler->getSeqStatus().hasProperty(42, SeqStatus::kReceived));
    EXPECT_EQ(module.invalid(), 1u);
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoSimpStreamDataDownAck), 1u);

    PLiveVideoSimpFastAccess f;
    f.streamIndex = 6;
    f.seqNum = 20;
    f.frameNum = 1;
    f.bitFlag = 0x0101;
    f.sendSeqNum = 4;
    module.onLiveVideoSimpFastAccess(f, false);
    EXPECT_TRUE(handler->getSeqStatus().hasProperty(20, SeqStatus::kReceived));
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoSimpFastAccessAck), 1u);
}

// A compact packet, of either form, whose stream index maps to no stream
// is refused and reported with its sequence number.
TEST(VideoRecvModuleTest, CompactPacketsOfAnUnknownIndexAreReported) {
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    LogCapture log;
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    PLiveVideoSimpStreamDataDown data;
    data.streamIndex = 7;
    data.seqNum = 42;
    module.onLiveVideoSimpStreamDataDown(data, false);
    PLiveVideoSimpFastAccess pushed;
    pushed.streamIndex = 7;
    pushed.seqNum = 44;
    module.onLiveVideoSimpFastAccess(pushed, false);
    EXPECT_EQ(stats.getInvalidVideoNum(), 2u);
    EXPECT_TRUE(log.contains("seq 42, addr 0 0, invalidNum 0 type 5"));
    EXPECT_TRUE(log.contains("seq 44, addr 0 0, invalidNum 1 type 5"));
    VideoGlobalStatics::setInstance(nullptr);
}

TEST(VideoRecvModuleTest, RefusedResendsAreMarkedAndCountedByReason) {
    Parent parent;
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    module.onRecvPacket3(packet(8, 0), false);
    module.onRecvPacket3(packet(18, 0), false);  // 10 to 16 missing and asked for
    PLiveResendStreamDataFailAck ack;
    ack.streamId = kStream;
    ack.failReason = 9;  // reasons from 5 on share the last counter
    ack.seqNums = {10, 12, 14};
    handler->onLiveResendStreamDataFailAck(ack);
    ack.failReason = 2;
    ack.seqNums = {16};
    handler->onLiveResendStreamDataFailAck(ack);
    EXPECT_EQ(handler->rejectedResends(), 4u);
    EXPECT_EQ(handler->rejectedResends(5), 3u);
    EXPECT_EQ(handler->rejectedResends(2), 1u);
    for (uint32_t s : {10u, 12u, 14u, 16u})
        EXPECT_TRUE(handler->getSeqStatus().hasProperty(s, SeqStatus::kResendFailed));

    StrStream text;
    handler->dumpVideoResendTraceInfo(text);
    EXPECT_EQ(std::string(text.str()).rfind("resendReject 4 rejectReason 0 0 1 0 0 3 ", 0), 0u) << text.str();
    EXPECT_EQ(handler->rejectedResends(), 0u);  // the report starts the counters again
}

TEST(VideoRecvModuleTest, HeldPacketsAreTakenInWithoutAcknowledgement) {
    AutoSubscribeStreams autoSubscribe;
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    module.onRecvPacket3(packet(10, 100), false);
    module.onRecvPacket3(packet(12, 101), false);
    EXPECT_EQ(module.pendingPacketHolder().size(), 2u);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    module.movePendingPackets(kStream);
    EXPECT_EQ(module.pendingPacketHolder().size(), 0u);
    EXPECT_TRUE(handler->getSeqStatus().hasProperty(12, SeqStatus::kReceived));
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 0u);
    module.onRecvPacket3(packet(14, 102), false);  // a live packet is acknowledged
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 1u);
    // All three came the normal way.
    EXPECT_EQ(handler->getNormalSeqRange().getSeqRecv(), 3u);
    EXPECT_EQ(handler->getNormalSeqRange().first(), 10u);
    EXPECT_EQ(handler->getNormalSeqRange().last(), 14u);
    handler->resetPacketHandler();
    EXPECT_EQ(handler->getNormalSeqRange().getSeqRecv(), 0u);
}

// A stream's first packets may come before its play handler exists: they
// wait, unacknowledged, and are taken in once it does. A stream that has
// one but is not subscribed has its packets refused and reported.
TEST(VideoRecvModuleTest, PacketsBeforeThePlayHandlerWaitAndUnsubscribedOnesAreReported) {
    AutoSubscribeStreams autoSubscribe;
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    LogCapture log;
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    parent.withoutPlayHandler.insert(kStream);
    module.onRecvPacket3(packet(10, 100), false);
    EXPECT_EQ(module.pendingPacketHolder().size(), 1u);
    EXPECT_FALSE(handler->getSeqStatus().hasProperty(10, SeqStatus::kReceived));

    parent.withoutPlayHandler.clear();
    module.movePendingPackets(kStream);
    EXPECT_TRUE(handler->getSeqStatus().hasProperty(10, SeqStatus::kReceived));
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 0u);
    EXPECT_EQ(stats.getInvalidVideoNum(), 0u);

    parent.unsubscribed.insert(kStream);
    module.onRecvPacket3(packet(12, 101), false);
    EXPECT_FALSE(handler->getSeqStatus().hasProperty(12, SeqStatus::kReceived));
    EXPECT_EQ(module.pendingPacketHolder().size(), 0u);
    EXPECT_EQ(parent.count(mediaUri::PLiveVideoStreamDataDownAck), 0u);
    EXPECT_EQ(stats.getInvalidVideoNum(), 1u);
    EXPECT_TRUE(log.contains("recv invalid video packet from 0, seq 12, addr 0 0, invalidNum 0 type 4"));
    VideoGlobalStatics::setInstance(nullptr);
}

// The module's resets: every stream's normal range starts again (the
// streams and their packet status stay), held packets are dropped.
TEST(VideoRecvModuleTest, ResetsStartTheNormalRangesAgainAndDropHeldPackets) {
    AutoSubscribeStreams autoSubscribe;
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    constexpr uint64_t kSecond = kStream + 1;
    auto first = module.createVideoPacketHandler(kStream, 3);
    auto second = module.createVideoPacketHandler(kSecond, 3);
    for (uint32_t s : {10u, 12u}) {
        module.onRecvPacket3(packet(s, 0), false);
        PStreamData3* p = packet(s, 0);
        p->streamId = kSecond;
        module.onRecvPacket3(p, false);
    }
    PStreamData3* held = packet(20, 0);
    held->streamId = kStream + 2;  // no handler: held
    module.onRecvPacket3(held, false);
    ASSERT_EQ(first->getNormalSeqRange().getSeqRecv(), 2u);
    ASSERT_EQ(second->getNormalSeqRange().getSeqRecv(), 2u);
    ASSERT_EQ(module.pendingPacketHolder().size(), 1u);

    module.resetRecvInfo();
    EXPECT_EQ(first->getNormalSeqRange().getSeqRecv(), 0u);
    EXPECT_EQ(second->getNormalSeqRange().getSeqRecv(), 0u);
    EXPECT_TRUE(first->getSeqStatus().hasProperty(12, SeqStatus::kReceived));
    EXPECT_EQ(module.pendingPacketHolder().size(), 1u);
    module.onRecvPacket3(packet(14, 0), false);
    EXPECT_EQ(first->getNormalSeqRange().first(), 14u);

    module.resetVideoRecv();
    EXPECT_EQ(module.pendingPacketHolder().size(), 0u);
    EXPECT_EQ(module.getVideoPacketHandler(kStream), first);
}

// A downlink starting over with the same streams: the module's reset drops
// held packets and its counts and keeps the handlers; a handler's reset
// forgets the strays it counted and the frame ids it knew, so the first
// frame after it is taken wherever it lies.
TEST(VideoRecvModuleTest, ResetsCountAfreshAndForgetStrays) {
    AutoSubscribeStreams autoSubscribe;
    Parent parent;
    parent.setConfig({{94, 1u << 17}});
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    for (uint32_t s : {10u, 12u, 12u, 12u, 12u + 200000u}) module.onRecvPacket3(packet(s, 0), false);
    PStreamData3* held = packet(20, 0);
    held->streamId = kStream + 2;  // no handler: held
    module.onRecvPacket3(held, false);
    ASSERT_NE(module.invalid(), 0u);
    ASSERT_NE(module.duplicates(), 0u);
    ASSERT_EQ(module.pendingPacketHolder().size(), 1u);

    module.reset();
    EXPECT_EQ(module.invalid(), 0u);
    EXPECT_EQ(module.duplicates(), 0u);
    EXPECT_EQ(module.pendingPacketHolder().size(), 0u);
    EXPECT_EQ(module.getVideoPacketHandler(kStream), handler);

    ASSERT_TRUE(handler->acceptFrameId(100));
    ASSERT_FALSE(handler->acceptFrameId(900000));  // far from the stream's frames
    ASSERT_EQ(handler->strayPackets(), 1u);
    handler->resetPacketHandler();
    EXPECT_EQ(handler->strayPackets(), 0u);
    EXPECT_TRUE(handler->acceptFrameId(900000));
}

// A packet's duplicate state: new, its first copy again (marked then), or
// a further copy.
TEST(VideoRecvModuleTest, DuplicateStateOfAPacket) {
    SeqStatus status;
    EXPECT_EQ(VideoRecvModule::checkDuplicatePacket(status, 10), 0u);
    status.onRecvVideoPacket(10, 0x0101, false, 0, 1000);  // received
    EXPECT_EQ(VideoRecvModule::checkDuplicatePacket(status, 10), 1u);
    EXPECT_TRUE(status.hasProperty(10, SeqStatus::kExamined));
    EXPECT_EQ(VideoRecvModule::checkDuplicatePacket(status, 10), 2u);
    EXPECT_EQ(VideoRecvModule::checkDuplicatePacket(status, 12), 0u);
}

// A new packet's transport delay from its sender stamp, through the time
// synchronisation, goes to the statistics; copies give none, nor does a
// stream whose publisher's clock is not known.
TEST(VideoRecvModuleTest, NewPacketsGiveTheirTransportDelay) {
    TimeSyncImp::create();
    TimeSyncImp* sync = TimeSyncImp::instance();
    sync->updateMyUid(9);
    sync->setNtpInfoByUid(9, 20000, 5000, 0);   // this client: common time 20000 at its tick 5000
    sync->setNtpInfoByUid(77, 20000, 1000, 0);  // the publisher: the same moment at its tick 1000
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    PStreamData3* p = packet(10, 0);
    p->stampc = 950;  // sent 50 ms before now
    module.onRecvPacket3(p, false);
    p = packet(10, 0);  // a copy
    p->stampc = 950;
    module.onRecvPacket3(p, false);
    EXPECT_EQ(parent.delays, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 1050}}));
    EXPECT_EQ(module.calcVideoSyncDelay(kStream, 950, 10, 5000), 1050u + VideoRecvModule::kSyncDelayBase);
    EXPECT_EQ(module.calcVideoSyncDelay(uint64_t{78} << 32, 950, 10, 5000), VideoRecvModule::kNoDelay);
    TimeSyncImp::release();
    EXPECT_EQ(module.calcVideoSyncDelay(kStream, 950, 10, 5000), VideoRecvModule::kNoDelay);
}

TEST(VideoRecvModuleTest, SequenceGapLimitFromConfigurationOrPacketRate) {
    struct Row {
        bool configured;
        uint32_t config, packetsPerSecond, limit;
    };
    for (Row r : {Row{false, 0, 50, 450}, Row{true, 600, 500, 600}, Row{true, 0xFFFFFFFFu, 50, 400},
                  Row{true, 0xFFFFFFFFu, 230, 920}}) {
        Parent parent;
        if (r.configured) parent.setConfig({{87, r.config}});
        VideoRecvModule module(&parent);
        auto handler = module.createVideoPacketHandler(kStream, 3);
        module.updatePacketSeqGap(r.packetsPerSecond);
        EXPECT_EQ(handler->getVideoReceiver().getPacketSeqChecker().getSeqGapLimit(), r.limit) << r.config;
    }
}

// The packets given arrive, each saying the proxy holds those before it;
// the media task runs until the ones missing between them are asked for.
PLiveReSendStreamDataExtend askForTheLost(Parent& parent, VideoRecvModule& module,
                                          std::initializer_list<uint32_t> received) {
    for (uint32_t seq : received) {
        PStreamData3* p = packet(seq, 0);
        p->extByte = 0xFF;
        module.onRecvPacket3(p, false);
    }
    for (int i = 0; i < 50 && parent.count(mediaUri::PLiveReSendStreamDataExtend) == 0; ++i) {
        parent.now += 10;
        module.onTaskRun(parent.now);
    }
    return parent.last<PLiveReSendStreamDataExtend>(mediaUri::PLiveReSendStreamDataExtend);
}

// The stream's handler, packets 8 and 12 received and 10 asked for: the
// stamp of the request (0 when none asked for 10).
uint32_t askForTen(Parent& parent, VideoRecvModule& module) {
    module.createVideoPacketHandler(kStream, 3);
    auto nak = askForTheLost(parent, module, {8u, 12u});
    return nak.seqs.count(10) == 1 ? nak.stampc : 0;
}

// A packet with these flags and capture stamp, 5 ms after the last.
void arriveLater(Parent& parent, VideoRecvModule& module, uint32_t seq, uint16_t flags, uint32_t stampc,
                 uint8_t source = 0) {
    PStreamData3* p = packet(seq, 0);
    p->flags = flags;
    p->stampc = stampc;
    p->streamSource = source;
    parent.now += 5;
    module.onRecvPacket3(p, false);
}

// Only a packet carrying the stamp of a request that named it, or a pushed
// packet answering a pull, measures a round trip, and each such sample goes
// on to the link's estimate.
TEST(VideoRecvModuleTest, AnswersToRequestsAndPullsBecomeRoundTripSamples) {
    Parent parent;
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    auto nak = askForTheLost(parent, module, {8u, 12u, 16u});  // 10 and 14 lost
    ASSERT_EQ(nak.seqs.count(10), 1u);
    ASSERT_EQ(nak.seqs.count(14), 1u);
    const uint32_t asked = nak.stampc;

    auto answer = [&](uint32_t seq, uint32_t stampc, uint32_t at, bool pushed = false) {
        PStreamData3* p = packet(seq, 0);
        p->stampc = stampc;
        p->recv.padding = pushed ? 1 : 0;
        parent.now = at;
        module.onRecvPacket3(p, false);
    };
    answer(14, asked + 1, asked + 20);  // some other stamp: no sample
    answer(10, asked, asked + 25);
    answer(10, asked, asked + 30);  // the same request answers once
    handler->getVideoReceiver().getDownlinkSeqInfo().markFastAccessStamp(40, asked + 30);
    answer(40, 0, asked + 37, true);
    answer(42, 0, asked + 38, true);  // pushed without a pull
    EXPECT_EQ(parent.samples, (std::vector<uint32_t>{25, 7}));
    EXPECT_EQ(module.rttSamples(), 2u);
    EXPECT_EQ(module.lastRtt(), 7u);
}

// Every new packet counts in the stream's flow, but only those that came
// in the stream's own order count as received against its loss: a resend
// answer or a fast-access packet would hide the losses it made up for.
TEST(VideoRecvModuleTest, OnlyPacketsInTheStreamsOwnOrderCountAsReceived) {
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    auto nak = askForTheLost(parent, module, {8u, 12u, 16u});  // 10 and 14 lost
    ASSERT_EQ(nak.seqs.count(10), 1u);
    PStreamData3* answer = packet(10, 0);
    answer->stampc = nak.stampc;
    parent.now += 20;
    module.onRecvPacket3(answer, false);
    PStreamData3* pushed = packet(40, 0);
    pushed->recv.padding = 1;
    module.onRecvPacket3(pushed, false);
    module.onRecvPacket3(packet(18, 0), false);
    module.onRecvPacket3(packet(18, 0), false);  // a copy counts nowhere
    EXPECT_EQ(parent.flowSeqs, (std::vector<uint32_t>{8, 12, 16, 10, 40, 18}));
    EXPECT_EQ(parent.normalSeqs, (std::vector<uint32_t>{8, 12, 16, 18}));
}

// A round trip is the channel's the answer came on, also for an answer
// held until its stream's play handler existed.
TEST(VideoRecvModuleTest, RoundTripSamplesNameTheirChannel) {
    AutoSubscribeStreams autoSubscribe;
    Parent parent;
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    auto pushed = [&](uint32_t seq, bool tcp) {
        handler->getVideoReceiver().getDownlinkSeqInfo().markFastAccessStamp(seq, parent.now);
        parent.now += 10;
        PStreamData3* p = packet(seq, 0);
        p->recv.padding = 1;
        p->recv.localRecvTick = parent.now;
        module.onRecvPacket3(p, tcp);
    };
    pushed(10, true);
    pushed(12, false);
    parent.withoutPlayHandler.insert(kStream);
    pushed(14, true);
    pushed(16, false);
    parent.withoutPlayHandler.clear();
    module.movePendingPackets(kStream);
    EXPECT_EQ(parent.sampleOverTcp, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(parent.samples, (std::vector<uint32_t>{10, 10, 10, 10}));
}

// A sequence the stream's status finds invalid and a further copy of a
// packet that was not asked for are refused and counted as invalid video;
// the first copy is only a duplicate.
TEST(VideoRecvModuleTest, RefusedPacketsCountAsInvalidVideo) {
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    Parent parent;
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    module.onRecvPacket3(packet(10, 0), false);
    module.onRecvPacket3(packet(12, 0), false);
    module.onRecvPacket3(packet(12, 0), false);  // first copy
    EXPECT_EQ(stats.getInvalidVideoNum(), 0u);
    module.onRecvPacket3(packet(12, 0), false);  // a further one
    EXPECT_EQ(stats.getInvalidVideoNum(), 1u);
    module.onRecvPacket3(packet(12 + 200000, 0), false);  // far beyond the gap limit
    EXPECT_EQ(stats.getInvalidVideoNum(), 2u);
    VideoGlobalStatics::setInstance(nullptr);
}

// What the viewer report shows of the packets taken in: the answers to our
// resend requests apart from every other packet the server sent (resent on
// its own or not, copies too); copies of a received packet (a further copy
// not asked for is refused instead); and when video last came.
TEST(VideoRecvModuleTest, TheViewerReportCountsServerResendsAndCopies) {
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    Parent parent;
    VideoRecvModule module(&parent);
    auto arrive = [&](uint32_t seq, uint16_t flags, uint32_t stampc) {
        arriveLater(parent, module, seq, flags, stampc);
    };
    const uint32_t asked = askForTen(parent, module);
    ASSERT_NE(asked, 0u);
    std::map<uint32_t, uint32_t> before;  // the packets that made the request
    stats.assembleViewerStatics(before, 20, false, parent.now);
    arrive(10, 0x2101, asked);  // the server's answer to our request
    arrive(14, 0x2101, 0);      // resent by the server on its own
    arrive(16, 0x0101, 0);
    arrive(16, 0x0101, 0);  // a copy
    arrive(16, 0x0101, 0);  // a further copy, refused
    std::map<uint32_t, uint32_t> report;
    stats.assembleViewerStatics(report, 20, false, parent.now);
    EXPECT_EQ(report[329] - before[329], 1u);
    EXPECT_EQ(report[328] - before[328], 4u);
    EXPECT_EQ(report[333], 1u);
    EXPECT_EQ(stats.getInvalidVideoNum(), 1u);
    EXPECT_EQ(stats.getLastRecvVideoStamp(), parent.now);
    VideoGlobalStatics::setInstance(nullptr);
}

// The P2P statistics count the copies of a received packet, and apart the
// further copies that were not asked for; every packet that is no resend
// answer, copies included, tells its play handler where its stream comes
// from.
TEST(VideoRecvModuleTest, CopiesReachTheP2PCountsAndPacketsTellTheirSource) {
    struct Counts : P2PStatics {
        void addDuplicatedVideoPacketNum() override { ++duplicated; }
        void addInvalidVideoPacketNum() override { ++invalid; }
        int duplicated = 0, invalid = 0;
    };
    struct Video : VideoStatics {
        P2PStatics* getP2PStatics() override { return &counts; }
        Counts counts;
    };
    struct Stats : StatModule {
        VideoStatics* video() override { return &v; }
        Video v;
    } stats;
    StatModule::setInstance(&stats);
    Parent parent;
    VideoRecvModule module(&parent);
    auto arrive = [&](uint32_t seq, uint16_t flags, uint32_t stampc) {
        arriveLater(parent, module, seq, flags, stampc, 3);
    };
    const uint32_t asked = askForTen(parent, module);
    ASSERT_NE(asked, 0u);
    parent.sources.clear();
    arrive(10, 0x2101, asked);  // the answer to our request
    arrive(16, 0x0101, 0);
    arrive(16, 0x0101, 0);  // a copy
    EXPECT_EQ(stats.v.counts.duplicated, 1);
    EXPECT_EQ(stats.v.counts.invalid, 0);
    arrive(16, 0x0101, 0);  // a further copy, refused
    EXPECT_EQ(stats.v.counts.duplicated, 1);
    EXPECT_EQ(stats.v.counts.invalid, 1);
    using Told = std::vector<std::pair<uint64_t, uint8_t>>;
    EXPECT_EQ(parent.sources, (Told{{kStream, 3}, {kStream, 3}, {kStream, 3}}));
    StatModule::setInstance(nullptr);
}

// Fast access ends with the first packet taken in once the play side no
// longer waits for it, even a packet that is refused.
TEST(VideoRecvModuleTest, APacketTakenInEndsAFinishedFastAccess) {
    ConfigModule::create(nullptr);
    VideoConfig* vc = ConfigModule::instance()->video();
    LogCapture log;
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    for (uint32_t seq : {10u, 10u + 200000u}) {  // new, then far beyond the gap limit
        vc->resetFastAccess();
        ASSERT_TRUE(vc->isFastAccess());
        module.onRecvPacket3(packet(seq, 0), false);
        EXPECT_FALSE(vc->isFastAccess()) << seq;
    }
    EXPECT_EQ(log.count("[videoFastAccess] fast access finished"), 2u);
    ConfigModule::release();
}

// A key frame as the publisher sends it: the empty header block, the video
// tag, then an SEI unit with the user data in front of the picture (length-
// prefixed for H.264, behind a start code for H.265).
std::string keyFrameWithSei(bool h265, const std::string& userData) {
    std::string out(4, '\0');
    std::string tag(16, '\0');
    tag[11] = static_cast<char>(0x10 | (h265 ? 12 : 7));
    out += tag;
    std::string nal;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(h265 ? 1 : 0, userData, nal);
    if (!h265) {
        const auto n = static_cast<uint32_t>(nal.size() - 4);
        for (int i = 0; i < 4; ++i) nal[i] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
    }
    out += nal;
    out += h265 ? std::string("\x00\x00\x00\x01\x26\x01", 6) : std::string("\x00\x00\x01\x00\x65", 5);
    out.append(300, 'p');
    return out;
}

// The user data that rides in front of a frame's picture (a publisher's
// extra info, a mixer's layouts) reach the frame handed to playout, for
// both codecs; a frame without such a unit carries none.
TEST(VideoRecvModuleTest, CompletedFramesCarryTheirSeiUserData) {
    FrameUtils::create();
    // One extra-info record: length, type 2, data length, data.
    const std::string record = std::string("\x00\x0C\x02\x00\x07", 5) + "caption";
    struct Row {
        bool h265;
        bool withSei;
        std::string expected;
    };
    for (const Row& r : {Row{false, true, record}, Row{true, true, record}, Row{false, false, ""}}) {
        SCOPED_TRACE(r.h265);
        Parent parent;
        VideoRecvModule module(&parent);
        auto handler = module.createVideoPacketHandler(kStream, 3);
        PStreamData3* p = packet(10, 0);
        p->frameType = 0;
        p->frameId = 1;
        p->frameNum = 1;
        if (r.withSei) {
            p->data = keyFrameWithSei(r.h265, record);
        } else {
            p->data = std::string(4, '\0') + std::string(11, '\0') + std::string(1, '\x17') + std::string(300, 'p');
        }
        module.onRecvPacket3(p, false);
        ASSERT_EQ(parent.seiOfFrames.size(), 1u);
        EXPECT_EQ(parent.seiOfFrames[0], r.expected);
    }
    FrameUtils::release();
}

// A frame of neither codec has no SEI reader: it goes on without user data
// and the log says which codec it was.
TEST(VideoRecvModuleTest, SeiOfAnotherCodecIsNotReadAndLogged) {
    LogCapture log;
    AVframe frame;
    frame.codecType = 2001;
    frame.dataSize = 40;
    frame.pts = 77;
    VideoPacketHandler::extractSeiData(frame);
    EXPECT_TRUE(frame.seiData.empty());
    EXPECT_TRUE(
        log.contains("sei: error frame.m_netCodec:2001, not NET_VIDEO_H264:2000, or NET_VIDEO_H265:2002, "
                     "frame.data.size:40, pts77, sei.length:0"));
}

}  // namespace

// Video still coming over TCP while the UDP link is up is noted once every
// 128 packets; the proxy's answer to the bandwidth notice is noted with its
// bit.
TEST(VideoRecvModuleTest, VideoOverTcpAndTheProxysBandwidthAnswerAreLogged) {
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    LogCapture log;
    for (uint32_t seq : {254u, 256u, 258u}) module.onRecvPacket3(packet(seq, 0), true);
    module.onRecvPacket3(packet(512, 0), false);  // over UDP
    EXPECT_EQ(log.count("[videoRecv] 3 0 recv normal video packet 256 via tcp"), 1u);
    EXPECT_EQ(log.count("via tcp"), 1u);
    PLiveNotifyAVPDlBweStatusRes res;
    res.status = 3;
    module.onLiveNotifyAVPDlBweStatusRes(res);
    EXPECT_EQ(log.count("[subscribe] onLiveNotifyAVPDlBweStatusRes enableDownLinkBwe 1"), 1u);
}

// Every refused packet is reported with the address it came from: not
// subscribed, an invalid sequence, a further copy, and a compact packet
// whose stream index maps to no stream.
TEST(VideoRecvModuleTest, RefusedPacketsAreReportedWithTheirSendersAddress) {
    struct Reports : VideoGlobalStatics {
        void handleInvalidVideoPacket(uint32_t, uint32_t seq, uint32_t ip, uint16_t port, uint32_t type) override {
            got.push_back({seq, ip, port, type});
        }
        std::vector<std::array<uint32_t, 4>> got;
    } reports;
    VideoGlobalStatics::setInstance(&reports);
    Parent parent;
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(kStream, 3);
    auto from = [](PStreamData3* p, uint32_t ip, uint16_t port) {
        p->recv.peerIp = ip;
        p->recv.peerPort = port;
        return p;
    };
    module.onRecvPacket3(from(packet(10, 0), 0x0100007F, 4001), false);
    module.onRecvPacket3(from(packet(10, 0), 0x0100007F, 4001), false);           // a copy: no report
    module.onRecvPacket3(from(packet(10, 0), 0x0200007F, 4002), false);           // a further copy
    module.onRecvPacket3(from(packet(10 + 200000, 0), 0x0300007F, 4003), false);  // far beyond the gap limit
    parent.unsubscribed.insert(kStream);
    module.onRecvPacket3(from(packet(12, 0), 0x0400007F, 4004), false);
    PLiveVideoSimpStreamDataDown unknown;
    unknown.streamIndex = 9;
    unknown.seqNum = 14;
    unknown.recv.peerIp = 0x0500007F;
    unknown.recv.peerPort = 4005;
    module.onLiveVideoSimpStreamDataDown(unknown, false);
    EXPECT_EQ(reports.got, (std::vector<std::array<uint32_t, 4>>{{10, 0x0200007F, 4002, 1},
                                                                 {10 + 200000, 0x0300007F, 4003, 0},
                                                                 {12, 0x0400007F, 4004, 4},
                                                                 {14, 0x0500007F, 4005, 5}}));
    VideoGlobalStatics::setInstance(nullptr);
}

namespace {

// An unfinished frame waits for its missing packets however long they take:
// the one-second tick drops only the frames up to the last decoded one.
TEST(VideoRecvModuleTest, AnUnfinishedFrameWaitsForItsLatePacketAcrossTicks) {
    Parent parent;
    VideoRecvModule module(&parent);
    auto handler = module.createVideoPacketHandler(kStream, 3);
    module.onRecvPacket3(packet(8, 0), false);  // the first of frame 0's two packets
    ASSERT_EQ(handler->getPacketProcessor().pendingFrames(), 1u);
    for (uint32_t s = 1; s <= 10; ++s) handler->onTimeout(s, parent.now + 1000 * s);
    EXPECT_EQ(handler->getPacketProcessor().pendingFrames(), 1u);
    parent.now += 10000;
    module.onRecvPacket3(packet(10, 0), false);  // the late second packet completes it
    EXPECT_EQ(handler->getPacketProcessor().pendingFrames(), 0u);
}

}  // namespace
