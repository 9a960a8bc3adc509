#pragma once
// Fixed-point parametric equaliser for 16-bit PCM: a cascade of 3 to 10
// second-order sections (a low shelf, peaking sections, a high shelf) whose
// cookbook coefficients are computed in integer arithmetic. CEqualizer wraps
// it with five fixed voice-shaping curves for the voice changer.

#include <cstdint>
#include <vector>

struct EQSettings {
    int32_t sampleRate;
    int32_t bandCount;
    int64_t cutoff[10];
    int64_t q[10];     // Q times 10
    int64_t gain[10];  // whole dB
};

struct EQBandFilter {
    int32_t coefs[5];  // b0, b1, b2, -a1, -a2 over a0
    int32_t x1, x2, y1, y2;
    uint8_t shift;  // 4 for peaking sections (Q28), 6 for shelves (Q26)
};

struct EQChannel {
    int32_t bandCount;
    EQBandFilter band[10];
};

// The linear factor in Q24 of a gain in hundredths of a dB, limited to
// -48 dB .. +17 dB.
int32_t get_replaygain_int(int64_t gainHundredthsDb);
void filter_pk_coefs(uint32_t cutoff, int64_t q10, int64_t gainTenthsDb, EQBandFilter* f);
void filter_ls_coefs(uint32_t cutoff, int64_t q10, int64_t gainTenthsDb, EQBandFilter* f);
void filter_hs_coefs(uint32_t cutoff, int64_t q10, int64_t gainTenthsDb, EQBandFilter* f);
int EQInit(EQChannel* channel, const EQSettings* settings);
// Filters count samples of one channel in place, kMaxBlock at a time.
int EQProcess(int16_t* samples, EQChannel* channel, int count);

class CEqualizer {
public:
    static constexpr int kMaxBlock = 480;
    static constexpr int kPresets = 5;
    // Preset numbers outside 0..4 use preset 0.
    CEqualizer(int sampleRate, int channels, int preset);
    ~CEqualizer();
    CEqualizer(const CEqualizer&) = delete;
    CEqualizer& operator=(const CEqualizer&) = delete;
    int ProcessBlock(int16_t* samples, int frames);
    const EQSettings& Settings() const { return settings_; }
    static EQSettings PresetSettings(int preset, int sampleRate);

private:
    std::vector<EQChannel*> channels_;
    int sampleRate_;
    int channelCount_;
    int preset_;
    int16_t work_[kMaxBlock] = {};
    EQSettings settings_{};
};
