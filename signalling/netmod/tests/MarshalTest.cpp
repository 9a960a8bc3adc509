#include "signalling/netmod/BlockBuffer.h"
#include "signalling/netmod/Marshallable.h"
#include "signalling/netmod/ApLinkMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace BaseNetMod;

namespace {
std::string bytesOf(const MarshalBuffer& b) { return std::string(b.data(), b.size()); }

struct Pair : Marshallable {
    uint16_t a = 0;
    std::string s;
    void marshal(Pack& p) const override { p << a << s; }
    void unmarshal(const Unpack& u) override { u >> a >> s; }
};
}  // namespace

TEST(BlockBuffer, GrowsByExactBlocksAndRefusesPastLimit) {
    MarshalBuffer m;
    std::string block(4096, 'x');
    ASSERT_TRUE(m.append(block.data(), block.size()));
    EXPECT_EQ(m.blocks(), 1u);
    ASSERT_TRUE(m.append("y", 1));
    EXPECT_EQ(m.blocks(), 2u);

    RecvBuffer r;
    EXPECT_TRUE(r.increase_capacity(64ull * 65536));
    EXPECT_EQ(r.blocks(), 64u);
    r.increase_size(64ull * 65536);
    EXPECT_FALSE(r.increase_capacity(1));
    EXPECT_EQ(r.blocks(), 64u);

    MarshalBuffer big;
    EXPECT_FALSE(big.increase_capacity(65536ull * 4096 + 1));
    EXPECT_EQ(big.blocks(), 0u);
}

TEST(BlockBuffer, ReplaceAndErase) {
    MarshalBuffer m;
    m.append("abcdef", 6);
    m.replace(1, "XY", 2);
    EXPECT_EQ(bytesOf(m), "aXYdef");
    m.replace(100, "Z", 1);  // beyond the end: appended
    EXPECT_EQ(bytesOf(m), "aXYdefZ");
    m.replace(5, "123", 3);  // reaches the end: cut back and appended
    EXPECT_EQ(bytesOf(m), "aXYde123");
    m.erase(1, 2, true);
    EXPECT_EQ(bytesOf(m), "ade123");

    RecvBuffer keep, drop;
    keep.append("abc", 3);
    drop.append("abc", 3);
    keep.erase(0, 3, true);
    drop.erase(0, 10, false);
    EXPECT_EQ(keep.blocks(), 1u);
    EXPECT_EQ(drop.blocks(), 0u);
    EXPECT_EQ(drop.data(), nullptr);
}

TEST(Pack, StringLimitsAndEncodings) {
    MarshalBuffer b;
    Pack p(b);
    p << uint8_t(1) << true << uint16_t(0x0203) << uint32_t(0x04050607) << uint64_t(0x08090A0B0C0D0E0Full);
    EXPECT_EQ(bytesOf(b), std::string("\x01\x01\x03\x02\x07\x06\x05\x04\x0F\x0E\x0D\x0C\x0B\x0A\x09\x08", 16));
    EXPECT_FALSE(p.hasError());

    MarshalBuffer ok, bad;
    Pack po(ok), pb(bad);
    po.push_varstr(std::string(65535, 'a'));
    pb.push_varstr(std::string(65536, 'a'));
    EXPECT_FALSE(po.hasError());
    EXPECT_EQ(ok.size(), 65537u);
    EXPECT_TRUE(pb.hasError());
    EXPECT_EQ(bytesOf(bad), std::string(2, '\0'));

    MarshalBuffer reserve;
    Pack pr(reserve, 10);
    pr << uint32_t(7);
    EXPECT_EQ(pr.size(), 4u);
    EXPECT_EQ(reserve.size(), 14u);
}

TEST(Unpack, ShortReadsSetStickyFlag) {
    const char three[] = {1, 2, 3};
    Unpack u(three, 3);
    EXPECT_EQ(u.pop_uint32(), 0u);
    EXPECT_TRUE(u.hasError());
    EXPECT_EQ(u.size(), 3u);
    uint16_t v = 99;
    u >> v;  // the operator looks at the flag first
    EXPECT_EQ(v, 99);
    EXPECT_EQ(u.pop_uint16(), 0x0201);  // a direct read still takes bytes
}

// The read that runs short stores its zero in the target, as a string read
// stores its empty string; only reads after it leave their targets alone.
template <class T>
uint64_t readFromNothing(T start) {
    Unpack u(nullptr, 0);
    T v = start;
    u >> v;
    EXPECT_TRUE(u.hasError());
    return uint64_t(v);
}

TEST(Unpack, ShortReadStoresZeroInItsTarget) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"uint16", readFromNothing<uint16_t>(99)}, {"int32", readFromNothing<int32_t>(99)},
        {"uint32", readFromNothing<uint32_t>(99)}, {"uint64", readFromNothing<uint64_t>(99)},
        {"bool", readFromNothing<bool>(true)},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(value, 0u) << name;
}

TEST(Unpack, OverlongStringConsumesRest) {
    const char data[] = {10, 0, 'a', 'b'};
    Unpack u(data, 4);
    std::string s = "keep";
    EXPECT_EQ(u.pop_varstr(), "");
    EXPECT_TRUE(u.hasError());
    EXPECT_EQ(u.size(), 0u);
    u >> s;
    EXPECT_EQ(s, "keep");
}

TEST(Unpack, ContainersRoundTripAndTolerateShortness) {
    MarshalBuffer b;
    Pack p(b);
    std::vector<uint32_t> empty;
    p << empty;
    EXPECT_EQ(bytesOf(b), std::string(4, '\0'));

    MarshalBuffer b2;
    Pack p2(b2);
    std::map<std::string, std::string> m{{"a", "1"}, {"b", "2"}};
    std::vector<Pair> v(2);
    v[0].a = 1;
    v[0].s = "x";
    v[1].a = 2;
    v[1].s = "yy";
    p2 << m << v;
    Unpack u(b2.data(), b2.size());
    std::map<std::string, std::string> m2;
    std::vector<Pair> v2;
    u >> m2 >> v2;
    EXPECT_FALSE(u.hasError());
    EXPECT_EQ(m2, m);
    ASSERT_EQ(v2.size(), 2u);
    EXPECT_EQ(v2[1].s, "yy");

    // Count 3 but only one whole element and a cut one: both inserted, flag set.
    MarshalBuffer b3;
    Pack p3(b3);
    p3 << uint32_t(3) << uint16_t(5) << std::string("abc") << uint16_t(6);
    Unpack u3(b3.data(), b3.size());
    std::vector<Pair> v3;
    u3 >> v3;
    EXPECT_TRUE(u3.hasError());
    ASSERT_EQ(v3.size(), 2u);
    EXPECT_EQ(v3[1].a, 6);

    // The same key twice keeps the first value.
    MarshalBuffer b4;
    Pack p4(b4);
    p4 << uint32_t(2) << std::string("k") << std::string("first") << std::string("k") << std::string("second");
    Unpack u4(b4.data(), b4.size());
    std::map<std::string, std::string> m4;
    u4 >> m4;
    EXPECT_EQ(m4.at("k"), "first");
}

// A pong may end after the time stamp, after the heartbeat or carry the
// property map; each shorter form reads without error. A heartbeat cut short
// (two of its four bytes) does not.
TEST(PongMessage, ReadsEveryTrailingForm) {
    struct Case {
        int fields;  // 2: context and time stamp, 3: plus heartbeat, 4: plus map; -3: half a heartbeat
        bool error;
        uint32_t heartbeat;
        size_t args;
    };
    for (Case c : {Case{2, false, 0, 0}, Case{3, false, 30, 0}, Case{4, false, 30, 1}, Case{-3, true, 0, 0}}) {
        SCOPED_TRACE(c.fields);
        MarshalBuffer b;
        Pack p(b);
        p << std::string("ctx") << uint64_t(1234567);
        if (c.fields >= 3) p << uint32_t(30);
        if (c.fields == -3) p << uint16_t(30);
        if (c.fields >= 4) p << std::map<std::string, std::string>{{"k", "v"}};
        Unpack u(b.data(), b.size());
        PCS_ServicePingResponse pong;
        pong.unmarshal(u);
        EXPECT_EQ(u.hasError(), c.error);
        EXPECT_EQ(pong.serverTime, 1234567u);
        EXPECT_EQ(pong.heartbeatTimeout, c.heartbeat);
        EXPECT_EQ(pong.pongArgs.size(), c.args);
    }
}
