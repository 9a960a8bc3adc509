#include <gtest/gtest.h>

#include <cstdlib>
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

// Allocations of this thread that fail on purpose: the next n of `size`
// bytes yield null. The sanitizers bring their own allocator, which an
// allocator of the program's own would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define HEADER_TEST_FAILING_MALLOC 1
thread_local size_t t_failSize = 0;
thread_local int t_failCount = 0;
#endif

}  // namespace

#ifdef HEADER_TEST_FAILING_MALLOC
extern "C" void* __libc_malloc(size_t n);
extern "C" void* malloc(size_t n) {
    if (t_failCount > 0 && n == t_failSize) {
        --t_failCount;
        return nullptr;
    }
    return __libc_malloc(n);
}
#endif

// A sender whose buffer cannot take its ten header bytes keeps the failure
// until a clear that has them: what is marshalled meanwhile lands where the
// header belongs, and that packet is not fit to send.
TEST(HeaderTest, AClearThatCannotMakeRoomForTheHeaderLeavesThePacketBroken) {
#ifndef HEADER_TEST_FAILING_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator is in use";
#else
    t_failSize = mediaSox::Buffer::kBlockSize;
    t_failCount = 2;
    Sender sender;
    sender.clear();
    t_failCount = 0;
    EXPECT_TRUE(sender.hasError());
    Body in;
    in.x = 9;
    in.s = "abcdef";
    sender.setUri(845);
    in.marshal(sender.pk());
    sender.endPack();
    EXPECT_TRUE(sender.hasError());
    // Once there is room, the next packet is whole again.
    sender.clear();
    EXPECT_FALSE(sender.hasError());
    in.marshal(sender.pk());
    sender.endPack();
    EXPECT_FALSE(sender.hasError());
    EXPECT_EQ(sender.headerSize(), 10u + 4 + 2 + 6);
#endif
}

// A packet that gets no memory at all has no bytes to give; one that got
// some gives only what it holds.
TEST(HeaderTest, AProtoToStringWithoutMemoryGivesOnlyTheBytesItHolds) {
#ifndef HEADER_TEST_FAILING_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator is in use";
#else
    struct Case {
        int failures;
        size_t bytes;
    } cases[] = {
        {4, 0},  // the header's room and each of its three fields
        {1, 6},  // only the header's room: the fields are appended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        t_failSize = mediaSox::Buffer::kBlockSize;
        t_failCount = c.failures;
        const std::string wire = Sender::protoToString(845, mediaSox::Voidmable());
        t_failCount = 0;
        EXPECT_EQ(wire.size(), c.bytes);
    }
#endif
}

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
