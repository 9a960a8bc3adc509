// Decode-to-display cost per frame: a real stream in the engine's layout
// through the decoder selector, each picture uploaded into a view's GL
// textures and drawn into a framebuffer (llvmpipe here), read back at the end
// of the run. One iteration is one frame; "fps" is frames per second and the
// time per iteration is what the pipeline's 50 ms meter threshold judges.
//
// Arguments: decoder type (0 hardware-shaped H.264, 1 FFmpeg H.264,
// 2 hardware-shaped HEVC, 3 software HEVC), picture height (720 or 1080).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CaptureRender.h"
#include "media/video/testsupport/CodedFrameWriter.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;

namespace {

const std::vector<mvt::CodedFrame>& streamFor(bool hevc, int height) {
    static std::map<std::pair<bool, int>, std::vector<mvt::CodedFrame>> cache;
    auto& frames = cache[{hevc, height}];
    if (frames.empty()) {
        ts::EncodeOptions o;
        o.hevc = hevc;
        o.height = height;
        o.width = height * 16 / 9;
        o.frames = 48;
        o.gop = 48;
        o.bFrames = hevc ? 0 : 2;
        o.bitrateKbps = height >= 1080 ? 3000 : 1500;
        frames = mvt::packStream(ts::encodeStream(o), hevc);
    }
    return frames;
}

// Uploads and draws every picture, as a remote view does.
struct DrawingSink : ZQMediaFilter {
    BaseRender base;
    std::unique_ptr<CaptureRender> render;
    std::unique_ptr<platform::GLFramebuffer> target;
    std::size_t drawn = 0;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        auto pb = s->sampleBuffer()->imageBuffer();
        base.setPixelBuffer(pb);
        platform::GLContextCurrent scope(*base.getOpenGLContext());
        if (!render) {
            render = std::make_unique<CaptureRender>(base.getOpenGLContext());
            render->SetupCaptureRender(base.getCaptureTexture());
            render->setRenderMode(1);
            target = std::make_unique<platform::GLFramebuffer>(pb->width(), pb->height());
        }
        const CGSize size{double(pb->width()), double(pb->height())};
        render->updateRenderInfo(size, size, size, pb->yCbCrMatrix());
        target->bind();
        glClear(GL_COLOR_BUFFER_BIT);
        render->render();
        glFinish();
        ++drawn;
        return true;
    }
};

void BM_DecodeToDisplay(benchmark::State& state) {
    const auto type = std::int32_t(state.range(0));
    const int height = int(state.range(1));
    const auto& frames = streamFor(type >= 2, height);
    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(type);
    auto sink = std::make_shared<DrawingSink>();
    filter->setDownstream(sink);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& f = frames[i];
        ZQVideoFrameDescription d;
        d.iFrameType = f.frameType;
        d.iPts = f.pts;
        d.iDts = f.dts;
        filter->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(f.bytes), d, nullptr);
        i = (i + 1) % frames.size();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawn"] = double(sink->drawn);
    state.SetLabel(std::string(DecoderWrapperFilter::reportName(type)) + " " + std::to_string(height) + "p");
}

}  // namespace

BENCHMARK(BM_DecodeToDisplay)
    ->ArgsProduct({{0, 1, 2, 3}, {720, 1080}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
