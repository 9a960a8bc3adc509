#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/erasure/CalculateRedundancy.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioSenderRsFec.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"

using uplink_test::World;

namespace {

struct Feeder {
    uint32_t captureStamp = 10000;
    QAudioUploadData frame(uint32_t codec, uint32_t bitrate, bool voiced) {
        QAudioUploadData f;
        f.codecType = codec;
        f.bitrate = bitrate;
        f.active = voiced;
        f.length = 10;
        f.data = AVUtils::allocBuffer(10);
        std::memset(f.data, 0x55, 10);
        f.captureStamp = captureStamp;
        f.encodeTick = captureStamp + 1;
        captureStamp += 20;
        return f;
    }
};

struct Prepared {
    bool resumed = false;
    AudioRawPacket* packet = nullptr;  // owned
    ~Prepared() { delete packet; }
};

std::unique_ptr<Prepared> feed(AudioUploadPreparer& p, Feeder& f, uint32_t codec, uint32_t bitrate, bool voiced) {
    QAudioUploadData frame = f.frame(codec, bitrate, voiced);
    std::list<AudioRawPacket*> out;
    auto r = std::make_unique<Prepared>();
    r->resumed = p.prepare(&frame, out);
    EXPECT_LE(out.size(), 1u);
    if (!out.empty()) r->packet = out.front();
    AVUtils::freeBuffer(frame.data);  // a suppressed frame's buffer is already freed and cleared
    return r;
}

}  // namespace

TEST(AudioUploadPreparer, NumberingStartsANewSegmentOnACodecChange) {
    World w;
    AudioUploadPreparer p(nullptr);
    Feeder f;
    auto first = feed(p, f, 1, 32000, true);
    ASSERT_NE(first->packet, nullptr);
    EXPECT_EQ(first->packet->packetSeq, 1002u);
    EXPECT_EQ(first->packet->frameSeq, 1001u);
    EXPECT_EQ(feed(p, f, 1, 32000, true)->packet->packetSeq, 1004u);
    // Low-quality voice (codec 52 below 20000 bit/s) packs two frames.
    auto half = feed(p, f, 52, 16000, true);
    EXPECT_EQ(half->packet, nullptr);
    auto full = feed(p, f, 52, 16000, true);
    ASSERT_NE(full->packet, nullptr);
    EXPECT_EQ(full->packet->packetSeq, 2006u);
    EXPECT_EQ(full->packet->frameSeq, 1003u + 1000u);
    EXPECT_EQ(full->packet->frames.size(), 2u);
    EXPECT_EQ(p.getNumOfFramesPerPacket(52, 24000), 1);
}

TEST(AudioUploadPreparer, FramesPerPacketSettingsAndTheFifteenFrameBound) {
    World w;
    AudioUploadPreparer p(nullptr);
    p.setFramesPerPkt(0, 0, 3);
    EXPECT_EQ(p.getNumOfFramesPerPacket(2, 0), 2);
    EXPECT_EQ(p.getNumOfFramesPerPacket(1, 32000), 1);
    EXPECT_EQ(p.getFrameTransMode(), 3);
    p.setFramesPerPkt(16, 15, 0);
    EXPECT_EQ(p.getNumOfFramesPerPacket(2, 0), 2);  // 16 refused
    EXPECT_EQ(p.getNumOfFramesPerPacket(1, 32000), 15);
}

TEST(AudioUploadPreparer, SilenceIsSuppressedAfterFiveUnvoicedPacketsForAtMostFiveSeconds) {
    World w;
    AudioUploadPreparer p(nullptr);
    p.enableVad(true);
    Feeder f;
    std::string pattern;
    int resumedAt = -1;
    for (int i = 0; i < 300; ++i) {  // 6 s of 20-ms silent frames
        auto r = feed(p, f, 1, 32000, false);
        pattern += r->packet != nullptr ? 'S' : '.';
        if (r->resumed && resumedAt < 0) resumedAt = i;
    }
    // 5 sent, then dropped until a frame is more than 5000 ms after the last
    // sent one (frame 4 at +80 ms; frame 254 at +5080 ms is exactly 5000 ms
    // later and still dropped; frame 255 goes), then 5 more.
    EXPECT_EQ(pattern.substr(0, 6), "SSSSS.");
    EXPECT_EQ(pattern.find('S', 5), 255u);
    EXPECT_EQ(pattern.substr(255, 6), "SSSSS.");
    EXPECT_EQ(resumedAt, 255);
    // A voiced frame always goes out.
    EXPECT_NE(feed(p, f, 1, 32000, true)->packet, nullptr);
}

// Sending resumed after suppressed silence starts a new talk spurt: its
// packets carry the next value of the counter in their talk-spurt byte, and
// only the first frame after the dropped ones reports the resumption.
TEST(AudioUploadPreparer, TheFirstPacketAfterSuppressedSilenceStartsTheNextTalkSpurt) {
    World w;
    AudioUploadPreparer p(nullptr);
    p.enableVad(true);
    Feeder f;
    auto before = feed(p, f, 1, 32000, false);
    ASSERT_NE(before->packet, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(feed(p, f, 1, 32000, false)->packet->segmentSeq, before->packet->segmentSeq);
    EXPECT_EQ(feed(p, f, 1, 32000, false)->packet, nullptr);  // suppressed
    auto resumed = feed(p, f, 1, 32000, true);
    EXPECT_TRUE(resumed->resumed);
    ASSERT_NE(resumed->packet, nullptr);
    EXPECT_EQ(resumed->packet->segmentSeq, uint8_t(before->packet->segmentSeq + 1));
    auto next = feed(p, f, 1, 32000, true);
    EXPECT_FALSE(next->resumed);
    EXPECT_EQ(next->packet->segmentSeq, resumed->packet->segmentSeq);
}

TEST(AudioUploadPreparer, LongMuteRunSendsOneFullPacketIn51) {
    World w;
    w.runtime.setChannelProfile(1);
    w.audioKeys({{16, 1u << 19}});  // flow mode 2 for this profile: mute packets allowed
    AudioUploadPreparer p(nullptr);
    Feeder f;
    std::string kinds;
    for (int i = 0; i < 2 * 104; ++i) {
        auto r = feed(p, f, 2, 16000, false);
        if (r->packet != nullptr) kinds += r->packet->muteFlag != 0 ? 'm' : 'F';
    }
    ASSERT_TRUE(p.isEnableMute());
    ASSERT_EQ(kinds.size(), 104u);
    EXPECT_EQ(kinds[0], 'F');
    EXPECT_EQ(kinds.substr(1, 50), std::string(50, 'm'));
    EXPECT_EQ(kinds[51], 'F');
    EXPECT_EQ(kinds.substr(52, 50), std::string(50, 'm'));
    EXPECT_EQ(kinds[102], 'F');
    // A voiced frame makes its packet full and ends the run.
    auto voiced = feed(p, f, 2, 16000, true);
    auto voiced2 = feed(p, f, 2, 16000, false);
    ASSERT_NE(voiced2->packet, nullptr);
    EXPECT_EQ(voiced2->packet->muteFlag, 0);
    EXPECT_EQ(voiced2->packet->keyFlag, 1);
}

namespace {
std::string bytesOf(size_t n, char fill) { return std::string(n, fill); }

// An uploader whose preparer packs one 20-ms frame per packet and whose
// resender has a smoothed RTT of srtt (the FEC queue's thresholds read both).
struct FecRig {
    World w;
    AudioUploader up{nullptr};
    RsSenderFecQueue& fec = *up.getRsSenderFecQueue();
    explicit FecRig(uint32_t srtt) {
        Feeder f;
        QAudioUploadData frame = f.frame(1, 32000, true);
        std::list<AudioRawPacket*> out;
        up.getAudioUploadPreparer()->prepare(&frame, out);
        for (AudioRawPacket* p : out) delete p;
        if (srtt != 0) up.getAudioUploadResender()->rtoCalculator().recvAck(srtt, 1, false);
    }
};
}  // namespace

TEST(RsSenderFecQueue, ConfigurationWordsAndBadLoss) {
    World w;
    RsSenderFecQueue q(nullptr);
    q.setParamWords(0, 16976399, 0);  // 01 03 0A 0F
    EXPECT_TRUE(q.isEnable());
    EXPECT_EQ(q.getM(), 3);
    EXPECT_EQ(q.getTimeout(), 100u);
    EXPECT_EQ(q.getN(), 15u);
    EXPECT_FALSE(q.isLossModel());
    q.setParam(1, 2, 40, 81, true, 0);
    EXPECT_FALSE(q.isLossModel());  // refused, nothing changed
    EXPECT_TRUE(w.logs.has("rsfec RsSenderFecQueue SetParam bad loss 81"));
    q.setParam(1, 2, 40, 80, true, 0);
    EXPECT_TRUE(q.isLossModel());
    EXPECT_EQ(q.getLoss(), 80u);
    q.setParamWords(0, 0, 0);  // both words 0: nothing happens
    EXPECT_TRUE(q.isLossModel());
}

TEST(RsSenderFecQueue, AGapStartsANewBlock) {
    World w;
    RsSenderFecQueue q(nullptr);
    q.setParam(1, 5, 200, 20, true, 0);
    q.addPacket(2, "aa", 2, true, 100);
    q.addPacket(6, "bb", 2, true, 120);
    EXPECT_EQ(q.blockSize(), 1u);
    EXPECT_EQ(q.getBlockStart(), 120u);
    q.addPacket(8, "cc", 2, false, 140);
    EXPECT_EQ(q.blockSize(), 2u);
    EXPECT_TRUE(q.isNeedSendInactive());
    q.addPacket(10, "dd", 2, false, 140 + 6001);  // the block aged out
    EXPECT_EQ(q.blockSize(), 1u);
    EXPECT_FALSE(q.isNeedSendInactive());
}

TEST(RsSenderFecQueue, ThresholdsFromRttTimeoutAndPacketDuration) {
    {
        FecRig r(150);
        r.fec.setParam(1, 1, 100, 3, false, 0);
        EXPECT_EQ(r.fec.getTimeoutThreshold(), 150u);
        EXPECT_EQ(r.fec.getBlockSizeThreshold(), 5u);
    }
    {
        FecRig r(30);
        r.fec.setParam(1, 1, 40, 3, false, 0);
        EXPECT_EQ(r.fec.getTimeoutThreshold(), 40u);
        EXPECT_EQ(r.fec.getBlockSizeThreshold(), 2u);
    }
}

TEST(RsSenderFecQueue, MeasuredModelRedundancy) {
    FecRig r(150);  // size threshold 5
    r.fec.setParam(1, 1, 100, 3, false, 0);
    r.w.loss().maxRtt = 60;  // at or above the threshold of 50
    r.w.loss().lossRun = 0;
    for (uint32_t s = 2; s <= 10; s += 2) r.fec.addPacket(s, "xxxx", 4, true, 1000);
    RsFecOutput out;
    r.fec.encode(out, 1000, true);
    EXPECT_EQ(out.oriBlkCnt, 5);
    EXPECT_EQ(out.rddBlkCnt, 1);
    EXPECT_EQ(out.packets.size(), 1u);
    // Below the RTT threshold no repair is due: the block keeps growing.
    r.w.loss().maxRtt = 40;
    for (uint32_t s = 12; s <= 20; s += 2) r.fec.addPacket(s, "yyyy", 4, true, 2000);
    RsFecOutput none;
    r.fec.encode(none, 2000, true);
    EXPECT_TRUE(none.packets.empty());
    EXPECT_EQ(r.fec.blockSize(), 5u);
    // A loss run of 3 asks min(3, n, 4) = 3 of 5: n = trunc(5 x 0.6 + 0.5) = 3.
    r.w.loss().lossRun = 3;
    RsFecOutput three;
    r.fec.encode(three, 2000, true);
    EXPECT_EQ(three.rddBlkCnt, 3);
}

TEST(RsSenderFecQueue, BlockLengthPrefixResendAndGroupNumbers) {
    World w;
    RsSenderFecQueue q(nullptr);
    q.setParam(1, 4, 1000, 3, false, 0);  // measured model; no RTT or loss: no redundancy
    q.addPacket(2, bytesOf(300, 'a').data(), 300, true, 0);
    q.addPacket(4, bytesOf(320, 'b').data(), 320, true, 0);
    q.addPacket(6, bytesOf(310, 'c').data(), 310, true, 0);
    EXPECT_EQ(q.getBlockBytes(true), 320u);
    EXPECT_EQ(q.getBlockBytes(false), 328u);
    q.addPacket(8, "d", 1, true, 0);
    RsFecOutput none;
    q.encode(none, 0, true);
    EXPECT_TRUE(none.packets.empty());
    EXPECT_TRUE(w.logs.has("rsfec RsSenderFecQueue encode bad m:4,n:0"));
    q.onResend(4);
    RsFecOutput out;
    q.encode(out, 0, true);
    EXPECT_EQ(out.rddBlkCnt, 4);  // a resend in the block asks full redundancy
    EXPECT_EQ(out.oriBlkCnt, 4);
    EXPECT_EQ(out.groupId, 0);
    ASSERT_EQ(out.packets.size(), 4u);
    EXPECT_EQ(out.packets[0].size(), 320u);

    q.setParam(1, 3, 1000, 20, true, 0);
    for (int g = 1; g <= 256; ++g) {
        uint32_t base = 100 + g * 10;
        for (uint32_t i = 0; i < 3; ++i) q.addPacket(base + 2 * i, "zz", 2, true, 0);
        RsFecOutput o;
        q.encode(o, 0, true);
        ASSERT_FALSE(o.packets.empty());
        if (g == 255) {
            EXPECT_EQ(o.groupId, 255);
        }
        if (g == 256) {
            EXPECT_EQ(o.groupId, 0);
        }
    }
}

TEST(RsSenderFecQueue, LossModelParityCountAndTheFirstParityIsTheXorOfTheSources) {
    World w;
    RsSenderFecQueue q(nullptr);
    q.setParam(1, 4, 1000, 10, true, 0);
    std::vector<std::string> src = {bytesOf(17, 'a'), bytesOf(9, 'k'), "hello world", bytesOf(24, 'z')};
    for (size_t i = 0; i < src.size(); ++i)
        q.addPacket(static_cast<uint32_t>(2 + 2 * i), src[i].data(), static_cast<uint16_t>(src[i].size()), true, 0);
    RsFecOutput out;
    q.encode(out, 0, true);
    int expected = std::min(fecRedundancy::CalculateRedundancy(0.10, 4, 1e-7), 4);
    ASSERT_EQ(out.rddBlkCnt, expected);
    ASSERT_EQ(out.packets.size(), static_cast<size_t>(expected));
    EXPECT_EQ(out.firstSeq, 2u);
    std::string x(24, '\0');
    for (const std::string& s : src)
        for (size_t i = 0; i < s.size(); ++i) x[i] = static_cast<char>(x[i] ^ s[i]);
    EXPECT_EQ(out.packets[0], x);
    EXPECT_EQ(q.blockSize(), 0u);
}

// One queue through losses and block sizes in turn: each block's parity
// count is the loss model's for that block's loss and size, whatever the
// blocks before it were (blocks large enough that the count stays below the
// block's size, which would otherwise bound it).
TEST(RsSenderFecQueue, LossModelParityCountFollowsEachLossAndBlockSize) {
    World w;
    RsSenderFecQueue q(nullptr);
    const struct {
        uint32_t loss;
        uint8_t k;
    } blocks[] = {{1, 20}, {5, 20}, {1, 20}, {5, 40}, {10, 40}, {1, 40}};
    uint32_t seq = 2;
    for (const auto& b : blocks) {
        q.setParam(1, b.k, 1000, b.loss, true, 0);
        for (uint8_t i = 0; i < b.k; ++i, seq += 2) q.addPacket(seq, "payload", 7, true, 0);
        RsFecOutput out;
        q.encode(out, 0, true);
        const int expected = std::min(fecRedundancy::CalculateRedundancy(b.loss / 100.0, b.k, 1e-7), int{b.k});
        EXPECT_EQ(out.rddBlkCnt, expected) << "loss " << b.loss << " k " << int{b.k};
        EXPECT_EQ(out.packets.size(), static_cast<size_t>(expected));
    }
}

TEST(RsSenderFecQueue, AcknowledgementsTrimTheBlockAndMoveItsStart) {
    World w;
    RsSenderFecQueue q(nullptr);
    q.setParam(1, 5, 1000, 10, true, 0);
    for (uint32_t s = 2; s <= 8; s += 2) q.addPacket(s, "pp", 2, true, 500);
    q.onAck(4, 20);
    EXPECT_EQ(q.blockSize(), 2u);
    EXPECT_EQ(q.getBlockStart(), 540u);
}
