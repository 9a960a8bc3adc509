#pragma once
// Seven peaking bands on 64-bit samples (all-pass based design), two
// channels of state.

class AudioEqualizer {
public:
    static constexpr int kBands = 7;
    struct Band {
        double gain = 0, fc = 0, q = 1.414;
        double V0 = 1, H0 = 0, wc = 0, fb = 0, wb = 0, c = 0, d = 0;
        double state[2][2] = {};
    };
    void Audio_Equalizer_init(int rate);
    void Audio_Equalizer_set(int band, double gain, double fc, double q);
    void Audio_Equalizer_setG(int band, double gain);
    void Audio_Equalizer_setFc(int band, double fc);
    void Audio_Equalizer_setQ(int band, double q);
    void Audio_set_eqValue(int band);
    void Audio_Equalizer(int channel, int band, double* samples, int count);
    void Audio_Equalizer_Mono(double* samples, int count);
    const Band& band(int index) const { return bands_[index]; }

private:
    Band bands_[kBands];
    int rate_ = 0;
};
