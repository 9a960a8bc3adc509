// One speaker's pull handle: late and repeated frames, extra information
// delivered with the audio it belongs to, and the discard of audio that
// piled up far beyond what playing needs.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/downlink/AudioJitterBufferPull.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/tests/NoAudioParent.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/jitter/tests/JitterTestSupport.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "testing/WaitUntil.h"

using namespace dltest;
using orvane::testing::waitUntil;

namespace {

constexpr uint32_t kUid = 31;

class PullHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        player.createAudioPullRecvHandle(kUid);
        buffer.resize(1024);
    }
    AVframe frame(uint32_t id, uint32_t cap) {
        AVframe f;
        f.mediaKind = 1;
        f.frameId = id;
        f.packetId = id * 2;
        f.captureStamp = cap;
        f.recvStamp = testClock();
        f.frameUnits = 20;
        f.flag1 = 1;
        f.ssrc = 1;
        f.data = downlink::allocBuffer(5);
        f.dataSize = 5;
        return f;
    }
    void push(uint32_t id, uint32_t cap) {
        std::deque<AVframe> d{frame(id, cap)};
        player.onRecvFrames(kUid, d);
    }
    bool pull(AVframe& out, bool* accelerating = nullptr, double engineAcceleratedMs = 0) {
        out = AVframe();
        out.data = buffer.data();
        out.dataSize = 1024;
        bool acc = false;
        player.PullOneAudioFrame(kUid, true, 0, acc, engineAcceleratedMs, out);
        if (accelerating != nullptr) *accelerating = acc;
        return out.mediaKind == 1;
    }
    comptr<AudioPullRecvHandle> handle() { return player.getRecvHandler(kUid); }
    // The speaker's handle made anew: each case of a table starts from none.
    comptr<AudioPullRecvHandle> freshHandle() {
        player.deleteAudioPullRecvHandle(kUid);
        player.createAudioPullRecvHandle(kUid);
        return handle();
    }
    // Frames 1 to 10, 400 to 220 ms old at now, in a buffer that a cut to
    // 300 ms gave that delay before it had one of its own.
    comptr<AudioPullRecvHandle> agedFramesAtDelay300(uint32_t now) {
        for (uint32_t id = 1; id <= 10; ++id) push(id, now - 400 + (id - 1) * 20);
        auto h = handle();
        h->getJitterBuffer()->cutdownJitterBuffer(300, now);
        EXPECT_EQ(h->getJitterBuffer()->getDecodeDelta(), 300u);
        return h;
    }
    // The speaker's handle with accelerated playout on.
    comptr<AudioPullRecvHandle> acceleratedHandle() {
        UserInfo::instance()->setAccelerateMode(true);
        auto h = handle();
        h->updateAccelerateMode();
        return h;
    }
    std::optional<AVframe> forcedPullAcrossAMissingFrame(uint32_t& missing);
    // A settled start: frames 1 to 40 arrive in real time from capture stamp
    // cap on, each pulled twice as it plays. Returns the next frame's id and
    // leaves cap at the next frame's stamp.
    uint32_t playSteadily(uint32_t& cap) {
        uint32_t id = 1;
        AVframe f;
        for (; id <= 40; ++id, cap += 20) {
            push(id, cap);
            advance(10);
            pull(f);
            advance(10);
            pull(f);
        }
        return id;
    }
    // The settled start, then a render side that stalls while 60 more
    // frames arrive in real time; the same returns as playSteadily.
    uint32_t playThenStall(uint32_t& cap) {
        uint32_t id = playSteadily(cap);
        for (int i = 0; i < 60; ++i, ++id, cap += 20) {
            push(id, cap);
            advance(20);
        }
        return id;
    }

    Environment env;
    NoAudioParent parent;
    AudioPullPlayer player{&parent};
    std::vector<uint8_t> buffer;
};

}  // namespace

TEST_F(PullHandleTest, LateAndRepeatedFramesAreDroppedAndPlayedFramesCarryTheirExtraInfo) {
    uint32_t cap = 50000;
    for (uint32_t id = 1; id <= 40; ++id, cap += 20) {
        push(id, cap);
        advance(20);
    }
    handle()->setAudioExtraInfoWithStamp(50000 + 20 * 5, "five");
    std::vector<uint32_t> got;
    for (int i = 0; i < 80; ++i) {
        AVframe f;
        if (pull(f)) got.push_back(f.frameId);
        advance(10);
    }
    ASSERT_FALSE(got.empty());
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1);
    ASSERT_TRUE(waitUntil([&] { return !env.engine.deliveredWithCode(QTransCallZQSdkAudioExtraInfo::kCode).empty(); }));
    const size_t raw = handle()->rawFrameCount();
    push(got.front(), 50000);  // older than what was played: late, released
    EXPECT_EQ(handle()->rawFrameCount(), raw);
    push(got.back() + 60, cap + 1200);
    push(got.back() + 60, cap + 1200);  // the same id again: released
    EXPECT_EQ(handle()->rawFrameCount(), raw + 1);
    // Extra information older than what was pulled is refused.
    handle()->setAudioExtraInfoWithStamp(50000, "old");
    EXPECT_EQ(handle()->extraInfoCount(), 0u);
    // Information for audio that never plays is bounded.
    for (uint32_t i = 0; i < AudioPullRecvHandle::kMaxExtraInfo + 10; ++i)
        handle()->setAudioExtraInfoWithStamp(900000 + i, "x");
    EXPECT_EQ(handle()->extraInfoCount(), AudioPullRecvHandle::kMaxExtraInfo);
}

TEST_F(PullHandleTest, AudioPiledUpFarBeyondWhatPlayingNeedsIsDiscardedInPlace) {
    // A normal start, then the speaker's audio stalls for 8 s and comes in a
    // burst: seconds more than the buffer needs.
    uint32_t cap = 70000;
    uint32_t id = playSteadily(cap);
    AVframe f;
    advance(8000);
    for (int i = 0; i < 400; ++i, ++id, cap += 20) push(id, cap);
    auto h = handle();
    EXPECT_GT(static_cast<int32_t>(h->rawFrameCount()), h->undiscardedCount());
    // Discarded frames keep their place: they come out marked.
    size_t marked = 0;
    uint32_t last = 0;
    for (int i = 0; i < 900; ++i) {
        if (pull(f)) {
            if (last != 0) {
                EXPECT_EQ(f.frameId, last + 1);
            }
            last = f.frameId;
            marked += f.discardFlag != 0;
        }
        advance(10);
    }
    EXPECT_GT(marked, 0u);
    EXPECT_GT(h->activeDiscards() + h->inactiveDiscards(), 0u);  // counted as they were handed out
}

// Accelerated playout: the audio the engine skipped reaches the speaker's
// statistics in microseconds, and the run's duration once it stops (here
// at the first pull: the buffer holds nothing beyond its decode delay).
TEST_F(PullHandleTest, AcceleratedPlayoutIsCountedInTheSpeakersStatistics) {
    AudioDLStaticsMgrImp registry;
    AudioDLStaticsMgr::setInstance(&registry);
    registry.createAudioUser(kUid);
    auto h = acceleratedHandle();
    h->switchToHasVideoMode(7, 99, 0, false);
    uint32_t cap = 90000;
    playSteadily(cap);
    AVframe f;
    const uint32_t start = testClock();
    ASSERT_EQ(h->setAudioAccelerate(start, true, false, 200), 1u);
    advance(30);
    bool accelerating = true;
    pull(f, &accelerating, 2.25);  // the engine skipped 2.25 ms since the run began
    EXPECT_FALSE(accelerating);
    comptr<AudioDLStaticsImp> stats = registry.getFirstDLStatics();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->getAccelerateUs(), 2250u);
    EXPECT_EQ(stats->getAccelerateDuration(), 30u);
    // A run that is not on counts nothing.
    pull(f, &accelerating, 5.0);
    EXPECT_EQ(stats->getAccelerateUs(), 0u);
    EXPECT_EQ(stats->getAccelerateDuration(), 0u);
    stats = comptr<AudioDLStaticsImp>();
    AudioDLStaticsMgr::setInstance(nullptr);
}

// The render thread pulls while the transport thread takes frames in, in the
// low-latency mode with accelerated playout: audio piles up (it arrives a
// quarter faster than it plays), so the taking in starts accelerated runs
// and recomputes the jitter buffer's target while the pulls read both.
// Each frame is taken in only once a pull has run whole since the last one:
// left to the scheduler, a loaded machine can run all the taking in before
// the render thread pulls at all, and then nothing runs beside anything.
TEST_F(PullHandleTest, PullsRunBesideTheTakingInOfFramesInLowLatency) {
    UserInfo::instance()->setLowLatencyModeAuto(true);
    auto h = acceleratedHandle();
    uint32_t cap = 50000;
    uint32_t id = playSteadily(cap);
    AVframe f;
    std::atomic<bool> done{false};
    std::atomic<size_t> pulls{0};
    std::thread transport([&] {
        for (int i = 0; i < 400; ++i, ++id, cap += 20) {
            // Two more ends of pulls: one pull began after the last frame.
            const size_t seen = pulls.load();
            while (pulls.load() < seen + 2) std::this_thread::yield();
            push(id, cap);
            advance(15);
        }
        done = true;
    });
    bool accelerated = false;
    size_t played = 0;
    while (!done.load()) {
        bool acc = false;
        if (pull(f, &acc, 1.0)) ++played;
        accelerated = accelerated || acc;
        ++pulls;
        std::this_thread::yield();
    }
    transport.join();
    EXPECT_GT(played, 0u);
    EXPECT_TRUE(accelerated) << "the piled-up audio never played accelerated";
}

// The engine starts playing a speaker later than his first frames fall due
// (a render path that stalls): frames then come out of the handle late by
// that much. Lateness alone starts no accelerated run: acceleration is the
// jitter buffer's to ask for when it lowers its delay (and the low-latency
// check's), and no frame is lost or discarded on the way. A frame lasts
// 20 ms; frames arrive 5 ms after capture.
TEST_F(PullHandleTest, FramesPulledAfterTheyWereDueStartNoAcceleratedRunByThemselves) {
    auto h = acceleratedHandle();
    const uint32_t cap0 = 120000, start = testClock();
    uint32_t nextId = 1;
    std::vector<uint32_t> late, ids;
    bool acceleratedEarly = false;
    AVframe f;
    // The engine's first pull comes a second after the first arrival.
    uint32_t nextPull = start + 1000;
    for (uint32_t t = 0; t < 1400; ++t) {
        const uint32_t now = start + t;
        while (cap0 + 20 * (nextId - 1) + 5 <= cap0 + t) {
            push(nextId, cap0 + 20 * (nextId - 1));
            ++nextId;
        }
        if (now >= nextPull) {
            bool acc = false;
            if (pull(f, &acc, 0)) {
                ids.push_back(f.frameId);
                EXPECT_EQ(f.discardFlag, 0);
                late.push_back(now - f.playStamp);  // the frame's due time
                acceleratedEarly = acceleratedEarly || acc || h->isAccelerating();
                nextPull = now + 20;
            } else {
                nextPull = now + 10;
            }
        }
        advance(1);
    }
    ASSERT_GT(late.size(), 10u);
    EXPECT_GE(late.front(), 100u);  // well behind
    EXPECT_FALSE(acceleratedEarly);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

// The loss check on the pull path: skipped ids are net losses, however far
// the ids jump, and the check finds the discarded ids among them without
// looking at each id in between. The speaker pauses at the jump, so the
// frames before it have played when the next come.
TEST_F(PullHandleTest, SkippedFrameIdsAreLossesHoweverFarTheIdsJump) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t jump;     // added to the ids from the 21st frame on
        uint32_t netLoss;  // at the least
    } cases[] = {
        {"five ids skipped", 100, 5, 5},
        {"a jump of 2^30", 100, 1u << 30, 1u << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = freshHandle();
        uint32_t cap = 50000;
        AVframe f;
        std::vector<uint32_t> got;
        auto pulls = [&](int n) {
            for (int k = 0; k < n; ++k) {
                advance(10);
                if (pull(f)) got.push_back(f.frameId);
            }
        };
        for (uint32_t i = 0; i < 60; ++i, cap += 20) {
            push(c.first + i + (i >= 20 ? c.jump : 0), cap);
            pulls(i == 19 ? 200 : 2);
        }
        pulls(200);
        ASSERT_GE(got.size(), 50u) << ::testing::PrintToString(got);
        EXPECT_EQ(got.back(), c.first + 59 + c.jump);
        // Every id skipped between two played ones is a loss (nothing here
        // was discarded), the jump's ids included.
        uint64_t skipped = 0;
        for (size_t k = 1; k < got.size(); ++k) skipped += got[k] - got[k - 1] - 1;
        EXPECT_GE(h->netLossCount(), c.netLoss) << ::testing::PrintToString(got);
        EXPECT_EQ(h->netLossCount(), skipped) << ::testing::PrintToString(got);
        EXPECT_EQ(h->lossLookups(), 0u);
    }
}

// The same check across the id wrap, played ids given to it directly: the
// count goes on after the wrap.
TEST_F(PullHandleTest, TheLossCheckCountsOnAcrossTheIdWrap) {
    struct Case {
        const char* name;
        std::vector<uint32_t> played;
        uint32_t netLoss;
    } cases[] = {
        {"skipped ids across the wrap", {0xFFFFFFFDu, 0xFFFFFFFEu, 2, 3, 6}, 5},           // ff..ff, 0, 1; 4, 5
        {"a jump across the wrap", {0xFFFFFFFDu, 0x40000000u, 0x40000002u}, 0x40000003u},  // fe, ff, 0..3fffffff; ..01
        {"an older id changes nothing", {500, 400, 502}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = freshHandle();
        for (uint32_t id : c.played) h->statAudioFrameDiscardLoss(id);
        EXPECT_EQ(h->netLossCount(), c.netLoss);
    }
}

// Frames the jitter buffer takes out of the handle are its discards: when
// the next played frame skips their ids, the loss check finds them among
// the discarded ids and counts no net loss for them.
TEST_F(PullHandleTest, FramesTheBufferTakesOutAreNotNetLosses) {
    struct Case {
        const char* name;
        uint32_t base;  // the id of the first frame, 10 places before 20
        void (*takeOut)(AudioPullRecvHandle&, uint32_t base);
        uint32_t netLoss;  // of ids 11 to 13, when 14 plays after 10
    } cases[] = {
        {"deleted by id", 0,
         [](AudioPullRecvHandle& h, uint32_t base) {
             h.deleteRawFrames({base + 12, base + 13});
         },
         1},
        {"deleted by id across the id wrap", 0xFFFFFFFFu - 12,
         [](AudioPullRecvHandle& h, uint32_t base) {
             h.deleteRawFrames({base + 12, base + 13});
         },
         1},
        {"cleared up to an id", 0, [](AudioPullRecvHandle& h, uint32_t base) { h.clearOutdateFrame(base + 13); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = freshHandle();
        uint32_t cap = 50000;
        for (uint32_t id = 10; id <= 20; ++id, cap += 20) push(c.base + id, cap);
        h->statAudioFrameDiscardLoss(c.base + 10);
        c.takeOut(*h, c.base);
        h->statAudioFrameDiscardLoss(c.base + 14);
        EXPECT_EQ(h->netLossCount(), c.netLoss);
        EXPECT_EQ(h->lossLookups(), 3u - c.netLoss);
    }
}

// A run's start and each later addition to its task name the over-play the
// speaker has at that moment.
TEST_F(PullHandleTest, AcceleratedRunsAreLoggedWithTheOverPlay) {
    auto h = acceleratedHandle();
    uint32_t cap = 90000;
    uint32_t id = playSteadily(cap);
    for (int i = 0; i < 20; ++i, ++id, cap += 20) push(id, cap);  // a backlog
    LogCapture log;
    const uint32_t now = testClock();
    uint32_t target = 0;
    const int32_t over = static_cast<int32_t>(h->getReadyPlayInJitterBuffer(now, 0, target));
    ASSERT_EQ(h->setAudioAccelerate(now, true, false, 200), 1u);
    EXPECT_EQ(h->setAudioAccelerate(now, true, true, 50), 0u);
    const std::string uid = std::to_string(kUid), overText = std::to_string(over);
    EXPECT_EQ(
        log.count("[accelerate] " + uid + " switch to accelerate, overPlay " + overText + ", m_accelerateTask 200."),
        1u);
    EXPECT_EQ(log.count("[accelerate] " + uid + " update acclerateTask, overPlay " + overText +
                        ", m_accelerateTask 250, m_accelerateMsDone 0.000000ms."),
              1u);
}

// What the synchronisation reads as ready in the speaker's jitter buffer is
// the over-play of the buffer alone: the audio already handed to the engine
// it counts apart (the play buffer time), not a second time in here. (It
// tells only once frames were discarded in place: until then the frames
// held cover the buffer's span anyway.)
TEST_F(PullHandleTest, TheSyncViewsReadyPlayLeavesOutWhatTheEngineHolds) {
    auto h = handle();
    uint32_t cap = 90000;
    uint32_t id = playSteadily(cap);
    advance(8000);  // seconds of audio come late, all at once: some are discarded in place
    for (int i = 0; i < 400; ++i, ++id, cap += 20) push(id, cap);
    ASSERT_GT(static_cast<int32_t>(h->rawFrameCount()), h->undiscardedCount());
    AVframe f;
    ASSERT_TRUE(pull(f));
    const uint32_t now = testClock();
    ASSERT_GT(h->getPlayBufferTime(), 0u);  // what that pull handed over
    uint32_t target = 0;
    const uint32_t alone = h->getReadyPlayInJitterBuffer(now, 0, target);
    const uint32_t withHeld = h->getReadyPlayInJitterBuffer(now, h->getPlayBufferTime(), target);
    ASSERT_NE(alone, withHeld);
    AudioStreamHandler view(h);
    IAudioStreamHandler& sync = view;
    EXPECT_EQ(sync.getReadyPlayInJitterBuffer(now, 0, target), alone);
    // The view hands the caller's play-buffer time on to the handle.
    EXPECT_EQ(sync.getReadyPlayInJitterBuffer(now, h->getPlayBufferTime(), target), withHeld);
    EXPECT_EQ(view.getPlayBufferTime(), h->getPlayBufferTime());  // and names it to whoever asks
    // so do the syncers through the interface, as they do its stream
    EXPECT_EQ(sync.getPlayBufferTime(), h->getPlayBufferTime());
    EXPECT_EQ(sync.getStreamId(), h->getStreamId());
}

// The synchronisation holds a speaker's handler by the interface's own count:
// the last reference given back through it deletes the handler, which gives
// back its reference to the pull handle. Holders that only read ask through a
// const handler and get what the handle and its buffer say.
TEST_F(PullHandleTest, TheHandlerIsCountedAndReadThroughItsInterface) {
    auto h = handle();
    uint32_t cap = 90000;
    playSteadily(cap);
    const uint64_t video = (uint64_t{kUid} << 32) | 7;
    h->switchToHasVideoMode(1, video, 300, false);
    const uint32_t handleRefs = h->refCount();
    {
        comptr<IAudioStreamHandler> held(new AudioStreamHandler(h));
        EXPECT_EQ(h->refCount(), handleRefs + 1);
        comptr<IAudioStreamHandler> second = held;
        EXPECT_EQ(held->refCount(), 2u);

        const IAudioStreamHandler& view = *held;
        const uint32_t now = testClock();
        AudioJitterBufferPull* buf = h->getJitterBuffer();
        uint32_t viewTarget = 0, handleTarget = 0;
        struct Row {
            const char* what;
            uint64_t got;
            uint64_t want;
        };
        const Row rows[] = {
            {"getStreamId", view.getStreamId(), h->getStreamId()},
            {"getAudioEnableFPHQMode", view.getAudioEnableFPHQMode(video), h->isAudioEnableFPHQMode(video)},
            {"isAVSync", view.isAVSync(), buf->isAVSync()},
            {"getExternalJitter", static_cast<uint64_t>(view.getExternalJitter()), buf->getExternalJitter()},
            {"getReadyPlayTime", view.getReadyPlayTime(), buf->getReadyPlayTime()},
            {"getPlayBufferTime", view.getPlayBufferTime(), h->getPlayBufferTime()},
            {"getReadyPlayInJitterBuffer", view.getReadyPlayInJitterBuffer(now, 0, viewTarget),
             h->getReadyPlayInJitterBuffer(now, 0, handleTarget)},
            {"getRecvFastAccessInterv", view.getRecvFastAccessInterv(), buf->getRecvFastAccessInterv()},
            {"getRenderDelta", view.getRenderDelta(now), h->getRenderDelta(now)},
            {"getLateOutBufferInterval", view.getLateOutBufferInterval(), h->getLateOutBufferIntervalValue()},
            {"getBeforeHandDecodeInterval", view.getBeforeHandDecodeInterval(), buf->getBeforeHandDecodeInterval()},
            {"getSyncVideoStreamId", view.getSyncVideoStreamId(), video},
        };
        for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
        EXPECT_EQ(viewTarget, handleTarget);
        EXPECT_GT(view.getReadyPlayTime(), 0u);
    }
    // Both references went back through the interface: the handler is gone
    // and so is its hold on the handle.
    EXPECT_EQ(h->refCount(), handleRefs);
}

// Audio that arrives in half-second bursts makes the buffer raise its decode
// delta; the line names the deltas and what the buffer holds.
TEST_F(PullHandleTest, ADelayRaisedForBurstyAudioIsLoggedWithTheBuffersFigures) {
    LogCapture log;
    const uint32_t firstCap = 90000;
    uint32_t next = 1;
    AVframe f;
    for (uint32_t t = 0; t < 20000; t += 10) {
        if (t % 500 == 0) {
            // The burst: every frame captured in the half second before.
            const uint32_t upTo = t / 20;
            for (; next <= upTo; ++next) push(next, firstCap + (next - 1) * 20);
        }
        advance(10);
        pull(f);
    }
    EXPECT_GE(log.count("[audioJitter] 0 " + std::to_string(kUid) + " try increase audio decode delta:("), 1u);
    EXPECT_GE(log.count("hasVideo false"), 1u);
}

// Cutting by time names each removed frame and whether it had been
// discarded already; cutting to a target that no buffered frame meets
// names the target stamp it found (none).
TEST_F(PullHandleTest, CutsAreLoggedWithTheFramesTheyRemove) {
    LogCapture log;
    for (uint32_t id = 1; id <= 10; ++id) push(id, 90000 + (id - 1) * 20);
    auto h = handle();
    const uint32_t now = testClock();
    h->getJitterBuffer()->cutdownJitterBufferTime(60, now);
    EXPECT_EQ(log.count("[audioJitter] 0 " + std::to_string(kUid) +
                        " meet frame cut down result.(needcut 60 cutted 0+60 left 0 size 7) 1-0 2-0 3-0 "),
              1u);
    h->getJitterBuffer()->cutdownJitterBuffer(300, now);
    EXPECT_EQ(log.count("[audioJitter] cutdownJitterBuffer, target capStamp 0, first capStamp 90060, now " +
                        std::to_string(now) + ", targetDecodeDelta 300, decodeDelta "),
              1u);
    EXPECT_EQ(h->getJitterBuffer()->getDecodeDelta(), 300u);
}

// A frame the handle had already discarded costs nothing to cut, but the
// frame after it still costs its distance from it: with the oldest frame
// discarded and 40 ms to the next, a cut of 60 ms ends after the third.
TEST_F(PullHandleTest, ACutByTimeChargesTheFrameAfterADiscardedOldestItsDistance) {
    struct Discarding : RecordingDelegate {
        void getDiscardFrameIds(uint32_t, std::set<uint32_t>& out) override { out = discarded; }
        std::set<uint32_t> discarded;
    } delegate;
    delegate.discarded = {1};
    AudioJitterBufferPull jitter(&delegate, kUid, 400, 0, false);
    const uint32_t caps[] = {1000, 1040, 1060, 1080, 1100};
    for (uint32_t i = 0; i < 5; ++i) {
        AVframe f = frame(i + 1, caps[i]);
        jitter.addFrameToJitterBuffer(f);
        downlink::releaseFrame(f);
    }
    ASSERT_EQ(jitter.getFrameCount(), 5u);
    jitter.cutdownJitterBufferTime(60, testClock());
    EXPECT_EQ(delegate.deleted, (std::set<uint32_t>{1, 2, 3}));
    EXPECT_EQ(jitter.getFrameCount(), 2u);
}

// Cutting to a target removes every frame up to and including the first
// one that is at most the target and a frame old: what stays plays at the
// target delay, not a frame behind it.
TEST_F(PullHandleTest, ACutToATargetRemovesTheFrameThatMeetsIt) {
    LogCapture log;
    const uint32_t now = testClock();
    auto h = agedFramesAtDelay300(now);
    h->getJitterBuffer()->cutdownJitterBuffer(260, now);  // frame 7 is 280 ms old
    EXPECT_EQ(
        log.count("new meet frame cut down result.(targetDecodeDelta 260, decodeDelta 260 size 3) 1 2 3 4 5 6 7 "), 1u);
}

// When the oldest frame already meets the target nothing is cut, but the
// frame found is still named, and the delay taken is the target.
TEST_F(PullHandleTest, ACutToATargetThatTheOldestMeetsNamesItAndCutsNothing) {
    LogCapture log;
    const uint32_t now = testClock();
    auto h = agedFramesAtDelay300(now);
    h->getJitterBuffer()->cutdownJitterBuffer(500, now);
    const std::string oldest = std::to_string(now - 400);
    EXPECT_EQ(log.count("[audioJitter] getTargetAudioFrameCapStamp, m_audioDecodeDelta 300, targetDecodeDelta 500, "
                        "frist capstamp " +
                        oldest + ", cut capStamp " + oldest + ", m_duration 20"),
              1u);
    EXPECT_EQ(log.count("[audioJitter] cutdownJitterBuffer, target capStamp " + oldest + ", first capStamp " + oldest +
                        ", now " + std::to_string(now) + ", targetDecodeDelta 500, decodeDelta 300"),
              1u);
    EXPECT_EQ(log.count("new meet frame cut down result"), 0u);
    EXPECT_EQ(h->getJitterBuffer()->getFrameCount(), 10u);
    EXPECT_EQ(h->getJitterBuffer()->getDecodeDelta(), 500u);
}

// A soft reset's cut to a target before the buffer has a decode delta of
// its own: nothing is cut, and the buffer takes the target as its delta
// rather than staying without one.
TEST_F(PullHandleTest, ACutToATargetBeforeAnyDecodeDeltaTakesTheTarget) {
    for (uint32_t id = 1; id <= 10; ++id) push(id, 90000 + (id - 1) * 20);
    auto h = handle();
    ASSERT_EQ(h->getJitterBuffer()->getDecodeDelta(), 0u);
    h->getJitterBuffer()->cutdownJitterBuffer(300, testClock());
    EXPECT_EQ(h->getJitterBuffer()->getDecodeDelta(), 300u);
}

// Every frame that leaves the buffer reaches its trace logger, whether the
// pull found it due (a normal frame, or one of a proxy's fast-access burst)
// or a forced read took it early: the first ones out are logged by id with
// the stamps they carried.
TEST_F(PullHandleTest, FramesLeavingTheBufferAreTracedWhicheverReadTookThem) {
    struct Row {
        uint32_t uid;
        bool fastAccess;
        const char* bFast;
    } rows[] = {{kUid, false, "false"}, {kUid + 1, true, "true"}};
    LogCapture log;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bFast);
        if (r.uid != kUid) player.createAudioPullRecvHandle(r.uid);
        uint32_t cap = 50000;
        for (uint32_t id = 1; id <= 40; ++id, cap += 20) {
            AVframe in = frame(id, cap);
            in.isFastAccess = r.fastAccess ? 1 : 0;
            std::deque<AVframe> d{in};
            player.onRecvFrames(r.uid, d);
            advance(20);
        }
        AVframe f;
        bool acc = false;
        for (int i = 0; i < 100 && f.mediaKind != 1; ++i) {
            f = AVframe();
            f.data = buffer.data();
            f.dataSize = 1024;
            player.PullOneAudioFrame(r.uid, true, 0, acc, 0, f);
            if (f.mediaKind != 1) advance(5);
        }
        ASSERT_EQ(f.mediaKind, 1u);
        const std::string head = "[audioJitter] 0 " + std::to_string(r.uid) + " ";
        EXPECT_EQ(log.count(head + "1th frame out jitter buffer frameId " + std::to_string(f.frameId) + " bFast " +
                            r.bFast + " capStamp " + std::to_string(f.captureStamp) + " recvStamp "),
                  1u);
        // The next frame is not due yet; the forced read gives it all the same.
        FrameBufferInfo next;
        ASSERT_TRUE(player.getRecvHandler(r.uid)->getJitterBuffer()->getCriticalPlayFrame(next, testClock()));
        EXPECT_EQ(next.frameId, f.frameId + 1);
        EXPECT_EQ(log.count(head + "2th frame out jitter buffer frameId " + std::to_string(next.frameId) + " bFast " +
                            r.bFast + " capStamp " + std::to_string(next.captureStamp) + " recvStamp "),
                  1u);
    }
}

// A forced pull with nothing due takes the next frame up to 99 ms early when
// it goes on with the played talk spurt within three ids, also across a
// missing frame that a resend might still bring.
// Frames 1 to 40 play as they come, the next one never comes and the one
// after it is pushed; the played frame before the missing one is pulled,
// then the engine pulls every 10 ms: the first pull that finds nothing due
// is the forced one. Its frame (none if no pull in 200 ms gave one) and the
// missing frame's id.
std::optional<AVframe> PullHandleTest::forcedPullAcrossAMissingFrame(uint32_t& missing) {
    uint32_t cap = 50000;
    missing = playSteadily(cap);
    cap += 20;
    push(missing + 1, cap);
    AVframe f;
    for (int i = 0; i < 200 && !(pull(f) && f.frameId == missing - 1); ++i) advance(10);
    if (f.frameId != missing - 1) return std::nullopt;
    for (int i = 0; i < 20; ++i) {
        advance(10);
        if (pull(f)) return f;
    }
    return std::nullopt;
}

TEST_F(PullHandleTest, AForcedPullTakesTheNextFrameAcrossAMissingOneUpTo99MsEarly) {
    uint32_t missing = 0;
    const std::optional<AVframe> f = forcedPullAcrossAMissingFrame(missing);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frameId, missing + 1);
    EXPECT_GT(f->playStamp, testClock() + 20) << "taken more than a frame early";
}

// The audio the engine holds counts each frame handed to it, also one that
// a forced pull reads before it is due.
TEST_F(PullHandleTest, AFrameAForcedPullReadsEarlyCountsAsAudioTheEngineHolds) {
    uint32_t missing = 0;
    const std::optional<AVframe> f = forcedPullAcrossAMissingFrame(missing);
    ASSERT_TRUE(f);
    ASSERT_GT(f->playStamp, testClock());  // read before it was due
    EXPECT_GE(handle()->getPlayBufferTime(), 20u);
}

// With the jitter monitor's option on, the buffer's target is the highest
// recent target jitter above the low-latency floor; a frame that is not
// voice-active is held to the floor alone when inactive frames may be
// discarded quickly, so silence never waits on the talk's jitter.
TEST_F(PullHandleTest, AnInactiveFramesTargetIsTheFloorWhenInactiveFramesGoQuickly) {
    ScopedConfigModule config;
    auto h = handle();
    AudioJitterBufferPull* jb = h->getJitterBuffer();
    const uint32_t floor = jb->getTargetMediaJitter(true);
    const uint32_t history = floor + 400;
    jb->jitterMonitor().addTargetJitter(history, testClock(), false);
    struct Row {
        uint32_t key16;
        uint32_t active, inactive;
    } rows[] = {
        {0, floor, floor},
        {1u << 21, history, history},
        {1u << 21 | 1u << 25, history, floor},
        {1u << 25, floor, floor},
    };
    for (const Row& r : rows) {
        ConfigChangeMap changes;
        ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig({{16, r.key16}}, changes);
        EXPECT_EQ(jb->getTargetMediaJitter(true), r.active) << std::hex << r.key16;
        EXPECT_EQ(jb->getTargetMediaJitter(false), r.inactive) << std::hex << r.key16;
    }
}

// With voice activity detected, the target is the history target less the
// lowest receive jitter, or the floor: a history target below the lowest
// receive jitter leaves no excess, not a difference that wraps around, and
// the jitter monitor's history is not asked instead.
TEST_F(PullHandleTest, AHistoryTargetBelowTheLowestReceiveJitterGivesNoHugeTarget) {
    ScopedConfigModule config;
    config.liveAudio({{16, 1u << 21}});
    struct Probe : AudioJitterBufferPull {
        using AudioJitterBufferPull::AudioJitterBufferPull;
        void setHistoryAndLowest(uint32_t history, uint32_t lowest) {
            m_historyTargetDecodeDelta = history;
            m_lowestRcJitter = lowest;
        }
    };
    auto h = handle();
    Probe jb(h.get(), kUid, 50, 0, false);
    const uint32_t floor = jb.getTargetMediaJitter(true);
    jb.setOpenAudioVad(true);
    jb.setHistoryAndLowest(floor + 500, 100);
    EXPECT_EQ(jb.getTargetMediaJitter(true), floor + 400);
    jb.jitterMonitor().addTargetJitter(floor + 300, testClock(), false);
    jb.setHistoryAndLowest(100, 300);
    EXPECT_EQ(jb.getTargetMediaJitter(true), floor);
    jb.setHistoryAndLowest(300, 300);
    EXPECT_EQ(jb.getTargetMediaJitter(true), floor);
}

// While a speaker's fast-access burst is still to be timed (no fast-access
// decode delta yet), the buffer's size is its floor: the normal frames that
// wait behind the burst, measured with the normal delta, are no buffer the
// speaker plays from yet. Once fast access is over the normal set counts.
TEST_F(PullHandleTest, BeforeTheBurstIsTimedTheBuffersSizeIsItsFloor) {
    const uint32_t now = testClock();
    for (uint32_t id = 1; id <= 10; ++id) push(id, now - 20 * (10 - id));
    AudioJitterBufferPull* jb = handle()->getJitterBuffer();
    ASSERT_TRUE(jb->isInFastAccess());
    jb->cutdownJitterBuffer(900, now);  // a normal decode delta, the burst still untimed
    ASSERT_EQ(jb->getDecodeDelta(), 900u);
    uint32_t span = 1;
    EXPECT_EQ(jb->getDecodeDeltaBufferSize(now, span), jb->getMinBufferSize());
    EXPECT_EQ(span, 0u);
    jb->onFastAccessEnd(now);
    EXPECT_EQ(jb->getDecodeDeltaBufferSize(now, span), 900u);
    EXPECT_EQ(span, 180u);
}

// Capture stamps run on the speaker's clock; only a decode delta ties them
// to ours. Until there is one the buffer's size is its floor, whatever
// sync offset is added on top and however far the speaker's clock runs
// ahead: the difference of the two clocks is no buffer.
TEST_F(PullHandleTest, WithoutADecodeDeltaTheBuffersSizeIsItsFloor) {
    const uint32_t now = testClock();
    const uint32_t ahead = now + 5000;  // the speaker's clock, 5 s ahead of ours
    for (uint32_t id = 1; id <= 3; ++id) push(id, ahead + 20 * id);
    AudioJitterBufferPull* jb = handle()->getJitterBuffer();
    jb->onFastAccessEnd(now);
    jb->addExternalJitterDelta(400);
    ASSERT_FALSE(jb->isInFastAccess());
    ASSERT_EQ(jb->rawDecodeDelta(), 0u);
    ASSERT_NE(jb->getDecodeDelta(), 0u) << "the sync offset alone";
    uint32_t span = 1;
    EXPECT_EQ(jb->getDecodeDeltaBufferSize(now, span), jb->getMinBufferSize());
    EXPECT_EQ(span, 0u);
}

// Frames of an ignored speaker are consumed as they fall due without being
// handed out; the buffer still follows them as its last pending frame, as
// it does for frames played, so the frame after the silence is judged
// against the newest one consumed.
TEST_F(PullHandleTest, FramesOfAnIgnoredSpeakerAreTheBuffersLastPendingFrame) {
    AudioDisableUserList::create();
    struct ListGoes {
        ~ListGoes() { AudioDisableUserList::release(); }
    } listGoes;
    AudioDisableUserList::instance()->onAppMuteAudioByUid(kUid, true);
    uint32_t cap = 90000;
    const uint32_t next = playSteadily(cap);
    auto h = handle();
    const uint32_t consumed = h->getMaxPlayPacketId() / 2;
    ASSERT_GT(consumed, 1u) << "frames were consumed";
    ASSERT_LT(consumed, next);
    const FrameBufferInfo last = h->getJitterBuffer()->getLastPendingFrame();
    EXPECT_EQ(last.frameId, consumed);
    EXPECT_EQ(last.ssrc, 1u);
}

// A speaker's buffer is built in two layers, the audio buffer and its pull
// binding, and each says so.
TEST_F(PullHandleTest, EachLayerOfANewBufferSaysItWasBuilt) {
    LogCapture log;
    player.createAudioPullRecvHandle(kUid + 7);
    EXPECT_EQ(log.count("[audioJitter] 0 " + std::to_string(kUid + 7) +
                        " minBuffer: 400 resendJitter: 0 hasVideo: false construct"),
              2u);
}

// A batch discard counts as an interval discard: the interval discards that
// follow it start a whole interval on from the batch's last frame. The render
// side stalls while the speaker's audio keeps coming in real time, in the
// normal mode (which sheds nothing below 5 s); in the low-latency mode the
// next frames find over a second to shed, a batch, and then frames enough
// for the interval rule to run again.
TEST_F(PullHandleTest, IntervalDiscardsAfterABatchStartAWholeIntervalOn) {
    uint32_t cap = 60000;
    uint32_t id = playThenStall(cap);
    auto h = handle();
    ASSERT_EQ(h->undiscardedCount(), static_cast<int32_t>(h->rawFrameCount()));
    LogCapture log;
    UserInfo::instance()->setLowLatencyModeAuto(true);
    for (int i = 0; i < 20; ++i, ++id, cap += 20) {
        push(id, cap);
        advance(20);
    }
    std::set<uint32_t> discarded;
    h->getDiscardFrameIds(kUid, discarded);
    std::string ids;
    for (uint32_t d : discarded) ids += " " + std::to_string(d);
    size_t batches = 0;
    uint32_t last = 0;
    for (const auto& [level, line] : log.lines()) {
        const size_t at = line.find("batch discard active audio frame.(speaker:" + std::to_string(kUid) + " [");
        if (at == std::string::npos) continue;
        ++batches;
        const std::string list = line.substr(line.find('[', at) + 1, line.find(']', at) - line.find('[', at) - 1);
        last = static_cast<uint32_t>(std::stoul(list.substr(list.rfind(',') + 1)));
    }
    ASSERT_EQ(batches, 1u) << ids;
    ASSERT_GT(discarded.size(), 10u) << ids;
    // The interval rule ran again, and not on the frame after the batch's
    // last (an interval is at least two frames while less than 5 s is held).
    auto next = discarded.upper_bound(last);
    ASSERT_NE(next, discarded.end()) << ids;
    EXPECT_GT(*next, last + 1) << "batch to " << last << ", discarded:" << ids;
}

// The play-state report sorts the gaps between pulls into 10 ms buckets
// however long a gap was: a render side that stalled for seconds shows as
// such, not merged with the half-second ones.
TEST_F(PullHandleTest, ThePlayStateReportNamesTheBucketOfEveryPullGap) {
    LogCapture log;
    AVframe f;
    pull(f);  // the first pull only starts the clock
    for (uint32_t gap : {5u, 25u, 530u, 560u, 2000u, 10000u}) {
        advance(gap);
        pull(f);
    }
    EXPECT_EQ(log.count("pullintv:[5*1 30*1 540*1 570*1 2010*1 10010*1 total 6]"), 1u);
}

// The batch line names, as "m_nRawFrameListSize", the frames still to be
// played (not the raw map, which keeps the discarded ones in their place).
TEST_F(PullHandleTest, TheBatchDiscardLineNamesTheUndiscardedFrames) {
    uint32_t cap = 60000;
    uint32_t id = playThenStall(cap);
    auto h = handle();
    LogCapture log;
    UserInfo::instance()->setLowLatencyModeAuto(true);
    const std::string key = "batch discard active audio frame.(speaker:" + std::to_string(kUid) + " [";
    bool seen = false;
    for (int i = 0; i < 20 && !seen; ++i, ++id, cap += 20) {
        push(id, cap);
        advance(20);
        for (const auto& [level, line] : log.lines()) {
            if (line.find(key) == std::string::npos) continue;
            seen = true;
            const size_t at = line.find("m_nRawFrameListSize ");
            ASSERT_NE(at, std::string::npos) << line;
            const int32_t named = std::stoi(line.substr(at + 20));
            EXPECT_EQ(named, h->undiscardedCount()) << line;
            EXPECT_LT(named, static_cast<int32_t>(h->rawFrameCount())) << line;
        }
    }
    ASSERT_TRUE(seen);
}

// The render delta of a played frame is the time it will be heard minus its
// capture stamp: now, plus what the engine still holds of the audio handed
// out before (less what it played since), minus the stamp.
TEST_F(PullHandleTest, TheRenderDeltaCountsOnlyTheAudioTheEngineStillHolds) {
    auto h = handle();
    uint32_t cap = 80000;
    uint32_t id = playSteadily(cap);
    AVframe f;
    size_t checked = 0;
    for (int i = 0; i < 20; ++i, ++id, cap += 20) {
        push(id, cap);
        advance(10);
        const uint32_t held = h->getPlayBufferTime();
        if (pull(f) && f.discardFlag == 0) {
            EXPECT_EQ(h->getRenderDelta(testClock()), testClock() + held - f.captureStamp) << f.frameId;
            ++checked;
        }
        advance(10);
        pull(f);
    }
    EXPECT_GT(checked, 10u);
}

// Frames already marked discarded that the jitter buffer then takes out are
// counted as discards when they go: they never reach their play turn, where
// a marked frame is otherwise counted.
TEST_F(PullHandleTest, MarkedFramesTheBufferTakesOutCountAsDiscards) {
    struct Case {
        const char* name;
        bool byIds;  // deleteRawFrames of the marked ids, else clearOutdateFrame up to the last
    } cases[] = {{"deleted by id", true}, {"cleared up to an id", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = freshHandle();
        uint32_t cap = 60000;
        uint32_t id = playThenStall(cap);
        UserInfo::instance()->setLowLatencyModeAuto(true);
        std::set<uint32_t> marked;
        for (int i = 0; i < 20 && marked.empty(); ++i, ++id, cap += 20) {
            push(id, cap);
            advance(20);
            h->getDiscardFrameIds(kUid, marked);
        }
        UserInfo::instance()->setLowLatencyModeAuto(false);
        ASSERT_FALSE(marked.empty());
        ASSERT_FALSE(h->getJitterBuffer()->isInFastAccess());
        const uint32_t before = h->activeDiscards();  // every test frame is voice-active
        const size_t held = h->rawFrameCount();
        if (c.byIds)
            h->deleteRawFrames(marked);
        else
            h->clearOutdateFrame(*marked.rbegin());
        const size_t removed = held - h->rawFrameCount();
        ASSERT_GE(removed, marked.size());
        EXPECT_EQ(h->activeDiscards() - before, removed);
    }
}

namespace {
// The downlink root as far as the audio side reaches it: it notes which
// video streams are told that their partner audio went.
struct DeletionRoot : IPlayModuleParent {
    void setIsSaveCallBack(bool) override {}
    void checkChattingStateOnDownload(bool, bool) override {}
    void onDeleteAudioReceiver(uint64_t streamId) override { deleted.push_back(streamId); }
    void checkInvalidDownlinkRtt(uint32_t, uint32_t) override {}
    void onDuplicatedUid(uint32_t) override {}
    ISubscribeModule* subscribe() override { return nullptr; }
    IAudioDownlink* audioPlay() override { return nullptr; }
    IVideoDownlink* videoPlay() override { return nullptr; }
    AudioVideoConnector* audioVideoConnector() override { return nullptr; }
    std::vector<uint64_t> deleted;
};
struct RootedAudioParent : NoAudioParent {
    IPlayModuleParent* parent() override { return &root; }
    DeletionRoot root;
};
}  // namespace

// A speaker synchronised with a video stream tells the downlink root, when
// his receiver goes, which stream that was; one without video names none.
TEST(PullHandleDeletion, TheRootHearsWhichVideoStreamLostItsAudio) {
    Environment env;
    RootedAudioParent parent;
    AudioPullPlayer player{&parent};
    player.createAudioPullRecvHandle(kUid);
    auto h = player.getRecvHandler(kUid);
    ASSERT_TRUE(h);
    const uint64_t video = (uint64_t{kUid} << 32) | 3;
    h->switchToHasVideoMode(77, video, 400, false);
    h->onDeleteAudioReceiver();
    h->switchToNoVideoMode();
    h->onDeleteAudioReceiver();
    EXPECT_EQ(parent.root.deleted, (std::vector<uint64_t>{video, 0}));
}

// A handle that nobody else holds ends while the player still holds its map
// for writing, whether one speaker goes or all of them: no pull, intake or
// walk over the speakers runs between the entry leaving the map and the
// handle's end.
TEST(PullPlayerLifetime, AHandleNobodyElseHoldsEndsUnderTheMapsWriteLock) {
    Environment env;
    NoAudioParent parent;
    AudioPullPlayer player{&parent};
    struct Probe : ILoggerCallback {
        explicit Probe(AudioPullPlayer& p) : player(p) {}
        void mediaLog(unsigned int, const char* line) override {
            if (std::string(line).find("end of destructor of AudioPullRecvHandle") == std::string::npos) return;
            // Asked from another thread: the lock's owner may not ask itself.
            std::thread probe([this] { held.push_back(player.isMapHeldForWriting()); });
            probe.join();
        }
        AudioPullPlayer& player;
        std::vector<bool> held;
    } probe{player};
    for (uint32_t uid : {1u, 2u, 3u}) player.createAudioPullRecvHandle(uid);
    ILoggerCallback* previous = Logger::m_instance.loggerCallback();
    Logger::m_instance.setLoggerCallback(&probe);
    player.deleteAudioPullRecvHandle(1);
    player.deleteAllAudioPlayList();
    Logger::m_instance.setLoggerCallback(previous);
    EXPECT_EQ(probe.held, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(player.isMapHeldForWriting());
}

// A speaker whose audio is skipped (ignored by the application) gives up,
// in one pull, every frame that is due, and none of them counts as audio
// handed to the engine: the engine got nothing to play.
TEST_F(PullHandleTest, ASkippedSpeakersDueFramesAllGoInOnePullAndNoneIsHandedOut) {
    uint32_t cap = 70000;
    uint32_t id = playSteadily(cap);
    // The render side stalls while the audio keeps coming: a backlog falls due.
    for (int i = 0; i < 20; ++i, ++id, cap += 20) {
        push(id, cap);
        advance(20);
    }
    AudioDisableUserList::create();
    struct ListGoes {
        ~ListGoes() { AudioDisableUserList::release(); }
    } listGoes;
    AudioDisableUserList::instance()->onAppMuteAudioByUid(kUid, true);
    auto h = handle();
    auto pullUnforced = [&] {
        AVframe f;
        f.data = buffer.data();
        f.dataSize = 1024;
        bool acc = false;
        player.PullOneAudioFrame(kUid, false, 0, acc, 0, f);
        return f.mediaKind == 1;
    };
    const size_t before = h->rawFrameCount();
    EXPECT_FALSE(pullUnforced());
    const size_t afterFirst = h->rawFrameCount();
    ASSERT_LT(afterFirst + 1, before) << "more than one frame was due";
    EXPECT_FALSE(pullUnforced());
    EXPECT_EQ(h->rawFrameCount(), afterFirst) << "nothing more is due at the same moment";
    EXPECT_EQ(h->getPlayBufferTime(), 0u);
}
