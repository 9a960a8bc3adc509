#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/jitter/VideoJitterBuffer.h"
#include "media/transport/jitter/tests/JitterTestSupport.h"

namespace {

// Every line of the buffers' log, without the thread prefix.
class TraceLines : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char* line) override {
        const char* text = std::strstr(line, "] ");
        lines.emplace_back(text != nullptr ? text + 2 : line);
    }
    std::vector<std::string> lines;
};

AVframe fastFrame(uint32_t id, uint32_t cap, uint32_t recv, uint32_t type) {
    AVframe f;
    f.mediaKind = 2;
    f.frameId = id;
    f.captureStamp = cap;
    f.recvStamp = recv;
    f.frameType = type;
    f.isFastAccess = 1;
    return f;
}

class FastAccessTest : public ::testing::Test {
protected:
    TestClock clock;
    RecordingDelegate delegate;
};

TEST_F(FastAccessTest, FirstValidAnnouncementWins) {
    const struct { uint32_t first, last; } ignored[] = {{0, 5000}, {5000, 0xFFFFFFFFu}, {5000, 35000}};
    VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
    for (auto c : ignored) b.setFastAccessStampInfo(c.first, c.last);
    EXPECT_EQ(b.getFastActualInterval(5000), 0u);
    b.setFastAccessStampInfo(5000, 34999);  // 29999 ms: accepted
    EXPECT_EQ(b.getFastActualInterval(5000), 29999u);
    b.setFastAccessStampInfo(6000, 7000);  // a later one does not replace it
    EXPECT_EQ(b.getFastActualInterval(5000), 29999u);
}

// High-quality fast play with an audio partner already timing its burst: a
// video burst that starts later than the audio's times itself and overrides
// the partner copy; one that starts with the audio's takes the audio's delta.
TEST_F(FastAccessTest, VideoBurstLaterThanAudioKeepsItsOwnDelta) {
    for (uint32_t videoFirst : {10500u, 10000u}) {
        VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
        b.setEnableFastPlayHighQualityMode(true);
        delegate.hardDecode = 200;  // what a 25-fps holder reports
        JitterBufferInfo audio;
        audio.inFastAccess = 1;
        audio.fastDecodeDelta = 777;
        audio.firstFastStamp = 10000;
        audio.lastFastStamp = 11000;
        b.setPartnerJitterBuffer(audio);
        clock.set(400000);
        b.addFrameToJitterBuffer(fastFrame(1, videoFirst, 400000, 0));
        ASSERT_TRUE(b.isFastAccessDecodeDeltaReady());
        if (videoFirst == 10000) {
            EXPECT_EQ(b.rawFastDecodeDelta(), 777u);
        } else {
            // Due at once: now - first - hard decode (5000 / 25) - before-hand.
            EXPECT_EQ(b.rawFastDecodeDelta(), 400000u - 10500 - 200 - 100);
            EXPECT_EQ(b.getPartnerJitterBuffer().fastDecodeDelta, b.rawFastDecodeDelta());
            EXPECT_TRUE(b.isNeedUpdateParterInfo());
        }
    }
}

// A fast decode delta that comes out as exactly 0 stays "not computed": the
// next fast frame computes it again, from the burst's first stamp.
TEST_F(FastAccessTest, AFastDecodeDeltaOfZeroIsComputedAgainWithTheNextFrame) {
    VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
    b.setEnableFastPlayHighQualityMode(true);
    delegate.hardDecode = 200;
    clock.set(10800);  // 10800 - 10500 - 200 hard decode - 100 before-hand = 0
    b.addFrameToJitterBuffer(fastFrame(1, 10500, 10800, 0));
    EXPECT_FALSE(b.isFastAccessDecodeDeltaReady());
    clock.set(10840);
    b.addFrameToJitterBuffer(fastFrame(2, 10540, 10840, 1));
    ASSERT_TRUE(b.isFastAccessDecodeDeltaReady());
    EXPECT_EQ(b.rawFastDecodeDelta(), 40u);
}

// The burst's re-timing when its first frame would wait far longer than the
// frames since the last decoded one explain: taken at its own capture stamp
// it sets a fast decode delta of 0, which leaves the delta to be computed
// again.
TEST_F(FastAccessTest, ARetimedBurstTakenAtItsCaptureStampLeavesTheDeltaToBeComputed) {
    VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
    clock.set(50000);
    for (uint32_t id = 1; id <= 3; ++id) b.addFrameToJitterBuffer(fastFrame(id, 960 + id * 40, 50000, id == 1 ? 0 : 1));
    b.changeFastAccessDecodeDeltaInLive(5000);
    AVframe live = fastFrame(10, 2000, 50000, 0);
    live.isFastAccess = 0;
    b.addFrameToJitterBuffer(live);
    b.updateLastDecodeId(0);
    clock.set(1000);
    FrameBufferInfo out;
    ASSERT_TRUE(b.getPlayFrame(out, 1000));
    EXPECT_EQ(out.frameId, 1u);
    EXPECT_FALSE(b.isFastAccessDecodeDeltaReady());
}

// The audio side: its burst arriving more than 6 s after the video's first
// live key frame copies the video's decode delta when that makes it wait
// 1..1999 ms; at exactly 6000 ms it times itself.
class FastAudio : public JitterBuffer {
public:
    explicit FastAudio(IJitterBufferDelegate* d) : JitterBuffer(d, 7, 0, 0, 400, 0, 100) {}
    uint32_t getFirstFastStamp() override { return m_minFastStamp; }
    uint32_t getLastFastStamp() override { return m_maxFastStamp; }
    int ownTimings = 0;

protected:
    void addFrameBufferInfo(bool fast, FrameBufferInfo& f) override {
        if (!fast) return;
        m_fastFrames.insert(f);
        setRecvFirstFastStamp(f.recvStamp);
    }
    void calcFastDecodeDeltaOnNormalMode() override { ++ownTimings; }
};

TEST_F(FastAccessTest, AudioCopiesVideoDeltaOnlyLongAfterItsKeyFrame) {
    const struct {
        uint32_t sinceKey;
        bool copies;
    } cases[] = {{6000, false}, {6001, true}};
    for (auto c : cases) {
        FastAudio a(&delegate);
        a.setWaitParnerJitter(true);
        const uint32_t now = 300000, first = 20000;
        JitterBufferInfo video;
        video.decodeDelta = now - first + 500;  // the audio's first frame would wait 500 ms
        video.inFastAccess = 0;
        video.firstNormalRecvStamp = now - c.sinceKey;
        a.setPartnerJitterBuffer(video);
        clock.set(now);
        a.addFrameToJitterBuffer(fastFrame(1, first, now, 0));
        EXPECT_EQ(a.rawFastDecodeDelta() == video.decodeDelta, c.copies) << c.sinceKey;
        EXPECT_EQ(a.ownTimings, c.copies ? 0 : 1) << c.sinceKey;
    }
}

// An audio burst waiting for its partner's: past the first 100 ms the wait
// is stretched to 200 ms. While the partner has sent no burst that wait is
// logged with the common stamp 0; while its burst does not overlap ours the
// wait is silent. After 200 ms the audio times its burst alone.
TEST_F(FastAccessTest, TheWaitForAPartnerWithoutABurstIsLogged) {
    struct Case {
        uint32_t partnerFirst, partnerLast;
        const char* waitLine;  // nullptr: the wait writes no common-stamp line
    } cases[] = {
        {0, 0, "calcCoCapStamp mine[20000 20040] parterner[0 0] parterner no fast frame coCapStamp 0 now 300150"},
        {5000, 6000, nullptr},
    };
    for (const Case& c : cases) {
        FastAudio a(&delegate);
        a.setWaitParnerJitter(true);
        JitterBufferInfo video;
        video.inFastAccess = 1;
        video.firstFastStamp = c.partnerFirst;
        video.lastFastStamp = c.partnerLast;
        a.setPartnerJitterBuffer(video);
        clock.set(300000);
        a.addFrameToJitterBuffer(fastFrame(1, 20000, 300000, 0));
        TraceLines log;
        Logger::m_instance.setLoggerCallback(&log);
        clock.set(300150);
        a.addFrameToJitterBuffer(fastFrame(2, 20040, 300150, 1));
        Logger::m_instance.setLoggerCallback(nullptr);
        EXPECT_FALSE(a.isFastAccessDecodeDeltaReady()) << c.partnerFirst;
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& l) {
            return l.find("calcCoCapStamp") != std::string::npos;
        });
        if (c.waitLine == nullptr) {
            EXPECT_FALSE(logged) << c.partnerFirst;
        } else {
            EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
                return l.find(c.waitLine) != std::string::npos;
            })) << (log.lines.empty() ? std::string("no line") : log.lines.back());
        }
        clock.set(300250);
        a.addFrameToJitterBuffer(fastFrame(3, 20080, 300250, 1));
        EXPECT_TRUE(a.isFastAccessDecodeDeltaReady()) << c.partnerFirst;
    }
}

// Whether the partner may time its burst from this buffer: never without
// the server's switch; with it, while this buffer's burst lasts only when it
// plays it in high quality, and always once the burst is over.
TEST_F(FastAccessTest, ThePartnerFollowsTheHighQualityBurstOnlyWithTheServersSwitch) {
    ConfigModule::create(nullptr);
    ConfigChangeMap changes;
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{90, 0}}, changes);
    VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
    b.setEnableFastPlayHighQualityMode(true);
    EXPECT_FALSE(b.enablePartnerFastPlayHighQuality());  // the switch is off
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{90, 1u << 20}}, changes);
    ASSERT_TRUE(ConfigModule::instance()->video()->isFastPlayHightQualityMode());
    EXPECT_TRUE(b.isInFastAccess());
    EXPECT_TRUE(b.enablePartnerFastPlayHighQuality());
    b.setEnableFastPlayHighQualityMode(false);
    EXPECT_FALSE(b.enablePartnerFastPlayHighQuality());
    b.onFastAccessEnd(clock.now());
    EXPECT_TRUE(b.enablePartnerFastPlayHighQuality());
    ConfigModule::release();
    EXPECT_FALSE(b.enablePartnerFastPlayHighQuality());  // no configuration, no switch
}

}  // namespace
