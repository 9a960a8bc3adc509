#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"

namespace {

using namespace zqwebrtc;
using namespace orvane::audiotest;

AudioFrame frameOf(const std::vector<int16_t>& pcm, size_t at, int rate, int channels = 1) {
    AudioFrame f;
    f.UpdateFrame(pcm.data() + at, rate / 100, rate, channels);
    return f;
}

class AudioProcessingImplTest : public ::testing::Test {
protected:
    std::unique_ptr<AudioProcessingImpl> apm{AudioProcessingImpl::Create()};
};

TEST_F(AudioProcessingImplTest, FormatsAndRefusals) {
    ASSERT_NE(apm, nullptr);
    EXPECT_EQ(apm->proc_sample_rate_hz(), 16000);
    std::vector<int16_t> pcm(4000, 100);
    EXPECT_EQ(apm->ProcessStream(nullptr), kNullPointerError);
    AudioFrame f = frameOf(pcm, 0, 44100);
    EXPECT_EQ(apm->ProcessStream(&f), kBadSampleRateError);
    f = frameOf(pcm, 0, 16000);
    f.samples_per_channel_ = 100;
    EXPECT_EQ(apm->ProcessStream(&f), kBadDataLengthError);
    EXPECT_EQ(f.data_[0], 100);  // untouched
    // A render frame at another rate than the capture.
    AudioFrame r = frameOf(pcm, 0, 32000);
    EXPECT_EQ(apm->AnalyzeReverseStream(&r), kBadSampleRateError);
    EXPECT_EQ(apm->Initialize(16000, 16000, 16000, AudioProcessingImpl::kMono, AudioProcessingImpl::kStereo,
                              AudioProcessingImpl::kMono),
              kBadNumberChannelsError);
    EXPECT_EQ(apm->set_sample_rate_hz(0), kBadSampleRateError);
    // A 32 kHz frame is processed at 32 kHz, split into two bands.
    ASSERT_EQ(apm->set_sample_rate_hz(16000), kNoError);
    f = frameOf(pcm, 0, 32000);
    EXPECT_EQ(apm->ProcessStream(&f), kNoError);
    EXPECT_EQ(apm->proc_sample_rate_hz(), 32000);
    EXPECT_EQ(apm->proc_split_sample_rate_hz(), 16000);
    EXPECT_EQ(apm->StartDebugRecording(static_cast<const char*>(nullptr)), kNullPointerError);
    EXPECT_EQ(apm->StartDebugRecording(static_cast<FILE*>(nullptr)), kNullPointerError);
    EXPECT_EQ(apm->StartDebugRecording("x"), kUnsupportedFunctionError);
    EXPECT_EQ(apm->StopDebugRecording(), kUnsupportedFunctionError);
    EXPECT_EQ(apm->scrap_reduction(), apm->scrap_reduction());
}

TEST(AudioProcessingConfigTest, OptionsReachTheModule) {
    Config config;
    EXPECT_TRUE(config.Get<ReportedDelay>().enabled);  // defaults when absent
    EXPECT_FALSE(config.Get<DelayCorrection>().enabled);
    config.Set<DelayCorrection>(new DelayCorrection(true));
    config.Set<ReportedDelay>(new ReportedDelay(false));
    config.Set<ExperimentalNs>(new ExperimentalNs(true));
    std::unique_ptr<AudioProcessingImpl> m(AudioProcessingImpl::Create(config));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->delay_correction_enabled());
    EXPECT_FALSE(m->reported_delay_enabled());
    EXPECT_TRUE(m->transient_suppression_requested());
    ASSERT_EQ(m->echo_cancellation()->Enable(true), kNoError);  // configured with both options
    config.Set<Beamforming>(new Beamforming(true, {{0, 0, 0}, {0.05f, 0, 0}}));
    EXPECT_EQ(AudioProcessingImpl::Create(config), nullptr);
    // Debug recording is not there: a descriptor is checked and left open.
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(m->StartDebugRecordingForPlatformFile(fileno(tmp)), kUnsupportedFunctionError);
    EXPECT_EQ(std::fputs("still open", tmp) >= 0, true);
    std::fclose(tmp);
    EXPECT_EQ(m->StartDebugRecordingForPlatformFile(-1), kNullPointerError);
}

TEST_F(AudioProcessingImplTest, MobileEchoControlRefusesWidebandFrames) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    ASSERT_EQ(apm->echo_control_mobile()->Enable(true), kNoError);
    std::vector<int16_t> pcm(640, 0);
    AudioFrame f = frameOf(pcm, 0, 32000);
    EXPECT_EQ(apm->ProcessStream(&f), kUnsupportedComponentError);
    EXPECT_EQ(log.count("AECM only supports 16 or 8 kHz sample rates"), 1);
}

TEST_F(AudioProcessingImplTest, StreamDelayIsClampedWithAWarning) {
    struct Case {
        int offset, delay, stored, result;
    } cases[] = {{0, 900, 800, kBadStreamParameterWarning},
                 {-50, 30, 0, kBadStreamParameterWarning},
                 {0, 120, 120, kNoError},
                 {20, 780, 800, kNoError},
                 {0, 800, 800, kNoError}};
    for (auto c : cases) {
        apm->set_delay_offset_ms(c.offset);
        EXPECT_EQ(apm->set_stream_delay_ms(c.delay), c.result) << c.delay;
        EXPECT_EQ(apm->stream_delay_ms(), c.stored) << c.delay;
        EXPECT_TRUE(apm->was_stream_delay_set());
    }
}

// Which components touch the samples: none enabled, or only the detectors,
// leave them as they were (the activity still travels with the frame).
TEST_F(AudioProcessingImplTest, DetectorsAloneLeaveTheSamples) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        std::unique_ptr<AudioProcessingImpl> m(AudioProcessingImpl::Create());
        std::vector<bool> talking(static_cast<size_t>(rate), true);
        auto pcm = toPcm(speechLike(static_cast<size_t>(rate), rate, 121, 0.1f, &talking));
        AudioFrame f = frameOf(pcm, static_cast<size_t>(rate) / 2, rate);
        AudioFrame before;
        before.CopyFrom(f);
        ASSERT_EQ(m->ProcessStream(&f), kNoError);
        EXPECT_EQ(0, std::memcmp(f.data_, before.data_, sizeof(int16_t) * rate / 100));
        ASSERT_EQ(m->voice_detection()->Enable(true), kNoError);
        ASSERT_EQ(m->level_estimator()->Enable(true), kNoError);
        f.CopyFrom(before);
        ASSERT_EQ(m->ProcessStream(&f), kNoError);
        EXPECT_EQ(0, std::memcmp(f.data_, before.data_, sizeof(int16_t) * rate / 100));
        EXPECT_NE(f.vad_activity_, AudioFrame::kVadUnknown);
        ASSERT_EQ(m->high_pass_filter()->Enable(true), kNoError);
        ASSERT_EQ(m->ProcessStream(&f), kNoError);
        EXPECT_NE(0, std::memcmp(f.data_, before.data_, sizeof(int16_t) * rate / 100));
    }
}

// The chain as the platform module sets it up (without the own echo
// canceller): high-pass filter, adaptive digital gain, voice detection and
// level meter on speech over hum and noise at 16 and 32 kHz.
TEST_F(AudioProcessingImplTest, CaptureChainCleansAndLevelsSpeech) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        std::unique_ptr<AudioProcessingImpl> m(AudioProcessingImpl::Create());
        ASSERT_EQ(m->set_sample_rate_hz(rate), kNoError);
        ASSERT_EQ(m->high_pass_filter()->Enable(true), kNoError);
        ASSERT_EQ(m->gain_control()->set_analog_level_limits(0, 255), kNoError);
        ASSERT_EQ(m->gain_control()->set_target_level_dbfs(3), kNoError);
        ASSERT_EQ(m->gain_control()->set_compression_gain_db(15), kNoError);
        ASSERT_EQ(m->gain_control()->set_mode(GainControl::kAdaptiveDigital), kNoError);
        ASSERT_EQ(m->gain_control()->Enable(true), kNoError);
        ASSERT_EQ(m->voice_detection()->set_likelihood(VoiceDetection::kLowLikelihood), kNoError);
        ASSERT_EQ(m->voice_detection()->Enable(true), kNoError);
        ASSERT_EQ(m->level_estimator()->Enable(true), kNoError);
        const size_t n = static_cast<size_t>(rate) * 6;
        auto active = speechActivity(n, rate, 122);
        auto voice = speechLike(n, rate, 122, 0.01f, &active);
        auto mic = toPcm(mix(mix(voice, tone(n, rate, 50, 0.01f)), whiteNoise(n, 0.0005f, 123)));
        std::vector<int16_t> out(n);
        const size_t frame = static_cast<size_t>(rate / 100);
        int voiced = 0, voicedFrames = 0;
        for (size_t at = 0; at + frame <= n; at += frame) {
            AudioFrame f = frameOf(mic, at, rate);
            AudioFrame far = frameOf(std::vector<int16_t>(frame, 0), 0, rate);
            ASSERT_EQ(m->AnalyzeReverseStream(&far), kNoError);
            m->set_stream_delay_ms(40);
            ASSERT_EQ(m->ProcessStream(&f), kNoError);
            std::copy(f.data_, f.data_ + frame, out.begin() + static_cast<long>(at));
            if (active[at] && active[at + frame - 1]) {
                ++voicedFrames;
                voiced += f.vad_activity_ == AudioFrame::kVadActive;
            }
        }
        // Against the speech, the 50 Hz hum is lower; the speech is louder.
        auto humDb = [&](const std::vector<int16_t>& x) {
            double c = 0, s = 0;
            for (size_t i = n / 2; i < n; ++i) {
                c += x[i] * std::cos(2 * M_PI * 50 * i / rate);
                s += x[i] * std::sin(2 * M_PI * 50 * i / rate);
            }
            return 10 * std::log10((c * c + s * s) / (n / 2.0) / (n / 2.0) + 1e-9);
        };
        auto speechDb = [&](const std::vector<int16_t>& x) {
            double e = 0;
            size_t count = 0;
            for (size_t i = n / 2; i < n; ++i)
                if (active[i]) e += static_cast<double>(x[i]) * x[i], ++count;
            return 10 * std::log10(e / std::max<size_t>(count, 1) + 1e-9);
        };
        EXPECT_GT(speechDb(out) - speechDb(mic), 6.0);
        EXPECT_GT((speechDb(out) - humDb(out)) - (speechDb(mic) - humDb(mic)), 6.0);
        EXPECT_GT(voiced, voicedFrames * 8 / 10);
        const int rms = m->level_estimator()->RMS();
        EXPECT_GT(rms, 0);
        EXPECT_LT(rms, 40);
    }
}

// A component that cannot start at a new rate ends the module's start, and
// those after it in the list keep their old rate: the echo canceller comes
// before the gain control, so a gain control its core refuses (no level
// range at all) does not leave the canceller running at the rate it had.
TEST_F(AudioProcessingImplTest, EchoCancellerStartsAgainAheadOfAFailingGainControl) {
    auto& log = audiotest::EngineLogCapture::instance();
    ASSERT_EQ(apm->PreProc()->Enable(true), kNoError);
    ASSERT_EQ(apm->gain_control()->Enable(true), kNoError);
    EXPECT_NE(apm->gain_control()->set_analog_level_limits(5, 5), kNoError);
    log.clear();
    EXPECT_NE(apm->set_sample_rate_hz(32000), kNoError);
    EXPECT_EQ(log.count("[Info] PreProcImpl Initialize, Fs: 32000."), 1);
}

}  // namespace

namespace {

// Callers hold the module through its interface: each of the three creation
// forms gives a working module (the beamformer of the third is ignored), and
// frames and components are reached through the interface alone.
TEST(AudioProcessingInterfaceTest, EveryCreationFormGivesAWorkingModule) {
    Config config;
    std::unique_ptr<AudioProcessing> modules[] = {
        std::unique_ptr<AudioProcessing>(AudioProcessing::Create()),
        std::unique_ptr<AudioProcessing>(AudioProcessing::Create(config)),
        std::unique_ptr<AudioProcessing>(AudioProcessing::Create(config, nullptr))};
    std::vector<int16_t> pcm(320, 1000);
    for (auto& m : modules) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->ProcessStream(nullptr), kNullPointerError);
        ASSERT_EQ(m->set_sample_rate_hz(16000), kNoError);
        ASSERT_EQ(m->high_pass_filter()->Enable(true), kNoError);
        ASSERT_EQ(m->PreProc()->Enable(true), kNoError);
        AudioFrame render = frameOf(pcm, 0, 16000), capture = frameOf(pcm, 0, 16000);
        EXPECT_EQ(m->AnalyzeReverseStream(&render), kNoError);
        EXPECT_EQ(m->ProcessStream(&capture), kNoError);
        EXPECT_NE(capture.data_[100], 1000);  // the high-pass filter took the constant out
        EXPECT_EQ(m->num_reverse_channels(), 1);
        EXPECT_EQ(m->scrap_reduction(), m->scrap_reduction());
    }
}

}  // namespace

namespace {

// Speech with keyboard clicks over it (short loud bursts of noise, 250 ms
// apart), the keys reported pressed on the frames that hold a click, as the
// keyboard hook reports them. With transient suppression on (from the start,
// or switched on later by the options) the clicks come out quieter and
// the speech keeps its level; off, the module leaves the samples as they came.
TEST(AudioProcessingTransientTest, KeyboardClicksAreSuppressedOnlyWithTheOption) {
    enum class Option { kOff, kAtCreation, kLater };
    struct Case {
        const char* name;
        int rate;
        Option option;
    } cases[] = {{"off", 16000, Option::kOff},
                 {"on from the start", 16000, Option::kAtCreation},
                 {"switched on later", 16000, Option::kLater},
                 {"on at 32 kHz", 32000, Option::kAtCreation}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int rate = k.rate;
        const size_t n = static_cast<size_t>(rate) * 6, frame = static_cast<size_t>(rate / 100);
        std::vector<bool> talking(n, true);
        auto voice = speechLike(n, rate, 131, 0.03f, &talking);
        auto clicks = whiteNoise(n, 1.0f, 132);
        std::vector<bool> click(n, false);
        const size_t period = static_cast<size_t>(rate) / 4, burst = static_cast<size_t>(rate) * 3 / 1000;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = i % period;
            click[i] = at < burst;
            clicks[i] = click[i] ? 0.6f * clicks[i] * std::exp(-static_cast<float>(at) / (burst / 3.0f)) : 0.f;
        }
        auto mic = toPcm(mix(voice, clicks));

        Config config;
        if (k.option == Option::kAtCreation) config.Set<ExperimentalNs>(new ExperimentalNs(true));
        std::unique_ptr<AudioProcessingImpl> m(AudioProcessingImpl::Create(config));
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->set_sample_rate_hz(rate), kNoError);
        if (k.option == Option::kLater) {
            Config on;
            on.Set<ExperimentalNs>(new ExperimentalNs(true));
            m->SetExtraOptions(on);
        }
        std::vector<int16_t> out(n);
        for (size_t at = 0; at + frame <= n; at += frame) {
            AudioFrame f = frameOf(mic, at, rate);
            m->set_stream_key_pressed(click[at]);
            ASSERT_EQ(m->ProcessStream(&f), kNoError);
            std::copy(f.data_, f.data_ + frame, out.begin() + static_cast<long>(at));
        }
        if (k.option == Option::kOff) {
            EXPECT_EQ(out, mic);
            continue;
        }
        // The loudest 10 ms of each quarter second holds its click; the rest
        // of the quarter second is speech. Past the first second (typing is
        // recognised after a few presses), the clicks lose most of their
        // level (3 to 5 dB: with no keyboard channel and a voice probability of
        // 1 the suppressor restores softly) and the speech keeps its own.
        double clickIn = 0, clickOut = 0, speechIn = 0, speechOut = 0;
        for (size_t q = static_cast<size_t>(rate); q + period <= n; q += period) {
            auto loudest = [&](const std::vector<int16_t>& x) {
                double best = 0;
                for (size_t at = q; at + frame <= q + period; at += frame / 2)
                    best = std::max(best, energy(x, at, at + frame));
                return best;
            };
            clickIn += loudest(mic);
            clickOut += loudest(out);
            speechIn += energy(mic, q + period / 2, q + period);
            speechOut += energy(out, q + period / 2, q + period);
        }
        const double clickDb = 10 * std::log10(clickOut / clickIn), speechDb = 10 * std::log10(speechOut / speechIn);
        EXPECT_LT(clickDb, -2.0);
        EXPECT_NEAR(speechDb, 0.0, 1.0);
    }
}

}  // namespace
