#include <gtest/gtest.h>

#include <set>

#include "media/transport/records/BurstChangeChecker.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/records/VoiceChatEx.h"

using protocol::media::PLiveStreamConfig;
using protocol::media::VoiceChatEx;

namespace {

ResendItem item(uint32_t base, uint32_t rto, uint32_t seq) {
    ResendItem r;
    r.rtoBase = base;
    r.rto = rto;
    r.seq = seq;
    return r;
}

std::string bytesOf(const mediaSox::Marshallable& m) {
    mediaSox::Buffer b;
    mediaSox::Pack p(b);
    m.marshal(p);
    return std::string(p.data(), p.size());
}

}  // namespace

TEST(ResendItem, FreshRecordHoldsZeroesExceptReasonAndKeyFlag) {
    ResendItem r;
    r.seq = 9;
    r.reason = 3;
    r.keyFlag = 0;
    r.secondFlag = 1;
    r.reset();
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.reason, 255u);
    EXPECT_EQ(r.keyFlag, 1u);
    EXPECT_EQ(r.secondFlag, 0u);
}

TEST(ResendItem, OrderIsByWrappingDeadlineThenSequence) {
    ResendItemCmp less;
    ResendItem a = item(0xFFFFFFF0u, 0, 5), b = item(0x10, 0, 1);
    EXPECT_TRUE(less(&a, &b));  // 0xFFFFFFF0 is 0x20 before 0x10
    EXPECT_FALSE(less(&b, &a));
    ResendItem c = item(100, 20, 4), d = item(110, 10, 6);  // same deadline 120
    EXPECT_TRUE(less(&c, &d));
    ResendItem e = item(100, 20, 0xFFFFFFFEu), f = item(100, 20, 2);
    EXPECT_TRUE(less(&e, &f));  // sequence numbers wrap too
    std::set<ResendItem*, ResendItemCmp> set;
    ResendItem g = item(100, 20, 4);
    EXPECT_TRUE(set.insert(&c).second);
    EXPECT_FALSE(set.insert(&g).second);  // equal deadline and sequence: one element
}

TEST(ResendItem, PoolKeepsAtMostItsMaximumAndResetsWhatItKeeps) {
    ASSERT_TRUE(resenditem::createPool());
    EXPECT_FALSE(resenditem::createPool());
    auto* pool = MemPacketPool<ResendItem>::m_pInstance;
    EXPECT_EQ(pool->freeCount(), resenditem::kPoolMin);
    std::vector<ResendItem*> taken;
    for (uint32_t i = 0; i < resenditem::kPoolMax + 5; ++i) {
        taken.push_back(resenditem::take());
        taken.back()->seq = i + 1;
    }
    EXPECT_EQ(pool->freeCount(), 0u);
    for (ResendItem* r : taken) resenditem::give(r);
    EXPECT_EQ(pool->freeCount(), resenditem::kPoolMax);
    ResendItem* again = resenditem::take();
    EXPECT_EQ(again->seq, 0u);
    EXPECT_EQ(again->reason, 255u);
    resenditem::give(again);
    resenditem::releasePool();
    // Without a pool, items are made and freed singly.
    ResendItem* loose = resenditem::take();
    resenditem::give(loose);
}

TEST(BurstChangeChecker, KeepsABurstForFiveSecondsFromItsFirstValue) {
    BurstChangeChecker c;
    EXPECT_FALSE(c.isBurstUnderWay());
    c.addInvalid(700, 0);  // a start at tick 0 is taken as 1
    EXPECT_EQ(c.firstStamp(), 1u);
    c.addInvalid(710, 5001);
    EXPECT_EQ(c.size(), 2u);
    c.addInvalid(720, 5002);  // more than 5000 ms after the start: burst dropped with the value
    EXPECT_FALSE(c.isBurstUnderWay());
    EXPECT_EQ(c.size(), 0u);
    c.addInvalid(730, 6000);
    EXPECT_EQ(c.firstStamp(), 6000u);
}

TEST(BurstChangeChecker, KeepsTheLatestHundredOldestFirst) {
    BurstChangeChecker c;
    for (uint32_t i = 0; i < 105; ++i) c.addInvalid(i, 100 + i);
    std::deque<uint32_t> out{42};
    c.getInvalidValues(out);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out.front(), 5u);
    EXPECT_EQ(out.back(), 104u);
}

TEST(VoiceChatEx, WireLayoutAndOptionalKeyFlag) {
    VoiceChatEx v;
    v.segmentSeq = 7;
    v.frameCount = 18;  // 4 bits on the wire
    v.variant = 3;
    v.extFlag6 = true;
    v.codecType = 0x1234;
    v.frameSeq = 0x01020304;
    v.payload = std::string("\x00\xAA", 2);
    v.keyFlag = 0;
    v.withKeyFlag = true;
    std::string b = v.toString();
    ASSERT_EQ(b.size(), 1u + 1 + 2 + 4 + 2 + 2 + 1);
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 7);
    EXPECT_EQ(static_cast<uint8_t>(b[1]), 0x02 | 0x20 | 0x40);
    EXPECT_EQ(static_cast<uint8_t>(b[2]), 0x34);
    EXPECT_EQ(static_cast<uint8_t>(b[4]), 0x04);
    EXPECT_EQ(static_cast<uint8_t>(b.back()), 0);

    VoiceChatEx r;
    mediaSox::Unpack up(b.data(), b.size());
    r.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(r.frameCount, 2u);
    EXPECT_EQ(r.variant, 3u);
    EXPECT_TRUE(r.extFlag6);
    EXPECT_EQ(r.frameSeq, 0x01020304u);
    EXPECT_EQ(r.payload, v.payload);
    EXPECT_EQ(r.keyFlag, 0u);

    // Without its last byte the voice-activity flag reads 1.
    VoiceChatEx s;
    mediaSox::Unpack up2(b.data(), b.size() - 1);
    s.unmarshal(up2);
    EXPECT_EQ(s.keyFlag, 1u);
    EXPECT_FALSE(s.withKeyFlag);
}

TEST(VoiceChatEx, AShortRecordKeepsWhatWasRead) {
    std::string b("\x05\x13\x63", 3);  // session 5, 3 frames, half a codec
    VoiceChatEx r;
    mediaSox::Unpack up(b.data(), b.size());
    r.unmarshal(up);
    EXPECT_TRUE(up.hasError());
    EXPECT_EQ(r.segmentSeq, 5u);
    EXPECT_EQ(r.frameCount, 3u);
    EXPECT_EQ(r.codecType, 0u);
    EXPECT_EQ(r.keyFlag, 1u);

    // A record cut before its packed byte splits that byte as 0: no frame,
    // variant 1.
    VoiceChatEx one;
    mediaSox::Unpack up1(b.data(), 1);
    one.unmarshal(up1);
    EXPECT_TRUE(up1.hasError());
    EXPECT_EQ(one.segmentSeq, 5u);
    EXPECT_EQ(one.frameCount, 0u);
    EXPECT_EQ(one.variant, 1u);

    // A payload cut short keeps the bytes that are there.
    std::string cut("\x05\x13\x34\x12\x04\x03\x02\x01\x05\x00\xAA\xBB\xCC", 13);
    VoiceChatEx part;
    mediaSox::Unpack up2(cut.data(), cut.size());
    part.unmarshal(up2);
    EXPECT_TRUE(up2.hasError());
    EXPECT_EQ(part.frameSeq, 0x01020304u);
    EXPECT_EQ(part.payload, std::string("\xAA\xBB\xCC", 3));
    EXPECT_EQ(part.keyFlag, 1u);
}

TEST(PLiveStreamConfig, StringThenMap) {
    PLiveStreamConfig c;
    c.refStreamKey = "1_v";
    c.properties = {{2, 300}, {3, 1}};
    std::string b = bytesOf(c);
    EXPECT_EQ(b.size(), 2u + 3 + 4 + 2 * 8);
    PLiveStreamConfig r;
    mediaSox::Unpack up(b.data(), b.size());
    r.unmarshal(up);
    EXPECT_TRUE(r == c);
}
