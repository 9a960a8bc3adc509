#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/engine/base/tests/LogCapture.h"
#include "media/engine/nimbo/NimboConfigHandler.h"

namespace {

using Settings = std::map<uint32_t, uint32_t>;

// Feeds one answer of named documents through the router.
void feed(NimboConfigHandler& h, const std::vector<std::pair<std::string, std::string>>& docs) {
    std::vector<nimbo::kv_item> items;
    for (const auto& [k, v] : docs) items.push_back({k.c_str(), v.c_str()});
    h.onNimboConfig(items.data(), static_cast<int32_t>(items.size()));
}

std::string mode(int key, int isDefault, int width, const std::string& extra = "") {
    return R"({"key":)" + std::to_string(key) + R"(,"isDefault":)" + std::to_string(isDefault) + R"(,"width":)" +
           std::to_string(width) + R"(,"height":100,"frameRate":20,"currate":300,"maxrate":400,"minrate":7,)" +
           R"("encode_id":201,"transcoding":9,"modeDescription":"m)" + std::to_string(key) + "\"" + extra + "}";
}

TEST(NimboVideoDefaults, BuiltInLaddersAndPresets) {
    NimboVideoConfigHandler v;
    EXPECT_EQ(v.getDefaultPublishVideoMode(0), 3u);
    EXPECT_EQ(v.getDefaultPublishVideoMode(1), 3u);
    EXPECT_EQ(v.getDefaultPublishVideoMode(5), 3u);
    EXPECT_EQ(v.getDefaultPublishVideoMode(2), 0xFFFFFFFFu);

    // Mode 9 does not exist: the default mode answers.
    LiveResolutionConfigInfo e;
    e.modeDescription = "mine";
    ASSERT_TRUE(v.getLiveResolutionConfigInfo(0, 9, e));
    EXPECT_EQ(e.key, 3);
    EXPECT_EQ(e.width, 800);
    EXPECT_EQ(e.height, 480);
    EXPECT_EQ(e.currate, 500);
    EXPECT_EQ(e.encode_param, "gop=24:gop_duration=1:keyint=24:min-keyint=24");
    EXPECT_EQ(e.modeDescription, "mine");

    YPublishVideoConfig c;
    c.playType = 5;
    c.publishMode = 5;
    c.encodeMinBitrate = 77;
    ASSERT_TRUE(v.getRemotePublishvideoConfig(c));
    EXPECT_EQ(c.encodeResolutionWidth, 1920u);
    EXPECT_EQ(c.encodeResolutionHeight, 1080u);
    EXPECT_EQ(c.encodeFrameRate, 10u);
    EXPECT_EQ(c.encodeBitrate, 1500u);
    EXPECT_EQ(c.encodeMaxBitrate, 1500u);
    EXPECT_EQ(c.encodeMinBitrate, 77u);
    EXPECT_EQ(c.encodeType, 1);
    EXPECT_TRUE(c.bHardwareEncoder);

    const std::string p106 = v.getTranscodingConfigWithMode(106);
    EXPECT_NE(p106.find("\"width\" : 720"), std::string::npos) << p106;
    EXPECT_NE(p106.find("\"height\" : 1280"), std::string::npos) << p106;
    EXPECT_NE(p106.find("\"sample\" : 44100"), std::string::npos) << p106;
    EXPECT_EQ(v.getTranscodingConfigWithMode(8), "");
}

// Every handler starts from the built-in records, whatever the documents
// an earlier handler read replaced in its own.
TEST(NimboVideoDefaults, EachHandlerStartsFromTheBuiltInRecords) {
    NimboConfigHandler told;
    feed(told, {{"mac_single", R"({"resolution2":[)" + mode(6, 1, 77) + "]}"},
                {"brisca_transcoding_mode", R"({"transcoding":[{"id":1,"desc":{"video":{"width":9}}}]})"}});
    ASSERT_EQ(told.videoHandler()->getDefaultPublishVideoMode(0), 6u);
    ASSERT_EQ(told.videoHandler()->getTranscodingConfigWithMode(1).find("320"), std::string::npos);

    NimboVideoConfigHandler fresh;
    EXPECT_EQ(fresh.getDefaultPublishVideoMode(0), 3u);
    LiveResolutionConfigInfo e;
    ASSERT_TRUE(fresh.getLiveResolutionConfigInfo(0, 6, e));
    EXPECT_EQ(e.key, 3);
    EXPECT_EQ(e.width, 800);
    EXPECT_NE(fresh.getTranscodingConfigWithMode(1).find("320"), std::string::npos);
    EXPECT_EQ(told.videoHandler()->getDefaultPublishVideoMode(0), 6u) << "the told handler keeps what it read";
}

// Every handler reads its built-in documents as if the service had sent
// them, so each one's log shows the ladders it starts with, not only the
// first handler's of the process.
TEST(NimboVideoDefaults, EveryHandlerLogsTheLaddersItStartsWith) {
    NimboVideoConfigHandler first;
    LogCapture log(LOG_DEBUG);
    NimboVideoConfigHandler second;
    EXPECT_TRUE(log.waitFor("videoConfig playtype: 0 ,1,0,10,"));
    EXPECT_TRUE(log.contains("videoConfig playtype: 1 ,key:3,isDefault:1,width:800,height:480,"));
    EXPECT_TRUE(log.contains("videoConfig playtype: 5 ,key:5,isDefault:0,width:1920,height:1080,"));
}

TEST(NimboVideoDocuments, ModeLadderReplacesPlayTypeAndKeepsFirstDuplicates) {
    LogCapture log(LOG_DEBUG);
    NimboConfigHandler h;
    const std::string doc = R"({"entEncode":2, /* comment */ "resolution2":[)" + mode(4, 0, 640) + "," +
                            mode(4, 1, 999) + "," +
                            mode(2, 0, 320,
                                 R"(,"modifyConfig":[{"maxCodeRate":500,"minCodeRate":100,"width":1},)"
                                 R"({"maxCodeRate":500,"minCodeRate":100,"width":2},{"maxCodeRate":200,"width":3}])") +
                            "]}";
    feed(h, {{"mac_lianmai", doc}});
    NimboVideoConfigHandler* v = h.videoHandler();

    LiveVideoConfigInfo info;
    ASSERT_TRUE(v->getLiveVideoConfigInfo(1, info));
    EXPECT_EQ(info.entEncode, 2);
    ASSERT_EQ(info.resolution2.size(), 2u);
    EXPECT_EQ(info.resolution2.rbegin()->width, 640);  // the first mode 4 stayed

    // No mode marked default: the highest one answers.
    EXPECT_EQ(v->getDefaultPublishVideoMode(1), 4u);
    std::set<LiveModifyConfigInfo> steps;
    ASSERT_TRUE(v->getLiveModifyConfigInfoArray(1, 2, steps));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.begin()->width, 3);
    EXPECT_EQ(steps.rbegin()->width, 1);

    std::map<int32_t, std::string> modes{{7, "keep"}};
    ASSERT_TRUE(v->getSupportPublishVideoModeWithPlayType(1, modes));
    EXPECT_EQ(modes, (std::map<int32_t, std::string>{{2, "m2"}, {4, "m4"}, {7, "keep"}}));
    std::map<int32_t, std::string> none;
    EXPECT_FALSE(v->getSupportPublishVideoModeWithPlayType(2, none));

    // encode_id 201: software H.264; the transcoding key comes along.
    YPublishVideoConfig c;
    c.playType = 1;
    c.publishMode = 2;
    c.encodeType = 2;
    c.bHardwareEncoder = true;
    ASSERT_TRUE(v->getRemotePublishvideoConfig(c));
    EXPECT_EQ(c.encodeType, 1);
    EXPECT_FALSE(c.bHardwareEncoder);
    EXPECT_EQ(c.transcodingKey, 9u);
    EXPECT_EQ(v->getVideoEncodeTranscoding(1, 2), 9);
    ASSERT_TRUE(log.waitFor("videoConfig playtype: 1 ,2,0,0,"));
    EXPECT_TRUE(log.waitFor("videoConfig playtype: 1 ,key:2,isDefault:0,width:320,height:100,bframeNum0,"));
    EXPECT_TRUE(log.contains("{ [3*0@0,0 bitrate:0,200,],[1*0@0,0 bitrate:100,500,], }"));
}

TEST(NimboVideoDocuments, UnknownEncoderLeavesCodecChoice) {
    NimboConfigHandler h;
    feed(h, {{"mac_single", R"({"resolution2":[{"key":1,"width":10,"height":20,"encode_id":202,"currate":5}]})"}});
    YPublishVideoConfig c;
    c.encodeType = 2;
    c.bHardwareEncoder = true;
    ASSERT_TRUE(h.videoHandler()->getRemotePublishvideoConfig(c));
    EXPECT_EQ(c.encodeResolutionWidth, 10u);
    EXPECT_EQ(c.encodeBitrate, 5u);
    EXPECT_EQ(c.encodeType, 2);
    EXPECT_TRUE(c.bHardwareEncoder);
}

// How bad mode documents leave play type 0 (built-in: three modes).
struct BadModeCase {
    const char* name;
    const char* document;
    size_t modesAfter;  // SIZE_MAX: play type still has its record, with that many modes
    const char* logLine;
};

class NimboBadModeDocument : public ::testing::TestWithParam<BadModeCase> {};

TEST_P(NimboBadModeDocument, LeavesPlayTypeAsDescribed) {
    const BadModeCase& c = GetParam();
    LogCapture log(LOG_DEBUG);
    NimboConfigHandler h;
    feed(h, {{"mac_single", c.document}});
    LiveVideoConfigInfo info;
    ASSERT_TRUE(h.videoHandler()->getLiveVideoConfigInfo(0, info));
    EXPECT_EQ(info.resolution2.size(), c.modesAfter);
    if (c.modesAfter == 0) {
        EXPECT_EQ(h.videoHandler()->getDefaultPublishVideoMode(0), 0xFFFFFFFFu);
    }
    if (*c.logLine) {
        EXPECT_TRUE(log.waitFor(c.logLine)) << c.logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NimboBadModeDocument,
    ::testing::Values(BadModeCase{"Empty", "", 3, ""},
                      BadModeCase{"NotJson", "abc", 0, "json parse error: cfg mac_single, content abc"},
                      BadModeCase{"RootArray", "[1]", 0, "json parse error: cfg mac_single, content [1]"},
                      BadModeCase{"TextForNumber", R"({"resolution2":[{"key":"1"}]})", 3,
                                  "json exception: err (Value is not convertible to Int.); key mac_single"},
                      BadModeCase{"NumberForText", R"({"resolution2":[{"key":1,"encode_param":5}]})", 3,
                                  "json exception: err ("},
                      BadModeCase{"ObjectForList", R"({"resolution2":{"a":1}})", 3, "json exception: err ("},
                      BadModeCase{"ScalarList", R"({"resolution2":7,"entEncode":1})", 0, ""},
                      BadModeCase{"ElementNotObject", R"({"resolution2":[3]})", 3, "json exception: err ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NimboVideoDocuments, PlayTranscodingMapSkipsBadKeys) {
    LogCapture log(LOG_DEBUG);
    NimboConfigHandler h;
    feed(h, {{"PlayTranscodingMap", R"({"4294967295":1,"x":2,"":3,"5":6})"}});
    NimboVideoConfigHandler* v = h.videoHandler();
    EXPECT_EQ(v->getVideoDecodeTranscoding(0), 3);
    EXPECT_EQ(v->getVideoDecodeTranscoding(5), 6);
    EXPECT_EQ(v->getVideoDecodeTranscoding(-1), -1);  // not in the map: unchanged
    EXPECT_TRUE(log.waitFor("parse key str to uint error: cfg PlayTranscodingMap, key 4294967295"));
    EXPECT_TRUE(log.waitFor("parse key str to uint error: cfg PlayTranscodingMap, key x"));
    EXPECT_TRUE(log.waitFor("transcoding not match . return same one"));

    // A later map adds to the earlier one; a bad value stops after what was stored.
    feed(h, {{"PlayTranscodingMap", R"({"1":11,"2":-4,"3":33})"}});
    EXPECT_EQ(v->getVideoDecodeTranscoding(1), 11);
    EXPECT_EQ(v->getVideoDecodeTranscoding(3), 3);
    EXPECT_EQ(v->getVideoDecodeTranscoding(5), 6);
}

TEST(NimboVideoDocuments, H265SupportReadsLeadingNumber) {
    NimboConfigHandler h;
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, int32_t>>{{" 2x", 2},
                                                      {"abc", 0},
                                                      {"\t17", 17},
                                                      {"", 0},
                                                      // Any white space leads, and a sign may come first.
                                                      {"\n2", 2},
                                                      {" \r\n\v\f1", 1},
                                                      {"+2", 2},
                                                      {"-2", -2},
                                                      // Read as a full unsigned number, then kept in 32 bits.
                                                      {"4294967298", 2},
                                                      {"99999999999999999999", -1}}) {
        feed(h, {{"h265Support", text}});
        EXPECT_EQ(h.videoHandler()->getH265SupportMode(), expected) << text;
    }
}

TEST(NimboAudioDocuments, CodecListsOverwriteByPositionAndNeverShrink) {
    NimboConfigHandler h;
    NimboAudioConfigHandler* a = h.audioHandler();
    YAudioCodecConfig out;
    out.aacProfile = 9;
    EXPECT_FALSE(a->getAudioEncodeConfigByType(0, out));
    EXPECT_EQ(out.bitRate, 64000u);

    feed(h, {{"mac_AudioCodec", R"({"codecConfig":[{"codecId":1,"bitRate":10},{"codecId":2},{"codecId":3}]})"}});
    feed(h, {{"mac_AudioCodec", R"({"codecConfig":[{"codecId":7,"bitRate":32000,"sampleRate":16000,"channels":1}]})"}});
    ASSERT_TRUE(a->getAudioEncodeConfigByType(0, out));
    EXPECT_EQ(out.codecId, 7u);
    EXPECT_EQ(out.sampleRate, 16000u);
    EXPECT_EQ(out.channels, 1u);
    EXPECT_EQ(out.aacProfile, 9u);  // the caller's
    ASSERT_TRUE(a->getAudioEncodeConfigByType(2, out));
    EXPECT_EQ(out.codecId, 3u);
    EXPECT_FALSE(a->getAudioEncodeConfigByType(-1, out));

    feed(h, {{"mac_AudioPreProcess", R"({"preProcConfig":[{"sceneId":4,"aec":1,"agc":2,"vad":1}]})"}});
    YAudioPreProcConfig pre;
    ASSERT_TRUE(a->getAudioPreproConfigByType(0, pre));
    EXPECT_EQ(pre.sceneId, 4u);
    EXPECT_EQ(pre.agc, 2u);
    EXPECT_FALSE(a->getAudioPreproConfigByType(1, pre));
}

std::string numbers(int n, double first) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(first + i);
    return s + "]";
}

std::string effect(int id, int reverb, int eq, int limiter) {
    return R"({"id":)" + std::to_string(id) + R"(,"Reverb":)" + numbers(reverb, 1) + R"(,"EQ":)" + numbers(eq, 20) +
           R"(,"Limiter":)" + numbers(limiter, 40) + "}";
}

TEST(NimboAudioDocuments, HighListStopsAtBadEntryLowListSkipsIt) {
    LogCapture log(LOG_DEBUG);
    NimboConfigHandler h;
    NimboAudioConfigHandler* a = h.audioHandler();
    feed(h, {{"mac_AudioEffect", R"({"useHighProfile":true,"effectConfig_high":[)" + effect(11, 10, 11, 9) + "," +
                                     effect(12, 9, 11, 9) + "," + effect(13, 10, 11, 9) + "]}"}});
    YAudioEffectConfig e;
    ASSERT_TRUE(a->getAudioEffectConfigByType(0, e));
    EXPECT_TRUE(e.useHighProfile);
    EXPECT_EQ(e.id, 11u);
    EXPECT_FLOAT_EQ(e.reverbHigh[9], 10.0f);
    EXPECT_FLOAT_EQ(e.eqgainHigh[0], 20.0f);
    EXPECT_FLOAT_EQ(e.limiterHigh[8], 48.0f);
    EXPECT_FALSE(a->getAudioEffectConfigByType(1, e));
    EXPECT_FALSE(a->getAudioEffectConfigByType(2, e));
    EXPECT_TRUE(log.waitFor("json parse error: reverbHigh"));

    feed(h, {{"mac_AudioEffect", R"({"effectConfig_low":[)" + effect(21, 9, 11, 9) + "," + effect(22, 9, 10, 9) + "," +
                                     effect(23, 9, 11, 9) + "]}"}});
    YAudioEffectConfig low;
    low.reverbHigh[0] = 99.0f;
    ASSERT_TRUE(a->getAudioEffectConfigByType(0, low));
    EXPECT_FALSE(low.useHighProfile);
    EXPECT_EQ(low.id, 21u);
    EXPECT_FLOAT_EQ(low.reverbLow[8], 9.0f);
    EXPECT_FLOAT_EQ(low.reverbHigh[0], 99.0f);  // the other profile's arrays stay the caller's
    EXPECT_FALSE(a->getAudioEffectConfigByType(1, low));
    ASSERT_TRUE(a->getAudioEffectConfigByType(2, low));
    EXPECT_EQ(low.id, 23u);
    EXPECT_TRUE(log.waitFor("json parse error: eqgainLow"));
}

TEST(NimboTransportDocuments, SettingsMapsAreCollectedInOrder) {
    LogCapture log(LOG_DEBUG);
    NimboConfigHandler h;
    feed(h, {{"TransVideoConfig", R"({"7":"12","8":-1,"9":1.5,"x":3,"10":"abc","11":4294967296,"12":true})"},
             {"TransCommonConfig", "{}"},
             {"TransAudioConfig", R"({"1":2})"},
             {"TransCommonConfig", "nope"}});
    const auto got = h.takeTransConfigs();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 3);
    EXPECT_EQ(got[0].second, (Settings{{7, 12}, {8, 4294967295u}}));
    EXPECT_EQ(got[1].first, 2);
    EXPECT_EQ(got[1].second, (Settings{{1, 2}}));
    EXPECT_TRUE(h.takeTransConfigs().empty());
    for (const char* line : {"unknown val type: cfg TransVideoConfig, key 9, type 3",
                             "unknown val type: cfg TransVideoConfig, key 11, type 3",
                             "unknown val type: cfg TransVideoConfig, key 12, type 5",
                             "parse key str to uint error: cfg TransVideoConfig, key x",
                             "parse val str to uint error: cfg TransVideoConfig, key 10", "trans common config: {}",
                             "json parse error: cfg TransCommonConfig, content nope"})
        EXPECT_TRUE(log.waitFor(line)) << line;
}

TEST(NimboLogDocument, PolicyReachesHandlerAndConversionErrorStopsIt) {
    NimboConfigHandler h;
    feed(h, {{"voltane_log_control_strategy",
              R"({"freelyWriteLogCount":100,"maxQueueSize":300,"limitingInterval":2000,"audioengineLimit":3,)"
              R"("transsdkLimit":4,"platformLimit":5})"}});
    EXPECT_EQ(h.logHandler()->logConfig().maxQueueSize, 300u);
    EXPECT_EQ(h.logHandler()->logConfig().platformLimit, 5u);
    feed(h, {{"voltane_log_control_strategy", R"({"freelyWriteLogCount":7,"maxQueueSize":-5})"}});
    EXPECT_EQ(h.logHandler()->logConfig().freelyWriteLogCount, 7u);
    EXPECT_EQ(h.logHandler()->logConfig().maxQueueSize, 300u);
    // Back to the log's own defaults for the tests that follow.
    LiveEngineLogger::instance()->setNimboConfig(LiveEngineLogConfig{});
}

}  // namespace
