#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "media/transport/common/net/Ipv4Address.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/net/NetAddr.h"

TEST(MediaUtilsTest, AddressTexts) {
    uint32_t ip;
    const unsigned char bytes[] = {0xc0, 0xa8, 0x01, 0x02};
    memcpy(&ip, bytes, 4);
    EXPECT_EQ(MediaUtils::ipToString(ip), "[192.168.1.2]");
    in6_addr mapped{};
    inet_pton(AF_INET6, "::ffff:1.2.3.4", &mapped);
    EXPECT_EQ(MediaUtils::ipToString(mapped), "[0.0.0.0.0.ffff.1.2.3.4]");
    in6_addr nat64{};
    inet_pton(AF_INET6, "64:ff9b::102:304", &nat64);
    EXPECT_EQ(MediaUtils::ipToString(nat64), "[6400.9bff.0.0.0.0.1.2.3.4]");
}

TEST(MediaUtilsTest, StackNamesHttpsAndClientType) {
    EXPECT_EQ(MediaUtils::parseipstackname(IPSTACK_NONE), "[stack-none]");
    EXPECT_EQ(MediaUtils::parseipstackname(IPSTACK_IPV4), "[stack-ipv4]");
    EXPECT_EQ(MediaUtils::parseipstackname(IPSTACK_IPV6), "[stack-ipv6]");
    EXPECT_EQ(MediaUtils::parseipstackname(IPSTACK_DUAL), "[stack-dual]");
    EXPECT_EQ(MediaUtils::parseipstackname(static_cast<EIPStack>(9)), "[stack-unknown]");
    EXPECT_TRUE(MediaUtils::isUsingHttps("HTTPS://host/x"));
    EXPECT_FALSE(MediaUtils::isUsingHttps("http://host/x"));
    EXPECT_FALSE(MediaUtils::isUsingHttps("https:/"));
    EXPECT_EQ(MediaUtils::GetClientType(), 3u);
}

TEST(MediaUtilsTest, Md5HexDigest) {
    std::string out;
    MediaUtils::Proto_MD5("", out);
    EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    MediaUtils::Proto_MD5("abc", out);
    EXPECT_EQ(out, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MediaUtilsTest, LocalInterfacePreference) {
    using L = MediaUtils::LocalInterface;
    EXPECT_EQ(MediaUtils::chooseLocalInterface({{"pdp_ip0", "10.0.0.2"}, {"en0", "10.0.0.1"}}), "10.0.0.1");
    EXPECT_EQ(MediaUtils::chooseLocalInterface({{"en0", "10.0.0.1"}, {"pdp_ip0", "10.0.0.2"}}), "10.0.0.1");
    EXPECT_EQ(MediaUtils::chooseLocalInterface({{"eth0", "10.0.0.3"}, {"pdp_ip0", "10.0.0.2"}}), "10.0.0.2");
    EXPECT_EQ(MediaUtils::chooseLocalInterface({{"eth0", "10.0.0.3"}, {"wlan0", "10.0.0.4"}}), "10.0.0.3");
    EXPECT_EQ(MediaUtils::chooseLocalInterface(std::vector<L>{}), "");
    // The real interface list: whatever it yields is never loopback.
    EXPECT_NE(MediaUtils::GetLocalHost(), htonl(INADDR_LOOPBACK));
}

TEST(MediaUtilsTest, NetAddrEquality) {
    NetAddr a, b;
    EXPECT_EQ(a.m_property[0], 2u);
    a.m_ip = b.m_ip = 0x01020304;
    a.m_tcpPorts = {80, 443};
    b.m_tcpPorts = {443, 80};
    EXPECT_FALSE(a == b);
    b.m_tcpPorts = {80, 443};
    b.m_isVipProxy = true;
    b.m_property[3] = 7;
    EXPECT_TRUE(a == b);  // flag and properties are not compared
    b.m_udpPorts = {1};
    EXPECT_FALSE(a == b);
}

TEST(MediaUtilsTest, Ipv4AddressBasics) {
    Ipv4Address a(htonl(0x7f000001), 8080);
    EXPECT_TRUE(a.IsValid());
    EXPECT_EQ(a.Convert(true), "127.0.0.1:8080");
    EXPECT_EQ(a.GetPort(), 8080);
    EXPECT_EQ(static_cast<unsigned int>(a), 16u);
    Ipv4Address b("127.0.0.1", 8080);
    EXPECT_TRUE(b.IsValid());
    EXPECT_TRUE(a == b);
    b.SetPort(1);
    EXPECT_FALSE(a == b);
    SocketAddress* copy = a.GetCopy();
    EXPECT_TRUE(a == *copy);
    delete copy;
    Ipv4Address bad("999.1.1.1", 1);
    EXPECT_FALSE(bad.IsValid());
    in_addr out{};
    EXPECT_TRUE(Ipv4Address::Resolve("127.0.0.1", out));
    EXPECT_EQ(out.s_addr, htonl(0x7f000001));
    EXPECT_EQ(Ipv4Address::Convert(out), "127.0.0.1");
}
