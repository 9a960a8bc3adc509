#include "media/audio/audio_engine/karaoke/pitch/PtAKF.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio/audio_engine/karaoke/pitch/RealFFTf.h"

namespace {
constexpr double kC2 = 65.4064;
constexpr double kSemitone = 1.05946309436;
constexpr float kScale = 1.0f / 4194304.0f;  // 2^-22

struct Tables {
    float period[PtAKF::kTones];
    float fine[2 * PtAKF::kTones];
    float window[PtAKF::kWindow];
    Tables() {
        for (int t = 0; t < PtAKF::kTones; ++t) {
            period[t] = float(32000.0 / (kC2 * std::pow(kSemitone, double(t))));
            fine[2 * t] = float(32000.0 / (kC2 * std::pow(kSemitone, t - 1.0 / 3)));
            fine[2 * t + 1] = float(32000.0 / (kC2 * std::pow(kSemitone, t + 1.0 / 3)));
        }
        for (int n = 0; n < PtAKF::kWindow; ++n) window[n] = float(0.54 - 0.46 * std::cos(2 * M_PI * n / 4095.0));
    }
};

// Built with the first estimator and freed with the last one.
Tables* g_tables = nullptr;
int g_initCount = 0;

const Tables& tables() { return *g_tables; }

struct Pair {
    int index;
    float score;
};
}  // namespace

const float* PtAKF::_SamplesPerPeriodPerTone() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    return g_tables != nullptr ? g_tables->period : nullptr;
}
const float* PtAKF::_SamplesPerPeriodPerToneFine() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    return g_tables != nullptr ? g_tables->fine : nullptr;
}
const float* PtAKF::_Window() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    return g_tables != nullptr ? g_tables->window : nullptr;
}

PtAKF::PtAKF(uint32_t hop) : hop_(hop) {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    if (g_initCount++ == 0) g_tables = new Tables();
}

PtAKF::~PtAKF() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    if (--g_initCount == 0) {
        delete g_tables;
        g_tables = nullptr;
    }
}

int PtAKF::_InitCount() {
    std::lock_guard<std::mutex> g(PitchProcessLock());
    return g_initCount;
}

void PtAKF::InputByte(const int16_t* s, int n) {
    const uint64_t avail = Available();
    for (int i = 0; i < n; ++i) {
        ring_[write_] = float(s[i]) / 32767.0f;
        write_ = (write_ + 1) & (kRing - 1);
    }
    if (uint64_t(n) >= kRing - avail) read_ = (write_ + 1) & (kRing - 1);
}

void PtAKF::SetHistory(int a, int b, int c) {
    history_[0] = a;
    history_[1] = b;
    history_[2] = c;
}

int PtAKF::_GetSmoothTone() const {
    std::vector<int> v;
    for (int h : history_)
        if (h >= 0) v.push_back(h);
    std::sort(v.begin(), v.end());
    if (v.empty()) return -1;
    if (v.size() == 2) return (v[0] + v[1]) / 2;
    return v[v.size() / 2];
}

int PtAKF::GetNote(float* level, float* scores) {
    if (Available() < kWindow) {
        if (level) *level = lastLevel_ * 0.85f;
        return history_[historyIndex_];
    }
    float x[kWindow];
    float lvl = 0;
    while (Available() >= kWindow) {
        for (int i = 0; i < kWindow; ++i) x[i] = ring_[(read_ + uint64_t(i)) & (kRing - 1)];
        read_ = (read_ + hop_) & (kRing - 1);
        const int raw = _GetNote(x, &lvl, scores);
        historyIndex_ = (historyIndex_ + 1) % 3;
        history_[historyIndex_] = raw;
    }
    lastLevel_ = lvl;
    if (level) *level = lvl;
    return _GetSmoothTone();
}

float PtAKF::_AKFBySampleCt(float period) const {
    const int i = int(period);
    const float f = period - float(i);
    return (akf_[i] * (1 - f) + akf_[i + 1] * f) * kScale;
}

float PtAKF::_AMDFBySampleCt(const float* x, float period) const {
    const int i = int(period);
    const float f = period - float(i);
    double sum = 0;
    for (int k = 0; k <= kWindow - 2 - i; ++k) sum += std::fabs(x[k] - (x[k + i] * (1 - f) + x[k + i + 1] * f));
    return float(sum / double(kWindow - 1 - i));
}

float PtAKF::_AnalyzeBySampleCt(const float* x, float period) const {
    return _AKFBySampleCt(period) / (_AMDFBySampleCt(x, period) + 1.0f);
}

int PtAKF::_GetNote(const float* x, float* levelOut, float* scores) {
    const float* period = tables().period;
    const float* fine = tables().fine;
    float level = 0;
    for (int n = kWindow / 2; n < kWindow; ++n) level = std::max(level, std::fabs(x[n]));
    if (levelOut) *levelOut = level;
    if (threshold_ > level) return -1;

    std::vector<float> y(kRing, 0.0f), power(kRing / 2 + 1);
    for (int n = 0; n < kWindow; ++n) y[size_t(n)] = x[n] * tables().window[n];
    PowerSpectrum(kRing, y.data(), power.data());
    RealInverseRealFFT(kRing, power.data(), akf_);

    float prev = 1;
    int b = 0;
    for (int t = 0; t < kHalfTones; ++t) {
        scores[t] = _AnalyzeBySampleCt(x, period[t]);
        if (prev > scores[t] || (prev > 0 && scores[t] <= 0)) b = t - 1;
        prev = scores[t];
    }
    bool falls = false;
    for (int t = 56; t < 60; ++t) {
        const float a = _AKFBySampleCt(period[t]), next = _AKFBySampleCt(period[t + 1]);
        if (a > next || (a > 0 && next <= 0)) falls = true;
    }
    if (!falls) {
        if (b < 0) return -1;
        if (b <= 55)
            for (int t = b + 1; t < kHalfTones; ++t) scores[t] = 0;
    }

    Pair list[10];
    for (auto& p : list) p = {-1, -9.0f};
    int peaks = 0;
    auto admit = [&](int t) {
        ++peaks;
        if (!(scores[t] > list[0].score)) return;
        int at = 1;
        while (at < 10 && list[at].score <= scores[t]) ++at;
        for (int i = 0; i < at - 1; ++i) list[i] = list[i + 1];
        list[at - 1] = {t, scores[t]};
    };
    bool rising = true;
    for (int t = 0; t < 56; ++t) {
        if (scores[t] > scores[t + 1] && rising) {
            admit(t);
            rising = false;
        }
        if (scores[t] <= scores[t + 1]) rising = true;
    }
    if (rising && scores[56] > 0.001f) admit(56);

    float F = list[9].score;
    int G = list[9].index;
    if (F < 0.00001f) return -1;
    float H = 0;  // the chosen fine period; 0: none
    for (int i = 10 - std::min(peaks, 10); i < 10; ++i) {
        const int L = list[i].index;
        const float J = list[i].score;
        if (L < 0 || F > 3 * J) continue;
        int Q = -1;
        float third;
        const float s1 = _AnalyzeBySampleCt(x, fine[2 * L]);
        if (s1 > J) {
            scores[L] = s1;
            third = fine[2 * L];
            if (L > 0) Q = L - 1;
        } else {
            const float s2 = _AnalyzeBySampleCt(x, fine[2 * L + 1]);
            if (!(s2 > J)) continue;
            scores[L] = s2;
            third = fine[2 * L + 1];
            if (L < 56) Q = L + 1;
        }
        if (scores[L] > F) {
            G = L;
            H = third;
            F = scores[L];
        }
        if (Q >= 0) {
            const float qThird = Q < L ? fine[2 * Q + 1] : fine[2 * Q];
            const float s3 = _AnalyzeBySampleCt(x, qThird);
            if (s3 > scores[Q]) {
                scores[Q] = s3;
                if (s3 > F) {
                    G = Q;
                    H = qThird;
                    F = s3;
                }
            }
        }
    }
    const float best = H > 0 ? H : period[G];
    return _AKFBySampleCt(best) >= 0.33f * (akf_[0] * kScale) ? G : -1;
}

PtAKF* PtAKF_Create(unsigned hop) { return new PtAKF(hop); }
void PtAKF_Free(PtAKF* e) { delete e; }
int PtAKF_GetNumHalfTones() { return PtAKF::kHalfTones; }
void PtAKF_SetVolumeThreshold(PtAKF* e, float t) {
    if (e) e->SetVolumeThreshold(t);
}
float PtAKF_GetVolumeThreshold(const PtAKF* e) { return e ? e->GetVolumeThreshold() : 0.0f; }
void PtAKF_InputByte(PtAKF* e, const char* bytes, int samples) {
    if (!e || !bytes || samples <= 0) return;
    std::vector<int16_t> s(static_cast<size_t>(samples));
    std::memcpy(s.data(), bytes, size_t(samples) * 2);
    e->InputByte(s.data(), samples);
}
int PtAKF_GetNote(PtAKF* e, float* level, float* scores) { return e ? e->GetNote(level, scores) : -1; }
