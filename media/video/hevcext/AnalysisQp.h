#pragma once
// The QP of a CU: the CTU's base QP (or a given one) plus the mean of the
// adaptive-quantisation or CU-tree offsets over the CU, rounded, clipped to
// the configured range and capped by slice type; in region-of-interest mode
// the mean of the picture's QP-delta map over the CU is added as well.

#include "media/video/hevcext/AnalysisRecords.h"

namespace x265 {

struct ZqQpLimits {
    int qpMin = 0, qpMax = 51, qpMaxI = 51, qpMaxP = 51, qpMaxB = 51;
};

// Per-16x16 QP offsets of the picture (cuTree offsets when the picture is
// referenced and cutree is on, else the AQ ones), or none.
struct ZqQpOffsets {
    const double* offsets = nullptr;
    int blocksPerRow = 0;
    uint32_t picWidth = 0, picHeight = 0;
};

// One signed QP delta per 4x4 block, rows of `stride` entries, covering
// whole CTUs.
struct ZqJndMap {
    const int8_t* map = nullptr;
    int stride = 0;
};

struct ZqQpContext {
    double ctuBaseQp = 0;
    int sliceType = ZQ_I_SLICE;
    int maxCuSize = 64;
    ZqQpOffsets offsets;
    ZqQpLimits limits;
    bool roiMode = false;
    ZqJndMap jnd;
};

// baseQp < 0 takes the CTU's base QP.
int calculateQpforCuSize(const ZqQpContext& ctx, const ZqCuView& cu, double baseQp);
int calculateTotalQpforCU(const ZqQpContext& ctx, const ZqCuView& cu);
// Mean of the QP-delta map over the CU (0 outside region-of-interest mode).
double calculateJNDQpDeltaforCU(const ZqQpContext& ctx, const ZqCuView& cu);

}  // namespace x265
