#include "media/audio/audiodsp/src/source/EffectReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reverbb {

namespace {
constexpr size_t kFifoMin = 16384;
constexpr double kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr double kAllpassLengths[4] = {225, 341, 441, 556};
constexpr double kStereoAdjust = 12;
}  // namespace

const FactoryPreset FactoryPresets[10] = {
    {"Vocal I", {70, 20, 40, 99, 100, 50, -12, 0, 70, false}},
    {"Vocal II", {50, 0, 50, 99, 50, 100, -1, -1, 70, false}},
    {"Bathroom", {16, 8, 80, 0, 0, 100, -6, 0, 100, false}},
    {"Small Room Bright", {30, 10, 50, 50, 50, 100, -1, -1, 100, false}},
    {"Small Room Dark", {30, 10, 50, 50, 100, 0, -1, -1, 100, false}},
    {"Medium Room", {75, 10, 40, 50, 100, 70, -1, -1, 70, false}},
    {"Large Room", {85, 10, 40, 50, 100, 80, 0, -6, 90, false}},
    {"Church Hall", {90, 32, 60, 50, 100, 50, 0, -12, 100, false}},
    {"Cathedral", {90, 16, 90, 50, 100, 0, 0, -20, 100, false}},
    {"Default", {75, 10, 50, 50, 100, 100, -1, -1, 100, false}},
};

void fifo_create(fifo_t* f, size_t item_size) {
    f->item_size = item_size;
    f->allocation = kFifoMin;
    f->data.assign(f->allocation, 0);
    f->begin = f->end = 0;
}

void fifo_delete(fifo_t* f) {
    f->data.clear();
    f->data.shrink_to_fit();
    f->allocation = 0;
}

void fifo_clear(fifo_t* f) { f->begin = f->end = 0; }

void* fifo_reserve(fifo_t* f, size_t n) {
    n *= f->item_size;
    if (f->begin == f->end) f->begin = f->end = 0;
    while (f->end + n > f->allocation) {
        if (f->begin <= kFifoMin) {
            f->allocation += n;
            f->data.resize(f->allocation);
        } else {
            std::memmove(f->data.data(), f->data.data() + f->begin, f->end - f->begin);
            f->end -= f->begin;
            f->begin = 0;
        }
    }
    void* at = f->data.data() + f->end;
    f->end += n;
    return at;
}

void* fifo_write(fifo_t* f, size_t n, const void* source) {
    void* at = fifo_reserve(f, n);
    if (source) std::memcpy(at, source, n * f->item_size);
    return at;
}

void* fifo_read(fifo_t* f, size_t n, void* destination) {
    const size_t bytes = n * f->item_size;
    if (bytes > f->end - f->begin) return nullptr;
    void* at = f->data.data() + f->begin;
    if (destination) std::memcpy(destination, at, bytes);
    f->begin += bytes;
    return at;
}

float comb_process(filter_t* p, float input, float feedback, float hf_damping) {
    const float output = p->buffer[p->pos];
    p->store = output + (p->store - output) * hf_damping;
    p->buffer[p->pos] = input + p->store * feedback;
    p->pos = p->pos == 0 ? p->size - 1 : p->pos - 1;
    return output;
}

float allpass_process(filter_t* p, float input) {
    const float output = p->buffer[p->pos];
    p->buffer[p->pos] = input + output * 0.5f;
    p->pos = p->pos == 0 ? p->size - 1 : p->pos - 1;
    return output - input;
}

float one_pole_process(one_pole_t* p, float input) {
    const double y = p->i1 * p->b1 + input * p->b0 - p->o1 * p->a1;
    p->i1 = input;
    p->o1 = static_cast<float>(y);
    return static_cast<float>(y);
}

void filter_array_create(filter_array_t* p, double rate, double scale, double offset, double highPassHz,
                         double lowPassHz) {
    const double r = rate / 44100;
    for (int i = 0; i < 8; ++i) {
        const double s = i % 2 ? -1 : 1;
        filter_t& f = p->comb[i];
        f.size =
            std::max<size_t>(1, static_cast<size_t>(scale * r * (kCombLengths[i] + kStereoAdjust * offset * s) + 0.5));
        f.buffer.assign(f.size, 0.0f);
        f.pos = 0;
        f.store = 0;
    }
    for (int i = 0; i < 4; ++i) {
        const double s = i % 2 ? -1 : 1;
        filter_t& f = p->allpass[i];
        f.size = std::max<size_t>(1, static_cast<size_t>(r * (kAllpassLengths[i] + kStereoAdjust * offset * s) + 0.5));
        f.buffer.assign(f.size, 0.0f);
        f.pos = 0;
    }
    const double ch = std::exp(-2 * M_PI * highPassHz / rate);
    p->one_pole[0] = {(1 + ch) / 2, -(1 + ch) / 2, -ch, 0, 0};
    const double cl = std::exp(-2 * M_PI * lowPassHz / rate);
    p->one_pole[1] = {1 - cl, 0, -cl, 0, 0};
}

void filter_array_process(filter_array_t* p, size_t length, const float* input, float* output, float feedback,
                          float hf_damping, float gain) {
    for (size_t n = 0; n < length; ++n) {
        float out = 0;
        const float in = input[n];
        for (int i = 7; i >= 0; --i) out += comb_process(&p->comb[i], in, feedback, hf_damping);
        for (int i = 3; i >= 0; --i) out = allpass_process(&p->allpass[i], out);
        out = one_pole_process(&p->one_pole[0], out);
        out = one_pole_process(&p->one_pole[1], out);
        output[n] = out * gain;
    }
}

void filter_array_delete(filter_array_t* p) {
    for (auto& f : p->comb) f.buffer.clear();
    for (auto& f : p->allpass) f.buffer.clear();
}

void reverb_create(reverb_t* p, double rate, double wetGainDb, double roomScalePct, double reverberancePct,
                   double hfDampingPct, double preDelayMs, double stereoDepthPct, double toneLowPct, double toneHighPct,
                   size_t bufferSize, float** out) {
    *p = reverb_t{};
    p->feedback = static_cast<float>(1 - std::exp((reverberancePct + 10.032068246767198) / -28.126641406272842));
    p->hf_damping = static_cast<float>(hfDampingPct / 100 * 0.3 + 0.2);
    p->gain = static_cast<float>(std::pow(10.0, wetGainDb / 20) * 0.015);
    fifo_create(&p->input_fifo, sizeof(float));
    const size_t delay = static_cast<size_t>(preDelayMs / 1000 * rate + 0.5);
    std::memset(fifo_reserve(&p->input_fifo, delay), 0, delay * sizeof(float));
    const double scale = roomScalePct / 100 * 0.9 + 0.1;
    const double width = stereoDepthPct / 100;
    const double highPass = 440 * std::pow(2.0, (72 - toneLowPct / 100 * 48 - 69) / 12);
    const double lowPass = 440 * std::pow(2.0, (72 + toneHighPct / 100 * 48 - 69) / 12);
    for (size_t i = 0; i < 2; ++i) {
        filter_array_create(&p->chan[i], rate, scale, static_cast<double>(i) * width, highPass, lowPass);
        p->out[i].assign(bufferSize, 0.0f);
        out[i] = p->out[i].data();
    }
}

void reverb_process(reverb_t* p, size_t length) {
    const float* in = reinterpret_cast<const float*>(p->input_fifo.data.data() + p->input_fifo.begin);
    for (size_t i = 0; i < 2; ++i)
        filter_array_process(&p->chan[i], length, in, p->out[i].data(), p->feedback, p->hf_damping, p->gain);
    fifo_read(&p->input_fifo, length, nullptr);
}

void reverb_delete(reverb_t* p) {
    for (auto& a : p->chan) filter_array_delete(&a);
    fifo_delete(&p->input_fifo);
}

EffectReverb::EffectReverb() : params_(FactoryPresets[9].params) {}

EffectReverb::~EffectReverb() { ProcessFinalize(); }

bool EffectReverb::setParams(const Params* p) {
    if (!p) return false;
    const double values[9] = {p->roomSize, p->preDelay, p->reverberance, p->hfDamping,  p->toneLow,
                              p->toneHigh, p->wetGain,  p->dryGain,      p->stereoWidth};
    const double lo[9] = {0, 0, 0, 0, 0, 0, -20, -20, 0};
    const double hi[9] = {100, 200, 100, 100, 100, 100, 10, 10, 100};
    for (int i = 0; i < 9; ++i)
        if (!(values[i] >= lo[i] && values[i] <= hi[i])) return false;
    params_ = *p;
    return true;
}

bool EffectReverb::LoadFactoryPreset(int id) {
    if (id < 0 || id > 9) return false;
    params_ = FactoryPresets[id].params;
    return true;
}

bool EffectReverb::ProcessInitialize(int sampleRate, int channels, int b) {
    ProcessFinalize();
    rate_ = sampleRate;
    channels_ = std::clamp(channels, 1, 2);  // the input buffers hold two channels at most
    block_ = b >> 1;
    chans_.resize(static_cast<size_t>(channels_));
    for (auto& c : chans_) {
        reverb_create(&c.reverb, rate_, params_.wetGain, params_.roomSize, params_.reverberance, params_.hfDamping,
                      params_.preDelay, channels_ == 1 ? 0 : params_.stereoWidth, params_.toneLow, params_.toneHigh,
                      kBufferSize, c.wet);
    }
    inL_.assign(static_cast<size_t>(std::max(b, 0)), 0.0f);
    inR_.assign(static_cast<size_t>(std::max(b, 0)), 0.0f);
    return true;
}

bool EffectReverb::ProcessFinalize() {
    for (auto& c : chans_) reverb_delete(&c.reverb);
    chans_.clear();
    inL_.clear();
    inR_.clear();
    return true;
}

template <typename Sample, typename Store>
int EffectReverb::processBlocks(Sample* samples, int frames, Store store) {
    if (chans_.empty() || block_ < 1 || !samples) return 0;
    const double dryFactor = params_.wetOnly ? 0.0 : std::pow(10.0, params_.dryGain / 20);
    for (int blk = 0; blk + block_ <= frames; blk += block_) {
        Sample* s = samples + static_cast<size_t>(blk) * channels_;
        for (int i = 0; i < block_; ++i) {
            inL_[i] = static_cast<float>(s[channels_ == 2 ? 2 * i : i]);
            inR_[i] = channels_ == 2 ? static_cast<float>(s[2 * i + 1]) : inL_[i];
        }
        const float* in[2] = {inL_.data(), inR_.data()};
        for (size_t done = 0; done < static_cast<size_t>(block_);) {
            const size_t n = std::min(kBufferSize, static_cast<size_t>(block_) - done);
            for (size_t c = 0; c < chans_.size(); ++c) {
                chans_[c].dry = static_cast<float*>(fifo_write(&chans_[c].reverb.input_fifo, n, in[c] + done));
                reverb_process(&chans_[c].reverb, n);
            }
            for (size_t i = 0; i < n; ++i) {
                const size_t at = done + i;
                if (channels_ == 2) {
                    for (int w = 0; w < 2; ++w) {
                        const double v =
                            dryFactor * chans_[w].dry[i] + 0.5 * (chans_[0].wet[w][i] + chans_[1].wet[w][i]);
                        s[2 * at + w] = store(static_cast<float>(v));
                    }
                } else {
                    s[at] = store(static_cast<float>(dryFactor * chans_[0].dry[i] + chans_[0].wet[0][i]));
                }
            }
            done += n;
        }
    }
    return 0;
}

int EffectReverb::ProcessBlock(int* samples, int frames) {
    return processBlocks(samples, frames, [](float v) {
        return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
    });
}

int EffectReverb::ProcessBlock(short* samples, int frames) {
    return processBlocks(samples, frames,
                         [](float v) { return static_cast<short>(std::clamp(std::trunc(v), -32767.0f, 32767.0f)); });
}

}  // namespace reverbb
