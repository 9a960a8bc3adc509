#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"

using namespace protocol::media;
using uplink_test::World;

namespace {

struct Rig {
    World w;
    PublishModuleImp root{nullptr};
    AudioPublishModule& audio = *root.audioPublishModule();
    AudioUploader& up = *audio.getAudioUploader();
    uint32_t capture = 5000;

    void frame(bool voiced, uint32_t codec = 1, uint32_t bitrate = 32000) {
        QAudioUploadData f;
        f.codecType = codec;
        f.bitrate = bitrate;
        f.active = voiced;
        f.length = 6;
        f.data = AVUtils::allocBuffer(6);
        std::memcpy(f.data, "\x01\x02\x03\x04\x05\x06", 6);
        f.captureStamp = capture;
        capture += 20;
        up.onAudioUploadData(&f);
        if (f.data != nullptr) AVUtils::freeBuffer(f.data);
    }
    // The proxy has acknowledged every packet up to `seq` (before the
    // stream's first, 1002): a packet sent once then goes again only for a
    // gap or its time-out, so what a task run sends is the first sends.
    void acknowledgedUpTo(uint32_t seq = 1000) {
        std::set<uint32_t> acked;
        up.getAudioUploadResender()->handleDataAcknum(seq, acked, 0);
    }
    template <class M>
    M body(const uplink_test::Sent& s) {
        M m;
        std::string b = s.body();
        mediaSox::Unpack u(b.data(), b.size());
        m.unmarshal(u);
        return m;
    }
};

}  // namespace

TEST(AudioUploader, FullFormCarriesAChecksumWhenTheServerAsksForIt) {
    Rig g;
    g.audio.setStreamId(1);
    g.up.setEnableCheckSum(true);
    g.acknowledgedUpTo();
    g.frame(true);
    EXPECT_EQ(g.up.sendQueueSize(), 1u);
    g.up.onTaskRun(100);
    auto sent = g.w.links.of(mediaUri::PLiveAudioStreamDataUp);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].flag);  // first sends: UDP when ready, else TCP
    auto m = g.body<PLiveAudioStreamDataUp>(sent[0]);
    EXPECT_EQ(m.flag, PLiveAudioStreamData::kFlagCheckSum);
    EXPECT_TRUE(verifyAudioChatCheckSum(m.chat, m.checkSum));
    EXPECT_EQ(m.streamId, g.audio.getStreamId());
    EXPECT_EQ(m.seq, 1002u);
    EXPECT_EQ(g.up.getAudioUploadResender()->sentSize(), 1u);  // kept for resending
}

// Every packet names the publishing stream as the live stream record holds
// it at that moment: before a stream id is made, after one, and after the
// publish module's reset cleared the record.
TEST(AudioUploader, PacketsCarryTheLiveStreamsIdAsItStandsWhenSent) {
    Rig g;
    g.acknowledgedUpTo();
    auto lastSentId = [&] {
        g.w.links.clear();
        g.frame(true);
        g.up.onTaskRun(100);
        auto sent = g.w.links.of(mediaUri::PLiveAudioStreamDataUp);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? ~0ull : g.body<PLiveAudioStreamDataUp>(sent.back()).streamId;
    };
    EXPECT_EQ(lastSentId(), 0u);  // no stream id made yet
    g.audio.setStreamId(1);
    const uint64_t made = g.audio.getStreamId();
    EXPECT_NE(made, 0u);
    EXPECT_EQ(lastSentId(), made);
    g.audio.resetAudioPublishModule();
    EXPECT_EQ(g.audio.getStreamId(), 0u);
    EXPECT_EQ(lastSentId(), 0u);
}

TEST(AudioUploader, CompactFormWithStreamIndexSendsMutePacketsEmpty) {
    Rig g;
    g.w.runtime.setChannelProfile(1);
    g.w.audioKeys({{16, 1u << 19}});  // mute packets allowed for low-quality voice
    g.audio.setStreamIndex(9);
    g.acknowledgedUpTo();
    for (int i = 0; i < 8; ++i) g.frame(false, 2, 16000);  // four two-frame packets
    g.up.onTaskRun(100);
    auto sent = g.w.links.of(mediaUri::PLiveAudioSimpStreamDataUp);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(g.body<PLiveAudioSimpStreamDataUp>(sent[0]).chat.empty());  // the first of a run goes full
    for (size_t i = 1; i < sent.size(); ++i) {
        auto m = g.body<PLiveAudioSimpStreamDataUp>(sent[i]);
        EXPECT_TRUE(m.chat.empty());
        EXPECT_EQ(m.streamIndex, 9u);
    }
}

TEST(AudioUploader, RepairPacketsAreHeldBackUnderTheFlowLimit) {
    Rig g;
    g.w.audioKeys({{19, 50}});
    g.up.getAudioUploadResender()->checkResendSetting(0);
    g.up.setRsFecParam((1u << 24) | (2u << 16) | (10u << 8) | 20u, 0, 0);
    for (int i = 0; i < 5; ++i) g.frame(true);  // a block of 5 is due
    g.up.onTaskRun(100);
    EXPECT_GT(g.w.links.count(mediaUri::PLiveAudioRSFecData), 0u);
    EXPECT_EQ(g.up.fecMissedCount(), 0u);
    // A second of audio far above the limit and 25 resends counted: limited.
    g.root.getSendFlowMonitor()->addSendFlow(100000, 149, true);
    AudioUploadResender& r = *g.up.getAudioUploadResender();
    std::set<uint32_t> none;
    for (uint32_t s = 0; s < 30; ++s) {
        auto* p = new PLiveAudioStreamDataUp();
        p->seq = 9000 + 2 * s;
        r.pushMergeLinkAudioInLive(p, 0);
    }
    r.checkResend(150);
    for (uint32_t t = 150; t < 200 && !r.isUpLinkResendAudioLimit(170); t += 10) r.smoothResendAudio(t, true);
    ASSERT_TRUE(r.isUpLinkResendAudioLimit(170));
    g.w.links.clear();
    for (int i = 0; i < 5; ++i) g.frame(true);
    g.up.smoothSendAudio(170);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveAudioRSFecData), 0u);
    EXPECT_GT(g.up.fecMissedCount(), 0u);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveAudioStreamDataUp), 5u);  // data still goes
}

// The FEC queue's input of every packet is the packet alone, in its FEC
// shape, whatever packet came before: the parity block of a group of
// packets of different lengths is the XOR of those packets, each padded to
// the block length.
TEST(AudioUploader, TheParityOfAGroupIsMadeOfEachPacketsOwnBytes) {
    Rig g;
    g.audio.setStreamIndex(9);
    g.up.getAudioUploadResender()->checkResendSetting(0);
    g.up.setRsFecParam((1u << 24) | (2u << 16) | (10u << 8) | 20u, 0, 0);
    g.acknowledgedUpTo();
    const size_t kLengths[] = {300, 4, 120, 1, 60};
    for (size_t i = 0; i < std::size(kLengths); ++i) {
        QAudioUploadData f;
        f.codecType = 1;
        f.bitrate = 32000;
        f.active = true;
        f.length = static_cast<uint32_t>(kLengths[i]);
        f.data = AVUtils::allocBuffer(f.length);
        std::memset(f.data, 'a' + static_cast<int>(i), f.length);
        f.captureStamp = g.capture;
        g.capture += 20;
        g.up.onAudioUploadData(&f);
        if (f.data != nullptr) AVUtils::freeBuffer(f.data);
    }
    g.up.onTaskRun(100);
    std::map<uint32_t, std::string> images;  // seq: the packet in its FEC shape
    for (const auto& sent : g.w.links.of(mediaUri::PLiveAudioSimpStreamDataUp)) {
        auto m = g.body<PLiveAudioSimpStreamDataUp>(sent);
        m.fecInput = 1;
        images[m.seq] = mediaCore::Sender::protoToString(mediaUri::PLiveAudioSimpStreamDataUp, m);
    }
    std::optional<PLiveAudioSimpRSFecData> parity;
    for (const auto& sent : g.w.links.of(mediaUri::PLiveAudioSimpRSFecData)) {
        auto r = g.body<PLiveAudioSimpRSFecData>(sent);
        if (r.curBlkId == r.oriBlkCnt) parity = r;
    }
    ASSERT_TRUE(parity);
    ASSERT_GE(parity->oriBlkCnt, 2u);
    std::string sum(parity->fecData.size(), '\0');
    std::set<size_t> lengths;
    for (uint32_t j = 0; j < parity->oriBlkCnt; ++j) {
        auto it = images.find(parity->firstSeq + 2 * j);
        ASSERT_NE(it, images.end()) << j;
        ASSERT_LE(it->second.size(), sum.size());
        lengths.insert(it->second.size());
        for (size_t b = 0; b < it->second.size(); ++b) sum[b] ^= it->second[b];
    }
    EXPECT_GE(lengths.size(), 2u);  // packets of different lengths in the group
    EXPECT_EQ(sum, parity->fecData);
}

TEST(AudioUploader, CompactAcknowledgementBitmaps) {
    EXPECT_EQ(AudioUploader::getServerRecvSeqs(0, 1000, (1ull << 0) | (1ull << 40)),
              (std::set<uint32_t>{1000, 998, 918}));
    EXPECT_EQ(AudioUploader::getServerRecvSeqs(990, 1000, ~0ull), (std::set<uint32_t>{1000, 998, 996, 994, 992, 990}));
    EXPECT_TRUE(AudioUploader::getServerRecvSeqs(1000, 1000, ~0ull).empty());
}

// The first acknowledgement after a start confirms the publication, once
// per start, whichever form it comes in.
TEST(AudioUploader, TheFirstAcknowledgementAfterAStartPostsThePublishStatusOnce) {
    Rig g;
    g.audio.getPublishStreamInfo()->getLiveStream().setStreamName("mic");
    g.up.startAudioUploader();
    PLiveAudioSAck full;
    g.up.onLiveVoiceAck(full, 100);
    g.up.onLiveVoiceAck(full, 120);
    EXPECT_EQ(g.w.engine.of(2001), std::vector<std::string>{"mic 0"});
    g.up.stopAudioUploader(false);
    g.up.startAudioUploader();
    PLiveAudioSimpSAck compact;
    compact.lastRecvSeq = 2;
    g.up.onLiveVoiceSimpAck(compact, 200);
    g.up.onLiveVoiceSimpAck(compact, 220);
    EXPECT_EQ(g.w.engine.of(2001), (std::vector<std::string>{"mic 0", "mic 0"}));
}

// Thirty seconds without a frame end the upload on the next tick (its task
// runs then send nothing); the next frame starts it again.
TEST(AudioUploader, ThirtySecondsWithoutAFrameEndTheUploadUntilTheNextFrame) {
    Rig g;
    const std::string on = "checkEnableUploadingFlag m_isUploading to true";
    const std::string off = "checkDisableUploadingFlag m_isUploading to false";
    g.acknowledgedUpTo();
    g.frame(true);
    ASSERT_TRUE(g.up.isAudioUploading());
    const uint32_t last = g.up.getLastUploadAudioStamp();
    g.up.onTimeout(0, last + 29999);
    EXPECT_TRUE(g.up.isAudioUploading());
    g.up.onTimeout(0, last + 30000);
    EXPECT_FALSE(g.up.isAudioUploading());
    EXPECT_EQ(g.w.logs.count(off), 1u);
    g.up.onTaskRun(last + 30020);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveAudioStreamDataUp), 0u);
    EXPECT_EQ(g.up.sendQueueSize(), 1u);
    g.frame(true);
    EXPECT_TRUE(g.up.isAudioUploading());
    EXPECT_EQ(g.w.logs.count(on), 2u);
    g.up.onTaskRun(last + 30040);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveAudioStreamDataUp), 2u);
}

TEST(RelayPeer, PublishedAudioReachesSubscribedSessionsAsDownlinkData) {
    using namespace orvane::testing::media;
    MediaProxy proxy;
    RelayPeer relay(proxy);
    ASSERT_TRUE(proxy.start());
    orvane::testing::UdpTestClient viewer, other;
    // A proxy login announces each session's uid (the relay reads the uid
    // behind three bytes, the command byte and the local port).
    auto login = [&](orvane::testing::UdpTestClient& c, uint32_t uid) {
        Writer w;
        w << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << uid;
        std::string p = packet(MediaProxy::avp(30001), w.bytes());
        c.sendTo(proxy.port(), {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    };
    login(viewer, 501);
    login(other, 502);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return relay.knows(501) && relay.knows(502); }));
    relay.subscribe(501, 7);
    PLiveAudioStreamDataUp up;
    up.seq = 1002;
    up.uid = 7;
    up.chat = "voice";
    std::string bytes = mediaCore::Sender::protoToString(mediaUri::PLiveAudioStreamDataUp, up);
    ASSERT_TRUE(relay.forward(7, bytes));
    auto got = viewer.receive();
    ASSERT_TRUE(got.has_value());
    Frame f;
    ASSERT_TRUE(parse(std::string(got->begin(), got->end()), f));
    EXPECT_EQ(f.uri, mediaUri::PLiveAudioStreamDataDown);
    EXPECT_EQ(f.body, bytes.substr(10));
    EXPECT_FALSE(other.receive(std::chrono::milliseconds(200)).has_value());
    EXPECT_EQ(relay.forwarded(), 1u);
    proxy.stop();
}

namespace {

using orvane::testing::media::MediaProxy;

// A viewer of the relay: a UDP session logged in under its uid.
struct RelayViewer {
    MediaProxy& proxy;
    orvane::testing::UdpTestClient udp;
    void login(uint32_t uid) {
        orvane::testing::media::Writer w;
        w << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << uid;
        send(orvane::testing::media::packet(MediaProxy::avp(30001), w.bytes()));
    }
    void send(const std::string& p) {
        udp.sendTo(proxy.port(), {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    }
    // The packets that come within a short while.
    std::vector<orvane::testing::media::Frame> take(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
        std::vector<orvane::testing::media::Frame> out;
        while (auto got = udp.receive(wait)) {
            orvane::testing::media::Frame f;
            if (orvane::testing::media::parse(std::string(got->begin(), got->end()), f)) out.push_back(f);
            wait = std::chrono::milliseconds(100);
        }
        return out;
    }
};

// A relay on a started proxy with one viewer, 501, subscribed to the
// publisher 7.
struct RelayRig {
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    RelayViewer viewer{proxy, {}};
    bool start() {
        if (!proxy.start()) return false;
        viewer.login(501);
        if (!orvane::testing::waitUntil([&] { return relay.knows(501); })) return false;
        relay.subscribe(501, 7);
        return true;
    }
    ~RelayRig() { proxy.stop(); }
};

PLiveVideoStreamDataDown videoOf(const orvane::testing::media::Frame& f) {
    PLiveVideoStreamDataDown v;
    mediaSox::Unpack u(f.body.data(), f.body.size());
    v.unmarshal(u);
    return v;
}

std::string publishedVideo(uint64_t streamId, uint32_t seq, const std::string& what = "picture") {
    PLiveVideoStreamDataUp v;
    v.streamId = streamId;
    v.appid = 15;
    v.uid = 7;
    v.seqNum = seq;
    v.frameId = seq / 2;
    v.flags = 0x1101;  // a frame's first packet, the proxy's step 1
    v.frameNum = 1;
    v.stampc = 40000 + seq;
    v.data = what + " " + std::to_string(seq);
    return mediaCore::Sender::protoToString(mediaUri::PLiveVideoStreamDataUp, v);
}

}  // namespace

// The relay keeps what it relays: each video packet tells which earlier
// packets it holds, and every request form a viewer sends is answered with
// the packets held (marked as resends, with the request's stamp where the
// capture stamp stood), never with one it lacks.
TEST(RelayPeer, KeepsWhatItRelaysTellsWhatItHoldsAndAnswersEachVideoRequestForm) {
    using namespace orvane::testing::media;
    constexpr uint64_t kStream = 0xABC0001;
    struct Request {
        const char* form;
        std::string bytes;
    };
    auto simple = [&](uint32_t stamp, std::map<uint32_t, uint32_t> seqs) {
        Writer w;
        w << uint16_t{0x04 | 0x20 | 0x40} << kStream << stamp << seqs;
        return packet(MediaProxy::avp(30233), w.bytes());
    };
    auto extend = [&](uint32_t stamp, std::map<uint32_t, uint32_t> seqs) {
        Writer w;
        w << std::string("key") << kStream << uint32_t{501} << uint32_t{15} << stamp << seqs;
        return packet(MediaProxy::avp(30029), w.bytes());
    };
    auto merged = [&](uint32_t stamp, std::set<uint32_t> seqs) {
        Writer w;
        w << uint32_t{7} << uint32_t{501} << stamp << seqs << uint32_t{0} << kStream << std::string("key")
          << uint32_t{15};
        return packet(MediaProxy::avp(30037), w.bytes());
    };
    // A viewer told the stream's index names the stream by it alone.
    constexpr uint32_t kIndex = 44;
    auto byIndex = [&](uint32_t stamp, std::map<uint32_t, uint32_t> seqs) {
        Writer w;
        w << uint16_t{0x01 | 0x20 | 0x40} << kIndex << stamp << seqs;
        return packet(MediaProxy::avp(30233), w.bytes());
    };
    auto compactAck = [&](uint32_t stamp, std::map<uint32_t, uint32_t> seqs) {
        Writer w;
        w << uint16_t{0x004 | 0x020 | 0x040 | 0x080 | 0x200 | 0x400} << kIndex << uint32_t{8} << uint32_t{77}
          << uint8_t{1} << stamp << seqs;
        return packet(MediaProxy::avp(30236), w.bytes());
    };
    auto ack = [&](uint32_t stamp, std::map<uint32_t, uint32_t> seqs) {
        Writer w;
        w << std::string("key") << kStream << uint32_t{501} << uint32_t{15} << uint32_t{8} << uint32_t{0} << uint8_t{1}
          << uint64_t{0} << stamp << seqs;
        return packet(MediaProxy::avp(30225), w.bytes());
    };
    const std::vector<Request> requests{
        {"full", extend(1234, {{4, 1}, {6, 1}})},
        {"compact", simple(1234, {{4, 2}, {6, 2}})},
        {"merged", merged(1234, {4, 6})},
        {"carried by an acknowledgement", ack(1234, {{4, 1}, {6, 1}})},
        {"compact by stream index", byIndex(1234, {{4, 1}, {6, 1}})},
        {"carried by a compact acknowledgement", compactAck(1234, {{4, 1}, {6, 1}})},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.form);
        RelayRig rig;
        ASSERT_TRUE(rig.start());
        RelayPeer& relay = rig.relay;
        RelayViewer& viewer = rig.viewer;
        relay.setStream(kStream, 7, true, kIndex);
        // Packet 6 never reached the relay (lost on the publisher's uplink).
        for (uint32_t seq : {2u, 4u, 8u}) ASSERT_TRUE(relay.forward(7, publishedVideo(kStream, seq)));
        const auto relayed = viewer.take();
        ASSERT_EQ(relayed.size(), 3u);
        const PLiveVideoStreamDataDown last = videoOf(relayed.back());
        EXPECT_EQ(relayed.back().uri, mediaUri::PLiveVideoStreamDataDown);
        EXPECT_EQ(last.seqNum, 8u);
        EXPECT_EQ(last.stampc, 40008u);
        // Bit i: 8 - 2 (i + 1) is held: 6 is not, 4 and 2 are.
        EXPECT_EQ(last.extByte, 0x06);
        EXPECT_EQ(last.extWord, 0u);
        EXPECT_EQ(videoOf(relayed.front()).extByte, 0x00);

        viewer.send(r.bytes);
        const auto answered = viewer.take();
        ASSERT_EQ(answered.size(), 1u);
        const PLiveVideoStreamDataDown again = videoOf(answered[0]);
        EXPECT_EQ(again.seqNum, 4u);
        EXPECT_EQ(again.flags, 0x1101 | 0x2000);
        EXPECT_EQ(again.stampc, 1234u);
        EXPECT_EQ(again.data, "picture 4");
        EXPECT_EQ(relay.resent(), 1u);
        EXPECT_EQ(relay.missing(), 1u);
    }
}

// Audio requests name the stream by its id (the full and fast-access
// forms, a segment list each) or by the stream index the viewer was told
// (the compact form, a bit mask): each is answered with the held packets
// as they were relayed.
TEST(RelayPeer, AnswersEachAudioRequestFormWithThePacketsItHolds) {
    using namespace orvane::testing::media;
    constexpr uint64_t kStream = 0xDEF0002;
    auto full = [&](uint32_t number) {
        Writer w;
        // One user entry: the stream id, its first word, max seq, and the
        // segments 1002..1006.
        w << uint32_t{0} << uint32_t{3} << uint32_t{501} << uint32_t{15} << uint32_t{1} << kStream << uint32_t{0}
          << uint32_t{0xFFFFFFFF} << uint32_t{1} << uint32_t{1002} << uint32_t{1006} << kStream << std::string("key")
          << uint32_t{0};
        return packet(MediaProxy::avp(number), w.bytes());
    };
    auto compact = [&] {
        Writer w;
        w << uint32_t{5} << uint32_t{1002} << uint32_t{0b111} << uint32_t{0} << uint32_t{3} << uint32_t{0xFFFFFFFF};
        return packet(MediaProxy::avp(30092), w.bytes());
    };
    const std::vector<std::pair<const char*, std::string>> requests{
        {"full", full(30063)}, {"fast access", full(30064)}, {"compact", compact()}};
    for (const auto& [form, bytes] : requests) {
        SCOPED_TRACE(form);
        RelayRig rig;
        ASSERT_TRUE(rig.start());
        RelayPeer& relay = rig.relay;
        RelayViewer& viewer = rig.viewer;
        relay.setStream(kStream, 7, false, 5);
        std::map<uint32_t, std::string> sent;
        for (uint32_t seq : {1002u, 1006u}) {  // 1004 never came
            PLiveAudioStreamDataUp up;
            up.seq = seq;
            up.uid = 7;
            up.streamId = kStream;
            up.chat = "voice " + std::to_string(seq);
            sent[seq] = mediaCore::Sender::protoToString(mediaUri::PLiveAudioStreamDataUp, up).substr(10);
            ASSERT_TRUE(relay.forward(7, mediaCore::Sender::protoToString(mediaUri::PLiveAudioStreamDataUp, up)));
        }
        ASSERT_EQ(viewer.take().size(), 2u);
        viewer.send(bytes);
        const auto answered = viewer.take();
        ASSERT_EQ(answered.size(), 2u);
        std::set<std::string> bodies;
        for (const auto& f : answered) {
            EXPECT_EQ(f.uri, mediaUri::PLiveAudioStreamDataDown);
            bodies.insert(f.body);
        }
        EXPECT_EQ(bodies, (std::set<std::string>{sent[1002], sent[1006]}));
        EXPECT_EQ(relay.missing(), 1u);
    }
}

// A publisher's camera and screen are numbered apart: each video stream
// has a window of its own, and a request names the stream it is answered
// from.
TEST(RelayPeer, KeepsEachVideoStreamOfAPublisherApart) {
    using namespace orvane::testing::media;
    constexpr uint64_t kCamera = 0xCA0001, kScreen = 0x5C0002;
    RelayRig rig;
    ASSERT_TRUE(rig.start());
    RelayPeer& relay = rig.relay;
    RelayViewer& viewer = rig.viewer;
    for (uint32_t seq : {2u, 4u}) {
        ASSERT_TRUE(relay.forward(7, publishedVideo(kCamera, seq, "camera")));
        ASSERT_TRUE(relay.forward(7, publishedVideo(kScreen, seq, "screen")));
    }
    ASSERT_EQ(viewer.take().size(), 4u);
    for (const auto& [stream, what] : std::map<uint64_t, std::string>{{kCamera, "camera 2"}, {kScreen, "screen 2"}}) {
        Writer w;
        w << std::string("key") << stream << uint32_t{501} << uint32_t{15} << uint32_t{99}
          << std::map<uint32_t, uint32_t>{{2, 1}};
        viewer.send(packet(MediaProxy::avp(30029), w.bytes()));
        const auto answered = viewer.take();
        ASSERT_EQ(answered.size(), 1u) << what;
        EXPECT_EQ(videoOf(answered[0]).data, what);
        EXPECT_EQ(videoOf(answered[0]).streamId, stream);
    }
}
