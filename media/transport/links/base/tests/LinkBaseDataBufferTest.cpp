#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"

namespace {

// A link that writes down what reached it.
struct RecordingLink : ILinkBase {
    explicit RecordingLink(bool tcp) : tcp(tcp) {}
    bool isTcpLink() const override { return tcp; }
    void addRecvNum() override {}
    void onConnected() override { calls.push_back("connected"); }
    void onError() override { calls.push_back("error"); }
    void onData(const char* d, uint32_t len, uint32_t, uint32_t) override {
        calls.push_back("data:" + std::string(d, len) + "@" + std::to_string(remotePort));
    }
    void onConnState() override { calls.push_back("state"); }
    void onListenResult(uint64_t v) override { calls.push_back("listen:" + std::to_string(v)); }
    void setRemoteIp(uint32_t ip) override { remoteIp = ip; }
    void setRemotePort(uint16_t p) override { remotePort = p; }
    bool tcp;
    uint32_t remoteIp = 0;
    uint16_t remotePort = 0;
    std::vector<std::string> calls;
};

struct WakeCounter : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override { ++wakes; }
    std::atomic<int> wakes{0};
};

class LinkBaseDataBufferTest : public ::testing::Test {
protected:
    void SetUp() override { LinkBaseDataBuffer::create(&wake); }
    void TearDown() override { LinkBaseDataBuffer::release(); }

    void post(uint32_t conn, uint32_t type, const std::string& bytes = "", uint16_t fromPort = 0, uint64_t param = 0) {
        mediaNetMod::CNetEvent ev;
        ev.m_connId = conn;
        ev.m_eventType = type;
        ev.m_param = param;
        mediaNetMod::Packet* p = nullptr;
        if (!bytes.empty()) {
            p = mediaNetMod::PacketAlloc(bytes.data(), bytes.size());
            p->m_addr.setsockaddrsv46(htonl(0x7F000001), fromPort);
        }
        buffer()->OnEvent(&ev, p);
    }
    LinkBaseDataBuffer* buffer() { return LinkBaseDataBuffer::instance(); }

    WakeCounter wake;
};

TEST_F(LinkBaseDataBufferTest, EventsReachTheirLinkInOrderWithOneWakeUp) {
    RecordingLink tcp(true), udp(false);
    buffer()->addConnection(7, &tcp);
    buffer()->addConnection(8, &udp);
    post(7, 0);
    post(7, 1, "hello", 4000);
    post(8, 1, "dgram", 4555);
    post(7, 9);
    post(7, 11, "", 0, (uint64_t{3} << 32) | 9000);
    post(7, 2);
    EXPECT_EQ(wake.wakes.load(), 1);
    EXPECT_FALSE(buffer()->isNetMsgEmpty());
    buffer()->onTransRun(1);
    EXPECT_TRUE(buffer()->isNetMsgEmpty());
    // The UDP link learns its sender before the data; the TCP link does not.
    EXPECT_EQ(tcp.calls, (std::vector<std::string>{"connected", "data:hello@0", "state",
                                                   "listen:" + std::to_string((uint64_t{3} << 32) | 9000), "error"}));
    EXPECT_EQ(udp.calls, (std::vector<std::string>{"data:dgram@4555"}));
    EXPECT_EQ(udp.remoteIp, htonl(0x7F000001));
    post(7, 0);
    EXPECT_EQ(wake.wakes.load(), 2);  // the queue was empty again
}

TEST_F(LinkBaseDataBufferTest, UnknownConnectionsAndOtherTypesAreConsumedSilently) {
    RecordingLink link(true);
    buffer()->addConnection(1, &link);
    post(2, 1, "lost");  // no such connection
    for (uint32_t t : {3u, 4u, 5u, 6u, 7u, 12u, 99u}) post(1, t, "x");
    buffer()->onTransRun(1);
    EXPECT_TRUE(link.calls.empty());
    buffer()->deleteConnection(1);
    buffer()->deleteConnection(1);  // absent: nothing
    post(1, 0);
    buffer()->onTransRun(2);
    EXPECT_TRUE(link.calls.empty());
}

// Links open and close on other threads (a link closed while another
// thread sends on it) while the transport thread hands out events: the
// connection registry stays whole and every event finds its link.
TEST_F(LinkBaseDataBufferTest, LinksComingAndGoingOnAnotherThreadLeaveDeliveryWhole) {
    RecordingLink link(true), other(true);
    buffer()->addConnection(1, &link);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            buffer()->addConnection(100 + i % 64, &other);
            if (i % 3 != 0) buffer()->deleteConnection(100 + (i * 7) % 64);
        }
    });
    constexpr int kRounds = 3000;
    for (int i = 0; i < kRounds; ++i) {
        post(1, 9);
        buffer()->onTransRun(static_cast<uint32_t>(i));
    }
    stop = true;
    churn.join();
    EXPECT_EQ(link.calls.size(), static_cast<size_t>(kRounds));
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(buffer()->getConnectionById(1), &link);
}

TEST_F(LinkBaseDataBufferTest, ADuplicatedConnectionIdIsReplaced) {
    RecordingLink a(true), b(true);
    buffer()->addConnection(5, &a);
    buffer()->addConnection(5, &b);
    post(5, 0);
    buffer()->onTransRun(1);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(b.calls.size(), 1u);
}

// The queue refuses nothing: however many packets wait for a transport
// thread that is late, each reaches its link, in order, with the connection
// events among them.
TEST_F(LinkBaseDataBufferTest, EveryEventIsQueuedHoweverManyWait) {
    RecordingLink link(true);
    buffer()->addConnection(1, &link);
    constexpr int kPackets = 70000;
    for (int i = 0; i < kPackets; ++i) post(1, 1, std::to_string(i));
    post(1, 2);
    EXPECT_EQ(wake.wakes.load(), 1);
    buffer()->onTransRun(1);
    ASSERT_EQ(link.calls.size(), static_cast<size_t>(kPackets) + 1);
    for (int i : {0, 1, 65535, 65536, kPackets - 1}) EXPECT_EQ(link.calls[i], "data:" + std::to_string(i) + "@0");
    EXPECT_EQ(link.calls.back(), "error");
}

TEST_F(LinkBaseDataBufferTest, RecordsBeyondThePoolsKeepAreFreedAndStopDropsTheQueue) {
    RecordingLink link(true);
    buffer()->addConnection(1, &link);
    for (int i = 0; i < 700; ++i) post(1, 3);
    buffer()->onTransRun(1);
    EXPECT_EQ(MemPacketPool<NetIOMsg>::m_pInstance->freeCount(), LinkBaseDataBuffer::kPoolKeep);
    post(1, 0);
    post(1, 1, "z");
    buffer()->onTransStop();
    EXPECT_TRUE(buffer()->isNetMsgEmpty());
    buffer()->onTransRun(2);
    EXPECT_TRUE(link.calls.empty());
}

}  // namespace
