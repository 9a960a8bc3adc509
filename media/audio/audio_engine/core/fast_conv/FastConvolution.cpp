#include "media/audio/audio_engine/core/fast_conv/FastConvolution.h"

#include <algorithm>
#include <cstring>

// The real transform of the speexdsp library (its static archive exports it;
// no header of it is installed). The forward transform scales by 1/length,
// the inverse does not.
extern "C" {
void* spx_fft_init(int size);
void spx_fft_destroy(void* table);
void spx_fft(void* table, float* in, float* out);
void spx_ifft(void* table, float* in, float* out);
}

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
      fft_(spx_fft_init(2 * n_)) {
    if (skipResponse || !response || length <= 0) return;
    std::vector<float> padded(2 * n_, 0.0f);
    std::copy(response, response + std::min(length, n_), padded.begin());
    spx_fft(fft_, padded.data(), response_.data());
    // The forward transform of the window scales by 1/(2N) and the inverse
    // does not: the response's transform takes the 2N back.
    const float scale = static_cast<float>(2 * n_);
    for (float& v : response_) v *= scale;
}

FastConvolution::~FastConvolution() { spx_fft_destroy(fft_); }

void FastConvolution::ProcessOneFrame(const float* input, float* output) {
    std::memmove(window_.data(), window_.data() + n_, sizeof(float) * n_);
    std::memcpy(window_.data() + n_, input, sizeof(float) * n_);
    spx_fft(fft_, window_.data(), transform_.data());
    const int last = 2 * n_ - 1;
    product_[0] = transform_[0] * response_[0];
    product_[last] = transform_[last] * response_[last];
    for (int i = 1; i < last; i += 2) {
        const float ar = transform_[i], ai = transform_[i + 1];
        const float br = response_[i], bi = response_[i + 1];
        product_[i] = ar * br - ai * bi;
        product_[i + 1] = ar * bi + ai * br;
    }
    spx_ifft(fft_, product_.data(), output_.data());
    std::memcpy(output, output_.data() + n_, sizeof(float) * n_);
}
