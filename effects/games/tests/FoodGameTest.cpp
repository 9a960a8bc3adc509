// The food game on the injected clock: the shown score's roll, the intro
// chain driven by the ends of its effects' animations up to the start of
// play, the game over reported once by the playfield's clock, a
// description missing an effect, client data and messages.
#include <fstream>

#include "effects/engine/GraphicsEngine.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/games/FoodGame.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/games/GameFilters.h"
#include "effects/games/GameFoodFilter.h"
#include "effects/model/tests/BundleWriter.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 32, H = 32;

std::vector<std::string> gMessages;
struct Over {
    int event;
    uint32_t good, perfect, score;
};
std::vector<Over> gReports;
void Reported(int event, uint32_t good, uint32_t perfect, uint32_t score) {
    gReports.push_back({event, good, perfect, score});
}

class Listener : public EmptyGame {
public:
    int onReceiveMessage(const char* message, char*, unsigned) override {
        gMessages.push_back(message);
        return 0;
    }
};

TEST(FoodScore, RollsAFifthOfTheGapThenByOnes) {
    // The rule (a fifth of the gap, towards zero, while the gap is above 4).
    std::vector<int> shown;
    for (int s = 0; s != 23;) shown.push_back(s += FoodScoreStep(s, 23));
    EXPECT_EQ(shown, (std::vector<int>{4, 7, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(FoodScoreStep(23, 13), -2);
    EXPECT_EQ(FoodScoreStep(23, 20), -1);
    EXPECT_EQ(FoodScoreStep(5, 5), 0);
}

class FoodGameTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterGameFilters();
        GetGraphicsEngine()->replaceGame(
            "FoodListener", [] { return static_cast<Game*>(new Listener); },
            [](Game* g) { delete dynamic_cast<Listener*>(g); });
        gMessages.clear();
        gReports.clear();
    }
    // Every slot an effect of stickers that plays for 100 ms; the face
    // warp, the playfield (both endless) and the five face masks of their
    // own kinds.
    std::string description(const std::string& leaveOut = "") {
        std::string list;
        int count = 0;
        for (const char* name : kFoodEffectNames) {
            if (name == leaveOut) continue;
            std::string type = "DynStickersAnimationFilter";
            int filters = 3;
            if (std::string(name) == "fat") type = "FleshyFaceFilter", filters = 1;
            if (std::string(name) == "food") type = "GameFoodFilter", filters = 1;
            if (std::string(name) == "score") filters = 11;
            if (std::string(name) == "result_score") filters = 10;
            // The playfield and the warp play on; every other effect ends.
            const bool endless = std::string(name) == "food" || std::string(name) == "fat";
            write(std::string(name) + ".json", type, filters, endless ? 0 : 100);
            list += std::string(count++ ? "," : "") + "{\"name\":\"" + name + "\",\"path\":\"" + name + ".json\"}";
        }
        for (int k = 0; k < 5; ++k) write("face" + std::to_string(k) + ".sfeffect", "DynStickersAnimationFilter", 1, 0);
        return "{\"version\":1,\"effect_count\":" + std::to_string(count) + ",\"effect_list\":[" + list + "]}";
    }
    void write(const std::string& file, const std::string& type, int filters, int durationMs) {
        std::string list;
        for (int i = 0; i < filters; ++i) list += std::string(i ? "," : "") + "{\"type\":\"" + type + "\"}";
        std::ofstream((dir_ / file).string()) << "{\"duration\":" << durationMs << ",\"filter_count\":" << filters
                                              << ",\"filter_list\":[" << list << "]}";
    }
    FoodGame* makeGame(const std::string& text) {
        Game* g = context()->createGame("FoodGame", &gameId_);
        EXPECT_NE(g, nullptr);
        g->setResDir(dir_.path().c_str());
        EXPECT_EQ(g->readObject(text), 0);
        Game* listener = context()->createGame("FoodListener", &listenerId_);
        EXPECT_NE(listener, nullptr);
        g->onReceiveMessage(("{\"id\":101, \"filterId\":" + std::to_string(listenerId_) + "}").c_str(), nullptr, 0);
        game_ = dynamic_cast<FoodGame*>(g);
        return game_;
    }
    std::vector<uint8_t> frame(uint64_t ms = 17) {
        now_ += ms;
        const Image in = UniformFrame(W, H, 10, 20, 30, 255);
        engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyGameRGBA(ctx_, gameId_, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return o.read();
    }
    FoodGame* game_ = nullptr;
    unsigned gameId_ = 0, listenerId_ = 0;
};

// Curtain and scan together; two scan passes with a face; the scan end,
// ready-go, the closing curtain; then the timer and play. The clock of the
// playfield ends the game once after 40 s.
TEST_F(FoodGameTest, IntroChainStartsPlayAndTheClockEndsIt) {
    makeGame(description());
    ASSERT_FALSE(game_->effectError());
    EXPECT_TRUE(game_->isActive(EI_Fat));
    EXPECT_TRUE(game_->isActive(EI_Face));
    FoodGameData data{4, 50, -1, 1, 0, 0, &Reported};
    game_->setData(&data);
    game_->start();
    frame();
    EXPECT_TRUE(game_->isActive(EI_BlackBegin));
    EXPECT_TRUE(game_->isActive(EI_ScanBegin));
    EXPECT_FALSE(game_->isActive(EI_Fat));
    int frames = 0;
    while (frames < 400 && std::find(gMessages.begin(), gMessages.end(), "{\"id\":102}") == gMessages.end()) {
        frame();
        ++frames;
    }
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":109}", "{\"id\":102}"}));
    EXPECT_TRUE(game_->isActive(EI_Food));
    EXPECT_TRUE(game_->isActive(EI_Timer));
    EXPECT_FALSE(game_->isActive(EI_BlackLoop));
    // Scan passes of 100 ms each, then seven more parts in turn: no sooner.
    EXPECT_GT(frames, 9 * 100 / 17);
    gMessages.clear();
    frame(41000);
    frame();
    frame();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":104, \"score\":0}"}));
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].event, SF_FoodGameEvent_GameOver);
    EXPECT_EQ(game_->gameState(), 2u);
}

// Without the face scan no play starts; one face frame during a pass is
// enough.
TEST_F(FoodGameTest, ScanWaitsForAFace) {
    makeGame(description());
    game_->start();
    frame_->faceFrameDataArr.faceCount = 0;
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(gMessages.empty());
    EXPECT_TRUE(game_->isActive(EI_ScanLoop));
    frame_->faceFrameDataArr.faceCount = 1;
    for (int i = 0; i < 120 && gMessages.empty(); ++i) frame();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":109}"}));
}

// A bite on the playfield reaches the client and rolls the score digits.
TEST_F(FoodGameTest, BiteReachesTheClient) {
    // One-stage foods: a 2 x 2 x 2 box.
    using model_test::Bytes;
    Bytes mesh;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) v.push_back(i & (1 << k) ? 1.0f : -1.0f);
    mesh.u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(24);
    for (float x : v) mesh.f32(x);
    mesh.u32(1).str("all").u32(6);
    for (uint16_t i : {0, 1, 3, 0, 3, 2}) mesh.u16(i);
    mesh.floats({-1, -1, -1, 1, 1, 1});
    Bytes material;
    material.u32(1).str("mat");
    for (int i = 0; i < 14; ++i) material.f32(0);
    material.u32(0);
    Bytes states;
    states.i32(1).str("mat").str("copy_pass").str("OFF").str("OFF").str("ON").str("LEQUAL").str("CCW").i32(2000).i32(0);
    const Bytes tree = Bytes().u32(1).bytes(model_test::node25("all", Vec3f(0, 0, 0), "all", {}));
    const std::string model =
        model_test::binaryBundle(2, 5, {{"m", 34, mesh}, {"mt", 16, material}, {"me", 17, states}, {"n", 2, tree}});
    for (const char* name : {"donut", "hotdog", "chicken", "sushi", "pepper", "mushroom", "gum", "clock"})
        model_test::writeFile((dir_ / (std::string(name) + ".sfmodel")).string(), model);
    makeGame(description());
    FoodGameData data{0, 0, -1, 1, 0, 0, &Reported};  // mode 0: regular foods only
    game_->setData(&data);
    game_->start();
    for (int i = 0; i < 400 && std::find(gMessages.begin(), gMessages.end(), "{\"id\":102}") == gMessages.end(); ++i)
        frame();
    ASSERT_TRUE(game_->isActive(EI_Food));
    auto* food =
        dynamic_cast<GameFoodFilter*>(context()->getEffect(game_->effectId(EI_Food))->filterList().at(0).filter);
    ASSERT_NE(food, nullptr);
    for (int i = 0; i < 300 && (food->foods().empty() || food->foods().front().position.y < -3); ++i) frame();
    ASSERT_FALSE(food->foods().empty());
    auto aim = [&](float open) {
        const Vec4f r = food->foods().front().rects.at(0);
        for (int p = 84; p <= 103; ++p)
            face().facePoints[2 * p] = ((r.x + r.z) / 2 + 1) / 2,
                                  face().facePoints[2 * p + 1] = ((r.y + r.w) / 2 + 1) / 2;
        face().openMouthIntensity = open;
        frame();
    };
    gMessages.clear();
    aim(0.5f);
    aim(0.1f);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":106, \"score\":10}", "{\"id\":107}"}));
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].event, SF_FoodGameEvent_ScoreChanged);
    EXPECT_EQ(gReports[0].score, 10u);
    EXPECT_EQ(game_->targetScore(), 10);
    // 10 rolls in by 2, then by ones: 2, 3, ... 10.
    std::vector<int> shown;
    for (int i = 0; i < 20 && game_->shownScore() != 10; ++i) {
        frame();
        shown.push_back(game_->shownScore());
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Effect* board = context()->getEffect(game_->effectId(EI_Score));
    std::vector<int> digits;
    for (size_t k = 2; k <= 5; ++k) {
        auto record = std::make_unique<DynStickersExtData>();
        board->filterList().at(k).filter->extData(record.get(), sizeof *record);
        digits.push_back(record->fixedFrame);
    }
    EXPECT_EQ(digits, (std::vector<int>{0, 0, 1, 0}));
}

// A description the reader refuses (nested deeper than it goes, or no
// JSON) names no effects: the game is made, reads as done, and stays in the
// effect error, passing its frames through.
TEST_F(FoodGameTest, ADescriptionThatDoesNotReadPassesFramesThrough) {
    for (const std::string& text :
         {std::string("{\"version\":1,\"x\":") + std::string(300, '[') + std::string(300, ']') + "}",
          std::string("not json")}) {
        SCOPED_TRACE(text.substr(0, 20));
        makeGame(text);
        ASSERT_NE(game_, nullptr);
        EXPECT_TRUE(game_->effectError());
        game_->start();
        const std::vector<uint8_t> out = frame();
        EXPECT_EQ(out[0], 10);
        EXPECT_EQ(out[1], 20);
        EXPECT_EQ(out[2], 30);
        context()->destroyGame(gameId_);
        context()->destroyGame(listenerId_);
    }
}

TEST_F(FoodGameTest, MissingEffectPassesFramesThrough) {
    makeGame(description("perfect2"));
    EXPECT_TRUE(game_->effectError());
    FoodGameData data{2, 50, 3, 1, 0, 1, &Reported};
    game_->setData(&data);
    game_->start();
    const std::vector<uint8_t> out = frame();
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 30);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_FALSE(game_->isActive(EI_Logo));
}

TEST_F(FoodGameTest, ClientDataAndMessages) {
    makeGame(description());
    FoodGameData data{9, 70, 2, 5, 0, 1, nullptr};
    engine_test::LogCapture log;
    game_->setData(&data);
    EXPECT_TRUE(game_->isActive(EI_Logo));
    frame();
    // A new face index replaces the mask with the chosen one, shown. (The
    // new mask may carry the old one's id: the id freed last is the first
    // handed out again.)
    EXPECT_EQ(log.count("did selectFace:2"), 1u);
    EXPECT_NE(game_->effectId(EI_Face), 0u);
    EXPECT_NE(GetContextEffect(context(), game_->effectId(EI_Face), false), nullptr);
    EXPECT_TRUE(game_->isActive(EI_Face));
    const uint32_t chosen = game_->effectId(EI_Face);
    game_->setData(&data);  // the same index queues nothing
    frame();
    EXPECT_EQ(game_->effectId(EI_Face), chosen);
    for (const char* text : {"", "not json", "[1]", "{\"x\":1}", "{\"id\":105}"})
        EXPECT_EQ(game_->onReceiveMessage(text, nullptr, 0), 0) << text;
    EXPECT_EQ(game_->messageTarget(), listenerId_);
    // A message nested millions deep is refused whole, and read without
    // recursion: the game neither follows it nor runs out of stack.
    const size_t deep = 3000000;
    const std::string nested = "{\"id\":101,\"x\":" + std::string(deep, '[') + std::string(deep, ']') + "}";
    EXPECT_EQ(game_->onReceiveMessage(nested.c_str(), nullptr, 0), 0);
    EXPECT_EQ(game_->messageTarget(), listenerId_);
    game_->onReceiveMessage("{\"id\":101}", nullptr, 0);
    EXPECT_EQ(game_->messageTarget(), 0u);
    // Message 100 starts the intro like start().
    game_->onReceiveMessage("{\"id\":100}", nullptr, 0);
    frame();
    EXPECT_TRUE(game_->isActive(EI_BlackBegin));
    // Face effects off hide the mask and freeze the warp.
    data = {4, 70, 2, 1, 1, 1, nullptr};
    game_->setData(&data);
    EXPECT_FALSE(game_->isActive(EI_Face));
}

}  // namespace
