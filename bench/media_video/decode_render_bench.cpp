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

// Hands one coded frame to the decoder as the engine does.
void feed(DecoderWrapperFilter& filter, const mvt::CodedFrame& f) {
    ZQVideoFrameDescription d;
    d.iFrameType = f.frameType;
    d.iPts = f.pts;
    d.iDts = f.dts;
    filter.processFlvData(std::make_shared<const std::vector<std::uint8_t>>(f.bytes), d, nullptr);
}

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
        feed(*filter, frames[i]);
        i = (i + 1) % frames.size();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawn"] = double(sink->drawn);
    state.SetLabel(std::string(DecoderWrapperFilter::reportName(type)) + " " + std::to_string(height) + "p");
}

// Takes each picture and lets it go, as a view does when the next one comes,
// so their blocks go round the spare store as in a call; while `hashing`, it
// folds every visible sample into a 32-bit FNV-1a hash.
struct ReleasingSink : ZQMediaFilter {
    bool hashing = false;
    std::uint32_t hash = 2166136261u;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        if (!hashing) return true;
        auto pb = s->sampleBuffer()->imageBuffer();
        for (std::size_t plane = 0; plane < pb->planeCount(); ++plane) {
            const std::size_t row = std::size_t(pb->widthOfPlane(plane)) * (plane == 0 ? 1 : 2);
            for (int r = 0; r < pb->heightOfPlane(plane); ++r) {
                const std::uint8_t* at = pb->baseAddressOfPlane(plane) + r * pb->bytesPerRowOfPlane(plane);
                for (std::size_t i = 0; i < row; ++i) hash = (hash ^ at[i]) * 16777619u;
            }
        }
        return true;
    }
};

// Decoding alone: the software decoders (1 FFmpeg H.264, 3 software HEVC)
// into their '420v' pictures, no drawing. "picture_hash" is a hash of every
// picture of one pass over the stream, taken before the timed loop: the
// same stream gives the same figure whatever the decoders' storage does.
void BM_DecodeToPicture(benchmark::State& state) {
    const auto type = std::int32_t(state.range(0));
    const int height = int(state.range(1));
    const auto& frames = streamFor(type >= 2, height);
    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(type);
    auto sink = std::make_shared<ReleasingSink>();
    filter->setDownstream(sink);
    sink->hashing = true;
    for (const auto& f : frames) feed(*filter, f);
    sink->hashing = false;
    std::size_t i = 0;
    for (auto _ : state) {
        feed(*filter, frames[i]);
        i = (i + 1) % frames.size();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["picture_hash"] = double(sink->hash);
    state.SetLabel(std::string(DecoderWrapperFilter::reportName(type)) + " " + std::to_string(height) + "p");
}

}  // namespace

BENCHMARK(BM_DecodeToPicture)->ArgsProduct({{1, 3}, {720}})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK(BM_DecodeToDisplay)
    ->ArgsProduct({{0, 1, 2, 3}, {720, 1080}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
