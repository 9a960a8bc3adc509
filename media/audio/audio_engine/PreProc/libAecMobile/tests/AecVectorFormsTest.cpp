// The canceller's SSE2 loops against its scalar loops: the same operations
// in the same order, so the same bits for any input, and the canceller's
// own choice gives those bits too. Its real transform is the library's.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aeccore.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

// Index of the first float whose bits differ, or -1.
int firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int>(i);
    return -1;
}

std::string describe(const std::vector<float>& a, const std::vector<float>& b, int i) {
    if (i < 0) return "same";
    char text[96];
    std::snprintf(text, sizeof text, "float %d: %.9g against %.9g", i, a[i], b[i]);
    return text;
}

// The inputs: each fills a buffer of n floats.
struct Fill {
    const char* name;
    std::function<void(std::mt19937&, std::vector<float>&)> fill;
};

const std::vector<Fill>& fills() {
    static const std::vector<Fill> kFills = {
        {"random",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_real_distribution<float> u(-1.f, 1.f);
             for (auto& x : v) x = u(r);
         }},
        {"samples",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_int_distribution<int> u(-32768, 32767);
             for (auto& x : v) x = static_cast<float>(u(r));
         }},
        {"zeros", [](std::mt19937&, std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.f); }},
        {"signed zeros",
         [](std::mt19937& r, std::vector<float>& v) {
             for (auto& x : v) x = (r() & 1) ? -0.f : 0.f;
         }},
        {"denormals",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_real_distribution<float> u(-1.f, 1.f);
             for (auto& x : v) x = u(r) * FLT_MIN;  // below the smallest normal
         }},
        {"denormals among normals",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_real_distribution<float> u(-1.f, 1.f);
             for (auto& x : v) x = (r() % 3 == 0) ? u(r) : u(r) * 1e-3f * FLT_MIN;
         }},
        {"large",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_real_distribution<float> u(-1.f, 1.f);
             for (auto& x : v) x = u(r) * 1e30f;
         }},
        {"wide range",
         [](std::mt19937& r, std::vector<float>& v) {
             std::uniform_real_distribution<float> u(-1.f, 1.f), e(-40.f, 30.f);
             for (auto& x : v) x = u(r) * std::pow(10.f, e(r));
         }},
        {"impulse",
         [](std::mt19937& r, std::vector<float>& v) {
             std::fill(v.begin(), v.end(), 0.f);
             v[r() % v.size()] = 1.f;
         }},
        {"constant", [](std::mt19937&, std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.3f); }},
    };
    return kFills;
}

// The split-radix real DFT of webrtc-audio-processing, with tables of its
// own built by its first call (ip[0] = 0), for n points.
struct LibraryRdft {
    std::vector<size_t> ip;
    std::vector<float> w;
    explicit LibraryRdft(int n) : ip(64, 0), w(static_cast<size_t>(n / 2), 0.f) {
        std::vector<float> scratch(static_cast<size_t>(n), 0.f);
        WebRtc_rdft(static_cast<size_t>(n), 1, scratch.data(), ip.data(), w.data());
    }
    void operator()(int n, int isgn, float* a) { WebRtc_rdft(static_cast<size_t>(n), isgn, a, ip.data(), w.data()); }
};

// The canceller's transform is the library's split-radix real DFT, the same
// to the bit for every kind of input, both ways round.
TEST(AecVectorFormsTest, TransformIsTheLibrarysSplitRadixDftToTheBit) {
    std::mt19937 rng(7);
    for (int n : {128, 256, 512, 1024}) {
        ASSERT_EQ(aec_fft_init(static_cast<int16_t>(n)), 0);
        LibraryRdft reference(n);
        for (int isgn : {1, -1})
            for (const Fill& f : fills())
                for (int round = 0; round < 3; ++round) {
                    SCOPED_TRACE(std::to_string(n) + (isgn > 0 ? " forward " : " inverse ") + f.name);
                    std::vector<float> in(n);
                    f.fill(rng, in);
                    std::vector<float> expected = in, chosen = in;
                    reference(n, isgn, expected.data());
                    aec_rdft(n, isgn, chosen.data());
                    const int d = firstDifference(expected, chosen);
                    ASSERT_EQ(d, -1) << describe(expected, chosen, d);
                }
        if (n == 128) {
            // The 128-point entry points are the same transform.
            std::vector<float> a(128);
            fills()[0].fill(rng, a);
            std::vector<float> b = a;
            AecMobile_aec_rdft_init();
            AecMobile_aec_rdft_forward_128(a.data());
            aec_rdft(128, 1, b.data());
            EXPECT_EQ(firstDifference(a, b), -1);
            AecMobile_aec_rdft_inverse_128(a.data());
            aec_rdft(128, -1, b.data());
            EXPECT_EQ(firstDifference(a, b), -1);
        }
    }
}

// The scaled transforms the canceller calls, both ways round: the scaling,
// then the transform, in place or apart.
TEST(AecVectorFormsTest, ScaledTransformsAreTheScalingThenTheTransform) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-32768.f, 32767.f);
    for (int n : {128, 256, 512, 1024}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(aec_fft_init(static_cast<int16_t>(n)), 0);
        std::vector<float> x(n), spec(n), back(n);
        for (auto& v : x) v = u(rng);
        ASSERT_EQ(aec_fft(x.data(), spec.data(), n), 0);
        std::vector<float> ref(n);
        for (int i = 0; i < n; ++i) ref[i] = x[i] / static_cast<float>(n);
        aec_rdft(n, 1, ref.data());
        EXPECT_EQ(firstDifference(ref, spec), -1);
        // In place, as the noise suppressor transforms its frames.
        std::vector<float> inPlace = x;
        ASSERT_EQ(aec_fft(inPlace.data(), inPlace.data(), n), 0);
        EXPECT_EQ(firstDifference(ref, inPlace), -1);
        ASSERT_EQ(aec_ifft(spec.data(), back.data(), n), 0);
        for (int i = 0; i < n; ++i) ref[i] = 2.0f * spec[i];
        aec_rdft(n, -1, ref.data());
        EXPECT_EQ(firstDifference(ref, back), -1);
    }
}

// Every block size the canceller accepts (2F from 128 to 1024), one
// partition, a few more and the most it allows (the count the engine runs).
TEST(AecVectorFormsTest, FilterOutputIsTheSameToTheBit) {
    {
        std::vector<float> x(128, 1.f), w(128, 1.f), y(128);
        if (!Aec_FilterOutputVector(x.data(), w.data(), 64, 1, y.data())) GTEST_SKIP() << "no SSE2 loops in this build";
    }
    std::mt19937 rng(13);
    for (int F : {64, 128, 256, 512})
        for (int M : {1, 2, 5, kAecMaxPartitions})
            for (const Fill& fx : fills())
                for (const Fill* fw : {&fills()[0], &fx}) {
                    SCOPED_TRACE("F " + std::to_string(F) + " M " + std::to_string(M) + " X " + fx.name + " W " +
                                 fw->name);
                    const size_t N = 2 * static_cast<size_t>(F);
                    std::vector<float> X(N * M), W(N * M), part(N);
                    for (int j = 0; j < M; ++j) {
                        fx.fill(rng, part);
                        std::copy(part.begin(), part.end(), X.begin() + j * N);
                        fw->fill(rng, part);
                        std::copy(part.begin(), part.end(), W.begin() + j * N);
                    }
                    // Outputs start dirty: both forms must clear them.
                    std::vector<float> scalar(N, 5.f), vector(N, -5.f), wide(N, 7.f);
                    Aec_FilterOutputScalar(X.data(), W.data(), F, M, scalar.data());
                    ASSERT_TRUE(Aec_FilterOutputVector(X.data(), W.data(), F, M, vector.data()));
                    const int d = firstDifference(scalar, vector);
                    ASSERT_EQ(d, -1) << describe(scalar, vector, d);
                    // The 256-bit loops where the processor has them.
                    if (Aec_FilterOutputWide(X.data(), W.data(), F, M, wide.data())) {
                        const int dw = firstDifference(scalar, wide);
                        ASSERT_EQ(dw, -1) << "wide: " << describe(scalar, wide, dw);
                    }
                }
}

// The scalar loops are a real filter sum, not only equal to the vector ones:
// one bin of a product of two partitions worked out by hand.
TEST(AecVectorFormsTest, FilterOutputScalarSumsTheProducts) {
    const int F = 64, N = 2 * F, M = 2;
    std::vector<float> X(N * M, 0.f), W(N * M, 0.f), Y(N);
    // Partition 0, bin 3: (1 + 2i)(3 - i) = 5 + 5i; partition 1, bin 3:
    // (2 - i)(1 + i) = 3 + i. DC 2 * 4 and Nyquist 1 * -1 in partition 1.
    X[6] = 1, X[7] = 2, W[6] = 3, W[7] = -1;
    X[N + 6] = 2, X[N + 7] = -1, W[N + 6] = 1, W[N + 7] = 1;
    X[N] = 2, W[N] = 4, X[N + 1] = 1, W[N + 1] = -1;
    Aec_FilterOutputScalar(X.data(), W.data(), F, M, Y.data());
    EXPECT_EQ(Y[0], 8.f);
    EXPECT_EQ(Y[1], -1.f);
    EXPECT_EQ(Y[6], 8.f);
    EXPECT_EQ(Y[7], 6.f);
    for (int i = 0; i < N; ++i) {
        if (i != 0 && i != 1 && i != 6 && i != 7) {
            EXPECT_EQ(Y[i], 0.f) << i;
        }
    }
}

}  // namespace

namespace {

// One partition's step in its 256-bit loops against the scalar loops, for
// every block size and the inputs above (far end, error, step sizes and the
// taps before the step each filled their own way).
TEST(AecVectorFormsTest, PartitionStepIsTheSameToTheBit) {
    {
        std::vector<float> a(128, 1.f), p(65, 1.f), w(128, 0.f);
        if (!Aec_UpdatePartitionWide(a.data(), a.data(), p.data(), 1.f, 64, w.data()))
            GTEST_SKIP() << "no 256-bit loops on this processor";
    }
    std::mt19937 rng(17);
    for (int F : {64, 128, 256, 512})
        for (const Fill& fa : fills())
            for (const Fill* fb : {&fills()[0], &fa}) {
                SCOPED_TRACE("F " + std::to_string(F) + " A " + fa.name + " B " + fb->name);
                const size_t N = 2 * static_cast<size_t>(F);
                std::vector<float> A(N), B(N), power(F + 1), W(N);
                fa.fill(rng, A);
                fb->fill(rng, B);
                std::uniform_real_distribution<float> u(0.f, 1e-3f);
                for (auto& v : power) v = u(rng);
                fills()[1].fill(rng, W);
                std::vector<float> scalar = W, wide = W;
                Aec_UpdatePartitionScalar(A.data(), B.data(), power.data(), 0.37f, F, scalar.data());
                ASSERT_TRUE(Aec_UpdatePartitionWide(A.data(), B.data(), power.data(), 0.37f, F, wide.data()));
                const int d = firstDifference(scalar, wide);
                ASSERT_EQ(d, -1) << describe(scalar, wide, d);
            }
}

// The step itself, one bin by hand: conj(1 + 2i)(3 - i) = 1 - 7i, times
// p power_1 = 0.5 * 4, added to taps 1 + i; DC and Nyquist multiply through.
TEST(AecVectorFormsTest, PartitionStepScalarAddsTheGradient) {
    const int F = 64, N = 2 * F;
    std::vector<float> A(N, 0.f), B(N, 0.f), power(F + 1, 0.f), W(N, 0.f);
    A[10] = 1, A[11] = 2, B[10] = 3, B[11] = -1, power[5] = 4, W[10] = 1, W[11] = 1;
    A[0] = 2, B[0] = 3, power[0] = 1, A[1] = 1, B[1] = -2, power[F] = 2;
    Aec_UpdatePartitionScalar(A.data(), B.data(), power.data(), 0.5f, F, W.data());
    EXPECT_EQ(W[10], 3.f);
    EXPECT_EQ(W[11], -13.f);
    EXPECT_EQ(W[0], 3.f);
    EXPECT_EQ(W[1], -2.f);
    for (int i = 2; i < N; ++i) {
        if (i != 10 && i != 11) {
            EXPECT_EQ(W[i], 0.f) << i;
        }
    }
}

}  // namespace
