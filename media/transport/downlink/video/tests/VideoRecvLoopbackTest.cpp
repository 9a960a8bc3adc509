// End to end over loopback UDP: the media peer publishes video with random
// and burst loss, reordering, duplicates and packets it does not hold yet;
// the receive module acknowledges, asks for what is missing, takes round
// trips only from answers carrying a request's stamp, and assembles every
// frame exactly once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/downlink/video/tests/OpenLinkParent.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/videoplay/VideoPlayHandler.h"
#include "media/transport/videoplay/tests/TestPlayParent.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"

using namespace protocol::media;
using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::VideoPublishOptions;

namespace {

constexpr uint64_t kStream = uint64_t{4242} << 32 | 3;

uint32_t nowMs() { return vdltest::realNowMs(); }

// The client's side of the link: a UDP socket to the peer, and what the
// receive module asks of the play module and the link module.
class Client : public OpenLinkParent {
public:
    Client() {
        FrameUtils::create();
        fd = vdltest::bindLoopbackUdp(port);
    }
    ~Client() override {
        ::close(fd);
        if (tcpFd >= 0) ::close(tcpFd);
    }

    void setPeer(uint16_t p) { peer = vdltest::loopbackPeer(p); }

    // One turn of the client's loop: what arrived, then the periodic steps.
    void turn(VideoRecvModule& module) {
        pollfd p{tcpFd >= 0 ? tcpFd : fd, POLLIN, 0};
        while (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
            char buf[65536];
            ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (tcpFd < 0) {
                if (n >= 10) onDatagram(module, buf, static_cast<size_t>(n));
            } else {
                vdltest::splitStream(tcpIn, buf, static_cast<size_t>(n),
                                     [&](const char* m, size_t size) { onDatagram(module, m, size); });
            }
        }
        uint32_t now = nowMs();
        module.onTaskRun(now);
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            module.onTimeout(++seconds, now);
        }
    }

    void onDatagram(VideoRecvModule& module, const char* data, size_t size) {
        vdltest::readPeerDatagram(
            data, size, nowMs(), [&](PStreamData3* rec) { module.onRecvPacket3(rec, tcpFd >= 0); },
            [&](PLiveNotifyAVPDlBweStatusRes& r) { module.onLiveNotifyAVPDlBweStatusRes(r); },
            [&](PLiveVideoFastAccess& m) { module.onLiveVideoFastAccess(m, tcpFd >= 0); });
    }

    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t tick() override { return nowMs(); }
    uint32_t ownUid() override { return 77; }
    uint32_t appId() override { return 5; }
    void getStreamOrGroupKey(uint64_t, std::string& out) override { out = "stream-key"; }
    uint32_t getStreamIndex(uint64_t) override { return index; }
    uint32_t getSaveAliveTime(uint64_t) override { return 3000; }
    uint32_t getBitRate(uint64_t) override { return bitRate; }
    void processVideoFrame(AVframe& frame, uint32_t packets, uint8_t) override {
        ++framesSeen[frame.frameId];
        layers.insert(frame.svcTid);
        if (play == nullptr) {
            FrameUtils::instance()->releaseAVframe(frame);
            return;
        }
        play->onRecvVideoFrame(frame, nowMs(), 1, packets);  // takes the buffer
        play->getDecodeThread().wakeUp();
    }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        p << uint32_t{0} << uri << uint16_t{200};
        msg.marshal(p);
        uint32_t total = static_cast<uint32_t>(p.size());
        std::string bytes(p.data(), p.size());
        std::memcpy(bytes.data(), &total, 4);
        if (tcpFd >= 0) {
            // The UDP channel is not ready: everything goes over the proxy's TCP link.
            for (size_t off = 0; off < bytes.size();) {
                ssize_t n = ::send(tcpFd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (n <= 0) return 0;
                off += static_cast<size_t>(n);
            }
        } else {
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        }
        return total;
    }
    uint32_t getDownlinkRTO() override { return 30; }
    uint32_t getDevRttVar() override { return 10; }

    int fd = -1;
    int tcpFd = -1;  // connected: the UDP channel is not used
    std::string tcpIn;
    uint16_t port = 0;
    sockaddr_in peer{};
    VideoProxyConfig config;
    uint32_t index = 0;
    uint32_t bitRate = 0;
    uint32_t lastSecond = nowMs();
    uint32_t seconds = 0;
    std::map<uint32_t, int> framesSeen;
    std::set<uint32_t> layers;         // temporal layers of the assembled frames
    VideoPlayHandler* play = nullptr;  // playout with the test decoder
};

struct Case {
    const char* name;
    uint32_t loss, burst, reorder, duplicate, notHeld;
    bool ackCarried;   // resend requests ride on the data acknowledgements
    uint32_t index;    // non-zero: the compact forms
    uint32_t bitRate;  // the acknowledgement's status step: ceil(rate / 200000)
    bool tcp = false;  // the fallback: one TCP connection carries both ways
    uint32_t bFrameEvery = 0, svcLayers = 0;
    bool h265 = false;
    // The stream starts with a burst of its recent past, delivered without
    // loss (reordered and duplicated like the rest) but for its last
    // fastAccessTailLoss packets; mergedFastAccess: fast-access packets are
    // asked for in merged requests.
    uint32_t fastAccessFrames = 0;
    uint32_t fastAccessTailLoss = 0;
    bool mergedFastAccess = false;
    uint32_t liveHeadLoss = 0;  // the live stream's first packets are lost too
};

class VideoRecvLoopbackTest : public ::testing::TestWithParam<Case> {};

TEST_P(VideoRecvLoopbackTest, EveryFrameArrivesOnceDespiteLoss) {
    AutoSubscribeStreams autoSubscribe;
    const Case& c = GetParam();
    Client client;
    ConfigChangeMap changes;
    client.config.onLiveVideoConfig(
        {{94, (1u << 17) | (c.ackCarried ? 1u << 16 : 0u)}, {90, c.mergedFastAccess ? 1u << 13 : 0u}}, changes);
    client.index = c.index;
    client.bitRate = c.bitRate;
    VideoRecvModule module(&client);
    TestParent playParent;
    VideoPlayHandler play(&playParent, kStream, 4242);
    play.setSubscribeStatus(true);
    client.play = &play;

    DownlinkVideoPublisher peer;
    ASSERT_TRUE(peer.start());
    client.setPeer(peer.port());
    if (c.tcp) {
        ASSERT_TRUE(peer.startTcp());
        client.tcpFd = vdltest::connectLoopbackTcp(peer.tcpPort());
        ASSERT_GE(client.tcpFd, 0);
    }
    VideoPublishOptions o;
    o.uid = 4242;
    o.appId = 5;
    o.streamId = kStream;
    // A join that lost packets may repair the live stream's first key frame
    // only after the frames behind it were released; playout then starts the
    // live stream at the next key frame, and the stream runs on long enough
    // for that live start to fill its buffer and play.
    o.frames = c.fastAccessTailLoss != 0 || c.liveHeadLoss != 0 ? 140 : 80;
    o.lossPercent = c.loss;
    o.burstPercent = c.burst;
    o.reorderPercent = c.reorder;
    o.duplicatePercent = c.duplicate;
    o.notHeldPercent = c.notHeld;
    o.seed = 7;
    o.step = 1;
    o.tcp = c.tcp;
    o.bFrameEvery = c.bFrameEvery;
    o.svcLayers = c.svcLayers;
    o.h265 = c.h265;
    o.fastAccessFrames = c.fastAccessFrames;
    o.fastAccessTailLoss = c.fastAccessTailLoss;
    o.liveHeadLoss = c.liveHeadLoss;
    peer.startVideo(o, client.port);

    // The stream is added after its first packets arrived: they wait in the
    // pending holder and are fed through once the handler exists.
    uint32_t addBy = nowMs() + 5000;
    while (module.pendingPacketHolder().size() < 5 && static_cast<int32_t>(addBy - nowMs()) > 0) client.turn(module);
    EXPECT_GE(module.pendingPacketHolder().size(), 5u);
    module.createVideoPacketHandler(kStream, 5);
    module.movePendingPackets(kStream);
    EXPECT_EQ(module.pendingPacketHolder().size(), 0u);

    // The last two frames may lose a tail packet that nothing after them
    // reveals; every earlier one must be complete.
    auto complete = [&] {
        for (uint32_t f = o.firstFrame; f < o.firstFrame + o.frames - 2; ++f)
            if (client.framesSeen.count(f) == 0) return false;
        return true;
    };
    uint32_t deadline = nowMs() + 20000;
    while (!(peer.videoDone() && complete()) && static_cast<int32_t>(deadline - nowMs()) > 0) client.turn(module);
    for (int i = 0; i < 50; ++i) client.turn(module);  // late duplicates and answers
    peer.stop();
    // Playout hands every frame to the decoder in frame-id order. After a
    // fast-access burst it may leave the burst's last frames for the live
    // stream's first key frame, where it joins the live stream.
    const uint32_t lastNeeded = o.firstFrame + o.frames - 3;
    const uint32_t joinKey = o.firstFrame + (c.fastAccessFrames + o.keyInterval - 1) / o.keyInterval * o.keyInterval;
    bool played = orvane::testing::waitUntil([&] {
        play.getDecodeThread().wakeUp();
        auto d = playParent.decoder->decoded();
        return !d.empty() && d.back().frameId >= lastNeeded;
    });
    play.stopThreads();
    client.play = nullptr;
    auto decoded = playParent.decoder->decoded();
    EXPECT_TRUE(played) << decoded.size();
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.front().frameType, 0u);
    EXPECT_EQ(decoded.front().frameId, o.firstFrame);
    for (size_t i = 1; i < decoded.size(); ++i) {
        if (c.fastAccessFrames != 0 && decoded[i].frameId == joinKey && decoded[i - 1].frameId < joinKey) continue;
        EXPECT_EQ(decoded[i].frameId, decoded[i - 1].frameId + 1);
    }
    // B frames keep their own type through assembly and playout; the
    // decoder is made for the codec the payloads carry.
    std::set<uint32_t> types;
    for (const auto& d : decoded) types.insert(d.frameType);
    EXPECT_EQ(types.size(), c.bFrameEvery != 0 ? 3u : 2u);
    EXPECT_EQ(client.layers.size(), c.svcLayers > 1 ? static_cast<size_t>(c.svcLayers) : 1u);
    ASSERT_FALSE(playParent.decoder->created.empty());
    EXPECT_EQ(playParent.decoder->created.front(), c.h265 ? 2002u : 2000u);
    RecordProperty("dropped", static_cast<int>(peer.dropped()));
    RecordProperty("resends", static_cast<int>(peer.resends()));
    RecordProperty("rttSamples", static_cast<int>(module.rttSamples()));
    RecordProperty("naks", static_cast<int>(peer.naks().size()));

    EXPECT_TRUE(complete());
    for (const auto& [frame, times] : client.framesSeen) EXPECT_EQ(times, 1) << "frame " << frame;
    EXPECT_GT(peer.dropped(), 0u);
    EXPECT_GT(peer.resends(), 0u);
    EXPECT_EQ(peer.wrongAckBits(), 0u);
    EXPECT_GE(peer.notifies(), 1u);
    EXPECT_TRUE(module.dlBweEnabled());
    size_t carried = 0, setBits = 0;
    for (const auto& a : peer.acks()) {
        EXPECT_EQ(a.step, (c.bitRate + 199999) / 200000);
        setBits += static_cast<size_t>(__builtin_popcountll(a.bits));
        EXPECT_LE(a.carried.size(), 11u);
        carried += a.carried.size();
    }
    EXPECT_EQ(carried > 0, c.ackCarried);
    EXPECT_GT(setBits, 0u);  // and every set bit names a delivered packet (wrongAckBits)
    size_t merged = 0;
    std::set<uint32_t> asked;
    for (const auto& n : peer.naks()) {
        for (const auto& [seq, times] : n.seqs) asked.insert(seq);
        if (n.uri == mediaUri::PLiveVideoStreamDataDownAck || n.uri == mediaUri::PLiveVideoSimpStreamDataDownAck)
            continue;
        if (n.uri == mediaUri::PLiveMergeReSendStreamData) {
            ++merged;
            EXPECT_LE(n.seqs.size(), 10u);
            continue;
        }
        EXPECT_LE(n.seqs.size(), 6u);
        EXPECT_EQ(n.uri, c.index != 0 ? mediaUri::PLiveSimpReSendStreamData : mediaUri::PLiveReSendStreamDataExtend);
    }
    // The burst's lost tail was asked for, in merged requests when so set.
    if (c.fastAccessTailLoss != 0) {
        std::vector<uint32_t> burstSeqs;
        auto frames = peer.frames();
        for (uint32_t f = o.firstFrame; f < o.firstFrame + c.fastAccessFrames; ++f)
            burstSeqs.insert(burstSeqs.end(), frames[f].begin(), frames[f].end());
        for (size_t i = burstSeqs.size() - c.fastAccessTailLoss; i < burstSeqs.size(); ++i)
            EXPECT_EQ(asked.count(burstSeqs[i]), 1u) << burstSeqs[i];
    }
    EXPECT_EQ(merged > 0, c.mergedFastAccess);
    // Round trips come only from answers that carry a request's stamp.
    EXPECT_GT(module.rttSamples(), 0u);
    EXPECT_LE(module.rttSamples(), peer.resends());
    // Each burst packet is acknowledged, naming only burst packets that came.
    if (c.fastAccessFrames != 0) {
        EXPECT_GT(peer.fastAccessAcks(), 0u);
    }
    EXPECT_EQ(peer.wrongFastAccessAckBits(), 0u);
    // On the fallback every acknowledgement, request and notice came over TCP.
    if (c.tcp) {
        size_t requests = 0;
        for (const auto& n : peer.naks())
            if (n.uri != mediaUri::PLiveVideoStreamDataDownAck && n.uri != mediaUri::PLiveVideoSimpStreamDataDownAck)
                ++requests;
        EXPECT_GT(requests + carried, 0u);
        EXPECT_EQ(peer.tcpMessages(), peer.acks().size() + requests + peer.notifies());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loss, VideoRecvLoopbackTest,
    ::testing::Values(Case{"random", 10, 0, 5, 5, 0, false, 0, 200000}, Case{"burst", 5, 2, 5, 5, 10, false, 0, 600000},
                      Case{"ackCarried", 10, 2, 0, 0, 0, true, 0, 200000},
                      Case{"compact", 15, 1, 5, 5, 0, false, 9, 400000},
                      Case{"heavy", 20, 3, 10, 10, 5, false, 0, 1000000},
                      Case{"tcpFallback", 10, 2, 5, 5, 5, false, 0, 200000, true},
                      Case{"tcpFallbackCarried", 15, 2, 0, 5, 0, true, 9, 2000000, true},
                      Case{"bFramesLayersH265", 10, 2, 5, 5, 5, false, 0, 800000, false, 3, 3, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The stream starts with a burst of its recent past. A hole at the burst's
// tail is shown by no later burst message: the first live packet tells
// where the stream went on, and the packets between are asked for; when the
// hole reaches into the live stream's first key frame, playout can join the
// live stream only once they came.
INSTANTIATE_TEST_SUITE_P(
    FastAccess, VideoRecvLoopbackTest,
    ::testing::Values(Case{"fastAccessBurst", 10, 2, 5, 5, 0, false, 0, 400000, false, 0, 0, false, 30},
                      Case{"fastAccessTailLost", 10, 2, 5, 5, 0, false, 0, 400000, false, 0, 0, false, 30, 6, false, 3},
                      Case{"liveHeadLost", 10, 2, 5, 5, 0, false, 0, 400000, false, 0, 0, false, 30, 0, false, 3},
                      Case{"fastAccessTailLostMerged", 10, 2, 5, 5, 0, false, 9, 400000, false, 0, 0, false, 30, 6,
                           true, 3}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
