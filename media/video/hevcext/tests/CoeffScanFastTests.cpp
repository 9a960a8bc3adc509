#include "media/video/hevcext/CoeffScanFast.h"
#include "media/video/hevcext/ScanOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace x265;

namespace {

// Diagonal up-right scan of a 4x4 group (positions 4 * y + x).
const uint16_t kDiag4[16] = {0, 4, 1, 8, 5, 2, 12, 9, 6, 3, 13, 10, 7, 14, 11, 15};

// An 8x8 block scanned group by group in raster order of its four groups,
// each group diagonally: enough structure for the scan to walk.
std::vector<uint16_t> scan8x8() {
    std::vector<uint16_t> s;
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 16; ++i) {
            const int gx = (g & 1) * 4, gy = (g >> 1) * 4;
            s.push_back(static_cast<uint16_t>((gy + kDiag4[i] / 4) * 8 + gx + kDiag4[i] % 4));
        }
    return s;
}

TEST(ScanPosLastFast, EdgeCases) {
    const auto scan = scan8x8();
    uint16_t flag[64];
    uint8_t num[64];
    {
        coeff_t c[64] = {};
        c[scan[0]] = 5;
        EXPECT_EQ(scanPosLastFast_c(scan.data(), c, flag, num, 1, nullptr, 8), 0);
        EXPECT_EQ(flag[0], 1);
        EXPECT_EQ(num[0], 1);
        for (int g = 1; g < 64; ++g) EXPECT_EQ(flag[g] | num[g], 0);
    }
    {
        coeff_t c[64] = {};
        c[scan[0]] = 1;    // bit 15 of group 0
        c[scan[15]] = -2;  // bit 0 of group 0
        c[scan[17]] = 3;   // the last one; 16 is zero
        c[scan[40]] = 9;   // beyond the count: never visited
        EXPECT_EQ(scanPosLastFast_c(scan.data(), c, flag, num, 3, nullptr, 8), 17);
        EXPECT_EQ(flag[0], 0x8001);
        EXPECT_EQ(num[0], 2);
        EXPECT_EQ(flag[1], 1);
        EXPECT_EQ(num[1], 1);
        EXPECT_EQ(flag[2], 0);
    }
}

// The scan a group at a time, and the vector one where the CPU has AVX2
// and BMI2, give the position, masks and counts of the scan a position at a
// time, over every scan order and block size: with the
// last coefficient at every scan position in turn (alone, and behind a full
// first group), and with coefficients drawn sparse to dense with the extreme
// values among them; the outputs start as garbage.
TEST(ScanPosLastFast, GroupsGiveThePositionwiseResults) {
    std::mt19937 rng(41);
    struct Out {
        int last;
        uint16_t flag[64];
        uint8_t num[64];
    };
    auto same = [](const Out& a, const Out& b) {
        return a.last == b.last && std::memcmp(a.flag, b.flag, sizeof a.flag) == 0 &&
               std::memcmp(a.num, b.num, sizeof a.num) == 0;
    };
    std::vector<scanPosLastFast_t> forms = {scanPosLastFast_groups};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) forms.push_back(scanPosLastFast_avx2_bmi2);
    int type = 0, log2 = 2;
    // The vector form reads the group scan of the block's scan type and the
    // row stride; the others read neither.
    auto run = [&](scanPosLastFast_t form, const uint16_t* scan, const coeff_t* c, int numSig) {
        Out o;
        std::memset(&o, 0xA5, sizeof o);
        o.last = form(scan, c, o.flag, o.num, numSig, zqScanOrder(type, 2), 1 << log2);
        return o;
    };
    auto agree = [&](const uint16_t* scan, const coeff_t* c, int numSig) {
        const Out want = run(scanPosLastFast_c, scan, c, numSig);
        for (const scanPosLastFast_t form : forms)
            if (!same(run(form, scan, c, numSig), want)) return false;
        return true;
    };
    for (type = 0; type < ZQ_NUM_SCAN_TYPES; ++type)
        for (log2 = 2; log2 <= (type == ZQ_SCAN_DIAG ? 5 : 3); ++log2) {
            const int n = 1 << (2 * log2);
            const uint16_t* scan = zqScanOrder(type, log2);
            std::vector<coeff_t> c(static_cast<size_t>(n));
            for (int last = 0; last < n; ++last)
                for (bool fullFirstGroup : {false, true}) {
                    std::fill(c.begin(), c.end(), coeff_t{0});
                    int numSig = 1;
                    if (fullFirstGroup)
                        for (int p = 0; p < std::min(last, 16); ++p, ++numSig) c[scan[p]] = static_cast<coeff_t>(p + 1);
                    c[scan[last]] = -1;
                    ASSERT_TRUE(agree(scan, c.data(), numSig))
                        << "type " << type << " log2 " << log2 << " last " << last << " full first " << fullFirstGroup;
                }
            for (int percent : {3, 30, 90, 100})
                for (int trial = 0; trial < 20; ++trial) {
                    int numSig = 0;
                    for (auto& v : c) {
                        const bool sig = static_cast<int>(rng() % 100) < percent;
                        const coeff_t values[] = {1, -1, 7, -32768, 32767};
                        v = sig ? values[rng() % 5] : coeff_t{0};
                        numSig += sig;
                    }
                    if (numSig == 0) continue;
                    // Fewer than all: the scan ends early, inside a group.
                    for (int want : {numSig, (numSig + 1) / 2})
                        ASSERT_TRUE(agree(scan, c.data(), want))
                            << "type " << type << " log2 " << log2 << " percent " << percent << " of " << want;
                }
        }
}

struct Ctx {
    uint8_t state[64];
};

uint32_t referenceCost(const coeff_t* c, int stride, const uint8_t* sigCtx, uint32_t mask, const uint8_t* states,
                       int offset, int subPosBase, std::vector<uint16_t>& mags) {
    // Flags from position 15 down; the mask holds position 15 in bit 0.
    uint32_t sum = 0;
    int seen = 0;
    mags.clear();
    for (int p = 15; p >= 0; --p) {
        const int blk = kDiag4[p];
        const int v = c[(blk / 4) * stride + blk % 4];
        const uint32_t sig = (mask >> (15 - p)) & 1;
        EXPECT_EQ(sig, v != 0 ? 1u : 0u);
        if (sig) mags.push_back(static_cast<uint16_t>(v < 0 ? -v : v));
        const bool inferred = subPosBase != 0 && p == 0 && seen == 0;
        if (!inferred) {
            const int ctx = subPosBase + p == 0 ? 0 : sigCtx[blk] + offset;
            sum += x265_entropyStateBits[states[ctx] ^ sig] & 0xFFFFFF;
        }
        seen += static_cast<int>(sig);
    }
    return sum;
}

TEST(CostCoeffNxNFast, PricesEveryFlagWithUnchangedStates) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        const int stride = 8;
        coeff_t c[4 * 8] = {};
        uint32_t mask = 0;
        for (int p = 0; p < 16; ++p) {
            const int blk = kDiag4[p];
            const bool sig = (rng() % 3) == 0 || (trial % 50 == 0);
            const int v = sig ? static_cast<int>(rng() % 200) - 100 : 0;
            c[(blk / 4) * stride + blk % 4] = static_cast<coeff_t>(sig && v == 0 ? 1 : v);
            mask = (mask << 1) | (c[(blk / 4) * stride + blk % 4] != 0);
        }
        uint8_t sigCtx[16];
        for (auto& v : sigCtx) v = static_cast<uint8_t>(rng() % 9);
        Ctx ctx;
        for (auto& s : ctx.state) s = static_cast<uint8_t>(rng() % 126);
        Ctx before = ctx;
        const int offset = static_cast<int>(rng() % 20);
        const int subPosBase = (trial & 1) ? 0 : 16 * (1 + static_cast<int>(rng() % 3));
        std::vector<uint16_t> want;
        const uint32_t wantCost = referenceCost(c, stride, sigCtx, mask, ctx.state, offset, subPosBase, want);
        uint16_t out[17];
        const uint32_t cost = costCoeffNxNFast_c(kDiag4, c, stride, out, sigCtx, mask, ctx.state, offset, subPosBase);
        EXPECT_EQ(cost, wantCost);
        EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "slot " << i;
        EXPECT_EQ(costCoeffNxNFast_c(kDiag4, c, stride, out, sigCtx, mask, ctx.state, offset, subPosBase), cost);
    }
}

TEST(CostCoeffNxNFast, ImpliedFlagOfPositionZero) {
    coeff_t c[16] = {};
    c[0] = -32768;                 // scan position 0 of the diagonal scan is block position 0
    const uint32_t mask = 0x8000;  // position 0 is examined last, bit 15
    uint8_t sigCtx[16] = {};
    uint8_t states[32];
    for (int i = 0; i < 32; ++i) states[i] = static_cast<uint8_t>(2 * i);
    uint16_t out[17];
    // Not the first group: positions 15..1 priced as zero on context 3, position 0 not priced.
    const uint32_t notFirst = costCoeffNxNFast_c(kDiag4, c, 4, out, sigCtx, mask, states, 3, 32);
    EXPECT_EQ(notFirst, 15 * (x265_entropyStateBits[states[3]] & 0xFFFFFF));
    EXPECT_EQ(out[0], 32768);
    // First group: position 0 priced as significant on context 0.
    const uint32_t first = costCoeffNxNFast_c(kDiag4, c, 4, out, sigCtx, mask, states, 3, 0);
    EXPECT_EQ(first, notFirst + (x265_entropyStateBits[states[0] ^ 1] & 0xFFFFFF));
}

TEST(CostCoeffNxNFast, AllSignificantGivesAllMagnitudesHighestPositionFirst) {
    coeff_t c[16];
    for (int i = 0; i < 16; ++i) c[i] = static_cast<coeff_t>((i + 1) * ((i & 1) ? -1 : 1));
    uint8_t sigCtx[16] = {}, states[16] = {};
    uint16_t out[17];
    costCoeffNxNFast_c(kDiag4, c, 4, out, sigCtx, 0xFFFF, states, 1, 16);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(out[n], kDiag4[15 - n] + 1);
}

}  // namespace
