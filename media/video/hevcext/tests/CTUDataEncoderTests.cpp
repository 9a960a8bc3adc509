// The CTU record as the extended encoder keeps it: after each CTU's
// analysis the record holds what the encoder's own per-4x4 CU data holds
// for that CTU (values constant over 8x8 once per 8x8 block), and a sub-CU
// outside the picture leaves its own depth in the 8x8 entries it covers.
#include "media/video/hevcext/CTUData.h"
#include "media/video/hevcext/tests/X265TestPicture.h"

#include <gtest/gtest.h>

#include <x265.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Options = std::vector<std::pair<const char*, const char*>>;

struct Seen {
    std::mutex lock;
    int ctus = 0;
    int edgeCtus = 0;       // CTUs reaching past the picture's right or bottom edge
    int outsideBlocks = 0;  // 8x8 entries of those lying outside the picture
    int deepOutside = 0;    // of those, entries of sub-CUs below 32x32
    int differing = 0;      // entries that differ from the encoder's own data
    std::string firstDifference;
};

// Depth of the sub-CU that holds the 8x8 block at (x, y) of a CTU at (cx, cy)
// and lies wholly outside the picture: the first in the quadtree whose
// top-left corner is outside (its parent straddles the edge, so it must split).
uint32_t depthOutside(uint32_t cx, uint32_t cy, uint32_t x, uint32_t y, uint32_t log2Ctu, uint32_t w, uint32_t h) {
    for (uint32_t d = 0; d <= log2Ctu - 3; ++d) {
        const uint32_t size = 1u << (log2Ctu - d);
        const uint32_t bx = cx + (x - cx) / size * size, by = cy + (y - cy) / size * size;
        if (bx >= w || by >= h) return d;
    }
    return ~0u;
}

void observe(const x265::CTUData& rec, const x265::ZqCtuCodedView& v, void* opaque) {
    Seen& seen = *static_cast<Seen*>(opaque);
    std::lock_guard<std::mutex> hold(seen.lock);
    ++seen.ctus;
    const uint32_t n = v.numPartitions;
    uint32_t log2Ctu = 2;
    while ((1u << (2 * (log2Ctu - 2))) < n) ++log2Ctu;
    const uint32_t side = 1u << log2Ctu;
    const bool edge = rec.m_cuPelX + side > v.picWidth || rec.m_cuPelY + side > v.picHeight;
    seen.edgeCtus += edge;
    auto differ = [&](const char* what, uint32_t i, int mine, int theirs) {
        if (mine == theirs) return;
        if (!seen.differing++) {
            std::ostringstream s;
            s << what << " of CTU " << rec.m_cuAddr << " at partition " << i << ": record " << mine << ", encoder "
              << theirs;
            seen.firstDifference = s.str();
        }
    };
    if (rec.m_numPartitions != n)
        differ("partition count", 0, static_cast<int>(rec.m_numPartitions), static_cast<int>(n));
    // Its coefficients are the frame data's own buffers of the CTU.
    for (int p = 0; p < 3; ++p)
        if (rec.m_trCoeff[p] != v.trCoeff[p]) differ("coefficient buffer", 0, p, -1);
    if (!v.trCoeff[0] || (v.chromaFormat && (!v.trCoeff[1] || !v.trCoeff[2]))) differ("coefficient buffers", 0, 0, 1);
    for (uint32_t i = 0; i < n; i += 4) {
        const uint32_t r = x265::zqZscanToRaster(i);
        const uint32_t x = rec.m_cuPelX + (r % 16) * 4, y = rec.m_cuPelY + (r / 16) * 4;
        const uint32_t e = i >> 2;
        differ("depth", i, rec.m_cuDepth[e], v.cuDepth[e]);
        if (x >= v.picWidth || y >= v.picHeight) {
            ++seen.outsideBlocks;
            const uint32_t expect = depthOutside(rec.m_cuPelX, rec.m_cuPelY, x, y, log2Ctu, v.picWidth, v.picHeight);
            seen.deepOutside += expect >= 2 && (1u << (log2Ctu - expect)) < 32;
            differ("depth outside the picture", i, rec.m_cuDepth[e], static_cast<int>(expect));
            continue;
        }
        differ("qp", i, rec.m_qp[e], v.qp[e]);
        differ("log2 CU size", i, rec.m_log2CUSize[e], v.log2CUSize[e]);
        differ("bypass", i, rec.m_tqBypass[e], v.tqBypass[e]);
        differ("prediction mode", i, rec.m_predMode[e], v.predMode[e]);
        differ("partition shape", i, rec.m_partSize[e], v.partSize[e]);
        if (v.chromaFormat) differ("chroma direction", i, rec.m_chromaIntraDir[e], v.chromaIntraDir[i]);
        for (uint32_t j = i; j < i + 4; ++j) {
            differ("luma direction", j, rec.m_lumaIntraDir[j], v.lumaIntraDir[j]);
            differ("merge flag", j, rec.m_mergeFlag[j], v.mergeFlag[j]);
            differ("direction", j, rec.m_interDir[j], v.interDir[j]);
            differ("TU depth", j, rec.m_tuDepth[j], v.tuDepth[j]);
            for (int l = 0; l < 2; ++l) {
                if (!(v.interDir[j] & (1 << l))) continue;
                differ("reference", j, rec.m_refIdx[l][j], v.refIdx[l][j]);
                differ("predictor", j, rec.m_mvpIdx[l][j], v.mvpIdx[l][j]);
                differ("vector x", j, rec.m_mv[l][j].x, v.mv[l][2 * j]);
                differ("vector y", j, rec.m_mv[l][j].y, v.mv[l][2 * j + 1]);
                differ("difference x", j, rec.m_mvd[l][j].x, v.mvd[l][2 * j]);
                differ("difference y", j, rec.m_mvd[l][j].y, v.mvd[l][2 * j + 1]);
            }
            for (int p = 0; p < (v.chromaFormat ? 3 : 1); ++p) {
                differ("transform skip", j, rec.m_transformSkip[p][j], v.transformSkip[p][j]);
                differ("cbf", j, rec.m_cbf[p][j], v.cbf[p][j]);
            }
        }
    }
}

// Moving texture: P and B pictures take every kind of CU.
uint8_t sample(int n, int x, int y) {
    const double v =
        128 + 60 * std::sin((x + 3 * n) / 6.0) * std::cos((y - 2 * n) / 7.0) + 30 * std::sin((x * y + 17 * n) / 50.0);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool encode(int w, int h, int csp, const Options& options, int frames = 6) {
    const x265_api* api = x265_api_get(8);
    x265_param* p = api->param_alloc();
    api->param_default_preset(p, "faster", nullptr);
    orvane_hevcext_tests::setTestPicture(p, w, h);
    p->internalCsp = csp;
    p->frameNumThreads = 2;
    p->bframes = 2;
    bool ok = true;
    for (const auto& [k, v] : options) ok &= api->param_parse(p, k, v) == 0;
    x265_encoder* e = ok ? api->encoder_open(p) : nullptr;
    if (!e) {
        api->param_free(p);
        return false;
    }
    x265_picture* pic = api->picture_alloc();
    api->picture_init(p, pic);
    const int cw = csp == X265_CSP_I444 ? w : w / 2, ch = csp == X265_CSP_I420 ? h / 2 : h;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    for (int n = 0; n < frames && ok; ++n) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[static_cast<size_t>(r) * w + c] = sample(n, c, r);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(128 + (i * 7 + n) % 40);
            v[i] = static_cast<uint8_t>(100 + (i * 3 + 2 * n) % 60);
        }
        pic->planes[0] = y.data();
        pic->stride[0] = w;
        pic->planes[1] = u.data();
        pic->planes[2] = v.data();
        pic->stride[1] = pic->stride[2] = cw;
        pic->pts = n;
        ok = api->encoder_encode(e, &nals, &count, pic, nullptr) >= 0;
    }
    while (ok && api->encoder_encode(e, &nals, &count, nullptr, nullptr) > 0) {}
    api->picture_free(pic);
    api->encoder_close(e);
    api->param_free(p);
    return ok;
}

TEST(CTUDataEncoder, TheRecordHoldsEveryCodedCtuAndTheDepthsOutsideThePicture) {
    struct Case {
        const char* name;
        int csp;
        Options options;
    } cases[] = {
        {"4:2:0, 64x64 CTUs", X265_CSP_I420, {}},
        {"4:0:0", X265_CSP_I400, {}},
        {"4:4:4", X265_CSP_I444, {}},
        {"32x32 CTUs", X265_CSP_I420, {{"ctu", "32"}}},
        {"delta QP by adaptive quantisation", X265_CSP_I420, {{"aq-mode", "2"}, {"qg-size", "16"}}},
        {"intra pictures only", X265_CSP_I420, {{"keyint", "1"}}},
        {"RD level 5", X265_CSP_I420, {{"rd", "5"}}},
        {"RD level 1", X265_CSP_I420, {{"rd", "1"}}},
        {"the speed extensions' CU decisions",
         X265_CSP_I420,
         {{"zqFastCuMinDepth", "1"},
          {"zqEnableIntraFastCuSplit", "1"},
          {"zqFastSkipDecision2", "1"},
          {"zqEnableFastRecursionSkip", "2"}}},
        // Chroma coded after the CTU's luma-only decision: the record takes
        // each CU's chroma as it is coded.
        {"deferred chroma", X265_CSP_I420, {{"zqFastRDO2", "1"}}},
        {"deferred chroma, 4:4:4", X265_CSP_I444, {{"zqFastRDO2", "1"}}},
    };
    for (const Case& c : cases) {
        Seen seen;
        x265::zqSetCtuObserver(observe, &seen);
        // 200x136: the last CTU column and row reach past both edges.
        const bool ok = encode(200, 136, c.csp, c.options);
        x265::zqSetCtuObserver(nullptr, nullptr);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_GT(seen.ctus, 0) << c.name;
        EXPECT_GT(seen.edgeCtus, 0) << c.name;
        EXPECT_GT(seen.outsideBlocks, 0) << c.name;
        EXPECT_GT(seen.deepOutside, 0) << c.name << ": no sub-CU below 32x32 outside the picture";
        EXPECT_EQ(seen.differing, 0) << c.name << ": " << seen.firstDifference;
    }
}

}  // namespace
