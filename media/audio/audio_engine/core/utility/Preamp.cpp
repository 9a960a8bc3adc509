#include "media/audio/audio_engine/core/utility/Preamp.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace {
// Rounded half away from zero and saturated to [lo, hi] before the cast:
// a scale is not bounded above, and a product beyond the integer range (or
// an infinite scale on silence, which gives NaN) must not wrap.
int32_t roundAway(double v, double lo, double hi) {
    if (std::isnan(v)) return 0;
    const double r = v > 0 ? v + 0.5 : v - 0.5;
    return static_cast<int32_t>(std::clamp(std::trunc(r), lo, hi));
}
}  // namespace

void CPreamp::SetGain(float db) {
    const float gain = std::clamp(db, -20.0f, 20.0f);
    gain_ = gain;
    scale_ = std::pow(10.0f, gain / 20.0f);
    active_ = std::fabs(gain) > 0.001f;
}

void CPreamp::SetScale(float factor) {
    scale_ = factor;
    const float gain = factor > 0.1f ? 20.0f * std::log10(factor) : -20.0f;
    gain_ = gain;
    active_ = std::fabs(gain) > 0.001f;
}

bool CPreamp::Process(int16_t* s, int count) {
    if (!IsNeedProcess()) return false;
    const float scale = scale_;
    if (scale < 0.001f) {
        std::fill(s, s + count, 0);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        double v = static_cast<double>(scale * static_cast<float>(s[i]));
        s[i] = static_cast<int16_t>(roundAway(v, -32768.0, 32767.0));
    }
    return true;
}

bool CPreamp::Process(zqwebrtc::AudioFrame& frame) {
    return Process(frame.data_, frame.samples_per_channel_ * frame.num_channels_);
}

bool CPreamp::Process(int32_t* s, int count) {
    if (!IsNeedProcess()) return false;
    const float scale = scale_;
    if (scale < 0.001f) {
        std::fill(s, s + count, 0);
        return true;
    }
    for (int i = 0; i < count; ++i)
        s[i] = roundAway(static_cast<double>(scale * static_cast<float>(s[i])), -2147483648.0, 2147483647.0);
    return true;
}

ToneChanger::ToneChanger(bool shortSequenceSettings)
    : engine_(new soundtouch::SoundTouch()), shortSequence_(shortSequenceSettings) {}

ToneChanger::~ToneChanger() = default;

int ToneChanger::SetSemitone(float semitone) {
    semitone_ = semitone;
    engine_->setTempo(1.0);
    engine_->setRate(1.0);
    engine_->setPitchSemiTones(semitone);
    engine_->setSetting(SETTING_USE_QUICKSEEK, quickSeek_ ? 1 : 0);
    engine_->setSetting(SETTING_USE_AA_FILTER, antiAlias_);
    if (shortSequence_) {
        engine_->setSetting(SETTING_SEQUENCE_MS, 40);
        engine_->setSetting(SETTING_SEEKWINDOW_MS, 15);
        engine_->setSetting(SETTING_OVERLAP_MS, 8);
    }
    return engine_->getSetting(SETTING_NOMINAL_INPUT_SEQUENCE);
}

void ToneChanger::SetFsAndCh(int sampleRate, int channels) {
    sampleRate_ = sampleRate;
    channels_ = channels;
    engine_->setSampleRate(static_cast<unsigned>(sampleRate));
    engine_->setChannels(static_cast<unsigned>(channels));
}

bool ToneChanger::IsFormatChange(int sampleRate, int channels) const {
    return sampleRate != sampleRate_ || channels != channels_;
}

void ToneChanger::Int16ToSoundtouchType(const int16_t* in, int count, float* out) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

void ToneChanger::SoundtouchTypeToInt16(const float* in, int count, int16_t* out) {
    for (int i = 0; i < count; ++i) {
        float v = std::trunc(in[i]);
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

int ToneChanger::Process(const int16_t* samples, int spc, int channels, std::string& output) {
    if (!enabled_) return -1;
    if (channels != channels_)
        OutputDebugInfo("ToneChanger(%u): Tone changer channel is diffident.",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    int n = std::min(spc * channels, kWorkSamples);
    Int16ToSoundtouchType(samples, n, work_);
    // The engine takes samples-per-channel frames of its configured layout,
    // as many as the work buffer holds.
    const int frames = channels_ > 0 ? std::min(spc, kWorkSamples / channels_) : spc;
    engine_->putSamples(work_, static_cast<unsigned>(frames));
    output.clear();
    const unsigned maxFrames = static_cast<unsigned>(kWorkSamples / channels_);
    for (;;) {
        unsigned got = engine_->receiveSamples(work_, maxFrames);
        if (got == 0) break;
        int count = static_cast<int>(got) * channels_;
        SoundtouchTypeToInt16(work_, count, out_);
        output.append(reinterpret_cast<const char*>(out_), static_cast<size_t>(count) * 2);
    }
    return static_cast<int>(output.size());
}

void ToneChanger::Flush() { engine_->flush(); }
void ToneChanger::Clear() { engine_->clear(); }
