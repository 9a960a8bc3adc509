#include "media/audio/audio_engine/core/effects/AudioDspProcessor.h"

#include <algorithm>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/karaoke/VoiceStage.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"

namespace {
constexpr int kReverbClassic = kDspCReverbEx;
constexpr int kReverbExtended = kDspEReverbEx;
constexpr int kReverbFv3 = kDspReverb;

template <typename T>
void destroyStage(T*& stage) {
    DestroyDsp(stage);
    stage = nullptr;
}
}  // namespace

CAudioDspProcessor::CAudioDspProcessor()
    : preamp_(std::make_unique<CPreamp>()), voice_(std::make_unique<CVoiceStage>("CAudioDspProcessor", this)) {
    preamp_->SetEnable(true);
}

CAudioDspProcessor::~CAudioDspProcessor() {
    destroyStage(reverb_);
    destroyStage(equalizer_);
    destroyStage(compressor_);
    destroyStage(limiter_);
}

void CAudioDspProcessor::ProcessVct(char* data, int spc, int rate, int channels, int) {
    voice_->Process(reinterpret_cast<int16_t*>(data), spc, rate, channels);
}

void CAudioDspProcessor::SetVeoMode(VoiceEffectOption option) {
    OutputDebugInfo("CAudioDspProcessor::SetVeoMode val: %d", static_cast<int>(option));
    voice_->SetVeoMode(static_cast<int>(option));
}

void CAudioDspProcessor::SetVoiceBeauify(VoiceBeautifyOption option, float a, float b) {
    if (voice_->SetVoiceBeauify(option, a, b)) OutputDebugInfo("CAudioDspProcessor::SetVoiceBeauify success");
}

void CAudioDspProcessor::SetVoiceBeauifyEnable(bool enable) {
    if (voice_->SetVoiceBeauifyEnable(enable))
        OutputDebugInfo("CAudioDspProcessor::SetVoiceBeauifyEnable: enable = %d", enable ? 1 : 0);
}

bool CAudioDspProcessor::IsVoiceBeauifyEnabled() const { return voice_->IsVoiceBeauifyEnabled(); }
bool CAudioDspProcessor::HasVoiceChanger() const { return voice_->HasVoiceChanger(); }

bool CAudioDspProcessor::IsNeedProcess() const {
    return drc_ || etb_ || enabled(equalizer_) || enabled(compressor_) || enabled(reverb_) || enabled(limiter_);
}

void CAudioDspProcessor::Process(char* data, int spc, int rate, int channels, int bits) {
    if (!data || spc <= 0 || channels <= 0) return;
    IDSP* stages[] = {equalizer_, reverb_, compressor_, limiter_};
    if (std::none_of(std::begin(stages), std::end(stages), [](IDSP* s) { return s && s->GetEnabled(); })) return;
    auto* pcm = reinterpret_cast<int16_t*>(data);
    const size_t n = static_cast<size_t>(spc) * static_cast<size_t>(channels);
    std::vector<int> wide(pcm, pcm + n);
    for (IDSP* s : stages)
        if (s && s->GetEnabled()) s->Process(wide.data(), spc, rate, channels, bits, 15);
    for (size_t i = 0; i < n; ++i) pcm[i] = static_cast<int16_t>(std::clamp(wide[i], -32768, 32767));
}

void CAudioDspProcessor::Reset() {
    ReverbFlush();
    OutputDebugInfo("CAudioDspProcessor::Reset");
}

void CAudioDspProcessor::ReverbFlush() {
    if (reverb_) reverb_->Flush();
}

void CAudioDspProcessor::runStage16(IDSP* stage, char* data, int spc, int rate, int channels, int bits) {
    if (stage && stage->GetEnabled() && data) stage->Process(reinterpret_cast<short*>(data), spc, rate, channels, bits);
}

void CAudioDspProcessor::EqualizerProcess(char* d, int spc, int rate, int ch, int bits) {
    runStage16(equalizer_, d, spc, rate, ch, bits);
}
void CAudioDspProcessor::ReverbProcess(char* d, int spc, int rate, int ch, int bits) {
    runStage16(reverb_, d, spc, rate, ch, bits);
}
void CAudioDspProcessor::CompressorProcess(char* d, int spc, int rate, int ch, int bits) {
    runStage16(compressor_, d, spc, rate, ch, bits);
}

// The three reverb kinds share one slot: the first one enabled keeps it,
// and disabling through any of them removes whichever occupies it.
void CAudioDspProcessor::enableReverb(bool enable, int kind, const char* line) {
    if (enable == enabled(reverb_)) return;
    if (enable) {
        if (!reverb_) {
            reverb_ = kind == kReverbFv3 ? CreateReverbEx()
                                         : static_cast<IReverb*>(CreateAudioDSP(static_cast<DSP_TYPES>(kind)));
            reverbKind_ = kind;
            if (reverb_ && kind != kReverbFv3) reverb_->SetPreset(preset_);
        }
        if (reverb_) reverb_->SetEnabled(true);
    } else {
        if (reverb_) reverb_->SetEnabled(false);
        destroyStage(reverb_);
    }
    OutputDebugInfo(line, enable ? 1 : 0);
}

void CAudioDspProcessor::SetReverbEnable(bool e) {
    enableReverb(e, kReverbClassic, "CAudioDspProcessor::SetReverbEnable: enable = %d");
}
void CAudioDspProcessor::SetReverbExEnable(bool e) {
    enableReverb(e, kReverbExtended, "CAudioDspProcessor::SetReverbExEnable: enable = %d");
}
void CAudioDspProcessor::EnableReverbFv3(bool e) {
    enableReverb(e, kReverbFv3, "CAudioDspProcessor::EnableReverbFv3: enable = %d");
}

namespace {
template <typename T, typename Make>
void switchStage(T*& stage, bool enable, Make make) {
    const bool now = stage && stage->GetEnabled();
    if (enable == now) return;
    if (enable) {
        if (!stage) stage = make();
        if (stage) stage->SetEnabled(true);
    } else {
        if (stage) stage->SetEnabled(false);
        destroyStage(stage);
    }
}
}  // namespace

void CAudioDspProcessor::SetEqualizerEnable(bool e) {
    if (e == enabled(equalizer_)) return;
    switchStage(equalizer_, e, [] { return CreateEqualizerEx(kEqualizerExBand); });
    OutputDebugInfo("CAudioDspProcessor::SetEqualizerEnable: enable = %d", e ? 1 : 0);
}

void CAudioDspProcessor::SetCompressorEnable(bool e) {
    if (e == enabled(compressor_)) return;
    switchStage(compressor_, e, [] { return CreateCompressor(); });
    OutputDebugInfo("CAudioDspProcessor::SetCompressorEnable: enable = %d", e ? 1 : 0);
}

void CAudioDspProcessor::EnableLimiter(bool e) {
    if (e == enabled(limiter_)) return;
    switchStage(limiter_, e, [] { return CreateLimiter(); });
    OutputDebugInfo("CAudioDspProcessor(%u): Enable limiter %d.", LogTag(this), e ? 1 : 0);
}

bool CAudioDspProcessor::SetReverbPreset(int preset) {
    preset_ = preset;
    if (!reverb_) return false;
    reverb_->SetPreset(preset);
    OutputDebugInfo("CAudioDspProcessor::SetReverbPreset: mode = %d", preset);
    return true;
}

bool CAudioDspProcessor::SetReverbParam(ReverbParam p) {
    if (!reverb_) return false;
    reverb_->SetReverbParam(p);
    OutputDebugInfo("CAudioDspProcessor::SetReverbParam");
    return true;
}

bool CAudioDspProcessor::SetReverbExParam(ReverbExParam p) {
    if (!reverb_) return false;
    reverb_->SetReverbExParam(p);
    OutputDebugInfo("CAudioDspProcessor::SetReverbExParam %f, %f, %f, %f, %f, %f, %f, %f, %f.", p.roomSize, p.preDelay,
                    p.reverberance, p.hfDamping, p.toneLow, p.toneHigh, p.wetGain, p.dryGain, p.stereoWidth);
    return true;
}

void CAudioDspProcessor::SetReverbFv3Param(NreverbFv3Parameter p) {
    if (!reverb_) return;
    reverb_->SetParameter(p);
    OutputDebugInfo(
        "CAudioDspProcessor(%u): Set ReverbFv3 factor=%f,wet=%f,dry=%f,feedback=%f,damp1=%f,damp2=%f,damp3=%f,"
        "reverbTime=%f,width=%f,delay=%f.",
        LogTag(this), double(p.factor), double(p.wet), double(p.dry), double(p.feedback), double(p.damp1),
        double(p.damp2), double(p.damp3), double(p.reverbTime), double(p.width), double(p.delay));
}

void CAudioDspProcessor::SetEqGain(int band, float gain) {
    if (!equalizer_) return;
    equalizer_->SetGain(band, gain);
    OutputDebugInfo("CAudioDspProcessor::SetEqGain: %u, %d, %f", LogTag(this), band, double(gain));
}

// With the overall gain the caller gives eleven values, without it ten; the
// log line names only the values read.
void CAudioDspProcessor::SetEqGains(const float* g, bool withOverall) {
    if (!equalizer_ || !g) return;
    if (withOverall) {
        equalizer_->SetGain(-1, g[0]);
        for (int b = 0; b < 10; ++b) equalizer_->SetGain(b, g[b + 1]);
        OutputDebugInfo("CAudioDspProcessor::SetEqGain: %u, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f", LogTag(this),
                        double(g[0]), double(g[1]), double(g[2]), double(g[3]), double(g[4]), double(g[5]),
                        double(g[6]), double(g[7]), double(g[8]), double(g[9]), double(g[10]));
    } else {
        for (int b = 0; b < 10; ++b) equalizer_->SetGain(b, g[b]);
        OutputDebugInfo("CAudioDspProcessor::SetEqGain: %u, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f", LogTag(this),
                        double(g[0]), double(g[1]), double(g[2]), double(g[3]), double(g[4]), double(g[5]),
                        double(g[6]), double(g[7]), double(g[8]), double(g[9]));
    }
}

void CAudioDspProcessor::SetCompressorParam(CprParam p) {
    if (!compressor_) return;
    compressor_->SetParam(p.threshold, p.makeupGain, p.ratio, p.knee, p.releaseTime, p.attackTime);
    OutputDebugInfo("CAudioDspProcessor::SetCompressorParam: %u, %d, %d, %d, %d, %d, %d", LogTag(this), p.threshold,
                    p.makeupGain, p.ratio, p.knee, p.releaseTime, p.attackTime);
}

void CAudioDspProcessor::SetLimiterParameter(LimiterParameter p) {
    if (!limiter_) return;
    limiter_->SetParameter(p);
    OutputDebugInfo(
        "CAudioDspProcessor(%u): set fCeiling=%f,fThreshold=%f,fPreGain=%f,fRelease=%f,fAttack=%f,fLookahead=%f,"
        "fLookaheadRatio=%f,fRMS=%f,fFactor=%f,fStLink=%f,fType=%f",
        LogTag(this), double(p.fCeiling), double(p.fThreshold), double(p.fPreGain), double(p.fRelease),
        double(p.fAttack), double(p.fLookahead), double(p.fLookaheadRatio), double(p.fRMS), double(p.fFactor),
        double(p.fStLink), double(p.fType));
}

void CAudioDspProcessor::EnableDrc(bool on) {
    if (on == drc_) return;
    drc_ = on;
    OutputDebugInfo("CAudioDspProcessor(%u): enable drc %d.", LogTag(this), on ? 1 : 0);
}

void CAudioDspProcessor::EnableEtb(bool on) { etb_ = on; }

void CAudioDspProcessor::SetTrebleBassVal(int v) {
    trebleBass_ = v;
    OutputDebugInfo("CAudioDspProcessor(%u): set etb value %d.", LogTag(this), v);
}

void CAudioDspProcessor::EnableSoundKitEq(bool on) {
    if (on == soundKitEq_) return;
    soundKitEq_ = on;
    OutputDebugInfo("CAudioDspProcessor(%u): enable sound kit eq %d.", LogTag(this), on ? 1 : 0);
}

void CAudioDspProcessor::SetVolume(uint32_t volume) {
    preamp_->SetScale(static_cast<float>(volume / 100.0));
    OutputDebugInfo("CAudioDspProcessor(%u): Set Volume %d.", LogTag(this), static_cast<int>(volume));
}
