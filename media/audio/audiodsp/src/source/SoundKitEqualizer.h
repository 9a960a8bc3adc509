#pragma once
// Ten-band graphic equaliser in 16-bit fixed point: a cascade of
// complementary all-pass crossovers, each splitting one band off the
// remaining signal, weighting it and rebuilding the output through matching
// all-pass sections. Three layers: the core channel/state records with their
// setters, the mono-or-stereo sound-kit instance on fixed-length blocks, and
// the effect unit.

#include <cstdint>

#include "media/audio/audiodsp/include/AudioDsp.h"

namespace ZQAudio {

extern const int16_t kWarpCoef[10];
extern const int16_t kGainModifyCoef[10];
extern const int16_t kSoundKitGainTable[25];

struct tGraphicEqState {
    const int16_t* warp = nullptr;
    const int16_t* gainModify = nullptr;
    int32_t gainShift = 2;
    int32_t bandCount = 10;
    int16_t gains[10] = {};
    int16_t mem[10][6] = {};
};

struct tGraphicEqChannel {
    int32_t processEnable = 0;
    int16_t inputGain = 0, outputGain = 0, bypassGain = 0;
    int16_t bandGains[10] = {};
    tGraphicEqState* state = nullptr;
};

struct SRSMonoChannel {
    int16_t* samples;
};

int SetSRSGraphicEqProcessEnable(tGraphicEqChannel* ch, int value);
int SetSRSGraphicEqInputGain(tGraphicEqChannel* ch, int value);
int SetSRSGraphicEqOutputGain(tGraphicEqChannel* ch, int value);
int SetSRSGraphicEqBypassGain(tGraphicEqChannel* ch, int value);
int SetSRSGraphicEqBandGain(tGraphicEqChannel* ch, int band, int value);
int GetSRSGraphicEqProcessEnable(const tGraphicEqChannel* ch);
int GetSRSGraphicEqInputGain(const tGraphicEqChannel* ch);
int GetSRSGraphicEqOutputGain(const tGraphicEqChannel* ch);
int GetSRSGraphicEqBypassGain(const tGraphicEqChannel* ch);
int GetSRSGraphicEqBandGain(const tGraphicEqChannel* ch, int band, int16_t* out);
int GetSRSGraphicEqNumBands(const tGraphicEqChannel* ch);
int GetSRSGraphicEqBandGainMax(const tGraphicEqChannel* ch);
int GetSRSGraphicEqBandGainMin(const tGraphicEqChannel* ch);
void SetGains(tGraphicEqChannel* ch);
void SRSGraphicEqCopyControls(tGraphicEqChannel* dst, const tGraphicEqChannel* src);
void SetSRSGraphicEqControlDefaults(tGraphicEqChannel* ch);
void SRSGraphicEqChannelInit(tGraphicEqChannel* ch);
void SRSGraphicEqStateInit32k(tGraphicEqChannel* ch, tGraphicEqState* state);
void SRSGraphicEqStateInit44k(tGraphicEqChannel* ch, tGraphicEqState* state);
void SRSGraphicEqStateInit48k(tGraphicEqChannel* ch, tGraphicEqState* state);
void SRSGraphicEqStateInit(tGraphicEqChannel* ch);
int SRSGraphicEqProcess(tGraphicEqChannel* ch, SRSMonoChannel* mono, void* ignored, int count);
void SRSGraphicEQ(tGraphicEqChannel* ch, SRSMonoChannel* mono, void* ignored, int count);
void SRSMemSet(void* buffer, int bytes, int value);
int64_t AbsWide(int64_t value);

void* SoundKit_GEQ_Create(int sampleRate, int frames, int fractionBits);
void SoundKit_GEQ_SetGain(void* handle, int band, float dB);
void SoundKit_GEQ_SetGains(void* handle, const float* dB);
int SoundKit_GEQ_Process(void* handle, const int16_t* in, int16_t* out, int channels);
int SoundKit_GEQ_Process(void* handle, const int32_t* in, int32_t* out, int channels);
void SoundKit_GEQ_Destroy(void* handle);
// Read access for the unit and tests.
const tGraphicEqChannel* SoundKit_GEQ_Channel(void* handle, int index);

class SoundKitEqualizer : public IEqualizer {
public:
    SoundKitEqualizer() = default;
    ~SoundKitEqualizer() override;
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override;
    bool IsActive() override { return enabled_; }
    void SetGain(int band, float gainDb) override;

private:
    void prepare(int sampleRate, int channels, int frames, int fractionBits);

    void* instance_ = nullptr;
    bool enabled_ = false;
    int sampleRate_ = 0;
    int channels_ = 0;
    int frames_ = 0;
    int fractionBits_ = 0;
    float gains_[10] = {};
};

}  // namespace ZQAudio
