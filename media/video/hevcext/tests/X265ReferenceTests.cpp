// Our kernels against stock x265 3.5's own primitives.
#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/CoeffScanFast.h"
#include "media/video/hevcext/HevcDct.h"
#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/SaoStats.h"
#include "media/video/hevcext/ScanOrder.h"
#include "media/video/hevcext/tests/InterpTestSupport.h"
#include "media/video/hevcext/tests/X265Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using namespace x265;

namespace {

TEST(AgainstX265, ScanPosLastFastEqualsStockScanWithoutSigns) {
    std::mt19937 rng(5);
    const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    std::vector<scanPosLastFast_t> forms = {scanPosLastFast_c, scanPosLastFast_groups};
    if (vector) forms.push_back(scanPosLastFast_avx2_bmi2);
    for (const auto* prims : {&hevcext_ref::portable(), &hevcext_ref::native()}) {
        for (int trial = 0; trial < 400; ++trial) {
            const int log2Size = 2 + trial % 4;
            const int size = 1 << log2Size;
            // Horizontal and vertical scans exist for 4x4 and 8x8 blocks only.
            const int scanType = log2Size <= 3 ? trial % 3 : 0;
            const uint16_t* scan = hevcext_ref::scanOrder(scanType, log2Size);
            alignas(32) coeff_t c[32 * 32] = {};
            int numSig = 0;
            const int density = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < size * size; ++i)
                if (rng() % density == 0) {
                    c[i] = static_cast<coeff_t>(static_cast<int>(rng() % 64) - 32);
                    numSig += c[i] != 0;
                }
            if (numSig == 0) {
                c[0] = 1;
                numSig = 1;
            }
            alignas(32) uint16_t sign[64], flag[64], fastFlag[64];
            alignas(32) uint8_t num[64], fastNum[64];
            const int want = prims->scanPosLast(scan, c, sign, flag, num, numSig, hevcext_ref::scan4x4(scanType), size);
            // Position by position, a group at a time as the extension
            // kernels install it, and by the vector form.
            for (size_t form = 0; form < forms.size(); ++form) {
                const scanPosLastFast_t fast = forms[form];
                const int got = fast(scan, c, fastFlag, fastNum, numSig, hevcext_ref::scan4x4(scanType), size);
                ASSERT_EQ(got, want) << "trial " << trial << " native " << (prims == &hevcext_ref::native())
                                     << " numSig " << numSig << " form " << form;
                const int groups = (want >> 4) + 1;
                for (int g = 0; g < groups; ++g) {
                    EXPECT_EQ(fastFlag[g], flag[g]) << "group " << g;
                    EXPECT_EQ(fastNum[g], num[g]) << "group " << g;
                }
            }
        }
    }
    // The vector form wherever the CPU has it, else the portable one, whether
    // the extension kernels are asked for or not.
    EXPECT_EQ(hevcext_ref::installedScanPosLastVector(), vector);
    EXPECT_FALSE(hevcext_ref::installedScanPosLastGroups());
    const struct {
        bool openZqSimd, avx2, bmi2;
        int installed;
    } cases[] = {{false, false, false, 0},
                 {true, false, false, 0},
                 {true, true, false, 0},
                 {false, true, true, 2},
                 {true, true, true, 2}};
    for (const auto& k : cases)
        EXPECT_EQ(hevcext_ref::scanPosLastFastInstalledFor(k.openZqSimd, k.avx2, k.bmi2), k.installed)
            << "simd " << k.openZqSimd << " avx2 " << k.avx2 << " bmi2 " << k.bmi2;
}

// The quantizer's rate-distortion search and its sign-bit hiding take the
// last position, group masks and counts from the scan without signs at
// every transform size, and quantize exactly as with x265's own scan; the
// plain quantizer without sign hiding scans nothing.
TEST(AgainstX265, QuantizerTakesTheScanWithoutSigns) {
    struct Case {
        const char* what;
        int rdoqLevel;
        bool signHiding;
        bool scans;
    };
    const Case cases[] = {
        {"sign hiding", 0, true, true},
        {"rdoq 1", 1, true, true},
        {"rdoq 2", 2, true, true},
        {"rdoq 2 without sign hiding", 2, false, true},
        {"plain quantizer", 0, false, false},
    };
    constexpr int kBlocks = 48;
    const hevcext_ref::QuantRun plain = hevcext_ref::quantizeBlocks(11, kBlocks, 0, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const hevcext_ref::QuantRun fast = hevcext_ref::quantizeBlocks(11, kBlocks, c.rdoqLevel, c.signHiding, false);
        const hevcext_ref::QuantRun theirs = hevcext_ref::quantizeBlocks(11, kBlocks, c.rdoqLevel, c.signHiding, true);
        ASSERT_EQ(fast.numSig.size(), 4u * kBlocks);
        EXPECT_TRUE(fast.numSig == theirs.numSig);
        EXPECT_TRUE(fast.coeff == theirs.coeff);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fast.scans.bySize[i] > 0, c.scans) << "transform size " << (4 << i);
            EXPECT_EQ(fast.scans.bySize[i], theirs.scans.bySize[i]) << "transform size " << (4 << i);
        }
        // Blocks of every kind, coded and not; what the scan found changed
        // some of them against the plain quantizer.
        const auto coded = std::count_if(fast.numSig.begin(), fast.numSig.end(), [](uint32_t n) { return n > 1; });
        EXPECT_GT(coded, kBlocks);
        EXPECT_LT(coded, 4 * kBlocks);
        if (c.scans) {
            EXPECT_FALSE(fast.coeff == plain.coeff);
        }
    }
}
TEST(AgainstX265, CostCoeffNxNFastEqualsStockCostWhenNoContextRepeats) {
    // With sixteen distinct contexts the stock primitive's state updates
    // cannot reach a later flag, so both must give the same cost and
    // magnitudes; only the stock one moves the states.
    std::mt19937 rng(9);
    const uint16_t* scan = hevcext_ref::scan4x4(0);
    for (int trial = 0; trial < 300; ++trial) {
        alignas(32) coeff_t c[4 * 16] = {};
        uint32_t mask = 0;
        for (int p = 0; p < 16; ++p) {
            const int blk = scan[p];
            const int v = (rng() % 2) ? static_cast<int>(rng() % 40) + 1 : 0;
            c[(blk / 4) * 16 + blk % 4] = static_cast<coeff_t>((rng() & 1) ? -v : v);
            mask = (mask << 1) | (v != 0);
        }
        const int subPosBase = 16 * (1 + static_cast<int>(rng() % 3));
        if (mask == 0) continue;
        alignas(32) uint8_t sigCtx[16];
        for (int i = 0; i < 16; ++i) sigCtx[i] = static_cast<uint8_t>(i + 1);
        alignas(32) uint8_t states[64];
        for (auto& s : states) s = static_cast<uint8_t>(rng() % 124);
        alignas(32) uint8_t stockStates[64];
        std::memcpy(stockStates, states, sizeof states);
        alignas(32) uint16_t stockAbs[32] = {}, fastAbs[32] = {};
        const uint32_t want =
            hevcext_ref::portable().costCoeffNxN(scan, c, 16, stockAbs, sigCtx, mask, stockStates, 2, 15, subPosBase);
        const uint32_t got = costCoeffNxNFast_c(scan, c, 16, fastAbs, sigCtx, mask, states, 2, subPosBase);
        EXPECT_EQ(got, want & 0xFFFFFF);
        const int n = __builtin_popcount(mask);
        for (int i = 0; i < n; ++i) EXPECT_EQ(fastAbs[i], stockAbs[i]);
    }
}

TEST(AgainstX265, ScanOrdersEqualStockTables) {
    for (int type = 0; type < ZQ_NUM_SCAN_TYPES; ++type) {
        // Horizontal and vertical scans exist for 4x4 and 8x8 blocks only.
        for (int log2 = 2; log2 <= (type == ZQ_SCAN_DIAG ? 5 : 3); ++log2) {
            const int n = 1 << (2 * log2);
            const uint16_t* ours = zqScanOrder(type, log2);
            const uint16_t* stock = hevcext_ref::scanOrder(type, log2);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(ours[i], stock[i]) << "type " << type << " log2 " << log2 << " at " << i;
            const int groups = 1 << (2 * (log2 - 2));
            const uint16_t* oursCG = zqScanOrderCG(type, log2 - 2);
            const uint16_t* stockCG = hevcext_ref::scanOrderCG(type, log2 - 2);
            for (int i = 0; i < groups; ++i)
                ASSERT_EQ(oursCG[i], stockCG[i]) << "groups type " << type << " log2 " << log2;
        }
        for (int i = 0; i < 16; ++i) EXPECT_EQ(zqScanOrder(type, 2)[i], hevcext_ref::scan4x4(type)[i]);
    }
}

TEST(AgainstX265, TheAnalysisInstallerPutsTheVarianceOfEachCuSizeInTheTable) {
    EXPECT_TRUE(hevcext_ref::analysisInstallerFillsItsEntries());
}

TEST(AgainstX265, TheWalshHadamardEntriesFollowSa8dInTheirRecord) {
    EXPECT_TRUE(hevcext_ref::whtEntriesFollowSa8dAndAreFilled());
}

TEST(AgainstX265, VarianceFromTheSameSumsAsStockBlockVariance) {
    std::mt19937 rng(17);
    std::vector<pixel> b(64 * 72);
    for (auto& v : b) v = static_cast<pixel>(rng());
    for (int i = 0; i < 4; ++i) {
        const int n = 8 << i;
        const uint64_t packed = hevcext_ref::native().var[i](b.data(), 72);
        const uint64_t sum = packed & 0xFFFFFFFF, sq = packed >> 32, area = static_cast<uint64_t>(n) * n;
        uint32_t mean = 0;
        EXPECT_FLOAT_EQ(zqCalcVarForSize(n)(b.data(), 72, &mean),
                        static_cast<float>(sq - sum * sum / area) * (1.0f / static_cast<float>(area)));
        EXPECT_EQ(mean, sum / area);
    }
}

// SAO's band statistics through the encoder's table, whose entry is our
// kernel, sum exactly what stock x265's routine sums, on the blocks SAO
// hands it (its difference rows of 64, a reconstruction of another stride,
// the CTU's width and height less the rows and columns an edge leaves out)
// and onto statistics it has already gathered.
TEST(AgainstX265, SaoBandStatisticsEqualStocks) {
    EXPECT_TRUE(hevcext_ref::installedSaoBandStats());
    constexpr intptr_t kStride = 80;
    std::mt19937 rng(23);
    struct Content {
        const char* what;
        std::function<pixel(int, int)> rec;
    } contents[] = {
        {"noise", [&](int, int) { return static_cast<pixel>(rng()); }},
        {"a page: background and ink",
         [&](int x, int y) { return static_cast<pixel>((x * 7 + y * 3) % 11 ? 250 : 30); }},
        {"one level", [](int, int) { return static_cast<pixel>(128); }},
        {"the extremes", [](int x, int y) { return static_cast<pixel>((x + y) % 2 ? 255 : 0); }},
        {"a gradient over every band", [](int x, int y) { return static_cast<pixel>(x * 4 + y / 16); }},
        {"runs of 16 in one band beside noise",
         [&](int x, int y) { return static_cast<pixel>((x / 16 + y) % 3 ? (x / 16) * 40 + y : rng()); }},
        {"runs broken at their last pixel", [](int x, int) { return static_cast<pixel>(x % 16 == 15 ? 100 : 200); }},
    };
    const std::pair<int, int> sizes[] = {{64, 64}, {59, 60}, {60, 59}, {32, 32}, {3, 7},
                                         {1, 1},   {0, 5},   {64, 0},  {13, 64}};
    for (const Content& c : contents) {
        std::vector<pixel> rec(kStride * 64);
        std::vector<int16_t> diff(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                rec[y * kStride + x] = c.rec(x, y);
                diff[y * 64 + x] = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
            }
        for (const auto& [endX, endY] : sizes) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(endX) + "x" + std::to_string(endY));
            int32_t stats[2][32], count[2][32], lanesStats[32], lanesCount[32];
            for (int b = 0; b < 32; ++b) {
                stats[0][b] = stats[1][b] = lanesStats[b] = b * 1000 - 9000;
                count[0][b] = count[1][b] = lanesCount[b] = b;
            }
            hevcext_ref::saoBandStats(true, diff.data(), rec.data(), kStride, endX, endY, stats[0], count[0]);
            hevcext_ref::saoBandStats(false, diff.data(), rec.data(), kStride, endX, endY, stats[1], count[1]);
            EXPECT_TRUE(std::equal(stats[0], stats[0] + 32, stats[1]));
            EXPECT_TRUE(std::equal(count[0], count[0] + 32, count[1]));
            // The portable kernel, which machines without AVX2 install.
            saoCuStatsBO_lanes(diff.data(), rec.data(), kStride, endX, endY, lanesStats, lanesCount);
            EXPECT_TRUE(std::equal(stats[0], stats[0] + 32, lanesStats));
            EXPECT_TRUE(std::equal(count[0], count[0] + 32, lanesCount));
        }
    }
}

TEST(AgainstX265, ForwardTransformEqualsStockDct) {
    std::mt19937 rng(13);
    for (int log2 = 2; log2 <= 5; ++log2) {
        const int n = 1 << log2;
        for (int trial = 0; trial < 20; ++trial) {
            alignas(32) int16_t res[32 * 32], want[32 * 32], got[32 * 32];
            for (int i = 0; i < n * n; ++i)
                res[i] =
                    static_cast<int16_t>(trial < 18 ? static_cast<int>(rng() % 511) - 255 : (trial & 1 ? 255 : -255));
            hevcext_ref::portable().dct[log2 - 2](res, want, n);
            zqForwardDct(log2, res, n, got);
            for (int i = 0; i < n * n; ++i) ASSERT_EQ(got[i], want[i]) << "size " << n << " at " << i;
        }
    }
}

TEST(AgainstX265, RateEstimatorsEqualTheWritersInCountingMode) {
    const auto r = hevcext_ref::checkRateEstimators(7, 6000);
    EXPECT_EQ(r.cases, 6000);
    EXPECT_EQ(r.mismatches, 0) << r.firstMismatch;
    const auto c = hevcext_ref::estimateCosts();
    EXPECT_EQ(c.expGolomb5Order1, 4u * 32768);  // 2 subtracted once leaves 3, below 4
    EXPECT_EQ(c.expGolomb0Order0, 1u * 32768);
    EXPECT_EQ(c.mergeIndex4Of5Bypass, 3u * 32768);
    EXPECT_EQ(c.refIdx1Of2Bins, c.refIdx1Of2OneContextBin);
    EXPECT_EQ(c.mvdZero, c.mvdZeroTwoBins);
}

// The fast coefficient estimator: the last position, group flags and
// significance flags as x265's writer counts them; the levels of a group as
// sign bits, greater-than-one flags of the first eight at the group set's
// second context (read, never advanced) and their excess over one in bits.
TEST(AgainstX265, FastCoefficientEstimatorCostsLevelsByMagnitude) {
    const uint16_t* scan = hevcext_ref::scanOrder(0, 2);
    for (const bool luma : {true, false}) {
        SCOPED_TRACE(luma ? "luma" : "chroma");
        alignas(32) int16_t ones[16] = {};
        for (int pos = 0; pos < 10; ++pos) ones[scan[pos]] = (pos & 1) ? -1 : 1;
        auto cost = [&](const int16_t* c, uint8_t state, bool sbh, bool fastSig) {
            return hevcext_ref::fastCoeffCost({c, 2, luma, state, sbh, fastSig, 7});
        };
        const uint64_t kBit = 32768;
        const auto bin = [](uint8_t st, int b) { return uint64_t{hevcext_ref::entropyBits(st, b)}; };
        const auto a = cost(ones, 20, false, false);
        EXPECT_TRUE(a.levelContextsKept);
        EXPECT_TRUE(a.otherContextsAsWriter);
        // What is not the levels does not depend on the level context.
        const uint64_t rest = a.bits - 10 * kBit - 8 * bin(20, 0);
        const auto b = cost(ones, 50, false, false);
        EXPECT_EQ(b.bits - 10 * kBit - 8 * bin(50, 0), rest);
        EXPECT_NE(a.bits, b.bits);

        // Sign hiding applies (first and last nine apart): the writer saves a
        // bit, the estimator counts every sign.
        const auto hidden = cost(ones, 20, true, false);
        EXPECT_EQ(hidden.bits, a.bits);
        EXPECT_EQ(hidden.writerBits + kBit, a.writerBits);

        // The first coded magnitude (the last position) at 3: one flag of 1
        // and two bits more; a magnitude after the eighth counts its sign only.
        alignas(32) int16_t first3[16], tenth5[16];
        std::memcpy(first3, ones, sizeof ones);
        std::memcpy(tenth5, ones, sizeof ones);
        first3[scan[9]] = 3;
        tenth5[scan[0]] = -5;
        EXPECT_EQ(cost(first3, 20, false, false).bits, rest + 12 * kBit + 7 * bin(20, 0) + bin(20, 1));
        EXPECT_EQ(cost(tenth5, 20, false, false).bits, a.bits);
        EXPECT_NE(cost(tenth5, 20, false, false).writerBits, a.writerBits);

        // A 4x4 block has one group, always the last: the option that leaves
        // the other groups' contexts alone changes nothing.
        const auto fastSig = cost(ones, 20, false, true);
        EXPECT_EQ(fastSig.bits, a.bits);
        EXPECT_TRUE(fastSig.otherContextsAsWriter);
    }

    // 8x8: the last group and group 0 hold coefficients. Costed normally the
    // significance contexts end as the writer's; with the option, group 0's
    // flags leave their contexts as they were.
    const uint16_t* scan8 = hevcext_ref::scanOrder(0, 3);
    alignas(32) int16_t block[64] = {};
    for (int pos : {0, 1, 2, 3, 50}) block[scan8[pos]] = 2;
    const auto plain = hevcext_ref::fastCoeffCost({block, 3, true, 20, false, false, 11});
    const auto fastSig = hevcext_ref::fastCoeffCost({block, 3, true, 20, false, true, 11});
    EXPECT_TRUE(plain.otherContextsAsWriter);
    EXPECT_FALSE(fastSig.otherContextsAsWriter);
    EXPECT_TRUE(fastSig.levelContextsKept);
}

// The exact estimators of the transform tree (split flags, chroma and luma
// CBFs, delta QP, every coefficient block) count what x265's writer counts in
// counting mode and leave the same context states, on random CUs.
TEST(AgainstX265, TransformTreeEstimatorsEqualTheWriterInCountingMode) {
    const auto t = hevcext_ref::checkTransformEstimators(21, 3000);
    EXPECT_EQ(t.r.cases, 3000);
    EXPECT_EQ(t.r.mismatches, 0) << t.r.firstMismatch;
    // Most cases cost coefficient blocks, not only flags.
    EXPECT_GT(t.withCoefficients, 1500);
}

// The estimators of a CU's prediction information (luma and chroma intra
// modes, merge and motion data of every PU) count what x265's writer counts
// in counting mode and leave the same context states, on random CUs.
TEST(AgainstX265, PredictionInfoEstimatorsEqualTheWriterInCountingMode) {
    const auto t = hevcext_ref::checkPredictionEstimators(33, 4000);
    EXPECT_EQ(t.r.cases, 4000);
    EXPECT_EQ(t.r.mismatches, 0) << t.r.firstMismatch;
    // The cases reach every branch of the writer.
    EXPECT_GT(t.intra, 1000);
    EXPECT_GT(t.intraNxN444, 50);
    EXPECT_GT(t.lumaOutsideMpm, 200);
    EXPECT_LT(t.lumaOutsideMpm, t.intra - 200);
    EXPECT_GT(t.inter, 1000);
    EXPECT_GT(t.interB, 500);
    EXPECT_GT(t.merged, 500);
    EXPECT_GT(t.bi, 200);
}

// A luma mode none of the three most probable ones costs its flag bin and
// five bits; the derived chroma mode one bin of 0, any other chroma mode a
// bin of 1 and two bits.
TEST(AgainstX265, IntraModeCostsOfTheEstimators) {
    for (const uint8_t state : {uint8_t{0}, uint8_t{1}, uint8_t{40}, uint8_t{77}, uint8_t{125}}) {
        const auto c = hevcext_ref::modeCosts(state);
        EXPECT_EQ(c.lumaOutsideMpm, hevcext_ref::entropyBits(state, 0) + 5u * 32768) << int(state);
        EXPECT_EQ(c.chromaDerived, hevcext_ref::entropyBits(state, 0)) << int(state);
        EXPECT_EQ(c.chromaOther, hevcext_ref::entropyBits(state, 1) + 2u * 32768) << int(state);
    }
}

// The exact coefficient estimator: as the writer on blocks of every size,
// luma and chroma, with and without sign hiding; with the fast significance
// flags, the groups before the last one leave their significance contexts
// alone while the levels stay exact (their contexts as the writer's).
TEST(AgainstX265, ExactCoefficientEstimatorWithAndWithoutFastSignificanceFlags) {
    std::mt19937 rng(5);
    int differs = 0;
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
        const int n = 1 << (2 * log2Size);
        for (int i = 0; i < 40; ++i) {
            alignas(32) int16_t block[1024] = {};
            for (int j = 0; j < n; ++j) {
                const unsigned r = rng() % 100;
                const int v = r < 75   ? 0
                              : r < 92 ? 1
                              : r < 98 ? 2 + static_cast<int>(rng() % 3)
                                       : static_cast<int>(rng() % 300);
                block[j] = static_cast<int16_t>((rng() & 1) ? -v : v);
            }
            block[rng() % n] = 1;
            const bool luma = i & 1, sbh = (i >> 1) & 1;
            SCOPED_TRACE(testing::Message() << (1 << log2Size) << "x" << (1 << log2Size) << " case " << i);
            const auto exact = hevcext_ref::fastCoeffCost(
                {block, log2Size, luma, uint8_t(rng() % 126), sbh, false, unsigned(rng()), true});
            EXPECT_EQ(exact.bits, exact.writerBits);
            EXPECT_TRUE(exact.allContextsAsWriter);
            const auto fastSig = hevcext_ref::fastCoeffCost(
                {block, log2Size, luma, uint8_t(rng() % 126), sbh, true, unsigned(rng()), true});
            if (log2Size == 2) {
                // One group, always the last: nothing to leave alone.
                EXPECT_EQ(fastSig.bits, fastSig.writerBits);
                EXPECT_TRUE(fastSig.allContextsAsWriter);
            } else if (fastSig.bits != fastSig.writerBits) {
                ++differs;
            }
        }
    }
    // Blocks above 4x4 with coefficients in several groups cost differently.
    EXPECT_GT(differs, 30);

    // 8x8 with the last group and group 0 coded: the level contexts end as the
    // writer's, the significance contexts of group 0 do not.
    const uint16_t* scan8 = hevcext_ref::scanOrder(0, 3);
    alignas(32) int16_t block[64] = {};
    for (int pos : {0, 1, 2, 3, 50}) block[scan8[pos]] = 2;
    const auto plain = hevcext_ref::fastCoeffCost({block, 3, true, 20, false, false, 11, true});
    const auto fastSig = hevcext_ref::fastCoeffCost({block, 3, true, 20, false, true, 11, true});
    EXPECT_EQ(plain.bits, plain.writerBits);
    EXPECT_TRUE(plain.allContextsAsWriter);
    EXPECT_FALSE(fastSig.otherContextsAsWriter);
    EXPECT_TRUE(fastSig.levelContextsAsWriter);
}

// The fast eight-tap kernels must give x265's interpolation byte for byte,
// against both x265's portable kernels and what it installs on this machine.
// The first encoder's "zqOpenZQSIMD" decides whether the table gets the
// six-tap entries: never without it, on AVX2 machines with it.
TEST(AgainstX265, SixTapEntriesOnlyWithTheExtensionKernels) {
    const struct {
        bool openZqSimd, avx2;
        int installed;
    } cases[] = {{false, false, 0}, {false, true, 0}, {true, false, 0}, {true, true, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(hevcext_ref::sixTapInstalledFor(k.openZqSimd, k.avx2), k.installed)
            << "simd " << k.openZqSimd << " avx2 " << k.avx2;
}

TEST(AgainstX265, FastEightTapEqualsStockInterpolation) {
    using namespace interp_test;
    ZqLumaInterp ours[ZQ_NUM_SQUARE_PARTS];
    if (!setupZqInterpPrimitives(ours, 1, zqCpuHasAvx2())) GTEST_SKIP() << "no AVX2 on this machine";
    std::mt19937 rng(77);
    for (const auto* prims : {&hevcext_ref::portable(), &hevcext_ref::native()}) {
        for (int part = 0; part < ZQ_NUM_SQUARE_PARTS; ++part) {
            const int W = 8 << part;
            const auto& x = prims->luma[part];
            const auto& e = ours[part];
            const Plane src = randomPlane(rng);
            for (int phase = 0; phase < 4; ++phase) {
                std::vector<pixel> a(W * 72), b(W * 72);
                x.hpp(src.origin(), kStride, a.data(), 72, phase);
                e.luma_hpp(src.origin(), kStride, b.data(), 72, phase);
                ASSERT_EQ(a, b) << "hpp " << W << " phase " << phase;
                if (W == 8) continue;
                for (int ext = 0; ext < 2; ++ext) {
                    std::vector<int16_t> c(72 * (W + 7), 0), d(72 * (W + 7), 0);
                    x.hps(src.origin(), kStride, c.data(), 72, phase, ext);
                    e.luma_hps(src.origin(), kStride, d.data(), 72, phase, ext);
                    ASSERT_EQ(c, d) << "hps " << W << " phase " << phase << " ext " << ext;
                }
                x.vpp(src.origin(), kStride, a.data(), 72, phase);
                e.luma_vpp(src.origin(), kStride, b.data(), 72, phase);
                ASSERT_EQ(a, b) << "vpp " << W << " phase " << phase;
                std::vector<int16_t> c(W * 72), d(W * 72);
                x.vps(src.origin(), kStride, c.data(), 72, phase);
                e.luma_vps(src.origin(), kStride, d.data(), 72, phase);
                ASSERT_EQ(c, d) << "vps " << W << " phase " << phase;
                // Intermediate input as a horizontal pass of a picture makes it.
                std::vector<int16_t> mid(72 * (W + 7));
                x.hps(src.origin(), kStride, mid.data(), 72, (phase + 1) & 3, 1);
                const int16_t* m = mid.data() + 3 * 72;
                x.vsp(m, 72, a.data(), 72, phase);
                e.luma_vsp(m, 72, b.data(), 72, phase);
                ASSERT_EQ(a, b) << "vsp " << W << " phase " << phase;
                x.vss(m, 72, c.data(), 72, phase);
                e.luma_vss(m, 72, d.data(), 72, phase);
                ASSERT_EQ(c, d) << "vss " << W << " phase " << phase;
            }
        }
    }
}

// The motion-reference counts of a P picture (320x192, 64x64 CTUs: five
// per row, three rows): where each kind of decided CU adds.
TEST(MotionReferenceCounts, WhereEachDecidedCuCounts) {
    using hevcext_ref::MccPu;
    constexpr int kInter = 1, kIntra = 2, kSkip = 5;
    const MccPu none{false, {-1, -1}, {0, 0}, {0, 0}};
    auto l0 = [](int mvx, int mvy) { return MccPu{false, {0, -1}, {mvx, 0}, {mvy, 0}}; };
    struct Case {
        const char* what;
        int x, y, log2Size, depth, predMode;
        std::vector<MccPu> pus;
        std::vector<std::pair<int, int>> expected;  // CTU, count; all others 0
    };
    const Case cases[] = {
        {"skip", 64, 64, 4, 2, kSkip, {l0(-32, 0)}, {}},
        {"intra counts its centre", 32, 0, 5, 1, kIntra, {}, {{0, 1}}},
        {"intra of the CTU's size", 64, 0, 6, 0, kIntra, {}, {}},
        {"inter of the CTU's size", 64, 0, 6, 0, kInter, {l0(64, 64)}, {}},
        // Centre (60, 60), moved to (62, 60): (66, 60) (58, 60) (62, 64) (62, 56).
        {"four points around the moved centre", 56, 56, 3, 3, kInter, {l0(-8, 0)}, {{0, 2}, {1, 1}, {5, 1}}},
        // Quarter pixels to whole ones rounding half up: 1 moves nothing, 2
        // moves the centre to (59, 60), so the right point stays in CTU 0.
        {"a quarter pixel", 56, 56, 3, 3, kInter, {l0(1, 0)}, {{0, 2}, {1, 1}, {5, 1}}},
        {"half a pixel", 56, 56, 3, 3, kInter, {l0(2, 0)}, {{0, 3}, {5, 1}}},
        {"zero vector", 64, 64, 4, 2, kInter, {l0(0, 0)}, {}},
        {"merged unit", 64, 64, 4, 2, kInter, {MccPu{true, {0, -1}, {40, 0}, {0, 0}}}, {}},
        {"unused list", 64, 64, 4, 2, kInter, {none}, {}},
        // Centre (312, 184) moved to (320, 184): only (312, 184) is inside.
        {"points outside the picture", 304, 176, 4, 2, kInter, {l0(-32, 0)}, {{14, 1}}},
        // Two units, both lists each: 16 points, all near CTU 6's centre.
        {"both lists of two units",
         96,
         80,
         4,
         2,
         kInter,
         {MccPu{false, {0, 1}, {4, -4}, {0, 4}}, MccPu{false, {1, 0}, {-4, 8}, {4, 0}}},
         {{6, 16}}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> counts(15, 0);
        hevcext_ref::mccCountCu(counts.data(), 320, 192, 64, c.x, c.y, c.log2Size, c.depth, c.predMode, c.pus.data(),
                                static_cast<int>(c.pus.size()));
        std::vector<int32_t> expected(15, 0);
        for (const auto& [ctu, n] : c.expected) expected[ctu] = n;
        EXPECT_EQ(counts, expected) << c.what;
    }
}

// The skip test by the skip CUs around: the CU's CTU and its present
// neighbours pool their skips of the CU's depth; the test needs enough of
// them, a large enough share of all their skips, and a cost below their mean.
TEST(SkipByTheSkipsAround, PoolsTheCtuAndItsNeighbours) {
    using hevcext_ref::SkipStats;
    const SkipStats absent{false, {}, {}};
    // Depth 2: 6 skips at mean 1000 in the CTU, 4 at mean 1500 in the left
    // one: 10 at mean 1200; 2 more at depth 3 make the share 10/12.
    const SkipStats own{true, {0, 0, 1000, 500}, {0, 0, 6, 2}};
    const SkipStats left{true, {0, 0, 1500, 0}, {0, 0, 4, 0}};
    struct Case {
        const char* what;
        int option;
        SkipStats ctus[5];
        uint64_t rdCost;
        double ratio;
        bool skip;
    };
    const Case cases[] = {
        {"below the pooled mean", 1, {own, absent, absent, absent, left}, 1199, 0.5, true},
        {"at the pooled mean", 1, {own, absent, absent, absent, left}, 1200, 0.5, false},
        {"share not above the ratio", 1, {own, absent, absent, absent, left}, 1000, 10.0 / 12, false},
        {"fewer than ten without the neighbour", 1, {own, absent, absent, absent, absent}, 900, 0.5, false},
        // The same neighbour as the above CTU counts the same.
        {"the above neighbour", 1, {own, left, absent, absent, absent}, 1199, 0.5, true},
        // Option 2: four skips are enough, the share may be 0.9 of the ratio
        // and the mean has a fifth more allowance (1000 x 1.2).
        {"wider allowance, own skips", 2, {own, absent, absent, absent, absent}, 1199, 0.8, true},
        {"wider allowance, above its mean", 2, {own, absent, absent, absent, absent}, 1200, 0.8, false},
        {"wider allowance, share too small", 2, {own, absent, absent, absent, absent}, 900, 0.84, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hevcext_ref::glfsFastSkip(c.option, c.ctus, 2, c.rdCost, c.ratio), c.skip) << c.what;
}

// The CTU depth range of a P picture (mode 2, QP 22): the co-located
// motion-reference count per 8x8 area of the CU's depth (4 at depth 1)
// decides how far below the minimum depth the CU may split, the
// neighbours' counts (present ones only) whether a busy CTU stops at once;
// without the counts one depth below is the limit, and a cheap best mode
// by SA8D (below 3000 at depth 1) stops at the minimum depth.
TEST(CtuDepthRange, CountsAndNeighboursLimitTheDepth) {
    using hevcext_ref::DepthRangeCase;
    const bool none[5] = {false, false, false, false, false};
    struct Case {
        const char* what;
        DepthRangeCase c;
        bool stop;
    };
    auto with = [&](int useMc, int minDepth, uint64_t sa8d, int mcc, std::initializer_list<int> present) {
        DepthRangeCase c{2, useMc, 22, 1, minDepth, sa8d, mcc, {0, 0, 0, 0, 0}, {}};
        std::copy(none, none + 5, c.refPresent);
        for (int i : present) c.refPresent[i] = true;
        return c;
    };
    const Case cases[] = {
        {"few references: one depth below the minimum", with(1, 0, 5000, 4, {}), true},
        {"some references: two depths below", with(1, 0, 5000, 20, {}), false},
        {"many references, quiet neighbours", with(1, 0, 5000, 40, {1, 2, 3, 4}), true},
        {"many references, no neighbours", with(1, 0, 5000, 40, {}), false},
        // The left one alone halves the average: still busy.
        {"many references, the left neighbour", with(1, 0, 5000, 40, {4}), false},
        // Diagonal neighbours without an above one do not count (counted,
        // they would make the average 10).
        {"many references, diagonals without above", with(1, 0, 5000, 40, {2, 3, 4}), false},
        {"without counts: one depth below", with(0, 0, 5000, 0, {}), true},
        {"without counts, at the minimum depth", with(0, 1, 5000, 0, {}), false},
        {"cheap best mode at the minimum depth", with(0, 1, 2999, 0, {}), true},
        {"best mode just not cheap", with(0, 1, 3000, 0, {}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(hevcext_ref::controlCuRange(c.c), c.stop) << c.what;

    // Mode 3 reads the lowres cost the minimum depth was judged by: at depth
    // 0 a CTU cheaper than 9 QP steps + 250 (QP 22: 13 steps, 367) is coded
    // whole; without a cost it never is.
    auto lowres = [&](int64_t cost) {
        DepthRangeCase c = with(0, 0, 100000, 0, {});
        c.mode = 3;
        c.depth = 0;
        c.lowresCost = cost;
        return hevcext_ref::controlCuRange(c);
    };
    EXPECT_TRUE(lowres(366));
    EXPECT_FALSE(lowres(367));
    EXPECT_FALSE(lowres(INT64_MAX));
}

// The lowres minimum depth: a CTU whose 2x2 lowres blocks cost at least 800
// (mode 3) or 600 (mode 4), the cheaper of intra and inter, is not analysed
// whole; with mode 4 a 32x32 CU costlier than 75 QP steps is not either.
// Only the blocks at the CU's top-left pixel count.
TEST(LowresMinimumDepth, CostlyBlocksRaiseTheMinimumDepth) {
    // Two CTUs side by side: 8 x 4 lowres blocks of 8 half-resolution pixels.
    constexpr int kRow = 8, kCol = 4;
    std::vector<int32_t> intra(kRow * kCol, 100), inter(kRow * kCol, 50);
    // The second CTU's first 2x2 blocks: intra 900 throughout, inter 700 on average.
    for (int r = 0; r < 2; ++r)
        for (int c = 4; c < 6; ++c) {
            intra[r * kRow + c] = 900;
            inter[r * kRow + c] = (r + c) & 1 ? 600 : 800;
        }
    struct Case {
        const char* what;
        int mode, depth, x, y;
        uint32_t minDepth;
        int64_t cost;
    };
    const Case cases[] = {
        {"cheap CTU, mode 3", 3, 0, 0, 0, 0, 50},
        {"costly CTU, mode 3 (700 below 800)", 3, 0, 64, 0, 0, 700},
        {"costly CTU, mode 4 (700 from 600)", 4, 0, 64, 0, 1, 700},
        // QP 22: 13 steps, 975; the block alone: min(900, 800).
        {"32x32 CU, mode 4, below 75 steps", 4, 1, 64, 0, 1, 800},
        {"32x32 CU, mode 3: not judged", 3, 1, 64, 0, 1, INT64_MAX},
        {"other modes leave it", 2, 0, 64, 0, 0, INT64_MAX},
    };
    for (const auto& c : cases) {
        int64_t cost = INT64_MAX;
        const uint32_t start = c.depth == 1 ? 1u : 0u;
        EXPECT_EQ(hevcext_ref::minDepthByLowres(c.mode, 22, c.depth, start, intra.data(), inter.data(), kRow, kCol, c.x,
                                                c.y, &cost),
                  c.minDepth)
            << c.what;
        EXPECT_EQ(cost, c.cost) << c.what;
    }
    // QP 10 (3 steps, 225): the same 32x32 CU is costly.
    int64_t cost = INT64_MAX;
    EXPECT_EQ(hevcext_ref::minDepthByLowres(4, 10, 1, 1, intra.data(), inter.data(), kRow, kCol, 64, 0, &cost), 2u);
}

// The pixel skip detector: a block flat against its mean is not split; the
// allowance widens where the CTU and its neighbours hold many skip CUs of the
// depth (only present neighbours count); a black block never is flat.
TEST(PixelSkipDetector, FlatBlocksAgainstTheSkipsAround) {
    alignas(32) uint8_t block[64 * 64];
    // 32x32, mean 120, a deviation of 4 or 5: below 120 / 24 = 5 with many
    // skips around, not below 120 / 30 = 4 without.
    auto fill = [&](int size, int base, int amp) {
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c)
                block[r * 64 + c] = static_cast<uint8_t>(base + (((r + c) & 1) ? amp : -amp));
    };
    const uint32_t few[4] = {1, 1, 1, 1}, many[4] = {0, 2, 0, 0};
    const uint32_t* alone[5] = {few, nullptr, nullptr, nullptr, nullptr};
    const uint32_t* around[5] = {many, many, nullptr, nullptr, many};
    const uint32_t* diagonalsOnly[5] = {many, nullptr, many, many, nullptr};
    uint32_t sd = 0, mean = 0;
    fill(32, 120, 4);
    EXPECT_FALSE(hevcext_ref::skipDetect(alone, 1, block, 64, 5, &sd, &mean));
    EXPECT_EQ(sd, 4u);
    EXPECT_EQ(mean, 120u);
    EXPECT_TRUE(hevcext_ref::skipDetect(around, 1, block, 64, 5, &sd, &mean));  // 6 skips at depth 1
    // Diagonal neighbours without an above one do not count: 2 skips.
    EXPECT_FALSE(hevcext_ref::skipDetect(diagonalsOnly, 1, block, 64, 5, &sd, &mean));
    fill(32, 120, 3);
    EXPECT_TRUE(hevcext_ref::skipDetect(alone, 1, block, 64, 5, &sd, &mean));
    // 16x16: mean / 10 with few skips.
    fill(16, 120, 11);
    EXPECT_TRUE(hevcext_ref::skipDetect(alone, 2, block, 64, 4, &sd, &mean));
    fill(16, 120, 12);
    EXPECT_FALSE(hevcext_ref::skipDetect(alone, 2, block, 64, 4, &sd, &mean));
    fill(16, 0, 0);
    EXPECT_FALSE(hevcext_ref::skipDetect(alone, 2, block, 64, 4, &sd, &mean));
    EXPECT_EQ(mean, 0u);
}

}  // namespace

// The extension's fields of the analysis' records: a mode's SA8D-type
// distortion right after its SA8D bits, its merge threshold after the stock
// cost fields; a depth's split count, forced split and minimum depth in turn.
TEST(AnalysisRecords, TheExtensionsFieldsSitWhereTheRecordsKeepThem) {
    const hevcext_ref::AnalysisRecordLayout l = hevcext_ref::analysisRecordLayout();
    EXPECT_EQ(l.sa8dDistortion, l.sa8dBits + sizeof(uint32_t));
    EXPECT_GT(l.interThreshold, l.coeffBits);
    EXPECT_LT(l.splitChildCount, l.downUpForced);
    EXPECT_LT(l.downUpForced, l.minDepth);
}
