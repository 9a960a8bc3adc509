#include "media/video/hevcext/WhtPrimitives.h"

#include <cstdlib>

namespace x265 {

namespace {

// 4-point transform, output in sequency order.
inline void wht4(const int v[4], int out[4]) {
    const int a0 = v[0] + v[1], d0 = v[0] - v[1];
    const int a1 = v[2] + v[3], d1 = v[2] - v[3];
    out[0] = a0 + a1;
    out[1] = a0 - a1;
    out[2] = d0 - d1;
    out[3] = d0 + d1;
}

// 8-point transform: butterflies give the natural Hadamard order
// (basis k = sign (-1)^popcount(k & n)); sequency position s takes natural
// index kSeqToNat8[s].
constexpr int kSeqToNat8[8] = {0, 4, 6, 2, 3, 7, 5, 1};
constexpr int kSeqToNat4[4] = {0, 2, 3, 1};

inline void hadamard8Natural(const int v[8], int out[8]) {
    int t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = v[i] + v[i + 1];
        t[i + 1] = v[i] - v[i + 1];
    }
    int u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = t[i] + t[i + 2];
        u[i + 1] = t[i + 1] + t[i + 3];
        u[i + 2] = t[i] - t[i + 2];
        u[i + 3] = t[i + 1] - t[i + 3];
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = u[i] + u[i + 4];
        out[i + 4] = u[i] - u[i + 4];
    }
}

inline void wht8(const int v[8], int out[8]) {
    int nat[8];
    hadamard8Natural(v, nat);
    for (int s = 0; s < 8; ++s) out[s] = nat[kSeqToNat8[s]];
}

inline void wht4Natural(const int v[4], int out[4]) {
    int seq[4];
    wht4(v, seq);
    for (int s = 0; s < 4; ++s) out[kSeqToNat4[s]] = seq[s];
}

// Separable N x N transform of a residual block; rows first, intermediate
// kept as 16-bit.
template <int N, void (*Tx)(const int*, int*)>
void transform2d(const int (&r)[N][N], int16_t* coeff, int coeffStride) {
    int16_t rows[N][N];
    for (int y = 0; y < N; ++y) {
        int out[N];
        Tx(r[y], out);
        for (int x = 0; x < N; ++x) rows[y][x] = static_cast<int16_t>(out[x]);
    }
    for (int x = 0; x < N; ++x) {
        int col[N], out[N];
        for (int y = 0; y < N; ++y) col[y] = rows[y][x];
        Tx(col, out);
        for (int u = 0; u < N; ++u) coeff[u * coeffStride + x] = static_cast<int16_t>(out[u]);
    }
}

template <int N>
unsigned sumAbs(const int16_t* coeff, int coeffStride) {
    unsigned sum = 0;
    for (int u = 0; u < N; ++u)
        for (int v = 0; v < N; ++v)
            sum += static_cast<unsigned>(std::abs(static_cast<int>(coeff[u * coeffStride + v])));
    return sum;
}

template <int N>
void loadResidual(const int16_t* res, intptr_t stride, int (&r)[N][N]) {
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) r[y][x] = res[y * stride + x];
}

template <int N>
void loadDifference(const pixel* a, intptr_t sa, const pixel* b, intptr_t sb, int (&r)[N][N]) {
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) r[y][x] = static_cast<int>(a[y * sa + x]) - static_cast<int>(b[y * sb + x]);
}

template <int N>
int cost(const int16_t* c, int s) {
    return N == 4 ? static_cast<int>(sumAbs<4>(c, s) >> 1) : static_cast<int>((sumAbs<8>(c, s) + 2) >> 2);
}

template <int N, void (*Tx)(const int*, int*)>
int onResidual(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride) {
    int r[N][N];
    loadResidual<N>(res, resStride, r);
    transform2d<N, Tx>(r, coeff, coeffStride);
    return cost<N>(coeff, coeffStride);
}

template <int N, void (*Tx)(const int*, int*)>
int onDifference(const pixel* a, intptr_t sa, const pixel* b, intptr_t sb, int16_t* coeff, int coeffStride) {
    int r[N][N];
    loadDifference<N>(a, sa, b, sb, r);
    transform2d<N, Tx>(r, coeff, coeffStride);
    return cost<N>(coeff, coeffStride);
}

}  // namespace

int wht_satd_4x4_ordered_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride) {
    return onResidual<4, wht4>(res, resStride, coeff, coeffStride);
}

int wht_sa8d_ordered_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride) {
    return onResidual<8, wht8>(res, resStride, coeff, coeffStride);
}

int wht_satd_4x4_dif_ordered_c(const pixel* a, intptr_t strideA, const pixel* b, intptr_t strideB, int16_t* coeff,
                               int coeffStride) {
    return onDifference<4, wht4>(a, strideA, b, strideB, coeff, coeffStride);
}

int wht_sa8d_dif_ordered_c(const pixel* a, intptr_t strideA, const pixel* b, intptr_t strideB, int16_t* coeff,
                           int coeffStride) {
    return onDifference<8, wht8>(a, strideA, b, strideB, coeff, coeffStride);
}

int wht_satd_4x4_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride) {
    return onResidual<4, wht4Natural>(res, resStride, coeff, coeffStride);
}

int wht_sa8d_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride) {
    return onResidual<8, hadamard8Natural>(res, resStride, coeff, coeffStride);
}

int check_th_c(uint32_t threshold, const int16_t* coeff, uint32_t n) {
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const int c = coeff[y * n + x];
            const uint32_t mag = static_cast<uint32_t>(c < 0 ? -c : c);
            if (mag > threshold) return 0;
        }
    return 1;
}

void setupWhtPrimitives_c(WhtEntries (&cu)[ZQ_NUM_CU_SIZES]) {
    for (auto& e : cu) e = WhtEntries{nullptr, nullptr, check_th_c};
    cu[ZQ_BLOCK_4x4].wht_ordered = wht_satd_4x4_ordered_c;
    cu[ZQ_BLOCK_4x4].wht_dif_ordered = wht_satd_4x4_dif_ordered_c;
    cu[ZQ_BLOCK_8x8].wht_ordered = wht_sa8d_ordered_c;
    cu[ZQ_BLOCK_8x8].wht_dif_ordered = wht_sa8d_dif_ordered_c;
}

}  // namespace x265
