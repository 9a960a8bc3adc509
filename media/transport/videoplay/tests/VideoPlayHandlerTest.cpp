#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/sync/tests/TestAudioStreamHandler.h"
#include "media/transport/videoplay/VideoPlayHandler.h"
#include "media/transport/videoplay/tests/TestPlayParent.h"
#include "testing/WaitUntil.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t readNow() { return g_now.load(); }

constexpr uint64_t kStream = (7ull << 32) | 1;
constexpr uint32_t kPackets = 3;

AVframe makeFrame(uint32_t id, uint32_t now) {
    AVframe f;
    f.mediaKind = 2;
    f.frameId = id;
    f.packetId = 1000 + id * 2 * kPackets;
    f.captureStamp = 7000 + id * 40;
    f.pts = f.captureStamp + 80;
    f.recvStamp = now;
    f.frameType = id % 25 == 1 ? 0 : 1;
    f.frameUnits = 1;
    f.data = AVUtils::allocBuffer(64);
    f.dataSize = 64;
    return f;
}

class VideoPlayHandlerTest : public ::testing::Test {
protected:
    VideoPlayHandlerTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        jitterenv::setTickSource(&readNow);
        g_now.store(60000);
    }
    ~VideoPlayHandlerTest() override { jitterenv::setTickSource(nullptr); }
    TestParent parent;
};

// A feeder thread hands assembled frames to the handler while its own decode
// thread runs: the decoder sees a key frame first and then every frame in id
// order; each frame's boundary spans the packets it came from, and a frame
// whose id is already known is dropped without reaching the holder.
TEST_F(VideoPlayHandlerTest, FramesFlowFromHandlerToDecoder) {
    VideoPlayHandler handler(&parent, kStream, 3);
    RenderRoute route(handler);
    ASSERT_NE(parent.decoder, nullptr);
    handler.setSubscribeStatus(true);
    std::thread feed([&] {
        for (uint32_t id = 1; id <= 120; ++id) {
            uint32_t now = g_now.fetch_add(40) + 40;
            AVframe f = makeFrame(id, now);
            handler.onRecvVideoFrame(f, now, 1, kPackets);
            handler.getDecodeThread().wakeUp();
            ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
        }
    });
    feed.join();
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t now = g_now.fetch_add(40) + 40;
        handler.getDecodeThread().wakeUp();
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
    }
    handler.stopThreads();
    auto decoded = parent.decoder->decoded();
    ASSERT_GT(decoded.size(), 100u);
    EXPECT_EQ(decoded.front().frameType, 0u);
    for (size_t i = 1; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].frameId, decoded[i - 1].frameId + 1);
    EXPECT_EQ(handler.getFromWhere(), 1u);
    // Render notices reach the tracer: one play start, the play delay at most
    // every 500 ms, no render gap in a steady stream.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return parent.decoder->rendered() == decoded.size(); }));
    EXPECT_EQ(parent.playStarts.load(), 1u);
    EXPECT_NE(handler.getPlayTracer().getFirstFrameRenderStamp(), 0u);
    EXPECT_GE(parent.playDelays.load(), 2u);
    EXPECT_LE(parent.playDelays.load(), (decoded.back().at - decoded.front().at) / 500 + 1);
    EXPECT_EQ(handler.getPlayTracer().noDrawPeriods(), 0u);

    // The boundary holds the packet count, not a time.
    uint32_t last = handler.getFrameLastPacketSeq(110);
    EXPECT_EQ(last, 1000u + 110 * 2 * kPackets);
    EXPECT_EQ(handler.getFrameBoundary().getFrameFirstPacketSeq(110), last - 2 * (kPackets - 1));

    uint32_t raw = handler.getVideoStreamHolder()->rawCount() + handler.getVideoStreamHolder()->pendingCount();
    AVframe dup = makeFrame(120, g_now.load());
    handler.onRecvVideoFrame(dup, g_now.load(), 2, kPackets);
    EXPECT_EQ(dup.data, nullptr);
    EXPECT_EQ(handler.getVideoStreamHolder()->rawCount() + handler.getVideoStreamHolder()->pendingCount(), raw);
    EXPECT_EQ(handler.getFromWhere(), 1u);
}

// Passes run by hand: frames 40..45 never arrive, the holder skips to the
// next key frame, the transport tick hands the loss run to the packet
// handler, and the 2-s play status counts it once.
TEST_F(VideoPlayHandlerTest, LossNoticesAndPlayStatus) {
    VideoPlayHandler handler(&parent, kStream, 3);
    RenderRoute route(handler);
    handler.stopThreads();
    handler.setSubscribeStatus(true);
    uint32_t now = g_now.load();
    const uint32_t start = now + 40;  // the first decode pass starts the report period
    for (uint32_t id = 1; id <= 90; ++id) {
        now += 40;
        g_now.store(now);
        if (id < 40 || id > 45) {
            AVframe f = makeFrame(id, now);
            handler.onRecvVideoFrame(f, now, 1, kPackets);
        }
        handler.getDecodeThread().runPass(now);
    }
    for (uint32_t t = 0; t < 1000; t += 20) handler.getDecodeThread().runPass(now + t);
    uint32_t decoded = static_cast<uint32_t>(parent.decoder->decoded().size());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return parent.decoder->rendered() == decoded; }));

    // The decoder wants, 100 ms on, the frame about 100 / 40 frames after
    // the last one taken (the lookahead is capped at half the minimum buffer).
    uint32_t last = handler.getLastDecodedFrameId();
    EXPECT_EQ(handler.getLastDecodedFrameMaxPacketSeq(), 1000u + last * 2 * kPackets);
    uint32_t minBuffer = handler.getVideoStreamHolder()->getJitterBuffer().getMinBufferSize();
    uint32_t lastTaken = parent.decoder->decoded().back().at;
    EXPECT_EQ(handler.getDecodeRequireFrameId(100, lastTaken), last + std::min(100u, minBuffer / 2) / 40);
    EXPECT_EQ(handler.getDecodeRequireFrameId(100, lastTaken - 1), 0u);  // before the last take: unknown
    // The scene qualities saw the frames go to the decoder, one pass apart.
    EXPECT_GE(handler.getVideoSenceQuality().getRecentMaxPushDecodeDelta(0), 40u);

    handler.onTransRun(now);
    ASSERT_EQ(parent.losses.size(), 1u);
    EXPECT_EQ(parent.losses[0], (std::pair<uint32_t, uint32_t>{40, 51}));
    handler.onTransRun(now);
    EXPECT_EQ(parent.losses.size(), 1u);  // taken once

    // The decode passes sent the play status every 2 s: 4.6 s of passes,
    // two reports, all played and lost frames in them.
    ASSERT_EQ(parent.statuses.size(), 2u);
    uint32_t played = 0, lost = 0;
    for (const auto& st : parent.statuses) {
        EXPECT_EQ(st.elapsed, 2000u);
        played += st.played;
        lost += st.lost;
    }
    EXPECT_EQ(played, decoded);
    EXPECT_EQ(lost, 11u);
    handler.onTimeout(2, start + 6000);  // the play handler's tick sends none
    EXPECT_EQ(parent.statuses.size(), 2u);
    handler.getDecodeThread().runPass(start + 6000);
    ASSERT_EQ(parent.statuses.size(), 3u);
    EXPECT_EQ(parent.statuses[2].lost, 0u);  // counts restart each report
    EXPECT_EQ(parent.statuses[2].played, 0u);
}

// Every new frame the handler takes in counts in the stream's frame-rate
// estimate, those its holder refuses too: frames 40 to 45 come after the
// playout skipped them, and the estimate is that of all frames in the order
// they came. Capture stamps a few ms off the 40 ms beat, as a camera gives
// them, make each sample move the estimate.
TEST_F(VideoPlayHandlerTest, EveryNewFrameCountsInTheFrameRateEstimate) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.stopThreads();
    handler.setSubscribeStatus(true);
    VideoFrameRateCalculator expected(handler.getFrameRate());
    auto take = [&](uint32_t id, uint32_t now) {
        AVframe f = makeFrame(id, now);
        f.captureStamp += id * 7 % 11;
        expected.onRecvFrame(f.frameId, false, f.captureStamp);
        handler.onRecvVideoFrame(f, now, 1, kPackets);
    };
    uint32_t now = g_now.load();
    for (uint32_t id = 1; id <= 90; ++id) {
        now += 40;
        g_now.store(now);
        if (id < 40 || id > 45) take(id, now);
        handler.getDecodeThread().runPass(now);
    }
    for (uint32_t t = 0; t < 1000; t += 20) handler.getDecodeThread().runPass(now + t);
    ASSERT_GT(handler.getLastDecodedFrameId(), 51u);
    VideoStreamHolder& holder = *handler.getVideoStreamHolder();
    const size_t held = holder.rawCount() + holder.pendingCount();
    for (uint32_t id = 40; id <= 45; ++id) take(id, now + 1000);
    EXPECT_EQ(holder.rawCount() + holder.pendingCount(), held) << "late frames are not kept";
    VideoFrameRateCalculator& got = holder.getVideoFrameRateCalculator();
    EXPECT_EQ(got.getFrameInterval(), expected.getFrameInterval());
    EXPECT_EQ(got.getEstimateCaptureStamp(120), expected.getEstimateCaptureStamp(120));
}

// A frame rate the stream-status push brings later is the one the holder and
// its jitter buffer work with, not the one the handler was made with.
TEST_F(VideoPlayHandlerTest, ALaterFrameRateReachesTheHolder) {
    struct Case {
        uint32_t rate;
        uint32_t hardDecodeInterval;  // 350 below 15 fps, else 5000 / rate
    };
    const Case cases[] = {{10, 350}, {30, 166}, {0, 0}};
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.stopThreads();
    VideoStreamHolder& holder = *handler.getVideoStreamHolder();
    for (const Case& c : cases) {
        handler.setFrameRate(c.rate);
        EXPECT_EQ(holder.getFrameRate(), c.rate);
        EXPECT_EQ(holder.getDefaultHardDecodeInterval(), c.hardDecodeInterval) << c.rate;
    }
}

// The decoder opens with the publisher's microphone position and frame rate
// as the metadata gives them when it opens, not the rate the handler was made
// with.
TEST_F(VideoPlayHandlerTest, DecoderOpensWithThePublishersMetadata) {
    parent.micPos = 3;
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.stopThreads();
    parent.publisherFrameRate = 15;
    AVframe f = makeFrame(1, g_now.load());
    f.codecType = 7;
    handler.onRecvVideoFrame(f, g_now.load(), 1, kPackets);
    handler.getDecodeThread().tryCreateDecoder();
    ASSERT_EQ(parent.decoder->created, std::vector<uint32_t>{7});
    EXPECT_EQ(parent.decoder->createdWith.front(), std::make_pair(3u, 15u));
    EXPECT_EQ(handler.getFrameRate(), 25u);
}

// Back from the background, a stall is the background's pause when more than
// one second of frames went to the decoder between two shown frames. The
// second is counted at the publisher's frame rate as the metadata gives it
// now (23 when it gives none), not at the rate the handler was made with.
TEST_F(VideoPlayHandlerTest, ABackgroundPauseIsCountedAtThePublishersCurrentFrameRate) {
    struct Case {
        uint32_t metadataRate;
        uint32_t framesBetween;  // pushed to the decoder between the two shown frames
        bool ignored;
    };
    const Case cases[] = {{10, 14, true}, {10, 10, false}, {0, 24, true}, {0, 23, false}, {30, 28, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.metadataRate << " fps, " << c.framesBetween << " frames");
        parent.publisherFrameRate = 25;
        VideoPlayHandler handler(&parent, kStream, 3);
        handler.stopThreads();
        ASSERT_EQ(handler.getFrameRate(), 25u);
        parent.publisherFrameRate = c.metadataRate;
        VideoSenceQuality& q = handler.getVideoSenceQuality();
        auto shown = [](uint32_t id, uint32_t pts, uint32_t show) {
            AVframe f;
            f.playFrameId = id;
            f.pts = pts;
            f.recvStamp = show - 20;
            f.pendingStamp = show - 15;
            f.prepareDecodeStamp = show - 10;
            f.decodedStamp = show - 5;
            f.playStamp = show;
            return f;
        };
        uint32_t noVideo = 0;
        ASSERT_EQ(q.checkQuality(shown(1, 1000, 1010), noVideo), 0u);
        q.setBGIgnoreBadQualityStamp(1000);
        for (uint32_t i = 0; i <= c.framesBetween; ++i) q.pushFrameToDecode(2 + i, 1500 + i, 1040 + 40 * i);
        const uint32_t pts = 1040 + 40 * c.framesBetween;
        const uint32_t verdict = q.checkQuality(shown(2, pts, pts + 3000), noVideo);
        EXPECT_EQ(verdict == 0, c.ignored) << verdict;
    }
}

// The first frame fixes the stream's codec; later frames do not change it.
TEST_F(VideoPlayHandlerTest, FirstFrameFixesTheCodec) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.stopThreads();
    for (uint32_t id = 1; id <= 2; ++id) {
        AVframe f = makeFrame(id, g_now.load());
        f.codecType = id == 1 ? 7 : 9;
        handler.onRecvVideoFrame(f, g_now.load(), 1, kPackets);
    }
    EXPECT_EQ(handler.getDecodeThread().getCodecType(), 7u);
    EXPECT_EQ(handler.getDecodeThread().getCodecStatus(), 1u);
    handler.switchDecoderType();
    EXPECT_TRUE(handler.getDecodeThread().isCodecChange());
}

// The decoder opens once the codec is known, a decoder switch waits for a
// key frame, and a stopped stream forgets its codec and stops the decoder.
TEST_F(VideoPlayHandlerTest, DecoderOpensSwitchesAtKeyFrameAndStops) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.stopThreads();
    TestVideoDecoder& d = *parent.decoder;
    EXPECT_EQ(d.stops.load(), 1u);
    EXPECT_EQ(handler.getDecodeThread().getCodecStatus(), 0u);
    VideoDecodeThread& t = handler.getDecodeThread();
    t.tryCreateDecoder();
    EXPECT_TRUE(d.created.empty());  // no codec yet
    AVframe f = makeFrame(1, g_now.load());
    f.codecType = 7;
    handler.onRecvVideoFrame(f, g_now.load(), 1, kPackets);
    t.tryCreateDecoder();
    t.tryCreateDecoder();
    EXPECT_EQ(d.created, std::vector<uint32_t>{7});
    EXPECT_EQ(t.getCodecStatus(), 2u);

    handler.switchDecoderType();
    t.checkCodecChange(false);
    EXPECT_TRUE(t.isCodecChange());
    EXPECT_EQ(d.stops.load(), 1u);
    t.checkCodecChange(true);
    EXPECT_FALSE(t.isCodecChange());
    EXPECT_EQ(d.stops.load(), 2u);

    handler.startThreads();
    handler.stopThreads();
    EXPECT_EQ(d.stops.load(), 3u);
    EXPECT_EQ(t.getCodecStatus(), 0u);
    EXPECT_EQ(t.getCodecType(), 0u);
}

TEST_F(VideoPlayHandlerTest, DestructionHandsTheDecoderBack) {
    {
        VideoPlayHandler handler(&parent, kStream, 3);
        AVframe f = makeFrame(1, g_now.load());
        handler.onRecvVideoFrame(f, g_now.load(), 1, kPackets);
    }
    EXPECT_EQ(parent.released, 1u);
}

TEST_F(VideoPlayHandlerTest, ReferenceCountDeletesAtZero) {
    auto* handler = new VideoPlayHandler(&parent, kStream, 3);
    handler->addRef();
    handler->addRef();
    handler->release();
    EXPECT_EQ(parent.released, 0u);
    handler->release();
    EXPECT_EQ(parent.released, 1u);
}

TEST_F(VideoPlayHandlerTest, SubscribeSwitch) {
    VideoPlayHandler handler(&parent, kStream, 3);
    EXPECT_TRUE(handler.changeSubscribeStatus(true));
    EXPECT_FALSE(handler.changeSubscribeStatus(true));  // already subscribed: nothing changes
    EXPECT_TRUE(handler.hasSubscribe());
    EXPECT_TRUE(handler.isThreadsRunning());
    EXPECT_EQ(parent.fastAccessResets, 1u);
    EXPECT_TRUE(parent.answers.empty());  // the relay answers later
    handler.onSubscribeStream3(5, 6);
    handler.onSubscribeStream3(8, 9);  // only the first answer counts
    ASSERT_EQ(parent.answers.size(), 1u);
    EXPECT_EQ(parent.answers[0].a, 5u);

    EXPECT_TRUE(handler.changeSubscribeStatus(false));
    EXPECT_FALSE(handler.isThreadsRunning());
    EXPECT_FALSE(handler.isSubscribeRes());
    EXPECT_FALSE(handler.getDecodeThread().isRunning());
    EXPECT_EQ(parent.packetHandlerResets, 1u);
    EXPECT_EQ(parent.fastAccessResets, 2u);
}

// A switch to the status the stream already has changes nothing and says so,
// naming the publisher, the stream and the status asked for; a real change
// says nothing of the kind.
TEST_F(VideoPlayHandlerTest, ARepeatedSubscribeSwitchIsLoggedAsIgnored) {
    VideoPlayHandler handler(&parent, kStream, 3);
    LogCapture log;
    const std::string again = "[subscribe] 0 ignore duplicated subscribe video 7 1 ";
    EXPECT_TRUE(handler.changeSubscribeStatus(true));
    EXPECT_EQ(log.count(again), 0u);
    EXPECT_FALSE(handler.changeSubscribeStatus(true));
    EXPECT_EQ(log.count(again + "1"), 1u);
    EXPECT_TRUE(handler.changeSubscribeStatus(false));
    EXPECT_FALSE(handler.changeSubscribeStatus(false));
    EXPECT_EQ(log.count(again + "0"), 1u);
    EXPECT_EQ(log.count(again), 2u);
}

// An automatic subscription keeps the fast-access interval; FLV answers itself.
TEST_F(VideoPlayHandlerTest, SubscribeCarriers) {
    {
        VideoPlayHandler handler(&parent, kStream, 3);
        EXPECT_TRUE(handler.setAutoSubscrbieStatus(true));
        EXPECT_FALSE(handler.setAutoSubscrbieStatus(true));
        handler.changeSubscribeStatus(true);
        EXPECT_EQ(parent.fastAccessResets, 0u);
    }
    parent.flv = true;
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.changeSubscribeStatus(true);
    ASSERT_EQ(parent.answers.size(), 1u);
    EXPECT_EQ(parent.answers[0].id, kStream);
    EXPECT_EQ(parent.answers[0].a, 0xFFFFFFFFu);
    EXPECT_EQ(parent.answers[0].b, 0xFFFFFFFFu);
    EXPECT_TRUE(handler.isSubscribeRes());
}

// The forced increase by loss: shortfall of the buffer against the jitter it
// must cover, capped, at most once per 6 s and only with a synchronised audio.
TEST_F(VideoPlayHandlerTest, ForcedJitterIncreaseByLoss) {
    struct Case {
        const char* name;
        uint32_t shortBy;
        bool lowLatency;
        bool withAudio;
        uint32_t quality;
        uint32_t expectAdd;  // 0: nothing raised
    };
    const Case cases[] = {
        {"short by 499 is not raised", 499, false, true, 3, 0}, {"short by 500", 500, false, true, 3, 500},
        {"capped at 4000", 5200, false, true, 3, 4000},         {"low latency", 1000, true, true, 3, 0},
        {"no audio partner", 1000, false, false, 3, 0},         {"no scene quality", 1000, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestParent p;
        TestAudioStreamHandler audio;
        audio.own.decodeDelta = 600;
        p.audio = c.withAudio ? &audio : nullptr;
        p.lowLatency = c.lowLatency;
        p.quality = c.quality;
        p.loss = 4;
        VideoPlayHandler handler(&p, kStream, 3);
        handler.stopThreads();
        uint32_t now = g_now.load();
        for (uint32_t id = 1; id <= 10; ++id, now += 40) {
            AVframe f = makeFrame(id, now);
            handler.onRecvVideoFrame(f, now, 1, kPackets);
        }
        VideoJitterBuffer& jb = handler.getVideoStreamHolder()->getJitterBuffer();
        // Set the decode delta so the buffer falls short of what it must
        // cover by exactly shortBy.
        jb.resetDecodeDelta(6000);
        int32_t base = jb.getBufPlayTimeAndMaxJitterDelta(1);
        jb.resetDecodeDelta(static_cast<uint32_t>(6000 - base - static_cast<int32_t>(c.shortBy)));
        ASSERT_EQ(jb.getBufPlayTimeAndMaxJitterDelta(1), -static_cast<int32_t>(c.shortBy));

        handler.forceIncreaseJitterBufferByLoss(now);
        if (c.expectAdd == 0) {
            EXPECT_TRUE(audio.forcedAdds.empty());
            EXPECT_EQ(handler.getLastForceIncrease(), 0u);
            continue;
        }
        ASSERT_EQ(audio.forcedAdds.size(), 1u);
        EXPECT_EQ(audio.forcedAdds[0], c.expectAdd);
        EXPECT_EQ(handler.getLastForceIncrease(), now);
        // Within 6 s nothing more; after, again.
        handler.forceIncreaseJitterBufferByLoss(now + 5999);
        EXPECT_EQ(audio.forcedAdds.size(), 1u);
        // The raise covered the video's own shortfall; pull it short again.
        EXPECT_GE(jb.getBufPlayTimeAndMaxJitterDelta(1), -static_cast<int32_t>(c.shortBy - c.expectAdd));
        jb.resetDecodeDelta(static_cast<uint32_t>(6000 - base - static_cast<int32_t>(c.shortBy)));
        handler.forceIncreaseJitterBufferByLoss(now + 6000);
        EXPECT_EQ(audio.forcedAdds.size(), 2u);
    }
}

// The publisher's synchronised audio is asked for when the stream is made
// and once a second, and kept: the AV-sync checker's view reaches it, a
// thread holding a reference keeps it across a refresh, and it is given
// back when the stream's play stops.
TEST_F(VideoPlayHandlerTest, TheSynchronisedAudioIsKeptUntilThePlayStops) {
    TestAudioStreamHandler audio;
    parent.audio = &audio;
    VideoPlayHandler handler(&parent, kStream, 3);
    EXPECT_EQ(parent.syncAudioAsked.load(), 1u);
    EXPECT_EQ(parent.syncAudioRefs.load(), 1);
    IAudioStreamHandler* view = handler.getSyncAudioRecvHandler();
    ASSERT_NE(view, nullptr);
    view->forceIncreaseDecodeDelta(70);
    EXPECT_EQ(audio.forcedAdds, std::vector<uint32_t>{70});

    SyncAudioRef inUse = handler.syncAudio();  // another thread's copy
    handler.onTimeout(1, g_now.load());
    EXPECT_EQ(parent.syncAudioAsked.load(), 2u);
    EXPECT_EQ(parent.syncAudioRefs.load(), 2);  // the replaced one is still in use
    inUse.reset();
    EXPECT_EQ(parent.syncAudioRefs.load(), 1);

    handler.changeSubscribeStatus(true);
    handler.changeSubscribeStatus(false);  // the play stops
    EXPECT_EQ(audio.syncResets, 1u);
    EXPECT_EQ(parent.syncAudioRefs.load(), 0);
    EXPECT_EQ(handler.getSyncAudioRecvHandler(), nullptr);

    parent.audio = nullptr;  // the audio was untied meanwhile
    handler.onTimeout(2, g_now.load());
    EXPECT_EQ(handler.getSyncAudioRecvHandler(), nullptr);
    EXPECT_EQ(parent.syncAudioRefs.load(), 0);
}

// The checker's view of the synchronised audio is part of its handler: a
// reference taken on the view through the audio interface holds the handler,
// and the handler goes, giving its audio back, with the view's last one.
TEST_F(VideoPlayHandlerTest, AReferenceToTheAudioViewHoldsItsHandler) {
    TestAudioStreamHandler audio;
    parent.audio = &audio;
    comptr<VideoPlayHandler> handler(new VideoPlayHandler(&parent, kStream, 3));
    comptr<IAudioStreamHandler> view(handler->getSyncAudioRecvHandler());
    ASSERT_TRUE(view);
    handler = comptr<VideoPlayHandler>();
    EXPECT_EQ(parent.syncAudioRefs.load(), 1);  // the handler lives on, with its audio
    view->forceIncreaseDecodeDelta(70);
    EXPECT_EQ(audio.forcedAdds, std::vector<uint32_t>{70});
    view = comptr<IAudioStreamHandler>();
    EXPECT_EQ(parent.syncAudioRefs.load(), 0);
    parent.audio = nullptr;
}

TEST_F(VideoPlayHandlerTest, PlayStartGate) {
    struct Case {
        const char* name;
        uint32_t value, start, now;
        bool allowed;
    };
    const Case cases[] = {
        {"value below 10", 9, 1000, 1000, true},         {"value unset", 0xFFFFFFFFu, 1000, 1000, true},
        {"start stamp zero", 5000, 0, 1000, true},       {"now at start", 5000, 1000, 1000, false},
        {"now before start", 5000, 1000, 900, false},    {"within the value", 5000, 1000, 5999, false},
        {"at start plus value", 5000, 1000, 6000, true}, {"start across the wrap", 5000, 0xFFFFFF00u, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestParent p;
        p.abTest[10] = c.value;
        p.abTest[1] = c.start;
        VideoPlayHandler handler(&p, kStream, 3);
        handler.updateStreamKey("12_stream");
        EXPECT_EQ(handler.isEnableCallBackPlayStart(c.now), c.allowed);
        EXPECT_EQ(handler.isPlayStartDeferred(), !c.allowed);
        EXPECT_EQ(p.saveCallBack, !c.allowed);
    }
}

// Carriers that answer themselves tell the application the decoder kind and
// codec, but only once the decoder is open; unsubscribing is announced on
// the P2P carrier and by every reset.
TEST_F(VideoPlayHandlerTest, CodecTypeAndUnsubscribeNotices) {
    struct Case {
        const char* name;
        bool flv, p2p, opened;
    };
    for (const Case& c : {Case{"flv, decoder open", true, false, true}, Case{"flv, decoder closed", true, false, false},
                          Case{"p2p, decoder open", false, true, true}}) {
        SCOPED_TRACE(c.name);
        TestParent p;
        p.flv = c.flv;
        VideoPlayHandler handler(&p, kStream, 3);
        p.decoder->opened = c.opened;
        p.decoder->decodeType = 4;
        AVframe f = makeFrame(1, g_now.load());
        f.codecType = 7;
        handler.onRecvVideoFrame(f, g_now.load(), 1, kPackets);
        if (c.p2p)
            handler.doZQP2pSubscribeOperation(true);
        else
            handler.changeSubscribeStatus(true);
        if (!c.opened) {
            EXPECT_TRUE(p.decoderTypes.empty());
            continue;
        }
        ASSERT_EQ(p.decoderTypes.size(), 1u);
        EXPECT_EQ(p.decoderTypes[0].group, 0u);
        EXPECT_EQ(p.decoderTypes[0].id, kStream);
        EXPECT_EQ(p.decoderTypes[0].decodeType, 4u);
        EXPECT_EQ(p.decoderTypes[0].codecType, 7u);
        if (c.p2p) {
            handler.doZQP2pSubscribeOperation(false);
            EXPECT_EQ(p.unsubscribed, std::vector<uint64_t>{kStream});
        }
    }
    TestAudioStreamHandler audio;
    TestParent p;
    p.audio = &audio;
    VideoPlayHandler handler(&p, kStream, 3);
    handler.changeSubscribeStatus(true);
    EXPECT_TRUE(p.unsubscribed.empty());
    handler.changeSubscribeStatus(false);
    EXPECT_EQ(p.unsubscribed, std::vector<uint64_t>{kStream});
    EXPECT_EQ(audio.syncResets, 1u);  // the synchronised audio forgets its sync state
}

// Each second the capture-to-play pairs become total delays: pairs without a
// capture stamp or without synchronised clocks are skipped, and delays above
// a second lose the clock sync's one-second offset.
TEST_F(VideoPlayHandlerTest, TimeoutTurnsCaptureToPlayPairsIntoTotalDelays) {
    VideoPlayHandler handler(&parent, kStream, 3);
    parent.capToPlay = {{0, 5000}, {1000, 1300}, {2000, 2900}, {3000, 4500}};
    parent.clockOffset = 500;
    handler.onTimeout(1, g_now.load());
    EXPECT_EQ(parent.totalDelays, (std::vector<uint32_t>{800, 1400 - 1000, 2000 - 1000}));
    EXPECT_TRUE(parent.capToPlay.empty());

    parent.capToPlay = {{1000, 1300}};
    parent.clockOffset = 0;  // clocks not synchronised
    handler.onTimeout(2, g_now.load());
    EXPECT_EQ(parent.totalDelays.size(), 3u);
}

// The application's decoder and low-latency switches reach the decoder and
// the jitter buffer; the deferred play start goes out when callbacks resume.
TEST_F(VideoPlayHandlerTest, ApplicationSwitchesAndDeferredPlayStart) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.onNotifyDecoderChanged(true);
    handler.onNotifyDecoderChanged(false);
    EXPECT_EQ(parent.decoder->decoderChanges, (std::vector<bool>{true, false}));

    JitterBuffer& jb = handler.getVideoStreamHolder()->getJitterBuffer();
    handler.onNotifyAutoLowlateEvent(true);
    EXPECT_EQ(jb.getMinBufferSize(), jitterenv::lowLateMinBuffer());
    handler.onNotifyAutoLowlateEvent(false);
    EXPECT_EQ(jb.getMinBufferSize(), handler.getMinBuffer());
    EXPECT_EQ(parent.lowlateChanges, 2u);

    parent.abTest[10] = 5000;
    parent.abTest[1] = g_now.load();
    handler.updateStreamKey("12_stream");
    EXPECT_FALSE(handler.isEnableCallBackPlayStart(g_now.load() + 10));
    EXPECT_EQ(parent.playStarts.load(), 0u);
    handler.onCallBackPlayStart();
    EXPECT_FALSE(handler.isPlayStartDeferred());
    EXPECT_EQ(parent.playStarts.load(), 1u);
}

// The root may let a held-back play start go once the A/B test's hold is
// over (or the test is switched off); only a notice that was held back goes
// out, once, and one held for a play that stopped is forgotten.
TEST_F(VideoPlayHandlerTest, AHeldBackPlayStartIsLetGoOnceTheHoldIsOver) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.updateStreamKey("12_stream");
    const uint32_t start = g_now.load();
    parent.abTest[10] = 5000;
    parent.abTest[1] = start;

    // Nothing held back: no release is due, and a release sends nothing.
    EXPECT_FALSE(handler.isPlayStartReleaseDue(start + 6000));
    handler.onCallBackPlayStart();
    EXPECT_EQ(parent.playStarts.load(), 0u);

    EXPECT_FALSE(handler.isEnableCallBackPlayStart(start + 10));
    EXPECT_FALSE(handler.isPlayStartReleaseDue(start + 4999));
    EXPECT_TRUE(handler.isPlayStartReleaseDue(start + 5000));
    parent.abTest[10] = 0;  // the test switched off: no hold at all
    EXPECT_TRUE(handler.isPlayStartReleaseDue(start + 10));
    handler.onCallBackPlayStart();
    handler.onCallBackPlayStart();
    EXPECT_EQ(parent.playStarts.load(), 1u);
    EXPECT_FALSE(handler.isPlayStartReleaseDue(start + 6000));

    // Held back, then the play stops: the notice is not sent later.
    parent.abTest[10] = 5000;
    EXPECT_FALSE(handler.isEnableCallBackPlayStart(start + 10));
    handler.changeSubscribeStatus(true);
    handler.changeSubscribeStatus(false);
    EXPECT_FALSE(handler.isPlayStartDeferred());
    EXPECT_FALSE(handler.isPlayStartReleaseDue(start + 6000));
    handler.onCallBackPlayStart();
    EXPECT_EQ(parent.playStarts.load(), 1u);
}

// The stream's statistics record lives as long as the handler; subscribing
// stamps the subscribe and the watch start, a stopped subscription resets the
// record, and FLV frames count as received packets.
TEST_F(VideoPlayHandlerTest, StatisticsFollowTheHandlersLife) {
    using V = std::vector<std::string>;
    {
        VideoPlayHandler handler(&parent, kStream, 3);
        EXPECT_EQ(parent.stats, (V{"add", "frameRate 25"}));
        parent.stats.clear();
        handler.changeSubscribeStatus(true);
        EXPECT_EQ(parent.stats, (V{"subscribe 60000", "watch 60000", "streamId 60000"}));
        parent.stats.clear();
        handler.changeSubscribeStatus(false);
        EXPECT_EQ(parent.stats, (V{"reset"}));
        parent.stats.clear();
        handler.stopThreads();
        AVframe f = makeFrame(1, g_now.load());
        handler.onRecvFlvFrame(f, g_now.load(), kPackets);
        EXPECT_EQ(parent.stats, (V{"packets", "packet " + std::to_string(f.packetId)}));
        parent.stats.clear();
        // Only the first render of a subscription is the viewer's play start.
        handler.onVideoRenderEvent(100);
        handler.onVideoRenderEvent(140);
        EXPECT_EQ(parent.stats, (V{"view start 100"}));
        handler.resetVideoPlayInfo();
        parent.stats.clear();
        handler.onVideoRenderEvent(300);
        EXPECT_EQ(parent.stats, (V{"view start 300"}));
        parent.stats.clear();
    }
    EXPECT_EQ(parent.stats, (V{"remove"}));
}

// The starting resend jitter waits one round trip for every resend the link
// expects over 20 s of the stream's packets: a clean link waits nothing (the
// packet rate alone never makes a wait), a lossy one at most 20 s.
TEST_F(VideoPlayHandlerTest, ResendJitterFollowsTheLinksResendEstimate) {
    struct Case {
        const char* name;
        uint32_t rto, packets, resendTimes, expect;
    };
    const Case cases[] = {
        {"clean link at the default round trip", 80, 30, 0, 0},
        {"two resends", 100, 3, 2, 200},
        {"many resends hit the cap", 400, 3, 60, 20000},
        {"everything at its largest", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestParent p;
        p.rto = c.rto;
        p.packetNum = c.packets;
        p.resendTimes = c.resendTimes;
        VideoPlayHandler handler(&p, kStream, 3);
        EXPECT_EQ(handler.getDownlinkResendJitter(), c.expect);
        EXPECT_EQ(handler.getVideoStreamHolder()->getJitterBuffer().getResendJitter(), c.expect);
        EXPECT_EQ(p.askedResendPackets, c.packets == 0xFFFFFFFFu ? 0xFFFFFFFFu : c.packets * 20);
    }
}

TEST_F(VideoPlayHandlerTest, StreamOrGroupKey) {
    VideoPlayHandler handler(&parent, kStream, 3);
    std::string out = "x";
    handler.getStreamOrGroupKey(out);
    EXPECT_EQ(out, "");
    handler.updateStreamKey("12_abc");
    handler.getStreamOrGroupKey(out);
    EXPECT_EQ(out, "12_abc");
    EXPECT_TRUE(handler.checkStreamKey("12_abc"));
    EXPECT_EQ(handler.getSpeakerUid(), 7u);
}

}  // namespace

// The decode thread learns that the first live key frame went to the decoder;
// the receive side hears of the end of fast access on the next transport
// tick, once. Frames with temporal layers make the stream a layered one.
TEST_F(VideoPlayHandlerTest, FastAccessEndsOnTheTransportTickAndLayersAreNoticed) {
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.setSubscribeStatus(true);
    std::thread feed([&] {
        for (uint32_t id = 1; id <= 40; ++id) {
            uint32_t now = g_now.fetch_add(40) + 40;
            AVframe f = makeFrame(id, now);
            handler.onRecvVideoFrame(f, now, 1, kPackets);
            handler.getDecodeThread().wakeUp();
            ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
        }
    });
    feed.join();
    ASSERT_FALSE(parent.decoder->decoded().empty());
    EXPECT_TRUE(parent.fastAccessFinished.empty());  // not from the decode thread
    handler.onTransRun(g_now.load());
    EXPECT_EQ(parent.fastAccessFinished, std::vector<uint64_t>{kStream});
    handler.onTransRun(g_now.load());
    EXPECT_EQ(parent.fastAccessFinished.size(), 1u);
    EXPECT_FALSE(handler.getVideoStreamHolder()->isSvcStream());

    uint32_t now = g_now.fetch_add(40) + 40;
    AVframe f = makeFrame(41, now);
    f.svcTid = 2;
    f.svcPrevTids = 0x06;
    handler.onRecvVideoFrame(f, now, 1, kPackets);
    EXPECT_TRUE(handler.getVideoStreamHolder()->isSvcStream());
    handler.stopThreads();
}

// Frames the pipeline drops after decoding come back as aborted: the holder
// counts them apart from the played ones.
TEST_F(VideoPlayHandlerTest, AbortedFramesAreNotPlayed) {
    VideoPlayHandler handler(&parent, kStream, 3);
    RenderRoute route(handler);
    parent.decoder->abortIds = {30, 31, 32};
    handler.setSubscribeStatus(true);
    std::thread feed([&] {
        for (uint32_t id = 1; id <= 60; ++id) {
            uint32_t now = g_now.fetch_add(40) + 40;
            AVframe f = makeFrame(id, now);
            handler.onRecvVideoFrame(f, now, 1, kPackets);
            handler.getDecodeThread().wakeUp();
            ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
        }
    });
    feed.join();
    handler.stopThreads();
    size_t decoded = parent.decoder->decoded().size();
    ASSERT_GT(decoded, 35u);
    VideoStreamHolder& holder = *handler.getVideoStreamHolder();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return parent.decoder->rendered() == decoded; }));
    EXPECT_EQ(holder.abortedCount(), 3u);
    EXPECT_EQ(holder.playedCount(), decoded - 3);
}

// Synthetic publisher through the whole per-stream path: a one-second
// fast-access burst, then the live stream at 25 fps with receive jitter, a
// key frame every 25 frames and, half-way, a forward jump of the sender's
// capture clock. The decoder sees the burst's key frame first and then frames
// in id order: burst frames the live stream overtook are left out, live
// frames all play; fast access ends at the first live key frame. After the
// jump the buffer holds frames due far in the future: with a maximum buffer
// configured it starts them afresh instead of waiting. Every decoded frame
// is rendered and the first play is announced once.
TEST_F(VideoPlayHandlerTest, SyntheticPublisherBurstJitterAndClockJump) {
    ConfigModule config(nullptr);
    ConfigChangeMap changes;
    config.video()->proxy()->onLiveVideoConfig({{137, 3000}}, changes);  // maximum buffer, ms
    ConfigModule::setInstance(&config);
    struct Unset {
        ~Unset() { ConfigModule::setInstance(nullptr); }
    } unset;
    VideoPlayHandler handler(&parent, kStream, 3);
    RenderRoute route(handler);
    handler.setSubscribeStatus(true);
    constexpr uint32_t kBurst = 25, kLast = 300, kJumpAt = 160, kJump = 100000;
    const uint32_t start = g_now.load();
    auto capOf = [&](uint32_t id) { return 20000 + (id - 1) * 40 + (id >= kJumpAt ? kJump : 0); };
    std::mt19937 rng(5);
    std::thread feed([&] {
        handler.onRecvFastAccessStampInfo(capOf(1), capOf(kBurst));
        uint32_t next = 1;
        for (uint32_t step = 0; step < 900; ++step) {
            uint32_t now = g_now.fetch_add(20) + 20;
            // The burst arrives at once; live frames 40 ms apart with up to 60 ms jitter.
            while (next <= kLast &&
                   (next <= kBurst || static_cast<int32_t>(now - (start + (next - kBurst) * 40 + rng() % 60)) >= 0)) {
                AVframe f = makeFrame(next, now);
                f.captureStamp = capOf(next);
                f.pts = f.captureStamp + 80;
                f.isFastAccess = next <= kBurst ? 1 : 0;
                f.frameType = (next - 1) % 25 == 0 ? 0 : 1;
                handler.onRecvVideoFrame(f, now, 1, kPackets);
                ++next;
            }
            handler.getDecodeThread().wakeUp();
            ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
        }
    });
    feed.join();
    handler.stopThreads();
    auto decoded = parent.decoder->decoded();
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.front().frameId, 1u);
    EXPECT_EQ(decoded.front().frameType, 0u);
    for (size_t i = 1; i < decoded.size(); ++i) {
        EXPECT_GT(decoded[i].frameId, decoded[i - 1].frameId);
        if (decoded[i].frameId > kBurst + 1) {
            EXPECT_EQ(decoded[i].frameId, decoded[i - 1].frameId + 1);
        }
    }
    VideoStreamHolder& holder = *handler.getVideoStreamHolder();
    EXPECT_FALSE(holder.getJitterBuffer().isInFastAccess());
    EXPECT_EQ(holder.lossCount(), 0u);
    EXPECT_EQ(decoded.back().frameId, kLast);
    // The first frame after the jump waited at most the maximum buffer.
    auto jumped = std::find_if(decoded.begin(), decoded.end(), [&](auto& d) { return d.frameId == kJumpAt; });
    ASSERT_NE(jumped, decoded.end());
    EXPECT_LT((jumped->at - start) - (kJumpAt - kBurst) * 40, 3000u + 500u + 100u);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return parent.decoder->rendered() == decoded.size(); }));
    EXPECT_EQ(parent.playStarts.load(), 1u);
}

// The SEI records of a shown frame reach the application: user data with the
// publisher's uid; a frame without SEI data tells nothing.
TEST_F(VideoPlayHandlerTest, SeiUserDataOfAShownFrameReachesTheApplication) {
    VideoPlayHandler handler(&parent, kStream, 3);
    RenderRoute route(handler);
    handler.setSubscribeStatus(true);
    // One user-data record: length (5 + data), type 2, data length, data.
    const std::string sei = std::string("\x00\x08\x02\x00\x03", 5) + "abc";
    std::thread feed([&] {
        for (uint32_t id = 1; id <= 40; ++id) {
            uint32_t now = g_now.fetch_add(40) + 40;
            AVframe f = makeFrame(id, now);
            if (id == 30) f.seiData = sei;
            // Two passes from here: a pass already under way may have read
            // the clock before the frame came, and frames left behind that
            // way pile up until the decode discard drops some.
            const uint32_t passes = handler.getDecodeThread().passes();
            handler.onRecvVideoFrame(f, now, 1, kPackets);
            handler.getDecodeThread().wakeUp();
            ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().passes() >= passes + 2; }));
        }
    });
    feed.join();
    // Time goes on until every frame held has been due.
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t now = g_now.fetch_add(40) + 40;
        handler.getDecodeThread().wakeUp();
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return handler.getDecodeThread().lastPassTick() == now; }));
    }
    handler.stopThreads();
    auto decoded = parent.decoder->decoded();
    ASSERT_TRUE(std::any_of(decoded.begin(), decoded.end(), [](auto& d) { return d.frameId == 30; }));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return parent.decoder->rendered() == decoded.size(); }));
    std::lock_guard<std::mutex> l(parent.seiMutex);
    ASSERT_EQ(parent.extraInfos.size(), 1u);
    EXPECT_EQ(parent.extraInfos[0].uid, handler.getSpeakerUid());
    EXPECT_EQ(parent.extraInfos[0].extraInfo, "abc");
    EXPECT_TRUE(parent.mixLayouts.empty());
}
