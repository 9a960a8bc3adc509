#include "media/transport/common/erasure/Cauchy256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "media/transport/common/erasure/MemXor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a test once per coding path; a path the processor lacks is skipped.
class CauchyPaths : public ::testing::TestWithParam<CauchyPath> {
protected:
    void SetUp() override {
        if (!cauchy_256_path_available(GetParam())) GTEST_SKIP() << "this processor lacks the path";
        cauchy_256_set_path(GetParam());
    }
    void TearDown() override { cauchy_256_set_path(CauchyPath::Auto); }
};

std::string pathName(const ::testing::TestParamInfo<CauchyPath>& info) {
    switch (info.param) {
        case CauchyPath::Auto:
            return "Auto";
        case CauchyPath::Scalar:
            return "Scalar";
        case CauchyPath::Avx2:
            return "Avx2";
        case CauchyPath::Gfni:
            return "Gfni";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Path, CauchyPaths,
                         ::testing::Values(CauchyPath::Auto, CauchyPath::Scalar, CauchyPath::Avx2, CauchyPath::Gfni),
                         pathName);

TEST(CauchyPath, NamesAndDefault) {
    const struct {
        const char* name;
        CauchyPath path;
    } cases[] = {{"scalar", CauchyPath::Scalar}, {"AVX2", CauchyPath::Avx2}, {"gfni", CauchyPath::Gfni},
                 {"auto", CauchyPath::Auto},     {"", CauchyPath::Auto},     {"sse", CauchyPath::Auto},
                 {nullptr, CauchyPath::Auto}};
    for (const auto& c : cases) EXPECT_EQ(cauchy_256_path_from_name(c.name), c.path) << (c.name ? c.name : "null");
    EXPECT_TRUE(cauchy_256_path_available(CauchyPath::Scalar));
    cauchy_256_set_path(CauchyPath::Scalar);
    EXPECT_EQ(cauchy_256_path(), CauchyPath::Scalar);
    cauchy_256_set_path(CauchyPath::Auto);
    EXPECT_EQ(cauchy_256_path(), CauchyPath::Auto);
}

TEST(CauchyField, LogExpAndInverseTablesHoldTheirPublishedValues) {
    const uint16_t* log = cauchy_gf::logTable();
    const uint8_t* exp = cauchy_gf::expTable();
    const uint8_t* inv = cauchy_gf::invTable();
    EXPECT_EQ(log[0], 512);
    EXPECT_EQ(log[1], 255);
    EXPECT_EQ(log[2], 1);
    EXPECT_EQ(log[3], 99);
    EXPECT_EQ(log[4], 2);
    const uint8_t expHead[] = {1, 2, 4, 8, 16, 32, 64, 128, 135, 137, 149, 173, 221, 61, 122, 244};
    EXPECT_TRUE(std::equal(std::begin(expHead), std::end(expHead), exp));
    EXPECT_EQ(exp[255], 1);
    EXPECT_EQ(exp[510], 1);
    EXPECT_TRUE(std::all_of(exp + 511, exp + 1040, [](uint8_t v) { return v == 0; }));
    const uint8_t invHead[] = {0, 1, 195, 130, 162, 126, 65, 90};
    EXPECT_TRUE(std::equal(std::begin(invHead), std::end(invHead), inv));
    EXPECT_EQ(cauchy_gf::elementWeight(1), 8);
}

TEST(CauchyField, MultiplyAndDivideTablesAgreeWithLogExpForEveryPair) {
    const uint16_t* log = cauchy_gf::logTable();
    const uint8_t* exp = cauchy_gf::expTable();
    const uint8_t* inv = cauchy_gf::invTable();
    const uint8_t* mul = cauchy_gf::mulTable();
    const uint8_t* div = cauchy_gf::divTable();
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(mul[y * 256 + x], exp[log[y] + log[x]]) << y << "*" << x;
            ASSERT_EQ(mul[y * 256 + x], mul[x * 256 + y]);
            if (y != 0) {
                ASSERT_EQ(mul[y * 256 + div[y * 256 + x]], x) << x << "/" << y;
            }
        }
        if (y != 0) {
            ASSERT_EQ(mul[y * 256 + inv[y]], 1);
        }
    }
    EXPECT_EQ(div[0 * 256 + 7], 0);
    EXPECT_EQ(div[7 * 256 + 0], 0);
}

struct Prefix {
    int m;
    int row;
    std::vector<int> head;
};

TEST(CauchyMatrix, FixedTablesBeginWithThePublishedColumns) {
    const std::vector<Prefix> cases = {
        {2, 1, {1, 195, 2, 4, 162, 81, 8, 194, 3, 97, 6, 163}},
        {3, 1, {4, 16, 81, 6, 5, 80, 162, 83, 8, 235, 48, 163}},
        {3, 2, {16, 4, 6, 81, 80, 5, 83, 162, 178, 48, 235, 9}},
        {4, 1, {195, 2, 1, 65, 149, 99, 34, 81, 16, 163, 186, 72}},
        {4, 2, {167, 6, 22, 235, 1, 96, 163, 138, 198, 241, 8, 160}},
        {4, 3, {81, 154, 192, 4, 2, 162, 146, 34, 73, 163, 230, 186}},
        {5, 1, {81, 227, 178, 171, 4, 24, 46, 101, 67, 243, 83, 10}},
        {5, 2, {229, 4, 32, 162, 227, 213, 10, 102, 48, 44, 12, 46}},
        {5, 3, {48, 64, 8, 81, 227, 162, 88, 80, 166, 20, 134, 97}},
        {5, 4, {81, 8, 16, 233, 112, 25, 40, 1, 18, 101, 72, 98}},
        {6, 1, {120, 3, 193, 22, 16, 87, 2, 233, 6, 239, 10, 101}},
        {6, 2, {81, 162, 168, 178, 97, 194, 8, 4, 35, 152, 93, 24}},
        {6, 3, {195, 48, 66, 64, 97, 41, 102, 71, 201, 6, 194, 100}},
        {6, 4, {48, 140, 199, 8, 109, 198, 32, 227, 12, 165, 197, 162}},
        {6, 5, {209, 69, 1, 80, 14, 194, 187, 235, 18, 2, 23, 242}},
    };
    uint8_t buffer[1024];
    for (const Prefix& c : cases) {
        int stride = -1;
        bool dynamic = true;
        const uint8_t* rows = cauchy_matrix(10, c.m, stride, buffer, dynamic);
        ASSERT_EQ(stride, 256 - c.m);
        EXPECT_FALSE(dynamic);
        std::vector<int> got(rows + (c.row - 1) * stride, rows + (c.row - 1) * stride + 12);
        EXPECT_EQ(got, c.head) << "m " << c.m << " row " << c.row;
    }
}

TEST(CauchyMatrix, FixedTablesAreNonzeroAndOrderedByColumnWeight) {
    uint8_t buffer[1024];
    for (int m = 2; m <= 6; ++m) {
        int stride = 0;
        bool dynamic = false;
        const uint8_t* rows = cauchy_matrix(1, m, stride, buffer, dynamic);
        int last = 0;
        for (int j = 0; j < stride; ++j) {
            int w = 0;
            for (int l = 0; l < m - 1; ++l) {
                ASSERT_NE(rows[l * stride + j], 0) << m << " " << j;
                w += cauchy_gf::elementWeight(rows[l * stride + j]);
            }
            ASSERT_GE(w, last) << "m " << m << " column " << j;
            last = w;
        }
        if (m == 2) {  // every nonzero element except 63, once each
            std::vector<int> row(rows, rows + stride);
            std::sort(row.begin(), row.end());
            std::vector<int> want;
            for (int e = 1; e < 256; ++e)
                if (e != 63) want.push_back(e);
            EXPECT_EQ(row, want);
        }
    }
}

TEST(CauchyMatrix, LargeCodesUseTheComputedCauchyRows) {
    const uint8_t* x7 = cauchy_gf::columnList(7);
    const std::vector<int> head = {88, 49, 27, 7, 166, 118, 21, 45, 96, 142, 41, 134};
    EXPECT_EQ(std::vector<int>(x7, x7 + 12), head);

    uint8_t buffer[1024] = {};
    int stride = 0;
    bool dynamic = true;
    const uint8_t* rows = cauchy_matrix(20, 7, stride, buffer, dynamic);
    EXPECT_EQ(rows, buffer);
    EXPECT_FALSE(dynamic);
    EXPECT_EQ(stride, 20);
    EXPECT_EQ(rows[0], 2);    // 1 / (1 + 194)
    EXPECT_EQ(rows[1], 158);  // 88 / (88 + 194)
    EXPECT_EQ(rows[stride], 195);

    // 100 x 19 rows do not fit the caller's 1024 bytes.
    const uint8_t* big = cauchy_matrix(100, 20, stride, buffer, dynamic);
    EXPECT_TRUE(dynamic);
    EXPECT_NE(big, buffer);
    EXPECT_EQ(stride, 100);
    EXPECT_EQ(big[0], 2);
    delete[] big;
}

TEST(CauchyInit, OnlyVersionTwoIsAccepted) {
    EXPECT_EQ(_cauchy_256_init(1), -1);
    EXPECT_EQ(_cauchy_256_init(2), 0);
    EXPECT_EQ(_cauchy_256_init(2), 0);
}

// Element 2 has the rows 2, 4, ..., 128, 135: recovery sub-block i (< 7) is
// data sub-block i + 1 and sub-block 7 is sub-blocks 0, 1, 2 and 7.
TEST_P(CauchyPaths, BitMatrixLayoutOfRecoveryBlocks) {
    Bytes zero(8, 0), d2 = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    const uint8_t* data[] = {zero.data(), zero.data(), d2.data()};  // column 2 of m = 2 is 2
    Bytes rec(16, 0xEE);
    ASSERT_EQ(cauchy_256_encode(3, 2, data, rec.data(), 8), 0);
    const Bytes parity = d2;
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 8), parity);
    const Bytes want = {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01 ^ 0x02 ^ 0x04 ^ 0x80};
    EXPECT_EQ(Bytes(rec.begin() + 8, rec.end()), want);
}

// Recovery blocks straight from the definition: element (l, j) of the
// matrix applied to data block j as a bit matrix, one bit at a time.
TEST_P(CauchyPaths, RecoveryBlocksMatchTheBitMatrixDefinition) {
    std::mt19937 rng(11);
    const uint8_t* mul = cauchy_gf::mulTable();
    // Sub-blocks (bytes / 8) below, at and above the kernels' lane widths,
    // whole and partial chunks, packet and audio sizes.
    for (auto [k, m, bytes] :
         {std::tuple{10, 2, 1200}, std::tuple{10, 3, 1200}, std::tuple{7, 6, 520}, std::tuple{12, 9, 2048},
          std::tuple{5, 4, 64}, std::tuple{6, 3, 200}, std::tuple{4, 2, 72}, std::tuple{3, 7, 8},
          std::tuple{10, 3, 160}, std::tuple{9, 5, 248}, std::tuple{8, 4, 256}, std::tuple{6, 6, 264},
          std::tuple{5, 3, 512}, std::tuple{20, 5, 1296}, std::tuple{40, 10, 1280}, std::tuple{3, 4, 4104},
          std::tuple{70, 30, 1296}}) {
        std::vector<Bytes> data(k, Bytes(bytes));
        std::vector<const uint8_t*> ptrs;
        for (auto& d : data) {
            for (auto& v : d) v = static_cast<uint8_t>(rng());
            ptrs.push_back(d.data());
        }
        Bytes rec(static_cast<size_t>(m) * bytes);
        ASSERT_EQ(cauchy_256_encode(k, m, ptrs.data(), rec.data(), bytes), 0);
        uint8_t buffer[1024];
        int stride = 0;
        bool dynamic = false;
        const uint8_t* rows = cauchy_matrix(k, m, stride, buffer, dynamic);
        const int sub = bytes / 8;
        for (int l = 0; l < m; ++l) {
            Bytes want(bytes, 0);
            for (int j = 0; j < k; ++j) {
                uint8_t r = l == 0 ? 1 : rows[(l - 1) * stride + j];
                for (int i = 0; i < 8; ++i, r = mul[2 * 256 + r])
                    for (int src = 0; src < 8; ++src)
                        if (l == 0 ? src == i : ((r >> src) & 1))
                            for (int t = 0; t < sub; ++t) want[i * sub + t] ^= data[j][src * sub + t];
            }
            ASSERT_EQ(Bytes(rec.begin() + l * bytes, rec.begin() + (l + 1) * bytes), want)
                << "k " << k << " m " << m << " row " << l;
        }
        if (dynamic) delete[] rows;
    }
}

TEST(CauchyEncode, SingleBlockIsCopiedAndDecodesToRowZero) {
    Bytes d = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t* data[] = {d.data()};
    Bytes rec(3 * d.size());
    ASSERT_EQ(cauchy_256_encode(1, 3, data, rec.data(), 16), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(rec.begin() + 16 * i, rec.begin() + 16 * (i + 1)), d);
    Block b{rec.data() + 32, 3};
    EXPECT_EQ(cauchy_256_decode(1, 3, &b, 16), 0);
    EXPECT_EQ(b.row, 0);
}

TEST(CauchyEncode, SingleRecoveryBlockIsParityAndRebuildsTheMissingBlock) {
    std::mt19937 rng(7);
    const int k = 5, bytes = 24;  // 24 is no problem with m = 1: no sub-blocks
    std::vector<Bytes> d(k, Bytes(bytes));
    for (auto& b : d)
        for (auto& v : b) v = static_cast<uint8_t>(rng());
    std::vector<const uint8_t*> ptrs;
    for (auto& b : d) ptrs.push_back(b.data());
    Bytes rec(bytes);
    ASSERT_EQ(cauchy_256_encode(k, 1, ptrs.data(), rec.data(), bytes), 0);
    Bytes x(bytes, 0);
    for (auto& b : d)
        for (int i = 0; i < bytes; ++i) x[i] ^= b[i];
    EXPECT_EQ(rec, x);

    std::vector<Block> blocks = {
        {d[0].data(), 0}, {d[1].data(), 1}, {rec.data(), k}, {d[3].data(), 3}, {d[4].data(), 4}};
    Bytes lost = d[2];
    ASSERT_EQ(cauchy_256_decode(k, 1, blocks.data(), bytes), 0);
    EXPECT_EQ(rec, lost);
    EXPECT_EQ(blocks[2].row, k);  // left as it was
}

TEST(CauchyDecode, AllDataRecordsChangeNothing) {
    Bytes a(16, 1), b(16, 2), c(16, 3);
    std::vector<Block> blocks = {{c.data(), 2}, {a.data(), 0}, {b.data(), 1}};
    EXPECT_EQ(cauchy_256_decode(3, 4, blocks.data(), 16), 0);
    EXPECT_EQ(a, Bytes(16, 1));
    EXPECT_EQ(c, Bytes(16, 3));
    EXPECT_EQ(blocks[0].row, 2);
}

// Repeated rows make the system unsolvable: the contents are then undefined,
// but the call still completes.
TEST_P(CauchyPaths, RepeatedRecoveryRowsStillReturn) {
    Bytes a(64, 1), r1(64, 2), r2(64, 3);
    std::vector<Block> blocks = {{a.data(), 0}, {r1.data(), 4}, {r2.data(), 4}};
    EXPECT_EQ(cauchy_256_decode(3, 3, blocks.data(), 64), 0);
    EXPECT_EQ(blocks[1].row, 1);
    EXPECT_EQ(blocks[2].row, 2);
}

TEST(CauchyBounds, GroupSizeAndBlockSizeLimits) {
    Bytes d(8, 0x5A);
    std::vector<const uint8_t*> ptrs(255, d.data());
    Bytes rec(2 * 8, 0);
    EXPECT_EQ(cauchy_256_encode(254, 2, ptrs.data(), rec.data(), 8), 0);  // 256 accepted
    rec.assign(rec.size(), 0);
    EXPECT_EQ(cauchy_256_encode(255, 2, ptrs.data(), rec.data(), 8), -1);  // 257
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 8), Bytes(8, 0x5A));        // parity still there
    Bytes d12(12, 1), rec12(2 * 12);
    const uint8_t* ptrs12[] = {d12.data(), d12.data(), d12.data()};
    EXPECT_EQ(cauchy_256_encode(3, 2, ptrs12, rec12.data(), 12), -1);
    EXPECT_EQ(cauchy_256_encode(0, 2, ptrs.data(), rec.data(), 8), -1);
    EXPECT_EQ(cauchy_256_encode(3, 2, ptrs.data(), rec.data(), -8), -1);

    Bytes r(12);
    std::vector<Block> blocks = {{d.data(), 0}, {r.data(), 3}, {d.data(), 2}};
    EXPECT_EQ(cauchy_256_decode(3, 2, blocks.data(), 12), -1);
}

// A record naming a row past the code (the caller must not pass one) gives
// unspecified data, but the call completes with 0, reads no generator row
// that does not exist, and leaves the data records alone.
TEST(CauchyBounds, ARowPastTheCodeStillReturns) {
    struct Case {
        int m;
        uint8_t row;
    } cases[] = {{2, 5}, {3, 250}, {8, 11}, {8, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE("m " + std::to_string(c.m) + " row " + std::to_string(c.row));
        Bytes a(16, 0x11), b(16, 0x22), r(16, 0x33);
        Block blocks[] = {{a.data(), 0}, {r.data(), c.row}, {b.data(), 2}};
        EXPECT_EQ(cauchy_256_decode(3, c.m, blocks, 16), 0);
        EXPECT_EQ(blocks[0].row, 0);
        EXPECT_EQ(blocks[2].row, 2);
        EXPECT_EQ(blocks[1].row, 1);  // the one erasure, as for any recovery record
        EXPECT_EQ(a, Bytes(16, 0x11));
        EXPECT_EQ(b, Bytes(16, 0x22));
    }
}

// Encodes k random blocks into m recovery blocks, drops `lose` of the k + m
// blocks at random, and checks that decoding the remaining records (k of
// them, in random order) rebuilds every missing data block with its row.
// k random data blocks and their m recovery blocks.
struct Encoded {
    std::vector<Bytes> data;
    Bytes rec;
};

Encoded encodeRandom(std::mt19937& rng, int k, int m, int bytes) {
    Encoded g{std::vector<Bytes>(k, Bytes(bytes)), Bytes(static_cast<size_t>(m) * bytes)};
    for (auto& b : g.data)
        for (auto& v : b) v = static_cast<uint8_t>(rng());
    std::vector<const uint8_t*> ptrs;
    for (auto& b : g.data) ptrs.push_back(b.data());
    EXPECT_EQ(cauchy_256_encode(k, m, ptrs.data(), g.rec.data(), bytes), 0);
    return g;
}

void roundTrip(std::mt19937& rng, int k, int m, int bytes, int lose) {
    const Encoded g = encodeRandom(rng, k, m, bytes);
    const std::vector<Bytes>& data = g.data;
    const Bytes& rec = g.rec;

    std::vector<int> rows(k + m);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::vector<int> kept(rows.begin() + lose, rows.end());
    kept.resize(k);  // keep exactly k, dropping extra recovery or data blocks
    std::shuffle(kept.begin(), kept.end(), rng);

    std::vector<Bytes> copies;
    copies.reserve(k);
    std::vector<Block> blocks;
    for (int row : kept) {
        copies.push_back(row < k ? data[row]
                                 : Bytes(rec.begin() + (row - k) * bytes, rec.begin() + (row - k + 1) * bytes));
        blocks.push_back({copies.back().data(), static_cast<uint8_t>(row)});
    }
    std::vector<int> missing;
    for (int row = 0; row < k; ++row)
        if (std::find(kept.begin(), kept.end(), row) == kept.end()) missing.push_back(row);

    ASSERT_EQ(cauchy_256_decode(k, m, blocks.data(), bytes), 0);
    size_t next = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (kept[i] < k) {
            ASSERT_EQ(blocks[i].row, kept[i]);
            ASSERT_EQ(copies[i], data[kept[i]]);
            continue;
        }
        ASSERT_LT(next, missing.size());
        // A lone data block always decodes to row 0; with a single recovery
        // block (and k > 1) the record keeps its row.
        const int wantRow = k == 1 ? 0 : (m == 1 ? kept[i] : missing[next]);
        ASSERT_EQ(blocks[i].row, wantRow) << "k " << k << " m " << m;
        ASSERT_EQ(copies[i], data[missing[next]]) << "k " << k << " m " << m << " row " << missing[next];
        ++next;
    }
    ASSERT_EQ(next, missing.size());
}

// The decoder keeps the matrix of the last loss pattern; the same rows in the
// same order with new contents, the same rows in another order, and a pattern
// in between must each decode their own data.
TEST_P(CauchyPaths, RepeatedAndAlternatingLossPatterns) {
    std::mt19937 rng(5);
    const int k = 10, m = 3, bytes = 160;
    auto decodeWith = [&](const std::vector<int>& kept, const std::vector<Bytes>& data, const Bytes& rec) {
        std::vector<Bytes> copies;
        copies.reserve(k);
        std::vector<Block> blocks;
        for (int row : kept) {
            copies.push_back(row < k ? data[row]
                                     : Bytes(rec.begin() + (row - k) * bytes, rec.begin() + (row - k + 1) * bytes));
            blocks.push_back({copies.back().data(), static_cast<uint8_t>(row)});
        }
        ASSERT_EQ(cauchy_256_decode(k, m, blocks.data(), bytes), 0);
        for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(copies[i], data[blocks[i].row]) << i;
    };
    const std::vector<int> first = {10, 11, 12, 3, 4, 5, 6, 7, 8, 9};  // rows 0..2 lost
    const std::vector<int> reordered = {3, 12, 4, 11, 5, 10, 6, 7, 8, 9};
    const std::vector<int> other = {0, 1, 10, 3, 4, 12, 6, 7, 8, 9};  // rows 2 and 5 lost
    for (const auto* kept : {&first, &first, &reordered, &other, &first}) {
        const Encoded g = encodeRandom(rng, k, m, bytes);
        decodeWith(*kept, g.data, g.rec);
        if (HasFailure()) return;
    }
}

TEST_P(CauchyPaths, RoundTripSmallGroupsEveryKAndMWithRandomLosses) {
    std::mt19937 rng(20261217);
    for (int m = 1; m <= 12; ++m) {
        for (int k = 1; k <= 48; ++k) {
            for (int trial = 0; trial < 3; ++trial) {
                int bytes = 8 * static_cast<int>(1 + rng() % 40);
                int lose = trial == 0 ? m : static_cast<int>(rng() % (m + 1));
                roundTrip(rng, k, m, bytes, lose);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_P(CauchyPaths, RoundTripEveryMUpToTheFieldLimit) {
    std::mt19937 rng(42);
    for (int m = 1; m <= 255; ++m) {
        const int kmax = 256 - m;
        for (int k : {1, 2, 3, static_cast<int>(1 + rng() % kmax), kmax}) {
            if (k > kmax) continue;
            roundTrip(rng, k, m, 8 * static_cast<int>(1 + rng() % 4), std::min(m, k + m));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(CauchyPaths, RoundTripPacketSizedBlocksFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(100 + t);
            for (int i = 0; i < 20; ++i) {
                int k = 2 + static_cast<int>(rng() % 30), m = 1 + static_cast<int>(rng() % 8);
                roundTrip(rng, k, m, 1200, m);
                if (::testing::Test::HasFailure()) failures[t] = 1;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(MemXor, RoutinesMatchBytewiseResultsAtOddLengthsAndOffsets) {
    std::mt19937 rng(3);
    for (int n : {0, 1, 7, 8, 15, 16, 17, 127, 128, 129, 300}) {
        for (int off : {0, 1, 8}) {
            Bytes a(n + 16), b(n + 16), d(n + 16);
            for (auto* v : {&a, &b, &d})
                for (auto& x : *v) x = static_cast<uint8_t>(rng());
            Bytes want = d;
            for (int i = 0; i < n; ++i) want[off + i] ^= a[off + i];
            memxor(d.data() + off, a.data() + off, n);
            ASSERT_EQ(d, want) << n;
            for (int i = 0; i < n; ++i) want[off + i] = a[off + i] ^ b[i];
            memxor_set(d.data() + off, a.data() + off, b.data(), n);
            ASSERT_EQ(d, want) << n;
            for (int i = 0; i < n; ++i) want[off + i] ^= a[i] ^ b[off + i];
            memxor_add(d.data() + off, a.data(), b.data() + off, n);
            ASSERT_EQ(d, want) << n;
            Bytes a0 = a, d0 = d;
            memswap(a.data() + off, d.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(a[off + i], d0[i]);
                ASSERT_EQ(d[i], a0[off + i]);
            }
        }
    }
}

}  // namespace
