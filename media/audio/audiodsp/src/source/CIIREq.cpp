#include "media/audio/audiodsp/src/source/CIIREq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kRates[7] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr double kCentres[7][CIIREq::kBands] = {
    {31, 62, 125, 250, 500, 1000, 1500, 2000, 2500, 3500},  {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500},
    {31, 62, 125, 250, 500, 1000, 2000, 4000, 5500, 6500},  {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000},
    {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
    {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
};
CIIREq::Coeffs g_tables[7][CIIREq::kBands];
std::once_flag g_tablesOnce;

}  // namespace

void CIIREq::FindF1AndF2(double f0, double octaves, double* f1, double* f2) {
    const double c = std::pow(2.0, octaves / 2.0);
    *f1 = f0 / c;
    *f2 = f0 * c;
}

bool CIIREq::FindRoot(double a, double b, double c, double* x0) {
    const double k = (b * b / (-4 * a) + c) / a;
    if (k > 0) return false;
    const double r1 = std::sqrt(-k) - b / (2 * a);
    const double r2 = -std::sqrt(-k) - b / (2 * a);
    *x0 = std::min(r1, r2);
    return true;
}

void CIIREq::CalcCoeffs() {
    for (int r = 0; r < 7; ++r)
        for (int band = 0; band < kBands; ++band) {
            const double fs = kRates[r], f0 = kCentres[r][band];
            double f1 = 0, f2 = 0;
            FindF1AndF2(f0, 1.0, &f1, &f2);
            const double th0 = 2 * M_PI * f0 / fs, th1 = 2 * M_PI * f1 / fs;
            const double h = std::cos(th0), u = std::cos(th1), s = std::sin(th1);
            const double g = (1 / std::sqrt(2.0)) * (1 / std::sqrt(2.0));
            const double a = g * h * h - 2 * g * u * h + g - s * s;
            const double b = 2 * g * u * u + g * h * h - 2 * g * u * h - g + s * s;
            const double c0 = 0.25 * g * h * h - 0.5 * g * u * h + 0.25 * g - 0.25 * s * s;
            double x0 = 0;
            Coeffs& out = g_tables[r][band];
            if (!FindRoot(a, b, c0, &x0)) {
                out = {0, 0, 0};
                continue;
            }
            out.beta = static_cast<float>(2 * x0);
            out.alpha = static_cast<float>(0.5 - x0);
            out.gamma = static_cast<float>(2 * (0.5 + x0) * h);
        }
}

const CIIREq::Coeffs* CIIREq::TableFor(int sampleRate) {
    std::call_once(g_tablesOnce, CalcCoeffs);
    for (int r = 0; r < 7; ++r)
        if (kRates[r] == sampleRate && sampleRate != 44100) return g_tables[r];
    return g_tables[5];
}

CIIREq::CIIREq() : random_(0x5EED) {
    std::call_once(g_tablesOnce, CalcCoeffs);
    for (float& g : gains_) g = 4.224892657944679e-11f;
    Flush();
}

void CIIREq::Flush() {
    std::memset(first_, 0, sizeof first_);
    std::memset(second_, 0, sizeof second_);
    for (double& d : dither_) d = (static_cast<int>(random_() % 4) - 2) * (1.0 / 32768.0);
    ditherIndex_ = 0;
}

void CIIREq::SetGain(int band, float value) {
    if (band < 0) {
        preamp_ =
            static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * value) + 3.7119444716771826e-7);
    } else if (band < kBands) {
        gains_[band] =
            static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * value) - 0.2522020785283656);
    } else {
        return;
    }
    bandSet_ = false;
    for (float g : gains_)
        if (std::fabs(g) > 1e-7f) bandSet_ = true;
}

void CIIREq::ProcessFloatPCM(float* values, int frames) {
    if (!bandSet_ || !table_) return;
    const int channels = std::min(channels_, kMaxChannels);
    const float pre = preamp_ * 0.5f;
    for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < channels; ++ch) {
            float& v = values[f * channels_ + ch];
            const double dither = dither_[ditherIndex_];
            const double pcm = static_cast<double>(pre * (v * 4.0f)) + dither;
            double out = 0;
            for (int b = 0; b < kBands; ++b) {
                History& hs = first_[b][ch];
                const Coeffs& c = table_[b];
                hs.x[i_] = pcm;
                hs.y[i_] = c.alpha * (hs.x[i_] - hs.x[k_]) + c.gamma * hs.y[j_] - c.beta * hs.y[k_];
                out += hs.y[i_] * gains_[b];
            }
            for (int b = 0; b < kBands; ++b) {
                History& hs = second_[b][ch];
                const Coeffs& c = table_[b];
                hs.x[i_] = out;
                hs.y[i_] = c.alpha * (hs.x[i_] - hs.x[k_]) + c.gamma * hs.y[j_] - c.beta * hs.y[k_];
                out += hs.y[i_] * gains_[b];
            }
            const double result = pcm * 0.25 + out - dither * 0.25;
            v = std::clamp(static_cast<float>(result), -1.0f, 1.0f);
        }
        i_ = (i_ + 1) % 3;
        j_ = (j_ + 1) % 3;
        k_ = (k_ + 1) % 3;
        ditherIndex_ = (ditherIndex_ + 1) % 256;
    }
}

int CIIREq::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    if (!enabled_ || !data || samplesPerChannel <= 0 || channels <= 0) return 0;
    if (sampleRate != sampleRate_ || channels != channels_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        // A rate the unit does not know, 0 included, filters with the 44100
        // row; only a block without channels (rejected above) chooses none.
        table_ = TableFor(sampleRate);
    }
    const int n = samplesPerChannel * channels;
    std::vector<float> values(n);
    for (int s = 0; s < n; ++s) values[s] = data[s] * (1.0f / 32768.0f);
    ProcessFloatPCM(values.data(), samplesPerChannel);
    for (int s = 0; s < n; ++s) {
        const float scaled = values[s] * 32768.0f;
        data[s] = static_cast<short>(std::clamp(std::nearbyint(scaled), -32768.0f, 32767.0f));
    }
    return 0;
}
