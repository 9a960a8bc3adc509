// The audio packet record, the parser and the FEC receiver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/AudioParser.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/RsFECReceiver.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

using namespace dltest;
using protocol::media::PLiveAudioStreamDataDown;

TEST(AudioPacket, ChatSizesChecksumsAndTheVoiceRecord) {
    AudioPacket p;
    auto m = streamData(9, 9ull << 32 | 1, 40, 1000, "");
    ASSERT_TRUE(p.copyLiveAudioStreamData(m, true));  // empty chat: a mute packet
    EXPECT_EQ(p.isMute, 1u);
    EXPECT_EQ(p.voiceActive, 0u);
    p.reset();
    m.chat = std::string(9, 'x');
    EXPECT_FALSE(p.copyLiveAudioStreamData(m, false));
    p.reset();
    m.chat = chatOf(3, 100, 2);
    ASSERT_TRUE(p.copyLiveAudioStreamData(m, false));
    EXPECT_EQ(p.uri, AudioPacket::kUriStreamData);
    EXPECT_EQ(p.frameIndex, 100u);
    EXPECT_EQ(p.frameNum, 2u);
    EXPECT_EQ(p.ssrc, 3u);
    EXPECT_EQ(p.codec, static_cast<uint32_t>(TestCodec::kId));
    EXPECT_EQ(p.voiceActive, 1u);  // no trailing byte: active
    EXPECT_EQ(p.length, 2u * 6);
    p.reset();
    // Checksum over the whole chat string: tested only when the flag says so.
    m.flag = protocol::media::PLiveAudioStreamData::kFlagCheckSum;
    m.checkSum = protocol::media::audioChatCheckSum(m.chat) ^ 1;
    EXPECT_TRUE(p.copyLiveAudioStreamData(m, false));
    p.reset();
    EXPECT_FALSE(p.copyLiveAudioStreamData(m, true));
    p.reset();
    m.checkSum ^= 1;
    EXPECT_TRUE(p.copyLiveAudioStreamData(m, true));
    p.reset();
    // The simple form skips the test when its checksum is 0.
    protocol::media::PLiveAudioSimpStreamDataDown s;
    s.chat = m.chat;
    s.checkSum = 0;
    EXPECT_TRUE(p.copyLiveAudioSimpStreamData(s, true));
}

// A fast-access message without voice is a mute packet like any other: it
// carries none of the message's fast-access stamps, and a message with voice
// carries both.
TEST(AudioPacket, AFastAccessMessageWithoutVoiceIsAMutePacketWithoutItsStamps) {
    AudioPacket p;
    protocol::media::PLiveAudioFastAccess m;
    m.uid = 9;
    m.seq = 40;
    m.firstFastStamp = 1200;
    m.lastFastStamp = 1400;
    ASSERT_TRUE(p.copyLiveAudioFastAccess(m, false));
    EXPECT_EQ(p.isMute, 1u);
    EXPECT_EQ(p.isFastAccess, 0u);
    EXPECT_EQ(p.seqNum, 40u);
    EXPECT_EQ(p.fastAccessStamp1, 0u);
    EXPECT_EQ(p.fastAccessStamp2, 0u);
    p.reset();
    m.chat = chatOf(3, 100, 2);
    ASSERT_TRUE(p.copyLiveAudioFastAccess(m, false));
    EXPECT_EQ(p.isMute, 0u);
    EXPECT_EQ(p.isFastAccess, 1u);
    EXPECT_EQ(p.fastAccessStamp1, 1200u);
    EXPECT_EQ(p.fastAccessStamp2, 1400u);
}

TEST(AudioPacket, BroadcastVoiceLayout) {
    AudioPacket p;
    protocol::media::PLiveBroadcastAudio b;
    b.seq = 1001;
    b.chat = std::string("\0\0\x63\0\0\0", 6);  // codec 99, length 0
    ASSERT_TRUE(p.copyLiveBroadcastVoice(b));
    EXPECT_EQ(p.frameIndex, 500u);
    EXPECT_EQ(p.codec, 99u);
    EXPECT_EQ(p.length, 0u);
    p.reset();
    b.chat = std::string(5, '\0');
    EXPECT_FALSE(p.copyLiveBroadcastVoice(b));
    b.chat = std::string("\0\0\x63\0\x03\0ab", 8);  // says 3, carries 2
    EXPECT_FALSE(p.copyLiveBroadcastVoice(b));
}

TEST(AudioParser, FramesOfAPacketThroughTheEnginesCodecAnswers) {
    Environment env;
    AudioPacket p;
    auto m = streamData(9, 9ull << 32 | 1, 40, 1000, chatOf(3, 100, 3));
    ASSERT_TRUE(p.copyLiveAudioStreamData(m, false));
    p.recvStamp = 2000;
    std::deque<AVframe> frames;
    AudioParser::Parse(&p, m.streamId, frames);
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].frameId, 100 + i);
        EXPECT_EQ(frames[i].captureStamp, 1000 + 20 * i);
        EXPECT_EQ(frames[i].frameUnits, 20u);
        EXPECT_EQ(frames[i].packetId, 40u);
        EXPECT_EQ(frames[i].dataSize, 5u);
        EXPECT_EQ(frames[i].mediaKind, 1u);
        downlink::releaseFrame(frames[i]);
    }
    // A header that claims more bytes than remain: no frames at all.
    p.data[1] = 60;
    frames.clear();
    AudioParser::Parse(&p, m.streamId, frames);
    EXPECT_TRUE(frames.empty());
    // A codec the engine does not know: nothing.
    p.codec = 12;
    AudioParser::Parse(&p, m.streamId, frames);
    EXPECT_TRUE(frames.empty());
}

// A receive stamp the receiver corrected reaches the frames as one the
// jitter estimate takes unscaled; an uncorrected one does not.
TEST(AudioParser, FramesCarryTheReceiversStampCorrection) {
    Environment env;
    for (uint8_t corrected : {0, 1}) {
        AudioPacket p;
        auto m = streamData(9, 9ull << 32 | 1, 40, 1000, chatOf(3, 100, 2));
        ASSERT_TRUE(p.copyLiveAudioStreamData(m, false));
        p.recvStampCorrected = corrected;
        std::deque<AVframe> frames;
        AudioParser::Parse(&p, m.streamId, frames);
        ASSERT_EQ(frames.size(), 2u);
        for (AVframe& f : frames) {
            EXPECT_EQ(f.jitterAsIs, corrected);
            downlink::releaseFrame(f);
        }
    }
}

// A payload too short for its next frame is logged with what is left as
// its "length".
TEST(AudioParser, APayloadWithoutRoomForTheNextFrameIsLoggedWithItsLength) {
    Environment env;
    LogCapture log;
    AudioPacket p;
    auto m = streamData(9, 9ull << 32 | 1, 40, 1000, chatOf(3, 100, 3));
    ASSERT_TRUE(p.copyLiveAudioStreamData(m, false));
    p.length = 1;
    std::deque<AVframe> frames;
    AudioParser::Parse(&p, m.streamId, frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(log.count("audio parser failed since invalid length.(0/3 length:1)(uri:0x00756B08 uid:9 sid:0 "
                        "seqnum:40 captime:1000 frameidx:100 nums:3 len:1 codec:" +
                        std::to_string(TestCodec::kId) + ")"),
              1u);
}

TEST(AudioParser, MutePacketsGiveSilentFramesAndBroadcastOneFrame) {
    Environment env;
    AudioPacket p;
    auto m = streamData(9, 1, 40, 1000, "");
    ASSERT_TRUE(p.copyLiveAudioStreamData(m, false));
    p.codec = TestCodec::kId;
    p.frameNum = 2;
    p.frameIndex = 7;
    p.frameDuration = 20;
    std::deque<AVframe> frames;
    AudioParser::Parse(&p, 1, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].frameId, 8u);
    EXPECT_EQ(frames[1].captureStamp, 1020u);
    EXPECT_EQ(frames[1].data, nullptr);
    AudioPacket b;
    protocol::media::PLiveBroadcastAudio bc;
    bc.seq = 10;
    std::string f = TestCodec::frame(3);
    bc.chat = std::string("\0\0\x63\0", 4) + static_cast<char>(f.size()) + '\0' + f;
    ASSERT_TRUE(b.copyLiveBroadcastVoice(bc));
    frames.clear();
    AudioParser::Parse(&b, 1, frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameId, 5u);
    downlink::releaseFrame(frames[0]);
}

namespace {
std::vector<std::string> sourcesOf(uint32_t firstSeq, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(wholePacket(streamData(9, 9ull << 32 | 1, firstSeq + 2 * i, 1000 + 20 * i, chatOf(1, i, 1))));
    return out;
}

// A redundant piece as the receiver takes it, its fields in the record's order.
protocol::media::PRSFecData fecPiece(uint32_t uid, uint32_t firstSeq, uint8_t groupId, uint8_t oriBlkCnt,
                                     uint8_t rddBlkCnt, uint8_t curBlkId, uint8_t seqStep, const std::string& fecData) {
    protocol::media::PRSFecData r;
    r.uid = uid;
    r.firstSeq = firstSeq;
    r.groupId = groupId;
    r.oriBlkCnt = oriBlkCnt;
    r.rddBlkCnt = rddBlkCnt;
    r.curBlkId = curBlkId;
    r.seqStep = seqStep;
    r.fecData = fecData;
    return r;
}
}  // namespace

TEST(RsFECReceiver, RebuildsTheMissingPacketOfAGroupOnce) {
    Environment env;
    RsFECReceiver fec;
    auto sources = sourcesOf(1000, 5);
    auto pieces = fecGroup(9, 1, sources, 1000, 2);
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto first = fecPiece(9, 1000, 1, 5, 2, 7, 0, pieces[0].fecData);  // piece 7 of 5 + 2: ignored
    fec.onFecData(out, first, loss, true);
    EXPECT_FALSE(fec.hasFECQueue(9));
    // The first redundant piece opens the queue; four of five sources follow.
    auto toRecord = [](const protocol::media::PLiveAudioRSFecData& m) {
        return fecPiece(m.uid, m.firstSeq, m.groupId, m.oriBlkCnt, m.rddBlkCnt, m.curBlkId, m.seqStep, m.fecData);
    };
    auto r0 = toRecord(pieces[0]);
    fec.onFecData(out, r0, loss, true);
    ASSERT_TRUE(fec.hasFECQueue(9));
    for (int i : {0, 1, 3}) fec.onPacket(out, 9, 1000 + 2 * i, sources[i].data(), sources[i].size(), true);
    EXPECT_TRUE(out.empty());
    fec.onPacket(out, 9, 1008, sources[4].data(), sources[4].size(), true);
    ASSERT_EQ(out.size(), 1u);  // packet 1004 is back, header and all
    EXPECT_EQ(out[0]->substr(0, sources[2].size()), sources[2]);
    out.clear();
    auto r1 = toRecord(pieces[1]);
    fec.onFecData(out, r1, loss, true);
    EXPECT_TRUE(out.empty());  // one attempt per group
    EXPECT_EQ(loss, 0u);
}

TEST(RsFECReceiver, BadPiecesAndSequenceLayouts) {
    Environment env;
    RsFECReceiver fec;
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto r = fecPiece(4, 0, 0, 3, 1, 3, 0, std::string(100, 'x'));  // not a multiple of 8
    fec.onFecData(out, r, loss, true);
    EXPECT_TRUE(fec.hasFECQueue(4));  // the queue is made, the piece refused
    EXPECT_EQ(protocol::media::fecGroupDataSeqs(1000, 3, 2, {2}, 0), (std::vector<uint32_t>{1000, 1004, 1006}));
    EXPECT_EQ(protocol::media::fecGroupDataSeqs(1000, 3, 2, {0, 2, 4}, 1), (std::vector<uint32_t>{1000, 1002, 1006}));
}

TEST(RsFECReceiver, AGroupIdReusedBeforeDecodingReportsALoss) {
    Environment env;
    RsFECReceiver fec;
    auto a = fecGroup(9, 3, sourcesOf(2000, 4), 2000, 1);
    auto b = fecGroup(9, 3, sourcesOf(3000, 4), 3000, 1);
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto r = fecPiece(9, 2000, 3, 4, 1, 4, 2, a[0].fecData);
    fec.onFecData(out, r, loss, true);
    EXPECT_EQ(loss, 0u);
    r.firstSeq = 3000;
    r.fecData = b[0].fecData;
    fec.onFecData(out, r, loss, true);
    EXPECT_EQ(loss, 1u);
}

TEST(RsFECReceiver, ALatePacketIntoFullRecentPacketsDropsTheLowestNumber) {
    Environment env;
    RsFECReceiver fec;
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto r = fecPiece(5, 100000, 1, 2, 1, 2, 2, std::string(16, '\0'));
    fec.onFecData(out, r, loss, true);  // opens the speaker's queue
    // Packets 1000 ... 7004 but 6998 and 7002: 3001 kept. Then 6998 comes
    // late: the lowest number (1000) goes, and 7000, the first source of the
    // group below, stays to rebuild its second (7002).
    auto sources = sourcesOf(7000, 2);
    std::string filler(16, 'p');
    for (uint32_t seq = 1000; seq <= 7004; seq += 2) {
        if (seq == 6998 || seq == 7002) continue;
        const std::string& b = seq == 7000 ? sources[0] : filler;
        fec.onPacket(out, 5, seq, b.data(), static_cast<uint32_t>(b.size()), true);
    }
    fec.onPacket(out, 5, 6998, filler.data(), static_cast<uint32_t>(filler.size()), true);
    auto pieces = fecGroup(5, 2, sources, 7000, 1);
    auto g = fecPiece(5, 7000, 2, 2, 1, 2, 2, pieces[0].fecData);
    out.clear();
    fec.onFecData(out, g, loss, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->substr(0, sources[1].size()), sources[1]);
}

// A group whose numbers pass the top of the sequence space keeps the
// sender's row order (the numbers after the wrap are its last rows, though
// smaller): its missing packet is rebuilt whole.
TEST(RsFECReceiver, AGroupAcrossTheSequenceWrapIsRebuilt) {
    Environment env;
    RsFECReceiver fec;
    const uint32_t first = 0xFFFFFFFCu;  // rows FFFFFFFC, FFFFFFFE, 0, 2; two lost
    auto sources = sourcesOf(first, 4);
    auto pieces = fecGroup(9, 4, sources, first, 2);
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto r = fecPiece(9, first, 4, 4, 2, 4, 2, pieces[0].fecData);
    fec.onFecData(out, r, loss, true);
    for (int i : {0, 3})
        fec.onPacket(out, 9, first + 2u * i, sources[i].data(), static_cast<uint32_t>(sources[i].size()), true);
    EXPECT_TRUE(out.empty());
    r = fecPiece(9, first, 4, 4, 2, 5, 2, pieces[1].fecData);
    fec.onFecData(out, r, loss, true);
    ASSERT_EQ(out.size(), 2u);  // FFFFFFFE and 0, in piece order
    EXPECT_EQ(out[0]->substr(0, sources[1].size()), sources[1]);
    EXPECT_EQ(out[1]->substr(0, sources[2].size()), sources[2]);
}

// A group announced at other numbers than the packets it was built from:
// the rebuilt packet names a number outside the group, is not handed out,
// and the line shows what the slots carry beside the group's first number.
TEST(RsFECReceiver, ARebuiltPacketOutsideItsGroupIsLoggedWithTheSlotsNumbers) {
    Environment env;
    LogCapture log;
    RsFECReceiver fec;
    auto sources = sourcesOf(1000, 5);
    auto pieces = fecGroup(9, 1, sources, 1000, 1);
    auto r = fecPiece(9, 2000, 1, 5, 1, 5, 2, pieces[0].fecData);  // slots 2000 … 2008, packets 1000 … 1008
    std::vector<std::string*> out;
    uint32_t loss = 0;
    fec.onFecData(out, r, loss, true);
    for (int i : {0, 1, 3, 4})
        fec.onPacket(out, 9, 2000 + 2 * i, sources[i].data(), static_cast<uint32_t>(sources[i].size()), true);
    EXPECT_TRUE(out.empty());
    uint32_t uri = 0;
    std::memcpy(&uri, sources[2].data() + 4, 4);
    EXPECT_EQ(log.count("[audioRsFec] rsfec bad recovered uri:" + std::to_string(uri) +
                        " seq: 1004 seqType:0 srcCount: 4 1 5 1, startSeq:2000 seqs:1000 1002 0 1006 1008 "),
              1u);
}

// A 32nd group of a speaker takes the place of the oldest of the 31 kept,
// oldest by when each was made even when the tick count wrapped in between:
// the group made first goes (a loss, it was never rebuilt) and the one made
// just after the wrap stays.
TEST(RsFECReceiver, TheOldestGroupMakesWayAcrossTheTickWrap) {
    Environment env;
    struct ClockBack {
        uint32_t saved = g_now.load();
        ~ClockBack() { g_now = saved; }
    } clockBack;
    g_now = 0xFFFFFFFFu - 145;  // the 16th group is made after the wrap
    RsFECReceiver fec;
    std::vector<std::string*> out;
    uint32_t loss = 0;
    auto groupPiece = [](uint8_t id) { return fecPiece(9, 10000u + 100u * id, id, 2, 1, 2, 2, std::string(16, 'r')); };
    for (uint8_t id = 0; id <= 30; ++id) {
        auto r = groupPiece(id);
        fec.onFecData(out, r, loss, true);
        advance(10);
    }
    ASSERT_LT(g_now.load(), 0x80000000u);
    ASSERT_EQ(loss, 0u);
    auto next = groupPiece(31);
    fec.onFecData(out, next, loss, true);
    EXPECT_EQ(loss, 1u);
    // The group made after the wrap is still there: its piece again is only
    // a repeat.
    loss = 0;
    auto afterWrap = groupPiece(15);
    fec.onFecData(out, afterWrap, loss, true);
    EXPECT_EQ(loss, 0u);
    // The first group is gone: its piece again makes a group anew, pushing
    // out the next oldest, never rebuilt either.
    auto first = groupPiece(0);
    fec.onFecData(out, first, loss, true);
    EXPECT_EQ(loss, 1u);
    EXPECT_TRUE(out.empty());
}
