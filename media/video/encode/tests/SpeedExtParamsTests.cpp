#include <gtest/gtest.h>

#include <x265.h>

#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/SpeedExtParams.h"

namespace {
struct Param {
    x265_param* p = x265_param_alloc();
    Param() { x265_param_default(p); }
    ~Param() { x265_param_free(p); }
};
}  // namespace

TEST(SpeedExtParams, IntegerOptionReadsAndResults) {
    struct Case {
        const char* name;
        const char* value;
        std::int32_t stored;
        int result;
    };
    const Case cases[] = {
        {"zqFastSao", "0x10", 16, 0}, {"zqFastSao", "010", 8, 0},     {"zqFastSao", "7a", 7, -2},
        {"zqFastSao", "", 0, -2},     {"zqFastSao", nullptr, 0, -2},  {"no-zqFastSao", "1", 0, -2},
        {"--zqFastSao", "3", 3, 0},   {"zqROI_Mode", "1", 1, 0},      {"qpMaxI", "40", 40, 0},
    };
    for (const auto& c : cases) {
        Param param;
        SpeedExtParams ext;
        ext.bFastSao = 99;
        ext.roiMode = 99;
        ext.qpMaxI = 99;
        EXPECT_EQ(zqx265_param_parse(param.p, &ext, c.name, c.value), c.result) << c.name << "=" << (c.value ? c.value : "null");
        std::string n = c.name;
        const std::int32_t got = n.find("ROI") != std::string::npos ? ext.roiMode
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
    // The pyramid switched off in x264's words, as the default string has it.
    ASSERT_EQ(param.p->bBPyramid, 1);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "b-pyramid", "none"), 0);
    EXPECT_EQ(param.p->bBPyramid, 0);
    EXPECT_EQ(zqx265_param_parse(param.p, &ext, "b-pyramid", "nonsense"), -2);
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
