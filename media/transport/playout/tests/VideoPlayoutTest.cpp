#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/VideoDecodeThread.h"
#include "media/transport/playout/VideoStreamHolder.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "testing/WaitUntil.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t readNow() { return g_now.load(); }

constexpr uint32_t kKey = 0, kP = 1, kB = 2;
constexpr uint32_t kTransit = 50000;

// Synthetic stream: 25 fps, capture clock with receive jitter, a key frame
// every 25 frames. Frames in `dropped` never arrive.
struct Feeder {
    std::mt19937 rng{11};
    uint32_t nextId = 1;
    std::set<uint32_t> dropped;
    uint32_t typeOf(uint32_t id) const { return id % 25 == 1 ? kKey : kP; }
    uint32_t capOf(uint32_t id) const { return 7000 + id * 40; }
    // Frames whose capture + transit + jitter lies at or before `now`.
    void feed(VideoStreamHolder& h, uint32_t now) {
        while (static_cast<int32_t>(now - (capOf(nextId) + kTransit + 30)) >= 0) {
            uint32_t id = nextId++;
            if (dropped.count(id) != 0) continue;
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.packetId = id * 2;
            f.captureStamp = capOf(id);
            f.pts = capOf(id) + 80;
            f.recvStamp = now - rng() % 30;
            f.frameType = typeOf(id);
            f.frameUnits = 1;
            FrameUtils* fu = FrameUtils::instance();  // counts buffers when it is up
            f.data = fu != nullptr ? fu->allocBuffer(64, false, false, 0) : AVUtils::allocBuffer(64);
            f.dataSize = 64;
            if (h.pushRawFrame(f)) continue;
            if (fu != nullptr)
                fu->freeBuffer(f.data, false, false);
            else
                AVUtils::freeBuffer(f.data);
        }
    }
};

class VideoPlayoutTest : public ::testing::Test {
protected:
    VideoPlayoutTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&readNow);
        g_now.store(kTransit + 7000);
    }
    ~VideoPlayoutTest() override { jitterenv::setTickSource(nullptr); }
    VideoStreamSettings settings() {
        VideoStreamSettings s;
        s.appId = 1;
        s.uid = 7;
        s.streamId = (7ull << 32) | 1;
        s.frameRate = 25;
        s.minBuffer = 400;
        return s;
    }
};

// Feeder thread and the real decode thread on one stream: the first frame
// decoded is a key frame, frames reach the decoder in id order within one
// 20-ms step of capture + decode delta, and every decoded frame comes back
// through the render notices. A pass hands the decoder one frame; while a
// pass found one the thread is woken again at the same time, as its 1-ms
// interval would when frames are due.
TEST_F(VideoPlayoutTest, FramesFlowToTheDecoderOnTime) {
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    thread.startThread();
    Feeder feeder;
    feeder.nextId = 5;  // joined mid-GOP: frames before the first key frame wait
    std::thread feed([&] {
        for (uint32_t step = 0; step < 400; ++step) {
            uint32_t now = g_now.fetch_add(20) + 20;
            feeder.feed(holder, now);
            uint32_t decodedBefore;
            do {
                decodedBefore = thread.decodedCount();
                const uint32_t passes = thread.passes();
                thread.wakeUp();
                ASSERT_TRUE(orvane::testing::waitUntil(
                    [&] { return thread.passes() > passes && thread.lastPassTick() == now; }));
            } while (thread.decodedCount() != decodedBefore);
        }
    });
    feed.join();
    thread.stopThread();
    auto decoded = decoder.decoded();
    ASSERT_GT(decoded.size(), 150u);
    EXPECT_EQ(decoded.front().frameType, kKey);
    EXPECT_EQ(decoded.front().frameId, 26u);
    uint32_t bh = holder.getJitterBuffer().getBeforeHandDecodeInterval();
    uint32_t firstAt = decoded.front().at;
    for (size_t i = 1; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].frameId, decoded[i - 1].frameId + 1);
        uint32_t planned = decoded[i].due - bh;
        if (static_cast<int32_t>(planned - firstAt) <= 0) continue;
        int32_t late = static_cast<int32_t>(decoded[i].at - planned);
        EXPECT_GT(late, 0) << decoded[i].frameId;
        EXPECT_LE(late, 20) << decoded[i].frameId;
    }
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return holder.playedCount() == decoded.size(); }));
    EXPECT_EQ(holder.lossCount(), 0u);
}

// Passes run by hand at a settable time: a hole of more than four frames
// waits for its due time, then skips to the next key frame and is counted
// as lost; the skip names the frame's type as the frame helper does.
TEST_F(VideoPlayoutTest, GapOfMoreThanFourFramesSkipsToTheNextKeyFrame) {
    FrameUtils::create();
    LogCapture log;
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);  // not started: passes run here
    DecoderRoute route(decoder, thread);
    Feeder feeder;
    for (uint32_t id = 40; id <= 45; ++id) feeder.dropped.insert(id);
    for (uint32_t step = 0; step < 200; ++step) {
        uint32_t now = g_now.fetch_add(20) + 20;
        feeder.feed(holder, now);
        thread.runPass(now);
    }
    auto decoded = decoder.decoded();
    ASSERT_GT(decoded.size(), 60u);
    std::vector<uint32_t> ids;
    for (auto& d : decoded) ids.push_back(d.frameId);
    auto at39 = std::find(ids.begin(), ids.end(), 39u);
    ASSERT_NE(at39, ids.end());
    EXPECT_EQ(*(at39 + 1), 51u);  // 46..50 are cleared: they depend on the lost frames
    EXPECT_EQ(holder.lossCount(), 11u);
    std::deque<NotifrIvoduFrameLoss> notices;
    ASSERT_TRUE(holder.takeLossNotices(notices));
    EXPECT_EQ(notices.front().firstLost, 40u);
    EXPECT_EQ(notices.front().received, 51u);
    EXPECT_EQ(log.count("next frame is ready 51, frameType VIDEO_I frameLoss 11, lastDecodeFrame 39"), 1u);
    FrameUtils::release();
}

// A pass hands the decoder one frame, or, while the decoder says it takes
// several frames at once, up to ten of those due.
TEST_F(VideoPlayoutTest, ADecoderTakingSeveralFramesGetsUpToTenAPass) {
    for (bool several : {false, true}) {
        VideoStreamHolder holder(settings());
        TestVideoDecoder decoder;
        decoder.severalFrames = several;
        VideoDecodeThread thread(&holder, &decoder);
        Feeder feeder;
        uint32_t now = g_now.load();
        for (uint32_t step = 0; step < 100; ++step) {
            now += 20;
            g_now.store(now);
            feeder.feed(holder, now);
            thread.runPass(now);
        }
        const size_t before = decoder.decoded().size();
        for (uint32_t step = 0; step < 20; ++step) {
            now += 20;
            g_now.store(now);
            feeder.feed(holder, now);
        }
        thread.runPass(now);
        EXPECT_EQ(decoder.decoded().size() - before, several ? 10u : 1u) << several;
    }
}

// A render notice on the decode thread: the decoder gives the frame's record
// back by pts; a shown frame is decoded at the notice's decode stamp (its
// render stamp when the decode stamp is 0), played at its render stamp and
// passed to the tracer; a dropped one is aborted; a pts the decoder no longer
// holds still plays, with an empty record numbered by the decoder.
TEST_F(VideoPlayoutTest, RenderNoticesTakeTheFrameBackFromTheDecoder) {
    struct Statics : IVideoStreamHolderStatics {
        std::vector<uint32_t> decodeSpent, renderSpent;
        uint32_t decoded = 0, rendered = 0, aborted = 0;
        void addDecodedFrameCount() override { ++decoded; }
        void addFrameDecodeSpent(uint32_t ms) override { decodeSpent.push_back(ms); }
        void addFrameRenderSpent(uint32_t ms) override { renderSpent.push_back(ms); }
        void addRenderFrameCount() override { ++rendered; }
        void addAbortDecodeFrameCount() override { ++aborted; }
    } statics;
    struct Tracer : IDecodePushObserver {
        struct Seen {
            char what;  // 'm' moved to play, 'd' drawn, 'a' aborted, 's' SEI
            uint32_t frameId, pts, playFrameId, stamp;
        };
        std::vector<Seen> seen;
        void onPushFrameToDecode(uint32_t, uint32_t, uint32_t) override {}
        uint32_t getPublisherMicPos() override { return 0; }
        uint32_t getPublisherFrameRate() override { return 25; }
        void onFrameMoveToPlay(AVframe& f, uint32_t, uint32_t now) override { add('m', f, now); }
        void onVideoFrameDraw(const AVframe& f, uint32_t stamp) override { add('d', f, stamp); }
        void onFrameAbortDecode(AVframe& f, uint32_t now) override { add('a', f, now); }
        void onNotifySeiData(const AVframe& f) override { add('s', f, 0); }
        void add(char what, const AVframe& f, uint32_t stamp) {
            seen.push_back({what, f.frameId, f.pts, f.playFrameId, stamp});
        }
    } tracer;
    VideoStreamHolder holder(settings());
    holder.setStatics(&statics);
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    thread.setPushObserver(&tracer);
    for (uint32_t id = 1; id <= 3; ++id) {
        AVframe f;
        f.frameId = id;
        f.pts = 1000 + 40 * id;
        f.prepareDecodeStamp = 1000;
        if (id == 2) f.seiData = "sei";
        decoder.addPendingFrame(f);
    }
    thread.notifrIvoduRenderEvent(1040, 1070, 1060, false);
    thread.notifrIvoduRenderEvent(1080, 1110, 0, false);
    thread.notifrIvoduRenderEvent(1120, 1150, 1140, true);
    thread.notifrIvoduRenderEvent(9000, 9030, 9020, false);
    EXPECT_EQ(decoder.pendingCount(), 0u);
    EXPECT_EQ(statics.decodeSpent, (std::vector<uint32_t>{60, 110}));  // the unknown pts had no prepare stamp
    EXPECT_EQ(statics.renderSpent, (std::vector<uint32_t>{10, 0, 10}));
    EXPECT_EQ(statics.decoded, 3u);
    EXPECT_EQ(statics.rendered, 3u);
    EXPECT_EQ(statics.aborted, 1u);
    EXPECT_EQ(holder.playedCount(), 3u);
    EXPECT_EQ(holder.abortedCount(), 1u);
    const std::string order = [&] {
        std::string o;
        for (const auto& t : tracer.seen) o += t.what;
        return o;
    }();
    ASSERT_EQ(order, "mdmdsamd");
    struct Want {
        uint32_t frameId, pts, playFrameId, stamp;
    } const want[] = {{1, 1040, 1, 1070}, {1, 1040, 1, 1070}, {2, 1080, 2, 1110}, {2, 1080, 2, 1110},
                      {2, 1080, 2, 0},    {3, 1120, 3, 1150}, {0, 9000, 4, 9030}, {0, 9000, 4, 9030}};
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(tracer.seen[i].frameId, want[i].frameId) << i;
        EXPECT_EQ(tracer.seen[i].pts, want[i].pts) << i;
        EXPECT_EQ(tracer.seen[i].playFrameId, want[i].playFrameId) << i;
        EXPECT_EQ(tracer.seen[i].stamp, want[i].stamp) << i;
    }

    // Without a decoder a notice does nothing.
    VideoStreamHolder bare(settings());
    VideoDecodeThread none(&bare, nullptr);
    none.notifrIvoduRenderEvent(1040, 1070, 1060, false);
    EXPECT_EQ(bare.playedCount() + bare.abortedCount(), 0u);
}

// The two words a decoder may set on the frames it decoded reach the decode
// discard with each decoded frame, and its decode-slow notice carries those
// of the last one.
TEST_F(VideoPlayoutTest, DecodedFrameReportsReachTheSlowNotice) {
    VideoStreamHolder holder(settings());
    uint32_t a = 0, b = 0, notices = 0;
    holder.getVideoDecodeDiscard().setSlowNotice([&](uint64_t, uint32_t, uint32_t, uint32_t, uint32_t ra, uint32_t rb) {
        ++notices;
        a = ra;
        b = rb;
    });
    AVframe decoded;
    decoded.mediaKind = 4;
    decoded.decodeReportA = 7;
    decoded.decodeReportB = 9;
    holder.onFrameDecoded(decoded, g_now.load());
    holder.getVideoDecodeDiscard().reportDecodeSlowEvent();  // arms
    g_now.fetch_add(2000);
    holder.getVideoDecodeDiscard().reportDecodeSlowEvent();
    ASSERT_EQ(notices, 1u);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
}

// Without a decoder the frames chosen for decoding are still released: every
// buffer handed to the stream comes back, whether it was taken by a pass or
// still waited when the stream ended.
TEST_F(VideoPlayoutTest, FramesTakenWithoutADecoderAreReleased) {
    FrameUtils::create();
    {
        VideoStreamHolder holder(settings());
        VideoDecodeThread thread(&holder, nullptr);
        Feeder feeder;
        for (uint32_t step = 0; step < 100; ++step) {
            uint32_t now = g_now.fetch_add(20) + 20;
            feeder.feed(holder, now);
            thread.runPass(now);
        }
        EXPECT_GT(feeder.nextId, 40u);
    }
    FrameUtils::Counters c = FrameUtils::instance()->counters();
    FrameUtils::release();
    EXPECT_GT(c.allocNonPool, 40u);
    EXPECT_EQ(c.releaseNonPool, c.allocNonPool);
}

// With a decoder every buffer handed to the stream is released once too:
// the decode thread frees each frame's data after the decoder took its copy,
// and the buffer counters balance.
TEST_F(VideoPlayoutTest, FramesHandedToTheDecoderAreReleasedOnce) {
    FrameUtils::create();
    uint32_t decoded = 0;
    {
        VideoStreamHolder holder(settings());
        TestVideoDecoder decoder;
        VideoDecodeThread thread(&holder, &decoder);
        Feeder feeder;
        for (uint32_t step = 0; step < 100; ++step) {
            uint32_t now = g_now.fetch_add(20) + 20;
            feeder.feed(holder, now);
            thread.runPass(now);
        }
        decoded = static_cast<uint32_t>(decoder.decoded().size());
    }
    FrameUtils::Counters c = FrameUtils::instance()->counters();
    FrameUtils::release();
    EXPECT_GT(decoded, 20u);
    EXPECT_GT(c.allocNonPool, 40u);
    EXPECT_EQ(c.releaseNonPool, c.allocNonPool);
}

// A hole of two B frames is decoded through; a hole of two P frames is not.
TEST_F(VideoPlayoutTest, MissingBFramesAreSteppedOver) {
    for (uint32_t missingType : {kB, kP}) {
        VideoStreamHolder holder(settings());
        TestVideoDecoder decoder;
        VideoDecodeThread thread(&holder, &decoder);
        DecoderRoute route(decoder, thread);
        uint32_t now = g_now.load();
        for (uint32_t id = 1; id <= 40; ++id) {
            if (id == 20 || id == 21) continue;
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.packetId = id * 2;
            f.captureStamp = 1000 + id * 40;
            now += 40;
            g_now.store(now);
            f.recvStamp = now;
            f.frameType = id % 25 == 1 ? kKey : kP;
            // Bits 2i, 2i+1 give the type of the i-th preceding frame.
            if (id == 22) f.packType = (missingType << 2) | (missingType << 4);
            f.data = AVUtils::allocBuffer(8);
            ASSERT_TRUE(holder.pushRawFrame(f));
            thread.runPass(now);
        }
        for (uint32_t t = 0; t < 2000; t += 20) thread.runPass(now + t);
        auto decoded = decoder.decoded();
        bool has22 = false;
        for (auto& d : decoded) has22 = has22 || d.frameId == 22;
        EXPECT_EQ(has22, missingType == kB) << missingType;
    }
}

// Decoding fell behind: 1.5 s of frames wait in the pending list. The key
// frame is decoded, the P frames up to the next waiting key frame are dropped
// together (discards, not network losses), and decoding goes on from there.
TEST_F(VideoPlayoutTest, PendingTooLongDropsPFramesUpToTheNextKeyFrame) {
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    uint32_t now = g_now.load();
    for (uint32_t id = 1; id <= 40; ++id) {
        AVframe f;
        f.mediaKind = 2;
        f.frameId = id;
        f.packetId = id * 2;
        f.captureStamp = 1000 + id * 40;
        f.recvStamp = now + id * 40;
        f.frameType = id % 25 == 1 ? kKey : kP;
        f.data = AVUtils::allocBuffer(8);
        ASSERT_TRUE(holder.pushRawFrame(f));
    }
    // Everything is due at once; passes at that time until one finds nothing.
    uint32_t decodedBefore;
    do {
        decodedBefore = thread.decodedCount();
        thread.runPass(now + 40 * 40 + 3000);
    } while (thread.decodedCount() != decodedBefore);
    auto decoded = decoder.decoded();
    ASSERT_GE(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].frameId, 1u);
    EXPECT_EQ(decoded[1].frameId, 26u);
    EXPECT_EQ(decoded[2].frameId, 27u);
    EXPECT_EQ(holder.discardedCount(), 24u);
    EXPECT_EQ(holder.lossCount(), 0u);
}

// Fifteen frames due at once: a pass hands the decoder one of them (it takes
// one frame at a time and the next pass follows at once), while a stream
// without a decoder drops ten in a pass, each a decode failure.
TEST_F(VideoPlayoutTest, APassHandsTheDecoderOneFrameAndDropsTenWithoutOne) {
    for (bool withDecoder : {true, false}) {
        VideoStreamHolder holder(settings());
        TestVideoDecoder decoder;
        VideoDecodeThread thread(&holder, withDecoder ? &decoder : nullptr);
        DecoderRoute route(decoder, thread);
        uint32_t now = g_now.load();
        for (uint32_t id = 1; id <= 15; ++id) {
            AVframe f;
            f.mediaKind = 2;
            f.frameId = id;
            f.packetId = id;
            f.captureStamp = 1000 + id * 40;
            f.recvStamp = now;
            f.frameType = id == 1 ? kKey : kP;
            f.data = AVUtils::allocBuffer(8);
            ASSERT_TRUE(holder.pushRawFrame(f));
        }
        thread.runPass(now + 2000);
        EXPECT_EQ(thread.decodedCount(), withDecoder ? 1u : 10u) << withDecoder;
        EXPECT_EQ(decoder.decoded().size(), withDecoder ? 1u : 0u) << withDecoder;
        EXPECT_EQ(holder.decodeFailedCount(), withDecoder ? 0u : 10u) << withDecoder;
        thread.runPass(now + 2000);
        EXPECT_EQ(thread.decodedCount(), withDecoder ? 2u : 15u) << withDecoder;
    }
}

TEST_F(VideoPlayoutTest, LateFrameIsNotStored) {
    VideoStreamHolder holder(settings());
    TestVideoDecoder decoder;
    VideoDecodeThread thread(&holder, &decoder);
    DecoderRoute route(decoder, thread);
    Feeder feeder;
    for (uint32_t step = 0; step < 100; ++step) {
        uint32_t now = g_now.fetch_add(20) + 20;
        feeder.feed(holder, now);
        thread.runPass(now);
    }
    ASSERT_GT(holder.getLastDecodedFrameId(), 5u);
    AVframe late;
    late.mediaKind = 2;
    late.frameId = 2;
    late.captureStamp = feeder.capOf(2);
    late.recvStamp = g_now.load();
    late.frameType = kP;
    EXPECT_FALSE(holder.pushRawFrame(late));
    EXPECT_EQ(holder.lateCount(), 1u);
}

}  // namespace

namespace {

TEST(ThreadWakeupOptTest, CorrectionFromAFullWindow) {
    struct Case {
        const char* name;
        std::vector<int32_t> samples;  // repeated to fill the window
        uint32_t expect;
    };
    const Case cases[] = {
        {"steady lateness", {3}, 3},
        {"percentile below the mean", {0, 0, 10}, 0},       // 40 % of the samples are 0
        {"mean below the percentile", {1, 9, 9, 9, 9}, 7},  // mean 7.4, 40th percentile 9
        {"too late and early ones ignored", {4, 101, -5}, 4},
    };
    for (const Case& c : cases) {
        ThreadWakeupOpt w;
        for (size_t i = 0; w.size() < ThreadWakeupOpt::kWindow - 1; ++i) w.addSample(c.samples[i % c.samples.size()]);
        EXPECT_EQ(w.correction(), 0u) << c.name;  // one short of a full window
        for (size_t i = 0; i < 1000; ++i) w.addSample(c.samples[i % c.samples.size()]);
        EXPECT_EQ(w.size(), ThreadWakeupOpt::kWindow) << c.name;
        EXPECT_EQ(w.correction(), c.expect) << c.name;
    }
}

// Passes driven at a settable time that always wake 3 ms after the wait they
// asked for: once 250 such wake-ups are known, the wait asked is 3 ms shorter.
TEST_F(VideoPlayoutTest, PassIntervalLearnsTheWakeUpLateness) {
    VideoStreamHolder holder(settings());
    VideoDecodeThread thread(&holder, nullptr);
    uint32_t now = g_now.load();
    thread.runPass(now);
    uint32_t base = thread.expectWait();
    ASSERT_GE(base, 4u);
    for (uint32_t i = 0; i < 251; ++i) {
        now += thread.expectWait() + 3;
        thread.runPass(now);
    }
    EXPECT_EQ(thread.wakeupOpt().correction(), 3u);
    EXPECT_EQ(thread.expectWait(), base - 3);
    EXPECT_EQ(thread.interval(), base - 3);
}

}  // namespace

namespace {
// Keeps the decode-status lines the holder logs.
class StatusLines : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> l(m_mutex);
        if (std::strstr(line, "decodeStatus in past") != nullptr) m_lines.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
}  // namespace

// The decode status is logged once a minute: the first call only starts the
// minute (also the first after a reset), the next line needs 60 s more, and
// a clock that went back logs nothing.
TEST_F(VideoPlayoutTest, DecodeStatusLoggedOnceAMinute) {
    StatusLines log;
    Logger::m_instance.setLoggerCallback(&log);
    {
        VideoStreamHolder holder(settings());
        holder.onTimeout(1000);
        holder.onTimeout(500);  // earlier than the start
        holder.onTimeout(60999);
        EXPECT_TRUE(log.lines().empty());
        holder.onTimeout(61000);
        holder.onTimeout(61020);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("[videoDecode] 1 7 decodeStatus in past 60000 ms raw 0 pending 0 failed 0"),
                  std::string::npos)
            << log.lines()[0];
        EXPECT_NE(log.lines()[0].find("rate 25 "), std::string::npos);
        holder.onTimeout(121000);
        EXPECT_EQ(log.lines().size(), 2u);
        // A reset starts the minute afresh: its first call only starts it.
        holder.reset();
        holder.onTimeout(181000);
        EXPECT_EQ(log.lines().size(), 2u);
        holder.onTimeout(241000);
        EXPECT_EQ(log.lines().size(), 3u);
    }
    Logger::m_instance.setLoggerCallback(nullptr);
}

// The minute's line names the frames that failed to decode as the stream's
// statistics count them, and the statistics start counting afresh; a
// stream without statistics has none to name.
TEST_F(VideoPlayoutTest, DecodeStatusTakesTheFailedFramesFromTheStatistics) {
    struct Failures : IVideoStreamHolderStatics {
        void addDecodeFailedFrameCount() override { ++count; }
        uint32_t regetDecodeFailedCount() override { return std::exchange(count, 0u); }
        uint32_t count = 0;
    };
    struct Case {
        const char* name;
        bool withStatistics;
        const char* firstMinute;
    } cases[] = {
        {"with statistics", true, "failed 3 "},
        {"without statistics", false, "failed 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLines log;
        Logger::m_instance.setLoggerCallback(&log);
        Failures stats;
        {
            VideoStreamHolder holder(settings());
            if (c.withStatistics) holder.setStatics(&stats);
            holder.onTimeout(1000);
            for (int i = 0; i < 3; ++i) holder.addDecodeFailedCount();
            holder.onTimeout(61000);
            holder.onTimeout(121000);
        }
        Logger::m_instance.setLoggerCallback(nullptr);
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[0].find(c.firstMinute), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[1].find("failed 0 "), std::string::npos) << log.lines()[1];
        EXPECT_EQ(stats.count, 0u);
    }
}

// Decode-time samples from the decode thread: one of 10 s or more is no
// measurement ("[perf]"); one more than 500 ms above the average is an
// outlier of this stream's decoding ("[videoDecode]"); both are dropped and
// leave the average alone, while any other sample moves it.
TEST_F(VideoPlayoutTest, ImplausibleDecodeTimesAreLoggedAndDropped) {
    struct Case {
        uint32_t sample;
        const char* line;  // nullptr: taken
    };
    const Case cases[] = {
        {10001, "[perf] 1 7 ignore valid decode use 10001"},
        {521, "[videoDecode] 1 7 ignore valid decode use 521, curDecodeUse 20"},
        {520, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        LogCapture log;
        VideoStreamHolder holder(settings());
        const double before = holder.getVideoDecodeDiscard().getDecodeTime();
        ASSERT_DOUBLE_EQ(before, 20.0);  // 500 / 25 fps until measured
        holder.addDecodeTime(c.sample);
        if (c.line != nullptr) {
            EXPECT_EQ(log.count(c.line), 1u);
            EXPECT_DOUBLE_EQ(holder.getVideoDecodeDiscard().getDecodeTime(), before);
        } else {
            EXPECT_FALSE(log.contains("ignore valid decode use"));
            EXPECT_GT(holder.getVideoDecodeDiscard().getDecodeTime(), before);
        }
    }
}

namespace {
// Keeps the lines that hold a given text.
class MatchingLines : public ILoggerCallback {
public:
    explicit MatchingLines(const char* text) : m_text(text) {}
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> l(m_mutex);
        if (std::strstr(line, m_text) != nullptr) m_lines.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lines;
    }

private:
    const char* m_text;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
}  // namespace

// The decode thread's codec lines name the stream's application and speaker.
TEST_F(VideoPlayoutTest, CodecLinesNameTheApplicationAndTheSpeaker) {
    MatchingLines log("set codec");
    Logger::m_instance.setLoggerCallback(&log);
    {
        VideoStreamHolder holder(settings());
        VideoDecodeThread thread(&holder, nullptr);
        thread.setCodecType(5);
        thread.setCodecChangeStatus(true);
    }
    Logger::m_instance.setLoggerCallback(nullptr);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[videoDecode] 1 7 set codec status from 0 to 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[videoDecode] 1 7 set codec change status from false to true"), std::string::npos)
        << lines[1];
}

// A decoder switch asked for while the thread is stopped does not outlive
// the next start: the decoder is created afresh then anyway.
TEST_F(VideoPlayoutTest, ASwitchAskedWhileStoppedEndsAtTheNextStart) {
    MatchingLines log("set codec change");
    Logger::m_instance.setLoggerCallback(&log);
    VideoStreamHolder holder(settings());
    VideoDecodeThread thread(&holder, nullptr);
    thread.setCodecChangeStatus(true);
    thread.startThread();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return !thread.isCodecChange(); }));
    thread.stopThread();
    Logger::m_instance.setLoggerCallback(nullptr);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("set codec change status from true to false"), std::string::npos) << lines[1];
}

// With the server's fluency mode switched off a pass sleeps what one frame
// interval leaves after decoding (less 3 ms), at least 1 and at most 20 ms,
// instead of timing its wake-up to the next due frame.
TEST_F(VideoPlayoutTest, FluencyModeOffSleepsTheFrameIntervalsSpareTime) {
    struct Case {
        uint32_t frameRate;
        uint32_t decodeTime;  // 0: the default of half a frame interval
        uint32_t expect;
    };
    const Case cases[] = {
        {25, 0, 17},  // 40 - 20 - 3
        {40, 0, 9},   // 25 - 12.5 - 3
        {10, 0, 20},  // 100 - 50 - 3, capped
        {25, 60, 1},  // decoding outlasts the interval
    };
    ConfigModule::create(nullptr);
    ConfigChangeMap changes;
    ConfigModule::instance()->video()->proxy()->onLiveVideoConfig({{94, 1u << 15}}, changes);
    ASSERT_TRUE(jitterenv::isDisableVideoFluencyMode());
    for (const Case& c : cases) {
        VideoStreamSettings s = settings();
        s.frameRate = c.frameRate;
        VideoStreamHolder holder(s);
        // The average follows the samples by a 32nd each: many bring it there.
        for (int i = 0; c.decodeTime != 0 && i < 300; ++i) holder.getVideoDecodeDiscard().addDecodeTime(c.decodeTime);
        VideoDecodeThread thread(&holder, nullptr);
        thread.runPass(g_now.load());
        EXPECT_EQ(thread.expectWait(), c.expect) << c.frameRate << " " << c.decodeTime;
        EXPECT_EQ(thread.interval(), c.expect) << c.frameRate << " " << c.decodeTime;
    }
    ConfigModule::release();
}

namespace {
// Keeps the lines that name the frames a clear-up took out of the lists.
class ClearLines : public ILoggerCallback {
public:
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> l(m_mutex);
        if (std::strstr(line, "clear outdate pending") != nullptr || std::strstr(line, "delete raw frame") != nullptr)
            m_lines.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
}  // namespace

// Frames deleted from the raw list, or cleared from both lists as outdated,
// are logged as runs of consecutive ids; a call that takes nothing logs nothing.
TEST_F(VideoPlayoutTest, ClearedAndDeletedFramesAreLoggedAsRunsOfIds) {
    ClearLines log;
    Logger::m_instance.setLoggerCallback(&log);
    {
        VideoStreamHolder holder(settings());
        Feeder feeder;
        feeder.dropped = {4, 8};
        // Frames 2 to 12 wait in the raw list behind key frame 1's gap.
        feeder.nextId = 2;
        feeder.feed(holder, feeder.capOf(12) + kTransit + 30);
        ASSERT_EQ(holder.rawCount(), 9u);
        struct Case {
            std::function<void()> call;
            const char* line;  // nullptr: nothing logged
        };
        const Case cases[] = {
            {[&] {
                 holder.deleteRawFrames({5, 6, 9, 40});
             },
             "[videoDecode] 1 7 delete raw frame:[5, 6] [9, 9]."},
            {[&] {
                 holder.deleteRawFrames({4, 41});
             },
             nullptr},
            {[&] { holder.clearOutdateFrame(10); },
             "[videoDecode] 1 7 clear outdate pending raw [2, 3] [7, 7] [10, 10] lastdecoded:10"},
            {[&] { holder.clearOutdateFrame(10); }, nullptr},
        };
        for (const Case& c : cases) {
            const size_t before = log.lines().size();
            c.call();
            const std::vector<std::string> lines = log.lines();
            if (c.line == nullptr) {
                EXPECT_EQ(lines.size(), before);
                continue;
            }
            ASSERT_EQ(lines.size(), before + 1) << c.line;
            EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
        }
        EXPECT_EQ(holder.rawCount(), 2u);  // 11 and 12
    }
    Logger::m_instance.setLoggerCallback(nullptr);
}
