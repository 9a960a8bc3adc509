// Publish path per frame at 720p: the camera paints a picture, the picture
// goes through the capture stage's sample making and the encode stage, and
// the encoded frame reaches the delegate. Reported: frames per second of the
// whole path, the slowest single frame's hand-over to the encoder (the
// encode step; the hardware-shaped encoders finish on their own thread) and
// the mean time from capture to the encoded frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/encode/QDX265EncodeFilter.h"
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
    if (state.range(1) == 1) {
        // x265's default string with one frame thread instead of x265's own
        // choice: the latency the frame threads add, side by side.
        std::string params = QDX265EncodeFilter::kDefaultParams;
        params.replace(params.find("frame-threads=0"), 15, "frame-threads=1");
        config[kVLVideo_EncodeParams] = params;
    }
    platform::CVPixelBufferRef frame;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame);
    platform::CMFormatDescriptionRef format;
    platform::CMFormatDescription::createForImageBuffer(*frame, &format);
    std::uint32_t number = 0;
    std::uint64_t pts = 0;
    std::vector<double> stepsMs;
    // Paced runs hand over a frame every 1/24 s as a camera would, so the
    // capture-to-encoded time is what a viewer waits; unpaced runs measure
    // how fast the path can go.
    const bool paced = state.range(2) == 1;
    const auto interval = std::chrono::microseconds(1000000 / 24);
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (paced) {
            due += interval;
            std::this_thread::sleep_until(due);
        }
        platform::SyntheticCamera::paint(*frame, number++);
        platform::CMSampleBufferRef sb;
        platform::CMSampleBuffer::createReadyWithImageBuffer(
            frame, format, {platform::CMTime::invalid(), platform::CMTime::make(std::int64_t(pts), 1000), {}}, &sb);
        auto sample = ZQMediaSample::initWithSampleBuffer(sb);
        sample->setPts(TimerUtils::getTickCount());
        *sample->filterParams() = config;
        const auto begin = std::chrono::steady_clock::now();
        selector->processMediaSample(sample, nullptr);
        const double stepMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        // The first frames open the encoder; the steady state is what counts.
        if (number > 5) stepsMs.push_back(stepMs);
        pts += 41;
    }
    selector->encodeCallbackQueue()->sync([] {});
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::sort(stepsMs.begin(), stepsMs.end());
    const auto quantile = [&](double q) {
        return stepsMs.empty() ? 0.0 : stepsMs[std::size_t(q * double(stepsMs.size() - 1))];
    };
    state.counters["step_p50_ms"] = quantile(0.5);
    state.counters["step_p95_ms"] = quantile(0.95);
    state.counters["step_max_ms"] = quantile(1.0);
    state.counters["capture_to_encoded_ms"] = double(callback->getTimeFromCapture2FinishEncode());
    state.counters["kbit_per_frame"] =
        delegate->frames ? double(delegate->bytes) * 8 / 1000 / double(delegate->frames) : 0.0;
    selector->enableEncode(false);
}

}  // namespace

// Arguments: encoder id (0 hardware-shaped H.264, 1 x264, 2 x265 at the
// default extension preset, 3 hardware-shaped HEVC); 1 for x265 with one
// frame thread; 1 for frames paced at 24 fps.
BENCHMARK(publishPath)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({3, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
