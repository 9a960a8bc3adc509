// The start of a video stream a viewer is told by the relay (the range of
// packets it pulls) and the pulled packets it gets back, in the client's own
// message layouts: the relayed packets are the client's uplink form, the
// answers are read as the client reads a fast-access message.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_room/MediaRoom.h"

namespace {

namespace media = orvane::testing::media;
using Range = std::map<uint16_t, uint32_t>;

constexpr uint32_t kPublisher = 77, kViewer = 88;
constexpr uint64_t kStream = uint64_t(kPublisher) << 32 | 5;

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One packet of the publisher's uplink: frame `frameId` of type `type` (0 a
// key frame, 1 a P frame) with `frameNum` packets, captured at `stamp`.
std::string uplinkPacket(uint32_t seq, uint8_t type, uint32_t frameId, uint16_t frameNum, uint32_t stamp) {
    protocol::media::PLiveVideoStreamData m;
    m.streamId = kStream;
    m.appid = 15;
    m.uid = kPublisher;
    m.seqNum = seq;
    m.frameType = type;
    m.frameId = frameId;
    m.flags = 1;
    m.frameNum = frameNum;
    m.stampc = stamp;
    m.data = "payload " + std::to_string(seq);
    m.sendTimestamp = 4242;
    mediaSox::Buffer buffer;
    mediaSox::Pack p(buffer);
    m.marshal(p);
    return media::packet(media::MediaProxy::avp(30025), std::string(p.data(), p.size()));
}

struct Sent {
    uint32_t seq;
    uint8_t type;
    uint32_t frameId;
    uint16_t frameNum;
    uint32_t stamp;
};

struct RangeCase {
    const char* what;
    std::vector<Sent> sent;
    Range expected;
};

TEST(RelayStreamStart, TheRangeRunsFromTheNewestKeyFramesFirstPacketToTheNewestPacket) {
    const std::vector<RangeCase> cases = {
        {"a key frame of three packets, then a P frame",
         {{100, 0, 7, 3, 5000}, {102, 0, 7, 3, 5000}, {104, 0, 7, 3, 5000}, {106, 1, 8, 1, 5040}},
         {{1005, 2}, {1006, 40}, {1007, 100}, {1008, 106}, {1009, 5000}, {1010, 5040}}},
        {"the newest of two key frames",
         {{100, 0, 7, 1, 5000},
          {102, 1, 8, 1, 5040},
          {104, 0, 9, 2, 5080},
          {106, 0, 9, 2, 5080},
          {108, 1, 10, 1, 5120}},
         {{1005, 2}, {1006, 40}, {1007, 104}, {1008, 108}, {1009, 5080}, {1010, 5120}}},
        {"the key frame's first packet lost on the uplink: the range starts where it lies",
         {{102, 0, 7, 3, 5000}, {104, 0, 7, 3, 5000}, {106, 1, 8, 1, 5040}},
         {{1005, 2}, {1006, 40}, {1007, 100}, {1008, 106}, {1009, 5000}, {1010, 5040}}},
        {"a packet of the frame before held: the key frame cannot start before it",
         {{98, 1, 6, 1, 4960}, {102, 0, 7, 4, 5000}, {104, 0, 7, 4, 5000}},
         {{1005, 2}, {1006, 0}, {1007, 100}, {1008, 104}, {1009, 5000}, {1010, 5000}}},
        {"no key frame held: no range", {{100, 1, 7, 1, 5000}, {102, 1, 8, 1, 5040}}, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        media::MediaProxy proxy;
        media::RelayPeer relay{proxy};
        for (const Sent& s : c.sent)
            ASSERT_TRUE(relay.forward(kPublisher, uplinkPacket(s.seq, s.type, s.frameId, s.frameNum, s.stamp)));
        EXPECT_EQ(relay.fastAccessOf(kStream), c.expected);
    }
}

TEST(RelayStreamStart, TheStreamStartIsToldOnceWhenTheFirstKeyFramePacketComes) {
    media::MediaProxy proxy;
    media::RelayPeer relay{proxy};
    std::vector<uint64_t> told;
    relay.setOnStreamStart([&](uint64_t id) { told.push_back(id); });
    relay.forward(kPublisher, uplinkPacket(98, 1, 6, 1, 4960));
    EXPECT_TRUE(told.empty());
    relay.forward(kPublisher, uplinkPacket(100, 0, 7, 2, 5000));
    relay.forward(kPublisher, uplinkPacket(102, 0, 7, 2, 5000));
    relay.forward(kPublisher, uplinkPacket(104, 0, 8, 1, 5040));
    EXPECT_EQ(told, std::vector<uint64_t>{kStream});
    relay.setOnStreamStart({});
}

TEST(RelayStreamStart, APullIsAnsweredWithTheHeldPacketsAsFastAccessMessages) {
    media::MediaProxy proxy;
    ASSERT_TRUE(proxy.start());
    media::RelayPeer relay{proxy};
    for (uint32_t seq : {100u, 102u, 104u}) ASSERT_TRUE(relay.forward(kPublisher, uplinkPacket(seq, 0, 7, 3, 5000)));

    // The viewer's UDP session: its login names its uid.
    orvane::testing::UdpTestClient viewer;
    media::Writer login;
    login << uint8_t{3} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << kViewer;
    ASSERT_TRUE(viewer.sendTo(proxy.port(), asBytes(media::packet(media::MediaProxy::avp(30001), login.bytes()))));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return relay.knows(kViewer); }, std::chrono::seconds(5)));

    media::Writer pull;
    pull << kViewer << uint32_t{15} << std::set<uint32_t>{100, 104, 110} << std::string("15_cam") << kStream;
    ASSERT_TRUE(viewer.sendTo(proxy.port(), asBytes(media::packet(media::MediaProxy::avp(30026), pull.bytes()))));

    std::map<uint32_t, protocol::media::PLiveVideoFastAccess> got;
    while (got.size() < 2) {
        auto bytes = viewer.receive();
        ASSERT_TRUE(bytes.has_value()) << got.size() << " answers";
        media::Frame f;
        ASSERT_TRUE(media::parse(std::string(bytes->begin(), bytes->end()), f));
        if (f.uri != media::MediaProxy::avp(30118)) continue;  // the proxy's own answers to the login
        protocol::media::PLiveVideoFastAccess m;
        mediaSox::Unpack up(f.body.data(), f.body.size());
        m.unmarshal(up);
        ASSERT_FALSE(up.hasError());
        got[m.seqNum] = m;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(100).data, "payload 100");
    EXPECT_EQ(got.at(104).data, "payload 104");
    // The capture stamp stays (no resend answer), the send sequences count
    // in eights per viewer, and 104 tells that the relay holds 102 and 100.
    EXPECT_EQ(got.at(100).stampc, 5000u);
    EXPECT_EQ(got.at(100).sendSeqNum, 8u);
    EXPECT_EQ(got.at(104).sendSeqNum, 16u);
    EXPECT_EQ(got.at(104).extByte & 0x03, 0x03);
    EXPECT_EQ(relay.pulled(), 2u);
    EXPECT_EQ(relay.missing(), 1u);  // 110 was never held
    proxy.stop();
}

}  // namespace
