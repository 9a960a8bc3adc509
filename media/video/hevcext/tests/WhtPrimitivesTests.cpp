#include "media/video/hevcext/WhtPrimitives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace x265;

namespace {

// Sequency basis written out as the sign rows of the definition.
const int kSeq4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
const int kSeq8[8][8] = {{1, 1, 1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, -1, -1, -1}, {1, 1, -1, -1, -1, -1, 1, 1},
                         {1, 1, -1, -1, 1, 1, -1, -1}, {1, -1, -1, 1, 1, -1, -1, 1}, {1, -1, -1, 1, -1, 1, 1, -1},
                         {1, -1, 1, -1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1, 1, -1}};

int basis(int n, int k, int i, bool natural) {
    if (natural) return (__builtin_popcount(k & i) & 1) ? -1 : 1;
    return n == 4 ? kSeq4[k][i] : kSeq8[k][i];
}

// Plain double sum of the definition; cost as the transform's.
int reference(int n, const std::vector<int>& r, std::vector<int>& c, bool natural) {
    c.assign(n * n, 0);
    long sum = 0;
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            int s = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) s += basis(n, u, y, natural) * basis(n, v, x, natural) * r[y * n + x];
            c[u * n + v] = s;
            sum += std::abs(s);
        }
    return n == 4 ? static_cast<int>(sum >> 1) : static_cast<int>((sum + 2) >> 2);
}

struct Form {
    int n;
    bool natural;
    wht_t fn;
};

class WhtForms : public ::testing::TestWithParam<Form> {};

TEST_P(WhtForms, MatchesTheDefinitionOnRandomAndExtremeResiduals) {
    const Form f = GetParam();
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> r(f.n * f.n);
        // Full-range noise, then the extremes of 8-bit video.
        for (auto& v : r) v = trial < 190 ? static_cast<int>(rng() % 511) - 255 : ((rng() & 1) ? 255 : -255);
        std::vector<int16_t> res(f.n * 16, 0);  // stride 16, wider than the block
        for (int y = 0; y < f.n; ++y)
            for (int x = 0; x < f.n; ++x) res[y * 16 + x] = static_cast<int16_t>(r[y * f.n + x]);
        std::vector<int16_t> out(f.n * 12, 0x5555);  // coefficient stride 12
        std::vector<int> want;
        const int wantCost = reference(f.n, r, want, f.natural);
        EXPECT_EQ(f.fn(res.data(), 16, out.data(), 12), wantCost);
        for (int u = 0; u < f.n; ++u)
            for (int v = 0; v < f.n; ++v) ASSERT_EQ(out[u * 12 + v], want[u * f.n + v]) << u << "," << v;
        for (int u = 0; u < f.n; ++u)
            for (int v = f.n; v < 12; ++v) ASSERT_EQ(out[u * 12 + v], 0x5555) << "wrote past the block";
    }
}

INSTANTIATE_TEST_SUITE_P(All, WhtForms,
                         ::testing::Values(Form{4, false, wht_satd_4x4_ordered_c}, Form{8, false, wht_sa8d_ordered_c},
                                           Form{4, true, wht_satd_4x4_c}, Form{8, true, wht_sa8d_c}));

TEST(WhtPrimitives, EdgeValues) {
    struct Case {
        const char* what;
        int n;
        int (*fill)(int y, int x);
        int wantPos;  // sequency (u * n + v) of the only non-zero coefficient, -1 for all zero
        int wantValue;
        int wantCost;
    };
    const Case cases[] = {
        {"zero 4x4", 4, [](int, int) { return 0; }, -1, 0, 0},
        {"flat 4x4 of -3", 4, [](int, int) { return -3; }, 0, -48, 24},
        {"checkerboard 4x4", 4, [](int y, int x) { return ((x + y) & 1) ? -255 : 255; }, 15, 4080, 2040},
        {"checkerboard 8x8", 8, [](int y, int x) { return ((x + y) & 1) ? -255 : 255; }, 63, 16320, 4080},
        {"flat 8x8 of 1", 8, [](int, int) { return 1; }, 0, 64, 16},
    };
    for (const auto& c : cases) {
        int16_t res[64], out[64];
        for (int y = 0; y < c.n; ++y)
            for (int x = 0; x < c.n; ++x) res[y * c.n + x] = static_cast<int16_t>(c.fill(y, x));
        const int cost = c.n == 4 ? wht_satd_4x4_ordered_c(res, c.n, out, c.n) : wht_sa8d_ordered_c(res, c.n, out, c.n);
        EXPECT_EQ(cost, c.wantCost) << c.what;
        for (int i = 0; i < c.n * c.n; ++i)
            EXPECT_EQ(out[i], i == c.wantPos ? c.wantValue : 0) << c.what << " at " << i;
    }
    // The checkerboard lands at (1, 1) in natural order.
    int16_t res[16], out[16];
    for (int i = 0; i < 16; ++i) res[i] = static_cast<int16_t>((((i >> 2) + (i & 3)) & 1) ? -255 : 255);
    wht_satd_4x4_c(res, 4, out, 4);
    EXPECT_EQ(out[1 * 4 + 1], 4080);
}

TEST(WhtPrimitives, SingleSampleSpreadsMagnitudeOneEverywhere) {
    int16_t r4[16] = {}, c4[16];
    r4[5] = 1;
    EXPECT_EQ(wht_satd_4x4_ordered_c(r4, 4, c4, 4), 8);
    for (int16_t c : c4) EXPECT_EQ(std::abs(c), 1);
    int16_t r8[64] = {}, c8[64];
    r8[27] = 1;
    EXPECT_EQ(wht_sa8d_ordered_c(r8, 8, c8, 8), 16);
    for (int16_t c : c8) EXPECT_EQ(std::abs(c), 1);
}

TEST(WhtPrimitives, DifferenceFormsSubtractTheSecondBlock) {
    std::mt19937 rng(3);
    for (int n : {4, 8}) {
        pixel a[8 * 20], b[8 * 24];
        for (auto& v : a) v = static_cast<pixel>(rng());
        for (auto& v : b) v = static_cast<pixel>(rng());
        int16_t res[64], want[64], got[64];
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) res[y * n + x] = static_cast<int16_t>(a[y * 20 + x] - b[y * 24 + x]);
        const int wantCost = n == 4 ? wht_satd_4x4_ordered_c(res, n, want, n) : wht_sa8d_ordered_c(res, n, want, n);
        const int cost =
            n == 4 ? wht_satd_4x4_dif_ordered_c(a, 20, b, 24, got, n) : wht_sa8d_dif_ordered_c(a, 20, b, 24, got, n);
        EXPECT_EQ(cost, wantCost);
        for (int i = 0; i < n * n; ++i) EXPECT_EQ(got[i], want[i]);
        // a = b + 1 everywhere: DC of +16 / +64.
        for (int i = 0; i < 8 * 20; ++i) a[i] = 100;
        for (int i = 0; i < 8 * 24; ++i) b[i] = 99;
        n == 4 ? wht_satd_4x4_dif_ordered_c(a, 20, b, 24, got, n) : wht_sa8d_dif_ordered_c(a, 20, b, 24, got, n);
        EXPECT_EQ(got[0], n * n);
    }
}

TEST(WhtPrimitives, ThresholdTest) {
    int16_t c[64 * 64 + 1] = {};
    c[64 * 64] = 30000;  // one past a 64x64 block: never read
    EXPECT_EQ(check_th_c(0, c, 4), 1);
    EXPECT_EQ(check_th_c(0, c, 64), 1);
    c[15] = -9;
    EXPECT_EQ(check_th_c(9, c, 4), 1);
    EXPECT_EQ(check_th_c(8, c, 4), 0);
    c[15] = 0;
    c[16] = 100;  // outside a 4x4 block
    EXPECT_EQ(check_th_c(0, c, 4), 1);
    EXPECT_EQ(check_th_c(99, c, 8), 0);
    c[16] = -32768;
    EXPECT_EQ(check_th_c(32767, c, 8), 0);
    EXPECT_EQ(check_th_c(32768, c, 8), 1);
}

TEST(WhtPrimitives, TableEntriesBySize) {
    WhtEntries cu[ZQ_NUM_CU_SIZES];
    setupWhtPrimitives_c(cu);
    EXPECT_EQ(cu[ZQ_BLOCK_4x4].wht_ordered, &wht_satd_4x4_ordered_c);
    EXPECT_EQ(cu[ZQ_BLOCK_8x8].wht_dif_ordered, &wht_sa8d_dif_ordered_c);
    for (int s = ZQ_BLOCK_16x16; s < ZQ_NUM_CU_SIZES; ++s) {
        EXPECT_EQ(cu[s].wht_ordered, nullptr);
        EXPECT_EQ(cu[s].wht_dif_ordered, nullptr);
    }
    for (const auto& e : cu) EXPECT_EQ(e.check_th, &check_th_c);
}

}  // namespace
