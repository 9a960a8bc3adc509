#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/Sender.h"

using namespace mediaCore;

namespace {

struct Body : public mediaSox::Marshallable {
    uint32_t x = 0;
    std::string s;
    void marshal(mediaSox::Pack& p) const override { p << x << s; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> x >> s; }
};

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

TEST(HeaderTest, SenderRoundTripThroughRequest) {
    Sender sender;
    Body in;
    in.x = 77;
    in.s = "hello";
    sender.clear();
    sender.setUri(7681288);
    in.marshal(sender.pk());
    sender.endPack();
    ASSERT_FALSE(sender.hasError());
    std::string wire(sender.header(), sender.headerSize());
    ASSERT_EQ(wire.size(), 10u + 4 + 2 + 5);
    EXPECT_EQ(le32(wire, 0), wire.size());

    Request req(wire.data(), static_cast<uint32_t>(wire.size()));
    req.head();
    EXPECT_EQ(req.getLength(), wire.size());
    EXPECT_EQ(req.getUri(), 7681288u);
    EXPECT_EQ(req.getResCode(), 200);
    Body out;
    out.unmarshal(req.up());
    EXPECT_FALSE(req.up().hasError());
    EXPECT_EQ(out.x, 77u);
    EXPECT_EQ(out.s, "hello");
}

TEST(HeaderTest, ClearAfterLargePacketResetsToTenBytesAndFlags) {
    Sender sender;
    sender.clear();
    sender.setUri(1);
    std::string big(490, 'b');
    sender.pk().push(big.data(), big.size());
    sender.pk() << std::string(70000, 'e');  // too long: sets the flag
    sender.endPack();
    EXPECT_TRUE(sender.hasError());
    sender.clear();
    EXPECT_FALSE(sender.hasError());
    EXPECT_EQ(sender.headerSize(), 10u);
    EXPECT_EQ(sender.bodySize(), 0u);
    EXPECT_EQ(sender.getResCode(), 200);
    sender.setUri(845);
    sender.endPack();
    std::string wire(sender.header(), sender.headerSize());
    EXPECT_EQ(wire, std::string("\x0a\x00\x00\x00\x4d\x03\x00\x00\xc8\x00", 10));
}

TEST(HeaderTest, ProtoToStringOfEmptyBody) {
    mediaSox::Voidmable v;
    std::string wire = Sender::protoToString(7695112, v);
    ASSERT_EQ(wire.size(), 10u);
    EXPECT_EQ(le32(wire, 0), 10u);
    EXPECT_EQ(le32(wire, 4), 7695112u);
    EXPECT_EQ(uint8_t(wire[8]), 200);
    EXPECT_EQ(uint8_t(wire[9]), 0);
}

// A kept buffer packs each packet as a buffer of its own would: what an
// earlier, longer packet left in it is no part of the next.
TEST(HeaderTest, KeptBufferPacksEachPacketAlone) {
    mediaSox::Buffer kept;
    Body longer;
    longer.x = 7;
    longer.s = std::string(3000, 'q');
    Body shorter;
    shorter.x = 9;
    shorter.s = "ab";
    mediaSox::Voidmable empty;
    const std::pair<uint32_t, const mediaSox::Marshallable*> packets[] = {
        {1357, &longer}, {1358, &shorter}, {1359, &empty}, {1357, &longer}};
    for (const auto& [uri, msg] : packets)
        EXPECT_EQ(std::string(Sender::protoToBuffer(uri, *msg, kept)), Sender::protoToString(uri, *msg)) << uri;
}

TEST(HeaderTest, EmptyBodyPacketLeavesEmptyUnpack) {
    mediaSox::Voidmable v;
    std::string wire = Sender::protoToString(333, v);
    Request req(wire.data(), static_cast<uint32_t>(wire.size()));
    req.head();
    EXPECT_EQ(req.getLength(), 10u);
    EXPECT_EQ(req.getUri(), 333u);
    EXPECT_TRUE(req.up().empty());
    EXPECT_FALSE(req.up().hasError());
}

TEST(HeaderTest, CompactFormTwoByteHeader) {
    // bytes 0x34 0x12: v = 0x1234 -> length 0x123, type 4; byte 3 has bit 7.
    const char pkt[] = {0x34, 0x12, 0x55, char(0x80), 0x66};
    Request req(pkt, sizeof(pkt));
    req.head();
    EXPECT_EQ(req.getLength(), 0x123u);
    EXPECT_EQ(req.getUri(), 4u);
    EXPECT_EQ(req.getResCode(), 200);
    EXPECT_EQ(req.up().data(), pkt + 2);
    EXPECT_EQ(req.up().size(), 3u);
    EXPECT_EQ(peekFramingLength(pkt), 0x123u & 0xFFF);
}

TEST(HeaderTest, CompactBitIgnoredBelowFourBytes) {
    const char pkt[] = {0x34, 0x12, char(0x80)};
    Request req(pkt, sizeof(pkt));
    req.head();
    // Normal form: length does not fit (3 bytes), then URI fails, then the
    // result code takes two of the three bytes.
    EXPECT_TRUE(req.up().hasError());
    EXPECT_EQ(req.getLength(), 0u);
    EXPECT_EQ(req.getUri(), 0u);
    EXPECT_EQ(req.getResCode(), 0x1234);
}

TEST(HeaderTest, TruncatedHeadersNeverOverread) {
    Body in;
    in.x = 5;
    in.s = "abc";
    std::string wire = Sender::protoToString(1357, in);
    for (size_t len = 0; len < wire.size(); ++len) {
        std::vector<char> copy(wire.begin(), wire.begin() + static_cast<long>(len));
        Request req(copy.data(), static_cast<uint32_t>(len));
        req.head();
        Body out;
        out.unmarshal(req.up());
        EXPECT_TRUE(req.up().hasError()) << len;
    }
}

TEST(HeaderTest, FramingLengthOfNormalHeader) {
    const unsigned char n[] = {0x10, 0x27, 0, 0};
    EXPECT_EQ(peekFramingLength(n), 10000u);
    const unsigned char c[] = {0xC0, 0x00, 0x00, 0x80};  // compact, length 12
    EXPECT_EQ(peekFramingLength(c), 12u);
}
