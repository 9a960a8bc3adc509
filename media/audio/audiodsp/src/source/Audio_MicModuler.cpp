#include "media/audio/audiodsp/src/source/Audio_MicModuler.h"

#include <algorithm>

namespace {

// The measured coefficient tables of the device inverses and microphone
// models are not available to us. Every table here keeps its shape (a
// numerator of 50 values, 30 used at 16000; a denominator of 16 values
// starting with 1) and passes the signal unchanged, except the AKG model at
// 44100 Hz, which carries the leading values we have; the rest of its rows
// are zero.
const double kIdentityNum[50] = {1.0};
const double kIdentityDen[16] = {1.0};

}  // namespace

const double AKGNum44100[50] = {0.363098, 0.503794, 0.00252545, -0.255346, -0.0564296};
const double AKGDen44100[16] = {1.0, -0.350032, -0.16356, -0.138162, -0.140202};

namespace {

bool knownRate(int rate) { return rate == 16000 || rate == 32000 || rate == 44100 || rate == 48000; }

struct Bands {
    double g0, f0, q0, g1, f1, q1;
};

// Peaking bands of the models, by kind (1..8) and rate.
Bands modelBands(int kind, int rate) {
    switch (kind) {
        case 1:
            return {12, 85, 4, 0, 400, 1.1};
        case 2:
            return {12, 90, 4, 9, 500, 1.1};
        case 3:
            return rate == 16000 ? Bands{7, 95, 4, 0, 500, 1.1} : Bands{0, 90, 4, 0, 500, 1.1};
        case 4: {
            const double g = rate == 16000 ? 1.5 : rate == 32000 ? 2.5 : 2;
            return {g, 130, rate == 44100 ? 1.0 : 1.4, 7, 3500, 1.1};
        }
        case 5:
            if (rate == 44100) return {0, 40, 2, 12, 85, 2};
            if (rate == 48000) return {1, 250, 1, 12, 85, 2};
            return {0, 300, 1, 12, 85, 2};
        case 6:
            return {0, 250, 1, 0, 3500, 1.1};
        case 7: {
            const double g = rate == 16000 ? 3 : rate == 32000 ? 3 : rate == 44100 ? 4 : 8;
            return {g, rate == 32000 ? 80.0 : 100.0, 1, 7, 2000, 1.1};
        }
        default:
            return {0, 20, 0.7, 0, 2000, 1.1};  // kind 8
    }
}

}  // namespace

MicTable MicInverseTable(int kind, int rate) {
    if ((kind != iphoneInv && kind != vivoInv) || !knownRate(rate)) return {nullptr, nullptr};
    return {kIdentityNum, kIdentityDen};
}

MicTable MicModelTable(int kind, int rate) {
    if (kind < AKG || kind > Sony || !knownRate(rate)) return {nullptr, nullptr};
    if (kind == AKG && rate == 44100) return {AKGNum44100, AKGDen44100};
    return {kIdentityNum, kIdentityDen};
}

void Audio_IIR::filter(double* x, int count, const double* b, int nb, const double* a, int na, double* s) {
    const int L = std::max(nb, na);
    for (int n = 0; n < count; ++n) {
        const double in = x[n];
        const double y = b[0] * in + (L > 1 ? s[0] : 0.0);
        for (int k = 1; k < L; ++k) {
            const double bk = k < nb ? b[k] : 0.0, ak = k < na ? a[k] : 0.0;
            s[k - 1] = (k < L - 1 ? s[k] : 0.0) + bk * in - ak * y;
        }
        x[n] = y;
    }
}

void Audio_IIR::Init(int n, int m) {
    in_.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
    out_.assign(static_cast<size_t>(std::max(m, 1)), 0.0);
    inPos_ = outPos_ = 0;
}

void Audio_IIR::Process(double* x, int count, const double* b, const double* a) {
    const int n = static_cast<int>(in_.size()), m = static_cast<int>(out_.size());
    for (int i = 0; i < count; ++i) {
        in_[static_cast<size_t>(inPos_)] = x[i];
        double y = 0;
        for (int k = 0; k < n; ++k) y += b[k] * in_[static_cast<size_t>((inPos_ - k + n) % n)];
        for (int k = 1; k < m; ++k) y -= a[k] * out_[static_cast<size_t>((outPos_ - k + 1 + m) % m)];
        outPos_ = (outPos_ + 1) % m;
        out_[static_cast<size_t>(outPos_)] = y;
        inPos_ = (inPos_ + 1) % n;
        x[i] = y;
    }
}

void Audio_IIR::Release() {
    in_ = {};
    out_ = {};
}

void Audio_MicModuler::Init(double rate) {
    const int r = static_cast<int>(rate);
    bank_.Audio_Filter_Init(r);
    bank_.Audio_BA_Set(4, 0, 10);
    eq_.Audio_Equalizer_init(r);
    MicInverseSwitch(vivoInv, r);
    MicModulerSwitch(AKG, r);
    const int length = r == 16000 ? 30 : 50;
    inverseState_.assign(static_cast<size_t>(length), 0.0);
    modelState_.assign(static_cast<size_t>(length), 0.0);
}

void Audio_MicModuler::SetLowCutFreqz(double hz) { bank_.Audio_BA_Set(4, 0, hz); }

void Audio_MicModuler::MicInverseSwitch(int kind, int rate) {
    inverseNum_ = rate == 16000 ? 30 : 50;
    inverseDen_ = 16;
    inverseSwitch_ = 1;
    inverse_ = MicInverseTable(kind, rate);
    if (!inverse_.num) inverseSwitch_ = 0;
}

void Audio_MicModuler::MicModulerSwitch(int kind, int rate) {
    modelNum_ = rate == 16000 ? 30 : 50;
    modelDen_ = 16;
    modelSwitch_ = 1;
    if (kind >= 1 && kind <= 8) {
        const Bands b = modelBands(kind, rate);
        eq_.Audio_Equalizer_set(0, b.g0, b.f0, b.q0);
        eq_.Audio_Equalizer_set(1, b.g1, b.f1, b.q1);
    }
    model_ = MicModelTable(kind, rate);
    if (!model_.num) modelSwitch_ = 0;
}

void Audio_MicModuler::Process(double* samples, int count) {
    bank_.Audio_Filter(0, 0, samples, samples, count);
    // The states hold the length chosen at Init: the switches are given the
    // rate the modeller was built for (the tuner passes its own).
    if (inverseSwitch_ == 1)
        Audio_IIR::filter(samples, count, inverse_.num, inverseNum_, inverse_.den, inverseDen_, inverseState_.data());
    if (modelSwitch_ == 1) {
        eq_.Audio_Equalizer(0, 0, samples, count);
        eq_.Audio_Equalizer(0, 1, samples, count);
        Audio_IIR::filter(samples, count, model_.num, modelNum_, model_.den, modelDen_, modelState_.data());
    }
}

void Audio_MicModuler::Release() {
    inverseState_ = {};
    modelState_ = {};
    inverseIir_.Release();
    modelIir_.Release();
}
