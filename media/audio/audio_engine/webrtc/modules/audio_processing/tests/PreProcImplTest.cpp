#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"

namespace {

using namespace zqwebrtc;

struct Module {
    std::unique_ptr<AudioProcessingImpl> apm{AudioProcessingImpl::Create()};
    explicit Module(int rate) {
        EXPECT_EQ(apm->Initialize(rate, rate, rate, AudioProcessingImpl::kMono, AudioProcessingImpl::kMono,
                                  AudioProcessingImpl::kMono),
                  kNoError);
        EXPECT_EQ(apm->PreProc()->Enable(true), kNoError);
    }
    // One render frame (when given) then one capture frame, processed in place.
    void Step(const int16_t* far, std::vector<int16_t>& near, size_t at, int rate) {
        const int L = rate / 100;
        if (far) {
            AudioFrame r;
            r.UpdateFrame(far + at, L, rate, 1);
            ASSERT_EQ(apm->AnalyzeReverseStream(&r), kNoError);
        }
        AudioFrame c;
        c.UpdateFrame(near.data() + at, L, rate, 1);
        ASSERT_EQ(apm->set_stream_delay_ms(0), kNoError);
        ASSERT_EQ(apm->ProcessStream(&c), kNoError);
        std::copy(c.data_, c.data_ + L, near.begin() + at);
    }
};

double Energy(const std::vector<int16_t>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
    return e;
}

TEST(PreProcImplTest, WaitsForTheFarEndThenMutesTheHangover) {
    auto& log = audiotest::EngineLogCapture::instance();
    Module m(16000);
    auto near = aectest::Noise(160 * 20, 3000.f, 21);
    const auto original = near;
    auto far = aectest::Noise(160 * 20, 3000.f, 22);
    // No far end yet: capture passes unchanged.
    for (int f = 0; f < 3; ++f) m.Step(nullptr, near, f * 160, 16000);
    EXPECT_TRUE(std::equal(near.begin(), near.begin() + 480, original.begin()));
    log.clear();
    m.apm->PreProc()->Reset(5);
    for (int f = 3; f < 12; ++f) m.Step(far.data(), near, f * 160, 16000);
    EXPECT_EQ(log.count("PreProcImpl DoReset, Fs: 16000."), 1);
    EXPECT_EQ(log.count("PreProcImpl Reset, hangover 5."), 1);
    for (int f = 3; f < 8; ++f) EXPECT_EQ(Energy(near, f * 160, (f + 1) * 160), 0.0) << f;
    EXPECT_GT(Energy(near, 8 * 160, 9 * 160), 0.0);
    // A route change waits for the far end again, without muting.
    m.apm->PreProc()->NotifySpeekerRouting(true);
    std::vector<int16_t> copy = near;
    m.Step(nullptr, near, 12 * 160, 16000);
    EXPECT_TRUE(std::equal(near.begin() + 12 * 160, near.begin() + 13 * 160, original.begin() + 12 * 160));
    m.Step(far.data(), near, 13 * 160, 16000);
    EXPECT_GT(Energy(near, 13 * 160, 14 * 160), 0.0);
    EXPECT_EQ(log.count("PreProcImpl DoReset"), 2);
}

// The instances start again on the first capture block after the far end
// came back, not on the render block that brought it.
TEST(PreProcImplTest, TheRestartComesWithTheFirstCaptureBlockAfterTheFarEnd) {
    auto& log = audiotest::EngineLogCapture::instance();
    Module m(16000);
    auto far = aectest::Noise(160 * 4, 3000.f, 23);
    std::vector<int16_t> near(160, 100);
    log.clear();
    m.apm->PreProc()->Reset(0);
    AudioFrame r;
    r.UpdateFrame(far.data(), 160, 16000, 1);
    ASSERT_EQ(m.apm->AnalyzeReverseStream(&r), kNoError);
    EXPECT_EQ(log.count("PreProcImpl DoReset"), 0);
    AudioFrame c;
    c.UpdateFrame(near.data(), 160, 16000, 1);
    ASSERT_EQ(m.apm->ProcessStream(&c), kNoError);
    EXPECT_EQ(log.count("PreProcImpl DoReset, Fs: 16000."), 1);
}

TEST(PreProcImplTest, SwitchesAndRefusals) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    Module m(16000);
    PreProcImpl* pre = m.apm->PreProc();
    EXPECT_EQ(pre->Enable(false), kNoError);
    EXPECT_EQ(m.apm->echo_control_mobile()->Enable(true), kNoError);
    EXPECT_EQ(pre->Enable(true), kBadParameterError);
    EXPECT_EQ(m.apm->echo_control_mobile()->Enable(false), kNoError);
    ASSERT_EQ(pre->Enable(true), kNoError);
    EXPECT_EQ(pre->GetEchoDelay(), 0);
    int a = -1, b = -1;
    EXPECT_EQ(pre->GetDelayMetrics(&a, nullptr), kNullPointerError);
    EXPECT_EQ(pre->GetDelayMetrics(&a, &b), kNotEnabledError);
    ASSERT_EQ(pre->enable_delay_logging(true), kNoError);
    EXPECT_EQ(pre->GetDelayMetrics(&a, &b), kNoError);
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(pre->GetMetrics(nullptr), kNullPointerError);
    EXPECT_TRUE(pre->denoise_on());
    pre->SetNewNsOn(true);
    EXPECT_EQ(log.count("PreProcImpl: Set new ns 1"), 1);
    auto near = aectest::Noise(320, 1000.f, 23), far = aectest::Noise(320, 1000.f, 24);
    m.Step(far.data(), near, 0, 16000);
    m.Step(far.data(), near, 160, 16000);
    EXPECT_EQ(log.count("PreProcImpl: ProcessCaptureAudio new ns 1"), 1);
    EXPECT_FALSE(pre->denoise_on());
}

// Switched off, the component says so once per stretch of off blocks, not
// once per 10 ms block; switched on and off again, it says so again.
TEST(PreProcImplTest, OffIsLoggedOncePerSwitchNotPerBlock) {
    auto& log = audiotest::EngineLogCapture::instance();
    Module m(16000);
    PreProcImpl* pre = m.apm->PreProc();
    auto near = aectest::Noise(160 * 300, 1000.f, 25), far = aectest::Noise(160 * 300, 1000.f, 26);
    log.clear();
    ASSERT_EQ(pre->Enable(false), kNoError);
    for (int f = 0; f < 100; ++f) m.Step(far.data(), near, f * 160, 16000);
    EXPECT_EQ(log.count("PreProcImpl is off!"), 1);
    ASSERT_EQ(pre->Enable(true), kNoError);
    for (int f = 100; f < 200; ++f) m.Step(far.data(), near, f * 160, 16000);
    EXPECT_EQ(log.count("PreProcImpl is off!"), 1);
    ASSERT_EQ(pre->Enable(false), kNoError);
    for (int f = 200; f < 300; ++f) m.Step(far.data(), near, f * 160, 16000);
    EXPECT_EQ(log.count("PreProcImpl is off!"), 2);
}

// The hangover counts down to 0 and no further: any count but 0 mutes the
// block it meets, so a negative one mutes a single block, and the output
// comes back after it.
TEST(PreProcImplTest, TheHangoverCountsDownToZeroWhateverItStartsAt) {
    struct Case {
        int hangover;
        int muted;
    };
    for (const Case c : {Case{-1, 1}, Case{-40, 1}, Case{0, 0}, Case{3, 3}}) {
        SCOPED_TRACE(c.hangover);
        Module m(16000);
        auto near = aectest::Noise(160 * 8, 3000.f, 31);
        const auto far = aectest::Noise(160 * 8, 3000.f, 32);
        m.apm->PreProc()->Reset(c.hangover);
        for (int f = 0; f < 8; ++f) m.Step(far.data(), near, f * 160, 16000);
        for (int f = 0; f < 8; ++f) {
            if (f < c.muted)
                EXPECT_EQ(Energy(near, f * 160, (f + 1) * 160), 0.0) << f;
            else
                EXPECT_GT(Energy(near, f * 160, (f + 1) * 160), 0.0) << f;
        }
    }
}

// Through the whole module: the far end given on the render path is found in
// the microphone, its delay reported and its echo cut by at least 20 dB; the
// echo state reaches the module.
TEST(PreProcImplTest, CancelsEchoInTheModule) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        Module m(rate);
        m.apm->PreProc()->SetNewNsOn(true);
        const int L = rate / 100, seconds = 8, delayMs = 64;
        aectest::Path p = aectest::MakePath(rate, seconds, delayMs * rate / 1000);
        std::vector<int16_t> out = p.near;
        for (int f = 0; f < 100 * seconds; ++f) m.Step(p.far.data(), out, f * L, rate);
        EXPECT_NEAR(m.apm->PreProc()->GetEchoDelay(), delayMs, 8);
        const size_t from = p.near.size() - 2 * rate;
        EXPECT_GT(10 * std::log10(Energy(p.near, from, p.near.size()) / (Energy(out, from, out.size()) + 1)), 20.0);
    }
}

// The delay options of the module's configuration are held by the
// pre-processing component too: off and on when absent, as given when set,
// and anew whenever the module's options are set again.
TEST(PreProcImplTest, TheConfigurationsDelayOptionsReachTheComponent) {
    std::unique_ptr<AudioProcessingImpl> plain(AudioProcessingImpl::Create());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->PreProc()->is_delay_correction_enabled());
    EXPECT_TRUE(plain->PreProc()->is_reported_delay_enabled());

    Config config;
    config.Set<DelayCorrection>(new DelayCorrection(true));
    config.Set<ReportedDelay>(new ReportedDelay(false));
    std::unique_ptr<AudioProcessingImpl> m(AudioProcessingImpl::Create(config));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->PreProc()->is_delay_correction_enabled());
    EXPECT_FALSE(m->PreProc()->is_reported_delay_enabled());

    m->SetExtraOptions(Config());
    EXPECT_FALSE(m->PreProc()->is_delay_correction_enabled());
    EXPECT_TRUE(m->PreProc()->is_reported_delay_enabled());
}

}  // namespace
