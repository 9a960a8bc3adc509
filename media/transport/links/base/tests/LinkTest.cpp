// TCP and UDP links over real loopback sockets. The test thread plays the
// transport thread: it drains the socket-event queue and the timer pool.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "testing/FreePort.h"
#include "testing/LoopbackServer.h"

using orvane::testing::Bytes;
using orvane::testing::LoopbackServer;

namespace {

const uint32_t kLoopback = htonl(0x7F000001);

struct Owner : ILinkHandler, IProtocolHandler {
    void onChannelClosed(ILinkBase*) override { ++closed; }
    void onChannelConnected(ILinkBase*) override { ++connected; }
    void onChannelPing(ILinkBase*) override { ++pings; }
    void onOpenTcpChannel(ILinkBase*, uint32_t) override { ++opens; }
    void onThreeShakeHands(ILinkBase*) override {}
    bool findFailPort(uint16_t p) override { return std::find(failed.begin(), failed.end(), p) != failed.end(); }
    void addFailPort(uint16_t p) override { failed.push_back(p); }
    void handle(const char* d, uint32_t len, uint32_t, ILinkBase* link, uint32_t) override {
        packets.emplace_back(d, len);
        fromPort = link->getRemotePort();
    }
    int closed = 0, connected = 0, pings = 0, opens = 0;
    std::vector<uint16_t> failed;
    std::vector<std::string> packets;
    uint16_t fromPort = 0;
};

struct Text : mediaSox::Marshallable {
    std::string s;
    void marshal(mediaSox::Pack& p) const override { p << s; }
    void unmarshal(const mediaSox::Unpack&) override {}
};

struct Wake : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override {}
};

class LinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TimeUtils::create();
        TimerPool::create();
    }
    static void TearDownTestSuite() {
        TimerPool::release();
        TimeUtils::release();
    }
    // As the link module does: the network thread runs only while the buffer
    // it hands received data to is there.
    void SetUp() override {
        LinkBaseDataBuffer::create(&wake);
        NetModStart();
    }
    void TearDown() override {
        NetModStop();
        LinkBaseDataBuffer::release();
    }

    // One transport pass at a time until the condition holds (bounded).
    template <class F>
    bool pumpUntil(F cond, int ms = 5000) {
        for (int i = 0; i < ms; ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            TimerPool::instance()->onTimeout(now);
            if (cond()) return true;
            usleep(1000);
        }
        return cond();
    }

    Wake wake;
    Owner owner;
};

// What a TCP server received, read from the test thread.
struct Received {
    std::string text() {
        std::lock_guard<std::mutex> g(mu);
        return bytes;
    }
    std::mutex mu;
    std::string bytes;
};

// A TCP server that stores what it gets.
struct Collect : orvane::testing::StreamHandler {
    explicit Collect(Received* sink) : sink(sink) {}
    void onData(orvane::testing::StreamConn&, std::span<const uint8_t> b) override {
        std::lock_guard<std::mutex> g(sink->mu);
        sink->bytes.append(b.begin(), b.end());
    }
    Received* sink;
};

TEST_F(LinkTest, TcpLinkConnectsBecomesReadyPingsAndSendsFramedMessages) {
    Received got;
    LoopbackServer server;
    server.onStream([&] { return std::make_unique<Collect>(&got); });
    ASSERT_TRUE(server.start());
    TcpLink link(&owner, &owner);
    link.setLinkName("test");
    ASSERT_TRUE(link.open(kLoopback, {server.tcpPort()}));
    EXPECT_EQ(link.getLinkStatus(), LinkBase::kOpening);
    EXPECT_EQ(owner.opens, 1);
    ASSERT_TRUE(pumpUntil([&] { return owner.connected == 1; }));
    EXPECT_EQ(link.getLinkStatus(), LinkBase::kOpened);
    Text msg;
    msg.s = "abc";
    EXPECT_EQ(link.send(845, msg, false), 0u);  // not ready, not forced
    EXPECT_EQ(link.send(845, msg, true), 15u);
    link.onReady();
    EXPECT_EQ(link.getLinkStatus(), LinkBase::kReady);
    EXPECT_EQ(owner.pings, 1);
    EXPECT_EQ(link.send(1357, msg, false), 15u);
    ASSERT_TRUE(pumpUntil([&] { return got.text().size() == 30; }));
    // u32 length, u32 uri, u16 200, u16 text length, text.
    const uint8_t first[] = {15, 0, 0, 0, 0x4D, 3, 0, 0, 200, 0, 3, 0, 'a', 'b', 'c'};
    EXPECT_EQ(got.text().substr(0, 15), std::string(reinterpret_cast<const char*>(first), 15));
    EXPECT_EQ(link.getLinkStatics()->getSent(), 1u);  // counters restart at ready
    // A server close reaches the owner once the one port is used up.
    server.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return owner.closed == 1; }));
    EXPECT_EQ(link.getLinkStatus(), LinkBase::kClosed);
    EXPECT_EQ(link.getLinkCloseReason(), 5u);
    EXPECT_EQ(link.getLinkStatics()->getLossTimes(), 1u);
}

TEST_F(LinkTest, TcpLinkTriesFailedPortsLastAndGivesUpAfterTwoAttempts) {
    orvane::testing::RefusingPort a, b, c;
    owner.failed = {c.port()};
    TcpLink link(&owner, &owner);
    // Shuffled by the base; whatever the order, a failed port is never tried
    // while another one is left, and a third port is never tried.
    ASSERT_TRUE(link.open(kLoopback, {a.port(), b.port(), c.port()}));
    EXPECT_NE(link.getServerPort(), c.port());
    ASSERT_TRUE(pumpUntil([&] { return owner.closed == 1; }));
    EXPECT_EQ(owner.opens, 2);
    // A refused port never counts as connected, so an owner never logs in
    // on a dead socket.
    EXPECT_EQ(owner.connected, 0);
    EXPECT_EQ(link.ports().size(), 1u);
    EXPECT_EQ(link.getLinkCloseReason(), 5u);
}

TEST_F(LinkTest, TcpLoginTimeoutReportsReasonTwoEvenWhenTheRetryFails) {
    Received ignored;
    LoopbackServer server;
    server.onStream([&] { return std::make_unique<Collect>(&ignored); });
    ASSERT_TRUE(server.start());
    orvane::testing::RefusingPort refused;
    TcpLink link(&owner, &owner);
    link.setLoginTimeOut(100);
    ASSERT_TRUE(link.open(kLoopback, {server.tcpPort()}));
    ASSERT_TRUE(pumpUntil([&] { return owner.connected == 1; }));
    // Never made ready: the login timer closes it; one retry on the reused
    // port is refused.
    link.reusePort();
    ASSERT_TRUE(pumpUntil([&] { return owner.closed == 1; }));
    EXPECT_EQ(link.getLinkCloseReason(), 2u);
}

TEST_F(LinkTest, UdpLinkIsConnectedAtOnceAndLearnsTheSenderOfEachDatagram) {
    LoopbackServer server({false, true, 0, "udp"});
    server.onDatagram([](const orvane::testing::DatagramPeer& from, std::span<const uint8_t> b) { from.reply(b); });
    ASSERT_TRUE(server.start());
    UdpLink link(&owner, &owner, 100);
    ASSERT_TRUE(link.open(kLoopback, {server.udpPort()}));
    EXPECT_EQ(link.getLinkStatus(), LinkBase::kOpened);
    EXPECT_EQ(owner.connected, 1);
    EXPECT_GE(link.getLocalPort(), 6000);
    EXPECT_LE(link.getLocalPort(), 32766);
    EXPECT_EQ(link.getLinkCloseReason(), 0u);
    Text msg;
    msg.s = "ping";
    EXPECT_GT(link.send(30054 << 8 | 8, msg, true), 0u);
    ASSERT_TRUE(pumpUntil([&] { return owner.packets.size() == 1; }));
    EXPECT_EQ(owner.packets[0].size(), 16u);
    EXPECT_EQ(owner.fromPort, server.udpPort());
}

// The socket listens on every interface: a datagram of the link's own kind
// that comes from anyone but the link's proxy (another local address, the
// proxy's host on a port that is not the proxy's, or an IPv6 host that ends
// in the proxy's four bytes) changes nothing.
TEST_F(LinkTest, UdpLinkIgnoresWellFormedDatagramsFromAnyoneButItsProxy) {
    std::mutex mu;
    std::vector<uint8_t> lastDatagram;
    LoopbackServer server({false, true, 0, "udp"});
    server.onDatagram([&](const orvane::testing::DatagramPeer& from, std::span<const uint8_t> b) {
        {
            std::lock_guard<std::mutex> g(mu);
            lastDatagram.assign(b.begin(), b.end());
        }
        from.reply(b);
    });
    ASSERT_TRUE(server.start());
    UdpLink link(&owner, &owner, 100);
    std::vector<std::pair<uint32_t, uint16_t>> refused;
    link.setForeignDatagramHandler([&](uint32_t ip, uint16_t port, uint32_t) { refused.emplace_back(ip, port); });
    ASSERT_TRUE(link.open(kLoopback, {server.udpPort()}));
    Text msg;
    msg.s = "ping";
    ASSERT_GT(link.send(30054 << 8 | 8, msg, true), 0u);
    ASSERT_TRUE(pumpUntil([&] { return owner.packets.size() == 1; }));

    struct Stranger {
        const char* address;
        uint16_t port;  // 0: any
    };
    const uint16_t otherPort = orvane::testing::freeUdpPort();
    // An IPv6 source whose last four bytes are the proxy's address, at the
    // proxy's port: no IPv4 address at all. It is handed to the buffer as
    // the socket would hand it (sending from it would need the address on
    // an interface).
    for (const Stranger& stranger :
         {Stranger{"127.0.0.2", 0}, Stranger{"127.0.0.1", otherPort}, Stranger{"fd00:72::7f00:1", server.udpPort()}}) {
        SCOPED_TRACE(std::string(stranger.address) + ":" + std::to_string(stranger.port));
        const size_t before = owner.packets.size();
        refused.clear();
        std::vector<uint8_t> copy;
        {
            std::lock_guard<std::mutex> g(mu);
            copy = lastDatagram;  // exactly what the proxy sends, so well-formed
        }
        std::pair<uint32_t, uint16_t> expectedRefusal;
        if (std::strchr(stranger.address, ':') != nullptr) {
            sockaddr_union from{};
            from.in6.sin6_family = AF_INET6;
            from.in6.sin6_port = htons(stranger.port);
            ASSERT_EQ(::inet_pton(AF_INET6, stranger.address, &from.in6.sin6_addr), 1);
            for (int i = 0; i < 5; ++i) {
                mediaNetMod::Packet* p = mediaNetMod::PacketAlloc(copy.data(), copy.size());
                ASSERT_NE(p, nullptr);
                p->m_addr.setsockaddrsv46(from);
                mediaNetMod::CNetEvent event;
                event.m_connId = link.getConnId();
                event.m_eventType = mediaNetMod::kEventPacket;
                LinkBaseDataBuffer::instance()->OnEvent(&event, p);
            }
            expectedRefusal = {0u, stranger.port};  // it has no IPv4 address
        } else {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in self{};
            self.sin_family = AF_INET;
            self.sin_port = htons(stranger.port);
            ::inet_pton(AF_INET, stranger.address, &self.sin_addr);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0) << std::strerror(errno);
            socklen_t selfLen = sizeof self;
            ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen), 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(link.getLocalPort());
            to.sin_addr.s_addr = kLoopback;
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(::sendto(fd, copy.data(), copy.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                          static_cast<ssize_t>(copy.size()));
            ::close(fd);
            expectedRefusal = {self.sin_addr.s_addr, static_cast<uint16_t>(ntohs(self.sin_port))};
        }
        // The proxy's next answer queues behind the stranger's datagrams on
        // the socket, so once it is handled theirs have been dropped.
        ASSERT_GT(link.send(30054 << 8 | 8, msg, true), 0u);
        ASSERT_TRUE(pumpUntil([&] { return owner.packets.size() > before; }));
        EXPECT_EQ(owner.packets.size(), before + 1);
        EXPECT_EQ(link.getRemoteIp(), kLoopback);
        EXPECT_EQ(link.getRemotePort(), server.udpPort());
        EXPECT_EQ(owner.fromPort, server.udpPort());
        EXPECT_EQ(link.getLinkStatus(), LinkBase::kOpened);
        EXPECT_EQ(owner.closed, 0);
        // Its owner hears of each, to count them.
        EXPECT_EQ(refused, (std::vector<std::pair<uint32_t, uint16_t>>(5, expectedRefusal)));
    }
}

// The media task thread sends on a link while the transport thread closes it
// (a switch of the proxy closes the media link mid-call): the send sees the
// connection either open or closed, never half of each.
TEST_F(LinkTest, ALinkClosedWhileAnotherThreadSendsOnItStaysWhole) {
    LoopbackServer server({false, true, 0, "udp"});
    server.onDatagram([](const orvane::testing::DatagramPeer&, std::span<const uint8_t>) {});
    ASSERT_TRUE(server.start());
    for (int round = 0; round < 20; ++round) {
        UdpLink link(&owner, &owner, 100);
        ASSERT_TRUE(link.open(kLoopback, {server.udpPort()}));
        std::atomic<bool> started{false};
        std::thread sender([&] {
            Text msg;
            msg.s = "audio";
            for (int i = 0; i < 200; ++i) {
                link.send(30054 << 8 | 8, msg, true);
                started = true;
            }
        });
        while (!started) std::this_thread::yield();
        link.close();
        sender.join();
        EXPECT_FALSE(link.isValidLink());
        EXPECT_EQ(link.getConnId(), 0xFFFFFFFFu);
    }
}

TEST_F(LinkTest, UdpLinkWithoutBindTriesTakesASystemPortAndTimesOutToTheOwner) {
    orvane::testing::SilentUdpPort silent;
    UdpLink link(&owner, &owner, 0);
    link.setLoginTimeOutInterval(50);
    ASSERT_TRUE(link.open(kLoopback, {silent.port()}));
    EXPECT_EQ(link.getLocalPort(), 0);  // the system chose
    ASSERT_TRUE(pumpUntil([&] { return owner.closed == 1; }));
    EXPECT_EQ(link.getLinkCloseReason(), 0u);
}

TEST_F(LinkTest, OpenWithoutPortsFailsAndCloseIsQuietOnAClosedLink) {
    TcpLink tcp(&owner, &owner);
    EXPECT_FALSE(tcp.open(kLoopback, {}));
    tcp.close();
    UdpLink udp(&owner, &owner, 1);
    EXPECT_FALSE(udp.open(kLoopback, {}));
    EXPECT_EQ(owner.closed, 0);
}

// A link told not to log writes none of its lines, the packing failures
// included; the same sends on a logging link show that each one writes.
TEST_F(LinkTest, ALinkThatMustNotLogWritesNoneOfItsSendLines) {
    Text tooLong;
    tooLong.s.assign(65536, 'x');  // a text field holds at most 65535 bytes
    Text fine;
    fine.s = "abc";
    for (bool printLog : {true, false}) {
        SCOPED_TRACE(printLog ? "logging" : "silent");
        TcpLink link(&owner, &owner);
        link.setLinkName("quiet");
        link.setNeedPrintLog(printLog);
        LogCapture log;
        EXPECT_EQ(link.send(845, tooLong, true), 0u);
        EXPECT_EQ(link.send(kLoopback, 9, 845, tooLong), 0u);
        EXPECT_EQ(link.send(845, fine, false), 0u);  // not ready, not forced
        EXPECT_EQ(log.count("[protocolError] in LinkBase::send, uri 3 77"), printLog ? 1u : 0u);
        EXPECT_EQ(log.count("[protocolError] in LinkBase::send, ip "), printLog ? 1u : 0u);
        EXPECT_EQ(log.count("[link] quiet !!!bug in func send"), printLog ? 1u : 0u);
    }
}

}  // namespace

namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

// Holds UDP ports [first, last] of every local address in a child process
// (one process cannot hold them all under its descriptor limit) until
// released; a port something else holds already is in use all the same.
class HeldUdpPorts {
public:
    HeldUdpPorts(int first, int last) {
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            auto hold = [](int port) {
                int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                if (fd < 0) return false;
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(port));
                a.sin_addr.s_addr = htonl(INADDR_ANY);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return true;
                ::close(fd);
                return false;
            };
            std::vector<int> others;
            for (int port = first; port <= last; ++port)
                if (!hold(port)) others.push_back(port);
            // Ports other programs (tests beside this one) held for a moment
            // are taken once they let them go, so that none is free when the
            // link draws its port; one held throughout stays in use anyway.
            for (int round = 0; round < 40 && !others.empty(); ++round) {
                ::usleep(25000);
                std::erase_if(others, hold);
            }
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(stop[0], &c, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c = 0;
        ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~HeldUdpPorts() {
        if (stop_ >= 0) ::close(stop_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool ok_ = false;
};

}  // namespace

// Every random local port the UDP link tries is taken, so each of its bind
// attempts fails and it ends on a port the system chooses; the connections
// of the failed attempts are closed, not left open behind the link.
TEST_F(LinkTest, UdpLinkWhoseBindAttemptsFailLeavesNoSocketsOpenBehind) {
    orvane::testing::SilentUdpPort silent;
    const int before = openDescriptors();
    UdpLink link(&owner, &owner, 20);
    {
        // The link draws its local ports from 6000 to 32766.
        HeldUdpPorts low(6000, 19383), high(19384, 32766);
        ASSERT_TRUE(low.ok() && high.ok());
        ASSERT_TRUE(link.open(kLoopback, {silent.port()}));
    }
    EXPECT_EQ(link.getLocalPort(), 0);  // every drawn port failed
    // Closed connections are deleted by the socket loop's next pass.
    EXPECT_TRUE(pumpUntil([&] { return openDescriptors() <= before + 1; }, 2000))
        << openDescriptors() - before << " descriptors more than before";
    link.close();
}
