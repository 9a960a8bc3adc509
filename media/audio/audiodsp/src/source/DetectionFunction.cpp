#include "media/audio/audiodsp/src/source/DetectionFunction.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>

DetectionFunction::DetectionFunction(const DFConfig& c)
    : config_(c), length_(c.frameLength), half_(c.frameLength / 2 + 1) {
    if (config_.whiteningRelaxCoeff < 0) config_.whiteningRelaxCoeff = 0.9997;
    if (config_.whiteningFloor < 0) config_.whiteningFloor = 0.01;
    window_.resize(length_);
    for (unsigned i = 0; i < length_; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / length_);
    magnitude_.assign(half_, 0.0);
    phase_.assign(half_, 0.0);
    magHistory_.assign(half_, 0.0);
    phaseHistory_.assign(half_, 0.0);
    phaseHistoryOld_.assign(half_, 0.0);
    magPeaks_.assign(half_, 0.0);
    frame_.assign(length_, 0.0f);
    bins_.assign(2 * size_t(half_), 0.0f);
    fft_ = kiss_fftr_alloc(int(length_), 0, nullptr, nullptr);
}

DetectionFunction::~DetectionFunction() { kiss_fftr_free(fft_); }

// Windowed, with its halves swapped so the frame's centre is time zero.
double DetectionFunction::processTimeDomain(const double* samples) {
    const unsigned h = length_ / 2;
    for (unsigned i = 0; i < length_; ++i) frame_[(i + h) % length_] = float(samples[i] * window_[i]);
    auto* out = reinterpret_cast<kiss_fft_cpx*>(bins_.data());
    kiss_fftr(fft_, frame_.data(), out);
    for (unsigned k = 0; k < half_; ++k) {
        magnitude_[k] = std::sqrt(double(out[k].r) * out[k].r + double(out[k].i) * out[k].i);
        phase_[k] = std::atan2(double(out[k].i), double(out[k].r));
    }
    if (config_.adaptiveWhitening) whiten();
    return runDF();
}

double DetectionFunction::processFrequencyDomain(const double* re, const double* im) {
    for (unsigned k = 0; k < half_; ++k) {
        magnitude_[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        phase_[k] = std::atan2(im[k], re[k]);
    }
    if (config_.adaptiveWhitening) whiten();
    return runDF();
}

void DetectionFunction::whiten() {
    for (unsigned k = 0; k < half_; ++k) {
        double m = magnitude_[k];
        if (m < magPeaks_[k]) m = m + (magPeaks_[k] - m) * config_.whiteningRelaxCoeff;
        if (m < config_.whiteningFloor) m = config_.whiteningFloor;
        magPeaks_[k] = m;
        magnitude_[k] /= m;
    }
}

double DetectionFunction::runDF() {
    double val = 0;
    switch (config_.DFType) {
        case DF_HFC:
            for (unsigned k = 0; k < half_; ++k) val += magnitude_[k] * (k + 1);
            break;
        case DF_SPECDIFF:
            for (unsigned k = 0; k < half_; ++k) {
                val += std::sqrt(std::fabs(magnitude_[k] * magnitude_[k] - magHistory_[k] * magHistory_[k]));
                magHistory_[k] = magnitude_[k];
            }
            break;
        case DF_PHASEDEV:
            for (unsigned k = 0; k < half_; ++k) {
                const double dev = MathUtilities::princarg(phase_[k] - 2 * phaseHistory_[k] + phaseHistoryOld_[k]);
                val += std::fabs(dev);
                phaseHistoryOld_[k] = phaseHistory_[k];
                phaseHistory_[k] = phase_[k];
            }
            break;
        case DF_BROADBAND:
            for (unsigned k = 0; k < half_; ++k) {
                const double sq = magnitude_[k] * magnitude_[k];
                if (magHistory_[k] > 0 && 10 * std::log10(sq / magHistory_[k]) > config_.dbRise) val += 1;
                magHistory_[k] = sq;
            }
            break;
        case DF_COMPLEXSD:
        default:
            // Distance of each bin from the one predicted by the previous bin's
            // magnitude and a steady phase advance.
            for (unsigned k = 0; k < half_; ++k) {
                const double dev = MathUtilities::princarg(phase_[k] - 2 * phaseHistory_[k] + phaseHistoryOld_[k]);
                const std::complex<double> meas =
                    magHistory_[k] - magnitude_[k] * std::exp(std::complex<double>(0, dev));
                val += std::abs(meas);
                phaseHistoryOld_[k] = phaseHistory_[k];
                phaseHistory_[k] = phase_[k];
                magHistory_[k] = magnitude_[k];
            }
            break;
    }
    return val;
}

namespace MathUtilities {

// The angle brought into (-pi, pi]: a steady phase advance deviates by 0.
double princarg(double a) {
    double r = std::fmod(M_PI - a, 2 * M_PI);
    if (r < 0) r += 2 * M_PI;
    return M_PI - r;
}

void adaptiveThreshold(std::vector<double>& data) {
    const int n = int(data.size());
    if (n == 0) return;
    std::vector<double> smoothed(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int first = std::max(0, i - 8), last = std::min(n - 1, i + 7);
        double sum = 0;
        for (int j = first; j <= last; ++j) sum += data[size_t(j)];
        smoothed[size_t(i)] = sum / (last - first + 1);
    }
    for (int i = 0; i < n; ++i) data[size_t(i)] = std::max(0.0, data[size_t(i)] - smoothed[size_t(i)]);
}

}  // namespace MathUtilities
