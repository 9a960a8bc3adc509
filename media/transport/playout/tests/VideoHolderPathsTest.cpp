#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/VideoDecodeThread.h"
#include "media/transport/playout/VideoStreamHolder.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t readNow() { return g_now.load(); }

constexpr uint32_t kKey = 0, kP = 1;
constexpr uint32_t kTransit = 50000;
constexpr uint32_t kGop = 20;

// A layered 25-fps stream: a key frame every 20 frames, temporal layers
// 0, 2, 1, 2 repeating from each key frame, each frame carrying the layers
// of the three frames before it. Frames in `dropped` never arrive.
struct LayeredFeeder {
    uint32_t nextId = 1;
    std::set<uint32_t> dropped;
    std::map<uint32_t, uint8_t> tidOverride;
    // The layer a frame gives itself where it differs from what the frames
    // after it record of it.
    std::map<uint32_t, uint8_t> ownTid;
    // Frames that arrive this many ms after their turn.
    std::map<uint32_t, uint32_t> lateBy;
    std::vector<std::pair<uint32_t, AVframe>> held;
    bool layered = true;

    uint8_t tidOf(uint32_t id) const {
        auto it = tidOverride.find(id);
        if (it != tidOverride.end()) return it->second;
        static constexpr uint8_t kPattern[4] = {0, 2, 1, 2};
        return kPattern[(id - 1) % 4];
    }
    static uint32_t capOf(uint32_t id) { return 7000 + id * 40; }

    void feed(VideoStreamHolder& h, uint32_t now) {
        for (auto it = held.begin(); it != held.end();) {
            if (static_cast<int32_t>(now - it->first) < 0) {
                ++it;
                continue;
            }
            it->second.recvStamp = now;
            if (!h.pushRawFrame(it->second)) AVUtils::freeBuffer(it->second.data);
            it = held.erase(it);
        }
        while (static_cast<int32_t>(now - (capOf(nextId) + kTransit + 10)) >= 0) {
            uint32_t id = nextId++;
            if (dropped.count(id) != 0) continue;
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.packetId = id * 2;
            f.captureStamp = capOf(id);
            f.pts = capOf(id) + 80;
            f.recvStamp = now;
            f.frameType = id % kGop == 1 ? kKey : kP;
            f.frameUnits = 1;
            if (layered) {
                f.svcTid = tidOf(id);
                for (uint32_t k = 1; k <= 3 && k < id; ++k)
                    f.svcPrevTids = static_cast<uint8_t>(f.svcPrevTids | (tidOf(id - k) << (2 * k - 2)));
            }
            if (layered && ownTid.count(id) != 0) f.svcTid = ownTid.at(id);
            f.data = AVUtils::allocBuffer(32);
            f.dataSize = 32;
            if (lateBy.count(id) != 0) {
                held.emplace_back(now + lateBy.at(id), f);
                continue;
            }
            if (!h.pushRawFrame(f)) AVUtils::freeBuffer(f.data);
        }
    }
};

class VideoHolderPathsTest : public ::testing::Test {
protected:
    VideoHolderPathsTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&readNow);
        g_now.store(kTransit + 7000);
    }
    ~VideoHolderPathsTest() override { jitterenv::setTickSource(nullptr); }
    static VideoStreamSettings settings() {
        VideoStreamSettings s;
        s.appId = 1;
        s.uid = 9;
        s.streamId = (9ull << 32) | 1;
        s.frameRate = 25;
        s.minBuffer = 400;
        return s;
    }
    static std::vector<uint32_t> ids(TestVideoDecoder& d) {
        std::vector<uint32_t> out;
        for (auto& x : d.decoded()) out.push_back(x.frameId);
        return out;
    }
    // The frame decoded right after `id` (0: none, or `id` not decoded).
    static uint32_t decodedAfter(const std::vector<uint32_t>& got, uint32_t id) {
        auto at = std::find(got.begin(), got.end(), id);
        return at == got.end() || at + 1 == got.end() ? 0 : *(at + 1);
    }
    // Passes by hand every 20 ms for `steps` steps.
    static void run(VideoStreamHolder& h, VideoDecodeThread& t, LayeredFeeder& feeder, uint32_t steps) {
        for (uint32_t i = 0; i < steps; ++i) {
            uint32_t now = g_now.fetch_add(20) + 20;
            feeder.feed(h, now);
            t.runPass(now);
        }
    }
    // A holder told whether its stream is layered before anything uses it.
    struct Holder {
        VideoStreamHolder holder;
        Holder(bool layered, const VideoStreamSettings& s) : holder(s) { holder.setSvcStream(layered); }
    };
    // That holder with a decoder on its decode thread, and a feeder of
    // frames of the same kind.
    template <class Decoder>
    struct Rig : Holder {
        Decoder decoder;
        VideoDecodeThread thread{&holder, &decoder};
        DecoderRoute route{decoder, thread};
        LayeredFeeder feeder;
        explicit Rig(bool layered, const VideoStreamSettings& s = settings()) : Holder(layered, s) {
            feeder.layered = layered;
        }
        void run(uint32_t steps) { VideoHolderPathsTest::run(holder, thread, feeder, steps); }
    };
    struct LayeredRig : Rig<TestVideoDecoder> {
        explicit LayeredRig(bool layered = true) : Rig(layered) {}
    };
};

struct SvcCase {
    const char* name;
    bool layered;
    std::set<uint32_t> dropped;
    std::map<uint32_t, uint8_t> tidOverride;
    uint32_t before;  // last frame decoded before the hole
    uint32_t after;   // the frame decoded right after it
    std::set<uint32_t> neverDecoded;
};

// A frame whose lost predecessors all lie in higher layers than its own is
// decoded at once; a lost base-layer frame, a loss in its own layer or more
// than three lost frames need the next key frame; a frame above the lowest
// lost layer is thrown away and the search goes on with the next one. The
// same hole in a stream without layers waits for the next key frame.
TEST_F(VideoHolderPathsTest, LayeredStreamStepsOverLossesOfHigherLayers) {
    const std::vector<SvcCase> cases = {
        {"lost layer 2 before a layer-1 frame", true, {22}, {}, 21, 23, {}},
        {"lost layer 2 before a base frame", true, {24}, {}, 23, 25, {}},
        {"lost layer 1 before a layer-2 frame", true, {23}, {}, 22, 25, {24}},
        {"lost base layer", true, {25}, {}, 24, 41, {26, 27, 28}},
        {"lost own layer", true, {22}, {{23, 2}}, 21, 41, {23, 24}},
        {"four lost frames", true, {22, 23, 24, 25}, {}, 21, 41, {26, 27}},
        {"same hole without layers", false, {22}, {}, 21, 41, {23, 24}},
    };
    for (const SvcCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_now.store(kTransit + 7000);
        LayeredRig rig(c.layered);
        rig.feeder.dropped = c.dropped;
        rig.feeder.tidOverride = c.tidOverride;
        rig.run(120);
        std::vector<uint32_t> got = ids(rig.decoder);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), 1u);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        auto at = std::find(got.begin(), got.end(), c.before);
        ASSERT_NE(at, got.end());
        ASSERT_NE(at + 1, got.end());
        EXPECT_EQ(*(at + 1), c.after);
        for (uint32_t id : c.neverDecoded) EXPECT_EQ(std::count(got.begin(), got.end(), id), 0) << id;
        EXPECT_GT(got.back(), 45u);  // the stream goes on after the hole
    }
}

// A layered stream that loses 256 frames in a row: the hole is 256 frames,
// not its low byte's none, so the next frame (whose recorded layers say
// nothing of the frames lost before those three) waits for the key frame.
TEST_F(VideoHolderPathsTest, ALayeredHoleOf256FramesWaitsForTheKeyFrame) {
    LayeredRig rig;
    for (uint32_t id = 22; id <= 277; ++id) rig.feeder.dropped.insert(id);
    rig.run(700);
    std::vector<uint32_t> got = ids(rig.decoder);
    EXPECT_EQ(decodedAfter(got, 21), 281u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 278u), 0);
}

// The loss record of a layered stream: a lost base-layer frame is kept until
// the next key frame is taken, then the record starts afresh.
TEST_F(VideoHolderPathsTest, LostBaseLayerFrameIsRecordedUntilTheKeyFrame) {
    LayeredRig rig;
    VideoStreamHolder& holder = rig.holder;
    rig.feeder.dropped = {29};
    bool seen = false;
    for (uint32_t i = 0; i < 120; ++i) {
        rig.run(1);
        std::set<uint32_t> lost = holder.getLostBaseLayerFrames();
        if (!lost.empty()) {
            EXPECT_EQ(lost, std::set<uint32_t>{29});
            EXPECT_EQ(holder.getMinSvcLossTid(), 0);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(holder.getLostBaseLayerFrames().empty());
    EXPECT_EQ(holder.getMinSvcLossTid(), 255);
    std::vector<uint32_t> got = ids(rig.decoder);
    auto at = std::find(got.begin(), got.end(), 28u);
    ASSERT_NE(at + 1, got.end());
    EXPECT_EQ(*(at + 1), 41u);
}

// A base-layer loss stays on record while the frames taken next are all of
// higher layers (here the late frame 29 turns out to be of layer 1, not the
// base layer its successor recorded). A hole of more than three frames then
// says both that it is too long and that a base-layer frame may be lost
// with it, naming the lost frames the next frame's record describes.
TEST_F(VideoHolderPathsTest, LongHoleAfterABaseLayerLossLogsBothLines) {
    LogCapture log;
    LayeredRig rig;
    rig.feeder.lateBy = {{29, 600}};
    rig.feeder.ownTid = {{29, 1}};
    rig.feeder.dropped = {31, 32, 33, 34};
    rig.run(120);
    EXPECT_EQ(decodedAfter(ids(rig.decoder), 30), 41u);
    EXPECT_TRUE(log.contains("[svc][videoDecode] may loss svc t0 frame curFrame 30 lastDecode 28 29:0 "));
    EXPECT_TRUE(log.contains("[svc][videoDecode] lossCnt 4 > max 3 lossSvc 1"));
    // Frame 35 records the layers of 32, 33 and 34.
    EXPECT_TRUE(log.contains("[svc][videoDecode] may loss svc t0 frame curFrame 35 lastDecode 30 32:2 33:0 34:2 "));
}

struct DiscardRecorder : IFrameDiscardObserver {
    std::vector<uint32_t> ids;
    void onDiscardFrame(uint32_t frameId) override { ids.push_back(frameId); }
};

// Records the holder's notices of frames lost before the decoder.
struct LossRecorder : IFrameLossObserver {
    void onVideoFramesLost(uint32_t now) override { stamps.push_back(now); }
    std::vector<uint32_t> stamps;
};

// The statistics and play-status receiver of one stream, by hand.
struct StaticsRecorder : IVideoStreamHolderStatics {
    struct Status {
        uint32_t elapsed, played, netLoss, discarded;
    };
    bool subscribed = true;
    uint32_t recv = 0, pending = 0, pushToDecode = 0, rawDiscards = 0, losses = 0, maxPendingCnt = 0;
    uint32_t decodeDiscards = 0, pDiscards = 0;
    std::vector<Status> statuses;
    void addRecvFrameCount(bool) override { ++recv; }
    void addVideoDecodeDiscardCount() override { ++decodeDiscards; }
    void setDiscardPFrame() override { ++pDiscards; }
    void addPendingFrameCount() override { ++pending; }
    void setVideoPendingCnt(uint32_t n) override { maxPendingCnt = std::max(maxPendingCnt, n); }
    void addPushToDecodeFrameCount() override { ++pushToDecode; }
    void addVideoRawDiscardCount() override { ++rawDiscards; }
    void addLossCount(uint32_t n) override { losses += n; }
    bool isStreamSubscribed() override { return subscribed; }
    void notifyPlayStatus(uint64_t, uint32_t elapsed, uint32_t, uint32_t played, uint32_t netLoss,
                          uint32_t discarded) override {
        statuses.push_back({elapsed, played, netLoss, discarded});
    }
};

// Frames 30 to 35 never arrive: the holder skips to key frame 41, so 30 to 40
// count as network losses and 36 to 40 leave the pending list unplayed. The
// play status is sent at most every 2 s, only once loss counting has begun
// and while the stream is subscribed; until then the counts grow, and each
// report starts them afresh.
TEST_F(VideoHolderPathsTest, PlayStatusCountsPeriodsOfTakenLostAndDroppedFrames) {
    VideoStreamHolder holder(settings());
    StaticsRecorder stats;
    holder.setStatics(&stats);
    LossRecorder lossNotices;
    holder.setLossObserver(&lossNotices);
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    LayeredFeeder feeder;
    feeder.layered = false;
    feeder.dropped = {30, 31, 32, 33, 34, 35};
    const uint32_t t0 = 100000;
    holder.reportCycleCntInfo(t0);  // starts the first period
    holder.reportCycleCntInfo(t0 + 2000);
    EXPECT_TRUE(stats.statuses.empty());  // nothing counted yet

    run(holder, thread, feeder, 160);
    std::vector<uint32_t> got = ids(decoder);
    auto at = std::find(got.begin(), got.end(), 29u);
    ASSERT_NE(at, got.end());
    ASSERT_NE(at + 1, got.end());
    ASSERT_EQ(*(at + 1), 41u);
    const uint32_t decoded = static_cast<uint32_t>(got.size());
    EXPECT_EQ(stats.recv, feeder.nextId - 1 - 6);
    EXPECT_EQ(stats.losses, 11u);
    // One run of lost frames, one notice, stamped with the holder's clock.
    ASSERT_EQ(lossNotices.stamps.size(), 1u);
    EXPECT_NE(lossNotices.stamps[0], 0u);
    EXPECT_EQ(stats.pushToDecode, decoded + 5);  // 36 to 40 cleared behind the skip
    EXPECT_EQ(stats.pending, stats.pushToDecode + holder.pendingCount());
    EXPECT_GT(stats.maxPendingCnt, 0u);

    stats.subscribed = false;
    holder.reportCycleCntInfo(t0 + 4000);
    EXPECT_TRUE(stats.statuses.empty());
    EXPECT_EQ(holder.cyclePlayCount(), decoded);  // kept for the next report

    stats.subscribed = true;
    holder.reportCycleCntInfo(t0 + 5999);
    EXPECT_TRUE(stats.statuses.empty());
    holder.reportCycleCntInfo(t0 + 6000);
    ASSERT_EQ(stats.statuses.size(), 1u);
    EXPECT_EQ(stats.statuses[0].elapsed, 2000u);
    EXPECT_EQ(stats.statuses[0].played, decoded);
    EXPECT_EQ(stats.statuses[0].netLoss, 11u);
    EXPECT_EQ(stats.statuses[0].discarded, 0u);
    EXPECT_EQ(holder.cycleReportCount(), 1u);

    holder.reportCycleCntInfo(t0 + 8000);
    ASSERT_EQ(stats.statuses.size(), 2u);
    EXPECT_EQ(stats.statuses[1].played, 0u);
    EXPECT_EQ(stats.statuses[1].netLoss, 0u);

    holder.reset();  // a new subscription starts a new first period
    EXPECT_EQ(holder.cycleReportCount(), 0u);
    holder.reportCycleCntInfo(t0 + 12000);
    EXPECT_EQ(stats.statuses.size(), 2u);
}

// The decode thread's passes send the play status themselves: the first
// pass starts the period and a report follows every 2 s of passes.
TEST_F(VideoHolderPathsTest, TheDecodePassesSendThePlayStatusEveryTwoSeconds) {
    VideoStreamHolder holder(settings());
    StaticsRecorder stats;
    holder.setStatics(&stats);
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    LayeredFeeder feeder;
    feeder.layered = false;
    run(holder, thread, feeder, 301);  // 6 s from the first pass to the last
    ASSERT_EQ(stats.statuses.size(), 3u);
    uint32_t played = 0;
    for (const auto& s : stats.statuses) {
        EXPECT_EQ(s.elapsed, 2000u);
        played += s.played;
    }
    EXPECT_GT(played, 0u);
    EXPECT_LE(played, static_cast<uint32_t>(decoder.decoded().size()));
}

// Frames the jitter buffer's cut deletes from the raw list were received:
// they are reported as discarded, and the jump to the cut frame is no
// network loss.
TEST_F(VideoHolderPathsTest, FramesCutFromTheRawListAreNotLosses) {
    VideoStreamHolder holder(settings());
    DiscardRecorder discards;
    holder.setDiscardObserver(&discards);
    StaticsRecorder stats;
    holder.setStatics(&stats);
    LossRecorder lossNotices;
    holder.setLossObserver(&lossNotices);
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    LayeredFeeder feeder;
    feeder.layered = false;
    // Run until key frame 61 has arrived, then cut the buffer to it.
    while (feeder.nextId <= 62) run(holder, thread, feeder, 1);
    uint32_t lastBefore = holder.getLastDecodedFrameId();
    ASSERT_LT(lastBefore + 2, 61u);
    ASSERT_GT(holder.rawCount(), 2u);
    holder.getJitterBuffer().tryCutdownVideoJitterBuffer(61);
    run(holder, thread, feeder, 40);
    std::vector<uint32_t> got = ids(decoder);
    auto at = std::find(got.begin(), got.end(), 61u);
    ASSERT_NE(at, got.end());
    ASSERT_NE(at, got.begin());
    EXPECT_LT(*(at - 1), 60u);  // frames before 61 were cut
    EXPECT_FALSE(discards.ids.empty());
    for (uint32_t id : discards.ids) {
        EXPECT_GT(id, lastBefore);
        EXPECT_LT(id, 61u);
    }
    EXPECT_TRUE(lossNotices.stamps.empty());  // nothing to raise buffers for
    EXPECT_EQ(holder.lossCount(), 0u);
    EXPECT_EQ(holder.cycleNetLossCount(), 0u);
    EXPECT_EQ(holder.cycleDiscardCount(), 0u);  // deleted raw frames are no decode discards
    EXPECT_EQ(stats.rawDiscards, discards.ids.size());
}

// Decoding fell behind with 1.5 s of frames pending: the P frames up to the
// next waiting key frame are dropped. Dropped live frames count as decode
// discards (P frames marked as such) in the statistics and in the period's
// play status; dropped frames of the fast-access burst are consumed the
// same way but counted in neither.
TEST_F(VideoHolderPathsTest, OnlyLiveFramesDroppedBeforeTheDecoderCountAsDecodeDiscards) {
    for (bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "fast-access frames" : "live frames");
        VideoStreamHolder holder(settings());
        StaticsRecorder stats;
        holder.setStatics(&stats);
        TestVideoDecoder decoder;
        VideoDecodeThread thread(&holder, &decoder);
        DecoderRoute route(decoder, thread);
        const uint32_t now = g_now.load();
        for (uint32_t id = 1; id <= 40; ++id) {
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.packetId = id * 2;
            f.captureStamp = 1000 + id * 40;
            f.recvStamp = now + id * 40;
            f.frameType = id % 25 == 1 ? kKey : kP;
            f.isFastAccess = burst ? 1 : 0;
            f.data = AVUtils::allocBuffer(8);
            ASSERT_TRUE(holder.pushRawFrame(f));
        }
        uint32_t decodedBefore;
        do {
            decodedBefore = thread.decodedCount();
            thread.runPass(now + 40 * 40 + 3000);
        } while (thread.decodedCount() != decodedBefore);
        ASSERT_EQ(holder.discardedCount(), 24u);  // 2 to 25 went in both cases
        EXPECT_EQ(stats.decodeDiscards, burst ? 0u : 24u);
        EXPECT_EQ(stats.pDiscards, burst ? 0u : 24u);
        EXPECT_EQ(holder.cycleDiscardCount(), burst ? 0u : 24u);
    }
}

// The stream starts with a burst (frames 1 to 20) and goes on live from key
// frame 21, which is repaired only after live frames 22 to 26 came and left
// through the burst's set. It fills a hole behind frames already released,
// so it goes straight to pending like any such frame and is never filed in
// the jitter buffer: the buffer meets its first live key frame at 41 and
// starts the live stream there. Every frame still plays, in order.
TEST_F(VideoHolderPathsTest, LiveKeyFrameRepairedAfterTheFramesBehindItLeftGoesStraightToPending) {
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    auto push = [&](uint32_t id, uint32_t now) {
        AVframe f;
        f.mediaKind = 2;
        f.frameId = id;
        f.packetId = id * 2;
        f.captureStamp = LayeredFeeder::capOf(id);
        f.pts = f.captureStamp;
        f.recvStamp = now;
        f.frameType = id % kGop == 1 ? kKey : kP;
        f.frameUnits = 1;
        f.isFastAccess = id <= 20 ? 1 : 0;
        f.data = AVUtils::allocBuffer(32);
        f.dataSize = 32;
        if (!holder.pushRawFrame(f)) AVUtils::freeBuffer(f.data);
    };
    constexpr uint32_t kLast = 80;
    uint32_t next = 1;
    for (int step = 0; step < 300; ++step) {
        uint32_t now = g_now.fetch_add(20) + 20;
        for (; next <= kLast && static_cast<int32_t>(now - (LayeredFeeder::capOf(next) + kTransit + 10)) >= 0; ++next) {
            if (next != 21) push(next, now);
            if (next == 26) push(21, now);
        }
        thread.runPass(now);
    }
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= kLast; ++id) expected.push_back(id);
    EXPECT_EQ(ids(decoder), expected);
    EXPECT_EQ(holder.getJitterBuffer().getFirstNormalIFrameId(), 41u);
    EXPECT_FALSE(holder.getJitterBuffer().isInFastAccess());
}

// Without a decoder every frame taken counts as a decode failure.
TEST_F(VideoHolderPathsTest, FramesWithoutADecoderAreDecodeFailures) {
    VideoStreamHolder holder(settings());
    VideoDecodeThread thread(&holder, nullptr);
    LayeredFeeder feeder;
    feeder.layered = false;
    run(holder, thread, feeder, 60);
    EXPECT_GT(thread.decodedCount(), 10u);
    EXPECT_EQ(holder.decodeFailedCount(), thread.decodedCount());
}

// A decoder that refuses every frame: its answer is not read, so the frames
// are still handed over one per pass, and none counts as a decode failure
// (only a stream without a decoder counts those).
class RefusingDecoder : public TestVideoDecoder {
public:
    using TestVideoDecoder::TestVideoDecoder;
    bool decodeVideoFrames(AVframe&, AVframeList&, bool) override { return false; }
};

TEST_F(VideoHolderPathsTest, FramesTheDecoderRefusesAreNotDecodeFailures) {
    Rig<RefusingDecoder> rig(false);
    rig.run(60);
    EXPECT_GT(rig.thread.decodedCount(), 10u);
    EXPECT_EQ(rig.holder.decodeFailedCount(), 0u);
}

// A decoder that spends 30 ms of the stream's tick on each frame: the thread
// measures it and the decode discard learns it.
class SlowDecoder : public TestVideoDecoder {
public:
    using TestVideoDecoder::TestVideoDecoder;
    bool decodeVideoFrames(AVframe& frame, AVframeList& out, bool flag) override {
        g_now.fetch_add(30);  // the decoder's work
        return TestVideoDecoder::decodeVideoFrames(frame, out, flag);
    }
};

// The decode time a pass takes in is the time since the previous pass's
// check: with passes 20 ms apart on the stream's clock and a decoder that
// returns at once, the smoothed time goes to 20 ms.
TEST_F(VideoHolderPathsTest, TheDecodeTimeIsTheTimeSinceThePreviousCheck) {
    VideoStreamSettings s = settings();
    s.frameRate = 10;  // a first guess of 500 / 10 = 50 ms
    Rig<TestVideoDecoder> rig(false, s);
    rig.run(600);
    ASSERT_GT(rig.decoder.decoded().size(), 200u);
    EXPECT_NEAR(rig.holder.getVideoDecodeDiscard().getDecodeTime(), 20.0, 1.0);
}

TEST_F(VideoHolderPathsTest, DecodeTimeOfTheDecoderIsLearnt) {
    Rig<SlowDecoder> rig(false);
    double before = rig.holder.getVideoDecodeDiscard().getDecodeTime();
    ASSERT_LT(before, 30.0);
    rig.run(40);
    ASSERT_GT(rig.decoder.decoded().size(), 3u);
    // Every sample is at least 30 ms: the smoothed time moves up towards it.
    EXPECT_GT(rig.holder.getVideoDecodeDiscard().getDecodeTime(), before);
}

// A late frame that fills a hole behind frames already released goes
// straight to the pending list, and the buffer's trace counts it in and out
// on the receive thread while the decode thread takes frames through the
// same trace. Here the two run on their own threads, and the clock they read
// orders nothing between them; under the thread sanitizer a trace written
// outside the buffer's lock is a reported race. Every late frame still plays.
std::atomic<uint32_t> g_looseNow{0};
uint32_t readLooseNow() { return g_looseNow.load(std::memory_order_relaxed); }

TEST_F(VideoHolderPathsTest, LateFramesPassingToPendingAreTracedWhileTheDecodeThreadRuns) {
    jitterenv::setTickSource(&readLooseNow);
    g_looseNow.store(kTransit + 7000, std::memory_order_relaxed);
    Logger::m_instance.setLoggerCallback(nullptr);
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    auto push = [&](uint32_t id, uint32_t now) {
        AVframe f;
        f.mediaKind = 2;
        f.frameId = id;
        f.packetId = id * 2;
        f.captureStamp = LayeredFeeder::capOf(id);
        f.pts = f.captureStamp;
        f.recvStamp = now;
        f.frameType = id % kGop == 1 ? kKey : kP;
        f.frameUnits = 1;
        f.data = AVUtils::allocBuffer(32);
        f.dataSize = 32;
        if (!holder.pushRawFrame(f)) AVUtils::freeBuffer(f.data);
    };
    // Every fifth frame but the key frames comes 600 ms after its turn.
    auto isLate = [](uint32_t id) { return id % 5 == 3; };
    constexpr uint32_t kLast = 400, kLateBy = 600;
    std::atomic<bool> done{false};
    std::thread decode([&] {
        while (!done.load()) {
            thread.runPass(readLooseNow());
            std::this_thread::yield();
        }
    });
    uint32_t next = 1, nextLate = 1;
    for (int step = 0; step < 800 && nextLate <= kLast; ++step) {
        const uint32_t now = g_looseNow.load(std::memory_order_relaxed) + 20;
        g_looseNow.store(now, std::memory_order_relaxed);
        auto due = [&](uint32_t id, uint32_t late) {
            return static_cast<int32_t>(now - (LayeredFeeder::capOf(id) + kTransit + 10 + late)) >= 0;
        };
        for (; next <= kLast && due(next, 0); ++next)
            if (!isLate(next)) push(next, now);
        // The late ones last: the receive thread then waits for the next
        // tick while the decode thread goes on.
        for (; nextLate <= kLast && due(nextLate, kLateBy); ++nextLate)
            if (isLate(nextLate)) push(nextLate, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    decode.join();
    thread.runPass(readLooseNow());
    std::set<uint32_t> got;
    for (auto& x : decoder.decoded()) got.insert(x.frameId);
    uint32_t latePlayed = 0;
    for (uint32_t id = 3; id < kLast - 20; id += 5) latePlayed += got.count(id) != 0 ? 1 : 0;
    EXPECT_GT(latePlayed, 0u);
    EXPECT_GT(holder.getJitterBuffer().getJitterBufferLogger()->outCount(), 0u);
}

}  // namespace

namespace {

// The wake-up window's sorted samples: repeats are counted, removing a value
// takes one occurrence, removing an absent value changes nothing.
TEST(QuickSetTest, RepeatsAreCountedAndRemovedOneAtATime) {
    QuickSet q;
    for (uint32_t v : {5u, 3u, 5u, 9u}) q.insert(v);
    EXPECT_EQ(q.size(), 4u);
    q.Erease(5);
    q.Erease(7);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.counts(), (std::map<uint32_t, uint32_t>{{3, 1}, {5, 1}, {9, 1}}));
    q.Erease(5);
    EXPECT_EQ(q.counts().count(5), 0u);
    EXPECT_EQ(q.size(), 2u);
}

}  // namespace

namespace {

// Every 20 s the decode thread logs how its passes came: each interval and
// each lateness against the wait it asked for, with their counts, in
// ascending order. A window nobody logs is counted and dropped all the
// same: the next line holds only its own passes.
TEST_F(VideoHolderPathsTest, TheRunInfoLineCountsTheWindowsPasses) {
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    const uint32_t steps[] = {20, 23, 17, 40, 5, 20, 61, 20};
    std::map<uint32_t, uint32_t> intervals;
    std::map<int32_t, uint32_t> lateness;
    uint32_t now = g_now.load(), lastReport = 0, passes = 0;
    std::string expected;
    auto pass = [&](uint32_t d) {
        uint32_t asked = thread.expectWait();
        now += d;
        g_now.store(now);
        thread.runPass(now);
        if (passes++ == 0) return false;
        ++intervals[d];
        ++lateness[static_cast<int32_t>(d - asked)];
        if (lastReport == 0) lastReport = now;
        if (now - lastReport < 20000) return false;
        lastReport = now;
        uint64_t sum = 0, count = 0;
        expected = "[videoDecode] printThreadRunInfo: [interval: {";
        for (auto& [v, n] : intervals) {
            expected += "[" + std::to_string(v) + ":" + std::to_string(n) + "] ";
            sum += uint64_t{v} * n;
            count += n;
        }
        expected += "} diff: {";
        for (auto& [v, n] : lateness) expected += "[" + std::to_string(v) + ":" + std::to_string(n) + "] ";
        char tail[64];
        std::snprintf(tail, sizeof(tail), "} ], avg %.2f, count %u", static_cast<double>(sum) / count,
                      static_cast<uint32_t>(count));
        expected += tail;
        intervals.clear();
        lateness.clear();
        return true;
    };
    size_t i = 0;
    while (!pass(steps[i++ % std::size(steps)])) {}
    LogCapture log;
    while (!pass(steps[i++ % std::size(steps)])) {}
    std::vector<std::string> lines;
    for (auto& [level, line] : log.lines())
        if (line.find("printThreadRunInfo") != std::string::npos) lines.push_back(line.substr(line.find(']') + 2));
    EXPECT_EQ(lines, std::vector<std::string>{expected});
    EXPECT_NE(expected.find("diff: {[-"), std::string::npos);  // early passes count too, first
}

}  // namespace
