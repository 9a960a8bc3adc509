#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/fastCuHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace x265;

namespace {

TEST(CalcVar, MeanAndVarianceOfEverySize) {
    std::mt19937 rng(2);
    for (int size : {4, 8, 16, 32, 64}) {
        std::vector<pixel> b(80 * 64);
        for (auto& v : b) v = static_cast<pixel>(rng());
        uint64_t s = 0, q = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                s += b[y * 80 + x];
                q += b[y * 80 + x] * b[y * 80 + x];
            }
        const uint64_t area = static_cast<uint64_t>(size) * size;
        uint32_t mean = 0;
        const float v = zqCalcVarForSize(size)(b.data(), 80, &mean);
        EXPECT_EQ(mean, s / area);
        EXPECT_FLOAT_EQ(v, static_cast<float>(q - s * s / area) / static_cast<float>(area));
    }
    EXPECT_EQ(zqCalcVarForSize(12), &calc_var_8_c);
    // Half the pixels 0, half 16 (96 of 256 at 16): variance 60 exactly.
    std::vector<pixel> b(16 * 16, 0);
    for (int i = 0; i < 96; ++i) b[i] = 16;
    uint32_t mean = 0;
    EXPECT_EQ(calc_var_16_c(b.data(), 16, &mean), 60.0f);
    EXPECT_EQ(mean, 6u);
}

// The AVX2 forms give the portable ones' variance, to the bit, and mean, over
// contents from flat to the extremes, at strides and offsets that leave the
// rows unaligned, and through the size switch once it is on.
TEST(CalcVar, Avx2FormsGiveThePortableResults) {
    if (!zqCpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(5);
    struct Content {
        const char* what;
        std::function<pixel(int, int)> at;
    } contents[] = {
        {"noise", [&](int, int) { return static_cast<pixel>(rng()); }},
        {"flat 0", [](int, int) { return pixel{0}; }},
        {"flat 255", [](int, int) { return pixel{255}; }},
        {"a vertical edge", [](int x, int) { return static_cast<pixel>(x % 37 < 20 ? 16 : 235); }},
        {"a horizontal edge", [](int, int y) { return static_cast<pixel>(y % 29 < 11 ? 0 : 255); }},
        {"the extremes in a checker", [](int x, int y) { return static_cast<pixel>((x + y) % 2 ? 255 : 0); }},
        {"a gradient", [](int x, int y) { return static_cast<pixel>(x * 2 + y); }},
        {"small noise", [&](int, int) { return static_cast<pixel>(120 + rng() % 3); }},
    };
    const std::pair<calc_var_t, calc_var_t> forms[] = {
        {calc_var_16_c, calc_var_16_avx2}, {calc_var_32_c, calc_var_32_avx2}, {calc_var_64_c, calc_var_64_avx2}};
    constexpr intptr_t kStride = 161;
    std::vector<pixel> b(kStride * 66);
    for (const Content& c : contents) {
        for (int y = 0; y < 66; ++y)
            for (int x = 0; x < kStride; ++x) b[y * kStride + x] = c.at(x, y);
        for (int f = 0; f < 3; ++f) {
            const int size = 16 << f;
            for (intptr_t stride : {intptr_t{size}, intptr_t{80}, kStride})
                for (int offset : {0, 1, 31}) {
                    if (offset + size > stride || (size - 1) * stride + offset + size > static_cast<intptr_t>(b.size()))
                        continue;
                    SCOPED_TRACE(std::string(c.what) + " size " + std::to_string(size) + " stride " +
                                 std::to_string(stride) + " offset " + std::to_string(offset));
                    uint32_t mean[2] = {~0u, ~0u};
                    const float portable = forms[f].first(b.data() + offset, stride, &mean[0]);
                    const float avx2 = forms[f].second(b.data() + offset, stride, &mean[1]);
                    EXPECT_EQ(std::memcmp(&portable, &avx2, sizeof portable), 0) << portable << " " << avx2;
                    EXPECT_EQ(mean[0], mean[1]);
                    EXPECT_EQ(forms[f].second(b.data() + offset, stride, nullptr), avx2);
                }
        }
    }
    const bool was = zqUseCalcVarAvx2(true);
    EXPECT_EQ(zqCalcVarForSize(16), &calc_var_16_avx2);
    EXPECT_EQ(zqCalcVarForSize(32), &calc_var_32_avx2);
    EXPECT_EQ(zqCalcVarForSize(64), &calc_var_64_avx2);
    EXPECT_EQ(zqCalcVarForSize(8), &calc_var_8_c);
    zqUseCalcVarAvx2(false);
    EXPECT_EQ(zqCalcVarForSize(64), &calc_var_64_c);
    zqUseCalcVarAvx2(was);
}

TEST(fastCuHelper, GradesByVariance) {
    struct Case {
        float v;
        int size, grade;
    };
    for (const Case c : {Case{0, 16, 1}, Case{59.9f, 16, 1}, Case{60, 16, 3}, Case{360, 16, 3}, Case{361, 16, 0},
                         Case{1200, 16, 0}, Case{1201, 16, 2}, Case{53, 4, 1}, Case{54, 4, 3}, Case{1681, 64, 2},
                         Case{1680, 64, 0}, Case{56 * 6 + 1, 8, 0}, Case{68 * 6, 32, 3}})
        EXPECT_EQ(fastCuHelper::gradeOfVariance(c.v, c.size), c.grade) << c.v << " at " << c.size;
}

TEST(fastCuHelper, PositionsOfEightByEightIndexes) {
    struct Case {
        int idx, x, y;
    };
    for (const Case c :
         {Case{0, 0, 0}, Case{1, 8, 0}, Case{2, 0, 8}, Case{21, 56, 0}, Case{42, 0, 56}, Case{63, 56, 56}}) {
        int x = -1, y = -1;
        fastCuHelper::getCUPos8(c.idx, x, y);
        EXPECT_EQ(x, c.x) << c.idx;
        EXPECT_EQ(y, c.y) << c.idx;
    }
    EXPECT_EQ(fastCuHelper::getMpartFromCusize(8), 1);
    EXPECT_EQ(fastCuHelper::getMpartFromCusize(32), 3);
    EXPECT_EQ(fastCuHelper::getMpartFromCusize(5), 1);
}

TEST(fastCuHelper, LoadRepeatsTheBorderAndGradesTheCtu) {
    std::vector<pixel> ctu(64 * 64);
    std::mt19937 rng(4);
    for (auto& v : ctu) v = static_cast<pixel>(rng());
    fastCuHelper h;
    EXPECT_EQ(h.cuSplitDecideVar(16, 0, 30), 3) << "nothing loaded yet";
    ASSERT_EQ(h.loadFencCtu(ctu.data(), 64), 0);
    const pixel* p = h.paddedBuffer();
    const int P = fastCuHelper::kPadded;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(p[1 + i], ctu[i]);                       // row 0 repeats row 1
        EXPECT_EQ(p[65 * P + 1 + i], ctu[63 * 64 + i]);    // row 65 repeats row 64
        EXPECT_EQ(p[(i + 1) * P], ctu[i * 64]);            // column 0 repeats column 1
        EXPECT_EQ(p[(i + 1) * P + 65], ctu[i * 64 + 63]);  // column 65 repeats column 64
    }
    EXPECT_EQ(p[0], ctu[0]);
    EXPECT_EQ(p[65], ctu[63]);
    EXPECT_EQ(p[65 * P], ctu[63 * 64]);
    EXPECT_EQ(p[65 * P + 65], ctu[63 * 64 + 63]);
    EXPECT_EQ(h.work(), p + P + 1);
    EXPECT_EQ(h.workStride(), P);
    // Noise: very busy at every size; a flat CTU is smooth at every size.
    for (int size : {8, 16, 32}) EXPECT_EQ(h.cuSplitDecideVar(size, 0, 30), 2);
    std::fill(ctu.begin(), ctu.end(), 77);
    h.loadFencCtu(ctu.data(), 64);
    for (int size : {4, 8, 16, 32, 64}) EXPECT_EQ(h.cuSplitDecideVar(size, 0, 30), 1);
    // The moderate 16x16 block of variance 60 at 8x8 index 24 (x 32, y 16).
    for (int i = 0; i < 96; ++i) ctu[(16 + i / 16) * 64 + 32 + i % 16] = 93;
    h.loadFencCtu(ctu.data(), 64);
    EXPECT_EQ(h.cuSplitDecideVar(16, 24, 30), 3);
    EXPECT_EQ(h.cuSplitDecideVar(16, 0, 51), 1);
}

TEST(fastCuHelper, GradientMeansLoadedAndExternal) {
    std::vector<pixel> ctu(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ctu[y * 64 + x] = static_cast<pixel>(2 * x);  // horizontal ramp
    fastCuHelper h;
    h.loadFencCtu(ctu.data(), 64);
    h.calcSadCu(8, 0);
    const float* m = h.directionalMeans();
    EXPECT_FLOAT_EQ(m[0], 2);
    EXPECT_FLOAT_EQ(m[1], 0);
    EXPECT_FLOAT_EQ(m[2], 2);
    EXPECT_FLOAT_EQ(m[3], 2);
    h.calcVar();
    EXPECT_FLOAT_EQ(h.mean(), 1.5f);
    EXPECT_FLOAT_EQ(h.variance(), 0.75f);
    // At the right edge the repeated border column adds nothing.
    h.calcSadCu(8, 21);
    EXPECT_FLOAT_EQ(m[0], 2.0f * 56 / 64);
    fastCuHelper e;
    e.UseFencCtu(ctu.data(), 64, 0);
    e.calcSadCu(8, 21);
    EXPECT_FLOAT_EQ(e.directionalMeans()[0], 2);  // pairs inside the block only: 56 / (8 * 7)
    EXPECT_FLOAT_EQ(e.directionalMeans()[2], 2);
    EXPECT_FLOAT_EQ(e.testSubCu(8, 7, 0), 0.75f);
    // Ramp: variance 0.75 against thresholds (c n + 400) / 2048 and (c n + 9000) / 2048.
    EXPECT_EQ(e.cuSplitDecide(8, 0, 0), 3) << "0.75 between 0.195 and 4.39, mean 1.5";
    EXPECT_FLOAT_EQ(e.lowThreshold(), 400.0f / 2048);
    EXPECT_FLOAT_EQ(e.highThreshold(), 9000.0f / 2048);
    EXPECT_EQ(e.cuSplitDecide(8, 0, 200), 1) << "low threshold (1600 + 400) / 2048 above 0.75";
    std::vector<pixel> noise(64 * 64);
    std::mt19937 rng(8);
    for (auto& v : noise) v = static_cast<pixel>(rng() % 8 == 0 ? 255 : 0);
    for (int x = 0; x < 64; ++x) noise[x] = noise[64 + x] = 0;  // rows 0-1 flat: above-right differs from below
    e.UseFencCtu(noise.data(), 64, 0);
    e.calcSadCu(8, 0);
    e.calcVar();
    EXPECT_GE(e.variance(), 0.0f);
    EXPECT_EQ(fastCuHelper::sad_c(ctu.data(), 64, ctu.data() + 1, 64, 0, 8), 0.0f);
    EXPECT_FLOAT_EQ(fastCuHelper::sad_c(ctu.data(), 64, ctu.data() + 1, 64, 4, 2), 2.0f);
}

// A CU size the SAD kernels do not have: the loaded CTU is compared over the
// 8x8 block and averaged over the CU's n * n pixels; an external block is
// measured over its own n x n pixels.
TEST(fastCuHelper, GradientMeansOfOtherCuSizes) {
    std::vector<pixel> ctu(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ctu[y * 64 + x] = static_cast<pixel>(x < 4 ? 2 * x : 100);
    // Per row of the 8x8 block: three steps of 2 and one of 94 to the right.
    const struct {
        bool external;
        int n;
        float right, below;
    } cases[] = {{false, 4, 800.0f / 16, 0},
                 {false, 2, 800.0f / 4, 0},
                 {false, 8, 800.0f / 64, 0},
                 {true, 4, 24.0f / 12, 0},
                 {true, 8, 800.0f / 56, 0}};
    for (const auto& k : cases) {
        fastCuHelper h;
        if (k.external)
            h.UseFencCtu(ctu.data(), 64, 0);
        else
            h.loadFencCtu(ctu.data(), 64);
        h.calcSadCu(k.n, 0);
        EXPECT_FLOAT_EQ(h.directionalMeans()[0], k.right) << "external " << k.external << " n " << k.n;
        EXPECT_FLOAT_EQ(h.directionalMeans()[1], k.below) << "external " << k.external << " n " << k.n;
    }
}

}  // namespace
