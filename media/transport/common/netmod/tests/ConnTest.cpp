#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/AdaptLock.h"
#include "media/transport/common/netmod/CConn.h"
#include "media/transport/common/netmod/CConnMgr.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/netmod/MemPool.h"
#include "media/transport/common/netmod/NetMod.h"
#include "testing/FreePort.h"

using namespace mediaNetMod;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;

struct Ev {
    uint32_t connId, type, state;
    uint64_t param;
    std::string bytes;
    bool hasPacket;
    uint32_t srcIp;
    uint16_t srcPort;
};

// Keeps every event; copies and releases the packets it receives, and runs
// onPacket (when set) after each packet, as an owner reacting to it would.
class Recorder : public IEventHandler {
public:
    void OnEvent(CNetEvent* e, Packet* p) override {
        Ev ev{e->m_connId, e->m_eventType, e->m_state, e->m_param, {}, p != nullptr, 0, 0};
        if (p != nullptr) {
            ev.bytes.assign(p->m_data, p->m_length);
            ev.srcIp = p->m_addr.sockaddr4().sin_addr.s_addr;
            ev.srcPort = ntohs(p->m_addr.getsockportv4());
            PacketRelease(p);
        }
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_events.push_back(ev);
            m_cv.notify_all();
        }
        if (e->m_eventType == kEventPacket && onPacket) onPacket();
    }
    std::function<void()> onPacket;
    bool waitFor(const std::function<bool(const std::vector<Ev>&)>& pred) {
        std::unique_lock<std::mutex> l(m_mutex);
        return m_cv.wait_for(l, kBound, [&] { return pred(m_events); });
    }
    bool waitCount(uint32_t type, size_t n) {
        return waitFor([&](const std::vector<Ev>& evs) { return count(evs, type) >= n; });
    }
    std::vector<Ev> of(uint32_t type) {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Ev> r;
        for (const auto& e : m_events)
            if (e.type == type) r.push_back(e);
        return r;
    }
    std::vector<Ev> all() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.clear();
    }
    static size_t count(const std::vector<Ev>& evs, uint32_t type) {
        size_t n = 0;
        for (const auto& e : evs) n += e.type == type;
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Ev> m_events;
};

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A media packet of the normal form with a body of n bytes.
std::string mediaPacket(uint32_t uri, size_t body, char fill) {
    return le32(static_cast<uint32_t>(body + 10)) + le32(uri) + std::string("\xc8\x00", 2) + std::string(body, fill);
}

// A compact-form packet of total length len (>= 4).
std::string compactPacket(uint16_t len, uint8_t type, char fill) {
    uint16_t v = static_cast<uint16_t>((len << 4) | type);
    std::string s;
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
    s += '\0';
    s += '\x80';
    s += std::string(len - 4, fill);
    return s;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) == 1;
}

void writeAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        ASSERT_GT(n, 0);
        off += static_cast<size_t>(n);
    }
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

uint16_t boundPort(int fd) {
    sockaddr_in6 a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin6_port);
}

// A connection driven by the test thread over one end of a stream socket
// pair: the test decides exactly which bytes each read sees.
class DirectConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rec.clear();
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0);
        m_attr.m_sockType = kSockTcp;
        m_attr.m_handler = &m_rec;
    }
    void TearDown() override {
        delete m_conn;
        m_conn = nullptr;
        if (m_pair[1] >= 0) ::close(m_pair[1]);
        IoEngine::Release();
        MemPool::Release();
        AdaptLock::Release();
    }
    void adopt(Extension* ext = nullptr) {
        m_attr.m_extensions[0] = ext;
        m_conn = new CConn(false);
        sockaddrv46 peer;
        ASSERT_GT(m_conn->init(&m_attr, m_pair[0], peer), 0);
    }
    // Writes bytes to the peer end and lets the connection read them.
    void feed(const std::string& bytes) {
        writeAll(m_pair[1], bytes);
        ASSERT_TRUE(readable(m_pair[0]));
        m_conn->onRecv();
    }

    int m_pair[2] = {-1, -1};
    ConnAttr m_attr;
    Recorder m_rec;
    CConn* m_conn = nullptr;
};

}  // namespace

TEST_F(DirectConnTest, StreamCutAtEveryBoundary) {
    adopt();
    const std::string stream = mediaPacket(7681288, 5, 'a') + compactPacket(12, 4, 'b') + mediaPacket(333, 0, 'c') +
                               mediaPacket(845, 300, 'd');
    const std::vector<size_t> ends = {15, 27, 37, stream.size()};
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        m_rec.clear();
        feed(stream.substr(0, cut));
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        ASSERT_EQ(m_rec.of(kEventPacket).size(), whole) << "cut " << cut;
        feed(stream.substr(cut));
        auto pkts = m_rec.of(kEventPacket);
        ASSERT_EQ(pkts.size(), 4u) << "cut " << cut;
        size_t start = 0;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(pkts[i].bytes, stream.substr(start, ends[i] - start)) << "cut " << cut << " packet " << i;
            start = ends[i];
        }
        ASSERT_EQ(m_conn->recvBuffer().size(), 0u);
    }
    EXPECT_TRUE(m_rec.of(kEventError).empty());
}

TEST_F(DirectConnTest, MergedPacketsInOneReadAndThreeWaySplit) {
    adopt();
    feed(mediaPacket(1, 3, 'x') + mediaPacket(2, 4, 'y'));
    auto pkts = m_rec.of(kEventPacket);
    ASSERT_EQ(pkts.size(), 2u);
    EXPECT_EQ(pkts[0].bytes, mediaPacket(1, 3, 'x'));
    EXPECT_EQ(pkts[1].bytes, mediaPacket(2, 4, 'y'));
    m_rec.clear();
    std::string p = mediaPacket(3, 20, 'z');
    feed(p.substr(0, 2));
    feed(p.substr(2, 10));
    EXPECT_TRUE(m_rec.of(kEventPacket).empty());
    feed(p.substr(12));
    ASSERT_EQ(m_rec.of(kEventPacket).size(), 1u);
    EXPECT_NE(m_rec.of(kEventPacket)[0].bytes.size(), 0u);
}

// Closing only stops the socket being watched: the packets already cut
// from the same read still reach the owner, in order, and nothing fails.
TEST_F(DirectConnTest, AnOwnerClosingOnAPacketStillGetsTheRestOfThatRead) {
    adopt();
    m_rec.onPacket = [this] { m_conn->close(); };
    const std::string stream = mediaPacket(1, 3, 'x') + mediaPacket(2, 4, 'y') + mediaPacket(3, 5, 'z');
    feed(stream);
    auto pkts = m_rec.of(kEventPacket);
    ASSERT_EQ(pkts.size(), 3u);
    EXPECT_EQ(pkts[0].bytes + pkts[1].bytes + pkts[2].bytes, stream);
    EXPECT_TRUE(m_rec.of(kEventError).empty());
    EXPECT_EQ(m_conn->recvBuffer().size(), 0u);
}

TEST_F(DirectConnTest, FramingLengthErrorsFailTheConnection) {
    struct Case {
        std::string bytes;
    } cases[] = {{le32(4) + "rest"}, {compactPacket(12, 1, 'q').replace(0, 2, std::string("\x32\x00", 2))}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        adopt();
        feed(c.bytes);
        EXPECT_TRUE(m_rec.of(kEventPacket).empty());
        ASSERT_EQ(m_rec.of(kEventError).size(), 1u);
        EXPECT_FALSE(IoEngine::Instance()->hasConn(m_pair[0]));
    }
}

// A packet longer than the receive buffer can hold never completes: once
// the buffer is full the read fails and the connection with it.
TEST_F(DirectConnTest, FullReceiveBufferFailsTheConnection) {
    adopt();
    feed(le32(0x7fffffff) + std::string(60, 'h'));
    const std::string chunk(65536, 'f');
    size_t held = 64;
    while (held < 8388608 && m_rec.of(kEventError).empty()) {
        feed(chunk);
        held = m_conn->recvBuffer().size();
    }
    EXPECT_EQ(held, 8388608u);
    EXPECT_TRUE(m_rec.of(kEventError).empty());
    feed(chunk);
    EXPECT_TRUE(m_rec.of(kEventPacket).empty());
    ASSERT_EQ(m_rec.of(kEventError).size(), 1u);
    EXPECT_FALSE(IoEngine::Instance()->hasConn(m_pair[0]));
}

TEST_F(DirectConnTest, PeerShutdownAfterLastPacketRaisesError) {
    adopt();
    writeAll(m_pair[1], mediaPacket(9, 2, 'k'));
    ::close(m_pair[1]);
    m_pair[1] = -1;
    ASSERT_TRUE(readable(m_pair[0]));
    m_conn->onRecv();  // the packet
    m_conn->onRecv();  // end of stream
    auto all = m_rec.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].type, kEventPacket);
    EXPECT_EQ(all[1].type, kEventError);
}

TEST_F(DirectConnTest, DirectLayerDeliversRawBytes) {
    Extension direct;
    direct.m_kind = Extension::kDirect;
    adopt(&direct);
    std::string any(100, '\x01');
    feed(any);
    auto raw = m_rec.of(kEventRawData);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].bytes, any);
    EXPECT_TRUE(m_rec.of(kEventPacket).empty());
}

TEST_F(DirectConnTest, FullQueueKeepsNewestAndPartialWritesResumeInOrder) {
    adopt();
    int small = 4096;
    ::setsockopt(m_pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ::setsockopt(m_pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    // Fill the socket so that it takes no more bytes.
    std::string filler;
    for (;;) {
        char chunk[512];
        std::memset(chunk, 'F', sizeof(chunk));
        ssize_t n = ::send(m_pair[0], chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n <= 0) break;
        filler.append(chunk, static_cast<size_t>(n));
    }
    std::vector<std::string> sent;
    for (int i = 0; i < 1030; ++i) {
        std::string body = "#" + std::to_string(i) + "#" + std::string(700, static_cast<char>('a' + i % 26));
        sent.push_back(body);
        m_conn->send(MemPool::Instance()->newPacket(body.data(), body.size()));
    }
    EXPECT_EQ(m_conn->getSendListSize(), 1025u);
    EXPECT_TRUE(IoEngine::Instance()->isWatched(m_pair[0], IoEngine::kWrite));
    // Drain the peer while the connection flushes whenever its socket is writable.
    std::string expect = filler;
    for (size_t i = 5; i < sent.size(); ++i) expect += sent[i];
    std::string got;
    char buf[65536];
    while (got.size() < expect.size()) {
        ssize_t n = ::recv(m_pair[1], buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        pollfd p{m_pair[0], POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1) m_conn->onSend();
        if (n <= 0) {
            ASSERT_TRUE(readable(m_pair[1]) || m_conn->getSendListSize() == 0);
        }
    }
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    EXPECT_EQ(m_conn->getSendListSize(), 0u);
    EXPECT_FALSE(IoEngine::Instance()->isWatched(m_pair[0], IoEngine::kWrite));
}

// The socket has no option that turns the broken-pipe signal off here; each
// send asks for that itself, so a peer that went away costs the packet only.
TEST_F(DirectConnTest, ASendToAPeerThatWentAwayDropsThePacketWithoutASignal) {
    auto previous = ::signal(SIGPIPE, SIG_DFL);
    adopt();
    ::close(m_pair[1]);
    m_pair[1] = -1;
    const std::string body = mediaPacket(9, 2, 'p');
    m_conn->send(MemPool::Instance()->newPacket(body.data(), body.size()));
    EXPECT_EQ(m_conn->getSendListSize(), 0u);
    ::signal(SIGPIPE, previous);
}

TEST_F(DirectConnTest, CloseSendsNothingQueuedAndDestructionReturnsIt) {
    adopt();
    MemPool* pool = MemPool::Instance();
    const size_t before = pool->freeCount(1504);
    int small = 4096;
    ::setsockopt(m_pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    size_t filler = 0;
    char chunk[512] = {};
    for (ssize_t n; (n = ::send(m_pair[0], chunk, sizeof(chunk), MSG_DONTWAIT)) > 0;) filler += static_cast<size_t>(n);
    for (int i = 0; i < 3; ++i) m_conn->send(pool->newPacket(std::string(1000, 'q').data(), 1000));
    EXPECT_EQ(m_conn->getSendListSize(), 3u);
    EXPECT_EQ(pool->freeCount(1504), before - 3);
    m_conn->close();
    EXPECT_EQ(m_conn->state(), kStateClosed);
    m_conn->onSend();  // a late writable report writes nothing
    m_conn->send(pool->newPacket("x", 1));
    EXPECT_EQ(m_conn->getSendListSize(), 3u);
    EXPECT_EQ(m_conn->onRecv(), -1);
    std::string got;
    char buf[8192];
    for (ssize_t n; (n = ::recv(m_pair[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got.size(), filler);
    delete m_conn;
    m_conn = nullptr;
    EXPECT_EQ(pool->freeCount(1504), before);
}

// The I/O loop may report a refused socket again (the user's send watches it
// for writing anew): the connection stays failed and never reports connected.
TEST(ConnConnectTest, LaterReadinessAfterARefusalReportsNothingMore) {
    orvane::testing::RefusingPort refused;
    Recorder rec;
    ConnAttr attr;
    attr.m_sockType = kSockTcp;
    attr.m_remoteIp = htonl(INADDR_LOOPBACK);
    attr.m_remotePort = refused.port();
    attr.m_handler = &rec;
    auto conn = std::make_unique<CConn>(false);
    ASSERT_GT(conn->init(&attr), 0);
    ASSERT_EQ(conn->connect(0, 0), 0);
    pollfd p{conn->fd(), POLLOUT, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())), 1);
    conn->onSend();
    ASSERT_EQ(rec.of(kEventError).size(), 1u);
    conn->send(MemPool::Instance()->newPacket("late", 4));
    conn->onSend();
    conn->onRecv();
    EXPECT_TRUE(rec.of(kEventConnected).empty());
    EXPECT_EQ(rec.of(kEventError).size(), 1u);
    EXPECT_EQ(conn->state(), kStateConnecting);
    conn.reset();
    IoEngine::Release();
    MemPool::Release();
    AdaptLock::Release();
}

namespace {

// A UDP connection driven by the test thread over real loopback sockets.
class UdpConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        ASSERT_EQ(::bind(m_peer, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socklen_t len = sizeof(a);
        ::getsockname(m_peer, reinterpret_cast<sockaddr*>(&a), &len);
        m_peerPort = ntohs(a.sin_port);
        ConnAttr attr;
        attr.m_sockType = kSockUdp;
        attr.m_remoteIp = htonl(INADDR_LOOPBACK);
        attr.m_remotePort = m_peerPort;
        attr.m_handler = &m_rec;
        m_conn = new CConn(false);
        ASSERT_GT(m_conn->init(&attr), 0);
        ASSERT_EQ(m_conn->connect(0, 0), 0);
        // The I/O loop's first readiness (writable) completes the connection.
        m_conn->onSend();
        ASSERT_EQ(m_rec.of(kEventConnected).size(), 1u);
        m_rec.clear();
        m_port = boundPort(m_conn->fd());
    }
    void TearDown() override {
        delete m_conn;
        ::close(m_peer);
        IoEngine::Release();
        MemPool::Release();
        AdaptLock::Release();
    }
    void datagramFrom(int fd, const std::string& bytes) {
        sockaddr_in to = loopback(m_port);
        ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(readable(m_conn->fd()));
        m_conn->onRecv();
    }

    int m_peer = -1;
    uint16_t m_peerPort = 0;
    uint16_t m_port = 0;
    Recorder m_rec;
    CConn* m_conn = nullptr;
};

}  // namespace

TEST_F(UdpConnTest, DatagramChecks) {
    std::string nine = le32(9) + "abcde";
    std::string wrong = le32(10) + "abcde";
    struct Case {
        std::string bytes;
        bool delivered;
    } cases[] = {{nine, true}, {wrong, false}, {"abc", false}, {mediaPacket(7, 30, 'u'), true}};
    for (const auto& c : cases) {
        m_rec.clear();
        datagramFrom(m_peer, c.bytes);
        auto pkts = m_rec.of(kEventPacket);
        ASSERT_EQ(pkts.size(), c.delivered ? 1u : 0u) << c.bytes.size();
        if (c.delivered) {
            EXPECT_EQ(pkts[0].bytes, c.bytes);
            EXPECT_EQ(pkts[0].srcPort, m_peerPort);
            EXPECT_EQ(pkts[0].srcIp, htonl(INADDR_LOOPBACK));
        }
        EXPECT_TRUE(m_rec.of(kEventError).empty());
    }
}

// A readable datagram socket is drained whatever the owner does with the
// first datagram: closing on it does not leave the others unread.
TEST_F(UdpConnTest, AnOwnerClosingOnADatagramStillGetsTheOnesWaiting) {
    m_rec.onPacket = [this] { m_conn->close(); };
    const std::string first = mediaPacket(1, 2, 'f'), second = mediaPacket(2, 6, 's');
    sockaddr_in to = loopback(m_port);
    ASSERT_EQ(::sendto(m_peer, first.data(), first.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(first.size()));
    datagramFrom(m_peer, second);
    auto pkts = m_rec.of(kEventPacket);
    ASSERT_EQ(pkts.size(), 2u);
    EXPECT_EQ(pkts[0].bytes, first);
    EXPECT_EQ(pkts[1].bytes, second);
    EXPECT_TRUE(m_rec.of(kEventError).empty());
}

TEST_F(UdpConnTest, DatagramFromAnotherSourceKeepsItsAddress) {
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);
    datagramFrom(other, mediaPacket(1, 1, 'o'));
    auto pkts = m_rec.of(kEventPacket);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].srcPort, ntohs(a.sin_port));
    ::close(other);
}

TEST_F(UdpConnTest, SendGoesToPacketAddressOrRemote) {
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);

    Packet* toRemote = PacketAlloc("to-remote", 9);
    toRemote->m_addr.initsockaddrs();  // unset: the connection's remote address
    m_conn->send(toRemote);
    Packet* toOther = PacketAlloc("to-other", 8);
    toOther->m_addr.setsockaddrsv46(htonl(INADDR_LOOPBACK), ntohs(a.sin_port));
    m_conn->send(toOther);

    char buf[64];
    ASSERT_TRUE(readable(m_peer));
    ASSERT_EQ(::recv(m_peer, buf, sizeof(buf), 0), 9);
    EXPECT_EQ(std::string(buf, 9), "to-remote");
    ASSERT_TRUE(readable(other));
    ASSERT_EQ(::recv(other, buf, sizeof(buf), 0), 8);
    EXPECT_EQ(std::string(buf, 8), "to-other");
    ::close(other);
}

namespace {

// The whole socket module with its I/O-loop thread.
// Handlers are members so that they outlive the I/O-loop thread.
class NetModTest : public ::testing::Test {
protected:
    void SetUp() override { NetModStart(); }
    void TearDown() override { NetModStop(); }
    Recorder rec, listener, adopted;
};

}  // namespace

TEST_F(NetModTest, TcpConnectSendReceiveAndClose) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t len = sizeof(a);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);

    ConnAttr attr;
    attr.m_sockType = kSockTcp;
    attr.m_remoteIp = htonl(INADDR_LOOPBACK);
    attr.m_remotePort = ntohs(a.sin_port);
    attr.m_handler = &rec;
    int id = ConnCreate(&attr, true);
    ASSERT_GT(id, 0);
    EXPECT_EQ(ConnConnect(id, 0, 0), 0);
    int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(rec.waitCount(kEventConnected, 1));
    ASSERT_TRUE(rec.waitFor([](const std::vector<Ev>& evs) {
        for (const auto& e : evs)
            if (e.type == kEventStateChange && e.state == 10) return true;
        return false;
    }));
    std::vector<uint32_t> states;
    for (const auto& e : rec.of(kEventStateChange)) states.push_back(e.state);
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 10}));

    // Two packets in one write arrive as two events, in order.
    std::string two = mediaPacket(11, 7, 'p') + mediaPacket(12, 70, 'q');
    writeAll(peer, two);
    ASSERT_TRUE(rec.waitCount(kEventPacket, 2));
    auto pkts = rec.of(kEventPacket);
    EXPECT_EQ(pkts[0].bytes + pkts[1].bytes, two);

    // Sending from the module reaches the peer.
    std::string out = mediaPacket(13, 1000, 's');
    ConnSend(id, PacketAlloc(out.data(), out.size()));
    std::string got;
    char buf[4096];
    while (got.size() < out.size()) {
        ASSERT_TRUE(readable(peer));
        ssize_t n = ::recv(peer, buf, sizeof(buf), 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, out);

    // The peer's shutdown shows as an error after the last whole packet.
    writeAll(peer, mediaPacket(14, 3, 'l'));
    ::close(peer);
    ASSERT_TRUE(rec.waitCount(kEventError, 1));
    EXPECT_EQ(rec.of(kEventPacket).size(), 3u);
    EXPECT_EQ(rec.all().back().type, kEventError);

    EXPECT_EQ(ConnClose(id), 0);
    ASSERT_TRUE([&] {
        for (auto deadline = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < deadline;) {
            if (CConnMgr::Instance()->connCount() == 0) return true;
            std::this_thread::yield();
        }
        return false;
    }());
    ::close(server);
}

// What the owner hears when a connect completes: a refused one is an error
// carrying the error number, never a connection, as is one that fails at
// once; one that a server accepts, and a UDP connection with nobody behind
// its remote port, are connected.
TEST_F(NetModTest, ConnectCompletionReportsRefusalAsError) {
    orvane::testing::RefusingPort refused;
    orvane::testing::SilentUdpPort silent;
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    const uint16_t listening = boundPort(server);
    const std::vector<uint32_t> connectedStates = {0, 1, 10};
    const uint32_t lo = htonl(INADDR_LOOPBACK), broadcast = htonl(INADDR_BROADCAST);
    struct Case {
        const char* name;
        uint32_t sockType;
        uint32_t ip;
        uint16_t port;
        bool direct;
        int connectResult;
        int error;  // 0: connected
    } cases[] = {
        {"tcp refused", kSockTcp, lo, refused.port(), false, 0, ECONNREFUSED},
        {"tcp refused, direct layer", kSockTcp, lo, refused.port(), true, 0, ECONNREFUSED},
        {"tcp to the broadcast address, fails at once", kSockTcp, broadcast, 9, false, ENETUNREACH, ENETUNREACH},
        {"tcp accepted", kSockTcp, lo, listening, false, 0, 0},
        {"udp, nobody reading", kSockUdp, lo, silent.port(), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder row;
        Extension direct;
        direct.m_kind = Extension::kDirect;
        ConnAttr attr;
        attr.m_sockType = c.sockType;
        attr.m_remoteIp = c.ip;
        attr.m_remotePort = c.port;
        attr.m_handler = &row;
        if (c.direct) attr.m_extensions[0] = &direct;
        int id = ConnCreate(&attr, false);
        ASSERT_GT(id, 0);
        ASSERT_EQ(ConnConnect(id, 0, 0), c.connectResult);
        const bool connected = c.error == 0;
        ASSERT_TRUE(row.waitFor([&](const std::vector<Ev>& evs) {
            for (const auto& e : evs)
                if (connected ? (e.type == kEventStateChange && e.state == 10) : e.type == kEventError) return true;
            return false;
        }));
        std::vector<uint32_t> states;
        for (const auto& e : row.of(kEventStateChange)) states.push_back(e.state);
        auto errors = row.of(kEventError);
        if (connected) {
            EXPECT_EQ(states, connectedStates);
            EXPECT_EQ(row.of(kEventConnected).size(), 1u);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(states, std::vector<uint32_t>{0});
            EXPECT_TRUE(row.of(kEventConnected).empty());
            ASSERT_EQ(errors.size(), 1u);
            // Only the listen result carries a parameter.
            EXPECT_EQ(errors[0].param, 0u);
            EXPECT_FALSE(errors[0].hasPacket);
        }
        // Gone from the loop before the recorder goes.
        EXPECT_EQ(ConnClose(id), 0);
        ASSERT_TRUE([&] {
            for (auto deadline = std::chrono::steady_clock::now() + kBound;
                 std::chrono::steady_clock::now() < deadline;) {
                if (CConnMgr::Instance()->connCount() == 0) return true;
                std::this_thread::yield();
            }
            return false;
        }());
    }
    ::close(server);
}

TEST_F(NetModTest, ListenAcceptAndAdopt) {
    ConnAttr attr;
    attr.m_sockType = kSockTcp;
    attr.m_handler = &listener;
    int id = ConnCreate(&attr, false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(ConnListen(id, 0), 0);
    auto results = listener.of(kEventListenResult);  // raised on this thread
    ASSERT_EQ(results.size(), 1u);
    uint32_t port = static_cast<uint32_t>(results[0].param & 0xFFFFFFFFu);
    EXPECT_EQ(results[0].param >> 32, 0u);
    EXPECT_GE(port, 6000u);
    EXPECT_LE(port, 32766u);

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_TRUE(listener.waitCount(kEventAccepted, 1));
    auto acc = listener.of(kEventAccepted)[0];
    ASSERT_EQ(acc.bytes.size(), sizeof(int));
    int fd;
    std::memcpy(&fd, acc.bytes.data(), sizeof(fd));
    EXPECT_EQ(acc.srcIp, htonl(INADDR_LOOPBACK));

    ConnAttr childAttr;
    childAttr.m_sockType = kSockTcp;
    childAttr.m_handler = &adopted;
    sockaddrv46 peer;
    int child = ConnCreate(&childAttr, fd, peer, false);
    ASSERT_GT(child, id);
    writeAll(client, mediaPacket(99, 5, 'c'));
    ASSERT_TRUE(adopted.waitCount(kEventPacket, 1));
    EXPECT_EQ(adopted.of(kEventPacket)[0].bytes, mediaPacket(99, 5, 'c'));
    ::close(client);
}

TEST_F(NetModTest, MissingIdsAndClosedConnections) {
    LogCapture cap;
    EXPECT_EQ(ConnClose(0), -1);
    EXPECT_EQ(ConnConnect(123456, 0, 0), -1);
    EXPECT_EQ(ConnSetNodelay(123456, true), -1);
    size_t before = MemPool::Instance()->freeCount(256);
    ConnSend(123456, PacketAlloc("abc", 3));
    EXPECT_EQ(MemPool::Instance()->freeCount(256), before);
    EXPECT_EQ(ConnClose(123456), 0);
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!cap.contains("[netio] removeConn, conn not found, connId 123456") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(cap.contains("[netio] removeConn, conn not found, connId 123456"));

    ConnAttr bad;
    bad.m_sockType = 3;
    EXPECT_EQ(ConnCreate(&bad, false), -1);
}

// An id that is already in the map keeps its connection; the second one made
// under that id is let go at once, so its socket closes instead of living on
// unreachable and reporting its traffic under the first one's id.
TEST_F(NetModTest, ARepeatedIdKeepsTheFirstConnectionAndClosesTheSecond) {
    int first[2], second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    ConnAttr attr;
    attr.m_sockType = kSockTcp;
    attr.m_handler = &rec;
    sockaddrv46 peer;
    const int id = ConnCreate(&attr, first[0], peer, false);
    ASSERT_GT(id, 0);
    const uint32_t counter = g_curConnId.load();
    g_curConnId.store(static_cast<uint32_t>(id) - 1);
    ConnAttr again = attr;
    again.m_handler = &adopted;
    EXPECT_EQ(ConnCreate(&again, second[0], peer, false), id);
    g_curConnId.store(counter);
    char byte;
    ASSERT_TRUE(readable(second[1]));
    EXPECT_EQ(::recv(second[1], &byte, 1, 0), 0);  // the second connection's socket is closed
    writeAll(first[1], mediaPacket(7, 3, 'f'));
    ASSERT_TRUE(rec.waitCount(kEventPacket, 1));
    EXPECT_EQ(rec.of(kEventPacket)[0].connId, static_cast<uint32_t>(id));
    ::close(first[1]);
    ::close(second[1]);
}

TEST(NetModLifecycleTest, StopWithoutStartAndStopRightAfterStart) {
    LogCapture cap;
    EXPECT_EQ(NetModStop(), 0);
    EXPECT_TRUE(cap.contains("[netio] NetModStop, s_hThread == 0"));
    NetModStart();
    EXPECT_EQ(NetModStop(), 0);
    EXPECT_TRUE(cap.contains("[netio] NetModStop successfully"));
}
