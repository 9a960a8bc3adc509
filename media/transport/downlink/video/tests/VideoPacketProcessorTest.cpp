// Frame assembly of one video stream: one-packet frames, out-of-order and
// duplicate packets, overflow of pending frames and the erase floor, the
// clean-up behind the decoded frame, the codec gate, and the packed form of
// the received packet record.
#include <gtest/gtest.h>

#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/protocol/PStreamData2.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"
#include "testing/media_peer/DownlinkVideoPayload.h"

using mediapeer::VideoCodecTag;
using protocol::media::PStreamData2;

namespace {

constexpr uint64_t kStream = (uint64_t{4242} << 32) | 7;

// The packets of one frame: the payload cut into count pieces, sequence
// numbers stepping by 2 from firstSeq.
std::vector<PStreamData2> framePackets(uint32_t frameId, uint32_t firstSeq, uint16_t count, bool key = false,
                                       VideoCodecTag codec = VideoCodecTag::H264, uint32_t stamp = 1000) {
    std::string payload = mediapeer::makeVideoFramePayload(key, codec, stamp, 100u * count, frameId);
    std::vector<PStreamData2> out(count);
    size_t piece = payload.size() / count;
    for (uint16_t i = 0; i < count; ++i) {
        PStreamData2& p = out[i];
        p.streamId = kStream;
        p.packetSeq = firstSeq + 2u * i;
        p.frameIndex = frameId;
        p.frameType = key ? 0 : 1;
        p.packetCount = count;
        p.temporalLayer = 0x09;  // tid 1, previous tids 2
        p.payload = payload.substr(i * piece, i + 1 == count ? std::string::npos : piece);
    }
    return out;
}

class VideoPacketProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { FrameUtils::create(); }
    void TearDown() override { FrameUtils::instance()->releaseAVframe(frame); }

    bool feed(PStreamData2& p, uint32_t now = 50) {
        FrameUtils::instance()->releaseAVframe(frame);
        frame = AVframe();
        count = 0;
        return proc.processVideoPacket(&p, frame, now, count);
    }
    // Files the packets of frames [first, first + n) one packet short, so
    // they stay pending.
    void pendFrames(uint32_t first, uint32_t n, uint32_t seqBase) {
        for (uint32_t f = first; f < first + n; ++f) {
            auto pk = framePackets(f, seqBase + 4 * (f - first), 2);
            ASSERT_FALSE(feed(pk[0]));
        }
    }

    VideoPacketProcessor proc{1, 4242};
    AVframe frame;
    uint32_t count = 0;
};

TEST_F(VideoPacketProcessorTest, OnePacketFrameIsReadyAtOnceAndLeavesNothingPending) {
    auto pk = framePackets(3, 100, 1, true, VideoCodecTag::H264, 0x01020304);
    pk[0].isFastAccess = true;
    ASSERT_TRUE(feed(pk[0], 77));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(proc.pendingFrames(), 0u);
    EXPECT_EQ(frame.mediaKind, 2u);
    EXPECT_EQ(frame.frameId, 3u);
    EXPECT_EQ(frame.codecType, 2000u);
    EXPECT_EQ(frame.frameType, 0u);
    EXPECT_EQ(frame.packetId, 100u);
    EXPECT_EQ(frame.recvStamp, 77u);
    EXPECT_EQ(frame.streamId, kStream);
    EXPECT_EQ(frame.captureStamp, 0x01020304u);
    EXPECT_EQ(frame.isFastAccess, 1);
    EXPECT_EQ(frame.svcTid, 1);
    EXPECT_EQ(frame.svcPrevTids, 2);
    ASSERT_EQ(frame.dataSize, pk[0].payload.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.data), frame.dataSize), pk[0].payload);
}

TEST_F(VideoPacketProcessorTest, ThreePacketsInAnyOrderCompleteOnTheLastArrival) {
    const std::vector<std::vector<int>> orders = {{2, 0, 1}, {0, 1, 2}, {1, 2, 0}, {2, 1, 0}};
    uint32_t frameId = 10;
    for (const auto& order : orders) {
        SCOPED_TRACE(frameId);
        auto pk = framePackets(frameId, 1000 + frameId * 6, 3, false, VideoCodecTag::H265);
        pk[order[1]].isResend = true;
        std::string whole = pk[0].payload + pk[1].payload + pk[2].payload;
        EXPECT_FALSE(feed(pk[order[0]]));
        EXPECT_FALSE(feed(pk[order[0]]));  // a second copy does not count
        EXPECT_FALSE(feed(pk[order[1]]));
        ASSERT_TRUE(feed(pk[order[2]]));
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(frame.codecType, 2002u);
        EXPECT_EQ(frame.packetId, pk[2].packetSeq);
        EXPECT_EQ(frame.jitterAsIs, 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.data), frame.dataSize), whole);
        EXPECT_EQ(proc.pendingFrames(), 0u);
        ++frameId;
    }
}

TEST_F(VideoPacketProcessorTest, SequenceNumbersAcrossTheWrapAssembleInOrder) {
    auto pk = framePackets(5, 0xFFFFFFFCu, 4);  // ...FC, FE, 00, 02
    std::string whole = pk[0].payload + pk[1].payload + pk[2].payload + pk[3].payload;
    EXPECT_FALSE(feed(pk[3]));
    EXPECT_FALSE(feed(pk[0]));
    EXPECT_FALSE(feed(pk[2]));
    ASSERT_TRUE(feed(pk[1]));
    EXPECT_EQ(frame.packetId, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.data), frame.dataSize), whole);
}

// A frame is ready while it holds exactly the packets it announces: a
// further distinct sequence is held too, and the frame waits again.
TEST(VideoFrameInfoTest, AFurtherSequenceIsHeldAndTheFrameIsNoLongerReady) {
    auto pk = framePackets(6, 300, 2);
    PStreamData2 further = pk[1];
    further.packetSeq = 310;
    VideoFrameInfo info;
    info.pushPacket(&pk[0], 10);
    info.pushPacket(&pk[1], 11);
    EXPECT_TRUE(info.isReady());
    info.pushPacket(&further, 12);
    EXPECT_FALSE(info.isReady());
    EXPECT_EQ(info.heldPackets(), 3u);
    EXPECT_EQ(info.getLastPacketSeq(), 310u);
    EXPECT_EQ(info.heldBytes(), pk[0].payload.size() + 2 * pk[1].payload.size());
}

TEST_F(VideoPacketProcessorTest, PacketsThatDisagreeOrClaimNothingAreDropped) {
    auto pk = framePackets(8, 200, 2);
    PStreamData2 none = pk[0];
    none.packetCount = 0;
    EXPECT_FALSE(feed(none));
    EXPECT_EQ(proc.pendingFrames(), 0u);
    EXPECT_FALSE(feed(pk[0]));
    PStreamData2 odd = pk[1];
    odd.packetCount = 3;  // disagrees with the first packet
    EXPECT_FALSE(feed(odd));
    PStreamData2 extra = pk[1];
    extra.packetSeq = 210;  // a third sequence number for a two-packet frame
    ASSERT_TRUE(feed(extra));
    // The frame took the first two distinct packets; the real second comes late.
    EXPECT_FALSE(feed(pk[1]));
    EXPECT_EQ(proc.pendingFrames(), 1u);
}

// Each path says so in its own words: the one-packet path with ", frame
// index", a frame built from its packets with ",frame index".
TEST_F(VideoPacketProcessorTest, CodecOtherThanH264OrH265GivesNoFrame) {
    LogCapture log;
    auto one = framePackets(1, 10, 1, true, VideoCodecTag::Other);
    EXPECT_FALSE(feed(one[0]));
    EXPECT_EQ(frame.data, nullptr);
    auto two = framePackets(2, 20, 2, false, VideoCodecTag::Other);
    EXPECT_FALSE(feed(two[0]));
    EXPECT_FALSE(feed(two[1]));
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_EQ(proc.pendingFrames(), 0u);  // the entry is gone whether or not it was built
    EXPECT_EQ(log.count("is not supported, frame index: 1"), 1u);
    EXPECT_EQ(log.count("is not supported,frame index: 2"), 1u);
}

// The codec is the first packet's: a frame whose first packet stops inside
// the video tag header names no codec, whatever the later packets hold.
TEST_F(VideoPacketProcessorTest, TheCodecIsReadFromTheFirstPacketAlone) {
    LogCapture log;
    auto pk = framePackets(9, 40, 3, true, VideoCodecTag::H264);
    const std::string whole = pk[0].payload + pk[1].payload + pk[2].payload;
    pk[0].payload = whole.substr(0, 10);  // 4 header-length bytes and 6 of the 16-byte tag
    pk[1].payload = whole.substr(10, 100);
    pk[2].payload = whole.substr(110);
    EXPECT_FALSE(feed(pk[2]));
    EXPECT_FALSE(feed(pk[1]));
    EXPECT_FALSE(feed(pk[0]));
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_EQ(proc.pendingFrames(), 0u);
    EXPECT_EQ(log.count("is not supported,frame index: 9"), 1u);

    // The same frame cut after the tag is built whole.
    auto ok = framePackets(11, 60, 3, true, VideoCodecTag::H264);
    const std::string okWhole = ok[0].payload + ok[1].payload + ok[2].payload;
    ok[0].payload = okWhole.substr(0, 20);
    ok[1].payload = okWhole.substr(20, 100);
    ok[2].payload = okWhole.substr(120);
    EXPECT_FALSE(feed(ok[0]));
    EXPECT_FALSE(feed(ok[2]));
    ASSERT_TRUE(feed(ok[1]));
    EXPECT_EQ(frame.codecType, 2000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.data), frame.dataSize), okWhole);
}

TEST_F(VideoPacketProcessorTest, OverflowErasesTheSmallestFrameAndRaisesTheEraseFloor) {
    pendFrames(100, VideoPacketProcessor::kMaxFrames, 5000);
    EXPECT_EQ(proc.getLastEraseEndSeq(), 0u);
    auto larger = framePackets(100 + VideoPacketProcessor::kMaxFrames, 90000, 2);
    EXPECT_FALSE(feed(larger[0]));
    EXPECT_EQ(proc.pendingFrames(), VideoPacketProcessor::kMaxFrames);
    EXPECT_EQ(proc.getLastEraseEndSeq(), 5000u);  // frame 100's only packet
    EXPECT_EQ(proc.getPacketNum(100), 2u);        // answered by frame 101 now
    EXPECT_EQ(proc.getLowerBoundPacketSeq(100), 5004u);

    auto smaller = framePackets(50, 100, 2);
    EXPECT_EQ(proc.addVideoPacket(&smaller[0], 60), nullptr);  // the new entry was the one erased
    EXPECT_EQ(proc.getLastEraseEndSeq(), 5000u);
    EXPECT_EQ(proc.pendingFrames(), VideoPacketProcessor::kMaxFrames);
    proc.reset();
    EXPECT_EQ(proc.getLastEraseEndSeq(), 0u);
    EXPECT_EQ(proc.pendingFrames(), 0u);
}

TEST_F(VideoPacketProcessorTest, TimeoutCleanUpAndSeqQueries) {
    pendFrames(8, 1, 80);
    pendFrames(10, 2, 100);  // 10 at 100, 11 at 104
    proc.deleteTimeoutInfo(10);
    EXPECT_EQ(proc.pendingFrames(), 1u);
    EXPECT_EQ(proc.getPacketNum(0), 2u);
    EXPECT_EQ(proc.getPacketNum(12), 0u);

    struct Case {
        std::vector<uint32_t> pending;
        uint32_t asked;
    };
    // Frame 5 pending answers its last packet, 7 its first, 9 is too far.
    const Case cases[] = {{{5, 9}, 5}, {{7, 9}, 5}, {{9}, 5}};
    for (const Case& c : cases) {
        proc.reset();
        uint32_t answerSeq = 0;
        for (uint32_t f : c.pending) {
            auto pk = framePackets(f, f * 10, 3);
            ASSERT_FALSE(feed(pk[1]));
            ASSERT_FALSE(feed(pk[0]));
            if (f == c.pending.front()) answerSeq = f == c.asked ? pk[1].packetSeq : pk[0].packetSeq;
        }
        uint32_t expected = c.pending.front() - c.asked > 2 ? 0 : answerSeq;
        EXPECT_EQ(proc.getLowerBoundPacketSeq(c.asked), expected) << c.pending.front();
    }
}

TEST_F(VideoPacketProcessorTest, FrameRecordsComeFromAndReturnToThePool) {
    MemPacketPool<VideoFrameInfo> pool(4, 8);
    MemPacketPool<VideoFrameInfo>::m_pInstance = &pool;
    auto pk = framePackets(1, 10, 2);
    EXPECT_FALSE(feed(pk[0]));
    EXPECT_EQ(pool.freeCount(), 3u);
    EXPECT_TRUE(feed(pk[1]));
    EXPECT_EQ(pool.freeCount(), 4u);
    pendFrames(2, 6, 100);
    EXPECT_EQ(pool.freeCount(), 0u);
    proc.reset();
    EXPECT_EQ(pool.freeCount(), 6u);
    MemPacketPool<VideoFrameInfo>::m_pInstance = nullptr;
}

std::string packed(const PStreamData2& r) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    r.marshal(p);
    return std::string(p.data(), p.size());
}

TEST(PStreamData2Test, PackedFormRoundTripsAndToleratesAShortTail) {
    PStreamData2 r;
    r.uid = 0xFFFFFFFFu;
    r.streamId = kStream;
    r.packetSeq = 77;
    r.flags = 0x1301;
    r.packetCount = 3;
    r.payload = "abc";
    r.extValue1 = 0xFFFFFFFFu;
    r.extValue4 = 9;
    std::string bytes = packed(r);

    PStreamData2 back;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    back.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(back.flags, 0x1101);
    EXPECT_TRUE(back.isFastAccess);
    EXPECT_EQ(back.auxValue2, back.uid);
    EXPECT_EQ(back.payload, "abc");
    EXPECT_EQ(back.extValue4, 9);
    std::string expected = bytes;
    expected[26] = 0x11;  // flags 0x1101, little-endian at offset 25
    EXPECT_EQ(packed(back), expected);

    // Ends right after extValue1: no error, the tail keeps its defaults.
    size_t afterExt1 = bytes.size() - 10;
    PStreamData2 shortTail;
    mediaSox::Unpack up2(bytes.data(), afterExt1);
    shortTail.unmarshal(up2);
    EXPECT_FALSE(up2.hasError());
    EXPECT_EQ(shortTail.extValue4, 0);
    // Ends right after extFlag: the error flag, extValue1 0.
    PStreamData2 cut;
    mediaSox::Unpack up3(bytes.data(), afterExt1 - 4);
    cut.unmarshal(up3);
    EXPECT_TRUE(up3.hasError());
    EXPECT_EQ(cut.extValue1, 0u);

    // reset keeps the payload's storage for the next packet.
    back.payload.assign(500, 'x');
    size_t cap = back.payload.capacity();
    back.reset();
    EXPECT_TRUE(back.payload.empty());
    EXPECT_EQ(back.payload.capacity(), cap);
    EXPECT_EQ(back.auxValue2, 0xFFFFFFFFu);
    EXPECT_FALSE(back.isFastAccess);
}

}  // namespace

namespace {

// What unfinished frames may hold: a frame announcing more packets than any
// frame has is never collected; the payload of one stream's unfinished
// frames stays under its bound, the frame that grew least recently going
// first whatever its id.
TEST_F(VideoPacketProcessorTest, UnfinishedFramesHoldBoundedMemory) {
    std::vector<PStreamData2> big = framePackets(5, 1000, 3);
    for (PStreamData2& p : big) p.packetCount = VideoPacketProcessor::kMaxFramePackets + 1;
    for (PStreamData2& p : big) EXPECT_FALSE(feed(p));
    EXPECT_EQ(proc.pendingFrames(), 0u);

    // Frames of 1000 packets of 1000 bytes, each one packet short; the one
    // with the highest id grows first, so it is the stalest.
    PStreamData2 p;
    p.streamId = kStream;
    p.packetCount = 1000;
    p.payload.assign(1000, 'x');
    uint32_t seq = 2;
    const uint32_t frames = VideoPacketProcessor::kMaxHeldBytes / (999 * 1000) + 3;
    for (uint32_t f = 0; f < frames; ++f) {
        p.frameIndex = 100 + frames - f;
        for (int i = 0; i < 999; ++i, seq += 2) {
            p.packetSeq = seq;
            ASSERT_FALSE(feed(p, 1000 + f));
            ASSERT_LE(proc.heldBytes(), VideoPacketProcessor::kMaxHeldBytes);
        }
    }
    EXPECT_LT(proc.pendingFrames(), frames);
    EXPECT_EQ(proc.getPacketNum(100 + frames), 0u);  // the stalest went first
    EXPECT_EQ(proc.getPacketNum(101), 1000u);        // the latest is held
    // The frames held go when a decoded frame passes them.
    proc.deleteTimeoutInfo(100 + frames);
    EXPECT_EQ(proc.pendingFrames(), 0u);
    EXPECT_EQ(proc.heldBytes(), 0u);
}

}  // namespace
