#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/statistics/AudioQosAnalyzer.h"

namespace {

AudioQualityStatics minute(uint32_t play, uint32_t loss, uint32_t discard, std::map<uint32_t, uint32_t> runs = {}) {
    AudioQualityStatics s;
    s.framePlay.framePlay = play;
    s.framePlay.frameLoss = loss;
    s.framePlay.frameDiscard = discard;
    s.contLoss.contLoss = std::move(runs);
    return s;
}

TEST(AudioQosAnalyzer, RunContributionsByCodec) {
    struct Case {
        uint32_t codec, n, c, times, cnt, badTimes, badCnt;
    } cases[] = {
        {1, 1, 5, 0, 0, 0, 0},  {1, 2, 5, 5, 10, 0, 0}, {1, 3, 5, 5, 15, 5, 15}, {2, 3, 5, 0, 0, 0, 0},
        {2, 4, 5, 5, 10, 0, 0}, {2, 6, 3, 3, 9, 3, 9},  {2, 9, 3, 3, 13, 3, 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioQosAnalyzer::calcContLossTimes(c.codec, c.n, c.c), c.times) << c.codec << "/" << c.n;
        EXPECT_EQ(AudioQosAnalyzer::calcContLossCnt(c.codec, c.n, c.c), c.cnt) << c.codec << "/" << c.n;
        EXPECT_EQ(AudioQosAnalyzer::calcBadAudioTimes(c.codec, c.n, c.c), c.badTimes) << c.codec << "/" << c.n;
        EXPECT_EQ(AudioQosAnalyzer::calcBadAudioCnt(c.codec, c.n, c.c), c.badCnt) << c.codec << "/" << c.n;
    }
}

TEST(AudioQosAnalyzer, ThreeRunsOfNineFramesAreBadForCodecOneOnly) {
    LogCapture log;
    const auto s = minute(1000, 27, 0, {{8, 3}});
    EXPECT_TRUE(AudioQosAnalyzer::verifyBadAudioHappen(1, s));
    EXPECT_TRUE(log.contains("bad audio happens in last 20s."));
    EXPECT_TRUE(log.contains("[audioStatics] continue loss stat.(loss:8,times:3)"));
    uint32_t level = 65535;
    EXPECT_TRUE(AudioQosAnalyzer::analyzeAudioQualityOneMinute(1, s, level));
    EXPECT_EQ(level, 3u);
    EXPECT_TRUE(
        log.contains("one minute kpi info:(play 1000 loss 27 discard 0 lossRate 26 contLossTimes 3 contLossCnt "
                     "27 badAudioTimes 3 badAudioCnt 27 E_AKPI_LV3_BAD)  ret E_AKPI_LV3_BAD 1"));

    EXPECT_FALSE(AudioQosAnalyzer::verifyBadAudioHappen(2, s));
    uint32_t other = 65535;
    EXPECT_FALSE(AudioQosAnalyzer::analyzeAudioQualityOneMinute(2, s, other));
    EXPECT_EQ(other, 2u);  // severe: not level 1
}

TEST(AudioQosAnalyzer, MinuteLevelsAndTheFiveMinuteRating) {
    uint32_t level = 65535;
    AudioQosAnalyzer::analyzeAudioQualityOneMinute(2, minute(979, 21, 0), level);  // ratio 21
    EXPECT_EQ(level, 0u);
    level = 65535;
    AudioQosAnalyzer::analyzeAudioQualityOneMinute(1, minute(979, 21, 0), level);
    EXPECT_EQ(level, 2u);
    level = 65535;
    AudioQosAnalyzer::analyzeAudioQualityOneMinute(1, minute(1000, 2, 0, {{1, 1}}), level);
    EXPECT_EQ(level, 1u);
    level = 65535;
    AudioQosAnalyzer::analyzeAudioQualityOneMinute(2, minute(1000, 7, 0, {{6, 1}}), level);  // a run of 7
    EXPECT_EQ(level, 2u);
    // The caller's level only rises.
    AudioQosAnalyzer::analyzeAudioQualityOneMinute(2, minute(1000, 0, 0), level);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(AudioQosAnalyzer::lossRatio(minute(0, 0, 0)), 0u);

    EXPECT_EQ(AudioQosAnalyzer::analyzeAudioQuality(1, {}), 65535u);
    const auto bad = minute(1000, 27, 0, {{8, 3}});
    EXPECT_EQ(AudioQosAnalyzer::analyzeAudioQuality(1, {bad, bad}), 3u);
    EXPECT_EQ(AudioQosAnalyzer::analyzeAudioQuality(1, {bad, minute(1000, 0, 0)}), 3u);
    EXPECT_EQ(AudioQosAnalyzer::analyzeAudioQuality(2, {minute(1000, 0, 0), minute(979, 21, 0)}), 0u);
}

TEST(AudioQosAnalyzer, Names) {
    EXPECT_STREQ(AudioQosAnalyzer::parseAudioQualityName(65535), "E_AKPI_UNKNOWN");
    EXPECT_STREQ(AudioQosAnalyzer::parseAudioQualityName(4), "default");
    EXPECT_STREQ(AudioQosAnalyzer::parseDiagnName(-1), "[--]");
    EXPECT_STREQ(AudioQosAnalyzer::parseDiagnName(2), "[noiseecho]");
    EXPECT_STREQ(AudioQosAnalyzer::paraDiagnReason(2, 5), "[echovoice]");
    EXPECT_STREQ(AudioQosAnalyzer::paraDiagnReason(1, 6), "[discard]");
    EXPECT_STREQ(AudioQosAnalyzer::paraDiagnReason(1, 7), "[--]");
    EXPECT_STREQ(AudioQosAnalyzer::paraDiagnReason(0, 15), "[speaker ignored]");
    EXPECT_STREQ(AudioQosAnalyzer::parseNoAudioReason(16), "[--]");
    EXPECT_STREQ(AudioQosAnalyzer::parseNoAudioReason(7), "'[none play]");
    EXPECT_STREQ(AudioQosAnalyzer::parseUploadDiagnResult(3), "[--]");
    EXPECT_STREQ(AudioQosAnalyzer::parseDnloadDiagnResult(3), "[play none]");
    EXPECT_STREQ(AudioQosAnalyzer::parseLinkDiagnResult(2), "[netloss]");
}

}  // namespace
