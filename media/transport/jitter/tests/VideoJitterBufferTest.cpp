#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/jitter/VideoJitterBuffer.h"
#include "media/transport/jitter/tests/JitterTestSupport.h"

namespace {

constexpr uint32_t kKey = 0, kP = 1;

AVframe videoFrame(uint32_t id, uint32_t cap, uint32_t recv, uint32_t type, bool fast = false) {
    AVframe f;
    f.mediaKind = 2;
    f.frameId = id;
    f.packetId = id * 2;
    f.captureStamp = cap;
    f.recvStamp = recv;
    f.frameType = type;
    f.frameUnits = 1;
    f.isFastAccess = fast ? 1 : 0;
    return f;
}

struct Out {
    uint32_t id, type, at, planned;
};

class VideoJitterBufferTest : public ::testing::Test {
protected:
    void receive(VideoJitterBuffer& b, const AVframe& f) {
        b.addRecvJitter(f.captureStamp, f.recvStamp, f.frameId, f.packetId, f.isFastAccess != 0, f.jitterAsIs != 0);
        b.addFrameToJitterBuffer(f);
    }
    // One 20-ms decode pass: takes every due frame.
    void pass(VideoJitterBuffer& b, std::vector<Out>& outs) {
        FrameBufferInfo f;
        while (b.getPlayFrame(f, clock.now())) {
            outs.push_back({f.frameId, f.frameType, clock.now(), f.playTime - b.getBeforeHandDecodeInterval()});
            b.updateLastDecodeId(f.frameId);
        }
    }
    // `count` live frames, one arriving every other 20-ms decode pass from
    // 700 s on the fake clock: the n-th (from 0) is `frame(n, now)`. What
    // the passes took.
    std::vector<Out> playOneFrameEveryOtherPass(VideoJitterBuffer& b, uint32_t count,
                                                const std::function<AVframe(uint32_t, uint32_t)>& frame) {
        uint32_t now = 700000;
        std::vector<Out> outs;
        for (uint32_t n = 0; n < count; ++n) {
            for (int tick = 0; tick < 2; ++tick) {
                now += 20;
                clock.set(now);
                if (tick == 0) receive(b, frame(n, now));
                pass(b, outs);
            }
        }
        return outs;
    }
    // Frames 1..`frames` of a 25 fps stream captured 40 ms apart, handed to
    // the buffer in the order they arrive (`arrival(id)` ms after kFeedBase)
    // on the fake clock, 10 ms a tick until `until`; `mark` may change a
    // frame before it goes in, `afterPass` looks at the buffer each tick.
    static constexpr uint32_t kFeedBase = 2000000, kFeedCapture = 10000;
    std::vector<Out> feedInArrivalOrder(VideoJitterBuffer& b, uint32_t frames, uint32_t until,
                                        const std::function<uint32_t(uint32_t)>& arrival,
                                        const std::function<void(AVframe&)>& mark = {},
                                        const std::function<void()>& afterPass = {}) {
        std::vector<std::pair<uint32_t, uint32_t>> feed;  // arrival, id
        for (uint32_t id = 1; id <= frames; ++id) feed.push_back({arrival(id), id});
        std::stable_sort(feed.begin(), feed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<Out> outs;
        size_t next = 0;
        for (uint32_t t = 0; t < until; t += 10) {
            clock.set(kFeedBase + t);
            while (next < feed.size() && feed[next].first <= t) {
                const uint32_t id = feed[next++].second;
                AVframe f = videoFrame(id, kFeedCapture + (id - 1) * 40, clock.now(), id % 25 == 1 ? kKey : kP);
                if (mark) mark(f);
                receive(b, f);
            }
            pass(b, outs);
            if (afterPass) afterPass();
        }
        return outs;
    }
    TestClock clock;
    RecordingDelegate delegate;
};

// A live stream at 25 fps with receive jitter and a key frame every 25
// frames, joined after its start: the first frame out is the first key frame
// and every frame leaves within one decode pass of capture + decode delta.
TEST_F(VideoJitterBufferTest, FramesLeaveAtCapturePlusDecodeDelta) {
    VideoJitterBuffer b(&delegate, 7, 1, 400, 0, 100);
    std::mt19937 rng(7);
    std::vector<AVframe> feed;
    const uint32_t base = 1000000, transit = 50000;
    for (uint32_t id = 3; id <= 300; ++id) {
        uint32_t cap = 4000 + id * 40;
        uint32_t jitter = rng() % 60;
        feed.push_back(videoFrame(id, cap, cap + transit + jitter, id % 25 == 0 ? kKey : kP));
    }
    clock.set(base);
    std::vector<Out> outs;
    size_t next = 0;
    for (uint32_t t = 0; t < 16000; t += 20) {
        clock.set(base + t);
        while (next < feed.size() && feed[next].recvStamp - transit + 0 <= 4000 + t + 120) {
            AVframe f = feed[next++];
            f.recvStamp = clock.now();
            receive(b, f);
        }
        pass(b, outs);
    }
    ASSERT_GT(outs.size(), 250u);
    EXPECT_EQ(outs.front().type, kKey);
    EXPECT_EQ(outs.front().id, 25u);
    EXPECT_FALSE(b.isInFastAccess());
    EXPECT_EQ(delegate.clearedBefore, std::vector<uint32_t>{24});
    // Frames already due when the first decode delta was set leave with the
    // first pass; every later frame leaves within one pass of its due time.
    uint32_t firstOut = outs.front().at;
    for (size_t i = 0; i < outs.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(outs[i].id, outs[i - 1].id + 1);
        }
        if (static_cast<int32_t>(outs[i].planned - firstOut) < 0) continue;
        int32_t late = static_cast<int32_t>(outs[i].at - outs[i].planned);
        EXPECT_GT(late, 0) << outs[i].id;
        EXPECT_LE(late, 20) << outs[i].id;
    }
}

// A fast-access burst of one second before the live stream: with a minimum
// buffer of 2000 ms the burst's key frame waits 1000 ms, the burst plays in
// order, and the live stream's first key frame follows it and ends fast access.
TEST_F(VideoJitterBufferTest, BurstJoinsTheLiveStream) {
    VideoJitterBuffer b(&delegate, 7, 1, 2000, 0, 100);
    const uint32_t t0 = 500000;
    clock.set(t0);
    b.setFastAccessStampInfo(10000, 11000);
    for (uint32_t id = 1; id <= 25; ++id)
        receive(b, videoFrame(id, 10000 + (id - 1) * 40, t0, id == 1 ? kKey : kP, true));
    EXPECT_TRUE(b.isFastAccessDecodeDeltaReady());
    EXPECT_EQ(b.calcVideoFastMinbufferInterv(), 1000u);  // the burst lacks 1000 ms of the gate
    std::vector<Out> outs;
    pass(b, outs);
    EXPECT_TRUE(outs.empty());
    clock.set(t0 + 990);
    pass(b, outs);
    EXPECT_TRUE(outs.empty());
    clock.set(t0 + 1010);
    pass(b, outs);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].id, 1u);
    uint32_t liveCap = 11000;
    for (uint32_t t = t0 + 1040, id = 26; t < t0 + 6000; t += 20) {
        clock.set(t);
        if ((t - t0) % 40 == 0) {
            receive(b, videoFrame(id, liveCap, t, id % 25 == 1 ? kKey : kP));
            ++id;
            liveCap += 40;
        }
        pass(b, outs);
    }
    ASSERT_GT(outs.size(), 60u) << b.getJitterStatus() << " " << b.rawDecodeDelta() << " " << b.getFrameCount() << " "
                                << b.getFastFrameCount() << " " << b.getBufferPlayTime(clock.now());
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i].id, outs[i - 1].id + 1);
    EXPECT_FALSE(b.isInFastAccess());
    EXPECT_EQ(b.firstNormalOutId(), 26u);
    EXPECT_EQ(b.getFirstNormalIFrameId(), 26u);
}

TEST_F(VideoJitterBufferTest, ShortMinimumBufferMakesTheBurstDueAtOnce) {
    VideoJitterBuffer b(&delegate, 7, 1, 1500, 0, 100);
    clock.set(300000);
    b.setFastAccessStampInfo(10000, 11000);
    receive(b, videoFrame(1, 10000, 300000, kKey, true));
    EXPECT_EQ(b.calcVideoFastMinbufferInterv(), 0u);  // within 500 ms of the gate: no extra wait
    std::vector<Out> outs;
    clock.advance(1);
    pass(b, outs);
    ASSERT_EQ(outs.size(), 1u);
}

// The sender's capture clock jumps by 100 s in the middle of the buffered
// frames: the stamps after the jump are repaired from the run before it and
// a first decode delta follows from the real play time.
TEST_F(VideoJitterBufferTest, SenderClockJumpIsRepaired) {
    VideoJitterBuffer b(&delegate, 7, 1, 1000, 0, 100);
    uint32_t now = 700000;
    clock.set(now);
    std::vector<Out> outs;
    for (uint32_t id = 1; id <= 40; ++id) {
        now += 40;
        clock.set(now);
        uint32_t cap = 20000 + (id - 1) * 40 + (id > 15 ? 100000 : 0);
        receive(b, videoFrame(id, cap, now, id == 1 ? kKey : kP));
        if (id == 24) {
            EXPECT_EQ(b.rawDecodeDelta(), 0u);
        }
    }
    ASSERT_NE(b.rawDecodeDelta(), 0u);
    EXPECT_LT(b.getBufferPlayTime(now), 3000u);
    for (uint32_t t = 0; t < 3000; t += 20) {
        clock.set(now + t);
        pass(b, outs);
    }
    ASSERT_GE(outs.size(), 20u);
    EXPECT_EQ(outs.front().id, 1u);
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i].id, outs[i - 1].id + 1);
}

// The sender's capture clock jumps by 100 s while the stream plays, its
// decode delta long established: the frames after the jump keep coming out
// one decode pass after another instead of waiting out the 100 s.
TEST_F(VideoJitterBufferTest, SenderClockJumpWhilePlayingKeepsTheFramesComing) {
    VideoJitterBuffer b(&delegate, 7, 1, 1000, 0, 100);
    const std::vector<Out> outs = playOneFrameEveryOtherPass(b, 400, [](uint32_t n, uint32_t now) {
        const uint32_t id = n + 1, cap = 20000 + n * 40 + (id > 150 ? 100000 : 0);
        return videoFrame(id, cap, now, id % 25 == 1 ? kKey : kP);
    });
    ASSERT_FALSE(outs.empty());
    // Frame 150 came at 6 s and frame 400 at 16 s: the frames after the jump
    // leave within a few seconds of coming, none waits out the jump.
    EXPECT_GE(outs.back().id, 300u);
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i].id, outs[i - 1].id + 1);
}

// Once the first live key frame has come, a live frame joins the live set
// when its id is at least that key frame's in plain unsigned order, and
// the burst's set otherwise: ids are not taken as wrapping around 2^32.
TEST_F(VideoJitterBufferTest, TheLiveSetStartsAtTheFirstKeyFrameInUnsignedOrder) {
    const struct {
        uint32_t key, id;
        bool live;
    } cases[] = {
        {100, 100, true},
        {100, 99, false},
        {100, 0x80000100u, true},  // more than 2^31 ahead
        {0xFFFFFF80u, 5, false},   // a small id after a key frame near the top
        {0xFFFFFF80u, 0xFFFFFFFFu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " then " << c.id);
        VideoJitterBuffer b(&delegate, 7, 1, 400, 0, 100);
        clock.set(50000);
        receive(b, videoFrame(c.key, 10000, 50000, kKey));
        ASSERT_EQ(b.getFirstNormalIFrameId(), c.key);
        receive(b, videoFrame(c.id, 10040, 50040, kP));
        EXPECT_EQ(b.getFrameCount(), c.live ? 2u : 1u);
        EXPECT_EQ(b.getFastFrameCount(), c.live ? 0u : 1u);
    }
}

class FilledBuffer : public VideoJitterBufferTest {
protected:
    // 130 live frames, a key frame every 25, decode delta established; the
    // first arrives 40 ms after `start` on the fake clock.
    void fill(VideoJitterBuffer& b, uint32_t start = 900000) {
        uint32_t now = start;
        for (uint32_t id = 1; id <= 130; ++id) {
            now += 40;
            clock.set(now);
            receive(b, videoFrame(id, 30000 + id * 40, now, id % 25 == 1 ? kKey : kP));
        }
        ASSERT_NE(b.rawDecodeDelta(), 0u);
    }
};

TEST_F(FilledBuffer, PendingChangeIsSpreadOverFramesOut) {
    VideoJitterBuffer b(&delegate, 7, 1, 400, 0, 100);
    fill(b);
    std::vector<Out> outs;
    uint32_t delta = b.rawDecodeDelta();
    b.setPendingSmoothDelta(-12, true);
    std::vector<uint32_t> seen;
    FrameBufferInfo f;
    for (uint32_t t = 0; seen.size() < 3 && t < 10000; t += 20) {
        clock.advance(20);
        if (b.getPlayFrame(f, clock.now())) seen.push_back(b.rawDecodeDelta());
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], delta - 5);
    EXPECT_EQ(seen[1], delta - 10);
    EXPECT_EQ(seen[2], delta - 12);
    EXPECT_EQ(b.pendingSmoothDelta(), 0);
}

TEST_F(FilledBuffer, CutDownKeepsAtMostHalfASecond) {
    VideoJitterBuffer b(&delegate, 7, 1, 4000, 0, 100);
    fill(b);
    uint32_t now = clock.now();
    ASSERT_GE(b.getBufferPlayTime(now), 3000u);
    b.checkCutdownBuffer(now, false);
    EXPECT_EQ(b.getBufferPlayTime(now), 50u);  // the low-latency minimum buffer without configuration
}

// The decode thread stalls until every buffered frame is overdue: the play
// time left is the buffered span, also when the clock has passed 2^32 since
// the newest frame fell due (it is behind the clock, not 49 days ahead).
TEST_F(FilledBuffer, OverdueFramesAcrossTheClockWrapHoldTheirSpan) {
    for (uint32_t start : {900000u, 0xFFFFFFFFu - 6000u}) {
        SCOPED_TRACE(start);
        VideoJitterBuffer b(&delegate, 7, 1, 400, 0, 100);
        fill(b, start);
        const uint32_t later = clock.now() + 3000;  // past 2^32 for the second start
        EXPECT_EQ(b.getBufferPlayTime(later), 129u * 40u);
    }
}

TEST_F(FilledBuffer, CutToAKeyFrameDropsTheFramesBeforeIt) {
    VideoJitterBuffer b(&delegate, 7, 1, 4000, 0, 100);
    fill(b);
    EXPECT_EQ(b.getCutdownVideoJitterFrameId(0), 0u);
    uint32_t target = b.getCutdownVideoJitterFrameId(2000);
    EXPECT_EQ(target, 51u);
    uint32_t delta = b.rawDecodeDelta();
    b.tryCutdownVideoJitterBuffer(1);  // not after the first id: nothing
    EXPECT_EQ(b.rawDecodeDelta(), delta);
    EXPECT_TRUE(delegate.deleted.empty());
    b.tryCutdownVideoJitterBuffer(target);
    EXPECT_EQ(b.getFrameCount(), 80u);
    EXPECT_EQ(delegate.deleted.size(), 50u);
    EXPECT_EQ(*delegate.deleted.rbegin(), 50u);
    // The new first frame is due at once (one before-hand time ahead).
    EXPECT_EQ(b.rawDecodeDelta(), clock.now() + b.getBeforeHandDecodeInterval() - (30000 + 51 * 40));
}

TEST(VideoJitterBufferTable, ChangeThresholdByMinimumBuffer) {
    const struct {
        uint32_t minBuffer, threshold;
    } cases[] = {{0, 200}, {2500, 200}, {3000, 500}, {4999, 1000}, {5000, 1500}, {7000, 1500}};
    for (auto c : cases) EXPECT_EQ(VideoJitterBuffer::getDecodeDeltaChanngeThreshold(c.minBuffer), c.threshold);
}

TEST_F(VideoJitterBufferTest, NonKeyLiveFrameBeforeFirstKeyGoesToFastSet) {
    VideoJitterBuffer b(&delegate, 7, 1, 400, 0, 100);
    clock.set(1000);
    receive(b, videoFrame(5, 100, 1000, kP));
    EXPECT_EQ(b.getFrameCount(), 0u);
    EXPECT_EQ(b.getFastFrameCount(), 1u);
    for (uint32_t id = 6; id <= 20; ++id) receive(b, videoFrame(id, 100 + id, 1000, kP, true));
    receive(b, videoFrame(4, 90, 1000, kKey));  // live key frame: every later fast frame moves
    EXPECT_EQ(b.getFrameCount(), 17u);
    EXPECT_EQ(b.getFastFrameCount(), 0u);
}

// In low latency a stream whose first frames came late (they waited behind
// the first key frame on the sender) and then arrive 280 ms quicker: a new
// target comes at most every 4 s and follows a fall of the quickest transit
// by a sixth each time, so four seconds after the drop most of it is still
// held; within half a minute every frame leaves near the new transit, in
// order.
TEST_F(VideoJitterBufferTest, LowLatencyDelayFollowsATransitDropAtTheTargetsPace) {
    UserInfo::create();
    UserInfo::instance()->setLowLatencyModeAuto(true);
    VideoJitterBuffer b(&delegate, 7, 1, 50, 0, 100);
    std::mt19937 rng(11);
    const uint32_t base = 2000000, cap0 = 10000;
    // Transit by frame: 300 ms for the first second, the backlog draining
    // over half a second, then 20 ms; a few ms of receive jitter throughout.
    auto transitOf = [](uint32_t i) -> uint32_t {
        if (i < 25) return 300;
        if (i < 39) return 300 - (i - 24) * 20;
        return 20;
    };
    struct Sent {
        AVframe f;
        uint32_t at;
    };
    std::vector<Sent> feed;
    for (uint32_t i = 0; i < 1500; ++i) {
        const uint32_t cap = cap0 + i * 40;
        feed.push_back({videoFrame(i + 1, cap, 0, i % 25 == 0 ? kKey : kP),
                        cap + transitOf(i) + static_cast<uint32_t>(rng() % 8)});
    }
    std::vector<Out> outs;
    std::vector<uint32_t> targetTimes;  // when the target changed
    uint32_t target = 0;
    size_t next = 0;
    for (uint32_t t = 0; t < 61000; t += 10) {
        clock.set(base + t);
        while (next < feed.size() && feed[next].at <= cap0 + t) {
            AVframe f = feed[next++].f;
            f.recvStamp = clock.now();
            receive(b, f);
        }
        pass(b, outs);
        if (b.isLowlateStarted() && b.getLowlateDecodedDelta() != target) {
            target = b.getLowlateDecodedDelta();
            targetTimes.push_back(t);
        }
    }
    ASSERT_GT(targetTimes.size(), 5u);
    for (size_t i = 1; i < targetTimes.size(); ++i) EXPECT_GE(targetTimes[i] - targetTimes[i - 1], 4000u);
    UserInfo::release();
    ASSERT_GT(outs.size(), 1480u);
    uint32_t early = 0;
    for (size_t i = 0; i < outs.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(outs[i].id, outs[i - 1].id + 1);
        }
        // Capture to decode pass; the receiver's clock runs base - cap0 ahead.
        const uint32_t cap = cap0 + (outs[i].id - 1) * 40;
        const uint32_t delay = (outs[i].at - base) - (cap - cap0);
        if (outs[i].id <= 25) early = std::max(early, delay);
        // Four seconds after the drop most of it is still held; thirty
        // seconds after, no more than the quicker transit plus the
        // low-latency target's share.
        if (cap == cap0 + 1560 + 4000) {
            EXPECT_GT(delay, 20u + 150u) << outs[i].id;
        }
        if (cap >= cap0 + 1560 + 30000) {
            EXPECT_LE(delay, 20u + 150u) << outs[i].id;
        }
    }
    EXPECT_GE(early, 300u);  // the late start was played as it came, not dropped
}

// A low-latency stream at 25 fps on a 20 ms transit. Every transit the
// window accepts counts in the target: frames that waited for a repair
// (completed behind newer ones, or with a resent packet) raise it as a step
// of the transit as sent does, a resent frame exactly as much as the same
// lateness as sent.
TEST_F(VideoJitterBufferTest, RepairedFramesCountInTheTargetAsAnyLateFrame) {
    struct Case {
        const char* name;
        uint32_t (*late)(uint32_t id);
        bool resent;
    };
    // A step of 120 ms over frames 50 to 53 that drains over three frames.
    auto step = [](uint32_t id) -> uint32_t {
        if (id >= 50 && id <= 53) return 120;
        return id == 54 ? 90 : id == 55 ? 50 : id == 56 ? 10 : 0;
    };
    const Case cases[] = {
        {"on time", [](uint32_t) { return 0u; }, false},
        {"completed behind newer frames", [](uint32_t id) { return id >= 50 && id <= 80 && id % 10 == 0 ? 120u : 0u; },
         false},
        {"completed with resent packets", step, true},
        {"a transit step as sent", step, false},
    };
    UserInfo::create();
    UserInfo::instance()->setLowLatencyModeAuto(true);
    std::vector<uint32_t> peaks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJitterBuffer b(&delegate, 7, 1, 50, 0, 100);
        uint32_t peak = 0;
        const std::vector<Out> outs = feedInArrivalOrder(
            b, 150, 6200, [&](uint32_t id) { return (id - 1) * 40 + 20 + c.late(id); },
            [&](AVframe& f) { f.jitterAsIs = c.resent && c.late(f.frameId) != 0 ? 1 : 0; },
            [&] {
                if (b.isLowlateStarted()) peak = std::max(peak, b.getLowlateDecodedDelta());
            });
        ASSERT_GT(outs.size(), 140u);
        peaks.push_back(peak);
        if (peaks.size() > 1) EXPECT_GT(peak, peaks.front() + 10);
    }
    EXPECT_EQ(peaks[2], peaks[3]);
    UserInfo::release();
}

// A low-latency stream at 25 fps on a 20 ms transit in which one picture
// waits 700 ms: a repair that comes that late (the frames behind it came on
// time; a second picture a little later waits as long), or a stall on the way that holds the frames behind it too and then
// lets them through at once. The stalled picture plays as it comes, and the
// delay goes back to where the stream that never stalled plays: at once
// after a late repair (the window's trim takes the two late transits out),
// after a stall as sent within the target's smoothing (a target every 4 s
// follows a fall of the quickest transit by a sixth: some 33 s).
TEST_F(VideoJitterBufferTest, OneLongStallLeavesNoDelayBehind) {
    struct Case {
        const char* name;
        bool stalls;
        bool holdsFollowers;    // the stall holds the frames behind it
        uint32_t settleFrames;  // after the stalled one, until the delay is back
    };
    const Case cases[] = {
        {"never stalled", false, false, 0},
        {"a repair 700 ms late", true, false, 4},
        {"a stall of 700 ms", true, true, 830},
    };
    constexpr uint32_t kStalled = 100, kStall = 700, kFrames = 1200;
    UserInfo::create();
    UserInfo::instance()->setLowLatencyModeAuto(true);
    std::vector<std::vector<uint32_t>> delays;  // by case, by frame id
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJitterBuffer b(&delegate, 7, 1, 50, 0, 100);
        const uint32_t stallEnd = (kStalled - 1) * 40 + 20 + kStall;
        const std::vector<Out> outs = feedInArrivalOrder(b, kFrames, kFrames * 40 + 1000, [&](uint32_t id) {
            uint32_t at = (id - 1) * 40 + 20 + (id * 7) % 9;
            // A late repair comes twice in the second: more than the trim of
            // the target's window takes out.
            if (c.stalls && (id == kStalled || (!c.holdsFollowers && id == kStalled + 3)))
                at = stallEnd + (id - kStalled) * 40;
            if (c.holdsFollowers && id > kStalled) at = std::max(at, stallEnd + (id - kStalled));
            return at;
        });
        std::vector<uint32_t> byId(kFrames + 1, 0);
        for (const Out& o : outs) byId[o.id] = (o.at - kFeedBase) - (o.id - 1) * 40;
        for (uint32_t id = 30; id <= kFrames; ++id) ASSERT_NE(byId[id], 0u) << "frame " << id << " never played";
        if (c.stalls) {
            EXPECT_GE(byId[kStalled], kStall) << "the stalled picture plays when it comes";
        }
        delays.push_back(byId);
    }
    UserInfo::release();
    for (size_t i = 1; i < std::size(cases); ++i) {
        for (uint32_t id = kStalled + cases[i].settleFrames; id <= kFrames; ++id) {
            EXPECT_LE(delays[i][id], delays[0][id] + 10) << cases[i].name << ", frame " << id;
        }
    }
}

// Every smooth-change check is logged in the words of its outcome: no
// change ("delta r r, no decrease"), below the decrease gate
// ("delta:r kDecreaseGate:g, no decrease"), both without the mode, or a
// change up or down, with it.
TEST_F(VideoJitterBufferTest, SmoothChangeChecksAreLoggedInTheWordsOfTheirOutcome) {
    LogCapture log;
    VideoJitterBuffer b(&delegate, 7, 1, 50, 0, 100);
    feedInArrivalOrder(b, 600, 600 * 40 + 1000, [](uint32_t id) { return (id - 1) * 40 + 20 + (id * 7) % 13; });
    const std::regex figures(R"(smooth change video decode delta:\(\d+,\d+,\d+,\d+\) decodedBuf -?\d+ beforeHand \d+ )"
                             R"(bufferSize \d+ minbuffer \d+ )");
    const std::regex none(R"(\] 1 7 smooth change .* delta (-?\d+) \1, no decrease$)");
    const std::regex gate(R"(\] 1 7 smooth change .* delta:\d+ kDecreaseGate:\d+, no decrease$)");
    const std::regex change(
        R"(\] 1 7 \[(normal|lowlate)\] smooth change .* delta: -?\d+ ready to (in|de)crease: \d+$)");
    size_t checks = 0;
    for (const auto& [level, line] : log.lines()) {
        if (line.find("smooth change video decode delta") == std::string::npos) continue;
        ++checks;
        EXPECT_TRUE(std::regex_search(line, figures)) << line;
        EXPECT_TRUE(std::regex_search(line, none) || std::regex_search(line, gate) || std::regex_search(line, change))
            << line;
    }
    EXPECT_GE(checks, 1u);
}

// Each target line in low latency tells how far the new target decode delta
// stands above the lowest transit known before it ("jitter"); the first
// line, with no transit known, gives 0 and is preceded by the first-target
// line.
TEST_F(VideoJitterBufferTest, TargetLinesMeasureTheNewTargetAgainstTheTransitKnownBefore) {
    UserInfo::create();
    UserInfo::instance()->setLowLatencyModeAuto(true);
    LogCapture log;
    VideoJitterBuffer b(&delegate, 7, 1, 50, 0, 100);
    feedInArrivalOrder(b, 300, 300 * 40 + 1000, [](uint32_t id) { return (id - 1) * 40 + 30 + (id * 7) % 13; });
    UserInfo::release();
    const std::regex target(R"(Generate target decode delta\.\(newdecodedelta (\d+) -?\d+ smdd -?\d+ )"
                            R"(lowestrc (\d+),-?\d+ jitter (-?\d+) targetjitter)");
    std::vector<std::array<long long, 3>> seen;  // new target, lowest transit, jitter
    for (const auto& [level, line] : log.lines()) {
        std::smatch m;
        if (std::regex_search(line, m, target)) seen.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3])});
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(log.count("Generate first target decode delta"), 1u);
    EXPECT_EQ(seen[0][2], 0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i][2], seen[i][0] - seen[i - 1][1]) << i;
}

}  // namespace
