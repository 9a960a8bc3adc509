// The audio uplink inside the running transport engine against the media
// peer on loopback: the stream is announced once the proxy link is up, the
// peer answers and acknowledges (segments for the full form, bitmaps for
// the compact one), loses a share of the audio, and every packet ends
// acknowledged or given up; FEC parity checks out at the peer; the gateway
// sees the registration and heart-beats; a pushed media configuration
// reaches the resender.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

using namespace std::chrono_literals;
using orvane::testing::TestCodec;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;
using orvane::testing::media::UplinkAudioSeen;

namespace {

constexpr uint32_t kUid = 8181;
constexpr auto kLong = std::chrono::seconds(30);

class UplinkEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        PublishModuleImp::install();
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 41;
        account.subSid = 42;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
    }
    void TearDown() override {
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }

    void config(uint32_t kind, std::map<uint32_t, uint32_t> keys) {
        QZQSdkCallTransLiveSetNimboConfig e;
        e.configType = kind;
        e.configs = std::move(keys);
        engine->call(&e);
    }
    void joinAndPublish() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
        QZQSdkCallTransLiveStartAudioPublish start;
        start.streamName = "voice";
        start.configs = {{3, 2}};
        start.groups = {"room"};
        engine->call(&start);
        // Announced again once the proxy link is logged in; the peer says yes.
        ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30009)).empty(); }, kLong));
        QZQSdkCallOnMediaStatus status;
        status.isAudio = true;
        status.isStart = true;
        engine->call(&status);
    }
    // Hands n encoded 20-ms frames to the engine at their real pace.
    void speak(int n, int voicedEvery = 1) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            std::string frame = TestCodec::frame(40, static_cast<char>('a' + i % 26));
            QZQSdkCallTransUploadAudioData e;
            e.data = reinterpret_cast<const uint8_t*>(frame.data());
            e.length = static_cast<uint32_t>(frame.size());
            e.codecType = TestCodec::kId;
            e.bitrate = 32000;
            e.captureStamp = 1000 + 20 * static_cast<uint32_t>(i);
            e.encodeTick = e.captureStamp;
            e.active = i % voicedEvery == 0;
            engine->call(&e);
            next += std::chrono::milliseconds(TestCodec::kFrameMs);
            std::this_thread::sleep_until(next);
        }
    }
    PublishModuleImp* root() { return static_cast<PublishModuleImp*>(engine->publishDelegate()); }
    size_t outstanding() {
        return root()->audioPublishModule()->getAudioUploader()->getAudioUploadResender()->sentSize();
    }
    std::set<uint32_t> firstSends(uint32_t uri) {
        std::set<uint32_t> s;
        for (const UplinkAudioSeen& a : uplink.audio())
            if (a.uri == uri) s.insert(a.seq);
        return s;
    }

    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

}  // namespace

TEST_F(UplinkEngineTest, AudioIsAcknowledgedOrGivenUpUnderLossWithFecThatChecksOut) {
    // FEC: loss model 20 %, blocks of up to 5 packets; the gateway function on.
    config(2, {{20, (1u << 24) | (5u << 16) | (10u << 8) | 20u}});
    config(3, {{450, 1}});
    uplink.setLoss(10, 7);
    uplink.setAckDelay(150);  // blocks fill before acknowledgements trim them
    joinAndPublish();
    speak(150);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));

    std::set<uint32_t> sent = firstSends(MediaProxy::avp(30058));
    ASSERT_GE(sent.size(), 140u);
    // Numbering: the codec switch from none starts the segment at 1002 or
    // later, then +2 per packet (a packet lost on every send and given up
    // never shows here, so a few holes may be).
    EXPECT_GE(*sent.begin(), 1002u);
    for (uint32_t s : sent) EXPECT_EQ(s % 2, 0u);
    EXPECT_LE((*sent.rbegin() - *sent.begin()) / 2 + 1, sent.size() + 5);
    // Every packet got through (first send, resend or FEC repair), bar the few
    // that may be given up after two lost sends.
    std::set<uint32_t> got = uplink.receivedSeqs();
    size_t delivered = 0;
    for (uint32_t s : sent) delivered += got.count(s);
    EXPECT_GE(delivered * 100, sent.size() * 97);
    size_t resends = 0;
    for (const UplinkAudioSeen& a : uplink.audio()) {
        EXPECT_TRUE(a.voiceOk) << a.seq;
        EXPECT_EQ(a.frameCount, 1u);
        EXPECT_EQ(a.codec, static_cast<uint32_t>(TestCodec::kId));
        if (a.dropped) ++resends;
    }
    EXPECT_GT(resends, 0u);
    // FEC: parity packets went out and each complete group's first parity is
    // the XOR of its sources.
    EXPECT_GT(uplink.fecPackets(), 0u);
    EXPECT_GT(uplink.fecGroupsChecked(), 0u);
    EXPECT_EQ(uplink.fecGroupsBad(), 0u);
    // Gateway: one registration after the successful answer, heart-beats after.
    EXPECT_GE(ap.routesOf(7, 1360).size(), 1u);
    EXPECT_GE(ap.routesOf(7, 1872).size(), 1u);
    // The user message goes every 3 s over TCP.
    EXPECT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30210), false) >= 1; }, kLong));
}

TEST_F(UplinkEngineTest, StreamIndexSwitchesToTheCompactFormAckedByBitmaps) {
    uplink.setPublishAnswer(200, 0, 12);
    uplink.setAckDelay(30);
    joinAndPublish();
    speak(60);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    std::set<uint32_t> compact = firstSends(MediaProxy::avp(30202));
    EXPECT_GE(compact.size(), 50u);
    std::map<uint32_t, size_t> arrivals;
    for (const UplinkAudioSeen& a : uplink.audio()) {
        if (a.uri == MediaProxy::avp(30202)) {
            EXPECT_EQ(a.streamIndex, 12u);
        }
        ++arrivals[a.seq];
    }
    EXPECT_GT(uplink.acksSent(), 0u);
    // The bitmaps released every packet: none was given up, and a packet
    // came at most once more (a resend overtaken by its acknowledgement).
    AudioUploadResender* resender = root()->audioPublishModule()->getAudioUploader()->getAudioUploadResender();
    EXPECT_GE(resender->totalAcked(), compact.size());
    EXPECT_EQ(resender->totalGivenUp(), 0u);
    EXPECT_EQ(resender->totalEvicted(), 0u);
    EXPECT_LT(resender->totalResent() * 10, compact.size());
    for (const auto& [seq, n] : arrivals) EXPECT_LE(n, 2u) << seq;
}

// Each form with FEC and the upload optimisation on: the send tick goes out
// in every packet (the compact form's own field, the full form's first fast
// stamp) and comes back in the acknowledgements, which release every packet
// and give round-trip samples; the peer finds every complete group's parity
// right over the packets as the sender protected them (without the tick).
struct UplinkForm {
    const char* name;
    uint32_t streamIndex;
    uint32_t uri;
};

class UplinkFormTest : public UplinkEngineTest, public ::testing::WithParamInterface<UplinkForm> {};

TEST_P(UplinkFormTest, IsAcknowledgedWithItsSendTickAndItsFecGroupsCheckOut) {
    const UplinkForm& form = GetParam();
    config(2, {{16, 1u << 13}, {20, (1u << 24) | (5u << 16) | (10u << 8) | 20u}});
    uplink.setPublishAnswer(200, 0, form.streamIndex);
    uplink.setAckDelay(150);  // blocks fill before acknowledgements trim them
    joinAndPublish();
    speak(60);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    std::set<uint32_t> sent = firstSends(form.uri);
    EXPECT_GE(sent.size(), 50u);
    // (A packet before the publish answer goes in the full form.)
    for (const UplinkAudioSeen& a : uplink.audio()) EXPECT_NE(a.stampc, 0u) << a.seq;
    AudioUploadResender* resender = root()->audioPublishModule()->getAudioUploader()->getAudioUploadResender();
    // Every packet was released by an acknowledgement (a resend before the
    // slow acknowledgement may count a packet twice at the peer, not here).
    EXPECT_GE(resender->totalAcked(), sent.size());
    EXPECT_EQ(resender->totalGivenUp(), 0u);
    EXPECT_EQ(resender->totalEvicted(), 0u);
    // Round trips of at least the peer's acknowledgement delay.
    EXPECT_GE(resender->getSmoothRtt(), 150u);
    EXPECT_GT(uplink.fecPackets(), 0u);
    EXPECT_GT(uplink.fecGroupsChecked(), 0u);
    EXPECT_EQ(uplink.fecGroupsBad(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, UplinkFormTest,
                         ::testing::Values(UplinkForm{"Full", 0, MediaProxy::avp(30058)},
                                           UplinkForm{"Compact", 12, MediaProxy::avp(30202)}),
                         [](const ::testing::TestParamInfo<UplinkForm>& i) { return std::string(i.param.name); });

// The proxy's pushed media configuration is counted, not applied: the
// resender keeps its own parameters (it takes the server's only when
// handed them).
TEST_F(UplinkEngineTest, Status456AnnouncesButNeverRegistersAndAPushedConfigurationIsOnlyCounted) {
    config(3, {{450, 1}});
    uplink.setPublishAnswer(456, 0, 0);
    joinAndPublish();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& d : media.deliveredWithCode(QTransCallZQSdkLivePublishStatus::kCode))
                if (static_cast<QTransCallZQSdkLivePublishStatus*>(d.event.get())->status == 2) return true;
            return false;
        },
        kLong));
    size_t pings = proxy.count(MediaProxy::avp(30012), true);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), true) >= pings + 3; }, kLong));
    uplink.pushMediaConfig(AppIdInfo::instance()->getAppId(), UserInfo::instance()->getSceneId(),
                           {{8, 1}, {9, 1}, {10, 60}, {11, 1}});
    // The packets spoken after the push are answered after it on the same
    // link: once they are, the push has been read.
    speak(20);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    EXPECT_EQ(media.logCount("server set mergeLink audio upload param"), 0u);
    EXPECT_EQ(media.logCount("minResendInterval:60"), 0u);
    EXPECT_TRUE(ap.routesOf(7, 1360).empty());
    EXPECT_TRUE(ap.routesOf(7, 1872).empty());
}

// A room that names its users by text: the engine joins with the text, and
// the 32-bit number standing for it on the wire (its hash, as long as no
// translation was asked for) is the one uid of the whole session: the
// access point's login, the proxy's login (by which the relay knows the
// session), the stream's announcement and every audio packet carry it, so
// a listener subscribed to that uid hears every packet.
TEST_F(UplinkEngineTest, WithATextUidEveryLoginAndPacketCarriesItsHash) {
    const uint32_t wire = UserInfo::getHashValue("alice");
    ASSERT_NE(wire, kUid);
    // The room is joined once the access point has taken the first login
    // (made with the start's uid), as the application joins one later.
    ASSERT_TRUE(waitUntil([&] { return media.logCount("login ap successful") >= 1; }, kLong));
    engine->setUid(std::string("alice"));
    engine->setUseStringUid(true);
    ASSERT_EQ(UserInfo::instance()->getUid(), wire);
    joinAndPublish();
    speak(25);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));

    EXPECT_TRUE(waitUntil([&] { return ap.lastLogin().uid == wire; }, kLong)) << ap.lastLogin().uid;
    EXPECT_TRUE(relay.knows(wire));
    EXPECT_FALSE(relay.knows(kUid));
    const auto publishes = uplink.publishes(MediaProxy::avp(30009));
    ASSERT_FALSE(publishes.empty());
    for (const auto& p : publishes) EXPECT_EQ(p.uid, wire) << p.streamKey;
    size_t packets = 0;
    for (const UplinkAudioSeen& a : uplink.audio()) {
        EXPECT_EQ(a.uid, wire) << a.seq;
        ++packets;
    }
    EXPECT_GE(packets, 20u);
}

// The configuration the operations side gives every client of the room
// arrives over UDP and is counted, not applied: the double copy stays off,
// and a packet still unacknowledged after its send is not sent again for
// that reason.
TEST_F(UplinkEngineTest, AConfigurationForEveryClientIsCountedAndTheDoubleCopyStaysOff) {
    joinAndPublish();
    AudioUploadResender* resender = root()->audioPublishModule()->getAudioUploader()->getAudioUploadResender();
    EXPECT_FALSE(resender->isDoubleCopy());
    uplink.pushMediaConfigToEveryClient(AppIdInfo::instance()->getAppId(), UserInfo::instance()->getSceneId(),
                                        {{9, 1}});
    speak(3);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    ASSERT_NE(resender->getMaxAckedSeq(), 0u);
    uplink.setAckDelay(200);
    speak(10);
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    EXPECT_FALSE(resender->isDoubleCopy());
    EXPECT_EQ(resender->resentByReason(0), 0u);
    EXPECT_EQ(media.logCount("server set mergeLink audio upload param"), 0u);
}
