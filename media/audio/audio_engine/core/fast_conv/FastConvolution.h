#pragma once
// Block convolution with a fixed impulse response by overlap-save: every call
// takes N new samples and gives N filtered ones, one real transform of 2N
// forward and one back. N is the response length rounded up to a power of
// two, at least 16.

#include <vector>

class FastConvolution {
public:
    // With skipResponse the response transform stays zero (a filter that
    // outputs silence) until the owner fills it some other way.
    FastConvolution(const float* response, int length, bool skipResponse);
    ~FastConvolution();
    FastConvolution(const FastConvolution&) = delete;
    FastConvolution& operator=(const FastConvolution&) = delete;

    // Reads BlockLength() samples of input, writes BlockLength() of output.
    void ProcessOneFrame(const float* input, float* output);
    int BlockLength() const { return n_; }
    int TransformLength() const { return 2 * n_; }

private:
    int n_;
    std::vector<float> response_;   // transform of the response, packed
    std::vector<float> window_;     // last 2N input samples
    std::vector<float> transform_;  // transform of the window, packed
    std::vector<float> output_;     // inverse transform of the product
    std::vector<float> product_;    // packed product
    // The real transform of length 2N; its spectrum is packed as DC, (re, im)
    // of bins 1 … N-1, Nyquist.
    void* fft_ = nullptr;
};
