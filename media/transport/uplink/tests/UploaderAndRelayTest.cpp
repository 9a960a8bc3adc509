#include <gtest/gtest.h>

#include <cstring>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/PublishStreamInfo.h"
#include "media/transport/uplink/SendFlowMonitor.h"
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

TEST(AudioUploader, CompactFormWithStreamIndexSendsMutePacketsEmpty) {
    Rig g;
    g.w.runtime.setChannelProfile(1);
    g.w.audioKeys({{16, 1u << 19}});  // mute packets allowed for low-quality voice
    g.audio.setStreamIndex(9);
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

TEST(AudioUploader, CompactAcknowledgementBitmaps) {
    EXPECT_EQ(AudioUploader::getServerRecvSeqs(0, 1000, (1ull << 0) | (1ull << 40)),
              (std::set<uint32_t>{1000, 998, 918}));
    EXPECT_EQ(AudioUploader::getServerRecvSeqs(990, 1000, ~0ull), (std::set<uint32_t>{1000, 998, 996, 994, 992, 990}));
    EXPECT_TRUE(AudioUploader::getServerRecvSeqs(1000, 1000, ~0ull).empty());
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
