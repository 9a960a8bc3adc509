#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/records/VoiceChatEx.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioULRTOCalculator.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"

using uplink_test::World;

TEST(AudioULRTOCalculator, FreshAndResetStateIs150) {
    World w;
    AudioULRTOCalculator c(nullptr);
    EXPECT_EQ(c.getFirstUplinkRto(), 150u);
    EXPECT_EQ(c.getUplinkRto(), 150u);
    EXPECT_EQ(c.getSmoothRttVar(), 10u);
    c.recvAck(80, 1000, false);
    c.resetUplinkRTOCalculator();
    EXPECT_EQ(c.getFirstUplinkRto(), 150u);
    EXPECT_EQ(c.getSmoothRtt(), 0u);
    EXPECT_EQ(c.getSmoothRttVar(), 10u);
}

TEST(AudioULRTOCalculator, CoefficientsComeFromLossRuns) {
    struct Case {
        uint32_t lossRun;
        bool fec;
        uint32_t first, next;
    };
    // First sample 80: srtt 80, var 40. Configured coefficients 0 (the
    // default) clamp to var + 10; without a loss run they are 4 and 2.
    for (const Case& k : {Case{2, false, 130, 130}, Case{0, false, 80 + 160, 80 + 80}, Case{1, true, 240, 160},
                          Case{1, false, 130, 130}}) {
        World w;
        w.loss().lossRun = k.lossRun;
        AudioULRTOCalculator c(nullptr);
        c.recvAck(80, 1000, k.fec);
        EXPECT_EQ(c.getSmoothRtt(), 80u);
        EXPECT_EQ(c.getSmoothRttVar(), 40u);
        EXPECT_EQ(c.getFirstUplinkRto(), k.first) << k.lossRun << " " << k.fec;
        EXPECT_EQ(c.getUplinkRto(), k.next) << k.lossRun << " " << k.fec;
    }
}

TEST(AudioULRTOCalculator, SmoothingWeightsAndVarianceClamp) {
    World w;
    AudioULRTOCalculator c(nullptr);
    c.recvAck(100, 1, false);  // 100 / 50
    c.recvAck(180, 2, false);  // (180 + 700) >> 3 = 110, (80 + 350) >> 3 = 53
    EXPECT_EQ(c.getSmoothRtt(), 110u);
    EXPECT_EQ(c.getSmoothRttVar(), 53u);
    EXPECT_EQ(c.calculateRttVariance(100.0), 53u + 600u);
    UserInfo::instance()->setAppLowLate(true);
    c.recvAck(210, 3, false);  // (210 + 440) / 5 = 130, (100 + 212) / 5 = 62
    EXPECT_EQ(c.getSmoothRtt(), 130u);
    EXPECT_EQ(c.getSmoothRttVar(), 62u);
}

namespace {
uint8_t* frameOf(uint32_t n, uint8_t fill) {
    uint8_t* b = AVUtils::allocBuffer(n);
    std::memset(b, fill, n);
    return b;
}
}  // namespace

TEST(AudioRawPacket, PayloadIndexesFramesAndRefusesSmallBuffers) {
    AudioRawPacket p;
    p.AddFrame(frameOf(20, 0xA1), 20);
    p.AddFrame(frameOf(30, 0xB2), 30);
    p.AddFrame(frameOf(40, 0xC3), 40);
    uint8_t buf[200];
    std::string out = "untouched";
    EXPECT_FALSE(p.packAudioFrames(buf, 92, out));
    EXPECT_FALSE(p.getChatVoice(true, buf, 92, out));
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(p.packAudioFrames(buf, 93, out));
    ASSERT_EQ(out.size(), 93u);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0);
    EXPECT_EQ(static_cast<uint8_t>(out[21]), 1);
    EXPECT_EQ(static_cast<uint8_t>(out[52]), 2);
    EXPECT_EQ(static_cast<uint8_t>(out[92]), 0xC3);
}

TEST(AudioRawPacket, VoiceRecordCarriesHeaderAndOptionalKeyFlag) {
    AudioRawPacket p;
    p.segmentSeq = 7;
    p.codecType = 0x10034;  // sent with its low 16 bits
    p.frameSeq = 1001;
    p.keyFlag = 0;
    for (int i = 0; i < 3; ++i) p.AddFrame(frameOf(4, 1), 4);
    uint8_t buf[1500];
    std::string bytes;
    ASSERT_TRUE(p.getChatVoice(false, buf, sizeof buf, bytes));
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x03);
    protocol::media::VoiceChatEx v;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    v.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(v.segmentSeq, 7);
    EXPECT_EQ(v.codecType, 0x34);
    EXPECT_EQ(v.frameSeq, 1001u);
    EXPECT_EQ(v.frameCount, 3);
    EXPECT_EQ(v.keyFlag, 1);  // absent: read as voiced
    EXPECT_EQ(v.payload.size(), 15u);
    ASSERT_TRUE(p.getChatVoice(true, buf, sizeof buf, bytes));
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0);
}

// The record's frame count is four bits wide: a packet of sixteen frames is
// still written whole, its count taken modulo 16.
TEST(AudioRawPacket, TheFrameCountIsWrittenModuloSixteen) {
    AudioRawPacket p;
    for (int i = 0; i < 17; ++i) p.AddFrame(frameOf(2, 9), 2);
    uint8_t buf[1500];
    std::string out;
    ASSERT_TRUE(p.getChatVoice(true, buf, sizeof buf, out));
    EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x01);  // 17 frames: count 1, variant 1
    protocol::media::VoiceChatEx v;
    mediaSox::Unpack up(out.data(), out.size());
    v.unmarshal(up);
    EXPECT_EQ(v.frameCount, 1);
    ASSERT_EQ(v.payload.size(), 17u * 3u);
    EXPECT_EQ(static_cast<uint8_t>(v.payload[16 * 3]), 16);  // the last frame's index byte
    p.reset();
    EXPECT_TRUE(p.frames.empty());
    EXPECT_EQ(p.muteFlag, 1);
}

// The record of a packet is its voice record's own bytes (header fields,
// the frames with their index bytes, the key flag), whatever the string
// it is handed held before: a record after a longer or a shorter one.
TEST(AudioRawPacket, TheRecordIsTheVoiceRecordOfThePacket) {
    const struct { uint32_t frames, length; } kOrder[] = {{15, 90}, {1, 3}, {4, 40}, {0, 0}, {2, 1}};
    uint8_t buf[1500];
    std::string out;
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        SCOPED_TRACE(i);
        const uint8_t fill = static_cast<uint8_t>(i + 1);
        AudioRawPacket p;
        p.segmentSeq = static_cast<uint8_t>(200 + i);
        p.codecType = 0x20000u + static_cast<uint32_t>(i);
        p.frameSeq = 7000u + static_cast<uint32_t>(i);
        p.keyFlag = static_cast<uint8_t>(i % 2);
        protocol::media::VoiceChatEx expected;
        expected.segmentSeq = p.segmentSeq;
        expected.codecType = static_cast<uint16_t>(i);
        expected.frameSeq = p.frameSeq;
        expected.frameCount = static_cast<uint8_t>(kOrder[i].frames);
        expected.keyFlag = p.keyFlag;
        expected.withKeyFlag = true;
        for (uint32_t f = 0; f < kOrder[i].frames; ++f) {
            p.AddFrame(frameOf(kOrder[i].length, fill), kOrder[i].length);
            expected.payload += static_cast<char>(f);
            expected.payload.append(kOrder[i].length, static_cast<char>(fill));
        }
        ASSERT_TRUE(p.getChatVoice(true, buf, sizeof buf, out));
        EXPECT_EQ(out, expected.toString());
    }
}
