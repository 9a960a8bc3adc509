#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "media/video/pipeline/NetworkAdapterManager.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/foundation/Clock.h"

namespace {

struct ConfigRecorder : ZQVideoConfigReceiver {
    std::mutex mu;
    std::vector<nlohmann::json> writes;
    nlohmann::json merged = nlohmann::json::object();
    void setVideoConfigs(const nlohmann::json& configs) override {
        std::lock_guard<std::mutex> g(mu);
        writes.push_back(configs);
        merged.update(configs);
    }
};

class NetworkAdapter : public ::testing::Test {
protected:
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped{clock};
    std::shared_ptr<ConfigRecorder> session = std::make_shared<ConfigRecorder>();
    NetworkAdapterManager manager;
    void SetUp() override { manager.setVideoLiveSession(session); }
    // Rungs: 320x240 [200,400] 10-15 fps x264; 640x480 [400,800] 15-24 fps
    // hardware H.264; 1280x720 [800,1500] 15-24 fps x265.
    void ladder(std::int64_t modifyTime = 10) {
        manager.setLiveResolutionInfos({{320, 240, 400, 200, 15, 10, 201, "bframes=0"},
                                        {640, 480, 800, 400, 24, 15, 7, ""},
                                        {1280, 720, 1500, 800, 24, 15, 221, "preset=zqsuperfast"}},
                                       modifyTime, 42);
    }
};

}  // namespace

TEST_F(NetworkAdapter, RungChoiceLastMatchAndOutOfRange) {
    manager.setLiveResolutionInfos({{640, 480, 1000, 600, 24, 15, 0, ""}, {1280, 720, 1500, 900, 24, 15, 0, ""}}, 10,
                                   1);
    EXPECT_EQ(manager.findAvailableConfigInfoIndex(950), 1);
    manager.setLiveResolutionInfos({{640, 480, 1000, 600, 24, 15, 0, ""}, {1280, 720, 1500, 1000, 24, 15, 0, ""}}, 10,
                                   1);
    EXPECT_EQ(manager.findAvailableConfigInfoIndex(300), 0);
    EXPECT_EQ(manager.findAvailableConfigInfoIndex(2000), 1);
    EXPECT_EQ(manager.getKey(), 1);
}

TEST_F(NetworkAdapter, FrameRateCurve) {
    struct Case {
        std::uint32_t rate;
        std::int64_t fps;
    };
    manager.setLiveResolutionInfos({{640, 480, 1500, 500, 24, 10, 0, ""}}, 10, 1);
    clock->advance(1500);
    manager.doNetworkAdjustment(500, true, nullptr);
    for (const Case c : {Case{500, 10}, Case{1500, 24}, Case{1000, 19}, Case{3000, 24}})
        EXPECT_EQ(manager.figureOutFpsWithCodeRate(c.rate), c.fps) << c.rate;
    manager.setLiveResolutionInfos({{640, 480, 1500, 500, 3, 2, 0, ""}}, 10, 1);
    clock->advance(1500);
    manager.doNetworkAdjustment(900, true, nullptr);
    EXPECT_EQ(manager.figureOutFpsWithCodeRate(900), 4);
    // A rung of a single rate uses its top frame rate instead of dividing by zero.
    manager.setLiveResolutionInfos({{640, 480, 700, 700, 20, 10, 0, ""}}, 10, 1);
    clock->advance(1500);
    manager.doNetworkAdjustment(700, true, nullptr);
    EXPECT_EQ(manager.figureOutFpsWithCodeRate(700), 20);
}

// A rate script: the first accepted rate applies a whole rung; rates outside
// the rung move it only after the interval; adjustments closer than 1 s are
// refused; with the flag off the rate stays inside the rung.
TEST_F(NetworkAdapter, RateScriptChangesSizeEncoderFrameRateAndBitRate) {
    ladder(10);
    EXPECT_FALSE(manager.doNetworkAdjustment(600, true, nullptr));  // within 1 s of the ladder
    EXPECT_TRUE(session->writes.empty());
    clock->advance(1100);
    int blockCalls = 0;
    EXPECT_TRUE(manager.doNetworkAdjustment(600, true, [&](const LiveResolutionInfo&) { ++blockCalls; }));
    EXPECT_EQ(blockCalls, 1);
    ASSERT_EQ(session->writes.size(), 4u);  // size, encoder, frame rate, bit rate
    EXPECT_EQ(session->merged[kVLVideo_EncodeWidth], 640);
    EXPECT_EQ(session->merged[kVLVideo_EncoderId], 0);  // code 7 is the hardware H.264 encoder
    EXPECT_EQ(session->merged[kVLVideo_EncodeBitrate], 600);
    EXPECT_EQ(session->merged[kVLVideo_EncodeMaxBitrate], 800);
    const auto fps600 = session->merged[kVLVideo_EncodeFrameRate].get<int>();
    EXPECT_GT(fps600, 15);
    EXPECT_LT(fps600, 24);
    // Rate jumps above the rung: for 10 s only rate and frame rate follow.
    for (int i = 0; i < 10; ++i) {
        clock->advance(1000);
        EXPECT_FALSE(manager.doNetworkAdjustment(1200, true, nullptr)) << i;
    }
    EXPECT_EQ(session->merged[kVLVideo_EncodeWidth], 640);
    EXPECT_EQ(session->merged[kVLVideo_EncodeFrameRate], 24);  // clamped to the rung's top
    clock->advance(1000);
    EXPECT_TRUE(manager.doNetworkAdjustment(1200, true, nullptr));
    EXPECT_EQ(session->merged[kVLVideo_EncodeWidth], 1280);
    EXPECT_EQ(session->merged[kVLVideo_EncoderId], 2);
    EXPECT_EQ(session->merged[kVLVideo_EncodeParams], "preset=zqsuperfast");
    EXPECT_EQ(session->merged[kVLVideo_EncodeBitrate], 1200);
    // Refused: too soon.
    const auto writes = session->writes.size();
    clock->advance(500);
    EXPECT_FALSE(manager.doNetworkAdjustment(300, true, nullptr));
    EXPECT_EQ(session->writes.size(), writes);
    // The flag off: the bit rate is held inside the current rung.
    clock->advance(1000);
    EXPECT_FALSE(manager.doNetworkAdjustment(300, false, nullptr));
    EXPECT_EQ(session->merged[kVLVideo_EncodeBitrate], 800u);
    clock->advance(1000);
    EXPECT_FALSE(manager.doNetworkAdjustment(5000, false, nullptr));
    EXPECT_EQ(session->merged[kVLVideo_EncodeBitrate], 1500u);
}

TEST_F(NetworkAdapter, WithoutLadderOnlyTheBitRateIsWritten) {
    clock->advance(1500);
    EXPECT_FALSE(manager.doNetworkAdjustment(700, true, nullptr));
    ASSERT_EQ(session->writes.size(), 1u);
    EXPECT_EQ(session->writes[0], (nlohmann::json{{kVLVideo_EncodeBitrate, 700}}));
    EXPECT_EQ(
        LiveResolutionInfo(1, 2, 3, 4, 5, 6, 7, "a\\nb").description(),
        "{encodeWidth:1\nencodeHeight:2\nminBitRate:4\nmaxBitRate:3\nminFrameRate:6\nmaxFrameRate:5\nencode_id:7\n"
        "encode_param:a\nb}");
}

// A publish configuration brings a new ladder on the caller's thread while the
// transport's bitrate notices adjust by the old one on the engine's callback
// thread: each sees a whole ladder, and the adjustments go on.
TEST_F(NetworkAdapter, ALadderReplacedWhileBitrateNoticesAdjustStaysWhole) {
    ladder(0);
    std::atomic<bool> done{false};
    std::atomic<int> adjusted{0};
    std::thread notices([&] {
        for (std::uint32_t i = 0; !done; ++i) {
            clock->advance(1100);
            manager.doNetworkAdjustment(300 + (i % 12) * 100, true, nullptr);
            ++adjusted;
        }
    });
    for (int i = 0; i < 300 || adjusted < 300; ++i) {
        ladder(i % 3);
        EXPECT_EQ(manager.getKey(), 42);
    }
    done = true;
    notices.join();
    EXPECT_GE(manager.configIndex(), -1);
    EXPECT_LT(manager.configIndex(), 3);
    std::lock_guard<std::mutex> g(session->mu);
    EXPECT_FALSE(session->writes.empty());
}
