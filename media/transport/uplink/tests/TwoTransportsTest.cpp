// Two transports on loopback: this process's engine publishes a voice, a
// second engine in a process of its own (the engine is one per process)
// listens to it through the media peer's relay and pulls every 10 ms as the
// render side does. Every frame handed to the publisher comes out of the
// listener's pulls, once and in the order it was spoken, also when the
// peer loses a tenth of the arriving audio: the uplink's resends and FEC
// repair the losses before the listener's jitter buffer needs the frames.
// With loss on every hop (each datagram between either transport and the
// proxy, both ways) the listener's own requests repair its downlink from
// what the relay keeps.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/tests/ListenerProcess.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

using orvane::testing::TestCodec;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;

namespace {

constexpr uint32_t kSpeaker = 8181;
constexpr uint32_t kListener = 8282;
constexpr auto kLong = std::chrono::seconds(60);
constexpr uint32_t kUdpReopenMs = 2000;

// A test-codec frame whose payload names its place in the talk.
std::string numberedFrame(uint32_t index) {
    std::string f(1, static_cast<char>(8));
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>((index >> shift) & 0xFF));
    f += "talk";
    return f;
}

// Loss of the audio arriving at the peer, and loss of every datagram on
// every hop, in percent.
struct CallLoss {
    uint32_t uplink = 0;
    uint32_t everyHop = 0;
};

void PrintTo(const CallLoss& l, std::ostream* os) {
    *os << "uplink " << l.uplink << " %, every hop " << l.everyHop << " %";
}

class TwoTransports : public ::testing::TestWithParam<CallLoss> {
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
        // A UDP login that loses one of its datagrams waits for the channel's
        // next open; with loss on every hop both transports open it again
        // every 2 s instead of every minute.
        AvpLink::setTimeoutsForTesting(AvpLink::kRecvTimeout, kUdpReopenMs);
        LinkModuleImp::install();
        PublishModuleImp::install();
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kSpeaker;
        account.sid = 41;
        account.subSid = 42;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
    }
    void TearDown() override {
        listener.stop(std::chrono::seconds(20));
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        AvpLink::setTimeoutsForTesting(AvpLink::kRecvTimeout, AvpLink::kUdpReopenGap);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }

    void call(IMediaEvent* e) { engine->call(e); }
    void publish() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
        QZQSdkCallTransLiveStartAudioPublish start;
        start.streamName = "voice";
        start.configs = {{3, 2}};
        start.groups = {"room"};
        call(&start);
        ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30009)).empty(); }, kLong));
        QZQSdkCallOnMediaStatus status;
        status.isAudio = true;
        status.isStart = true;
        call(&status);
        // The talk starts once the stream is up: the client follows a
        // successful answer with its first status notice.
        ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30082)).empty(); }, kLong));
        // Frames reach the uplink once the transport knows the microphone is
        // on, and the talk starts once the proxy's UDP channel is up (packets
        // sent before wait for resends that the proxy's cumulative
        // acknowledgements, begun at the first packet it saw, overtake).
        ASSERT_TRUE(waitUntil([&] { return MediaChatState::instance()->isAudioUploading(); }, kLong));
        ASSERT_TRUE(waitUntil([&] { return LinkModule::instance()->isAvpLinkReady(1); }, kLong));
    }
    // Hands n numbered 20-ms frames to the engine at their real pace.
    void speak(uint32_t n) {
        auto next = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < n; ++i) {
            std::string frame = numberedFrame(i);
            QZQSdkCallTransUploadAudioData e;
            e.data = reinterpret_cast<const uint8_t*>(frame.data());
            e.length = static_cast<uint32_t>(frame.size());
            e.codecType = TestCodec::kId;
            e.bitrate = 32000;
            e.captureStamp = 1000 + TestCodec::kFrameMs * i;
            e.encodeTick = e.captureStamp;
            e.active = true;
            call(&e);
            next += std::chrono::milliseconds(TestCodec::kFrameMs);
            std::this_thread::sleep_until(next);
        }
    }
    // The frame indices the listener pulled, in pull order (other payloads as -1).
    std::vector<int64_t> pulledIndices() {
        std::map<std::string, int64_t> known;
        for (uint32_t i = 0; i < kFrames; ++i) known[numberedFrame(i)] = i;
        std::vector<int64_t> out;
        for (const auto& f : listener.frames()) {
            auto it = known.find(f.payload);
            out.push_back(it == known.end() ? -1 : it->second);
        }
        return out;
    }

    static constexpr uint32_t kFrames = 250, kTail = 25;
    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
    uplink_test::ListenerProcess listener;
};

// The frames of the talk not pulled, as text.
std::string missingOf(const std::vector<int64_t>& pulled, int64_t frames) {
    std::string out;
    for (int64_t i = 0; i < frames; ++i)
        if (std::find(pulled.begin(), pulled.end(), i) == pulled.end()) out += std::to_string(i) + " ";
    return out.empty() ? "none" : out;
}

}  // namespace

TEST_P(TwoTransports, TheListenersPullsReturnThePublishersFramesInOrder) {
    const uint32_t lossPercent = GetParam().uplink;
    // The loss on every hop is there from the first datagram, as for a
    // person who joins on a lossy network: both links come up through it.
    proxy.server().setDatagramLoss(GetParam().everyHop, 5);
    ASSERT_TRUE(listener.start(ORVANE_UPLINK_LISTENER,
                               {"--ap-port", std::to_string(ap.port()), "--uid", std::to_string(kListener), "--speaker",
                                std::to_string(kSpeaker), "--udp-reopen-ms", std::to_string(kUdpReopenMs)},
                               kLong));
    ASSERT_TRUE(waitUntil([&] { return relay.knows(kListener); }, kLong)) << "access-point logins " << ap.logins();
    relay.subscribe(kListener, kSpeaker);
    uplink.setLoss(lossPercent, 11);
    publish();
    // The talk goes on past the frames counted, as a voice does: a packet
    // lost on the last hop is found missing by those after it, and the last
    // one of a talk that stops has none after it to tell.
    speak(kFrames + kTail);
    // Everything sent is acknowledged (or given up) at the publisher.
    ASSERT_TRUE(waitUntil(
        [&] {
            return engine->publishDelegate() != nullptr && static_cast<PublishModuleImp*>(engine->publishDelegate())
                                                                   ->audioPublishModule()
                                                                   ->getAudioUploader()
                                                                   ->getAudioUploadResender()
                                                                   ->sentSize() == 0;
        },
        kLong));
    ASSERT_TRUE(waitUntil([&] { return pulledIndices().size() >= kFrames; }, kLong))
        << "pulled " << pulledIndices().size() << ", missing " << missingOf(pulledIndices(), kFrames) << ", relayed "
        << relay.forwarded();

    const std::vector<int64_t> pulled = pulledIndices();
    // The listener plays the talk from its first frame, each frame once, in
    // the order spoken, nothing else. With loss on the last hop the talk's
    // very first packets can be lost before the listener has heard any of
    // it: a receiver begins with the first packet it gets and has nothing
    // to ask again for before it (one run in some twenty lost frame 0 so).
    ASSERT_GE(pulled.size(), kFrames);
    const int64_t first = pulled[0];
    ASSERT_GE(first, 0);
    ASSERT_LE(first, GetParam().everyHop > 0 ? 2 : 0) << "the listener began late";
    for (size_t i = 0; i + first < kFrames; ++i) ASSERT_EQ(pulled[i], first + static_cast<int64_t>(i)) << "pull " << i;
    for (size_t i = kFrames; i < pulled.size(); ++i)
        ASSERT_TRUE(pulled[i] > pulled[i - 1] && pulled[i] < int64_t(kFrames + kTail)) << "pull " << i;
    if (lossPercent > 0) {
        // The loss was real: some first sends never reached the relay.
        size_t dropped = 0;
        for (const auto& a : uplink.audio()) dropped += a.dropped;
        EXPECT_GT(dropped, kFrames * lossPercent / 200);
    }
    if (GetParam().everyHop > 0) {
        // The relay's packets were lost on the way to the listener too, and
        // its requests brought them again.
        EXPECT_GT(proxy.server().datagramsLostOut(), kFrames * GetParam().everyHop / 200);
        EXPECT_GT(relay.resent(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, TwoTransports,
                         ::testing::Values(CallLoss{0, 0}, CallLoss{10, 0}, CallLoss{0, 5}, CallLoss{0, 10}),
                         [](const ::testing::TestParamInfo<CallLoss>& i) {
                             if (i.param.everyHop != 0)
                                 return "EveryHop" + std::to_string(i.param.everyHop) + "Percent";
                             return "Loss" + std::to_string(i.param.uplink) + "Percent";
                         });
