// The lookahead's lowres block costs at the process's block size: at 8 they
// are x265's own, at 16 they compare 16x16 blocks of the named planes.
#include "media/video/hevcext/tests/X265Reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace hevcext_ref;

// Keeps the process's lowres block size at 8 after each test.
struct LowresSize {
    explicit LowresSize(int size) { setLowresCuSize(size); }
    ~LowresSize() { setLowresCuSize(8); }
};

constexpr intptr_t kStride = 96;
constexpr intptr_t kOrigin = 24 * kStride + 24;  // block at (24, 24), room for vectors on every side

struct Planes {
    std::vector<uint8_t> data[4];
    std::vector<uint8_t> fenc = std::vector<uint8_t>(64 * 16);
    const uint8_t* ptr[4];
    explicit Planes(unsigned seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 4; ++i) {
            data[i].resize(kStride * kStride);
            for (auto& v : data[i]) v = static_cast<uint8_t>(rng());
            ptr[i] = data[i].data();
        }
        for (auto& v : fenc) v = static_cast<uint8_t>(rng());
    }
    uint8_t at(int plane, int x, int y) const { return data[plane][kOrigin + y * kStride + x]; }
};

TEST(LowresCosts, AtEightTheQuarterPelCostIsStocks) {
    LowresSize size(8);
    const Planes p(7);
    int checked = 0;
    for (bool hme : {false, true})
        for (bool satd : {false, true})
            for (int y = -9; y <= 9; ++y)
                for (int x = -9; x <= 9; ++x) {
                    const int want = stockLowresQPelCost(p.ptr, kStride, hme, p.fenc.data(), kOrigin, x, y, satd);
                    ASSERT_EQ(lowresQPelCost(p.ptr, kStride, hme, p.fenc.data(), kOrigin, x, y, satd), want)
                        << x << "," << y << " hme " << hme << " satd " << satd;
                    ++checked;
                }
    EXPECT_EQ(checked, 4 * 19 * 19);
}

TEST(LowresCosts, AtSixteenTheQuarterPelCostComparesTheNamedPlanes) {
    LowresSize size(16);
    const Planes p(11);
    // Plane and position (relative to the block) of the two half-pel
    // samples averaged for a vector; a full- or half-pel vector reads one.
    struct Case {
        int mvx, mvy;
        int planeA, ax, ay;
        int planeB, bx, by;  // -1: no average
    };
    const Case cases[] = {
        {3, 0, 1, 0, 0, 0, 1, 0},      // (0.5, 0) with (1, 0)
        {-1, -1, 3, -1, -1, 0, 0, 0},  // arithmetic shifts: (-0.5, -0.5) with (0, 0)
        {1, 2, 2, 0, 0, 3, 0, 0},     {2, 0, 1, 0, 0, -1, 0, 0},
        {0, -4, 0, 0, -1, -1, 0, 0},  {-6, 6, 3, -2, 1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        int sad = 0;
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 16; ++k) {
                int ref = p.at(c.planeA, c.ax + k, c.ay + r);
                if (c.planeB >= 0) ref = (ref + p.at(c.planeB, c.bx + k, c.by + r) + 1) >> 1;
                sad += std::abs(p.fenc[r * 64 + k] - ref);
            }
        EXPECT_EQ(lowresQPelCost(p.ptr, kStride, false, p.fenc.data(), kOrigin, c.mvx, c.mvy, false), sad)
            << c.mvx << "," << c.mvy;
    }
}

// A 48 x 40 lowres picture inside a padded 64 x 64 buffer.
struct WeightPictures {
    static constexpr intptr_t kS = 64, kO = 8 * kS + 8;
    std::vector<uint8_t> cur = std::vector<uint8_t>(kS * kS), ref = cur;
    std::vector<int32_t> intra = std::vector<int32_t>(64, 1 << 20);
    explicit WeightPictures(unsigned seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < cur.size(); ++i) {
            cur[i] = static_cast<uint8_t>(rng() % 200);
            ref[i] = static_cast<uint8_t>(cur[i] * 3 / 4 + rng() % 9);
        }
    }
    WeightCase plain(int lines = 40) const {
        return WeightCase{cur.data() + kO, ref.data(), kS, 48, lines, intra.data(), false, 0, 0, 0, kO, kS};
    }
    WeightCase weighted() const {
        WeightCase c = plain();
        c.weighted = true;
        c.weight = 43;
        c.offset = 3;
        c.log2Denom = 5;
        return c;
    }
};

TEST(LowresCosts, AtEightTheWeightCostIsStocks) {
    LowresSize size(8);
    WeightPictures w(3);
    EXPECT_EQ(weightCostLuma(w.plain()), stockWeightCostLuma(w.plain()));
    EXPECT_EQ(weightCostLuma(w.weighted()), stockWeightCostLuma(w.weighted()));
    EXPECT_NE(stockWeightCostLuma(w.weighted()), stockWeightCostLuma(w.plain())) << "the weight changed nothing";
    // The intra cost of a block caps its contribution.
    for (auto& c : w.intra) c = 5;
    EXPECT_EQ(weightCostLuma(w.plain()), 6u * 5u * 5u);
    EXPECT_EQ(weightCostLuma(w.plain(0)), 0u);
}

TEST(LowresCosts, AtSixteenTheWeightCostWalksSixteenBlocks) {
    LowresSize size(16);
    WeightPictures w(5);
    // Three columns, and three rows of 16 lines over 40 (the last one reads
    // into the padding, as the lookahead's planes have).
    uint32_t want = 0;
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            const intptr_t o = WeightPictures::kO + by * 16 * WeightPictures::kS + bx * 16;
            want += static_cast<uint32_t>(
                satd(16, w.ref.data() + o, WeightPictures::kS, w.cur.data() + o, WeightPictures::kS));
        }
    EXPECT_EQ(weightCostLuma(w.plain()), want);
    for (auto& c : w.intra) c = 5;
    EXPECT_EQ(weightCostLuma(w.plain()), 9u * 5u);
    // Weighted: the same walk over the weighted plane, below the unweighted
    // cost for a reference that is a darker copy of the picture.
    for (auto& c : w.intra) c = 1 << 20;
    EXPECT_LT(weightCostLuma(w.weighted()), want);
}

}  // namespace
