#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/engine/Effect.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/svga/SVGA.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

class TestScene : public BaseScene {
public:
    bool hasFilter(uint32_t, bool) override { return false; }
    _SF_Result applyRGBA(_SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_FrameData*) override {
        return SF_Result_Success;
    }
    unsigned requiredFrameData() const override { return 0; }
};

class TestAnimator : public BaseAnimator {
public:
    bool hasFilter(uint32_t, bool) override { return false; }
    unsigned requiredFrameData() const override { return 0; }
    void update(_SF_FrameData*) override {}
    void onAttach() override {}
    void onDetach() override {}
};

TEST(Bases, SceneAndAnimatorDescriptions) {
    TestScene scene;
    uint16_t begin = 9, end = 9;
    scene.specturemRange(&begin, &end);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 255);
    EXPECT_EQ(scene.triggers(), 16u);
    scene.setUUID("s-1");
    scene.setDuration(800);
    scene.setTriggers(0x1FFFFFFFFull);  // only the low 32 bits stay
    scene.setSpectrumRange(3, 40);
    scene.setResetFilterTime(false);
    TestScene copy;
    ASSERT_EQ(copy.readObject(scene.writeObject()), 0);
    EXPECT_STREQ(copy.uuid(), "s-1");
    EXPECT_EQ(copy.duration(), 800u);
    EXPECT_EQ(copy.triggers(), 0xFFFFFFFFu);
    EXPECT_FALSE(copy.isResetFilterTime());
    copy.specturemRange(&begin, &end);
    EXPECT_EQ(begin, 3);
    EXPECT_EQ(end, 40);
    // Read defaults differ from a new scene's values.
    ASSERT_EQ(copy.readObject("{}"), 0);
    EXPECT_EQ(copy.triggers(), 0u);
    copy.specturemRange(&begin, &end);
    EXPECT_EQ(end, 0);
    EXPECT_STREQ(copy.uuid(), "s-1");
    // Numbers are cut to the width of their field (low bits), as every
    // description read does; null reads as 0.
    struct Cut {
        const char* json;
        uint16_t begin, end;
        uint32_t triggers;
        uint64_t duration;
    };
    for (const Cut& c :
         {Cut{"{\"beginSpectrumIndex\": 70000, \"endSpectrumIndex\": 65536}", 4464, 0, 0, 0},
          Cut{"{\"endSpectrumIndex\": -1, \"triggers\": -2, \"duration\": -3}", 0, 0xFFFF, 0xFFFFFFFEu, uint64_t(-3)},
          Cut{"{\"triggers\": 4294967301, \"endSpectrumIndex\": null}", 0, 0, 5, 0}}) {
        ASSERT_EQ(copy.readObject(c.json), 0) << c.json;
        copy.specturemRange(&begin, &end);
        EXPECT_EQ(begin, c.begin) << c.json;
        EXPECT_EQ(end, c.end) << c.json;
        EXPECT_EQ(copy.triggers(), c.triggers) << c.json;
        EXPECT_EQ(copy.duration(), c.duration) << c.json;
    }
    EXPECT_EQ(copy.readObject("[]"), SF_Result_JsonParseFailed);

    TestAnimator animator, other;
    animator.setUUID("a-1");
    animator.setFreeze(true);
    ASSERT_EQ(other.readObject(animator.writeObject()), 0);
    EXPECT_STREQ(other.uuid(), "a-1");
    EXPECT_TRUE(other.isFreeze());
}

// A scene's flags are set only by JSON true: a number or a null clears even
// a flag whose default is on; a missing key keeps the default.
TEST(Bases, SceneFlagsAreSetOnlyByTrue) {
    struct Case {
        const char* json;
        bool resetFilterTime, triggerOnce;
    };
    for (const Case& c : {Case{"{}", true, false}, Case{"{\"isResetFilterTime\": 1, \"triggerOnce\": 1}", false, false},
                          Case{"{\"isResetFilterTime\": null}", false, false},
                          Case{"{\"isResetFilterTime\": true, \"triggerOnce\": true}", true, true}}) {
        TestScene scene;
        ASSERT_EQ(scene.readObject(c.json), 0) << c.json;
        EXPECT_EQ(scene.isResetFilterTime(), c.resetFilterTime) << c.json;
        EXPECT_EQ(scene.isTriggerOnce(), c.triggerOnce) << c.json;
    }
}

// A uuid lives in 64 bytes: longer ones, set directly or read from a
// description, keep their first 63 characters.
TEST(Bases, AUuidKeepsAtMostSixtyThreeCharacters) {
    const std::string longer(100, 'u');
    const std::string kept(63, 'u');
    TestScene scene;
    TestAnimator animator;
    struct Filter : BaseFrameHandler {
        _SF_Result applyRGBA(_SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_FrameData*) override {
            return SF_Result_Success;
        }
        _SF_Result applyYUV(_SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_FrameData*) override {
            return SF_Result_Success;
        }
    } object;
    const std::string description = "{\"uuid\": \"" + longer + "\"}";
    const struct {
        const char* what;
        std::function<const char*()> run;
    } cases[] = {
        {"scene set", [&] { return scene.setUUID(longer.c_str()), scene.uuid(); }},
        {"scene read", [&] { return scene.setUUID("x"), scene.readObject(description), scene.uuid(); }},
        {"animator set", [&] { return animator.setUUID(longer.c_str()), animator.uuid(); }},
        {"animator read", [&] { return animator.setUUID("x"), animator.readObject(description), animator.uuid(); }},
        {"object set", [&] { return object.setUUID(longer.c_str()), object.uuid(); }},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.run()), kept) << c.what;
    scene.setUUID(kept.c_str());
    EXPECT_EQ(std::string(scene.uuid()), kept);
}

// A game's resource names come from its documents and scripts: a name that
// leads out of the game's folder, also the full path of a file that exists
// elsewhere, finds nothing; names inside it, relative or full, are joined.
TEST(Bases, AGamesResourceNamesStayInsideItsFolder) {
    orvane::testing::TempDir res, elsewhere;
    res.write("a.png", "x");
    const std::string outside = elsewhere.write("secret.txt", "x").string();
    EmptyGame game;
    game.setResDir(res.path().c_str());
    const std::string inside = (res.path() / "a.png").string();
    EXPECT_EQ(game.getResFullPath("a.png"), inside);
    EXPECT_EQ(game.getResFullPath(inside.c_str()), inside);
    EXPECT_EQ(game.getResFullPath(outside.c_str()), "");
    EXPECT_EQ(game.getResFullPath("../secret.txt"), "");
}

class Games : public effects_test::GLTest {};

TEST_F(Games, EmptyGamePassesFramesThroughAndChecksItsVersion) {
    LogCapture log;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(ctx);
    unsigned id = 0, none = 0;
    Game* game = context->createGame("EmptyGame", &id);
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->type(), "EmptyGame");
    EXPECT_EQ(context->createGame("BasketballGame", &none), nullptr);
    EXPECT_EQ(none, 0u);

    std::vector<uint8_t> px(4 * 4 * 4, 77);
    HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyGameRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), px);
    const uint8_t y[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    const uint8_t uv[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    HostTexture yT(4, 4, GL_LUMINANCE, y), uvT(2, 2, GL_LUMINANCE_ALPHA, uv);
    _SF_Texture yr = yT.record(), uvr = uvT.record();
    ASSERT_EQ(SF_ApplyGameYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_NEAR(out.read()[0], 128, 1);
    // Only one (RGBA) or two (NV12) inputs describe a frame. A filter has
    // its own answer for a frame without inputs.
    unsigned copier = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &copier), SF_Result_Success);
    _SF_Texture three[3] = {i, i, i};
    struct Refused {
        unsigned handler;
        unsigned inputs;
        _SF_Result result;
        const char* line;
    } refused[] = {
        {id, 3, SF_Result_Failed, "BaseFrameHandler::applyFrame, No invalid BaseFilter::applyFrame!"},
        {id, 0, SF_Result_Failed, "BaseFrameHandler::applyFrame, No invalid BaseFilter::applyFrame!"},
        {copier, 0, SF_Result_InvalidInput, "BaseFilter::applyFrame failed, inputCount or outputCount is 0."}};
    for (const Refused& r : refused) {
        const size_t before = log.count(r.line);
        EXPECT_EQ(SF_ApplyFrame(ctx, r.handler, three, r.inputs, &o, 1, nullptr), r.result) << r.inputs;
        EXPECT_EQ(log.count(r.line), before + 1) << r.inputs;
    }
    SF_DestroyFilter(ctx, copier);

    class Versioned : public EmptyGame {
    public:
        int readObject(const std::string& json) override { return Game::readObject(json); }
    } versioned;
    EXPECT_EQ(versioned.readObject("{\"sfversion\": \"4.5\"}"), 0);
    EXPECT_EQ(versioned.readObject("{\"sfversion\": \"4.6.1\"}"), SF_Result_VersionTooHigh);
    EXPECT_EQ(log.count("game_version = [4.6.1], sdk_version = [4.5]"), 1u);
    EXPECT_EQ(versioned.readObject("{}"), 0);
    EXPECT_EQ(versioned.formatVersion(), "4.5");

    unsigned filter = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    EXPECT_EQ(context->getGame(filter), nullptr);
    EXPECT_FALSE(context->destroyGame(filter));
    EXPECT_TRUE(context->destroyGame(id));
    EXPECT_EQ(context->getGame(id), nullptr);
    // A game left in the context goes with it.
    ASSERT_NE(context->createGame("EmptyGame", &id), nullptr);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);

    {
        EmptyGame stuck;
        stuck.setCanDestory(false);
    }
    EXPECT_EQ(log.count("BaseObject can't destory!"), 1u);
}

// Records the state calls it receives.
class CallLogGame : public EmptyGame {
public:
    static std::vector<std::string> calls;
    void start() override { calls.push_back("start"); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stop() override { calls.push_back("stop"); }
    int setMessageCallback(unsigned id, MessageCallback callback) override {
        calls.push_back("message callback " + std::to_string(id));
        callback(id, "ready", nullptr, 0);
        return 0;
    }
};
std::vector<std::string> CallLogGame::calls;

// A new context, with the call-log game type registered; null when the
// context could not be made.
Context* contextWithCallLogGame(unsigned& ctx) {
    if (SF_CreateContext(&ctx) != SF_Result_Success) return nullptr;
    GraphicsEngine* engine = GetGraphicsEngine();
    if (!engine->registerGame(
            "CallLogGame", [] { return static_cast<Game*>(new CallLogGame); }, [](Game* g) { delete g; }))
        return nullptr;
    return engine->getContext(ctx);
}

unsigned g_gameMessageFrom = 0;

// A game is a frame handler like the others: the client's message callback
// reaches it as it reaches filters and effects.
TEST_F(Games, TheMessageCallbackReachesAGame) {
    unsigned ctx = 0;
    Context* context = contextWithCallLogGame(ctx);
    ASSERT_NE(context, nullptr);
    unsigned game = 0;
    ASSERT_NE(context->createGame("CallLogGame", &game), nullptr);
    CallLogGame::calls.clear();
    g_gameMessageFrom = 0;
    EXPECT_EQ(
        SF_SetMessageCallback(ctx, game, [](unsigned id, const char*, char*, unsigned) { g_gameMessageFrom = id; }),
        SF_Result_Success);
    EXPECT_EQ(CallLogGame::calls, (std::vector<std::string>{"message callback " + std::to_string(game)}));
    EXPECT_EQ(g_gameMessageFrom, game);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

TEST_F(Games, ContextDrivesGameStatesAndReadsEffectTimes) {
    LogCapture log;
    unsigned ctx = 0;
    Context* context = contextWithCallLogGame(ctx);
    ASSERT_NE(context, nullptr);
    GraphicsEngine* engine = GetGraphicsEngine();
    unsigned game = 0;
    ASSERT_NE(context->createGame("CallLogGame", &game), nullptr);
    CallLogGame::calls.clear();
    EXPECT_EQ(context->startGame(game), SF_Result_Success);
    EXPECT_EQ(context->pauseGame(game), SF_Result_Success);
    EXPECT_EQ(context->resumeGame(game), SF_Result_Success);
    EXPECT_EQ(context->stopGame(game), SF_Result_Success);
    EXPECT_EQ(CallLogGame::calls, (std::vector<std::string>{"start", "pause", "resume", "stop"}));

    // An effect, a filter and a free id are no games.
    const unsigned effect = CreateEffectFromData(context, "{\"duration\":2500}", "");
    ASSERT_NE(effect, 0u);
    unsigned filter = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    for (unsigned id : {effect, filter, 99u}) {
        EXPECT_EQ(context->startGame(id), SF_Result_InvalidEffect) << id;
        EXPECT_EQ(context->stopGame(id), SF_Result_InvalidEffect) << id;
    }
    EXPECT_EQ(log.count("getGame failed, contextID = [" + std::to_string(ctx) + "], gameId = [99]."), 2u);
    // The lookup itself says so, once for each call.
    EXPECT_EQ(context->getGame(99), nullptr);
    EXPECT_EQ(log.count("getGame failed, contextID = [" + std::to_string(ctx) + "], gameId = [99]."), 3u);
    EXPECT_EQ(CallLogGame::calls.size(), 4u);

    EXPECT_EQ(context->getEffectDuration(effect), 2500u);
    EXPECT_EQ(context->getEffectDuration(game), 0u);
    uint64_t stamp = 77;
    EXPECT_EQ(context->getEffectAnimationTimeStamp(effect, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(context->getEffectAnimationTimeStamp(game, &stamp), SF_Result_InvalidEffect);
    EXPECT_EQ(stamp, 77u);
    EXPECT_EQ(context->getEffectAnimationTimeStamp(effect, &stamp), SF_Result_Success);
    EXPECT_EQ(stamp, GetContextEffect(context, effect)->timestamp());

    // Effects have their own lookups in the shared id space: an effect is no
    // game, a game no effect, and no game type stands for effects.
    const std::string ids = "contextID = [" + std::to_string(ctx) + "], effectID = [";
    EXPECT_EQ(context->getGame(effect), nullptr);
    EXPECT_FALSE(context->destroyGame(effect));
    EXPECT_EQ(context->getEffect(game), nullptr);
    // Logged by this lookup and by the two time queries above.
    EXPECT_EQ(log.count("getEffect, effect does not exist, " + ids + std::to_string(game) + "]."), 3u);
    EXPECT_EQ(static_cast<BaseObject*>(context->getFrameHandler(effect)), context->getEffect(effect));
    EXPECT_EQ(engine->getGameRegInfo("@SaffraFilterEffect@"), nullptr);
    EXPECT_FALSE(context->destroyEffect(game));
    EXPECT_NE(context->getGame(game), nullptr);
    EXPECT_TRUE(context->destroyEffect(effect));
    EXPECT_EQ(log.count("destroyEffect success, " + ids + std::to_string(effect) + "]."), 1u);
    EXPECT_FALSE(context->destroyEffect(effect));
    EXPECT_EQ(log.count("destroyEffect failed, " + ids + std::to_string(effect) + "]."), 1u);
    // The freed id is taken again.
    EXPECT_EQ(CreateEmptyEffect(context, ""), effect);

    // The immediate path leaves queued completions for later; the ordinary
    // one runs them first.
    int ran = 0;
    context->callBackCaller()->performFunctionInCallerThread([&ran] { ++ran; });
    EXPECT_TRUE(context->doRealDestroyEffect(effect));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(context->doRealDestroyGame(effect));
    EXPECT_TRUE(context->destroyGame(game));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log.count("destroyGame success! contextID = [" + std::to_string(ctx) +
                        "], gameType = [CallLogGame], gameId = [" + std::to_string(game) + "]."),
              1u);
    // The id freed last comes back first; this effect ends with the context.
    EXPECT_EQ(CreateEmptyEffect(context, ""), game);

    // A game whose type has been unregistered since has no destroy function: destroying it
    // fails and it stays, until its context ends.
    unsigned orphan = 0;
    ASSERT_NE(context->createGame("CallLogGame", &orphan), nullptr);
    EXPECT_TRUE(engine->unregisterGame("CallLogGame"));
    const std::string failed =
        "destroyGame failed, contextID = [" + std::to_string(ctx) + "], gameId = [" + std::to_string(orphan) + "].";
    const size_t failedBefore = log.count(failed);
    EXPECT_FALSE(context->destroyGame(orphan));
    EXPECT_EQ(log.count("Invalid game type [CallLogGame]"), 1u);
    EXPECT_EQ(log.count(failed), failedBefore + 1);
    EXPECT_NE(context->getGame(orphan), nullptr);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// Replacing a game needs the destroy function of the old game's type: with
// that type unregistered the update fails before anything is made or
// logged as destroyed, and the old game keeps its id alone.
TEST_F(Games, AnUpdateOfAGameWhoseTypeWentLeavesItAndMakesNothing) {
    LogCapture log;
    orvane::testing::TempDir dir;
    unsigned ctx = 0;
    Context* context = contextWithCallLogGame(ctx);
    ASSERT_NE(context, nullptr);
    unsigned orphan = 0;
    Game* old = context->createGame("CallLogGame", &orphan);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(GetGraphicsEngine()->unregisterGame("CallLogGame"));
    const std::string path = dir.write("game.json", "{\"type\":\"EmptyGame\"}").string();
    EXPECT_EQ(SF_UpdateGameFromFile(ctx, orphan, path.c_str(), ""), SF_Result_Failed);
    EXPECT_EQ(log.count("Invalid game type [CallLogGame]"), 1u);
    EXPECT_EQ(log.count("destroyGame [CallLogGame] success! contextID = [" + std::to_string(ctx) + "], gameId = [" +
                        std::to_string(orphan) + "]."),
              0u);
    EXPECT_EQ(context->getGame(orphan), old);
    // No game of the new type was left in another slot: the next id is free.
    EXPECT_EQ(CreateEmptyEffect(context, ""), orphan + 1);

    // An id that names no game fails without a line of its own.
    const size_t linesBefore = log.count("");  // every line
    EXPECT_EQ(SF_UpdateGameFromFile(ctx, 99, path.c_str(), ""), SF_Result_Failed);
    EXPECT_EQ(log.count(""), linesBefore);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// A game that cannot read its file goes through its type's destroy function
// alone: its creation failed, so no destruction is reported, and the calls
// queued for the caller's thread wait for the next application. Replacing a
// game reports the old one's end once.
TEST_F(Games, AGameTakenBackOrReplacedReportsOnlyItsOwnLines) {
    class UnreadableGame : public EmptyGame {
    public:
        int readObject(const std::string&) override { return 1; }
    };
    LogCapture log;
    orvane::testing::TempDir dir;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    GraphicsEngine* engine = GetGraphicsEngine();
    ASSERT_TRUE(engine->registerGame(
        "UnreadableGame", [] { return static_cast<Game*>(new UnreadableGame); }, [](Game* g) { delete g; }));
    Context* context = engine->getContext(ctx);
    int ran = 0;
    context->callBackCaller()->performFunctionInCallerThread([&ran] { ++ran; });
    const std::string unreadable = dir.write("unreadable.json", "{\"type\":\"UnreadableGame\"}").string();
    unsigned id = 0;
    EXPECT_EQ(SF_CreateGameFromFile(ctx, unreadable.c_str(), &id, ""), SF_Result_InvalidEffect);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(log.count("createGameFromFile failed, read game info error."), 1u);
    EXPECT_EQ(log.count("destroyGame success!"), 0u);
    EXPECT_EQ(ran, 0);
    // The slot it took is free again.
    const unsigned effect = CreateEmptyEffect(context, "");
    EXPECT_EQ(effect, 1u);

    const std::string good = dir.write("good.json", "{\"type\":\"EmptyGame\"}").string();
    ASSERT_EQ(SF_CreateGameFromFile(ctx, good.c_str(), &id, ""), SF_Result_Success);
    ASSERT_EQ(SF_UpdateGameFromFile(ctx, id, good.c_str(), ""), SF_Result_Success);
    EXPECT_EQ(log.count("destroyGame [EmptyGame] success! contextID = [" + std::to_string(ctx) + "], gameId = [" +
                        std::to_string(id) + "]."),
              1u);
    EXPECT_EQ(log.count("destroyGame success!"), 0u);
    EXPECT_NE(context->getGame(id), nullptr);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// The context's own members make, read and replace games.
TEST_F(Games, TheContextsMembersMakeAndReplaceGames) {
    LogCapture log;
    orvane::testing::TempDir dir;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(ctx);
    const unsigned empty = context->createEmptyGame("res/");
    ASSERT_NE(empty, 0u);
    EXPECT_STREQ(context->getGame(empty)->type(), "EmptyGame");
    const std::string good = dir.write("good.json", "{\"type\":\"EmptyGame\"}").string();
    const unsigned read = context->createGameFromFile(good.c_str(), "");
    ASSERT_NE(read, 0u);
    Game* before = context->getGame(read);
    EXPECT_TRUE(context->updateGameFromFile(read, good.c_str(), ""));
    EXPECT_NE(context->getGame(read), nullptr);
    EXPECT_NE(context->getGame(read), before);
    const struct {
        const char* file;
        const char* line;
    } refusals[] = {{"missing.json", "createGameFromFile failed, json parse failed."},
                    {"odd.json", "createGameFromFile failed, invalid game type."}};
    dir.write("odd.json", "{\"type\":\"NoSuchGame\"}");
    for (const auto& r : refusals) {
        EXPECT_EQ(context->createGameFromFile((dir.path() / r.file).string().c_str(), ""), 0u) << r.file;
        EXPECT_EQ(log.count(r.line), 1u) << r.file;
    }
    EXPECT_FALSE(context->updateGameFromFile(read, (dir.path() / "odd.json").string().c_str(), ""));
    EXPECT_EQ(log.count("updateGameFromFile failed, invalid game type."), 1u);
    EXPECT_FALSE(context->updateGameFromFile(0, good.c_str(), ""));
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// A vector animation that draws nothing: enough to sit in a context.
class StillSVGA : public SVGA {
public:
    bool load(const char*, bool) override { return true; }
    bool isLoaded() const override { return true; }
    _SF_Result apply(_SF_Texture*, const _SF_Rect&, int) override { return SF_Result_Success; }
    int viewWidth() const override { return 1; }
    int viewHeight() const override { return 1; }
    int FPS() const override { return 1; }
    int frames() const override { return 1; }
    bool setImageForSprite(const char*, const char*) override { return false; }
    void setFixedTextureMaxSize(int) override {}
    _SF_Result render(int, int, int) override { return SF_Result_Success; }
};

// Deleted when the context gives up on it.
class Stray : public BaseObject {
public:
    explicit Stray(bool* gone) : gone_(gone) {}
    ~Stray() override { *gone_ = true; }

private:
    bool* gone_;
};

std::string line(const char* format, unsigned a, unsigned b) {
    char text[256];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

TEST_F(Games, DelayedDestructionTakesEachKindsImmediatePath) {
    LogCapture log;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(ctx);
    unsigned filterId = 0, gameId = 0, sheetId = 0;
    BaseFilter* filter = context->createFilter("BeautyFilter2", &filterId);
    Game* game = context->createGame("EmptyGame", &gameId);
    auto* effect = new Effect;
    const unsigned effectId = context->addEffect(effect);
    TextureSheet* sheet = context->createTextureSheet(&sheetId);
    auto* svga = new StillSVGA;
    svga->setContext(context);
    context->addSVGA(svga);
    const unsigned svgaId = svga->id();
    ASSERT_TRUE(filter && game && sheet && svgaId != 0);
    EXPECT_EQ(log.count(line("createFilter [BeautyFilter2] success! contextID = [%u], filterID = [%u]", ctx, filterId)),
              1u);
    EXPECT_EQ(context->getFilterID(filter), filterId);
    EXPECT_EQ(context->getFilterID(nullptr), 0u);
    EXPECT_EQ(log.count("getFilterID failed."), 1u);
    // A copy of the filter's own record with a new value goes through.
    _SF_Param opacity = *filter->param("Opacity");
    _SF_Paramf value = *static_cast<_SF_Paramf*>(opacity.data);
    value.val = 0.25f;
    opacity.data = &value;
    context->setFilterParam(filterId, "Opacity", &opacity);
    EXPECT_FLOAT_EQ(static_cast<_SF_Paramf*>(filter->param("Opacity")->data)->val, 0.25f);
    context->setFilterParam(gameId, "Opacity", &opacity);
    EXPECT_EQ(log.count(line("setFilterParam, filter does not exist, contextID = [%u], filterID = [%u].", ctx, gameId)),
              1u);

    // Each immediate path refuses the ids of the other kinds.
    EXPECT_FALSE(context->doRealDestroyFilter(gameId));
    EXPECT_EQ(log.count(line("destroyFilter failed! contextID = [%u], filterID = [%u]", ctx, gameId)), 1u);
    EXPECT_FALSE(context->doRealDestroyGame(effectId));
    EXPECT_FALSE(context->doRealDestroyEffect(sheetId));
    for (unsigned other : {filterId, svgaId, effectId}) EXPECT_FALSE(context->doRealDestroyTextureSheet(other));
    EXPECT_EQ(log.count(line("destroyTextureSheet failed, contextID = [%u], textureSheetID = [%u].", ctx, svgaId)), 1u);
    EXPECT_FALSE(context->doRealDestroySVGA(sheetId));
    EXPECT_EQ(log.count(line("destroySVGA failed, contextID = [%u], svgaID = [%u].", ctx, sheetId)), 1u);

    // Objects that may not go yet wait; once they may, each goes by the
    // path of its kind.
    const std::vector<BaseObject*> objects = {filter, game, effect, sheet, svga};
    const std::vector<unsigned> ids = {filterId, gameId, effectId, sheetId, svgaId};
    for (BaseObject* o : objects) {
        o->setCanDestory(false);
        EXPECT_TRUE(context->delayDestroyObject(o));
    }
    context->applyPerformFunctions();
    for (unsigned id : ids) EXPECT_NE(context->getBaseObject(id), nullptr) << id;
    for (BaseObject* o : objects) o->setCanDestory(true);
    context->applyPerformFunctions();
    for (unsigned id : ids) EXPECT_EQ(context->getBaseObject(id), nullptr) << id;
    EXPECT_EQ(
        log.count(line("destroyFilter [BeautyFilter2] success! contextID = [%u], filterID = [%u]", ctx, filterId)), 1u);
    EXPECT_EQ(
        log.count(line("destroyGame success! contextID = [%u], gameType = [EmptyGame], gameId = [%u].", ctx, gameId)),
        1u);
    EXPECT_EQ(log.count(line("destroyEffect success, contextID = [%u], effectID = [%u].", ctx, effectId)), 1u);
    EXPECT_EQ(log.count(line("destroyTextureSheet success, contextID = [%u], textureSheetID = [%u].", ctx, sheetId)),
              1u);
    EXPECT_EQ(log.count(line("destroySVGA success, contextID = [%u], svgaID = [%u].", ctx, svgaId)), 1u);
    EXPECT_EQ(log.count("invalid Object type"), 0u);
    // The animation left its list with its object: its id is no animation's.
    EXPECT_FALSE(context->doRealDestroySVGA(svgaId));

    // An object the table never held is logged and deleted all the same.
    bool gone = false;
    EXPECT_TRUE(context->delayDestroyObject(new Stray(&gone)));
    context->applyPerformFunctions();
    EXPECT_TRUE(gone);
    EXPECT_EQ(log.count("applyDelayDestroyObject, invalid Object type"), 1u);

    // An immediate destruction of a queued object takes it off the queue.
    unsigned queuedId = 0;
    TextureSheet* queued = context->createTextureSheet(&queuedId);
    queued->setCanDestory(false);
    ASSERT_TRUE(context->delayDestroyObject(queued));
    queued->setCanDestory(true);
    EXPECT_TRUE(context->doRealDestroyTextureSheet(queuedId));
    context->applyPerformFunctions();  // nothing left to walk
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

}  // namespace

namespace {

// A game that makes a texture sheet of its context while it reads its file
// and destroys it when it goes: the old game's end frees an id of its own.
class SheetOwningGame : public EmptyGame {
public:
    static int reads;
    ~SheetOwningGame() override {
        if (sheet_ != 0 && context() != nullptr) context()->destroyTextureSheet(sheet_);
    }
    int readObject(const std::string&) override {
        ++reads;
        if (context() != nullptr && sheet_ == 0) context()->createTextureSheet(&sheet_);
        return 0;
    }

private:
    unsigned sheet_ = 0;
};
int SheetOwningGame::reads = 0;

// A new context with the sheet-owning game registered and that game's file
// written into a folder of its own.
struct SheetGameContext {
    bool make() {
        if (SF_CreateContext(&ctx) != SF_Result_Success) return false;
        GraphicsEngine* engine = GetGraphicsEngine();
        if (!engine->registerGame(
                "SheetOwningGame", [] { return static_cast<Game*>(new SheetOwningGame); },
                [](Game* g) { delete dynamic_cast<SheetOwningGame*>(g); }))
            return false;
        path = dir.write("owner.json", "{\"type\":\"SheetOwningGame\"}").string();
        context = engine->getContext(ctx);
        return context != nullptr;
    }
    orvane::testing::TempDir dir;
    unsigned ctx = 0;
    std::string path;
    Context* context = nullptr;
};

}  // namespace

// The replacement reads the file once and takes the old game's slot, even
// when the old game frees further ids of the context as it goes.
TEST_F(Games, AnUpdatedGameKeepsItsIdWhenTheOldOneFreesOtherIds) {
    SheetGameContext g;
    ASSERT_TRUE(g.make());
    unsigned id = 0;
    SheetOwningGame::reads = 0;
    ASSERT_EQ(SF_CreateGameFromFile(g.ctx, g.path.c_str(), &id, ""), SF_Result_Success);
    Game* old = g.context->getGame(id);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(SheetOwningGame::reads, 1);

    EXPECT_EQ(SF_UpdateGameFromFile(g.ctx, id, g.path.c_str(), ""), SF_Result_Success);
    EXPECT_EQ(SheetOwningGame::reads, 2);
    Game* replacement = g.context->getGame(id);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->type(), std::string("SheetOwningGame"));
    // Only the game and the replacement's sheet are left.
    EXPECT_EQ(g.context->objectIds().size(), 2u);
    EXPECT_TRUE(g.context->destroyGame(id));
    EXPECT_TRUE(g.context->objectIds().empty());
    EXPECT_EQ(SF_DestroyContext(g.ctx), SF_Result_Success);
}

// A game read from a file enters the table once it has read its file: what
// it makes of its context while reading takes its ids first.
TEST_F(Games, AGameFromAFileTakesItsIdAfterWhatItMadeWhileReading) {
    SheetGameContext g;
    ASSERT_TRUE(g.make());
    unsigned id = 0;
    ASSERT_EQ(SF_CreateGameFromFile(g.ctx, g.path.c_str(), &id, ""), SF_Result_Success);
    EXPECT_EQ(g.context->objectIds(), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(id, 2u);
    EXPECT_NE(g.context->getTextureSheet(1), nullptr);
    EXPECT_TRUE(g.context->destroyGame(id));
    EXPECT_TRUE(g.context->objectIds().empty());
    EXPECT_EQ(SF_DestroyContext(g.ctx), SF_Result_Success);
}

// Without the empty game's type there is one failure line of the empty
// game's own (beside the registry's lookup line), and no game.
TEST_F(Games, AnEmptyGameWithoutItsTypeLogsOnlyItsOwnFailure) {
    LogCapture log;
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    GraphicsEngine* engine = GetGraphicsEngine();
    ASSERT_TRUE(engine->unregisterGame("EmptyGame"));
    unsigned id = 7;
    EXPECT_EQ(SF_CreateEmptyGame(ctx, &id, ""), SF_Result_Failed);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(log.count("createEmptyGame failed, invalid game type."), 1u);
    EXPECT_EQ(log.count("createGame failed"), 0u);
    EXPECT_EQ(log.count("getGameRegInfo failed, maybe [EmptyGame] has not been registered!"), 1u);
    EXPECT_TRUE(engine->getContext(ctx)->objectIds().empty());
    ASSERT_TRUE(engine->registerGame("EmptyGame", &EmptyGame::createEmptyGame, &EmptyGame::destroyEmptyGame));
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// One id space for every kind: a freed filter id taken by a game names no
// filter, and asking for it as one is told so.
TEST_F(Games, AFilterIdTakenByAGameNamesNoFilter) {
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    Context* context = GetGraphicsEngine()->getContext(ctx);
    unsigned filterId = 0, gameId = 0;
    ASSERT_NE(context->createFilter("BeautyFilter2", &filterId), nullptr);
    const unsigned effectId = context->addEffect(new Effect);
    EXPECT_EQ(effectId, filterId + 1);
    ASSERT_TRUE(context->destroyFilter(filterId));
    ASSERT_NE(context->createGame("EmptyGame", &gameId), nullptr);
    EXPECT_EQ(gameId, filterId);
    LogCapture log;
    EXPECT_EQ(context->getFilter(gameId), nullptr);
    EXPECT_EQ(log.count(line("getFilter failed!, contextID = [%u], filterID = [%u]", ctx, gameId)), 1u);
    const Context& readOnly = *context;
    EXPECT_EQ(readOnly.getFilter(effectId), nullptr);
    EXPECT_EQ(log.count(line("getFilter failed, contextID = [%u], filterID = [%u]", ctx, effectId)), 1u);
    // Asking quietly whether an id is a filter says nothing.
    EXPECT_EQ(context->findFilter(gameId), nullptr);
    EXPECT_EQ(log.count("getFilter failed"), 2u);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}
