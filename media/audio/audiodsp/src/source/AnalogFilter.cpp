#include "media/audio/audiodsp/src/source/AnalogFilter.h"

#include <cmath>
#include <cstring>

float fSAMPLE_RATE = 44100.0f;

namespace analog_detail {

namespace {
template <typename Real>
constexpr Real kTwoPi();
template <>
constexpr float kTwoPi<float>() {
    return 6.283185f;
}
template <>
constexpr double kTwoPi<double>() {
    return 6.2831853072;
}
}  // namespace

template <typename Real>
void Core<Real>::computefiltercoefs(Real rate) {
    if (q < 0) q = 0;
    if (type < 0 || type > 8) type = 0;
    Real tmpq = q, tmpgain = gain;
    if (stages != 0) {
        const Real e = Real(1) / Real(stages + 1);
        tmpq = q > 1 ? std::pow(Real(q), e) : Real(q);
        tmpgain = std::pow(Real(gain), e);
    }
    order = (type == 0 || type == 1) ? 1 : 2;
    if (freq > static_cast<float>(samplerate / 2 - 500)) {
        d[1] = d[2] = 0;
        c[1] = c[2] = 0;
        switch (type) {
            case 0:
                c[0] = 1;
                break;
            case 1:
                c[0] = 0.5f;
                c[1] = -0.5f;
                break;
            case 3:
            case 4:
                c[0] = 0;
                break;
            case 7:
                c[0] = static_cast<float>(tmpgain);
                break;
            default:
                c[0] = 1;
                break;
        }
        return;
    }
    const Real f = freq < 0.1f ? Real(0.1) : Real(freq);
    const Real omega = kTwoPi<Real>() * f / rate;
    const Real sn = std::sin(omega), cs = std::cos(omega);
    Real c0 = 0, c1 = 0, c2 = 0, d1 = 0, d2 = 0;
    switch (type) {
        case 0: {
            const Real t = std::exp(-omega);
            c0 = 1 - t;
            d1 = t;
            break;
        }
        case 1: {
            const Real t = std::exp(-omega);
            c0 = (1 + t) / 2;
            c1 = -(1 + t) / 2;
            d1 = t;
            break;
        }
        case 2:
        case 3:
        case 4: {
            const Real alpha = sn / (2 * tmpq), n = 1 + alpha;
            if (type == 2) {
                c0 = (1 - cs) / 2 / n;
                c1 = (1 - cs) / n;
                c2 = (1 - cs) / 2 / n;
            } else if (type == 3) {
                c0 = (1 + cs) / 2 / n;
                c1 = -(1 + cs) / n;
                c2 = (1 + cs) / 2 / n;
            } else {
                const Real s = std::sqrt(tmpq + 1);
                c0 = alpha / n * s;
                c2 = -alpha / n * s;
            }
            d1 = 2 * cs / n;
            d2 = -(1 - alpha) / n;
            break;
        }
        case 5: {
            const Real alpha = sn / (2 * std::sqrt(tmpq)), n = 1 + alpha;
            c0 = 1 / n;
            c1 = -2 * cs / n;
            c2 = 1 / n;
            d1 = 2 * cs / n;
            d2 = -(1 - alpha) / n;
            break;
        }
        case 6: {
            const Real alpha = sn / (2 * 3 * tmpq), n = 1 + alpha / tmpgain;
            c0 = (1 + alpha * tmpgain) / n;
            c1 = -2 * cs / n;
            c2 = (1 - alpha * tmpgain) / n;
            d1 = 2 * cs / n;
            d2 = -(1 - alpha / tmpgain) / n;
            break;
        }
        case 7:
        case 8: {
            const Real A = tmpgain, beta = std::sqrt(A) / std::sqrt(tmpq);
            if (type == 7) {
                const Real n = (A + 1) + (A - 1) * cs + beta * sn;
                c0 = A * ((A + 1) - (A - 1) * cs + beta * sn) / n;
                c1 = 2 * A * ((A - 1) - (A + 1) * cs) / n;
                c2 = A * ((A + 1) - (A - 1) * cs - beta * sn) / n;
                d1 = 2 * ((A - 1) + (A + 1) * cs) / n;
                d2 = -((A + 1) + (A - 1) * cs - beta * sn) / n;
            } else {
                const Real n = (A + 1) - (A - 1) * cs + beta * sn;
                c0 = A * ((A + 1) + (A - 1) * cs + beta * sn) / n;
                c1 = -2 * A * ((A - 1) + (A + 1) * cs) / n;
                c2 = A * ((A + 1) + (A - 1) * cs - beta * sn) / n;
                d1 = -2 * ((A - 1) - (A + 1) * cs) / n;
                d2 = -((A + 1) - (A - 1) * cs - beta * sn) / n;
            }
            break;
        }
    }
    c[0] = static_cast<float>(c0);
    c[1] = static_cast<float>(c1);
    c[2] = static_cast<float>(c2);
    d[0] = 0;
    d[1] = static_cast<float>(d1);
    d[2] = static_cast<float>(d2);
}

template <typename Real>
void Core<Real>::construct(int kind, float frequency, float quality, int stageCount, int rate) {
    samplerate = rate;
    stages = stageCount > 4 ? 5 : stageCount;
    type = kind;
    freq = frequency;
    q = quality;
    gain = 1.0f;
    setfreq(frequency, static_cast<Real>(rate));
    firsttime = 1;
    d[0] = 0;
}

template <typename Real>
void Core<Real>::setfreq(float frequency, Real rate) {
    if (frequency < 0.1f) frequency = 0.1f;
    float rap = freq / frequency;
    if (rap < 1.0f) rap = 1.0f / rap;
    oldabovenq = abovenq;
    abovenq = frequency > static_cast<float>(samplerate / 2 - 500);
    const bool nyquistthresh = (abovenq ^ oldabovenq) != 0;
    if (rap > 3.0f || nyquistthresh) {
        std::memcpy(oldc, c, sizeof c);
        std::memcpy(oldd, d, sizeof d);
        for (int i = 0; i < kMaxStages; ++i) {
            oldx[i] = x[i];
            oldy[i] = y[i];
        }
        if (!firsttime) needsinterpolation = 1;
    }
    freq = frequency;
    computefiltercoefs(rate);
    firsttime = 0;
}

template <typename Real>
void Core<Real>::setstages(int s, Real rate) {
    stages = s >= 5 ? 4 : s;
    for (int i = 0; i < kMaxStages; ++i) x[i] = y[i] = oldx[i] = oldy[i] = fstage{};
    needsinterpolation = 0;
    computefiltercoefs(rate);
}

template <typename Real>
void Core<Real>::cleanup() {
    for (int i = 0; i < kMaxStages; ++i) x[i] = y[i] = oldx[i] = oldy[i] = fstage{};
    needsinterpolation = 0;
}

template <typename Real>
float Core<Real>::H(float frequency, Real rate) const {
    const Real fr = kTwoPi<Real>() * frequency / rate;
    Real x = c[0], y = 0;
    for (int n = 1; n < 3; ++n) {
        x += std::cos(n * fr) * c[n];
        y -= std::sin(n * fr) * c[n];
    }
    const Real h = x * x + y * y;
    x = 1.0;
    y = 0.0;
    for (int n = 1; n < 3; ++n) {
        x -= std::cos(n * fr) * d[n];
        y += std::sin(n * fr) * d[n];
    }
    return static_cast<float>(std::pow(h / (x * x + y * y), (stages + Real(1)) / 2));
}

template <typename Real>
void Core<Real>::singlefilterout(float* smp, int n, fstage& x, fstage& y, const float* c, const float* d, int order) {
    if (order == 1) {
        for (int i = 0; i < n; ++i) {
            const float out = smp[i] * c[0] + x.c1 * c[1] + y.c1 * d[1];
            y.c1 = out + 1e-18f;
            x.c1 = smp[i];
            smp[i] = out;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float out = smp[i] * c[0] + x.c1 * c[1] + x.c2 * c[2] + y.c1 * d[1] + y.c2 * d[2];
            y.c2 = y.c1;
            y.c1 = out + 1e-18f;
            x.c2 = x.c1;
            x.c1 = smp[i];
            smp[i] = out;
        }
    }
}

template <typename Real>
void Core<Real>::filterout(float* smp, int n) {
    const bool interp = needsinterpolation != 0;
    if (interp) {
        tmp.assign(smp, smp + n);
        for (int i = 0; i < stages + 1; ++i) singlefilterout(tmp.data(), n, oldx[i], oldy[i], oldc, oldd, order);
    }
    for (int i = 0; i < stages + 1; ++i) singlefilterout(smp, n, x[i], y[i], c, d, order);
    if (interp) {
        for (int i = 0; i < n; ++i) {
            const Real w = static_cast<Real>(i) / n;
            smp[i] = static_cast<float>(smp[i] * w + tmp[i] * (1 - w));
        }
        tmp.clear();
        tmp.shrink_to_fit();
        needsinterpolation = 0;
    }
}

template struct Core<float>;
template struct Core<double>;

}  // namespace analog_detail

AnalogFilter::AnalogFilter(unsigned char Ftype, float Ffreq, float Fq, unsigned char Fstages) {
    fsr_ = 44100.0f;
    core_.construct(Ftype, Ffreq, Fq, Fstages, 44100);
    outgain = 1.0f;
}

void AnalogFilter::filterout(float* smp) { core_.filterout(smp, kBlock); }

float AnalogFilter::filterout_s(float smp) {
    auto pass = [&](float s, analog_detail::fstage* xs, analog_detail::fstage* ys, const float* c, const float* d) {
        for (int i = 0; i < core_.stages + 1; ++i) {
            auto& x = xs[i];
            auto& y = ys[i];
            if (core_.order == 1) {
                const float out = s * c[0] + x.c1 * c[1] + y.c1 * d[1];
                y.c1 = out;
                x.c1 = s + 1e-18f;
                s = out;
            } else {
                const float out = s * c[0] + x.c1 * c[1] + x.c2 * c[2] + y.c1 * d[1] + y.c2 * d[2];
                y.c2 = y.c1;
                y.c1 = out + 1e-18f;
                x.c2 = x.c1;
                x.c1 = s;
                s = out;
            }
        }
        return s;
    };
    if (core_.needsinterpolation) smp = pass(smp, core_.oldx, core_.oldy, core_.oldc, core_.oldd);
    return pass(smp, core_.x, core_.y, core_.c, core_.d);
}

void AnalogFilter::setfreq(float frequency) { core_.setfreq(frequency, fsr_); }

void AnalogFilter::setfreq_and_q(float frequency, float q) {
    core_.q = q;
    setfreq(frequency);
}

void AnalogFilter::setq(float q) {
    core_.q = q;
    core_.computefiltercoefs(fsr_);
}

void AnalogFilter::setgain(float dB) {
    core_.gain = std::exp(dB * 2.302585f / 20.0f);
    core_.computefiltercoefs(fsr_);
}

void AnalogFilter::settype(int type) {
    core_.type = type;
    core_.computefiltercoefs(fsr_);
}

void AnalogFilter::setstages(int stages) { core_.setstages(stages, fsr_); }

void AnalogFilter::setSR(unsigned int rate) {
    core_.samplerate = static_cast<int>(rate);
    fsr_ = static_cast<float>(rate);
    core_.computefiltercoefs(fsr_);
}

void AnalogFilter::setSampleRate(int rate) {
    core_.samplerate = rate;
    fsr_ = static_cast<float>(rate);
    fSAMPLE_RATE = fsr_;
}

void AnalogFilter::reversecoeffs() {
    float* c = core_.c;
    float* d = core_.d;
    const float k = 10.0f * c[0];
    const float d1 = d[1], d2 = d[2];
    c[0] = k;
    d[1] = -c[1] * k;
    d[2] = -c[2] * k;
    c[1] = -d1 * k;
    c[2] = -d2 * k;
}

AnalogFilterEx::AnalogFilterEx(unsigned char Ftype, float Ffreq, float Fq, unsigned char Fstages, int length,
                               int sampleRate)
    : length_(length) {
    core_.construct(Ftype, Ffreq, Fq, Fstages, sampleRate);
}

void AnalogFilterEx::filterout(float* smp) { core_.filterout(smp, length_); }
void AnalogFilterEx::setfreq(float frequency) { core_.setfreq(frequency, core_.samplerate); }
void AnalogFilterEx::setfreq_and_q(float frequency, float q) {
    core_.q = q;
    setfreq(frequency);
}
void AnalogFilterEx::setq(float q) {
    core_.q = q;
    core_.computefiltercoefs(core_.samplerate);
}
void AnalogFilterEx::setgain(float dB) {
    core_.gain = static_cast<float>(std::exp(dB * 2.302585 / 20.0));
    core_.computefiltercoefs(core_.samplerate);
}
void AnalogFilterEx::settype(int type) {
    core_.type = type;
    core_.computefiltercoefs(core_.samplerate);
}
void AnalogFilterEx::setstages(int stages) { core_.setstages(stages, core_.samplerate); }
