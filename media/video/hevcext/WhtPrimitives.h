#pragma once
// Walsh-Hadamard transforms that give the SATD / SA8D cost and the
// coefficients in one pass, and the coefficient threshold test of the
// zero-block detection.
//
// The "ordered" forms store coefficient (u, v) at u * stride + v with both
// basis indices in sequency order (basis k changes sign k times); the plain
// forms keep the natural Hadamard order. Costs: 4x4 (sum |c|) >> 1,
// 8x8 (sum |c| + 2) >> 2.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

using wht_t = int (*)(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride);
using wht_dif_t = int (*)(const pixel* a, intptr_t strideA, const pixel* b, intptr_t strideB, int16_t* coeff,
                          int coeffStride);
using check_th_t = int (*)(uint32_t threshold, const int16_t* coeff, uint32_t n);

int wht_satd_4x4_ordered_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride);
int wht_sa8d_ordered_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride);
int wht_satd_4x4_dif_ordered_c(const pixel* a, intptr_t strideA, const pixel* b, intptr_t strideB, int16_t* coeff,
                               int coeffStride);
int wht_sa8d_dif_ordered_c(const pixel* a, intptr_t strideA, const pixel* b, intptr_t strideB, int16_t* coeff,
                           int coeffStride);

// Natural-order forms (not placed in the primitive table).
int wht_satd_4x4_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride);
int wht_sa8d_c(const int16_t* res, intptr_t resStride, int16_t* coeff, int coeffStride);

// 1 when every coefficient of the n x n block (stride n) has |c| <= threshold.
int check_th_c(uint32_t threshold, const int16_t* coeff, uint32_t n);

// The entries one block size gets in the primitive table (null where the
// size has none).
struct WhtEntries {
    wht_t wht_ordered = nullptr;
    wht_dif_t wht_dif_ordered = nullptr;
    check_th_t check_th = nullptr;
};
// Portable entries of every block size (ZqLumaCU order).
void setupWhtPrimitives_c(WhtEntries (&cu)[ZQ_NUM_CU_SIZES]);

}  // namespace x265
