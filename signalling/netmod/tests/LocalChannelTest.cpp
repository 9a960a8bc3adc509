#include "signalling/netmod/LocalChannel.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {
struct DataWatcher : IChannelWatcher {
    void onData(IProtoPacket* p) override { lastUri = p->getUri(); ++count; }
    void onClosed() override { ++closed; }
    std::atomic<uint32_t> lastUri{0};
    std::atomic<int> count{0}, closed{0};
};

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
} // namespace

TEST_F(Local, AnswersPeerPingsAndPassesOtherPackets) {
    std::string ip, port;
    {
        AutoLock l(mgr->getLock());
        ASSERT_TRUE(ch->open(0, 1));
        EXPECT_TRUE(ch->open(0, 1)); // already bound: nothing changes
        EXPECT_EQ(ch->getIpStr(ip, port), "");
    }
    EXPECT_EQ(ip, "127.0.0.1");
    int p = std::stoi(port);
    EXPECT_GE(p, 5090);
    EXPECT_LT(p, 5590);

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(p));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    PingThruLocalSock ping;
    ping.sendTime = "12345";
    std::string bytes = ProtoHelper::ProtoToString(URI_LOCAL_PING, ping);
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    char buf[256];
    timeval tv{3, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ssize_t n = recv(s, buf, sizeof(buf), 0);
    ASSERT_GT(n, 10);
    EXPECT_EQ(ProtoHelper::getUri(buf, size_t(n)), URI_LOCAL_PONG);
    PongThruLocalSock pong;
    Unpack u(buf + 10, uint64_t(n - 10));
    pong.unmarshal(u);
    EXPECT_FALSE(u.hasError());
    EXPECT_EQ(pong.sendTime, "12345");

    struct Other : Marshallable {} other;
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
