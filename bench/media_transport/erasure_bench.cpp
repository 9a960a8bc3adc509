// Throughput of the transport's erasure code next to ISA-L's Reed-Solomon on
// the same group shapes. ISA-L serves only as a yardstick here.
#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/transport/common/erasure/Cauchy256.h"

namespace {

struct Group {
    int k, m, bytes;
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint8_t*> ptrs;
    std::vector<uint8_t> rec;

    Group(int k_, int m_, int bytes_) : k(k_), m(m_), bytes(bytes_), data(k_), rec(static_cast<size_t>(m_) * bytes_) {
        std::mt19937 rng(k * 1000 + m);
        for (auto& d : data) {
            d.resize(bytes);
            for (auto& v : d) v = static_cast<uint8_t>(rng());
            ptrs.push_back(d.data());
        }
    }
};

void setBytes(benchmark::State& state, const Group& g) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g.k * g.bytes);
}

void BM_CauchyEncode(benchmark::State& state) {
    Group g(state.range(0), state.range(1), state.range(2));
    for (auto _ : state) {
        cauchy_256_encode(g.k, g.m, g.ptrs.data(), g.rec.data(), g.bytes);
        benchmark::DoNotOptimize(g.rec.data());
    }
    setBytes(state, g);
}

void BM_IsalEncode(benchmark::State& state) {
    Group g(state.range(0), state.range(1), state.range(2));
    const int n = g.k + g.m;
    std::vector<uint8_t> matrix(static_cast<size_t>(n) * g.k), tables(static_cast<size_t>(32) * g.k * g.m);
    gf_gen_cauchy1_matrix(matrix.data(), n, g.k);
    ec_init_tables(g.k, g.m, matrix.data() + g.k * g.k, tables.data());
    std::vector<uint8_t*> out;
    for (int i = 0; i < g.m; ++i) out.push_back(g.rec.data() + i * g.bytes);
    for (auto _ : state) {
        ec_encode_data(g.bytes, g.k, g.m, tables.data(), g.ptrs.data(), out.data());
        benchmark::DoNotOptimize(g.rec.data());
    }
    setBytes(state, g);
}

// Loses the first m data blocks and rebuilds them from the m recovery blocks.
void BM_CauchyDecode(benchmark::State& state) {
    Group g(state.range(0), state.range(1), state.range(2));
    cauchy_256_encode(g.k, g.m, g.ptrs.data(), g.rec.data(), g.bytes);
    std::vector<uint8_t> work(g.rec.size());
    std::vector<Block> blocks(g.k);
    for (auto _ : state) {
        std::memcpy(work.data(), g.rec.data(), work.size());
        for (int i = 0; i < g.k; ++i) {
            if (i < g.m)
                blocks[i] = {work.data() + i * g.bytes, static_cast<uint8_t>(g.k + i)};
            else
                blocks[i] = {g.ptrs[i], static_cast<uint8_t>(i)};
        }
        cauchy_256_decode(g.k, g.m, blocks.data(), g.bytes);
        benchmark::DoNotOptimize(work.data());
    }
    setBytes(state, g);
}

void BM_IsalDecode(benchmark::State& state) {
    Group g(state.range(0), state.range(1), state.range(2));
    const int k = g.k, m = g.m, n = k + m;
    std::vector<uint8_t> matrix(static_cast<size_t>(n) * k), tables(static_cast<size_t>(32) * k * m);
    gf_gen_cauchy1_matrix(matrix.data(), n, k);
    ec_init_tables(k, m, matrix.data() + k * k, tables.data());
    std::vector<uint8_t*> out;
    for (int i = 0; i < m; ++i) out.push_back(g.rec.data() + i * g.bytes);
    ec_encode_data(g.bytes, k, m, tables.data(), g.ptrs.data(), out.data());

    std::vector<uint8_t> rebuilt(static_cast<size_t>(m) * g.bytes);
    std::vector<uint8_t*> rebuiltPtrs, sources(k);
    for (int i = 0; i < m; ++i) rebuiltPtrs.push_back(rebuilt.data() + i * g.bytes);
    std::vector<uint8_t> sub(static_cast<size_t>(k) * k), inv(static_cast<size_t>(k) * k),
        dec(static_cast<size_t>(m) * k), decTables(static_cast<size_t>(32) * k * m);
    for (auto _ : state) {
        // Surviving rows: recovery rows k..k+m-1 for data rows 0..m-1, then data rows m..k-1.
        for (int r = 0; r < k; ++r) {
            int row = r < m ? k + r : r;
            std::memcpy(&sub[r * k], &matrix[row * k], k);
            sources[r] = r < m ? out[r] : g.ptrs[r];
        }
        gf_invert_matrix(sub.data(), inv.data(), k);
        for (int i = 0; i < m; ++i) std::memcpy(&dec[i * k], &inv[i * k], k);
        ec_init_tables(k, m, dec.data(), decTables.data());
        ec_encode_data(g.bytes, k, m, decTables.data(), sources.data(), rebuiltPtrs.data());
        benchmark::DoNotOptimize(rebuilt.data());
    }
    setBytes(state, g);
}

// {k, m, block bytes}: audio groups of small packets, video groups of
// packet-sized blocks.
void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"k", "m", "bytes"});
    for (auto s : std::vector<std::vector<int64_t>>{{5, 2, 200},
                                                    {10, 3, 160},
                                                    {10, 2, 1200},
                                                    {10, 3, 1200},
                                                    {20, 4, 1200},
                                                    {30, 6, 1200},
                                                    {40, 10, 1200}, {20, 4, 1280}, {20, 4, 4096}})
        b->Args(s);
}

BENCHMARK(BM_CauchyEncode)->Apply(shapes);
BENCHMARK(BM_IsalEncode)->Apply(shapes);
BENCHMARK(BM_CauchyDecode)->Apply(shapes);
BENCHMARK(BM_IsalDecode)->Apply(shapes);

}  // namespace
