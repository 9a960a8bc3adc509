#include "media/audio/audiodsp/src/source/SoundKitEqualizer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZQAudio {

const int16_t kWarpCoef[10] = {-32575, -32383, -31967, -31199, -29695, -26879, -21887, -13568, 0, 8768};
const int16_t kGainModifyCoef[10] = {15835, -25223, 28986, -31101, 31088, -30436, 28318, -24189, 25779, -19056};
const int16_t kSoundKitGainTable[25] = {2056,  2310,  2589,  2908,  3277,  3686,  4096,  4588,  5161,
                                        5816,  6472,  7291,  8192,  9175,  10322, 11551, 12943, 14582,
                                        16384, 18350, 20562, 23101, 25887, 29082, 32767};

namespace {

constexpr int kMinBandGain = 2056;

inline int16_t sat(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline int16_t mulr(int32_t a, int32_t c) { return sat((static_cast<int64_t>(a) * c + 16384) >> 15); }

struct Instance {
    tGraphicEqChannel channel[2];
    tGraphicEqState state[2];
    int sampleRate = 0;
    int fractionShift = 0;
    int frames = 0;
    int16_t* work = nullptr;
};

}  // namespace

int SetSRSGraphicEqProcessEnable(tGraphicEqChannel* ch, int value) {
    if (value != 0 && value != 1) return 3;
    ch->processEnable = value;
    return 0;
}

static int setGainField(int16_t* field, int value) {
    if (value < 0) return 1;
    *field = static_cast<int16_t>(std::min(value, 32767));
    return 0;
}

int SetSRSGraphicEqInputGain(tGraphicEqChannel* ch, int value) { return setGainField(&ch->inputGain, value); }
int SetSRSGraphicEqOutputGain(tGraphicEqChannel* ch, int value) { return setGainField(&ch->outputGain, value); }
int SetSRSGraphicEqBypassGain(tGraphicEqChannel* ch, int value) { return setGainField(&ch->bypassGain, value); }

int SetSRSGraphicEqBandGain(tGraphicEqChannel* ch, int band, int value) {
    if (band < 0 || band > 9) return 4;
    ch->bandGains[band] = static_cast<int16_t>(std::clamp(value, kMinBandGain, 32767));
    SetGains(ch);
    return 0;
}

int GetSRSGraphicEqProcessEnable(const tGraphicEqChannel* ch) { return ch->processEnable; }
int GetSRSGraphicEqInputGain(const tGraphicEqChannel* ch) { return ch->inputGain; }
int GetSRSGraphicEqOutputGain(const tGraphicEqChannel* ch) { return ch->outputGain; }
int GetSRSGraphicEqBypassGain(const tGraphicEqChannel* ch) { return ch->bypassGain; }

int GetSRSGraphicEqBandGain(const tGraphicEqChannel* ch, int band, int16_t* out) {
    if (band < 0 || band > 9) return 0;
    *out = ch->bandGains[band];
    return 1;
}

int GetSRSGraphicEqNumBands(const tGraphicEqChannel*) { return 10; }
int GetSRSGraphicEqBandGainMax(const tGraphicEqChannel*) { return 32767; }
int GetSRSGraphicEqBandGainMin(const tGraphicEqChannel*) { return kMinBandGain; }

void SetGains(tGraphicEqChannel* ch) {
    tGraphicEqState* s = ch->state;
    if (!s) return;
    for (int i = 0; i < 10; ++i)
        s->gains[i] = sat((static_cast<int32_t>(s->gainModify[i]) * ch->bandGains[i] + 16384) >> 15);
}

void SRSGraphicEqCopyControls(tGraphicEqChannel* dst, const tGraphicEqChannel* src) {
    if (src->processEnable == 0 || src->processEnable == 1) dst->processEnable = src->processEnable;
    if (src->inputGain >= 0) dst->inputGain = src->inputGain;
    if (src->outputGain >= 0) dst->outputGain = src->outputGain;
    if (src->bypassGain >= 0) dst->bypassGain = src->bypassGain;
    for (int i = 0; i < 10; ++i) dst->bandGains[i] = std::max<int16_t>(src->bandGains[i], kMinBandGain);
    SetGains(dst);
}

void SetSRSGraphicEqControlDefaults(tGraphicEqChannel* ch) {
    ch->processEnable = 1;
    ch->inputGain = 8225;
    ch->outputGain = 32767;
    ch->bypassGain = 32767;
    for (auto& g : ch->bandGains) g = 8192;
    SetGains(ch);
}

void SRSGraphicEqChannelInit(tGraphicEqChannel* ch) {
    ch->state = nullptr;
    SetSRSGraphicEqControlDefaults(ch);
}

static void attachState(tGraphicEqChannel* ch, tGraphicEqState* state) {
    ch->state = state;
    state->warp = kWarpCoef;
    state->gainModify = kGainModifyCoef;
    state->gainShift = 2;
    state->bandCount = 10;
    std::memset(state->mem, 0, sizeof state->mem);
    SRSGraphicEqCopyControls(ch, ch);
}

void SRSGraphicEqStateInit32k(tGraphicEqChannel* ch, tGraphicEqState* state) { attachState(ch, state); }
void SRSGraphicEqStateInit44k(tGraphicEqChannel* ch, tGraphicEqState* state) { attachState(ch, state); }
void SRSGraphicEqStateInit48k(tGraphicEqChannel* ch, tGraphicEqState* state) { attachState(ch, state); }

void SRSGraphicEqStateInit(tGraphicEqChannel* ch) {
    if (ch->state) std::memset(ch->state->mem, 0, sizeof ch->state->mem);
}

int SRSGraphicEqProcess(tGraphicEqChannel* ch, SRSMonoChannel* mono, void*, int count) {
    tGraphicEqState* st = ch->state;
    int16_t* x = mono->samples;
    const int shift = 13 - st->gainShift;
    const int32_t round = 1 << (12 - st->gainShift);
    for (int n = 0; n < count; ++n) {
        int16_t g = static_cast<int16_t>(x[n] >> 1);
        int16_t h = 0;
        for (int k = 0; k < 10; ++k) {
            const int16_t c = st->warp[k];
            int16_t* m = st->mem[k];
            g = static_cast<int16_t>(g >> 1);
            int16_t o = m[0];
            m[0] = g;
            const int16_t a1 = sat(mulr(sat(g - m[1]), c) + o);
            int16_t t = m[1];
            m[1] = a1;
            const int16_t a2 = sat(mulr(sat(a1 - m[2]), c) + t);
            m[2] = a2;
            const int16_t d = static_cast<int16_t>(sat(a2 - g) >> 1);
            g = sat(a2 + g);
            const int16_t nb = sat((static_cast<int32_t>(st->gains[k]) * d + round) >> shift);
            h = static_cast<int16_t>(h >> 1);
            const int16_t p = sat(nb + h);
            const int16_t q = sat(h - nb);
            o = m[3];
            m[3] = p;
            const int16_t b1 = sat(mulr(sat(p - m[4]), c) + o);
            t = m[4];
            m[4] = b1;
            const int16_t b2 = sat(mulr(sat(b1 - m[5]), c) + t);
            m[5] = b2;
            h = sat(q + b2);
        }
        x[n] = sat(2 * static_cast<int32_t>(h));
    }
    return count;
}

void SRSGraphicEQ(tGraphicEqChannel* ch, SRSMonoChannel* mono, void* ignored, int count) {
    if (ch->processEnable == 1) {
        SRSGraphicEqProcess(ch, mono, ignored, count);
        return;
    }
    int16_t* x = mono->samples;
    for (int n = 0; n < count; ++n)
        x[n] =
            static_cast<int16_t>(std::min<int32_t>((static_cast<int32_t>(ch->bypassGain) * x[n] + 16384) >> 15, 32767));
}

void SRSMemSet(void* buffer, int bytes, int value) {
    if (bytes > 0) std::memset(buffer, value, static_cast<size_t>(bytes));
}

int64_t AbsWide(int64_t value) { return value < 0 ? -value : value; }

void* SoundKit_GEQ_Create(int sampleRate, int frames, int fractionBits) {
    auto* inst = new (std::nothrow) Instance;
    if (!inst) return nullptr;
    inst->work = new (std::nothrow) int16_t[static_cast<size_t>(std::max(frames, 1)) * 2]();
    if (!inst->work) {
        delete inst;
        return nullptr;
    }
    inst->sampleRate = sampleRate;
    inst->frames = frames;
    inst->fractionShift = fractionBits - 15;
    for (int c = 0; c < 2; ++c) {
        SRSGraphicEqChannelInit(&inst->channel[c]);
        SRSGraphicEqStateInit48k(&inst->channel[c], &inst->state[c]);
    }
    return inst;
}

void SoundKit_GEQ_SetGain(void* handle, int band, float dB) {
    auto* inst = static_cast<Instance*>(handle);
    if (!inst || band < 0 || band > 9) return;
    int b = static_cast<int>(dB);
    if (b < 0) b -= 1;
    b = std::clamp(b, -12, 12);
    const float lo = kSoundKitGainTable[b + 12];
    const float hi = b + 13 < 25 ? kSoundKitGainTable[b + 13] : 32767.0f;
    const float value = lo + (dB - static_cast<float>(b)) * (hi - lo);
    const int v = std::clamp(static_cast<int>(std::clamp(value, -32768.0f, 32767.0f)), kMinBandGain, 32767);
    for (auto& ch : inst->channel) {
        ch.bandGains[band] = static_cast<int16_t>(v);
        SetGains(&ch);
    }
}

void SoundKit_GEQ_SetGains(void* handle, const float* dB) {
    for (int b = 0; b < 10; ++b) SoundKit_GEQ_SetGain(handle, b, dB[b]);
}

namespace {
template <typename In, typename Convert, typename Back>
int processBlock(Instance* inst, const In* in, In* out, int channels, Convert toShort, Back fromShort) {
    const int n = inst->frames;
    int16_t* left = inst->work;
    int16_t* right = inst->work + n;
    std::memset(inst->work, 0, sizeof(int16_t) * static_cast<size_t>(n) * 2);
    if (channels == 1) {
        for (int i = 0; i < n; ++i) left[i] = toShort(in[i]);
        SRSMonoChannel m{left};
        SRSGraphicEQ(&inst->channel[0], &m, nullptr, n);
        for (int i = 0; i < n; ++i) out[i] = fromShort(left[i]);
        return n;
    }
    for (int i = 0; i < n; ++i) {
        left[i] = toShort(in[2 * i]);
        right[i] = toShort(in[2 * i + 1]);
    }
    SRSMonoChannel l{left}, r{right};
    SRSGraphicEQ(&inst->channel[0], &l, nullptr, n);
    SRSGraphicEQ(&inst->channel[1], &r, nullptr, n);
    for (int i = 0; i < n; ++i) {
        out[2 * i] = fromShort(left[i]);
        out[2 * i + 1] = fromShort(right[i]);
    }
    return 2 * n;
}
}  // namespace

int SoundKit_GEQ_Process(void* handle, const int16_t* in, int16_t* out, int channels) {
    auto* inst = static_cast<Instance*>(handle);
    if (!inst || !in || !out) return -1;
    processBlock(
        inst, in, out, channels, [](int16_t v) { return v; }, [](int16_t v) { return v; });
    return 0;
}

int SoundKit_GEQ_Process(void* handle, const int32_t* in, int32_t* out, int channels) {
    auto* inst = static_cast<Instance*>(handle);
    if (!inst || !in || !out) return -1;
    const int s = inst->fractionShift;
    auto down = [s](int32_t x) {
        const int64_t v = s > 0 ? (static_cast<int64_t>(x) + (int64_t{1} << (s - 1))) >> s : x;
        return static_cast<int16_t>(static_cast<uint16_t>(v & 0xffff));
    };
    auto up = [s](int16_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << std::max(s, 0));
    };
    return processBlock(inst, in, out, channels, down, up);
}

void SoundKit_GEQ_Destroy(void* handle) {
    auto* inst = static_cast<Instance*>(handle);
    if (!inst) return;
    delete[] inst->work;
    delete inst;
}

const tGraphicEqChannel* SoundKit_GEQ_Channel(void* handle, int index) {
    return &static_cast<Instance*>(handle)->channel[index];
}

SoundKitEqualizer::~SoundKitEqualizer() { SoundKit_GEQ_Destroy(instance_); }

void SoundKitEqualizer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    DspOutputDebugInfo("SoundKitEqualizer(%u): SetEnabled %d.", UnitId(this), enabled ? 1 : 0);
}

void SoundKitEqualizer::SetGain(int band, float gainDb) {
    if (band < 0 || band > 9) return;  // the preamp has no meaning here; bands above 9 do not exist
    gains_[band] = gainDb;
    if (instance_) SoundKit_GEQ_SetGain(instance_, band, gainDb);
    DspOutputDebugInfo("SoundKitEqualizer(%u): SetGain %d, %f.", UnitId(this), band, static_cast<double>(gainDb));
}

void SoundKitEqualizer::Flush() {
    DspOutputDebugInfo("SoundKitEqualizer(%u): error Flush no implement...", UnitId(this));
}

// The instance runs a fixed block length and one fraction shift: it is made
// anew on a change of rate or channel count, of block length (so that a block
// is never read or written past its end) and of fraction bits (a block at
// another scale would be cut to the wrong 16 bits).
void SoundKitEqualizer::prepare(int sampleRate, int channels, int frames, int fractionBits) {
    if (instance_ && sampleRate == sampleRate_ && channels == channels_ && frames == frames_ &&
        fractionBits == fractionBits_)
        return;
    sampleRate_ = sampleRate;
    channels_ = channels;
    frames_ = frames;
    fractionBits_ = fractionBits;
    SoundKit_GEQ_Destroy(instance_);
    instance_ = SoundKit_GEQ_Create(sampleRate, frames, fractionBits);
    if (instance_) SoundKit_GEQ_SetGains(instance_, gains_);
}

int SoundKitEqualizer::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    if (!enabled_) return 0;
    if (!data || samplesPerChannel < 1 || channels < 1 || channels > 2) return 0;  // outside the unit's range
    prepare(sampleRate, channels, samplesPerChannel, 15);
    if (!instance_) return 0;
    SoundKit_GEQ_Process(instance_, data, data, channels);
    return samplesPerChannel * channels;
}

int SoundKitEqualizer::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int scaleBits) {
    if (!enabled_) return 0;
    if (!data || samplesPerChannel < 1 || channels < 1 || channels > 2) return 0;
    prepare(sampleRate, channels, samplesPerChannel, scaleBits);
    if (!instance_) return 0;
    SoundKit_GEQ_Process(instance_, reinterpret_cast<int32_t*>(data), reinterpret_cast<int32_t*>(data), channels);
    return samplesPerChannel * channels;
}

}  // namespace ZQAudio
