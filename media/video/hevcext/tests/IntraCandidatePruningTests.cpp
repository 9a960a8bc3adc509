#include "media/video/hevcext/IntraCandidatePruning.h"

#include <gtest/gtest.h>

#include <vector>

using namespace x265;

namespace {

std::vector<uint32_t> prune(const std::vector<uint32_t>& modes, const uint32_t mpm[3]) {
    std::vector<uint64_t> cost(modes.size());
    for (size_t i = 0; i < cost.size(); ++i) cost[i] = 100 + i;
    uint64_t oc[35];
    uint32_t om[35];
    const int n = excludeCandForRdo(cost.data(), modes.data(), static_cast<int>(modes.size()), oc, om, mpm);
    for (int i = 0; i < n; ++i) EXPECT_EQ(oc[i], 100 + std::find(modes.begin(), modes.end(), om[i]) - modes.begin());
    return std::vector<uint32_t>(om, om + n);
}

TEST(IntraCandidatePruning, CutAfterTheLastMpmAndCloseAngles) {
    const uint32_t noMpm[3] = {30, 31, 32};
    EXPECT_EQ(prune({5, 18, 24, 8, 14, 20, 4, 28}, noMpm), (std::vector<uint32_t>{5, 18, 24}));
    const uint32_t mpm12[3] = {0, 1, 12};
    EXPECT_EQ(prune({26, 10, 27, 2, 9, 12, 18, 22}, mpm12), (std::vector<uint32_t>{26, 10, 2}));
    // Planar and DC neither remove nor get removed by the angle step.
    const uint32_t mpmDc[3] = {1, 26, 10};
    EXPECT_EQ(prune({0, 1, 2, 3}, mpmDc), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(prune({2, 0, 1, 4}, mpmDc), (std::vector<uint32_t>{2, 0, 1}));
    // Positions 0 and 1 stay even when close to each other.
    EXPECT_EQ(prune({10, 11, 30}, noMpm), (std::vector<uint32_t>{10, 11, 30}));
    EXPECT_EQ(prune({}, noMpm), (std::vector<uint32_t>{}));
}

TEST(IntraCandidatePruning, SortSkipsRemovedEntries) {
    const uint64_t cost[5] = {50, kZqRemovedCost, 10, 50, 20};
    const uint32_t mode[5] = {3, kZqRemovedMode, 7, 9, 11};
    uint64_t oc[5];
    uint32_t om[5];
    ASSERT_EQ(sortCandidate(cost, mode, 5, oc, om), 4);
    // Swapped forward position by position: equal costs may change order.
    EXPECT_EQ((std::vector<uint32_t>(om, om + 4)), (std::vector<uint32_t>{7, 11, 9, 3}));
    EXPECT_EQ(oc[0], 10u);
}

TEST(IntraCandidatePruning, ListHeadMemory) {
    IntraListMemory mem;
    const uint32_t a[4] = {26, 10, 1, 0};
    EXPECT_FALSE(mem.checkIntraSkipRdo(a, 4)) << "first call";
    EXPECT_TRUE(mem.checkIntraSkipRdo(a, 4));
    const uint32_t b[2] = {26, 10};
    EXPECT_FALSE(mem.checkIntraSkipRdo(b, 2)) << "shorter than the remembered head";
    EXPECT_TRUE(mem.checkIntraSkipRdo(a, 3)) << "head of two now";
    const uint32_t c[3] = {26, 11, 1};
    EXPECT_FALSE(mem.checkIntraSkipRdo(c, 3));
}

}  // namespace
