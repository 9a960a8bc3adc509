#include <gtest/gtest.h>

#include <kiss_fftr.h>
#include <qm-dsp/dsp/transforms/FFT.h>

#include <cmath>

namespace {

// Debian's qm-dsp carries its own double-precision KissFFT and exports it
// under the names of the float KissFFT that the effects library computes its
// spectra with. In one process the library loaded first lends its functions
// to the other, whose transforms then come out wrong; so the onset detection
// function is written over the float KissFFT instead of taken from qm-dsp.
TEST(FftLibraries, QmDspAndTheFloatKissFftCannotBothBeRightInOneProcess) {
    constexpr int n = 16;
    double in[n], re[n] = {}, im[n] = {};
    for (int i = 0; i < n; ++i) in[i] = std::cos(2 * M_PI * 2 * i / n);  // 8 in bin 2
    FFTReal qm(n);
    qm.forward(in, re, im);
    const bool qmRight = std::fabs(re[2] - 8) < 1e-3 && std::fabs(re[3]) < 1e-3;

    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    ASSERT_NE(cfg, nullptr);
    float fin[n];
    kiss_fft_cpx out[n / 2 + 1] = {};
    for (int i = 0; i < n; ++i) fin[i] = static_cast<float>(in[i]);
    kiss_fftr(cfg, fin, out);
    kiss_fftr_free(cfg);
    const bool kissRight = std::fabs(out[2].r - 8) < 1e-3 && std::fabs(out[3].r) < 1e-3;

    EXPECT_FALSE(qmRight && kissRight) << "both transforms are right: the two libraries no longer clash";
    EXPECT_TRUE(qmRight || kissRight);
}

}  // namespace
