#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/tests/InterpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace x265;
using namespace interp_test;

namespace {

struct Installed {
    ZqLumaInterp square[ZQ_NUM_SQUARE_PARTS];
    bool ok = false;
    Installed() { ok = setupZqInterpPrimitives(square, 1, zqCpuHasAvx2()); }
};

const Installed& installed() {
    static Installed i;
    return i;
}

class Interp : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!installed().ok) GTEST_SKIP() << "no AVX2 on this machine";
    }
    int part() const { return GetParam(); }
    int width() const { return 8 << GetParam(); }
    const ZqLumaInterp& e() const { return installed().square[part()]; }
};

// Every pixel-to-pixel and pixel-to-intermediate form against the sums.
TEST_P(Interp, PixelInputFormsMatchTheArithmetic) {
    std::mt19937 rng(21 + part());
    const int W = width();
    for (int trial = 0; trial < 3; ++trial) {
        const Plane src = randomPlane(rng);
        for (int phase = 0; phase < 4; ++phase) {
            struct Pp {
                int T, dir;
                filter_pp_t fn;
            };
            for (const Pp& f : {Pp{6, 0, e().luma_6tap_hpp}, Pp{6, 1, e().luma_6tap_vpp}, Pp{8, 0, e().luma_hpp},
                                Pp{8, 1, e().luma_vpp}}) {
                if (W == 8 && f.T == 8 && f.dir == 1) continue;  // 8x8 keeps x265's vertical kernel
                std::vector<pixel> out(W * 72, 0);
                f.fn(src.origin(), kStride, out.data(), 72, phase);
                for (int y = 0; y < W; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int s = tapSum(f.T, phase, src.origin(), kStride, x, y, f.dir);
                        ASSERT_EQ(out[y * 72 + x], clipPixel((s + 32) >> 6))
                            << "taps " << f.T << " dir " << f.dir << " phase " << phase << " at " << x << "," << y;
                    }
            }
            struct Hps {
                int T;
                filter_hps_t fn;
            };
            for (const Hps& f : {Hps{6, e().luma_6tap_hps}, Hps{8, e().luma_hps}}) {
                if (W == 8 && f.T == 8) continue;
                for (int ext = 0; ext < 2; ++ext) {
                    const int rows = ext ? W + f.T - 1 : W, first = ext ? -(f.T / 2 - 1) : 0;
                    std::vector<int16_t> out(72 * (W + 9), 0x7777);
                    f.fn(src.origin(), kStride, out.data(), 72, phase, ext);
                    for (int r = 0; r < rows; ++r)
                        for (int x = 0; x < W; ++x)
                            ASSERT_EQ(out[r * 72 + x],
                                      tapSum(f.T, phase, src.origin(), kStride, x, first + r, 0) - 8192)
                                << "taps " << f.T << " ext " << ext << " row " << r;
                    EXPECT_EQ(out[rows * 72], 0x7777) << "wrote a row too many";
                }
            }
            if (W >= 16) {
                std::vector<int16_t> out(W * 72);
                e().luma_vps(src.origin(), kStride, out.data(), 72, phase);
                for (int y = 0; y < W; ++y)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(out[y * 72 + x], tapSum(8, phase, src.origin(), kStride, x, y, 1) - 8192);
            }
        }
    }
}

// Intermediate-input forms on the intermediates real pictures produce.
TEST_P(Interp, IntermediateInputFormsMatchTheArithmetic) {
    std::mt19937 rng(31 + part());
    const int W = width();
    const Plane src = randomPlane(rng);
    // A horizontal intermediate plane with rows above and below the block.
    const int margin = 4;
    std::vector<int16_t> mid((W + 2 * margin) * 80);
    for (int y = -margin; y < W + margin; ++y)
        for (int x = 0; x < W; ++x)
            mid[(y + margin) * 80 + x] =
                static_cast<int16_t>(tapSum(8, 1 + (x + y + 3 * margin) % 3, src.origin(), kStride, x, y, 0) - 8192);
    const int16_t* m = mid.data() + margin * 80;
    for (int phase = 0; phase < 4; ++phase) {
        struct Sp {
            int T;
            filter_sp_t fn;
        };
        for (const Sp& f : {Sp{6, e().luma_6tap_vsp}, Sp{8, e().luma_vsp}}) {
            if (W == 8 && f.T == 8) continue;
            std::vector<pixel> out(W * 72);
            f.fn(m, 80, out.data(), 72, phase);
            for (int y = 0; y < W; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(out[y * 72 + x], clipPixel((tapSum(f.T, phase, m, 80, x, y, 1) + 526336) >> 12))
                        << "taps " << f.T << " phase " << phase;
        }
        if (W >= 16) {
            std::vector<int16_t> out(W * 72);
            e().luma_vss(m, 80, out.data(), 72, phase);
            for (int y = 0; y < W; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(out[y * 72 + x], static_cast<int16_t>(tapSum(8, phase, m, 80, x, y, 1) >> 6));
        }
    }
}

TEST_P(Interp, TwoPhaseSixTapIsHorizontalThenVertical) {
    std::mt19937 rng(41 + part());
    const int W = width();
    const Plane src = randomPlane(rng);
    for (int px = 0; px < 4; ++px)
        for (int py = 0; py < 4; ++py) {
            std::vector<pixel> out(W * 72);
            e().luma_6tap_hvpp(src.origin(), kStride, out.data(), 72, px, py);
            for (int y = 0; y < W; ++y)
                for (int x = 0; x < W; ++x) {
                    int s = 0;
                    for (int j = 0; j < 6; ++j)
                        s += g_zqSixTapFilter[py][j] * (tapSum(6, px, src.origin(), kStride, x, y - 2 + j, 0) - 8192);
                    ASSERT_EQ(out[y * 72 + x], clipPixel((s + 526336) >> 12)) << px << "," << py;
                }
        }
}

TEST_P(Interp, FlatBlockStaysFlatAndPhaseZeroCopies) {
    const int W = width();
    Plane flat;
    std::fill(flat.pixels.begin(), flat.pixels.end(), 200);
    std::vector<pixel> out(W * 72);
    for (int px = 0; px < 4; ++px) {
        e().luma_6tap_hpp(flat.origin(), kStride, out.data(), 72, px);
        EXPECT_EQ(out[(W - 1) * 72 + W - 1], 200);
        for (int py = 0; py < 4; ++py) {
            e().luma_6tap_hvpp(flat.origin(), kStride, out.data(), 72, px, py);
            for (int y = 0; y < W; ++y)
                for (int x = 0; x < W; ++x) ASSERT_EQ(out[y * 72 + x], 200);
        }
    }
    std::vector<int16_t> mid(72 * (W + 5));
    e().luma_6tap_hps(flat.origin(), kStride, mid.data(), 72, 2, 0);
    EXPECT_EQ(mid[0], 4608);
    // Phase 0: the block itself, 64 p - 8192, and back.
    std::mt19937 rng(3);
    const Plane src = randomPlane(rng);
    e().luma_6tap_vpp(src.origin(), kStride, out.data(), 72, 0);
    for (int y = 0; y < W; ++y) ASSERT_EQ(std::memcmp(&out[y * 72], src.origin() + y * kStride, W), 0);
    // With the rows the vertical pass reads above and below the block.
    e().luma_6tap_hps(src.origin(), kStride, mid.data(), 72, 0, 1);
    const int16_t* block = mid.data() + 2 * 72;
    EXPECT_EQ(block[72 + 1], 64 * src.origin()[kStride + 1] - 8192);
    e().luma_6tap_vsp(block, 72, out.data(), 72, 0);
    for (int y = 0; y < W; ++y) ASSERT_EQ(std::memcmp(&out[y * 72], src.origin() + y * kStride, W), 0);
}

INSTANTIATE_TEST_SUITE_P(Square, Interp, ::testing::Values(ZQ_PART_8x8, ZQ_PART_16x16, ZQ_PART_32x32, ZQ_PART_64x64),
                         [](const auto& info) { return "w" + std::to_string(8 << info.param); });

TEST(InterpSingleSample, SixAndEightTapDifferOffHalfSample) {
    if (!installed().ok) GTEST_SKIP() << "no AVX2 on this machine";
    const auto& e = installed().square[ZQ_PART_16x16];
    Plane p;
    std::vector<pixel> out(16 * 16);
    p.origin()[1] = 255;  // one right of output (0, 0)
    e.luma_6tap_hpp(p.origin(), kStride, out.data(), 16, 1);
    EXPECT_EQ(out[0], 80);
    e.luma_hpp(p.origin(), kStride, out.data(), 16, 1);
    EXPECT_EQ(out[0], 68);
    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    p.origin()[-1] = 255;  // one left: negative sum clips to 0
    e.luma_6tap_hpp(p.origin(), kStride, out.data(), 16, 2);
    EXPECT_EQ(out[0], 0);
}

TEST(InterpSetup, InstalledOnlyWithTheOptionAndAvx2) {
    ZqLumaInterp sq[ZQ_NUM_SQUARE_PARTS];
    EXPECT_FALSE(setupZqInterpPrimitives(sq, 0, true));
    EXPECT_FALSE(setupZqInterpPrimitives(sq, 1, false));
    for (const auto& e : sq) EXPECT_EQ(e.luma_6tap_hpp, nullptr);
    ASSERT_TRUE(setupZqInterpPrimitives(sq, 1, true));
    // 8x8 gets only the horizontal pp of the fast eight-tap kernels.
    EXPECT_NE(sq[ZQ_PART_8x8].luma_hpp, nullptr);
    EXPECT_EQ(sq[ZQ_PART_8x8].luma_vpp, nullptr);
    EXPECT_NE(sq[ZQ_PART_8x8].luma_6tap_hvpp, nullptr);
    EXPECT_EQ(sq[ZQ_PART_8x8].luma_hps, nullptr);
    EXPECT_NE(sq[ZQ_PART_64x64].luma_vss, nullptr);
    EXPECT_EQ(zqSquarePartOf(16, 16), ZQ_PART_16x16);
    EXPECT_EQ(zqSquarePartOf(16, 8), -1);
    EXPECT_EQ(zqSquarePartOf(12, 12), -1);
}

TEST(InterpSearch, SixTapChoiceByOptionAndWidth) {
    struct Case {
        int option, width;
        bool six;
    };
    for (const Case c : {Case{0, 64, false}, Case{-1, 64, false}, Case{1, 8, false}, Case{1, 16, true},
                         Case{2, 8, true}, Case{3, 4, true}})
        EXPECT_EQ(zqSixTapForSearch(c.option, c.width), c.six) << c.option << " " << c.width;
}

// Records which entry the sub-pel comparison called.
int g_called = 0;
void rec(int id) { g_called = id; }
void hpp8(const pixel*, intptr_t, pixel*, intptr_t, int) { rec(1); }
void vpp8(const pixel*, intptr_t, pixel*, intptr_t, int) { rec(2); }
void hv8(const pixel*, intptr_t, pixel*, intptr_t, int, int) { rec(3); }
void hpp6(const pixel*, intptr_t, pixel*, intptr_t, int) { rec(4); }
void vpp6(const pixel*, intptr_t, pixel*, intptr_t, int) { rec(5); }
void hv6(const pixel*, intptr_t, pixel*, intptr_t, int, int) { rec(6); }

TEST(InterpSearch, SubpelPicksTheEntryAndFallsBackWithoutSixTap) {
    ZqLumaInterp full, eightOnly;
    eightOnly.luma_hpp = full.luma_hpp = hpp8;
    eightOnly.luma_vpp = full.luma_vpp = vpp8;
    eightOnly.luma_hvpp = full.luma_hvpp = hv8;
    full.luma_6tap_hpp = hpp6;
    full.luma_6tap_vpp = vpp6;
    full.luma_6tap_hvpp = hv6;
    pixel ref[1] = {}, buf[1];
    struct Case {
        const ZqLumaInterp* e;
        int mvx, mvy;
        bool six;
        int want;
    };
    const Case cases[] = {
        {&full, 4, -8, true, 0},     {&full, 1, 0, true, 4},      {&full, 0, 3, true, 5},  {&full, 2, 2, true, 6},
        {&full, 1, 0, false, 1},     {&full, -4, 3, false, 2},    {&full, 7, 5, false, 3}, {&eightOnly, 1, 0, true, 1},
        {&eightOnly, 0, 2, true, 2}, {&eightOnly, 3, 3, true, 3},
    };
    for (const auto& c : cases) {
        g_called = 0;
        const bool interpolated = zqSubpelInterpolate(*c.e, ref, 1, c.mvx, c.mvy, buf, 1, c.six);
        EXPECT_EQ(interpolated, c.want != 0);
        EXPECT_EQ(g_called, c.want) << c.mvx << "," << c.mvy << " six " << c.six;
    }
}

}  // namespace
