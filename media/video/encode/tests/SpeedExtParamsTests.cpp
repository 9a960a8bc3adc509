#include <gtest/gtest.h>

#include <x265.h>

#include <string>
#include <vector>

#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/SpeedExtParams.h"

namespace {
struct Param {
    x265_param* p = x265_param_alloc();
    Param() { x265_param_default(p); }
    ~Param() { x265_param_free(p); }
};

// One region at 7, 7, 7, 7, background offset 1 and region offset 2: what a
// list item that does not read leaves in place.
SpeedExtParams oneRegionOfSevens() {
    SpeedExtParams ext;
    ext.roiRegions = 1;
    for (auto& v : ext.roiLoc[0]) v = 7;
    ext.roiDqpBackground = 1;
    ext.roiDqpRoi = 2;
    return ext;
}
}  // namespace

TEST(SpeedExtParams, IntegerOptionReadsAndResults) {
    struct Case {
        const char* name;
        const char* value;
        std::int32_t stored;
        int result;
    };
    const Case cases[] = {
        {"zqFastSao", "0x10", 16, 0}, {"zqFastSao", "010", 8, 0},    {"zqFastSao", "7a", 7, -2},
        {"zqFastSao", "", 0, -2},     {"zqFastSao", nullptr, 0, -2}, {"no-zqFastSao", "1", 0, -2},
        {"--zqFastSao", "3", 3, 0},   {"zqROI_Mode", "1", 1, 0},     {"qpMaxI", "40", 40, 0},
    };
    for (const auto& c : cases) {
        Param param;
        SpeedExtParams ext;
        ext.bFastSao = 99;
        ext.roiMode = 99;
        ext.qpMaxI = 99;
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.name, c.value), c.result)
            << c.name << "=" << (c.value ? c.value : "null");
        std::string n = c.name;
        const std::int32_t got = n.find("ROI") != std::string::npos      ? ext.roiMode
                                 : n.find("qpMaxI") != std::string::npos ? ext.qpMaxI
                                                                         : ext.bFastSao;
        EXPECT_EQ(got, c.stored) << c.name;
    }
    Param param;
    SpeedExtParams ext;
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "zqNoSuchOption", "1"), -1);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, nullptr, "1"), -1);
    // x265's own options go to x265.
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "bframes", "5"), 0);
    EXPECT_EQ(param.p->bframes, 5);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "qualitylevel", "30"), 0);
    EXPECT_DOUBLE_EQ(param.p->rc.rfConstant, 30.0);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "strict-rate", "maybe"), -2);
    EXPECT_DOUBLE_EQ(param.p->rc.pbFactor, 1.0);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "tune", "zqgame"), 0);
    EXPECT_EQ(ext.bUseBoundMvc, 2);
    // A standard option keeps x265's own reading and result: the default
    // string's "b-pyramid=none" (x264's words) is a bad value to x265,
    // which still reads it as the pyramid off.
    ASSERT_EQ(param.p->bBPyramid, 1);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "b-pyramid", "none"), -2);
    EXPECT_EQ(param.p->bBPyramid, 0);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "b-pyramid", "nonsense"), -2);
}

// The parser knows the standard options of its list (negated or not) and
// the extensions' own names; any other name x265 would know matches nothing:
// -1, and the parameters stay as they were.
TEST(SpeedExtParams, StandardNamesOutsideTheListMatchNothing) {
    const struct Case {
        const char* name;
        const char* value;
        int result;
    } cases[] = {
        {"slices", "2", -1},     {"aq-motion", "1", -1},  {"no-aq-motion", nullptr, -1}, {"hevc-aq", "1", -1},
        {"qpmin", "20", -1},     {"limit-tu", "4", -1},   {"ctu-info", "1", -1},         {"csv", "x.csv", -1},
        {"aq-mode", "3", 0},     {"no-sao", nullptr, 0},  {"nosao", nullptr, 0},         {"--qg-size", "16", 0},
        {"level_idc", "4.1", 0}, {"ip-factor", "1.2", 0}, {"analysis-mode", "load", -1},
    };
    for (const auto& c : cases) {
        Param param, untouched;
        SpeedExtParams ext;
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.name, c.value), c.result) << c.name;
        if (c.result == -1) {
            EXPECT_EQ(param.p->maxSlices, untouched.p->maxSlices) << c.name;
            EXPECT_EQ(param.p->bAQMotion, untouched.p->bAQMotion) << c.name;
            EXPECT_EQ(param.p->rc.hevcAq, untouched.p->rc.hevcAq) << c.name;
            EXPECT_EQ(param.p->rc.qpMin, untouched.p->rc.qpMin) << c.name;
            EXPECT_EQ(param.p->limitTU, untouched.p->limitTU) << c.name;
            EXPECT_EQ(param.p->bCTUInfo, untouched.p->bCTUInfo) << c.name;
            EXPECT_EQ(param.p->csvfn, nullptr) << c.name;
        }
    }
}

// A "tune" item goes on top of what the string set before it, with x265's
// own assignments for the standard tunes; a name no tune has changes nothing.
TEST(SpeedExtParams, TuneItemAppliesOnTheValuesSetBefore) {
    struct Case {
        const char* tune;
        void (*check)(const x265_param*, const SpeedExtParams&);
    };
    const Case cases[] = {
        {"psnr",
         [](const x265_param* p, const SpeedExtParams&) {
             EXPECT_EQ(p->psyRdoq, 0.0);  // set to 1 before the tune
             EXPECT_EQ(p->psyRd, 0.0);
             EXPECT_EQ(p->rc.aqStrength, 0.0);
             EXPECT_EQ(p->bframes, 5);
         }},
        {"zero-latency",
         [](const x265_param* p, const SpeedExtParams&) {
             EXPECT_EQ(p->bframes, 0);
             EXPECT_EQ(p->lookaheadDepth, 0);
             EXPECT_EQ(p->rc.cuTree, 0);
             EXPECT_EQ(p->frameNumThreads, 1);
         }},
        {"fastdecode",
         [](const x265_param* p, const SpeedExtParams&) {
             EXPECT_EQ(p->bEnableLoopFilter, 0);
             EXPECT_EQ(p->bEnableSAO, 0);
             EXPECT_EQ(p->bEnableWeightedPred, 0);
             EXPECT_EQ(p->bframes, 5);
         }},
        {"grain",
         [](const x265_param* p, const SpeedExtParams&) {
             EXPECT_DOUBLE_EQ(p->rc.ipFactor, 1.1);
             EXPECT_EQ(p->psyRdoq, 10.0);
             EXPECT_EQ(p->rc.qpStep, 1);
         }},
        {"vmaf",
         [](const x265_param* p, const SpeedExtParams& e) {
             EXPECT_EQ(p->bEnableSAO, 0);
             ASSERT_NE(p->scalingLists, nullptr);
             EXPECT_STREQ(p->scalingLists, "default");
             EXPECT_EQ(e.bAdaptiveipbratio, 1);
         }},
        {"foo",
         [](const x265_param* p, const SpeedExtParams& e) {
             EXPECT_EQ(p->psyRdoq, 1.0);
             EXPECT_EQ(p->bframes, 5);
             EXPECT_EQ(p->bEnableSAO, 1);
             EXPECT_EQ(e.bUseBoundMvc, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune);
        Param param;
        SpeedExtParams ext;
        ASSERT_EQ(zqx265_param_parse(param.p, &ext, "psy-rdoq", "1.0"), 0);
        ASSERT_EQ(zqx265_param_parse(param.p, &ext, "bframes", "5"), 0);
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, "tune", c.tune), 0);
        c.check(param.p, ext);
    }
}

// The region lists never read as a bad value: an item that is no integer
// leaves its field, and the items after it still fill the fields after it.
TEST(SpeedExtParams, RegionListItemsThatDoNotRead) {
    struct Case {
        const char* option;
        const char* value;
        std::int32_t loc[4];
        int background, roi;
    };
    const Case cases[] = {
        {"zqROI-Loc", "0,x,64,64", {0, 7, 64, 64}, 1, 2},    {"zqROI-Loc", ",8,,24", {7, 8, 7, 24}, 1, 2},
        {"zqROI-Loc", "8,8,24,24,99", {8, 8, 24, 24}, 1, 2}, {"zqROI-DQP", "x,3", {7, 7, 7, 7}, 1, 3},
        {"zqROI-DQP", "-5,y", {7, 7, 7, 7}, -5, 2},          {"zqROI-DQP", "-4", {7, 7, 7, 7}, -4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        Param param;
        SpeedExtParams ext = oneRegionOfSevens();
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.option, c.value), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ext.roiLoc[0][i], c.loc[i]) << i;
        EXPECT_EQ(ext.roiLoc[1][0], 0);
        EXPECT_EQ(ext.roiDqpBackground, c.background);
        EXPECT_EQ(ext.roiDqpRoi, c.roi);
    }
}

// The region lists and "tune" take a value: a bare name is a bad value, and
// it changes nothing.
TEST(SpeedExtParams, ValueOptionsWithoutAValueAreBadValues) {
    for (const char* name : {"zqROI-Loc", "zqROI-DQP", "tune"}) {
        SCOPED_TRACE(name);
        Param param;
        SpeedExtParams ext = oneRegionOfSevens();
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, name, nullptr), -2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ext.roiLoc[0][i], 7) << i;
        EXPECT_EQ(ext.roiDqpBackground, 1);
        EXPECT_EQ(ext.roiDqpRoi, 2);
        EXPECT_EQ(ext.bUseBoundMvc, 0);
        EXPECT_EQ(ext.bAdaptiveipbratio, 0);
    }
}

// The negated forms of the parser's own names reach those names, with the
// value turned into its opposite word, as they do for x265's options: the
// P/B ratio is still fixed and a negated tune names no tune (without a
// value a tune is a bad value, negated or not).
// The quality level is x265's constant quality under another name, read as
// x265 reads its own: a bare name is a bad value, and a negated one reads
// "false", a bad value that still switches to constant quality, as "nocrf"
// does.
TEST(SpeedExtParams, QualityLevelReadsAsConstantQuality) {
    struct Case {
        const char* name;
        const char* value;
        double quality;
        int result;
    };
    const Case cases[] = {
        {"qualitylevel", "23", 23.0, 0},
        {"qualitylevel", nullptr, 0.0, -2},
        {"noqualitylevel", "1", 0.0, -2},
        {"no-qualitylevel", nullptr, 0.0, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(none)"));
        Param param;
        SpeedExtParams ext;
        ASSERT_EQ(zqx265_param_parse(param.p, &ext, "bitrate", "500"), 0);
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.name, c.value), c.result);
        EXPECT_EQ(param.p->rc.rateControlMode, X265_RC_CRF);
        EXPECT_DOUBLE_EQ(param.p->rc.rfConstant, c.quality);
    }
}

TEST(SpeedExtParams, NegatedOwnNamesReachTheirOptions) {
    struct Case {
        const char* name;
        const char* value;
        int result;
    };
    const Case cases[] = {
        {"no-strict-rate", nullptr, 0}, {"nostrict-rate", "1", 0}, {"no-strict_rate", "0", 0},
        {"no-tune", nullptr, -2},       {"notune", "yes", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Param param;
        SpeedExtParams ext;
        ASSERT_EQ(zqx265_param_parse(param.p, &ext, "pbratio", "1.3"), 0);
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.name, c.value), c.result);
        const bool strictRate = std::string(c.name).find("strict") != std::string::npos;
        EXPECT_DOUBLE_EQ(param.p->rc.pbFactor, strictRate ? 1.0 : 1.3);
        EXPECT_EQ(ext.bUseBoundMvc, 0);
    }
}

// A region count from the string past the ten regions there is room for
// reads as ten, and one below 1 as none (the first item alone is read): the
// location list never writes past its room, however large or negative the
// count.
TEST(SpeedExtParams, RegionCountsOutsideTheRoomAreBounded) {
    struct Case {
        const char* regions;
        int items;
    };
    const Case cases[] = {{"-1780336416", 1}, {"-1", 1}, {"0", 1}, {"3", 12}, {"2147483647", 40}};
    std::string list;
    for (int i = 0; i < 48; ++i) list += (i ? ",5" : "5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.regions);
        Param param;
        SpeedExtParams ext;
        ext.roiDqpBackground = 1;
        ext.roiDqpRoi = 2;
        ASSERT_EQ(zqx265_param_parse(param.p, &ext, "zqROI-Regions", c.regions), 0);
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, "zqROI-Loc", list.c_str()), 0);
        const std::int32_t* flat = &ext.roiLoc[0][0];
        for (int i = 0; i < 40; ++i) EXPECT_EQ(flat[i], i < c.items ? 5 : 0) << i;
        EXPECT_EQ(ext.roiDqpBackground, 1);
        EXPECT_EQ(ext.roiDqpRoi, 2);
    }
}

TEST(SpeedExtParams, OpenRulesAndRoiMap) {
    Param param;
    SpeedExtParams ext;
    param.p->rc.aqMode = 1;
    ext.bUseLargeLowresCu = 1;
    ext.bSkipZbDct = 1;
    ext.bFastCuMinDepth = 4;
    ext.bFastSliceType2 = 31;
    ext.bFastModeAndRskipBasedOnSa8d = 2;
    std::vector<std::string> lines;
    x265_set_log_callback([&](int, const std::string& line) { lines.push_back(line); });
    param.p->logLevel = X265_LOG_WARNING;
    // Rule 1 clears the large blocks and rule 3 sizes them at 8 before rule 7
    // turns the field back on.
    EXPECT_EQ(zqApplyOpenRules(param.p, ext), 8);
    EXPECT_EQ(ext.bSkipZbDct, 0);
    EXPECT_EQ(ext.bLowresInfoDecide, 1);
    EXPECT_EQ(ext.bFastSliceType2, 15);
    EXPECT_EQ(ext.bFastModeAndRskipBasedOnSa8d, 0);
    EXPECT_EQ(ext.bUseLargeLowresCu, 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "x265 [warning]: large lowres cu  no longer supports aq or cutree \n");

    SpeedExtParams roi;
    ASSERT_EQ(zqx265_param_parse(param.p, &roi, "zqROI-Regions", "1"), 0);
    ASSERT_EQ(zqx265_param_parse(param.p, &roi, "zqROI-Loc", "8,8,24,24"), 0);
    ASSERT_EQ(zqx265_param_parse(param.p, &roi, "zqROI-DQP", "2,-5"), 0);
    int stride = 0;
    auto map = zqBuildRoiMap(roi, 64, 64, &stride);
    EXPECT_EQ(stride, 16);
    ASSERT_EQ(map.size(), 16u * 16u);
    EXPECT_EQ(map[2 * 16 + 2], -5);
    EXPECT_EQ(map[5 * 16 + 5], -5);
    EXPECT_EQ(map[6 * 16 + 6], 2);
    roi.roiLoc[0][2] = 100;  // past the picture
    EXPECT_TRUE(zqBuildRoiMap(roi, 64, 64, nullptr).empty());
    EXPECT_EQ(lines.back(), "x265 [error]: ROI ERROE: left or right outside boundary");
    x265_set_log_callback(nullptr);
}

// The lowres block size and the decisions taken from the lowres block costs:
// the decisions need both the costs and the large blocks; the deep minimum
// depth turns the large-block field on after the size was chosen.
TEST(SpeedExtParams, OpenRulesLowresBlocksAndTheirDecisions) {
    struct Case {
        const char* what;
        int aqMode, cuTree, hevcAq, aqMotion, ctu;
        std::int32_t minDepth, large, info, sliceType2;
        std::int32_t decisions;  // P, recursion, skip detection, inter-or-intra, all set to this
        int size;
        std::int32_t largeAfter, infoAfter, sliceType2After, decisionsAfter;
    };
    const Case cases[] = {
        {"large blocks and the costs keep the decisions", 0, 0, 0, 0, 64, 1, 1, 1, 0, 1, 16, 1, 1, 0, 1},
        {"the decisions turn the costs on", 0, 0, 0, 0, 64, 0, 1, 0, 0, 1, 16, 1, 1, 0, 1},
        {"the slice-type option turns the costs on", 0, 0, 0, 0, 64, 0, 1, 0, 31, 0, 16, 1, 1, 31, 0},
        {"small blocks clear the decisions", 0, 0, 0, 0, 64, 1, 0, 1, 0, 1, 8, 0, 1, 0, 0},
        {"aq-mode clears the large blocks and the decisions", 2, 0, 0, 0, 64, 1, 1, 1, 0, 1, 8, 0, 1, 0, 0},
        {"cutree clears them", 0, 1, 0, 0, 64, 1, 1, 1, 0, 1, 8, 0, 1, 0, 0},
        {"hevc-aq keeps them (its offsets are its own, per CU)", 0, 0, 1, 0, 64, 1, 1, 1, 0, 1, 16, 1, 1, 0, 1},
        {"aq-motion leaves them (the encoder refuses it with large blocks)", 0, 0, 0, 1, 64, 1, 1, 1, 0, 1, 16, 1, 1, 0,
         1},
        {"16x16 CTUs hold no large block", 0, 0, 0, 0, 16, 1, 1, 1, 0, 1, 8, 0, 1, 0, 0},
        {"32x32 CTUs hold them", 0, 0, 0, 0, 32, 1, 1, 1, 0, 1, 16, 1, 1, 0, 1},
        {"depth 4 turns the field on, the size stays", 0, 0, 0, 0, 64, 4, 0, 0, 127, 1, 8, 1, 1, 15, 1},
        {"depth 3 likewise", 0, 0, 0, 0, 64, 3, 0, 0, 0, 1, 8, 1, 1, 0, 1},
        {"depth 2 does not", 0, 0, 0, 0, 64, 2, 0, 0, 0, 1, 8, 0, 1, 0, 0},
        {"depth 4 with aq-mode: field on again, small blocks", 2, 0, 0, 0, 64, 4, 1, 0, 0, 1, 8, 1, 1, 0, 1},
        {"nothing on stays off", 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Param param;
        param.p->rc.aqMode = c.aqMode;
        param.p->rc.cuTree = c.cuTree;
        param.p->rc.hevcAq = c.hevcAq;
        param.p->bAQMotion = c.aqMotion;
        param.p->maxCUSize = std::uint32_t(c.ctu);
        param.p->logLevel = X265_LOG_NONE;
        SpeedExtParams ext;
        ext.bFastCuMinDepth = c.minDepth;
        ext.bUseLargeLowresCu = c.large;
        ext.bLowresInfoDecide = c.info;
        ext.bFastSliceType2 = c.sliceType2;
        ext.bLowresDecideP = ext.bLowresDecideRecursion = ext.bLowresDetectSkip = ext.bLowerInterOrIntra = c.decisions;
        EXPECT_EQ(zqApplyOpenRules(param.p, ext), c.size);
        EXPECT_EQ(ext.bUseLargeLowresCu, c.largeAfter);
        EXPECT_EQ(ext.bLowresInfoDecide, c.infoAfter);
        EXPECT_EQ(ext.bFastSliceType2, c.sliceType2After);
        EXPECT_EQ(ext.bLowresDecideP, c.decisionsAfter);
        EXPECT_EQ(ext.bLowresDecideRecursion, c.decisionsAfter);
        EXPECT_EQ(ext.bLowresDetectSkip, c.decisionsAfter);
        EXPECT_EQ(ext.bLowerInterOrIntra, c.decisionsAfter);
    }
}

// Adaptive quantisation or cutree warn of the options they close whether or
// not those were asked for.
TEST(SpeedExtParams, OpenRulesWarnWheneverAqOrCutreeIsOn) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "options asked for" : "options off");
        Param param;
        param.p->rc.aqMode = 1;
        param.p->rc.cuTree = 0;
        param.p->logLevel = X265_LOG_WARNING;
        SpeedExtParams ext;
        ext.bUseLargeLowresCu = ext.bFastMDSkipMerge = ext.bSkipZbDct = asked ? 1 : 0;
        std::vector<std::string> lines;
        x265_set_log_callback([&](int, const std::string& line) { lines.push_back(line); });
        zqApplyOpenRules(param.p, ext);
        x265_set_log_callback(nullptr);
        EXPECT_EQ(ext.bUseLargeLowresCu, 0);
        EXPECT_EQ(ext.bFastMDSkipMerge, 0);
        EXPECT_EQ(ext.bSkipZbDct, 0);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "x265 [warning]: large lowres cu  no longer supports aq or cutree \n");
        EXPECT_EQ(lines[1],
                  "x265 [warning]: if aqMode or cuTree on, not support bSkipZbDct&bFastMDSkipMerge any more. so close "
                  "this two param \n");
    }
}

// The two skip options and the large lowres blocks close under aq-mode and
// cutree alone: hevc-aq and aq-motion leave them on.
TEST(SpeedExtParams, OpenRulesOtherAdaptiveQuantisationKeepsTheSkipOptions) {
    const struct Case {
        const char* what;
        int hevcAq, aqMotion;
        std::int32_t largeAfter;
        size_t lines;
    } cases[] = {
        {"hevc-aq", 1, 0, 1, 0},
        {"aq-motion", 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Param param;
        param.p->rc.aqMode = 0;
        param.p->rc.cuTree = 0;
        param.p->rc.hevcAq = c.hevcAq;
        param.p->bAQMotion = c.aqMotion;
        param.p->maxCUSize = 64;
        param.p->logLevel = X265_LOG_WARNING;
        SpeedExtParams ext;
        ext.bUseLargeLowresCu = ext.bFastMDSkipMerge = ext.bSkipZbDct = 1;
        std::vector<std::string> lines;
        x265_set_log_callback([&](int, const std::string& line) { lines.push_back(line); });
        zqApplyOpenRules(param.p, ext);
        x265_set_log_callback(nullptr);
        EXPECT_EQ(ext.bFastMDSkipMerge, 1);
        EXPECT_EQ(ext.bSkipZbDct, 1);
        EXPECT_EQ(ext.bUseLargeLowresCu, c.largeAfter);
        ASSERT_EQ(lines.size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(lines[0], "x265 [warning]: large lowres cu  no longer supports aq or cutree \n");
        }
    }
}

TEST(SpeedExtParams, OpenRulesCutreeRatiosAndWarnings) {
    struct Case {
        int cuTree, ctu;
        double ip, pb;
        const char* warning;  // the first, or null
        size_t lines;
    };
    const Case cases[] = {
        {1, 64, 1.4, 1.3, "x265 [warning]: large lowres cu  no longer supports aq or cutree \n", 2},
        {0, 16, 3.0, 2.0, "x265 [warning]: large lowres cu needs CTUs of 32x32 or more\n", 1},
        {0, 64, 3.0, 2.0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cuTree ? "cutree" : c.ctu == 16 ? "16x16 CTUs" : "neither");
        Param param;
        param.p->rc.aqMode = 0;
        param.p->rc.cuTree = c.cuTree;
        param.p->maxCUSize = std::uint32_t(c.ctu);
        param.p->rc.ipFactor = 3.0;
        param.p->rc.pbFactor = 2.0;
        param.p->logLevel = X265_LOG_WARNING;
        SpeedExtParams ext;
        ext.bUseLargeLowresCu = 1;
        std::vector<std::string> lines;
        x265_set_log_callback([&](int, const std::string& line) { lines.push_back(line); });
        zqApplyOpenRules(param.p, ext);
        x265_set_log_callback(nullptr);
        EXPECT_DOUBLE_EQ(param.p->rc.ipFactor, c.ip);
        EXPECT_DOUBLE_EQ(param.p->rc.pbFactor, c.pb);
        ASSERT_EQ(lines.size(), c.lines);
        if (c.warning) {
            EXPECT_EQ(lines[0], c.warning);
        }
    }
}

// The option string is the encoder's own, as it writes it into its streams
// (a constant-quality string: "rc=crf", the "aq-mode" item), with the speed
// extensions' items in a fixed order right after the rate-control ratios;
// the region items only with a region mode and count. Without them it is
// the encoder's string alone.
TEST(SpeedExtParams, OptionStringItems) {
    Param param;
    param.p->bEnableWeightedPred = 1;
    param.p->recursionSkipMode = 0;
    param.p->frameNumThreads = 3;
    param.p->numaPools = "6,+";
    SpeedExtParams ext;
    ext.bFastSao = 1;
    ext.bFastSliceType = 1;
    ext.bFastSkipInter = 2;
    ext.bFastMDIntra = 1;
    ext.bFastMDInter = 2;
    ext.bUseLargeLowresCu = 1;
    ext.bNoDenoiseDct = 1;
    const std::string plain = QDX265EncodeFilter::x265_print_params_string(param.p);
    EXPECT_EQ(plain.find("slicetypeLargeCu"), std::string::npos);
    EXPECT_EQ(plain.rfind("cpuid=", 0), 0u) << plain;
    EXPECT_NE(plain.find(" frame-threads=3 "), std::string::npos) << plain;
    EXPECT_NE(plain.find(" rc=crf "), std::string::npos) << plain;
    const std::string ratios = " ipratio=1.40 pbratio=1.30";
    ASSERT_NE(plain.find(ratios + " aq-mode="), std::string::npos) << plain;
    struct Case {
        std::int32_t roiMode, roiRegions;
        const char* tail;
    };
    const Case cases[] = {
        {0, 0, ""},
        {1, 0, ""},
        {0, 2, ""},
        {1, 2,
         " ROI_DQP_background=-5 ROI_DQP_ROI=3 region0:RegionLocation 0,0,64,64 region1:RegionLocation 100,100,200,160"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roiMode) + "/" + std::to_string(c.roiRegions));
        SpeedExtParams e = ext;
        ASSERT_EQ(zqx265_param_parse(param.p, &e, "zqROI-Regions", "2"), 0);
        ASSERT_EQ(zqx265_param_parse(param.p, &e, "zqROI-Loc", "0,0,64,64,100,100,200,160"), 0);
        ASSERT_EQ(zqx265_param_parse(param.p, &e, "zqROI-DQP", "-5,3"), 0);
        e.roiMode = c.roiMode;
        e.roiRegions = c.roiRegions;
        const std::string items =
            " weightp no-rskip fast-sao no-fast-subm fast-slicetype fastSkipInter=2 fastMdintra=1 fastMdinter=2"
            " slicetypeLargeCu=1 frameThreads=3 numaPools=6 ROI-Mode=" +
            std::to_string(c.roiMode) + " ROI-Regions=" + std::to_string(c.roiRegions) + " noDenoiseDct=1" + c.tail;
        const std::string s = QDX265EncodeFilter::x265_print_params_string(param.p, &e);
        const std::size_t at = s.find(ratios + items + " aq-mode=");
        ASSERT_NE(at, std::string::npos) << s;
        EXPECT_EQ(std::string(s).erase(at + ratios.size(), items.size()), plain);
    }
    param.p->numaPools = nullptr;
    EXPECT_NE(QDX265EncodeFilter::x265_print_params_string(param.p, &ext).find(" numaPools=0 "), std::string::npos);
}

// The encoder's quantiser item (average rate and constant quality only)
// carries the QP limits; the rate ratios, the B-picture one only with
// B-frames and none at all for lossless coding (constant QP 0), are followed
// by the extensions' items.
TEST(SpeedExtParams, OptionStringQuantiserItemAndRatios) {
    struct Case {
        int rateControl, qp, bframes;
        const char* quantiser;  // none outside the rate modes
        const char* ratios;     // from the item before the ratios to the first extension item
    };
    const Case cases[] = {
        {X265_RC_ABR, 32, 0,
         " qcomp=0.60 qpmin=10 qpmax=51 qpstep=4 qpmaxI=51 qpmaxP=40 qpmaxB=51 stats-write=", " ipratio=1.40 weightp"},
        {X265_RC_CRF, 32, 3, " qcomp=0.60 qpmin=10 qpmax=51 qpstep=4 qpmaxI=51 qpmaxP=40 qpmaxB=51 stats-write=",
         " ipratio=1.40 pbratio=1.30 weightp"},
        {X265_RC_CQP, 32, 0, nullptr, " qp=32 ipratio=1.40 weightp"},
        {X265_RC_CQP, 0, 3, nullptr, " qp=0 weightp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratios);
        Param param;
        param.p->rc.rateControlMode = c.rateControl;
        param.p->rc.qp = c.qp;
        param.p->bframes = c.bframes;
        param.p->bEnableWeightedPred = 1;
        SpeedExtParams ext;
        ext.qpMin = 10;
        ext.qpMaxP = 40;
        const std::string s = QDX265EncodeFilter::x265_print_params_string(param.p, &ext);
        if (c.quantiser) {
            EXPECT_NE(s.find(c.quantiser), std::string::npos) << s;
        }
        EXPECT_EQ(s.find(" qpmaxI=") != std::string::npos, c.quantiser != nullptr) << s;
        EXPECT_NE(s.find(c.ratios), std::string::npos) << s;
        EXPECT_EQ(s.find(" pbratio") != std::string::npos, c.bframes > 0 && c.qp > 0) << s;
    }
}

// The option line copied into a caller's buffer: whole when it fits with its
// terminating zero, cut to the buffer otherwise.
TEST(SpeedExtParams, OptionStringIntoABuffer) {
    Param param;
    SpeedExtParams ext;
    ext.bUseLargeLowresCu = 1;
    const std::string line = QDX265EncodeFilter::x265_print_params_string(param.p, &ext);
    const int n = int(line.size());
    struct Case {
        int len;
        int result;
        std::string text;
    };
    const Case cases[] = {
        {n + 1, n + 1, line},
        {n + 40, n + 1, line},
        {n, 0, line.substr(0, std::size_t(n - 1))},
        {2, 0, line.substr(0, 1)},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::vector<char> dst(std::size_t(n) + 64, '#');
        EXPECT_EQ(QDX265EncodeFilter::x265_param2string2(param.p, dst.data(), c.len, &ext), c.result);
        EXPECT_EQ(std::string(dst.data()), c.text);
        EXPECT_EQ(dst[std::size_t(c.len)], '#') << "written past the buffer";
    }
    char untouched[8] = "abc";
    EXPECT_EQ(QDX265EncodeFilter::x265_param2string2(nullptr, untouched, 8, &ext), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(QDX265EncodeFilter::x265_param2string2(param.p, nullptr, 8, &ext), 0);
}
