#include "media/video/hevcext/CTUData.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace x265;

namespace {

// A picture of 3 x 2 CTUs of 64x64 (256 partitions each).
struct Picture {
    ZqCtuPicture pic;
    CTUDataMemPool pool;
    std::vector<CTUData> ctus = std::vector<CTUData>(6);
    explicit Picture(int chroma = 1, int slice = 1) {
        pic.ctusPerRow = 3;
        pic.sliceType = slice;
        pic.sliceQp = 30;
        pic.ctus = ctus.data();
        EXPECT_TRUE(pool.create(4, chroma, 6));
        for (int i = 0; i < 6; ++i) {
            ctus[i].initialize(pool, 0, chroma, i);
            ctus[i].initCTU(pic, static_cast<uint32_t>(i), 25 + i);
        }
    }
    // Marks the 8x8 blocks of [from, to) partitions of a CTU.
    void mode(int ctu, uint32_t from, uint32_t to, uint8_t predMode, uint8_t depth = 3, int8_t qp = 0) {
        for (uint32_t p = from; p < to; p += 4) {
            ctus[ctu].m_predMode[p >> 2] = predMode;
            ctus[ctu].m_cuDepth[p >> 2] = depth;
            if (qp) ctus[ctu].m_qp[p >> 2] = qp;
        }
    }
};

uint32_t z(uint32_t x4, uint32_t y4) { return zqRasterToZscan(y4 * 16 + x4); }

TEST(CTUData, InitialisationAndNeighbours) {
    Picture p;
    const CTUData& c4 = p.ctus[4];
    EXPECT_EQ(c4.m_cuPelX, 64u);
    EXPECT_EQ(c4.m_cuPelY, 64u);
    EXPECT_EQ(c4.m_numPartitions, 256u);
    EXPECT_EQ(c4.m_cuLeft, &p.ctus[3]);
    EXPECT_EQ(c4.m_cuAbove, &p.ctus[1]);
    EXPECT_EQ(c4.m_cuAboveLeft, &p.ctus[0]);
    EXPECT_EQ(c4.m_cuAboveRight, &p.ctus[2]);
    EXPECT_EQ(p.ctus[5].m_cuAboveRight, nullptr) << "last of its row";
    EXPECT_EQ(p.ctus[3].m_cuLeft, nullptr);
    EXPECT_EQ(p.ctus[3].m_cuAboveLeft, nullptr);
    EXPECT_EQ(p.ctus[0].m_cuAbove, nullptr);
    EXPECT_EQ(p.ctus[2].m_cuAboveRight, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(c4.m_qp[i], 29);
        EXPECT_EQ(c4.m_log2CUSize[i], 6);
        EXPECT_EQ(c4.m_chromaIntraDir[i], 255);
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(c4.m_lumaIntraDir[i], 255);
        EXPECT_EQ(c4.m_refIdx[0][i], -1);
        EXPECT_EQ(c4.m_cbf[2][i], 0);
    }
    // The arrays of one record follow each other; records take slices.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c4.m_chromaIntraDir), reinterpret_cast<uint8_t*>(c4.m_qp) + 6 * 64);
    EXPECT_EQ(c4.m_cbf[2], c4.m_lumaIntraDir + 13 * 256);
    EXPECT_EQ(p.ctus[5].m_lumaIntraDir, c4.m_lumaIntraDir + 14 * 256);
    EXPECT_EQ(CTUData::s_numPartInCUSize, 16u);
    EXPECT_NE(CTUData::s_partSet[4], nullptr);
    // I slices keep the reference indices as they were.
    Picture intra(1, 2);
    EXPECT_EQ(intra.ctus[0].m_refIdx[0][0], 0);
}

// The depth a record is made with is its CU depth below the CTU of the
// pool: a quarter of the partitions for each level, the arrays packed to
// that count and the copy and fill functions chosen by it.
TEST(CTUData, RecordDepthIsRelativeToThePoolsCtu) {
    CTUDataMemPool pool;
    ASSERT_TRUE(pool.create(4, 1, 2));
    const struct { uint32_t depth, partitions; } rows[] = {{0, 256}, {1, 64}, {2, 16}, {3, 4}};
    for (const auto& r : rows) {
        CTUData cu;
        cu.initialize(pool, r.depth, 1, 1);
        EXPECT_EQ(cu.m_numPartitions, r.partitions) << r.depth;
        EXPECT_EQ(cu.m_lumaIntraDir, pool.bytes4x4() + 14 * r.partitions) << r.depth;
        EXPECT_EQ(cu.m_cbf[2], cu.m_lumaIntraDir + 13 * r.partitions) << r.depth;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(cu.m_chromaIntraDir),
                  reinterpret_cast<uint8_t*>(cu.m_qp) + 6 * r.partitions / 4)
            << r.depth;
        EXPECT_NE(cu.m_partSet, nullptr) << r.depth;
        EXPECT_NE(cu.m_quarterSet, nullptr) << r.depth;
        EXPECT_EQ(cu.m_quarterSubSet != nullptr, r.partitions >= 16) << r.depth;
    }
    // The class-wide fills are those of the 64x64 CTU whatever record came first.
    EXPECT_EQ(CTUData::s_numPartInCUSize, 16u);
    for (uint32_t d = 0; d < 5; ++d) EXPECT_NE(CTUData::s_partSet[d], nullptr) << d;
}

TEST(CTUData, MonochromeHasTenPartitionArrays) {
    Picture p(0);
    const CTUData& c = p.ctus[1];
    EXPECT_EQ(c.m_cbf[0], c.m_lumaIntraDir + 9 * 256);
    EXPECT_EQ(c.m_cbf[1], nullptr);
    EXPECT_EQ(c.m_transformSkip[2], nullptr);
    EXPECT_EQ(p.ctus[2].m_lumaIntraDir, c.m_lumaIntraDir + 10 * 256);
    EXPECT_EQ(c.m_hChromaShift, 0);
}

TEST(CTUData, NeighbourPartitionsAndContexts) {
    Picture p;
    const CTUData& c = p.ctus[4];
    uint32_t idx = 0;
    EXPECT_EQ(c.getPULeft(idx, z(3, 5)), &p.ctus[4]);
    EXPECT_EQ(idx, z(2, 5));
    EXPECT_EQ(c.getPULeft(idx, z(0, 5)), &p.ctus[3]);
    EXPECT_EQ(idx, z(15, 5));
    EXPECT_EQ(c.getPUAbove(idx, z(3, 5)), &p.ctus[4]);
    EXPECT_EQ(idx, z(3, 4));
    EXPECT_EQ(c.getPUAbove(idx, z(3, 0)), &p.ctus[1]);
    EXPECT_EQ(idx, z(3, 15));
    EXPECT_EQ(p.ctus[0].getPUAbove(idx, z(3, 0)), nullptr);

    p.mode(3, z(14, 4), z(14, 4) + 4, 5, 2);  // skip on the left of (0, 5)
    EXPECT_EQ(c.getCtxSkipFlag(z(0, 5)), 1u);
    p.mode(4, z(0, 4), z(0, 4) + 4, 5, 1);
    EXPECT_EQ(c.getCtxSkipFlag(z(0, 5)), 2u);
    EXPECT_EQ(c.getCtxSplitFlag(z(0, 5), 1), 1u) << "left depth 2 > 1, above depth 1 not";
    EXPECT_EQ(c.getCtxSplitFlag(z(0, 5), 0), 2u);
}

TEST(CTUData, QpPrediction) {
    Picture p;
    p.pic.maxCuDQPDepth = 2;  // quantisation groups of 16x16 (16 partitions)
    CTUData& c = p.ctus[4];
    // Group at (4, 4) units: left group coded at QP 20, above group at 34.
    p.mode(4, z(0, 4), z(0, 4) + 16, 1, 2, 20);
    p.mode(4, z(4, 0), z(4, 0) + 16, 1, 2, 34);
    EXPECT_EQ(c.getRefQP(z(5, 5)), (20 + 34 + 1) >> 1);
    // At the CTU's top-left corner both come from the last coded QP: nothing
    // coded before in this CTU, so the previous CTU's last coded QP.
    p.mode(3, 0, 256, 1, 0, 40);
    EXPECT_EQ(c.getLastCodedQP(0), 40);
    EXPECT_EQ(c.getRefQP(0), 40);
    // First CTU of the picture: the slice QP; wavefront: a row start too.
    EXPECT_EQ(p.ctus[0].getLastCodedQP(0), 30);
    // Nothing coded before CTU 3: the walk goes back to the slice QP.
    EXPECT_EQ(p.ctus[3].getLastCodedQP(0), 30);
    p.mode(2, 0, 256, 1, 0, 44);
    EXPECT_EQ(p.ctus[3].getLastCodedQP(0), 44);
    p.pic.entropySync = true;  // a row start under wavefront takes the slice QP
    EXPECT_EQ(p.ctus[3].getLastCodedQP(0), 30);
    EXPECT_EQ(p.ctus[2].getLastCodedQP(0), 30) << "the QPs initCTU fills are not coded ones";
}

TEST(CTUData, MostProbableModesAndChroma) {
    Picture p;
    CTUData& c = p.ctus[4];
    uint32_t pred[3];
    auto intra = [&](int ctu, uint32_t part, uint8_t dir) {
        p.mode(ctu, part & ~3u, (part & ~3u) + 4, 2);
        p.ctus[ctu].m_lumaIntraDir[part] = dir;
    };
    // Left and above angular 10 inside the CTU.
    intra(4, z(3, 5), 10);
    intra(4, z(4, 4), 10);
    EXPECT_EQ(c.getIntraDirLumaPredictor(z(4, 5), pred), 1);
    EXPECT_EQ(pred[0], 10u);
    EXPECT_EQ(pred[1], 9u);
    EXPECT_EQ(pred[2], 11u);
    // Mode 2 wraps to 33 and 3.
    intra(4, z(4, 4), 2);
    intra(4, z(3, 5), 2);
    c.getIntraDirLumaPredictor(z(4, 5), pred);
    EXPECT_EQ(pred[1], 33u);
    EXPECT_EQ(pred[2], 3u);
    // At the CTU's top row the CTU above is not consulted: left 18, above DC.
    intra(1, z(8, 15), 18);
    intra(4, z(7, 0), 18);
    EXPECT_EQ(c.getIntraDirLumaPredictor(z(8, 0), pred), 2);
    EXPECT_EQ(pred[0], 18u);
    EXPECT_EQ(pred[1], 1u);
    EXPECT_EQ(pred[2], 0u);
    // Neither intra: DC and DC -> planar, DC, vertical.
    EXPECT_EQ(c.getIntraDirLumaPredictor(z(12, 12), pred), 1);
    EXPECT_EQ(pred[0], 0u);
    EXPECT_EQ(pred[2], 26u);
    // Left planar, above DC: planar, DC, vertical as third.
    intra(4, z(11, 8), 0);
    intra(4, z(12, 7), 1);
    EXPECT_EQ(c.getIntraDirLumaPredictor(z(12, 8), pred), 2);
    EXPECT_EQ(pred[2], 26u);

    uint32_t modes[5];
    c.m_lumaIntraDir[0] = 26;
    c.getAllowedChromaDir(0, modes);
    EXPECT_EQ(modes[1], 34u);
    EXPECT_EQ(modes[4], 36u);
    c.m_lumaIntraDir[0] = 7;
    c.getAllowedChromaDir(0, modes);
    EXPECT_EQ(modes[0], 0u);
    EXPECT_EQ(modes[3], 1u);
}

TEST(CTUData, TransformRangesAndScans) {
    Picture p;
    p.pic.quadtreeTUMaxDepthIntra = 2;
    p.pic.quadtreeTUMaxDepthInter = 1;
    CTUData& c = p.ctus[0];
    c.m_log2CUSize[0] = 5;
    c.m_partSize[0] = 3;  // NxN
    uint32_t range[2];
    c.getIntraTUQtDepthRange(range, 0);
    EXPECT_EQ(range[0], 3u);  // 5 - (2 - 1 + 1)
    EXPECT_EQ(range[1], 5u);
    c.getInterTUQtDepthRange(range, 0);
    EXPECT_EQ(range[0], 4u);  // 5 - (1 - 1 + 1)
    c.m_partSize[0] = 0;
    c.getInterTUQtDepthRange(range, 0);
    EXPECT_EQ(range[0], 5u);

    ZqTUEntropyCodingParameters r;
    c.m_predMode[0] = 2;
    c.m_lumaIntraDir[0] = 26;
    c.getTUEntropyCodingParameters(r, 0, 3, true);
    EXPECT_EQ(r.scanType, ZQ_SCAN_HOR);
    EXPECT_EQ(r.firstSignificanceMapContext, 15u);
    c.m_lumaIntraDir[0] = 10;
    c.getTUEntropyCodingParameters(r, 0, 2, true);
    EXPECT_EQ(r.scanType, ZQ_SCAN_VER);
    EXPECT_EQ(r.firstSignificanceMapContext, 0u);
    c.getTUEntropyCodingParameters(r, 0, 4, true);
    EXPECT_EQ(r.scanType, ZQ_SCAN_DIAG);
    EXPECT_EQ(r.firstSignificanceMapContext, 21u);
    // Chroma 8x8 of 4:2:0 is above 3 - 1: diagonal; the derived mode reads luma.
    c.m_chromaIntraDir[0] = 36;
    c.getTUEntropyCodingParameters(r, 0, 3, false);
    EXPECT_EQ(r.scanType, ZQ_SCAN_DIAG);
    EXPECT_EQ(r.firstSignificanceMapContext, 9u);
    c.getTUEntropyCodingParameters(r, 0, 2, false);
    EXPECT_EQ(r.scanType, ZQ_SCAN_VER);
    c.m_predMode[0] = 1;
    c.getTUEntropyCodingParameters(r, 0, 2, true);
    EXPECT_EQ(r.scanType, ZQ_SCAN_DIAG) << "inter CUs always diagonal";
    EXPECT_EQ(r.scan, zqScanOrder(ZQ_SCAN_DIAG, 2));
}

// The partitions each PU writer touches are exactly the PU's rectangle.
TEST(CTUData, PuWritersCoverThePuRectangle) {
    Picture p;
    CTUData& c = p.ctus[0];
    for (int depth = 0; depth <= 2; ++depth) {
        const uint32_t units = 16u >> depth, numParts = units * units;
        for (int shape = 0; shape <= 7; ++shape) {
            const int pus = shape == 0 ? 1 : shape == 3 ? 4 : 2;
            for (int pu = 0; pu < pus; ++pu) {
                // The PU rectangle in units.
                const uint32_t h = units / 2, q = units / 4;
                uint32_t x = 0, y = 0, w = units, hh = units;
                switch (shape) {
                    case 1:
                        hh = h;
                        y = pu * h;
                        break;
                    case 2:
                        w = h;
                        x = pu * h;
                        break;
                    case 3:
                        w = hh = h;
                        x = (pu & 1) * h;
                        y = (pu >> 1) * h;
                        break;
                    case 4:
                        hh = pu ? units - q : q;
                        y = pu * q;
                        break;
                    case 5:
                        hh = pu ? q : units - q;
                        y = pu * (units - q);
                        break;
                    case 6:
                        w = pu ? units - q : q;
                        x = pu * q;
                        break;
                    case 7:
                        w = pu ? q : units - q;
                        x = pu * (units - q);
                        break;
                    default:
                        break;
                }
                std::set<uint32_t> want;
                for (uint32_t yy = y; yy < y + hh; ++yy)
                    for (uint32_t xx = x; xx < x + w; ++xx) want.insert(z(xx, yy));
                const uint32_t first = z(x, y);
                std::fill(c.m_interDir, c.m_interDir + 256, 0);
                // N x N is an 8x8 CU's shape (the smallest CU of a 64 CTU is depth 3).
                c.setPUInterDir(3, first, static_cast<uint32_t>(pu), numParts, shape);
                std::set<uint32_t> got;
                for (uint32_t i = 0; i < 256; ++i)
                    if (c.m_interDir[i]) got.insert(i);
                EXPECT_EQ(got, want) << "depth " << depth << " shape " << shape << " pu " << pu;
            }
        }
    }
    c.setPUMv(1, ZqMV{-3, 7}, 0, 0, 64, 0);
    EXPECT_EQ(c.m_mv[1][63].x, -3);
    EXPECT_EQ(c.m_mv[1][64].x, 0);
    c.setPURefIdx(0, 2, 16, 1, 64, 2);
    EXPECT_EQ(c.m_refIdx[0][16], 2);
    EXPECT_EQ(c.m_refIdx[0][48], 2);
    EXPECT_EQ(c.m_refIdx[0][47], -1);
    EXPECT_EQ(c.m_refIdx[0][32], -1);
    std::fill(c.m_interDir, c.m_interDir + 256, 0);
    c.setPUInterDir(1, 0, 0, 64, 9);
    EXPECT_EQ(c.m_interDir[0], 0) << "unknown shapes write nothing";
}

TEST(CTUData, MotionFieldsAndEqualMotion) {
    Picture p;
    CTUData& c = p.ctus[1];
    ZqMVField f;
    CTUData::getMvField(nullptr, 0, 0, f);
    EXPECT_EQ(f.refIdx, -1);
    c.setPUInterDir(3, 0, 0, 64, 0);
    c.setPUMv(0, ZqMV{4, -2}, 0, 0, 64, 0);
    c.setPUMv(1, ZqMV{1, 1}, 0, 0, 64, 0);
    c.setPURefIdx(0, 0, 0, 0, 64, 0);
    c.setPURefIdx(1, 1, 0, 0, 64, 0);
    CTUData::getMvField(&c, 5, 0, f);
    EXPECT_EQ(f.mv.x, 4);
    EXPECT_EQ(f.refIdx, 0);
    EXPECT_TRUE(c.hasEqualMotion(0, c, 63));
    c.m_mv[1][63] = ZqMV{1, 2};
    EXPECT_FALSE(c.hasEqualMotion(0, c, 63));
    c.m_interDir[63] = 1;  // list 0 only: list 1 no longer compared
    c.m_interDir[0] = 1;
    EXPECT_TRUE(c.hasEqualMotion(0, c, 63));
}

TEST(CTUData, NeighbourSkipStatistics) {
    Picture p;
    const CTUData& c = p.ctus[4];
    bool both = true, none = true;
    // A 16x16 CU at units (4, 4): A1 left of its bottom-left (3, 7), B1 above its top-right (7, 3).
    getTopAndLftPuSkipStat(c, z(4, 4), 2, 0, 0, both, none);
    EXPECT_FALSE(both);
    EXPECT_TRUE(none);
    p.mode(4, z(3, 7) & ~3u, (z(3, 7) & ~3u) + 4, 5);
    getTopAndLftPuSkipStat(c, z(4, 4), 2, 0, 0, both, none);
    EXPECT_FALSE(both);
    EXPECT_FALSE(none);
    p.mode(4, z(7, 3) & ~3u, (z(7, 3) & ~3u) + 4, 5);
    getTopAndLftPuSkipStat(c, z(4, 4), 2, 0, 0, both, none);
    EXPECT_TRUE(both);
    // A CU on the CTU's left edge reads the left CTU; none there: both false.
    getTopAndLftPuSkipStat(p.ctus[3], z(0, 4), 2, 0, 0, both, none);
    EXPECT_FALSE(both);
    EXPECT_FALSE(none);
    // Across CTUs: the CU at (0, 0) of CTU 4 looks into CTUs 3 and 1.
    p.mode(3, z(15, 3) & ~3u, (z(15, 3) & ~3u) + 4, 5);
    p.mode(1, z(3, 15) & ~3u, (z(3, 15) & ~3u) + 4, 5);
    getTopAndLftPuSkipStat(c, z(0, 0), 2, 0, 0, both, none);
    EXPECT_TRUE(both);
}

// The merge stage's look at the CU above and the CU to the left, apart: each
// skip, not skip, or not there; a CTU whose row starts its slice sees
// nothing above its own top edge (that slice's rows run on other threads),
// while inside the CTU the CU above is read as ever.
TEST(CTUData, AboveAndLeftSkipStayWithinTheSlice) {
    Picture p;
    int above = 7, left = 7;
    // A 16x16 CU at units (0, 0) of CTU 4 looks into CTUs 3 (left) and 1 (above).
    getAboveAndLeftSkip(p.ctus[4], z(0, 0), 4, true, above, left);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(left, 0);
    p.mode(3, z(15, 3) & ~3u, (z(15, 3) & ~3u) + 4, 5);
    p.mode(1, z(3, 15) & ~3u, (z(3, 15) & ~3u) + 4, 5);
    const struct Row {
        const char* what;
        uint32_t ctu, x4, y4, log2Size;
        bool aboveInSlice;
        int above, left;
    } rows[] = {
        {"both neighbours skip", 4, 0, 0, 4, true, 1, 1},
        {"the CTU above in another slice", 4, 0, 0, 4, false, -1, 1},
        {"the CU above inside the CTU, first row of the slice", 4, 0, 4, 4, false, 0, 0},
        {"first CTU of the picture", 0, 0, 0, 5, true, -1, -1},
        // A 16x16 CU at (4, 0): above (7, 0) in CTU 1 and left of (4, 3) inside, neither skip.
        {"a CU away from the CTU's left edge", 4, 4, 0, 4, true, 0, 0},
    };
    for (const Row& r : rows) {
        getAboveAndLeftSkip(p.ctus[r.ctu], z(r.x4, r.y4), r.log2Size, r.aboveInSlice, above, left);
        EXPECT_EQ(above, r.above) << r.what;
        EXPECT_EQ(left, r.left) << r.what;
    }
}

}  // namespace
