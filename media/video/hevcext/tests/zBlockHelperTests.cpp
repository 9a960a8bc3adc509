#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/ZbSkipSseModel.h"
#include "media/video/hevcext/zBlockHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace x265;

namespace {

// A 64x64 source and prediction with a residual painted per block.
struct Blocks {
    static constexpr int kStride = 80;
    std::vector<pixel> src = std::vector<pixel>(kStride * 64, 100);
    std::vector<pixel> pred = std::vector<pixel>(kStride * 64, 100);
    void residual(int x0, int y0, int w, int h, int d) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) src[y * kStride + x] = static_cast<pixel>(100 + d);
    }
};

TEST(zBlockHelper2, DeadZoneThresholds) {
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(32, 0), 68u);  // T0 = 11206656 / 20560 = 545
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(32, 1), 136u);
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(32, 2), 272u);
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(32, 3), 544u);
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(32, 4), 0u);
    EXPECT_EQ(zBlockHelper2::getWhtCoeffTh(51, 3), 8u * ((((1u << 24) - 85u * (1u << 16)) / 18396u)));
}

TEST(zBlockHelper2, FourAndEightByThresholdLoosenedByPzb) {
    struct Case {
        int size, d;
        bool pzb;
        int want;
        uint32_t satd;
    };
    // 4x4 at QP 32: DC 16 d against 68 (88 loosened); 8x8: DC 64 d against 136 (176).
    const Case cases[] = {{ZQ_BLOCK_4x4, 4, false, 1, 32}, {ZQ_BLOCK_4x4, 5, false, 0, 40},
                          {ZQ_BLOCK_4x4, 5, true, 1, 40},  {ZQ_BLOCK_4x4, -4, false, 1, 32},
                          {ZQ_BLOCK_8x8, 2, false, 1, 32}, {ZQ_BLOCK_8x8, 3, false, 0, 48},
                          {ZQ_BLOCK_8x8, -2, true, 1, 32}, {ZQ_BLOCK_8x8, 0, false, 1, 0}};
    for (const auto& c : cases) {
        Blocks b;
        b.residual(0, 0, 64, 64, c.d);
        zBlockHelper2 zb;
        zb.setPZB(c.pzb);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, c.size), c.want)
            << "size " << c.size << " d " << c.d << " pzb " << c.pzb;
        EXPECT_EQ(zb.getSatd(), c.satd);
    }
}

TEST(zBlockHelper2, SixteenAndThirtyTwoTestTheirDcTerms) {
    zBlockHelper2 zb;
    const int s = Blocks::kStride;
    {
        Blocks b;  // each quarter DC 128 passes, combined 512 > 272
        b.residual(0, 0, 16, 16, 2);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_16x16), 0);
        EXPECT_EQ(zb.getSatd(), 4u * 32u);
    }
    {
        Blocks b;  // one quarter only: 128 everywhere within 272
        b.residual(8, 8, 8, 8, 2);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_16x16), 1);
    }
    {
        Blocks b;  // a failing quarter stops the check
        b.residual(8, 0, 8, 8, 9);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_16x16), 0);
    }
    {
        Blocks b;  // all sixteen DCs 128: 4x4 transform DC 2048 > 544
        b.residual(0, 0, 32, 32, 2);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_32x32), 0);
    }
    {
        Blocks b;  // one 8x8: every transformed DC term 128
        b.residual(24, 16, 8, 8, 2);
        EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_32x32), 1);
        EXPECT_EQ(zb.getSatd(), 32u);
    }
    Blocks b;
    EXPECT_EQ(zb.checkZb(32, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_64x64), 0);
}

// The SATD the check reports is the merge check's measure of the
// prediction: a block that fails early still reports the sum over all its
// 8x8 blocks (the verdict is 0 all the same).
TEST(zBlockHelper2, SatdCoversEveryBlockWhenOneFails) {
    struct Case {
        int size, lastX, lastY;
    };
    // A flat residual d over an 8x8 block costs 16 |d|: 144 for the failing
    // first block (d = 9), 32 for the passing last one (d = 2).
    for (const Case c : {Case{ZQ_BLOCK_16x16, 8, 8}, Case{ZQ_BLOCK_32x32, 24, 24}}) {
        SCOPED_TRACE(c.size);
        Blocks b;
        b.residual(0, 0, 8, 8, 9);
        b.residual(c.lastX, c.lastY, 8, 8, 2);
        for (const bool pzb : {false, true}) {
            zBlockHelper2 zb;
            zb.setPZB(pzb);
            EXPECT_EQ(zb.checkZb(32, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, c.size), 0);
            EXPECT_EQ(zb.getSatd(), 144u + 32u);
        }
    }
}

TEST(zBlockHelper2, DcCombination) {
    const int16_t a[4] = {100, 0, 0, 0};
    EXPECT_TRUE(zBlockHelper2::dcCombinationWithin(a, 100));
    EXPECT_FALSE(zBlockHelper2::dcCombinationWithin(a, 99));
    const int16_t b[4] = {10, 20, 30, -5};  // 55, 15, 5, -35
    EXPECT_TRUE(zBlockHelper2::dcCombinationWithin(b, 55));
    EXPECT_FALSE(zBlockHelper2::dcCombinationWithin(b, 54));
}

// Stand-in transform writing chosen coefficients, to reach exact quantised
// levels: at QP 4 an 8x8 coefficient of 16 quantises to 1, 32 to 2, 48 to 3.
int16_t g_coeff[16 * 16];
void presetDct(const int16_t*, int16_t* dst, intptr_t) { std::copy(g_coeff, g_coeff + 256, dst); }

TEST(zBlockHelperDct, SurvivorsAndNearZero) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> coeffs;  // (index in the 8x8, value)
        bool nearZero;
        int want;
    };
    const Case cases[] = {
        {"nothing survives", {{0, 13}, {9, -13}}, false, 1},
        {"two ones low", {{0, 16}, {1, -16}}, true, 1},
        {"two ones low, strict", {{0, 16}, {1, -16}}, false, 0},
        {"a lone three", {{0, -48}}, true, 0},
        {"two high anywhere", {{45, 48}, {63, -48}}, true, 1},
        {"three survivors", {{0, 16}, {30, 16}, {63, 16}}, true, 0},
        {"one and two", {{8, 16}, {2, 32}}, true, 0},
    };
    Blocks b;
    for (const auto& c : cases) {
        std::fill(std::begin(g_coeff), std::end(g_coeff), 0);
        for (auto [i, v] : c.coeffs) g_coeff[i] = static_cast<int16_t>(v);
        zBlockHelperDct zb(c.nearZero, {}, presetDct, presetDct);
        EXPECT_EQ(zb.checkZb(4, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, ZQ_BLOCK_8x8), c.want)
            << c.what;
        EXPECT_EQ(zb.getSatd(), 0u);
    }
    zBlockHelperDct zb(true);
    EXPECT_EQ(zb.checkZb(4, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, ZQ_BLOCK_4x4), 0)
        << "4x4 is never a zero block";
}

TEST(zBlockHelperDct, LargeBlocksFromSixteens) {
    Blocks b;
    const int s = Blocks::kStride;
    // A lone DC level of 1 at 16x16 (QP 4: 16x16 qBits 17, so 8 quantises to 1).
    std::fill(std::begin(g_coeff), std::end(g_coeff), 0);
    g_coeff[0] = 8;
    zBlockHelperDct nearZero(true, {}, presetDct, presetDct);
    int dc = 0;
    EXPECT_EQ(nearZero.checkZb16(4, b.src.data(), s, b.pred.data(), s, &dc), 1);
    EXPECT_EQ(dc, 1);
    EXPECT_EQ(nearZero.checkZb(4, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_32x32), 1);
    EXPECT_EQ(nearZero.checkZb(4, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_64x64), 0) << "a DC survives";
    g_coeff[0] = 0;
    g_coeff[17] = -8;
    EXPECT_EQ(nearZero.checkZb(4, b.src.data(), s, b.pred.data(), s, ZQ_BLOCK_64x64), 1);
}

TEST(zBlockHelperDct, RealTransformOnFlatResiduals) {
    // Flat residual d: DC 128 d at every size, nothing else.
    int16_t r[256], c[256];
    std::fill(r, r + 64, 3);
    zqForwardDct(3, r, 8, c);
    EXPECT_EQ(c[0], 384);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(c[i], 0);
    zBlockHelperDct zb(false);
    const int s = Blocks::kStride;
    struct Case {
        int qp, d, size, want;
    };
    // QP 40 (scale 16384): 8x8 qBits 24 -> DC 128 d quantises to 0 up to
    // d = 6; 16x16 qBits 23 -> up to d = 3.
    for (const Case k : {Case{40, 6, ZQ_BLOCK_8x8, 1}, Case{40, 7, ZQ_BLOCK_8x8, 0}, Case{40, 3, ZQ_BLOCK_16x16, 1},
                         Case{40, 4, ZQ_BLOCK_16x16, 0}, Case{40, 3, ZQ_BLOCK_64x64, 1}, Case{40, 4, ZQ_BLOCK_32x32, 0},
                         Case{40, -3, ZQ_BLOCK_32x32, 1}}) {
        Blocks b;
        b.residual(0, 0, 64, 64, k.d);
        EXPECT_EQ(zb.checkZb(k.qp, b.src.data(), s, b.pred.data(), s, k.size), k.want) << k.d << " size " << k.size;
    }
}

// The AVX2 residual and survivor count give the portable code's answer and
// DC level: over real transforms of residuals from none to the extremes at
// every size, and over one coefficient swept through every magnitude up to
// beyond the highest QP's dead zone (at a high frequency and a low one, where
// the near-zero allowance reads the level), beside the extreme values.
TEST(zBlockHelperDct, Avx2AnswersAreThePortableOnes) {
    if (!zqCpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    struct Answer {
        int verdict, dc;
        bool operator==(const Answer& o) const { return verdict == o.verdict && dc == o.dc; }
    };
    auto answer = [](bool avx2, zBlockHelperDct& zb, int qp, const Blocks& b, int size) {
        const bool was = zqUseZeroBlockAvx2(avx2);
        Answer a{0, 0};
        if (size == ZQ_BLOCK_16x16)
            a.verdict = zb.checkZb16(qp, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, &a.dc);
        else
            a.verdict = zb.checkZb(qp, b.src.data(), Blocks::kStride, b.pred.data(), Blocks::kStride, size);
        zqUseZeroBlockAvx2(was);
        return a;
    };
    std::mt19937 rng(31);
    struct Content {
        const char* what;
        int srcBase, predBase, noise;  // noise: +-noise on the source, uniform
        int edge;                      // added to the right half of the source
    } contents[] = {
        {"none", 100, 100, 0, 0},         {"one level", 100, 100, 1, 0},    {"a few levels", 100, 100, 3, 0},
        {"noise", 128, 128, 24, 0},       {"an edge", 100, 100, 0, 40},     {"flat", 100, 97, 0, 0},
        {"all 255 over 0", 255, 0, 0, 0}, {"all 0 over 255", 0, 255, 0, 0}, {"full range", 128, 128, 127, 0},
    };
    int answers[2] = {0, 0};
    for (const Content& c : contents)
        for (bool nearZero : {false, true}) {
            Blocks b;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int n = c.noise ? static_cast<int>(rng() % (2 * c.noise + 1)) - c.noise : 0;
                    const int v = c.srcBase + n + (x >= 32 ? c.edge : 0);
                    b.src[y * Blocks::kStride + x] = static_cast<pixel>(std::clamp(v, 0, 255));
                    b.pred[y * Blocks::kStride + x] = static_cast<pixel>(c.predBase);
                }
            zBlockHelperDct zb(nearZero);
            for (int qp : {0, 4, 22, 30, 37, 45, 51})
                for (int size : {ZQ_BLOCK_8x8, ZQ_BLOCK_16x16, ZQ_BLOCK_32x32, ZQ_BLOCK_64x64}) {
                    const Answer portable = answer(false, zb, qp, b, size);
                    EXPECT_TRUE(answer(true, zb, qp, b, size) == portable)
                        << c.what << " qp " << qp << " size " << size << " near zero " << nearZero;
                    ++answers[portable.verdict];
                }
        }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);

    Blocks b;
    for (int at : {63, 9, 17})
        for (bool nearZero : {false, true}) {
            zBlockHelperDct zb(nearZero, {}, presetDct, presetDct);
            for (int qp : {0, 4, 22, 37, 51}) {
                std::vector<int> values;
                for (int v = 0; v <= 5000; ++v) values.push_back(v);
                for (int v : {-1, -2, -4609, 32767, -32767, -32768}) values.push_back(v);
                for (int v : values) {
                    std::fill(std::begin(g_coeff), std::end(g_coeff), 0);
                    g_coeff[at] = static_cast<int16_t>(v);
                    g_coeff[0] = static_cast<int16_t>(v / 2);  // a DC level beside it
                    for (int size : {ZQ_BLOCK_8x8, ZQ_BLOCK_16x16}) {
                        const Answer portable = answer(false, zb, qp, b, size);
                        ASSERT_TRUE(answer(true, zb, qp, b, size) == portable)
                            << "coefficient " << v << " at " << at << " qp " << qp << " size " << size;
                    }
                }
            }
        }
}

TEST(ZbSkipSseModel, ThresholdsAndProbes) {
    ZbSkipSseModel m{};
    EXPECT_EQ(ZbSkipSseModel::polynomial(30), 810000 - 1350000 + 813600 - 115860 + 9500);
    const double m30 = ZbSkipSseModel::polynomial(30) * 0.0002;
    EXPECT_DOUBLE_EQ(m.zero_block_sse_thrd(30, 3), 64 * m30);
    const double f6 = 4096 * m30;
    // 64x64 uses the third value of the row.
    EXPECT_TRUE(m.zero_block_probe_sse(static_cast<uint64_t>(0.29 * f6), 30, 6, 0));
    EXPECT_FALSE(m.zero_block_probe_sse(static_cast<uint64_t>(0.31 * f6), 30, 6, 0));
    EXPECT_TRUE(m.zero_block_probe_sse(static_cast<uint64_t>(0.49 * f6), 30, 6, 2));
    const double f4 = 256 * m30;
    EXPECT_TRUE(m.zero_block_probe_sse(static_cast<uint64_t>(0.99 * f4), 30, 4, 1));
    EXPECT_FALSE(m.zero_block_probe_sse(static_cast<uint64_t>(0.81 * f4), 30, 4, 0));
    EXPECT_EQ(m.zero_block_probe_sse(static_cast<uint64_t>(0.79 * f4), 30, 4, 7),
              m.zero_block_probe_sse(static_cast<uint64_t>(0.79 * f4), 30, 4, 2));
    EXPECT_TRUE(m.zero_block_check_merge_sse(static_cast<uint64_t>(3.1 * f4), 30, 4, 3.0));
    EXPECT_FALSE(m.zero_block_check_merge_sse(static_cast<uint64_t>(2.9 * f4), 30, 4, 3.0));
}

TEST(ZbSkipSseModel, OffsetFollowsSkippedCus) {
    ZbSkipSseModel m{};
    const double p = ZbSkipSseModel::polynomial(27) * 0.0002;
    m.updateSkipStat(64 * 40 + 63, 27, 3);  // 40 per pixel (integer)
    EXPECT_DOUBLE_EQ(m.skipSseOffset(), 40 - p);
    m.updateSkipStat(256 * 10, 27, 4);
    EXPECT_DOUBLE_EQ(m.skipSseOffset(), ((40 - p) + 10 - p) / 2);
    EXPECT_EQ(m.skipSseCount(), 2);
    // The model now expects (25 - p) + p = 25 per pixel.
    EXPECT_DOUBLE_EQ(m.zero_block_sse_thrd(27, 3), 64 * 25.0);
    m.reset();
    EXPECT_EQ(m.skipSseCount(), 0);
    EXPECT_EQ(m.skipSseOffset(), 0.0);
}

// One model for the picture: the skips that analyses on several threads end
// with all reach it, none is lost to another's update, and whatever order
// they came in, the offset is their mean (each skip's per-pixel distortion
// less the polynomial's part).
TEST(ZbSkipSseModel, ThePicturesModelTakesTheSkipsOfEveryThread) {
    const struct {
        uint64_t sse;
        int qp, log2Size;
    } skips[] = {{64 * 37 + 5, 27, 3}, {256 * 11, 31, 4},  {1024 * 90 + 1023, 22, 5},
                 {64 * 3, 40, 3},      {4096 * 17, 35, 6}, {256 * 201, 18, 4},
                 {64 * 0, 29, 3}};
    constexpr int kThreads = 4, kRounds = 500;
    ZbSkipSseShared picture;
    std::vector<std::thread> rows;
    for (int t = 0; t < kThreads; ++t)
        rows.emplace_back([&picture, &skips, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t i = 0; i < std::size(skips); ++i) {
                    const auto& k = skips[(i + t) % std::size(skips)];
                    picture.updateSkipStat(k.sse, k.qp, k.log2Size);
                }
        });
    for (auto& r : rows) r.join();
    const ZbSkipSseModel done = picture.snapshot();
    EXPECT_EQ(done.skipSseCount(), kThreads * kRounds * int(std::size(skips)));
    double mean = 0;
    for (const auto& k : skips) mean += double(k.sse >> (2 * k.log2Size)) - ZbSkipSseModel::polynomial(k.qp) * 0.0002;
    EXPECT_NEAR(done.skipSseOffset(), mean / double(std::size(skips)), 1e-6);
    // The next picture starts with an empty model.
    picture.reset();
    EXPECT_EQ(picture.snapshot().skipSseCount(), 0);
    EXPECT_EQ(picture.snapshot().skipSseOffset(), 0.0);
}

}  // namespace
