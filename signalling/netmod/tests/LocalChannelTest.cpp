#include "signalling/netmod/LocalChannel.h"
#include "signalling/netmod/netmodimp.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {
struct DataWatcher : IChannelWatcher {
    void onData(IProtoPacket* p) override {
        lastUri = p->getUri();
        ++count;
    }
    void onClosed() override { ++closed; }
    std::atomic<uint32_t> lastUri{0};
    std::atomic<int> count{0}, closed{0};
};

sockaddr_in loopback(int port) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// Sends a local ping from socket s to the port; returns the send text of the
// pong that comes back ("" when none comes within 3 s or it is malformed).
std::string pingFrom(int s, int port, const std::string& sendTime) {
    sockaddr_in to = loopback(port);
    PingThruLocalSock ping;
    ping.sendTime = sendTime;
    std::string bytes = ProtoHelper::ProtoToString(URI_LOCAL_PING, ping);
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    char buf[256];
    timeval tv{3, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ssize_t n = recv(s, buf, sizeof(buf), 0);
    if (n <= 10 || ProtoHelper::getUri(buf, size_t(n)) != URI_LOCAL_PONG) return "";
    PongThruLocalSock pong;
    Unpack u(buf + 10, uint64_t(n - 10));
    pong.unmarshal(u);
    return u.hasError() ? "" : pong.sendTime;
}

class Local : public ::testing::Test {
protected:
    void SetUp() override {
        NetSettings::reset();
        NetSettings::get().lookupHost = "localhost";
        mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, 1, &prov));
        AutoLock l(mgr->getLock());
        ch = static_cast<LocalChannel*>(mgr->createLocalChannel());
        ch->watch(&w);
    }
    void TearDown() override {
        {
            AutoLock l(mgr->getLock());
            mgr->deleteChannel(ch);
        }
        mgr->stopInstance();
        IBaseMod::releaseInstance(mgr);
        NetSettings::reset();
    }
    int status() {
        AutoLock l(mgr->getLock());
        return ch->getStatus();
    }
    nettest::TestLog tl{0};
    nettest::TestProvider prov;
    BaseModMgr* mgr = nullptr;
    LocalChannel* ch = nullptr;
    DataWatcher w;
};
}  // namespace

TEST_F(Local, AnswersPeerPingsAndPassesOtherPackets) {
    std::string ip, port;
    {
        AutoLock l(mgr->getLock());
        ASSERT_TRUE(ch->open(0, 1));
        EXPECT_TRUE(ch->open(0, 1));  // already bound: nothing changes
        EXPECT_EQ(ch->getIpStr(ip, port), "");
    }
    EXPECT_EQ(ip, "127.0.0.1");
    int p = std::stoi(port);
    EXPECT_GE(p, 5090);
    EXPECT_LT(p, 5590);

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(p);
    EXPECT_EQ(pingFrom(s, p, "12345"), "12345");

    struct Other : Marshallable {
    } other;
    std::string o = ProtoHelper::ProtoToString(777, other);
    sendto(s, o.data(), o.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ASSERT_TRUE(waitUntil([&] { return w.count.load() == 1; }));
    EXPECT_EQ(w.lastUri.load(), 777u);
    close(s);
}

TEST_F(Local, SelfPingBringsStatusToPongedAndCloseStops) {
    NetSettings::get().localPingIntervalMs = 30;
    {
        AutoLock l(mgr->getLock());
        ASSERT_TRUE(ch->open(0, 1));
    }
    ASSERT_TRUE(waitUntil([&] { return status() == LocalChannel::ST_PONGED; }));
    EXPECT_TRUE(tl.sink.has("recv pong sendTime/now/rtt "));
    {
        AutoLock l(mgr->getLock());
        ch->close(true);
        EXPECT_EQ(ch->localSockId(), -1);
        EXPECT_EQ(mgr->localLinkCount(), 0u);
    }
    EXPECT_EQ(w.closed.load(), 1);
    EXPECT_EQ(status(), LocalChannel::ST_CLOSED);
}

// The self-ping finds the bound socket gone: its pong never comes, both
// sockets are made anew, the watcher hears nothing, and the channel answers
// local peers and its own pings again.
TEST_F(Local, MissedPongRecreatesBothSockets) {
    NetSettings::get().localPingIntervalMs = 60;
    NetSettings::get().localPingTimeoutMs = 20;
    {
        AutoLock l(mgr->getLock());
        ASSERT_TRUE(ch->open(0, 1));
    }
    ASSERT_TRUE(waitUntil([&] { return status() == LocalChannel::ST_PONGED; }));
    int oldLocal, oldPing;
    {
        AutoLock l(mgr->getLock());
        oldLocal = ch->localSockId();
        oldPing = ch->pingSockId();
        mgr->getNetmod()->ConnClose(oldLocal);
    }
    ASSERT_TRUE(waitUntil([&] { return tl.sink.has("reOpen"); }));
    EXPECT_TRUE(tl.sink.has("onPingTimeout"));
    // A new pong on the new sockets brings the status back.
    ASSERT_TRUE(waitUntil([&] {
        AutoLock l(mgr->getLock());
        return ch->localSockId() != oldLocal && ch->localSockId() != -1 && ch->getStatus() == LocalChannel::ST_PONGED;
    }));
    std::string ip, port;
    {
        AutoLock l(mgr->getLock());
        EXPECT_NE(ch->pingSockId(), oldPing);
        EXPECT_NE(ch->pingSockId(), -1);
        EXPECT_EQ(mgr->localLinkCount(), 2u);  // the old ids are gone from the manager
        ch->getIpStr(ip, port);
    }
    EXPECT_EQ(w.closed.load(), 0);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(pingFrom(s, std::stoi(port), "777"), "777");
    close(s);
}

// The ping socket cannot be made (no descriptor is left once the local
// socket has taken the last one): the channel still registers the ping id it
// got, -1, with the manager and logs it, and the local socket works.
TEST_F(Local, PingSocketThatCannotBeMadeIsRegisteredAsIs) {
    std::vector<int> free;
    for (int fd = 0; free.size() < 2 && fd < 65536; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) free.push_back(fd);
    ASSERT_EQ(free.size(), 2u);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(free[1]);  // only free[0] can still be opened
    bool opened = false;
    {
        AutoLock l(mgr->getLock());
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        opened = ch->open(0, 1);
        setrlimit(RLIMIT_NOFILE, &before);
        EXPECT_EQ(ch->getStatus(), 1);
        EXPECT_EQ(mgr->localLinkCount(), 2u);  // the bound socket and the ping id -1
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(tl.sink.has("udp connId -1"));
    std::string ip, port;
    {
        AutoLock l(mgr->getLock());
        ch->getIpStr(ip, port);
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(pingFrom(s, std::stoi(port), "7"), "7");
    close(s);
    AutoLock l(mgr->getLock());
    ch->close();
    EXPECT_EQ(mgr->localLinkCount(), 0u);  // both ids, -1 too, leave the manager
}

// Whether the process still holds the socket of that inode open; the inode
// tells the socket apart from a later one given the same descriptor.
bool socketStillOpen(ino_t inode) {
    const std::string want = "socket:[" + std::to_string(inode) + "]";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target.string() == want) return true;
    }
    return false;
}

// Released without stopInstance while datagrams keep arriving on one of its
// sockets: the module ends its I/O, task and DNS threads before it deletes
// them (the I/O thread would otherwise post into a deleted task thread). The
// bound connection is the test's own: it closes it when the I/O thread, whose
// loop has ended, hands its end to the provider, while the module still
// stands, and that close closes the socket. (The socket is looked for in the
// process rather than by binding its port again, which a test running in
// another process may have taken meanwhile.)
TEST(ModuleRelease, WithoutStopInstanceWhileDataArrives) {
    struct ClosingProvider : nettest::TestProvider {
        // The DNS thread hands its end over too, later. The sender stops with
        // the close: the port it fed is free now, and another process's test
        // may take it.
        void jniRelease() override {
            if (INetMod* m = mod.exchange(nullptr)) m->ConnClose(id);
            if (stop) *stop = true;
        }
        std::atomic<INetMod*> mod{nullptr};
        int id = -1;
        std::atomic<bool>* stop = nullptr;
    };
    nettest::TestLog tl{0};
    PingThruLocalSock ping;
    ping.sendTime = "1";
    const std::string frame = ProtoHelper::ProtoToString(URI_LOCAL_PING, ping);
    for (int round = 0; round < 10; ++round) {
        ClosingProvider prov;
        auto* mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, 1, &prov));
        ConnAttr attr;
        sockaddr_in in = loopback(CConn::kFirstUdpPort);
        attr.addr.setInet(in);
        attr.addr.setUseAsIs(true);
        attr.connType = CONN_UDP;
        uint16_t port = 0;
        ino_t inode = 0;
        {
            AutoLock l(mgr->getLock());
            INetMod* mod = mgr->getNetmod();
            prov.id = mod->ConnBind(&attr, port);
            ASSERT_NE(prov.id, -1);
            ASSERT_TRUE(mod->getConnMgr()->withConn(prov.id, [&](CConn& c) {
                struct stat st;
                if (::fstat(c.sock(), &st) == 0) inode = st.st_ino;
            }));
            prov.mod = mod;
        }
        ASSERT_NE(inode, ino_t(0));
        ASSERT_TRUE(socketStillOpen(inode));
        std::atomic<bool> stop{false};
        prov.stop = &stop;
        std::atomic<int> sent{0};
        std::thread sender([&] {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to = loopback(port);
            while (!stop) {
                sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                ++sent;
            }
            close(s);
        });
        while (sent < 500) std::this_thread::yield();
        IBaseMod::releaseInstance(mgr);
        stop = true;
        sender.join();
        EXPECT_EQ(prov.mod.load(), nullptr) << "round " << round;
        EXPECT_FALSE(socketStillOpen(inode)) << "round " << round;
    }
}
