// The basketball game on the injected clock: scoring, combos and their
// banners and messages to a listening handler, the last-ten-seconds bonus,
// the end of the clock, commands, modes and client data, the basket's
// speed steps and enlargement, cracks; the overlay components on real
// sticker effects; and a mouth timeline through the playfield filter that
// reaches the client as ball-ready and shot reports.
#include <cmath>
#include <fstream>

#include "effects/engine/Effect.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/games/BasketballGame.h"
#include "effects/games/BasketballPhysicsFilter.h"
#include "effects/games/GameComponents.h"
#include "effects/games/GameFilters.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 32, H = 32;

std::vector<std::string> gMessages;
struct Report {
    int event;
    uint32_t ball, combo, score;
    bool operator==(const Report& o) const {
        return event == o.event && ball == o.ball && combo == o.combo && score == o.score;
    }
};
std::vector<Report> gReports;
void Reported(_SF_BasketballGameEvent e, _SF_BasketballGameEventData d) {
    gReports.push_back({e, d.ballNo, d.totalCombo, d.score});
}

// A frame handler of the context that keeps the messages it receives.
class Listener : public EmptyGame {
public:
    int onReceiveMessage(const char* message, char*, unsigned) override {
        gMessages.push_back(message);
        return 0;
    }
};

class BasketballGameTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterGameFilters();
        GetGraphicsEngine()->replaceGame(
            "TestListener", [] { return static_cast<Game*>(new Listener); },
            [](Game* g) { delete dynamic_cast<Listener*>(g); });
        gMessages.clear();
        gReports.clear();
        std::ofstream((dir_ / "hoop.obj").string()) << "v -20 -20 -20\nv 20 20 20\nv 20 -20 20\nf 1 2 3\n";
    }
    // An effect file of `count` filters of a type.
    std::string effectFile(const std::string& name, const std::string& type, int count, const std::string& extra = "") {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += std::string(i ? "," : "") + "{\"type\":\"" + type + "\",\"uuid\":\"" + name + std::to_string(i) +
                    "\"" + extra + "}";
        const std::string path = (dir_ / (name + ".json")).string();
        std::ofstream(path) << "{\"duration\":0,\"filter_count\":" << count << ",\"filter_list\":[" << list << "]}";
        return name + ".json";
    }
    BasketballGame* makeGame(const std::string& description) {
        game_ = context()->createGame("BasketballGame", &gameId_);
        EXPECT_NE(game_, nullptr);
        game_->setResDir(dir_.path().c_str());
        EXPECT_EQ(game_->readObject(description), 0);
        Game* listener = context()->createGame("TestListener", &listenerId_);
        EXPECT_NE(listener, nullptr);
        game_->onReceiveMessage(("{\"id\":99, \"data\":" + std::to_string(listenerId_) + "}").c_str(), nullptr, 0);
        BasketballGameData data{0, 0, &Reported};
        game_->setData(&data);
        return bb();
    }
    // The game with one basketball court filter (ball and hoop models);
    // null when the court did not come up.
    BaseFilter* makeGameWithCourt() {
        const std::string court = effectFile("court", "BasketballPhysicsFilter", 1,
                                             ",\"ext_data\":{\"ball_path\":\"ball.obj\",\"basket_path\":\"hoop.obj\"}");
        makeGame("{\"effect_count\":1,\"effect_list\":[{\"type\":\"basketball\",\"name\":\"" + court + "\"}]}");
        return bb()->basketFilterId() == 0 ? nullptr : context()->getFilter(bb()->basketFilterId());
    }
    BasketballGame* bb() { return dynamic_cast<BasketballGame*>(game_); }
    void frame(uint64_t ms = 17) {
        now_ += ms;
        engine_test::HostTexture i(W, H, GL_RGBA, UniformFrame(W, H, 10, 20, 30, 255).px.data()),
            o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyGameRGBA(ctx_, gameId_, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
    }
    void ball(uint32_t no, std::initializer_list<uint32_t> events) {
        for (uint32_t e : events) bb()->processEvent(e, no);
    }
    Effect* effect(BasketballEffectSlot s) { return context()->getEffect(bb()->effectId(s)); }
    int shownDigit(uint32_t filterId) {
        auto record = std::make_unique<DynStickersExtData>();
        context()->getFilter(filterId)->extData(record.get(), sizeof *record);
        return record->fixedFrame;
    }
    std::vector<uint32_t> stickers(BasketballEffectSlot s, const char* type = "DynStickersAnimationFilter") {
        return GameUtil::getFilterIds(context(), bb()->effectId(s), type);
    }
    Game* game_ = nullptr;
    unsigned gameId_ = 0, listenerId_ = 0;
};

// Clean goals earn 2 and message 13, backboard goals 1 and message 12;
// consecutive balls make combos, the third reaching level 1 with its
// reward, banner and message 14 instead of the goal's banner.
TEST_F(BasketballGameTest, GoalsCombosAndMessages) {
    makeGame("{}");
    bb()->start();
    frame();
    ASSERT_TRUE(bb()->isRunning());
    ball(9, {5});  // before any ball was readied: nothing
    EXPECT_EQ(bb()->score(), 0u);
    gMessages.clear();
    // A frame between goals shows their banners and empties the queue.
    ball(1, {1, 6, 5});
    frame();
    ball(2, {1, 6, 3, 4, 5});
    frame();
    ball(3, {1, 6, 4, 5});
    EXPECT_EQ(gMessages,
              (std::vector<std::string>{"{\"id\":16, \"no\":1}", "{\"id\":17, \"no\":1}", "{\"id\":13 }",
                                        "{\"id\":11, \"currentScore\":2, \"totalCombo\":0 }", "{\"id\":16, \"no\":2}",
                                        "{\"id\":17, \"no\":2}", "{\"id\":12 }",
                                        "{\"id\":11, \"currentScore\":3, \"totalCombo\":2 }", "{\"id\":16, \"no\":3}",
                                        "{\"id\":17, \"no\":3}", "{\"id\":14, \"combo\":3}", "{\"id\":13 }",
                                        "{\"id\":11, \"currentScore\":6, \"totalCombo\":3 }"}));
    EXPECT_EQ(gReports, (std::vector<Report>{{BallReady, 1, 0, 0},
                                             {ScoreChanged, 1, 0, 2},
                                             {BallReady, 2, 0, 0},
                                             {ScoreChanged, 2, 2, 3},
                                             {BallReady, 3, 0, 0},
                                             {ScoreChanged, 3, 3, 6}}));
    EXPECT_EQ(bb()->currentCombo(), 3u);
    // A gap in the numbers ends the run; in the last ten seconds a goal
    // earns one more.
    frame(51000);
    ASSERT_LT(bb()->timeLeft(), 10);
    ball(5, {1, 6, 5});
    EXPECT_EQ(bb()->currentCombo(), 1u);
    EXPECT_EQ(bb()->score(), 9u);
    // While paused nothing counts.
    bb()->pause();
    ball(6, {1, 5});
    EXPECT_EQ(bb()->score(), 9u);
}

// The report comes once, one frame after the clock reaches 0, and the
// stop on the frame after that.
TEST_F(BasketballGameTest, TimeRunsOutOnce) {
    makeGame("{\"paramf\":{\"total_game_time\":1}}");
    bb()->start();
    frame();
    ball(1, {1, 5});  // 2 and the last-seconds point
    gMessages.clear();
    gReports.clear();
    frame(1000);
    EXPECT_EQ(bb()->timeLeft(), 0);
    EXPECT_TRUE(bb()->isGameOver());
    EXPECT_TRUE(gMessages.empty());
    frame();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":15, \"finalScore\":3, \"totalCombo\":0 }"}));
    EXPECT_EQ(gReports, (std::vector<Report>{{GameOver, 0, 0, 3}}));
    EXPECT_TRUE(bb()->isRunning());
    frame();
    EXPECT_FALSE(bb()->isRunning());
    frame();
    EXPECT_EQ(gMessages.size(), 1u);
}

// Commands wait for the next frame in one slot; pause acts at once.
TEST_F(BasketballGameTest, CommandsAndClientData) {
    makeGame("{}");
    bb()->start();
    bb()->stop();
    frame();
    EXPECT_FALSE(bb()->isRunning());
    EXPECT_TRUE(bb()->isGameOver());
    bb()->start();
    frame();
    EXPECT_TRUE(bb()->isRunning());
    // Each resume with a pause outstanding queues a resume, so one resume
    // after two pauses already runs the game again.
    bb()->pause();
    bb()->pause();
    EXPECT_FALSE(bb()->isRunning());
    bb()->resume();
    frame();
    EXPECT_TRUE(bb()->isRunning());
    bb()->resume();
    bb()->resume();  // no pause left: nothing
    frame();
    EXPECT_TRUE(bb()->isRunning());
    // The clock stands while paused.
    const float left = bb()->timeLeft();
    bb()->pause();
    frame(5000);
    bb()->resume();
    frame();
    EXPECT_NEAR(bb()->timeLeft(), left, 1e-4);

    BasketballGameData data{2, 77, nullptr};
    bb()->setData(&data);
    EXPECT_EQ(bb()->requestedMode(), 2u);
    EXPECT_EQ(bb()->topScore(), 0u);
    data = {4, 55, nullptr};
    bb()->setData(&data);
    EXPECT_EQ(bb()->requestedMode(), 4u);
    EXPECT_EQ(bb()->topScore(), 55u);
    data = {7, 5, nullptr};
    bb()->setData(&data);
    EXPECT_EQ(bb()->requestedMode(), 0u);
    ball(20, {1});
    EXPECT_EQ(gReports.back(), (Report{BallReady, 20, 0, 0}));  // the callback stayed
    EXPECT_EQ(bb()->onReceiveMessage("{\"id\":10, \"topScore\":321}", nullptr, 0), 0);
    EXPECT_EQ(bb()->topScore(), 321u);
    EXPECT_EQ(bb()->onReceiveMessage("not json", nullptr, 0), 0);
    EXPECT_EQ(bb()->onReceiveMessage("{\"id\":99}", nullptr, 0), 0);
    EXPECT_EQ(bb()->messageTarget(), 0u);
    gMessages.clear();
    ball(21, {1});
    EXPECT_TRUE(gMessages.empty());
    Game* other = context()->createGame("BasketballGame", &gameId_);
    EXPECT_EQ(other->readObject("{\"version\":3}"), 1);
}

// A pause while the game is paused already keeps the speed the first one
// saved: the basket moves again at it once the pauses are resumed (a second
// pause saved the stopped basket's 0, and the basket stood for good).
TEST_F(BasketballGameTest, ASecondPauseKeepsTheSpeedToGoBackTo) {
    BaseFilter* court_ = makeGameWithCourt();
    ASSERT_NE(court_, nullptr);
    auto speed = [&] { return court_->paramf(BbBasketStartVelocity)->val; };
    bb()->start();
    frame();
    for (uint32_t no = 1; no < 11; no += 2) {
        ball(no, {1, 5});
        frame();
    }
    ASSERT_EQ(speed(), 10);
    bb()->pause();
    bb()->pause();
    EXPECT_EQ(speed(), 0);
    bb()->resume();
    frame();
    bb()->resume();
    frame();
    EXPECT_TRUE(bb()->isRunning());
    EXPECT_EQ(speed(), 10);
}

// The playfield's speed follows the score; 20 misses enlarge the basket
// until three goals; every 15 backboard balls add a crack.
TEST_F(BasketballGameTest, DifficultyFollowsThePlay) {
    BaseFilter* court_ = makeGameWithCourt();
    ASSERT_NE(court_, nullptr);
    auto speed = [&] { return court_->paramf(BbBasketStartVelocity)->val; };
    auto scale = [&] { return court_->paramf(BbBasketScale)->val; };
    EXPECT_EQ(speed(), 10);
    bb()->start();
    frame();
    EXPECT_EQ(speed(), 0);
    uint32_t no = 1;
    auto goal = [&] {
        ball(no, {1, 5});
        no += 2;  // no combos
        frame();
    };
    for (int i = 0; i < 5; ++i) goal();
    EXPECT_EQ(bb()->score(), 10u);
    EXPECT_EQ(speed(), 10);
    for (int i = 0; i < 15; ++i) goal();
    EXPECT_EQ(speed(), 20);
    for (int i = 0; i < 15; ++i) goal();
    EXPECT_EQ(speed(), 30);
    // Misses.
    for (int i = 0; i < 19; ++i, no += 2) ball(no, {1, 6, 2});
    frame();
    EXPECT_FALSE(bb()->isBasketEnlarged());
    ball(no, {1, 6, 2});
    no += 2;
    frame();
    EXPECT_TRUE(bb()->isBasketEnlarged());
    EXPECT_NEAR(scale(), 1.3f, 1e-5);
    // Misses with the enlarged basket do not count.
    for (int i = 0; i < 30; ++i, no += 2) ball(no, {1, 2});
    goal();
    goal();
    EXPECT_TRUE(bb()->isBasketEnlarged());
    goal();
    EXPECT_FALSE(bb()->isBasketEnlarged());
    EXPECT_NEAR(scale(), 1, 1e-5);
    for (int i = 0; i < 19; ++i, no += 2) ball(no, {1, 2});
    frame();
    EXPECT_FALSE(bb()->isBasketEnlarged());
    ball(no, {1, 2});
    frame();
    EXPECT_TRUE(bb()->isBasketEnlarged());
    // The 20 shots above count as backboard balls: level 1; 30 make 2, 45 make 3.
    EXPECT_EQ(bb()->crackLevel(), 1u);
    for (int i = 0; i < 10; ++i, no += 2) ball(no, {1, 3});
    frame();
    EXPECT_EQ(bb()->crackLevel(), 2u);
    for (int i = 0; i < 15; ++i, no += 2) ball(no, {1, 3});
    frame();
    EXPECT_EQ(bb()->crackLevel(), 3u);
    for (int i = 0; i < 20; ++i, no += 2) ball(no, {1, 3});
    frame();
    EXPECT_EQ(bb()->crackLevel(), 3u);
}

// The random mode moves the basket to one side or the other at most every
// interval and stops it there, never three times running on one side.
TEST_F(BasketballGameTest, RandomBasketJumpsSideToSide) {
    const std::string court = effectFile("court", "BasketballPhysicsFilter", 1,
                                         ",\"ext_data\":{\"ball_path\":\"ball.obj\",\"basket_path\":\"hoop.obj\"}");
    makeGame("{\"effect_count\":1,\"effect_list\":[{\"type\":\"basketball\",\"name\":\"" + court + "\"}]}");
    BaseFilter* court_ = context()->getFilter(bb()->basketFilterId());
    BasketballGameData data{2, 0, nullptr};
    bb()->setData(&data);
    bb()->start();
    std::vector<float> sides;
    frame();
    sides.push_back(court_->paramf(BbBasketTransX)->val);
    frame(1000);  // within the interval: no jump
    EXPECT_EQ(court_->paramf(BbBasketTransX)->val, sides.back());
    for (int i = 0; i < 20; ++i) {
        frame(i == 0 ? 600 : 1600);  // each a jump
        sides.push_back(court_->paramf(BbBasketTransX)->val);
        EXPECT_EQ(court_->paramf(BbBasketStartVelocity)->val, 0);
    }
    for (float x : sides) EXPECT_EQ(std::fabs(x), 23.0f);
    for (size_t i = 2; i < sides.size(); ++i)
        EXPECT_FALSE(sides[i] == sides[i - 1] && sides[i - 1] == sides[i - 2]) << i;
}

// The overlays on sticker effects: scoreboard digits, combo banners,
// cartoon pieces, cracks and the achievement summary.
TEST_F(BasketballGameTest, OverlayComponents) {
    const char* dyn = "DynStickersAnimationFilter";
    const std::string list =
        "[{\"type\":\"scordboard\",\"name\":\"" + effectFile("board", dyn, 9) + "\"},{\"type\":\"combo1\",\"name\":\"" +
        effectFile("c1", dyn, 3) + "\"},{\"type\":\"combo2\",\"name\":\"" + effectFile("c2", dyn, 3) +
        "\"},{\"type\":\"combo3\",\"name\":\"" + effectFile("c3", dyn, 3) +
        "\"},{\"type\":\"cartoonframe\",\"name\":\"" + effectFile("cartoon", "FixedStickersAnimationFilter", 6) +
        "\"},{\"type\":\"brokenscreen\",\"name\":\"" + effectFile("cracks", dyn, 3) +
        "\"},{\"type\":\"achievement\",\"name\":\"" + effectFile("summary", dyn, 8) +
        "\"},{\"type\":\"nothing\",\"name\":\"" + effectFile("other", dyn, 1) + "\"}]";
    makeGame("{\"effect_count\":8,\"effect_list\":" + list + "}");
    for (BasketballEffectSlot s :
         {Ef_Scordboard, Ef_Combo1, Ef_Combo2, Ef_Combo3, Ef_CartoonFrame, Ef_BrokenScreen, Ef_Achievement})
        ASSERT_NE(bb()->effectId(s), 0u) << s;
    EXPECT_EQ(bb()->effectId(Ef_Basketball), 0u);
    BasketballGameData data{4, 120, &Reported};
    bb()->setData(&data);
    bb()->start();
    frame();
    ball(1, {1, 5});  // 2 points
    frame(20500);     // 39.5 s left
    const std::vector<uint32_t> board = stickers(Ef_Scordboard);
    std::vector<int> digits;
    for (size_t i = 1; i < board.size(); ++i) digits.push_back(shownDigit(board[i]));
    EXPECT_EQ(digits, (std::vector<int>{1, 2, 0, 4, 0, 0, 0, 2}));

    GameConfig config;
    GameCombo combo;
    combo.setEffectId(context(), &config, bb()->effectId(Ef_Combo1), bb()->effectId(Ef_Combo2),
                      bb()->effectId(Ef_Combo3));
    const struct {
        uint32_t combo, level;
        int first, second;
    } combos[] = {{7, 2, 7, -1}, {12, 3, 1, 2}, {150, 3, 9, 9}, {2, 0, -1, -1}};
    for (const auto& c : combos) {
        SCOPED_TRACE(c.combo);
        EXPECT_EQ(combo.trigger(c.combo), c.level);
        if (c.level == 0) continue;
        const BasketballEffectSlot slot = static_cast<BasketballEffectSlot>(Ef_Combo1 + c.level - 1);
        const std::vector<uint32_t> ids = stickers(slot);
        EXPECT_EQ(shownDigit(ids[1]), c.first);
        EXPECT_EQ(effect(slot)->isFilterFreeze(ids[2]), c.second < 0);
        if (c.second >= 0) {
            EXPECT_EQ(shownDigit(ids[2]), c.second);
        }
    }

    GameCartoonFrame cartoon;
    cartoon.setEffectId(context(), &config, bb()->effectId(Ef_CartoonFrame));
    const std::vector<uint32_t> pieces = stickers(Ef_CartoonFrame, "FixedStickersAnimationFilter");
    EXPECT_FALSE(cartoon.trigger(9));
    ASSERT_TRUE(cartoon.trigger(35));
    std::vector<bool> shown;
    for (uint32_t id : pieces) shown.push_back(!effect(Ef_CartoonFrame)->isFilterFreeze(id));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true, false, false}));
    ASSERT_TRUE(cartoon.trigger(60));
    for (uint32_t id : pieces) EXPECT_FALSE(effect(Ef_CartoonFrame)->isFilterFreeze(id));

    GameBrokenScreen cracks;
    cracks.setEffectId(context(), bb()->effectId(Ef_BrokenScreen));
    cracks.setLevel(2);
    const std::vector<uint32_t> c = stickers(Ef_BrokenScreen);
    EXPECT_FALSE(effect(Ef_BrokenScreen)->isFilterFreeze(c[0]));
    EXPECT_FALSE(effect(Ef_BrokenScreen)->isFilterFreeze(c[1]));
    EXPECT_TRUE(effect(Ef_BrokenScreen)->isFilterFreeze(c[2]));

    GameAchievement summary;
    summary.setEffectId(context(), bb()->effectId(Ef_Achievement));
    const std::vector<uint32_t> s = stickers(Ef_Achievement);
    const uint32_t three[3] = {s[4], s[5], s[6]};
    const struct {
        uint32_t value;
        bool hundreds, tens;
    } hides[] = {{7, false, false}, {105, true, true}, {40, false, true}};
    for (const auto& h : hides) {
        summary.updateScore(three, h.value, true);
        EXPECT_EQ(!effect(Ef_Achievement)->isFilterFreeze(s[4]), h.hundreds) << h.value;
        EXPECT_EQ(!effect(Ef_Achievement)->isFilterFreeze(s[5]), h.tens) << h.value;
        EXPECT_EQ(shownDigit(s[6]), static_cast<int>(h.value % 10));
    }
    // The summary at the stop of an achievement game: score 2 below the top
    // score 120 keeps the record mark hidden.
    frame();  // the requested mode comes into force
    bb()->stop();
    frame();
    EXPECT_TRUE(bb()->isSlotActive(Ef_Achievement));
    EXPECT_EQ(shownDigit(s[3]), 2);
    EXPECT_TRUE(effect(Ef_Achievement)->isFilterFreeze(s[7]));
}

// A score beyond the summary's three digits shows 999, but the new-record
// mark is decided on the whole score: 1002 beats a top score of 1000.
TEST_F(BasketballGameTest, AchievementRecordMarkTakesTheWholeScore) {
    makeGame("{\"effect_count\":1,\"effect_list\":[{\"type\":\"achievement\",\"name\":\"" +
             effectFile("summary", "DynStickersAnimationFilter", 8) + "\"}]}");
    BasketballGameData data{4, 1000, &Reported};
    bb()->setData(&data);
    bb()->start();
    frame();
    // Clean goals of balls two numbers apart: 2 points each, no combos.
    for (uint32_t no = 2; bb()->score() < 1002; no += 2) ball(no, {1, 5});
    ASSERT_EQ(bb()->score(), 1002u);
    bb()->stop();
    frame();
    const std::vector<uint32_t> s = stickers(Ef_Achievement);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ((std::vector<int>{shownDigit(s[1]), shownDigit(s[2]), shownDigit(s[3])}), (std::vector<int>{9, 9, 9}));
    EXPECT_FALSE(effect(Ef_Achievement)->isFilterFreeze(s[7]));
}

// The playfield's ball events reach the client through the game.
TEST_F(BasketballGameTest, MouthTimelineThroughThePlayfield) {
    const std::string court = effectFile("court", "BasketballPhysicsFilter", 1,
                                         ",\"ext_data\":{\"ball_path\":\"ball.obj\",\"basket_path\":\"hoop.obj\"}");
    makeGame("{\"effect_count\":1,\"effect_list\":[{\"type\":\"basketball\",\"name\":\"" + court + "\"}]}");
    auto record = std::make_unique<BasketballExtData>();
    context()->getFilter(bb()->basketFilterId())->extData(record.get(), sizeof *record);
    EXPECT_EQ(record->callback, &filter_callback);
    EXPECT_STREQ(record->ballPath, "ball.obj");
    const float mv[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -400, 1};  // frontal
    memcpy(face().headPose.modelViewMat, mv, sizeof mv);
    bb()->start();
    face().openMouthIntensity = 0;
    frame();
    gMessages.clear();
    face().openMouthIntensity = 0.9f;
    frame();
    face().openMouthIntensity = 0.1f;
    frame();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"{\"id\":16, \"no\":1}", "{\"id\":17, \"no\":1}"}));
    EXPECT_EQ(gReports, (std::vector<Report>{{BallReady, 1, 0, 0}}));
}

}  // namespace
