#include "media/transport/common/erasure/Cauchy256.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "media/transport/common/erasure/CauchyAvx2.h"
#include "media/transport/common/erasure/CauchyGfni.h"
#include "media/transport/common/erasure/CauchyTables.h"
#include "media/transport/common/erasure/MemXor.h"

namespace {

// GF(2^8) with x^8 + x^7 + x^2 + x + 1 and generator 2.
constexpr unsigned kPoly = 0x187;

struct LogExp {
    std::array<uint16_t, 256> log{};
    std::array<uint8_t, 1040> exp{};
    std::array<uint8_t, 256> inv{};
};

constexpr LogExp makeLogExp() {
    LogExp t{};
    unsigned x = 1;
    for (int i = 0; i <= 510; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        x <<= 1;
        if (x & 0x100) x ^= kPoly;
    }
    // exp[511..1039] stay zero: a zero operand (log 512) lands there.
    t.log[0] = 512;
    for (int i = 1; i <= 255; ++i) t.log[t.exp[i]] = static_cast<uint16_t>(i);
    t.inv[0] = 0;
    for (int a = 1; a < 256; ++a) t.inv[a] = t.exp[255 - t.log[a]];
    return t;
}

constexpr LogExp kLE = makeLogExp();

// Multiply table (first 64 KiB) and divide table (second 64 KiB), plus the
// column lists of the computed matrices. Built once, kept for the process.
struct Tables {
    std::unique_ptr<uint8_t[]> muldiv;
    std::array<uint8_t, 256> weight{};
    std::array<uint64_t, 256> affine{};                  // operand of each element for the GFNI path
    std::array<std::array<uint8_t, 32>, 256> nibbles{};  // tables of each element for the AVX2 path
    std::vector<uint8_t> columns;                        // lists for m = 7.. back to back
};

Tables* g_tables = nullptr;
std::once_flag g_once;

inline uint8_t gfMul(uint8_t a, uint8_t b) { return kLE.exp[kLE.log[a] + kLE.log[b]]; }
inline uint8_t gfDiv(uint8_t x, uint8_t y) { return kLE.exp[255 - kLE.log[y] + kLE.log[x]]; }

size_t columnOffset(int m) {
    size_t d = static_cast<size_t>(m - 7);
    return 249 * d - d * (d + 1) / 2;
}

void buildTables() {
    auto* t = new Tables;
    t->muldiv.reset(new uint8_t[2 * 256 * 256]);
    uint8_t* mul = t->muldiv.get();
    uint8_t* div = mul + 256 * 256;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            mul[y * 256 + x] = gfMul(static_cast<uint8_t>(y), static_cast<uint8_t>(x));
            div[y * 256 + x] = (y == 0 || x == 0) ? 0 : kLE.exp[255 - kLE.log[y] + kLE.log[x]];
        }
    }
    for (int e = 0; e < 256; ++e) {
        int w = 0;
        unsigned r = static_cast<unsigned>(e);
        for (int i = 0; i < 8; ++i) {
            w += __builtin_popcount(r);
            r = mul[2 * 256 + r];
        }
        t->weight[e] = static_cast<uint8_t>(w);
        uint8_t rows[8];
        uint8_t rr = static_cast<uint8_t>(e);
        for (int i = 0; i < 8; ++i, rr = mul[2 * 256 + rr]) rows[i] = rr;
        t->affine[e] = cauchy_gfni::elementMatrix(rows);
        cauchy_avx2::elementTables(rows, t->nibbles[e].data());
    }
    // Column lists: for each m, the elements 2..255 that are not row values
    // y_1..y_{m-1}, by ascending column weight and then by value.
    t->columns.resize(columnOffset(255));
    for (int m = 7; m <= 254; ++m) {
        bool isRow[256] = {};
        for (int l = 0; l < m - 1; ++l) isRow[cauchy_fixed::kRowValues[l]] = true;
        std::vector<std::pair<int, int>> cand;  // (weight, value)
        for (int x = 2; x < 256; ++x) {
            if (isRow[x]) continue;
            int w = 0;
            for (int l = 0; l < m - 1; ++l) {
                uint8_t y = cauchy_fixed::kRowValues[l];
                w += t->weight[gfDiv(static_cast<uint8_t>(x), static_cast<uint8_t>(x ^ y))];
            }
            cand.emplace_back(w, x);
        }
        std::sort(cand.begin(), cand.end());
        uint8_t* out = t->columns.data() + columnOffset(m);
        for (size_t i = 0; i < cand.size(); ++i) out[i] = static_cast<uint8_t>(cand[i].second);
    }
    g_tables = t;
}

const Tables& tables() {
    std::call_once(g_once, buildTables);
    return *g_tables;
}

// The rows of element e: r_0 = e, r_{i+1} = 2 * r_i.
inline void elementRows(const uint8_t* mul, uint8_t e, uint8_t rows[8]) {
    uint8_t r = e;
    for (int i = 0; i < 8; ++i) {
        rows[i] = r;
        r = mul[2 * 256 + r];
    }
}

// Gathers the sources of one output sub-block: for output sub-block i of
// recovery row l, every sub-block j of data block c whose bit j is set in
// element(l, c) * 2^i. The XOR order does not change the result, so each
// output sub-block is written once from all its sources.
class SourceList {
public:
    void clear() { m_ptrs.clear(); }
    void addBits(const uint8_t* block, unsigned bits, int sub) {
        while (bits) {
            int j = __builtin_ctz(bits);
            bits &= bits - 1;
            m_ptrs.push_back(block + j * sub);
        }
    }
    void add(const uint8_t* p) { m_ptrs.push_back(p); }
    void emit(uint8_t* dst, int bytes, bool accumulate) const {
        memxor_many(dst, m_ptrs.data(), static_cast<int>(m_ptrs.size()), bytes, accumulate);
    }

private:
    std::vector<const uint8_t*> m_ptrs;
};

// Four-bit windows over data blocks: for each block, the XOR combinations of
// two or more of its sub-blocks 0..3 and of 4..7 (eleven each) in scratch;
// single sub-blocks are used in place.
class Windows {
public:
    Windows(int blocks, int sub)
        : m_blocks(blocks),
          m_sub(sub),
          m_scratch(static_cast<size_t>(blocks) * 22 * sub),
          m_table(static_cast<size_t>(blocks) * 32) {}

    int blocks() const { return m_blocks; }

    void build(int block, const uint8_t* src) {
        for (int half = 0; half < 2; ++half) {
            const uint8_t** table = &m_table[static_cast<size_t>(block) * 32 + half * 16];
            uint8_t* next = m_scratch.data() + (static_cast<size_t>(block) * 22 + half * 11) * m_sub;
            const uint8_t* base = src + half * 4 * m_sub;
            table[0] = nullptr;
            for (int c = 1; c < 16; ++c) {
                const int low = c & -c;
                if (c == low) {
                    table[c] = base + __builtin_ctz(c) * m_sub;
                    continue;
                }
                memxor_set(next, table[c & ~low], table[low], m_sub);
                table[c] = next;
                next += m_sub;
            }
        }
    }

    void addSources(SourceList& list, int block, unsigned r) const {
        const uint8_t* const* table = &m_table[static_cast<size_t>(block) * 32];
        if (r & 15) list.add(table[r & 15]);
        if (r >> 4) list.add(table[16 + (r >> 4)]);
    }

private:
    int m_blocks;
    int m_sub;
    std::vector<uint8_t> m_scratch;
    std::vector<const uint8_t*> m_table;
};

// The eight bit-matrix rows of every element of one recovery row.
void rowsOfRecoveryRow(const uint8_t* mul, const uint8_t* elements, int count, const int* columns,
                       std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(count) * 8);
    for (int c = 0; c < count; ++c) elementRows(mul, elements[columns ? columns[c] : c], &out[c * 8]);
}

// Per-thread scratch, so that steady-state coding does not allocate. Taken
// by reference once per call: each access to a thread-local object in a
// loop would look its address up again.
struct Work {
    std::vector<uint64_t> matrices;
    std::vector<const uint8_t*> tables;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> pivoted;  // the matrix being inverted
    std::vector<uint8_t*> encodeOuts;
    std::vector<Block*> data, recovery;
    std::vector<int> erasures;
    std::vector<uint8_t> a, inv, scratch, e, fused, elements;
    std::vector<const uint8_t*> sources;
    std::vector<uint8_t*> outs;
    // The last one-pass decoding: for the same code and the same rows in the
    // same order, its matrix and erasures are used again without inverting.
    struct Plan {
        int k = 0, m = 0;
        std::vector<uint8_t> rows;
        std::vector<uint8_t> fused;
        std::vector<int> erasures;
    } plan;
};

Work& work() {
    thread_local Work w;
    return w;
}

// The forced path; Auto until set. The environment is read on first use.
constexpr int kPathUnread = -1;
std::atomic<int> g_path{kPathUnread};

CauchyPath forcedPath() {
    int p = g_path.load(std::memory_order_relaxed);
    if (p == kPathUnread) {
        int fromEnv = static_cast<int>(cauchy_256_path_from_name(std::getenv("ORVANE_ERASURE_PATH")));
        // A concurrent cauchy_256_set_path() wins over the environment.
        g_path.compare_exchange_strong(p, fromEnv);
        p = g_path.load(std::memory_order_relaxed);
    }
    return static_cast<CauchyPath>(p);
}

enum class Kernel { Xor, Avx2, Gfni };

// Which kernel applies a matrix of rowCount rows to sub-blocks of sub bytes.
Kernel pickKernel(int sub, int rowCount) {
    const bool gfni = sub >= 1 && cauchy_gfni::available();
    const bool avx2 = cauchy_avx2::available();
    switch (forcedPath()) {
        case CauchyPath::Scalar:
            return Kernel::Xor;
        case CauchyPath::Avx2:
            return avx2 ? Kernel::Avx2 : Kernel::Xor;
        case CauchyPath::Gfni:
            return gfni ? Kernel::Gfni : Kernel::Xor;
        case CauchyPath::Auto:
            break;
    }
    // The SIMD kernels pay a bit transpose per source block and per output
    // block, shared by all rows; the affine transforms make that worth it at
    // every size. The nibble tables cost more per row: with a single row over
    // sub-blocks of 64 bytes or more (the parity row aside, m = 2), the XOR
    // schedule of the code's light first columns is faster.
    if (gfni) return Kernel::Gfni;
    if (avx2 && (rowCount >= 2 || sub < 64)) return Kernel::Avx2;
    return Kernel::Xor;
}

// out[l] = sum over j < n of element (l, j) applied to src[j] as a bit
// matrix, for l < rowCount; elements[l * stride + j] holds element (l, j).
// With parity, also parity = the XOR of the sources where the kernel can
// fold it in; returns whether it did. The outputs must not overlap the
// sources.
bool applyMatrix(const uint8_t* const* src, int n, const uint8_t* elements, int stride, int rowCount,
                 uint8_t* const* out, int sub, uint8_t* parity = nullptr) {
    const uint8_t* mul = tables().muldiv.get();
    const Kernel kernel = pickKernel(sub, rowCount);
    if (kernel == Kernel::Gfni) {
        const auto& operands = tables().affine;
        std::vector<uint64_t>& matrices = work().matrices;
        matrices.resize(static_cast<size_t>(rowCount) * n);
        for (int l = 0; l < rowCount; ++l)
            for (int j = 0; j < n; ++j)
                matrices[static_cast<size_t>(l) * n + j] = operands[elements[static_cast<size_t>(l) * stride + j]];
        if (parity != nullptr) {
            cauchy_gfni::encodeColumnsWithParity(src, n, matrices.data(), out, rowCount, sub, parity);
            return true;
        }
        cauchy_gfni::encodeColumns(src, n, matrices.data(), out, rowCount, sub, sub);
        return false;
    }
    if (kernel == Kernel::Avx2) {
        const auto& nibbles = tables().nibbles;
        std::vector<const uint8_t*>& tabs = work().tables;
        tabs.resize(static_cast<size_t>(rowCount) * n);
        for (int l = 0; l < rowCount; ++l)
            for (int j = 0; j < n; ++j)
                tabs[static_cast<size_t>(l) * n + j] = nibbles[elements[static_cast<size_t>(l) * stride + j]].data();
        cauchy_avx2::encodeColumns(src, n, tabs.data(), out, rowCount, sub);
        return false;
    }
    thread_local SourceList tlList;
    SourceList& list = tlList;
    std::vector<uint8_t>& rows = work().rows;
    // With four or more rows each source feeds enough of them to pay for
    // 4-bit windows: the XOR combinations of its sub-blocks 0..3 and of
    // 4..7, so that every bit-matrix row costs at most two sources.
    Windows windows(rowCount >= 4 ? n : 0, sub);
    for (int j = 0; j < windows.blocks(); ++j) windows.build(j, src[j]);
    for (int l = 0; l < rowCount; ++l) {
        rowsOfRecoveryRow(mul, elements + static_cast<size_t>(l) * stride, n, nullptr, rows);
        for (int i = 0; i < 8; ++i) {
            list.clear();
            for (int j = 0; j < n; ++j) {
                const unsigned r = rows[j * 8 + i];
                if (windows.blocks())
                    windows.addSources(list, j, r);
                else
                    list.addBits(src[j], r, sub);
            }
            list.emit(out[l] + i * sub, sub, false);
        }
    }
    return false;
}

// Inverts the n x n matrix over GF(256) into inv; false when singular.
bool invertField(const std::vector<uint8_t>& matrix, std::vector<uint8_t>& inverse, int n) {
    const uint8_t* mul = tables().muldiv.get();
    std::vector<uint8_t>& work_a = work().pivoted;
    work_a = matrix;
    inverse.assign(static_cast<size_t>(n) * n, 0);
    // Raw pointers: stores through uint8_t may alias a vector's own fields,
    // which would make the compiler reload them at every step.
    uint8_t* a = work_a.data();
    uint8_t* inv = inverse.data();
    for (int i = 0; i < n; ++i) inv[i * n + i] = 1;
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        while (pivot < n && a[pivot * n + col] == 0) ++pivot;
        if (pivot == n) return false;
        if (pivot != col) {
            std::swap_ranges(a + pivot * n, a + (pivot + 1) * n, a + col * n);
            std::swap_ranges(inv + pivot * n, inv + (pivot + 1) * n, inv + col * n);
        }
        const uint8_t scale = kLE.inv[a[col * n + col]];
        const uint8_t* ms = mul + scale * 256;
        for (int j = 0; j < n; ++j) {
            a[col * n + j] = ms[a[col * n + j]];
            inv[col * n + j] = ms[inv[col * n + j]];
        }
        for (int r = 0; r < n; ++r) {
            const uint8_t f = a[r * n + col];
            if (r == col || f == 0) continue;
            const uint8_t* mf = mul + f * 256;
            for (int j = 0; j < n; ++j) {
                a[r * n + j] ^= mf[a[col * n + j]];
                inv[r * n + j] ^= mf[inv[col * n + j]];
            }
        }
    }
    return true;
}

struct Matrix {
    const uint8_t* rows = nullptr;
    int stride = 0;
    bool dynamic = false;
    uint8_t local[1024];
    ~Matrix() {
        if (dynamic) delete[] rows;
    }
    int count = 0;  // recovery rows 1 .. count exist
    // A row past the code has no generator row: it reads as zeros, so a
    // record that names one leaves the system unsolvable instead of reading
    // past the matrix.
    uint8_t at(int recoveryRow, int column) const {
        return recoveryRow <= count ? rows[(recoveryRow - 1) * stride + column] : 0;
    }
};

}  // namespace

CauchyPath cauchy_256_path_from_name(const char* name) {
    if (name == nullptr) return CauchyPath::Auto;
    std::string n(name);
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "scalar") return CauchyPath::Scalar;
    if (n == "avx2") return CauchyPath::Avx2;
    if (n == "gfni") return CauchyPath::Gfni;
    return CauchyPath::Auto;
}

void cauchy_256_set_path(CauchyPath path) { g_path.store(static_cast<int>(path)); }

CauchyPath cauchy_256_path() { return forcedPath(); }

bool cauchy_256_path_available(CauchyPath path) {
    switch (path) {
        case CauchyPath::Auto:
        case CauchyPath::Scalar:
            return true;
        case CauchyPath::Avx2:
            return cauchy_avx2::available();
        case CauchyPath::Gfni:
            return cauchy_gfni::available();
    }
    return false;
}

int _cauchy_256_init(int version) {
    if (version != 2) return -1;
    tables();
    return 0;
}

const uint8_t* cauchy_matrix(int k, int m, int& stride, uint8_t* buffer, bool& dynamic) {
    dynamic = false;
    switch (m) {
        case 2:
            stride = 254;
            return &cauchy_fixed::kCauchyM2[0][0];
        case 3:
            stride = 253;
            return &cauchy_fixed::kCauchyM3[0][0];
        case 4:
            stride = 252;
            return &cauchy_fixed::kCauchyM4[0][0];
        case 5:
            stride = 251;
            return &cauchy_fixed::kCauchyM5[0][0];
        case 6:
            stride = 250;
            return &cauchy_fixed::kCauchyM6[0][0];
        default:
            break;
    }
    if (m < 2 || k < 1 || k + m > 256) {
        stride = 0;
        return nullptr;
    }
    const Tables& t = tables();
    const uint8_t* div = t.muldiv.get() + 256 * 256;
    uint8_t* out = buffer;
    size_t need = static_cast<size_t>(k) * static_cast<size_t>(m - 1);
    if (need > 1024 || out == nullptr) {
        out = new uint8_t[need];
        dynamic = true;
    }
    const uint8_t* xs = t.columns.data() + columnOffset(m);
    for (int l = 1; l < m; ++l) {
        uint8_t y = cauchy_fixed::kRowValues[l - 1];
        uint8_t* row = out + static_cast<size_t>(l - 1) * k;
        for (int j = 0; j < k; ++j) {
            uint8_t x = j == 0 ? 1 : xs[j - 1];
            row[j] = div[(x ^ y) * 256 + x];  // x / (x + y)
        }
    }
    stride = k;
    return out;
}

int cauchy_256_encode(int k, int m, const uint8_t* const* data_ptrs, void* recovery_blocks, int block_bytes) {
    auto* rec = static_cast<uint8_t*>(recovery_blocks);
    if (k < 1 || block_bytes < 0) return -1;  // nothing to protect, or no valid size
    if (m < 1) return 0;
    if (k == 1) {
        for (int i = 0; i < m; ++i) std::memcpy(rec + static_cast<size_t>(i) * block_bytes, data_ptrs[0], block_bytes);
        return 0;
    }
    if (m == 1 || k + m > 256 || block_bytes % 8 != 0) {
        memxor_many(rec, data_ptrs, k, block_bytes, false);  // parity, even for a code out of bounds
        return m == 1 ? 0 : -1;
    }

    Matrix mat;
    mat.rows = cauchy_matrix(k, m, mat.stride, mat.local, mat.dynamic);
    std::vector<uint8_t*>& outs = work().encodeOuts;
    outs.resize(m - 1);
    for (int l = 1; l < m; ++l) outs[l - 1] = rec + static_cast<size_t>(l) * block_bytes;
    if (!applyMatrix(data_ptrs, k, mat.rows, mat.stride, m - 1, outs.data(), block_bytes / 8, rec))
        memxor_many(rec, data_ptrs, k, block_bytes, false);  // parity
    return 0;
}

int cauchy_256_decode(int k, int m, Block* blocks, int block_bytes) {
    if (k < 1 || block_bytes < 0) return -1;  // no record to work on, or no valid size
    if (k == 1) {
        // Encoding copies a lone block, so whatever arrived is the data.
        blocks[0].row = 0;
        return 0;
    }
    if (m == 1) {
        int target = -1;
        for (int i = 0; i < k; ++i) {
            if (blocks[i].row >= k) {
                target = i;
                break;
            }
        }
        if (target < 0) return 0;
        uint8_t* out = blocks[target].data;
        const uint8_t* pending = nullptr;
        for (int i = 0; i < k; ++i) {
            if (i == target) continue;
            if (pending) {
                memxor_add(out, pending, blocks[i].data, block_bytes);
                pending = nullptr;
            } else {
                pending = blocks[i].data;
            }
        }
        if (pending) memxor(out, pending, block_bytes);
        return 0;
    }

    Work& w = work();
    std::vector<Block*>& data = w.data;
    std::vector<Block*>& recovery = w.recovery;
    data.clear();
    recovery.clear();
    bool present[256] = {};
    for (int i = 0; i < k; ++i) {
        if (blocks[i].row < k) {
            data.push_back(&blocks[i]);
            present[blocks[i].row] = true;
        } else {
            recovery.push_back(&blocks[i]);
        }
    }
    if (recovery.empty()) return 0;
    if (m < 1 || k + m > 256 || block_bytes % 8 != 0) return -1;

    const int sub = block_bytes / 8;
    const int n = static_cast<int>(recovery.size());
    const int nd = static_cast<int>(data.size());
    const size_t bytes = static_cast<size_t>(block_bytes);
    std::vector<const uint8_t*>& sources = w.sources;
    std::vector<uint8_t*>& outs = w.outs;
    std::vector<uint8_t>& scratch = w.scratch;
    Work::Plan& plan = w.plan;
    // One pass over all records with the matrix rows: the recovery records
    // first, then the known data blocks, in the order they were handed over.
    auto rebuild = [&](const uint8_t* fusedRows, const int* erased) {
        sources.resize(k);
        for (int r = 0; r < n; ++r) sources[r] = recovery[r]->data;
        for (int d = 0; d < nd; ++d) sources[n + d] = data[d]->data;
        scratch.resize(bytes * n);
        outs.resize(n);
        for (int r = 0; r < n; ++r) outs[r] = scratch.data() + bytes * r;
        applyMatrix(sources.data(), k, fusedRows, k, n, outs.data(), sub);
        for (int r = 0; r < n; ++r) {
            if (bytes) std::memcpy(recovery[r]->data, outs[r], bytes);
            recovery[r]->row = static_cast<uint8_t>(erased[r]);
        }
    };
    auto samePlan = [&] {
        if (plan.k != k || plan.m != m) return false;
        for (int i = 0; i < k; ++i)
            if (plan.rows[i] != blocks[i].row) return false;
        return true;
    };
    if (samePlan()) {
        rebuild(plan.fused.data(), plan.erasures.data());
        return 0;
    }
    plan.k = 0;  // replaced below, or left empty

    const uint8_t* mul = tables().muldiv.get();
    Matrix mat;
    mat.rows = cauchy_matrix(k, m, mat.stride, mat.local, mat.dynamic);
    mat.count = m - 1;

    // Rows that did not arrive, ascending, one per recovery record.
    std::vector<int>& erasures = w.erasures;
    erasures.clear();
    for (int row = 0; static_cast<int>(erasures.size()) < n && row < k; ++row)
        if (!present[row]) erasures.push_back(row);
    if (static_cast<int>(erasures.size()) < n) return -1;  // unreachable for k records

    // The recovery records hold R = A D + E K over the missing blocks D and
    // the known ones K, with A[a][c] = element (row of record a, erasure c)
    // and E[a][d] = element (row of record a, row of known block d). Elements
    // act as bit matrices and that mapping respects sums and products, so
    // D = A^-1 R + A^-1 E K: invert A in the field and apply it like an
    // encoder. A singular A (rows repeated, which the caller must not pass)
    // goes to the bit-level elimination below.
    auto element = [&](int record, int row) -> uint8_t {
        const int rr = recovery[record]->row - k;
        return rr == 0 ? 1 : mat.at(rr, row);
    };
    std::vector<uint8_t>& a = w.a;
    std::vector<uint8_t>& inv = w.inv;
    a.resize(static_cast<size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[r * n + c] = element(r, erasures[c]);
    const bool invertible = invertField(a, inv, n);
    scratch.resize(bytes * n);
    outs.resize(n);
    for (int r = 0; r < n; ++r) outs[r] = scratch.data() + bytes * r;

    // With few losses the product A^-1 E is cheap: one pass over all k
    // records then rebuilds the missing blocks, each source transposed once.
    constexpr int kFusedProductLimit = 4096;  // field products for A^-1 E
    if (invertible && n * n * nd <= kFusedProductLimit) {
        std::vector<uint8_t>& e = w.e;
        std::vector<uint8_t>& fused = w.fused;
        // The products go through the small log and exp tables, which stay
        // in the first-level cache, rather than the 64 KiB multiply table.
        e.resize(static_cast<size_t>(n) * nd);
        uint8_t* logE = e.data();
        for (int r = 0; r < n; ++r)
            for (int d = 0; d < nd; ++d) logE[r * nd + d] = static_cast<uint8_t>(kLE.log[element(r, data[d]->row)]);
        fused.resize(static_cast<size_t>(n) * k);
        const uint8_t* invRows = inv.data();
        for (int r = 0; r < n; ++r) {
            uint8_t* row = fused.data() + static_cast<size_t>(r) * k;
            std::copy(invRows + r * n, invRows + (r + 1) * n, row);
            uint16_t logInv[256];
            for (int c = 0; c < n; ++c) logInv[c] = kLE.log[invRows[r * n + c]];
            for (int d = 0; d < nd; ++d) {
                uint8_t v = 0;
                for (int c = 0; c < n; ++c) v ^= kLE.exp[logInv[c] + logE[c * nd + d]];
                row[n + d] = v;
            }
        }
        plan.rows.resize(k);
        for (int i = 0; i < k; ++i) plan.rows[i] = blocks[i].row;
        plan.fused = fused;
        plan.erasures = erasures;
        plan.k = k;
        plan.m = m;
        rebuild(fused.data(), erasures.data());
        return 0;
    }

    // Otherwise take the known data blocks out of every recovery record
    // first: compute each record's share of them like an encoder, then XOR
    // it out.
    if (nd > 0) {
        std::vector<uint8_t>& elements = w.elements;
        elements.resize(static_cast<size_t>(n) * nd);
        sources.resize(nd);
        for (int d = 0; d < nd; ++d) sources[d] = data[d]->data;
        for (int r = 0; r < n; ++r)
            for (int d = 0; d < nd; ++d) elements[static_cast<size_t>(r) * nd + d] = element(r, data[d]->row);
        applyMatrix(sources.data(), nd, elements.data(), nd, n, outs.data(), sub);
        for (int r = 0; r < n; ++r) memxor(recovery[r]->data, outs[r], block_bytes);
    }
    if (invertible) {
        sources.resize(n);
        for (int r = 0; r < n; ++r) sources[r] = recovery[r]->data;
        applyMatrix(sources.data(), n, inv.data(), n, n, outs.data(), sub);
        for (int r = 0; r < n; ++r) {
            if (bytes) std::memcpy(recovery[r]->data, outs[r], bytes);
            recovery[r]->row = static_cast<uint8_t>(erasures[r]);
        }
        return 0;
    }

    // GF(2) system of 8n x 8n bits, one byte per erasure in each row.
    const int N = 8 * n;
    const int W = (N + 63) / 64;
    std::vector<uint64_t> bits(static_cast<size_t>(N) * W, 0);
    auto setByte = [&](int row, int col, uint8_t v) {
        bits[static_cast<size_t>(row) * W + col / 8] |= static_cast<uint64_t>(v) << (8 * (col % 8));
    };
    for (int a = 0; a < n; ++a) {
        int rr = recovery[a]->row - k;
        for (int c = 0; c < n; ++c) {
            uint8_t rows[8];
            if (rr == 0) {
                for (int i = 0; i < 8; ++i) rows[i] = static_cast<uint8_t>(1u << i);
            } else {
                elementRows(mul, mat.at(rr, erasures[c]), rows);
            }
            for (int i = 0; i < 8; ++i) setByte(8 * a + i, c, rows[i]);
        }
    }
    for (int a = 0; a < n; ++a) recovery[a]->row = static_cast<uint8_t>(erasures[a]);

    auto bit = [&](int row, int col) -> bool {
        return (bits[static_cast<size_t>(row) * W + col / 64] >> (col % 64)) & 1;
    };
    auto pos = [&](int p) -> uint8_t* { return recovery[p / 8]->data + (p % 8) * sub; };

    for (int p = 0; p < N; ++p) {
        int q = p;
        while (q < N && !bit(q, p)) ++q;
        if (q == N) continue;
        if (q != p) {
            std::swap_ranges(bits.begin() + static_cast<size_t>(p) * W, bits.begin() + static_cast<size_t>(p + 1) * W,
                             bits.begin() + static_cast<size_t>(q) * W);
            memswap(pos(p), pos(q), sub);
        }
        const uint64_t* prow = &bits[static_cast<size_t>(p) * W];
        for (int r = p + 1; r < N; ++r) {
            if (!bit(r, p)) continue;
            uint64_t* rrow = &bits[static_cast<size_t>(r) * W];
            for (int w = p / 64; w < W; ++w) rrow[w] ^= prow[w];
            memxor(pos(r), pos(p), sub);
        }
    }
    for (int p = N - 1; p >= 1; --p)
        for (int r = 0; r < p; ++r)
            if (bit(r, p)) memxor(pos(r), pos(p), sub);
    return 0;
}

namespace cauchy_gf {
const uint16_t* logTable() { return kLE.log.data(); }
const uint8_t* expTable() { return kLE.exp.data(); }
const uint8_t* invTable() { return kLE.inv.data(); }
const uint8_t* mulTable() { return tables().muldiv.get(); }
const uint8_t* divTable() { return tables().muldiv.get() + 256 * 256; }
int elementWeight(uint8_t e) { return tables().weight[e]; }
const uint8_t* columnList(int m) {
    if (m < 7 || m > 254) return nullptr;
    return tables().columns.data() + columnOffset(m);
}
}  // namespace cauchy_gf
