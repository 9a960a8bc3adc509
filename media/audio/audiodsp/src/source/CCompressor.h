#pragma once
// Feed-forward compressor in integer arithmetic: a per-channel gain computer
// with a side-chain weighting filter, a 64-point gain curve built once from
// the settings, attack and release smoothing, a hold time and a short
// lookahead delay. Gains and coefficients are Q24.

#include <cstdint>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

struct CompressorSettings {
    int32_t sampleRate;
    int32_t threshold;
    int32_t autoMakeup;
    int32_t ratio;
    int32_t knee;
    int32_t releaseTime;
    int32_t attackTime;
};

struct CompressorChannel {
    static constexpr int kDelay = 960;
    int32_t makeup;
    int32_t curve[66];  // T[0..63], T[64] at full scale, T[65] 12.04 dB above
    int32_t gain;
    int32_t hold;
    int32_t cr, crInv;
    int32_t ca, caInv;
    int32_t overloadStep;
    int32_t a1, a2;
    int32_t previous;
    int32_t h1, h2;
    int32_t delay[kDelay];
    int32_t holdReload;
    int32_t writePos, readPos;
};

// The level table: distance below full scale of a side-chain level of l/64
// of full scale, in Q16 dB.
const int32_t* CompressorLevelTable();

int compressor_init(CompressorChannel* ch, const CompressorSettings* settings);
int compressor_reset(CompressorChannel* ch, int sampleRate);
int compressor_process(int32_t* samples, int count, CompressorChannel* ch);
int32_t get_att_rls_coeff(int timeMs, int sampleRate);

class CCompressor : public ICompressor {
public:
    static constexpr int kWork = 480;
    CCompressor();
    ~CCompressor() override;
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return enabled_; }
    void SetParam(int threshold, int makeupGain, int ratio, int knee, int releaseTime, int attackTime) override;

    void Init(int sampleRate, int channels);
    void Uninit();
    static void Saturate32sTo16s(int32_t* value);

    const CompressorSettings& Settings() const { return settings_; }
    const CompressorChannel* Channel(int index) const { return channels_[index]; }

private:
    void setUp(CompressorChannel* ch);
    template <typename Sample>
    int run(Sample* data, int frames, int sampleRate, int channels, bool limit16);

    std::vector<CompressorChannel*> channels_;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    bool enabled_ = false;
    int32_t work_[kWork] = {};
    CompressorSettings settings_{0, -3, 0, 1, 1, 150, 15};
};
