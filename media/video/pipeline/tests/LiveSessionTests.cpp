#include <gtest/gtest.h>

#include <mutex>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/foundation/Clock.h"
#include "testing/WaitUntil.h"

namespace {
struct TypeRecorder : ZQVideoLiveEncodeDelegate {
    std::mutex mutex;
    std::vector<std::int64_t> types;
    std::vector<std::vector<std::uint8_t>> sps, hevcSets;
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t, std::int64_t,
                        std::int32_t, std::int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(type);
        if (type == 10007) sps.push_back(data);
        if (type == 20032) hevcSets.push_back(data);
    }
    std::size_t count(std::int64_t type) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::size_t(std::count(types.begin(), types.end(), type));
    }
};
}  // namespace

// Camera -> session -> delegate; a rate script through the network adapter
// moves the session from a small hardware-H.264 rung to an x265 rung.
TEST(ZQVideoLiveSession, RateScriptMovesTheLadderAndTheEncoderFollows) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 120}}}}));
    auto delegate = std::make_shared<TypeRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(delegate);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_CapturePreset, AVCaptureSessionPreset352x288},
                              {kVLVideo_CaptureFrameRate, 100},
                              {kVLVideo_CaptureOrientation, 3}});
    EXPECT_EQ(session->getStatisticData(" kVLStatistic_EncodeType"), "H264Hard");
    EXPECT_TRUE(session->getStatisticData("kVLStatistic_EncodeType").is_null());
    auto& adapter = session->getNetworkAdapterManager();
    adapter.setLiveResolutionInfos({{176, 144, 300, 100, 15, 10, 7, ""}, {352, 288, 900, 300, 24, 15, 221, ""}}, 5, 1);
    clock->advance(1100);
    EXPECT_TRUE(adapter.doNetworkAdjustment(200, true, nullptr));
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeWidth), 176);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncoderId), 0);
    session->startCapture();
    session->startEncode();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(10041) + delegate->count(10001) >= 5; },
                                           std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        ASSERT_FALSE(delegate->sps.empty());
    }
    // The rate rises and stays high: after the interval the x265 rung applies.
    for (int i = 0; i < 6; ++i) {
        clock->advance(1000);
        adapter.doNetworkAdjustment(800, true, nullptr);
    }
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncoderId), 2);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeBitrate), 800u);
    EXPECT_EQ(session->getStatisticData(" kVLStatistic_EncodeType"), "H265Soft");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(20032) >= 1 && delegate->count(20005) >= 3; },
                                           std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        const auto units = platform::testsupport::splitAnnexB(delegate->hevcSets.front());
        ASSERT_EQ(units.size(), 3u);  // VPS, SPS, PPS
        EXPECT_EQ((units[0].data[0] >> 1) & 0x3f, 32);
    }
    // A key-frame request gives another HEVC key frame with its parameter sets.
    const std::size_t sets = delegate->count(20032);
    session->requestEncodeKeyFrame();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(20032) > sets; }, std::chrono::seconds(20)));
    session->stopCapture();
    session->stopEncode();
    EXPECT_GT(session->getStatisticData("kVLStatistic_CapturedSize")[0].get<int>(), 0);
    session.reset();
    platform::CaptureDevice::unregisterAll();
}
