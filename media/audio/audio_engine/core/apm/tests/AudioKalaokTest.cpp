#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "media/audio/audio_engine/core/apm/AudioKalaok.h"

namespace {

using zqwebrtc::AudioFrame;

AudioFrame frameAt(const std::vector<int16_t>& pcm, size_t at, int rate) {
    AudioFrame f;
    f.UpdateFrame(pcm.data() + at, rate / 100, rate, 1);
    return f;
}

double energy(const AudioFrame& f) {
    double e = 0;
    for (int i = 0; i < f.samples_per_channel_ * f.num_channels_; ++i) e += double(f.data_[i]) * f.data_[i];
    return e;
}

TEST(AudioKalaokTest, SwitchesAndFormat) {
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    log.clear();
    AudioKalaok k(16000, 1);
    EXPECT_FALSE(k.IsEnabled());
    EXPECT_EQ(k.GetDelay(), 0xFFFFFFFFu);  // no canceller while off
    EXPECT_FALSE(k.SetEnable(false));
    EXPECT_TRUE(k.SetEnable(true));
    EXPECT_FALSE(k.SetEnable(true));
    EXPECT_EQ(log.count("AudioKalaok: Set Enable = 1"), 1);
    k.SetFsAndChannels(16000, 1);
    EXPECT_EQ(log.count("AudioKalaok: Set sampleRate = 16000, channel = 1"), 1);  // logged even unchanged
    // While on, every captured frame is replaced by the mix, which is one
    // block of the path's own format, marked active.
    std::vector<int16_t> pcm(480, 1000);
    AudioFrame in = frameAt(pcm, 0, 32000), out;
    k.ProcessRecordedData(in, out);
    EXPECT_EQ(out.sample_rate_hz_, 16000);
    EXPECT_EQ(out.samples_per_channel_, 160);
    EXPECT_EQ(out.vad_activity_, AudioFrame::kVadActive);
    EXPECT_TRUE(k.SetEnable(false));
    EXPECT_EQ(k.GetDelay(), 0xFFFFFFFFu);
}

// The processing objects are made at any rate. At one the mobile canceller
// does not take it aligns nothing, so what leaves is the mix of two empty
// aligned signals; the captured voice itself never leaves the path.
TEST(AudioKalaokTest, AtARateTheCancellerDoesNotTakeTheMixIsStillWhatLeaves) {
    const int rate = 48000, L = rate / 100;
    std::vector<int16_t> tone(size_t(L) * 20);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    AudioKalaok k(rate, 1);
    ASSERT_TRUE(k.SetEnable(true));
    EXPECT_NE(k.GetDelay(), 0xFFFFFFFFu);  // there is a canceller while on
    for (int f = 0; f < 20; ++f) {
        SCOPED_TRACE(f);
        const AudioFrame in = frameAt(tone, size_t(f) * L, rate);
        k.ProcessPlayoutData(in);
        AudioFrame out;
        k.ProcessRecordedData(in, out);
        ASSERT_EQ(out.samples_per_channel_, L);
        EXPECT_EQ(out.vad_activity_, AudioFrame::kVadActive);
        EXPECT_EQ(energy(out), 0.0);
    }
    EXPECT_TRUE(k.SetEnable(false));
    EXPECT_EQ(k.GetDelay(), 0xFFFFFFFFu);
}

// The accompaniment reaches the microphone 80 ms late: the canceller finds
// the delay and the mix carries the accompaniment aligned to the voice.
TEST(AudioKalaokTest, AlignsTheAccompanimentToTheMicrophone) {
    for (int rate : {16000, 32000}) {
        SCOPED_TRACE(rate);
        const int delayMs = 80, seconds = 6, L = rate / 100;
        const aectest::Path p = aectest::MakePath(rate, seconds, delayMs * rate / 1000);
        AudioKalaok k(rate, 1);
        ASSERT_TRUE(k.SetEnable(true));
        double outEnergy = 0;
        for (int f = 0; f < 100 * seconds; ++f) {
            const AudioFrame far = frameAt(p.far, size_t(f) * L, rate);
            k.ProcessPlayoutData(far);
            AudioFrame out;
            k.ProcessRecordedData(frameAt(p.near, size_t(f) * L, rate), out);
            ASSERT_EQ(out.samples_per_channel_, L);
            EXPECT_EQ(out.vad_activity_, AudioFrame::kVadActive);
            if (f >= 100 * (seconds - 1)) outEnergy += energy(out);
        }
        EXPECT_NEAR(double(k.GetDelay()), delayMs, 8.0);
        EXPECT_GT(outEnergy, 0.0);
        // A new format rebuilds the canceller: its estimate starts anew.
        k.SetFsAndChannels(rate == 16000 ? 32000 : 16000, 1);
        EXPECT_NE(double(k.GetDelay()), double(delayMs));
    }
}

// Inside the software echo canceller the karaoke path replaces the
// processing module while it is on and the call is not in link-mic mode.
TEST(AudioKalaokTest, SoftwareEchoCancellerRoutesThroughTheKaraokePath) {
    SoftwareAec aec;
    ASSERT_TRUE(aec.SetFsAndCh(16000, 1, kPlatFormFsChProcessing));
    EXPECT_FALSE(aec.IsKalaokEnabled());
    EXPECT_EQ(aec.GetKalaokDelay(), -1);
    EXPECT_TRUE(aec.EnableKalaok(true));
    EXPECT_TRUE(aec.IsKalaokEnabled());
    const int rate = 16000, L = 160, delayMs = 64;
    const aectest::Path p = aectest::MakePath(rate, 5, delayMs * rate / 1000);
    for (int f = 0; f < 500; ++f) {
        AudioFrame far = frameAt(p.far, size_t(f) * L, rate);
        aec.ProcessRenderAudio(far, false);
        AudioFrame mic = frameAt(p.near, size_t(f) * L, rate);
        aec.ProcessCaptureAudio(mic, false, false);
    }
    EXPECT_NEAR(double(aec.GetKalaokDelay()), delayMs, 8.0);
    // Link-mic mode goes through the processing module instead: the karaoke
    // canceller sees no more far end.
    EXPECT_TRUE(aec.EnableKalaok(false));
    EXPECT_EQ(aec.GetKalaokDelay(), -1);
}

}  // namespace
