#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <libyuv.h>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "media/video/testsupport/DeliveryDecoder.h"
#include "testing/WaitUntil.h"

namespace {

using videotest::Delivery;

using RecordingDelegate = videotest::DeliveryRecorder;

double libyuvPsnr(const platform::CVPixelBuffer& a, const platform::CVPixelBuffer& b) {
    return libyuv::CalcFramePsnr(a.baseAddressOfPlane(0), int(a.bytesPerRowOfPlane(0)), b.baseAddressOfPlane(0),
                                 int(b.bytesPerRowOfPlane(0)), a.width(), a.height());
}

struct DecodedPicture {
    std::int64_t pts;
    std::uint32_t number;
    double psnr;
};

// Each decoded picture with the camera's frame number it shows and its PSNR
// against that frame as the camera painted it.
std::vector<DecodedPicture> decodeDeliveries(const std::vector<Delivery>& deliveries, bool hevc, int w, int h) {
    platform::CVPixelBufferRef reference;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &reference);
    std::vector<DecodedPicture> out;
    for (const auto& d : videotest::decodeDeliveries(deliveries, hevc)) {
        const std::uint32_t number = platform::SyntheticCamera::frameNumberOf(
            d.image->baseAddressOfPlane(0), d.image->bytesPerRowOfPlane(0), d.image->width());
        platform::SyntheticCamera::paint(*reference, number);
        out.push_back({d.pts, number, libyuvPsnr(*reference, *d.image)});
    }
    return out;
}

}  // namespace

// Synthetic camera -> capture source -> encoder selector (each id) -> encode
// callback -> delegate bytes -> decoder: the pictures come back in capture
// order and close to what the camera painted.
// encodeParams, when given, is the encoder parameter string as a server's
// configuration hands it over.
void cameraFramesReachTheDelegateAndDecodeBack(int id, const char* encodeParams) {
    const bool hevc = id == 2 || id == 3;
    platform::CaptureDevice::unregisterAll();
    auto camera = std::make_shared<platform::SyntheticCamera>(
        "synthetic", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 120}}}});
    platform::CaptureDevice::registerDevice(camera);

    auto capture = std::make_shared<MacCameraCaptureFilter>();
    auto selector = EncoderWrapperFilter::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto callback = std::make_shared<EncodeCallbackFilter>(delegate);
    capture->setDownstream(selector);
    selector->setDownstream(callback);
    nlohmann::json config = ZQVideoDefaultConfigs();
    config[kVLVideo_CapturePreset] = AVCaptureSessionPreset352x288;
    config[kVLVideo_CaptureFrameRate] = 100;
    config[kVLVideo_CaptureOrientation] = 3;  // landscape
    config[kVLVideo_EncoderId] = id;
    config[kVLVideo_EncodeWidth] = 352;
    config[kVLVideo_EncodeHeight] = 288;
    config[kVLVideo_EncodeBitrate] = 800;
    config[kVLVideo_EncodeFrameRate] = 25;
    if (encodeParams != nullptr) config[kVLVideo_EncodeParams] = encodeParams;
    capture->configure(config);
    EXPECT_EQ(capture->width(), 352);
    EXPECT_EQ(capture->frameRate(), 100);
    selector->enableEncode(true);
    capture->start();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return delegate->frames() >= 20; }, std::chrono::seconds(20)));
    capture->stop();
    selector->enableEncode(false);
    selector->encodeCallbackQueue()->sync([] {});

    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        deliveries = delegate->deliveries;
    }
    // Parameter sets come first, right before the first (key) frame.
    ASSERT_GE(deliveries.size(), 3u);
    if (hevc) {
        EXPECT_EQ(deliveries[0].type, 20032);
        EXPECT_EQ(deliveries[1].type, 20019);
        EXPECT_EQ(std::vector<std::uint8_t>(deliveries[1].data.begin(), deliveries[1].data.begin() + 4),
                  (std::vector<std::uint8_t>{0, 0, 0, 1}));
    } else {
        EXPECT_EQ(deliveries[0].type, 10007);
        EXPECT_EQ(deliveries[1].type, 10008);
        EXPECT_EQ(deliveries[2].type, 10005);
    }
    auto pictures = decodeDeliveries(deliveries, hevc, 352, 288);
    ASSERT_GE(pictures.size(), 15u);
    // In presentation order (as the receiving side sorts them), the pictures
    // are the camera's, in capture order.
    std::sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.pts < b.pts; });
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_GT(pictures[i].psnr, 30.0) << "picture " << pictures[i].number;
        if (i > 0) {
            EXPECT_GT(pictures[i].number, pictures[i - 1].number)
                << "out of capture order at pts " << pictures[i - 1].pts << ", " << pictures[i].pts;
        }
    }
    // Reading the capture-to-encode time starts a new measurement.
    (void)callback->getTimeFromCapture2FinishEncode();
    EXPECT_EQ(callback->getTimeFromCapture2FinishEncode(), 0u);
    platform::CaptureDevice::unregisterAll();
}

class PublishChain : public ::testing::TestWithParam<int> {};

TEST_P(PublishChain, CameraFramesReachTheDelegateAndDecodeBack) {
    cameraFramesReachTheDelegateAndDecodeBack(GetParam(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EncoderIds, PublishChain, ::testing::Values(0, 1, 2, 3));

// Parameters that make the software HEVC encoder put more than one unit in
// a frame (picture-hash SEI after each slice, an info SEI and the parameter
// sets ahead of the key frame): every unit reaches the receiver behind its
// own start code, so the stream still decodes.
TEST(PublishChainHevc, FramesOfSeveralUnitsDecodeBack) {
    cameraFramesReachTheDelegateAndDecodeBack(2, "hash=2:info=1:repeat-headers=1");
}
