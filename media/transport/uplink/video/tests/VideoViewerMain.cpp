// A receiving client's video downlink in a process of its own, for the
// end-to-end test of the video uplink (the transport's process-wide objects
// exist once per process, so the viewer cannot share the publisher's).
//
//   orvane_video_viewer <proxy port> <viewer uid> <app id>
//
// It logs in to the test proxy over UDP with the viewer uid, so the proxy's
// relay knows where to send, and runs the whole video downlink (receive
// module, play handler, stream holder, jitter buffer, decode thread) on
// what arrives, with a test decoder. The first video packet names the
// stream, which is then listed and subscribed as the application would.
// Lines on standard output:
//   ready                  the login went out
//   frame <id> <type>      the decoder got a frame
//   extra <uid> <data>     the application was told of a publisher's extra info
//   (and the transport's own log lines, which go to standard output)
//   done                   standard input closed or said "quit"; exiting
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/AppConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int run(uint16_t proxyPort, uint32_t viewerUid, uint32_t appId) {
    dltest::Environment env;
    jitterenv::setTickSource(nullptr);  // the publisher runs on the real clock
    UserInfo::instance()->setUid(viewerUid);
    AppIdInfo::instance()->setAppId(appId);
    FrameUtils::create();
    ConfigModule::create(nullptr);
    // The relay pushes the stream before this viewer knows of it: streams
    // are subscribed automatically, so its first packets wait for the player.
    ConfigModule::instance()->app()->setAppConfig(208, 1);
    uint16_t port = 0;
    int fd = vdltest::bindLoopbackUdp(port);
    if (fd < 0) return 2;
    sockaddr_in proxy = vdltest::loopbackPeer(proxyPort);

    // The proxy login (its layout as the proxy's session table reads it).
    orvane::testing::media::Writer login;
    login << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << viewerUid;
    std::string hello = orvane::testing::media::packet(orvane::testing::media::MediaProxy::avp(30001), login.bytes());
    ::sendto(fd, hello.data(), hello.size(), 0, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy);
    say("ready");

    VideoPlayModule::install();
    auto play = std::make_unique<PlayModuleImp>(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    PlayModule::setFactory(nullptr);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    if (video == nullptr) return 3;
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

    uint64_t stream = 0;
    bool subscribed = false;
    size_t reported = 0;
    size_t extrasReported = 0;
    uint32_t lastSecond = vdltest::realNowMs(), seconds = 0;
    std::string command;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(p, 2, 1);
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char c[64];
            ssize_t n = ::read(STDIN_FILENO, c, sizeof c);
            if (n <= 0) break;
            command.append(c, static_cast<size_t>(n));
            if (command.find("quit") != std::string::npos) break;
        }
        while (p[0].revents & POLLIN) {
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            vdltest::readPeerDatagram(
                buf, static_cast<size_t>(n), vdltest::realNowMs(),
                [&](protocol::media::PStreamData3* rec) {
                    if (stream == 0) stream = rec->streamId;
                    play->onRecvPacket3(rec, nullptr);
                },
                [&](protocol::media::PLiveNotifyAVPDlBweStatusRes& r) { play->onLiveNotifyAVPDlBweStatusRes(r); });
        }
        if (stream != 0 && !subscribed) {
            // The application learns of the stream and subscribes to it.
            video->updateStreamKey(stream, std::to_string(appId) + "_cam");
            std::map<uint64_t, std::map<uint16_t, uint32_t>> status{
                {stream, {{3, 1}, {1, static_cast<uint32_t>(stream >> 32)}}}};
            play->videoPlay()->onStreamIdToStatusInLive(status, {}, {stream});
            play->videoPlay()->subscribeStreamByApp(stream, true, false);
            subscribed = true;
        }
        uint32_t now = vdltest::realNowMs();
        play->onTaskRun(now);
        play->onTransRun(now);
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            play->onTimeout(++seconds, now);
        }
        if (TestVideoDecoder* d = decoder.load()) {
            auto frames = d->decoded();
            for (; reported < frames.size(); ++reported)
                say("frame " + std::to_string(frames[reported].frameId) + " " +
                    std::to_string(frames[reported].frameType));
        }
        auto extras = env.engine.deliveredWithCode(QTransCallZQSdkVideoExtraInfo::kCode);
        for (; extrasReported < extras.size(); ++extrasReported) {
            auto* e = static_cast<QTransCallZQSdkVideoExtraInfo*>(extras[extrasReported].event.get());
            say("extra " + std::to_string(e->uid) + " " + e->data);
        }
    }
    play.reset();
    ::close(fd);
    LinkModule::setInstance(&env.links);
    ConfigModule::release();
    say("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <proxy port> <viewer uid> <app id>\n", argv[0]);
        return 1;
    }
    return run(static_cast<uint16_t>(std::atoi(argv[1])), static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
               static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
}
