#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effects/engine/BeautyFilter2.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Utils.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

// A filter declaring one parameter of every kind.
class AllKindsFilter : public BaseFilter {
public:
    AllKindsFilter() {
        setType("AllKinds");
        insertParamf("Amount", 0, 1, 0.5f, 0.25f);
        insertParamf("Spread", 0, 2, 1.0f, 1.0f);
        insertParami("Count", 0, 10, 3, 2);
        insertParamBool("Enabled", 1);
        const char items[2][256] = {"low", "high"};
        insertParamEnum("Quality", 1, items, 2);
        const float red[4] = {1, 0, 0, 1};
        insertParamColor("Tint", red);
        insertParamRes("Mask", 1, "mask.png");
        insertParamResArr("Frames", 1);
        insertParamString("Label", "hello");
    }
    void initRenderer() override {}
};

// The float and integer setters also take the parameter's name; a name the
// filter does not have changes nothing.
TEST(FilterModel, SettersByNameChangeTheNamedParameterOnly) {
    AllKindsFilter f;
    f.updateParams();
    ASSERT_FALSE(f.isDirty());
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<bool()> holds;
    } cases[] = {
        {"float default", [&] { f.setParamfDefValue("Spread", 1.5f); }, [&] { return f.paramf(1)->def == 1.5f; }},
        {"float range", [&] { f.setParamfRange("Spread", -1, 3); },
         [&] { return f.paramf(1)->min == -1 && f.paramf(1)->max == 3; }},
        {"int value", [&] { f.setParamiValue("Count", 12); }, [&] { return f.parami(0)->val == 12; }},
        {"int range", [&] { f.setParamiRange("Count", -4, 4); },
         [&] { return f.parami(0)->min == -4 && f.parami(0)->max == 4; }},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_TRUE(f.isDirty()) << c.what;
        f.updateParams();
    }
    EXPECT_EQ(f.parami("Count"), f.parami(0));
    EXPECT_EQ(f.parami("Amount"), nullptr);
    EXPECT_EQ(f.parami("Cou"), nullptr);
    const std::string before = f.writeObject(false);
    f.setParamfDefValue("None", 9);
    f.setParamfRange("Count", 7, 8);
    f.setParamiValue("Amount", 9);
    f.setParamiRange("None", 7, 8);
    EXPECT_EQ(f.writeObject(false), before);
    EXPECT_EQ(f.paramf(1)->def, 1.5f);
    EXPECT_FALSE(f.isDirty());
}

TEST(FilterModel, CurvesInterpolateByMode) {
    struct Case {
        uint8_t mode;
        float t, expected;
    } cases[] = {{2, 0.25f, 2.5f}, {2, -1.0f, 0.0f},    {2, 2.0f, 10.0f},   {3, 0.99f, 0.0f},
                 {0, 0.5f, 5.0f},  {0, 0.25f, 1.5625f}, {1, 0.25f, 1.5625f}};
    for (const auto& c : cases) {
        TCurve<float> curve;
        curve.key(0).mode = c.mode;
        curve.key(1).value = 10;
        float out = -1;
        curve.Evaluate(c.t, out);
        EXPECT_FLOAT_EQ(out, c.expected) << "mode " << int(c.mode) << " t " << c.t;
    }
    TCurve<float> empty;
    float out = 3;
    empty.Evaluate(0.5f, out);
    EXPECT_EQ(out, 0.0f);
}

TEST(FilterModel, AttachedCurvesHoldTheValueAndDetachRenumbers) {
    AllKindsFilter f;
    _SF_Param* amount = f.param("Amount");
    _SF_Param* spread = f.param("Spread");
    _SF_Param* tint = f.param("Tint");
    EXPECT_EQ(f.attachCurveParam(amount), 0);
    EXPECT_EQ(f.attachCurveParam(spread), 1);
    EXPECT_EQ(f.attachCurveParam(tint), 0);
    EXPECT_EQ(f.attachCurveParam(f.param("Count")), -1);
    EXPECT_EQ(f.attachCurveParam(nullptr), -1);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        f.updateCurveParam(t);
        EXPECT_FLOAT_EQ(f.paramf("Amount")->val, 0.5f);
        EXPECT_FLOAT_EQ(static_cast<_SF_ParamColor*>(tint->data)->val[0], 1.0f);
    }
    f.detachCurveParam(amount);
    EXPECT_EQ(f.paramf("Amount")->curve, -1);
    EXPECT_EQ(f.paramf("Spread")->curve, 0);
    // A record handed in keeps the link that its name finds, not its own.
    _SF_Paramf mine = *f.paramf("Spread");
    mine.curve = 7;
    _SF_Param entry{};
    strcpy(entry.name, "Spread");
    entry.type = SF_ParamType_Float;
    entry.data = &mine;
    f.setParam("Spread", &entry);
    EXPECT_EQ(f.paramf("Spread")->curve, 0);
}

// A record handed to setParam gives its values, not its name: the
// parameter stays reachable under its own name in both tables, by name and
// by index, and a saved description brings the value back under that name.
TEST(FilterModel, SetParamKeepsTheParametersOwnName) {
    AllKindsFilter f;
    for (const bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "by name" : "by index");
        _SF_Paramf other = *f.paramf("Amount");
        strcpy(other.name, "Elsewhere");
        other.val = byName ? 0.75f : 0.125f;
        _SF_Param entry{};
        strcpy(entry.name, "Elsewhere");
        entry.type = SF_ParamType_Float;
        entry.data = &other;
        if (byName)
            f.setParam("Amount", &entry);
        else
            f.setParam(0, &entry);
        ASSERT_NE(f.paramf("Amount"), nullptr);
        EXPECT_FLOAT_EQ(f.paramf("Amount")->val, other.val);
        EXPECT_STREQ(f.paramf(0)->name, "Amount");
        EXPECT_EQ(f.paramf("Elsewhere"), nullptr);
        EXPECT_EQ(f.param("Amount")->data, f.paramf("Amount"));
        AllKindsFilter reloaded;
        ASSERT_EQ(reloaded.readObject(f.writeObject(false)), 0);
        EXPECT_FLOAT_EQ(reloaded.paramf("Amount")->val, other.val);
    }
}

TEST(FilterModel, DescriptionRoundTripsAndRejectsOtherTypesAndBadText) {
    AllKindsFilter a;
    a.setFreeze(true);
    a.setDuration(1234);
    a.setDescription("described");
    a.setParamfValue("Spread", 1.75f);
    a.setParamiValue(0, 9);
    const char names[2][256] = {"f0.png", "f1.png"};
    a.setParamResArrValue(0, 1, names, 2);
    a.attachCurveParam(a.param("Amount"));
    a.getFloatCurveParam(a.paramf("Amount"))->key(0.5f).value = 0.9f;
    const std::string json = a.writeObject(true);

    AllKindsFilter b;
    ASSERT_EQ(b.readObject(json), 0);
    EXPECT_TRUE(b.isFreeze());
    EXPECT_EQ(b.duration(), 1234u);
    EXPECT_STREQ(b.getDescription(), "described");
    EXPECT_FLOAT_EQ(b.paramf("Spread")->val, 1.75f);
    EXPECT_FLOAT_EQ(b.paramf("Amount")->val, 0.5f);  // the curve's first key
    ASSERT_NE(b.getFloatCurveParam(b.paramf("Amount")), nullptr);
    EXPECT_EQ(b.getFloatCurveParam(b.paramf("Amount"))->keys().size(), 3u);
    EXPECT_EQ(b.parami(0)->val, 9);
    const auto* frames = static_cast<_SF_ParamResArr*>(b.param("Frames")->data);
    EXPECT_EQ(frames->resCount, 2u);
    EXPECT_STREQ(frames->resNames[1], "f1.png");
    EXPECT_EQ(b.writeObject(true).find("\"Spread\": 1.75"), json.find("\"Spread\": 1.75"));

    BeautyFilter2 beauty;
    beauty.setType("BeautyFilter2");
    EXPECT_EQ(beauty.readObject(json), SF_Result_FilterTypeMismatch);
    EXPECT_EQ(b.readObject("{\"type\": \"AllKinds\", "), SF_Result_JsonParseFailed);
    EXPECT_EQ(b.readObject("[1, 2]"), SF_Result_JsonParseFailed);

    // Wrong value types fall back to defaults; a group without a key resets
    // that parameter to its default; counts never exceed what is there.
    ASSERT_EQ(b.readObject(R"({"type": "AllKinds", "duration": "long", "paramf": {"Spread": "x"},
      "paramresarr": {"Frames": {"resType": 1, "resCount": 4000000000, "resNames": ["only.png", 5]}},
      "paramcolor": {"Tint": [0.5, 0.5]}, "paramstring": {"Label": 12}})"),
              0);
    EXPECT_EQ(b.duration(), 0u);
    EXPECT_FLOAT_EQ(b.paramf("Amount")->val, 0.25f);
    EXPECT_FLOAT_EQ(b.paramf("Spread")->val, 1.0f);
    EXPECT_EQ(frames->resCount, 2u);
    EXPECT_STREQ(frames->resNames[0], "only.png");
    EXPECT_STREQ(frames->resNames[1], "");
    EXPECT_STREQ(static_cast<_SF_ParamString*>(b.param("Label")->data)->val, "hello");
    // Within the record's room the count is the description's, and the
    // names it does not give are empty.
    ASSERT_EQ(b.readObject(R"({"type": "AllKinds",
      "paramresarr": {"Frames": {"resType": 2, "resCount": 3, "resNames": ["a.png"]}}})"),
              0);
    EXPECT_EQ(frames->resCount, 3u);
    EXPECT_STREQ(frames->resNames[0], "a.png");
    EXPECT_STREQ(frames->resNames[1], "");
    EXPECT_STREQ(frames->resNames[2], "");
    // Deep nesting is parsed without recursion.
    const std::string deep =
        "{\"type\": \"AllKinds\", \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(b.readObject(deep), 0);
}

// A description's values are read as every description read does: an
// integer takes the low bits that fit its field, null reads as 0 (integers
// and floats alike), and a flag is set only by JSON true.
TEST(FilterModel, DescriptionValuesAreReadToTheirFieldsRules) {
    struct Case {
        const char* groups;
        uint64_t duration;
        float spread;
        int32_t count;
        int32_t enabled;
        int32_t quality;
    };
    for (const Case& c : {
             Case{R"("duration": 4294968296, "parami": {"Count": 4294967305}, "paramenum": {"Quality": 4294967297},
                  "parambool": {"Enabled": true})",
                  4294968296u, 1.0f, 9, 1, 1},
             Case{R"("duration": -1, "parami": {"Count": -4}, "parambool": {"Enabled": 1})", UINT64_MAX, 1.0f, -4, 0,
                  1},
             Case{R"("duration": null, "paramf": {"Amount": 0.5, "Spread": null}, "parami": {"Count": null},
                  "paramenum": {"Quality": null}, "parambool": {"Enabled": null})",
                  0, 0.0f, 0, 0, 0},
         }) {
        AllKindsFilter f;
        ASSERT_EQ(f.readObject(std::string("{\"type\": \"AllKinds\", ") + c.groups + "}"), 0) << c.groups;
        EXPECT_EQ(f.duration(), c.duration) << c.groups;
        EXPECT_FLOAT_EQ(f.paramf("Spread")->val, c.spread) << c.groups;
        EXPECT_EQ(f.parami("Count")->val, c.count) << c.groups;
        EXPECT_EQ(static_cast<_SF_ParamBool*>(f.param("Enabled")->data)->val, c.enabled) << c.groups;
        EXPECT_EQ(static_cast<_SF_ParamEnum*>(f.param("Quality")->data)->val, c.quality) << c.groups;
    }
}

TEST(FilterModel, NumbersBeyondAFloatFallBackSoTheFilterStillWritesADescription) {
    // A value, a curve key's tangent and a colour channel too large for a
    // float: each would become an infinity that no description can hold.
    AllKindsFilter b;
    ASSERT_EQ(b.readObject(R"({"type": "AllKinds", "paramf": {"Amount": 1e300, "Spread": 1.5,
      "AmountCurve": {"num": 1, "keypoint": [{"time": 0, "value": 0.5, "at": 0, "lt": 3e43, "mode": 0}]}},
      "paramcolor": {"Tint": [0, -1e39, 0, 1]}})"),
              0);
    EXPECT_FLOAT_EQ(b.paramf("Spread")->val, 1.5f);
    EXPECT_TRUE(std::isfinite(b.paramf("Amount")->val));
    const std::string written = b.writeObject(false);
    ASSERT_FALSE(written.empty());
    AllKindsFilter again;
    EXPECT_EQ(again.readObject(written), 0);
    EXPECT_FLOAT_EQ(again.paramf("Spread")->val, 1.5f);
}

class FilterFiles : public effects_test::GLTest {};

TEST_F(FilterFiles, InterfaceSavesAndUpdatesDescriptions) {
    orvane::testing::TempDir dir;
    unsigned ctx = 0, f = 0, g = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &g), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterParamf(ctx, f, 1, 1.2f), SF_Result_Success);
    const std::string path = (dir.path() / "beauty.json").string();
    int pretty = 1;
    ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_IsSaveJsonToPretty, &pretty), SF_Result_Success);
    ASSERT_EQ(SF_SaveFilterToFile(ctx, f, path.c_str()), SF_Result_Success);
    ASSERT_EQ(SF_UpdateFilterFromFile(ctx, g, path.c_str()), SF_Result_Success);
    float v = 0;
    EXPECT_EQ(SF_GetFilterParamf(ctx, g, 1, &v), SF_Result_Success);
    EXPECT_FLOAT_EQ(v, 1.2f);
    EXPECT_EQ(SF_UpdateFilterFromFile(ctx, g, (dir.path() / "none.json").string().c_str()), SF_Result_FileNotFound);
    EXPECT_EQ(SF_UpdateFilterFromData(ctx, g, "{not json"), SF_Result_JsonParseFailed);
    EXPECT_EQ(SF_UpdateFilterFromData(ctx, g, "{\"type\": \"LookUpTableFilter\"}"), SF_Result_FilterTypeMismatch);
    char small[16];
    EXPECT_EQ(SF_SaveFilterToData(ctx, f, small, sizeof small), SF_Result_Failed);
    std::vector<char> big(8192);
    ASSERT_EQ(SF_SaveFilterToData(ctx, f, big.data(), int(big.size())), SF_Result_Success);
    EXPECT_NE(std::string(big.data()).find("\"Whiteness\": 1.2"), std::string::npos);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// A description is exactly one JSON value: anything but white space after it
// makes the text no description, and nothing of it is taken.
TEST_F(FilterFiles, UpdateRefusesTextAfterTheDescription) {
    orvane::testing::TempDir dir;
    unsigned ctx = 0, f = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    const std::string one = R"({"type": "BeautyFilter2", "paramf": {"Whiteness": 0.25}})";
    const struct {
        std::string text;
        _SF_Result result;
    } cases[] = {
        {one + "\n  \t", SF_Result_Success},
        {one + one, SF_Result_JsonParseFailed},
        {one + " trailing", SF_Result_JsonParseFailed},
        {one + ",", SF_Result_JsonParseFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SF_SetFilterParamf(ctx, f, 1, 0.75f), SF_Result_Success);
        LogCapture log;
        EXPECT_EQ(SF_UpdateFilterFromData(ctx, f, c.text.c_str()), c.result);
        const std::string path = (dir.path() / "d.json").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(SF_UpdateFilterFromFile(ctx, f, path.c_str()), c.result);
        float v = 0;
        ASSERT_EQ(SF_GetFilterParamf(ctx, f, 1, &v), SF_Result_Success);
        EXPECT_FLOAT_EQ(v, c.result == SF_Result_Success ? 0.25f : 0.75f);
        EXPECT_EQ(log.count("Archive::loadFromJsonData, parse json failed! error code = "),
                  c.result == SF_Result_Success ? 0u : 2u);
    }
    LogCapture log;
    const std::string missing = (dir.path() / "none.json").string();
    EXPECT_EQ(SF_UpdateFilterFromFile(ctx, f, missing.c_str()), SF_Result_FileNotFound);
    EXPECT_EQ(log.count("json file not exist or file empty: " + missing), 1u);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// With start time 1000 ms and duration 500 ms: inside the window the
// curves run on the normalised time; past it the input passes through.
TEST_F(FilterFiles, TimeWindowDrivesCurvesAndPassThrough) {
    uint64_t now = 50000;
    SetCurrentTimeSource([&] { return now; });
    unsigned ctx = 0, f = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    BaseFilter* filter = GetGraphicsEngine()->getContext(ctx)->getFilter(f);
    filter->setStartTime(1000);
    filter->setDuration(500);
    SetFilterParamIsCurve(ctx, f, 0, true);
    TCurve<float>* curve = GetFilterFloatParamCurve(ctx, f, 0);
    ASSERT_NE(curve, nullptr);
    curve->key(0).value = 0.0f;
    curve->key(0).mode = 2;
    curve->key(1).value = 1.0f;
    std::vector<uint8_t> px(16 * 16 * 4, 90);
    HostTexture in(16, 16, GL_RGBA, px.data()), out(16, 16, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    GetGraphicsEngine()->getContext(ctx)->updateTimestamp();  // the first frame starts the clock
    now += 1200;
    ASSERT_EQ(SF_ApplyFrame(ctx, f, &i, 1, &o, 1, nullptr), SF_Result_Success);
    float opacity = 0;
    EXPECT_EQ(SF_GetFilterParamf(ctx, f, 0, &opacity), SF_Result_Success);
    EXPECT_NEAR(opacity, 0.4f, 1e-5);
    now += 301;
    ASSERT_EQ(SF_ApplyFrame(ctx, f, &i, 1, &o, 1, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), px);
    EXPECT_EQ(SF_GetFilterParamf(ctx, f, 0, &opacity), SF_Result_Success);
    EXPECT_NEAR(opacity, 0.4f, 1e-5);  // not evaluated past the window
    EXPECT_EQ(filter->deltaTime(), 0.0f);
    now += 40;
    GetGraphicsEngine()->getContext(ctx)->updateTimestamp();  // as every application does
    EXPECT_FLOAT_EQ(filter->deltaTime(), 0.04f);
    SetFilterParamIsCurve(ctx, f, 0, false);
    EXPECT_EQ(GetFilterFloatParamCurve(ctx, f, 0), nullptr);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
    SetCurrentTimeSource(nullptr);
}

}  // namespace
