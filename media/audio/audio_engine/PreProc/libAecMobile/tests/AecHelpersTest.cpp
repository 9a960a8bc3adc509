#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_complex_fft.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_delay_estimator.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ring_buffer.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

namespace {

TEST(AecFftTest, SizesImpulseAndConstant) {
    for (int bad : {0, 64, 384, 2048}) EXPECT_EQ(aec_fft_init(static_cast<int16_t>(bad)), -1) << bad;
    std::vector<float> x(384, 1.f), y(384, 7.f);
    EXPECT_EQ(aec_fft(x.data(), y.data(), 384), -1);
    EXPECT_EQ(y[0], 7.f);  // untouched
    for (int n : {128, 256, 512, 1024}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(aec_fft_init(static_cast<int16_t>(n)), 0);
        std::vector<float> imp(n, 0.f), spec(n), back(n);
        imp[0] = 1.f;
        ASSERT_EQ(aec_fft(imp.data(), spec.data(), n), 0);
        for (int k = 0; k < n / 2; ++k) {
            EXPECT_NEAR(spec[2 * k], 1.f / n, 1e-6);
            if (k > 0) {
                EXPECT_NEAR(spec[2 * k + 1], 0.f, 1e-6);
            }
        }
        EXPECT_NEAR(spec[1], 1.f / n, 1e-6);
        ASSERT_EQ(aec_ifft(spec.data(), back.data(), n), 0);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], i == 0 ? 1.f : 0.f, 1e-5);
        std::vector<float> one(n, 1.f);
        aec_fft(one.data(), one.data(), n);  // in place
        EXPECT_NEAR(one[0], 1.f, 1e-6);
        for (int i = 1; i < n; ++i) EXPECT_NEAR(one[i], 0.f, 1e-6);
    }
}

// Against a direct transform with the packed layout's signs, and back.
TEST(AecFftTest, MatchesDirectTransformAndInverts) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int n : {128, 256, 512, 1024}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n), spec(n), back(n);
        for (auto& v : x) v = u(rng);
        ASSERT_EQ(aec_fft(x.data(), spec.data(), n), 0);
        for (int k : {1, 3, n / 4, n / 2 - 1}) {
            double c = 0, s = 0;
            for (int j = 0; j < n; ++j) {
                c += x[j] * std::cos(2 * M_PI * j * k / n);
                s += x[j] * std::sin(2 * M_PI * j * k / n);
            }
            EXPECT_NEAR(spec[2 * k], c / n, 1e-5) << k;
            EXPECT_NEAR(spec[2 * k + 1], s / n, 1e-5) << k;
        }
        double ny = 0;
        for (int j = 0; j < n; ++j) ny += (j % 2 ? -1 : 1) * x[j];
        EXPECT_NEAR(spec[1], ny / n, 1e-5);
        ASSERT_EQ(aec_ifft(spec.data(), back.data(), n), 0);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-4) << i;
    }
}

TEST(ComplexFftTest, FixedPointTransformIsTheDftOverTwoToTheS) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> u(-8000, 8000);
    std::vector<int16_t> big(2 << 11);
    EXPECT_EQ(AecMobileSpl_ComplexFFT(big.data(), 11, 1), -1);
    for (int s : {3, 7, 8, 10}) {
        SCOPED_TRACE(s);
        const int n = 1 << s;
        std::vector<int16_t> data(2 * n);
        for (auto& v : data) v = static_cast<int16_t>(u(rng));
        std::vector<int16_t> orig = data;
        AecMobileSpl_ComplexBitReverse(data.data(), s);
        ASSERT_EQ(AecMobileSpl_ComplexFFT(data.data(), s, 1), 0);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                const double a = -2 * M_PI * j * k / n;
                re += orig[2 * j] * std::cos(a) - orig[2 * j + 1] * std::sin(a);
                im += orig[2 * j] * std::sin(a) + orig[2 * j + 1] * std::cos(a);
            }
            worst = std::max({worst, std::fabs(re / n - data[2 * k]), std::fabs(im / n - data[2 * k + 1])});
        }
        EXPECT_LT(worst, 2.0 + s);
    }
    // Bit reversal of 8 values: 0 4 2 6 1 5 3 7.
    std::vector<int16_t> idx(16);
    for (int i = 0; i < 8; ++i) idx[2 * i] = static_cast<int16_t>(i), idx[2 * i + 1] = static_cast<int16_t>(-i);
    AecMobileSpl_ComplexBitReverse(idx.data(), 3);
    const int want[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(idx[2 * i], want[i]) << i;
    // The fixed tables of 128 and 256 values and the computed order beside them.
    for (int s : {7, 8, 9}) {
        SCOPED_TRACE(s);
        const int n = 1 << s;
        std::vector<int16_t> pairs(2 * n);
        for (int i = 0; i < n; ++i) pairs[2 * i] = static_cast<int16_t>(i), pairs[2 * i + 1] = static_cast<int16_t>(~i);
        AecMobileSpl_ComplexBitReverse(pairs.data(), s);
        for (int i = 0; i < n; ++i) {
            int r = 0;
            for (int b = 0; b < s; ++b)
                if (i & (1 << b)) r |= 1 << (s - 1 - b);
            ASSERT_EQ(pairs[2 * i], r) << i;
            ASSERT_EQ(pairs[2 * i + 1], static_cast<int16_t>(~r)) << i;
        }
    }
    EXPECT_EQ(kSinTable1024[256], 32767);
    EXPECT_EQ(kSinTable1024[768], -32767);
    EXPECT_EQ(kSinTable1024[0], 0);
}

// The transform's vector loops give its scalar loops' bits at every size and
// both modes, on random values and on the extremes that overflow the 16-bit
// results (which both keep the low 16 bits of).
TEST(ComplexFftTest, VectorLoopsGiveTheScalarLoopsBits) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> u(-32768, 32767);
    const std::vector<std::function<int16_t(int)>> fills = {
        [&](int) { return static_cast<int16_t>(u(rng)); },
        [](int) { return static_cast<int16_t>(-32768); },
        [](int) { return static_cast<int16_t>(32767); },
        [](int i) { return static_cast<int16_t>(i % 2 ? -32768 : 32767); },
        [&](int i) { return static_cast<int16_t>(i % 3 ? 0 : u(rng)); },
    };
    for (int s = 1; s <= 10; ++s)
        for (int mode : {0, 1})
            for (size_t f = 0; f < fills.size(); ++f) {
                SCOPED_TRACE(testing::Message() << "s " << s << " mode " << mode << " fill " << f);
                std::vector<int16_t> data(2 << s);
                for (size_t i = 0; i < data.size(); ++i) data[i] = fills[f](static_cast<int>(i));
                std::vector<int16_t> scalar = data;
                ASSERT_EQ(AecMobileSpl_ComplexFFT(data.data(), s, mode), 0);
                ASSERT_EQ(AecMobileSpl_ComplexFFTScalar(scalar.data(), s, mode), 0);
                for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], scalar[i]) << i;
            }
}

TEST(RingBufferTest, WriteReadWrapAndMove) {
    AecMobileBuffer* b = nullptr;
    EXPECT_EQ(AecMobile_CreateBuffer(nullptr, 10, 4), -1);
    ASSERT_EQ(AecMobile_CreateBuffer(&b, 10, sizeof(int)), 0);
    ASSERT_EQ(AecMobile_InitBuffer(b), 0);
    int in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(AecMobile_WriteBuffer(b, in, 8), 8u);
    EXPECT_EQ(AecMobile_WriteBuffer(b, in, 5), 2u);  // ring of 10 holding 8
    EXPECT_EQ(AecMobile_available_write(b), 0u);
    int copy[10];
    void* ptr = nullptr;
    EXPECT_EQ(AecMobile_ReadBuffer(b, &ptr, copy, 6), 6u);
    EXPECT_NE(ptr, static_cast<void*>(copy));  // in one piece: a pointer into the ring
    EXPECT_EQ(static_cast<int*>(ptr)[5], 6);
    EXPECT_EQ(AecMobile_WriteBuffer(b, in, 4), 4u);  // wraps
    EXPECT_EQ(AecMobile_ReadBuffer(b, &ptr, copy, 10), 8u);
    EXPECT_EQ(ptr, static_cast<void*>(copy));  // wrapped: copied
    const int want[8] = {7, 8, 1, 2, 1, 2, 3, 4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(copy[i], want[i]) << i;
    EXPECT_EQ(AecMobile_ReadBuffer(b, nullptr, copy, 1), 0u);
    EXPECT_EQ(AecMobile_FreeBuffer(b), 0);
    EXPECT_EQ(AecMobile_FreeBuffer(nullptr), -1);
    EXPECT_EQ(AecMobile_available_read(nullptr), 0u);

    // Moving back re-reads older elements, at most all the free space.
    ASSERT_EQ(AecMobile_CreateBuffer(&b, 288, sizeof(float)), 0);
    AecMobile_InitBuffer(b);
    std::vector<float> blk(128, 1.f);
    AecMobile_WriteBuffer(b, blk.data(), 128);
    EXPECT_EQ(AecMobile_MoveReadPtr(b, -20), -20);
    EXPECT_EQ(AecMobile_available_read(b), 148u);
    AecMobile_MoveReadPtr(b, 20);
    EXPECT_EQ(AecMobile_MoveReadPtr(b, -200), -160);
    EXPECT_EQ(AecMobile_available_read(b), 288u);
    EXPECT_EQ(AecMobile_MoveReadPtr(b, 500), 288);
    AecMobile_FreeBuffer(b);
}

TEST(SqrtFloorTest, Table) {
    struct Case {
        int32_t in, out;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {1 << 30, 32768}, {2147483647, 46340}, {99, 9}, {100, 10}};
    for (auto c : cases) EXPECT_EQ(AecMobileSpl_SqrtFloor(c.in), c.out) << c.in;
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        int32_t v = static_cast<int32_t>(rng() & 0x7fffffff);
        int32_t r = AecMobileSpl_SqrtFloor(v);
        ASSERT_LE(static_cast<int64_t>(r) * r, v);
        ASSERT_GT(static_cast<int64_t>(r + 1) * (r + 1), v);
    }
}

// Every perfect square of the unsigned 32-bit range and the integer just
// below it: where a root that is not exact would round up to the next
// integer. A negative value is read as its unsigned bits, as it always was.
TEST(SqrtFloorTest, ExactAtEverySquareAndJustBelow) {
    for (uint32_t r = 1; r <= 65535; ++r) {
        const uint32_t square = r * r;
        ASSERT_EQ(AecMobileSpl_SqrtFloor(static_cast<int32_t>(square)), static_cast<int32_t>(r)) << square;
        ASSERT_EQ(AecMobileSpl_SqrtFloor(static_cast<int32_t>(square - 1)), static_cast<int32_t>(r - 1)) << square - 1;
    }
    EXPECT_EQ(AecMobileSpl_SqrtFloor(-1), 65535);
    EXPECT_EQ(AecMobileSpl_SqrtFloor(INT32_MIN), 46340);
}

class DelayEstimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        est = AecMobileCreateDelayEstimator(65, 150, 0);
        ASSERT_NE(est, nullptr);
        ASSERT_EQ(AecMobileInitDelayEstimator(est, 8000), 0);
    }
    void TearDown() override { AecMobileFreeDelayEstimator(est); }
    AecMobileDelayEstimator* est = nullptr;
};

TEST_F(DelayEstimatorTest, RefusesBadArguments) {
    EXPECT_EQ(AecMobileCreateDelayEstimator(43, 150, 0), nullptr);
    EXPECT_EQ(AecMobileCreateDelayEstimator(65, 1, 0), nullptr);
    EXPECT_EQ(AecMobileCreateDelayEstimator(65, -1, 5), nullptr);
    std::vector<uint16_t> spec(65, 100);
    EXPECT_EQ(AecMobileDelayEstimatorProcessFix(est, spec.data(), 64, 0), -1);
    EXPECT_EQ(AecMobileDelayEstimatorProcessFix(est, spec.data(), 65, 16), -1);
    EXPECT_EQ(AecMobileDelayEstimatorProcessFix(est, nullptr, 65, 0), -1);
    EXPECT_EQ(AecMobileAddFarSpectrumFix(nullptr, spec.data(), 65, 0), -1);
    // A Q shift outside 0..15 would shift the magnitudes by a negative or
    // too wide amount: refused on both sides, the history left as it was.
    for (int q : {16, -1, -40}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(AecMobileAddFarSpectrumFix(est, spec.data(), 65, q), -1);
        EXPECT_EQ(AecMobileDelayEstimatorProcessFix(est, spec.data(), 65, q), -1);
        EXPECT_EQ(est->binary_handle->stored, 150);
        EXPECT_EQ(est->far_spectrum_initialized, 0);
        EXPECT_EQ(est->near_spectrum_initialized, 0);
    }
    EXPECT_EQ(AecMobileMoveFarSpectrumFix(nullptr, 0, 0), -1);
    EXPECT_EQ(AecMobilelast_delay(nullptr), -1);
    EXPECT_EQ(AecMobilelast_delay(est), -2);
}

TEST_F(DelayEstimatorTest, HistoryStartsFullAndAgesIntoTheFront) {
    tBinaryDelayEstimator* b = est->binary_handle;
    EXPECT_EQ(b->stored, 150);
    std::vector<uint16_t> spec(65, 1000);
    EXPECT_EQ(AecMobileAddFarSpectrumFix(est, spec.data(), 65, 0), 0);  // full: refused
    EXPECT_EQ(AecMobileMoveFarSpectrumFix(est, 0, 0), 0);               // newest at index 0 and d = 0
    EXPECT_EQ(AecMobileMoveFarSpectrumFix(est, 1, 0), 1);
    EXPECT_EQ(b->stored, 149);
    AecMobileAddFarSpectrumFix(est, spec.data(), 65, 0);
    EXPECT_EQ(b->stored, 150);
    EXPECT_NE(b->binary_far_history[0], 0u);  // the first addition lands at index 0
    // The same spectrum on both sides: no differing bit at that index.
    AecMobileDelayEstimatorProcessFix(est, spec.data(), 65, 0);
    EXPECT_EQ(b->bit_counts[0], 0);
}

// With far blocks waiting the age test passes even when nothing is stored:
// the history must not age below empty, or the next addition would land one
// entry past its end.
TEST_F(DelayEstimatorTest, AnEmptyHistoryIsNotAgedFurther) {
    tBinaryDelayEstimator* b = est->binary_handle;
    for (int i = 0; i < 150; ++i) ASSERT_EQ(AecMobileMoveFarSpectrumFix(est, 150, 1), 1);
    EXPECT_EQ(b->stored, 0);
    EXPECT_EQ(AecMobileMoveFarSpectrumFix(est, 150, 1), 0);
    EXPECT_EQ(b->stored, 0);
    std::vector<uint16_t> spec(65, 1000);
    EXPECT_EQ(AecMobileAddFarSpectrumFix(est, spec.data(), 65, 0), 1);
    EXPECT_EQ(b->stored, 1);
    EXPECT_NE(b->binary_far_history[149], 0u);  // the last entry, not past it
}

TEST_F(DelayEstimatorTest, SilentFarEndGivesNoEstimate) {
    std::vector<uint16_t> far(65, 0), near(65);
    std::mt19937 rng(4);
    for (int t = 0; t < 300; ++t) {
        for (auto& v : near) v = static_cast<uint16_t>(rng() % 4000);
        AecMobileMoveFarSpectrumFix(est, 150, 0);
        AecMobileAddFarSpectrumFix(est, far.data(), 65, 0);
        EXPECT_EQ(AecMobileDelayEstimatorProcessFix(est, near.data(), 65, 0), -2);
    }
    for (int i = 0; i < 150; ++i) EXPECT_EQ(est->binary_handle->mean_bit_counts[i], 20 << 9);
}

// Speech-like spectra (random per-bin levels that drift): the near end hears
// the far end D blocks later; the estimate locks onto D.
TEST_F(DelayEstimatorTest, FindsTheInjectedDelay) {
    for (int delay : {0, 7, 40, 120}) {
        SCOPED_TRACE(delay);
        AecMobileInitDelayEstimator(est, 8000);
        std::mt19937 rng(5 + delay);
        std::uniform_int_distribution<int> level(50, 8000);
        std::vector<std::vector<uint16_t>> history;
        int got = -2;
        for (int t = 0; t < 600; ++t) {
            std::vector<uint16_t> far(65);
            for (auto& v : far) v = static_cast<uint16_t>(level(rng));
            history.push_back(far);
            std::vector<uint16_t> near(65, 0);
            if (t >= delay)
                for (int k = 0; k < 65; ++k) near[k] = static_cast<uint16_t>(history[t - delay][k] / 2 + (rng() % 50));
            AecMobileMoveFarSpectrumFix(est, 150, 0);
            AecMobileAddFarSpectrumFix(est, far.data(), 65, 0);
            got = AecMobileDelayEstimatorProcessFix(est, near.data(), 65, 0);
        }
        EXPECT_EQ(got, delay);
    }
}

}  // namespace
