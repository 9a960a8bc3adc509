// A clean stream over loopback UDP through the whole video downlink: the
// media peer publishes without loss, the root lists and subscribes the
// stream, and its play handler's decoder gets the first frame soon after it
// arrived. A link that lost nothing owes no resend wait, so playout must not
// hold the stream back for the resends a lossy link would need.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"

using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::VideoPublishOptions;
using protocol::media::PStreamData3;

namespace {

constexpr uint64_t kStream = uint64_t{4343} << 32 | 5;

TEST(VideoPlayLoopbackTest, FirstFrameOfACleanStreamIsDecodedWithoutAResendWait) {
    dltest::Environment env;
    jitterenv::setTickSource(nullptr);  // the peer runs on the real clock
    FrameUtils::create();
    ConfigModule::create(nullptr);
    uint16_t port = 0;
    int fd = vdltest::bindLoopbackUdp(port);
    ASSERT_GE(fd, 0);

    VideoPlayModule::install();
    auto play = std::make_unique<PlayModuleImp>(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    PlayModule::setFactory(nullptr);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    video->setDecoderFactory(
        [&](uint64_t id) {
            auto* d = new TestVideoDecoder(renderThrough(video, id));
            decoder.store(d);
            return d;
        },
        [&](IVideoDecoder* d) {
            decoder.store(nullptr);
            delete d;
        });

    DownlinkVideoPublisher peer;
    ASSERT_TRUE(peer.start());
    // Ten seconds of stream at 25 frames a second: far longer than this
    // test waits for its first frame.
    VideoPublishOptions o;
    o.uid = 4343;
    o.appId = dltest::kAppId;
    o.streamId = kStream;
    o.frames = 250;
    o.frameIntervalMs = 40;
    o.keyInterval = 25;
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
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            play->onTimeout(++seconds, now);
        }
    };
    auto decodedCount = [&] {
        TestVideoDecoder* d = decoder.load();
        return d != nullptr ? d->decoded().size() : size_t{0};
    };

    uint32_t by = vdltest::realNowMs() + 5000;
    while (video->recvModule().pendingPacketHolder().size() < 3 && static_cast<int32_t>(by - vdltest::realNowMs()) > 0)
        turn();
    video->updateStreamKey(kStream, "77_camera");
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, 4343}}}};
    play->videoPlay()->onStreamIdToStatusInLive(status, {}, {kStream});
    play->videoPlay()->subscribeStreamByApp(kStream, true, false);
    comptr<VideoPlayHandler> manager = video->getStreamManager(kStream);
    ASSERT_TRUE(manager);
    // Nothing was lost: the starting resend wait is no more than a few
    // round trips, never the many seconds a lossy link would ask for.
    EXPECT_LT(manager->getVideoStreamHolder()->getJitterBuffer().getResendJitter(), 1000u);

    // Generous for a loaded machine, yet well inside the stream: a playout
    // that waited out a long resend jitter would still be holding frames.
    uint32_t deadline = vdltest::realNowMs() + 6000;
    while (decodedCount() == 0 && !peer.videoDone() && static_cast<int32_t>(deadline - vdltest::realNowMs()) > 0)
        turn();
    bool publishing = !peer.videoDone();
    size_t decoded = decodedCount();
    std::vector<TestVideoDecoder::Decoded> frames;
    if (TestVideoDecoder* d = decoder.load()) frames = d->decoded();
    peer.stop();

    EXPECT_TRUE(publishing) << "the peer finished before playout began";
    ASSERT_GT(decoded, 0u);
    EXPECT_EQ(frames.front().frameType, 0u);  // playout starts at a key frame

    manager = comptr<VideoPlayHandler>();
    play.reset();
    ::close(fd);
    LinkModule::setInstance(&env.links);
    ConfigModule::release();
}

}  // namespace
