// The detection messages: optional tails, the ping payload pattern and the
// round trip of every message.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/links/module/ProxyDetectMsgs.h"
#include "testing/media_peer/DetectMachine.h"

using namespace protocol::media;

namespace {

std::string packed(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return std::string(p.data(), p.size());
}

TEST(ProxyDetectMsgsTest, PingPayloadFollowsItsPatternAndAnEmptyPayloadStillEndsWithTheUid) {
    std::string fill = PLiveAvpDetectPing::fill(300);
    EXPECT_EQ(fill.substr(0, 3), "abc");
    EXPECT_EQ(fill[159], '\0');
    EXPECT_EQ(fill[160], '\x01');
    PLiveAvpDetectPing ping;
    ping.version = 1;
    ping.seq = 3;
    ping.port = 4000;
    ping.uid = 77;
    std::string bytes = packed(ping);
    EXPECT_EQ(bytes.size(), 4u + 4 + 4 + 2 + 2 + 4);
    PLiveAvpDetectPing back;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    back.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(back.uid, 77u);
    EXPECT_EQ(back.port, 4000);
}

TEST(ProxyDetectMsgsTest, OptionalTailsAreReadOnlyWhenPresentAndAllowed) {
    // A version-0 answer that stops after the server time.
    PLiveAvpDetectPingRes res;
    res.serverTime = 99;
    std::string bytes = packed(res).substr(0, packed(res).size() - 4);
    PLiveAvpDetectPingRes r;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    r.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(r.serverTime, 99u);

    // A version-0 report keeps its results to itself.
    PUserReportDetectResult rep;
    rep.extResults.resize(2);
    std::string rb = packed(rep);
    PUserReportDetectResult rr;
    mediaSox::Unpack rup(rb.data(), rb.size());
    rr.unmarshal(rup);
    EXPECT_TRUE(rr.extResults.empty());

    // A sync that ends after the media map.
    PUserInfoSync2PA sync;
    sync.userMedia[1] = 2;
    sync.serviceType = 5;
    sync.clientType = 6;
    sync.voiceOnlySdk = 1;
    std::string sb = packed(sync);
    sb.resize(sb.size() - (4 + 8 + 4 + 1));
    PUserInfoSync2PA sr;
    mediaSox::Unpack sup(sb.data(), sb.size());
    sr.unmarshal(sup);
    EXPECT_FALSE(sup.hasError());
    EXPECT_EQ(sr.userMedia.at(1), 2u);
    EXPECT_EQ(sr.serviceType, 0u);
    EXPECT_EQ(sr.voiceOnlySdk, 0);
}

TEST(ProxyDetectMsgsTest, DetectListAndReportRoundTrip) {
    PLiveStartDetect list;
    list.appId = 3;
    list.uid = 4;
    list.hashId = 9;
    list.flag = 2;
    PLiveProxyDetectInfo info;
    info.proxyId = uint64_t{0x0100007F} << 32 | 5;
    info.ports = {7001, 7002};
    info.echoValue1 = 11;
    list.proxies = {info, info};
    std::string bytes = packed(list);
    PLiveStartDetect back;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    back.unmarshal(up);
    ASSERT_EQ(back.proxies.size(), 2u);
    EXPECT_EQ(back.proxies[1].ports, info.ports);
    EXPECT_EQ(back.proxies[1].proxyId, info.proxyId);
    EXPECT_EQ(packed(back), bytes);

    PUserReportDetectResult rep;
    rep.version = 1;
    rep.extResults.resize(1);
    rep.extResults[0].avgRtt = 12;
    std::string rb = packed(rep);
    PUserReportDetectResult rr;
    mediaSox::Unpack rup(rb.data(), rb.size());
    rr.unmarshal(rup);
    ASSERT_EQ(rr.extResults.size(), 1u);
    EXPECT_EQ(rr.extResults[0].avgRtt, 12u);

    // A truncated list keeps the whole records only, and flags the error.
    std::string cut = bytes.substr(0, bytes.size() - 3);
    PLiveStartDetect partial;
    mediaSox::Unpack cup(cut.data(), cut.size());
    partial.unmarshal(cup);
    EXPECT_TRUE(cup.hasError());
    EXPECT_EQ(partial.proxies.size(), 1u);
}

// One ping to a machine over UDP; true with the answer when one came.
bool pingMachine(uint16_t port, const PLiveAvpDetectPing& ping, PLiveAvpDetectPingRes& out) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7F000001);
    std::string body = packed(ping);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    p << static_cast<uint32_t>(10 + body.size()) << detectUri::PLiveAvpDetectPing << uint16_t{200};
    std::string bytes = std::string(p.data(), p.size()) + body;
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    pollfd pfd{fd, POLLIN, 0};
    bool got = false;
    if (::poll(&pfd, 1, 300) == 1) {
        char in[2048];
        ssize_t n = ::recv(fd, in, sizeof(in), 0);
        if (n >= 10) {
            mediaSox::Unpack up(in + 10, static_cast<size_t>(n) - 10);
            out.unmarshal(up);
            got = !up.hasError();
        }
    }
    ::close(fd);
    return got;
}

TEST(ProxyDetectMsgsTest, DetectMachinesAnswerPingsUnlessSilent) {
    orvane::testing::media::DetectMachine answering, silent;
    silent.setSilent(true);
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(silent.start());
    PLiveAvpDetectPing ping;
    ping.version = 1;
    ping.seq = 2;
    ping.timeStamp = 4321;
    ping.port = answering.port();
    ping.payload = PLiveAvpDetectPing::fill(16);
    ping.uid = 5;
    PLiveAvpDetectPingRes res;
    ASSERT_TRUE(pingMachine(answering.port(), ping, res));
    EXPECT_EQ(res.timeStamp, 4321u);
    EXPECT_EQ(res.port, answering.port());
    EXPECT_EQ(res.maxSeq, 2u);
    EXPECT_EQ(res.recvCount, 1u);
    EXPECT_EQ(answering.pings().at(0).uid, 5u);
    // The silent machine counts the ping but the poll above times out.
    EXPECT_FALSE(pingMachine(silent.port(), ping, res));
    EXPECT_EQ(silent.pingCount(), 1u);
}

}  // namespace
