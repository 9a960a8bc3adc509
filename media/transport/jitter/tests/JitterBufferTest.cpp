#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/transport/jitter/JitterBuffer.h"
#include "media/transport/jitter/tests/JitterTestSupport.h"

namespace {

// The base buffer with frames filed straight into its normal set, as the
// audio buffers do.
class AudioLikeBuffer : public JitterBuffer {
public:
    explicit AudioLikeBuffer(IJitterBufferDelegate* d, uint32_t minBuffer = 400, uint32_t resend = 0)
        : JitterBuffer(d, 7, 0, 0, minBuffer, resend, 300) {}
    void setDecodeDelta(uint32_t v) { m_decodeDelta = v; }
    void setExternal(uint32_t v) { m_externalJitter = v; }
    void setInFastAccess(bool on) { m_inFastAccess = on; }
    int increases = 0, decreases = 0;
    void increaseDeocdeDelta(uint32_t d) override {
        ++increases;
        JitterBuffer::increaseDeocdeDelta(d);
    }
    void decreaseDecodeDelta(uint32_t d) override {
        ++decreases;
        JitterBuffer::decreaseDecodeDelta(d);
    }

protected:
    void addFrameBufferInfo(bool, FrameBufferInfo& f) override { m_normalFrames.insert(f); }
};

AVframe frame(uint32_t id, uint32_t cap, uint32_t recv) {
    AVframe f;
    f.frameId = id;
    f.captureStamp = cap;
    f.recvStamp = recv;
    f.frameType = 1;
    return f;
}

class JitterBufferTest : public ::testing::Test {
protected:
    TestClock clock;
    RecordingDelegate delegate;
};

TEST_F(JitterBufferTest, SettersNeverStoreZero) {
    AudioLikeBuffer b(&delegate);
    b.increaseDeocdeDelta(50);  // not ready: nothing happens
    EXPECT_EQ(b.rawDecodeDelta(), 0u);
    b.setDecodeDelta(300);
    b.decreaseDecodeDelta(300);
    EXPECT_EQ(b.rawDecodeDelta(), 1u);
    b.setDecodeDelta(300);
    b.decreaseDecodeDelta(5000);  // more than the delta: no wrap
    EXPECT_EQ(b.rawDecodeDelta(), 1u);
    b.setDecodeDelta(0xFFFFFF00u);
    b.increaseDeocdeDelta(0x100);  // wraps to 0
    EXPECT_EQ(b.rawDecodeDelta(), 1u);
    b.resetDecodeDelta(0);
    EXPECT_EQ(b.rawDecodeDelta(), 1u);
}

TEST_F(JitterBufferTest, ForcedChangeUpTo10000IsImmediate) {
    struct Case {
        uint32_t target;
        bool force;
        uint32_t expected;
        int increases, decreases;
    };
    const Case cases[] = {
        {11000, true, 11000, 0, 0},  // +10000 forced: at once
        {11001, true, 11001, 1, 0},  // +10001: through the subclass path
        {900, false, 900, 0, 1},     // not forced: subclass path
        {500, true, 500, 0, 0},      // forced decrease
        {1000, true, 1000, 0, 0},    // no change
    };
    for (const Case& c : cases) {
        AudioLikeBuffer b(&delegate);
        b.setDecodeDelta(1000);
        b.changeDecodeDelta(c.target, c.force);
        EXPECT_EQ(b.rawDecodeDelta(), c.expected) << c.target;
        EXPECT_EQ(b.increases, c.increases) << c.target;
        EXPECT_EQ(b.decreases, c.decreases) << c.target;
    }
}

TEST_F(JitterBufferTest, AudioRefusesIncreasesPast20000Buffered) {
    AudioLikeBuffer b(&delegate, 400);
    for (uint32_t i = 0; i <= 21; ++i) b.addFrameToJitterBuffer(frame(i + 1, 1000 + i * 1000, 5000));
    ASSERT_EQ(b.getBufferPlayTime(0), 21000u);
    b.setDecodeDelta(100);
    EXPECT_FALSE(b.canIncreaseDecodeDelta());
    b.increaseDeocdeDelta(50);
    EXPECT_EQ(b.rawDecodeDelta(), 100u);
    b.updateMinBufferSize(21000);  // a minimum buffer at least the buffered time allows it
    EXPECT_TRUE(b.canIncreaseDecodeDelta());
}

TEST_F(JitterBufferTest, ExternalJitterSteps) {
    AudioLikeBuffer b(&delegate);
    b.setInFastAccess(false);
    b.addExternalJitterDelta(10001);
    b.addExternalJitterDelta(-10001);
    EXPECT_EQ(b.getExternalJitter(), 0u);
    b.addExternalJitterDelta(8);
    EXPECT_EQ(b.getExternalJitter(), 2u);
    b.addExternalJitterDelta(8);
    EXPECT_EQ(b.getExternalJitter(), 3u);
    b.addExternalJitterDelta(-80);  // a negative offset is kept as a signed value
    EXPECT_EQ(static_cast<int32_t>(b.getExternalJitter()), -7);
    b.setInFastAccess(true);
    b.addExternalJitterDelta(400);
    EXPECT_EQ(b.getExternalJitter(), 100u);
    b.addExternalJitterDelta(-400);
    EXPECT_EQ(static_cast<int32_t>(b.getExternalJitter()), -100);
}

TEST_F(JitterBufferTest, FirstDecodeDeltaOnceMinimumBufferIsHeld) {
    AudioLikeBuffer b(&delegate, 400);
    uint32_t now = 100000;
    for (uint32_t i = 0; i < 10; ++i) {  // 40 ms apart: the span reaches 400 at the 11th frame
        now += 40;
        b.addFrameToJitterBuffer(frame(i + 1, 1000 + i * 40, now));
        b.addRecvJitter(1000 + i * 40, now, i + 1, 2 * i, false, false);
        EXPECT_EQ(b.rawDecodeDelta(), 0u);
    }
    now += 40;
    b.addFrameToJitterBuffer(frame(11, 1400, now));
    b.addRecvJitter(1400, now, 11, 20, false, false);
    EXPECT_EQ(b.getJitterStatus(), 2u);
    // The newest frame becomes due one minimum buffer from now.
    EXPECT_EQ(b.rawDecodeDelta(), now + 400 - 1400);
}

TEST_F(JitterBufferTest, ResendJitterSmoothsAndResetKeepsSettings) {
    AudioLikeBuffer b(&delegate, 400, 80);
    b.updateResendJitter(160);
    EXPECT_EQ(b.getResendJitter(), 90u);
    b.setDecodeDelta(500);
    b.setBeforeHandDecodeTime(40);
    EXPECT_EQ(b.getBeforeHandDecodeInterval(), 40u);
    b.setBeforeHandDecodeTime(120);
    EXPECT_EQ(b.getBeforeHandDecodeInterval(), 50u);
    b.reset();
    EXPECT_EQ(b.rawDecodeDelta(), 0u);
    EXPECT_EQ(b.getMinBufferSize(), 400u);
    EXPECT_EQ(b.getResendJitter(), 90u);
    EXPECT_TRUE(b.isInFastAccess());
}

TEST_F(JitterBufferTest, TargetHistoryRisesAtOnceAndFallsSlowly) {
    AudioLikeBuffer b(&delegate);
    b.addTargetDecodeDeltaHistory(250, 1000);
    b.calcTargetDecodeDeltaHistory(1001);
    EXPECT_EQ(b.getHistoryTargetDecodeDelta(), 250u);
    // 250 stays the largest while it is younger than 30 s: no step.
    b.addTargetDecodeDeltaHistory(240, 2000);
    b.calcTargetDecodeDeltaHistory(2001);
    EXPECT_EQ(b.getHistoryTargetDecodeDelta(), 250u);
    // Once 250 has expired, 240 is reached in one step of 10.
    b.calcTargetDecodeDeltaHistory(61000);
    b.addTargetDecodeDeltaHistory(240, 61000);
    b.calcTargetDecodeDeltaHistory(61001);
    EXPECT_EQ(b.getHistoryTargetDecodeDelta(), 240u);
    // The largest entry wins while the newest + 500 is above it, so a fall
    // shows only once the high entry has expired. A fall of more than 100 is
    // then recorded as pending and applied 2 ms per call.
    AudioLikeBuffer c(&delegate);
    c.addTargetDecodeDeltaHistory(250, 1000);
    c.calcTargetDecodeDeltaHistory(1001);
    c.addTargetDecodeDeltaHistory(100, 50000);
    c.calcTargetDecodeDeltaHistory(50001);
    EXPECT_EQ(c.getHistoryTargetDecodeDelta(), 250u);
    c.calcTargetDecodeDeltaHistory(61000);  // 250 is 60000 ms old: dropped
    EXPECT_EQ(c.getHistoryTargetDecodeDelta(), 250u);
    EXPECT_EQ(c.getPendingTargetDecrease(), -50);
    FrameBufferSet empty;
    c.smoothChangeMaxTargetDecodeDelta(empty);
    EXPECT_EQ(c.getHistoryTargetDecodeDelta(), 248u);
    EXPECT_EQ(c.getPendingTargetDecrease(), -48);
}

// The history holds the latest fifteen targets: the sixteenth pushes the
// oldest out, however large it was.
TEST_F(JitterBufferTest, TargetHistoryHoldsTheLatestFifteen) {
    for (uint32_t later : {14u, 15u}) {
        AudioLikeBuffer b(&delegate);
        b.addTargetDecodeDeltaHistory(900, 1000);
        for (uint32_t i = 1; i <= later; ++i) b.addTargetDecodeDeltaHistory(100, 1000 + i);
        b.calcTargetDecodeDeltaHistory(1100);
        EXPECT_EQ(b.getHistoryTargetDecodeDelta(), later == 14 ? 900u : 100u) << later << " later targets";
    }
}

TEST_F(JitterBufferTest, PartnerSnapshotBoundsRedundantBuffer) {
    AudioLikeBuffer b(&delegate, 0);
    b.setDecodeDelta(1000);
    JitterBufferInfo partner;
    partner.decodeDelta = 900;
    b.setPartnerJitterBuffer(partner);
    EXPECT_EQ(b.getDecodeDeltaDiffWithPartner(), 100);
    EXPECT_LE(b.getRedundantBuffer(1), 100);
    b.resetPartnerJitterBuffer();
    EXPECT_EQ(b.getDecodeDeltaDiffWithPartner(), 0);
    JitterBufferInfo own;
    b.getJitterBufferInfo(own, 0);
    EXPECT_EQ(own.decodeDelta, 1000u);
    EXPECT_EQ(own.uid, 7u);
    EXPECT_EQ(own.inFastAccess, 1u);
}

}  // namespace

// A frame that comes behind a newer one (a resend) 90 ms later than its
// transit, and a gap before it: the gates and the smooth target stay what
// the minimum buffer and the resend jitter say, and the first decode delta
// has the newest frame due one minimum buffer from now, loss or none.
TEST_F(JitterBufferTest, LateResendsLeaveTheGatesTargetsAndFirstDecodeDeltaToTheMinimumBuffer) {
    {
        AudioLikeBuffer b(&delegate, 50);
        const uint32_t transit = 300;
        auto arrive = [&](uint32_t id, uint32_t late) {
            const uint32_t cap = 1000 + 20 * id;
            clock.set(cap + 99000 + transit + late);
            b.addRecvJitter(cap, clock.now(), id, 2 * id, false, false);
        };
        for (uint32_t id = 1; id <= 10; ++id) arrive(id, 0);
        const uint32_t low = b.limitSmoothJitter(0);
        arrive(12, 0);  // 11 is missing
        arrive(13, 40);
        arrive(11, 90);  // its resend
        EXPECT_EQ(b.getSaveAliveTime(), 50u);
        EXPECT_EQ(b.limitSmoothJitter(0), low);
    }
    for (const uint32_t missing : {0u, 3u}) {
        SCOPED_TRACE(missing == 0 ? "no loss" : "a frame missing");
        AudioLikeBuffer b(&delegate, 50);
        uint32_t now = 0, id = 0, newest = 0;
        while (b.rawDecodeDelta() == 0 && id < 40) {
            if (++id == missing) continue;
            newest = 1000 + 20 * id;
            clock.set(newest + 99300);
            now = clock.now();
            b.addFrameToJitterBuffer(frame(id, newest, now));
            b.addRecvJitter(newest, now, id, 2 * id, false, false);
        }
        ASSERT_NE(b.rawDecodeDelta(), 0u);
        EXPECT_EQ(newest + b.rawDecodeDelta(), now + 50);
    }
}

namespace {
// Keeps the decode-delta jump lines of the trace.
class JumpLines : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char* line) override {
        if (std::strstr(line, "decode delta change too much") != nullptr) lines.emplace_back(line);
    }
    std::vector<std::string> lines;
};
}  // namespace

// Normal frames leaving the buffer compare the effective decode delta with
// the one the previous frame left at: jumps of 50 ms or more are logged,
// each part only when it moved by more than 50; the first delta after none
// is no jump.
TEST_F(JitterBufferTest, TraceLogsDecodeDeltaJumpsOf50OrMore) {
    struct Step {
        uint32_t delta, external;
        const char* line;  // the end of the jump line, nullptr for none
    };
    const Step steps[] = {
        {0, 0, nullptr},     // no delta yet: no snapshot either
        {1000, 0, nullptr},  // the first delta
        {1049, 0, nullptr},
        {1099, 0, "decode delta change too much totalDelta 1049 1099 50"},
        {1150, 0, "decode delta change too much totalDelta 1099 1150 51 decodeDelta 1099 1150 51"},
        {1150, 60, "decode delta change too much totalDelta 1150 1210 60 externalJitter 0 60 60"},
    };
    AudioLikeBuffer b(&delegate);
    JumpLines log;
    Logger::m_instance.setLoggerCallback(&log);
    uint32_t id = 1;
    for (const Step& s : steps) {
        b.setDecodeDelta(s.delta);
        b.setExternal(s.external);
        size_t before = log.lines.size();
        b.getJitterBufferLogger()->traceOutFrame(id, false, id * 40, id * 40 + 100, id * 40 + 200);
        ++id;
        if (s.line == nullptr) {
            EXPECT_EQ(log.lines.size(), before) << s.delta << (log.lines.empty() ? "" : log.lines.back());
            continue;
        }
        ASSERT_EQ(log.lines.size(), before + 1) << s.delta;
        const std::string& got = log.lines.back();
        const size_t n = std::strlen(s.line);
        EXPECT_TRUE(got.size() >= n && got.compare(got.size() - n, n, s.line) == 0) << got;
    }
    Logger::m_instance.setLoggerCallback(nullptr);
}

namespace {
// Every trace line of the buffers, without the thread prefix.
class TraceLines : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char* line) override {
        const char* text = std::strstr(line, "] ");
        lines.emplace_back(text != nullptr ? text + 2 : line);
    }
    std::vector<std::string> lines;
};

// 25 s of frames at 40 ms in and out of one buffer's trace, the log taking
// the lines from `loudFrom` on; the first frame's jitter stands out, so a
// line whose reset was left out shows it in a later range.
std::vector<std::string> traceRun(IJitterBufferDelegate* delegate, uint32_t loudFrom) {
    AudioLikeBuffer b(delegate);
    TraceLines log;
    JitterBufferLogger& trace = *b.getJitterBufferLogger();
    for (uint32_t id = 1; id <= 625; ++id) {
        const uint32_t now = 100000 + id * 40;
        if (now == 100000 + loudFrom) Logger::m_instance.setLoggerCallback(&log);
        trace.logJitter(true, id == 1 ? 900 : 30 + id % 7);
        trace.traceInFrame(id, false, now);
        trace.traceOutFrame(id, false, now - 200, now, now + 20);
    }
    Logger::m_instance.setLoggerCallback(nullptr);
    return log.lines;
}
}  // namespace

// The trace's lines are written word for word while a logger takes them;
// while none does they are not written, but what each line resets is reset
// all the same, so the lines after a logger comes are those of a buffer
// logged all along.
TEST_F(JitterBufferTest, TraceWritesTheSameLinesAfterASilentStretch) {
    const std::vector<std::string> all = traceRun(&delegate, 40);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(
        all.front(),
        "[audioJitter] 0 7 normal first in 1, jitterRange[900, 0, 0, -900], bufPlayTime 0 decodeDelta 0, delta 0 0 "
        "beforeHand 0, jitter 0 400, resendJitter 0 now 100040");
    std::vector<std::string> late;
    for (const std::string& l : all)
        if (l.find("in past") != std::string::npos) late.push_back(l);
    ASSERT_EQ(late.size(), 1u);  // the report of 20 s, ins and outs
    EXPECT_NE(late[0].find("jitterRange[30, 6, 6, -30]"), std::string::npos) << late[0];
    EXPECT_EQ(traceRun(&delegate, 12000), late);
}

namespace {
// Takes every line from any thread and only counts them.
class CountingLog : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char*) override { lines.fetch_add(1); }
    std::atomic<uint32_t> lines{0};
};
}  // namespace

// The transport thread moves the resend jitter, the minimum buffer, the
// before-hand time, the external jitter and the decode delta while other
// threads read them without the buffer's lock: the resend helper its keep
// time, the stream holder the decode delta, the trace its figures. Under the
// thread sanitizer a plain field among them is a reported race.
TEST_F(JitterBufferTest, TheSettersFiguresAreReadSafelyFromOtherThreads) {
    AudioLikeBuffer b(&delegate, 400, 80);
    b.setDecodeDelta(1000);
    b.setInFastAccess(false);
    CountingLog log;
    Logger::m_instance.setLoggerCallback(&log);
    constexpr uint32_t kRounds = 2000;
    std::atomic<bool> reading{false}, done{false};
    std::thread transport([&] {
        while (!reading) std::this_thread::yield();
        for (uint32_t i = 0; i < kRounds; ++i) {
            b.updateResendJitter(200);
            b.updateMinBufferSize(i % 2 == 0 ? 400 : 600);
            b.setBeforeHandDecodeTime(40 + i % 2);
            b.addExternalJitterDelta(8);
            b.resetDecodeDelta(1000 + i % 3);
        }
        b.updateMinBufferSize(500);
        done = true;
    });
    JitterBufferLogger& trace = *b.getJitterBufferLogger();
    uint32_t id = 1, lowestGate = 0xFFFFFFFFu;
    reading = true;
    while (!done) {
        const uint32_t now = 100000 + id * 40;
        lowestGate = std::min({lowestGate, b.getSaveAliveTime(), b.getMinBufferSize()});
        (void)b.getResendJitter();
        (void)b.getDecodeDelta();
        trace.traceInFrame(id, false, now);
        trace.traceOutFrame(id, false, now - 200, now, now + 20);
        trace.traceEnd(false, now + 20);
        ++id;
    }
    transport.join();
    Logger::m_instance.setLoggerCallback(nullptr);
    EXPECT_GT(log.lines.load(), 0u);
    EXPECT_GE(lowestGate, 400u);
    // From 80 towards 200 by eighths, the integer steps stopping at 193.
    EXPECT_EQ(b.getResendJitter(), 193u);
    EXPECT_EQ(b.getMinBufferSize(), 500u);
    EXPECT_EQ(b.getSaveAliveTime(), 500u);
}
