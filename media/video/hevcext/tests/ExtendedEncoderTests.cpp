// The extended x265 as an encoder: its options parse, each encoder takes
// the extension kernels by its own options, and streams searched with the
// six-tap ranking decode to the source with libavcodec.
#include "media/video/hevcext/CTUData.h"
#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/zBlockHelper.h"
#include "media/video/hevcext/tests/HevcStreamDecode.h"
#include "media/video/hevcext/tests/StockX265.h"
#include "media/video/hevcext/tests/X265Reference.h"
#include "media/video/hevcext/tests/X265TestPicture.h"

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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace x265 {
int32_t zqDownUpForcedCount(int32_t* withoutMode);
int32_t zqDownUpForcedWithoutSplitCount();
int32_t zqIntraVerdictCount(int32_t* searched, int32_t* intraTried);
int32_t zqCheapMergeCount(int32_t* intraTried);
int32_t zqMergeHandOnCount(int32_t* behindIntra);
int32_t zqRdCostRecursionSkipCount(int rskipMode);
int32_t zqSourceStatSearchCount();
int64_t zqMccCountedAtLastCtu(int poc, int64_t* afterIt);
int32_t zqMccValueAtLastCtu(int poc, int32_t* valid);
}  // namespace x265

namespace {

constexpr int kW = 320, kH = 192, kFrames = 12;

// Frames after this one show another scene in their left third (negative:
// one scene throughout), a flat one when g_flatCut is set.
int g_cutAfter = -1;
bool g_flatCut = false;
// This one frame alone shows the other scene there (negative: none).
int g_flashAt = -1;
// Frames show a level with a faint texture; in their left half every 16x16
// block but its top-left 8x8 quarter is brighter by this much in odd frames
// (0: the camera-like content instead). The lookahead finds such a block far
// cheaper as intra than from the picture before, while its unchanged quarter
// is a skip.
int g_blinkingBlocks = 0;
// Rows from this one on are flat, a little brighter every frame (negative:
// none).
int g_flatFromRow = -1;
// Text on a page scrolling up by two pixels a frame, throughout (busy
// blocks that motion predicts exactly).
bool g_scrollingText = false;
// Sensor noise of about this many levels on the camera-like texture, new
// every frame (0: none).
int g_sensorNoise = 0;
// Frames of such noise alone on a level, of this spread in each CTU column
// (none: the other contents).
const int* g_noiseByCtuColumn = nullptr;
// Region-of-interest QP deltas handed with every picture (none: null).
const int8_t* g_roiMap = nullptr;
int g_roiStride = 0;

// Camera-like content: a smooth gradient with texture moving by a fraction
// of a pixel per frame, so the sub-pel search matters.
std::vector<uint8_t> frameLuma(int n) {
    std::vector<uint8_t> y(kW * kH);
    const bool cut = (g_cutAfter >= 0 && n > g_cutAfter) || n == g_flashAt;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            if (g_scrollingText) {
                const int line = (r + 2 * n) / 12, inLine = (r + 2 * n) % 12, glyph = c / 6;
                const bool ink =
                    inLine >= 2 && inLine < 10 && c % 6 < 4 && (glyph * 7 + line * 13 + inLine * (glyph % 3)) % 5 < 3;
                y[r * kW + c] = static_cast<uint8_t>(ink ? 30 : 235);
                continue;
            }
            if (g_blinkingBlocks) {
                const bool blinks = c < kW / 2 && !(c % 16 < 8 && r % 16 < 8) && (n & 1);
                y[r * kW + c] = static_cast<uint8_t>(
                    std::lround(100 + 6 * std::sin(c / 1.7) * std::cos(r / 2.3) + (blinks ? g_blinkingBlocks : 0)));
                continue;
            }
            if (g_flatFromRow >= 0 && r >= g_flatFromRow) {
                y[r * kW + c] = static_cast<uint8_t>(90 + 2 * n);
                continue;
            }
            if (cut && c < kW / 3 && g_flatCut) {
                y[r * kW + c] = 128;
                continue;
            }
            if (cut && c < kW / 3) {
                y[r * kW + c] =
                    static_cast<uint8_t>(((c / 5 + r / 7) & 1) ? 40 + (r * 3 + n) % 50 : 200 - (c * 2) % 60);
                continue;
            }
            const double x = c + 0.75 * n, yy = r + 0.5 * n;
            double v = 128 + 60 * std::sin(x / 9.0) * std::cos(yy / 13.0) + 30 * std::sin((x + yy) / 4.0);
            const int noise = g_noiseByCtuColumn ? g_noiseByCtuColumn[c / 64] : g_sensorNoise;
            if (g_noiseByCtuColumn) v = 128;
            if (noise) {
                // A sum of four uniforms from a hash of the pixel and the frame.
                uint32_t h = static_cast<uint32_t>(r * kW + c) * 2654435761u ^ static_cast<uint32_t>(n + 1) * 40503u;
                double sum = 0;
                for (int k = 0; k < 4; ++k) {
                    h ^= h >> 15;
                    h *= 2246822519u;
                    h ^= h >> 13;
                    sum += (h & 0xffff) / 65535.0;
                }
                v += (sum - 2) * 1.732 * noise;
            }
            y[r * kW + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    return y;
}

// Chroma with its own structure (edges the luma does not have), so that the
// chroma mode decision matters.
std::vector<uint8_t> frameChroma(int n, int plane) {
    std::vector<uint8_t> c(kW * kH / 4);
    for (int r = 0; r < kH / 2; ++r)
        for (int col = 0; col < kW / 2; ++col) {
            const int x = col + n / 2, y = r + plane * 7;
            c[r * (kW / 2) + col] = static_cast<uint8_t>(((x / 6 + y / 10) & 1) ? 96 + (y & 15) : 160 - (x & 15));
        }
    return c;
}

struct Encoded {
    std::vector<uint8_t> stream;
    bool ok = false;
    // Per coded picture in output order: x265's slice type letter and the
    // picture's mean CU QP.
    std::vector<std::pair<char, double>> pictureQp;
    // The stream's length after each coded picture.
    std::vector<std::size_t> pictureEnd;
    // Of the P pictures: the shares of their CUs coded at 64x64, 32x32 and
    // 16x16 (percent, summed over the pictures; with "csv-log-level" 1 or
    // more).
    double pCusAt64 = 0, pCusAt32 = 0, pCusAt16 = 0;
};

// x265's param_free leaves the scaling-list file name that param_parse
// copied with strdup (stock x265's own leak): freed here with the rest.
void freeParam(const x265_api* api, x265_param* p) {
    std::free(const_cast<char*>(p->scalingLists));
    p->scalingLists = nullptr;
    api->param_free(p);
}

// The encodes' settings with the given options on top; null when an option
// does not parse.
x265_param* testParam(const x265_api* api, const std::vector<std::pair<const char*, const char*>>& options) {
    x265_param* p = api->param_alloc();
    if (api->param_default_preset(p, "faster", "zerolatency") < 0) {
        api->param_free(p);
        return nullptr;
    }
    orvane_hevcext_tests::setTestPicture(p, kW, kH);
    p->frameNumThreads = 1;
    p->bRepeatHeaders = 1;
    p->rc.rateControlMode = X265_RC_CQP;
    p->rc.qp = 30;
    for (const auto& [k, v] : options)
        if (api->param_parse(p, k, v) != 0) {
            freeParam(api, p);
            return nullptr;
        }
    return p;
}

// Through an encoder's API table: the extended x265 linked here by default,
// or stock x265's (which has no region-of-interest map).
Encoded encode(const std::vector<std::pair<const char*, const char*>>& options, bool texturedChroma = false,
               const x265_api* api = x265_api_get(8)) {
    Encoded out;
    x265_param* p = testParam(api, options);
    if (!p) return out;
    x265_encoder* e = api->encoder_open(p);
    if (!e) {
        freeParam(api, p);
        return out;
    }
    x265_picture* pic = api->picture_alloc();
    api->picture_init(p, pic);
    std::vector<uint8_t> chroma(kW * kH / 4, 128);
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    x265_picture coded;
    api->picture_init(p, &coded);
    auto keep = [&] {
        for (uint32_t i = 0; i < count; ++i)
            out.stream.insert(out.stream.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
        if (count) out.pictureQp.emplace_back(coded.frameData.sliceType, coded.frameData.qp);
        if (count) out.pictureEnd.push_back(out.stream.size());
        if (count && coded.frameData.sliceType == 'P') {
            const x265_cu_stats& cu = coded.frameData.cuStats;
            auto share = [&cu](int d) {
                return cu.percentSkipCu[d] + cu.percentMergeCu[d] + cu.percentIntraDistribution[d][0] +
                       cu.percentIntraDistribution[d][1] + cu.percentIntraDistribution[d][2] +
                       cu.percentInterDistribution[d][0] + cu.percentInterDistribution[d][1] +
                       cu.percentInterDistribution[d][2];
            };
            out.pCusAt64 += share(0);
            out.pCusAt32 += share(1);
            out.pCusAt16 += share(2);
        }
    };
    for (int n = 0; n < kFrames; ++n) {
        std::vector<uint8_t> luma = frameLuma(n);
        std::vector<uint8_t> cb = texturedChroma ? frameChroma(n, 1) : chroma,
                             cr = texturedChroma ? frameChroma(n, 2) : chroma;
        pic->planes[0] = luma.data();
        pic->planes[1] = cb.data();
        pic->planes[2] = cr.data();
        pic->stride[0] = kW;
        pic->stride[1] = pic->stride[2] = kW / 2;
        if (api == x265_api_get(8)) {
            pic->zqRoiMap = const_cast<int8_t*>(g_roiMap);
            pic->zqRoiMapStride = g_roiStride;
        }
        pic->pts = n;
        if (api->encoder_encode(e, &nals, &count, pic, &coded) < 0) return out;
        keep();
    }
    while (api->encoder_encode(e, &nals, &count, nullptr, &coded) > 0) keep();
    api->picture_free(pic);
    api->encoder_close(e);
    freeParam(api, p);
    out.ok = true;
    return out;
}

// Mean luma PSNR of the decoded pictures against the source (of the
// columns c0 to c1), -1 when fewer than all frames decode.
double decodedPsnr(const std::vector<uint8_t>& stream, int c0 = 0, int c1 = kW) {
    double sum = 0;
    int decoded = 0;
    orvane_hevcext_tests::decodeHevcStream(stream, [&](const AVFrame& picture) {
        const std::vector<uint8_t> src = frameLuma(decoded);
        double mse = 0;
        for (int r = 0; r < kH; ++r)
            for (int c = c0; c < c1; ++c) {
                const double d = picture.data[0][r * picture.linesize[0] + c] - src[r * kW + c];
                mse += d * d;
            }
        mse /= (c1 - c0) * kH;
        sum += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
        ++decoded;
    });
    return decoded == kFrames ? sum / decoded : -1;
}

TEST(ExtendedEncoder, OptionsKernelsAndSixTapSearch) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bSixTapFilter, 0);
    EXPECT_EQ(p->bOpenZQSIMD, 0);
    EXPECT_EQ(x265_param_parse(p, "zqSixTapFilter", "2"), 0);
    EXPECT_EQ(p->bSixTapFilter, 2);
    EXPECT_EQ(x265_param_parse(p, "zqNoSuchOption", "1"), X265_PARAM_BAD_NAME);
    // Most presets ask for 3, which would index past the factor table.
    EXPECT_EQ(x265_param_parse(p, "zqFastMDSkipMerge", "3"), 0);
    EXPECT_EQ(p->bFastMDSkipMerge, 2);
    x265_param_free(p);

    // The product opens several encoders in a process, whose primitive
    // table the first one set up (here one asking for the extension
    // kernels): an encoder that does not ask for them keeps the eight-tap
    // filter, and one that asks gets the same stream each time.
    const Encoded sixTap = encode({{"zqOpenZQSIMD", "1"}, {"zqSixTapFilter", "2"}});
    const Encoded plainBefore = encode({{"zqSixTapFilter", "2"}});
    ASSERT_TRUE(plainBefore.ok);
    ASSERT_TRUE(sixTap.ok);
    EXPECT_EQ(hevcext_ref::installedSixTap(), x265::zqCpuHasAvx2());
    const Encoded eightTap = encode({{"zqSixTapFilter", "0"}});
    const Encoded wideOnly = encode({{"zqOpenZQSIMD", "1"}, {"zqSixTapFilter", "1"}});
    const Encoded plainAfter = encode({{"zqSixTapFilter", "2"}});
    const Encoded sixTapAgain = encode({{"zqOpenZQSIMD", "1"}, {"zqSixTapFilter", "2"}});
    ASSERT_TRUE(eightTap.ok);
    ASSERT_TRUE(wideOnly.ok);
    ASSERT_TRUE(plainAfter.ok);
    ASSERT_TRUE(sixTapAgain.ok);
    EXPECT_TRUE(plainBefore.stream == eightTap.stream) << "without the kernels asked for, six-tap searched";
    EXPECT_TRUE(plainAfter.stream == eightTap.stream) << "without the kernels asked for, six-tap searched";
    EXPECT_TRUE(sixTapAgain.stream == sixTap.stream) << "another stream from the second encoder with the same options";

    const double psnrSix = decodedPsnr(sixTap.stream), psnrEight = decodedPsnr(eightTap.stream);
    EXPECT_GT(psnrEight, 34.0);
    EXPECT_GT(psnrSix, 34.0);
    EXPECT_GT(decodedPsnr(wideOnly.stream), 34.0);
    EXPECT_NEAR(psnrSix, psnrEight, 1.0);
    if (x265::zqCpuHasAvx2()) {
        // Ranking with another filter changes some motion decisions.
        EXPECT_NE(sixTap.stream, eightTap.stream);
    } else {
        EXPECT_EQ(sixTap.stream, eightTap.stream) << "without kernels the search keeps the eight-tap filter";
    }
    const double ratio = static_cast<double>(sixTap.stream.size()) / static_cast<double>(eightTap.stream.size());
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
}

// The fast merge and skip decision: duplicate candidates dropped, zero-block
// metric and shortcut, SAD ranking, early skips by SAD, by the transform
// test and by the skip CUs around; the stream decodes to the source as
// closely as stock's.
TEST(ExtendedEncoder, FastMergeAndSkipDecision) {
    const Encoded stock = encode({});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> options;
        bool changes = false;
    };
    const Case cases[] = {
        {"duplicate candidates", {{"zqSkipMergeCand", "1"}}},
        {"zero-block metric", {{"zqFastZpb", "1"}}},
        {"SAD ranking", {{"zqFastModeDecision", "1"}}},
        {"skip by SAD", {{"zqskipSad", "1"}}},
        {"transform zero block", {{"zqSkipZbDct", "1"}, {"zqskipZbDctLevel", "3"}}},
        {"SA8D mode and recursion skip", {{"zqFastModeAndRskipBasedOnSa8d", "1"}}},
        {"SA8D skip, lower thresholds", {{"zqFastModeAndRskipBasedOnSa8d", "2"}}},
        // Ten skips of a depth around a CTU are more than this clip has.
        {"skip by the skips around", {{"zqEnableGLFSfastSkip", "1"}}},
        {"skip by the skips around, wider allowance", {{"zqEnableGLFSfastSkip", "2"}}, true},
        {"all together",
         {{"zqSkipMergeCand", "1"},
          {"zqFastZpb", "1"},
          {"zqFastModeDecision", "1"},
          {"zqskipSad", "1"},
          {"zqSkipZbDct", "1"},
          {"zqskipZbDctLevel", "3"},
          {"zqFastModeAndRskipBasedOnSa8d", "1"},
          {"zqEnableGLFSfastSkip", "1"}},
         true},
    };
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 34.0);
    for (const auto& c : cases) {
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok) << c.what;
        const double psnr = decodedPsnr(e.stream);
        EXPECT_NEAR(psnr, stockPsnr, 1.5) << c.what;
        const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
        EXPECT_GT(ratio, 0.7) << c.what;
        EXPECT_LT(ratio, 1.3) << c.what;
        if (c.changes) {
            EXPECT_NE(e.stream, stock.stream) << c.what << " changed nothing";
        }
    }
}

// The transform zero-block test quantises as the encoder's quantiser does,
// with the coefficients of its scaling list: under the default list (the
// speed presets that ask for it) it still takes merges as skips, rather than
// leaving the option without effect, and codes as closely as without it.
TEST(ExtendedEncoder, TransformZeroBlockTestUnderTheDefaultScalingList) {
    const std::vector<std::pair<const char*, const char*>> list = {{"scaling-list", "default"}};
    auto with = list;
    with.insert(with.end(), {{"zqSkipZbDct", "1"}, {"zqskipZbDctLevel", "3"}});
    const Encoded plain = encode(list);
    const Encoded zeroBlock = encode(with);
    ASSERT_TRUE(plain.ok && zeroBlock.ok);
    EXPECT_FALSE(zeroBlock.stream == plain.stream) << "the zero-block test by transform took no skip";
    EXPECT_NEAR(decodedPsnr(zeroBlock.stream), decodedPsnr(plain.stream), 1.0);
    const double ratio = static_cast<double>(zeroBlock.stream.size()) / static_cast<double>(plain.stream.size());
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.1);
}

// Intra pictures graded by variance before the split: smooth CUs stay whole,
// busy ones go straight to their sub-CUs, NxN is limited.
TEST(ExtendedEncoder, FastIntraSplit) {
    const Encoded stock = encode({{"keyint", "1"}});
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 34.0);
    for (const char* fip : {"0", "1", "2"}) {
        const Encoded e = encode({{"keyint", "1"}, {"zqEnableIntraFastCuSplit", "1"}, {"zqFastIntraPicture", fip}});
        ASSERT_TRUE(e.ok) << fip;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5) << fip;
        const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
        EXPECT_GT(ratio, 0.7) << fip;
        EXPECT_LT(ratio, 1.4) << fip;
        // This textured clip has no smooth CU: only the limits on busy CUs
        // (zqFastIntraPicture above 0) change the coding.
        if (std::string(fip) != "0") {
            EXPECT_NE(e.stream, stock.stream) << "the pre-decision changed nothing with zqFastIntraPicture " << fip;
        }
    }
    // Fewer luma candidates in the RD stage.
    const Encoded pruned = encode({{"keyint", "1"}, {"zqFastIntra2", "1"}});
    ASSERT_TRUE(pruned.ok);
    EXPECT_NEAR(decodedPsnr(pruned.stream), stockPsnr, 1.0);
    EXPECT_NE(pruned.stream, stock.stream) << "no candidate was pruned";
}

// The grading reads a 64x64 block of luma at the CTU's origin: CTUs of
// 32x32 or less hold less than that, so their intra pictures are coded as
// without the option (the graded read would run past the CTU's source).
TEST(ExtendedEncoder, FastIntraSplitLeavesCtusBelow64x64Alone) {
    for (const char* ctu : {"32", "16"}) {
        SCOPED_TRACE(std::string("ctu ") + ctu);
        const Encoded plain = encode({{"keyint", "1"}, {"ctu", ctu}});
        const Encoded e =
            encode({{"keyint", "1"}, {"ctu", ctu}, {"zqEnableIntraFastCuSplit", "1"}, {"zqFastIntraPicture", "1"}});
        ASSERT_TRUE(plain.ok && e.ok);
        EXPECT_GT(decodedPsnr(e.stream), 34.0);
        EXPECT_TRUE(e.stream == plain.stream);
    }
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Sets every chroma direction of an analysis file of intra pictures to DM
// (36), the one every CU allows. The file: 20 header ints, then per picture
// its record size and entry count (u32), poc, slice type, scene cut (int),
// SATD cost (i64), CU and partition counts (int), then the entries' depths
// and their chroma directions, the rest of the record after them. Returns
// how many directions changed; -1 when the file is not laid out so.
int chromaToDm(std::vector<uint8_t>& file) {
    auto u32 = [&file](size_t at) {
        uint32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    int changed = 0;
    for (size_t at = 80; at < file.size();) {
        if (at + 36 > file.size()) return -1;
        const uint32_t size = u32(at), entries = u32(at + 4), sliceType = u32(at + 12), partitions = u32(at + 32);
        if (size < 36 + 2 * entries || at + size > file.size() || partitions != 256 ||
            (sliceType != X265_TYPE_IDR && sliceType != X265_TYPE_I))
            return -1;
        for (uint32_t k = 0; k < entries; ++k) {
            uint8_t& mode = file[at + 36 + entries + k];
            changed += mode != 36;
            mode = 36;
        }
        at += size;
    }
    return changed;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// An intra picture that reuses a saved analysis takes its depths, partitions
// and luma directions and chooses its chroma directions again: what the
// saved analysis says of chroma does not reach the coding. x265 keeps the
// length of an analysis file's header in a static of its encode loop, so a
// process reads one analysis file well: each load runs in a process of its
// own (a death test re-run in a fresh process), which leaves its stream in a
// file.
TEST(ExtendedEncoder, ReusedIntraDecisionsChooseTheirChromaAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = ::testing::TempDir();
    const std::string saved = dir + "reuse-saved.dat", dm = dir + "reuse-dm.dat", asSaved = dir + "reuse-saved.hevc",
                      allDm = dir + "reuse-dm.hevc";
    ASSERT_TRUE(encode({{"keyint", "1"}, {"analysis-save", saved.c_str()}}, true).ok);
    std::vector<uint8_t> file = fileBytes(saved);
    ASSERT_GT(chromaToDm(file), 0) << "no chroma direction other than DM was saved";
    writeFile(dm, file);
    auto loadInOwnProcess = [](const std::string& analysis, const std::string& stream) {
        const Encoded e = encode({{"keyint", "1"}, {"analysis-load", analysis.c_str()}}, true);
        writeFile(stream, e.stream);
        std::exit(e.ok ? 0 : 1);
    };
    EXPECT_EXIT(loadInOwnProcess(saved, asSaved), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(loadInOwnProcess(dm, allDm), ::testing::ExitedWithCode(0), "");
    const std::vector<uint8_t> fromSaved = fileBytes(asSaved), fromDm = fileBytes(allDm);
    ASSERT_FALSE(fromSaved.empty());
    EXPECT_GT(decodedPsnr(fromSaved), 34.0);
    EXPECT_TRUE(fromSaved == fromDm) << "the loaded chroma directions were coded";
    for (const std::string& f : {saved, dm, asSaved, allDm}) std::remove(f.c_str());
}

// The inter mode decision cut short: busy CUs looked at only through their
// sub-CUs, the motion search left out after a cheap merge, and a CU whose
// sub-CUs split themselves taking the split without its own search.
TEST(ExtendedEncoder, FastInterModeDecision) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bFastCuMinDepth, 0);
    EXPECT_EQ(p->bDownUpJudge, 0);
    EXPECT_EQ(x265_param_parse(p, "zqdownUpJudgeThrd", "2"), 0);
    EXPECT_EQ(p->downUpJudgeThrd, 2);
    x265_param_free(p);

    const Encoded stock = encode({});
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 34.0);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> options;
        bool changes;
    };
    const Case cases[] = {
        {"min depth by variance", {{"zqFastCuMinDepth", "1"}}, true},
        {"min depth, wider allowance", {{"zqFastCuMinDepth", "2"}}, true},
        {"merge ends the search at 16x16 and 8x8", {{"zqFastMdInterSa8d", "1"}}, true},
        {"down-up judge", {{"zqdownUpJudge", "1"}, {"zqdownUpJudgeThrd", "1"}}, true},
        // A CU has four sub-CUs: a threshold of five never fires.
        {"down-up judge out of reach", {{"zqdownUpJudge", "1"}, {"zqdownUpJudgeThrd", "5"}}, false},
        {"all together",
         {{"zqFastCuMinDepth", "1"}, {"zqFastMdInterSa8d", "1"}, {"zqdownUpJudge", "1"}, {"zqdownUpJudgeThrd", "1"}},
         true},
    };
    for (const auto& c : cases) {
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok) << c.what;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5) << c.what;
        const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
        EXPECT_GT(ratio, 0.7) << c.what;
        EXPECT_LT(ratio, 1.4) << c.what;
        if (c.changes)
            EXPECT_NE(e.stream, stock.stream) << c.what << " changed nothing";
        else
            EXPECT_EQ(e.stream, stock.stream) << c.what;
    }
}

// Coefficient rates of the analysis from the approximate or the exact
// estimator, either with the other groups' significance contexts left alone
// (the exact one alone counts as the writer), and intra
// CUs coding one chroma mode: the streams decode as closely as stock's and
// the decisions are not stock's.
TEST(ExtendedEncoder, FastRateEstimateAndSingleModeChroma) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bFastRateEst, 0);
    EXPECT_EQ(p->bFastCostCoeffNxN, 0);
    EXPECT_EQ(p->bFastChromaIntra, 0);
    EXPECT_EQ(x265_param_parse(p, "zqFastRateEst", "1"), 0);
    EXPECT_EQ(x265_param_parse(p, "zqFastCostCoeffNxN", "1"), 0);
    EXPECT_EQ(x265_param_parse(p, "zqFastChromaIntra", "1"), 0);
    EXPECT_EQ(p->bFastRateEst, 1);
    EXPECT_EQ(p->bFastCostCoeffNxN, 1);
    EXPECT_EQ(p->bFastChromaIntra, 1);
    x265_param_free(p);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> options;
        bool changes = true;
    };
    const Case cases[] = {
        {"approximate coefficient rates", {{"zqFastRateEst", "1"}}},
        {"approximate rates, fast significance flags", {{"zqFastRateEst", "1"}, {"zqFastCostCoeffNxN", "1"}}},
        {"exact rates, fast significance flags", {{"zqFastCostCoeffNxN", "1"}}},
        {"exact rates, fast significance flags, intra pictures", {{"keyint", "1"}, {"zqFastCostCoeffNxN", "1"}}},
        // The exact estimators count what the writer counts.
        {"exact rates", {{"zqFastRateEst", "0"}, {"zqFastCostCoeffNxN", "0"}}, false},
        {"single-mode chroma, intra pictures", {{"keyint", "1"}, {"zqFastChromaIntra", "1"}}},
        {"single-mode chroma", {{"zqFastChromaIntra", "1"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<const char*, const char*>> stockOptions;
        for (const auto& o : c.options)
            if (std::string(o.first) == "keyint") stockOptions.push_back(o);
        const Encoded stock = encode(stockOptions, true);
        ASSERT_TRUE(stock.ok) << c.what;
        const double stockPsnr = decodedPsnr(stock.stream);
        ASSERT_GT(stockPsnr, 34.0) << c.what;
        const Encoded e = encode(c.options, true);
        ASSERT_TRUE(e.ok) << c.what;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.0) << c.what;
        const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
        EXPECT_GT(ratio, 0.8) << c.what;
        EXPECT_LT(ratio, 1.25) << c.what;
        if (c.changes) {
            EXPECT_NE(e.stream, stock.stream) << c.what << " changed nothing";
        } else {
            EXPECT_EQ(e.stream, stock.stream) << c.what;
        }
    }
}

// The decisions that read the lookahead's block costs have the encoder keep
// them: opening an encoder turns "zqlowresInfoDecide" on for each of them
// ("zqFastCuMinDepth" from 3 on), and leaves it as set otherwise.
TEST(ExtendedEncoder, LowresDecisionsTurnTheLowresInfoOn) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> options;
        int expect;
    };
    const Case cases[] = {
        {{}, 0},
        {{{"zqlowresInfoDecide", "1"}}, 1},
        {{{"zqFastCuMinDepth", "3"}}, 1},
        {{{"zqFastCuMinDepth", "4"}}, 1},
        {{{"zqFastCuMinDepth", "2"}}, 0},
        {{{"zqFastCuMinDepth", "1"}}, 0},
        {{{"zqlowerInterOrIntra", "1"}}, 1},
        {{{"zqlowresDecideP", "1"}}, 1},
        {{{"zqlowresDecideRecursion", "1"}}, 1},
        {{{"zqlowresDetectSkip", "1"}}, 1},
        {{{"zqFastModeDecision", "1"}}, 1},
        // Options that read no lowres cost leave it alone.
        {{{"zqControlCtuDepthRange", "3"}, {"zqUseMcFastMethod", "1"}, {"zqFastMDInter", "2"}}, 0},
    };
    for (const auto& c : cases) {
        std::string what;
        int asParsed = 0;
        x265_param* p = x265_param_alloc();
        ASSERT_EQ(x265_param_default_preset(p, "faster", "zerolatency"), 0);
        p->sourceWidth = 64;
        p->sourceHeight = 64;
        p->fpsNum = 25;
        p->fpsDenom = 1;
        p->logLevel = X265_LOG_NONE;
        p->frameNumThreads = 1;
        for (const auto& [k, v] : c.options) {
            ASSERT_EQ(x265_param_parse(p, k, v), 0) << k;
            what += std::string(k) + "=" + v + " ";
            if (!std::strcmp(k, "zqlowresInfoDecide")) asParsed = 1;
        }
        // Parsing sets only what it names; the encoder adds the rule.
        EXPECT_EQ(p->bLowresInfoDecide, asParsed) << what;
        x265_encoder* e = x265_encoder_open(p);
        ASSERT_NE(e, nullptr) << what;
        x265_param* opened = x265_param_alloc();
        x265_encoder_parameters(e, opened);
        EXPECT_EQ(opened->bLowresInfoDecide, c.expect) << what;
        x265_param_free(opened);
        x265_encoder_close(e);
        x265_param_free(p);
    }
}

// Hints from the sub-CUs, the nearest references only, and the lookahead's
// verdict between inter and intra: each option parses, the streams decode as
// closely as stock's, and each changes the decisions on this clip (the
// lookahead measures P pictures when it looks ahead).
TEST(ExtendedEncoder, InterDecisionHintsReferencesAndLowresVerdict) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bFastMDInter, 0);
    EXPECT_EQ(p->bFastMDIntra, 0);
    EXPECT_EQ(p->bFixPframe, 0);
    EXPECT_EQ(p->bFixBframe, 0);
    EXPECT_EQ(p->bLowerInterOrIntra, 0);
    EXPECT_EQ(p->bLowresInfoDecide, 0);
    EXPECT_EQ(p->bLowresDecideP, 0);
    EXPECT_EQ(p->bUseMcFastMethod, 0);
    EXPECT_EQ(p->bDownUpInterJudge, 0);
    EXPECT_EQ(p->bLowresDetectSkip, 0);
    EXPECT_EQ(p->bLowresDecideRecursion, 0);
    EXPECT_EQ(p->controlCtuDepthRange, 0);
    EXPECT_EQ(p->bSkipAccordToPixel, 0);
    const std::pair<const char*, int*> fields[] = {
        {"zqFastMDInter", &p->bFastMDInter},
        {"zqFastMDIntra", &p->bFastMDIntra},
        {"zqFixPframe", &p->bFixPframe},
        {"zqFixBframe", &p->bFixBframe},
        {"zqlowerInterOrIntra", &p->bLowerInterOrIntra},
        {"zqlowresInfoDecide", &p->bLowresInfoDecide},
        {"zqlowresDecideP", &p->bLowresDecideP},
        {"zqUseMcFastMethod", &p->bUseMcFastMethod},
        {"zqdownUpInterJudge", &p->bDownUpInterJudge},
        {"zqlowresDetectSkip", &p->bLowresDetectSkip},
        {"zqlowresDecideRecursion", &p->bLowresDecideRecursion},
        {"zqControlCtuDepthRange", &p->controlCtuDepthRange},
        {"zqSkipaccordtopixel", &p->bSkipAccordToPixel},
        {"zqFastCuMinDepth", &p->bFastCuMinDepth},
    };
    for (const auto& [name, field] : fields) {
        EXPECT_EQ(x265_param_parse(p, name, "2"), 0) << name;
        EXPECT_EQ(*field, 2) << name;
    }
    x265_param_free(p);

    enum Expect { kChanges, kSame, kEither };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> options;
        Expect expect;
    };
    const std::pair<const char*, const char*> refs{"ref", "3"};
    // Rate control that has the lookahead measure every P picture.
    const std::vector<std::pair<const char*, const char*>> lookahead = {
        {"rc-lookahead", "8"}, {"bitrate", "300"}, {"vbv-maxrate", "600"}, {"vbv-bufsize", "600"}};
    const Case cases[] = {
        // Only four skipped sub-CUs (1), or any merge or intra ones (2), stop
        // the search at the parent's size: this clip has few of the former.
        {"inter hints", {{"zqFastMDInter", "1"}}, kEither},
        {"inter hints, merge and intra too", {{"zqFastMDInter", "2"}}, kChanges},
        // Stock already leaves intra out when no sub-CU is intra.
        {"intra hints", {{"zqFastMDIntra", "1"}}, kEither},
        {"nearest P reference", {refs, {"zqFixPframe", "1"}}, kChanges},
        // With one reference there is nothing to limit.
        {"nearest P reference, one reference", {{"ref", "1"}, {"zqFixPframe", "1"}}, kSame},
        {"lowres verdict", {{"zqlowerInterOrIntra", "1"}}, kChanges},
        {"lowres cost ratio", {{"zqlowresInfoDecide", "1"}, {"zqlowresDecideP", "1"}}, kChanges},
        // Either option alone leaves the ratio test off.
        {"lowres cost ratio, half on", {{"zqlowresInfoDecide", "1"}}, kSame},
        // The counts alone are only collected.
        {"motion-reference counts", {{"zqUseMcFastMethod", "1"}}, kSame},
        {"intra where motion rarely points", {{"zqUseMcFastMethod", "1"}, {"zqFastMDIntra", "2"}}, kEither},
        {"sub-CU based inter gate", {{"zqdownUpInterJudge", "1"}}, kChanges},
        {"lowres recursion decision", {{"zqlowresDecideRecursion", "1"}}, kChanges},
        // The lowres skip gate only ever holds back the merge check of B
        // pictures (of costly blocks: this clip has none, the next test has).
        {"lowres skip gate, P pictures", {{"zqlowresDetectSkip", "1"}}, kSame},
        {"lowres recursion decision, B pictures", {{"bframes", "2"}, {"zqlowresDecideRecursion", "1"}}, kChanges},
        // One depth below the minimum without the counts; with them, by the
        // co-located counts; 3: by QP-scaled SA8D thresholds.
        {"CTU depth range", {{"zqControlCtuDepthRange", "1"}}, kChanges},
        {"CTU depth range by motion-reference counts",
         {{"zqControlCtuDepthRange", "2"}, {"zqUseMcFastMethod", "1"}},
         kChanges},
        {"CTU depth range by QP-scaled thresholds", {{"zqControlCtuDepthRange", "3"}}, kChanges},
        {"CTU depth range out of range", {{"zqControlCtuDepthRange", "5"}}, kSame},
        // Costly CTUs by the lookahead are not analysed whole (mode 4: nor
        // costly 32x32 CUs): this clip has few (the next test has them).
        {"lowres minimum depth", {{"zqFastCuMinDepth", "3"}}, kEither},
        {"lowres minimum depth, 32x32 too", {{"zqFastCuMinDepth", "4"}}, kEither},
        {"CTU depth range by the lowres cost", {{"zqFastCuMinDepth", "3"}, {"zqControlCtuDepthRange", "3"}}, kChanges},
        // Blocks of 8x8 and 16x16 are flat enough here and there.
        {"pixel skip detector", {{"zqSkipaccordtopixel", "1"}}, kChanges},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<const char*, const char*>> options = lookahead, stockOptions = lookahead;
        for (const auto& o : c.options) {
            options.push_back(o);
            if (std::string(o.first).rfind("zq", 0) != 0) stockOptions.push_back(o);
        }
        const Encoded stock = encode(stockOptions, true);
        ASSERT_TRUE(stock.ok) << c.what;
        const double stockPsnr = decodedPsnr(stock.stream);
        ASSERT_GT(stockPsnr, 34.0) << c.what;
        const Encoded e = encode(options, true);
        ASSERT_TRUE(e.ok) << c.what;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5) << c.what;
        const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
        EXPECT_GT(ratio, 0.7) << c.what;
        EXPECT_LT(ratio, 1.4) << c.what;
        if (c.expect == kChanges) {
            EXPECT_NE(e.stream, stock.stream) << c.what << " changed nothing";
        } else if (c.expect == kSame) {
            EXPECT_EQ(e.stream, stock.stream) << c.what;
        }
    }
}

// Without rate control that looks ahead (constant QP, no lookahead) the
// lookahead measures no P picture against its reference: the decisions by
// the lowres blocks' costs have nothing to go by and leave the stream as it
// is without them.
TEST(ExtendedEncoder, LowresDecisionsChangeNothingWhereTheLookaheadMeasuredNothing) {
    struct Cut {
        Cut() { g_cutAfter = 3; }
        ~Cut() { g_cutAfter = -1; }
    } cut;
    const Encoded plain = encode({}, true);
    ASSERT_TRUE(plain.ok);
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
        {{"zqlowerInterOrIntra", "1"}},
        {{"zqlowresDetectSkip", "1"}},
        {{"zqlowresDecideRecursion", "1"}},
        {{"zqlowresInfoDecide", "1"}, {"zqlowresDecideP", "1"}},
    };
    for (const auto& options : cases) {
        const Encoded e = encode(options, true);
        ASSERT_TRUE(e.ok) << options[0].first;
        EXPECT_EQ(e.stream, plain.stream) << options[0].first;
    }
}

// New content in part of the second picture, a P picture: the lookahead
// finds intra far cheaper there, and the verdict and the hints leave out the
// motion search of CUs there; the stream still decodes as closely as stock's.
TEST(ExtendedEncoder, PartlyNewPictureWithoutMotionSearch) {
    struct Cut {
        Cut() { g_cutAfter = 0; }
        ~Cut() { g_cutAfter = -1; }
    } cut;
    const std::vector<std::pair<const char*, const char*>> rc = {{"rc-lookahead", "8"},
                                                                 {"bitrate", "600"},
                                                                 {"vbv-maxrate", "1200"},
                                                                 {"vbv-bufsize", "1200"},
                                                                 {"limit-refs", "3"}};
    const Encoded stock = encode(rc, true);
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 25.0);
    const std::pair<const char*, const char*> changing[] = {
        {"zqlowerInterOrIntra", "2"},
        {"zqFastMDInter", "2"},
        // The new content is costly for the lookahead: its CTUs are not
        // analysed whole.
        {"zqFastCuMinDepth", "3"},
        {"zqFastCuMinDepth", "4"}};
    for (const auto& [option, value] : changing) {
        auto options = rc;
        options.push_back({option, value});
        const Encoded e = encode(options, true);
        ASSERT_TRUE(e.ok) << option << " " << value;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5) << option << " " << value;
        EXPECT_NE(e.stream, stock.stream) << option << " " << value;
    }

    // The second intra rule reads the motion-reference counts: without them
    // it is the first rule; with them the new content, where the previous
    // picture's motion hardly points, decides otherwise.
    auto with = [&](std::vector<std::pair<const char*, const char*>> extra) {
        auto options = rc;
        options.insert(options.end(), extra.begin(), extra.end());
        const Encoded e = encode(options, true);
        EXPECT_TRUE(e.ok);
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5);
        return e.stream;
    };
    EXPECT_EQ(with({{"zqFastMDIntra", "2"}}), with({{"zqFastMDIntra", "1"}}));
    EXPECT_NE(with({{"zqFastMDIntra", "2"}, {"zqUseMcFastMethod", "1"}}),
              with({{"zqFastMDIntra", "1"}, {"zqUseMcFastMethod", "1"}}));
}

// A flat band that brightens every frame: its CUs have a residual, and the
// pixel skip detector codes them without trying their sub-CUs, at RD level
// 2 only; the stream decodes as closely as stock's.
TEST(ExtendedEncoder, FlatAreaCodedWholeByThePixelSkipDetector) {
    struct Flat {
        Flat() { g_flatFromRow = 128; }
        ~Flat() { g_flatFromRow = -1; }
    } flat;
    for (const char* rd : {"2", "3"}) {
        const Encoded stock = encode({{"rd", rd}}, true);
        ASSERT_TRUE(stock.ok) << rd;
        const double stockPsnr = decodedPsnr(stock.stream);
        ASSERT_GT(stockPsnr, 30.0) << rd;
        const Encoded e = encode({{"rd", rd}, {"zqSkipaccordtopixel", "1"}}, true);
        ASSERT_TRUE(e.ok) << rd;
        EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5) << rd;
        if (std::string(rd) == "2") {
            EXPECT_NE(e.stream, stock.stream);
        } else {
            EXPECT_EQ(e.stream, stock.stream) << "the detector only runs at RD level 2";
        }
    }
}

// The first encoder that asks for the extension kernels switches on the
// AVX2 variance and zero-block tests for the process, and the stream is the
// one their portable forms give: on camera-like texture with sensor noise and
// on scrolling text, with the rules that read them (minimum depth by
// variance, the transform zero-block skip, the intra split by variance).
TEST(ExtendedEncoder, VectorBlockStatisticsLeaveTheStream) {
    const std::vector<std::pair<const char*, const char*>> options = {{"zqOpenZQSIMD", "1"},
                                                                      {"rc-lookahead", "8"},
                                                                      {"bitrate", "400"},
                                                                      {"vbv-maxrate", "800"},
                                                                      {"vbv-bufsize", "800"},
                                                                      {"keyint", "6"},
                                                                      {"zqFastCuMinDepth", "1"},
                                                                      {"zqlowresInfoDecide", "1"},
                                                                      {"zqSkipZbDct", "1"},
                                                                      {"zqskipZbDctLevel", "3"},
                                                                      {"zqEnableIntraFastCuSplit", "1"}};
    struct Content {
        const char* what;
        int noise;
        bool text;
    };
    bool first = true;
    for (const Content& c : {Content{"camera", 2, false}, Content{"screen", 0, true}}) {
        SCOPED_TRACE(c.what);
        g_sensorNoise = c.noise;
        g_scrollingText = c.text;
        const Encoded kernels = encode(options);
        const bool var = x265::zqUseCalcVarAvx2(false), zb = x265::zqUseZeroBlockAvx2(false);
        if (first) {
            EXPECT_EQ(var, x265::zqCpuHasAvx2()) << "variance kernels not installed";
            EXPECT_EQ(zb, x265::zqCpuHasAvx2()) << "zero-block kernels not installed";
        }
        first = false;
        const Encoded portable = encode(options);
        x265::zqUseCalcVarAvx2(var);
        x265::zqUseZeroBlockAvx2(zb);
        g_sensorNoise = 0;
        g_scrollingText = false;
        ASSERT_TRUE(kernels.ok);
        ASSERT_TRUE(portable.ok);
        EXPECT_GT(kernels.stream.size(), 1000u);
        EXPECT_TRUE(kernels.stream == portable.stream)
            << kernels.stream.size() << " bytes with the kernels, " << portable.stream.size() << " without";
    }
}

// The quantizer's rate-distortion search and sign-bit hiding take the last
// position, group masks and counts from the scan without signs (as do the
// extension's estimators): the stream is the one x265's own scan gives, at
// x265's options and stock x265's as well.
TEST(ExtendedEncoder, ScanWithoutSignsLeavesTheStream) {
    using Options = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* what;
        Options options;
        bool extensions;  // options stock x265 does not have
    };
    // Transform trees down to 4x4 in every CU size; the info SEI names the
    // library and would differ from stock's.
    const Options base = {{"info", "0"}, {"tu-intra-depth", "4"}, {"tu-inter-depth", "4"}, {"keyint", "4"}};
    auto with = [&base](Options more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    const Case cases[] = {
        {"sign hiding", with({{"signhide", "1"}, {"rdoq-level", "0"}}), false},
        {"rdoq 1", with({{"rdoq-level", "1"}}), false},
        {"rdoq 2 with psy-rdoq", with({{"rdoq-level", "2"}, {"psy-rdoq", "1.0"}}), false},
        {"rdoq 2 and the extension estimators",
         with({{"rdoq-level", "2"}, {"zqFastRateEst", "1"}, {"zqFastCostCoeffNxN", "1"}, {"zqFastEstCoeff", "1"}}),
         true},
    };
    const x265_api* stock = orvane_hevcext_tests::kSanitized ? nullptr : orvane_hevcext_tests::stockApi();
    g_sensorNoise = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hevcext_ref::startFastScanCount(false);
        const Encoded fast = encode(c.options);
        const hevcext_ref::FastScanCounts fastCalls = hevcext_ref::endFastScanCount();
        hevcext_ref::startFastScanCount(true);
        const Encoded signs = encode(c.options);
        const hevcext_ref::FastScanCounts signsCalls = hevcext_ref::endFastScanCount();
        ASSERT_TRUE(fast.ok && signs.ok);
        EXPECT_GT(fast.stream.size(), 1000u);
        EXPECT_TRUE(fast.stream == signs.stream)
            << fast.stream.size() << " bytes by the scan without signs, " << signs.stream.size() << " by x265's";
        for (int i = 0; i < 4; ++i) {
            EXPECT_GT(fastCalls.bySize[i], 0) << "transform size " << (4 << i);
            EXPECT_EQ(fastCalls.bySize[i], signsCalls.bySize[i]) << "transform size " << (4 << i);
        }
        if (stock && !c.extensions) {
            const Encoded theirs = encode(c.options, false, stock);
            ASSERT_TRUE(theirs.ok);
            EXPECT_TRUE(fast.stream == theirs.stream)
                << fast.stream.size() << " bytes against stock's " << theirs.stream.size();
        }
    }
    g_sensorNoise = 0;
}

// A region-of-interest map finer on the left half and coarser on the right:
// with "zqROI-Mode" the CUs take its deltas (the left half decodes closer to
// the source, the right half less close); without it the map changes
// nothing; with it and no map the QPs stay the picture's.
TEST(ExtendedEncoder, RegionOfInterestMapMovesTheQp) {
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    EXPECT_EQ(p->bROIMode, 0);
    EXPECT_EQ(x265_param_parse(p, "zqROI-Mode", "1"), 0);
    EXPECT_EQ(p->bROIMode, 1);
    x265_param_free(p);

    // 64x64 CTUs: 5 x 3 of them, 80 x 48 entries of 4x4 blocks.
    constexpr int kStride = 80, kRows = 48;
    std::vector<int8_t> map(kStride * kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kStride; ++c) map[r * kStride + c] = c < kW / 8 ? -6 : 6;
    struct Roi {
        explicit Roi(const int8_t* m) {
            g_roiMap = m;
            g_roiStride = kStride;
        }
        ~Roi() {
            g_roiMap = nullptr;
            g_roiStride = 0;
        }
    };
    const Encoded stock = encode({}, true);
    ASSERT_TRUE(stock.ok);
    const double stockLeft = decodedPsnr(stock.stream, 0, kW / 2), stockRight = decodedPsnr(stock.stream, kW / 2, kW);
    ASSERT_GT(stockLeft, 30.0);
    {
        Roi roi(map.data());
        const Encoded off = encode({}, true);
        ASSERT_TRUE(off.ok);
        EXPECT_EQ(off.stream, stock.stream) << "the map is read only in ROI mode";
        const Encoded on = encode({{"zqROI-Mode", "1"}}, true);
        ASSERT_TRUE(on.ok);
        EXPECT_GT(decodedPsnr(on.stream, 0, kW / 2), stockLeft + 1.0);
        EXPECT_LT(decodedPsnr(on.stream, kW / 2, kW), stockRight - 1.0);
    }
    // Delta QP is signalled, every delta 0: the picture's QP throughout (the
    // delta-QP bits in the rates move a few decisions).
    const Encoded noMap = encode({{"zqROI-Mode", "1"}}, true);
    ASSERT_TRUE(noMap.ok);
    EXPECT_NEAR(decodedPsnr(noMap.stream), decodedPsnr(stock.stream), 0.5);
    EXPECT_NE(noMap.stream, stock.stream);
    EXPECT_LT(noMap.stream.size(), stock.stream.size() * 21 / 20);
}

// "qpMin" and "qpMax" bound the QP of every picture and CU, "qpMaxI",
// "qpMaxP" and "qpMaxB" cap the pictures of their slice type after that (a
// cap below "qpMin" wins), with a constant QP and with the average bitrate's
// rate control.
TEST(ExtendedEncoder, QpLimitsBoundEveryPictureBySliceType) {
    using Options = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        Options options;
        double lowI, highI, lowP, highP, lowB, highB;  // bounds of the pictures' mean QP
    };
    constexpr double kAny = -1, kTop = 99;
    const Case cases[] = {
        {{}, 26, 30, 29.5, 30.5, kAny, kTop},  // constant QP 30, I pictures below it
        {{{"qpMax", "28"}}, 26, 28, 27.5, 28, kAny, kTop},
        {{{"qpMaxP", "25"}}, 26, 30, 24.5, 25, kAny, kTop},
        {{{"qpMaxI", "20"}}, 19.5, 20, 29.5, 30.5, kAny, kTop},
        {{{"qpMin", "32"}}, 32, 33, 32, 33, kAny, kTop},
        {{{"qpMin", "32"}, {"qpMaxP", "25"}}, 32, 33, 24.5, 25, kAny, kTop},
        {{{"bframes", "2"}, {"b-adapt", "0"}, {"rc-lookahead", "4"}, {"qpMaxB", "24"}}, 26, 30, 29.5, 30.5, 23.5, 24},
        {{{"bitrate", "30"}}, 36, kTop, 31, kTop, kAny, kTop},  // starved: high QPs
        {{{"bitrate", "30"}, {"qpMaxP", "30"}, {"qpMaxI", "28"}}, kAny, 28, kAny, 30, kAny, kTop},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& [k, v] : c.options) name += std::string(k) + "=" + v + " ";
        SCOPED_TRACE(name);
        const Encoded e = encode(c.options);
        ASSERT_TRUE(e.ok);
        ASSERT_EQ(e.pictureQp.size(), std::size_t(kFrames));
        int seen[3] = {0, 0, 0};
        for (const auto& [type, qp] : e.pictureQp) {
            const int k = type == 'I' || type == 'i' ? 0 : type == 'P' ? 1 : 2;
            ++seen[k];
            const double low = k == 0 ? c.lowI : k == 1 ? c.lowP : c.lowB;
            const double high = k == 0 ? c.highI : k == 1 ? c.highP : c.highB;
            EXPECT_GE(qp, low) << type;
            EXPECT_LE(qp, high) << type;
        }
        EXPECT_EQ(seen[0], 1);
        EXPECT_GT(seen[1], 0);
        if (c.lowB != kAny) {
            EXPECT_GT(seen[2], 0);
        }
    }
}

// New content in part of one B picture alone: no reference has it, the
// lookahead finds its blocks costly, and the lowres skip gate leaves out
// their merge check; the stream still decodes as closely as stock's.
TEST(ExtendedEncoder, FlashInABPictureWithoutMergeCheck) {
    struct Flash {
        Flash() { g_flashAt = 4; }
        ~Flash() { g_flashAt = -1; }
    } flash;
    const std::vector<std::pair<const char*, const char*>> rc = {
        {"rc-lookahead", "8"}, {"bitrate", "600"}, {"vbv-maxrate", "1200"}, {"vbv-bufsize", "1200"}, {"bframes", "2"}};
    const Encoded stock = encode(rc, true);
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 25.0);
    auto options = rc;
    options.push_back({"zqlowresDetectSkip", "1"});
    const Encoded e = encode(options, true);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5);
    EXPECT_NE(e.stream, stock.stream);
}

// With wavefront rows coded at once (one frame at a time), every extension
// decision that reads other CTUs' state reads CTUs the wavefront has already
// finished, or reference pictures that are whole: the stream is the same run
// after run. (The picture-wide skip counters of "zqEnableGLFSfastSkip" are
// the one input meant to be read while other rows still count, so they are
// left off here; so is the picture's skip distortion model, which every row
// updates and reads as it goes: with the options that read it, each run is
// held to decode to its reconstruction instead.)
TEST(ExtendedEncoder, WavefrontRowsGiveTheSameStreamEveryRun) {
    const std::vector<std::pair<const char*, const char*>> fast = {{"wpp", "1"},
                                                                   {"zqFastCuMinDepth", "1"},
                                                                   {"zqControlCtuDepthRange", "1"},
                                                                   {"zqFastMDInter", "2"},
                                                                   {"zqFastMdInterSa8d", "1"},
                                                                   {"zqFastMDIntra", "2"},
                                                                   {"zqFastModeAndRskipBasedOnSa8d", "1"},
                                                                   {"zqdownUpJudge", "1"},
                                                                   {"zqdownUpJudgeThrd", "1"},
                                                                   {"zqdownUpInterJudge", "1"},
                                                                   {"zqlowresDecideRecursion", "1"},
                                                                   {"zqSkipZbDct", "1"}};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> extra;
        bool sameStream = true;  // else each run decodes to its reconstruction
    };
    const Case cases[] = {
        {"the fast decisions of the speed preset", {}},
        {"depth range by the reference's motion-reference counts",
         {{"zqUseMcFastMethod", "1"}, {"zqControlCtuDepthRange", "2"}}},
        {"minimum depth by the lookahead's costs", {{"zqFastCuMinDepth", "4"}, {"zqControlCtuDepthRange", "3"}}},
        {"skip by the skip history of the CTUs around", {{"rd", "2"}, {"zqSkipaccordtopixel", "1"}}},
        {"skip and merge by the picture's skip distortion so far",
         {{"zqFastMDSkipMerge", "3"}, {"zqFastSkipInter", "2"}},
         false},
    };
    const Encoded stock = encode({{"wpp", "1"}});
    ASSERT_TRUE(stock.ok);
    for (const auto& c : cases) {
        auto options = fast;
        options.insert(options.end(), c.extra.begin(), c.extra.end());
        if (!c.sameStream) options.push_back({"hash", "1"});
        const Encoded first = encode(options);
        ASSERT_TRUE(first.ok) << c.what;
        EXPECT_NE(first.stream, stock.stream) << c.what << " changed nothing";
        EXPECT_GT(decodedPsnr(first.stream), 30.0) << c.what;
        for (int run = c.sameStream ? 1 : 0; run < 4; ++run) {
            const Encoded again = run ? encode(options) : first;
            ASSERT_TRUE(again.ok) << c.what;
            if (c.sameStream) {
                EXPECT_EQ(again.stream, first.stream) << c.what << ", run " << run;
                continue;
            }
            const auto check = orvane_hevcext_tests::decodeCheckingPictureHashes(again.stream);
            EXPECT_TRUE(check.matches(kFrames))
                << c.what << ", run " << run << ": " << check.pictures << " decoded, " << check.planesMatching
                << " planes as the encoder's, " << check.planesDiffering << " not";
        }
    }
}

// The first P picture has only intra neighbours: its merge lists hold the
// zero vector alone. The shortcuts that end the mode search behind a merge
// cheap by its SA8D cost must not take it there, or the zero vector is all
// the CUs after it can merge and the moving texture is coded as residual,
// picture after picture: at the same QP as many bits as stock's and the
// same quality, with the other shortcuts of the product's string around.
// With the motion-reference counts on, the minimum depth by variance splits
// the busy CUs of a P picture only where the co-located CTU of its list-0
// reference, itself a P picture, counted more than six references: the
// first P picture, whose reference is the I picture, is coded as without the
// rule, and the later ones are split where the motion points.
TEST(ExtendedEncoder, MinimumDepthByVarianceWaitsForTheMotionReferenceCounts) {
    const Encoded counts = encode({{"zqUseMcFastMethod", "1"}});
    const Encoded both = encode({{"zqUseMcFastMethod", "1"}, {"zqFastCuMinDepth", "1"}});
    const Encoded varianceAlone = encode({{"zqFastCuMinDepth", "1"}});
    ASSERT_TRUE(counts.ok && both.ok && varianceAlone.ok);
    ASSERT_EQ(counts.pictureQp.size(), std::size_t(kFrames));
    ASSERT_EQ(both.pictureQp.size(), std::size_t(kFrames));
    ASSERT_EQ(counts.pictureQp[1].first, 'P');
    const auto through = [](const Encoded& e, int picture) {
        return std::vector<uint8_t>(e.stream.begin(), e.stream.begin() + e.pictureEnd[picture]);
    };
    EXPECT_TRUE(through(both, 1) == through(counts, 1)) << "the first P picture was split by its variance";
    EXPECT_FALSE(through(varianceAlone, 1) == through(counts, 1)) << "the variance splits nothing here";
    EXPECT_FALSE(both.stream == counts.stream) << "no P picture was split by its variance";
    EXPECT_FALSE(both.stream == varianceAlone.stream) << "the counts held back no split";
    EXPECT_NEAR(decodedPsnr(both.stream), decodedPsnr(counts.stream), 1.5);
}

// A P picture's motion-reference counts grow CTU by CTU as each is decided,
// from zero at its first CTU: when its last CTU begins, the CTUs before it
// have counted where their motion points, and the last one adds its own as
// it is decided (in this clip it points somewhere in some of the pictures).
// The I picture counts nothing.
TEST(ExtendedEncoder, MotionReferencesAreCountedAsEachCtuIsDecided) {
    const Encoded e = encode({{"zqUseMcFastMethod", "1"}});
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.pictureQp.size(), std::size_t(kFrames));
    int64_t countedBefore = 0, addedByTheLast = 0;
    for (int poc = 0; poc < kFrames; ++poc) {
        SCOPED_TRACE(poc);
        int64_t after = -2;
        const int64_t before = x265::zqMccCountedAtLastCtu(poc, &after);
        if (e.pictureQp[std::size_t(poc)].first != 'P') {
            EXPECT_EQ(before, -1);
            EXPECT_EQ(after, -1);
            continue;
        }
        EXPECT_GE(before, 0);
        EXPECT_GE(after, before);
        countedBefore += before;
        addedByTheLast += after - before;
    }
    EXPECT_GT(countedBefore, 0) << "no CTU before the last counted its references";
    EXPECT_GT(addedByTheLast, 0) << "no last CTU counted its references as it was decided";
}

// A P picture whose reference is an I picture (the first after each key
// picture) has no co-located count: its CTUs decide with none, not with the
// count of whichever CTU their thread analysed before (here, with one thread,
// the last CTU of the P picture before the key picture, whose count the noise
// makes more than six). With several threads that CTU, of another picture,
// is whichever the schedule gave the thread last.
TEST(ExtendedEncoder, ACtuWithoutACountDecidesWithNoneWhateverCameBefore) {
    g_sensorNoise = 8;
    const Encoded e = encode({{"zqUseMcFastMethod", "1"}, {"keyint", "4"}, {"min-keyint", "4"}, {"pools", "1"}});
    g_sensorNoise = 0;
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.pictureQp.size(), std::size_t(kFrames));
    int checked = 0, afterACount = 0;
    for (int poc = 2; poc < kFrames; ++poc) {
        SCOPED_TRACE(poc);
        const char key = e.pictureQp[std::size_t(poc - 1)].first;
        if ((key != 'I' && key != 'i') || e.pictureQp[std::size_t(poc - 2)].first != 'P') continue;
        ASSERT_EQ(e.pictureQp[std::size_t(poc)].first, 'P');
        int32_t valid = -2, validBefore = -2;
        const int32_t value = x265::zqMccValueAtLastCtu(poc, &valid);
        const int32_t before = x265::zqMccValueAtLastCtu(poc - 2, &validBefore);
        EXPECT_EQ(valid, 0) << "the I picture gave a count";
        EXPECT_EQ(value, 0);
        EXPECT_EQ(validBefore, 1);
        ++checked;
        if (before > 6) ++afterACount;
    }
    EXPECT_GE(checked, 2);
    EXPECT_GT(afterACount, 0) << "no P picture before a key picture ended with a count above six";
}

// The SA8D recursion skip of P pictures with the motion-reference counts on:
// where the co-located CTU counted at most six references (here every one:
// the first P picture's reference is the I picture, and CUs of a whole CTU
// count none) a merge result of a CTU ends the recursion below 18000 rather
// than 8000, so this clip's P pictures are coded in whole CTUs, about as
// closely as where part of them split.
TEST(ExtendedEncoder, Sa8dRecursionSkipByTheMotionReferenceCounts) {
    const Encoded plain = encode({{"zqFastModeAndRskipBasedOnSa8d", "1"}, {"csv-log-level", "1"}});
    const Encoded counts =
        encode({{"zqFastModeAndRskipBasedOnSa8d", "1"}, {"zqUseMcFastMethod", "1"}, {"csv-log-level", "1"}});
    ASSERT_TRUE(plain.ok && counts.ok);
    EXPECT_LT(plain.pCusAt64, 50.0 * (kFrames - 1));
    EXPECT_NEAR(counts.pCusAt64, 100.0 * (kFrames - 1), 1e-6) << "the counts did not loosen the bound";
    EXPECT_NEAR(decodedPsnr(counts.stream), decodedPsnr(plain.stream), 0.5);
    EXPECT_LT(static_cast<double>(counts.stream.size()) / static_cast<double>(plain.stream.size()), 1.1);
}

// A scene that stands still but for a few blocks that blink: every merge
// candidate is the zero vector. A merge cheap by its SA8D cost leaves the
// motion search out there as anywhere else.
TEST(ExtendedEncoder, ACheapMergeOfTheZeroVectorLeavesTheMotionSearchOut) {
    struct Blink {
        Blink() { g_blinkingBlocks = 3; }
        ~Blink() { g_blinkingBlocks = 0; }
    } blink;
    int32_t intra = 0;
    const int32_t before = x265::zqCheapMergeCount(&intra);
    const Encoded e = encode({{"zqFastMdInterSa8d", "1"}});
    ASSERT_TRUE(e.ok);
    EXPECT_GT(x265::zqCheapMergeCount(&intra) - before, 0);
}

// At RD levels 0 to 2 intra is tried at a CU's size before its motion
// search: where intra comes out cheaper than the merge result, intra is the
// best mode the 2Nx2N search starts behind, and "zqFastME" bit 1 hands it no
// merge cost. A scene appearing in the left third (intra CUs in P pictures),
// intra checked at every size (no reference limits).
TEST(ExtendedEncoder, AtLowRdTheMotionSearchIsHandedNoMergeThatIntraBeat) {
    struct Cut {
        Cut() { g_cutAfter = 3; }
        ~Cut() { g_cutAfter = -1; }
    } cut;
    for (const char* rd : {"1", "2"}) {
        int32_t behind = 0;
        const int32_t before = x265::zqMergeHandOnCount(&behind);
        const Encoded e = encode({{"zqFastME", "2"}, {"limit-refs", "0"}, {"rd", rd}});
        ASSERT_TRUE(e.ok) << "rd " << rd;
        int32_t behindNow = 0;
        EXPECT_GT(x265::zqMergeHandOnCount(&behindNow) - before, 0) << "rd " << rd << ": no search was handed a merge";
        EXPECT_EQ(behindNow - behind, 0) << "rd " << rd << ": searches handed a merge that intra beat";
    }
}

// At RD level 2 the pixel skip detector measures a CU's source block (its
// mean and spread) before the CU's own size is searched: the 2Nx2N motion
// search is handed the two values when a sub-pel shortcut of the search is
// on, and nothing (0, 0) without one.
TEST(ExtendedEncoder, TheMotionSearchIsHandedTheSourceBlocksMeanAndSpread) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> options;
        bool handed;
    } rows[] = {
        {"half and quarter pel left out", {{"zqSkiphafquapix", "1"}}, true},
        {"quarter-pel candidates left out", {{"zqSkipqpelcand", "1"}}, true},
        {"no sub-pel shortcut", {}, false},
    };
    for (const auto& r : rows) {
        auto options = r.options;
        options.insert(options.end(), {{"rd", "2"}, {"zqSkipaccordtopixel", "1"}});
        const int32_t before = x265::zqSourceStatSearchCount();
        const Encoded e = encode(options);
        ASSERT_TRUE(e.ok) << r.what;
        EXPECT_EQ(x265::zqSourceStatSearchCount() - before > 0, r.handed) << r.what;
    }
}

// The recursion test by the skip costs of this CTU and the CTUs around runs
// with either of x265's recursion-skip forms: with the edge-based one (rskip
// 2) too, it leaves sub-CUs of a still scene unlooked at, and the stream
// still decodes to its quality.
TEST(ExtendedEncoder, TheRdCostRecursionTestRunsWithTheEdgeBasedRecursionSkipToo) {
    for (const char* rskip : {"1", "2"}) {
        const int mode = std::atoi(rskip);
        const int32_t before = x265::zqRdCostRecursionSkipCount(mode);
        const Encoded e = encode({{"rskip", rskip}});
        ASSERT_TRUE(e.ok) << "rskip " << rskip;
        EXPECT_GT(x265::zqRdCostRecursionSkipCount(mode) - before, 0) << "rskip " << rskip;
        EXPECT_GT(decodedPsnr(e.stream), 38.0) << "rskip " << rskip;
    }
}

// What the SA8D shortcuts cost where a zero-vector merge ends the mode search
// like any other cheap merge: the first P picture's merges hold the zero
// vector alone, and its neighbours and the pictures after it merge that.
// The figures are printed; the stream must still decode to its quality.
TEST(ExtendedEncoder, ZeroVectorMergeEndingTheModeSearchCostsBits) {
    const Encoded stock = encode({});
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    ASSERT_GT(stockPsnr, 34.0);
    const Encoded e = encode({{"zqFastModeAndRskipBasedOnSa8d", "1"},
                              {"zqFastMdInterSa8d", "1"},
                              {"zqdownUpJudge", "1"},
                              {"zqdownUpJudgeThrd", "1"},
                              {"zqFastMDInter", "2"}});
    ASSERT_TRUE(e.ok);
    EXPECT_NE(e.stream, stock.stream);
    const double ratio = static_cast<double>(e.stream.size()) / static_cast<double>(stock.stream.size());
    const double psnr = decodedPsnr(e.stream);
    std::printf("zero-vector merges taken as cheap: %.3f x stock's bytes, %.2f dB against stock's %.2f dB\n", ratio,
                psnr, stockPsnr);
    EXPECT_GT(psnr, stockPsnr - 0.5);
}

// The down-up judge's threshold is compared signed and is 0 unless set, so
// at 0 or below it holds for every CU, also one whose sub-CUs were not
// looked at (an 8x8 CU, or one whose recursion was skipped): such a CU
// takes its merge result without searching its own size. Also where the
// lookahead's verdict leaves CUs without a merge result (new content, or
// blocks that change but for their top-left quarter, in P pictures), every
// CU ends with a mode at every RD level and the stream decodes: an 8x8 CU
// of new flat content, which the verdict gives to intra, has neither a
// merge result nor sub-CUs, and still searches its own size (taken by the
// judge, it was left without any mode and the encoder crashed).
TEST(ExtendedEncoder, DownUpJudgeAtThresholdZeroHoldsForCusWithoutSubCus) {
    const std::vector<std::pair<const char*, const char*>> verdict = {
        {"rc-lookahead", "8"},   {"bitrate", "600"},           {"vbv-maxrate", "1200"},
        {"vbv-bufsize", "1200"}, {"zqlowerInterOrIntra", "1"}, {"zqlowresDetectSkip", "1"}};
    const struct {
        const char* what;
        int cutAfter, blinking;
        bool lowres, flatCut;
    } fixtures[] = {
        {"camera-like", -1, 0, false, false},
        {"new content, lowres verdict", 0, 0, true, false},
        {"new flat content, lowres verdict", 0, 0, true, true},
        {"blinking blocks, lowres verdict", -1, 100, true, false},
    };
    for (const auto& f : fixtures)
        for (const char* rd : {"1", "2", "3"})
            for (const char* threshold : {"0", "-1"}) {
                g_cutAfter = f.cutAfter;
                g_flatCut = f.flatCut;
                g_blinkingBlocks = f.blinking;
                auto options = f.lowres ? verdict : std::vector<std::pair<const char*, const char*>>{};
                options.insert(options.end(), {{"zqdownUpJudge", "1"}, {"zqdownUpJudgeThrd", threshold}, {"rd", rd}});
                const int32_t before = x265::zqDownUpForcedWithoutSplitCount();
                const Encoded e = encode(options, true);
                const int32_t withoutSplit = x265::zqDownUpForcedWithoutSplitCount() - before;
                const double psnr = decodedPsnr(e.stream);
                g_cutAfter = -1;
                g_flatCut = false;
                g_blinkingBlocks = 0;
                const std::string what = std::string(f.what) + ", rd " + rd + ", threshold " + threshold;
                ASSERT_TRUE(e.ok) << what;
                EXPECT_GT(withoutSplit, 0) << what;
                EXPECT_GT(psnr, 25.0) << what;
            }
}

// New content in part of a P picture, where the lookahead finds intra far
// cheaper: CUs there get no merge check. One whose sub-CUs chose to split
// is the split all the same when the down-up judge is on, without a search
// of its own size; the stream decodes as closely as stock's.
TEST(ExtendedEncoder, DownUpJudgeTakesTheSplitWithoutAMergeResult) {
    struct Cut {
        Cut() { g_cutAfter = 0; }
        ~Cut() { g_cutAfter = -1; }
    } cut;
    const std::vector<std::pair<const char*, const char*>> rc = {
        {"rc-lookahead", "8"}, {"bitrate", "600"}, {"vbv-maxrate", "1200"}, {"vbv-bufsize", "1200"}};
    const Encoded stock = encode(rc, true);
    ASSERT_TRUE(stock.ok);
    const double stockPsnr = decodedPsnr(stock.stream);
    auto options = rc;
    options.insert(options.end(), {{"zqlowerInterOrIntra", "1"}, {"zqdownUpJudge", "1"}, {"zqdownUpJudgeThrd", "1"}});
    int32_t withoutBefore = 0;
    const int32_t forcedBefore = x265::zqDownUpForcedCount(&withoutBefore);
    const Encoded e = encode(options, true);
    int32_t withoutAfter = 0;
    const int32_t forcedAfter = x265::zqDownUpForcedCount(&withoutAfter);
    ASSERT_TRUE(e.ok);
    EXPECT_GT(forcedAfter - forcedBefore, 0);
    EXPECT_GT(withoutAfter - withoutBefore, 0) << "no CU without a merge result was taken as the split";
    EXPECT_NEAR(decodedPsnr(e.stream), stockPsnr, 1.5);
}

// P pictures whose blocks change but for their top-left quarter, at RD
// level 2 with the references limited by the sub-CUs: where the lookahead
// finds intra far cheaper, a CU that may try intra gets neither the merge
// check nor the motion search and is looked at as intra, also when its
// first sub-CU (the unchanged quarter) ended as a skip.
TEST(ExtendedEncoder, LowresIntraVerdictTriesIntraAloneWithLimitedReferences) {
    struct Blink {
        Blink() { g_blinkingBlocks = 100; }
        ~Blink() { g_blinkingBlocks = 0; }
    } blink;
    const std::vector<std::pair<const char*, const char*>> options = {
        {"rc-lookahead", "8"}, {"bitrate", "600"},  {"vbv-maxrate", "1200"},     {"vbv-bufsize", "1200"},
        {"rd", "2"},           {"limit-refs", "3"}, {"zqlowresInfoDecide", "1"}, {"zqlowerInterOrIntra", "1"}};
    int32_t searchedBefore = 0, intraBefore = 0;
    const int32_t verdictsBefore = x265::zqIntraVerdictCount(&searchedBefore, &intraBefore);
    const Encoded e = encode(options, true);
    int32_t searchedAfter = 0, intraAfter = 0;
    const int32_t verdicts = x265::zqIntraVerdictCount(&searchedAfter, &intraAfter) - verdictsBefore;
    ASSERT_TRUE(e.ok);
    ASSERT_GT(verdicts, 0) << "no CU was given to intra by the lowres verdict";
    EXPECT_EQ(searchedAfter - searchedBefore, 0) << "of " << verdicts;
    EXPECT_EQ(intraAfter - intraBefore, verdicts);
}

// Each CTU's QP as its analysis set it (the mean over its 8x8 blocks), per
// CTU address in coding order.
struct CtuQps {
    std::mutex lock;
    std::vector<std::vector<double>> byCtu;
};

void recordCtuQp(const x265::CTUData& rec, const x265::ZqCtuCodedView& v, void* opaque) {
    CtuQps& q = *static_cast<CtuQps*>(opaque);
    const uint32_t blocks = v.numPartitions / 4;
    double sum = 0;
    for (uint32_t i = 0; i < blocks; ++i) sum += rec.m_qp[i];
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.byCtu.size() <= rec.m_cuAddr) q.byCtu.resize(rec.m_cuAddr + 1);
    q.byCtu[rec.m_cuAddr].push_back(sum / blocks);
}

// A saved analysis carries each CTU's distortion (x265's
// "refine-ctu-distortion"), summed from the distortion every CU's analysis
// keeps in its CU data: an encode that loads it codes the CTUs far more
// distorted than the picture's mean at a lower QP than the encode that saved
// it, and leaves those near the mean at theirs. The load runs in a process of
// its own (x265 reads one analysis file well per process).
TEST(ExtendedEncoder, SavedAnalysisCarriesEachCtusDistortion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Noise of three spreads: the right column's CTUs come out far more
    // distorted than the picture's mean, the three in the middle near it.
    static const int spread[kW / 64] = {1, 3, 3, 3, 9};
    struct Content {
        Content() { g_noiseByCtuColumn = spread; }
        ~Content() { g_noiseByCtuColumn = nullptr; }
    } content;
    const std::string dir = ::testing::TempDir();
    const std::string saved = dir + "distortion-saved.dat", loadedQps = dir + "distortion-load.qp";
    const std::vector<std::pair<const char*, const char*>> coding = {
        {"keyint", "1"}, {"crf", "28"}, {"refine-ctu-distortion", "1"}};
    // One encode with the coding above and one analysis option, each CTU's
    // mean QP per picture recorded into `qps`.
    const auto encodeRecording = [&](const char* analysis, const std::string& file, CtuQps& qps) {
        auto options = coding;
        options.emplace_back(analysis, file.c_str());
        x265::zqSetCtuObserver(recordCtuQp, &qps);
        const bool ok = encode(options).ok;
        x265::zqSetCtuObserver(nullptr, nullptr);
        return ok;
    };
    CtuQps save;
    ASSERT_TRUE(encodeRecording("analysis-save", saved, save));
    auto loadInOwnProcess = [&] {
        CtuQps load;
        const bool ok = encodeRecording("analysis-load", saved, load);
        FILE* f = std::fopen(loadedQps.c_str(), "wb");
        if (!f || !ok) std::exit(1);
        for (const auto& ctu : load.byCtu) {
            const uint32_t n = static_cast<uint32_t>(ctu.size());
            std::fwrite(&n, sizeof n, 1, f);
            std::fwrite(ctu.data(), sizeof(double), n, f);
        }
        std::fclose(f);
        std::exit(0);
    };
    EXPECT_EXIT(loadInOwnProcess(), ::testing::ExitedWithCode(0), "");
    std::vector<std::vector<double>> load;
    if (FILE* f = std::fopen(loadedQps.c_str(), "rb")) {
        for (uint32_t n = 0; std::fread(&n, sizeof n, 1, f) == 1;) {
            load.emplace_back(n);
            if (std::fread(load.back().data(), sizeof(double), n, f) != n) break;
        }
        std::fclose(f);
    }
    for (const std::string& f : {saved, loadedQps}) std::remove(f.c_str());
    constexpr int kCtusPerRow = kW / 64;
    ASSERT_EQ(load.size(), static_cast<size_t>(kCtusPerRow * (kH / 64)));
    ASSERT_EQ(save.byCtu.size(), load.size());
    int lowered = 0, noisiest = 0;
    for (size_t a = 0; a < load.size(); ++a) {
        ASSERT_EQ(load[a].size(), static_cast<size_t>(kFrames)) << "CTU " << a;
        ASSERT_EQ(save.byCtu[a].size(), load[a].size()) << "CTU " << a;
        const int column = static_cast<int>(a) % kCtusPerRow;
        for (int k = 1; k < kFrames; ++k) {
            if (column == kCtusPerRow - 1) {
                ++noisiest;
                lowered += load[a][k] < save.byCtu[a][k];
            } else if (column > 0) {
                EXPECT_EQ(load[a][k], save.byCtu[a][k]) << "CTU " << a << " near the mean distortion, picture " << k;
            }
        }
    }
    // The first picture's QP does not take the offsets; every later one does.
    EXPECT_EQ(lowered, noisiest) << "the most distorted CTUs kept the QP of the encode that saved the analysis";
}

// The product runs a camera encoder and a screen encoder at once, and their
// CTU sizes may differ: each encoder sizes the CU data of its analysis and
// of its pictures by its own CTU, so two encoders of 64x64 and 16x16 CTUs,
// both opened before either codes and then coding at the same time on two
// threads, give each the stream it gives alone.
TEST(ExtendedEncoder, EncodersOfTwoCtuSizesCodeSideBySide) {
    const x265_api* api = x265_api_get(8);
    const char* sizes[] = {"64", "16"};
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        const Encoded e = encode({{"ctu", sizes[i]}});
        ASSERT_TRUE(e.ok) << sizes[i];
        alone[i] = e.stream;
    }
    x265_param* params[2] = {};
    x265_encoder* encoders[2] = {};
    for (int i = 0; i < 2; ++i) {
        params[i] = testParam(api, {{"ctu", sizes[i]}});
        ASSERT_NE(params[i], nullptr);
        encoders[i] = api->encoder_open(params[i]);
        ASSERT_NE(encoders[i], nullptr) << sizes[i];
    }
    std::vector<uint8_t> together[2];
    bool ok[2] = {false, false};
    auto code = [&](int i) {
        x265_picture* pic = api->picture_alloc();
        api->picture_init(params[i], pic);
        std::vector<uint8_t> chroma(kW * kH / 4, 128);
        x265_nal* nals = nullptr;
        uint32_t count = 0;
        auto keep = [&] {
            for (uint32_t k = 0; k < count; ++k)
                together[i].insert(together[i].end(), nals[k].payload, nals[k].payload + nals[k].sizeBytes);
        };
        bool good = true;
        for (int n = 0; n < kFrames && good; ++n) {
            std::vector<uint8_t> luma = frameLuma(n);
            pic->planes[0] = luma.data();
            pic->planes[1] = pic->planes[2] = chroma.data();
            pic->stride[0] = kW;
            pic->stride[1] = pic->stride[2] = kW / 2;
            pic->pts = n;
            good = api->encoder_encode(encoders[i], &nals, &count, pic, nullptr) >= 0;
            keep();
        }
        int got = 0;
        while (good && (got = api->encoder_encode(encoders[i], &nals, &count, nullptr, nullptr)) > 0) keep();
        api->picture_free(pic);
        ok[i] = good && got == 0;
    };
    std::thread camera(code, 0), screen(code, 1);
    camera.join();
    screen.join();
    for (int i = 0; i < 2; ++i) {
        api->encoder_close(encoders[i]);
        freeParam(api, params[i]);
        EXPECT_TRUE(ok[i]) << sizes[i];
        EXPECT_GT(decodedPsnr(together[i]), 34.0) << sizes[i];
        EXPECT_TRUE(together[i] == alone[i])
            << "the " << sizes[i] << "x" << sizes[i] << " CTU encoder coded otherwise beside the other";
    }
}

}  // namespace
