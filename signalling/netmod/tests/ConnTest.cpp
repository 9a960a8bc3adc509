#include "signalling/netmod/MemPool.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/ioengine.h"
#include "signalling/netmod/netmodimp.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {

std::string packet(uint32_t uri, const std::string& body) {
    uint32_t len = uint32_t(body.size() + 10);
    std::string h(10, '\0');
    for (int i = 0; i < 4; ++i) h[i] = char(len >> (8 * i));
    for (int i = 0; i < 4; ++i) h[4 + i] = char(uri >> (8 * i));
    h[8] = char(200);
    return h + body;
}

// Collects what the network module hands to its owner on the task thread.
class Collector : public INetModOwner {
public:
    struct Item {
        int connId;
        int type;
        int err;
        uint32_t uri;
        std::string bytes;
        bool valid = true;
    };
    void onNetEvent(int connId, CNetEvent& e) override {
        std::lock_guard<std::mutex> g(mu);
        items.push_back({connId, int(e.type), e.errorCode, 0, {}});
    }
    void onNetData(int connId, IProtoPacket* p) override {
        std::lock_guard<std::mutex> g(mu);
        items.push_back(
            {connId, 4, 0, p->getUri(), std::string(p->getData(), size_t(p->getLength())), p->getIsValid()});
    }
    std::vector<Item> of(int type) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<Item> v;
        for (auto& i : items)
            if (i.type == type) v.push_back(i);
        return v;
    }
    std::mutex mu;
    std::vector<Item> items;
};

// A test owns the connections it opens through create and bind and, as every
// owner must, closes them before the module goes: the module's end leaves
// them alone.
struct Module {
    Module() : thread(tl.log, nullptr), blog(tl.log) {
        thread.start();
        mod.reset(static_cast<NetModImp*>(createNetMod(&thread, &owner, &blog, 1)));
        mod->NetModStart();
    }
    ~Module() {
        for (int id : opened) mod->ConnClose(id);
        mod->NetModStop();
        thread.stop();
        thread.clear();
    }
    int create(ConnAttr& a) {
        int id = mod->ConnCreate(&a);
        if (id > 0) opened.push_back(id);
        return id;
    }
    int bind(ConnAttr& a, uint16_t& port) {
        int id = mod->ConnBind(&a, port);
        if (id > 0) opened.push_back(id);
        return id;
    }
    nettest::TestLog tl;
    ProtoTaskThreadImp thread;
    BaseLog blog;
    Collector owner;
    std::unique_ptr<NetModImp> mod;
    std::vector<int> opened;
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(fd, 8);
        socklen_t l = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (peer >= 0) close(peer);
        close(fd);
    }
    void accept1() { peer = ::accept(fd, nullptr, nullptr); }
    void sendAll(const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t r = ::send(peer, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (r <= 0) break;
            off += size_t(r);
        }
    }
    int fd;
    int peer = -1;
    uint16_t port;
};

ConnAttr tcpAttr(uint16_t port, uint32_t transit = 0) {
    ConnAttr a;
    a.connType = CONN_TCP;
    a.addr.setInet(loopback(port));
    a.addr.setUseAsIs(true);
    a.transit = transit;
    return a;
}

int openTcp(Module& m, Listener& l) {
    ConnAttr a = tcpAttr(l.port);
    int id = m.create(a);
    EXPECT_GT(id, 0);
    EXPECT_EQ(m.mod->ConnConnect(id), 0);
    l.accept1();
    EXPECT_TRUE(waitUntil([&] { return !m.owner.of(2).empty(); }));
    return id;
}

}  // namespace

TEST(Conn, StreamCutAtEveryByteBoundary) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    std::string stream = packet(1, "hello") + packet(2, std::string(300, 'z'));
    for (size_t k = 0; k <= stream.size(); ++k) {
        ASSERT_TRUE(m.mod->getConnMgr()->withConn(id, [&](CConn& c) {
            c.recvBuffer().append(stream.data(), k);
            c._onData(c.recvBuffer(), k);
            c.recvBuffer().append(stream.data() + k, stream.size() - k);
            c._onData(c.recvBuffer(), stream.size() - k);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 2 * (stream.size() + 1); }));
    auto data = m.owner.of(4);
    for (size_t i = 0; i < data.size(); i += 2) {
        ASSERT_EQ(data[i].uri, 1u);
        ASSERT_EQ(data[i + 1].uri, 2u);
        ASSERT_EQ(data[i + 1].bytes, packet(2, std::string(300, 'z')));
    }
    EXPECT_TRUE(m.owner.of(5).empty());
}

// With more than 1024 descriptors open, every descriptor the loops watch (the
// I/O loop's socket and wake-up pipe, the task thread's wake-up pipe) has a
// number above 1024: both loops still serve them, and stopping ends both at
// once.
TEST(Conn, LoopsServeDescriptorsAboveTheOldSelectLimit) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 1300) {
        if (lim.rlim_max < 1300) GTEST_SKIP() << "the descriptor limit is below 1300";
        rlimit raised = lim;
        raised.rlim_cur = 1300;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    std::vector<int> filler;
    while (filler.size() < 1100) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
    }
    {
        Module m;
        Listener l;
        ASSERT_GT(l.fd, 1024);
        int id = openTcp(m, l);
        ASSERT_TRUE(m.mod->getConnMgr()->withConn(id, [&](CConn& c) { EXPECT_GT(c.sock(), 1024); }));
        l.sendAll(packet(7, "above"));
        ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
        EXPECT_EQ(m.owner.of(4)[0].bytes, packet(7, "above"));
        std::string out = packet(8, "back");
        ASSERT_GE(m.mod->getConnMgr()->send(id, out.data(), uint32_t(out.size())), 0);
        std::string got(out.size(), '\0');
        ASSERT_EQ(::recv(l.peer, got.data(), got.size(), MSG_WAITALL), ssize_t(out.size()));
        EXPECT_EQ(got, out);
        std::atomic<bool> ran{false};
        postFunc(
            &m.thread, [&] { ran = true; }, 1);
        ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
        m.mod->NetModStop();
        m.thread.stop();
        EXPECT_FALSE(m.thread.isStarted());
    }
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// A wait that fails (here: more descriptors watched than the process may
// hold) is logged with the loops' own texts, the I/O loop once per 50
// failures, and neither loop ends: once the waits succeed again a packet is
// delivered as before.
TEST(Conn, FailedWaitsAreLoggedAndTheLoopsGoOn) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    int sock = -1;
    ASSERT_TRUE(m.mod->getConnMgr()->withConn(id, [&](CConn& c) { sock = c.sock(); }));
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    rlimit none = lim;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // A task ends the task thread's present wait and the I/O loop passes
    // within 25 ms (a watch of a socket watched already changes nothing), so
    // that the next waits of both fail.
    postFunc(
        &m.thread, [] {}, 1);
    m.mod->getIoEngine()->setEvent(id, sock, IO_READ, true);
    bool logged =
        waitUntil([&] { return m.tl.sink.has("select failed, lasterror=") && m.tl.sink.has("select error, ret"); },
                  std::chrono::seconds(10));
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ASSERT_TRUE(logged);
    EXPECT_FALSE(m.tl.sink.has("poll failed"));
    EXPECT_FALSE(m.tl.sink.has("poll error"));
    // 50 failures of 25 ms each make one line.
    EXPECT_LE(m.tl.sink.count("select failed, lasterror="), 2u);
    l.sendAll(packet(9, "after"));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
    EXPECT_EQ(m.owner.of(4)[0].bytes, packet(9, "after"));
}

// A socket watched from another thread while the I/O loop waits is served, a
// posted timer does not fire before it is due, and a stop ends both loops.
TEST(Conn, WaitingLoopsAreWokenByChangesFromOtherThreads) {
    Module m;
    Listener l;
    openTcp(m, l);
    l.sendAll(packet(7, "now"));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));

    struct Timed {
        std::atomic<bool> fired{false};
        void fire() { fired = true; }
    } timed;
    ProtoTimer<Timed> timer(false, &m.thread);
    timer.init(&timed, &Timed::fire);
    auto t0 = std::chrono::steady_clock::now();
    timer.post(150);
    ASSERT_TRUE(waitUntil([&] { return timed.fired.load(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    m.mod->NetModStop();
    m.thread.stop();
    EXPECT_FALSE(m.thread.isStarted());
}

// The I/O loop passes at least every 25 ms, watched sockets or not, so the
// process-wide exit flag ends it within a pass even when nothing happens on
// its sockets and no one calls stop.
TEST(Conn, TheIoLoopNoticesTheProcessExitWithinAPass) {
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "an idle connection watched" : "nothing watched");
        Module m;
        Listener l;
        if (watched) openTcp(m, l);
        ASSERT_TRUE(waitUntil([&] { return m.tl.sink.has("start:"); }));
        gToExit = true;
        bool left = waitUntil([&] { return m.tl.sink.has("exit:"); }, std::chrono::milliseconds(1000));
        gToExit = false;
        EXPECT_TRUE(left);
    }
}

// Only a removal (0x1000) or a connection that is gone ends a watch: a
// descriptor watched for a live connection stays recorded under it whatever
// the wait reports for it, and the connection goes on being served.
TEST(Conn, OnlyARemovalOrAGoneConnectionEndsAWatch) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    int stale = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stale, 0);
    ::close(stale);
    // Its connection finds nothing to read on its own socket when the
    // descriptor is reported, and so keeps the watch.
    IoEngine* engine = m.mod->getIoEngine();
    engine->setEvent(id, stale, IO_READ, true);
    l.sendAll(packet(7, "still"));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
    EXPECT_EQ(m.owner.of(4)[0].bytes, packet(7, "still"));
    EXPECT_TRUE(engine->isReading(stale));
    EXPECT_EQ(engine->connIdOf(stale), id);
    engine->setEvent(id, stale, IO_REMOVE, false);
    EXPECT_FALSE(engine->isReading(stale));
    EXPECT_EQ(engine->connIdOf(stale), -1);
}

TEST(Conn, MergedPacketsOverSocketAreDeliveredInOrder) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    l.sendAll(packet(7, "a") + packet(8, "bb") + packet(9, std::string(2000, 'c')));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 3; }));
    auto d = m.owner.of(4);
    EXPECT_EQ(d[0].uri, 7u);
    EXPECT_EQ(d[1].uri, 8u);
    EXPECT_EQ(d[2].uri, 9u);
    EXPECT_EQ(d[2].connId, id);
}

TEST(Conn, CorruptLengthFailsConnectionAndShortOneWaits) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    std::string ten = packet(1, "");
    l.sendAll(ten.substr(0, 4));  // length 10, nothing more: waits
    ASSERT_TRUE(waitUntil([&] { return m.tl.sink.has("not read length") || m.tl.sink.has("assemble continue"); }));
    EXPECT_TRUE(m.owner.of(5).empty());
    l.sendAll(ten.substr(4));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
    // A length word below the header size still frames a packet, which comes
    // up marked invalid for its consumer to drop.
    l.sendAll(std::string("\x06\x00\x00\x00\x01\x00", 6));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 2; }));
    EXPECT_TRUE(m.owner.of(4)[0].valid);
    EXPECT_FALSE(m.owner.of(4)[1].valid);
    std::string bad("\x04\x00\x00\x00", 4);
    l.sendAll(bad);
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(5).size() == 1; }));
    EXPECT_EQ(m.owner.of(5)[0].err, -1);
    EXPECT_TRUE(m.tl.sink.has("TCP Fxxk!!!wrong length of a packet!!!len/buf_size= 4 4"));
    m.mod->getConnMgr()->withConn(id, [&](CConn& c) { EXPECT_FALSE(m.mod->getIoEngine()->isReading(c.sock())); });
    EXPECT_EQ(m.mod->ConnClose(id), 0);
    EXPECT_EQ(m.mod->ConnClose(id), 0);  // unknown now, still 0
    Packet p;
    EXPECT_EQ(m.mod->ConnSend(id, &p), -1);
}

// A length word beyond what the receive buffer can ever hold is waited for
// like any other: the connection fails, with no error number, once the
// buffer is full; the longest packets that fit still come through, followed
// by the next one.
TEST(Conn, LengthBeyondTheReceiveBufferFailsWhenTheBufferIsFull) {
    struct Case {
        uint32_t length;
        bool fails;
    } cases[] = {{0x7FFFFFFFu, true},
                 {4u * 1024 * 1024 + 4096, true},
                 {4u * 1024 * 1024 + 1, true},
                 {4u * 1024 * 1024 - 4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Module m;
        Listener l;
        openTcp(m, l);
        if (c.fails) {
            // As much as the buffer holds and a little more, not the
            // gigabytes the length word announces.
            std::string start = packet(1, std::string(4 * 1024 * 1024 + 1024 - 10, 'q'));
            for (int i = 0; i < 4; ++i) start[i] = char(c.length >> (8 * i));
            // Sent from a thread of its own: a connection that stops reading
            // leaves the rest unsent until the socket is shut down below.
            std::thread sender([&] { l.sendAll(start); });
            const bool failed = waitUntil([&] { return m.owner.of(5).size() == 1; }, std::chrono::seconds(10));
            ::shutdown(l.peer, SHUT_RDWR);
            sender.join();
            ASSERT_TRUE(failed);
            EXPECT_EQ(m.owner.of(5)[0].err, 0);
            EXPECT_FALSE(m.tl.sink.has("TCP Fxxk!!!wrong length of a packet!!!"));
            EXPECT_TRUE(m.owner.of(4).empty());
        } else {
            l.sendAll(packet(1, std::string(c.length - 10, 'q')) + packet(2, "next"));
            ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 2; }, std::chrono::seconds(10)));
            EXPECT_EQ(m.owner.of(4)[1].uri, 2u);
            EXPECT_TRUE(m.owner.of(5).empty());
        }
    }
}

// A readiness that finds nothing to read (the read says "try again") is
// not a broken link: the connection stays up and the next packet arrives.
TEST(Conn, AReadinessWithNothingToReadLeavesTheLinkUp) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    ASSERT_EQ(m.mod->getConnMgr()->onRecv(id), 0);
    l.sendAll(packet(3, "after"));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
    EXPECT_EQ(m.owner.of(4)[0].uri, 3u);
    EXPECT_TRUE(m.owner.of(5).empty());
}

TEST(Conn, PeerCloseReportsErrorAndStopsWatching) {
    Module m;
    Listener l;
    int id = openTcp(m, l);
    close(l.peer);
    l.peer = -1;
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(5).size() == 1; }));
    m.mod->getConnMgr()->withConn(id, [&](CConn& c) {
        EXPECT_GE(c.sock(), 0);  // stays open until the owner closes it
        EXPECT_FALSE(m.mod->getIoEngine()->isReading(c.sock()));
        EXPECT_EQ(m.mod->getIoEngine()->connIdOf(c.sock()), -1);
    });
}

TEST(Conn, UdpDatagramsMustMatchTheirLength) {
    Module m;
    ConnAttr a;
    a.connType = CONN_UDP;
    a.addr.setInet(loopback(9));  // the remote is replaced by whoever sends
    a.addr.setUseAsIs(true);
    int id = m.create(a);
    ASSERT_EQ(m.mod->ConnConnect(id), 0);
    sockaddr_in local;
    m.mod->getConnMgr()->withConn(id, [&](CConn& c) {
        socklen_t len = sizeof(local);
        getsockname(c.sock(), reinterpret_cast<sockaddr*>(&local), &len);
    });
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    auto dgram = [&](const std::string& d) {
        sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    };
    // A dropped datagram frees the receive buffer's storage; a delivered one
    // leaves it for the next read.
    auto blocks = [&] {
        uint64_t n = 99;
        m.mod->getConnMgr()->withConn(id, [&](CConn& c) { n = c.recvBuffer().blocks(); });
        return n;
    };
    dgram("abc");
    ASSERT_TRUE(waitUntil([&] { return m.tl.sink.has("UDP Error: udp packet size < 4, drop it. size= 3"); }));
    EXPECT_EQ(blocks(), 0u);
    std::string wrong = packet(3, std::string(14, 'w'));
    wrong[0] = 20;
    dgram(wrong);
    ASSERT_TRUE(waitUntil([&] { return m.tl.sink.has("UDP Fxxk!!!wrong length of a packet!!!len/buf_size= 20 24"); }));
    EXPECT_EQ(blocks(), 0u);
    dgram(packet(5, "ok"));
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(4).size() == 1; }));
    EXPECT_EQ(m.owner.of(4)[0].uri, 5u);
    EXPECT_EQ(blocks(), 1u);
    // The connection answers whoever sent last.
    Packet* p = m.mod->PacketAlloc(packet(6, "back").data(), 14);
    EXPECT_EQ(m.mod->ConnSend(id, p), 0);
    m.mod->PacketRelease(p);
    char buf[64];
    timeval tv{2, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(recv(s, buf, sizeof(buf), 0), 14);
    close(s);
}

// The manager's end leaves the connections still in its table to their
// owner: the link stays open to the peer until the owner deletes it.
TEST(Conn, AManagersEndLeavesItsConnectionsToTheirOwner) {
    Module m;
    Listener l;
    CConn* conn = nullptr;
    int sock = -1;
    {
        CConnMgr mgr(m.mod.get());
        ConnAttr a = tcpAttr(l.port);
        int id = mgr.newConn(&a);
        ASSERT_GT(id, 0);
        ASSERT_EQ(mgr.connect(id), 0);
        l.accept1();
        ASSERT_GE(l.peer, 0);
        ASSERT_TRUE(mgr.withConn(id, [&](CConn& c) {
            conn = &c;
            sock = c.sock();
        }));
    }
    ASSERT_GE(sock, 0);
    char byte = 0;
    errno = 0;
    ASSERT_EQ(::recv(l.peer, &byte, 1, MSG_DONTWAIT), -1);  // no end of the stream
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_NE(::fcntl(sock, F_GETFD), -1);  // still open
    delete conn;
    EXPECT_EQ(::recv(l.peer, &byte, 1, MSG_DONTWAIT), 0);
}

TEST(Conn, IdsBindingAndRefusals) {
    Module m;
    Listener l;
    ConnAttr a = tcpAttr(l.port);
    int first = m.create(a);
    m.mod->ConnClose(first);
    int second = m.create(a);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(m.mod->ConnClose(0), -1);

    ConnAttr transit = tcpAttr(0, 1);
    uint16_t port = 1;
    EXPECT_EQ(m.bind(transit, port), -1);

    // Hold the first free port from 5090 and the next: binding skips them.
    std::vector<int> held;
    std::vector<uint16_t> heldPorts;
    for (uint16_t p = 5090; p < 5589 && held.size() < 2; ++p) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in = loopback(p);
        if (bind(s, reinterpret_cast<sockaddr*>(&in), sizeof(in)) == 0) {
            held.push_back(s);
            heldPorts.push_back(p);
        } else {
            close(s);
        }
    }
    ConnAttr u;
    u.connType = CONN_UDP;
    u.addr.setInet(loopback(5090));
    int bid = m.bind(u, port);
    ASSERT_GT(bid, 0);
    EXPECT_GT(port, heldPorts[0]);
    EXPECT_NE(port, heldPorts[1]);
    EXPECT_TRUE(m.tl.sink.has("[CConn::bindUDP] fail, "));
    for (int s : held) close(s);
}

TEST(Conn, SendQueueKeepsAtMost1025Packets) {
    Module m;
    Listener l;
    int id = openTcp(m, l);  // the peer never reads
    std::string big(65536, 'b');
    for (int i = 0; i < 400; ++i) {
        Packet* p = m.mod->PacketAlloc(big.data(), big.size());
        m.mod->ConnSend(id, p);
        m.mod->PacketRelease(p);
    }
    std::string small = packet(1, "x");
    for (int i = 0; i < 1100; ++i) {
        Packet* p = m.mod->PacketAlloc(small.data(), small.size());
        m.mod->ConnSend(id, p);
        m.mod->PacketRelease(p);
    }
    size_t queued = 0;
    m.mod->getConnMgr()->withConn(id, [&](CConn& c) { queued = c.queuedCount(); });
    EXPECT_EQ(queued, 1025u);
}

TEST(Conn, OversizedReceivedPacketIsLoggedAndDropped) {
    Module m;
    std::string d(kMaxPacketSize, '\0');
    Packet* p = m.mod->PacketAlloc(d.data(), d.size());
    CNetEvent e;
    e.connId = 33;
    e.type = CNetEvent::EV_DATA;
    m.mod->NotifyEvent(e, p);
    CNetEvent sending;
    sending.type = CNetEvent::EV_SENDING;
    m.mod->NotifyEvent(sending, nullptr);
    m.mod->PacketRelease(p);
    EXPECT_TRUE(m.tl.sink.has("recv invalid data!!! connId= 33"));
    CNetEvent closed;
    closed.connId = 34;
    closed.type = CNetEvent::EV_CLOSED;
    m.mod->NotifyEvent(closed, nullptr);
    ASSERT_TRUE(waitUntil([&] { return m.owner.of(6).size() == 1; }));
    EXPECT_TRUE(m.owner.of(3).empty());
    EXPECT_TRUE(m.owner.of(4).empty());
}
