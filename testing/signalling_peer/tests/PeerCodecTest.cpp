#include <gtest/gtest.h>

#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/PeerMessages.h"

using namespace orvane::testing;

TEST(PeerCodecTest, IntegersAndStringsAreLittleEndianWithLengthPrefixes) {
    PeerWriter w;
    w.u8(0xAB)
        .u16(0x1234)
        .u32(0xA1B2C3D4)
        .u64(0x0102030405060708ull)
        .str16("hi")
        .str32("x")
        .map({{"b", "2"}, {"a", "1"}});
    const Bytes expected = {0xAB, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 8, 7,   6,   5, 4,  3, 2,
                            1,    2,    0,    'h',  'i',  1,    0,    0, 0,   'x', 2, 0,  0, 0,
                            1,    0,    'a',  1,    0,    '1',  1,    0, 'b', 1,   0, '2'};
    EXPECT_EQ(w.bytes(), expected);
    EXPECT_TRUE(w.ok());

    PeerReader r(w.bytes());
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xA1B2C3D4u);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.str16(), "hi");
    EXPECT_EQ(r.str32(), "x");
    EXPECT_EQ(r.map(), (StringMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(PeerCodecTest, OverlongStringAndShortReadsSetStickyErrors) {
    PeerWriter w;
    w.str16(std::string(65536, 'a'));
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.bytes(), (Bytes{0, 0}));

    const Bytes data = {5, 0, 'a', 'b', 7, 0};
    PeerReader r(data);
    EXPECT_EQ(r.str16(), "");  // claims 5 bytes, has 4
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u16(), 0);  // sticky
}

TEST(PeerCodecTest, FramingAndLengthDecoding) {
    const Bytes body = {1, 2, 3};
    auto p = framePacket(kUriLookup, body);
    EXPECT_EQ(p, (Bytes{13, 0, 0, 0, 0x1E, 0x75, 0, 0, 0xC8, 0, 1, 2, 3}));
    auto parsed = parsePacket(p);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uri, 29982u);
    EXPECT_EQ(parsed->result, 200);
    EXPECT_EQ(parsed->body, body);

    const std::uint8_t compact[] = {0x01, 0x01, 0x00, 0x80};  // 0x80000101
    EXPECT_EQ(decodePacketLength(compact), 16u);
    const std::uint8_t compact4[] = {0x41, 0x00, 0x00, 0x80};
    EXPECT_EQ(decodePacketLength(compact4), 4u);
    EXPECT_FALSE(parsePacket(Bytes{14, 0, 0, 0, 0, 0, 0, 0, 200, 0, 1, 2, 3}));  // length mismatch
}

TEST(PeerCodecTest, CutterHandlesSplitsAndMarksCorruptStreams) {
    auto a = framePacket(1, Bytes{9});
    auto b = framePacket(2, Bytes(300, 7));
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    PacketCutter c;
    for (std::size_t i = 0; i < stream.size(); i += 7)
        c.append(std::span<const std::uint8_t>(stream).subspan(i, std::min<std::size_t>(7, stream.size() - i)));
    auto p1 = c.next();
    auto p2 = c.next();
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->uri, 1u);
    EXPECT_EQ(p2->body.size(), 300u);
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.corrupt());

    PacketCutter bad;
    bad.append(Bytes{3, 0, 0, 0, 1, 2});
    EXPECT_FALSE(bad.next());
    EXPECT_TRUE(bad.corrupt());
}

TEST(PeerMessagesTest, LookupRequestHasTheClientFieldOrder) {
    LookupRequest q;
    q.appId = 7;
    q.fixedCode = 265;
    q.hdid = "dev";
    q.version = "2019021801";
    q.region = "cn";
    q.props = {{"LbsRetry", "2"}};
    Bytes expected = {0, 0,                           // context
                      0, 0, 0,   0,   0,   0,  0, 0,  // id64
                      7, 0, 0,   0,                   // appId
                      9, 1, 0,   0,                   // fixedCode 265
                      3, 0, 'd', 'e', 'v', 10, 0};
    for (char ch : std::string("2019021801")) expected.push_back(static_cast<std::uint8_t>(ch));
    const Bytes middle = {0, 0, 2, 0, 'c', 'n', 1, 0, 0, 0, 8, 0};  // extra, region, map count, key length
    expected.insert(expected.end(), middle.begin(), middle.end());
    for (char ch : std::string("LbsRetry")) expected.push_back(static_cast<std::uint8_t>(ch));
    const Bytes value = {1, 0, '2'};
    expected.insert(expected.end(), value.begin(), value.end());
    EXPECT_EQ(q.encode(), expected);
    auto back = LookupRequest::decode(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hdid, "dev");
    EXPECT_EQ(back->props.at("LbsRetry"), "2");
    expected.pop_back();
    EXPECT_FALSE(LookupRequest::decode(expected));
}

TEST(PeerMessagesTest, LookupAnswerWritesTheWanAddressAsOctetsAndPortsAsU16) {
    LookupAnswer a;
    a.areaType = 2;
    a.ispType = 3;
    a.myWanIp = "10.1.2.3";
    a.tcpAps.push_back({"127.0.0.1", 0xFFFFFFFFu, {4000, 4001}});
    auto bytes = a.encode();
    const Bytes head = {0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 10, 1, 2, 3, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0};
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    const Bytes tail = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0xA0, 0x0F, 0xA1, 0x0F, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), bytes.rbegin()));
    auto back = LookupAnswer::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->myWanIp, "10.1.2.3");
    EXPECT_EQ(back->tcpAps.at(0).ports, (std::vector<std::uint16_t>{4000, 4001}));
}

TEST(PeerMessagesTest, PingReadersAcceptTheShortForms) {
    EXPECT_TRUE(PingRequest::decode(Bytes{0, 0}));
    EXPECT_FALSE(PingRequest::decode(Bytes{0, 0, 7, 0}));
    PingAnswer a;
    a.serverTs = 99;
    a.heartbeatSec = 30;
    auto full = PingAnswer::decode(a.encode());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->heartbeatSec, 30u);
    auto shortForm = PingAnswer::decode(Bytes{0, 0, 99, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(shortForm);
    EXPECT_EQ(shortForm->serverTs, 99u);
    EXPECT_EQ(shortForm->heartbeatSec, 0u);
    // The form that ends after the heartbeat reads back as sent.
    a.withProps = false;
    auto noMap = PingAnswer::decode(a.encode());
    ASSERT_TRUE(noMap);
    EXPECT_EQ(noMap->heartbeatSec, 30u);
    EXPECT_FALSE(noMap->withProps);
}

TEST(PeerMessagesTest, KeyExchangeLayouts) {
    KeyExchangeRequest q;
    q.modulus = {0xC1, 0x02};
    q.exponent = {3};
    EXPECT_EQ(q.encode(), (Bytes{2, 0, 0xC1, 0x02, 1, 0, 3}));
    q.extended = true;
    q.payload = "p";
    EXPECT_EQ(q.encode(), (Bytes{2, 0, 0xC1, 0x02, 1, 0, 3, 1, 0, 0, 0, 'p'}));
    EXPECT_FALSE(KeyExchangeRequest::decode(kUriPing, q.encode()));

    KeyExchangeAnswer a;
    a.extended = true;
    a.encryptedKey = {9};
    a.withOob = false;
    auto shortExt = KeyExchangeAnswer::decode(kUriExchangeKeyExtRes, a.encode());
    ASSERT_TRUE(shortExt);
    EXPECT_FALSE(shortExt->withOob);
}
