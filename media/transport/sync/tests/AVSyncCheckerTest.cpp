#include <gtest/gtest.h>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/sync/AVSyncChecker.h"
#include "media/transport/sync/tests/TestAudioStreamHandler.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t readNow() { return g_now.load(); }

class Stream : public IAVSyncStream {
public:
    explicit Stream(uint32_t minBuffer) {
        VideoStreamSettings s;
        s.appId = 1;
        s.uid = 7;
        s.streamId = (7ull << 32) | 1;
        s.minBuffer = minBuffer;
        holder = std::make_unique<VideoStreamHolder>(s);
        holder->getJitterBuffer().setAVSync(true);
    }
    VideoStreamHolder* getVideoStreamHolder() override { return holder.get(); }
    bool hasVideoDecoder() override { return true; }
    IAudioStreamHandler* getSyncAudioRecvHandler() override { return audio; }
    uint32_t getVideoRenderDelta(uint32_t) override { return videoRender; }
    uint32_t getLastBadQualityStamp() override { return badStamp; }
    void setSyncIgnoreBadQualityStamp(uint32_t stamp) override { ignoreStamp = stamp; }
    uint32_t getAudioHardwareDelay() override { return hw; }

    // Live frames spanning `span` ms of capture time.
    void buffer(uint32_t span) {
        for (uint32_t t = 0, id = 1; t <= span; t += 50, ++id) {
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.captureStamp = 1000 + t;
            f.recvStamp = g_now.load();
            f.frameType = id == 1 ? 0 : 1;
            f.data = AVUtils::allocBuffer(8);
            ASSERT_TRUE(holder->pushRawFrame(f));
        }
    }
    int32_t external() { return static_cast<int32_t>(holder->getJitterBuffer().getExternalJitter()); }

    std::unique_ptr<VideoStreamHolder> holder;
    TestAudioStreamHandler* audio = nullptr;
    uint32_t videoRender = 100;
    uint32_t badStamp = 0;
    uint32_t ignoreStamp = 0;
    uint32_t hw = 40;
};

class AVSyncCheckerTest : public ::testing::Test {
protected:
    AVSyncCheckerTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&readNow);
        g_now.store(100000);
    }
    ~AVSyncCheckerTest() override { jitterenv::setTickSource(nullptr); }
    TestAudioStreamHandler audio;
};

TEST_F(AVSyncCheckerTest, RenderOffsetMovesTheVideoExternalJitter) {
    Stream s(400);
    s.audio = &audio;
    audio.renderDelta = 120;  // + 40 hardware - 100 video = +60
    AVSyncChecker c(&s, 7);
    c.onTaskRun(100000);
    // In fast access the buffer takes a quarter of the change.
    EXPECT_EQ(s.external(), 15);
}

TEST_F(AVSyncCheckerTest, LargeNegativeChangeIsPassedOn) {
    Stream s(400);
    s.audio = &audio;
    audio.renderDelta = 100;
    s.videoRender = 6140;  // change -6000
    AVSyncChecker c(&s, 7);
    c.onTaskRun(100000);
    EXPECT_EQ(s.external(), -1500);
}

// The offset is a 32-bit difference of tick-based deltas: an audio render
// stamp a few milliseconds ahead of the tick gives a delta just below 2^32,
// which counts as those few milliseconds before zero.
TEST_F(AVSyncCheckerTest, TheOffsetWrapsLikeTheTicks) {
    Stream wrapped(400), plain(400);
    TestAudioStreamHandler plainAudio;
    wrapped.audio = &audio;
    plain.audio = &plainAudio;
    audio.renderDelta = 0xFFFFFFFBu;  // -5 + 40 hardware - 100 video = -65
    plainAudio.renderDelta = 100;
    plain.videoRender = 205;  // 100 + 40 - 205 = -65
    AVSyncChecker a(&wrapped, 7), b(&plain, 7);
    a.onTaskRun(100000);
    b.onTaskRun(100000);
    ASSERT_LT(plain.external(), 0);
    EXPECT_EQ(wrapped.external(), plain.external());
}

TEST_F(AVSyncCheckerTest, NegativeChangeHeldAfterBadQualityWhenBufferIsLow) {
    const struct {
        uint32_t span;
        int32_t expected;
    } cases[] = {{400, 0}, {500, -75}};
    for (auto c : cases) {
        Stream s(2000);
        s.audio = &audio;
        s.buffer(c.span);
        audio.renderDelta = 100;
        s.videoRender = 440;  // change -300
        s.badStamp = 99000;   // 1 s ago
        AVSyncChecker checker(&s, 7);
        checker.onTaskRun(100000);
        EXPECT_EQ(s.external(), c.expected) << c.span;
    }
}

TEST_F(AVSyncCheckerTest, LosingTheAudioPartnerResetsANegativeExternalJitter) {
    Stream s(400);
    s.audio = &audio;
    audio.renderDelta = 100;
    s.videoRender = 540;
    AVSyncChecker c(&s, 7);
    c.onTaskRun(100000);
    ASSERT_LT(s.external(), 0);
    s.audio = nullptr;
    g_now.store(100400);
    c.onTaskRun(100400);
    EXPECT_EQ(s.external(), 0);
    EXPECT_EQ(s.ignoreStamp, 100400u);
    JitterBufferInfo partner = s.holder->getJitterBuffer().getPartnerJitterBuffer();
    EXPECT_EQ(partner.uid, 0u);  // partner snapshot cleared
}

TEST_F(AVSyncCheckerTest, RecomputesAtMostEvery300Ms) {
    const struct { uint32_t gap, updates; } cases[] = {{299, 1}, {300, 2}};
    for (auto c : cases) {
        Stream s(400);
        s.audio = &audio;
        AVSyncChecker checker(&s, 7);
        AVSyncChecker other(&s, 8);
        uint32_t before = AVSyncChecker::updateExternalTimes();
        checker.onTaskRun(100000);
        other.onTaskRun(100000);
        checker.onTaskRun(100000 + c.gap);
        EXPECT_EQ(checker.externalUpdates(), c.updates) << c.gap;
        // The shared count takes every stream's computations.
        EXPECT_EQ(AVSyncChecker::updateExternalTimes() - before, c.updates + 1) << c.gap;
    }
}

TEST_F(AVSyncCheckerTest, SnapshotsAreExchanged) {
    Stream s(400);
    s.audio = &audio;
    audio.own.uid = 7;
    audio.own.decodeDelta = 555;
    AVSyncChecker c(&s, 7);
    c.updatePartnerJitterBufferInfo(100000);
    EXPECT_EQ(s.holder->getJitterBuffer().getPartnerJitterBuffer().decodeDelta, 555u);
    EXPECT_EQ(audio.partner.uid, 7u);
    EXPECT_EQ(audio.partner.minBuffer, 400u);
}

}  // namespace
