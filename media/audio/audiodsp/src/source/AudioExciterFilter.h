#pragma once
// Bank of fifteen crossover filters on 64-bit samples, addressed by slot:
// first-order sections, or Butterworth second-order sections (one, two or
// three in cascade by kind), low- or high-pass per slot.

class AudioExciterFilter {
public:
    static constexpr int kSlots = 15;
    static constexpr int kChannels = 2;
    static constexpr int kStages = 3;
    struct Slot {
        int pass = 0;  // 0 low-pass, otherwise high-pass
        int kind = 0;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double state[kChannels][kStages][3] = {};
    };

    void Audio_Filter_Init(int rate);
    void Audio_BA_Set(int kind, int slot, double frequency);
    void Audio_ACrossFrequencySet(int kind, double frequency);
    void Audio_BCrossFrequencySet(int kind, double frequency);
    void Audio_CCrossFrequencySet(int kind, double frequency);
    void Audio_DCrossFrequencySet(int kind, double frequency);
    void Audio_Filter(int slot, int channel, const double* in, double* out, int count);
    const Slot& slot(int index) const { return slots_[index]; }

private:
    Slot slots_[kSlots];
    int rate_ = 0;
};
