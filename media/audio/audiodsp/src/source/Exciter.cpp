#include "media/audio/audiodsp/src/source/Exciter.h"

#include <algorithm>
#include <cmath>

namespace {

const int kPresetTable[Exciter::kPresets][Exciter::kParams] = {
    {64, 64, 0, -64, 0, 64, 0, -64, 0, 64, 0, 20000, 20}, {}, {}, {}, {},
};

// Odd harmonics weigh in strongly, even ones barely.
float divisor(int n) { return n % 2 ? 32.0f * n : 11200.0f - 64.0f * n; }

// Harmonics added to a loud block can pass full scale; saturating there
// keeps the sign, where wrapped samples would click.
short saturate16(float v) { return static_cast<short>(std::clamp(std::trunc(v), -32768.0f, 32767.0f)); }

}  // namespace

Exciter::Exciter() {
    harm_ = std::make_unique<HarmEnhancer>(rm_, 2500.0f, 8000.0f, 1.0f);
    cleanup();
    setpreset(0);
}

void Exciter::setpreset(int npreset) {
    if (npreset >= kPresets) {
        presets_.ReadPreset(22, npreset - 4);
        for (int n = 0; n < kParams; ++n) changepar(n, pdata[n]);
    } else {
        const int row = npreset < 0 ? 0 : npreset;  // negative numbers take the first row
        for (int n = 0; n < kParams; ++n) changepar(n, kPresetTable[row][n]);
    }
    preset_ = npreset;
    cleanup();
}

void Exciter::setData(const int* values) {
    for (int n = 0; n < kParams; ++n) changepar(n, values[n]);
    cleanup();
}

void Exciter::setvolume(int value) {
    Pvolume_ = value;
    outvolume_ = value / 127.0f;
    harm_->set_vol(0, outvolume_);
}

void Exciter::sethar(int index, int value) {
    Prm_[index] = value;
    rm_[index] = static_cast<float>(value) / divisor(index + 1);
    harm_->calcula_mag(rm_);
}

void Exciter::setlpf(int value) {
    Plpf_ = value;
    harm_->set_freql(0, static_cast<float>(value));
}

void Exciter::sethpf(int value) {
    Phpf_ = value;
    harm_->set_freqh(0, static_cast<float>(value));
}

void Exciter::changepar(int npar, int value) {
    if (npar == 0)
        setvolume(value);
    else if (npar >= 1 && npar <= 10)
        sethar(npar - 1, value);
    else if (npar == 11)
        setlpf(value);
    else if (npar == 12)
        sethpf(value);
}

int Exciter::getpar(int npar) const {
    if (npar == 0) return Pvolume_;
    if (npar >= 1 && npar <= 10) return Prm_[npar - 1];
    if (npar == 11) return Plpf_;
    if (npar == 12) return Phpf_;
    return 0;
}

void Exciter::setSampleRate(int rate) {
    sampleRate_ = rate;
    harm_->setSampleRate(rate);
}

void Exciter::setLength(int length) {
    length_ = length;
    harm_->setLength(length);
}

void Exciter::setChannel(int channels) {
    channels_ = channels;
    harm_->setChannel(channels);
}

void Exciter::mallocBuffer(int n) {
    buffer_.assign(static_cast<size_t>(std::max(length_ * std::max(channels_, 1), 0)), 0.0f);
    harm_->HarmEnhancer_malloc(n);
}

void Exciter::out(short* samples) {
    if (!samples) return;
    const int n = length_;
    if (static_cast<int>(buffer_.size()) < n * channels_) return;  // buffers not made for this block
    if (channels_ == 1) {
        for (int i = 0; i < n; ++i) buffer_[i] = samples[i] * (1.0f / 32768.0f);
        harm_->harm_out_mono(buffer_.data());
        for (int i = 0; i < n; ++i) samples[i] = saturate16(buffer_[i] * 32767.0f);
    } else if (channels_ == 2) {
        float* left = buffer_.data();
        float* right = buffer_.data() + n;
        for (int i = 0; i < n; ++i) {
            left[i] = samples[2 * i] * (1.0f / 32768.0f);
            right[i] = samples[2 * i + 1] * (1.0f / 32768.0f);
        }
        harm_->harm_out(left, right);
        for (int i = 0; i < n; ++i) {
            samples[2 * i] = saturate16(left[i] * 32767.0f);
            samples[2 * i + 1] = saturate16(right[i] * 32767.0f);
        }
    }
}
