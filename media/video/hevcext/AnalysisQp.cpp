#include "media/video/hevcext/AnalysisQp.h"

#include <algorithm>

namespace x265 {

namespace {

double offsetMean(const ZqQpOffsets& o, const ZqCuView& cu) {
    if (!o.offsets || o.blocksPerRow <= 0) return 0;
    const uint32_t size = 1u << cu.log2Size;
    double sum = 0;
    int n = 0;
    for (uint32_t y = cu.y; y < cu.y + size && y < o.picHeight; y += 16)
        for (uint32_t x = cu.x; x < cu.x + size && x < o.picWidth; x += 16) {
            sum += o.offsets[(y / 16) * o.blocksPerRow + x / 16];
            ++n;
        }
    return n ? sum / n : 0;
}

int clipQp(const ZqQpContext& ctx, double qp) {
    int q = static_cast<int>(qp + 0.5);
    q = std::max(q, ctx.limits.qpMin);
    q = std::min(q, ctx.limits.qpMax);
    const int cap = ctx.sliceType == ZQ_B_SLICE   ? ctx.limits.qpMaxB
                    : ctx.sliceType == ZQ_P_SLICE ? ctx.limits.qpMaxP
                                                  : ctx.limits.qpMaxI;
    return std::min(q, cap);
}

}  // namespace

double calculateJNDQpDeltaforCU(const ZqQpContext& ctx, const ZqCuView& cu) {
    if (!ctx.roiMode || !ctx.jnd.map) return 0;
    const int n = (ctx.maxCuSize / 4) >> cu.depth;
    if (n <= 0) return 0;
    const int x0 = static_cast<int>(cu.x / 4), y0 = static_cast<int>(cu.y / 4);
    int64_t sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sum += ctx.jnd.map[(y0 + y) * ctx.jnd.stride + x0 + x];
    return static_cast<double>(sum) / (static_cast<double>(n) * n);
}

int calculateQpforCuSize(const ZqQpContext& ctx, const ZqCuView& cu, double baseQp) {
    const double qp = (baseQp >= 0 ? baseQp : ctx.ctuBaseQp) + offsetMean(ctx.offsets, cu);
    return clipQp(ctx, qp);
}

int calculateTotalQpforCU(const ZqQpContext& ctx, const ZqCuView& cu) {
    const double qp = ctx.ctuBaseQp + offsetMean(ctx.offsets, cu) + calculateJNDQpDeltaforCU(ctx, cu);
    return clipQp(ctx, qp);
}

}  // namespace x265
