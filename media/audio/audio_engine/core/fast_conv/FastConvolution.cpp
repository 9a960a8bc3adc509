#include "media/audio/audio_engine/core/fast_conv/FastConvolution.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cstring>

namespace {
int blockLength(int length) {
    int n = 16;
    while (n < length) n <<= 1;
    return n;
}
}  // namespace

FastConvolution::FastConvolution(const float* response, int length, bool skipResponse)
    : n_(blockLength(length)),
      response_(2 * n_, 0.0f),
      window_(2 * n_, 0.0f),
      transform_(2 * n_, 0.0f),
      output_(2 * n_, 0.0f),
      product_(2 * n_, 0.0f),
      bins_(2 * (n_ + 1), 0.0f) {
    fwd_ = kiss_fftr_alloc(2 * n_, 0, nullptr, nullptr);
    inv_ = kiss_fftr_alloc(2 * n_, 1, nullptr, nullptr);
    if (skipResponse || !response || length <= 0) return;
    std::vector<float> padded(2 * n_, 0.0f);
    std::copy(response, response + std::min(length, n_), padded.begin());
    forward(padded.data(), response_.data());
    // Neither direction of the transform scales, so a round trip multiplies
    // by 2N; the response carries the correction once.
    const float scale = 1.0f / static_cast<float>(2 * n_);
    for (float& v : response_) v *= scale;
}

FastConvolution::~FastConvolution() {
    kiss_fftr_free(fwd_);
    kiss_fftr_free(inv_);
}

void FastConvolution::forward(const float* in, float* packed) {
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(bins_.data());
    kiss_fftr(fwd_, in, bins);
    packed[0] = bins[0].r;
    for (int k = 1; k < n_; ++k) {
        packed[2 * k - 1] = bins[k].r;
        packed[2 * k] = bins[k].i;
    }
    packed[2 * n_ - 1] = bins[n_].r;
}

void FastConvolution::inverse(const float* packed, float* out) {
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(bins_.data());
    bins[0] = {packed[0], 0.0f};
    for (int k = 1; k < n_; ++k) bins[k] = {packed[2 * k - 1], packed[2 * k]};
    bins[n_] = {packed[2 * n_ - 1], 0.0f};
    kiss_fftri(inv_, bins, out);
}

void FastConvolution::ProcessOneFrame(const float* input, float* output) {
    std::memmove(window_.data(), window_.data() + n_, sizeof(float) * n_);
    std::memcpy(window_.data() + n_, input, sizeof(float) * n_);
    forward(window_.data(), transform_.data());
    const int last = 2 * n_ - 1;
    product_[0] = transform_[0] * response_[0];
    product_[last] = transform_[last] * response_[last];
    for (int i = 1; i < last; i += 2) {
        const float ar = transform_[i], ai = transform_[i + 1];
        const float br = response_[i], bi = response_[i + 1];
        product_[i] = ar * br - ai * bi;
        product_[i + 1] = ar * bi + ai * br;
    }
    inverse(product_.data(), output_.data());
    std::memcpy(output, output_.data() + n_, sizeof(float) * n_);
}
