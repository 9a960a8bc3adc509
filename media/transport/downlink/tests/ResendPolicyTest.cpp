// The resend policy and the session check of one speaker's receiver, fed
// packets directly.
#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/downlink/AudioReceiver.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

using namespace dltest;

namespace {

constexpr uint32_t kSpeaker = 777;
constexpr uint64_t kStream = static_cast<uint64_t>(kSpeaker) << 32 | 1;

class ResendPolicyTest : public ::testing::Test {
protected:
    void SetUp() override { play = std::make_unique<PlayModuleImp>(nullptr); }
    void TearDown() override { play.reset(); }
    // A packet of `frames` frames (an unsubscribed stream id: no stream index).
    void send(uint32_t seq, uint32_t frames = 1, uint32_t cap = 0, uint8_t session = 1) {
        auto m = streamData(kSpeaker, kStream, seq, cap != 0 ? cap : seq * 10, chatOf(session, seq / 2, frames));
        play->onLiveAudioStreamDataDown(m, testClock());
    }
    AudioReceiver* receiver() {
        AudioReceiver* r = nullptr;
        play->audioModule()->intake()->withReceiver(kSpeaker, [&](AudioReceiver& x) { r = &x; });
        return r;
    }
    std::vector<protocol::media::PLiveAudioNak> naks() {
        return env.links.decoded<protocol::media::PLiveAudioNak>(protocol::media::kUriAudioNak);
    }

    Environment env;
    std::unique_ptr<PlayModuleImp> play;
};

// The speaker as a member of a group whose stream status gives his stream
// the index 6: his NAKs take the compact form.
struct IndexedSpeaker {
    IndexedSpeaker() {
        QLiveStreamMap none;
        QLiveGroupMap g{{kAppId, {QLiveloginGroupInfo{"g", {}}}}}, empty;
        play.setSubscribeInfo(none, empty, none, g);
        protocol::media::PLiveNotifyStreamStatus st;
        st.streamKeyToId["77_g"] = {kStream};
        st.status[kStream] = {{3, 2}, {1012, 6}};
        play.onLiveNotifyStreamStatus(st);
        play.audioModule()->intake()->withReceiver(kSpeaker, [&](AudioReceiver& x) { receiver = &x; });
    }
    std::vector<protocol::media::PLiveAudioSimpNak> naks() {
        return env.links.decoded<protocol::media::PLiveAudioSimpNak>(protocol::media::kUriAudioSimpNak);
    }
    Environment env;
    PlayModuleImp play{nullptr};
    AudioReceiver* receiver = nullptr;
};

}  // namespace

TEST_F(ResendPolicyTest, AGapOfTwoIsAskedForAtOnceASingleOneWaits) {
    for (uint32_t s : {10u, 12u, 18u}) send(s);
    auto policy = receiver()->getAudioDownlinkResender();
    EXPECT_EQ(policy->itemSeqs(), (std::vector<uint32_t>{14, 16}));
    auto n = naks();
    ASSERT_EQ(n.size(), 1u);
    auto& user = n[0].users.at(kStream);
    EXPECT_EQ(user.maxSeq, 0xFFFFFFFFu);
    ASSERT_EQ(user.seqRange.size(), 1u);
    EXPECT_EQ(user.seqRange[0].rangeBegin, 14u);
    EXPECT_EQ(user.seqRange[0].rangeEnd, 16u);
    EXPECT_EQ(n[0].uid, kOwnUid);
    EXPECT_EQ(n[0].streamid, kStream);
    env.links.clear();
    send(22);  // one missing (20): an item, no immediate request
    EXPECT_EQ(policy->itemCount(), 3u);
    EXPECT_TRUE(naks().empty());
    send(16);  // a missing packet arrives late: its item goes
    EXPECT_EQ(policy->itemSeqs(), (std::vector<uint32_t>{14, 20}));
}

// A gap whose packets all came late before the next jump still closes
// with its immediate NAK: empty, but counted against the resend limit.
TEST_F(ResendPolicyTest, AGapFilledByLatePacketsStillSendsItsImmediateNak) {
    for (uint32_t s : {10u, 12u, 16u, 14u}) send(s);
    ASSERT_TRUE(naks().empty());
    const uint32_t before = receiver()->getDownlinkResendLimit()->getLatestResendNum(1);
    send(18);  // 14 and 16 are in: nothing to name
    auto n = naks();
    ASSERT_EQ(n.size(), 1u);
    const auto& user = n[0].users.at(kStream);
    EXPECT_EQ(user.maxSeq, 0xFFFFFFFFu);
    EXPECT_TRUE(user.seqRange.empty());
    EXPECT_EQ(receiver()->getDownlinkResendLimit()->getLatestResendNum(1), before + 1);
}

// An entry of a packet set whose body is cut short inside its voice payload
// is not taken for its packet: the number stays missing and its resend is
// asked for (taken, it would count as received with nothing to play).
TEST_F(ResendPolicyTest, ACutShortEntryOfAPacketSetStaysMissing) {
    send(8);
    protocol::media::PLiveAudioPacketSet set;
    for (uint32_t s : {10u, 12u, 14u}) {
        std::string whole = wholePacket(streamData(kSpeaker, kStream, s, s * 10, chatOf(1, s / 2, 1)));
        if (s == 12) whole.resize(whole.size() - 15);  // the stream id, the flag and 6 payload bytes gone
        set.voices.push_back(whole);
    }
    play->onLiveAudioPacketSet(set, testClock());
    EXPECT_EQ(receiver()->getAudioDownlinkResender()->itemSeqs(), (std::vector<uint32_t>{12}));
    EXPECT_EQ(receiver()->getStreamId(), kStream);
}

TEST_F(ResendPolicyTest, JumpsAboveTwoHundredCreateNothing) {
    send(1000);
    send(1202);
    EXPECT_EQ(receiver()->getAudioDownlinkResender()->itemCount(), 0u);
    send(1402);  // exactly 200 on: 99 missing packets
    EXPECT_EQ(receiver()->getAudioDownlinkResender()->itemCount(), 99u);
}

TEST_F(ResendPolicyTest, DueItemsAreAskedForAgainAndExpireAfterSixRequestsAndTheirAliveTime) {
    send(100);
    send(104);  // 102 missing
    auto* policy = receiver()->getAudioDownlinkResender();
    ASSERT_EQ(policy->itemCount(), 1u);
    env.links.clear();
    for (int i = 0; i < 6; ++i) {
        advance(1000);
        play->onTaskRun(testClock());
    }
    EXPECT_EQ(naks().size(), 6u);
    advance(6000);  // older than the alive time, requested six times: gone
    play->onTaskRun(testClock());
    EXPECT_EQ(policy->itemCount(), 0u);
    EXPECT_EQ(naks().size(), 6u);
}

TEST_F(ResendPolicyTest, CompactNakMasksAndMergeLinkSettings) {
    send(100);
    auto* policy = static_cast<AudioDLMultiResend*>(receiver()->getAudioDownlinkResender());
    // Index 0 here: build the compact form through a receiver with an index.
    std::vector<protocol::media::PLiveSeqSegment> segs(2);
    segs[0].rangeBegin = 100;
    segs[0].rangeEnd = 102;
    segs[1].rangeBegin = 164;
    segs[1].rangeEnd = 166;
    policy->sendNakMsgInLive(0, 4, 0, 200, segs);
    auto full = naks();
    ASSERT_EQ(full.size(), 1u);  // no index: one full NAK with both segments
    EXPECT_EQ(full[0].users.at(kStream).seqRange.size(), 2u);

    protocol::media::PLiveMediaConfig cfg;
    cfg.streamConfig = {{8, 1}, {11, 100}};
    receiver()->setMergeLinkMediaParamInLive(cfg);
    EXPECT_EQ(policy->resendTimeout(), 400u);
    EXPECT_EQ(policy->nakInterval(), 200u);
}

// Once a play module exists the NAK prints through the protocol printer by
// its own form: the requester, the stream id's two halves, and per speaker
// the first word, the highest sequence and the ranges asked for.
TEST_F(ResendPolicyTest, TheNakHasItsPrintedForm) {
    protocol::media::PLiveAudioNak nak;
    nak.nakSeqnum = 12;
    nak.appid = 77;
    nak.uid = 5000;
    nak.streamid = kStream;
    auto& user = nak.users[kSpeaker];
    user.firstWord = 3;
    user.maxSeq = 90;
    protocol::media::PLiveSeqSegment a, b;
    a.rangeBegin = 40;
    a.rangeEnd = 42;
    b.rangeBegin = 50;
    b.rangeEnd = 50;
    user.seqRange = {a, b};
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(protocol::media::kUriAudioNak, nak, ss));
    EXPECT_EQ(std::string(ss.str()),
              "[P] 30063-8 PLiveAudioNak: seq 12 appid 77 uid 5000 streamid 777-1 {777:[3,90] seqRange(2):{ [40,42] "
              "[50,50]}}");
}

TEST(ResendPolicyCompact, TwoMessagesForNumbersSixtyFourApart) {
    IndexedSpeaker sp;
    AudioReceiver* r = sp.receiver;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->getStreamIndex(), 6u);
    std::vector<protocol::media::PLiveSeqSegment> segs(2);
    segs[0].rangeBegin = 100;
    segs[0].rangeEnd = 102;
    segs[1].rangeBegin = 164;
    segs[1].rangeEnd = 166;
    static_cast<AudioDLMultiResend*>(r->getAudioDownlinkResender())->sendNakMsgInLive(0, 4, 0, 200, segs);
    auto n = sp.naks();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].baseSeq, 100u);
    EXPECT_EQ(n[0].seqMask, 0x3u);
    EXPECT_EQ(n[1].baseSeq, 164u);
    EXPECT_EQ(n[1].seqMask, 0x3u);
    EXPECT_EQ(n[0].streamIndex, 6u);
    EXPECT_EQ(n[1].nakSeqnum, n[0].nakSeqnum + 1);
}

// The compact form lists the numbers asked for in rising order, each once,
// however the ranges came: repeated, out of order, or across the wrap of
// the numbers (the wrapped ones come first).
TEST(ResendPolicyCompact, NumbersRiseAndAppearOnceWhateverTheRanges) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    using Naks = std::vector<std::pair<uint32_t, uint32_t>>;  // base, mask
    const struct {
        Ranges ranges;
        Naks expected;
    } cases[] = {
        {{{164, 166}, {100, 102}, {100, 100}}, {{100, 0x3}, {164, 0x3}}},
        {{{104, 104}, {100, 106}, {102, 102}}, {{100, 0xF}}},
        {{{0xFFFFFFFEu, 2}}, {{0, 0x3}, {0xFFFFFFFEu, 0x1}}},
    };
    for (const auto& c : cases) {
        IndexedSpeaker sp;
        ASSERT_NE(sp.receiver, nullptr);
        std::vector<protocol::media::PLiveSeqSegment> segs;
        for (auto [begin, end] : c.ranges) {
            protocol::media::PLiveSeqSegment s;
            s.rangeBegin = begin;
            s.rangeEnd = end;
            segs.push_back(s);
        }
        static_cast<AudioDLMultiResend*>(sp.receiver->getAudioDownlinkResender())->sendNakMsgInLive(0, 4, 0, 200, segs);
        Naks got;
        for (const auto& n : sp.naks()) got.emplace_back(n.baseSeq, n.seqMask);
        EXPECT_EQ(got, c.expected) << "first range " << c.ranges[0].first << "-" << c.ranges[0].second;
    }
}

TEST_F(ResendPolicyTest, SessionLimitsFollowThePacketDuration) {
    struct Case {
        uint32_t frames;
        uint32_t resets;  // reset events that reset the session
    };
    for (const Case& c : {Case{1, 25}, Case{3, 10}}) {
        play = std::make_unique<PlayModuleImp>(nullptr);
        const uint32_t step = 20 * c.frames;
        uint32_t cap = 500000;
        send(2000, c.frames, cap);
        send(2002, c.frames, cap += step);  // the receiver now knows its frame count
        AudioSeqChecker* checker = receiver()->getSeqChecker();
        // A newer capture stamp with an older sequence number: a reset event.
        for (uint32_t i = 1; i < c.resets; ++i) send(1000, c.frames, cap + step * i);
        EXPECT_EQ(checker->lastSeq(), 2002u) << c.frames;
        send(1000, c.frames, cap + step * c.resets);  // the limit: session reset
        EXPECT_EQ(checker->lastSeq(), 0u) << c.frames;
    }
}

TEST_F(ResendPolicyTest, SmallSequenceExceptionsAreStillAccepted) {
    send(5000, 1, 900000);
    send(5002, 1, 900020);
    // 600 behind, older capture stamp: an exception, the packet is taken.
    auto* status = receiver()->getSeqStatus();
    send(4400, 1, 800000);
    EXPECT_TRUE(status->hasProperty(4400, SeqStatus::kReceived));
    EXPECT_EQ(receiver()->getSeqChecker()->lastSeq(), 5002u);
}

// The first packet of a session names the session byte the receiver had
// before it (none) beside the packet's own.
TEST_F(ResendPolicyTest, TheFirstPacketOfASessionNamesTheSessionByteBeforeIt) {
    LogCapture log;
    send(3000, 1, 700000, 5);
    EXPECT_EQ(log.count("recv first audio packet.(times:0 lastSsrc 0 curSsrc 5 captime:700000 seqnum:3000 normal"), 1u);
}

// The fast-access start is given up on only once its last progress lies
// behind now by the tick order: a stamp 0x7FFFFFFF back is neither older nor
// newer, and asks for nothing yet.
TEST_F(ResendPolicyTest, TheLastFastAccessIsAskedForOnlyOnceItsProgressIsOlder) {
    send(400);
    IAudioResendPolicy* policy = receiver()->getAudioDownlinkResender();
    const uint32_t t = 5000;
    policy->recvAudio(300, false, t, true);
    policy->recvAudio(402, false, t + 0x7FFFFFFFu, false);
    EXPECT_EQ(policy->itemCount(), 0u);
    policy->recvAudio(404, false, t + 0x7FFFFFFEu, false);
    EXPECT_EQ(policy->itemCount(), 49u);  // 302 to 398
}
