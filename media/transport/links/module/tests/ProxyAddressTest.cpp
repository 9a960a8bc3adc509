#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/links/module/ProxyAddrSwitcher.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"

using protocol::media::IpInfo;
using protocol::media::PLiveSlaveProxyInfo;

namespace {

uint32_t ip(const char* t) {
    in_addr a{};
    inet_pton(AF_INET, t, &a);
    return a.s_addr;
}

PLiveSlaveProxyInfo slave(const char* addr, std::vector<uint16_t> tcp, std::vector<uint16_t> udp,
                          std::map<uint8_t, uint32_t> attrs = {}) {
    PLiveSlaveProxyInfo p;
    p.ip = ip(addr);
    p.tcpPorts = std::move(tcp);
    p.udpPorts = std::move(udp);
    p.proxyAttrs = std::move(attrs);
    return p;
}

TEST(ProxyAddrSwitcher, EntriesWithoutAnAddressOrAPortListAreSkippedInOrder) {
    std::vector<NetAddr> out(3);
    ProxyAddrSwitcher::switchMediaProxyAddr({slave("10.0.0.1", {1}, {2}), slave("10.0.0.2", {1}, {}),
                                             slave("0.0.0.0", {1}, {2}), slave("10.0.0.3", {3}, {4})},
                                            out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].m_ip, ip("10.0.0.1"));
    EXPECT_EQ(out[1].m_ip, ip("10.0.0.3"));
    ProxyAddrSwitcher::switchMediaProxyAddr({}, out);
    EXPECT_TRUE(out.empty());
}

TEST(ProxyAddrSwitcher, AttributesFillTheirRoles) {
    std::vector<NetAddr> out;
    ProxyAddrSwitcher::switchMediaProxyAddr({slave("10.0.0.1", {1}, {2}, {{2, 0x35}})}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(proxyAddr::areaType(out[0]), 0x35u);
    EXPECT_EQ(proxyAddr::extValue2High(out[0]), 3u);
    EXPECT_EQ(proxyAddr::groupId(out[0]), 0u);
    EXPECT_FALSE(out[0].m_isVipProxy);
    ProxyAddrSwitcher::switchMediaProxyAddr(
        {slave("10.0.0.1", {1}, {2}, {{0, 7}, {3, 33}, {4, 9}, {5, 55}, {6, 66}, {8, 1}, {10, 100}})}, out);
    EXPECT_EQ(proxyAddr::proxyAttr0(out[0]), 7u);
    EXPECT_EQ(proxyAddr::extValue2High(out[0]), 0u);  // key 2 absent reads as 0 here
    EXPECT_EQ(proxyAddr::groupId(out[0]), 33u);
    EXPECT_TRUE(out[0].m_isVipProxy);
    EXPECT_EQ(proxyAddr::oriUserArea(out[0]), 55u);
    EXPECT_EQ(proxyAddr::proxyAttr6(out[0]), 66u);
    EXPECT_EQ(proxyAddr::proxyAttr10(out[0]), 100u);
}

TEST(ProxyAddrSwitcher, AudioProxiesTakeTheirVipFlagByPositionAndTheLogLineIsExact) {
    IpInfo a, b, c;
    a.ip = ip("10.0.0.1");
    b.ip = ip("10.0.0.2");
    c.ip = ip("10.0.0.3");
    for (IpInfo* i : {&a, &b, &c}) {
        i->tcpPorts = {80, 443};
        i->udpPorts = {8000};
    }
    std::vector<NetAddr> out;
    ProxyAddrSwitcher::switchAudioProxyAddr({a, b, c}, {0, 1}, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ((std::vector<bool>{out[0].m_isVipProxy, out[1].m_isVipProxy, out[2].m_isVipProxy}),
              (std::vector<bool>{false, true, false}));
    ProxyAddrSwitcher::switchProxyAddr({a}, out);
    EXPECT_EQ(proxyAddr::extValue2High(out[0]), 2u);  // fresh value
    EXPECT_EQ(ProxyAddrSwitcher::proxyAddrText("[t]", out[0]),
              "[t] recv proxy address ip: 10.0.0.1 tcpPorts: [80 443 ] udpPorts: [8000 ] isVipProxy 0");
    // The line is built in a builder of the shared pool: an empty pool is
    // left holding the one builder it took.
    auto* builders = new MemPacketPool<StrStream>(0, 8);
    MemPacketPool<StrStream>::m_pInstance = builders;
    ProxyAddrSwitcher::outputProxyAddr("[t]", out[0]);
    EXPECT_EQ(builders->freeCount(), 1u);
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    delete builders;
}

TEST(ProxyIpManager, KeepsOneEntryPerAddressInArrivalOrder) {
    ProxyIpManager list;
    NetAddr a, b, bad;
    a.m_ip = ip("10.0.0.1");
    a.m_tcpPorts = {1};
    a.m_udpPorts = {2};
    b = a;
    b.m_ip = ip("10.0.0.2");
    NetAddr aOtherPorts = a;
    aOtherPorts.m_tcpPorts = {9};
    bad.m_ip = ip("10.0.0.3");  // no ports
    EXPECT_TRUE(list.add(a));
    EXPECT_FALSE(list.add(aOtherPorts));
    EXPECT_FALSE(list.add(bad));
    EXPECT_TRUE(list.add(b));
    EXPECT_TRUE(list.find(a));
    EXPECT_FALSE(list.find(aOtherPorts));
    NetAddr got;
    ASSERT_TRUE(list.getProxyAddr(got));
    EXPECT_EQ(got.m_tcpPorts, a.m_tcpPorts);
    list.remove(0u);
    EXPECT_EQ(list.size(), 1u);
    list.remove(b);
    EXPECT_TRUE(list.isNoProxyAddr());
    EXPECT_FALSE(list.getProxyAddr(got));
}

template <class T>
std::string packed(const T& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return std::string(p.data(), p.size());
}

TEST(ProxyLinkMsgs, TheLoginsTailIsOptionalAsAWholeOrAfterTheExtension) {
    protocol::media::PLiveLoginAvpProxy login;
    login.uid = 5;
    login.strUid = "abc";
    login.extension = 9;
    std::string full = packed(login);
    size_t tail = 4 + 2 + 3;
    struct Case {
        size_t cut;
        bool error;
        uint32_t extension;
        std::string strUid;
    };
    const Case cases[] = {
        {0, false, 9, "abc"}, {tail, false, 0, ""}, {tail - 4, false, 9, ""}, {tail - 5, true, 0, ""}};
    for (const auto& c : cases) {
        std::string bytes = full.substr(0, full.size() - c.cut);
        protocol::media::PLiveLoginAvpProxy got;
        mediaSox::Unpack up(bytes.data(), bytes.size());
        got.unmarshal(up);
        EXPECT_EQ(up.hasError(), c.error) << c.cut;
        if (c.error) continue;
        EXPECT_EQ(got.uid, 5u);
        EXPECT_EQ(got.extension, c.extension) << c.cut;
        EXPECT_EQ(got.strUid, c.strUid) << c.cut;
    }
}

TEST(ProxyLinkMsgs, DefaultsAndLayoutsOfThePingAndTheTogetherLogin) {
    protocol::media::PLiveAvpPing ping;
    ping.uid = 1;
    ping.appid = 2;
    ping.stampc = 3;
    // bool, bool, u16 10, u32 ×5, bool 1, empty text.
    EXPECT_EQ(packed(ping).size(), 1u + 1 + 2 + 20 + 1 + 2);
    EXPECT_EQ(static_cast<uint8_t>(packed(ping)[2]), 10u);
    protocol::media::PLiveLoginAndSubscribeTogether together;
    EXPECT_EQ(together.lineSeq, 0xFFFFFFFFu);
    EXPECT_EQ(together.avpType, 255u);
    EXPECT_FALSE(together.togetherFlag);
    together.togetherFlag = true;
    together.streamInfos["s"][1] = 2;
    std::string bytes = packed(together);
    protocol::media::PLiveLoginAndSubscribeTogether back;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    back.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(back.streamInfos, together.streamInfos);
    EXPECT_TRUE(back.togetherFlag);
}

}  // namespace
