// The detection messages: optional tails, the ping payload pattern and the
// round trip of every message.
#include <gtest/gtest.h>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/links/module/ProxyDetectMsgs.h"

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

}  // namespace
