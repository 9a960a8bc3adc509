// "zqFastRDO2": the mode decision leaves chroma out and a decided CTU has its
// chroma coded CU by CU. The option parses, the I-slice estimates leave
// chroma out exactly as x265's writer counts luma alone, and streams decode
// with libavcodec to exactly the encoder's own reconstruction, with chroma
// close to the option off.
#include "media/video/hevcext/tests/FastRdo2Probe.h"
#include "media/video/hevcext/tests/StockX265.h"
#include "media/video/hevcext/tests/X265TestPicture.h"
#include "media/video/hevcext/tests/HevcStreamDecode.h"

#include <gtest/gtest.h>

#include <x265.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 320, kH = 192, kFrames = 10;
// Chroma plane size of the format under test (4:2:0 unless a case sets
// another).
int kCW = kW / 2, kCH = kH / 2;

struct ChromaFormat {
    ChromaFormat(int cw, int ch) { kCW = cw, kCH = ch; }
    ~ChromaFormat() { kCW = kW / 2, kCH = kH / 2; }
};

// How fast the content moves, in units of (0.75, 0.5) pixels a picture.
double gMotion = 1.0;

struct FasterMotion {
    explicit FasterMotion(double m) { gMotion = m; }
    ~FasterMotion() { gMotion = 1.0; }
};

int bandChroma(int n, int plane) { return plane == 1 ? 40 + 12 * n : 200 - 12 * n; }

// How much the flat band's luma rises a picture (0 unless a case fades it).
int kBandLumaStep = 0;

struct BandFade {
    explicit BandFade(int step) { kBandLumaStep = step; }
    ~BandFade() { kBandLumaStep = 0; }
};

// Camera-like content: luma moving by fractions of a pixel, and chroma that
// follows the luma and has edges of its own, moving with it.
double lumaAt(double x, double y, int n) {
    x += 0.75 * n * gMotion;
    y += 0.5 * n * gMotion;
    return 128 + 60 * std::sin(x / 9.0) * std::cos(y / 13.0) + 30 * std::sin((x + y) / 4.0);
}

// Whether the whole picture's luma is flat (chroma keeps its texture).
bool gFlatLuma = false;

struct FlatLuma {
    FlatLuma() { gFlatLuma = true; }
    ~FlatLuma() { gFlatLuma = false; }
};

void sourceFrame(int n, int flatFromRow, std::vector<uint8_t> planes[3]) {
    planes[0].assign(kW * kH, 0);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            planes[0][r * kW + c] = gFlatLuma ? 120 : static_cast<uint8_t>(std::lround(lumaAt(c, r, n)));
    for (int p = 1; p <= 2; ++p) {
        planes[p].assign(kCW * kCH, 0);
        for (int r = 0; r < kCH; ++r)
            for (int c = 0; c < kCW; ++c) {
                const double x = c * (kW / kCW) + 0.5, y = r * (kH / kCH) + 0.5;
                const int edge = ((static_cast<int>(std::floor((x + 0.75 * n * gMotion) / 24)) +
                                   static_cast<int>(std::floor((y + 0.5 * n * gMotion + 7 * p) / 16))) &
                                  1)
                                     ? 14
                                     : -14;
                planes[p][r * kCW + c] =
                    static_cast<uint8_t>(std::lround(128 + (p == 1 ? 0.4 : -0.3) * (lumaAt(x, y, n) - 128) + edge));
            }
    }
    // A band at the bottom whose luma is flat and still while its chroma
    // drifts: decided on luma alone it is skipped.
    if (flatFromRow >= 0) {
        for (int r = flatFromRow; r < kH; ++r) std::memset(&planes[0][r * kW], 100 + kBandLumaStep * n, kW);
        for (int p = 1; p <= 2; ++p)
            for (int r = flatFromRow * kCH / kH; r < kCH; ++r) std::memset(&planes[p][r * kCW], bandChroma(n, p), kCW);
    }
}

struct Encoded {
    bool ok = false;
    std::vector<uint8_t> stream;
    // The encoder's reconstructed pictures by picture order.
    std::vector<std::vector<uint8_t>> recon[3];
    int skipPictures = 0;
    double meanQp = 0;           // of the coded CUs, over the pictures (x265's frame statistics)
    int closeStarts = 0;         // full-pel searches left out ("zqFullPixMe")
    int lookaheadShortcuts = 0;  // lowres blocks estimated with less work ("zqFastSliceType", "zqFastSliceType2")
    int intraLeftOut = 0;        // intra checks of inter CUs left out ("zqFastIntraInInter")
    int intraScansBypassed = 0;  // pictures of lowres intra cost without the angular scan ("zqBPIntraCostBypass")
    int recountsLeftOut = 0;     // inter residual trees priced by the residual search's bits ("zqFastEstCoeff")
    int flatIntraChecks = 0;     // intra checks of inter CUs kept to DC and planar ("zqnewintramode")
    int mpmIntraChecks = 0;      // intra checks of inter CUs kept to the most probable angles ("zqintrainintermode")
    int firstOutputAfter = 0;    // input pictures taken when the first coded one came out
    int subpelSaved = 0;         // interpolated comparisons the motion search left out
    int deferredMerges = 0, deferredCoded = 0;  // merge results deferred, and coded later
    int sseSkips = 0;                           // skips taken by the picture's skip distortion
    int listOneLeftOut = 0;                     // list-1 searches of B prediction units left out ("zqFastSliceType")
    // Of the CUs whose sub-CUs were analysed: 2Nx2N searches, and
    // rectangular and asymmetric partition searches.
    int splitCu2Nx2N = 0, splitCuPartitions = 0;
    // Of the B prediction's 2Nx2N searches that found both lists: how many,
    // and how many tried the bidirectional mode.
    int bidirCandidates = 0, bidirTried = 0;
    // The CUs whose cheap merge left the motion search out
    // ("zqFastMdInterSa8d"), and how many of them still tried intra.
    int cheapMerges = 0, cheapMergeIntra = 0;
    // Merge results whose competing cost was made their luma SA8D cost.
    int mergeSa8dCosts = 0;
    // Of the deferred merges coded later, those that start a quantization
    // group.
    int deferredGroupStarts = 0;
};

using Options = std::vector<std::pair<const char*, const char*>>;

// Whether the encodes hand the encoder CTU information for every picture
// (each CTU as four 32x32 blocks of unknown content), as a caller of
// "ctu-info" does right after handing it the picture.
bool gCtuInfo = false;

struct WithCtuInfo {
    WithCtuInfo() { gCtuInfo = true; }
    ~WithCtuInfo() { gCtuInfo = false; }
};

}  // namespace

namespace x265 {
int32_t zqCloseStartCount();
int32_t zqLookaheadShortcutCount();
int32_t zqIntraInInterLeftOutCount();
int32_t zqLowresIntraScansBypassedCount();
int32_t zqResidualRecountsLeftOutCount();
int32_t zqFlatIntraCheckCount();
int32_t zqMpmIntraCheckCount();
int32_t zqSubpelSavedCount();
int32_t zqDeferredMergeCount(int32_t* coded);
int32_t zqSkipSseSkipCount();
// Weak: a library without the count leaves it null.
int64_t zqSkipSseReadCount(int64_t* skipsSeen) __attribute__((weak));
int32_t zqListOneLeftOutCount();
int32_t zqSplitCuSearchCount(int32_t* partitions);
int32_t zqBidirSearchCount(int32_t* tried);
int32_t zqCheapMergeCount(int32_t* intraTried);
int32_t zqMergeSa8dCostCount();
int32_t zqDeferredGroupStartCount();
int64_t zqGlfsSeenAtLastCtu();
int32_t zqZeroBlockQpOffCuCount();
}  // namespace x265

namespace {

// Through an encoder's API table: the extended x265 linked here by default.
Encoded encode(const Options& options, int flatFromRow = -1, const x265_api* api = x265_api_get(8)) {
    Encoded out;
    for (auto& r : out.recon) r.assign(kFrames, {});
    x265_param* p = api->param_alloc();
    if (api->param_default_preset(p, "faster", "zerolatency") < 0) return out;
    orvane_hevcext_tests::setTestPicture(p, kW, kH);
    p->frameNumThreads = 1;
    p->bRepeatHeaders = 1;
    p->rc.rateControlMode = X265_RC_CQP;
    p->rc.qp = 30;
    p->bEmitInfoSEI = 0;  // it names the library's build and options
    for (const auto& [k, v] : options)
        if (api->param_parse(p, k, v) != 0) {
            api->param_free(p);
            return out;
        }
    x265_encoder* e = api->encoder_open(p);
    if (!e) {
        api->param_free(p);
        return out;
    }
    x265_picture* pic = api->picture_alloc();
    x265_picture* recon = api->picture_alloc();
    api->picture_init(p, pic);
    api->picture_init(p, recon);
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    bool good = true;
    const int32_t closeStarts = x265::zqCloseStartCount();
    const int32_t lookaheadShortcuts = x265::zqLookaheadShortcutCount();
    const int32_t intraLeftOut = x265::zqIntraInInterLeftOutCount();
    const int32_t intraScansBypassed = x265::zqLowresIntraScansBypassedCount();
    const int32_t recountsLeftOut = x265::zqResidualRecountsLeftOutCount();
    const int32_t flatIntraChecks = x265::zqFlatIntraCheckCount();
    const int32_t mpmIntraChecks = x265::zqMpmIntraCheckCount();
    const int32_t subpelSaved = x265::zqSubpelSavedCount();
    int32_t deferredCoded = 0;
    const int32_t deferred = x265::zqDeferredMergeCount(&deferredCoded);
    const int32_t sseSkips = x265::zqSkipSseSkipCount();
    const int32_t listOneLeftOut = x265::zqListOneLeftOutCount();
    int32_t splitCuPartitions = 0;
    const int32_t splitCu2Nx2N = x265::zqSplitCuSearchCount(&splitCuPartitions);
    int32_t bidirTried = 0;
    const int32_t bidirCandidates = x265::zqBidirSearchCount(&bidirTried);
    int32_t cheapMergeIntra = 0;
    const int32_t cheapMerges = x265::zqCheapMergeCount(&cheapMergeIntra);
    const int32_t mergeSa8dCosts = x265::zqMergeSa8dCostCount();
    const int32_t deferredGroupStarts = x265::zqDeferredGroupStartCount();
    auto keep = [&](int got) {
        for (uint32_t i = 0; i < count; ++i)
            out.stream.insert(out.stream.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
        if (got <= 0) return;
        out.meanQp += recon->frameData.qp / kFrames;
        const int poc = static_cast<int>(recon->poc);
        if (poc < 0 || poc >= kFrames || !recon->planes[0]) {
            good = false;
            return;
        }
        for (int c = 0; c < (recon->colorSpace == X265_CSP_I400 ? 1 : 3); ++c) {
            const int w = c ? kCW : kW, h = c ? kCH : kH;
            auto& dst = out.recon[c][poc];
            dst.resize(w * h);
            for (int r = 0; r < h; ++r)
                std::memcpy(&dst[r * w], static_cast<const uint8_t*>(recon->planes[c]) + r * recon->stride[c], w);
        }
    };
    for (int n = 0; n < kFrames && good; ++n) {
        std::vector<uint8_t> planes[3];
        sourceFrame(n, flatFromRow, planes);
        for (int c = 0; c < 3; ++c) {
            pic->planes[c] = planes[c].data();
            pic->stride[c] = c ? kCW : kW;
        }
        pic->pts = n;
        // The encoder takes a picture's CTU information once the picture
        // is in its hands, and may wait for it before this call returns.
        const int ctus = ((kW + 63) / 64) * ((kH + 63) / 64);
        std::vector<x265_ctu_info_t> info(gCtuInfo ? ctus : 0);
        std::vector<int32_t> content(64, 0);
        std::vector<x265_ctu_info_t*> list;
        for (auto& c : info) {
            c = {};
            c.ctuAddress = static_cast<int32_t>(list.size());
            for (int q = 0; q < 4; ++q) c.ctuPartitions[q] = 1;
            c.ctuInfo = content.data();
            list.push_back(&c);
        }
        std::thread giver;
        if (gCtuInfo) giver = std::thread([&] { api->encoder_ctu_info(e, n, list.data()); });
        const int got = api->encoder_encode(e, &nals, &count, pic, recon);
        if (giver.joinable()) giver.join();
        if (got < 0) good = false;
        if (got > 0 && !out.firstOutputAfter) out.firstOutputAfter = n + 1;
        keep(got);
    }
    for (int got; good && (got = api->encoder_encode(e, &nals, &count, nullptr, recon)) > 0;) keep(got);
    api->picture_free(recon);
    api->picture_free(pic);
    api->encoder_close(e);
    // The pool size the option parser copied (x265 leaves it to the caller).
    std::free(const_cast<char*>(p->numaPools));
    p->numaPools = nullptr;
    api->param_free(p);
    out.closeStarts = x265::zqCloseStartCount() - closeStarts;
    out.lookaheadShortcuts = x265::zqLookaheadShortcutCount() - lookaheadShortcuts;
    out.intraLeftOut = x265::zqIntraInInterLeftOutCount() - intraLeftOut;
    out.intraScansBypassed = x265::zqLowresIntraScansBypassedCount() - intraScansBypassed;
    out.recountsLeftOut = x265::zqResidualRecountsLeftOutCount() - recountsLeftOut;
    out.flatIntraChecks = x265::zqFlatIntraCheckCount() - flatIntraChecks;
    out.mpmIntraChecks = x265::zqMpmIntraCheckCount() - mpmIntraChecks;
    out.subpelSaved = x265::zqSubpelSavedCount() - subpelSaved;
    int32_t codedNow = 0;
    out.deferredMerges = x265::zqDeferredMergeCount(&codedNow) - deferred;
    out.deferredCoded = codedNow - deferredCoded;
    out.sseSkips = x265::zqSkipSseSkipCount() - sseSkips;
    out.listOneLeftOut = x265::zqListOneLeftOutCount() - listOneLeftOut;
    int32_t partitionsNow = 0;
    out.splitCu2Nx2N = x265::zqSplitCuSearchCount(&partitionsNow) - splitCu2Nx2N;
    out.splitCuPartitions = partitionsNow - splitCuPartitions;
    int32_t triedNow = 0;
    out.bidirCandidates = x265::zqBidirSearchCount(&triedNow) - bidirCandidates;
    out.bidirTried = triedNow - bidirTried;
    int32_t intraNow = 0;
    out.cheapMerges = x265::zqCheapMergeCount(&intraNow) - cheapMerges;
    out.cheapMergeIntra = intraNow - cheapMergeIntra;
    out.mergeSa8dCosts = x265::zqMergeSa8dCostCount() - mergeSa8dCosts;
    out.deferredGroupStarts = x265::zqDeferredGroupStartCount() - deferredGroupStarts;
    out.ok = good;
    return out;
}

struct Decoded {
    int frames = 0;
    bool matchesRecon = true;    // every decoded picture equals the encoder's reconstruction
    double psnr[3] = {0, 0, 0};  // mean against the source
};

Decoded decode(const Encoded& enc, int flatFromRow = -1) {
    Decoded out;
    orvane_hevcext_tests::decodeHevcStream(enc.stream, [&](const AVFrame& picture) {
        if (out.frames >= kFrames) {
            out.matchesRecon = false;
            return;
        }
        std::vector<uint8_t> src[3];
        sourceFrame(out.frames, flatFromRow, src);
        for (int c = 0; c < (picture.data[1] ? 3 : 1); ++c) {
            const int w = c ? kCW : kW, h = c ? kCH : kH;
            const auto& rec = enc.recon[c][out.frames];
            if (rec.size() != static_cast<size_t>(w * h)) out.matchesRecon = false;
            double mse = 0;
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) {
                    const uint8_t d = picture.data[c][r * picture.linesize[c] + x];
                    if (rec.size() == static_cast<size_t>(w * h) && rec[r * w + x] != d) out.matchesRecon = false;
                    const double e = d - src[c][r * w + x];
                    mse += e * e;
                }
            mse /= w * h;
            out.psnr[c] += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
        }
        ++out.frames;
    });
    if (out.frames)
        for (double& v : out.psnr) v /= out.frames;
    return out;
}

// Every frame decodes, each to the encoder's own reconstruction.
::testing::AssertionResult decodesToTheReconstruction(const Encoded& e) {
    const Decoded d = decode(e);
    if (d.frames != kFrames) return ::testing::AssertionFailure() << d.frames << " of " << kFrames << " frames decoded";
    if (!d.matchesRecon) return ::testing::AssertionFailure() << "a decoded picture differs from the reconstruction";
    return ::testing::AssertionSuccess();
}

Options with(Options o, const char* k, const char* v) {
    o.emplace_back(k, v);
    return o;
}

TEST(FastRdo2, OptionParsesAndDefaultsOff) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bFastRDO2, 0);
    ASSERT_EQ(x265_param_default_preset(p, "faster", "zerolatency"), 0);
    EXPECT_EQ(p->bFastRDO2, 0);
    const struct {
        const char* value;
        int expected;
    } rows[] = {{"1", 1}, {"0", 0}, {"2", 2}};
    for (const auto& r : rows) {
        EXPECT_EQ(x265_param_parse(p, "zqFastRDO2", r.value), 0) << r.value;
        EXPECT_EQ(p->bFastRDO2, r.expected) << r.value;
    }
    x265_param_free(p);
}

// On I slices the residual and prediction-information estimates cost what
// x265's writer counts for the same CU without chroma (no chroma CBF,
// coefficient or mode), context states included; in P slices and with the
// option off they cost chroma as the writer does.
TEST(FastRdo2, IntraSliceEstimatesLeaveChromaOut) {
    constexpr int kCases = 600;
    const auto iOn = hevcext_ref::checkLumaOnlyEstimates(11, kCases, true, true);
    EXPECT_EQ(iOn.asLumaWriter, kCases) << iOn.firstCase;
    // Most cases carry chroma CBFs, whose bits are left out.
    EXPECT_GT(iOn.belowFullWriter, kCases / 2);
    EXPECT_LT(iOn.asFullWriter, kCases / 2);

    const auto pOn = hevcext_ref::checkLumaOnlyEstimates(12, kCases, true, false);
    EXPECT_EQ(pOn.asFullWriter, kCases) << pOn.firstCase;
    EXPECT_EQ(pOn.belowFullWriter, 0);

    const auto iOff = hevcext_ref::checkLumaOnlyEstimates(13, kCases, false, true);
    EXPECT_EQ(iOff.asFullWriter, kCases) << iOff.firstCase;
    EXPECT_EQ(iOff.belowFullWriter, 0);
}

// With the option on the stream decodes to exactly what the encoder
// reconstructed (the deferred chroma is coded as it was reconstructed, QPs
// included), luma as good as with the option off and chroma close to it.
TEST(FastRdo2, StreamsDecodeWithChromaCloseToTheOptionOff) {
    const struct Case {
        const char* what;
        Options options;
    } cases[] = {
        {"intra pictures", {{"keyint", "1"}}},
        {"P pictures at RD 2", {}},
        {"P pictures at RD 3", {{"rd", "3"}}},
        {"P pictures at RD 4 with transform-tree search",
         {{"rd", "4"}, {"tu-inter-depth", "3"}, {"tu-intra-depth", "2"}}},
        {"B pictures", {{"bframes", "2"}, {"b-adapt", "0"}, {"rc-lookahead", "8"}}},
        // Quantization groups of 16: CUs of 8x8 share their group's QP.
        {"adaptive QP, groups of 16",
         {{"bitrate", "300"}, {"aq-mode", "2"}, {"aq-strength", "2.0"}, {"qg-size", "16"}}},
        {"adaptive QP, groups of 16, intra pictures",
         {{"keyint", "1"}, {"bitrate", "1500"}, {"aq-mode", "1"}, {"aq-strength", "2.0"}, {"qg-size", "16"}}},
        {"RD 1", {{"rd", "1"}}},
        {"RD 5 with RD refinement", {{"rd", "5"}, {"rd-refine", "1"}}},
        {"RD 6", {{"rd", "6"}}},
        {"RD 3 with pmode", {{"rd", "3"}, {"pmode", "1"}}},
        {"RD 2 with pmode, B pictures", {{"pmode", "1"}, {"bframes", "2"}, {"b-adapt", "0"}, {"rc-lookahead", "8"}}},
        {"two frame threads", {{"frame-threads", "2"}}},
        {"single-mode chroma too", {{"zqFastChromaIntra", "1"}, {"zqFastRateEst", "1"}}},
    };
    for (const auto& c : cases) {
        const Encoded off = encode(c.options);
        const Encoded on = encode(with(c.options, "zqFastRDO2", "1"));
        ASSERT_TRUE(off.ok && on.ok) << c.what;
        const Decoded dOff = decode(off), dOn = decode(on);
        ASSERT_EQ(dOff.frames, kFrames) << c.what;
        ASSERT_EQ(dOn.frames, kFrames) << c.what;
        EXPECT_TRUE(dOff.matchesRecon) << c.what;
        EXPECT_TRUE(dOn.matchesRecon) << c.what << ": the decoder does not see what the encoder reconstructed";
        EXPECT_NE(on.stream, off.stream) << c.what << " changed nothing";
        // Luma is decided at least as well as before. Chroma loses a little where the
        // decision no longer sees it: skip CUs keep their predicted chroma
        // without a residual, intra CUs get the mode derived from luma only.
        EXPECT_GT(dOn.psnr[0], dOff.psnr[0] - 0.5) << c.what;
        for (int p = 1; p <= 2; ++p) {
            EXPECT_GT(dOn.psnr[p], dOff.psnr[p] - 3.5) << c.what << " plane " << p;
            EXPECT_LT(dOn.psnr[p], dOff.psnr[p] + 1.0) << c.what << " plane " << p;
        }
        const double ratio = static_cast<double>(on.stream.size()) / static_cast<double>(off.stream.size());
        EXPECT_GT(ratio, 0.6) << c.what;
        EXPECT_LT(ratio, 1.25) << c.what;
        std::printf("%-48s Y %.2f/%.2f U %.2f/%.2f V %.2f/%.2f dB, bytes %zu/%zu (on/off)\n", c.what, dOn.psnr[0],
                    dOff.psnr[0], dOn.psnr[1], dOff.psnr[1], dOn.psnr[2], dOff.psnr[2], on.stream.size(),
                    off.stream.size());
    }
}

// The same in 4:2:2 (chroma blocks split in two halves) and 4:4:4 (the
// chroma of an NxN intra CU in four sections).
TEST(FastRdo2, OtherChromaFormatsDecodeAsReconstructed) {
    const struct {
        const char* what;
        const char* csp;
        int cw, ch;
        Options options;
    } cases[] = {
        {"4:2:2 intra pictures", "i422", kW / 2, kH, {{"keyint", "1"}}},
        {"4:2:2", "i422", kW / 2, kH, {}},
        {"4:4:4 intra pictures", "i444", kW, kH, {{"keyint", "1"}}},
        {"4:4:4", "i444", kW, kH, {}},
        // CTUs of 16: many 8x8 intra CUs split in four, each part with its
        // own luma direction, and in 4:4:4 chroma derived from each of them.
        {"4:4:4 intra pictures, CTUs of 16", "i444", kW, kH, {{"keyint", "1"}, {"ctu", "16"}}},
    };
    for (const auto& c : cases) {
        ChromaFormat format(c.cw, c.ch);
        const Options base = with(c.options, "input-csp", c.csp);
        const Encoded off = encode(base);
        const Encoded on = encode(with(base, "zqFastRDO2", "1"));
        ASSERT_TRUE(off.ok && on.ok) << c.what;
        const Decoded dOff = decode(off), dOn = decode(on);
        ASSERT_EQ(dOn.frames, kFrames) << c.what;
        EXPECT_TRUE(dOn.matchesRecon) << c.what << ": the decoder does not see what the encoder reconstructed";
        EXPECT_NE(on.stream, off.stream) << c.what;
        EXPECT_GT(dOn.psnr[0], dOff.psnr[0] - 0.5) << c.what;
        for (int p = 1; p <= 2; ++p) EXPECT_GT(dOn.psnr[p], dOff.psnr[p] - 3.5) << c.what << " plane " << p;
        std::printf("%-48s Y %.2f/%.2f U %.2f/%.2f V %.2f/%.2f dB, bytes %zu/%zu (on/off)\n", c.what, dOn.psnr[0],
                    dOff.psnr[0], dOn.psnr[1], dOff.psnr[1], dOn.psnr[2], dOff.psnr[2], on.stream.size(),
                    off.stream.size());
    }
}

// The QP refinement (RD 5 and 6) codes each CU again at the QPs around its
// own and keeps the cheapest, luma and chroma counted, with the option on as
// off: chroma is coded before it. On a picture of flat luma and textured
// chroma only chroma can move a CU's QP.
TEST(FastRdo2, TheQpRefinementWeighsChroma) {
    FlatLuma flat;
    const Options base = {{"keyint", "1"}, {"crf", "28"}, {"rd", "5"}, {"aq-mode", "1"}};
    for (const char* fast : {"0", "1"}) {
        SCOPED_TRACE(std::string("zqFastRDO2 ") + fast);
        const Encoded plain = encode(with(base, "zqFastRDO2", fast));
        const Encoded refined = encode(with(with(base, "rd-refine", "1"), "zqFastRDO2", fast));
        ASSERT_TRUE(plain.ok && refined.ok);
        const Decoded d = decode(refined);
        ASSERT_EQ(d.frames, kFrames);
        EXPECT_TRUE(d.matchesRecon);
        EXPECT_NE(refined.stream, plain.stream);
        std::printf("zqFastRDO2 %s: mean QP %.3f refined, %.3f not\n", fast, refined.meanQp, plain.meanQp);
        EXPECT_GT(std::abs(refined.meanQp - plain.meanQp), 0.01) << "the refinement moved no CU's QP";
    }
}

using orvane_hevcext_tests::kSanitized;
using orvane_hevcext_tests::stockApi;

// Off, the option changes nothing: the stream is stock x265's, byte for
// byte, in the cases the option changes when on.
TEST(FastRdo2, OffLeavesTheStreamAsStocks) {
    // The sanitizers do not load libraries with their own symbol scope.
    if (kSanitized) GTEST_SKIP() << "stock x265 is not loaded under the sanitizers";
    const x265_api* stock = stockApi();
    if (!stock) GTEST_SKIP() << "stock libx265.so.199 not installed";
    const Options cases[] = {
        {{"keyint", "1"}},
        {},
        {{"rd", "3"}},
        {{"bitrate", "300"}, {"aq-mode", "2"}, {"qg-size", "16"}},
        // A small VBV buffer: the row VBV and the plan of rate control run.
        {{"bitrate", "300"}, {"vbv-maxrate", "300"}, {"vbv-bufsize", "100"}, {"bframes", "2"}, {"rc-lookahead", "3"}},
    };
    for (const Options& base : cases) {
        const Encoded theirs = encode(base, -1, stock);
        const Encoded off = encode(with(base, "zqFastRDO2", "0"));
        ASSERT_TRUE(theirs.ok && off.ok);
        ASSERT_FALSE(theirs.stream.empty());
        EXPECT_TRUE(off.stream == theirs.stream)
            << off.stream.size() << " against " << theirs.stream.size() << " bytes";
    }
}

// A 4:0:0 encode has no chroma to leave out: the option changes nothing.
TEST(FastRdo2, MonochromeIsUnchanged) {
    const Encoded plain = encode({{"input-csp", "i400"}});
    const Encoded on = encode({{"input-csp", "i400"}, {"zqFastRDO2", "1"}});
    ASSERT_TRUE(plain.ok && on.ok);
    EXPECT_EQ(decode(on).frames, kFrames);
    EXPECT_EQ(on.stream, plain.stream);
}

// The band of flat, still luma is decided skip on luma alone, and its skip
// CUs keep the chroma their analysis predicted (the previous picture's) with
// no residual, in the stream as in the encoder's reconstruction; with the
// option off the chroma residual follows the drift.
TEST(FastRdo2, SkipCusKeepTheChromaOfTheAnalysis) {
    constexpr int kBandFrom = 128;
    // At every RD level and with the distributed analysis (pmode). At RD 5
    // and 6 and in the distributed analysis a few CUs of the band take a
    // motion vector of their own (no luma residual either way), and their
    // chroma residual is coded once they are decided: the rest lags.
    const struct Case {
        Options level;
        double lagging;  // the least share of the band that lags the drift
    } cases[] = {
        {{}, 1.0},
        {{{"rd", "1"}}, 1.0},
        {{{"rd", "4"}}, 1.0},
        {{{"rd", "5"}}, 0.75},
        {{{"rd", "6"}}, 0.75},
        {{{"pmode", "1"}}, 0.75},
        {{{"rd", "4"}, {"pmode", "1"}}, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.empty() ? std::string("RD 2")
                                     : std::string(c.level.back().first) + " " + c.level.back().second);
        // Without weighted prediction, whose chroma offsets would follow the
        // drift; the sample-adaptive offsets follow at most 7 of its 12 a picture.
        const Encoded off = encode(with(c.level, "weightp", "0"), kBandFrom);
        const Encoded on = encode(with(with(c.level, "weightp", "0"), "zqFastRDO2", "1"), kBandFrom);
        ASSERT_TRUE(off.ok && on.ok);
        const Decoded dOff = decode(off, kBandFrom), dOn = decode(on, kBandFrom);
        ASSERT_EQ(dOn.frames, kFrames);
        ASSERT_EQ(dOff.frames, kFrames);
        EXPECT_TRUE(dOn.matchesRecon);
        EXPECT_TRUE(dOff.matchesRecon);
        auto worstInBand = [&](const Encoded& e, int plane, int want) {
            const auto& rec = e.recon[plane][kFrames - 1];
            int worst = 0;
            for (int r = kBandFrom / 2 + 4; r < kCH; ++r)
                for (int x = 0; x < kCW; ++x) worst = std::max(worst, std::abs(rec[r * kCW + x] - want));
            return worst;
        };
        // The share of the band at least `lag` away from the drifted chroma.
        auto shareLagging = [&](const Encoded& e, int plane, int want, int lag) {
            const auto& rec = e.recon[plane][kFrames - 1];
            int lagging = 0, all = 0;
            for (int r = kBandFrom / 2 + 4; r < kCH; ++r)
                for (int x = 0; x < kCW; ++x, ++all) lagging += std::abs(rec[r * kCW + x] - want) >= lag;
            return static_cast<double>(lagging) / all;
        };
        for (int p = 1; p <= 2; ++p) {
            ASSERT_EQ(on.recon[p][kFrames - 1].size(), static_cast<size_t>(kCW * kCH));
            // Skipped, the band lags the drift by some 5 a picture.
            EXPECT_GE(shareLagging(on, p, bandChroma(kFrames - 1, p), 4 * (kFrames - 1)), c.lagging) << "plane " << p;
            EXPECT_LE(worstInBand(off, p, bandChroma(kFrames - 1, p)), 4) << "plane " << p;
        }
    }
}

}  // namespace

// The share of the flat, still band whose chroma in the last picture lags
// the drift by at least the drift of all but the first picture: skipped on
// luma alone, it kept the chroma its analysis predicted.
double bandShareLagging(const Encoded& e, int bandFrom, int plane) {
    const auto& rec = e.recon[plane][kFrames - 1];
    if (rec.size() != static_cast<size_t>(kCW * kCH)) return 0;
    const int want = bandChroma(kFrames - 1, plane);
    int lagging = 0, all = 0;
    for (int r = bandFrom * kCH / kH + 4; r < kCH; ++r)
        for (int x = 0; x < kCW; ++x, ++all) lagging += std::abs(rec[r * kCW + x] - want) >= 4 * (kFrames - 1);
    return static_cast<double>(lagging) / all;
}

// While the analysis is saved for a later encode, and in the second pass of
// a two-pass encode that refines the first pass's analysis, the decision
// still goes on luma alone and chroma is coded once the CTU is decided:
// saving changes nothing of the coding, the flat band is skipped on luma
// and keeps the chroma its analysis predicted, and every stream decodes to
// the encoder's reconstruction.
TEST(FastRdo2, LumaAloneAlsoWhileTheAnalysisIsSavedOrRefined) {
    constexpr int kBandFrom = 128;
    const std::string dir = ::testing::TempDir();
    const std::string saved = dir + "fastrdo2-save.dat", stats = dir + "fastrdo2-stats.log",
                      refined = dir + "fastrdo2-refine.dat";
    const Options on = {{"weightp", "0"}, {"zqFastRDO2", "1"}};
    const Encoded plain = encode(on, kBandFrom);
    ASSERT_TRUE(plain.ok);
    const Encoded save = encode(with(on, "analysis-save", saved.c_str()), kBandFrom);
    ASSERT_TRUE(save.ok);
    EXPECT_TRUE(decode(save, kBandFrom).matchesRecon);
    EXPECT_TRUE(save.stream == plain.stream) << "saving the analysis changed the coding";
    // Two passes at a rate, the second refining the first's analysis.
    const Options rate =
        with(with(with(with(on, "bitrate", "300"), "stats", stats.c_str()), "multi-pass-opt-analysis", "1"),
             "analysis-reuse-file", refined.c_str());
    const Encoded first = encode(with(rate, "pass", "1"), kBandFrom);
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(decode(first, kBandFrom).matchesRecon);
    const Encoded second = encode(with(rate, "pass", "2"), kBandFrom);
    ASSERT_TRUE(second.ok);
    const Decoded d = decode(second, kBandFrom);
    EXPECT_EQ(d.frames, kFrames);
    EXPECT_TRUE(d.matchesRecon);
    for (int p = 1; p <= 2; ++p) {
        EXPECT_GE(bandShareLagging(save, kBandFrom, p), 1.0) << "plane " << p;
        EXPECT_GE(bandShareLagging(second, kBandFrom, p), 0.75) << "plane " << p;
    }
    for (const std::string& f : {saved, stats, refined, stats + ".cutree", stats + ".temp"}) std::remove(f.c_str());
}

// With CTU information handed in for every picture the decision still goes
// on luma alone and chroma is coded once the CTU is decided: the flat band
// is skipped on luma and keeps the chroma its analysis predicted, and the
// stream decodes to the encoder's reconstruction.
TEST(FastRdo2, LumaAloneAlsoWithCtuInformation) {
    constexpr int kBandFrom = 128;
    WithCtuInfo withInfo;
    for (const char* mode : {"1", "2", "4", "6"}) {
        SCOPED_TRACE(std::string("ctu-info ") + mode);
        const Encoded e = encode({{"weightp", "0"}, {"ctu-info", mode}, {"zqFastRDO2", "1"}}, kBandFrom);
        ASSERT_TRUE(e.ok);
        const Decoded d = decode(e, kBandFrom);
        EXPECT_EQ(d.frames, kFrames);
        EXPECT_TRUE(d.matchesRecon);
        for (int p = 1; p <= 2; ++p) EXPECT_GE(bandShareLagging(e, kBandFrom, p), 1.0) << "plane " << p;
    }
}

// An encode that reuses a saved analysis decides with chroma: the reused
// decisions keep the chroma modes and data of the analysis they came from,
// and with chroma coded only once each CTU was decided its pictures would
// no longer decode to the encoder's reconstruction.
TEST(FastRdo2, ReusedAnalysisDecodesToTheReconstruction) {
    const std::string saved = ::testing::TempDir() + "fastrdo2-reuse.dat";
    const Options on = {{"zqFastRDO2", "1"}};
    const Encoded save = encode(with(on, "analysis-save", saved.c_str()));
    ASSERT_TRUE(save.ok);
    const Encoded load = encode(with(on, "analysis-load", saved.c_str()));
    ASSERT_TRUE(load.ok);
    const Decoded d = decode(load);
    EXPECT_EQ(d.frames, kFrames);
    EXPECT_TRUE(d.matchesRecon);
    std::remove(saved.c_str());
}

// "zqSkipBFrameDeblock": B pictures are not deblocked and their slice
// headers say so, so the stream still decodes to exactly the encoder's
// reconstruction; the I and P pictures, which no B picture predicts, are
// reconstructed as with the option off, and the B pictures differ.
TEST(SkipBFrameDeblock, BPicturesUndeblockedAndSignalled) {
    const Options bPictures = {{"bframes", "2"}, {"b-adapt", "0"}, {"b-pyramid", "0"}, {"rc-lookahead", "8"}};
    const Encoded off = encode(bPictures);
    const Encoded on = encode(with(bPictures, "zqSkipBFrameDeblock", "1"));
    ASSERT_TRUE(off.ok && on.ok);
    const Decoded dOff = decode(off), dOn = decode(on);
    ASSERT_EQ(dOn.frames, kFrames);
    EXPECT_TRUE(dOff.matchesRecon);
    EXPECT_TRUE(dOn.matchesRecon) << "the decoder deblocked what the encoder did not";
    int differingB = 0;
    for (int poc = 0; poc < kFrames; ++poc) {
        const bool b = poc % 3 != 0;  // I0 P3 P6 P9, B pictures between
        if (b)
            differingB += on.recon[0][poc] != off.recon[0][poc];
        else
            EXPECT_EQ(on.recon[0][poc], off.recon[0][poc]) << "picture " << poc;
    }
    EXPECT_GT(differingB, 0);
    EXPECT_NEAR(dOn.psnr[0], dOff.psnr[0], 1.0);
}

// "zqnoDenoiseDct": with DCT denoising asked for, the stream is the one
// coded without it, in P and in intra pictures.
TEST(NoDenoiseDct, TheStreamIsTheOneWithoutNoiseReduction) {
    const Options cases[] = {{{"nr-inter", "500"}}, {{"keyint", "1"}, {"nr-intra", "500"}}};
    for (const Options& nr : cases) {
        Options plain;
        for (const auto& o : nr)
            if (std::string(o.first).rfind("nr-", 0) != 0) plain.push_back(o);
        const Encoded denoised = encode(nr), without = encode(plain), off = encode(with(nr, "zqnoDenoiseDct", "1"));
        ASSERT_TRUE(denoised.ok && without.ok && off.ok);
        EXPECT_NE(denoised.stream, without.stream) << nr[0].first << " changed nothing";
        EXPECT_TRUE(off.stream == without.stream) << nr.back().first;
    }
}

// The merge stage's early tests take a skip without coding the residual,
// and a deferred merge leaves its residual to the inter analysis at RD 0 to
// 4. Lossless coding takes none of those skips (every CU keeps its
// residual, and the decoded pictures are the source), and the distributed
// analysis (pmode), which codes no deferred residual, defers none: its
// stream decodes to exactly the encoder's reconstruction.
TEST(ExtensionOptions, MergeStageShortcutsKeepLosslessAndDistributedCodingWhole) {
    const Options early = {{"aq-mode", "0"},
                           {"cutree", "0"},
                           {"zqFastZpb", "1"},
                           {"zqFastSkipInter", "2"},
                           {"zqEnableFastRecursionSkip", "2"},
                           {"zqEnableGLFSfastSkip", "1"},
                           {"zqskipSad", "1"},
                           {"zqFastSkipDecision2", "1"},
                           {"zqFastMDSkipMerge", "1"},
                           {"zqSkipZbDct", "1"},
                           {"zqskipZbDctLevel", "3"}};
    const struct Case {
        const char* what;
        Options base;
        bool lossless;
    } cases[] = {
        {"lossless coding", {{"lossless", "1"}}, true},
        {"distributed analysis", {{"pmode", "1"}}, false},
        {"distributed analysis at RD 3", {{"pmode", "1"}, {"rd", "3"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o = c.base;
        o.insert(o.end(), early.begin(), early.end());
        const Encoded e = encode(o);
        ASSERT_TRUE(e.ok);
        const Decoded d = decode(e);
        ASSERT_EQ(d.frames, kFrames);
        EXPECT_TRUE(d.matchesRecon);
        if (c.lossless) {
            for (int p = 0; p < 3; ++p) EXPECT_EQ(d.psnr[p], 99) << "plane " << p << " is not the source";
        }
    }
}

// With the modes of a CU analysed by mode jobs (pmode) the picture keeps its
// skip distortion model as without them: the CUs that end as skip feed it and
// the merge stage reads it.
TEST(ExtensionOptions, DistributedAnalysisKeepsThePicturesSkipDistortion) {
    int64_t (*const readCount)(int64_t*) = &x265::zqSkipSseReadCount;
    ASSERT_TRUE(readCount != nullptr) << "the library does not count the reads of the model";
    for (const char* rd : {"2", "3"})
        for (const char* option : {"zqFastSkipInter", "zqFastMDSkipMerge"}) {
            SCOPED_TRACE(std::string(option) + ", rd " + rd);
            int64_t seenBefore = 0, seenAfter = 0;
            const int64_t readsBefore = readCount(&seenBefore);
            const Encoded e = encode({{"pmode", "1"}, {"rd", rd}, {option, "2"}});
            const int64_t reads = readCount(&seenAfter) - readsBefore;
            ASSERT_TRUE(e.ok);
            const Decoded d = decode(e);
            ASSERT_EQ(d.frames, kFrames);
            EXPECT_TRUE(d.matchesRecon);
            EXPECT_GT(reads, 0) << "the merge stage read no model";
            EXPECT_GT(seenAfter - seenBefore, 0) << "no skip CU reached the model";
        }
}

// The picture's model with its rows coded one after another (no wavefront):
// on a still, flat clip every CTU of a P picture is one skip CU of 64x64
// found by one merge check, so the k-th CTU of a picture reads a model that
// holds the k skips before it, those of the CTUs to the right in the rows
// above included, and each picture starts with an empty model.
TEST(ExtensionOptions, EveryCtuReadsTheSkipsOfThePictureSoFar) {
    int64_t (*const readCount)(int64_t*) = &x265::zqSkipSseReadCount;
    ASSERT_TRUE(readCount != nullptr) << "the library does not count the reads of the model";
    constexpr int kCols = kW / 64, kRows = kH / 64, kCtus = kCols * kRows, kStill = 4;
    const x265_api* api = x265_api_get(8);
    x265_param* p = api->param_alloc();
    ASSERT_EQ(api->param_default_preset(p, "faster", "zerolatency"), 0);
    orvane_hevcext_tests::setTestPicture(p, kW, kH);
    p->frameNumThreads = 1;
    p->bEnableWavefront = 0;
    p->bframes = 0;
    p->keyframeMax = 250;
    p->scenecutThreshold = 0;
    p->rc.rateControlMode = X265_RC_CQP;
    p->rc.qp = 30;
    ASSERT_EQ(api->param_parse(p, "zqFastSkipInter", "2"), 0);
    x265_encoder* e = api->encoder_open(p);
    ASSERT_NE(e, nullptr);
    x265_picture* pic = api->picture_alloc();
    api->picture_init(p, pic);
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(kW * kH, 120), std::vector<uint8_t>(kCW * kCH, 128),
                                      std::vector<uint8_t>(kCW * kCH, 128)};
    for (int c = 0; c < 3; ++c) {
        pic->planes[c] = planes[c].data();
        pic->stride[c] = c ? kCW : kW;
    }
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    int64_t seenBefore = 0, seenAfter = 0;
    const int64_t readsBefore = readCount(&seenBefore);
    int coded = 0;
    for (int n = 0; n <= kStill; ++n) {
        pic->pts = n;
        const int got = api->encoder_encode(e, &nals, &count, pic, nullptr);
        ASSERT_GE(got, 0);
        coded += got;
    }
    for (int got; (got = api->encoder_encode(e, &nals, &count, nullptr, nullptr)) > 0;) coded += got;
    const int64_t reads = readCount(&seenAfter) - readsBefore;
    api->picture_free(pic);
    api->encoder_close(e);
    std::free(const_cast<char*>(p->numaPools));
    p->numaPools = nullptr;
    api->param_free(p);
    ASSERT_EQ(coded, kStill + 1);
    EXPECT_EQ(reads, int64_t{kStill} * kCtus);
    // 0 + 1 + ... + (kCtus - 1) skips seen in each P picture.
    EXPECT_EQ(seenAfter - seenBefore, int64_t{kStill} * kCtus * (kCtus - 1) / 2);
}

// Speed-extension options of the SAO decision, the motion search (full-pel
// stop, sub-pel refinement, candidates), the low-RD pricing, the merge stage,
// the lookahead and rate control: each one, switched on, changes the stream
// (or, in the lookahead, the blocks counted, or how early the first coded
// picture comes out),
// the stream still decodes to exactly the encoder's reconstruction and about
// as well as with the option off, and off the stream is stock x265's.
TEST(ExtensionOptions, EachChangesTheCodingAndDecodesToTheReconstruction) {
    // B pictures between P pictures, a short lookahead.
    const Options gop = {{"bframes", "2"}, {"b-adapt", "0"}, {"b-pyramid", "0"}, {"rc-lookahead", "3"}};
    // What the merge stage's options count: merges deferred, skips taken by
    // the skip distortion.
    enum MergeCounts { kDeferred = 1, kSseSkips = 2 };
    const struct Case {
        const char* what;
        Options base = {};
        Options on = {};
        bool searchesLeftOut = false;  // and counts the full-pel searches it leaves out
        int flatFromRow = -1;
        bool lookaheadShortcuts = false;  // and counts the lowres blocks it estimates with less work
        bool intraLeftOut = false;        // and counts the intra checks it leaves out
        // and counts the pictures whose lowres intra cost left out the angular scan
        bool intraScansBypassed = false;
        int bandLumaStep = 0;
        int earlierOutput = 0;       // the first coded picture comes out this many input pictures earlier
        bool subpelLeftOut = false;  // and counts the interpolated comparisons it leaves out
        double motion = 1.0;
        int mergeCounts = 0;
    } cases[] = {
        {"SAO: no new parameters in skipped B CTUs or beside SAO-off ones", gop, {{"zqFastSao", "1"}}},
        // A pan by whole pixels: P skip CTUs are spared only at whole-pel vectors.
        {.what = "SAO: the same in P pictures", .on = {{"zqFastSao2", "1"}}, .motion = 4},
        {"SAO: chroma only after luma", {}, {{"zqFastSao3", "1"}}},
        // The still, flat band matches at its start: the lookahead's search
        // (which rate control needs) does not look around it.
        {"full-pel search left out at a close start", with(gop, "bitrate", "300"), {{"zqFullPixMe", "1"}}, true, 128},
        {"split flag and delta QP priced on the SA8D at RD 1", with(gop, "rd", "1"), {{"zqFastRdo", "1"}}},
        {"split flag and delta QP priced on the SA8D at RD 1, adaptive QP",
         {{"rd", "1"}, {"bitrate", "300"}, {"aq-mode", "2"}, {"qg-size", "16"}},
         {{"zqFastRdo", "1"}}},
        {"B pictures without SAO", gop, {{"zqSkipBFrameSaoUpdate", "1"}}},
        {"skip by the mean cost of the skip CUs around", gop, {{"zqEnableFastRecursionSkip", "1"}}},
        {"skip by the mean cost of the skip CUs around, looser", gop, {{"zqEnableFastRecursionSkip", "2"}}},
        // The lookahead's costs reach the stream through rate control. The
        // still, flat band is predicted from list 0 within the skip bound.
        {"lookahead: no list-1 search where list 0 predicts",
         with(gop, "bitrate", "300"),
         {{"zqFastSliceType", "1"}},
         false,
         128,
         true},
        {"lookahead: coarse lowres intra angles",
         with(gop, "bitrate", "300"),
         {{"zqFastSliceType2", "1"}},
         false,
         -1,
         true},
        {"lookahead: two motion predictors", with(gop, "bitrate", "300"), {{"zqFastSliceType2", "2"}}, false, -1, true},
        {"lookahead: no co-located bidirectional estimate",
         with(gop, "bitrate", "300"),
         {{"zqFastSliceType2", "4"}},
         false,
         -1,
         true},
        {"lookahead: no averaged estimate where one list is far better",
         with(gop, "bitrate", "300"),
         {{"zqFastSliceType2", "8"}},
         false,
         128,
         true},
        {"lookahead: the shortcuts of the presets",
         with(gop, "bitrate", "300"),
         {{"zqFastSliceType2", "31"}},
         false,
         128,
         true},
        {"P/B ratio from the complexities of the coded pictures",
         with(gop, "bitrate", "300"),
         {{"zqadaptiveipbratio", "1"}}},
        // The still, flat band is coded skip: CUs inside it check no intra.
        {"no intra check between skip CUs", gop, {{"zqFastIntraInInter", "1"}}, false, 128, false, true},
        {"no intra check between inter CUs", gop, {{"zqFastIntraInInter", "2"}}, false, -1, false, true},
        {"no intra check between inter CUs at RD 3",
         with(gop, "rd", "3"),
         {{"zqFastIntraInInter", "2"}},
         false,
         -1,
         false,
         true},
        // Rate control plans the P and B pictures on the lookahead's costs.
        // The smooth motion of the clip keeps every lowres inter cost below
        // the intra one: the count shows the decision.
        {"lowres intra cost of P and B pictures by DC and planar",
         with(gop, "bitrate", "300"),
         {{"zqBPIntraCostBypass", "1"}},
         false,
         -1,
         false,
         false,
         true},
        {"inter residual priced by the residual search's bits", gop, {{"zqFastEstCoeff", "1"}}},
        {"inter residual priced by the residual search's bits, delta QP",
         {{"bitrate", "300"}, {"aq-mode", "1"}, {"qg-size", "16"}},
         {{"zqFastEstCoeff", "1"}}},
        // The pixel skip detector measures the flat band, which is coded at
        // its size (the band fades, so its CUs code a residual and run their
        // mode search); its intra checks try DC and planar.
        {"intra check of flat CUs by DC and planar",
         with(gop, "zqSkipaccordtopixel", "1"),
         {{"zqnewintramode", "1"}},
         false,
         128,
         false,
         false,
         false,
         8},
        {"no DCT denoising of the residuals", with(gop, "nr-inter", "500"), {{"zqnoDenoiseDct", "1"}}},
        {"no DCT denoising of the residuals, intra pictures",
         {{"keyint", "1"}, {"nr-intra", "100"}},
         {{"zqnoDenoiseDct", "1"}}},
        {"transform blocks with coefficients keep them", gop, {{"zqfastTuNoZeroBlock", "1"}}},
        {"intra check of inter CUs by DC, planar and the most probable angles", gop, {{"zqintrainintermode", "1"}}},
        // Decided pictures leave as soon as the first decision ran, without
        // x265's lag of two pictures and a further mini-GOP: the same stream.
        {"decided pictures taken without the lookahead's extra lag",
         gop,
         {{"zqReduceDelay", "1"}},
         false,
         -1,
         false,
         false,
         false,
         0,
         4},
        {.what = "no quarter-pel step where the half-pel one kept the vector",
         .base = gop,
         .on = {{"zqFastSubPixMe", "1"}},
         .subpelLeftOut = true},
        {.what = "half-pel step on the better full-pel side",
         .base = gop,
         .on = {{"zqFastSubPixMe", "2"}},
         .subpelLeftOut = true},
        {.what = "no quarter-pel step for blocks 8 wide either",
         .base = gop,
         .on = {{"zqFastSubPixMe", "3"}},
         .subpelLeftOut = true},
        // The flat band is searched too (its merge candidates are not all exact).
        {.what = "no sub-pel refinement of flat blocks, predictors at full pel",
         .base = gop,
         .on = {{"zqSkiphafquapix", "1"}},
         .flatFromRow = 128,
         .subpelLeftOut = true},
        // Faster motion: the candidates differ by more than a pixel.
        {.what = "motion candidates measured at full pel",
         .base = gop,
         .on = {{"zqSkipqpelcand", "1"}},
         .flatFromRow = 128,
         .subpelLeftOut = true,
         .motion = 5},
        {.what = "motion candidates near the predictor left out",
         .base = gop,
         .on = {{"zqFastMeCand", "1"}},
         .flatFromRow = 128,
         .subpelLeftOut = true,
         .motion = 5},
        {.what = "no sub-pel refinement behind a better merge",
         .base = gop,
         .on = {{"zqFastME", "2"}},
         .subpelLeftOut = true},
        // Faster motion: the full-pel vectors of the PUs often fall behind their merge.
        {.what = "two-part PUs not refined behind their best merge candidate",
         .base = with(with(gop, "rect", "1"), "amp", "1"),
         .on = {{"zqFastME", "1"}},
         .subpelLeftOut = true,
         .motion = 5},
        // The still, flat band is predicted from list 0 within a level per
        // pixel; at a low QP a bidirectional prediction of it would have
        // paid for its vectors in places.
        {.what = "no list-1 search of B PUs behind a list-0 match",
         .base = with(gop, "qp", "18"),
         .on = {{"zqFastSliceType", "1"}},
         .flatFromRow = 128},
        {.what = "further references searched only behind a poor match",
         .base = with(gop, "ref", "3"),
         .on = {{"zqFastref", "1"}},
         .flatFromRow = 128},
        // A deferred merge is coded only when no other mode of its size beat it.
        {.what = "merge deferred where the CU to the left is skip (P pictures)",
         .on = {{"zqFastSkipDecision2", "1"}},
         .mergeCounts = kDeferred},
        {.what = "merge deferred where the transform test finds a residual",
         .base = {{"zqSkipZbDct", "1"}},
         .on = {{"zqskipZbDctLevel", "1"}},
         .mergeCounts = kDeferred},
        {.what = "merge deferred where the skip is far worse than the skips so far",
         .on = {{"zqFastMDSkipMerge", "1"}},
         .mergeCounts = kDeferred},
        {.what = "merge deferred where the skip is worse than the skips so far",
         .base = gop,
         .on = {{"zqFastMDSkipMerge", "2"}},
         .mergeCounts = kDeferred},
        {.what = "skip where it is well below the skips so far",
         .base = gop,
         .on = {{"zqFastSkipInter", "1"}},
         .mergeCounts = kSseSkips},
        {.what = "skip where it is below the skips so far", .on = {{"zqFastSkipInter", "2"}}, .mergeCounts = kSseSkips},
        {.what = "skip below the skips so far, looser with the CU above skip",
         .base = gop,
         .on = {{"zqFastSkipInter", "1"}, {"zqFastSkipDecision2", "1"}},
         .mergeCounts = kSseSkips | kDeferred},
    };
    const x265_api* stock = kSanitized ? nullptr : stockApi();
    for (const auto& c : cases) {
        BandFade fade(c.bandLumaStep);
        Options on = c.base;
        on.insert(on.end(), c.on.begin(), c.on.end());
        FasterMotion motion(c.motion);
        const Encoded eOff = encode(c.base, c.flatFromRow), eOn = encode(on, c.flatFromRow);
        ASSERT_TRUE(eOff.ok && eOn.ok) << c.what;
        const Decoded dOff = decode(eOff, c.flatFromRow), dOn = decode(eOn, c.flatFromRow);
        ASSERT_EQ(dOn.frames, kFrames) << c.what;
        EXPECT_TRUE(dOff.matchesRecon) << c.what;
        EXPECT_TRUE(dOn.matchesRecon) << c.what << ": the decoder does not see what the encoder reconstructed";
        // A lookahead shortcut may leave the stream as it was (a B picture's
        // cost does not reach its QP) when the blocks it counts show it acted;
        // intra left out between skip CUs, or kept to DC and planar on flat
        // ones, or a merge decision that only saves work, seldom changes
        // anything: the counts show the decisions.
        const bool flatChecks = c.on[0].first == std::string("zqnewintramode");
        if (c.earlierOutput) {
            EXPECT_EQ(eOn.firstOutputAfter + c.earlierOutput, eOff.firstOutputAfter) << c.what;
            EXPECT_TRUE(eOn.stream == eOff.stream) << c.what << ": the coding changed";
        } else if (!c.lookaheadShortcuts && !c.intraLeftOut && !c.intraScansBypassed && !flatChecks && !c.mergeCounts) {
            EXPECT_NE(eOn.stream, eOff.stream) << c.what << " changed nothing";
        }
        EXPECT_EQ(eOff.closeStarts, 0) << c.what;
        if (c.searchesLeftOut)
            EXPECT_GT(eOn.closeStarts, 0) << c.what;
        else
            EXPECT_EQ(eOn.closeStarts, 0) << c.what;
        EXPECT_EQ(eOff.lookaheadShortcuts, 0) << c.what;
        if (c.lookaheadShortcuts)
            EXPECT_GT(eOn.lookaheadShortcuts, 0) << c.what;
        else
            EXPECT_EQ(eOn.lookaheadShortcuts, 0) << c.what;
        EXPECT_EQ(eOff.intraLeftOut, 0) << c.what;
        EXPECT_EQ(eOn.intraLeftOut > 0, c.intraLeftOut) << c.what;
        EXPECT_EQ(eOff.intraScansBypassed, 0) << c.what;
        // The pictures of the first lookahead window (three) are estimated
        // before picture 0 is the key picture, any of them might still be:
        // they keep the full estimate.
        EXPECT_EQ(eOn.intraScansBypassed, c.intraScansBypassed ? kFrames - 3 : 0) << c.what;
        const bool recounts = c.on[0].first == std::string("zqFastEstCoeff");
        EXPECT_EQ(eOff.recountsLeftOut, 0) << c.what;
        EXPECT_EQ(eOn.recountsLeftOut > 0, recounts) << c.what;
        EXPECT_EQ(eOff.flatIntraChecks, 0) << c.what;
        EXPECT_EQ(eOn.flatIntraChecks > 0, flatChecks) << c.what;
        EXPECT_EQ(eOff.mpmIntraChecks, 0) << c.what;
        EXPECT_EQ(eOn.mpmIntraChecks > 0, c.on[0].first == std::string("zqintrainintermode")) << c.what;
        EXPECT_EQ(eOff.subpelSaved, 0) << c.what;
        if (c.subpelLeftOut)
            EXPECT_GT(eOn.subpelSaved, 0) << c.what;
        else
            EXPECT_EQ(eOn.subpelSaved, 0) << c.what;
        EXPECT_EQ(eOff.deferredMerges, 0) << c.what;
        EXPECT_EQ(eOff.sseSkips, 0) << c.what;
        if (c.mergeCounts & kDeferred) {
            // Some deferred merges lost to another mode: their residual was never coded.
            EXPECT_GT(eOn.deferredMerges, 0) << c.what;
            EXPECT_GT(eOn.deferredMerges, eOn.deferredCoded) << c.what;
        } else {
            EXPECT_EQ(eOn.deferredMerges, 0) << c.what;
        }
        if (c.mergeCounts & kSseSkips)
            EXPECT_GT(eOn.sseSkips, 0) << c.what;
        else
            EXPECT_EQ(eOn.sseSkips, 0) << c.what;
        // The slice-type option leaves list-1 searches out of B pictures'
        // CU search as well as the lookahead's.
        const bool listOne = std::any_of(c.on.begin(), c.on.end(), [](const auto& o) {
            return o.first == std::string("zqFastSliceType") && std::string(o.second) != "0";
        });
        EXPECT_EQ(eOff.listOneLeftOut, 0) << c.what;
        EXPECT_EQ(eOn.listOneLeftOut > 0, listOne) << c.what;
        EXPECT_NEAR(dOn.psnr[0], dOff.psnr[0], 0.5) << c.what;
        const double ratio = static_cast<double>(eOn.stream.size()) / static_cast<double>(eOff.stream.size());
        EXPECT_GT(ratio, 0.85) << c.what;
        EXPECT_LT(ratio, 1.15) << c.what;
        // (stock x265 takes no extension option of the base; with the
        // rectangular or asymmetric partitions on, the extended encoder
        // searches them by the sub-CUs' inter cost where stock searches
        // them at every CU, and at RD level 1 its recursion skip compares
        // RD costs where stock compares an SA8D cost with them)
        const bool stockBase = std::none_of(c.base.begin(), c.base.end(), [](const auto& o) {
            const std::string k = o.first, v = o.second;
            return k.rfind("zq", 0) == 0 || ((k == "rect" || k == "amp") && v != "0") || (k == "rd" && v == "1");
        });
        if (stock && stockBase) {
            const Encoded theirs = encode(c.base, c.flatFromRow, stock);
            ASSERT_TRUE(theirs.ok) << c.what;
            EXPECT_TRUE(eOff.stream == theirs.stream) << c.what << ": off is not stock x265";
        }
        std::printf(
            "%-66s Y %.2f/%.2f dB, bytes %zu/%zu, searches left out %d, lowres shortcuts %d, intra checks left out %d, "
            "comparisons %d, merges deferred %d (coded %d), skips by the distortion %d, list-1 searches left out %d (on/off)\n",
            c.what, dOn.psnr[0], dOff.psnr[0], eOn.stream.size(), eOff.stream.size(), eOn.closeStarts,
            eOn.lookaheadShortcuts, eOn.intraLeftOut, eOn.subpelSaved, eOn.deferredMerges, eOn.deferredCoded,
            eOn.sseSkips, eOn.listOneLeftOut);
    }
}

// The merge stage's early tests read the two CUs around separately: the
// one above loosens the skip-distortion test and the recursion skip in B
// pictures, the one to the left defers the merge in P pictures. A CU that
// is not there counts as not skip.
TEST(ExtensionOptions, MergeStageTestsReadTheCuAboveAndTheCuLeft) {
    constexpr int kInter = 1, kIntra = 2, kSkip = 5, kAbsent = -1;
    const struct {
        const char* what;
        int above, left;
        bool bSlice;
        int fastSkipInter, recursionSkip;
        int sseLevel;
        double recursionFactor;
        bool deferMerge;
    } rows[] = {
        {"B, above skip", kSkip, kInter, true, 1, 1, 2, 1.5, false},
        {"B, above skip, none left", kSkip, kAbsent, true, 1, 1, 2, 1.5, false},
        {"B, both skip", kSkip, kSkip, true, 0, 0, 2, 1.5, false},
        {"B, left skip alone", kInter, kSkip, true, 2, 2, 1, 1.2, false},
        {"B, neither skip", kIntra, kInter, true, 1, 1, 0, 0.9, false},
        {"P, left skip", kInter, kSkip, false, 1, 1, 0, 0.9, true},
        {"P, left skip, none above", kAbsent, kSkip, false, 2, 2, 1, 1.2, true},
        {"P, above skip alone", kSkip, kInter, false, 2, 2, 1, 1.2, false},
        {"P, neither skip", kInter, kIntra, false, 1, 1, 0, 0.9, false},
        {"P, neither there", kAbsent, kAbsent, false, 1, 1, 0, 0.9, false},
    };
    for (const auto& r : rows) {
        const auto rule = hevcext_ref::neighbourSkipRule(r.above, r.left, r.bSlice, r.fastSkipInter, r.recursionSkip);
        EXPECT_EQ(rule.sseLevel, r.sseLevel) << r.what;
        EXPECT_DOUBLE_EQ(rule.recursionFactor, r.recursionFactor) << r.what;
        EXPECT_EQ(rule.deferMerge, r.deferMerge) << r.what;
    }
}

// P pictures' fast SAO decision ("zqFastSao2") spares a CTU coded whole as
// skip only when its vector is whole-pel (a copy of reference pixels SAO has
// filtered); under a fractional vector the copy is interpolated and SAO
// still pays. So a pan by a fraction of a pixel a picture codes as with the
// option off, while a pan by whole pixels has skip CTUs spared; each stream
// decodes to the encoder's reconstruction.
TEST(ExtensionOptions, PSkipCtusSparedFromSaoOnlyAtWholePelVectors) {
    const struct Case {
        const char* what;
        double motion;  // in units of (0.75, 0.5) pixels a picture
        bool spared;
    } cases[] = {
        {"pan by (0.75, 0.5) pixels a picture", 1.0, false},
        {"pan by (0.375, 0.25) pixels a picture", 0.5, false},
        {"pan by (3, 2) pixels a picture", 4.0, true},
    };
    for (const auto& c : cases) {
        FasterMotion motion(c.motion);
        const Encoded off = encode({}), on = encode({{"zqFastSao2", "1"}});
        ASSERT_TRUE(off.ok && on.ok) << c.what;
        const Decoded d = decode(on);
        ASSERT_EQ(d.frames, kFrames) << c.what;
        EXPECT_TRUE(d.matchesRecon) << c.what;
        EXPECT_EQ(on.stream != off.stream, c.spared) << c.what;
    }
}

// The skip statistics the CU decisions read around a CTU stay within its
// slice, as x265's own neighbours do: a slice's rows start in parallel with
// the slice above's, so that slice's statistics are as far as its rows have
// come. With a slice per CTU row the stream is the same with one worker
// thread (each row finished before the next starts) and with as many as the
// machine has, run after run, and decodes to the encoder's reconstruction.
// The picture's skip distortion model and its skip CUs per depth (the GLFS
// share) are the picture's, not the slice's: its rows update them as they
// go, so with rows on several threads the stream follows how far they have
// come, and each run is held to decode to its own reconstruction instead.
TEST(ExtensionOptions, SkipStatisticsStayWithinTheirSlice) {
    const struct Case {
        const char* what;
        Options on;
        bool sameStream;  // else each run decodes to its reconstruction
    } cases[] = {
        {"skip by the skips around, wider allowance", {{"zqEnableGLFSfastSkip", "2"}}, false},
        {"skip where it is below the skips so far", {{"zqFastSkipInter", "2"}}, false},
        // In B pictures a skip CU above loosens the recursion skip.
        {"the recursion skip by the CU above",
         {{"zqFastSkipDecision2", "1"},
          {"zqEnableFastRecursionSkip", "1"},
          {"bframes", "2"},
          {"b-adapt", "0"},
          {"rc-lookahead", "8"}},
         true},
    };
    for (const Case& c : cases) {
        const Options sliced = with(c.on, "slices", "3");
        const Encoded oneThread = encode(with(sliced, "pools", "1"));
        ASSERT_TRUE(oneThread.ok) << c.what;
        const Decoded d = decode(oneThread);
        EXPECT_EQ(d.frames, kFrames) << c.what;
        EXPECT_TRUE(d.matchesRecon) << c.what;
        const Encoded whole = encode(c.on);
        ASSERT_TRUE(whole.ok) << c.what;
        EXPECT_NE(whole.stream, oneThread.stream) << c.what << ": the slices changed nothing";
        for (int run = 0; run < 3; ++run) {
            const Encoded threads = encode(sliced);
            ASSERT_TRUE(threads.ok) << c.what;
            if (c.sameStream) {
                EXPECT_TRUE(threads.stream == oneThread.stream)
                    << c.what << ", run " << run << ": another stream with the rows on several threads";
                continue;
            }
            const Decoded t = decode(threads);
            EXPECT_EQ(t.frames, kFrames) << c.what << ", run " << run;
            EXPECT_TRUE(t.matchesRecon) << c.what << ", run " << run
                                        << ": the decoder does not see what the encoder reconstructed";
        }
    }
}

// With the rectangular partitions on and no extension option, a CU whose
// sub-CUs were analysed searches 2NxN and Nx2N only while the sub-CUs'
// summed inter SA8D cost is below its own 2Nx2N cost plus the partition's
// threshold. Stock x265 fills that sum only under "limit-modes" and
// otherwise searches both partitions of every such CU.
TEST(ExtensionOptions, RectangularPartitionsTriedBySubCuInterCost) {
    const Options rect = {{"rect", "1"}};
    const Encoded e = encode(rect);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(decodesToTheReconstruction(e));
    ASSERT_GT(e.splitCu2Nx2N, 0);
    EXPECT_GT(e.splitCuPartitions, 0) << "no sub-CUs were cheaper than the CU whole";
    EXPECT_LT(e.splitCuPartitions, 2 * e.splitCu2Nx2N) << "both partitions were searched at every CU";
    if (kSanitized || !stockApi()) return;
    const Encoded theirs = encode(rect, -1, stockApi());
    ASSERT_TRUE(theirs.ok);
    EXPECT_FALSE(e.stream == theirs.stream) << "the partitions were searched as stock x265 searches them";
}

// With "zqFastModeDecision" a B prediction unit tries the average of its two
// lists' best matches only where neither list's cost is more than half as
// much again as the other's; without it, wherever both lists found a match.
TEST(ExtensionOptions, BidirectionalTriedOnlyBetweenListsOfLikeCost) {
    const Options b = {{"bframes", "2"}, {"b-adapt", "0"}, {"rc-lookahead", "4"}};
    Options fast = b;
    fast.emplace_back("zqFastModeDecision", "1");
    const Encoded all = encode(b), gated = encode(fast);
    ASSERT_TRUE(all.ok && gated.ok);
    ASSERT_GT(all.bidirCandidates, 0);
    EXPECT_EQ(all.bidirTried, all.bidirCandidates);
    ASSERT_GT(gated.bidirCandidates, 0);
    EXPECT_GT(gated.bidirTried, 0) << "no pair of lists was of like cost";
    EXPECT_LT(gated.bidirTried, gated.bidirCandidates) << "every pair of lists was tried";
    const Decoded d = decode(gated), everyPair = decode(all);
    EXPECT_EQ(d.frames, kFrames);
    EXPECT_TRUE(d.matchesRecon);
    EXPECT_NEAR(d.psnr[0], everyPair.psnr[0], 1.0);
}

// A merge cheap enough by its SA8D cost at 16x16 or 8x8 leaves the motion
// search of the CU out, not the CU's other modes: intra is still tried where
// it would be, and may code the CU better than the merge.
TEST(ExtensionOptions, CheapMergeLeavesOnlyTheMotionSearchOut) {
    const Encoded e = encode({{"zqFastMdInterSa8d", "1"}});
    ASSERT_TRUE(e.ok);
    ASSERT_GT(e.cheapMerges, 0) << "no merge was cheap enough";
    EXPECT_GT(e.cheapMergeIntra, 0) << "no CU with a cheap merge tried intra";
    EXPECT_TRUE(decodesToTheReconstruction(e));
}

// The merge stage ranks its candidates by SAD under "zqFastModeDecision"
// and by the Walsh-Hadamard test's SATD under "zqFastZpb"; only the SAD
// ranking hands the merge on with its luma SA8D cost in place of the
// ranking's, at every outcome but a taken skip. Under "zqFastZpb" alone
// the merge competes with the SATD cost it was ranked by.
TEST(ExtensionOptions, MergeCompetesByItsLumaSa8dOnlyUnderFastModeDecision) {
    const struct Case {
        const char* what;
        Options options;
        bool replaced;
    } cases[] = {
        {"zero-block metric alone", {{"zqFastZpb", "1"}}, false},
        {"SAD ranking", {{"zqFastModeDecision", "1"}}, true},
        {"both", {{"zqFastZpb", "1"}, {"zqFastModeDecision", "1"}}, true},
        {"neither", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.mergeSa8dCosts > 0, c.replaced) << e.mergeSa8dCosts << " merge results";
        EXPECT_TRUE(decodesToTheReconstruction(e));
    }
}

// Under adaptive quantisation a deferred merge that starts a quantization
// group settles its QP only once its residual is coded. The residual is
// quantised at the CU's own QP; had the merge stage settled the QP as it
// does for a skip, the CU would carry the predicted QP and signal it, and
// the decoder would scale the coefficients by a QP they were not coded at.
TEST(ExtensionOptions, DeferredMergeUnderAdaptiveQpDecodesToTheReconstruction) {
    const Options aq = {{"bitrate", "300"}, {"aq-mode", "2"}, {"aq-strength", "2.0"}};
    const struct Case {
        const char* what;
        Options options;
    } cases[] = {
        {"left CU skip", with(aq, "zqFastSkipDecision2", "1")},
        {"transform test, groups of 16",
         with(with(with(aq, "qg-size", "16"), "zqSkipZbDct", "1"), "zqskipZbDctLevel", "1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok);
        ASSERT_GT(e.deferredGroupStarts, 0) << "no deferred merge starting a group was coded";
        EXPECT_TRUE(decodesToTheReconstruction(e));
    }
}

// The GLFS skip test weighs a depth by its share of the skip CUs of the
// whole picture so far, every row's, not only those of the CTUs around: in
// a still picture, where every CTU ends as one skip, the picture's last CTU
// sees all the others counted.
TEST(ExtensionOptions, SkipShareCountsThePicturesSkipCusSoFar) {
    const FasterMotion still(0.0);
    for (const char* value : {"1", "2"}) {
        SCOPED_TRACE(value);
        const Encoded e = encode({{"zqEnableGLFSfastSkip", value}, {"ctu", "64"}});
        ASSERT_TRUE(e.ok);
        constexpr int64_t kCtus = ((kW + 63) / 64) * ((kH + 63) / 64);
        EXPECT_EQ(x265::zqGlfsSeenAtLastCtu(), kCtus - 1);
        EXPECT_TRUE(decodesToTheReconstruction(e));
    }
}

// The merge stage's zero-block tests judge a CU by the QP of its CTU, not by
// the CU's own adaptive QP: under adaptive quantisation they run at another
// QP than the CU is coded at, without it never, and either way the stream
// decodes to the reconstruction.
TEST(ExtensionOptions, ZeroBlockTestsTakeTheCtusQp) {
    const struct Case {
        const char* what;
        Options options;
        bool otherQp;
    } cases[] = {
        {"adaptive QP", {{"zqFastZpb", "1"}, {"bitrate", "300"}, {"aq-mode", "2"}, {"aq-strength", "2.0"}}, true},
        {"one QP per picture", {{"zqFastZpb", "1"}, {"aq-mode", "0"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = x265::zqZeroBlockQpOffCuCount();
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(x265::zqZeroBlockQpOffCuCount() > before, c.otherQp);
        EXPECT_TRUE(decodesToTheReconstruction(e));
    }
}

// The recursion skip by the skip CUs around compares the best mode's RD
// cost with their mean RD cost at every RD level; stock x265 compares its
// SA8D cost below RD level 2, a measure of another scale. At RD level 2 both
// take the RD cost.
TEST(ExtensionOptions, RecursionSkipByTheRdCostAtEveryRdLevel) {
    const struct Case {
        const char* rd;
        bool stockStream;
    } cases[] = {{"1", false}, {"2", true}};
    for (const Case& c : cases) {
        const Options base = {{"rd", c.rd}, {"rskip", "1"}};
        const Encoded e = encode(base);
        ASSERT_TRUE(e.ok) << c.rd;
        const Decoded d = decode(e);
        EXPECT_EQ(d.frames, kFrames) << c.rd;
        EXPECT_TRUE(d.matchesRecon) << c.rd;
        if (kSanitized || !stockApi()) continue;
        const Encoded theirs = encode(base, -1, stockApi());
        ASSERT_TRUE(theirs.ok) << c.rd;
        EXPECT_EQ(e.stream == theirs.stream, c.stockStream) << "RD level " << c.rd;
        EXPECT_NEAR(d.psnr[0], decode(theirs).psnr[0], 0.5) << c.rd;
    }
}
