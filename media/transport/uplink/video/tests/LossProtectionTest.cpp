// The loss-protection logic: the protection table's stated shape, the
// factor conversion, the NACK/FEC hybrid rules and the loss history.
#include <gtest/gtest.h>

#include <thread>

#include "media/transport/uplink/video/media_opt_util.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

namespace {

int tableAt(int row, int loss) { return fec_table::at(row * fec_table::kLossCols + loss); }

TEST(ProtectionTableTest, HasTheStatedShape) {
    int maxAll = 0;
    for (int r = 0; r < fec_table::kRateRows; ++r) {
        EXPECT_EQ(tableAt(r, 0), 0) << r;
        int top = 0;
        for (int l = 1; l < fec_table::kLossCols; ++l) {
            bool allowedFall = r >= 1 && r <= 4 && l == 120;
            if (!allowedFall) {
                EXPECT_GE(tableAt(r, l), tableAt(r, l - 1)) << r << " " << l;
            }
            top = std::max(top, tableAt(r, l));
        }
        maxAll = std::max(maxAll, top);
        if (r == 0) {
            EXPECT_EQ(top, 51);
        } else if (r <= 3) {
            EXPECT_LT(top, 127) << r;
        } else {
            EXPECT_EQ(top, 127) << r;
        }
    }
    EXPECT_EQ(maxAll, 127);
    const int falls[4][2] = {{87, 78}, {105, 88}, {116, 100}, {127, 115}};
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(tableAt(r, 119), falls[r - 1][0]);
        EXPECT_EQ(tableAt(r, 120), falls[r - 1][1]);
    }
    EXPECT_LT(tableAt(5, 64), 127);
    EXPECT_EQ(tableAt(5, 65), 127);
    const int row5[20] = {0, 0, 0, 0, 0, 0, 0, 4, 14, 27, 27, 27, 27, 27, 31, 41, 52, 52, 56, 69};
    const int row20[20] = {0, 29, 29, 29, 29, 29, 56, 56, 59, 70, 70, 79, 86, 89, 89, 89, 89, 89, 100, 100};
    const int row49[20] = {0, 13, 27, 40, 54, 54, 67, 76, 76, 76, 85, 85, 85, 85, 85, 85, 112, 112, 112, 112};
    for (int l = 0; l < 20; ++l) {
        EXPECT_EQ(tableAt(5, l), row5[l]);
        EXPECT_EQ(tableAt(20, l), row20[l]);
        EXPECT_EQ(tableAt(49, l), row49[l]);
    }
}

TEST(ProtectionMethodTest, FactorConversionAndTheHybridRules) {
    EXPECT_EQ(VCMFecMethod::ConvertFECRate(0), 0);
    EXPECT_EQ(VCMFecMethod::ConvertFECRate(51), 64);
    EXPECT_EQ(VCMFecMethod::ConvertFECRate(128), 255);

    VCMProtectionParameters p;
    p.filteredLoss = 20 / 255.0f;
    p.bitRate = 300;
    p.frameRate = 30;
    p.frameWidth = 640;
    p.frameHeight = 360;
    struct Case {
        int64_t rtt;
        float bitRate;
        bool deltaProtected, keyProtected;
        int maxFrames;
    };
    for (Case c : {Case{30, 300, false, true, 2}, Case{40, 300, true, true, 2}, Case{100, 100, false, false, 6},
                   Case{250, 100, true, true, 6}}) {
        VCMNackFecMethod m(40, -1);
        p.rtt = c.rtt;
        p.bitRate = c.bitRate;
        m.UpdateParameters(&p);
        EXPECT_EQ(m.RequiredProtectionFactorD() != 0, c.deltaProtected) << c.rtt << " " << c.bitRate;
        EXPECT_EQ(m.RequiredProtectionFactorK() != 0, c.keyProtected) << c.rtt << " " << c.bitRate;
        EXPECT_EQ(m.MaxFramesFec(), c.maxFrames) << c.rtt;
    }
    // Frames per group: two round trips of frames, 1 to 6.
    VCMNackFecMethod m(40, -1);
    p.rtt = 100;
    p.frameRate = 15;
    p.bitRate = 300;
    m.UpdateParameters(&p);
    EXPECT_EQ(m.MaxFramesFec(), 3);
    p.rtt = 400;
    p.frameRate = 30;
    m.UpdateParameters(&p);
    EXPECT_EQ(m.MaxFramesFec(), 6);
    // No loss: no protection. No frame rate or no resolution: none either.
    p.filteredLoss = 0;
    m.UpdateParameters(&p);
    EXPECT_EQ(m.RequiredProtectionFactorK(), 0);
    p.filteredLoss = 0.1f;
    p.frameRate = 0;
    m.UpdateParameters(&p);
    EXPECT_EQ(m.RequiredProtectionFactorK(), 0);
    p.frameRate = 30;
    p.frameWidth = p.frameHeight = 0;
    m.UpdateParameters(&p);
    EXPECT_EQ(m.RequiredProtectionFactorK(), 0);
}

TEST(LossProtectionLogicTest, TheWorstSecondOfTheLastTenDrivesTheLoss) {
    VCMLossProtectionLogic logic(0);
    EXPECT_EQ(logic.FilteredLoss(0, kMaxFilter, 20), 20);
    EXPECT_EQ(logic.FilteredLoss(1000, kMaxFilter, 5), 20);
    EXPECT_EQ(logic.FilteredLoss(2000, kMaxFilter, 5), 20);
    EXPECT_EQ(logic.FilteredLoss(10000, kMaxFilter, 5), 20);
    EXPECT_EQ(logic.FilteredLoss(10001, kMaxFilter, 5), 5);
}

TEST(LossProtectionLogicTest, TheLossSecondsRunOnAcrossTheWrapOfTheTick) {
    const int64_t t0 = 0xFFFFFC18u;  // 1000 ms before the 32-bit tick wraps
    auto at = [&](uint32_t ms) { return static_cast<int64_t>(static_cast<uint32_t>(t0 + ms)); };
    VCMLossProtectionLogic logic(t0);
    EXPECT_EQ(logic.FilteredLoss(at(0), kMaxFilter, 20), 20);
    EXPECT_EQ(logic.FilteredLoss(at(2000), kMaxFilter, 5), 20);
    EXPECT_EQ(logic.FilteredLoss(at(10000), kMaxFilter, 5), 20);
    EXPECT_EQ(logic.FilteredLoss(at(10001), kMaxFilter, 5), 5);
}

// The FEC sender reports every frame on the media task thread while the
// transport thread evaluates: the evaluation reads whole figures, and when
// both are done the filters hold what the frames said.
TEST(LossProtectionLogicTest, FrameFiguresArriveWhileTheTransportEvaluates) {
    VCMLossProtectionLogic logic(0);
    logic.updateResolution(640, 360);
    logic.UpdateBitRate(300.0f);
    logic.UpdateFilteredLossPr(25);
    std::thread media([&] {
        for (int64_t t = 1; t <= 20000; ++t) {
            logic.UpdatePacketsPerFrame(4.0f, t);
            if (t % 30 == 0) {
                logic.UpdatePacketsPerFrameKey(12.0f, t);
                logic.UpdateKeyFrameSize(9000.0f);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) logic.UpdateMethod(30, nullptr);
    media.join();
    EXPECT_FLOAT_EQ(logic.packetsPerFrame(), 4.0f);
    EXPECT_FLOAT_EQ(logic.packetsPerFrameKey(), 12.0f);
    EXPECT_FLOAT_EQ(logic.keyFrameSize(), 9000.0f);
}

TEST(LossProtectionLogicTest, EvaluatesOnlyWhenTheInputsChangeAndFeedsTheSender) {
    uplink_test::World world;
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 0}, {119, 1u << 28}});
    video_test::Host host;
    VideoSender sender(&host);
    VCMLossProtectionLogic logic(0);
    logic.updateResolution(640, 360);
    VCMLossProtectionLogic::Inputs in{300000, 100, 0.1f, 30};
    logic.checkNetWorkStatus(in, 1000, &sender);
    ASSERT_EQ(logic.evaluations(), 1u);
    EXPECT_GT(sender.getVideoRSFECSender()->keyParams().protectionRate, 0);
    EXPECT_GT(sender.getVideoRSFECSender()->deltaParams().protectionRate, 0);
    EXPECT_EQ(sender.getVideoRSFECSender()->keyParams().maxFrames, 6);
    logic.checkNetWorkStatus(in, 2000, &sender);
    EXPECT_EQ(logic.evaluations(), 1u);
    in.rtt = 30;
    logic.checkNetWorkStatus(in, 3000, &sender);
    EXPECT_EQ(logic.evaluations(), 2u);
    EXPECT_EQ(sender.getVideoRSFECSender()->deltaParams().protectionRate, 0);
    EXPECT_GT(sender.getVideoRSFECSender()->keyParams().protectionRate, 0);
}

// The setters for other callers keep the evaluation's rules: the same
// inputs through either door give the same factors, and handing the factors
// on does not work them out again.
TEST(LossProtectionLogicTest, TheOtherSettersFeedTheSameEvaluation) {
    VCMLossProtectionLogic viaSetters(0), viaInputs(0);
    viaSetters.UpdateFrameSize(640, 360);
    viaSetters.UpdateBitRate(300.0f);
    viaSetters.onRttChanged(100);
    viaSetters.onRttChanged(0);  // no measurement: 100 stays
    viaSetters.onLossPacketChanged(0.2f);
    viaInputs.updateResolution(640, 360);
    viaInputs.onBandWidthChanged(300000);
    viaInputs.UpdateRtt(100);
    viaInputs.UpdateFilteredLossPr(51);  // (int)(0.2 x 255)
    ASSERT_TRUE(viaSetters.UpdateMethod(30, nullptr));
    ASSERT_TRUE(viaInputs.UpdateMethod(30, nullptr));
    EXPECT_GT(viaSetters.lastKey().protectionRate, 0);
    EXPECT_GT(viaSetters.lastDelta().protectionRate, 0);
    EXPECT_EQ(viaSetters.lastKey().protectionRate, viaInputs.lastKey().protectionRate);
    EXPECT_EQ(viaSetters.lastDelta().protectionRate, viaInputs.lastDelta().protectionRate);
    EXPECT_EQ(viaSetters.lastKey().maxFrames, viaInputs.lastKey().maxFrames);
    const uint8_t key = viaSetters.lastKey().protectionRate;
    viaSetters.UpdateFilteredLossPr(0);  // would evaluate to no protection
    viaSetters.updateFECParam(30, nullptr);
    EXPECT_EQ(viaSetters.lastKey().protectionRate, key);
    EXPECT_EQ(viaSetters.evaluations(), 1u);
}

}  // namespace
