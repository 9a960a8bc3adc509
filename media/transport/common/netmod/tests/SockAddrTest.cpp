#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "media/transport/common/netmod/ipstackdetect.h"
#include "media/transport/common/netmod/sockaddrv46.h"
#include "media/transport/common/utils/TimeUtils.h"

namespace {

uint32_t ipOf(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

std::string v6Text(const sockaddrv46& s) {
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &s.sockaddr6().sin6_addr, buf, sizeof(buf));
    return buf;
}

// Pins the cached stack kind for the duration of a test.
class SockAddrTest : public ::testing::Test {
protected:
    void pinStack(EIPStack s) {
        ipstackdetect::gm_elocalstack = s;
        ipstackdetect::gm_ustacktime = TimeUtils::readTick();
    }
    void TearDown() override {
        ipstackdetect::gm_elocalstack = 0;
        ipstackdetect::gm_ustacktime = 0;
        const unsigned char wellKnown[12] = {0x00, 0x64, 0xff, 0x9b};
        std::memcpy(ipstackdetect::gm_ipv6heads, wellKnown, 12);
    }
};

}  // namespace

TEST_F(SockAddrTest, Ipv4DestinationsByStackKind) {
    struct Case {
        EIPStack stack;
        const char* ip;
        const char* v6;
        const char* v4Back;
    } cases[] = {
        {IPSTACK_IPV6, "1.2.3.4", "64:ff9b::102:304", "1.2.3.4"},
        {IPSTACK_IPV6, "127.0.0.1", "::1", "127.0.0.1"},
        {IPSTACK_IPV4, "10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"},
        {IPSTACK_DUAL, "10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"},
        {IPSTACK_NONE, "10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"},
    };
    for (const auto& c : cases) {
        pinStack(c.stack);
        sockaddrv46 s;
        s.setsockaddrsv46(ipOf(c.ip), 80);
        EXPECT_EQ(v6Text(s), c.v6) << c.ip;
        EXPECT_EQ(ntohs(s.getsockport()), 80);
        EXPECT_EQ(ntohs(s.getsockportv4()), 80);
        EXPECT_EQ(s.getsockaddrv4(), ipOf(c.v4Back)) << c.ip;
        EXPECT_EQ(s.sockaddr4().sin_addr.s_addr, ipOf(c.ip));
        EXPECT_EQ(s.getsockaddrlen(), 28u);
    }
}

TEST_F(SockAddrTest, UnspecifiedAndTextForms) {
    pinStack(IPSTACK_IPV4);
    sockaddrv46 any;
    any.setsockaddrsv46(0, 5000);
    EXPECT_EQ(v6Text(any), "::");
    EXPECT_EQ(any.getsockaddrv4(), 0u);
    sockaddrv46 s;
    s.setsockaddrsv46(ipOf("1.2.3.4"), 1);
    EXPECT_EQ(s.getsockaddrname(), "[0.0.0.0.0.ffff.1.2.3.4]");
    EXPECT_EQ(s.getIpInString(), "0.0.0.0.0.ffff.1.2.3.4");
    EXPECT_EQ(s.getstackname(), "[stack-ipv4]");
}

TEST_F(SockAddrTest, InequalityIgnoresPorts) {
    pinStack(IPSTACK_IPV4);
    sockaddrv46 a, b, c;
    a.setsockaddrsv46(ipOf("1.2.3.4"), 1);
    b.setsockaddrsv46(ipOf("1.2.3.4"), 2);
    c.setsockaddrsv46(ipOf("1.2.3.5"), 1);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c);
}

TEST_F(SockAddrTest, FromSystemAddresses) {
    pinStack(IPSTACK_IPV4);
    sockaddr_union u{};
    u.in6.sin6_family = AF_INET6;
    u.in6.sin6_port = htons(443);
    inet_pton(AF_INET6, "::ffff:9.8.7.6", &u.in6.sin6_addr);
    sockaddrv46 s;
    s.setsockaddrsv46(u);
    EXPECT_EQ(s.sockaddr4().sin_addr.s_addr, ipOf("9.8.7.6"));
    EXPECT_EQ(ntohs(s.getsockportv4()), 443);

    sockaddr_union v{};
    v.in.sin_family = AF_INET;
    v.in.sin_port = htons(53);
    v.in.sin_addr.s_addr = ipOf("5.6.7.8");
    s.setsockaddrsv46(v);
    EXPECT_EQ(v6Text(s), "::ffff:5.6.7.8");
    EXPECT_EQ(ntohs(s.getsockport()), 53);

    sockaddr_union w{};
    w.sa.sa_family = AF_UNIX;
    s.setsockaddrsv46(w);
    EXPECT_EQ(v6Text(s), "::");
}

// A source seen by the socket (which takes both families) stands for an IPv4
// address only in the forms an IPv4 destination is written in: mapped, or
// on an IPv6-only host loopback or under the learned prefix. Any other IPv6
// address has no IPv4 form, whatever its last four bytes.
TEST_F(SockAddrTest, Ipv6SourcesAreIpv4OnlyInTheFormsIpv4IsWrittenIn) {
    struct Case {
        EIPStack stack;
        const char* v6;
        const char* v4;  // nullptr: none (0)
    } cases[] = {
        {IPSTACK_IPV4, "::ffff:127.0.0.1", "127.0.0.1"},
        {IPSTACK_IPV6, "::ffff:10.0.0.1", "10.0.0.1"},
        {IPSTACK_IPV4, "fd00:72::7f00:1", nullptr},
        {IPSTACK_DUAL, "fd00:72::7f00:1", nullptr},
        {IPSTACK_IPV6, "fd00:72::7f00:1", nullptr},
        {IPSTACK_IPV6, "64:ff9b::102:304", "1.2.3.4"},
        {IPSTACK_DUAL, "64:ff9b::102:304", nullptr},
        {IPSTACK_IPV6, "::1", "127.0.0.1"},
        {IPSTACK_DUAL, "::1", nullptr},
        {IPSTACK_IPV4, "::", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.v6) + " stack " + std::to_string(c.stack));
        pinStack(c.stack);
        sockaddr_union u{};
        u.in6.sin6_family = AF_INET6;
        u.in6.sin6_port = htons(4000);
        ASSERT_EQ(inet_pton(AF_INET6, c.v6, &u.in6.sin6_addr), 1);
        sockaddrv46 s;
        s.setsockaddrsv46(u);
        const uint32_t want = c.v4 != nullptr ? ipOf(c.v4) : 0u;
        EXPECT_EQ(s.getsockaddrv4(), want);
        EXPECT_EQ(s.sockaddr4().sin_addr.s_addr, want);
        EXPECT_EQ(ntohs(s.getsockportv4()), 4000);
        EXPECT_EQ(v6Text(s), c.v6);
    }
}

// A system IPv4 address of any interface (0.0.0.0) keeps the unspecified
// IPv6 form on every stack, as the same address given by number does: a
// mapped ::ffff:0.0.0.0 bound on an IPv6 socket would take IPv4 only.
TEST_F(SockAddrTest, AnyInterfaceSystemAddressStaysUnspecified) {
    for (EIPStack stack : {IPSTACK_IPV4, IPSTACK_IPV6, IPSTACK_DUAL}) {
        pinStack(stack);
        sockaddr_union u{};
        u.in.sin_family = AF_INET;
        u.in.sin_port = htons(6000);
        sockaddrv46 s;
        s.setsockaddrsv46(u);
        EXPECT_EQ(v6Text(s), "::") << stack;
        EXPECT_EQ(s.getsockaddrv4(), 0u) << stack;
        EXPECT_EQ(ntohs(s.getsockport()), 6000) << stack;
        EXPECT_EQ(ntohs(s.getsockportv4()), 6000) << stack;
    }
}

TEST_F(SockAddrTest, DetectionCachedForAMinuteButNoneNeverCached) {
    pinStack(IPSTACK_DUAL);
    uint32_t before = ipstackdetect::gm_detectcount;
    EXPECT_EQ(ipstackdetect::getipstack(), IPSTACK_DUAL);
    EXPECT_EQ(ipstackdetect::getipstack(), IPSTACK_DUAL);
    EXPECT_EQ(ipstackdetect::gm_detectcount - before, 0u);
    // A fresh "none" is never served from the cache.
    pinStack(IPSTACK_NONE);
    ipstackdetect::getipstack();
    EXPECT_EQ(ipstackdetect::gm_detectcount - before, 1u);
    pinStack(IPSTACK_NONE);
    ipstackdetect::getipstack();
    EXPECT_EQ(ipstackdetect::gm_detectcount - before, 2u);
    // A stale entry is detected again.
    ipstackdetect::gm_elocalstack = IPSTACK_DUAL;
    ipstackdetect::gm_ustacktime = TimeUtils::readTick() - 60000;
    ipstackdetect::getipstack();
    EXPECT_EQ(ipstackdetect::gm_detectcount - before, 3u);
}

TEST_F(SockAddrTest, SynthesisedAddressUsesLearnedPrefix) {
    const unsigned char prefix[12] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x64, 0, 0, 0, 0, 0, 0};
    std::memcpy(ipstackdetect::gm_ipv6heads, prefix, 12);
    unsigned char out[16];
    ipstackdetect::ipv4syncv6_addr(ipOf("1.2.3.4"), out);
    EXPECT_EQ(std::memcmp(out, prefix, 12), 0);
    EXPECT_EQ(out[12], 1);
    EXPECT_EQ(out[15], 4);
}
