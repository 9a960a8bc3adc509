// Publish path per frame at 720p: the camera paints a picture, the picture
// goes through the capture stage's sample making and the encode stage, and
// the encoded frame reaches the delegate. Reported: frames per second of the
// whole path and the mean time from capture to the encoded frame.

#include <benchmark/benchmark.h>

#include <atomic>

#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/capture/CaptureDevice.h"

namespace {

struct CountingDelegate : ZQVideoLiveEncodeDelegate {
    std::atomic<std::uint64_t> frames{0}, bytes{0};
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t, std::int64_t,
                        std::int32_t, std::int32_t) override {
        if (type != 10007 && type != 10008 && type != 20032) ++frames;
        bytes += data.size();
    }
};

void publishPath(benchmark::State& state) {
    const int encoderId = int(state.range(0));
    const int w = 1280, h = 720;
    auto selector = EncoderWrapperFilter::create();
    auto delegate = std::make_shared<CountingDelegate>();
    auto callback = std::make_shared<EncodeCallbackFilter>(delegate);
    selector->setDownstream(callback);
    selector->enableEncode(true);
    nlohmann::json config = ZQVideoDefaultConfigs();
    config[kVLVideo_EncoderId] = encoderId;
    config[kVLVideo_EncodeWidth] = w;
    config[kVLVideo_EncodeHeight] = h;
    config[kVLVideo_EncodeBitrate] = 1200;
    config[kVLVideo_EncodeFrameRate] = 24;
    platform::CVPixelBufferRef frame;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame);
    platform::CMFormatDescriptionRef format;
    platform::CMFormatDescription::createForImageBuffer(*frame, &format);
    std::uint32_t number = 0;
    std::uint64_t pts = 0;
    for (auto _ : state) {
        platform::SyntheticCamera::paint(*frame, number++);
        platform::CMSampleBufferRef sb;
        platform::CMSampleBuffer::createReadyWithImageBuffer(
            frame, format, {platform::CMTime::invalid(), platform::CMTime::make(std::int64_t(pts), 1000), {}}, &sb);
        auto sample = ZQMediaSample::initWithSampleBuffer(sb);
        sample->setPts(TimerUtils::getTickCount());
        *sample->filterParams() = config;
        selector->processMediaSample(sample, nullptr);
        pts += 41;
    }
    selector->encodeCallbackQueue()->sync([] {});
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["capture_to_encoded_ms"] = double(callback->getTimeFromCapture2FinishEncode());
    state.counters["kbit_per_frame"] =
        delegate->frames ? double(delegate->bytes) * 8 / 1000 / double(delegate->frames) : 0.0;
    selector->enableEncode(false);
}

}  // namespace

// 0 hardware-shaped H.264, 1 x264, 2 x265 (default extension preset), 3 hardware-shaped HEVC.
BENCHMARK(publishPath)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
