#include <gtest/gtest.h>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/videoplay/SenceQuality.h"

namespace {

AVframe played(uint32_t id, uint32_t pts, uint32_t recv, uint32_t pending, uint32_t prepare, uint32_t decoded,
               uint32_t show) {
    AVframe f;
    f.playFrameId = id;
    f.pts = pts;
    f.recvStamp = recv;
    f.pendingStamp = pending;
    f.prepareDecodeStamp = prepare;
    f.decodedStamp = decoded;
    f.playStamp = show;
    return f;
}

// A smooth first frame: 5 ms per stage.
AVframe first() { return played(1, 1000, 990, 995, 1000, 1005, 1010); }

class SenceQualityTest : public ::testing::Test {
protected:
    SenceQualityTest() { Logger::m_instance.setLoggerCallback(nullptr); }
    VideoSenceQuality q{1, 7};
    uint32_t noVideo = 0;
};

TEST_F(SenceQualityTest, FirstFramesAndFastAccessAreNotJudged) {
    AVframe stall = played(2, 1040, 1340, 1342, 1344, 1346, 2000);
    EXPECT_EQ(q.checkQuality(stall, noVideo), 0u);  // nothing to compare with
    q.reset();
    EXPECT_EQ(q.checkQuality(first(), noVideo), 0u);
    AVframe fast = played(2, 1040, 1000, 1000, 1000, 1000, 9000);
    fast.isFastAccess = 1;
    EXPECT_EQ(q.checkQuality(fast, noVideo), 0u);
    // Compared with the last normal frame, not the fast-access one.
    EXPECT_EQ(q.checkQuality(played(2, 1040, 1030, 1035, 1040, 1045, 1050), noVideo), 0u);
    q.onFrameAbortDecode(played(3, 1080, 1070, 1075, 1080, 1085, 1090));
    EXPECT_EQ(q.checkQuality(stall, noVideo), 0u);  // the frame after a drop
}

// Frame 2 arrives 40 ms of capture after frame 1 but is shown 300 ms later
// than that: the stage that grew by more than 200 ms is named.
TEST_F(SenceQualityTest, StallNamesTheStage) {
    struct Case {
        const char* stage;
        AVframe frame;
        uint32_t pushStep;  // spacing of recent pushes to the decoder, 0: none
        uint32_t expect;
        const char* line;  // after "[videoSenceQuality] 1 7 "
    };
    const Case cases[] = {
        {"decoded to show", played(2, 1040, 1030, 1035, 1040, 1045, 1350), 0, 8,
         "decode to play spend too long frameId 2 playDelta 340 capDelta 40 recvStamp 1030 pendingStamp 1035 "
         "prepareDecode 1040 decodeStamp 1045 playStamp 1350 lastPlayUse 5 playUse 305"},
        {"decoding", played(2, 1040, 1030, 1035, 1045, 1345, 1350), 0, 7,
         "decode spend too long frameId 2 playDelta 340 capDelta 40 recvStamp 1030 pendingStamp 1035 prepareDecode "
         "1045 decodeStamp 1345 playStamp 1350 lastDecodeUse 5 decodeUse 300 maxPushDecodeDelta 0"},
        {"decoding, pushed late", played(2, 1040, 1030, 1035, 1045, 1345, 1350), 150, 12,
         "push to decode delta too long frameId 2 playDelta 340 capDelta 40 capStamp 1040 recvStamp 1030 pendingStamp "
         "1035 prepareDecode 1045 decodeStamp 1345 playStamp 1350 maxDelta 150  decodeUseDelta 295"},
        {"pending to decode", played(2, 1040, 1030, 1040, 1340, 1345, 1350), 0, 6,
         "pending to decode spend too long frameId 2 playDelta 340 capDelta 40 recvStamp 1030 pendingStamp 1040 "
         "prepareDecode 1340 decodeStamp 1345 playStamp 1350 lastWaitDecodeUse 5 waitDecodeUse 300"},
        {"receive to pending", played(2, 1040, 1030, 1335, 1340, 1345, 1350), 0, 5,
         "recv to pending too long frameId 2 playDelta 340 capDelta 40 recvStamp 1030 pendingStamp 1335 prepareDecode "
         "1340 decodeStamp 1345 playStamp 1350 lastPendingUse 5 pendingUse 305"},
        {"receive to show", played(2, 1040, 1200, 1300, 1310, 1320, 1350), 0, 4,
         "recv to play too long frameId 2 playDelta 340 capDelta 40 recvDelta 210 recvStamp 1200 pendingStamp 1300 "
         "prepareDecode 1310 decodeStamp 1320 playStamp 1350"},
        {"nobody", played(2, 1040, 1340, 1342, 1344, 1346, 1350), 0, 1,
         "incontinuous frameId 2 lastCapStamp 1000 capStamp 1040 capDelta 40 lastPlayStamp 1010 playStamp 1350 "
         "playDelta 340 recvStamp 1340 pendingStamp 1342 prepareDecode 1344 decodeStamp 1346"},
        {"gap of exactly 200", played(2, 1040, 1030, 1035, 1040, 1045, 1250), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        VideoSenceQuality sq(1, 7);
        if (c.pushStep != 0)
            for (uint32_t i = 0; i < 5; ++i) sq.pushFrameToDecode(i, 500 + i * c.pushStep, i == 0 ? 1040 : 2000 + i);
        uint32_t nv = 0;
        ASSERT_EQ(sq.checkQuality(first(), nv), 0u);
        EXPECT_EQ(sq.checkQuality(c.frame, nv), c.expect) << c.stage;
        EXPECT_EQ(nv, c.expect == 0 ? 200u : 300u) << c.stage;
        if (c.line != nullptr)
            EXPECT_EQ(log.count(std::string("[videoSenceQuality] 1 7 ") + c.line), 1u) << c.stage;
        else
            EXPECT_EQ(log.count("[videoSenceQuality]"), 0u) << c.stage;
    }
}

TEST_F(SenceQualityTest, SkippedFramesByDiscardOrNot) {
    for (bool discarded : {false, true}) {
        VideoSenceQuality sq(1, 7);
        if (discarded)
            for (uint32_t id = 2; id <= 9; ++id) sq.addDiscardFrame(id);
        uint32_t nv = 0;
        sq.checkQuality(first(), nv);
        EXPECT_EQ(sq.checkQuality(played(10, 1360, 1350, 1355, 1360, 1365, 1370), nv), discarded ? 9u : 2u);
        EXPECT_EQ(nv, 360u);
    }
}

TEST_F(SenceQualityTest, SyncChangeIgnoresOneVerdictWithin20s) {
    q.checkQuality(first(), noVideo);
    q.setSyncIgnoreBadQualityStamp(1000);
    uint32_t pts = 1000, show = 1010;
    auto stall = [&](uint32_t id) {
        pts += 40;
        show += 40 + 300;
        return q.checkQuality(played(id, pts, show - 10, show - 8, show - 6, show - 4, show), noVideo);
    };
    LogCapture log;
    EXPECT_EQ(stall(2), 0u);  // ignored, the stamp is cleared
    EXPECT_EQ(log.count("[videoSenceQuality] 1 7 sync ignore frame frameId 2 lastCapStamp 1000 capStamp 1040 "
                        "lastPlayStamp 1010 playStamp 1350 lastIgnoreBadStamp 1000 interval 350"),
              1u);
    EXPECT_EQ(stall(3), 1u);
}

// Back from the background the stamp waits for the first pause of the
// picture; while the application is still in the background it is kept
// however old it gets, and only in the foreground does it lapse after 20 s.
TEST_F(SenceQualityTest, BackgroundStampLapsesOnlyInTheForeground) {
    UserInfo::create();
    const char* lapse = "[videoSenceQuality] 1 7 set background ignore bad quality stamp from 1000 to 0";
    for (bool background : {true, false}) {
        SCOPED_TRACE(background ? "in the background" : "in the foreground");
        UserInfo::instance()->setInBackGround(background);
        VideoSenceQuality sq(1, 7);
        uint32_t nv = 0;
        sq.checkQuality(first(), nv);
        sq.setBGIgnoreBadQualityStamp(1000);
        LogCapture log;
        sq.checkQuality(played(2, 1040, 21030, 21035, 21040, 21045, 21050), nv);  // 20050 ms after the stamp
        EXPECT_EQ(log.count(lapse), background ? 0u : 1u);
        // More than a second's frames (23 without a known rate) went to the
        // decoder between the last shown frame and this stalled one: the
        // kept stamp takes the stall for the pause of the background.
        for (uint32_t i = 0; i < 30; ++i) sq.pushFrameToDecode(2 + i, 21000 + i, 1040 + 40 * i);
        const uint32_t verdict = sq.checkQuality(played(3, 2200, 21100, 21105, 21110, 21115, 23000), nv);
        EXPECT_EQ(verdict == 0, background) << verdict;
    }
    UserInfo::instance()->setInBackGround(false);
    UserInfo::release();
}

// A stamp running backwards is a fault of the caller; each checker names
// the stamp it judges by.
TEST_F(SenceQualityTest, BackwardsShowStampIsLoggedInTheCheckersWords) {
    LogCapture log;
    uint32_t nv = 0;
    q.checkQuality(first(), nv);
    EXPECT_EQ(q.checkQuality(played(2, 1040, 1000, 1001, 1002, 1003, 1005), nv), 0u);
    EXPECT_EQ(log.count("[videoSenceQuality] 1 7 !!!bug in func checkFrameIncontinuous lastCapStamp 1000 capStamp "
                        "1040 lastPlayStamp 1010 playStamp 1005"),
              1u);
    RenderSenceQuality r(1, 7);
    FrameTraceAttribute a;
    a.playFrameId = 1;
    a.pts = 1000;
    a.renderStamp = 1010;
    r.checkQuality(a, nv);
    FrameTraceAttribute b = a;
    b.playFrameId = 2;
    b.pts = 1040;
    b.renderStamp = 1005;
    EXPECT_EQ(r.checkQuality(b, nv), 0u);
    EXPECT_EQ(log.count("[renderSenceQuality] 1 7 !!!bug in func checkFrameIncontinuous lastCapStamp 1000 capStamp "
                        "1040 lastRenderStamp 1010 renderStamp 1005"),
              1u);
}

// With B frames the decoder is given a frame before frames shown ahead of
// it: shown after the last of them, it follows its own push, so no frame
// went to the decoder between the two and it is no pause of the picture.
TEST_F(SenceQualityTest, AFramePushedBeforeTheLastShownOneIsNoRenderPause) {
    VideoSenceQuality sq(1, 7);
    // Decode order I P B B: pts 1000, 1120, 1040, 1080, pushed 10 ms apart.
    const uint32_t pushed[] = {1000, 1120, 1040, 1080};
    for (uint32_t i = 0; i < 4; ++i) sq.pushFrameToDecode(i + 1, 500 + 10 * i, pushed[i]);
    uint32_t nv = 0;
    sq.checkQuality(played(3, 1080, 990, 995, 1000, 1005, 1010), nv);  // the last B frame was shown
    EXPECT_FALSE(sq.isRenderPause(1120));
    // Pushed after the last shown one, 30 frames more than a second's 23.
    for (uint32_t i = 0; i < 30; ++i) sq.pushFrameToDecode(10 + i, 600 + i, 2000 + 40 * i);
    EXPECT_TRUE(sq.isRenderPause(2000 + 40 * 29));
}

TEST_F(SenceQualityTest, ShowWindowKeepsTheLastFiveSeconds) {
    for (uint32_t i = 0; i <= 100; ++i)
        q.checkQuality(played(i + 1, 1000 + i * 100, 0, 0, 0, 0, 1000 + i * 100), noVideo);
    EXPECT_EQ(q.showWindowSize(), 51u);  // shows 5000..10000 ms back: a 5001-ms-old one is gone
}

TEST_F(SenceQualityTest, LowFrameRateByDiscardOrNot) {
    for (bool discarded : {false, true}) {
        VideoSenceQuality sq(1, 7);
        uint32_t nv = 0, code = 0, at = 0;
        // 5 frames a second shown, every third id: two of three never shown.
        for (uint32_t i = 0; i < 40 && code == 0; ++i) {
            uint32_t id = 1 + 3 * i;
            if (discarded) {
                sq.addDiscardFrame(id + 1);
                sq.addDiscardFrame(id + 2);
            }
            code = sq.checkQuality(played(id, 1000 + i * 200, 0, 0, 0, 0, 5000 + i * 200), nv);
            at = i;
        }
        EXPECT_EQ(code, discarded ? 10u : 3u);
        EXPECT_EQ(at, 21u);  // the first frame more than 4000 ms after the window's oldest
    }
}

TEST_F(SenceQualityTest, RenderQueueStallOnlyForRender) {
    RenderSenceQuality r(1, 7);
    FrameTraceAttribute a;
    a.playFrameId = 1;
    a.pts = 1000;
    a.recvStamp = 990;
    a.pendingStamp = 995;
    a.prepareDecodeStamp = 1000;
    a.decodedStamp = 1005;
    a.inRenderQueueStamp = 1007;
    a.renderStamp = 1010;
    uint32_t nv = 0;
    EXPECT_EQ(r.checkQuality(a, nv), 0u);
    FrameTraceAttribute b = a;
    b.playFrameId = 2;
    b.pts = 1040;
    b.recvStamp = 1030;
    b.pendingStamp = 1035;
    b.prepareDecodeStamp = 1040;
    b.decodedStamp = 1045;
    b.inRenderQueueStamp = 1047;
    b.renderStamp = 1350;
    b.prerenderStamp = 1046;
    LogCapture log;
    EXPECT_EQ(r.checkQuality(b, nv), 11u);
    EXPECT_EQ(log.count("[renderSenceQuality] 1 7 in render queue too long frameId 2 lastFrameId 1 renderDelta 340 "
                        "capDelta 40 recvStamp 1030 pendingStamp 1035 prepareDecode 1040 decodeStamp 1045 "
                        "inRenderQueueStamp 1047 renderStamp 1350 lastInRenderQueUse 3 curInRenderQueUse 303"),
              1u);
    r.printFrameInfo(b);
    EXPECT_EQ(log.count("[renderSenceQuality] 1 7 on frame play, frameId 2 capStamp 1040 recvStamp 1030 pendingStamp "
                        "1035 prepareDecode 1040 decodedStamp 1045 prerenderStamp 1046 inRenderQueueStamp 1047 "
                        "renderStamp 1350"),
              1u);
    AVframe shown = first();
    shown.discardFlag = 1;
    q.printFrameInfo(shown);
    EXPECT_EQ(log.count("[videoSenceQuality] 1 7 on frame play, frameId 1 discard 1 capStamp 1000 recvStamp 990 "
                        "pendingStamp 995 prepareDecode 1000 decodedStamp 1005 playStamp 1010"),
              1u);
}

// The viewer sees a stall when a frame is rendered more than 300 ms after
// the one before; stamps running backwards are no stall. Only the render
// checker counts these.
TEST_F(SenceQualityTest, UserStallIsARenderGapOverThreeHundredMs) {
    struct Case {
        const char* name;
        uint32_t base;  // pts and render stamp of the first frame
        int32_t ptsStep, renderStep;
        uint32_t expect;
    };
    const Case cases[] = {
        {"gap of 300 ms", 1000, 40, 300, 0},
        {"gap of 301 ms", 1000, 40, 301, 1},
        {"render stamp backwards", 1000, 40, -1, 0},
        {"pts backwards", 1000, -1, 500, 0},
        {"across the stamp wrap", 0xFFFFFFF0u, 40, 301, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSenceQuality r(1, 7);
        FrameTraceAttribute a;
        a.playFrameId = 1;
        a.pts = c.base;
        a.renderStamp = c.base;
        uint32_t nv = 0;
        r.checkQuality(a, nv);
        FrameTraceAttribute b = a;
        b.playFrameId = 2;
        b.pts = a.pts + static_cast<uint32_t>(c.ptsStep);
        b.renderStamp = a.renderStamp + static_cast<uint32_t>(c.renderStep);
        EXPECT_EQ(r.checkVideoUserQuality(b), c.expect);
        EXPECT_EQ(r.userStallCount(), 0u);  // the test alone counts nothing
        r.checkQuality(b, nv);
        EXPECT_EQ(r.userStallCount(), c.expect);
    }
    // The play-time checker has no user-stall count.
    EXPECT_EQ(q.checkQuality(first(), noVideo), 0u);
    EXPECT_NE(q.checkQuality(played(2, 1040, 1030, 1035, 1040, 1045, 1500), noVideo), 0u);
    EXPECT_EQ(q.userStallCount(), 0u);
}

}  // namespace
