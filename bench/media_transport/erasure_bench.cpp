// Throughput of the transport's erasure code on each of its paths (scalar
// XOR schedule, AVX2 nibble tables, GFNI affine transforms, and the automatic
// choice) next to ISA-L's Reed-Solomon with its AVX2 and AVX-512 kernels, on
// the same group shapes. ISA-L serves only as a yardstick here. Bytes per
// second count the k data blocks of a group.
//
// Decoding loses the first m data blocks and rebuilds them from the m
// recovery blocks. ISA-L decodes with its decode tables prepared once,
// outside the timed loop; ours keeps the matrix of the last loss pattern per
// thread, which is the same thing when the pattern repeats, and restores the
// recovery blocks it rebuilt in place (a copy of m blocks) each time.
// BM_CauchyDecodeNewPattern alternates two loss patterns, so that every call
// inverts its matrix afresh.
#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/transport/common/erasure/Cauchy256.h"

// Exported by libisal next to the AVX2 kernel, not declared by its header.
extern "C" void ec_encode_data_avx512(int len, int k, int rows, unsigned char* gftbls, unsigned char** data,
                                      unsigned char** coding);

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

// Forces one path for the run; a path the processor lacks is reported as
// skipped rather than measured on the fallback.
bool usePath(benchmark::State& state, CauchyPath path) {
    if (!cauchy_256_path_available(path)) {
        state.SkipWithError("path not available on this processor");
        return false;
    }
    cauchy_256_set_path(path);
    return true;
}

void BM_CauchyEncode(benchmark::State& state, CauchyPath path) {
    if (!usePath(state, path)) return;
    Group g(state.range(0), state.range(1), state.range(2));
    for (auto _ : state) {
        cauchy_256_encode(g.k, g.m, g.ptrs.data(), g.rec.data(), g.bytes);
        benchmark::DoNotOptimize(g.rec.data());
    }
    setBytes(state, g);
    cauchy_256_set_path(CauchyPath::Auto);
}

// Records for a group that lost data rows first..first+m-1: the recovery
// blocks (copies in work) stand in their places.
void lossRecords(const Group& g, int first, std::vector<uint8_t>& work, std::vector<Block>& blocks) {
    std::memcpy(work.data(), g.rec.data(), work.size());
    for (int i = 0; i < g.k; ++i) {
        if (i >= first && i < first + g.m)
            blocks[i] = {work.data() + (i - first) * g.bytes, static_cast<uint8_t>(g.k + i - first)};
        else
            blocks[i] = {g.ptrs[i], static_cast<uint8_t>(i)};
    }
}

void decodeLoop(benchmark::State& state, CauchyPath path, bool alternate) {
    if (!usePath(state, path)) return;
    Group g(state.range(0), state.range(1), state.range(2));
    cauchy_256_encode(g.k, g.m, g.ptrs.data(), g.rec.data(), g.bytes);
    std::vector<uint8_t> work(g.rec.size());
    std::vector<Block> blocks(g.k);
    int turn = 0;
    for (auto _ : state) {
        const int first = alternate && (turn++ & 1) && g.k >= 2 * g.m ? g.k - g.m : 0;
        lossRecords(g, first, work, blocks);
        cauchy_256_decode(g.k, g.m, blocks.data(), g.bytes);
        benchmark::DoNotOptimize(work.data());
    }
    setBytes(state, g);
    cauchy_256_set_path(CauchyPath::Auto);
}

void BM_CauchyDecode(benchmark::State& state, CauchyPath path) { decodeLoop(state, path, false); }
void BM_CauchyDecodeNewPattern(benchmark::State& state, CauchyPath path) { decodeLoop(state, path, true); }

using IsalKernel = void (*)(int, int, int, unsigned char*, unsigned char**, unsigned char**);

bool isalUsable(benchmark::State& state, bool avx512) {
    __builtin_cpu_init();
    const bool ok = avx512 ? __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                           : __builtin_cpu_supports("avx2");
    if (!ok) state.SkipWithError("kernel not available on this processor");
    return ok;
}

void BM_IsalEncode(benchmark::State& state, IsalKernel kernel, bool avx512) {
    if (!isalUsable(state, avx512)) return;
    Group g(state.range(0), state.range(1), state.range(2));
    const int n = g.k + g.m;
    std::vector<uint8_t> matrix(static_cast<size_t>(n) * g.k), tables(static_cast<size_t>(32) * g.k * g.m);
    gf_gen_cauchy1_matrix(matrix.data(), n, g.k);
    ec_init_tables(g.k, g.m, matrix.data() + g.k * g.k, tables.data());
    std::vector<uint8_t*> out;
    for (int i = 0; i < g.m; ++i) out.push_back(g.rec.data() + i * g.bytes);
    for (auto _ : state) {
        kernel(g.bytes, g.k, g.m, tables.data(), g.ptrs.data(), out.data());
        benchmark::DoNotOptimize(g.rec.data());
    }
    setBytes(state, g);
}

void BM_IsalDecode(benchmark::State& state, IsalKernel kernel, bool avx512) {
    if (!isalUsable(state, avx512)) return;
    Group g(state.range(0), state.range(1), state.range(2));
    const int k = g.k, m = g.m, n = k + m;
    std::vector<uint8_t> matrix(static_cast<size_t>(n) * k), tables(static_cast<size_t>(32) * k * m);
    gf_gen_cauchy1_matrix(matrix.data(), n, k);
    ec_init_tables(k, m, matrix.data() + k * k, tables.data());
    std::vector<uint8_t*> out;
    for (int i = 0; i < m; ++i) out.push_back(g.rec.data() + i * g.bytes);
    ec_encode_data(g.bytes, k, m, tables.data(), g.ptrs.data(), out.data());

    // Decode tables for this loss pattern, prepared once. Surviving rows:
    // recovery rows k..k+m-1 stand for data rows 0..m-1, then data rows m..k-1.
    std::vector<uint8_t> rebuilt(static_cast<size_t>(m) * g.bytes);
    std::vector<uint8_t*> rebuiltPtrs, sources(k);
    for (int i = 0; i < m; ++i) rebuiltPtrs.push_back(rebuilt.data() + i * g.bytes);
    std::vector<uint8_t> sub(static_cast<size_t>(k) * k), inv(static_cast<size_t>(k) * k),
        dec(static_cast<size_t>(m) * k), decTables(static_cast<size_t>(32) * k * m);
    for (int r = 0; r < k; ++r) {
        int row = r < m ? k + r : r;
        std::memcpy(&sub[r * k], &matrix[row * k], k);
        sources[r] = r < m ? out[r] : g.ptrs[r];
    }
    gf_invert_matrix(sub.data(), inv.data(), k);
    for (int i = 0; i < m; ++i) std::memcpy(&dec[i * k], &inv[i * k], k);
    ec_init_tables(k, m, dec.data(), decTables.data());
    for (auto _ : state) {
        kernel(g.bytes, k, m, decTables.data(), sources.data(), rebuiltPtrs.data());
        benchmark::DoNotOptimize(rebuilt.data());
    }
    if (std::memcmp(rebuilt.data(), g.data[0].data(), g.bytes) != 0) state.SkipWithError("ISA-L decode mismatch");
    setBytes(state, g);
}

// {k, m, block bytes}: audio groups of small packets, video groups of
// packet-sized blocks, a large group, and blocks beyond packet size.
void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"k", "m", "bytes"});
    for (auto s : std::vector<std::vector<int64_t>>{{5, 2, 200},
                                                    {10, 3, 160},
                                                    {10, 2, 1200},
                                                    {10, 3, 1200},
                                                    {20, 4, 1200},
                                                    {30, 6, 1200},
                                                    {40, 10, 1200},
                                                    {20, 4, 1280},
                                                    {100, 30, 1296},
                                                    {20, 4, 4096},
                                                    {20, 4, 16384}})
        b->Args(s);
}

BENCHMARK_CAPTURE(BM_CauchyEncode, auto, CauchyPath::Auto) -> Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyEncode, scalar, CauchyPath::Scalar)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyEncode, avx2, CauchyPath::Avx2)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyEncode, gfni, CauchyPath::Gfni)->Apply(shapes);
BENCHMARK_CAPTURE(BM_IsalEncode, avx2, ec_encode_data_avx2, false)->Apply(shapes);
BENCHMARK_CAPTURE(BM_IsalEncode, avx512, ec_encode_data_avx512, true)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyDecode, auto, CauchyPath::Auto) -> Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyDecode, scalar, CauchyPath::Scalar)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyDecode, avx2, CauchyPath::Avx2)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyDecode, gfni, CauchyPath::Gfni)->Apply(shapes);
BENCHMARK_CAPTURE(BM_CauchyDecodeNewPattern, auto, CauchyPath::Auto) -> Apply(shapes);
BENCHMARK_CAPTURE(BM_IsalDecode, avx2, ec_encode_data_avx2, false)->Apply(shapes);
BENCHMARK_CAPTURE(BM_IsalDecode, avx512, ec_encode_data_avx512, true)->Apply(shapes);

}  // namespace
