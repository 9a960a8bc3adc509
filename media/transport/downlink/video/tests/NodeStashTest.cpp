// Reused container nodes: entries that go keep their nodes (up to the
// capacity) and the next entries take them; the containers behave as usual.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "media/transport/downlink/video/NodeStash.h"

namespace {

TEST(NodeStashTest, MapEntriesReuseNodesAndKeepMapSemantics) {
    std::map<uint32_t, uint32_t> m;
    NodeStash<std::map<uint32_t, uint32_t>> stash(2);
    EXPECT_TRUE(stash.emplace(m, 1, 10));
    EXPECT_FALSE(stash.emplace(m, 1, 11));  // an existing key keeps its value
    stash.set(m, 2, 20);
    stash.set(m, 3, 30);
    stash.set(m, 2, 21);
    EXPECT_EQ(m, (std::map<uint32_t, uint32_t>{{1, 10}, {2, 21}, {3, 30}}));
    stash.clear(m);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(stash.spare(), 2u);  // at most the capacity is kept
    EXPECT_TRUE(stash.emplace(m, 5, 50));
    EXPECT_FALSE(stash.emplace(m, 5, 51));
    EXPECT_EQ(stash.spare(), 1u);
    EXPECT_EQ(m.at(5), 50u);
}

// With spare nodes and without, in any order of keys (before, between and
// after those there, and on them), emplace and set leave the map as the
// plain map's own emplace and operator[] do.
TEST(NodeStashTest, MapEntriesLandAsThePlainMapPutsThem) {
    for (size_t capacity : {0u, 3u, 64u}) {
        std::map<uint32_t, uint32_t> m, expected;
        NodeStash<std::map<uint32_t, uint32_t>> stash(capacity);
        for (uint32_t k : {40u, 41u, 42u}) stash.emplace(m, k, 0u);
        stash.clear(m);  // leaves up to `capacity` spares
        uint32_t value = 1;
        for (uint32_t k : {50u, 10u, 30u, 30u, 70u, 20u, 10u, 60u, 5u, 70u, 55u}) {
            const bool setIt = value % 3 == 0;
            if (setIt) {
                stash.set(m, k, value);
                expected[k] = value;
            } else {
                EXPECT_EQ(stash.emplace(m, k, value), expected.emplace(k, value).second) << k;
            }
            ++value;
        }
        EXPECT_EQ(m, expected) << "capacity " << capacity;
    }
}

TEST(NodeStashTest, SetInsertsAndErasesThroughTheStash) {
    std::set<int> s;
    NodeStash<std::set<int>> stash(8);
    for (int v : {5, 1, 3}) EXPECT_TRUE(stash.insert(s, v));
    auto next = stash.erase(s, s.begin());  // 1 goes
    EXPECT_EQ(*next, 3);
    EXPECT_EQ(stash.spare(), 1u);
    EXPECT_FALSE(stash.insert(s, 3));  // already there: the node stays spare
    EXPECT_EQ(stash.spare(), 1u);
    EXPECT_TRUE(stash.insert(s, 7));
    EXPECT_EQ(stash.spare(), 0u);
    EXPECT_EQ(s, (std::set<int>{3, 5, 7}));
}

TEST(NodeStashTest, HintedInsertsGoWhereTheyBelongWhateverTheHint) {
    std::set<int> s;
    NodeStash<std::set<int>> stash(8);
    for (int v : {10, 20, 30}) stash.insert(s, v);
    stash.erase(s, s.begin());
    stash.erase(s, s.begin());                          // 30 is left, two nodes spare
    auto [at, added] = stash.insert(s, s.begin(), 25);  // the right hint
    EXPECT_TRUE(added);
    EXPECT_EQ(*at, 25);
    std::tie(at, added) = stash.insert(s, s.end(), 5);  // a wrong one
    EXPECT_TRUE(added);
    EXPECT_EQ(*at, 5);
    std::tie(at, added) = stash.insert(s, s.begin(), 25);  // already there: refused, pointing at it
    EXPECT_FALSE(added);
    EXPECT_EQ(*at, 25);
    EXPECT_EQ(stash.spare(), 0u);
    std::tie(at, added) = stash.insert(s, s.end(), 40);  // no spare node: the set makes one
    EXPECT_TRUE(added);
    EXPECT_EQ(s, (std::set<int>{5, 25, 30, 40}));
}

// From any entry given as the place to look first (the right one, the one
// after k's, a wrong one before or after, end()), with spare nodes and
// without, an emplace
// leaves the map as the plain map's emplace does and points at k's entry.
TEST(NodeStashTest, EmplacesNearAnyEntryLandAsThePlainMapPutsThem) {
    for (size_t capacity : {0u, 64u}) {
        for (uint32_t k : {5u, 10u, 15u, 20u, 25u, 30u, 35u}) {
            const std::map<uint32_t, uint32_t> start{{10, 1}, {20, 2}, {30, 3}};
            for (size_t nearAt = 0; nearAt <= start.size(); ++nearAt) {
                std::map<uint32_t, uint32_t> m = start, expected = start;
                NodeStash<std::map<uint32_t, uint32_t>> stash(capacity);
                stash.fill();
                auto near = std::next(m.begin(), static_cast<long>(nearAt));
                auto [at, added] = stash.emplaceNear(m, near, k, 9u);
                EXPECT_EQ(added, expected.emplace(k, 9u).second) << k << " near " << nearAt;
                EXPECT_EQ(m, expected) << k << " near " << nearAt;
                ASSERT_NE(at, m.end());
                EXPECT_EQ(at->first, k);
            }
        }
    }
}

}  // namespace
