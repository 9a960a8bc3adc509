// Processing hooks: the observer's own format and block length, observe and
// replace modes with their one-block delay, parameter checks, format changes
// of the engine's frames, and the hooks on the core's two paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/extern/AudioExternProcessor.h"

namespace {

using ZQAudio::CAudioExternProcessor;

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

struct Call {
    uint32_t samples, bytesPerSample, channels, rate;
    std::vector<int16_t> data;
};

// Records each block; with a fill value it writes its own numbered block
// (1000 × call number) over the data.
struct Observer : IExternProcessor {
    std::vector<Call> capture, render;
    bool fill = false;
    void OnCaptureProcessData(void* d, uint32_t s, uint32_t b, uint32_t c, uint32_t r) override {
        record(capture, d, s, b, c, r);
    }
    void OnRenderProcessData(void* d, uint32_t s, uint32_t b, uint32_t c, uint32_t r) override {
        record(render, d, s, b, c, r);
    }
    void record(std::vector<Call>& calls, void* d, uint32_t s, uint32_t b, uint32_t c, uint32_t r) {
        auto* p = static_cast<int16_t*>(d);
        calls.push_back({s, b, c, r, std::vector<int16_t>(p, p + s)});
        if (fill) std::fill(p, p + s, static_cast<int16_t>(1000 * calls.size()));
    }
};

std::vector<int16_t> frame(uint32_t rate, uint32_t channels, int16_t value) {
    return std::vector<int16_t>(rate / 100 * channels, value);
}

void capture(CAudioExternProcessor& p, std::vector<int16_t>& f, uint32_t rate, uint32_t channels) {
    p.ExternCaptureProcess(f.data(), static_cast<uint32_t>(f.size() * 2), rate, channels);
}

TEST(ExternProcessorTest, DefaultsDeliverTenMillisecondMonoBlocksAt44100) {
    CAudioExternProcessor p;
    Observer o;
    p.SetExternProcessor(&o);
    for (int i = 0; i < 20; ++i) {
        auto f = frame(48000, 2, 2000);
        capture(p, f, 48000, 2);
        EXPECT_EQ(f[5], 2000);  // observe only: the frame is left as it was
    }
    // One call per frame, less the resampler's start-up latency.
    ASSERT_GE(o.capture.size(), 19u);
    ASSERT_LE(o.capture.size(), 20u);
    for (const Call& c : o.capture) {
        EXPECT_EQ(c.samples, 441u);
        EXPECT_EQ(c.bytesPerSample, 2u);
        EXPECT_EQ(c.channels, 1u);
        EXPECT_EQ(c.rate, 44100u);
    }
    EXPECT_NEAR(o.capture.back().data[200], 2000, 40);
    EXPECT_TRUE(o.render.empty());
}

TEST(ExternProcessorTest, BlockLengthDecidesHowOftenTheObserverIsCalled) {
    struct Case {
        uint32_t samplesPerCall;
        int frames;
        size_t calls;
    } cases[] = {{160, 6, 6}, {320, 6, 3}, {480, 6, 2}, {80, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samplesPerCall);
        CAudioExternProcessor p;
        Observer o;
        ASSERT_TRUE(p.SetExternRenderParameter(16000, 1, kExternalProcessReceive, c.samplesPerCall));
        p.SetExternProcessor(&o);
        for (int i = 0; i < c.frames; ++i) {
            auto f = frame(16000, 1, static_cast<int16_t>(i));
            p.ExternRenderProcess(f.data(), 320, 16000, 1);
        }
        ASSERT_EQ(o.render.size(), c.calls);
        EXPECT_EQ(o.render[0].samples, c.samplesPerCall);
        EXPECT_TRUE(o.capture.empty());
    }
}

TEST(ExternProcessorTest, ReplaceWithALongerBlockRunsOneFrameLate) {
    // 20 ms blocks on 10 ms frames: the first frame is silent, later frames
    // carry the observer's output one frame behind; 10 ms blocks come back at once.
    for (uint32_t spc : {960u, 480u}) {
        SCOPED_TRACE(spc);
        CAudioExternProcessor p;
        Observer o;
        o.fill = true;
        ASSERT_TRUE(p.SetExternCaptureParameter(48000, 1, kExternalProcessReplace, spc));
        p.SetExternProcessor(&o);
        std::vector<std::vector<int16_t>> out;
        for (int i = 0; i < 5; ++i) {
            auto f = frame(48000, 1, 555);
            capture(p, f, 48000, 1);
            out.push_back(f);
        }
        // Replace only: the observer is handed silence to fill.
        for (const Call& c : o.capture) EXPECT_EQ(*std::max_element(c.data.begin(), c.data.end()), 0);
        if (spc == 960) {
            EXPECT_EQ(out[0][0], 0);
            EXPECT_EQ(out[1][0], 1000);    // first half of block 1
            EXPECT_EQ(out[2][479], 1000);  // second half of block 1
            EXPECT_EQ(out[3][0], 2000);
            EXPECT_EQ(o.capture.size(), 2u);
        } else {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i][10], 1000 * (i + 1));
        }
    }
}

// Replace only, in a format of the observer's own: each frame feeds its
// length scaled to that format, an odd byte included, so frames of 483
// samples at 48 kHz give 161 bytes at 8 kHz mono and 160 of them fill 161
// blocks of 80 samples.
TEST(ExternProcessorTest, ReplaceOnlyFeedsTheScaledLengthOfEveryFrame) {
    CAudioExternProcessor p;
    Observer o;
    ASSERT_TRUE(p.SetExternCaptureParameter(8000, 1, kExternalProcessReplace, 80));
    p.SetExternProcessor(&o);
    for (int i = 0; i < 160; ++i) {
        std::vector<int16_t> f(483, 555);
        capture(p, f, 48000, 1);
    }
    EXPECT_EQ(o.capture.size(), 161u);
}

TEST(ExternProcessorTest, ParametersAreCheckedAndOnlyChangesAreLogged) {
    CAudioExternProcessor p;
    engineLog().clear();
    EXPECT_FALSE(p.SetExternCaptureParameter(22050, 1, kExternalProcessReceive, 220));
    EXPECT_EQ(engineLog().count("SetExternCaptureParameter input parameter wrong 22050, 1, 1, 220."), 1);
    EXPECT_FALSE(p.SetExternRenderParameter(16000, 3, kExternalProcessReceive, 160));
    EXPECT_FALSE(p.SetExternRenderParameter(16000, 1, static_cast<AUDIO_EXTERNAL_PROCESS_MODE>(0), 160));
    EXPECT_EQ(engineLog().count("SetExternRenderParameter input parameter wrong"), 2);
    EXPECT_TRUE(p.SetExternCaptureParameter(16000, 2, kExternalProcessReceiveAndReplace, 160));
    EXPECT_EQ(engineLog().count("SetExternCaptureParameter input parameter right 16000, 2, 3, 160."), 1);
    EXPECT_TRUE(p.SetExternCaptureParameter(16000, 2, kExternalProcessReceiveAndReplace, 160));
    EXPECT_EQ(engineLog().count("input parameter right"), 1);
    EXPECT_TRUE(CAudioExternProcessor::CheckParameter(8000, 1, kExternalProcessReplace, 0));
    // A refused set leaves the previous one in force: stereo 16 kHz blocks.
    Observer o;
    p.SetExternProcessor(&o);
    auto f = frame(16000, 2, 7);
    capture(p, f, 16000, 2);
    ASSERT_EQ(o.capture.size(), 1u);
    EXPECT_EQ(o.capture[0].channels, 2u);
}

TEST(ExternProcessorTest, AChangeOfTheEngineFormatEmptiesTheRings) {
    CAudioExternProcessor p;
    Observer o;
    ASSERT_TRUE(p.SetExternCaptureParameter(16000, 1, kExternalProcessReceive, 320));
    p.SetExternProcessor(&o);
    auto half = frame(16000, 1, 1000);
    capture(p, half, 16000, 1);  // half a block waits in the ring
    for (int i = 0; i < 6; ++i) {
        auto f = frame(32000, 1, -1000);
        capture(p, f, 32000, 1);
    }
    ASSERT_GE(o.capture.size(), 2u);
    // Nothing of the 16 kHz half block survived the change.
    for (const Call& c : o.capture) EXPECT_EQ(std::count(c.data.begin(), c.data.end(), int16_t{1000}), 0);
    EXPECT_EQ(o.capture[1].rate, 16000u);
}

TEST(ExternProcessorTest, WithoutAnObserverFramesPassUntouched) {
    CAudioExternProcessor p;
    ASSERT_TRUE(p.SetExternCaptureParameter(48000, 1, kExternalProcessReplace, 480));
    engineLog().clear();
    auto f = frame(48000, 1, 321);
    capture(p, f, 48000, 1);
    EXPECT_EQ(f[0], 321);
    EXPECT_EQ(engineLog().count("new extern process buffer"), 0);
    // Removing the observer returns to the same.
    Observer o;
    p.SetExternProcessor(&o);
    capture(p, f, 48000, 1);
    EXPECT_EQ(engineLog().count("new extern process buffer"), 1);
    EXPECT_EQ(f[0], 0);
    p.SetExternProcessor(nullptr);
    f = frame(48000, 1, 321);
    capture(p, f, 48000, 1);
    EXPECT_EQ(f[0], 321);
}

// An observer put in place of another hears the next frame, and the one
// taken away hears nothing more: the buffers made for the old observer go
// with it, though the parameters stay the same.
TEST(ExternProcessorTest, ANewObserverHearsTheNextFrameAndTheOldOneNothingMore) {
    CAudioExternProcessor p;
    ASSERT_TRUE(p.SetExternCaptureParameter(48000, 1, kExternalProcessReceive, 480));
    Observer first, second;
    p.SetExternProcessor(&first);
    auto f = frame(48000, 1, 7);
    capture(p, f, 48000, 1);
    ASSERT_EQ(first.capture.size(), 1u);
    p.SetExternProcessor(&second);
    capture(p, f, 48000, 1);
    EXPECT_EQ(first.capture.size(), 1u);
    ASSERT_EQ(second.capture.size(), 1u);
    EXPECT_EQ(second.capture[0].data[0], 7);
}

struct Sink : IAudioCaptureNotify {
    std::vector<std::vector<int16_t>> frames;
    void OnCaptureAudioData(const void* d, uint32_t b, uint8_t, VADResultKind, uint32_t) override {
        auto* p = static_cast<const int16_t*>(d);
        frames.emplace_back(p, p + b / 2);
    }
};

TEST(ExternProcessorTest, TheCoreHandsBothPathsToTheHooks) {
    CAudioCore::AddRef();
    CAudioCore* core = CAudioCore::Instance();
    core->EnableAudioProcessingModule(false);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    Observer o;
    o.fill = true;
    auto* hooks = core->GetExternProcessor();
    ASSERT_TRUE(hooks->SetExternCaptureParameter(48000, 2, kExternalProcessReceiveAndReplace, 480));
    ASSERT_TRUE(hooks->SetExternRenderParameter(16000, 1, kExternalProcessReceive, 320));
    hooks->SetExternProcessor(&o);
    Sink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 2, 16);
    consumer->Start(&sink);
    std::vector<int16_t> block(960, 3000);
    uint32_t level = 0;
    for (int i = 0; i < 2; ++i) core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(o.capture.size(), 2u);
    EXPECT_EQ(o.capture[0].data[10], 3000);  // the processed microphone
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[1][10], 2000);  // the consumers get the observer's block
    std::vector<int16_t> play(960);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    ASSERT_EQ(o.render.size(), 2u);
    EXPECT_EQ(o.render[0].samples, 320u);
    EXPECT_EQ(o.render[0].rate, 16000u);
    consumer->Stop();
    consumer.reset();
    hooks->SetExternProcessor(nullptr);
    core->EnableAudioProcessingModule(true);
    CAudioCore::Release();
}

}  // namespace
