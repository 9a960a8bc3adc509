// A played stream's statistics receiver, as the play handler takes it from
// the process's source: what the holder, play tracer and render check
// report lands in the stream's record, the first-video measurement and the
// process-wide video statistics.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "media/transport/statistics/VideoStreamHolderStaticsImp.h"
#include "media/transport/statistics/tests/VideoStatTestEnv.h"

namespace {

constexpr uint64_t kStream = uint64_t{88} << 32 | 3;

class VideoStreamHolderStaticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stats = std::make_unique<VideoStaticsImp>();
        source = IVideoStreamHolderStaticsSource::processSource();
        ASSERT_EQ(source, VideoStreamHolderStaticsImp::source());
        receiver = source->acquireStatics(kStream);
        ASSERT_NE(receiver, nullptr);
    }
    void TearDown() override {
        if (receiver != nullptr) source->releaseStatics(receiver);
        stats.reset();
    }
    comptr<IVideoDLStatics> record() { return VideoDLStaticsMgrImp::get()->getDLStatics(kStream); }
    VideoGlobalStaticsImp* global() { return dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance()); }

    video_stat_test::Env env;
    std::unique_ptr<VideoStaticsImp> stats;
    IVideoStreamHolderStaticsSource* source = nullptr;
    IVideoStreamHolderStatics* receiver = nullptr;
};

TEST_F(VideoStreamHolderStaticsTest, TheHoldersCountsLandInTheStreamsRecordAndItsViewerValues) {
    // The receiver made the stream's record; the play module's later
    // registration keeps it.
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    VideoDLStaticsMgrImp::get()->addStream(kStream);
    EXPECT_EQ(record().get(), r.get());

    struct Case {
        std::function<void(IVideoStreamHolderStatics&)> feed;
        int times;
        bool firstMap;
        uint32_t key, value;
    };
    const Case cases[] = {
        {[](auto& s) { s.addRecvFrameCount(false); }, 6, true, 397, 6},
        {[](auto& s) { s.addPendingFrameCount(); }, 5, true, 398, 5},
        {[](auto& s) { s.addPushToDecodeFrameCount(); }, 4, true, 399, 4},
        {[](auto& s) { s.addDecodedFrameCount(); }, 4, true, 406, 4},
        {[](auto& s) { s.addAbortDecodeFrameCount(); }, 1, true, 450, 1},
        {[](auto& s) { s.addPushToRenderFrameCount(); }, 3, true, 407, 3},
        {[](auto& s) { s.addRenderFrameCount(); }, 3, true, 408, 3},
        {[](auto& s) { s.addVideoDecodeDiscardCount(); }, 2, true, 347, 2},
        {[](auto& s) { s.addVideoRawDiscardCount(); }, 1, true, 564, 1},
        {[](auto& s) { s.addVideoLatePlayCnt(); }, 2, true, 519, 2},
        {[](auto& s) { s.setVideoPendingCnt(9); }, 1, true, 538, 9},
        {[](auto& s) { s.setDiscardPFrame(); }, 1, true, 358, 1},
        {[](auto& s) { s.addLossCount(4); }, 1, true, 301, 4},
        {[](auto& s) { s.addVideoNoDrawPeriod(250); }, 2, true, 524, 500},
        {[](auto& s) { s.addDecodeUse(12); }, 2, true, 355, 12},
        {[](auto& s) { s.addFrameDecodeSpent(8); }, 1, false, 454, 8},
        {[](auto& s) { s.addFrameRenderSpent(5); }, 1, false, 475, 5},
    };
    for (const Case& c : cases)
        for (int i = 0; i < c.times; ++i) c.feed(*receiver);
    // Played frames and the ones counted lost make the play count.
    receiver->addPlayCount();
    receiver->addPlayCount();

    std::map<uint32_t, uint32_t> first, second;
    r->assembleViewerQualityStatics(first, second, false);
    for (const Case& c : cases) {
        const auto& m = c.firstMap ? first : second;
        ASSERT_EQ(m.count(c.key), 1u) << c.key;
        EXPECT_EQ(m.at(c.key), c.value) << c.key;
    }
    EXPECT_EQ(first.at(300), 2u + 4u);

    // Given back, the receiver no longer holds the record; the registry does.
    source->releaseStatics(receiver);
    receiver = nullptr;
    EXPECT_EQ(r->refCount(), 2u);
}

// The jitter buffer's samples give the period's lowest and highest receive
// jitter; frames handed to the decoder give the largest capture-stamp step.
TEST_F(VideoStreamHolderStaticsTest, ReceiveJitterAndDecodeStepsReachTheViewerValues) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    for (uint32_t j : {30u, 10u, 50u}) receiver->onNewRecvJitter(j);
    receiver->updateFrameDtsAndToDecodets(1000, 5000);
    receiver->updateFrameDtsAndToDecodets(1040, 5040);
    receiver->updateFrameDtsAndToDecodets(1140, 5100);
    std::map<uint32_t, uint32_t> first, second;
    r->assembleViewerQualityStatics(first, second, false);
    EXPECT_EQ(first.at(455), 10u);
    EXPECT_EQ(first.at(456), 50u);
    EXPECT_EQ(first.at(472), 100u);
}

TEST_F(VideoStreamHolderStaticsTest, FramesFromTheNetworkMarkTheCycleForTheNoVideoReason) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isRecvFrameInCycle());
    // A delta frame, then a key frame whose play stamp runs 30 ms ahead of
    // its capture, then one whose play stamp lies before it (no delta).
    receiver->onRecvVideoFrame(false, false, 1000, 0, 0);
    EXPECT_TRUE(r->isRecvFrameInCycle());
    EXPECT_FALSE(r->isRecvIFrameInCycle());
    receiver->onRecvVideoFrame(true, false, 1040, 5030, 5000);
    receiver->onRecvVideoFrame(false, false, 1080, 4000, 5000);
    // On the wrapping tick a play stamp exactly 2^31 - 1 ms past its capture
    // is not at or after it: no delta either.
    receiver->onRecvVideoFrame(false, false, 1090, 5000u + 0x7FFFFFFFu, 5000);
    EXPECT_TRUE(r->isRecvIFrameInCycle());
    std::map<uint32_t, uint32_t> first, second;
    r->assembleViewerQualityStatics(first, second, false);
    EXPECT_EQ(second.at(409), 30u);
    // The first key frame also reaches the first-video measurement.
    FirstVideoStaticsImp* f = FirstVideoStaticsImp::get();
    ASSERT_NE(f, nullptr);
    receiver->onFirstVideoFrameToPending(1100);
    EXPECT_EQ(f->getRecvToPendingSpent(), 60u);
    // The report's cycle end clears the flags.
    r->resetPlayStatics();
    EXPECT_FALSE(r->isRecvFrameInCycle());
    EXPECT_FALSE(r->isRecvIFrameInCycle());
}

TEST_F(VideoStreamHolderStaticsTest, BadFramesStallsAndDrawsReachTheProcessWideStatistics) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    std::map<uint32_t, uint32_t> before;
    // The five-minute keys carry the viewer-seen stall.
    global()->assembleViewerStatics(before, 300, false, 1000);
    EXPECT_EQ(before.at(568), 0u);
    EXPECT_FALSE(global()->hasVideoPlayed(kStream));

    receiver->onVideoFrameDrawn();
    receiver->onBadQualityFrame(4, 0);
    receiver->onBadQualityFrame(7, 320);
    receiver->onUserStall();
    // The first render verdict of the cycle stays.
    receiver->onRenderSenseQuality(9);
    receiver->onRenderSenseQuality(2);
    EXPECT_TRUE(global()->hasVideoPlayed(kStream));
    std::map<uint32_t, uint32_t> after;
    global()->assembleViewerStatics(after, 300, false, 1000);
    EXPECT_EQ(after.at(568), 1u);
    EXPECT_EQ(after.at(392), 9u);
    // The stream's own: two bad frames, one no-video interval.
    EXPECT_EQ(r->getVideoBadQualityCnt(), 2u);
    std::map<uint32_t, uint32_t> minute;
    r->rget1MinBadQuality(minute);
    EXPECT_EQ(minute.at(735), 320u);
    EXPECT_EQ(minute.at(738), 2u);
}

TEST_F(VideoStreamHolderStaticsTest, DrawnFramesGiveRenderDelaysStampStepsAndCaptureToPlayPairs) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    // Rendered 40 and 60 ms after entering the pending list, play stamps
    // 70 ms apart; a frame "rendered" before it was pending gives nothing.
    receiver->onFrameRendered(1000, 1040, 5000);
    receiver->onFrameRendered(1070, 1130, 5070);
    receiver->onFrameRendered(2000, 1990, 9000);
    // Nor is one "rendered" exactly 2^31 - 1 ms after it entered the list.
    receiver->onFrameRendered(3000, 3000u + 0x7FFFFFFFu, 9100);
    static_cast<VideoDLStatics&>(*r).checkCycle();  // the one-second step's cycle close alone
    std::map<uint32_t, uint32_t> first, second;
    r->assembleViewerQualityStatics(first, second, false);
    EXPECT_EQ(second.at(415), 60u);
    EXPECT_EQ(second.at(460), 50u);
    std::string steps;
    r->getStr20sPtsDiffMax(steps);
    EXPECT_EQ(steps, "70-");
    // Capture-to-play pairs outside fast access only.
    receiver->addVideoPlayDelta(40, 5000, 1040, false);
    receiver->addVideoPlayDelta(40, 5070, 1110, true);
    std::map<uint32_t, uint32_t> pairs;
    r->getAndResetCapToPlayStamps(pairs);
    EXPECT_EQ(pairs, (std::map<uint32_t, uint32_t>{{5000, 1040}}));
}

TEST_F(VideoStreamHolderStaticsTest, CaptureToPlayPairsBecomeTotalDelaysOnceTheClocksAreSynchronised) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    auto totalDelay = [&] {
        static_cast<VideoDLStatics&>(*r).calculateTotalDelay(9000);
        return r->getTotalDelay();
    };
    // Without a clock sync the pairs are taken and dropped.
    receiver->addVideoPlayDelta(10, 5000, 5120, false);
    receiver->takeCaptureToPlayDelays(88);
    std::map<uint32_t, uint32_t> left;
    r->getAndResetCapToPlayStamps(left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(totalDelay(), 0u);
    // Both clocks on the common base: shown 120 and 80 ms after capture.
    const bool ownSync = TimeSyncImp::instance() == nullptr;
    TimeSyncImp::create();
    TimeSyncImp* sync = TimeSyncImp::instance();
    sync->updateMyUid(42);
    sync->setNtpInfoByUid(42, 0, 0, 0);
    sync->setNtpInfoByUid(88, 0, 0, 0);
    receiver->addVideoPlayDelta(10, 5000, 5120, false);
    receiver->addVideoPlayDelta(10, 6000, 6080, false);
    receiver->takeCaptureToPlayDelays(88);
    EXPECT_EQ(totalDelay(), 100u);
    if (ownSync) TimeSyncImp::release();
}

// A drawn frame's capture-to-render delay, on the speaker's clock mapped
// onto ours: nothing without a clock sync or for an unknown speaker; the
// sync's one-second offset is taken off a delay above a second.
TEST_F(VideoStreamHolderStaticsTest, CaptureToRenderDelaysOnceTheClocksAreSynchronised) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    auto c2r = [&] {
        std::map<uint32_t, uint32_t> first, second;
        r->assembleViewerQualityStatics(first, second, false);
        return std::make_pair(second.at(461), second.at(462));
    };
    receiver->onFrameCaptureToRender(88, 5000, 5120);
    EXPECT_EQ(c2r(), std::make_pair(0u, 0u));
    const bool ownSync = TimeSyncImp::instance() == nullptr;
    TimeSyncImp::create();
    TimeSyncImp* sync = TimeSyncImp::instance();
    sync->updateMyUid(42);
    sync->setNtpInfoByUid(42, 0, 0, 0);
    sync->setNtpInfoByUid(88, 0, 0, 0);
    receiver->onFrameCaptureToRender(77, 5000, 5300);  // nobody's clock known for 77
    EXPECT_EQ(c2r(), std::make_pair(0u, 0u));
    // Shown 120 and 80 ms after capture: 1120 and 1080 with the offset.
    receiver->onFrameCaptureToRender(88, 5000, 5120);
    receiver->onFrameCaptureToRender(88, 6000, 6080);
    EXPECT_EQ(c2r(), std::make_pair(100u, 120u));
    // A render stamp 200 ms before the capture mapped onto our clock (the
    // speaker's clock 1100 ms ahead): with the offset under a second, kept
    // as it is.
    sync->setNtpInfoByUid(88, 0, 1100, 0);
    r->resetPlayStatics();
    receiver->onFrameCaptureToRender(88, 7100, 5800);
    EXPECT_EQ(c2r(), std::make_pair(800u, 800u));
    if (ownSync) TimeSyncImp::release();
}

TEST_F(VideoStreamHolderStaticsTest, TheFirstFramesMilestonesGoToTheFirstVideoMeasurement) {
    FirstVideoStaticsImp* f = FirstVideoStaticsImp::get();
    ASSERT_NE(f, nullptr);
    receiver->onFirstVideoFrameToPending(1000);
    receiver->onFirstVideoFramePrepareDecode(1040);
    receiver->onFirstVideoFrameDecoded(1100);
    // Only the first of each counts.
    receiver->onFirstVideoFramePrepareDecode(1090);
    EXPECT_EQ(f->getPendingToDecodeSpent(), 40u);
    EXPECT_EQ(f->getDecodeSpent(), 60u);
}

// The holder's minute line takes the frames that failed to decode from the
// stream's record, which then counts afresh.
TEST_F(VideoStreamHolderStaticsTest, TheFailedDecodesAreTakenFromTheRecordOnce) {
    ASSERT_TRUE(record());
    for (int i = 0; i < 3; ++i) receiver->addDecodeFailedFrameCount();
    EXPECT_EQ(receiver->regetDecodeFailedCount(), 3u);
    EXPECT_EQ(receiver->regetDecodeFailedCount(), 0u);
    receiver->addDecodeFailedFrameCount();
    EXPECT_EQ(record()->regetDecodeFailedCount(), 1u);
}

TEST(VideoStreamHolderStaticsAlone, WithoutStatisticsTheReceiverDropsItsCalls) {
    video_stat_test::Env env;
    VideoStreamHolderStaticsImp s(kStream);
    EXPECT_FALSE(s.record());
    s.addRecvFrameCount(true);
    s.addLossCount(3);
    s.onBadQualityFrame(2, 100);
    s.onUserStall();
    s.onVideoFrameDrawn();
    s.onFirstVideoFramePlayed(5);
    s.addDecodeFailedFrameCount();
    EXPECT_EQ(s.regetDecodeFailedCount(), 0u);
}

}  // namespace

namespace {

TEST_F(VideoStreamHolderStaticsTest, AFramePlayedAfterAWatchRequestGivesTheWatchDelayOnce) {
    comptr<IVideoDLStatics> r = record();
    ASSERT_TRUE(r);
    struct Case {
        uint32_t watch, subscribe, now;
        bool taken;
        uint32_t delay, subscribeDelta;
    };
    const Case cases[] = {
        {0, 0, 5000, false, 0, 0},                                                // no watch request pending
        {1000, 0, 1800, true, 800, 0},                                            // no subscribe stamp: the whole wait
        {1000, 1499, 2000, true, 1000, 499},                                      // under half a second: still counted
        {1000, 1400, 2000, true, 1000, 400}, {1000, 1500, 2000, true, 500, 500},  // half a second or more: left out
        {1000, 900, 2000, true, 1000, 0},                                         // subscribed before the request
    };
    for (const Case& c : cases) {
        r->setWatchStamp(c.watch);
        r->setSubscribeStamp(c.subscribe);
        uint32_t delay = 0, sub = 0;
        EXPECT_EQ(receiver->takeWatchDelay(c.now, delay, sub), c.taken) << c.watch << " " << c.subscribe;
        if (!c.taken) continue;
        EXPECT_EQ(delay, c.delay) << c.watch << " " << c.subscribe;
        EXPECT_EQ(sub, c.subscribeDelta) << c.watch << " " << c.subscribe;
        // Measured once: both stamps are used up.
        EXPECT_EQ(r->getWatchStamp(), 0u);
        EXPECT_EQ(r->getSubscribeStamp(), 0u);
        EXPECT_FALSE(receiver->takeWatchDelay(c.now + 40, delay, sub));
    }
}

}  // namespace
