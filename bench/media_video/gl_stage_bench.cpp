// The GL pre-processing stage per frame at 720p: a camera picture through the
// GL preview stage into its encode picture (row 0: no view, the encode
// renderers only; row 1: with a preview view its host has not shown, as the
// application's meeting has it; second row 1: the GL draws every encode
// picture, also where a software GL leaves it to the processor), and a BGRA screen picture through the screen
// processing stage.
// Reported: frames per second of each stage on this machine's GL (llvmpipe
// on headless machines).

#include <benchmark/benchmark.h>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/CustomBeautyProcessor.h"
#include "media/video/gl/ScreenProcessFilter.h"
#include "media/video/gl/ZQoffScreenProcessor.h"
#include "media/video/gl/tests/StageSamples.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

struct Sink : ZQMediaFilter {
    std::uint64_t frames = 0;
    bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override {
        ++frames;
        return true;
    }
};

void cameraPreviewStage(benchmark::State& state) {
    const int w = 1280, h = 720;
    // With a GL queue and no view the stage builds its encode renderers.
    // Second argument 1: every encode picture drawn by the GL, even a software one.
    ZQoffScreenProcessor::setDrawing(state.range(1) == 1 ? ZQoffScreenProcessor::Drawing::Gl
                                                         : ZQoffScreenProcessor::Drawing::Automatic);
    auto glQueue = platform::DispatchQueue::createSerial("bench.glpreproc");
    const auto view = state.range(0) == 1 ? std::optional<CGRect>(CGRect{{0, 0}, {640, 360}}) : std::nullopt;
    auto stage = std::make_shared<CameraPreviewFilter>(view, glQueue);
    auto sink = std::make_shared<Sink>();
    stage->setDownstream(sink);
    platform::CVPixelBufferRef picture;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture);
    std::uint32_t number = 0;
    for (auto _ : state) {
        platform::SyntheticCamera::paint(*picture, number++);
        auto sample = stageSample(picture, w, h);
        glQueue->sync([&] { stage->processMediaSample(sample, nullptr); });
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["delivered"] = double(sink->frames);
    glQueue->sync([&] { stage.reset(); });
    ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic);
}

void screenProcessStage(benchmark::State& state) {
    const int w = 1280, h = 720;
    auto stage = std::make_shared<ScreenProcessFilter>(nullptr);
    auto sink = std::make_shared<Sink>();
    stage->setDownstream(sink);
    stage->setUp();
    stage->setOffScreenRenderMode(1);
    platform::CVPixelBufferRef picture;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture);
    std::uint32_t number = 0;
    for (auto _ : state) {
        platform::SyntheticCamera::paint(*picture, number++);
        stage->processMediaSample(stageSample(picture, w, h), nullptr);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["delivered"] = double(sink->frames);
}

// One decoded picture put into a remote view's capture textures (the upload
// of each picture a view shows), at 720p and 1080p.
void pictureUpload(benchmark::State& state) {
    const int h = int(state.range(0)), w = h * 16 / 9;
    BaseRender base;
    platform::CVPixelBufferRef picture;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture);
    platform::SyntheticCamera::paint(*picture, 1);
    for (auto _ : state) {
        base.setPixelBuffer(picture);
        platform::GLContextCurrent scope(*base.getOpenGLContext());
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The texture form's read-back of a 720p output texture into the captured
// NV12 picture (the pre-processor's drawing left out).
void beautyReadBack(benchmark::State& state) {
    const int w = 1280, h = 720;
    auto processor = CustomBeautyProcessor::create(w, h);
    if (!processor) {
        state.SkipWithError("no beauty context");
        return;
    }
    platform::CVPixelBufferRef picture;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture);
    platform::SyntheticCamera::paint(*picture, 0);
    auto sample = stageSample(picture, w, h);
    GLuint source = 0, destination = 0;
    processor->generateSourceTexture(&source, &destination, *sample);
    for (auto _ : state)
        benchmark::DoNotOptimize(processor->CopyTextureToMemory(processor->getTextureFormat(), picture));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    processor->changeToOldContext();
}

BENCHMARK(beautyReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(cameraPreviewStage)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(screenProcessStage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(pictureUpload)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
