#include "media/audio/audiodsp/src/source/CReverb.h"

#include <algorithm>
#include <cmath>

namespace reverbb {

const unsigned char REVERB_PRESETS[14][13] = {
    {100, 64, 30, 10, 0, 0, 0, 127, 5, 78, 1, 36, 90}, {80, 64, 69, 35, 0, 0, 0, 127, 0, 71, 0, 64, 90},
    {90, 64, 51, 10, 0, 0, 0, 127, 21, 78, 1, 64, 90}, {100, 64, 21, 26, 0, 0, 0, 62, 0, 77, 1, 45, 90},
    {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64, 90},   {80, 64, 69, 24, 0, 0, 0, 127, 75, 78, 1, 85, 90},
    {90, 64, 53, 20, 0, 0, 0, 127, 75, 71, 1, 64, 90}, {100, 64, 33, 0, 0, 0, 0, 127, 0, 106, 0, 30, 90},
    {110, 64, 14, 0, 0, 0, 0, 127, 5, 71, 0, 25, 90},  {85, 80, 84, 20, 42, 0, 0, 51, 0, 78, 1, 105, 90},
    {95, 64, 26, 60, 71, 0, 0, 114, 0, 64, 1, 64, 90}, {90, 64, 40, 88, 71, 0, 0, 114, 0, 88, 1, 64, 90},
    {90, 64, 93, 15, 0, 0, 0, 114, 0, 77, 0, 95, 90},  {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80, 90},
};

namespace {
constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTunings[4] = {225, 341, 441, 556};
}  // namespace

CReverb::CReverb(int sampleRate, int channels, int blockBytes)
    : n_(channels > 0 ? blockBytes / channels / 2 : 0), sampleRate_(sampleRate), channels_(channels) {
    Init();
}

CReverb::~CReverb() { UnInit(); }

void CReverb::UnInit() {
    for (auto& c : comb_) c = {};
    for (auto& a : ap_) a = {};
    idelay_ = {};
    lpf_.reset();
    hpf_.reset();
    for (auto* v : {&inputbuf_, &efxoutl_, &efxoutr_, &inL_, &inR_}) *v = {};
}

// A uniform value in [0, 1) for the lengths of the irregular type.
float CReverb::draw() {
    return static_cast<float>(random_() - random_.min()) / static_cast<float>(random_.max() - random_.min() + 1.0);
}

void CReverb::Init() {
    const size_t n = static_cast<size_t>(std::max(n_, 0));
    inputbuf_.assign(n, 0.0f);
    efxoutl_.assign(n, 0.0f);
    efxoutr_.assign(n, 0.0f);
    inL_.assign(n, 0.0f);
    inR_.assign(n, 0.0f);
    for (int j = 0; j < kCombs; ++j) {
        comblen_[j] = 800 + static_cast<int>(draw() * 1400);
        combk_[j] = 0;
        lpcomb_[j] = 0;
        combfb_[j] = -0.97f;
        comb_[j].clear();
    }
    for (int j = 0; j < kAllpasses; ++j) {
        aplen_[j] = 500 + static_cast<int>(draw() * 500);
        apk_[j] = 0;
        ap_[j].clear();
    }
    SetPreset(0);
    cleanup();
}

void CReverb::SetPreset(unsigned char preset) {
    if (preset > 12) preset = 13;
    for (int n = 0; n < 13; ++n) changepar(n, REVERB_PRESETS[preset][n]);
    preset_ = preset;
}

void CReverb::changepar(int npar, unsigned char value) {
    switch (npar) {
        case 0:
            SetVolume(value);
            break;
        case 1:
            SetPan(value);
            break;
        case 2:
            SetTime(value);
            break;
        case 3:
            SetIdelay(value);
            break;
        case 4:
            SetIdelayFeekBack(value);
            break;
        case 7:
            SetLPF(value);
            break;
        case 8:
            SetHPF(value);
            break;
        case 9:
            SetLoHiDamp(value);
            break;
        case 10:
            SetType(value);
            break;
        case 11:
            SetRoomSize(value);
            break;
        case 12:
            SetInputVolume(value);
            break;
        default:
            break;
    }
}

void CReverb::SetVolume(unsigned char v) { Pvolume_ = v; }
unsigned char CReverb::GetVolume() const { return static_cast<unsigned char>(Pvolume_ * 100 / 127); }
void CReverb::SetPan(unsigned char v) {
    Ppan_ = v;
    pan_ = v / 127.0f;
}
void CReverb::SetInputVolume(unsigned char v) { inputVolume_ = v; }
void CReverb::SetIdelayFeekBack(unsigned char v) {
    Pidelayfb_ = v;
    idelayfb_ = v / 128.0f;
}

void CReverb::SetTime(unsigned char v) {
    Ptime_ = v;
    const float t = std::pow(60.0f, v / 127.0f) - 0.97f;
    for (int j = 0; j < kCombs; ++j)
        combfb_[j] = -std::exp(static_cast<float>(comblen_[j]) / sampleRate_ * -6.907755278982137f / t);
}

void CReverb::SetIdelay(unsigned char v) {
    Pidelay_ = v;
    const float d = v * 50.0f / 127.0f;
    const float delay = d * d - 1.0f;
    idelay_.clear();
    idelaylen_ = static_cast<int>(std::floor(delay * sampleRate_ / 1000));
    if (idelaylen_ > 1) {
        idelayk_ = 0;
        idelay_.assign(static_cast<size_t>(idelaylen_), 0.0f);
    }
}

// Creates, retunes or (when switched off) removes one tone filter.
void CReverb::setTone(std::unique_ptr<AnalogFilterEx>& filter, bool off, unsigned char kind, float frequency) {
    if (off)
        filter.reset();
    else if (!filter)
        filter = std::make_unique<AnalogFilterEx>(kind, frequency, 1, 0, n_, sampleRate_);
    else
        filter->setfreq(frequency);
}

void CReverb::SetLPF(unsigned char v) {
    Plpf_ = v;
    setTone(lpf_, v == 127, 2, std::exp(std::sqrt(v / 127.0f) * 10.126631103850338f) + 40);
}

void CReverb::SetHPF(unsigned char v) {
    Phpf_ = v;
    setTone(hpf_, v == 0, 3, std::exp(std::sqrt(v / 127.0f) * 9.210340371976184f) + 20);
}

void CReverb::SetLoHiDamp(unsigned char v) {
    Plohidamp_ = v < 64 ? 64 : v;
    if (Plohidamp_ == 64) {
        lohifb_ = 0;
    } else {
        const float x = (Plohidamp_ - 64) / 64.1f;
        lohifb_ = x * x;
    }
}

void CReverb::SetRoomSize(unsigned char v) {
    Proomsize_ = v == 0 ? 64 : v;
    float s = (Proomsize_ - 64.0f) / 64.0f;
    if (s > 0) s *= 2;
    roomsize_ = std::pow(10.0f, s);
    rs_ = std::sqrt(roomsize_);
    SetType(Ptype_);
}

void CReverb::SetType(unsigned char v) {
    Ptype_ = v == 0 ? 0 : 1;
    const float ratio = sampleRate_ / 44100.0f;
    for (int j = 0; j < kCombs; ++j) {
        float base = Ptype_ == 0 ? 800.0f + static_cast<int>(draw() * 1400) : static_cast<float>(kCombTunings[j % 8]);
        float len = base * roomsize_;
        if (j > 8) len += 23;  // the right side's spread starts at comb 9
        len *= ratio;
        comblen_[j] = static_cast<int>(std::max(len, 10.0f));
        combk_[j] = 0;
        lpcomb_[j] = 0;
        comb_[j].assign(static_cast<size_t>(comblen_[j]), 0.0f);
    }
    for (int j = 0; j < kAllpasses; ++j) {
        float base = Ptype_ == 0 ? 500.0f + static_cast<int>(draw() * 500) : static_cast<float>(kAllpassTunings[j % 4]);
        float len = base * roomsize_;
        if (j > 4) len += 23;
        len *= ratio;
        aplen_[j] = static_cast<int>(std::max(len, 10.0f));
        apk_[j] = 0;
        ap_[j].assign(static_cast<size_t>(aplen_[j]), 0.0f);
    }
    SetTime(Ptime_);
    cleanup();
}

void CReverb::cleanup() {
    for (int j = 0; j < kCombs; ++j) {
        lpcomb_[j] = 0;
        std::fill(comb_[j].begin(), comb_[j].end(), 0.0f);
    }
    for (auto& a : ap_) std::fill(a.begin(), a.end(), 0.0f);
    std::fill(idelay_.begin(), idelay_.end(), 0.0f);
    if (lpf_) lpf_->cleanup();
    if (hpf_) hpf_->cleanup();
    for (auto* v : {&efxoutl_, &efxoutr_, &inL_, &inR_}) std::fill(v->begin(), v->end(), 0.0f);
}

void CReverb::RealProcess(const float* left, const float* right) {
    for (int i = 0; i < n_; ++i) {
        float in = (left[i] + right[i]) * 0.5f;
        if (!idelay_.empty()) {
            const float tmp = in + idelay_[static_cast<size_t>(idelayk_)] * idelayfb_;
            in = idelay_[static_cast<size_t>(idelayk_)];
            idelay_[static_cast<size_t>(idelayk_)] = tmp;
            if (++idelayk_ >= idelaylen_) idelayk_ = 0;
        }
        inputbuf_[static_cast<size_t>(i)] = in;
    }
    if (lpf_) lpf_->filterout(inputbuf_.data());
    if (hpf_) hpf_->filterout(inputbuf_.data());
    for (int side = 0; side < 2; ++side) {
        float* wet = side == 0 ? efxoutl_.data() : efxoutr_.data();
        std::fill(wet, wet + n_, 0.0f);
        for (int j = 8 * side; j < 8 * side + 8; ++j) {
            int& k = combk_[j];
            std::vector<float>& buf = comb_[j];
            for (int i = 0; i < n_; ++i) {
                const double fb = static_cast<double>(buf[static_cast<size_t>(k)]) * combfb_[j];
                lpcomb_[j] = static_cast<float>(lpcomb_[j] * lohifb_ + (1.0 - lohifb_) * fb);
                buf[static_cast<size_t>(k)] = inputbuf_[static_cast<size_t>(i)] + lpcomb_[j];
                wet[i] += lpcomb_[j];
                if (++k >= comblen_[j]) k = 0;
            }
        }
        for (int j = 4 * side; j < 4 * side + 4; ++j) {
            int& k = apk_[j];
            std::vector<float>& buf = ap_[j];
            for (int i = 0; i < n_; ++i) {
                const float t = buf[static_cast<size_t>(k)];
                buf[static_cast<size_t>(k)] = static_cast<float>(0.7 * t + wet[i]);
                wet[i] = static_cast<float>(t - 0.7 * buf[static_cast<size_t>(k)]);
                if (++k >= aplen_[j]) k = 0;
            }
        }
    }
    for (int i = 0; i < n_; ++i) {
        efxoutl_[static_cast<size_t>(i)] *= rs_ * 0.125f * pan_;
        efxoutr_[static_cast<size_t>(i)] *= rs_ * 0.125f * (1.0f - pan_);
    }
}

int CReverb::Process(float* samples, int frames, int sampleRate, int channels, int) {
    if (sampleRate != sampleRate_ || channels != channels_) return 0;
    if (n_ < 1 || frames / n_ == 0) return 1;
    const float w = Pvolume_ / 127.0f, d = inputVolume_ / 100.0f;
    const bool stereo = channels_ == 2;
    const int step = stereo ? 2 : 1;
    for (int b = 0; b < frames / n_; ++b) {
        float* s = samples + static_cast<size_t>(b) * n_ * step;
        for (int i = 0; i < n_; ++i) {
            inL_[static_cast<size_t>(i)] = s[static_cast<size_t>(i) * step];
            inR_[static_cast<size_t>(i)] = stereo ? s[2 * i + 1] : inL_[static_cast<size_t>(i)];
        }
        RealProcess(inL_.data(), inR_.data());
        for (int i = 0; i < n_; ++i) {
            s[static_cast<size_t>(i) * step] =
                efxoutl_[static_cast<size_t>(i)] * w + s[static_cast<size_t>(i) * step] * d;
            if (stereo) s[2 * i + 1] = efxoutr_[static_cast<size_t>(i)] * w + s[2 * i + 1] * d;
        }
    }
    return 1;
}

}  // namespace reverbb
