// Effects through the flat interface: documents (versions, bounds, save and
// reload), packages on disk and in memory, filter-mode playback on an
// injected clock (time ranges, ping-pong targets, fade-out, the end of a
// play-once effect), timed scenes, verification and the editing helpers.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/ContextFixture.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Utils.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

struct Call {
    unsigned filter;
    GLuint in, out;
};
std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

// Swaps red and blue and records what it read and wrote.
class ProbeFilter : public BaseFilter {
public:
    ProbeFilter() { insertParamf("Amount", 0, 1, 0.5f, 0.5f); }
    static BaseFilter* create() { return new ProbeFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    void applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) override {
        const _SF_Texture a = in->toData(), b = out->toData();
        calls().push_back({id(), a.textureID, b.textureID});
        context()->swapRGB(&a, &b);
    }
    unsigned requiredFrameData() const override { return 8; }
};

// Turns the frame upside down: each row it writes comes from another row
// of what it reads.
class FlipFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new FlipFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    void applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) override {
        const _SF_Texture a = in->toData(), b = out->toData();
        context()->mirrorTexture(&a, &b, 0, 1);
    }
};

// Lists resource paths in the extra-data form the verification reads.
class ResourceFilter : public BaseFilter {
public:
    static inline std::string path;
    static BaseFilter* create() { return new ResourceFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    void extData(void* buffer, unsigned size) override {
        struct Record {
            char paths[80][1024];
            uint32_t count;
        };
        if (size < sizeof(Record)) return;
        auto* r = static_cast<Record*>(buffer);
        snprintf(r->paths[0], sizeof r->paths[0], "%s", path.c_str());
        r->count = 1;
    }
};

// A transition: shows the second input from half way on.
class PercentFilter : public BaseFilter {
public:
    static inline float seen = -1;
    PercentFilter() { insertParamf("Percent", 0, 1, 0, 0); }
    static BaseFilter* create() { return new PercentFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned, _SF_FrameData*) override {
        if (inCount != 2) return SF_Result_InvalidInput;
        seen = paramf("Percent")->val;
        context()->copyTexture(&in[seen > 0.5f ? 1 : 0], &out[0]);
        return SF_Result_Success;
    }
};

std::string filterItem(const char* type, long begin = -1, long end = -1) {
    std::string s = std::string("{\"type\":\"") + type + "\"";
    if (begin >= 0) s += ",\"beginTime\":" + std::to_string(begin);
    if (end >= 0) s += ",\"endTime\":" + std::to_string(end);
    return s + "}";
}

std::string document(const std::vector<std::string>& items, const std::string& head) {
    std::string s = "{" + head + (head.empty() ? "" : ",") + "\"filter_count\":" + std::to_string(items.size()) +
                    ",\"filter_list\":[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
    return s + "]}";
}

class Effects : public ContextFixture {
protected:
    void SetUp() override {
        ContextFixture::SetUp();
        GetGraphicsEngine()->registerFilter("ProbeFilter", &ProbeFilter::create, &ProbeFilter::destroy);
        GetGraphicsEngine()->registerFilter("FlipFilter", &FlipFilter::create, &FlipFilter::destroy);
        calls().clear();
    }
    unsigned create(const std::string& json, _SF_Result expect = SF_Result_Success) {
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx, json.c_str(), &id, "res/"), expect) << json.substr(0, 200);
        return id;
    }
    std::string save(unsigned id) {
        std::vector<char> buffer(1 << 20);
        EXPECT_EQ(SF_SaveEffectToData(ctx, id, buffer.data(), static_cast<int>(buffer.size())), SF_Result_Success);
        return buffer.data();
    }
};

TEST_F(Effects, DocumentVersionsDecideFormatAndMirrorMode) {
    struct Case {
        const char* head;
        _SF_Result result;
        uint32_t version;
        const char* written;  // the version key as saved
        int mirror;
    } cases[] = {
        {"", SF_Result_Success, 67436544u, "\"sfversion\":\"4.5\"", 0},
        {"\"version\":8", SF_Result_Success, 33947648u, "\"sfversion\":\"2.6\"", 0},
        {"\"version\":3", SF_Result_Success, 3u, "\"version\":3", 1},
        {"\"version\":9,\"sfversion\":\"4.5.12\"", SF_Result_Success, 0x04050C00u, "\"sfversion\":\"4.5.12\"", 0},
        // A part past 255 carries into the one before, as the sum does.
        {"\"sfversion\":\"1.256\"", SF_Result_Success, 0x02000000u, "\"sfversion\":\"1.256\"", 0},
        {"\"sfversion\":\"4.6\"", SF_Result_InvalidEffect, 0, nullptr, 0},
        {"\"sfversion\":\"5\"", SF_Result_InvalidEffect, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const unsigned id = create(document({filterItem("ProbeFilter")}, c.head), c.result);
        if (c.result != SF_Result_Success) {
            EXPECT_EQ(log.count("The effect file version is higher than the current SaffraFilter library version"), 1u);
            // Nothing of the failed effect stays: no effect, no filter.
            EXPECT_TRUE(context->objectIds().empty());
            continue;
        }
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
        EXPECT_EQ(info.version, c.version) << c.head;
        EXPECT_EQ(GetContextEffect(context, id)->mirrorMode(), c.mirror) << c.head;
        EXPECT_NE(save(id).find(c.written), std::string::npos) << save(id);
        EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
    }
    // The latest-version setting writes this library's format for any effect.
    int on = 1;
    ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_IsSaveEffectLatestVersion, &on), SF_Result_Success);
    const unsigned id = create(document({}, "\"version\":3"));
    EXPECT_NE(save(id).find("\"sfversion\":\"4.5\""), std::string::npos);
    // Reloading a current-format document clears the old mirror mode.
    ASSERT_EQ(SF_UpdateEffectFromData(ctx, id, "{\"sfversion\":\"4.5\"}", ""), SF_Result_Success);
    EXPECT_EQ(GetContextEffect(context, id)->mirrorMode(), 0);
    EXPECT_EQ(SF_UpdateEffectFromData(ctx, id, "not json", ""), SF_Result_Failed);
}

TEST_F(Effects, SaveAndReloadGiveTheSameDocument) {
    const std::string json =
        "{\"duration\":1500,\"playMode\":0,\"isFadeout\":true,\"fadeoutStart\":0.5,\"audioName\":\"a.mp3\","
        "\"lua_script\":\"main.lua\",\"trackDataCacheTime\":300,\"input_count\":2,"
        "\"input_list\":[{\"url\":\"u1\"},{\"type\":\"image\",\"url\":\"u2\"}],"
        "\"user_image_is_used\":true,\"user_image_path\":\"me.png\","
        "\"effect_paramf_count\":1,\"effect_paramf_list\":[{\"filterIndex\":1,\"paramfIndex\":0}],"
        "\"filter_count\":4,\"filter_list\":[" +
        filterItem("ProbeFilter", 0, 400) + "," + filterItem("NoSuchFilter", 0, 100) + "," +
        filterItem("ProbeFilter", 300) + ",{\"type\":\"ProbeFilter\",\"uuid\":\"mine\"}]," +
        "\"scene_count\":1,\"scene_list\":[{\"type\":\"NamedScene\",\"duration\":700}]}";
    const unsigned id = create(json);
    _SF_EffectInfo info;
    ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
    EXPECT_STREQ(info.resDir, "res/");
    EXPECT_STREQ(info.luaScript, "main.lua");
    EXPECT_EQ(info.duration, 1500u);
    EXPECT_EQ(info.inputCount, 2u);
    EXPECT_STREQ(info.inputList[0].type, "camera");
    EXPECT_STREQ(info.inputList[1].url, "u2");
    // The unknown type is skipped; the rest keep their own ranges.
    ASSERT_EQ(info.filterCount, 3u);
    EXPECT_EQ(info.filterTimeRanges[0].end, 400u);
    EXPECT_EQ(info.filterTimeRanges[1].begin, 300u);
    EXPECT_EQ(info.filterTimeRanges[1].end, 1500u);  // no end: the effect's duration
    EXPECT_EQ(info.sceneCount, 1u);
    EXPECT_TRUE(info.userImage.used);
    // Default uuids number the items by their place in the document.
    EXPECT_STREQ(GetEffectFilterUUID(ctx, id, info.filterIds[0]), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_STREQ(GetEffectFilterUUID(ctx, id, info.filterIds[1]), "{00000000-0000-0000-0000-000000000002}");
    EXPECT_EQ(GetEffectFilterFromUUID(ctx, id, "mine"), info.filterIds[2]);
    EXPECT_EQ(GetContextEffect(context, id)->requiredFrameData(), 8u | 64u);
    EXPECT_FALSE(GetContextEffect(context, id)->isAllowSameInputOutput());  // it has a scene

    const std::string first = save(id);
    EXPECT_EQ(first.find("lua_script"), std::string::npos);
    unsigned copy = create(first);
    EXPECT_EQ(save(copy), first);
    // A buffer too small for the text and its terminator is refused.
    std::vector<char> small(first.size());
    EXPECT_EQ(SF_SaveEffectToData(ctx, id, small.data(), static_cast<int>(small.size())), SF_Result_Failed);

    // Destroying the effect destroys its filters.
    EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
    EXPECT_EQ(SF_DestroyEffect(ctx, copy), SF_Result_Success);
    EXPECT_TRUE(context->objectIds().empty());
}

TEST_F(Effects, ASettingThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFile) {
    const unsigned id = create(document({filterItem("ProbeFilter"), filterItem("ProbeFilter")}, "\"duration\":900"));
    _SF_EffectInfo info;
    ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
    ASSERT_EQ(info.filterCount, 2u);
    orvane::testing::TempDir dir;
    const std::string path = (dir.path() / "effect.json").string();
    ASSERT_EQ(SF_SaveEffectToFile(ctx, id, path.c_str()), SF_Result_Success);
    std::ifstream in(path);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(before.find("ProbeFilter"), std::string::npos);

    // JSON has no NaN: the second filter's settings would be dropped or the
    // text cut. Neither is reported as a saved effect.
    ASSERT_EQ(SF_SetFilterParamf(ctx, info.filterIds[1], 0, std::nanf("")), SF_Result_Success);
    std::vector<char> buffer(1 << 16, 'x');
    EXPECT_EQ(SF_SaveEffectToData(ctx, id, buffer.data(), static_cast<int>(buffer.size())), SF_Result_Failed);
    EXPECT_EQ(SF_SaveEffectToFile(ctx, id, path.c_str()), SF_Result_Failed);
    EXPECT_EQ(SF_SaveFilterToData(ctx, info.filterIds[1], buffer.data(), static_cast<int>(buffer.size())),
              SF_Result_Failed);
    EXPECT_EQ(SF_SaveFilterToFile(ctx, info.filterIds[1], path.c_str()), SF_Result_Failed);
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);

    // A finite value saves again.
    ASSERT_EQ(SF_SetFilterParamf(ctx, info.filterIds[1], 0, 0.25f), SF_Result_Success);
    EXPECT_NE(save(id).find("0.25"), std::string::npos);
    EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
}

// The declared number of inputs is the effect's, the items present filling
// the first of them and the rest staying empty.
TEST_F(Effects, DeclaredInputsBeyondTheListedOnesAreEmpty) {
    const struct {
        const char* json;
        uint32_t count;
        const char* firstType;
    } cases[] = {
        {"{\"input_count\":3,\"input_list\":[{\"url\":\"u1\"}]}", 3, "camera"},
        {"{\"input_count\":2}", 2, ""},
        {"{\"input_count\":1,\"input_list\":[{\"type\":\"image\"},{\"type\":\"video\"}]}", 1, "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const unsigned id = create(c.json);
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
        ASSERT_EQ(info.inputCount, c.count);
        EXPECT_STREQ(info.inputList[0].type, c.firstType);
        for (uint32_t i = 1; i < c.count; ++i) {
            EXPECT_STREQ(info.inputList[i].type, "");
            EXPECT_STREQ(info.inputList[i].url, "");
        }
        EXPECT_NE(save(id).find("\"input_count\":" + std::to_string(c.count)), std::string::npos);
        SF_DestroyEffect(ctx, id);
    }
}

TEST_F(Effects, HostileDocumentsFailCleanly) {
    std::vector<std::string> many(257, filterItem("ProbeFilter"));
    create(document(many, ""), SF_Result_InvalidEffect);
    EXPECT_TRUE(context->objectIds().empty());
    many.pop_back();
    const unsigned full = create(document(many, ""));
    _SF_EffectInfo info;
    ASSERT_EQ(SF_GetEffectInfo(ctx, full, &info), SF_Result_Success);
    EXPECT_EQ(info.filterCount, 256u);
    SF_DestroyEffect(ctx, full);

    // Declared counts far beyond what the document holds.
    const unsigned big = create(
        "{\"input_count\":2000000000,\"input_list\":[{}],\"effect_paramf_count\":4000000000,"
        "\"filter_count\":3,\"filter_list\":{},\"animator_count\":1000000,\"animator_list\":[{\"type\":\"Nope\"}],"
        "\"scene_count\":3,\"scene_list\":7}");
    ASSERT_EQ(SF_GetEffectInfo(ctx, big, &info), SF_Result_Success);
    EXPECT_EQ(info.inputCount, 1u);
    EXPECT_EQ(info.paramfCount, 0u);
    EXPECT_EQ(info.animatorCount, 0u);
    // Deep nesting, wrong types, not an object.
    create(std::string(200000, '[') + std::string(200000, ']'), SF_Result_InvalidEffect);
    const unsigned odd = create(
        "{\"duration\":\"long\",\"filter_list\":[{\"type\":7}],\"filter_count\":1,\"audioName\":" + std::string("[1]") +
        ",\"sfversion\":4}");
    ASSERT_EQ(SF_GetEffectInfo(ctx, odd, &info), SF_Result_Success);
    EXPECT_EQ(info.filterCount, 0u);
    EXPECT_EQ(info.duration, 0u);
    create("[1,2]", SF_Result_InvalidEffect);
    // A negative count read as unsigned is far too many filters.
    create("{\"filter_count\":-5}", SF_Result_InvalidEffect);
    create("", SF_Result_InvalidEffect);
}

// Numbers are cut to the width of their field (low bits, two's complement)
// as every description read does; null reads as 0.
TEST_F(Effects, DescriptionNumbersAreCutToTheirFieldsWidth) {
    struct Case {
        const char* json;
        uint64_t duration;
        int32_t playMode;
        uint64_t trackCacheTime;
    };
    for (const Case& c :
         {Case{"{\"duration\":4294968296,\"playMode\":4294967296}", 1000, 0, 0},
          Case{"{\"duration\":-1,\"playMode\":-2,\"trackDataCacheTime\":-3}", 0xFFFFFFFFu, -2, uint64_t(-3)},
          Case{"{\"duration\":null,\"playMode\":null}", 0, 0, 0}}) {
        const unsigned id = create(c.json);
        ASSERT_NE(id, 0u) << c.json;
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
        EXPECT_EQ(info.duration, c.duration) << c.json;
        EXPECT_EQ(info.playMode, c.playMode) << c.json;
        EXPECT_EQ(info.trackDataCacheTime, c.trackCacheTime) << c.json;
        SF_DestroyEffect(ctx, id);
    }
}

// One description is one JSON value; what follows it is not ignored: the
// effect is not created, and a reload leaves the effect as it was.
TEST_F(Effects, TextAfterTheDescriptionIsNoDescription) {
    const std::string one = document({filterItem("ProbeFilter")}, "\"duration\":1500");
    const unsigned kept = create(one + "\r\n ");
    ASSERT_NE(kept, 0u);
    for (const std::string& tail : {one, std::string(" x"), std::string(",")}) {
        SCOPED_TRACE(tail);
        const std::vector<unsigned> before = context->objectIds();
        create(one + tail, SF_Result_InvalidEffect);
        EXPECT_EQ(context->objectIds(), before);
        const std::string other = document({}, "\"duration\":700") + tail;
        EXPECT_EQ(SF_UpdateEffectFromData(ctx, kept, other.c_str(), "res/"), SF_Result_Failed);
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(ctx, kept, &info), SF_Result_Success);
        EXPECT_EQ(info.duration, 1500u);
        EXPECT_EQ(info.filterCount, 1u);
    }
}

TEST_F(Effects, FiltersRunInTheirTimeRangesWithAlternatingTargets) {
    const uint8_t px[4] = {200, 100, 50, 255};
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) memcpy(&pixels[i], px, 4);
    HostTexture in(8, 8, GL_RGBA, pixels.data()), out(8, 8, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();

    const unsigned id =
        create(document({filterItem("ProbeFilter"), filterItem("ProbeFilter", 200, 400), filterItem("ProbeFilter")},
                        "\"duration\":1000,\"playMode\":0"));
    struct Step {
        uint64_t at;  // ms after the first frame
        uint64_t timestamp;
        size_t active;
    } steps[] = {{0, 0, 2}, {200, 200, 3}, {400, 400, 3}, {401, 401, 2}, {1250, 250, 3}};
    const uint64_t origin = now;
    for (const Step& s : steps) {
        calls().clear();
        now = origin + s.at;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
        unsigned long long t = 0;
        ASSERT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
        EXPECT_EQ(t, s.timestamp);
        ASSERT_EQ(calls().size(), s.active) << s.at;
        // The first reads the input, each later one what the previous wrote,
        // and the last writes the output.
        EXPECT_EQ(calls().front().in, in.id);
        for (size_t k = 1; k < calls().size(); ++k) EXPECT_EQ(calls()[k].in, calls()[k - 1].out);
        EXPECT_EQ(calls().back().out, out.id);
        for (const Call& c : calls()) EXPECT_NE(c.in, c.out);
        // Each filter swaps red and blue once.
        const std::vector<uint8_t> got = out.read();
        EXPECT_EQ(got[0], s.active % 2 ? 50 : 200) << s.at;
    }

    // With the input as output, the chain reads a copy, never its target.
    calls().clear();
    ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &i, nullptr, nullptr), SF_Result_Success);
    for (const Call& c : calls()) EXPECT_NE(c.in, c.out);
    EXPECT_EQ(in.read()[0], 50);

    // Pausing freezes the clock; playing resumes from the same time.
    now = origin + 5100;
    SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr);
    ASSERT_EQ(SF_PauseEffectAnimation(ctx, id), SF_Result_Success);
    now += 300;
    SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr);
    unsigned long long t = 0;
    SF_GetEffectAnimationTimeStamp(ctx, id, &t);
    EXPECT_EQ(t, 100u);
    ASSERT_EQ(SF_PlayEffectAnimation(ctx, id), SF_Result_Success);
    now += 50;
    SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr);
    SF_GetEffectAnimationTimeStamp(ctx, id, &t);
    EXPECT_EQ(t, 150u);
    ASSERT_EQ(SF_SeekEffectAnimation(ctx, id, 2300), SF_Result_Success);
    SF_GetEffectAnimationTimeStamp(ctx, id, &t);
    EXPECT_EQ(t, 300u);
}

// The wall clock may be set back under a looping effect: its time goes on
// flowing from frame to frame instead of standing until the clock is back
// where the effect started.
TEST_F(Effects, ALoopingEffectsTimeFlowsAfterTheWallClockStepsBack) {
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(document({filterItem("ProbeFilter")}, "\"duration\":1000,\"playMode\":0"));
    const uint64_t origin = now;
    auto stamp = [&](uint64_t at) {
        now = at;
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
        unsigned long long t = 0;
        EXPECT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
        return t;
    };
    stamp(origin);
    EXPECT_EQ(stamp(origin + 300), 300u);
    const unsigned long long back = stamp(origin - 100);
    EXPECT_LT(back, 1000u);
    EXPECT_EQ(stamp(origin - 50), (back + 50) % 1000);
    EXPECT_EQ(stamp(origin - 20), (back + 80) % 1000);
}

// The clock counts in unsigned differences: a time sought or resumed that
// lies beyond the wall clock itself is kept and goes on from there.
TEST_F(Effects, ATimeBeyondTheWallClockIsKeptBySeekAndPlay) {
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(document({filterItem("ProbeFilter")}, ""));
    auto stamp = [&](uint64_t advance) {
        now += advance;
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
        unsigned long long t = 0;
        EXPECT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
        return t;
    };
    stamp(0);
    const uint64_t beyond = now + 500000;
    ASSERT_EQ(SF_SeekEffectAnimation(ctx, id, beyond), SF_Result_Success);
    EXPECT_EQ(stamp(100), beyond + 100);
    ASSERT_EQ(SF_PauseEffectAnimation(ctx, id), SF_Result_Success);
    EXPECT_EQ(stamp(1000), beyond + 100);
    ASSERT_EQ(SF_PlayEffectAnimation(ctx, id), SF_Result_Success);
    EXPECT_EQ(stamp(50), beyond + 150);
}

// A frame drawn into its own texture: every filter of the chain reads the
// whole frame as the previous one left it, not rows already rewritten.
TEST_F(Effects, AChainDrawnIntoItsInputReadsTheWholeFrame) {
    const int size = 16;
    std::vector<uint8_t> rows(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &rows[size_t(y * size + x) * 4];
            p[0] = uint8_t(y * 16), p[1] = uint8_t(255 - y * 16), p[2] = 0, p[3] = 255;
        }
    for (size_t filters : {1u, 2u, 3u}) {
        SCOPED_TRACE(filters);
        HostTexture frame(size, size, GL_RGBA, rows.data());
        _SF_Texture f = frame.record();
        const unsigned id = create(document(std::vector<std::string>(filters, filterItem("FlipFilter")), ""));
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &f, &f, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> got = frame.read();
        for (int y = 0; y < size; ++y) {
            const int from = filters % 2 ? size - 1 - y : y;
            EXPECT_EQ(got[size_t(y * size) * 4], rows[size_t(from * size) * 4]) << "row " << y;
        }
        SF_DestroyEffect(ctx, id);
    }
}

TEST_F(Effects, PlayOnceEndsAndFadeOutBlendsTowardsTheInput) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 200, pixels[i + 1] = 100, pixels[i + 2] = 0, pixels[i + 3] = 255;
    HostTexture in(4, 4, GL_RGBA, pixels.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(document({filterItem("ProbeFilter")},
                                        "\"duration\":1000,\"playMode\":1,\"isFadeout\":true,\"fadeoutStart\":0.8"));
    const uint64_t origin = now;
    struct Step {
        uint64_t at;
        _SF_Result result;
        int red;  // swapped: 0; input: 200
    } steps[] = {{0, SF_Result_Success, 0},
                 {800, SF_Result_Success, 0},
                 {900, SF_Result_Success, 100},
                 {1250, SF_Result_AnimationStoped, 200},
                 {1300, SF_Result_AnimationStoped, 200},
                 {1350, SF_Result_AnimationStoped, 200}};
    size_t probes = 0;
    for (const Step& s : steps) {
        now = origin + s.at;
        calls().clear();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), s.result) << s.at;
        EXPECT_NEAR(out.read()[0], s.red, 2) << s.at;
        probes += calls().size();
    }
    // Past the end no filter is in its range any more.
    EXPECT_EQ(probes, 3u);
    ASSERT_EQ(SF_RestartEffectAnimation(ctx, id), SF_Result_Success);
    EXPECT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);

    // An effect without filters and scenes has nothing to show.
    unsigned empty = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &empty, ""), SF_Result_Success);
    LogCapture log;
    EXPECT_EQ(SF_ApplyEffectRGBA(ctx, empty, &i, &o, nullptr, nullptr), SF_Result_Failed);
    EXPECT_EQ(log.count("Effect is empty."), 1u);
}

TEST_F(Effects, ProfiledFramesAreTimedHoweverTheyEnd) {
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned filled = create(document({filterItem("ProbeFilter")}, "\"duration\":1000"));
    unsigned empty = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &empty, ""), SF_Result_Success);
    int32_t on = 1, off = 0;
    ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_IsProfilerOn, &on), SF_Result_Success);
    struct Case {
        unsigned effect;
        bool frameForm;
        _SF_Result result;
        const char* label;
    } cases[] = {{filled, false, SF_Result_Success, "[Effect::applyRGBA]"},
                 {empty, false, SF_Result_Failed, "[Effect::applyRGBA]"},
                 {filled, true, SF_Result_Success, "[Effect::applyFrame]"},
                 {empty, true, SF_Result_Failed, "[Effect::applyFrame]"}};
    for (const Case& c : cases) {
        LogCapture log;
        const _SF_Result r = c.frameForm ? SF_ApplyFrame(ctx, c.effect, &i, 1, &o, 1, nullptr)
                                         : SF_ApplyEffectRGBA(ctx, c.effect, &i, &o, nullptr, nullptr);
        EXPECT_EQ(r, c.result) << c.label;
        EXPECT_EQ(log.count(c.label), 1u) << c.label << (c.effect == empty ? " empty" : " with a filter");
    }
    // Off, nothing is timed.
    ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_IsProfilerOn, &off), SF_Result_Success);
    LogCapture log;
    SF_ApplyEffectRGBA(ctx, filled, &i, &o, nullptr, nullptr);
    EXPECT_EQ(log.count("cpu elaspedTime"), 0u);
}

TEST_F(Effects, TimedScenesFollowTheSceneClock) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    HostTexture in(4, 4, GL_RGBA, pixels.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(
        "{\"duration\":0,\"scene_count\":3,\"scene_list\":[{\"type\":\"NamedScene\",\"uuid\":\"a\",\"duration\":1000},"
        "{\"type\":\"NamedScene\",\"uuid\":\"b\",\"duration\":2000},{\"type\":\"NamedScene\",\"uuid\":\"c\","
        "\"duration\":1000}]}");
    const uint64_t origin = now;
    for (uint64_t at : {0, 1500, 2500, 3500, 4200}) {
        now = origin + at;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    }
    EXPECT_EQ(rendered(), (std::vector<std::string>{"a", "b", "b", "c", "a"}));
    // Seeking moves into the scene holding that time.
    ASSERT_EQ(SF_SeekEffectAnimation(ctx, id, 3100), SF_Result_Success);
    EXPECT_EQ(GetContextEffect(context, id)->currentScene(), 2u);
    // Back into the first scene, before the second one restarted the
    // filters' time at scene time 1500: that time is never later than the
    // scene clock it is counted on.
    ASSERT_EQ(SF_SeekEffectAnimation(ctx, id, 500), SF_Result_Success);
    now += 100;
    ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(rendered().back(), "a");
    unsigned long long t = 0;
    ASSERT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
    EXPECT_LE(t, 600u);

    unsigned scene = 0;
    int data = 0;
    ASSERT_EQ(SF_CreateEffectScene(ctx, id, "NamedScene", &data, &scene), SF_Result_Success);
    unsigned short b = 1, e = 1;
    ASSERT_EQ(SF_GetEffectSceneSpecturemRange(ctx, id, scene, &b, &e), SF_Result_Success);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 255);
    EXPECT_EQ(SF_CreateEffectScene(ctx, id, "Unregistered", &data, &scene), SF_Result_Failed);
    EXPECT_EQ(SF_DestoryEffectScene(ctx, id, 99), SF_Result_Failed);
    char type[256];
    EXPECT_EQ(SF_GetEffectSceneType(ctx, id, 1, type), SF_Result_Success);
    EXPECT_STREQ(type, "NamedScene");
    EXPECT_EQ(SF_GetEffectSceneType(ctx, id, 42, type), SF_Result_InvalidEffect);
}

// The scene clock only moves forward by the time between frames: a negative
// play speed (the host's to set) or a wall clock set back never throws it
// out of range, and the timed scene stays in place.
TEST_F(Effects, TheSceneClockStaysInRangeUnderANegativeSpeedOrAClockSetBack) {
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const struct {
        const char* what;
        float speed;
        std::vector<int64_t> steps;  // wall-clock moves before each frame
        std::vector<std::string> scenes;
    } cases[] = {
        {"negative speed", -1, {100, 100, 100, 100}, {"a", "a", "a", "a"}},
        {"clock set back", 0.25f, {4400, -50, 100, 100}, {"b", "b", "b", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned id = create(
            "{\"duration\":0,\"scene_count\":2,\"scene_list\":[{\"type\":\"NamedScene\",\"uuid\":\"a\","
            "\"duration\":1000,\"isResetFilterTime\":false},{\"type\":\"NamedScene\",\"uuid\":\"b\",\"duration\":1000,"
            "\"isResetFilterTime\":false}]}");
        float speed = c.speed;
        ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_Animation2DPlaySpeed, &speed), SF_Result_Success);
        rendered().clear();
        for (size_t k = 0; k < c.steps.size(); ++k) {
            now = uint64_t(int64_t(now) + c.steps[k]);
            ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
            unsigned long long t = 0;
            ASSERT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
            EXPECT_LE(t, 2000000000u) << k;
        }
        EXPECT_EQ(rendered(), c.scenes);
        SF_DestroyEffect(ctx, id);
    }
}

// Triggered scenes: each renders from its start until its condition holds
// (a face or gesture condition only after a second), then the next scene
// that is not spent takes over; a spent trigger-once scene is skipped.
TEST_F(Effects, TriggeredScenesFinishOnTheirConditions) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    HostTexture in(4, 4, GL_RGBA, pixels.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(
        "{\"duration\":0,\"scene_count\":3,\"scene_list\":["
        "{\"type\":\"NamedScene\",\"uuid\":\"a\",\"duration\":500,\"triggers\":1},"
        "{\"type\":\"NamedScene\",\"uuid\":\"b\",\"duration\":500,\"triggers\":512,\"triggerOnce\":true},"
        "{\"type\":\"NamedScene\",\"uuid\":\"c\",\"duration\":300,\"triggers\":16}]}");
    auto frame = std::make_unique<_SF_FrameData>();
    enum Shown { kNothing, kMouthOpen, kGesture37 };
    struct Step {
        uint64_t at;
        Shown shown;
    } steps[] = {{0, kNothing},    {900, kMouthOpen}, {1100, kMouthOpen}, {1200, kGesture37}, {2300, kGesture37},
                 {2400, kNothing}, {2800, kNothing},  {2900, kNothing},   {4000, kMouthOpen}, {4100, kMouthOpen}};
    const uint64_t origin = now;
    for (const Step& s : steps) {
        *frame = _SF_FrameData{};
        if (s.shown == kMouthOpen) {
            frame->faceFrameDataArr.faceCount = 1;
            frame->faceFrameDataArr.faceItemArr[0].isMouthOpen = 1;
        } else if (s.shown == kGesture37) {
            frame->gestureDataArr.gestureCount = 1;
            frame->gestureDataArr.gestureArr[0].type =
                static_cast<decltype(frame->gestureDataArr.gestureArr[0].type)>(37);
        }
        now = origin + s.at;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success) << s.at;
    }
    EXPECT_EQ(rendered(), (std::vector<std::string>{"a", "a", "a", "b", "b", "c", "c", "a", "a", "c"}));
}

// An effect document that is present but empty opens, reads as empty text
// and fails as a document, not as an entry that would not open.
TEST_F(Effects, AnEmptyEffectDocumentInAPackageFailsAsADocument) {
    orvane::testing::TempDir dir;
    const std::string zip = (dir / "blank.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", ""}, {"img.png", "x"}}));
    std::ifstream file(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LogCapture log;
    unsigned id = 0;
    EXPECT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), nullptr, nullptr, &id), SF_Result_InvalidEffect);
    EXPECT_EQ(log.count("createEffectFromPackage failed, json parse failed."), 1u);
    EXPECT_EQ(
        SF_CreateEffectFromPackageMemory(ctx, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, &id),
        SF_Result_InvalidEffect);
    EXPECT_EQ(log.count("Create effect from package memory error failed, json parse failed."), 1u);
    EXPECT_EQ(log.count("failed to open sfeffect file."), 0u);
}

TEST_F(Effects, PackagesOnDiskAndInMemory) {
    orvane::testing::TempDir dir;
    const std::string doc = document({filterItem("ProbeFilter")}, "\"duration\":500");
    const std::string zip = (dir / "heart.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}, {"other.sfeffect", doc}, {"img.png", "x"}}));

    unsigned a = 0, b = 0;
    ASSERT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), nullptr, nullptr, &a), SF_Result_Success);
    ASSERT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), "other.sfeffect", nullptr, &b), SF_Result_Success);
    const std::string name = (dir / "heart/").string();
    EXPECT_EQ(std::string(GetEffectResDir(ctx, a)), name);
    EXPECT_TRUE(PackageManager::getInstance()->isFileExistent(name + "img.png"));
    // An effect read from a file whose directory names that package does not
    // release it.
    unsigned fileEffect = 0;
    const std::string path = dir.write("plain.sfeffect", doc).string();
    ASSERT_EQ(SF_CreateEffectFromFile(ctx, path.c_str(), &fileEffect, name.c_str()), SF_Result_Success);
    EXPECT_EQ(SF_DestroyEffect(ctx, fileEffect), SF_Result_Success);
    // Two effects share the package; it stays until the last one goes.
    EXPECT_EQ(SF_DestroyEffect(ctx, a), SF_Result_Success);
    EXPECT_NE(PackageManager::getInstance()->getPackage(name.c_str()), nullptr);
    EXPECT_EQ(SF_DestroyEffect(ctx, b), SF_Result_Success);
    EXPECT_EQ(PackageManager::getInstance()->getPackage(name.c_str()), nullptr);

    {
        LogCapture log;
        EXPECT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), "missing.sfeffect", nullptr, &a),
                  SF_Result_InvalidEffect);
        EXPECT_EQ(log.count("Create effect from package error: no sfeffect file 'missing.sfeffect'."), 1u);
        EXPECT_EQ(SF_CreateEffectFromPackage(ctx, (dir / "none.zip").c_str(), nullptr, nullptr, &a),
                  SF_Result_InvalidEffect);
        EXPECT_EQ(log.count("Create effect from package error: failed to open package file."), 1u);
        // Nothing of the failed loads stays registered.
        EXPECT_EQ(PackageManager::getInstance()->getPackage(name.c_str()), nullptr);
    }

    std::ifstream file(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(SF_CreateEffectFromPackageMemory(ctx, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, &a),
              SF_Result_Success);
    const std::string stream = GetEffectResDir(ctx, a);
    EXPECT_EQ(stream, std::to_string(ctx) + "_" + std::to_string(a) + "_" + PackageManager::getStreamDelimiter() + "/");
    EXPECT_TRUE(PackageManager::getInstance()->isFileExistent(stream + "img.png"));
    EXPECT_EQ(SF_CreateEffectFromPackageMemory(ctx, "garbage", 7, nullptr, nullptr, &b), SF_Result_InvalidEffect);
    EXPECT_EQ(SF_CreateEffectFromPackageMemory(ctx, bytes.data(), 0, nullptr, nullptr, &b), SF_Result_InvalidInput);
    EXPECT_EQ(SF_DestroyEffect(ctx, a), SF_Result_Success);
    EXPECT_EQ(PackageManager::getInstance()->getPackage(stream.c_str()), nullptr);
}

// Effect and game description files are read as every description file is:
// entries of a registered package load like files, a missing file is named in
// the log, and a game file with text after its one JSON value is refused.
TEST_F(Effects, DescriptionFilesAreReadThroughThePackageAwareReader) {
    orvane::testing::TempDir dir;
    const std::string doc = document({filterItem("ProbeFilter")}, "\"duration\":500");
    const std::string zip = (dir / "pack.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc},
                                             {"inner.sfeffect", document({}, "\"duration\":900")},
                                             {"game.json", "{\"type\":\"EmptyGame\"}"}}));
    unsigned owner = 0;
    ASSERT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), nullptr, nullptr, &owner), SF_Result_Success);
    const std::string inner = std::string(GetEffectResDir(ctx, owner)) + "inner.sfeffect";
    const std::string gameEntry = std::string(GetEffectResDir(ctx, owner)) + "game.json";

    unsigned effect = 0;
    ASSERT_EQ(SF_CreateEffectFromFile(ctx, inner.c_str(), &effect, ""), SF_Result_Success);
    _SF_EffectInfo info;
    ASSERT_EQ(SF_GetEffectInfo(ctx, effect, &info), SF_Result_Success);
    EXPECT_EQ(info.duration, 900u);
    const std::string plain = dir.write("plain.sfeffect", doc).string();
    ASSERT_EQ(SF_UpdateEffectFromFile(ctx, effect, plain.c_str(), ""), SF_Result_Success);
    ASSERT_EQ(SF_UpdateEffectFromFile(ctx, effect, inner.c_str(), ""), SF_Result_Success);
    ASSERT_EQ(SF_GetEffectInfo(ctx, effect, &info), SF_Result_Success);
    EXPECT_EQ(info.duration, 900u);
    unsigned game = 0;
    EXPECT_EQ(SF_CreateGameFromFile(ctx, gameEntry.c_str(), &game, ""), SF_Result_Success);
    EXPECT_EQ(SF_UpdateGameFromFile(ctx, game, gameEntry.c_str(), ""), SF_Result_Success);

    {
        LogCapture log;
        const std::string missing = (dir / "none.sfeffect").string();
        unsigned none = 0;
        EXPECT_EQ(SF_CreateEffectFromFile(ctx, missing.c_str(), &none, ""), SF_Result_InvalidEffect);
        EXPECT_EQ(SF_UpdateEffectFromFile(ctx, effect, missing.c_str(), ""), SF_Result_Failed);
        EXPECT_EQ(SF_CreateGameFromFile(ctx, missing.c_str(), &none, ""), SF_Result_InvalidEffect);
        EXPECT_EQ(log.count("json file not exist or file empty: " + missing), 3u);
    }
    {
        LogCapture log;
        const std::string trailing = dir.write("trailing.json", "{\"type\":\"EmptyGame\"} x").string();
        const std::vector<unsigned> before = context->objectIds();
        unsigned none = 0;
        EXPECT_EQ(SF_CreateGameFromFile(ctx, trailing.c_str(), &none, ""), SF_Result_InvalidEffect);
        EXPECT_EQ(SF_UpdateGameFromFile(ctx, game, trailing.c_str(), ""), SF_Result_Failed);
        EXPECT_EQ(context->objectIds(), before);
        EXPECT_EQ(log.count("Archive::loadFromJsonData, parse json failed! error code = "), 2u);
        EXPECT_EQ(log.count("createGameFromFile failed, json parse failed."), 1u);
        EXPECT_EQ(log.count("updateGameFromFile failed, json parse failed."), 1u);
    }
    EXPECT_EQ(SF_DestroyGame(ctx, game), SF_Result_Success);
    EXPECT_EQ(SF_DestroyEffect(ctx, effect), SF_Result_Success);
    EXPECT_EQ(SF_DestroyEffect(ctx, owner), SF_Result_Success);
}

// A library registered again without an open function keeps its name with
// no function: the script states made from then on open nothing for it.
TEST_F(Effects, ALibraryRegisteredWithoutAFunctionOpensNothing) {
    void (*const open)(void*) = [](void*) {};
    RegisterCustomLuaLib("quiet", open);
    ASSERT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().at("quiet"), open);
    RegisterCustomLuaLib("quiet", nullptr);
    ASSERT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().count("quiet"), 1u);
    EXPECT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().at("quiet"), nullptr);
    UnRegisterCustomLuaLib("quiet");
    EXPECT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().count("quiet"), 0u);
}

TEST_F(Effects, VerificationFindsMissingResources) {
    orvane::testing::TempDir dir;
    GetGraphicsEngine()->replaceFilter("TrackPlaneAnimationFilter", &ResourceFilter::create, &ResourceFilter::destroy);
    const std::string doc = document({filterItem("ProbeFilter"), filterItem("TrackPlaneAnimationFilter")}, "");
    const std::string res = dir.path().string() + "/";
    const size_t before = context->objectIds().size();
    LogCapture log;
    ResourceFilter::path = "sticker.png";
    EXPECT_EQ(SF_VerifyEffectData(doc.c_str(), res.c_str()), SF_Result_Failed);
    EXPECT_EQ(log.count("VerifyEffectFile failed! res file [sticker.png] is not exist!"), 1u);
    dir.write("sticker.ktx", "k");  // a compressed stand-in of the same name
    EXPECT_EQ(SF_VerifyEffectData(doc.c_str(), res.c_str()), SF_Result_Success);
    const std::string path = dir.write("e.sfeffect", doc).string();
    ResourceFilter::path = "gone.png";
    EXPECT_EQ(SF_VerifyEffectFile(path.c_str(), res.c_str()), SF_Result_Failed);
    EXPECT_EQ(log.count("res file [gone.png] is not exist!"), 1u);
    EXPECT_EQ(SF_VerifyEffectData("{\"sfversion\":\"9\"}", res.c_str()), SF_Result_Failed);
    EXPECT_EQ(context->objectIds().size(), before);
}

TEST_F(Effects, InterfaceChecksAndEditingHelpers) {
    LogCapture log;
    EXPECT_EQ(SF_DestroyEffect(ctx, 0), SF_Result_InvalidEffect);
    EXPECT_EQ(log.count("effectID is Invalid!"), 1u);
    _SF_EffectInfo info;
    EXPECT_EQ(SF_GetEffectInfo(999, 0, &info), SF_Result_InvalidInput);
    unsigned filter = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFilter", &filter), SF_Result_Success);
    EXPECT_EQ(SF_GetEffectInfo(ctx, filter, &info), SF_Result_InvalidEffect);
    EXPECT_EQ(SF_DestroyEffect(ctx, filter), SF_Result_Success);  // names no effect: nothing happens
    EXPECT_NE(context->getFilter(filter), nullptr);
    EXPECT_EQ(log.count("destroyEffect failed"), 1u);

    unsigned id = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &id, "dir/"), SF_Result_Success);
    const unsigned f1 = AddEffectFilter(ctx, id, "ProbeFilter");
    const unsigned f2 = AddEffectFilter(ctx, id, "ProbeFilter");
    const unsigned f3 = AddEffectFilter(ctx, id, "ProbeFilter");
    ASSERT_TRUE(f1 && f2 && f3);
    EXPECT_EQ(AddEffectFilter(ctx, id, "Nope"), 0u);
    EXPECT_STREQ(context->getFilter(f1)->getEffectResDir(), "dir/");
    unsigned sel[2] = {f1, f3};
    MoveUpEffectFilter(ctx, id, sel, 2);  // the first is at the top: nothing moves
    EXPECT_EQ(GetEffectFilter(ctx, id, 0), f1);
    unsigned sel2[2] = {f2, f3};
    MoveUpEffectFilter(ctx, id, sel2, 2);
    EXPECT_EQ(GetEffectFilter(ctx, id, 0), f2);
    EXPECT_EQ(GetEffectFilter(ctx, id, 1), f3);
    EXPECT_EQ(GetEffectFilter(ctx, id, 2), f1);
    MoveDownEffectFilter(ctx, id, sel2, 2);
    EXPECT_EQ(GetEffectFilter(ctx, id, 0), f1);
    AddEffectParamf(ctx, id, 0, 0);
    RemoveEffectFilter(ctx, id, f2);
    EXPECT_EQ(GetEffectParamfCount(ctx, id), 0u);  // every removal empties the list
    EXPECT_EQ(context->getFilter(f2), nullptr);
    // A filter of the effect destroyed by hand and its id reused by a new
    // filter: the effect leaves the newcomer alone.
    SF_DestroyFilter(ctx, f3);
    unsigned stranger = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFilter", &stranger), SF_Result_Success);
    ASSERT_EQ(stranger, f3);
    EXPECT_EQ(GetEffectFilter(ctx, id, 1), 0u);  // the destroyed filter left the list
    SetFilterTimeRange(ctx, id, 0, 100, 300);
    EXPECT_EQ(context->getFilter(f1)->duration(), 200u);
    EXPECT_EQ(context->getFilter(f1)->getStartTime(), 100u);
    SetEffectDuration(ctx, id, 250);  // the end past the new duration is cut
    ASSERT_EQ(SF_GetEffectInfo(ctx, id, &info), SF_Result_Success);
    EXPECT_EQ(info.filterTimeRanges[0].end, 250u);
    // A range that ends before it begins, set or kept by a new duration: the
    // filter's duration is the unsigned difference, as the filter's clock
    // takes any nonzero duration.
    SetFilterTimeRange(ctx, id, 0, 200, 100);
    EXPECT_EQ(context->getFilter(f1)->duration(), uint64_t(0) - 100);
    SetEffectDuration(ctx, id, 240);
    EXPECT_EQ(context->getFilter(f1)->duration(), uint64_t(0) - 100);
    char reply[16] = {'x'};
    EXPECT_EQ(SF_SendMessage(ctx, id, "hello", reply, sizeof reply), SF_Result_Success);
    EXPECT_EQ(reply[0], '\0');
    EXPECT_EQ(SF_SendMessage(ctx, 77, "hello", reply, sizeof reply), SF_Result_InvalidFrameHandler);
    EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
    EXPECT_NE(context->getFilter(stranger), nullptr);
    EXPECT_EQ(GetEffectFilter(ctx, id, 0), 0u);
}

TEST_F(Effects, TransitionEffectMixesTheTwoSides) {
    GetGraphicsEngine()->registerFilter("PercentFilter", &PercentFilter::create, &PercentFilter::destroy);
    const uint8_t px[16] = {200, 0, 10, 255, 200, 0, 10, 255, 200, 0, 10, 255, 200, 0, 10, 255};
    HostTexture in(2, 2, GL_RGBA, px), out(2, 2, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    unsigned swap = 0, other = 0, copy = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFilter", &swap), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFilter", &other), SF_Result_Success);
    ASSERT_EQ(SF_CreateEmptyGame(ctx, &copy, ""), SF_Result_Success);
    const unsigned transition = create(document({filterItem("PercentFilter")}, ""));
    ASSERT_EQ(SF_ApplyFrameTransit(ctx, copy, swap, transition, &i, 1, 0.7f, &o, 1, nullptr), SF_Result_Success);
    EXPECT_FLOAT_EQ(PercentFilter::seen, 0.7f);
    EXPECT_EQ(out.read()[0], 10);  // B's side: red and blue swapped
    ASSERT_EQ(SF_ApplyFrameTransit(ctx, copy, swap, transition, &i, 1, 0.2f, &o, 1, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read()[0], 200);
    unsigned a[1] = {swap}, b[1] = {other};
    _SF_Result results[1];
    EXPECT_EQ(SF_ApplyFrameBatchTransit(ctx, a, 1, b, 1, transition, 0.9f, &i, 1, &o, 1, nullptr, results, 1),
              SF_Result_Success);
    EXPECT_FLOAT_EQ(PercentFilter::seen, 0.9f);
}

TEST_F(Effects, TrackCacheKeepsIncreasingTimes) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &id, ""), SF_Result_Success);
    SetEffectTrackTime(ctx, id, 1000);
    _SF_EffectTrackData data[] = {{100, 0, 0}, {200, 10, 20}, {200, 99, 99}, {300, 10, 20}, {400, 30, 40}};
    ASSERT_EQ(SF_SetEffectTrackData(ctx, id, data, 5), SF_Result_Success);
    Effect* effect = GetContextEffect(context, id);
    EXPECT_EQ(effect->getTrackEndTimestamp(), 400u);
    float x = -1, y = -1;
    bool found = false;
    ASSERT_TRUE(effect->getTrackPosition(150, &x, &y, &found));
    EXPECT_TRUE(found);
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FLOAT_EQ(y, 5);
    // Between the merged entry (now at 300) and the last one.
    ASSERT_TRUE(effect->getTrackPosition(350, &x, &y, &found));
    EXPECT_FLOAT_EQ(x, 20);
    ASSERT_TRUE(effect->getTrackPosition(900, &x, &y, &found));
    EXPECT_FALSE(found);
    EXPECT_FLOAT_EQ(x, 30);
    EXPECT_EQ(SF_SetEffectTrackData(ctx, id, nullptr, 1), SF_Result_InvalidInput);
}

TEST_F(Effects, FramesRecordTheCameraTranslationWhileTracking) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    HostTexture in(4, 4, GL_RGBA, pixels.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(document({filterItem("ProbeFilter")}, "\"duration\":0"));
    SetEffectTrackTime(ctx, id, 1000);
    Effect* effect = GetContextEffect(context, id);
    auto frame = std::make_unique<_SF_FrameData>();
    struct Step {
        uint64_t at;
        int32_t trackOn;
        float x, y;
    } steps[] = {{0, 1, 2, 4}, {100, 1, 12, 24}, {200, 0, 50, 50}};
    const uint64_t origin = now;
    for (const Step& s : steps) {
        now = origin + s.at;
        frame->trackOn = s.trackOn;
        frame->cameraMat[12] = s.x;
        frame->cameraMat[13] = s.y;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    }
    // The frame without tracking left no entry.
    EXPECT_EQ(effect->getTrackEndTimestamp(), 100u);
    float x = 0, y = 0;
    bool found = false;
    ASSERT_TRUE(effect->getTrackPosition(50, &x, &y, &found));
    EXPECT_TRUE(found);
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(y, 14);
}

}  // namespace

namespace {

void openA(void*) {}
void openB(void*) {}

TEST_F(Effects, GamesBuffersAndHelpers) {
    orvane::testing::TempDir dir;
    unsigned game = 0;
    ASSERT_EQ(SF_CreateEmptyGame(ctx, &game, "g/"), SF_Result_Success);
    char type[10];
    memset(type, 'x', sizeof type);
    EXPECT_EQ(SF_GetGameType(ctx, game, type, 9), SF_Result_Failed);
    EXPECT_EQ(type[0], 'x');
    ASSERT_EQ(SF_GetGameType(ctx, game, type, 10), SF_Result_Success);
    EXPECT_STREQ(type, "EmptyGame");
    EXPECT_EQ(SF_SendGameEventJson(ctx, game, "{}"), SF_Result_Success);
    EXPECT_EQ(SF_StartGame(ctx, game), SF_Result_Success);
    EXPECT_EQ(SF_StartGame(ctx, 77), SF_Result_InvalidEffect);
    EXPECT_EQ(SF_DestroyGame(999, 0), SF_Result_InvalidInput);

    struct Case {
        const char* text;
        _SF_Result result;
    } cases[] = {
        {"{\"type\":\"EmptyGame\"}", SF_Result_Success},
        {"{\"type\":\"NoSuchGame\"}", SF_Result_InvalidEffect},
        {"{\"type\":\"@SaffraFilterEffect@\"}", SF_Result_InvalidEffect},
        {"[\"EmptyGame\"]", SF_Result_InvalidEffect},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("game.json", c.text).string();
        unsigned id = 0;
        EXPECT_EQ(SF_CreateGameFromFile(ctx, path.c_str(), &id, ""), c.result) << c.text;
        if (c.result == SF_Result_Success) {
            EXPECT_EQ(SF_DestroyGame(ctx, id), SF_Result_Success);
        }
    }
    // Replacing keeps the id; an unknown type leaves the old game in place.
    const std::string good = dir.write("good.json", "{\"type\":\"EmptyGame\"}").string();
    const std::string bad = dir.write("bad.json", "{\"type\":\"NoSuchGame\"}").string();
    Game* before = context->getGame(game);
    EXPECT_EQ(SF_UpdateGameFromFile(ctx, game, bad.c_str(), ""), SF_Result_Failed);
    EXPECT_EQ(context->getGame(game), before);
    EXPECT_EQ(SF_UpdateGameFromFile(ctx, game, good.c_str(), ""), SF_Result_Success);
    EXPECT_NE(context->getGame(game), nullptr);

    // An effect is no game to the game operations.
    unsigned effect = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &effect, ""), SF_Result_Success);
    EXPECT_EQ(SF_GetGameType(ctx, effect, type, 10), SF_Result_Failed);
    {
        // The context looks for a game of that id, says it found none, and
        // leaves the effect as it is.
        LogCapture log;
        EXPECT_EQ(SF_DestroyGame(ctx, effect), SF_Result_Success);
        EXPECT_EQ(log.count("destroyGame failed, contextID = [" + std::to_string(ctx) + "], gameId = [" +
                            std::to_string(effect) + "]."),
                  1u);
    }
    EXPECT_NE(GetContextEffect(context, effect), nullptr);

    // The named length and one byte more are copied as they are: the
    // terminating zero, zeros inside the text, or the next character.
    struct Copy {
        const char* text;
        int length;
        std::string copied;
    } copies[] = {
        {"hello", 5, std::string("hello\0", 6)},
        {"a\0b", 3, std::string("a\0b\0", 4)},
        {"hello", 2, "hel"},
    };
    char* first = nullptr;
    for (const Copy& c : copies) {
        char* buffer = nullptr;
        ASSERT_EQ(SF_CopyCStrToTempBuffer(ctx, c.text, c.length, &buffer), SF_Result_Success) << c.text;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer, c.copied.size()), c.copied) << c.text << " " << c.length;
        // Not longer than the first: the same buffer, overwritten.
        if (first == nullptr) first = buffer;
        EXPECT_EQ(buffer, first) << c.text << " " << c.length;
    }
    EXPECT_EQ(SF_CopyCStrToTempBuffer(ctx, "hello", 5, nullptr), SF_Result_Success);
    // A length below -1 names no size a buffer can have: nothing is copied.
    EXPECT_EQ(SF_CopyCStrToTempBuffer(ctx, "hello", -5, nullptr), SF_Result_Success);
    EXPECT_EQ(SF_ClearCachedResource(ctx), SF_Result_Success);
    EXPECT_EQ(SF_ClearCachedResource(999), SF_Result_Failed);

    RegisterCustomLuaLib("extra", &openA);
    RegisterCustomLuaLib("extra", &openB);
    EXPECT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().at("extra"), &openB);
    UnRegisterCustomLuaLib("extra");
    UnRegisterCustomLuaLib("never");
    EXPECT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().count("extra"), 0u);
    ASSERT_NE(GetGlobalConfig(ctx), nullptr);
    EXPECT_EQ(GetGlobalConfig(ctx)->screenWidth, 720);
    EXPECT_EQ(GetGlobalConfig(999), nullptr);
    // A missing name names no library.
    const size_t libraries = GetGraphicsEngine()->registerLuaLibFuncMap().size();
    RegisterCustomLuaLib(nullptr, &openA);
    UnRegisterCustomLuaLib(nullptr);
    EXPECT_EQ(GetGraphicsEngine()->registerLuaLibFuncMap().size(), libraries);
}

// A client may call the library helpers before its first context, when
// there is no engine yet to keep a library or a configuration.
TEST(LibraryHelpers, BeforeAnyContextThereIsNothingToRecordOrRead) {
    ASSERT_EQ(GetGraphicsEngine(), nullptr);
    RegisterCustomLuaLib("early", &openA);
    UnRegisterCustomLuaLib("early");
    EXPECT_EQ(GetGlobalConfig(1), nullptr);
    EXPECT_EQ(GetGraphicsEngine(), nullptr);
}

}  // namespace

namespace {

unsigned g_messageId = 0;
void onMessage(unsigned id, const char*, char*, unsigned) { g_messageId = id; }

class TalkingFilter : public ProbeFilter {
public:
    static BaseFilter* create() { return new TalkingFilter; }
    int setMessageCallback(unsigned id, MessageCallback callback) override {
        callback(id, "hi", nullptr, 0);
        return 0;
    }
};

// Answers the message callback with its own code.
template <int Code>
class AnsweringFilter : public ProbeFilter {
public:
    static BaseFilter* create() { return new AnsweringFilter; }
    int setMessageCallback(unsigned, MessageCallback) override { return Code; }
};

// The client hears what the handler answered: a filter's own code, and for
// an effect the code of its last filter (0 with none).
TEST_F(Effects, TheMessageCallbackAnswersWithTheHandlersCode) {
    GetGraphicsEngine()->registerFilter("AnswerNine", &AnsweringFilter<9>::create, &ProbeFilter::destroy);
    GetGraphicsEngine()->registerFilter("AnswerFour", &AnsweringFilter<4>::create, &ProbeFilter::destroy);
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &id, ""), SF_Result_Success);
    EXPECT_EQ(SF_SetMessageCallback(ctx, id, &onMessage), SF_Result_Success);
    const unsigned nine = AddEffectFilter(ctx, id, "AnswerNine");
    AddEffectFilter(ctx, id, "AnswerFour");
    EXPECT_EQ(static_cast<int>(SF_SetMessageCallback(ctx, nine, &onMessage)), 9);
    EXPECT_EQ(static_cast<int>(SF_SetMessageCallback(ctx, id, &onMessage)), 4);
}

TEST_F(Effects, SceneSettingsMessagesAndPlayers) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEmptyEffect(ctx, &id, ""), SF_Result_Success);
    Effect* effect = GetContextEffect(context, id);
    int data = 0;
    unsigned scene = 0;
    ASSERT_EQ(SF_CreateEffectScene(ctx, id, "NamedScene", &data, &scene), SF_Result_Success);
    SetEffectSceneTriggerOnce(ctx, id, scene, true);
    SetEffectSceneResetFilterTime(ctx, id, scene, false);
    SetEffectSceneDuration(ctx, id, scene, 1234);
    EXPECT_TRUE(IsEffectSceneTriggerOnce(ctx, id, scene));
    EXPECT_FALSE(IsEffectSceneResetFilterTime(ctx, id, scene));
    EXPECT_EQ(GetEffectSceneDuration(ctx, id, scene), 1234u);
    EXPECT_EQ(effect->getSceneFromUUID(GetEffectSceneUUID(ctx, id, scene)), effect->getSceneFromID(scene));
    EXPECT_FALSE(IsEffectSceneFreeze(ctx, id, 99));
    effect->showDebugInfo();

    GetGraphicsEngine()->registerFilter("TalkingFilter", &TalkingFilter::create, &ProbeFilter::destroy);
    AddEffectFilter(ctx, id, "TalkingFilter");
    AddEffectFilter(ctx, id, "TalkingFilter");
    // The scene sees its effect's filters, in order.
    EXPECT_EQ(effect->getSceneFromID(scene)->effectFilterList(),
              (std::vector<uint32_t>{GetEffectFilter(ctx, id, 0), GetEffectFilter(ctx, id, 1)}));
    ASSERT_EQ(SF_SetMessageCallback(ctx, id, &onMessage), SF_Result_Success);
    EXPECT_EQ(g_messageId, id);
    EXPECT_EQ(SF_SetMessageCallback(ctx, 77, &onMessage), SF_Result_InvalidFrameHandler);
    char record[64];
    EXPECT_EQ(SF_GetProfilerInfo(ctx, id, record), SF_Result_Success);
    EXPECT_EQ(SF_GetProfilerInfo(ctx, GetEffectFilter(ctx, id, 0), record), SF_Result_InvalidEffect);
    std::vector<std::string> names{"kept"};
    EXPECT_EQ(SF_FindFileNamesInEffectData("{}", &names), SF_Result_Success);
    EXPECT_EQ(names.size(), 1u);

    // Vector-animation players through the helpers.
    orvane::testing::TempDir dir;
    const std::string spec =
        dir.write("a.spec", R"({"movie": {"fps": 20, "frames": 2, "viewBox": {"width": 100, "height": 50}}})").string();
    unsigned svga = 0;
    EXPECT_EQ(CreateSVGAFromFile(ctx, dir.write("a.txt", "x").c_str(), &svga, ""), SF_Result_InvalidEffect);
    ASSERT_EQ(CreateSVGAFromFile(ctx, spec.c_str(), &svga, dir.path().c_str()), SF_Result_Success);
    EXPECT_EQ(GetSVGAviewWidth(ctx, svga), 100);
    EXPECT_EQ(GetSVGAviewHeight(ctx, svga), 50);
    EXPECT_EQ(GetSVGAFPS(ctx, svga), 20);
    EXPECT_EQ(GetSVGAframes(ctx, svga), 2);
    EXPECT_EQ(GetSVGAFPS(999, svga), 0);
    EXPECT_EQ(DestroySVGA(ctx, 0), SF_Result_InvalidEffect);
    EXPECT_EQ(DestroySVGA(ctx, svga), SF_Result_Success);
    EXPECT_EQ(SetSVGAFromFile(ctx, GetEffectFilter(ctx, id, 0), spec.c_str(), ""), SF_Result_Success);
    EXPECT_EQ(SetSVGAFromFile(ctx, 999, spec.c_str(), ""), SF_Result_InvalidEffect);
}

}  // namespace

namespace {

TEST_F(Effects, TypedSettersOfAnEffectsFilters) {
    const unsigned id = create(document({filterItem("ProbeFilter")}, "\"duration\":800"));
    LogCapture log;
    SetEffectFilterFloatParam(context, id, 0, "Amount", 0.25f);
    const unsigned filter = GetEffectFilter(ctx, id, 0);
    float v = 0;
    ASSERT_EQ(SF_GetFilterParamf(ctx, filter, 0, &v), SF_Result_Success);
    EXPECT_FLOAT_EQ(v, 0.25f);
    SetEffectFilterIntParam(context, id, 0, "Amount", 3);
    EXPECT_EQ(log.count("setEffectFilterIntParam, param->type != SF_ParamType_Int"), 1u);
    SetEffectFilterColorParam(context, id, 0, "NoSuchParam", 1, 1, 1, 1);  // changes nothing, says nothing
    SetEffectFilterFloatParam(context, id, 4, "Amount", 0.5f);
    EXPECT_EQ(log.count("setEffectFilterFloatParam, filter does not exist"), 1u);
    SetEffectFilterFloatParam(context, 77, 0, "Amount", 0.5f);
    EXPECT_EQ(log.count("setEffectFilterFloatParam, effect does not exist"), 1u);
    ASSERT_EQ(SF_GetFilterParamf(ctx, filter, 0, &v), SF_Result_Success);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_EQ(GetEffectDuration(context, id), 800u);
    EXPECT_EQ(GetEffectID(context, GetContextEffect(context, id)), id);
    Effect stray;
    EXPECT_EQ(GetEffectID(context, &stray), 0u);
}

// The context's own members make, reread, save, tune and clock its effects.
TEST_F(Effects, TheContextsMembersMakeSaveTuneAndClockItsEffects) {
    LogCapture log;
    const unsigned id = context->createEffectFromData(document({filterItem("ProbeFilter")}, "").c_str(), "res/");
    ASSERT_NE(id, 0u);
    context->setEffectFilterFloatParam(id, 0, "Amount", 0.25f);
    float v = 0;
    ASSERT_EQ(SF_GetFilterParamf(ctx, GetEffectFilter(ctx, id, 0), 0, &v), SF_Result_Success);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_TRUE(
        context->updateEffectFromData(id, document({filterItem("ProbeFilter")}, "\"duration\":900").c_str(), "res/"));
    EXPECT_EQ(context->getEffectDuration(id), 900u);
    std::vector<char> buffer(1 << 16);
    ASSERT_TRUE(context->saveEffectToData(id, buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_NE(std::string(buffer.data()).find("ProbeFilter"), std::string::npos);
    EXPECT_FALSE(context->updateEffectFromData(77, "{}", "res/"));

    const struct {
        const char* what;
        _SF_Result got, expected;
    } cases[] = {
        {"pause", context->pauseEffectAnimation(id), SF_Result_Success},
        {"play", context->playEffectAnimation(id), SF_Result_Success},
        {"seek", context->seekEffectAnimation(id, 100), SF_Result_Success},
        {"restart", context->restartEffectAnimation(id), SF_Result_Success},
        {"restart of no effect", context->restartEffectAnimation(77), SF_Result_InvalidEffect},
        {"null track", context->setEffectTrackData(id, nullptr, 1), SF_Result_InvalidInput},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_GE(log.count("effect does not exist, contextID = [1], effectID = [77]."), 1u);
    EXPECT_NE(context->createEmptyEffect("res/"), 0u);
}

}  // namespace

namespace {

// Ends the filters it made in its context with itself.
class SheetOwningFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new SheetOwningFilter; }
    static void destroy(BaseFilter* f) {
        auto* self = dynamic_cast<SheetOwningFilter*>(f);
        if (self && self->sheet_ && self->context()) self->context()->destroyTextureSheet(self->sheet_);
        delete self;
    }
    void initRenderer() override {}
    unsigned sheet_ = 0;
};

}  // namespace

// An object's id is freed after the object has gone: objects it ends as it
// goes free theirs first, so its own id is the next one handed out.
TEST_F(Effects, TheIdOfADestroyedObjectIsTheFirstHandedOutAgain) {
    const unsigned effect = create(document({filterItem("ProbeFilter"), filterItem("ProbeFilter")}, ""));
    ASSERT_NE(effect, 0u);
    ASSERT_EQ(SF_DestroyEffect(ctx, effect), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(ctx);
    EXPECT_EQ(CreateEmptyEffect(context, ""), effect);

    GetGraphicsEngine()->registerFilter("SheetOwningFilter", &SheetOwningFilter::create, &SheetOwningFilter::destroy);
    unsigned filterId = 0;
    auto* filter = static_cast<SheetOwningFilter*>(context->createFilter("SheetOwningFilter", &filterId));
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(context->createTextureSheet(&filter->sheet_), nullptr);
    EXPECT_TRUE(context->destroyFilter(filterId));
    unsigned next = 0;
    ASSERT_NE(context->createTextureSheet(&next), nullptr);
    EXPECT_EQ(next, filterId);
}

// An effect read from a file, from text or from a package takes its id once
// it has been read, after the filters it made while reading; one read from
// a package in memory takes its id before it reads.
TEST_F(Effects, AReadEffectTakesItsIdAfterItsFiltersExceptFromMemory) {
    orvane::testing::TempDir dir;
    const std::string doc = document({filterItem("ProbeFilter"), filterItem("ProbeFilter")}, "");
    const std::string path = dir.write("two.sfeffect", doc).string();
    const std::string zip = (dir / "two.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}}));
    std::ifstream file(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    struct Case {
        const char* form;
        std::function<_SF_Result(unsigned, unsigned*)> create;
        unsigned effect, first, second;
    };
    const Case cases[] = {
        {"file", [&](unsigned c, unsigned* id) { return SF_CreateEffectFromFile(c, path.c_str(), id, "res/"); }, 3, 1,
         2},
        {"text", [&](unsigned c, unsigned* id) { return SF_CreateEffectFromData(c, doc.c_str(), id, "res/"); }, 3, 1,
         2},
        {"package",
         [&](unsigned c, unsigned* id) { return SF_CreateEffectFromPackage(c, zip.c_str(), nullptr, nullptr, id); }, 3,
         1, 2},
        {"package in memory",
         [&](unsigned c, unsigned* id) {
             return SF_CreateEffectFromPackageMemory(c, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                                     id);
         },
         1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        unsigned other = 0, effect = 0;
        ASSERT_EQ(SF_CreateContext(&other), SF_Result_Success);
        ASSERT_EQ(c.create(other, &effect), SF_Result_Success);
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(other, effect, &info), SF_Result_Success);
        ASSERT_EQ(info.filterCount, 2u);
        EXPECT_EQ(effect, c.effect);
        EXPECT_EQ(info.filterIds[0], c.first);
        EXPECT_EQ(info.filterIds[1], c.second);
        // A description that cannot be read takes no id.
        unsigned failed = 0;
        EXPECT_NE(SF_CreateEffectFromData(other, "{ not json", &failed, "res/"), SF_Result_Success);
        unsigned next = 0;
        EXPECT_EQ(SF_CreateEmptyEffect(other, &next, ""), SF_Result_Success);
        EXPECT_EQ(next, 4u);
        ASSERT_EQ(SF_DestroyContext(other), SF_Result_Success);
    }
}

namespace {
// Records the ids of the filters of its type as they are destroyed.
class EndProbeFilter : public BaseFilter {
public:
    static std::vector<unsigned>& ended() {
        static std::vector<unsigned> list;
        return list;
    }
    static BaseFilter* create() { return new EndProbeFilter; }
    static void destroy(BaseFilter* f) {
        if (auto* self = dynamic_cast<EndProbeFilter*>(f)) {
            ended().push_back(self->id());
            self->tearDown();
            delete self;
        }
    }
    void initRenderer() override {}
};

// A context that ends with objects still in its table ends its effects
// first (each with its own filters), then the other filters, each kind in
// creation order.
TEST_F(Effects, AnEndingContextEndsEffectsThenFiltersInCreationOrder) {
    GetGraphicsEngine()->registerFilter("EndProbe", &EndProbeFilter::create, &EndProbeFilter::destroy);
    unsigned other = 0, first = 0, effect = 0, last = 0;
    ASSERT_EQ(SF_CreateContext(&other), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(other, "EndProbe", &first), SF_Result_Success);
    const std::string json = document({filterItem("EndProbe")}, "");
    ASSERT_EQ(SF_CreateEffectFromData(other, json.c_str(), &effect, "res/"), SF_Result_Success);
    _SF_EffectInfo info;
    ASSERT_EQ(SF_GetEffectInfo(other, effect, &info), SF_Result_Success);
    ASSERT_EQ(info.filterCount, 1u);
    const unsigned inside = info.filterIds[0];
    ASSERT_EQ(SF_CreateFilter(other, "EndProbe", &last), SF_Result_Success);
    EndProbeFilter::ended().clear();
    ASSERT_EQ(SF_DestroyContext(other), SF_Result_Success);
    EXPECT_EQ(EndProbeFilter::ended(), (std::vector<unsigned>{inside, first, last}));
}
}  // namespace

namespace {
// The end of an effect is its time past its duration, whatever its play
// mode says by then: one paused past its end and switched to looping still
// reports the end.
TEST_F(Effects, AnEffectPausedPastItsEndStaysEndedWhenSwitchedToLoop) {
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = create(document({filterItem("ProbeFilter")}, "\"duration\":1000,\"playMode\":1"));
    const uint64_t origin = now;
    ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    now = origin + 1250;
    ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_AnimationStoped);
    ASSERT_EQ(SF_PauseEffectAnimation(ctx, id), SF_Result_Success);
    SetEffectLoop(ctx, id, true);
    now = origin + 1300;
    EXPECT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_AnimationStoped);
    unsigned long long t = 0;
    ASSERT_EQ(SF_GetEffectAnimationTimeStamp(ctx, id, &t), SF_Result_Success);
    EXPECT_EQ(t, 1250u);
}
}  // namespace

namespace {
// A package file without an extension in a directory whose name has a dot
// keeps its whole path for its resource directory: cutting at that dot would
// name another directory, where none of its resources are.
TEST_F(Effects, APackagePathCutsOnlyItsOwnExtension) {
    orvane::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "fx.v2");
    const std::string doc = document({filterItem("ProbeFilter")}, "\"duration\":500");
    const std::string zip = (dir.path() / "fx.v2" / "heart").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}, {"img.png", "x"}}));
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), nullptr, nullptr, &id), SF_Result_Success);
    const std::string name = zip + "/";
    EXPECT_EQ(std::string(GetEffectResDir(ctx, id)), name);
    EXPECT_TRUE(PackageManager::getInstance()->isFileExistent(name + "img.png"));
    EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
}

// Two such packages in sibling directories that differ only after a dot are
// two packages: the second reads its own document, not the first's.
TEST_F(Effects, PackagesInSiblingDottedDirectoriesKeepTheirOwnDocuments) {
    orvane::testing::TempDir dir;
    struct Package {
        const char* folder;
        int duration;
        unsigned id = 0;
    } packages[] = {{"fx.v2", 500}, {"fx.v3", 700}};
    for (Package& p : packages) {
        std::filesystem::create_directories(dir.path() / p.folder);
        const std::string zip = (dir.path() / p.folder / "heart").string();
        const std::string doc = document({filterItem("ProbeFilter")}, "\"duration\":" + std::to_string(p.duration));
        ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}}));
        ASSERT_EQ(SF_CreateEffectFromPackage(ctx, zip.c_str(), nullptr, nullptr, &p.id), SF_Result_Success);
    }
    for (const Package& p : packages) {
        SCOPED_TRACE(p.folder);
        _SF_EffectInfo info;
        ASSERT_EQ(SF_GetEffectInfo(ctx, p.id, &info), SF_Result_Success);
        EXPECT_EQ(info.duration, uint64_t(p.duration));
    }
    for (const Package& p : packages) EXPECT_EQ(SF_DestroyEffect(ctx, p.id), SF_Result_Success);
}
}  // namespace
