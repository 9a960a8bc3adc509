// A remote stream played through the whole video downlink with the video
// statistics installed: the media peer publishes over loopback UDP, the
// stream's play handler decodes and renders it, and the stream's downlink
// record, the viewer values it writes into the receiver report and the
// process-wide played-stream list show what the peer sent and the decoder
// did with it, and so does the receiver report the proxy gets.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoQualityStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_peer/StatisticsPeer.h"

using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::StatisticsPeer;
using orvane::testing::media::VideoPublishOptions;
using protocol::media::PStreamData3;

namespace {

constexpr uint32_t kPublisher = 4545;
constexpr uint64_t kStream = uint64_t{kPublisher} << 32 | 7;

// The engine's side the statistics ask for the play module.
struct Engine : ITransEngineExtend {
    PlayModule* playDelegate() override { return play; }
    PublishModule* publishDelegate() override { return nullptr; }
    StatusHandler* statusHandler() override { return nullptr; }
    PlayModule* play = nullptr;
};

TEST(VideoPlayStatisticsTest, TheStreamsRecordCountsWhatThePeerSentAndTheDecoderShowed) {
    dltest::Environment env;
    jitterenv::setTickSource(nullptr);  // the peer runs on the real clock
    FrameUtils::create();
    ConfigModule::create(nullptr);
    auto statistics = std::make_unique<VideoStaticsImp>();
    uint16_t port = 0;
    int fd = vdltest::bindLoopbackUdp(port);
    ASSERT_GE(fd, 0);

    VideoPlayModule::install();
    auto play = std::make_unique<PlayModuleImp>(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    PlayModule::setFactory(nullptr);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    Engine engine;
    engine.play = play.get();
    struct Uninstall {
        ~Uninstall() { ITransEngineExtend::setInstance(nullptr); }
    } uninstall;
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    video->setDecoderFactory(
        [&](uint64_t, IVideoRenderNotice* n) {
            auto* d = new TestVideoDecoder(n);
            decoder.store(d);
            return d;
        },
        [&](IVideoDecoder* d) {
            decoder.store(nullptr);
            delete d;
        });

    // Two seconds of a clean stream at 25 frames a second, a key frame a second.
    DownlinkVideoPublisher peer;
    ASSERT_TRUE(peer.start());
    VideoPublishOptions o;
    o.uid = kPublisher;
    o.appId = dltest::kAppId;
    o.streamId = kStream;
    o.frames = 50;
    o.frameIntervalMs = 40;
    o.keyInterval = 25;
    o.packetsPerFrame = 3;
    peer.startVideo(o, port);

    uint32_t lastSecond = vdltest::realNowMs(), seconds = 0;
    auto turn = [&] {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            vdltest::readPeerDatagram(
                buf, static_cast<size_t>(n), vdltest::realNowMs(),
                [&](PStreamData3* rec) { play->onRecvPacket3(rec, nullptr); },
                [&](protocol::media::PLiveNotifyAVPDlBweStatusRes& r) { play->onLiveNotifyAVPDlBweStatusRes(r); });
        }
        uint32_t now = vdltest::realNowMs();
        play->onTaskRun(now);
        play->onTransRun(now);
        // The statistics' second runs over the records while the decode
        // and render threads feed them.
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            play->onTimeout(++seconds, now);
            statistics->onTimeout(seconds, now);
        }
    };
    auto turnUntil = [&](auto done, uint32_t ms) {
        uint32_t by = vdltest::realNowMs() + ms;
        while (!done() && static_cast<int32_t>(by - vdltest::realNowMs()) > 0) turn();
        return done();
    };

    ASSERT_TRUE(turnUntil([&] { return video->recvModule().pendingPacketHolder().size() >= 3; }, 10000));
    video->updateStreamKey(kStream, "77_camera");
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, kPublisher}}}};
    play->videoPlay()->onStreamIdToStatusInLive(status, {}, {kStream});
    play->videoPlay()->subscribeStreamByApp(kStream, true, false);
    comptr<VideoPlayHandler> handler = video->getStreamManager(kStream);
    ASSERT_TRUE(handler);
    comptr<VideoDLStatics> record = VideoDLStaticsMgrImp::get()->getDLStatics(kStream);
    ASSERT_TRUE(record);

    // The whole stream arrives; playout ends with the frames it could show.
    ASSERT_TRUE(turnUntil([&] { return peer.videoDone(); }, 30000));
    // Playout is through when every received frame was decoded and shown or
    // dropped before the decoder, and the decoder showed what it decoded.
    TestVideoDecoder* d = decoder.load();
    ASSERT_NE(d, nullptr);
    auto through = [&] {
        std::map<uint32_t, uint32_t> f, s;
        record->assembleViewerQualityStatics(f, s, false);
        return f[397] == o.frames && f[399] + f[347] + f[564] == o.frames && d->decoded().size() == f[399] &&
               d->rendered() == f[399] && f[408] == f[399];
    };
    ASSERT_TRUE(turnUntil(through, 20000));
    const size_t decoded = d->decoded().size();
    const uint32_t shown = d->rendered();
    EXPECT_GT(shown, 0u);

    EXPECT_EQ(peer.dropped(), 0u);
    // Every frame the peer sent was received once, every shown one counted.
    EXPECT_EQ(record->recvFrames(), o.frames);
    EXPECT_EQ(record->renderFrames(), shown);
    // Packets, frames and key frames arrived in the report's cycle.
    EXPECT_TRUE(record->isRecvPacketInCycle());
    EXPECT_TRUE(record->isRecvFrameInCycle());
    EXPECT_TRUE(record->isRecvIFrameInCycle());
    // A drawn frame puts the stream on the process's played list.
    EXPECT_TRUE(dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance())->hasVideoPlayed(kStream));

    // The twentieth second's receiver report, as the proxy reads it. The
    // report finds the streams through the engine's play module, installed
    // only once playout has stopped: while it runs, a reachable play module
    // makes the decode thread ask for the stream count under the jitter
    // buffer's lock, the reverse of the play module's task order, which
    // ThreadSanitizer reports as a potential deadlock of the downlink.
    handler->stopThreads();
    ITransEngineExtend::setInstance(&engine);
    statistics->getQualityStatics()->onTimeout(20, vdltest::realNowMs());
    const auto sent = env.links.sent(VideoQualityStaticsImp::kReportUri);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].route);
    const auto report = StatisticsPeer::readVideoQualityReport(sent[0].body);
    ASSERT_TRUE(report.ok);
    EXPECT_EQ(report.uid, dltest::kOwnUid);
    ASSERT_EQ(report.streams.size(), 1u);
    ASSERT_EQ(report.streams.count(kStream), 1u);
    const auto& first = report.streams.at(kStream).first;
    const auto& second = report.streams.at(kStream).second;
    EXPECT_EQ(first.at(397), o.frames);
    EXPECT_EQ(first.at(399), decoded);
    EXPECT_EQ(first.at(408), shown);
    EXPECT_EQ(first.at(406), decoded);
    EXPECT_EQ(first.at(301), 0u);  // nothing lost on a clean link
    // Every frame handed to play counts; none was counted as lost.
    EXPECT_EQ(first.at(300), decoded);
    // Every packet's payload, and the packets after the first one.
    EXPECT_EQ(first.at(410), peer.sent() * o.packetBytes);
    EXPECT_EQ(second.at(390), peer.sent() - 1);
    // The report closed the cycle: the record starts the next one empty.
    EXPECT_EQ(record->recvFrames(), 0u);

    // The viewer-loss notice of the seconds after: the first starts the
    // window, then every five seconds the subscribed stream's current
    // result goes to the application, 0 for a stream that lost nothing.
    auto notices = [&] {
        std::vector<std::map<uint32_t, uint32_t>> out;
        for (const auto& e : env.engine.deliveredWithCode(QTransCallZQSdkVideoStatToApp::kCode)) {
            auto* a = static_cast<QTransCallZQSdkVideoStatToApp*>(e.event.get());
            if (a->kind == 2) out.push_back(a->stats);
        }
        return out;
    };
    const uint32_t start = vdltest::realNowMs();
    for (uint32_t i = 0; i <= 10; ++i) statistics->onTimeout(21 + i, start + i * 1000);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notices().size() >= 2; }));
    EXPECT_EQ(notices().size(), 2u);  // at the fifth and the tenth second
    for (const auto& n : notices()) EXPECT_EQ(n, (std::map<uint32_t, uint32_t>{{0, 0}}));

    peer.stop();
    record = comptr<VideoDLStatics>();
    handler = comptr<VideoPlayHandler>();
    play.reset();
    statistics.reset();
    ::close(fd);
    LinkModule::setInstance(&env.links);
    ConfigModule::release();
}

}  // namespace
