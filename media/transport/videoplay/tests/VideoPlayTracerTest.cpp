#include <gtest/gtest.h>

#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/extend/handle/IVideoStreamHolderStatics.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/videoplay/VideoPlayHandler.h"
#include "media/transport/videoplay/tests/TestPlayParent.h"

namespace {

constexpr uint64_t kStream = (9ull << 32) | 2;

FrameTraceAttribute drawn(uint32_t playFrameId, uint32_t pts, uint32_t renderStamp, uint8_t discard = 0) {
    FrameTraceAttribute a;
    a.playFrameId = playFrameId;
    a.pts = pts;
    a.captureStamp = pts;
    a.renderStamp = renderStamp;
    a.discardFlag = discard;
    return a;
}

class VideoPlayTracerTest : public ::testing::Test {
protected:
    VideoPlayTracerTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        handler.stopThreads();
    }
    TestParent parent;
    VideoPlayHandler handler{&parent, kStream, 1};
    VideoPlayTracer& tracer = handler.getPlayTracer();
};

TEST_F(VideoPlayTracerTest, FirstPlayOncePerResetAndOnlyWhenSubscribed) {
    AVframe f;
    f.recvStamp = 900;
    tracer.onFrameMoveToPlay(f, 0, 1000);
    EXPECT_EQ(parent.playStarts.load(), 0u);  // not subscribed
    handler.setSubscribeStatus(true);
    tracer.onFrameMoveToPlay(f, 0, 1040);
    tracer.onFrameMoveToPlay(f, 0, 1080);
    EXPECT_EQ(parent.playStarts.load(), 1u);
    EXPECT_EQ(tracer.getFirstFrameRenderStamp(), 1040u);
    tracer.reset();
    tracer.onFrameMoveToPlay(f, 0, 2000);
    EXPECT_EQ(parent.playStarts.load(), 2u);
    // The A/B gate holds the application callback back, the announcement is still made once.
    parent.abTest[10] = 5000;
    parent.abTest[1] = 2500;
    tracer.reset();
    tracer.onFrameMoveToPlay(f, 0, 3000);
    EXPECT_EQ(parent.playStarts.load(), 2u);
    EXPECT_FALSE(tracer.isFirstPlayPending());
    EXPECT_TRUE(handler.isPlayStartDeferred());
}

TEST_F(VideoPlayTracerTest, PlayDelayAtMostEvery500ms) {
    AVframe f;
    for (uint32_t now = 10000; now < 12000; now += 20) {
        f.recvStamp = now - 150;
        tracer.onFrameMoveToPlay(f, 0, now);
    }
    EXPECT_EQ(parent.playDelays.load(), 4u);  // 10000, 10500, 11000, 11500
}

TEST_F(VideoPlayTracerTest, RenderGaps) {
    struct Step {
        FrameTraceAttribute attr;
        uint32_t gap;
    };
    const Step steps[] = {
        {drawn(1, 1000, 5000), 0},       // first frame: stored
        {drawn(2, 1040, 5239), 0},       // 239 < 40 + 200
        {drawn(3, 1080, 5479), 240},     // 240 = 40 + 200: a gap
        {drawn(3, 1120, 9000), 0},       // not a later frame: ignored
        {drawn(4, 1120, 5479), 0},       // same millisecond: never a gap
        {drawn(5, 1160, 6000, 1), 521},  // a dropped frame closes a gap too
        {drawn(6, 1200, 7000), 0},       // after a dropped frame: only stored
        {drawn(7, 1240, 7100), 0},
        // The pts steps back 40 ms: the expected step wraps, and with the
        // 200 ms allowance added on the same line 300 ms count as a gap.
        {drawn(8, 1200, 7400), 300},
    };
    for (const Step& s : steps) EXPECT_EQ(tracer.calcNoRenderTime(s.attr), s.gap) << s.attr.playFrameId;
}

// A jump in the decoder's numbering is measured against the stream's frame
// interval (40 ms at the announced 25 fps), not the pts step.
TEST_F(VideoPlayTracerTest, RenderGapAcrossSkippedIds) {
    EXPECT_EQ(tracer.calcNoRenderTime(drawn(1, 1000, 5000)), 0u);
    EXPECT_EQ(tracer.calcNoRenderTime(drawn(4, 5000, 5239)), 0u);
    EXPECT_EQ(tracer.calcNoRenderTime(drawn(6, 5080, 5479)), 240u);
}

TEST_F(VideoPlayTracerTest, RenderDeltaValidForThreeHundredMs) {
    tracer.onVideoFrameDraw(drawn(1, 1000, 5000));
    EXPECT_EQ(tracer.getVideoRenderDelta(5000), 4000u);
    EXPECT_EQ(tracer.getVideoRenderDelta(5300), 4000u);
    EXPECT_EQ(tracer.getVideoRenderDelta(5301), 0u);
    EXPECT_EQ(handler.getVideoRenderDelta(5100), 4000u);  // what the AV-sync checker reads
    // On the wrapping tick the end of the validity is at or after a time up
    // to 2^31 - 2 ms before it; exactly 2^31 - 1 before it is not "before".
    EXPECT_EQ(tracer.getVideoRenderDelta(5300u - 0x7FFFFFFEu), 4000u);
    EXPECT_EQ(tracer.getVideoRenderDelta(5300u - 0x7FFFFFFFu), 0u);

    // After a reset, frames captured in the minute before it keep the old delay out.
    tracer.resetVideoRenderDelta(100000);
    EXPECT_EQ(tracer.getVideoRenderDelta(5000), 0u);
    tracer.onVideoFrameDraw(drawn(2, 99000, 105000));
    EXPECT_EQ(tracer.getVideoRenderDelta(105000), 0u);
    tracer.onVideoFrameDraw(drawn(3, 100500, 105100));
    EXPECT_EQ(tracer.getVideoRenderDelta(105100), 4600u);
}

}  // namespace

namespace {

// A stalled frame after the first normal key frame is a bad verdict: its
// time becomes the last bad-quality stamp the AV-sync checker reads. Frames
// of the start-up burst before that key frame are not judged.
TEST_F(VideoPlayTracerTest, BadSceneQualityIsNoted) {
    auto frame = [](uint32_t id, uint32_t pts, uint32_t show) {
        AVframe f;
        f.playFrameId = id;
        f.pts = pts;
        f.recvStamp = f.pendingStamp = f.prepareDecodeStamp = f.decodedStamp = show - 5;
        f.playStamp = show;
        return f;
    };
    AVframe a = frame(1, 1000, 2000), b = frame(2, 1040, 2540);
    tracer.onFrameMoveToPlay(a, 5000, 2000);
    tracer.onFrameMoveToPlay(b, 5000, 2540);
    EXPECT_EQ(tracer.badQualityCount(), 0u);
    AVframe c = frame(3, 1080, 3000), d = frame(4, 1120, 3540);
    tracer.onFrameMoveToPlay(c, 1000, 3000);
    tracer.onFrameMoveToPlay(d, 1000, 3540);
    EXPECT_EQ(tracer.badQualityCount(), 1u);
    EXPECT_EQ(tracer.getLastBadQualityStamp(), 3540u);
    EXPECT_EQ(handler.getLastBadQualityStamp(), 3540u);
}

}  // namespace

namespace {

// The stream's statistics as a source hands them to the handler: the
// frames they hear of.
struct FrameNotices final : IVideoStreamHolderStatics, IVideoStreamHolderStaticsSource {
    struct Notice {
        bool key, fast;
        uint32_t recv, pts, capture;
    };
    void onRecvVideoFrame(bool key, bool fast, uint32_t recv, uint32_t pts, uint32_t capture) override {
        notices.push_back({key, fast, recv, pts, capture});
    }
    IVideoStreamHolderStatics* acquireStatics(uint64_t) override { return this; }
    void releaseStatics(IVideoStreamHolderStatics*) override {}
    std::vector<Notice> notices;
};

// Every new frame goes to the stream's statistics through the tracer: a
// key frame as one, with the fast-access mark and its stamps.
TEST(VideoPlayTracerFrames, EveryNewFrameReachesTheStreamsStatistics) {
    const bool ownFrameUtils = FrameUtils::instance() == nullptr;
    FrameUtils::create();
    FrameNotices stats;
    IVideoStreamHolderStaticsSource::setProcessSource(&stats);
    {
        Logger::m_instance.setLoggerCallback(nullptr);
        TestParent parent;
        VideoPlayHandler handler{&parent, kStream, 1};
        handler.stopThreads();
        AVframe key;
        key.frameType = FrameUtils::instance()->getIFrameType();
        key.isFastAccess = 1;
        key.recvStamp = 900;
        key.pts = 1040;
        key.captureStamp = 1000;
        AVframe other;
        other.frameType = FrameUtils::instance()->getPFrameType();
        other.recvStamp = 940;
        handler.getPlayTracer().onRecvVideoFrame(key);
        handler.getPlayTracer().onRecvVideoFrame(other);
        ASSERT_EQ(stats.notices.size(), 2u);
        EXPECT_TRUE(stats.notices[0].key);
        EXPECT_TRUE(stats.notices[0].fast);
        EXPECT_EQ(stats.notices[0].recv, 900u);
        EXPECT_EQ(stats.notices[0].pts, 1040u);
        EXPECT_EQ(stats.notices[0].capture, 1000u);
        EXPECT_FALSE(stats.notices[1].key);
        EXPECT_FALSE(stats.notices[1].fast);
        EXPECT_EQ(stats.notices[1].recv, 940u);
    }
    IVideoStreamHolderStaticsSource::setProcessSource(nullptr);
    if (ownFrameUtils) FrameUtils::release();
}

}  // namespace
