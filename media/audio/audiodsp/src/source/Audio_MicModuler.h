#pragma once
// Microphone modeller: a fixed low cut, an optional device-inverse filter
// and an optional microphone model (a long IIR filter plus two peaking
// bands), all on one channel of 64-bit samples.

#include <vector>

#include "media/audio/audiodsp/src/source/AudioEqualizer.h"
#include "media/audio/audiodsp/src/source/AudioExciterFilter.h"

class Audio_IIR {
public:
    // Transposed direct form II; a[0] is taken as 1, the state (as long as
    // the longer of the two tables) carries over between calls.
    static void filter(double* x, int count, const double* b, int nb, const double* a, int na, double* state);
    void Init(int n, int m);
    // Direct form with circular input and output histories.
    void Process(double* x, int count, const double* b, const double* a);
    void Release();

private:
    std::vector<double> in_, out_;
    int inPos_ = 0, outPos_ = 0;
};

// Device inverses and microphone models by their kind numbers.
enum MicInverseKind : int { iphoneInv = 1, vivoInv = 2 };
enum MicModelKind : int { AKG = 1, AudioTech, Beyer, CAD, Neuman, Senmheiser, Shure, Sony };

// The AKG model at 44100 Hz: numerator of 50, denominator of 16 values.
extern const double AKGNum44100[50];
extern const double AKGDen44100[16];

// One tabulated filter: numerator and denominator for one device or model
// at one rate.
struct MicTable {
    const double* num;
    const double* den;
};
// The table of a device inverse (kind 1, 2) or microphone model (kind 1..8)
// at a rate, or {null, null} when there is none.
MicTable MicInverseTable(int kind, int rate);
MicTable MicModelTable(int kind, int rate);

class Audio_MicModuler {
public:
    void Init(double rate);
    void SetLowCutFreqz(double hz);
    void MicInverseSwitch(int kind, int rate);
    void MicModulerSwitch(int kind, int rate);
    void Process(double* samples, int count);
    void Release();

    bool inverseOn() const { return inverseSwitch_ == 1; }
    bool modelOn() const { return modelSwitch_ == 1; }
    const AudioEqualizer& equalizer() const { return eq_; }
    const AudioExciterFilter& filters() const { return bank_; }

private:
    AudioExciterFilter bank_;
    AudioEqualizer eq_;
    Audio_IIR inverseIir_, modelIir_;
    MicTable inverse_{nullptr, nullptr}, model_{nullptr, nullptr};
    std::vector<double> inverseState_, modelState_;
    int inverseNum_ = 0, inverseDen_ = 0, modelNum_ = 0, modelDen_ = 0;
    int inverseSwitch_ = 0, modelSwitch_ = 0;
};
