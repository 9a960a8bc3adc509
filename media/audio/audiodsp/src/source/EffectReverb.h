#pragma once
// Stereo reverberator after the published Freeverb design: per channel a
// pre-delay queue, two arrays (one per output side) of eight damped combs
// and four all-passes with a one-pole high-pass and low-pass for tone, and
// stereo spread between the two arrays. Ten parameters or ten factory
// presets; whole blocks of interleaved 16- or 32-bit samples.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reverbb {

struct fifo_t {
    std::vector<uint8_t> data;
    size_t allocation = 0;
    size_t item_size = 0;
    size_t begin = 0;
    size_t end = 0;
};

void fifo_create(fifo_t* f, size_t item_size);
void fifo_delete(fifo_t* f);
void fifo_clear(fifo_t* f);
void* fifo_reserve(fifo_t* f, size_t n);
void* fifo_write(fifo_t* f, size_t n, const void* source);
void* fifo_read(fifo_t* f, size_t n, void* destination);
inline size_t fifo_occupancy(const fifo_t* f) { return (f->end - f->begin) / f->item_size; }

struct filter_t {
    size_t size = 0;
    std::vector<float> buffer;
    size_t pos = 0;
    float store = 0;
};

struct one_pole_t {
    double b0 = 0, b1 = 0, a1 = 0, i1 = 0, o1 = 0;
};

struct filter_array_t {
    filter_t comb[8];
    filter_t allpass[4];
    one_pole_t one_pole[2];
};

float comb_process(filter_t* p, float input, float feedback, float hf_damping);
float allpass_process(filter_t* p, float input);
float one_pole_process(one_pole_t* p, float input);
void filter_array_create(filter_array_t* p, double rate, double scale, double offset, double highPassHz,
                         double lowPassHz);
void filter_array_process(filter_array_t* p, size_t length, const float* input, float* output, float feedback,
                          float hf_damping, float gain);
void filter_array_delete(filter_array_t* p);

struct reverb_t {
    float feedback = 0;
    float hf_damping = 0;
    float gain = 0;
    fifo_t input_fifo;
    filter_array_t chan[2];
    std::vector<float> out[2];
};

void reverb_create(reverb_t* p, double rate, double wetGainDb, double roomScalePct, double reverberancePct,
                   double hfDampingPct, double preDelayMs, double stereoDepthPct, double toneLowPct, double toneHighPct,
                   size_t bufferSize, float** out);
void reverb_process(reverb_t* p, size_t length);
void reverb_delete(reverb_t* p);

class EffectReverb {
public:
    struct Params {
        double roomSize;
        double preDelay;
        double reverberance;
        double hfDamping;
        double toneLow;
        double toneHigh;
        double wetGain;
        double dryGain;
        double stereoWidth;
        bool wetOnly;
    };
    static constexpr size_t kBufferSize = 16384;

    EffectReverb();
    ~EffectReverb();
    EffectReverb(const EffectReverb&) = delete;
    EffectReverb& operator=(const EffectReverb&) = delete;
    bool setParams(const Params* params);
    bool LoadFactoryPreset(int id);
    bool ProcessInitialize(int sampleRate, int channels, int b);
    int ProcessBlock(int* samples, int frames);
    int ProcessBlock(short* samples, int frames);
    bool ProcessFinalize();

    const Params& params() const { return params_; }
    const reverb_t* channelReverb(int c) const { return &chans_[static_cast<size_t>(c)].reverb; }

private:
    struct Channel {
        reverb_t reverb;
        float* dry = nullptr;
        float* wet[2] = {nullptr, nullptr};
    };
    template <typename Sample, typename Store>
    int processBlocks(Sample* samples, int frames, Store store);

    int rate_ = 0;
    int channels_ = 0;
    int block_ = 0;
    std::vector<Channel> chans_;
    Params params_;
    std::vector<float> inL_, inR_;
};

struct FactoryPreset {
    const char* name;
    EffectReverb::Params params;
};
extern const FactoryPreset FactoryPresets[10];

}  // namespace reverbb
