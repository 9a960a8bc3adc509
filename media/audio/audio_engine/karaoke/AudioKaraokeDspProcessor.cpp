#include "media/audio/audio_engine/karaoke/AudioKaraokeDspProcessor.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/karaoke/Compand.h"
#include "media/audio/audio_engine/karaoke/ETrebleBass.h"
#include "media/audio/audio_engine/karaoke/VoiceStage.h"
#include "media/audio/audio_engine/core/fast_conv/EqReverb.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"

namespace {
constexpr int kFv3 = kDspReverb;
constexpr int kClassic = kDspCReverbEx;
constexpr int kExtended = kDspEReverbEx;
constexpr int kFull = 1 << CAudioKaraokeDspProcessor::kScaleBits;

// The switch rule of every unit slot: on creates and enables, off disables
// and destroys, a request equal to the present state does nothing. True
// when it acted.
template <typename T, typename Make>
bool switchUnit(T*& unit, bool enable, Make make) {
    if (enable == DspSlotEnabled(unit)) return false;
    if (enable) {
        if (!unit) unit = make();
        if (unit) unit->SetEnabled(true);
    } else {
        if (unit) unit->SetEnabled(false);
        DestroyDspSlot(unit);
    }
    return true;
}

template <typename T>
void run32(T* unit, int* buf, int spc, int rate, int channels, int bits) {
    if (DspSlotEnabled(unit)) unit->Process(buf, spc, rate, channels, bits, CAudioKaraokeDspProcessor::kScaleBits);
}
}  // namespace

CAudioKaraokeDspProcessor::CAudioKaraokeDspProcessor()
    : voice_(std::make_unique<CVoiceStage>("CAudioKaraokeDspProcessor", this)),
      preamp_(std::make_unique<CPreamp>()),
      eqReverb_(std::make_unique<EqReverb>()) {
    preamp_->SetEnable(true);
}

CAudioKaraokeDspProcessor::~CAudioKaraokeDspProcessor() {
    DestroyDspSlot(reverb_);
    DestroyDspSlot(equalizer_);
    DestroyDspSlot(compressor_);
    DestroyDspSlot(limiter_);
    DestroyDspSlot(trebleBassLimiter_);
}

int CAudioKaraokeDspProcessor::ProcessVct(char* data, int spc, int rate, int channels, int) {
    voice_->Process(reinterpret_cast<int16_t*>(data), spc, rate, channels);
    return spc;
}

// Back to 16 bits with the clipping counted, after the volume and the
// output limiter.
void CAudioKaraokeDspProcessor::finish(int16_t* pcm, size_t n, int spc, int rate, int channels, int bits) {
    preamp_->Process(wide_.data(), static_cast<int>(n));
    run32(limiter_, wide_.data(), spc, rate, channels, bits);
    for (size_t i = 0; i < n; ++i) {
        const int v = wide_[i];
        if (v >= kFull) {
            pcm[i] = 32767;
            ++overflow_;
        } else if (v < -kFull) {
            pcm[i] = -32768;
            ++underflow_;
        } else {
            pcm[i] = static_cast<int16_t>(v / 256);
        }
    }
    if (++blocks_ >= kReportBlocks) {
        OutputDebugInfo("CAudioKaraokeDspProcessor(%u): dsp log overflow=%u, underflow=%u, logNum=%u.", LogTag(this),
                        overflow_, underflow_, kReportBlocks);
        overflow_ = underflow_ = blocks_ = 0;
    }
}

int CAudioKaraokeDspProcessor::Process(char* data, int spc, int rate, int channels, int bits) {
    if (!data || spc <= 0 || channels <= 0 || rate <= 0) return 0;
    auto* pcm = reinterpret_cast<int16_t*>(data);
    const size_t n = static_cast<size_t>(spc) * static_cast<size_t>(channels);
    wide_.assign(pcm, pcm + n);
    if (drc_) {
        if (!compander_) {
            compander_ = std::make_unique<ZQAudio::Compand>(rate, channels, 15);
            compander_->SetParameter("0.04,0.05", "0:-100,-100,-80,-100,-34,-30,0,0", "0", "-100", nullptr);
        }
        compander_->Process(wide_.data(), static_cast<int>(n), wide_.data(), 15);
    }
    for (int& v : wide_) v *= 256;
    if (etb_) {
        if (rate != 32000 && rate != 44100)
            OutputDebugInfo("CAudioKaraokeDspProcessor(%u): error, etb is only supported 44100 and 32000, now is %d.",
                            LogTag(this), rate);
        if (!trebleBass_) {
            trebleBass_ = std::make_unique<ETrebleBass>(rate, channels);
            trebleBass_->SetEnable(true);
            if (!trebleBassLimiter_) {
                trebleBassLimiter_ = CreateLimiter();
                if (trebleBassLimiter_) {
                    trebleBassLimiter_->SetEnabled(true);
                    trebleBassLimiter_->SetParameter({-1, -3, 0, 40, 0, 0.4f, 1, 0, 1, 1, 0});
                }
            }
        }
        trebleBass_->SetValue(trebleBassValue_);
        trebleBass_->Process(wide_.data(), spc, rate, channels);
        if (trebleBassLimiter_) trebleBassLimiter_->Process(wide_.data(), spc, rate, channels, 32, kScaleBits);
    }
    if (eqReverbMode_) {
        // A unit with neither its equaliser nor its reverb on has nothing to
        // apply and would hold back every block: it is passed by.
        if (eqReverb_->IsEqaulizerEnabled() || eqReverb_->IsReverbEnabled()) {
            if (eqReverb_->Process(wide_.data(), spc, rate, channels, bits, kScaleBits) != spc) return 0;
        }
    } else {
        run32(equalizer_, wide_.data(), spc, rate, channels, bits);
        if (DspSlotEnabled(compressor_)) {
            // The compressor measures levels on the 16-bit scale: it gets the
            // samples at that scale, not 48 dB hotter.
            for (int& v : wide_) v /= 256;
            compressor_->Process(wide_.data(), spc, rate, channels, bits, 15);
            for (int& v : wide_) v *= 256;
        }
        run32(reverb_, wide_.data(), spc, rate, channels, bits);
    }
    finish(pcm, n, spc, rate, channels, bits);
    return spc;
}

int CAudioKaraokeDspProcessor::Flush(char* data, int spc, int rate, int channels, int bits) {
    if (!eqReverbMode_ || !data || spc <= 0 || channels <= 0) return 0;
    const size_t n = static_cast<size_t>(spc) * static_cast<size_t>(channels);
    wide_.assign(n, 0);
    if (eqReverb_->Flush(wide_.data(), spc, rate, channels, bits, kScaleBits) != spc) return 0;
    finish(reinterpret_cast<int16_t*>(data), n, spc, rate, channels, bits);
    return spc;
}

void CAudioKaraokeDspProcessor::EnableEqReverb(bool enable) {
    if (enable == eqReverbMode_) return;
    eqReverbMode_ = enable;
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): enable eqreverb %d.", LogTag(this), enable ? 1 : 0);
}

void CAudioKaraokeDspProcessor::SetVeoMode(VoiceEffectOption option) { voice_->SetVeoMode(static_cast<int>(option)); }

void CAudioKaraokeDspProcessor::SetVoiceBeauifyEnable(bool enable) {
    if (voice_->SetVoiceBeauifyEnable(enable))
        OutputDebugInfo("CAudioKaraokeDspProcessor::SetVoiceBeauifyEnable: enable = %d", enable ? 1 : 0);
}

void CAudioKaraokeDspProcessor::SetVoiceBeauify(VoiceBeautifyOption option, float a, float b) {
    if (voice_->SetVoiceBeauify(option, a, b)) OutputDebugInfo("CAudioKaraokeDspProcessor::SetVoiceBeauify success");
}

bool CAudioKaraokeDspProcessor::IsVoiceBeauifyEnabled() const { return voice_->IsVoiceBeauifyEnabled(); }
bool CAudioKaraokeDspProcessor::HasVoiceChanger() const { return voice_->HasVoiceChanger(); }

void CAudioKaraokeDspProcessor::enableReverb(bool enable, int kind, const char* line) {
    OutputDebugInfo(line, enable ? 1 : 0);
    if (eqReverbMode_) {
        if (kind == kFv3)
            eqReverb_->EnableReverbFv3(enable);
        else if (kind == kClassic)
            eqReverb_->SetReverbEnable(enable);
        else
            eqReverb_->SetReverbExEnable(enable);
        return;
    }
    switchUnit(reverb_, enable, [&]() -> IReverb* {
        IReverb* r = kind == kFv3 ? CreateReverbEx() : kind == kClassic ? CreateCReverbEx() : CreateEReverbEx();
        if (r && kind != kFv3) r->SetPreset(reverbPreset_);
        return r;
    });
}

void CAudioKaraokeDspProcessor::SetReverbEnable(bool e) {
    enableReverb(e, kClassic, "CAudioKaraokeDspProcessor::SetReverbEnable: enable = %d");
}
void CAudioKaraokeDspProcessor::SetReverbExEnable(bool e) {
    enableReverb(e, kExtended, "CAudioKaraokeDspProcessor::SetReverbExEnable: enable = %d");
}
void CAudioKaraokeDspProcessor::EnableReverbFv3(bool e) {
    enableReverb(e, kFv3, "CAudioKaraokeDspProcessor::EnableReverbFv3: enable = %d");
}

bool CAudioKaraokeDspProcessor::IsReverbEnabled() const {
    return eqReverbMode_ ? eqReverb_->IsReverbEnabled() : DspSlotEnabled(reverb_);
}

bool CAudioKaraokeDspProcessor::SetReverbPreset(int preset) {
    OutputDebugInfo("CAudioKaraokeDspProcessor::SetReverbPreset: mode = %d", preset);
    if (eqReverbMode_) return eqReverb_->SetReverbPreset(preset);
    reverbPreset_ = preset;
    if (!reverb_) return false;
    reverb_->SetPreset(preset);
    return true;
}

bool CAudioKaraokeDspProcessor::SetReverbParam(ReverbParam p) {
    OutputDebugInfo("CAudioKaraokeDspProcessor::SetReverbParam");
    if (eqReverbMode_) return eqReverb_->SetReverbParam(p);
    if (!reverb_) return false;
    reverb_->SetReverbParam(p);
    return true;
}

bool CAudioKaraokeDspProcessor::SetReverbExParam(ReverbExParam p) {
    OutputDebugInfo("CAudioKaraokeDspProcessor::SetReverbExParam %f, %f, %f, %f, %f, %f, %f, %f, %f.", p.roomSize,
                    p.preDelay, p.reverberance, p.hfDamping, p.toneLow, p.toneHigh, p.wetGain, p.dryGain,
                    p.stereoWidth);
    if (eqReverbMode_) return eqReverb_->SetReverbExParam(p);
    if (!reverb_) return false;
    reverb_->SetReverbExParam(p);
    return true;
}

void CAudioKaraokeDspProcessor::SetReverbFv3Param(NreverbFv3Parameter p) {
    OutputDebugInfo(
        "CAudioKaraokeDspProcessor(%u): Set ReverbFv3 factor=%f,wet=%f,dry=%f,feedback=%f,damp1=%f,damp2=%f,"
        "damp3=%f,reverbTime=%f,width=%f,delay=%f.",
        LogTag(this), double(p.factor), double(p.wet), double(p.dry), double(p.feedback), double(p.damp1),
        double(p.damp2), double(p.damp3), double(p.reverbTime), double(p.width), double(p.delay));
    if (eqReverbMode_) {
        eqReverb_->SetReverbFv3Param(p);
    } else if (reverb_) {
        reverb_->SetParameter(p);
    }
}

void CAudioKaraokeDspProcessor::ReverbFlush() {
    if (eqReverbMode_)
        eqReverb_->ReverbFlush();
    else if (reverb_)
        reverb_->Flush();
}

void CAudioKaraokeDspProcessor::Reset() {
    ReverbFlush();
    OutputDebugInfo("CAudioKaraokeDspProcessor::Reset");
}

void CAudioKaraokeDspProcessor::EnableSoundKitEq(bool on) {
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): enable sound kit eq %d.", LogTag(this), on ? 1 : 0);
    soundKit_ = on;
    eqReverb_->EnableSoundKitEq(on);
}

void CAudioKaraokeDspProcessor::SetEqualizerEnable(bool enable) {
    OutputDebugInfo("CAudioKaraokeDspProcessor::SetEqualizerEnable: enable = %d, %d.", enable ? 1 : 0,
                    soundKit_ ? 1 : 0);
    if (eqReverbMode_) {
        eqReverb_->SetEqualizerEnable(enable);
        return;
    }
    const auto type = soundKit_ ? kEqualizerExSoundKit : kEqualizerExBand;
    switchUnit(equalizer_, enable, [type] { return CreateEqualizerEx(type); });
}

bool CAudioKaraokeDspProcessor::IsEqaulizerEnabled() const {
    return eqReverbMode_ ? eqReverb_->IsEqaulizerEnabled() : DspSlotEnabled(equalizer_);
}

void CAudioKaraokeDspProcessor::SetEqGains(const float* g, bool withPreamp) {
    if (!g) return;
    const float* bands = withPreamp ? g + 1 : g;
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): SetEqGains preamp=%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f.",
                    LogTag(this), withPreamp ? double(g[0]) : 0.0, double(bands[0]), double(bands[1]), double(bands[2]),
                    double(bands[3]), double(bands[4]), double(bands[5]), double(bands[6]), double(bands[7]),
                    double(bands[8]), double(bands[9]));
    if (eqReverbMode_) {
        eqReverb_->SetEqGains(g, withPreamp);
        return;
    }
    if (!equalizer_) return;
    if (withPreamp) equalizer_->SetGain(-1, g[0]);
    for (int b = 0; b < 10; ++b) equalizer_->SetGain(b, bands[b]);
}

void CAudioKaraokeDspProcessor::SetEqGain(int band, float gain) {
    if (eqReverbMode_)
        eqReverb_->SetEqGain(band, gain);
    else if (equalizer_)
        equalizer_->SetGain(band, gain);
}

void CAudioKaraokeDspProcessor::SetCompressorEnable(bool enable) {
    if (switchUnit(compressor_, enable, [] { return CreateCompressor(); }))
        OutputDebugInfo("CAudioKaraokeDspProcessor::SetCompressorEnable: enable = %d", enable ? 1 : 0);
}

void CAudioKaraokeDspProcessor::SetCompressorParam(CprParam p) {
    if (compressor_) compressor_->SetParam(p.threshold, p.makeupGain, p.ratio, p.knee, p.releaseTime, p.attackTime);
}

bool CAudioKaraokeDspProcessor::IsCompressorEnabled() const { return DspSlotEnabled(compressor_); }

void CAudioKaraokeDspProcessor::EnableLimiter(bool enable) {
    if (switchUnit(limiter_, enable, [] { return CreateLimiter(); }))
        OutputDebugInfo("CAudioKaraokeDspProcessor(%u): Enable limiter %d.", LogTag(this), enable ? 1 : 0);
}

// The chain's limiter always looks 0.2 ms ahead, whatever the caller asks.
void CAudioKaraokeDspProcessor::SetLimiterParameter(LimiterParameter p) {
    if (!limiter_) return;
    p.fLookahead = 0.2f;
    limiter_->SetParameter(p);
    OutputDebugInfo(
        "CAudioKaraokeDspProcessor(%u): set fCeiling=%f,fThreshold=%f,fPreGain=%f,fRelease=%f,fAttack=%f,"
        "fLookahead=%f,fLookaheadRatio=%f,fRMS=%f,fFactor=%f,fStLink=%f,fType=%f",
        LogTag(this), double(p.fCeiling), double(p.fThreshold), double(p.fPreGain), double(p.fRelease),
        double(p.fAttack), double(p.fLookahead), double(p.fLookaheadRatio), double(p.fRMS), double(p.fFactor),
        double(p.fStLink), double(p.fType));
}

bool CAudioKaraokeDspProcessor::IsLimiterEnabled() const { return DspSlotEnabled(limiter_); }

void CAudioKaraokeDspProcessor::EnableDrc(bool on) {
    if (on == drc_) return;
    drc_ = on;
    if (!on) compander_.reset();
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): enable drc %d.", LogTag(this), on ? 1 : 0);
}

void CAudioKaraokeDspProcessor::EnableEtb(bool on) {
    if (on == etb_) return;
    etb_ = on;
    if (!on) trebleBass_.reset();
}

void CAudioKaraokeDspProcessor::SetTrebleBassVal(int value) {
    trebleBassValue_ = value;
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): set etb value %d.", LogTag(this), value);
}

void CAudioKaraokeDspProcessor::SetVolume(unsigned percent) {
    preamp_->SetScale(static_cast<float>(percent / 100.0));
    OutputDebugInfo("CAudioKaraokeDspProcessor(%u): Set Volume %d.", LogTag(this), static_cast<int>(percent));
}

namespace {
void run16(IDSP* unit, char* data, int spc, int rate, int channels, int bits) {
    if (DspSlotEnabled(unit) && data) unit->Process(reinterpret_cast<short*>(data), spc, rate, channels, bits);
}
}  // namespace

void CAudioKaraokeDspProcessor::ReverbProcess(char* d, int spc, int rate, int ch, int bits) {
    run16(reverb_, d, spc, rate, ch, bits);
}
void CAudioKaraokeDspProcessor::EqualizerProcess(char* d, int spc, int rate, int ch, int bits) {
    run16(equalizer_, d, spc, rate, ch, bits);
}
void CAudioKaraokeDspProcessor::CompressorProcess(char* d, int spc, int rate, int ch, int bits) {
    run16(compressor_, d, spc, rate, ch, bits);
}

bool CAudioKaraokeDspProcessor::IsNeedProcess() const {
    return drc_ || etb_ || IsEqaulizerEnabled() || DspSlotEnabled(compressor_) || IsReverbEnabled() ||
           DspSlotEnabled(limiter_);
}
