// The whole video half inside the downlink root over loopback UDP: the
// media peer publishes a lossy, reordered stream with duplicates; the root
// takes the records in, the server's list makes the stream's manager and
// packet handler, the application subscribes, the module acknowledges,
// asks for what is missing over the link module and hands every frame once,
// in sequence, to the stream's manager.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"

using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::VideoPublishOptions;
using protocol::media::PStreamData3;

namespace {

constexpr uint64_t kStream = uint64_t{4343} << 32 | 5;

// The link module over one UDP socket to the peer.
class UdpLinks : public LinkModule {
public:
    UdpLinks() { fd = vdltest::bindLoopbackUdp(port); }
    ~UdpLinks() override { ::close(fd); }
    void setPeer(uint16_t p) { peer = vdltest::loopbackPeer(p); }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        p << uint32_t{0} << uri << uint16_t{200};
        msg.marshal(p);
        std::string bytes(p.data(), p.size());
        auto total = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data(), &total, 4);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        ++sentMessages;
        return total;
    }
    bool isAvpLinkReady(uint32_t) override { return true; }

    int fd = -1;
    uint16_t port = 0;
    sockaddr_in peer{};
    size_t sentMessages = 0;
};

// What the video half hands to the statistics.
class RecordingStats : public IVideoDownlinkStats {
public:
    void addStream(uint64_t id) override { events.push_back("add " + std::to_string(id)); }
    void removeStream(uint64_t id) override { events.push_back("remove " + std::to_string(id)); }
    void onRecvVideoPacket(uint64_t id, uint32_t seq, uint32_t bytes) override {
        if (id == kStream) packets.push_back({seq, bytes});
    }
    std::vector<std::string> events;
    std::vector<std::pair<uint32_t, uint32_t>> packets;  // sequence, payload bytes
};

TEST(VideoModuleLoopbackTest, EveryFrameReachesTheStreamsManagerOnceThroughTheRoot) {
    AutoSubscribeStreams autoSubscribe;
    dltest::Environment env;
    jitterenv::setTickSource(nullptr);  // the peer runs on the real clock
    FrameUtils::create();
    ConfigModule::create(nullptr);
    ConfigChangeMap changes;
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{94, 1u << 17}}, changes);  // acknowledgements on
    UdpLinks links;
    LinkModule::setInstance(&links);

    VideoPlayModule::install();
    auto play = std::make_unique<PlayModuleImp>(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    PlayModule::setFactory(nullptr);
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    video->setDecoderFactory([video](uint64_t id) { return new TestVideoDecoder(renderThrough(video, id)); },
                             [](IVideoDecoder* d) { delete d; });
    RecordingStats stats;
    video->setStats(&stats);

    DownlinkVideoPublisher peer;
    ASSERT_TRUE(peer.start());
    links.setPeer(peer.port());
    VideoPublishOptions o;
    o.uid = 4343;
    o.appId = dltest::kAppId;
    o.streamId = kStream;
    o.frames = 80;
    o.lossPercent = 10;
    o.burstPercent = 2;
    o.reorderPercent = 5;
    o.duplicatePercent = 5;
    o.seed = 11;
    peer.startVideo(o, links.port);

    uint32_t lastSecond = vdltest::realNowMs(), seconds = 0;
    bool listed = false;
    auto turn = [&] {
        pollfd p{links.fd, POLLIN, 0};
        while (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
            char buf[65536];
            ssize_t n = ::recv(links.fd, buf, sizeof buf, 0);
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
    // The stream is listed and subscribed after its first packets came.
    uint32_t by = vdltest::realNowMs() + 5000;
    while (video->recvModule().pendingPacketHolder().size() < 3 && static_cast<int32_t>(by - vdltest::realNowMs()) > 0)
        turn();
    video->updateStreamKey(kStream, "77_camera");
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, 4343}}}};
    play->videoPlay()->onStreamIdToStatusInLive(status, {}, {kStream});
    play->videoPlay()->subscribeStreamByApp(kStream, true, false);
    listed = true;
    comptr<VideoPlayHandler> manager = video->getStreamManager(kStream);
    ASSERT_TRUE(manager);

    // Frames reach the manager: its boundaries know each frame's packets.
    // Packets lost before the first one that arrived are revealed by
    // nothing, nor is a tail loss of the last two frames: the first frame
    // and the last two may stay incomplete.
    auto complete = [&] {
        for (uint32_t f = o.firstFrame + 1; f < o.firstFrame + o.frames - 2; ++f)
            if (manager->getFrameBoundary().getFrameFirstPacketSeq(f) == 0) return false;
        return true;
    };
    uint32_t deadline = vdltest::realNowMs() + 20000;
    while (!(peer.videoDone() && complete()) && static_cast<int32_t>(deadline - vdltest::realNowMs()) > 0) turn();
    for (int i = 0; i < 50; ++i) turn();
    peer.stop();

    EXPECT_TRUE(listed);
    EXPECT_TRUE(complete());
    EXPECT_GE(video->framesAssembled(), o.frames - 3);
    EXPECT_LE(video->framesAssembled(), o.frames);  // each frame once
    EXPECT_GT(peer.dropped(), 0u);
    EXPECT_GT(peer.resends(), 0u);
    EXPECT_EQ(peer.wrongAckBits(), 0u);
    EXPECT_GT(video->recvModule().rttSamples(), 0u);
    EXPECT_LE(video->recvModule().rttSamples(), peer.resends());
    for (const auto& n : peer.naks()) {
        if (n.uri == mediaUri::PLiveVideoStreamDataDownAck) continue;
        EXPECT_LE(n.seqs.size(), 6u);
    }

    // The statistics: the stream's record made when it was listed, each
    // packet counted once with its payload, and the stream as the reports
    // read it.
    ASSERT_EQ(stats.events, std::vector<std::string>{"add " + std::to_string(kStream)});
    std::set<uint32_t> seqs;
    for (const auto& [seq, bytes] : stats.packets) {
        EXPECT_TRUE(seqs.insert(seq).second) << "packet " << seq << " counted twice";
        EXPECT_EQ(bytes, o.packetBytes);
    }
    // Every distinct packet that reached the wire is counted, bar a few a
    // full socket buffer may have lost at the end; resends and duplicates of
    // a packet already counted add nothing.
    EXPECT_LE(stats.packets.size(), peer.deliveredPackets());
    EXPECT_GE(stats.packets.size() + 8, peer.deliveredPackets());
    std::vector<VideoStreamStatInfo> infos;
    play->getVideoStreams(infos);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].streamId, kStream);
    EXPECT_EQ(infos[0].publisherId, 4343u);
    EXPECT_TRUE(infos[0].appSubscribe);
    EXPECT_TRUE(infos[0].hasDecoder);
    // The record goes with the stream's manager, which this test still holds.
    play->videoPlay()->deleteStreamIdsInLive({kStream});
    EXPECT_EQ(stats.events.back(), "add " + std::to_string(kStream));
    manager = comptr<VideoPlayHandler>();
    EXPECT_EQ(stats.events.back(), "remove " + std::to_string(kStream));
    play.reset();
    LinkModule::setInstance(&env.links);
    ConfigModule::release();
}

}  // namespace
