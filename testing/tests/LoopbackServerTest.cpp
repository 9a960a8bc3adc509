#include "testing/LoopbackServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "testing/FreePort.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"

using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Echoes every received chunk back and counts what it saw, per connection.
struct Echo : StreamHandler {
    std::atomic<int>* opened;
    std::atomic<int>* closed;
    std::size_t seen = 0;
    Echo(std::atomic<int>* o, std::atomic<int>* c) : opened(o), closed(c) {}
    void onOpen(StreamConn&) override { ++*opened; }
    void onData(StreamConn& conn, std::span<const std::uint8_t> bytes) override {
        seen += bytes.size();
        conn.send(bytes);
    }
    void onClose(StreamConn&) override { ++*closed; }
};

class LoopbackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoopbackServer::Options o;
        o.tcp = true;
        o.udp = true;
        server = std::make_unique<LoopbackServer>(o);
        server->onStream([this] { return std::make_unique<Echo>(&opened, &closed); });
        server->onDatagram([](const DatagramPeer& from, std::span<const std::uint8_t> b) { from.reply(b); });
        ASSERT_TRUE(server->start());
    }
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::unique_ptr<LoopbackServer> server;
};

}  // namespace

TEST_F(LoopbackServerTest, TcpAndUdpShareOneEphemeralLoopbackPort) {
    EXPECT_NE(server->tcpPort(), 0);
    EXPECT_EQ(server->tcpPort(), server->udpPort());
    EXPECT_EQ(server->host(), "127.0.0.1");
}

TEST_F(LoopbackServerTest, EchoesOnEachConnectionWithItsOwnHandler) {
    TcpTestClient a, b;
    ASSERT_TRUE(a.connect(server->tcpPort()));
    ASSERT_TRUE(b.connect(server->tcpPort()));
    ASSERT_TRUE(a.send("hello"));
    ASSERT_TRUE(b.send("world!"));
    EXPECT_EQ(textOf(a.receiveExactly(5).value_or(Bytes{})), "hello");
    EXPECT_EQ(textOf(b.receiveExactly(6).value_or(Bytes{})), "world!");
    EXPECT_TRUE(waitUntil([&] { return opened == 2; }));
    EXPECT_EQ(server->connectionsAccepted(), 2u);
    a.close();
    EXPECT_TRUE(waitUntil([&] { return closed == 1 && server->connectionsOpen() == 1; }));
}

// Small replies written back to back must not wait for the peer's delayed
// acknowledgement, on either end.
TEST_F(LoopbackServerTest, StreamsOnBothEndsSendWithoutCoalescingDelay) {
    TcpTestClient client;
    ASSERT_TRUE(client.connect(server->tcpPort()));
    ASSERT_TRUE(waitUntil([&] { return server->connectionIds().size() == 1; }));
    const int server_fd = server->nativeHandle(server->connectionIds().at(0));
    for (int fd : {server_fd, client.fd()}) {
        ASSERT_GE(fd, 0);
        int on = 0;
        socklen_t len = sizeof on;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
        EXPECT_NE(on, 0) << (fd == server_fd ? "accepted socket" : "client socket");
    }
    EXPECT_EQ(server->nativeHandle(12345), -1);
}

TEST_F(LoopbackServerTest, UdpDatagramsAreAnswered) {
    UdpTestClient c;
    ASSERT_TRUE(c.sendTo(server->udpPort(), bytesOf("ping")));
    auto got = c.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(textOf(*got), "ping");
    EXPECT_EQ(server->datagramsReceived(), 1u);
}

TEST_F(LoopbackServerTest, StreamFaultsShapeWhatTheClientReceives) {
    struct Case {
        const char* name;
        Fault fault;
        std::string expected;  // everything the client reads before the server closes or goes quiet
        bool closes;
    };
    const std::string msg = "0123456789";
    const Case cases[] = {
        {"drop", Fault::drop(), "", false},
        {"duplicate", Fault::duplicate(), msg + msg, false},
        {"delay", Fault::delay(30ms), msg, false},
        {"cut", Fault::cut(4, 50ms), msg, false},
        {"truncate", Fault::truncate(3), "012", true},
        {"close", Fault::close(), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpTestClient client;
        ASSERT_TRUE(client.connect(server->tcpPort()));
        server->queueFault(c.fault);
        auto sentBefore = server->messagesSent();
        ASSERT_TRUE(client.send(msg));
        ASSERT_TRUE(waitUntil([&] { return server->messagesSent() > sentBefore; }));
        if (c.closes) {
            Bytes got;
            EXPECT_TRUE(client.receiveUntilClosed(got));
            EXPECT_EQ(textOf(got), c.expected);
            continue;
        }
        // A marker message follows; on a stream it arrives after the faulted one.
        ASSERT_TRUE(client.send("#"));
        auto got = client.receiveExactly(c.expected.size() + 1);
        ASSERT_TRUE(got);
        EXPECT_EQ(textOf(*got), c.expected + "#");
    }
}

TEST_F(LoopbackServerTest, CutDeliversThePrefixFirstAndTheRestAfterThePause) {
    TcpTestClient client;
    ASSERT_TRUE(client.connect(server->tcpPort()));
    server->queueFault(Fault::cut(3, 300ms));
    ASSERT_TRUE(client.send("abcdefgh"));
    auto first = client.receiveSome();
    EXPECT_EQ(textOf(first), "abc");
    auto rest = client.receiveExactly(5);
    ASSERT_TRUE(rest);
    EXPECT_EQ(textOf(*rest), "defgh");
}

TEST_F(LoopbackServerTest, GarbageReplacesTheMessage) {
    TcpTestClient client;
    ASSERT_TRUE(client.connect(server->tcpPort()));
    server->queueFault(Fault::garbage(64));
    ASSERT_TRUE(client.send(std::string(64, 'A')));
    auto got = client.receiveExactly(64);
    ASSERT_TRUE(got);
    EXPECT_NE(textOf(*got), std::string(64, 'A'));
}

TEST_F(LoopbackServerTest, UdpReorderAndDelaySwapDatagrams) {
    for (Fault f : {Fault::reorder(), Fault::delay(100ms)}) {
        UdpTestClient c;
        server->queueFault(f);
        ASSERT_TRUE(c.sendTo(server->udpPort(), bytesOf("first")));
        ASSERT_TRUE(waitUntil([&] { return server->messagesSent() > 0; }));
        ASSERT_TRUE(c.sendTo(server->udpPort(), bytesOf("second")));
        auto a = c.receive();
        auto b = c.receive();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(textOf(*a), "second");
        EXPECT_EQ(textOf(*b), "first");
    }
}

TEST_F(LoopbackServerTest, UdpDropAndDuplicate) {
    UdpTestClient c;
    server->queueFaults({Fault::drop(), Fault::duplicate()});
    ASSERT_TRUE(c.sendTo(server->udpPort(), bytesOf("lost")));
    ASSERT_TRUE(c.sendTo(server->udpPort(), bytesOf("twice")));
    auto a = c.receive();
    auto b = c.receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(textOf(*a), "twice");
    EXPECT_EQ(textOf(*b), "twice");
    EXPECT_FALSE(c.receive(100ms));
}

TEST_F(LoopbackServerTest, SilentServerReadsButNeverAnswers) {
    server->setSilent(true);
    TcpTestClient client;
    ASSERT_TRUE(client.connect(server->tcpPort()));
    ASSERT_TRUE(client.send("anyone?"));
    EXPECT_TRUE(waitUntil([&] { return server->bytesReceived() == 7; }));
    EXPECT_TRUE(client.receiveSome(100ms).empty());
    EXPECT_EQ(opened, 0);
    server->setSilent(false);
    ASSERT_TRUE(client.send("now"));
    EXPECT_EQ(textOf(client.receiveExactly(3).value_or(Bytes{})), "now");
}

TEST_F(LoopbackServerTest, NotAcceptingLeavesConnectionsInTheBacklog) {
    server->setAccepting(false);
    TcpTestClient client;
    ASSERT_TRUE(client.connect(server->tcpPort()));  // the kernel completes it
    EXPECT_TRUE(client.receiveSome(100ms).empty());
    EXPECT_EQ(server->connectionsAccepted(), 0u);
    server->setAccepting(true);
    EXPECT_TRUE(waitUntil([&] { return server->connectionsAccepted() == 1; }));
}

TEST_F(LoopbackServerTest, ServerSideCloseAndAbortReachTheClient) {
    for (bool hard : {false, true}) {
        TcpTestClient client;
        ASSERT_TRUE(client.connect(server->tcpPort()));
        ASSERT_TRUE(waitUntil([&] { return server->connectionsOpen() == 1; }));
        int id = server->connectionIds().at(0);
        ASSERT_TRUE(server->send(id, bytesOf("bye")));
        if (hard)
            server->abort(id);
        else
            server->close(id);
        Bytes got;
        EXPECT_TRUE(client.receiveUntilClosed(got));
        if (!hard) {
            EXPECT_EQ(textOf(got), "bye");
        }
        EXPECT_TRUE(waitUntil([&] { return server->connectionsOpen() == 0; }));
    }
}

TEST(LoopbackServerLifecycle, StopClosesEverythingAndFreesThePort) {
    std::uint16_t port;
    TcpTestClient client;
    {
        LoopbackServer server;
        server.onStream([] {
            struct Quiet : StreamHandler {
                void onData(StreamConn&, std::span<const std::uint8_t>) override {}
            };
            return std::make_unique<Quiet>();
        });
        ASSERT_TRUE(server.start());
        port = server.tcpPort();
        ASSERT_TRUE(client.connect(port));
        ASSERT_TRUE(waitUntil([&] { return server.connectionsOpen() == 1; }));
        server.stop();
        server.stop();  // idempotent
    }
    EXPECT_TRUE(client.waitClosed());
    TcpTestClient late;
    EXPECT_FALSE(late.connect(port));
}

TEST(LoopbackServerLifecycle, FixedPortInUseFailsToStart) {
    RefusingPort taken;
    LoopbackServer::Options o;
    o.port = taken.port();
    LoopbackServer server(o);
    EXPECT_FALSE(server.start());
}
