#include "media/audio/audiodsp/src/source/CAudioVoiceBeautify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const float kEqPresets[6][10] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {-12, 0, 6, 9, 5, 0, -5, -2, 0, 0},  {-12, 0, 0, 0, 0, 6, 9, 4, 2, 12},
    {-12, 0, 0, 2, 6, 10, 5, 3, 0, 0}, {-12, 0, 0, -2, -9, -2, 8, 0, 0, 0}, {-12, 0, 0, 0, 0, 0, 0, -4, 2, 14},
};
const int kExciterFlat[13] = {64, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20000, 20};
const int kExciterVoice[13] = {64, 4, 0, -12, 0, -12, 0, 0, 0, 0, 0, 20000, 20};

bool supportedRate(int rate) { return rate == 16000 || rate == 32000 || rate == 44100 || rate == 48000; }

struct Peak {
    double gain, fc, q;
};
struct Mode {
    int exciter, exciterEq, deEsser, eq;
    double p1, g0;
    Peak bands[3];
};
// Band 2 at 16000 Hz is 0 dB where the table row says -6 dB at 12 kHz.
const Mode kModes[6] = {
    {0, 0, 1, 1, 2, 1, {{6, 800, 0.8}, {-6, 50, 1.4}, {-6, 12000, 1.4}}},
    {0, 0, 0, 1, 2, 1, {{9, 1500, 1.4}, {-9, 500, 0.8}, {0, 800, 0.8}}},
    {1, 1, 0, 0, 1.5, 2, {{6, 800, 0.8}, {-6, 50, 1.4}, {-6, 12000, 1.4}}},
    {0, 1, 0, 1, 2, 1, {{6, 600, 1.0}, {-3, 1500, 1.0}, {0, 800, 0.8}}},
    {0, 0, 0, 1, 2, 1, {{9, 2500, 0.8}, {0, 800, 0.8}, {0, 800, 0.8}}},
    {0, 0, 0, 1, 2, 1, {{9, 150, 0.7}, {0, 800, 0.8}, {0, 800, 0.8}}},
};

}  // namespace

IAudioVoiceBeautify* IAudioVoiceBeautify::Create() { return new CAudioVoiceBeautify; }

CAudioVoiceBeautify::CAudioVoiceBeautify() {
    touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
    touch_.setSetting(SETTING_USE_AA_FILTER, 0);
    eq_.SetEnabled(true);
    reverb_.SetEnabled(false);
    reverb_.SetReverbExParam(reverbParam_);
}

void CAudioVoiceBeautify::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        touch_.setStretchEnable(enabled);
        enabled_ = enabled;
    }
    DspOutputDebugInfo("CAudioAudioPreview::VoiceBeautifyProcessen %d", enabled ? 1 : 0);
}

void CAudioVoiceBeautify::SoundtouchInit() {
    touch_.setSampleRate(static_cast<unsigned>(std::max(sampleRate_, 1)));
    touch_.setChannels(static_cast<unsigned>(std::max(channels_, 1)));
    touch_.setTempo(1.0);
    touch_.setRate(1.0);
    touch_.setPitch(1.0);
    touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
    touch_.setSetting(SETTING_SEQUENCE_MS, 40);
    touch_.setSetting(SETTING_SEEKWINDOW_MS, 15);
    touch_.setSetting(SETTING_OVERLAP_MS, 8);
}

void CAudioVoiceBeautify::HarmonicEnhanceInit() {
    exciter_.setSampleRate(sampleRate_);
    exciter_.setChannel(channels_);
    exciter_.setLength(length_);
    exciter_.mallocBuffer(length_);
}

void CAudioVoiceBeautify::EQInit() {
    for (int b = 5; b < 10; ++b) eq_.SetGain(b, 0);
    eq_.SetEnabled(true);
}

void CAudioVoiceBeautify::LimiterInit() { limiter_.LimiterInit(-2, sampleRate_, channels_); }

// Crossovers, peaking bands and de-esser for a supported rate; mode is a
// row of the mode table, or -1 for the settings made at initialisation.
void CAudioVoiceBeautify::rateDependent(int mode) {
    const int rate = sampleRate_;
    if (!supportedRate(rate)) {
        std::printf("the wrong sampling rate !\n");
        return;
    }
    auto& bank = tuner_.filterBank();
    const bool narrow = (rate == 16000 || rate == 32000) && mode >= 0 && mode != 2;
    bank.Audio_ACrossFrequencySet(2, narrow ? 150 : 200);
    bank.Audio_BCrossFrequencySet(2, narrow ? 1500 : 2000);
    bank.Audio_BA_Set(2, 8, 5);
    bank.Audio_CCrossFrequencySet(4, 150);
    bank.Audio_DCrossFrequencySet(4, 3000);
    auto& eq = tuner_.equalizer();
    const Peak* bands = kModes[mode >= 0 ? mode : 0].bands;
    for (int b = 0; b < 3; ++b) {
        Peak p = bands[b];
        if (b == 2 && rate == 16000 && p.fc == 12000) p = {0, 800, 0.8};
        eq.Audio_Equalizer_set(b, p.gain, p.fc, p.q);
    }
    for (int b = 3; b < 7; ++b) eq.Audio_Equalizer_set(b, 0, 800, 0.8);
    if (rate == 16000)
        tuner_.deEsser().ParaSet(rate, 6000, 6000, 10, 0.001);
    else
        tuner_.deEsser().ParaSet(rate, 7500, 10000, 20, 0.001);
}

// Drives, gains and invert flags of the three exciter bands; the middle
// pre-gain and the low band gain differ between modes.
void CAudioVoiceBeautify::exciterBands(double middlePreGain, double lowGain) {
    const double drives[3] = {4, 0.8, 0.3}, pre[3] = {2, middlePreGain, 2}, gains[3] = {lowGain, 1, 2};
    const int invert[3] = {1, 0, 1};
    for (int b = 0; b < 3; ++b) {
        tuner_.Audio_ExciterDrive_Set(b, drives[b]);
        tuner_.Audio_ExciterPreGain_Set(b, pre[b]);
        tuner_.Audio_ExciterPostGain_Set(b, 1);
        tuner_.Audio_FilterInv_set(b, invert[b]);
        tuner_.Audio_gain_set(b, gains[b]);
    }
    tuner_.Audio_ExciterWetOrDry_Set(1);
}

void CAudioVoiceBeautify::AudioTunerInit() {
    tuner_.Audio_Tuner_Init(sampleRate_, length_);
    tuner_.Audio_Tuner_Switch(1);
    tuner_.Audio_Exciter_Switch(1);
    tuner_.Audio_ExciterEQ_Switch(1);
    tuner_.Audio_DeEssers_Switch(0);
    tuner_.Audio_Equalizer_Switch(0);
    tuner_.Audio_Limiter_Switch(1);
    tuner_.SetMicModuleMode(0, 20, 1, 0);
    exciterBands(1.5, 2);
    rateDependent(-1);
}

void CAudioVoiceBeautify::Init(int channels, int sampleRate, int length) {
    channels_ = channels;
    sampleRate_ = sampleRate;
    length_ = length;
    SoundtouchInit();
    HarmonicEnhanceInit();
    EQInit();
    LimiterInit();
    AudioTunerInit();
}

void CAudioVoiceBeautify::SetCoef(int option) {
    touch_.setPitch(1.0);
    int row = option;
    if (option < 0 || option > 5) {
        row = 0;
        DspOutputDebugInfo("CAudioAudioPreview::VoiceBeautifyProcesscoefdefault");
    }
    for (int b = 0; b < 10; ++b) eq_.SetGain(b, kEqPresets[row][b]);
    exciter_.setData(row == 0 ? kExciterFlat : kExciterVoice);
}

void CAudioVoiceBeautify::SetAudioTunerMode(int mode) {
    if (mode == 6 || mode == 7) return;
    tuner_.Audio_Tuner_Switch(1);
    tuner_.Audio_Limiter_Switch(1);
    if (mode < 0 || mode > 7) {
        tuner_.Audio_Exciter_Switch(0);
        tuner_.Audio_ExciterEQ_Switch(0);
        tuner_.Audio_DeEssers_Switch(0);
        tuner_.Audio_Equalizer_Switch(0);
        return;
    }
    const Mode& m = kModes[mode];
    tuner_.SetMicModuleMode(1, 20, 0, 0);  // only the low cut runs
    tuner_.Audio_Exciter_Switch(m.exciter);
    tuner_.Audio_ExciterEQ_Switch(m.exciterEq);
    tuner_.Audio_DeEssers_Switch(m.deEsser);
    tuner_.Audio_Equalizer_Switch(m.eq);
    exciterBands(m.p1, m.g0);
    rateDependent(mode);
}

void CAudioVoiceBeautify::SetPitch(float ratio) { touch_.setPitch(ratio); }

void CAudioVoiceBeautify::SetSampleRate(int rate) {
    sampleRate_ = rate;
    exciter_.setSampleRate(rate);
    touch_.setSampleRate(static_cast<unsigned>(std::max(rate, 1)));
}

void CAudioVoiceBeautify::SetSampleLength(int length) {
    length_ = length;
    exciter_.setLength(length);
}

bool CAudioVoiceBeautify::SetVoiceBeautifyOption(VoiceBeautifyOption option, float pitch, float level) {
    option_ = static_cast<int>(option);
    DspOutputDebugInfo("CAudioAudioPreview::VoiceBeautifyProcesscoef %d", option_);
    SetCoef(option_);
    SetAudioTunerMode(option_);
    pitch_ = static_cast<float>(std::clamp(static_cast<double>(pitch), 0.9, 1.2));
    touch_.setPitch(pitch_);
    level_ = static_cast<int>(std::clamp(level, 0.0f, 50.0f));
    reverbParam_.reverberance = level_;
    reverb_.SetReverbExParam(reverbParam_);
    floatScratch_.assign(6720, 0.0f);
    shortScratch_.assign(6720, 0);
    return true;
}

void CAudioVoiceBeautify::SetMicModuleMode(int mode) {
    if (mode == 0) {
        tuner_.SetMicModuleMode(1, 20, 0, 0);
        return;
    }
    if (mode >= 1 && mode <= 4) {
        const int models[5] = {0, 5, 8, 3, 4};
        tuner_.Audio_Tuner_Switch(1);
        tuner_.Audio_Exciter_Switch(0);
        tuner_.Audio_ExciterEQ_Switch(0);
        tuner_.Audio_DeEssers_Switch(0);
        tuner_.Audio_Equalizer_Switch(0);
        tuner_.Audio_Limiter_Switch(1);
        tuner_.SetMicModuleMode(1, 20, 1, models[mode]);
        return;
    }
    tuner_.Audio_MicModule_Switch(0);
}

void CAudioVoiceBeautify::SetMicLowCutOnOff(int on) { tuner_.SetMicLowCut(on == 1 ? 150 : 10); }

void CAudioVoiceBeautify::SetFsAndChannels(int channels, int rate, int length) {
    if (length == length_ && channels == channels_) {
        Init(channels_, sampleRate_, length_);
    } else {
        channels_ = channels;
        sampleRate_ = rate;
        Init(channels, rate, rate / 100);
    }
    SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(option_), pitch_, static_cast<float>(level_));
}

void CAudioVoiceBeautify::CreateNewArray(unsigned count) {
    if (count <= floatScratch_.size()) return;
    floatScratch_.assign(count, 0.0f);
    shortScratch_.assign(count, 0);
}

int CAudioVoiceBeautify::ProcessExcit(short* data, int frames) {
    if (frames != length_) {
        length_ = frames;
        sampleRate_ = frames * 100;
        Init(channels_, sampleRate_, length_);
        SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(option_), pitch_, static_cast<float>(level_));
    }
    const int channels = std::max(channels_, 1);
    CreateNewArray(static_cast<unsigned>(frames * channels));
    ShortToSoundtouchType(data, frames * channels, floatScratch_.data());
    touch_.putSamples(floatScratch_.data(), static_cast<unsigned>(frames));
    const int ready = static_cast<int>(touch_.numSamples());
    if (ready >= 2 * length_ / channels) primed_ = true;
    if (!primed_ || ready <= length_) return 0;
    const int got = static_cast<int>(touch_.receiveSamples(floatScratch_.data(), static_cast<unsigned>(length_)));
    SoundtouchTypeToShort(floatScratch_.data(), got * channels, data);
    if (!enabled_) return got;
    // The tuner works through a 960-entry array of doubles on the stack, as
    // many samples as a 10 ms mono block at 96 kHz; the engine's blocks are
    // at most 480.
    constexpr int kWork = 960;
    double work[kWork];
    const int n = got * channels;
    const int tuned = std::min(n, kWork);
    for (int i = 0; i < tuned; ++i) work[i] = data[i] * (1.0 / 32768.0);
    tuner_.Audio_Tuner_Start(work, tuned);
    for (int i = 0; i < tuned; ++i) data[i] = static_cast<short>(std::trunc(work[i] * 32767.0));
    return n;
}

int CAudioVoiceBeautify::VoiceBeautifyProcess(short* data, int samples, int sampleRate, int channels) {
    const int frames = samples / channels;
    if (sampleRate != sampleRate_ || channels != channels_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        if (frames != length_) length_ = sampleRate / 100;
        Init(channels, sampleRate, length_);
        SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(option_), pitch_, static_cast<float>(level_));
    }
    const int result = ProcessExcit(data, frames);
    if (result != 0 && enabled_ && level_ > 0) reverb_.Process(data, frames, sampleRate_, channels_, 16);
    return result;
}

int CAudioVoiceBeautify::Processflush(short* data, int) {
    if (!drained_) {
        touch_.flush();
        drained_ = true;
    }
    if (touch_.numSamples() == 0) return 0;
    const int channels = std::max(channels_, 1);
    CreateNewArray(static_cast<unsigned>(length_ * channels));
    const int got = static_cast<int>(touch_.receiveSamples(floatScratch_.data(), static_cast<unsigned>(length_)));
    SoundtouchTypeToShort(floatScratch_.data(), got * channels, data);
    for (int i = 0; i < got * channels; ++i) data[i] = static_cast<short>(data[i] >> 2);
    eq_.Process(data, length_, sampleRate_, channels_, 16);
    exciter_.out(data);
    limiter_.process2(data, 4.0f, length_);
    return got;
}

int CAudioVoiceBeautify::EQprocess(short* data) { return eq_.Process(data, length_, sampleRate_, channels_, 16); }

int CAudioVoiceBeautify::LimiterProcess(short* data, float gain) {
    limiter_.process2(data, 4.0f * gain, length_);
    return length_;
}
