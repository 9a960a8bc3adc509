// A video packet that comes over the proxy's UDP link carries into its
// receive record the address it came from, as the link saw it, so that a
// packet refused further down is reported with its sender. A real UDP link
// on loopback; the peer answers each datagram with one stream-data packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/extend/handle/AvpProtocolHandler.h"
#include "media/transport/extend/handle/tests/HandlerFakes.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "testing/LoopbackServer.h"

using namespace protocol::media;
using orvane::testing::LoopbackServer;

namespace {

const uint32_t kLoopback = htonl(0x7F000001);

// The link's owner, passing every framed packet to the media-proxy handler
// as the proxy link does.
struct Owner : ILinkHandler, IProtocolHandler {
    explicit Owner(AvpProtocolHandler& h) : avp(h) {}
    void onChannelClosed(ILinkBase*) override {}
    void onChannelConnected(ILinkBase*) override {}
    void onChannelPing(ILinkBase*) override {}
    void onOpenTcpChannel(ILinkBase*, uint32_t) override {}
    void onThreeShakeHands(ILinkBase*) override {}
    bool findFailPort(uint16_t) override { return false; }
    void addFailPort(uint16_t) override {}
    void handle(const char* data, uint32_t length, uint32_t, ILinkBase* link, uint32_t) override {
        mediaCore::Request req(data, length);
        req.head();
        avp.handleAvpProtocol(req.getUri(), const_cast<mediaSox::Unpack&>(req.up()), req.getResCode(), link);
    }
    AvpProtocolHandler& avp;
};

struct Wake : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override {}
};

std::string framed(uint32_t uri, const mediaSox::Marshallable& m) {
    std::string b = fakes::body(m);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    p << static_cast<uint32_t>(b.size() + 10) << uri << uint16_t{200};
    return std::string(p.data(), p.size()) + b;
}

TEST(AvpVideoSenderLoopbackTest, AVideoPacketOverUdpCarriesTheAddressItCameFrom) {
    fakes::World w;
    TimerPool::create();
    Wake wake;
    LinkBaseDataBuffer::create(&wake);
    NetModStart();
    {
        PLiveVideoStreamDataDown down;
        down.uid = 42, down.seqNum = 6, down.flags = 0x0101, down.data = std::string(50, 'v');
        const std::string packet = framed(mediaUri::PLiveVideoStreamDataDown, down);
        LoopbackServer server({false, true, 0, "udp"});
        server.onDatagram([&](const orvane::testing::DatagramPeer& from, std::span<const uint8_t>) {
            from.reply({reinterpret_cast<const uint8_t*>(packet.data()), packet.size()});
        });
        ASSERT_TRUE(server.start());
        AvpProtocolHandler avp(&w.engine);
        Owner owner(avp);
        UdpLink link(&owner, &owner, 100);
        ASSERT_TRUE(link.open(kLoopback, {server.udpPort()}));
        PLiveVideoStreamDataDown hello;
        ASSERT_GT(link.send(mediaUri::PLiveVideoStreamDataDown, hello, true), 0u);
        for (int i = 0; i < 5000 && w.play.records.empty(); ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            TimerPool::instance()->onTimeout(now);
            usleep(1000);
        }
        ASSERT_EQ(w.play.records.size(), 1u);
        const PStreamData3* rec = w.play.records[0];
        EXPECT_EQ(rec->seqNum, 6u);
        EXPECT_EQ(rec->recv.peerIp, kLoopback);
        EXPECT_EQ(rec->recv.peerPort, server.udpPort());
        link.close();
    }
    NetModStop();
    LinkBaseDataBuffer::release();
    TimerPool::release();
}

}  // namespace
