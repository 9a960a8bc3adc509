// What the beauty filter costs on the camera's path without a GPU: camera
// frames of the size the product opens the camera at (1280 x 720 NV12, at
// 15 frames a second, the default rung of the product's camera settings, or
// at 30 for a camera that runs faster than the 15 the encoder takes) go
// in real time through the camera stage of the video library
// (CameraPreviewFilter: the texture hook into its own headless GL context at
// the camera's size, the read-back into the camera's frame, the 800 x 480
// encode picture off-screen for every frame, those the encode rate drops
// too), with the application's beauty preprocessor as its texture-form
// observer.
// Everything GL runs on Mesa's llvmpipe, on the thread that asks for it as
// in the program (LP_NUM_THREADS in the environment asks for a pool).
//   cpu_ms_per_frame  this process's processor time (every thread, llvmpipe's
//                     among them) over the run, per frame
//   cpu_percent       the same as a share of one core at the camera's rate
//   stage_ms          wall time of one frame through the stage
//   frames_out        pictures handed on to the encoder over the run
// Rows (the first argument; the second is the camera's frame rate):
//   0 no observer: the frame through the stage untouched
//   1 anchor: the texture hook with the source copied into the destination
//     unchanged (upload, copy, read-back; no filter)
//   2 the filter as the product chooses (on a software renderer, the
//     processor path)
//   3 the filter forced onto GL (what the product did before)
//   4 the filter forced onto the processor path
//   5 the filter as the product chooses, the encode picture drawn by the
//     processor instead of the GL (asked for; the product draws it through
//     the GL, a software one too): what the GL's drawing of it costs
//   6 the filter as the product chooses, with the own tile's read-back of
//     the filter's picture as the tap does it while the own tile is shown
//     (OVLocalVideoTap::readTexture of the destination texture; the view's
//     drawing is not counted)
// Each run lasts ORVANE_BEAUTY_SECONDS (4 by default). The last rows time the
// processor path's arithmetic alone on one frame: at the camera's size and
// at 854 x 480, with the loops the processor is given (AVX-512 or AVX2
// where it runs them) and with the portable ones, each picture checked
// against the portable loops' one (and the AVX-512 one against the AVX2
// loops' one).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "app/bridge/OVBeautyComponent.h"
#include "app/bridge/OVLocalVideoTap.h"
#include "effects/engine/BeautyCpuRenderer.h"
#include "effects/engine/BeautyFilter2.h"
#include "effects/foundation/Log.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/ZQoffScreenProcessor.h"
#include "media/video/gl/tests/StageSamples.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/opengl/GL.h"
#include "platform/opengl/GLContext.h"

using Clock = std::chrono::steady_clock;

namespace {

// Before main, as the program's first lines do it.
const bool kSoftwareGlAsInTheProgram = (platform::drawSoftwareGlOnTheCallingThread(), true);

constexpr int kWidth = 1280, kHeight = 720, kEncodeFps = 15, kEncodeWidth = 800, kEncodeHeight = 480;

double seconds() {
    const char* s = std::getenv("ORVANE_BEAUTY_SECONDS");
    return s && std::atof(s) > 0 ? std::atof(s) : 4.0;
}

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A camera-like picture: a lit face-coloured ellipse on a gradient, with
// sensor noise in luma; a few frames of different noise, reused in turn.
platform::CVPixelBufferRef cameraFrame(unsigned seed) {
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(kWidth, kHeight, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb,
                                    64);
    pb->setYCbCrMatrix(platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    pb->lockBaseAddress();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double ex = (x - kWidth / 2.0) / (kWidth * 0.22), ey = (y - kHeight / 2.0) / (kHeight * 0.42);
            const double base = ex * ex + ey * ey < 1.0 ? 175 : 60 + 60.0 * x / kWidth;
            pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] =
                std::uint8_t(std::clamp(base + noise(rng), 16.0, 235.0));
        }
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            std::uint8_t* uv = pb->baseAddressOfPlane(1) + y * pb->bytesPerRowOfPlane(1) + 2 * x;
            const double ex = (2 * x - kWidth / 2.0) / (kWidth * 0.22), ey = (2 * y - kHeight / 2.0) / (kHeight * 0.42);
            const bool skin = ex * ex + ey * ey < 1.0;
            uv[0] = skin ? 109 : 140;
            uv[1] = skin ? 152 : 120;
        }
    pb->unlockBaseAddress();
    return pb;
}

// The media engine's forwarding to the application's observer, as the
// video front does it.
struct Forwarding : ZQVideoPreprocessor {
    std::shared_ptr<VoltaneVideoCaptureFrameObserver> observer;
    bool tileReadBack = false;  // the own tile's tap reads the picture too
    long needVideoPreprocessDataCallbackType() override { return 1; }
    platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>&,
                                       const platform::CVPixelBufferRef& pb) override {
        return pb;
    }
    bool process(const std::shared_ptr<platform::GLContext>& c, const platform::CVPixelBufferRef& pb, GLuint src,
                 GLuint dst, int format, int target, int w, int h) override {
        observer->onVideoCaptureFrameTexture(c, pb, src, dst, format, target, w, h);
        if (tileReadBack) benchmark::DoNotOptimize(OVLocalVideoTap::readTexture(dst, target, format, w, h));
        return true;
    }
};

// The anchor: the destination gets the source unchanged.
struct CopyObserver : VoltaneVideoCaptureFrameObserver {
    std::int64_t needVoltaneVideoCaptureFrameDataType() override { return 1; }
    void onVideoCaptureFrameTexture(const std::shared_ptr<platform::GLContext>&, const platform::CVPixelBufferRef&,
                                    uint32_t src, uint32_t dst, int, int target, int w, int h) override {
        glCopyImageSubData(src, GL_TEXTURE_2D, 0, 0, 0, 0, dst, GLenum(target), 0, 0, 0, 0, w, h, 1);
    }
};

void BM_BeautyCameraFrame720p(benchmark::State& state) {
    SaffraFilter::g_logLevel = 0;
    const int row = int(state.range(0));
    const int cameraFps = int(state.range(1));
    using Renderer = SaffraFilter::BeautyFilter2::Renderer;
    SaffraFilter::BeautyFilter2::setRenderer(row == 3 ? Renderer::Gpu : row == 4 ? Renderer::Cpu : Renderer::Automatic);
    ZQoffScreenProcessor::setDrawing(row == 5 ? ZQoffScreenProcessor::Drawing::Processor
                                              : ZQoffScreenProcessor::Drawing::Automatic);
    std::vector<platform::CVPixelBufferRef> frames;
    for (unsigned i = 0; i < 4; ++i) frames.push_back(cameraFrame(i + 1));
    for (auto _ : state) {
        auto queue = platform::DispatchQueue::createSerial("bench.beauty.gl");
        auto stage = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
        auto sink = std::make_shared<StageCollector>();
        stage->setDownstream(sink);
        auto forwarding = std::make_shared<Forwarding>();
        std::shared_ptr<OVBeautyPreprocessor> beauty;
        if (row == 1) forwarding->observer = std::make_shared<CopyObserver>();
        if (row >= 2)
            forwarding->observer = beauty = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
        forwarding->tileReadBack = row == 6;
        if (row >= 1) stage->setVideoPreprocessor(forwarding);
        // The original frames stay as they are: each frame is a copy,
        // filtered in place.
        auto send = [&](std::size_t n) {
            const auto& f = frames[n % frames.size()];
            platform::CVPixelBufferRef copy;
            platform::CVPixelBuffer::create(kWidth, kHeight, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                            &copy, 64);
            copy->setYCbCrMatrix(platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
            std::memcpy(copy->baseAddressOfPlane(0), f->baseAddressOfPlane(0),
                        f->bytesPerRowOfPlane(0) * std::size_t(kHeight));
            std::memcpy(copy->baseAddressOfPlane(1), f->baseAddressOfPlane(1),
                        f->bytesPerRowOfPlane(1) * std::size_t(kHeight / 2));
            double ms = 0;
            queue->sync([&] {
                const auto t0 = Clock::now();
                auto sample = stageSample(copy, kEncodeWidth, kEncodeHeight);
                (*sample->filterParams())[kVLVideo_CaptureFrameRate] = cameraFps;
                (*sample->filterParams())[kVLVideo_EncodeFrameRate] = kEncodeFps;
                stage->processMediaSample(sample, nullptr);
                ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            });
            return ms;
        };
        // Warm: the contexts, the filter and its buffers are made.
        for (std::size_t i = 0; i < 5; ++i) send(i);
        const double run = seconds();
        const std::size_t count = std::size_t(run * cameraFps);
        const double cpu0 = processCpu();
        const auto t0 = Clock::now();
        double stageMs = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(1e6 * double(i) / cameraFps)));
            stageMs += send(i);
        }
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(1e6 * double(count) / cameraFps)));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processCpu() - cpu0;
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(count);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["stage_ms"] = stageMs / double(count);
        state.counters["frames_out"] = double(sink->count());
        queue->sync([&] {
            stage.reset();
            forwarding.reset();
            beauty.reset();
        });
    }
    SaffraFilter::BeautyFilter2::setRenderer(Renderer::Automatic);
    ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic);
    static const char* kRows[] = {"no observer",
                                  "anchor: texture hook, plain copy",
                                  "beauty as chosen",
                                  "beauty on GL (forced)",
                                  "beauty on the processor (forced)",
                                  "beauty as chosen, encode picture on the processor (asked for)",
                                  "beauty as chosen, with the own tile's read-back"};
    state.SetLabel(kRows[row]);
}
BENCHMARK(BM_BeautyCameraFrame720p)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {15, 30}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The processor path's arithmetic alone on one RGBA frame (no GL, no
// read-back): processor time per frame. Arguments: width, height, and 1 for
// the portable loops. The picture is camera-like (a lit face-coloured
// ellipse on a gradient, sensor noise); before the timing the frame is also
// filtered by the portable loops and the two pictures compared:
//   max_level_diff    the largest difference from the portable picture, in
//                     1/255 (the run fails above one level)
//   levels_differing  bytes that differ from the portable picture
//   avx2_bytes_differing  with the AVX-512 loops, bytes that differ from the
//                     AVX2 loops' picture (the run fails on any)
// and the label ends in the FNV-1a hash of the filtered picture, so that two
// builds' runs show whether their pictures are the same bytes.
void BM_BeautyCpuRendererFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> in(std::size_t(w) * h * 4), out(in.size()), portable(in.size());
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / (w * 0.22), ey = (y - h / 2.0) / (h * 0.42);
            const bool skin = ex * ex + ey * ey < 1.0;
            const double lift = skin ? 0.0 : 60.0 * x / w;
            const double rgb[3] = {skin ? 205.0 : 70 + lift, skin ? 160.0 : 80 + lift, skin ? 135.0 : 95 + lift};
            std::uint8_t* px = in.data() + (std::size_t(y) * w + x) * 4;
            const double n = noise(rng);
            for (int c = 0; c < 3; ++c) px[c] = std::uint8_t(std::clamp(rgb[c] + n, 0.0, 255.0));
            px[3] = 255;
        }
    using Set = SaffraFilter::BeautyCpuRenderer::InstructionSet;
    SaffraFilter::BeautyCpuRenderer renderer, reference;
    if (state.range(2) == 1) renderer.setInstructionSet(Set::Portable);
    reference.setInstructionSet(Set::Portable);
    SaffraFilter::BeautyCpuParameters p;
    reference.render(in.data(), portable.data(), w, h, p);
    renderer.render(in.data(), out.data(), w, h, p);
    int worst = 0;
    std::size_t differing = 0;
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int d = std::abs(int(out[i]) - int(portable[i]));
        worst = std::max(worst, d);
        differing += d != 0;
        hash = (hash ^ out[i]) * 16777619u;
    }
    state.counters["max_level_diff"] = worst;
    state.counters["levels_differing"] = double(differing);
    if (worst > 1) {
        state.SkipWithError("the filtered picture is more than a level from the portable loops' picture");
        return;
    }
    if (renderer.instructionSet() == Set::Avx512) {
        SaffraFilter::BeautyCpuRenderer avx2;
        avx2.setInstructionSet(Set::Avx2);
        std::vector<std::uint8_t> avx2Picture(in.size());
        avx2.render(in.data(), avx2Picture.data(), w, h, p);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < out.size(); ++i) changed += out[i] != avx2Picture[i];
        state.counters["avx2_bytes_differing"] = double(changed);
        if (changed != 0) {
            state.SkipWithError("the AVX-512 loops' picture is not the AVX2 loops' one");
            return;
        }
    }
    for (auto _ : state) {
        renderer.render(in.data(), out.data(), w, h, p);
        benchmark::DoNotOptimize(out.data());
    }
    char label[64];
    std::snprintf(label, sizeof label, "%s, picture %08x",
                  renderer.instructionSet() == Set::Avx512 ? "AVX-512 loops"
                  : renderer.instructionSet() == Set::Avx2 ? "AVX2 loops"
                                                           : "portable loops",
                  unsigned(hash));
    state.SetLabel(label);
}
BENCHMARK(BM_BeautyCpuRendererFrame)
    ->Args({kWidth, kHeight, 0})
    ->Args({kWidth, kHeight, 1})
    ->Args({854, kEncodeHeight, 0})
    ->Args({854, kEncodeHeight, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
