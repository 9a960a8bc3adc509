// The lookahead of the extended x265 as the analysis reads it: the costs of
// each lowres block predicted from list 0, from list 1 and from both, at
// lowres blocks of 8 and 16; the list-direction hint of B pictures; and the
// lookahead's block walks, which at 8 give stock x265's stream byte for
// byte.
#include "media/video/hevcext/tests/LowresProbe.h"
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
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 256, kH = 128, kFrames = 9;
using Options = std::vector<std::pair<const char*, const char*>>;
using LumaFn = std::function<std::vector<uint8_t>(int)>;

uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// Textured scene `s` seen through a window panned by `shift` pixels: no
// two scenes predict each other.
uint8_t scene(int s, int x, int y) {
    const double v = 128 + 50 * std::sin((x + 11 * s) / (5.0 + s % 3)) * std::cos((y + 7 * s) / (6.0 + s % 4)) +
                     25 * std::sin((x * (s % 2 ? 1 : -1) + y) / 3.0);
    return static_cast<uint8_t>(
        std::clamp<long>(std::lround(v) + static_cast<long>(mix(s, x / 4, y / 4) % 24) - 12, 0, 255));
}

std::vector<uint8_t> panned(int s, int shift) {
    std::vector<uint8_t> y(kW * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) y[r * kW + c] = scene(s, c + shift, r);
    return y;
}

// With one B picture between P pictures (I0 P2 B1 P4 B3 ...), B picture b
// has the picture before it in list 0 and the one after it in list 1.
// Panning content the past shows and the future does not (a cut after each
// B picture).
std::vector<uint8_t> pastOnly(int n) { return panned(n / 2, 2 * n); }
// Content new in the B picture that the future keeps (a cut before it).
std::vector<uint8_t> futureOnly(int n) { return panned((n + 1) / 2, 2 * n); }
// A cross-fade: each B picture is the mean of its neighbours, which show
// unrelated scenes.
std::vector<uint8_t> crossFade(int n) {
    if (n % 2 == 0) return panned(n / 2, 0);
    const std::vector<uint8_t> a = panned(n / 2, 0), b = panned(n / 2 + 1, 0);
    std::vector<uint8_t> y(kW * kH);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    return y;
}
// Left half as pastOnly, right half as futureOnly.
std::vector<uint8_t> halves(int n) {
    std::vector<uint8_t> a = pastOnly(n), b = futureOnly(n);
    for (int r = 0; r < kH; ++r)
        std::copy(b.begin() + r * kW + kW / 2, b.begin() + (r + 1) * kW, a.begin() + r * kW + kW / 2);
    return a;
}

// halves over its top three quarters, below a still scene; sensor noise
// over all of it (the still part is cheap for either list).
std::vector<uint8_t> halvesOverStill(int n) {
    std::vector<uint8_t> y = halves(n);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            const int v = (r >= kH * 3 / 4 ? scene(99, c, r) : y[r * kW + c]) + static_cast<int>(mix(n, c, r) % 9) - 4;
            y[r * kW + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return y;
}

struct Stream {
    std::vector<uint8_t> bytes;
    bool ok = false;
    int largeLowresCu = -1;  // as the encoder ended up with it
};

// Encodes `frames` pictures of `luma` through `api` (the extended x265 or
// stock) with one B picture between P pictures, at an average rate (the
// lookahead then measures every picture against the references it is coded
// with), without the encoder's options SEI.
Stream encode(const x265_api* api, const LumaFn& luma, const Options& options, int frames = kFrames) {
    Stream out;
    x265_param* p = api->param_alloc();
    if (api->param_default_preset(p, "faster", nullptr) < 0) return out;
    orvane_hevcext_tests::setTestPicture(p, kW, kH);
    p->frameNumThreads = 1;
    p->bRepeatHeaders = 1;
    p->bframes = 1;
    p->bFrameAdaptive = 0;
    p->bBPyramid = 0;
    p->keyframeMax = 250;
    p->scenecutThreshold = 0;
    p->rc.rateControlMode = X265_RC_ABR;
    p->rc.bitrate = 600;
    p->bEmitInfoSEI = 0;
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
    x265_param* used = api->param_alloc();
    api->encoder_parameters(e, used);
    if (api == x265_api_get(8)) out.largeLowresCu = used->bUseLargeLowresCu;
    api->param_free(used);
    x265_picture* pic = api->picture_alloc();
    api->picture_init(p, pic);
    std::vector<uint8_t> chroma(kW * kH / 4, 128);
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    auto keep = [&] {
        for (uint32_t i = 0; i < count; ++i)
            out.bytes.insert(out.bytes.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    };
    bool failed = false;
    for (int n = 0; n < frames && !failed; ++n) {
        std::vector<uint8_t> y = luma(n);
        pic->planes[0] = y.data();
        pic->planes[1] = pic->planes[2] = chroma.data();
        pic->stride[0] = kW;
        pic->stride[1] = pic->stride[2] = kW / 2;
        pic->pts = n;
        failed = api->encoder_encode(e, &nals, &count, pic, nullptr) < 0;
        keep();
    }
    while (!failed && api->encoder_encode(e, &nals, &count, nullptr, nullptr) > 0) keep();
    api->picture_free(pic);
    api->encoder_close(e);
    api->param_free(p);
    out.ok = !failed;
    return out;
}

Stream encode(const LumaFn& luma, const Options& options, int frames = kFrames) {
    return encode(x265_api_get(8), luma, options, frames);
}

// Mean luma PSNR of the decoded pictures against the source; -1 when not
// every picture decodes.
double decodedPsnr(const std::vector<uint8_t>& stream, const LumaFn& luma, int frames = kFrames) {
    double sum = 0;
    int decoded = 0;
    orvane_hevcext_tests::decodeHevcStream(stream, [&](const AVFrame& picture) {
        const std::vector<uint8_t> src = luma(decoded);
        double mse = 0;
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c) {
                const double d = picture.data[0][r * picture.linesize[0] + c] - src[r * kW + c];
                mse += d * d;
            }
        mse /= kW * kH;
        sum += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
        ++decoded;
    });
    return decoded == frames ? sum / decoded : -1;
}

bool interior(const hevcext_ref::LowresPicture& p, int i) {
    const int x = i % p.blocksInRow, y = i / p.blocksInRow;
    return x > 0 && y > 0 && x < p.blocksInRow - 1 && y < p.blocksInCol - 1;
}

// ------------------------------------------------------------ per-list costs

struct ListCase {
    const char* name;
    LumaFn luma;
    int winner;  // 1 list 0, 2 list 1, 3 both
};

const ListCase kListCases[] = {
    {"pan the past shows", pastOnly, 1},
    {"reveal the future shows", futureOnly, 2},
    {"cross-fade", crossFade, 3},
};

class PerListCosts : public ::testing::TestWithParam<int> {};

TEST_P(PerListCosts, EachBlockKeepsTheCostOfEveryListAndTheCheapest) {
    const int cuSize = GetParam();
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        hevcext_ref::LowresRecorder rec;
        // Without adaptive quantisation and cutree (which 16x16 blocks need).
        const Options o = {{"zqlowresInfoDecide", "1"},
                           {"aq-mode", "0"},
                           {"cutree", "0"},
                           {"zqUseLargeLowresCu", cuSize == 16 ? "1" : "0"}};
        const Stream s = encode(c.luma, o);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.largeLowresCu, cuSize == 16 ? 1 : 0);
        int bPictures = 0;
        for (const hevcext_ref::LowresPicture& p : rec.pictures()) {
            SCOPED_TRACE("poc " + std::to_string(p.poc));
            ASSERT_EQ(p.cuSize, cuSize);
            ASSERT_EQ(p.blocksInRow, kW / 2 / cuSize);
            ASSERT_EQ(p.blocksInCol, kH / 2 / cuSize);
            const size_t n = p.l0.size();
            // The three costs agree with the lookahead's own record of the
            // cheapest prediction (its cost clipped to 14 bits) and list.
            for (size_t i = 0; i < n; ++i) {
                const int list = p.lookahead[i] >> 14, cost = p.lookahead[i] & 0x3FFF;
                if (p.sliceType == 1) {
                    EXPECT_EQ(p.bestList[i], 1);
                    if (list == 1)
                        EXPECT_EQ(std::min(p.l0[i], 0x3FFF), cost) << "block " << i;
                    else
                        EXPECT_LE(p.intra[i], p.l0[i]) << "block " << i;  // intra won in the lookahead
                } else {
                    ASSERT_EQ(p.sliceType, 0);
                    const int32_t best = std::min({p.l0[i], p.l1[i], p.bi[i]});
                    EXPECT_EQ(std::min(best, 0x3FFF), cost) << "block " << i;
                    EXPECT_EQ(p.bestList[i], list) << "block " << i;
                    EXPECT_EQ(best, p.bestList[i] == 1 ? p.l0[i] : p.bestList[i] == 2 ? p.l1[i] : p.bi[i]);
                }
            }
            // The clips are made for B pictures at odd pictures.
            if (p.sliceType != 0 || p.poc % 2 == 0) continue;
            ++bPictures;
            // Which list predicts the content, and by how much.
            int wins = 0, blocks = 0;
            double winner = 0, others = 0;
            for (size_t i = 0; i < n; ++i) {
                if (!interior(p, static_cast<int>(i))) continue;
                ++blocks;
                wins += p.bestList[i] == c.winner;
                const double v[3] = {double(p.l0[i]), double(p.l1[i]), double(p.bi[i])};
                winner += v[c.winner - 1];
                others += c.winner == 1 ? v[1] : v[0];
            }
            ASSERT_GT(blocks, 0);
            EXPECT_GE(wins * 10, blocks * 9) << wins << " of " << blocks;
            EXPECT_LT(winner * 3, others);
        }
        EXPECT_GE(bPictures, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(LowresBlocks, PerListCosts, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int>& i) { return "At" + std::to_string(i.param); });

// ------------------------------------------------------------ direction hint

TEST(LowresDirectionHint, MaskFromTheListCosts) {
    struct Case {
        int64_t l0, l1;
        int depth;
        uint32_t mask;
    } cases[] = {
        {700, 5000, 1, 1},                                                 // list 0 cheap
        {5000, 700, 1, 0x10000},                                           // list 1 cheap
        {700, 700, 2, 1},                                                  // a tie goes to list 0
        {1000, 1800, 1, 1},                                                // 28/16 of 1000 = 1750 < 1800
        {1000, 1700, 1, 0},                                                // not clearly cheaper
        {1000, 2600, 2, 1},                                                // 40/16 = 2500 < 2600
        {2600, 1000, 2, 0x10000}, {1000, 2400, 2, 0}, {1000, 1001, 0, 1},  // at depth 0 the cheaper list alone
        {5000, 4999, 0, 0x10000}, {2000, 2000, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hevcext_ref::directionMask(c.l0, c.l1, c.depth), c.mask) << c.l0 << " " << c.l1 << " d" << c.depth;
}

// In P pictures a CU of 32x32 down to 8x8 leaves inter out where its lowres
// block's intra cost is well below its list-0 cost, and intra out where it
// is well above; a list-0 cost of 0 is an infinite ratio. Costs the
// lookahead did not measure (negative) gate nothing.
TEST(LowresRatioGate, LeavesOutInterOrIntraByTheRatioOfTheCosts) {
    constexpr int kNone = 0, kNoInter = 1, kNoIntra = 2;
    struct Case {
        int64_t intra, l0;
        int log2Size, gate;
    } cases[] = {
        {699, 1000, 5, kNoInter}, {700, 1000, 5, kNone},     {1500, 1000, 5, kNone}, {1501, 1000, 5, kNoIntra},
        {649, 1000, 4, kNoInter}, {2001, 1000, 4, kNoIntra}, {2000, 1000, 4, kNone}, {649, 1000, 3, kNoInter},
        {3500, 1000, 3, kNone},   {3501, 1000, 3, kNoIntra}, {500, 0, 5, kNoIntra},  {1, 0, 3, kNoIntra},
        {0, 0, 4, kNone},         {0, 1000, 5, kNoInter},    {500, -1, 5, kNone},    {-1, 1000, 5, kNone},
        {5000, 1000, 6, kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hevcext_ref::ratioGate(c.intra, c.l0, c.log2Size), c.gate)
            << c.intra << " / " << c.l0 << " at log2 size " << c.log2Size;
}

TEST(LowresDirectionHint, BPicturesSearchTheListTheLookaheadFoundAndDecodeAsStocks) {
    const Options o = {{"zqFastModeDecision", "1"}};
    const LumaFn clip = halvesOverStill;
    uint64_t before[2], after[2];
    hevcext_ref::directionHintCounts(before);
    const Stream hinted = encode(clip, o);
    hevcext_ref::directionHintCounts(after);
    ASSERT_TRUE(hinted.ok);
    // Both halves have blocks only one list predicts.
    EXPECT_GT(after[0], before[0]);
    EXPECT_GT(after[1], before[1]);

    hevcext_ref::setDirectionHint(false);
    const Stream unhinted = encode(clip, o);
    uint64_t off[2];
    hevcext_ref::directionHintCounts(off);
    hevcext_ref::setDirectionHint(true);
    ASSERT_TRUE(unhinted.ok);
    EXPECT_EQ(off[0], after[0]);
    EXPECT_EQ(off[1], after[1]);
    EXPECT_NE(hinted.bytes, unhinted.bytes);

    const Stream stock = encode(clip, {});
    ASSERT_TRUE(stock.ok);
    const double a = decodedPsnr(hinted.bytes, clip), b = decodedPsnr(stock.bytes, clip);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_GT(a, b - 0.5) << a << " against " << b;
    EXPECT_LT(hinted.bytes.size(), stock.bytes.size() * 11 / 10);
}

// At a constant QP the lookahead measures no B picture against its
// references: the hint has no costs to go by, holds no search to one list
// and leaves the stream as it is with the hint off.
TEST(LowresDirectionHint, NoHintWhereTheLookaheadMeasuredNoBPicture) {
    const Options o = {{"zqFastModeDecision", "1"}, {"zqlowresInfoDecide", "1"}, {"qp", "30"}};
    const LumaFn clip = halvesOverStill;
    uint64_t before[2], after[2];
    hevcext_ref::directionHintCounts(before);
    const Stream hinted = encode(clip, o);
    hevcext_ref::directionHintCounts(after);
    ASSERT_TRUE(hinted.ok);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    hevcext_ref::setDirectionHint(false);
    const Stream unhinted = encode(clip, o);
    hevcext_ref::setDirectionHint(true);
    ASSERT_TRUE(unhinted.ok);
    EXPECT_EQ(hinted.bytes, unhinted.bytes);
    EXPECT_GT(decodedPsnr(hinted.bytes, clip), 30.0);
}

// --------------------------------------------------------------- block walks

using orvane_hevcext_tests::kSanitized;
using orvane_hevcext_tests::stockApi;

TEST(LowresBlockWalks, AtEightEveryOptionOffTheStreamIsStocks) {
    // The sanitizers do not load libraries with their own symbol scope.
    if (kSanitized) GTEST_SKIP() << "stock x265 is not loaded under the sanitizers";
    const x265_api* stock = stockApi();
    if (!stock) GTEST_SKIP() << "stock libx265.so.199 not installed";
    struct Case {
        const char* name;
        LumaFn luma;
        Options options;
    } cases[] = {
        {"pan with adaptive quantisation and cutree", halves, {}},
        {"cross-fade, weighted prediction", crossFade, {{"weightp", "1"}, {"weightb", "1"}}},
        {"adaptive B pictures, hierarchical search", pastOnly, {{"b-adapt", "2"}, {"bframes", "3"}, {"hme", "1"}}},
        {"fixed QP", futureOnly, {{"qp", "30"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An encoder with 16x16 lowres blocks before does not change what
        // the next one measures.
        const Stream large = encode(c.luma, {{"aq-mode", "0"}, {"cutree", "0"}, {"zqUseLargeLowresCu", "1"}}, 4);
        ASSERT_TRUE(large.ok);
        ASSERT_EQ(large.largeLowresCu, 1);
        const Stream ours = encode(c.luma, c.options), theirs = encode(stock, c.luma, c.options);
        ASSERT_TRUE(ours.ok);
        ASSERT_TRUE(theirs.ok);
        ASSERT_FALSE(theirs.bytes.empty());
        EXPECT_EQ(ours.largeLowresCu, 0);
        EXPECT_TRUE(ours.bytes == theirs.bytes) << ours.bytes.size() << " against " << theirs.bytes.size() << " bytes";
    }
}

TEST(LowresBlockWalks, AtSixteenTheStreamDecodes) {
    // Weighted prediction and VBV (its rows of lowres blocks) as well.
    const Options o = {{"aq-mode", "0"}, {"cutree", "0"},         {"zqUseLargeLowresCu", "1"},
                       {"weightp", "1"}, {"vbv-maxrate", "1200"}, {"vbv-bufsize", "1200"}};
    const Stream large = encode(halves, o);
    Options small = o;
    small[2].second = "0";
    const Stream eight = encode(halves, small);
    ASSERT_TRUE(large.ok);
    ASSERT_TRUE(eight.ok);
    EXPECT_EQ(large.largeLowresCu, 1);
    const double a = decodedPsnr(large.bytes, halves), b = decodedPsnr(eight.bytes, halves);
    ASSERT_GT(a, 0);
    EXPECT_GT(a, b - 1.0) << a << " against " << b;
}

// Rate control's first guesses (the rate factor it starts an average-rate
// run with) are made for the picture's size in 8x8 lowres blocks: with
// 16x16 blocks a run keeps to its rate as with 8x8 ones from its first
// second on, with and without VBV (a quarter of the count started it a
// third over its rate).
TEST(LowresBlockWalks, AtSixteenAnAverageRateRunKeepsToItsRate) {
    const int frames = 25;  // one second
    struct Case {
        const char* what;
        LumaFn luma;
        int kbps;
        bool vbv;
    } cases[] = {
        {"pan, low rate", halves, 150, false},
        {"pan, low rate, VBV at twice the rate", halves, 150, true},
        {"pan, VBV at twice the rate", halves, 600, true},
        {"still scene under noise, VBV at twice the rate", halvesOverStill, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rate = std::to_string(c.kbps), twice = std::to_string(2 * c.kbps);
        double kbps[2] = {0, 0};
        for (int large : {0, 1}) {
            Options o = {{"aq-mode", "0"},
                         {"cutree", "0"},
                         {"zqUseLargeLowresCu", large ? "1" : "0"},
                         {"bitrate", rate.c_str()}};
            if (c.vbv) {
                o.push_back({"vbv-maxrate", twice.c_str()});
                o.push_back({"vbv-bufsize", twice.c_str()});
            }
            const Stream s = encode(c.luma, o, frames);
            ASSERT_TRUE(s.ok);
            ASSERT_EQ(s.largeLowresCu, large);
            kbps[large] = static_cast<double>(s.bytes.size()) * 8 / 1000 * 25 / frames;
        }
        EXPECT_LT(kbps[1], 1.2 * c.kbps) << "16x16 blocks";
        EXPECT_GT(kbps[1], 0.8 * c.kbps) << "16x16 blocks";
        EXPECT_NEAR(kbps[1], kbps[0], 0.1 * kbps[0]) << "16x16 against 8x8 blocks";
    }
}

// A 16x16 lowres block covers 32x32 pixels: a CTU of 16x16 holds none, and
// the row rate control (VBV) would find no lowres cost in any CTU row and
// spend a third of its rate. Asked for with such CTUs the large blocks give
// way, and the run keeps to its rate as with 8x8 blocks.
TEST(LowresBlockWalks, SmallCtusUnderVbvKeepToTheRateWithLargeBlocksAsked) {
    const int frames = 25;  // one second
    double kbps[2] = {0, 0};
    for (int large : {0, 1}) {
        SCOPED_TRACE(large ? "large blocks asked for" : "8x8 blocks");
        const Stream s = encode(halves,
                                {{"aq-mode", "0"},
                                 {"cutree", "0"},
                                 {"ctu", "16"},
                                 {"zqUseLargeLowresCu", large ? "1" : "0"},
                                 {"bitrate", "600"},
                                 {"vbv-maxrate", "600"},
                                 {"vbv-bufsize", "600"}},
                                frames);
        ASSERT_TRUE(s.ok);
        kbps[large] = static_cast<double>(s.bytes.size()) * 8 / 1000 * 25 / frames;
    }
    EXPECT_GT(kbps[0], 0.8 * 600);
    EXPECT_NEAR(kbps[1], kbps[0], 0.1 * kbps[0]);
}

TEST(LowresBlockWalks, LargeBlocksGiveWayToAdaptiveQuantisationCutreeAndSmallCtus) {
    struct Case {
        Options options;
        int expected;  // the block size flag the encoder took; -1: it does not open
    } cases[] = {
        {{{"zqUseLargeLowresCu", "1"}}, 0},  // aq-mode and cutree on by default
        {{{"zqUseLargeLowresCu", "1"}, {"aq-mode", "0"}}, 0},
        {{{"zqUseLargeLowresCu", "1"}, {"cutree", "0"}}, 0},
        {{{"zqUseLargeLowresCu", "1"}, {"aq-mode", "0"}, {"cutree", "0"}, {"ctu", "16"}}, 0},
        // The motion-based adaptation reads its offsets by 8x8 lowres blocks
        // too, and no rule turns the large ones off for it: the encoder does
        // not open. hevc-aq keeps offsets of its own, per CU.
        {{{"zqUseLargeLowresCu", "1"}, {"aq-mode", "0"}, {"cutree", "0"}, {"aq-motion", "1"}}, -1},
        {{{"zqUseLargeLowresCu", "1"}, {"aq-mode", "0"}, {"cutree", "0"}, {"hevc-aq", "1"}}, 1},
        {{{"zqUseLargeLowresCu", "1"}, {"aq-mode", "0"}, {"cutree", "0"}}, 1},
    };
    for (const Case& c : cases) {
        const Stream s = encode(pastOnly, c.options, 3);
        EXPECT_EQ(s.ok, c.expected >= 0);
        if (s.ok) EXPECT_EQ(s.largeLowresCu, c.expected);
    }
}

}  // namespace

namespace {

// An encoder open for as long as the object lives, holding its lowres block size.
struct HeldEncoder {
    const x265_api* api = x265_api_get(8);
    x265_param* p = api->param_alloc();
    x265_encoder* e = nullptr;
    explicit HeldEncoder(const Options& options) {
        api->param_default_preset(p, "faster", nullptr);
        orvane_hevcext_tests::setTestPicture(p, kW, kH);
        for (const auto& [k, v] : options) api->param_parse(p, k, v);
        e = api->encoder_open(p);
    }
    ~HeldEncoder() {
        if (e) api->encoder_close(e);
        api->param_free(p);
    }
};

}  // namespace

// While an open encoder holds 16x16 lowres blocks, another one opens on them
// when it can use them, and does not open when adaptive quantisation, cutree
// or small CTUs need the 8x8 ones (they would index past its lowres data).
TEST(LowresBlockWalks, EncodersOpenBesideHeldLargeBlocksOnlyWhenTheyCanUseThem) {
    HeldEncoder held({{"aq-mode", "0"}, {"cutree", "0"}, {"zqUseLargeLowresCu", "1"}});
    ASSERT_NE(held.e, nullptr);
    struct Case {
        const char* what;
        Options options;
        bool opens;
    } cases[] = {
        {"wants 8x8 blocks", {{"aq-mode", "0"}, {"cutree", "0"}, {"zqUseLargeLowresCu", "0"}}, true},
        {"adaptive quantisation", {{"cutree", "0"}}, false},
        {"cutree", {{"aq-mode", "0"}}, false},
        {"16x16 CTUs", {{"aq-mode", "0"}, {"cutree", "0"}, {"ctu", "16"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stream s = encode(pastOnly, c.options, 3);
        EXPECT_EQ(s.ok, c.opens);
        if (c.opens) {
            EXPECT_EQ(s.largeLowresCu, 1) << "takes the size the open encoder holds";
            EXPECT_GT(decodedPsnr(s.bytes, pastOnly, 3), 0);
        }
    }
}
