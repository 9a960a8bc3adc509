#include "signalling/netmod/MemPool.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ProtoPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BaseNetMod;

namespace {
std::string header(uint32_t len, uint32_t uri, uint16_t res = 200) {
    std::string h(10, '\0');
    for (int i = 0; i < 4; ++i) h[i] = char(len >> (8 * i));
    for (int i = 0; i < 4; ++i) h[4 + i] = char(uri >> (8 * i));
    h[8] = char(res & 0xFF);
    h[9] = char(res >> 8);
    return h;
}
struct Body : Marshallable {
    uint32_t v = 0;
    void marshal(Pack& p) const override { p << v; }
    void unmarshal(const Unpack& u) override { u >> v; }
};
}  // namespace

TEST(PacketHeader, CompactLengthDecoding) {
    const uint8_t a[] = {0x41, 0x00, 0x00, 0x80};
    const uint8_t b[] = {0x01, 0x01, 0x00, 0x80};
    EXPECT_EQ(decodePacketLength(a), 4u);
    EXPECT_EQ(decodePacketLength(b), 16u);
    EXPECT_EQ(ProtoHelper::getUri(b, 4), 1u);
    const uint8_t c[] = {0x35, 0x00, 0x00, 0x80};
    EXPECT_EQ(ProtoHelper::getUri(c, 4), 5u);
    EXPECT_TRUE(ProtoHelper::isAudioProto(c, 4));
}

// A packet that cannot be valid (a compact-form header, a length that does
// not match, a short one) still carries the bytes that were received, from
// the preallocated set as well as from a buffer of its own.
TEST(PacketPool, InvalidReceivedPacketsCarryTheReceivedBytes) {
    auto pattern = [](size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char(0x5A ^ (i * 7));
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string compactBig = pattern(600), compactSmall = pattern(100), lying = pattern(300);
    compactBig[3] = compactSmall[3] = char(0x80);
    lying.replace(0, 10, header(299, 5));
    const Case cases[] = {
        {"compact form, beyond the preallocated buffer", compactBig},
        {"compact form, in a preallocated buffer", compactSmall},
        {"length word one short", lying},
        {"shorter than a header", pattern(9)},
    };
    ProtoPacketPool pool(2);
    for (const auto& c : cases) {
        ProtoPacket* p = pool.newPacket(c.bytes.data(), c.bytes.size(), 1);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_FALSE(p->getIsValid()) << c.what;
        ASSERT_EQ(p->getLength(), int(c.bytes.size())) << c.what;
        EXPECT_EQ(std::string(p->getData(), size_t(p->getLength())), c.bytes) << c.what;
        pool.freePacket(p);
    }
}

TEST(PacketPool, ReceivedPacketsValidityAndSizes) {
    ProtoPacketPool pool;
    std::string nine = header(10, 77).substr(0, 9);
    ProtoPacket* p = pool.newPacket(nine.data(), nine.size(), 3);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->getIsValid());
    EXPECT_EQ(p->getUri(), 77u);
    EXPECT_EQ(p->getRes(), 1);
    EXPECT_EQ(p->getLength(), 9);
    pool.freePacket(p);

    std::string ten = header(10, 88);
    p = pool.newPacket(ten.data(), ten.size(), 4);
    EXPECT_TRUE(p->getIsValid());
    EXPECT_EQ(p->getConnId(), 4);
    Body empty;
    EXPECT_FALSE(p->unpack(empty));  // the body is too short for the field
    pool.freePacket(p);

    std::string b512 = header(512, 1) + std::string(502, 'x');
    std::string b513 = header(513, 1) + std::string(503, 'x');
    size_t before = pool.freeCount();
    ProtoPacket* small = pool.newPacket(b512.data(), b512.size(), 1);
    ProtoPacket* large = pool.newPacket(b513.data(), b513.size(), 1);
    EXPECT_EQ(small->getMemType(), MEM_POOL);
    EXPECT_EQ(large->getMemType(), MEM_ALONE);
    EXPECT_EQ(pool.freeCount(), before - 1);
    EXPECT_EQ(pool.handedOutCount(), 1u);
    pool.freePacket(small);
    pool.freePacket(large);
    EXPECT_EQ(pool.freeCount(), before);
    EXPECT_EQ(pool.handedOutCount(), 0u);

    std::string huge(kMaxPacketSize, '\0');
    EXPECT_EQ(pool.newPacket(huge.data(), huge.size(), 1), nullptr);
}

TEST(PacketPool, ExhaustedPreallocationFallsBackAndDeletes) {
    ProtoPacketPool pool(2);
    std::string ten = header(10, 1);
    std::vector<ProtoPacket*> out;
    for (int i = 0; i < 3; ++i) out.push_back(pool.newPacket(ten.data(), ten.size(), 1));
    EXPECT_EQ(out[2]->getMemType(), MEM_ALONE);
    for (auto* p : out) pool.freePacket(p);
    EXPECT_EQ(pool.freeCount(), 2u);
}

TEST(PacketPool, MessagePacketsRoundTrip) {
    ProtoPacketPool pool;
    Body b;
    b.v = 0xDEADBEEF;
    ProtoPacket* p = pool.newPacket(4356, b);
    ASSERT_TRUE(p->getIsValid());
    EXPECT_EQ(p->getLength(), 14);
    Body r;
    EXPECT_TRUE(p->unpack(r));
    EXPECT_EQ(r.v, 0xDEADBEEF);
    IProtoPacket* c = p->clone();
    EXPECT_EQ(static_cast<ProtoPacket*>(c)->getMemType(), MEM_ALONE);
    pool.freePacket(c);
    pool.freePacket(p);

    const char body[] = {1, 2, 3, 4};
    ProtoPacket* q = pool.newPacket(99, body, 4, 7);
    EXPECT_TRUE(q->unpack(r));
    EXPECT_EQ(q->getUri(), 99u);
    EXPECT_EQ(q->getConnId(), 7);
    pool.freePacket(q);
    EXPECT_EQ(pool.newPacket(99, nullptr, 4, 7), nullptr);
}

TEST(MemPool, SizeClasses) {
    MemPool pool(1);
    std::string d(300, 'a');
    Packet* a = pool.newPacket(d.data(), d.size());
    EXPECT_EQ(a->capacity, 512u);
    Packet* b = pool.newPacket(d.data(), d.size());  // 512 list empty: next size up
    EXPECT_EQ(b->capacity, 1024u);
    std::string big(1025, 'b');
    Packet* c = pool.newPacket(big.data(), big.size());
    EXPECT_EQ(c->sizeClass, 3);
    pool.freePacket(a);
    pool.freePacket(b);
    pool.freePacket(c);
    EXPECT_EQ(pool.freeCount(512), 1u);
    EXPECT_EQ(pool.freeCount(1024), 1u);
}

TEST(ProtoHelper, TextHelpers) {
    struct Empty : Marshallable {
    } e;
    EXPECT_EQ(ProtoHelper::ProtoToString(0x01020304, e), header(10, 0x01020304));
    int vals[] = {1, 2, 3};
    EXPECT_EQ(ProtoHelper::IntVecToString(vals, 2), "1-2");
    const uint8_t bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(ProtoHelper::bin2hex(bytes, 2), "0a ff ");
    EXPECT_EQ(ProtoHelper::urlEncode("a b/c~"), "a+b%2Fc~");
    EXPECT_EQ(ProtoHelper::StrIPv4ToUint32("no address"), 0xFFFFFFFFu);
    EXPECT_EQ(ProtoHelper::IPv4ToString(ProtoHelper::StrIPv4ToUint32("10.1.2.3")), "10.1.2.3");
    EXPECT_EQ(ProtoHelper::string2Uint64("123abc"), 123u);
    EXPECT_EQ(ProtoHelper::getInteger("-42x"), -42);
    EXPECT_EQ(ProtoHelper::PAPUrUri("zquri_1234"), 1234u);
    EXPECT_EQ(ProtoHelper::toProtoUriString(17, 4), "17|4");
}
