#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"

using namespace engine_test;

namespace {

class EngineApi : public effects_test::GLTest {
protected:
    void TearDown() override {
        // Leave no engine behind for the next test.
        while (SaffraFilter::GetGraphicsEngine() != nullptr) {
            auto* ctx = SaffraFilter::GetGraphicsEngine()->firstContext();
            SF_DestroyContext(ctx ? ctx->id() : 0);
        }
        GLTest::TearDown();
    }
};

TEST_F(EngineApi, EngineLivesFromFirstContextToLastDestroy) {
    LogCapture log;
    unsigned a = 0, b = 0, f = 0;
    EXPECT_EQ(SF_DestroyContext(1), SF_Result_NotInitialized);
    EXPECT_EQ(log.count("please call \"SF_CreateContext\" first!"), 1u);
    EXPECT_EQ(SF_CreateContext(nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);

    ASSERT_EQ(SF_CreateContext(&a), SF_Result_Success);
    EXPECT_EQ(a, 1u);
    ASSERT_EQ(SF_CreateContext(&b), SF_Result_Success);
    EXPECT_NE(a, b);
    EXPECT_EQ(log.count("Init Saffrafilter success. SF_VERSION = [4.5.0], SF_EFFECT_VERSION = [4.5]"), 1u);

    EXPECT_EQ(SF_DestroyContext(a), SF_Result_Success);
    EXPECT_NE(SaffraFilter::GetGraphicsEngine(), nullptr);
    EXPECT_EQ(SF_DestroyContext(999), SF_Result_Success);  // names nothing: logged, nothing changes
    EXPECT_EQ(log.count("destroyContext failed , id = [999]!"), 1u);
    EXPECT_EQ(SF_DestroyContext(b), SF_Result_Success);
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);
    EXPECT_EQ(SF_CreateFilter(b, "BeautyFilter2", &f), SF_Result_NotInitialized);

    ASSERT_EQ(SF_CreateContext(&a), SF_Result_Success);
    EXPECT_EQ(log.count("Init Saffrafilter success."), 2u);
}

TEST_F(EngineApi, CatalogueNamesEveryTypeAndRefusesUnbuiltOnes) {
    LogCapture log;
    unsigned ctx = 0, f = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    auto* engine = SaffraFilter::GetGraphicsEngine();
    EXPECT_EQ(engine->getFilterTypeNum(), 115u);
    EXPECT_EQ(engine->animatorTypeCount(), 3u);
    EXPECT_EQ(engine->sceneTypeCount(), 8u);
    EXPECT_EQ(engine->gameTypeCount(), 5u);
    EXPECT_EQ(engine->graphicsNodeTypeCount(), 15u);

    EXPECT_EQ(SF_CreateFilter(ctx, "NV12toRGBFilter", &f), SF_Result_InvalidFilter);
    EXPECT_EQ(log.count("createFilter failed, maybe [NV12toRGBFilter] has not been registered"), 1u);
    // Named in the catalogue, not part of this build: refused with a clear line.
    EXPECT_EQ(SF_CreateFilter(ctx, "LookUpTableFilter", &f), SF_Result_InvalidFilter);
    EXPECT_EQ(log.count("filter type [LookUpTableFilter] is not available in this build"), 1u);

    // A second registration of a name keeps the first.
    EXPECT_TRUE(SaffraFilter::RegisterFilter(
        "BeautyFilter2", [] { return static_cast<SaffraFilter::BaseFilter*>(nullptr); },
        [](SaffraFilter::BaseFilter*) {}));
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    EXPECT_FALSE(SaffraFilter::RegisterFilter(nullptr, nullptr, nullptr));
    EXPECT_FALSE(SaffraFilter::UnRegisterFilter("NoSuchFilter"));
    EXPECT_TRUE(SaffraFilter::UnRegisterFilter("BeautyFilter0"));
    char type[64] = {};
    EXPECT_EQ(SF_GetFilterType(ctx, f, type), SF_Result_Success);
    EXPECT_STREQ(type, "BeautyFilter2");
}

TEST_F(EngineApi, ConfigurationKeys) {
    LogCapture log;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    struct Case {
        _SF_ConfigKey key;
        int32_t fresh;
    } cases[] = {{SF_ConfigKey_RenderType, 0},
                 {SF_ConfigKey_IsSaveJsonToPretty, 0},
                 {SF_ConfigKey_IsMirror, 1},
                 {SF_ConfigKey_ScreenWidth, 720},
                 {SF_ConfigKey_ScreenHeight, 1280},
                 {SF_ConfigKey_ScreenOrientation, 0},
                 {SF_ConfigKey_IsSaveEffectLatestVersion, 0},
                 {SF_ConfigKey_DeviceLevel, 0},
                 {SF_ConfigKey_IsAsyncLoadIO, 0},
                 {SF_ConfigKey_IsProfilerOn, 0}};
    for (const auto& c : cases) {
        int32_t v = -7;
        EXPECT_EQ(SF_GetConfig(ctx, c.key, &v), SF_Result_Success) << c.key;
        EXPECT_EQ(v, c.fresh) << c.key;
        const int32_t stored = 1000 + c.key;
        EXPECT_EQ(SF_SetConfig(ctx, c.key, const_cast<int32_t*>(&stored)), SF_Result_Success);
        EXPECT_EQ(SF_GetConfig(ctx, c.key, &v), SF_Result_Success);
        EXPECT_EQ(v, stored) << c.key;
    }
    float speed = 0;
    EXPECT_EQ(SF_GetConfig(ctx, SF_ConfigKey_Animation2DPlaySpeed, &speed), SF_Result_Success);
    EXPECT_EQ(speed, 1.0f);
    char dir[1024] = "x";
    EXPECT_EQ(SF_GetConfig(ctx, SF_ConfigKey_GlobalResDir, dir), SF_Result_Success);
    EXPECT_STREQ(dir, "");
    std::string longPath(3000, 'p');
    EXPECT_EQ(SF_SetConfig(ctx, SF_ConfigKey_GlobalResDir, longPath.data()), SF_Result_Success);
    EXPECT_EQ(SF_GetConfig(ctx, SF_ConfigKey_GlobalResDir, dir), SF_Result_Success);
    EXPECT_EQ(strlen(dir), 1023u);
    int32_t v = 0;
    EXPECT_EQ(SF_SetConfig(ctx, static_cast<_SF_ConfigKey>(12), &v), SF_Result_Failed);
    EXPECT_EQ(SF_GetConfig(ctx, static_cast<_SF_ConfigKey>(12), &v), SF_Result_Failed);
    EXPECT_EQ(log.count("Invalid Config Key."), 2u);
    EXPECT_EQ(SF_GetConfig(ctx, SF_ConfigKey_IsMirror, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetConfig(ctx + 5, SF_ConfigKey_IsMirror, &v), SF_Result_Failed);
}

TEST_F(EngineApi, FilterParameters) {
    LogCapture log;
    unsigned ctx = 0, f = 0, g = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &g), SF_Result_Success);
    EXPECT_NE(f, g);

    const char* names[] = {"Opacity",  "Whiteness", "GaussSize", "Raduis",       "Step",       "Eps",
                           "Strength", "Param0",    "Param1",    "SkinBlurSize", "SoftenLevel"};
    int count = 0;
    ASSERT_EQ(SF_GetFilterParamCount(ctx, f, &count), SF_Result_Success);
    ASSERT_EQ(count, 11);
    for (int i = 0; i < count; ++i) {
        char name[256] = {};
        EXPECT_EQ(SF_GetFilterParamName(ctx, f, unsigned(i), name), SF_Result_Success);
        EXPECT_STREQ(name, names[i]);
    }
    char name[256];
    EXPECT_EQ(SF_GetFilterParamName(ctx, f, 11, name), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetFilterParamName(ctx, 77, 0, name), SF_Result_InvalidFilter);

    float lo = 0, hi = 0, value = 0;
    EXPECT_EQ(SF_GetFilterParamfRange(ctx, f, 3, &lo, &hi), SF_Result_Success);
    EXPECT_FLOAT_EQ(lo, 0.1f);
    EXPECT_FLOAT_EQ(hi, 20.0f);
    EXPECT_EQ(SF_GetFilterDefaultParamf(ctx, f, 5, &value), SF_Result_Success);
    EXPECT_FLOAT_EQ(value, 0.002905f);
    // Stored unchanged outside its range; other filters keep theirs.
    EXPECT_EQ(SF_SetFilterParamf(ctx, f, 6, 9.5f), SF_Result_Success);
    EXPECT_EQ(SF_GetFilterParamf(ctx, f, 6, &value), SF_Result_Success);
    EXPECT_FLOAT_EQ(value, 9.5f);
    EXPECT_EQ(SF_GetFilterParamf(ctx, g, 6, &value), SF_Result_Success);
    EXPECT_FLOAT_EQ(value, 5.0f);
    EXPECT_EQ(SF_SetFilterParamf(ctx, f, 11, 1.0f), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetFilterParamf(ctx, f, -1, &value), SF_Result_InvalidInput);
    _SF_Paramf record{};
    EXPECT_EQ(SF_GetFilterParamfData(ctx, f, 0, &record), SF_Result_Success);
    EXPECT_STREQ(record.name, "Opacity");
    EXPECT_EQ(record.curve, -1);

    // A caller's own record: copied whole, but the name and curve link stay the filter's.
    _SF_Paramf mine{};
    strcpy(mine.name, "Renamed");
    mine.val = 0.25f;
    mine.curve = 42;
    _SF_Param p{};
    strcpy(p.name, "Whiteness");
    p.type = SF_ParamType_Float;
    p.data = &mine;
    EXPECT_EQ(SF_SetFilterParamData(ctx, f, "Whiteness", &p), SF_Result_Success);
    EXPECT_EQ(SF_GetFilterParamfData(ctx, f, 1, &record), SF_Result_Success);
    EXPECT_STREQ(record.name, "Whiteness");
    EXPECT_FLOAT_EQ(record.val, 0.25f);
    EXPECT_EQ(record.curve, -1);
    // Wrong type or unknown name: logged, nothing changes, still 0.
    p.type = SF_ParamType_Int;
    EXPECT_EQ(SF_SetFilterParamData(ctx, f, "Whiteness", &p), SF_Result_Success);
    EXPECT_EQ(log.count("type != param->type"), 1u);
    EXPECT_EQ(SF_SetFilterParamData(ctx, f, "Intensity", &p), SF_Result_Success);
    EXPECT_EQ(log.count("Not found the param [Intensity]"), 1u);
    EXPECT_EQ(SF_GetFilterParamf(ctx, f, 1, &value), SF_Result_Success);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(SF_GetFilterParamData(ctx, f, "Opacity", nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_SetFilterParamData(ctx, f, "Opacity", nullptr), SF_Result_InvalidInput);

    // Node commands reach the filter (the beauty filter ignores them); node
    // ids must be given.
    EXPECT_EQ(SF_Remove3dArNode(ctx, f, 0, 1), SF_Result_InvalidInput);
    EXPECT_EQ(SF_Remove3dArNode(ctx, f, 1, 1), SF_Result_Success);
    EXPECT_EQ(SF_SetRadom3dArNode(ctx, 0, 1), SF_Result_InvalidInput);
    EXPECT_EQ(SF_SetRadom3dArNode(ctx, f, 1), SF_Result_Success);
    EXPECT_FALSE(SaffraFilter::IsFilterFaceExclusive(ctx, f));
    SaffraFilter::BaseFilter* bf = SaffraFilter::GetGraphicsEngine()->getContext(ctx)->getFilter(f);
    EXPECT_TRUE(bf->isTrigger(8));
    bf->setTrigger(8, false);
    EXPECT_FALSE(bf->isTrigger(8));
    EXPECT_TRUE(bf->isTrigger(8 | 16));
    const char dir[] = "/res";
    ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_GlobalResDir, const_cast<char*>(dir)), SF_Result_Success);
    EXPECT_EQ(bf->getResFullPath("a.png"), "/res/a.png");
    // Names of a filter with a resource folder stay inside it.
    EXPECT_EQ(bf->getResFullPath("/proc/self/status"), "");
    EXPECT_EQ(bf->getResFullPath("sub/../b.png"), "/res/b.png");
    EXPECT_EQ(bf->getResFullPath("../etc/passwd"), "");

    // Extra data: the beauty filter has none; only the given size is written.
    std::vector<uint8_t> buffer(64, 0xAB);
    EXPECT_EQ(SF_GetFilterExtData(ctx, f, buffer.data(), 16), SF_Result_Success);
    EXPECT_EQ(buffer[15], 0);
    EXPECT_EQ(buffer[16], 0xAB);

    EXPECT_EQ(SF_DestroyFilter(ctx, 0), SF_Result_InvalidFilter);
    EXPECT_EQ(SF_DestroyFilter(ctx, 999), SF_Result_Success);
    EXPECT_EQ(log.count("destroyFilter failed! contextID = [1], filterID = [999]"), 1u);
    EXPECT_EQ(SF_DestroyFilter(ctx, f), SF_Result_Success);
    EXPECT_EQ(SF_GetFilterParamCount(ctx, f, &count), SF_Result_InvalidFilter);
    EXPECT_EQ(SF_GetFilterParamCount(ctx, g, &count), SF_Result_Success);
    // Freed ids are handed out again.
    unsigned h = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &h), SF_Result_Success);
    EXPECT_EQ(h, f);
    unsigned flags = 99;
    const unsigned ids[] = {0, g, h};
    EXPECT_EQ(SF_GetRequiredFrameData(ctx, ids, 3, &flags), SF_Result_Success);
    EXPECT_EQ(flags, 0u);
    const unsigned bad[] = {g, 500};
    EXPECT_EQ(SF_GetRequiredFrameData(ctx, bad, 2, &flags), SF_Result_InvalidInput);
    // A caller's missing id list names no handler at all.
    flags = 99;
    EXPECT_EQ(SF_GetRequiredFrameData(ctx, nullptr, 2, &flags), SF_Result_Success);
    EXPECT_EQ(flags, 0u);
}

TEST_F(EngineApi, ApplyChecksArgumentsAndHandlers) {
    LogCapture log;
    unsigned ctx = 0, f = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &f), SF_Result_Success);
    std::vector<uint8_t> px(16 * 16 * 4, 128);
    HostTexture in(16, 16, GL_RGBA, px.data()), out(16, 16, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    EXPECT_EQ(SF_ApplyFrame(ctx, 55, &i, 1, &o, 1, nullptr), SF_Result_InvalidEffect);
    EXPECT_EQ(log.count("Context::applyFrame failed, contextID = [1], handlerID = [55]."), 1u);
    EXPECT_EQ(SF_ApplyFrame(ctx, f, &i, 0, &o, 1, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyFrame(ctx + 1, f, &i, 1, &o, 1, nullptr), SF_Result_Failed);
    EXPECT_EQ(SF_ApplyFilterRGBA(ctx, f, nullptr, &o, nullptr, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyFilterRGBA(ctx, f, &i, &o, nullptr, nullptr), SF_Result_Success);
    unsigned n = 0;
    EXPECT_EQ(SF_GetRequiredInputCount(ctx, f, &n), SF_Result_Success);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(SF_GetRequiredOutputCount(ctx, 77, &n), SF_Result_InvalidInput);
    EXPECT_EQ(log.count("Context::getRequiredOutputCount failed, contextID = [1], handlerID = [77]."), 1u);
    EXPECT_EQ(SF_GetRequiredInputCount(ctx, 78, &n), SF_Result_InvalidInput);
    EXPECT_EQ(log.count("Context::getRequiredInputCount failed, contextID = [1], handlerID = [78]."), 1u);
    EXPECT_EQ(SF_GetRequiredInputCount(ctx, f, nullptr), SF_Result_InvalidInput);
    n = 0;
    EXPECT_EQ(SF_GetRequiredOutputCount(ctx, f, &n), SF_Result_Success);
    EXPECT_EQ(n, 1u);
    int allowed = 5;
    EXPECT_EQ(SF_IsAllowSameInputOutput(ctx, f, &allowed), SF_Result_Success);
    EXPECT_EQ(allowed, 0);
    // Two filters chained write the caller's output; mid-grey stays grey-ish.
    unsigned g = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &g), SF_Result_Success);
    const unsigned chain[] = {f, g};
    EXPECT_EQ(SF_ApplyBatchRGBA(ctx, chain, 2, &i, &o, nullptr, nullptr), SF_Result_Success);
    const unsigned broken[] = {f, 300, g};
    EXPECT_EQ(SF_ApplyBatchRGBA(ctx, broken, 3, &i, &o, nullptr, nullptr), SF_Result_InvalidEffect);
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine()->getContext(ctx)->texturePool()->occupiedCount(), 0u);
}

// The pool lets go of render targets little used after every sixtieth
// application; the texture utilities draw but are no application.
TEST_F(EngineApi, OnlyApplicationsCountTowardsThePoolsRelease) {
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    SaffraFilter::TexturePool* pool = SaffraFilter::GetGraphicsEngine()->getContext(ctx)->texturePool();
    pool->releaseTextureOccupied(pool->getUnoccupiedTexture(8, 8, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false));
    ASSERT_EQ(pool->freeCount(), 1u);
    std::vector<uint8_t> px(8 * 8 * 4, 200);
    HostTexture in(8, 8, GL_RGBA, px.data()), out(8, 8, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    for (int k = 0; k < 60; ++k) {
        ASSERT_EQ(SF_CopyTexture(ctx, &i, &o), SF_Result_Success);
        ASSERT_EQ(SF_SwapRGB(ctx, &i, &o), SF_Result_Success);
        ASSERT_EQ(SF_MirrorTexture(ctx, &i, &o, 1, 0), SF_Result_Success);
        ASSERT_EQ(SF_BlendTexture(ctx, &i, &i, &o, static_cast<_SF_BlendMode>(0), 1.0f), SF_Result_Success);
    }
    EXPECT_EQ(pool->freeCount(), 1u);
    for (int k = 0; k < 59; ++k) SF_ApplyFrame(ctx, 99, &i, 1, &o, 1, nullptr);
    EXPECT_EQ(pool->freeCount(), 1u);
    SF_ApplyFrame(ctx, 99, &i, 1, &o, 1, nullptr);  // an unknown handler still ends an application
    EXPECT_EQ(pool->freeCount(), 0u);
}

// The engine's own teardown deletes the contexts still live; the per-context
// success line belongs to a caller's destroyContext only.
TEST_F(EngineApi, DeletingTheEngineDestroysLiveContextsWithoutTheirLines) {
    LogCapture log;
    {
        SaffraFilter::GraphicsEngine engine;
        EXPECT_EQ(engine.createContext(), 1u);
        EXPECT_EQ(engine.createContext(), 2u);
        engine.destroyContext(1);
        EXPECT_EQ(log.count("destroyContext [1] success!"), 1u);
    }
    EXPECT_EQ(log.count("destroyContext [2] success!"), 0u);
    EXPECT_EQ(log.count("destroyContext"), 1u);
}

// The engine keeps its state in a private record of its own, which points
// back at it; the live contexts are listed there in creation order.
TEST_F(EngineApi, TheEngineKeepsItsStateInItsPrivateRecord) {
    SaffraFilter::GraphicsEngine engine;
    ASSERT_NE(engine.d(), nullptr);
    EXPECT_EQ(engine.d()->owner, &engine);
    const unsigned a = engine.createContext(), b = engine.createContext();
    EXPECT_EQ(engine.d()->liveIds, (std::list<unsigned>{a, b}));
    EXPECT_EQ(engine.d()->contexts.get(b), engine.getContext(b));
}

TEST_F(EngineApi, ContextIdsAreReusedAndRegistriesReport) {
    LogCapture log;
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(SF_CreateContext(&a), SF_Result_Success);
    ASSERT_EQ(SF_CreateContext(&b), SF_Result_Success);
    ASSERT_EQ(SF_CreateContext(&c), SF_Result_Success);
    auto* engine = SaffraFilter::GetGraphicsEngine();
    ASSERT_EQ(SF_DestroyContext(b), SF_Result_Success);
    ASSERT_EQ(SF_CreateContext(&d), SF_Result_Success);
    EXPECT_EQ(d, b);
    EXPECT_EQ(engine->getAvailableContextID(), a);
    ASSERT_EQ(SF_DestroyContext(a), SF_Result_Success);
    EXPECT_EQ(engine->getAvailableContextID(), c);
    EXPECT_EQ(engine->getContext(a), nullptr);
    EXPECT_EQ(log.count("getContext [1] failed!"), 1u);

    std::vector<std::vector<char>> storage(engine->getFilterTypeNum(), std::vector<char>(64));
    std::vector<char*> names;
    for (auto& s : storage) names.push_back(s.data());
    engine->getAllFilterType(names.data());
    ASSERT_EQ(names.size(), 115u);
    EXPECT_TRUE(
        std::is_sorted(names.begin(), names.end(), [](const char* x, const char* y) { return strcmp(x, y) < 0; }));
    EXPECT_LT(
        std::find_if(names.begin(), names.end(), [](const char* n) { return strcmp(n, "Ar3dfilter") == 0; }),
        std::find_if(names.begin(), names.end(), [](const char* n) { return strcmp(n, "ArParticleFilter") == 0; }));

    EXPECT_FALSE(engine->registerFilter(
        "Half", [] { return static_cast<SaffraFilter::BaseFilter*>(nullptr); }, nullptr));
    EXPECT_EQ(log.count("registerFilter [Half] failed, Maybe the filter info is incomplete!"), 1u);
    EXPECT_EQ(engine->getFilterRegInfo("Half"), nullptr);
    EXPECT_EQ(log.count("getFilterRegInfo failed, maybe [Half] has not been registered!"), 1u);
    EXPECT_FALSE(engine->unregisterGame("NoGame"));
    EXPECT_EQ(log.count("unregisterGame [NoGame] failed, Maybe the game is not registered!"), 1u);
    EXPECT_EQ(log.count("The game [EmptyGame] has been registered !"), 0u);
    EXPECT_TRUE(engine->registerGraphicsNode(
        "MeshNode", [](unsigned) { return static_cast<SaffraFilter::GraphicsNode*>(nullptr); }));
    EXPECT_EQ(log.count("The graphics node [MeshNode] has been registered !"), 1u);

    static int opened = 0;
    engine->registerCustomLuaLib("mylib", [](void*) { opened = 1; });
    engine->registerCustomLuaLib("mylib", [](void*) { opened = 2; });
    engine->registerLuaLibFuncMap().at("mylib")(nullptr);
    EXPECT_EQ(opened, 2);
    engine->unregisterCustomLuaLib("mylib");
    engine->unregisterCustomLuaLib("mylib");
    EXPECT_TRUE(engine->registerLuaLibFuncMap().empty());
}

// Each kind's refusals read as log readers know them: some kinds' lines say
// "filter" where their own noun would stand.
TEST(EngineRegistry, RefusalsOfEachKindLogTheirOwnLines) {
    LogCapture log;
    SaffraFilter::GraphicsEngine engine;
    EXPECT_FALSE(engine.registerGraphicsNode("Node", nullptr));
    EXPECT_FALSE(engine.registerAnimator("Anim", nullptr, nullptr));
    EXPECT_FALSE(engine.registerScene("Scn", nullptr, nullptr));
    EXPECT_FALSE(engine.registerGame("Gm", nullptr, nullptr));
    EXPECT_FALSE(engine.unregisterFilter("F"));
    EXPECT_FALSE(engine.unregisterAnimator("A"));
    EXPECT_FALSE(engine.unregisterScene("S"));
    EXPECT_FALSE(engine.unregisterGame("G"));
    EXPECT_FALSE(engine.unregisterGraphicsNode("N"));
    for (const char* line : {
             "registerGraphicsNode [Node] failed, Maybe the filter info is incomplete!",
             "registerAnimator [Anim] failed, Maybe the animator info is incomplete!",
             "registerScene [Scn] failed, Maybe the scene info is incomplete!",
             "registerGame [Gm] failed, Maybe the game info is incomplete!",
             "unregisterFilter [F] failed, Maybe the filter is not registered!",
             "unregisterAnimator [A] failed, Maybe the filter is not registered!",
             "unregisterScene [S] failed, Maybe the filter is not registered!",
             "unregisterGame [G] failed, Maybe the game is not registered!",
         })
        EXPECT_EQ(log.count(line), 1u) << line;
    EXPECT_EQ(log.count("unregisterGraphicsNode [N] failed"), 1u);
}
}  // namespace
